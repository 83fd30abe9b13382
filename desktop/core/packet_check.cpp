#include "desktop/core/packet_check.h"

#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "desktop/core/captured_errors.h"
#include "desktop/core/library.h"
#include "desktop/core/packet_sort.h"
#include "desktop/core/report_files.h"
#include "platform/format/format.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak {

namespace {

const char* const kListHead = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><СписокПротоколов>";
const char* const kListTail = "</СписокПротоколов>";

std::string Element(const char* name, std::string_view value) {
  return std::string("<") + name + ">" + xml::EscapeText(std::string(value)) + "</" + name + ">";
}

// A record without a protocol: its Ошибок of 1 paints the row red; the reason says why.
std::vector<std::string> FailureRecord(const std::string& checkedFolder, const std::string& reason,
                                       const std::string& files = {}) {
  return {"<Протокол>",
          "<ФайлHTML></ФайлHTML>",
          "<РегНомер></РегНомер>",
          "<Ошибок>1</Ошибок>",
          "<Предупреждений></Предупреждений>",
          Element("ПроверенныеФайлы", files),
          Element("ПутьКИсточнику", checkedFolder + "/"),
          Element("Причина", reason),
          "</Протокол>"};
}

const char* const kBrokenProtocol = "протокол проверки не удалось прочитать";
// Why a check that gave its verdict has no protocol: the library gives one only then (library.h).
const char* const kProtocolNameRefused =
    "протоколы не записаны: файловая система папки не принимает имя протокола обмена (в нем русские буквы); "
    "чтобы получить протоколы, проверьте отчеты на диске, который принимает такие имена";
// How the library says that a folder took the exchange protocol under its name in Latin letters (a FAT
// stick takes no Cyrillic name); the line ends with the file's path.
const char* const kLatinExchange = "Протокол обмена записан под именем латиницей (";
// How the library's finding of a check cut short begins.
const char* const kInterrupted = "Проверка файла прервана: ";

// Why a check of a report in a folder returned no protocol; said: what the library wrote to its
// user; refuses: the folder takes no new file.
std::string NoProtocolReason(bool refuses, const std::string& said) {
  if (refuses)
    return "папка не принимает файлы (только для чтения), протоколы проверки некуда записать";
  const std::string first = text::Trim(said.substr(0, said.find('\n')));
  if (!first.empty()) return "проверка не выполнена: " + first;
  return "проверка не выполнена, подробности в файле CheckErr.log в каталоге программы";
}

// Where the exchange protocol went when the folder refused its name, from what the library said; ""
// when it took the name.
std::string LatinExchangeNote(const std::string& said) {
  for (const std::string& line : text::SplitLines(said)) {
    if (!line.starts_with(kLatinExchange)) continue;
    const std::string name = line.substr(line.rfind('/') + 1);
    return "протокол обмена записан в папку отчета под именем латиницей " + name +
           ": файловая система папки не принимает русские буквы в имени файла";
  }
  return {};
}

// How a results list is written: windows-1251, every line ended CR LF, a bare LF in a value too.
std::string ListBytes(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\n' && (i == 0 || line[i - 1] != '\r')) text += '\r';
      text += line[i];
    }
    text += "\r\n";
  }
  return text::ToCp1251(text, text::Unmappable::CharRef);
}

}  // namespace

std::string HtmlProtocolPath(const std::string& xmlProtocolPath) {
  const std::string name = os::ExtractFileName(xmlProtocolPath);
  const std::string folder = xmlProtocolPath.substr(0, xmlProtocolPath.size() - name.size());
  const auto kept = static_cast<std::ptrdiff_t>(text::Length(name)) - 7;
  return folder + text::LeftChars(name, kept) + "log.html";
}

namespace {

std::optional<ProtocolResult> ResultOf(const xml::Document& doc) {
  if (doc.Count("//Протокол/Результат/Директория") == 0) return std::nullopt;
  // A result without one of its values is a broken protocol, not a clean one.
  auto text = [&](const char* name) {
    const xml::Node node = doc.SelectSingleNode(std::string("//Протокол/Результат/") + name);
    if (!node) throw xml::Error(std::string("no ") + name);
    return node.Text();
  };
  auto number = [&](const char* name) { return static_cast<long long>(fmt::StrToIntDef(text(name), 0)); };
  ProtocolResult r;
  std::set<std::string> seen;
  for (const xml::Node& type : doc.SelectNodes("//Протокол/Результат/Документ/ТипДокумента")) {
    const std::string form = text::ReplaceAll(type.Text(), "_", " ");
    if (form.empty() || !seen.insert(form).second) continue;
    r.forms += (r.forms.empty() ? "" : ", ") + form;
  }
  r.regNum = text("РегНомерЗЮК");
  r.errors = number("Ошибок40") + number("Ошибок30");
  r.warnings = number("Ошибок20") + number("Предупреждений");
  r.checkedFiles = text("ИмяФайла");
  r.folder = text("Директория");
  if (number("Ошибок40") > 0) {
    for (const xml::Node& finding : doc.SelectNodes("/Протокол/Ошибка")) {
      const std::string said = finding.SelectSingleNode("Текст").Text();
      if (finding.SelectSingleNode("Тип").Text() == "40" && said.starts_with(kInterrupted)) {
        r.interrupted = text::Trim(said);
        break;
      }
    }
  }
  return r;
}

}  // namespace

std::optional<ProtocolResult> ReadProtocolResult(const std::string& xmlProtocolPath) {
  xml::Document doc;
  if (!doc.LoadFile(xmlProtocolPath)) return std::nullopt;
  return ResultOf(doc);
}

std::optional<ProtocolResult> ReadProtocolBytes(const std::string& bytes) {
  // The library writes its protocols in windows-1251 and says so in their first line.
  const bool cp1251 = bytes.substr(0, bytes.find('>')).find("windows-1251") != std::string::npos;
  xml::Document doc;
  if (!doc.LoadXml(cp1251 ? text::FromCp1251(bytes) : bytes)) return std::nullopt;
  return ResultOf(doc);
}

std::optional<ProtocolResult> ReadVerdict(const std::string& verdict) {
  xml::Document doc;
  if (!doc.LoadXml(verdict)) return std::nullopt;
  return ResultOf(doc);
}

namespace {

// The texts of an element as a user reads them: its own words, a blank between two of its parts, no
// tag. The protocol holds a finding's element as the report's XML written out ("<СтраховойНомер>
// 112-233-445 95</СтраховойНомер>"), or, for an address, as elements of its own.
std::string ElementText(const xml::Node& element) {
  std::string shown, raw;
  std::function<void(const xml::Node&)> walk = [&](const xml::Node& n) {
    for (xml::Node c = n.FirstChild(); c; c = c.NextSibling()) {
      if (c.Kind() == xml::NodeKind::Element) walk(c);
      else if (c.Kind() == xml::NodeKind::Text || c.Kind() == xml::NodeKind::CData) raw += c.Text() + "<>";
    }
  };
  walk(element);
  // Tags written out as text are parts' borders too.
  bool inTag = false;
  std::string part;
  auto endPart = [&] {
    const std::string t = text::Trim(part);
    if (!t.empty()) shown += (shown.empty() ? "" : " ") + t;
    part.clear();
  };
  for (const char c : raw) {
    if (c == '<') {
      endPart();
      inTag = true;
    } else if (c == '>') {
      inTag = false;
    } else if (!inTag) {
      part += c;
    }
  }
  endPart();
  return shown;
}

}  // namespace

std::vector<Finding> ReadFindings(const std::string& xmlProtocolPath) {
  std::vector<Finding> findings;
  xml::Document doc;
  if (!doc.LoadFile(xmlProtocolPath)) return findings;
  for (const xml::Node& error : doc.SelectNodes("/Протокол/Ошибка")) {
    auto child = [&](const char* name) { return text::Trim(error.SelectSingleNode(name).Text()); };
    // Line and column 0 are none.
    auto place = [&](const char* name) {
      std::string v = child(name);
      return v == "0" ? std::string() : v;
    };
    Finding f{child("Тип"),   child("Текст"),
              place("Строка"), child("Файл"),
              child("Раздел"), place("Графа"),
              ElementText(error.SelectSingleNode("Элемент")), child("НомерВПачке"),
              child("Заголовок")};
    // An address finding holds one text per level of the address.
    for (const xml::Node& part : error.SelectNodes("ОшибкаКЛАДР/Текст")) {
      f.text += (f.text.empty() ? "" : "; ") + text::Trim(part.Text());
    }
    findings.push_back(std::move(f));
  }
  return findings;
}

std::string LevelText(const std::string& level) {
  // In the words of the HTML protocol's stylesheet (ProtocolTemplate/Rovlak.xsl), its code beside.
  const char* word = level == "40"   ? "Критическая ошибка"
                     : level == "30" ? "Ошибка"
                     : level == "20" ? "Ошибка низшей степени"
                     : level == "10" ? "Предупреждение"
                                     : nullptr;
  return word ? std::string(word) + " (" + level + ")" : level;
}

std::string VerdictText(const ProtocolResult& result) {
  const std::string lower = "ошибок низшей степени и предупреждений: " + std::to_string(result.warnings);
  if (result.errors > 0) {
    return "Найдены ошибки: " + std::to_string(result.errors) + (result.warnings > 0 ? "; " + lower : "");
  }
  if (result.warnings > 0) return "Ошибок нет; " + lower;
  return "Ошибок и предупреждений нет";
}

namespace {

// Without a protocol (its name refused): the verdict, and the folder as it is on disk.
std::vector<std::string> RecordLines(const ProtocolResult& r, const std::string& xmlProtocolPath,
                                     const std::string& checkedFolder) {
  const bool written = !xmlProtocolPath.empty();
  std::vector<std::string> lines{"<Протокол>",
                                 Element("ФайлHTML", written ? HtmlProtocolPath(xmlProtocolPath) : ""),
                                 Element("ФайлXML", xmlProtocolPath),
                                 Element("РегНомер", r.regNum),
                                 Element("Ошибок", std::to_string(r.errors)),
                                 Element("Предупреждений", std::to_string(r.warnings)),
                                 Element("ПроверенныеФайлы", r.checkedFiles),
                                 Element("ПутьКИсточнику", checkedFolder + "/")};
  if (!r.forms.empty()) lines.push_back(Element("Форма", r.forms));
  lines.emplace_back("</Протокол>");
  return lines;
}

}  // namespace

BatchChecker::BatchChecker(CheckLibrary& library) : library_(library) {}
BatchChecker::~BatchChecker() = default;

bool BatchChecker::Stopped() {
  stopped_ = stopped_ || (stopRequested && stopRequested());
  return stopped_;
}

void BatchChecker::Progress() const {
  if (onProgress) onProgress({cntReports, reportsDone_, reportsThere_});
}

namespace {

// The payer and department a report's name gives, as the library gathers a package by them: the
// registration part (15 characters from the 20th) and the department part (11 from the first "DPT").
std::string PackageKey(const std::string& upperName) {
  const std::size_t dpt = upperName.find("DPT");
  return text::Copy(upperName, 20, 15) + "|" + (dpt == std::string::npos ? std::string() : upperName.substr(dpt, 11));
}

// The report files among a folder's entries.
int ReportsAmong(const std::vector<FolderEntry>& entries) {
  return static_cast<int>(
      std::count_if(entries.begin(), entries.end(), [](const FolderEntry& e) { return e.isFile && MatchesReportMask(e.name); }));
}

std::string Joined(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ", ") + n;
  return s;
}

}  // namespace

// What the files of one folder are accounted for by, by upper-case name: a protocol names files in
// upper case.
struct BatchChecker::FolderNames {
  struct Name {
    std::optional<std::size_t> record;  // that accounts for the file
    // The file checked as itself under the name: one that differs from it in case alone is another
    // report, not one it covered.
    std::string itself;
  };
  std::map<std::string, Name> names;
  // The packages whose check was cut short, by their key: the library gathers each of their files
  // into that check, so a check of one of them would be the package's again.
  std::map<std::string, std::size_t> cutShort;
};

std::size_t BatchChecker::FailureFor(const std::string& folder, const std::string& key, const std::string& reason) {
  // A package whose check failed again through another of its files stays one row, whatever the
  // second failure said (a protocol's name refused names a new protocol each time): the first reason
  // stands on the row and in the summary.
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const Record& r = records_[i];
    if (r.failed && r.folder == folder && r.key == key && r.reason != kBrokenProtocol) return i;
  }
  records_.push_back({{}, true, folder, key, reason, {}, {}, {}});
  return records_.size() - 1;
}

void BatchChecker::CheckOneFolder(const std::string& path, const std::vector<FolderEntry>& entries) {
  // A folder a sort is filling file by file (or a killed one left so) holds no whole package yet.
  if (std::any_of(entries.begin(), entries.end(), [](const FolderEntry& e) { return e.isFile && IsSortStaging(e.name); })) {
    reportsDone_ += ReportsAmong(entries);
    Progress();
    return;
  }
  FolderNames folder;
  for (const FolderEntry& entry : entries) {
    if (!entry.isFile || !MatchesReportMask(entry.name)) continue;
    if (Stopped()) return;
    FolderNames::Name& name = folder.names[text::UpperCase(entry.name)];
    // A file a check went through already is done with it.
    if (!name.record || (!name.itself.empty() && name.itself != entry.name)) {
      if (name.itself.empty()) name.itself = entry.name;
      if (const auto cut = folder.cutShort.find(PackageKey(text::UpperCase(entry.name))); cut != folder.cutShort.end()) {
        records_[cut->second].strays.push_back(entry.name);
        notChecked.push_back({JoinPath(path, entry.name), records_[cut->second].interrupted});
        name.record = cut->second;
      } else if (!CheckReport(path, entry.name, folder)) {
        return;
      }
    }
    ++reportsDone_;
    Progress();
  }
}

bool BatchChecker::CheckReport(const std::string& path, const std::string& name, FolderNames& folder) {
  const std::string file = JoinPath(path, name), upper = text::UpperCase(name);
  std::string protocol, said, verdict, bytes;
  int readError = 0;
  {
    CapturedErrors errors;
    try {
      protocol = library_.CheckAndReadProtocol(file, bytes, readError);
      verdict = library_.TakeVerdict();
    } catch (...) {
      protocol.clear();
    }
    said = errors.Finish();
  }
  std::optional<std::size_t>& own = folder.names[upper].record;
  if (protocol.empty() && verdict.empty()) {
    // A report stopped under way is not a failed one: it is simply not in the list.
    if (Stopped()) return false;
    const std::string reason = NoProtocolReason(library_.RefusesFiles(path), said);
    notChecked.push_back({file, reason});
    own = FailureFor(path, PackageKey(upper), reason);
    records_[*own].files.push_back(name);
    return true;
  }
  std::optional<ProtocolResult> r;
  try {
    if (!protocol.empty() && readError != 0 && Stopped()) return false;
    r = protocol.empty() ? ReadVerdict(verdict) : ReadProtocolBytes(bytes);
  } catch (...) {
    r.reset();
  }
  if (!r) {
    // A protocol that cannot be read tells nothing of what it covered: the other files are checked
    // alone.
    ++cntReports;
    ++cntPackages;
    records_.push_back({{}, true, path, {}, kBrokenProtocol, {name}, {}, {}});
    own = records_.size() - 1;
    return true;
  }
  std::vector<std::string> checked = CheckedFileNames(r->checkedFiles);
  const bool itself = std::find(checked.begin(), checked.end(), upper) != checked.end();
  // A file that a package's check names but does not check (a pack the calculation does not list)
  // brings the same package's check again: no second row; the first names the file.
  if (const std::optional<std::size_t> first = checked.empty() ? std::nullopt : folder.names[checked.front()].record;
      !itself && first && !records_[*first].failed &&
      std::all_of(checked.begin(), checked.end(), [&](const std::string& n) { return folder.names[n].record == first; })) {
    records_[*first].strays.push_back(name);
    own = first;
    return true;
  }
  records_.push_back({RecordLines(*r, protocol, path), false, path, {},
                      protocol.empty() ? kProtocolNameRefused : LatinExchangeNote(said), {}, {}, r->interrupted});
  const std::size_t index = records_.size() - 1;
  if (r->interrupted.empty()) ++cntPackages;
  else folder.cutShort[PackageKey(upper)] = index;
  if (!itself) checked.push_back(upper);
  for (const std::string& n : checked) {
    std::optional<std::size_t>& c = folder.names[n].record;
    // Each report the check went through counts once, the package's others too; the file itself
    // always (another whose name differs in case alone may have counted under the same name).
    const bool counted = n != upper && c && (!records_[*c].failed || records_[*c].reason == kBrokenProtocol) &&
                         records_[*c].interrupted.empty();
    if (r->interrupted.empty() && !counted) ++cntReports;
    if (!r->interrupted.empty()) {
      // Not checked, though it has its protocol: counted with its reason.
      if (!c) notChecked.push_back({n == upper ? file : JoinPath(path, n), r->interrupted});
    } else if (c && records_[*c].failed && records_[*c].reason != kBrokenProtocol) {
      // A file whose check failed before and that this check went through was checked after all.
      Record& failed = records_[*c];
      for (const std::string& f : failed.files)
        if (text::UpperCase(f) == n) std::erase_if(notChecked, [&](const NotChecked& x) { return x.file == JoinPath(path, f); });
      std::erase_if(failed.files, [&](const std::string& f) { return text::UpperCase(f) == n; });
    }
    c = index;
  }
  return true;
}

void BatchChecker::CheckFolders(const std::vector<WalkedFolder>& folders) {
  for (const WalkedFolder& folder : folders) {
    if (Stopped()) return;
    checkedFolders_.insert(folder.path);
    CheckOneFolder(folder.path, folder.entries);
  }
}

void BatchChecker::LookedAt(const TreeLook& look, const std::string& destination) {
  for (const SkippedFolder& f : look.skipped)
    if (std::none_of(skippedFolders.begin(), skippedFolders.end(), [&](const SkippedFolder& s) { return s.path == f.path; }))
      skippedFolders.push_back(f);
  // A look a stop ended is no folder that could not be read.
  if (look.error != 0 && look.error != ECANCELED)
    skippedFolders.push_back({destination, "папку не удалось открыть: " + os::ErrorText(look.error)});
}

std::string BatchChecker::BuildResultsList(const std::string& destination) {
  cntReports = 0;
  cntPackages = 0;
  stopped_ = false;
  reportsDone_ = 0;
  notChecked.clear();
  records_.clear();
  listError.clear();
  reportsInRoot = 0;
  skippedFolders.clear();
  checkedFolders_.clear();
  const std::function<bool()> stop = [this] { return Stopped(); };
  const TreeLook look = library_.LookAtTree(destination, false, followLinks, stop);
  LookedAt(look, destination);
  for (const FolderEntry& entry : look.rootEntries) reportsInRoot += entry.isFile && MatchesReportMask(entry.name);
  reportsThere_ = 0;
  for (const WalkedFolder& folder : look.folders) reportsThere_ += ReportsAmong(folder.entries);
  Progress();
  CheckFolders(look.folders);
  if (!Stopped()) {
    // Under the destination's lock, the list is of all that is there when it is written: what another
    // sort put there after the walk passed is checked too.
    const TreeLook again = library_.LookAtTree(destination, true, followLinks, stop);
    LookedAt(again, destination);
    std::vector<WalkedFolder> added;
    for (const WalkedFolder& folder : again.folders)
      if (!checkedFolders_.contains(folder.path)) added.push_back(folder);
    for (const WalkedFolder& folder : added) reportsThere_ += ReportsAmong(folder.entries);
    CheckFolders(added);
  }
  ResList.assign(1, kListHead);
  for (const Record& r : records_) {
    if (r.failed && r.files.empty()) continue;  // every file of it was checked after all
    std::vector<std::string> lines = r.lines;
    if (r.failed) lines = FailureRecord(r.folder, r.reason, Joined(r.files));
    std::string note;
    auto add = [&note](const std::string& part) {
      if (!part.empty()) note += (note.empty() ? "" : "; ") + part;
    };
    if (!r.failed) add(r.reason);
    add(r.interrupted);
    if (!r.strays.empty()) {
      // The protocol says why, where there is one.
      const char* see = r.reason == kProtocolNameRefused ? "" : "; см. протокол";
      add((r.interrupted.empty() ? "не проверены отдельно (проверка пакета называет их, но не проверяет" + std::string(see) + "): "
                                 : "не проверены и другие файлы пакета: ") +
          Joined(r.strays));
    }
    if (!note.empty()) lines.insert(lines.end() - 1, Element("Причина", note));
    ResList.insert(ResList.end(), lines.begin(), lines.end());
  }
  ResList.emplace_back(kListTail);
  const std::string path = JoinPath(destination, kResultsListName);
  // Through the library, as the check: a stopped run still lists what it did, where the disc answers.
  const bool saved = Saved(library_.WriteWholeFile(path, ListBytes(ResList)));
  library_.ReleaseListLock();
  return saved ? path : std::string();
}

bool BatchChecker::SaveResultsList(const std::string& path) {
  // Whole or not at all, in place of an earlier list: a full disk or a crash leaves the earlier list
  // whole, or none, never part of one.
  return Saved(WriteWhole(path, ListBytes(ResList)));
}

bool BatchChecker::Saved(int error) {
  if (error == ECANCELED) listError = "проверка прервана, а диск или процесс проверки не ответил вовремя";
  else listError = error == 0 ? std::string() : os::ErrorText(error);
  return error == 0;
}

bool BatchChecker::Rows(const std::string& listPath, std::vector<ResultRow>& rows) const {
  std::string text;
  for (const std::string& line : ResList) text += line + "\n";
  return ReadResultsText(text, listPath, rows);
}

namespace {

// A report's reason as the summary counts it: a path in the report's folder (the protocol a full
// disc did not take) left out, so that one reason met by many reports is one line.
std::string WithoutItsFolder(const NotChecked& n) {
  const std::string folder = JoinPath(os::ExtractFileDir(n.file), "");
  std::string reason = n.reason;
  for (std::size_t at; (at = reason.find(folder)) != std::string::npos;) {
    const std::size_t end = std::min(reason.find(": ", at), reason.size());
    reason.replace(at, end - at, "…");
  }
  return reason;
}

}  // namespace

std::string BatchChecker::Summary() const {
  std::string s;
  if (cntReports == 0 && !notChecked.empty()) s = "Ни один отчет не проверен.";
  else s = "Проверено отчетов: " + std::to_string(cntReports) +
           (cntPackages != cntReports ? " (пакетов: " + std::to_string(cntPackages) + ")" : "") + ".";
  if (!notChecked.empty()) {
    // Each report once, under its package's first reason, the row's (a package's checks may each fail
    // in other words).
    std::map<std::string, std::string> reasonOf;  // by package
    std::set<std::string> files;
    // One line per reason, in the order the reasons were first met.
    std::vector<std::pair<std::string, int>> reasons;
    for (const NotChecked& n : notChecked) {
      if (!files.insert(n.file).second) continue;
      const std::string package =
          os::ExtractFileDir(n.file) + "|" + PackageKey(text::UpperCase(os::ExtractFileName(n.file)));
      const std::string& reason = reasonOf.emplace(package, WithoutItsFolder(n)).first->second;
      auto it = std::find_if(reasons.begin(), reasons.end(), [&](const auto& r) { return r.first == reason; });
      if (it == reasons.end()) reasons.emplace_back(reason, 1);
      else ++it->second;
    }
    s += " Не проверено отчетов: " + std::to_string(files.size()) + ":";
    for (const auto& [reason, count] : reasons) s += "\n- " + reason + " (отчетов: " + std::to_string(count) + ")";
  }
  if (reportsInRoot > 0) {
    s += "\nФайлы отчетов, лежащие прямо в папке результатов, не проверяются (проверяются вложенные папки): " +
         std::to_string(reportsInRoot) + ".";
  }
  if (!skippedFolders.empty()) s += "\n" + SkippedFoldersText(skippedFolders);
  if (stopped_) s += "\nОстальные отчеты не проверены.";
  return s;
}

std::vector<std::string> CheckedFileNames(const std::string& checkedFiles) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= checkedFiles.size()) {
    const std::size_t comma = std::min(checkedFiles.find(',', start), checkedFiles.size());
    std::string name = text::Trim(std::string_view(checkedFiles).substr(start, comma - start));
    if (!name.empty()) names.push_back(text::UpperCase(name));
    start = comma + 1;
  }
  return names;
}

std::string SourceFolderOf(const ResultRow& row) {
  return row.fileXml.empty() ? row.source : os::ExtractFileDir(row.fileXml);
}

RowColour ColourOf(const ResultRow& row) {
  if (row.errors.value_or(0) > 0) return RowColour::Red;
  if (row.warnings.value_or(0) > 0) return RowColour::Yellow;
  return RowColour::White;
}

namespace {

// The folder below the list's folder, as the sorter made it; a folder elsewhere whole.
std::string ShownFolder(const std::string& listFolder, std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  const std::string base = JoinPath(listFolder, "");
  if (folder.starts_with(base) && folder.size() > base.size()) return folder.substr(base.size());
  return folder;
}

}  // namespace

namespace {

bool RowsOf(const xml::Document& doc, const std::string& path, std::vector<ResultRow>& rows, std::string* why) {
  if (doc.Root().Name() != "СписокПротоколов") {
    if (why) *why = "это не список результатов проверки";
    return false;
  }
  for (const xml::Node& record : doc.SelectNodes("/СписокПротоколов/Протокол")) {
    ResultRow row;
    for (const xml::Node& field : record.Children()) {
      if (field.Kind() != xml::NodeKind::Element) continue;
      const std::string name = field.Name(), value = field.Text();
      if (name == "ФайлHTML") row.fileHtml = value;
      else if (name == "ФайлXML") row.fileXml = value;
      else if (name == "РегНомер") row.regNum = value;
      else if (name == "ПроверенныеФайлы") row.checkedFiles = value;
      else if (name == "ПутьКИсточнику") row.source = value;
      else if (name == "Форма") row.form = value;
      else if (name == "Причина") row.reason = value;
      else if (name == "Ошибок" || name == "Предупреждений") {
        std::optional<int> number;
        std::int32_t n;
        if (fmt::TryStrToInt(value, n)) number = n;
        (name == "Ошибок" ? row.errors : row.warnings) = number;
      }
    }
    row.protocol = os::ExtractFileName(row.fileHtml);
    row.folder = ShownFolder(os::ExtractFileDir(path), SourceFolderOf(row));
    rows.push_back(std::move(row));
  }
  return true;
}

}  // namespace

bool ReadResultsList(const std::string& path, std::vector<ResultRow>& rows, std::string* why) {
  rows.clear();
  xml::Document doc;
  if (!doc.LoadFile(path)) {
    if (why) *why = text::Trim(doc.ParseError().reason);
    return false;
  }
  return RowsOf(doc, path, rows, why);
}

bool ReadResultsText(const std::string& text, const std::string& path, std::vector<ResultRow>& rows) {
  rows.clear();
  xml::Document doc;
  return doc.LoadXml(text) && RowsOf(doc, path, rows, nullptr);
}

}  // namespace rovlak
