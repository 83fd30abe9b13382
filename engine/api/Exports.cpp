// The five exported functions and the cycle every check call runs: reference data, driver,
// protocols. Exceptions end here; nothing escapes the library boundary.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include "engine/api/Rovlak.h"
#include "engine/core/Context.h"
#include "engine/core/ReferenceData.h"
#include "engine/core/Version.h"
#include "engine/driver/Driver.h"
#include "engine/protocol/ExchangeProtocol.h"
#include "platform/format/format.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak {
namespace {

std::string FromWide(const char16_t* s) {
  if (!s) return {};
  return text::ToUtf8(std::u16string_view(s));
}

// CutFlag 1: every argument keeps only its text before the first "}".
std::string Cut(std::string s) {
  const auto p = s.find('}');
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

// The arguments of the file-writing exports after the cut rule.
struct FileArgs {
  FileArgs(const char16_t* FileName, const char16_t* Folder, const char16_t* Mode, std::int32_t CutFlag)
      : file(FromWide(FileName)), folder(FromWide(Folder)), mode(FromWide(Mode)) {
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

// Protocol files end with a line break of their own.
void WriteProtocolFile(const std::string& path, std::string_view text) {
  os::Cp1251Writer file(path, text::Unmappable::CharRef);
  file.Write(text);
  file.Write("\r\n");
  file.Close();
}

// The page goes to its file as the stylesheet's serialiser writes it: a page of many findings is
// never held whole, neither as it was serialised nor converted.
class ProtocolPageFile final : public xml::TransformSink {
 public:
  explicit ProtocolPageFile(const std::string& path) : file_(path, text::Unmappable::CharRef) {}
  void Cp1251(std::string_view bytes) override { file_.WriteCp1251(bytes); }
  void Utf8(std::string_view text) override { file_.Write(text); }
  void Close() {
    file_.Write("\r\n");
    file_.Close();
  }

 private:
  os::Cp1251Writer file_;
};

// The protocols' folder is looked at before the report is checked: a check whose protocols cannot
// be written would be lost, and the user is told why in words that name the folder.
void RequireProtocolFolder(const std::string& outDir) {
  if (outDir.empty() || os::DirectoryExists(outDir)) return;  // empty: the current folder
  const std::string path = outDir.size() > 1 ? outDir.substr(0, outDir.size() - 1) : outDir;
  throw std::runtime_error(os::FileExists(path) ? "Путь для протоколов указывает не на папку: " + outDir
                                                : "Папка для протоколов не найдена: " + outDir);
}

struct CallResult {
  std::string xmlPath;
  std::string htmlPath;
};

// The check and the protocols it writes, shared by CheckFile and CheckFile3; the exchange protocol
// only for the latter.
CallResult WriteCycle(CheckContext& ctx, const std::string& fileName, const std::string& folder,
                      const std::string& mode, bool exchangeProtocol) {
  const std::string outDir = FolderPart(folder.empty() ? fileName : folder);
  if (mode == "XML" || mode == "HTML" || mode == "ALL") RequireProtocolFolder(outDir);
  std::string xmlText = CheckReport(ctx, fileName, "XML", 0);
  const char digit = LevelDigit(ctx);
  const double now = fmt::Now();
  const std::string stamp = fmt::FormatDateTime("yyyy-mm-dd", now) + "-" + fmt::FormatDateTime("hh-nn-ss", now);
  const std::string day = fmt::FormatDateTime("yyyymmdd", now);

  if (exchangeProtocol) {
    const std::string exchange = WriteExchangeProtocol(ctx, "XML");
    const std::string guid = ctx.ResultRegistry->Items("SUMMARY")->Items("GUID")->AsString();
    WriteProtocolFile(FolderPart(fileName) + "ZYK8-УПП-" + day + "-" + guid + ".xml", exchange);
  }

  const std::string reportName = fileName.substr(FolderPart(fileName).size());
  const std::string base = outDir + text::LeftChars(reportName, 33) + "-PROTOCOL-" + digit + "-" + stamp;
  CallResult r;
  if (mode == "XML" || mode == "ALL") {
    r.xmlPath = base + ".log.xml";
    WriteProtocolFile(r.xmlPath, xmlText);
  }
  if (mode == "HTML" || mode == "ALL") {
    r.htmlPath = base + ".log.html";
    // The page is the largest step of a call with many findings; the findings are written by now,
    // and the stores that held them go first.
    Recreate(ctx.ResultRegistry);
    Recreate(ctx.AddressCache);
    ProtocolPageFile page(r.htmlPath);
    TransformProtocolToHtml(ctx, std::move(xmlText), page);
    page.Close();
  }
  return r;
}

// A failure that ends a call is logged beside the library as well: the program only says that the
// check failed and points the user to CheckErr.log. A database that cannot be opened is logged
// once, when the module opens it.
template <class Body>
auto Logged(TfmDM& dm, Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    if (dm.Connected()) dm.WriteErrorLog(e.what());
    throw;
  }
}

CallResult RunFileCycle(const std::string& fileName, const std::string& folder, const std::string& mode,
                        bool exchangeProtocol) {
  CheckContext ctx;
  ctx.AppDir = os::ModuleDir() + "/";
  TfmDM dm(ctx.AppDir);
  ctx.fmDM = &dm;
  return Logged(dm, [&] { return WriteCycle(ctx, fileName, folder, mode, exchangeProtocol); });
}

}  // namespace
}  // namespace rovlak

using namespace rovlak;

extern "C" {

std::int32_t CheckFile(const char16_t* FileName, const char16_t* Folder, const char16_t* Mode, std::int32_t CutFlag) {
  try {
    const FileArgs a(FileName, Folder, Mode, CutFlag);
    RunFileCycle(a.file, a.folder, a.mode, false);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  } catch (...) {
    return 1;
  }
}

void CheckFile3(Bstr* Result, const char16_t* FileName, const char16_t* Folder, const char16_t* Mode,
                std::int32_t CutFlag) {
  BstrAssign(Result, u"");
  try {
    const FileArgs a(FileName, Folder, Mode, CutFlag);
    const CallResult r = RunFileCycle(a.file, a.folder, a.mode, true);
    const std::string& path = (a.mode == "HTML") ? r.htmlPath : r.xmlPath;
    BstrAssign(Result, text::ToUtf16(path));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    BstrAssign(Result, u"");
  } catch (...) {
    BstrAssign(Result, u"");
  }
}

void CheckFile2(Bstr* Result, const char16_t* FileName, const char16_t* Mode, std::int32_t SummaryOnly) {
  BstrAssign(Result, u"");
  try {
    CheckContext ctx;
    ctx.AppDir = os::ModuleDir() + "/";
    TfmDM dm(ctx.AppDir);
    ctx.fmDM = &dm;
    const std::string protocol =
        Logged(dm, [&] { return CheckReport(ctx, FromWide(FileName), FromWide(Mode), SummaryOnly); });
    BstrAssign(Result, text::ToUtf16(protocol + "\r\n"));
  } catch (const std::exception& e) {
    // The message box of a desktop host becomes a line on standard error here.
    std::fprintf(stderr, "%s\n", e.what());
    BstrAssign(Result, u"");
  } catch (...) {
    BstrAssign(Result, u"");
  }
}

void GetVers(Bstr* Version) { BstrAssign(Version, text::ToUtf16(kLibraryVersion)); }

void GetVersdat(Bstr* VersionDate) { BstrAssign(VersionDate, text::ToUtf16(kLibraryVersionDate)); }

}  // extern "C"
