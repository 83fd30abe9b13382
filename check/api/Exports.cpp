// The five exported functions and the cycle every check call runs: reference data, driver,
// protocols. Exceptions end here; nothing escapes the library boundary.
#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "check/api/ProgramLibrary.h"
#include "check/api/Rovlak.h"
#include "check/driver/Driver.h"
#include "engine/core/Context.h"
#include "engine/core/ReferenceData.h"
#include "engine/core/Version.h"
#include "engine/protocol/ExchangeProtocol.h"
#include "engine/protocol/XmlProtocol.h"
#include "platform/db/settings.h"
#include "platform/db/trust.h"
#include "platform/format/format.h"
#include "platform/ini/ini.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak {
namespace {

std::string FromWide(const char16_t* s) {
  if (!s) return {};
  return text::ToUtf8(std::u16string_view(s));
}

// A path keeps the bytes that are not UTF-8 (text::PathToUtf16).
std::string PathFromWide(const char16_t* s) {
  if (!s) return {};
  return text::PathFromUtf16(std::u16string_view(s));
}

// CutFlag 1: every argument keeps only its text before the first "}".
std::string Cut(std::string s) {
  const auto p = s.find('}');
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

// The arguments of the file-writing exports after the cut rule.
struct FileArgs {
  FileArgs(const char16_t* FileName, const char16_t* Folder, const char16_t* Mode, std::int32_t CutFlag)
      : FileArgs(PathFromWide(FileName), PathFromWide(Folder), FromWide(Mode), CutFlag) {}
  FileArgs(std::string fileName, std::string folderName, std::string modeName, std::int32_t CutFlag)
      : file(std::move(fileName)), folder(std::move(folderName)), mode(std::move(modeName)) {
    if (CutFlag != 1) return;
    file = Cut(file);
    folder = Cut(folder);
    mode = Cut(mode);
  }
  std::string file, folder, mode;
};

// Everything up to and including the last "/"; empty when there is none.
std::string FolderPart(const std::string& path) {
  const auto p = path.rfind('/');
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

// "3" with a level-30 or level-40 finding, "2" with a warning, else "1". A report that could not
// be read, or whose content could not be checked, must never be named as clean.
char LevelDigit(CheckContext& ctx) {
  auto summary = ctx.ResultRegistry->Items("SUMMARY");
  if (summary->Items("30")->Items("CNT")->AsInteger() + summary->Items("40")->Items("CNT")->AsInteger() > 0)
    return '3';
  if (summary->Items("10")->Items("CNT")->AsInteger() + summary->Items("20")->Items("CNT")->AsInteger() > 0)
    return '2';
  return '1';
}

// Whether `s` has the shape: "9" stands for a digit, "F" for an upper-case hexadecimal digit, any
// other character for itself.
bool Shaped(std::string_view s, std::string_view shape) {
  if (s.size() != shape.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i], want = shape[i];
    const bool digit = c >= '0' && c <= '9';
    if (want == '9' ? !digit : want == 'F' ? !(digit || (c >= 'A' && c <= 'F')) : c != want) return false;
  }
  return true;
}

// The name without its number ("-2", "-3"…) at its end; the name itself when it has none.
std::string_view Unnumbered(std::string_view name) {
  const std::size_t dash = name.find_last_of('-');
  if (dash == std::string_view::npos || dash + 1 == name.size()) return name;
  for (const char c : name.substr(dash + 1))
    if (c < '0' || c > '9') return name;
  return name.substr(0, dash);
}

// The names of the protocols a call writes, numbered or not: only their hidden files, and the copies
// cut short of them, are what a check killed outright can have left in a user's folder.
bool IsProtocolName(std::string_view name) {
  constexpr std::string_view stamp = "-PROTOCOL-9-9999-99-99-99-99-99";
  constexpr std::string_view exchange = "ZYK8-УПП-99999999-FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF",
                             latin = "ZYK8-UPP-99999999-FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF";
  for (const std::string_view ending : {".log.xml", ".log.html"}) {
    if (!name.ends_with(ending)) continue;
    const std::string_view stem = name.substr(0, name.size() - ending.size());
    for (const std::string_view s : {stem, Unnumbered(stem)})
      if (s.size() > stamp.size() && Shaped(s.substr(s.size() - stamp.size()), stamp)) return true;
  }
  if (!name.ends_with(".xml")) return false;
  const std::string_view stem = name.substr(0, name.size() - 4);
  for (const std::string_view shape : {exchange, latin})
    if (Shaped(stem, shape) || Shaped(Unnumbered(stem), shape)) return true;
  return false;
}

// The folders a call writes into, each opened once: the report's, which its files were read
// through, and the protocols' (the report's own where the call names none). Every protocol, its
// hidden name and its naming go through these descriptors, never a path: a folder exchanged for a
// link while the call runs takes nothing of it.
struct CallFolders {
  std::shared_ptr<const os::Folder> report;
  std::shared_ptr<const os::Folder> out;
  // Whether the protocols go to a folder of their own.
  bool Apart() const { return out != report && !out->SameAs(*report); }
};

// A protocol file written under a hidden name first (where the folder has no unnamed files) clears
// what dead checks left of theirs.
std::unique_ptr<os::NewFile> NewProtocolFile(const os::Folder& folder, const std::string& name) {
  return std::make_unique<os::NewFile>(folder, name, IsProtocolName);
}

// Protocol files end with a line break of their own. The file is written whole before it has a
// name (NameTogether gives it one), so a check ended half-way leaves no half protocol.
std::unique_ptr<os::NewFile> WriteProtocolFile(const os::Folder& folder, const std::string& name,
                                               std::string_view text) {
  auto file = NewProtocolFile(folder, name);
  os::Cp1251Writer writer(*file, text::Unmappable::CharRef);
  writer.Write(text);
  writer.Write("\r\n");
  writer.Close();
  return file;
}

// The page goes to its file as the stylesheet's serialiser writes it: a page of many findings is
// never held whole, neither as it was serialised nor converted.
class ProtocolPageFile final : public xml::TransformSink {
 public:
  explicit ProtocolPageFile(os::NewFile& file) : file_(file, text::Unmappable::CharRef) {}
  void Cp1251(std::string_view bytes) override { file_.WriteCp1251(bytes); }
  void Utf8(std::string_view text) override { file_.Write(text); }
  void Close() {
    file_.Write("\r\n");
    file_.Close();
  }

 private:
  os::Cp1251Writer file_;
};

// A protocol's name with its number: the first has none, the n-th "-n" before its ending.
std::string Numbered(const std::string& stem, int n, std::string_view ending) {
  return stem + (n > 1 ? "-" + std::to_string(n) : std::string()) + std::string(ending);
}

struct ProtocolName {
  os::NewFile* file;   // null: a name of the set this call does not write, which must be free too
  const char* ending;
};

// Names written protocols of `folder` with the first number under which every name of the set is
// free. Two checks of one payer's reports within a second share the name the protocol is named by;
// neither may replace the other's, and an XML protocol and its page keep one number.
void NameTogether(const os::Folder& folder, const std::string& stem, std::initializer_list<ProtocolName> set) {
  constexpr int kMaxNumber = 100000;
  for (int n = 1; n <= kMaxNumber; ++n) {
    bool free = true;
    for (const ProtocolName& p : set) {
      const std::string name = Numbered(stem, n, p.ending);
      free = p.file ? p.file->Name(name) : !folder.Has(name);
      if (!free) break;
    }
    if (free) return;
  }
  throw std::runtime_error("Не удалось подобрать свободное имя для протокола " + folder.Path() + stem);
}

// The protocols' folder is looked at before the report is checked: a check whose protocols cannot
// be written would be lost, and the user is told why in words that name the folder.
void RequireProtocolFolder(const os::Folder& out) {
  if (out.Fd() >= 0) return;
  const std::string& named = out.Path();
  throw std::runtime_error(out.Error() == ENOTDIR ? "Путь для протоколов указывает не на папку: " + named
                           : out.Error() == ENOENT ? "Папка для протоколов не найдена: " + named
                                                   : os::FileError("Не удалось открыть папку для протоколов", named,
                                                                   out.Error()).what());
}

struct CallResult {
  std::string xmlPath;
  std::string htmlPath;
  std::string exchangePath;
  std::string unchecked;  // CheckContext::Unchecked
};

// The exchange protocol, written and not yet named. It goes beside the report; a folder that takes
// no file there (a disc, a read-only share, a mounted archive, a FAT stick that takes no Cyrillic
// name) must not cost the check its protocols: it goes to the protocols' folder then, and `refused`
// keeps why for the user. A folder that takes files but not the name the format gives them, with no
// protocols' folder elsewhere, takes it under the same name in Latin letters, and `renamed` says so.
// The failure beside the report is thrown when no folder takes it.
struct ExchangeFile {
  std::unique_ptr<os::NewFile> file;
  std::string name;                  // without ".xml"
  const os::Folder* folder = nullptr;  // where it is
  std::string refused;  // why the report's folder did not take it; empty when it did
  std::string renamed;  // why it stands under its Latin name; empty when it does not
};

// The exchange protocol's name, which the format fixes, and the same in Latin letters for a file
// system that takes no other.
constexpr std::string_view kExchangeStem = "ZYK8-УПП-", kExchangeLatinStem = "ZYK8-UPP-";

std::string LatinExchangeName(const std::string& name) {
  return std::string(kExchangeLatinStem) + name.substr(kExchangeStem.size());
}

bool NameRefused(const std::exception& e) {
  const auto* file = dynamic_cast<const os::FileError*>(&e);
  return file != nullptr && file->Errno() == os::kNameRefused;
}

// The XML protocol's result without its findings: what the check found, in a few hundred bytes.
std::string VerdictOf(const std::string& xmlText) {
  constexpr std::string_view end = "</Результат>";
  const std::size_t at = xmlText.find(end);
  return at == std::string::npos ? std::string() : xmlText.substr(0, at + end.size()) + "</Протокол>";
}

// The file written again into `folder` under `name` from the bytes it holds.
std::unique_ptr<os::NewFile> CopiedInto(const os::Folder& folder, const std::string& name, const os::NewFile& from) {
  auto copy = NewProtocolFile(folder, name + ".xml");
  if (!os::CopyAll(from.Fd(), copy->Fd())) throw os::FileError("Не удалось записать файл", copy->Path(), errno);
  return copy;
}

ExchangeFile WriteExchangeProtocolFile(CheckContext& ctx, const CallFolders& folders, const std::string& day) {
  const std::string text = WriteExchangeProtocol(ctx, "XML");
  ExchangeFile out;
  out.name = std::string(kExchangeStem) + day + "-" + ctx.ResultRegistry->Items("SUMMARY")->Items("GUID")->AsString();
  try {
    out.file = WriteProtocolFile(*folders.report, out.name + ".xml", text);
    out.folder = folders.report.get();
    return out;
  } catch (const std::exception& beside) {
    const std::exception_ptr failure = std::current_exception();
    const bool apart = folders.Apart();
    if (!apart && !NameRefused(beside)) throw;
    try {
      if (apart) {
        out.file = WriteProtocolFile(*folders.out, out.name + ".xml", text);
        out.folder = folders.out.get();
        out.refused = beside.what();
      } else {
        out.renamed = beside.what();
        out.name = LatinExchangeName(out.name);
        out.file = WriteProtocolFile(*folders.report, out.name + ".xml", text);
        out.folder = folders.report.get();
      }
    } catch (const std::exception&) {
      std::rethrow_exception(failure);
    }
    return out;
  }
}

// Names the exchange protocol. A folder may take the file and still refuse its name (FAT through
// FUSE takes no Cyrillic one), which only the naming tells: it then goes to the protocols' folder
// too, or, where there is none elsewhere, under its Latin name.
void NameExchangeProtocol(ExchangeFile& exchange, const CallFolders& folders) {
  try {
    NameTogether(*exchange.folder, exchange.name, {{exchange.file.get(), ".xml"}});
  } catch (const os::FileError& e) {
    if (e.Errno() != os::kNameRefused || !exchange.renamed.empty()) throw;
    if (folders.Apart() && exchange.folder != folders.out.get()) {
      exchange.file = CopiedInto(*folders.out, exchange.name, *exchange.file);
      exchange.folder = folders.out.get();
      exchange.refused = e.what();
    } else {
      exchange.renamed = e.what();
      exchange.name = LatinExchangeName(exchange.name);
    }
    NameTogether(*exchange.folder, exchange.name, {{exchange.file.get(), ".xml"}});
  }
}

// The check and the protocols it writes, shared by CheckFile and CheckFile3; the exchange protocol
// only for the latter. Every protocol is written in full before any is named, and they are kept
// together once all are named: a call that fails, or a process ended meanwhile (quick_exit), leaves
// nothing of the call behind (os::NewFile).
CallResult WriteProtocols(CheckContext& ctx, const std::string& fileName, const CallFolders& folders,
                          const std::string& mode, bool exchangeProtocol, std::string xmlText, const std::string& unchecked,
                          std::string* verdict) {
  if (verdict != nullptr) *verdict = VerdictOf(xmlText);
  const bool xmlWanted = mode == "XML" || mode == "ALL", htmlWanted = mode == "HTML" || mode == "ALL";
  const char digit = LevelDigit(ctx);
  const double now = fmt::Now();
  const std::string stamp = fmt::FormatDateTime("yyyy-mm-dd", now) + "-" + fmt::FormatDateTime("hh-nn-ss", now);
  const std::string day = fmt::FormatDateTime("yyyymmdd", now);

  ExchangeFile exchange;
  if (exchangeProtocol) exchange = WriteExchangeProtocolFile(ctx, folders, day);

  const std::string reportName = fileName.substr(FolderPart(fileName).size());
  const std::string stem = text::LeftChars(reportName, 33) + "-PROTOCOL-" + digit + "-" + stamp;
  std::unique_ptr<os::NewFile> xmlFile, htmlFile;
  if (xmlWanted) xmlFile = WriteProtocolFile(*folders.out, stem + ".log.xml", xmlText);
  if (htmlWanted) {
    // The page is the largest step of a call with many findings; the findings are written by now,
    // and the stores that held them go first.
    Recreate(ctx.ResultRegistry);
    Recreate(ctx.AddressCache);
    htmlFile = NewProtocolFile(*folders.out, stem + ".log.html");
    ProtocolPageFile page(*htmlFile);
    TransformProtocolToHtml(ctx, std::move(xmlText), unchecked, page);
    page.Close();
  }
  if (exchange.file) NameExchangeProtocol(exchange, folders);
  if (xmlFile || htmlFile)
    NameTogether(*folders.out, stem, {{xmlFile.get(), ".log.xml"}, {htmlFile.get(), ".log.html"}});
  os::NewFile::KeepAll({exchange.file.get(), xmlFile.get(), htmlFile.get()});
  if (!exchange.refused.empty())
    std::fprintf(stderr, "Протокол обмена не записан в папку отчета (%s); он записан в папку протоколов: %s\n",
                 exchange.refused.c_str(), exchange.file->Named().c_str());
  if (!exchange.renamed.empty())
    std::fprintf(stderr, "Протокол обмена записан под именем латиницей (%s): %s\n", exchange.renamed.c_str(),
                 exchange.file->Named().c_str());
  CallResult r;
  if (xmlFile) r.xmlPath = xmlFile->Named();
  if (htmlFile) r.htmlPath = htmlFile->Named();
  if (exchange.file) r.exchangePath = exchange.file->Named();
  return r;
}

// What the call read and refused fails it before it names a protocol.
void RequireTrustedReads(const CheckContext& ctx) {
  if (ctx.Verdict != nullptr && !ctx.Verdict->Refusal().empty()) throw std::runtime_error(ctx.Verdict->Refusal());
}

CallResult WriteCycle(CheckContext& ctx, const std::string& fileName, const std::string& folder,
                      const std::string& mode, bool exchangeProtocol, std::string* verdict) {
  // A protocols' folder named as the report's, in whatever spelling, is the one opened: two opens of
  // one path may meet two folders.
  const os::FolderPair opened = os::OpenFolders(FolderPart(fileName), FolderPart(folder.empty() ? fileName : folder));
  CallFolders folders{opened.first, opened.second};
  if (mode == "XML" || mode == "HTML" || mode == "ALL") RequireProtocolFolder(*folders.out);
  const double started = fmt::Now();
  std::string xmlText = CheckReport(ctx, fileName, folders.report, "XML", 0);
  RequireTrustedReads(ctx);
  // Read before the protocols are written: the page's step lets go of the stores.
  std::string unchecked = UncheckedReason(ctx);
  CallResult r;
  try {
    r = WriteProtocols(ctx, fileName, folders, mode, exchangeProtocol, std::move(xmlText), unchecked, verdict);
  } catch (const std::bad_alloc&) {
    // The protocols of the findings took more memory than was left (what they wrote is gone): the
    // check's one finding is that.
    FileOutOfMemory(ctx, fileName, started);
    unchecked = UncheckedReason(ctx);
    r = WriteProtocols(ctx, fileName, folders, mode, exchangeProtocol, WriteXmlProtocol(ctx, "XML"), unchecked, verdict);
  }
  r.unchecked = std::move(unchecked);
  return r;
}

// What a user reads of a failure: memory that ran short is said in the words of its finding.
std::string FailureText(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) == nullptr) return e.what();
  try {
    return os::OutOfMemoryMessage();
  } catch (const std::exception&) {
    return "Недостаточно памяти для проверки файла.";
  }
}

// A failed call's reason: kept for the caller that asked for it (the program, which says it in its
// own line), else on standard error, as Rovlak.h promises every other caller.
void SayFailure(const std::string& reason, std::string* kept = nullptr) noexcept {
  if (kept != nullptr) {
    try {
      *kept = reason;
      return;
    } catch (...) {
    }
  }
  std::fprintf(stderr, "%s\n", reason.c_str());
}

// A failure that ends a call is logged beside the library as well: the program only says that the
// check failed and points the user to CheckErr.log. A database that cannot be opened is logged
// once, when the module opens it.
template <class Body>
auto Logged(TfmDM& dm, Body&& body) {
  try {
    const xml::QuietMessages quiet;
    return body();
  } catch (const std::exception& e) {
    if (dm.Connected()) dm.WriteErrorLog(FailureText(e));
    throw;
  }
}

// A check whose settings, schemas, stylesheet or reference data someone beyond whom running the
// program already trusts may change would give that someone's verdict: it is refused before any of
// them is read (trust.h), a schema before the call reads it. Check.ini, once judged, is read once,
// through the descriptor the walk opened: the call's settings, which every reader of the call is
// handed. The database is judged where the engine will open it, and the engine handed what the walk
// reached (`judged`).
ini::IniFile RequireTrustedFiles(CheckContext& ctx, db::VerdictFiles& verdict, db::JudgedDatabase& judged) {
  if (!verdict.Refusal().empty()) throw std::runtime_error(verdict.Refusal());
  ini::IniFile settings = verdict.Settings();
  const std::string database = db::ResolveDatabasePath(db::DatabaseSetting(settings), ctx.AppDir);
  if (const std::string refused = verdict.DatabaseRefusal(database, &judged); !refused.empty())
    throw std::runtime_error(refused);
  ctx.Verdict = &verdict;
  return settings;
}

CallResult RunFileCycle(const std::string& fileName, const std::string& folder, const std::string& mode,
                        bool exchangeProtocol, bool failureKept = false, std::string* verdict = nullptr) {
  CheckContext ctx;
  ctx.AppDir = os::ModuleDir() + "/";
  db::VerdictFiles files(ctx.AppDir);
  db::JudgedDatabase judged;
  const ini::IniFile settings = RequireTrustedFiles(ctx, files, judged);
  TfmDM dm(ctx.AppDir, failureKept, &settings, &judged);
  ctx.fmDM = &dm;
  return Logged(dm, [&] { return WriteCycle(ctx, fileName, folder, mode, exchangeProtocol, verdict); });
}

std::mutex& CallTurn();

// A process forked while a call ran holds the turn of a thread it does not have, and the database
// engine in whatever state that thread left it: no call of its may wait for the turn or touch the
// engine. One forked between calls checks as its parent does.
std::atomic<bool> g_forkedDuringCall{false};

void OnForkChild() {
  if (!CallTurn().try_lock()) {
    g_forkedDuringCall = true;
    return;
  }
  CallTurn().unlock();
}

// A call's state (the reference database's one attachment, its transaction and statements, the
// per-call stores) is the process's: calls from several threads of a host take turns.
std::mutex& CallTurn() {
  static std::mutex turn;
  static const bool watched = [] { return ::pthread_atfork(nullptr, nullptr, OnForkChild) == 0; }();
  (void)watched;
  return turn;
}

constexpr const char kForkedDuringCall[] =
    "Процесс создан вызовом fork, когда в родительском процессе шла проверка: в этом процессе проверка "
    "невозможна. Проверяйте в родительском процессе или в процессе, запущенном заново (exec)";

// True, with the reason said, in a process forked during a call.
bool Refused(std::string* kept = nullptr) {
  if (!g_forkedDuringCall) return false;
  SayFailure(kForkedDuringCall, kept);
  return true;
}

// A host's thread cancelled during a call (a watchdog's pthread_cancel) is cancelled as the call
// returns: unwound inside it, the call would leave its turn, its files and the database helper's
// answers half-way, and a catch-all on the way would swallow the unwind, which ends the process.
class CancelHeld {
 public:
  CancelHeld() { ::pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &before_); }
  ~CancelHeld() { ::pthread_setcancelstate(before_, nullptr); }
  CancelHeld(const CancelHeld&) = delete;
  CancelHeld& operator=(const CancelHeld&) = delete;

  // Outside any destructor: the cancellation's unwind may not start in one.
  void LetThrough() {
    ::pthread_setcancelstate(before_, nullptr);
    if (before_ == PTHREAD_CANCEL_ENABLE) ::pthread_testcancel();
  }

 private:
  int before_ = PTHREAD_CANCEL_ENABLE;
};

template <class Body>
auto Uncancelled(Body&& body) -> decltype(body()) {
  CancelHeld held;
  if constexpr (std::is_void_v<decltype(body())>) {
    body();
    held.LetThrough();
  } else {
    auto result = body();
    held.LetThrough();
    return result;
  }
}

// CheckFile3's call on the arguments `make` gives: the path of the protocol it names, empty when it
// failed. The verdict stays only where the exchange protocol's name was refused (ProgramLibrary.h);
// why the report was not checked, only where a protocol says so; the protocols written, only where
// the call wrote them.
template <class MakeArgs>
std::string CheckFile3Call(MakeArgs&& make, std::string* keptFailure, std::string* verdict = nullptr,
                           std::string* unchecked = nullptr, std::vector<std::string>* written = nullptr) noexcept {
  if (Refused(keptFailure)) return {};
  const std::lock_guard turn(CallTurn());
  try {
    const FileArgs a = make();
    CallResult r = RunFileCycle(a.file, a.folder, a.mode, true, keptFailure != nullptr, verdict);
    if (verdict != nullptr) verdict->clear();
    if (unchecked != nullptr) *unchecked = std::move(r.unchecked);
    if (written != nullptr)
      for (const std::string* path : {&r.xmlPath, &r.htmlPath, &r.exchangePath})
        if (!path->empty()) written->push_back(*path);
    return a.mode == "HTML" ? r.htmlPath : r.xmlPath;
  } catch (const std::exception& e) {
    if (verdict != nullptr) verdict->clear();
    SayFailure(FailureText(e), keptFailure);
  } catch (...) {
    if (verdict != nullptr) verdict->clear();
  }
  return {};
}

// Check.ini of the program's folder and the database it names, judged as a check judges them; the
// database as the walk reached it goes to `database`, for the engine to be handed.
JudgedSettings JudgeSettings(const std::string& programFolder, db::JudgedDatabase* database = nullptr) {
  try {
    CheckContext ctx;
    ctx.AppDir = programFolder.ends_with('/') ? programFolder : programFolder + "/";
    db::VerdictFiles files(ctx.AppDir);
    db::JudgedDatabase judged;
    JudgedSettings taken{"", RequireTrustedFiles(ctx, files, judged)};
    if (database != nullptr) *database = judged;
    return taken;
  } catch (const std::exception& e) {
    return {FailureText(e), std::nullopt};
  }
}

// The program's calls run in turn with the checks: they attach the same database.
class ProgramCalls final : public ProgramLibrary {
 public:
  CalendarRead ReadCalendar(const std::string& programFolder) override {
    return Uncancelled([&]() -> CalendarRead {
      if (g_forkedDuringCall) return {false, {}, kForkedDuringCall};
      const std::lock_guard turn(CallTurn());
      db::JudgedDatabase database;
      const JudgedSettings judged = JudgeSettings(programFolder, &database);
      if (!judged.settings) return {false, {}, judged.refusal};
      return ReadCalendarOf(*judged.settings, programFolder, database);
    });
  }
  ImportOutcome ImportCalendar(const std::string& programFolder, const std::string& path) override {
    return Uncancelled([&]() -> ImportOutcome {
      if (g_forkedDuringCall) return {0, 0, kForkedDuringCall, false};
      const std::lock_guard turn(CallTurn());
      db::JudgedDatabase database;
      const JudgedSettings judged = JudgeSettings(programFolder, &database);
      if (!judged.settings) return {0, 0, "Календарь не загружен: " + judged.refusal, false};
      return ImportCalendarOf(*judged.settings, programFolder, database, path);
    });
  }
  // Off the calls' turn: the window reads its settings while a check of its runs.
  JudgedSettings ReadSettings(const std::string& programFolder) override {
    return Uncancelled([&] { return JudgeSettings(programFolder); });
  }
  std::string CheckFile3(const std::string& fileName, const std::string& folder, const std::string& mode, int cutFlag,
                         std::string& failure, std::string& verdict, std::string& unchecked,
                         std::vector<std::string>& written) override {
    verdict.clear();
    unchecked.clear();
    written.clear();
    return Uncancelled([&] {
      return CheckFile3Call([&] { return FileArgs(fileName, folder, mode, cutFlag); }, &failure, &verdict, &unchecked,
                            &written);
    });
  }
  void RemoveUnkeptAtQuickExit() override { os::NewFile::RemoveUnkeptAtQuickExit(); }
  xml::FirstTexts ReadFirstTexts(const std::string& path, const std::vector<xml::TextQuery>& queries,
                                 const std::function<bool()>& stop) override {
    return Uncancelled([&] { return xml::ReadFirstTexts(path, queries, stop); });
  }
  void EndEngine() override {
    Uncancelled([] {
      if (g_forkedDuringCall) return;
      const std::lock_guard turn(CallTurn());
      db::EndEngines();
    });
  }
};

}  // namespace
}  // namespace rovlak

using namespace rovlak;

extern "C" __attribute__((visibility("default"))) ProgramLibrary* RovlakProgramLibrary() {
  static ProgramCalls calls;
  return &calls;
}

extern "C" {

std::int32_t CheckFile(const char16_t* FileName, const char16_t* Folder, const char16_t* Mode, std::int32_t CutFlag) {
  return Uncancelled([&]() -> std::int32_t {
    if (Refused()) return 1;
    const std::lock_guard turn(CallTurn());
    try {
      const FileArgs a(FileName, Folder, Mode, CutFlag);
      RunFileCycle(a.file, a.folder, a.mode, false);
      return 0;
    } catch (const std::exception& e) {
      SayFailure(FailureText(e));
      return 1;
    } catch (...) {
      return 1;
    }
  });
}

void CheckFile3(Bstr* Result, const char16_t* FileName, const char16_t* Folder, const char16_t* Mode,
                std::int32_t CutFlag) {
  Uncancelled([&] {
    BstrAssign(Result, u"");
    const std::string path = CheckFile3Call([&] { return FileArgs(FileName, Folder, Mode, CutFlag); }, nullptr);
    try {
      BstrAssign(Result, text::PathToUtf16(path));
    } catch (const std::exception& e) {
      SayFailure(FailureText(e));
      BstrAssign(Result, u"");
    }
  });
}

void CheckFile2(Bstr* Result, const char16_t* FileName, const char16_t* Mode, std::int32_t SummaryOnly) {
  Uncancelled([&] {
    BstrAssign(Result, u"");
    if (Refused()) return;
    const std::lock_guard turn(CallTurn());
    try {
      CheckContext ctx;
      ctx.AppDir = os::ModuleDir() + "/";
      db::VerdictFiles files(ctx.AppDir);
      db::JudgedDatabase judged;
      const ini::IniFile settings = RequireTrustedFiles(ctx, files, judged);
      TfmDM dm(ctx.AppDir, false, &settings, &judged);
      ctx.fmDM = &dm;
      const std::string protocol = Logged(dm, [&] {
        std::string text = CheckReport(ctx, PathFromWide(FileName), FromWide(Mode), SummaryOnly);
        RequireTrustedReads(ctx);
        return text;
      });
      BstrAssign(Result, text::ToUtf16(protocol + "\r\n"));
    } catch (const std::exception& e) {
      // The message box of a desktop host becomes a line on standard error here.
      SayFailure(FailureText(e));
      BstrAssign(Result, u"");
    } catch (...) {
      BstrAssign(Result, u"");
    }
  });
}

void GetVers(Bstr* Version) {
  Uncancelled([&] { BstrAssign(Version, text::ToUtf16(kLibraryVersion)); });
}

void GetVersdat(Bstr* VersionDate) {
  Uncancelled([&] { BstrAssign(VersionDate, text::ToUtf16(kLibraryVersionDate)); });
}

}  // extern "C"
