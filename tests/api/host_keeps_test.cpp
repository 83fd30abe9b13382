// What a host keeps through the library's calls: its own libxml2 settings (the host program
// libxml_host.c) and every failed call's line on standard error, on a copy of the built application
// folder.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "check/api/ProgramLibrary.h"
#include "platform/text/text.h"
#include "tests/support/appfolder.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;

const std::string kReportName = "ZYK-700-Y-2015-ORG-077-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";

// Standard output and error of the command together, and how it ended.
struct Ran {
  int status = -1;
  std::string output;
};
Ran RunCommand(const std::string& command) {
  Ran r;
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.output.append(buf, n);
  r.status = ::pclose(p);
  return r;
}

const std::string kExample = ROVLAK_SOURCE_DIR "/examples/" + kReportName;

// A copy of the built application folder for the host, a folder for its protocols and the example.
struct HostFolder {
  HostFolder() {
    fs::create_directories(app);
    fs::create_directories(out);
    CopyAppFolder(app);
    WriteBytes(report, ReadFile(kExample));
  }
  // libxml_host on the reports, `environment` ("NAME=" + ShellQuote(value) ...) before it.
  Ran Host(const std::string& environment, const std::vector<std::string>& reports) const {
    std::string command =
        environment + " " + ShellQuote(LIBXML_HOST) + " " + ShellQuote(app + "/libRovlak.so") + " " + ShellQuote(out);
    for (const std::string& r : reports) command += " " + ShellQuote(r);
    return RunCommand(command);
  }
  TempDir dir;
  const std::string app = dir.File("app"), out = dir.File("out") + "/", report = dir.File(kReportName);
};

// The host's loader and catalog defaults are its own after every check, its other thread's parses
// ask its loader all the while (also while the library compiles its stylesheet), and
// neither the report's DOCTYPE nor anything of the library's own reaches the host's loader.
TEST(HostSettings, HostKeepsItsEntityLoaderAndCatalogs) {
  const HostFolder host;
  // The same report with a DOCTYPE whose subset and entity are on the network: a parse error of its
  // own, and nothing is loaded for it.
  const std::string example = ReadFile(kExample), declared = host.dir.File("doctype/" + kReportName);
  const std::size_t body = example.find("?>") + 2;
  WriteBytes(declared, example.substr(0, body) +
                           "<!DOCTYPE r SYSTEM \"http://example.invalid/report.dtd\" "
                           "[<!ENTITY e SYSTEM \"http://example.invalid/report-entity\">]>" +
                           example.substr(body));

  const Ran run = host.Host("", {host.report, declared, host.report});
  ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status << "\n" << run.output;
  EXPECT_NE(run.output.find("settings changed: nothing"), std::string::npos) << run.output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.output, m, std::regex("thread parses=(\\d+) asked=(\\d+)"))) << run.output;
  EXPECT_EQ(m[1], m[2]) << run.output;
  EXPECT_GT(std::stol(m[1]), 0) << run.output;
  // Once the checks are over its loader is asked for what it parses, and was asked for nothing else.
  std::string asked;
  const std::regex askedFor("asked for (\\S+)");
  for (std::sregex_iterator it(run.output.begin(), run.output.end(), askedFor), end; it != end; ++it)
    asked += (*it)[1].str() + " ";
  EXPECT_EQ(asked, "http://example.invalid/host-later.dtd ") << run.output;
}

// What the protocols of the host's checks say, as UTF-8.
std::string Protocols(const std::string& folder) {
  std::string all;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".xml") all += text::FromCp1251(ReadFile(e.path()));
  return all;
}

// Another thread of the host sets a loader of its own that refuses every load while the library
// compiles its schemas again and again: by saving the process's loader and putting it back each
// time, or by setting it and keeping it. The library's loads never reach that loader, the thread
// never finds the library's loader in place, and the loader is the host's after the calls.
TEST(HostSettings, AHostThreadsLoaderNeitherTakesTheLibrarysLoadsNorLosesItsPlace) {
  for (const char* mode : {"swap", "refuse"}) {
    SCOPED_TRACE(mode);
    const HostFolder host;
    const Ran run = host.Host("HOST_LOADER=" + std::string(mode) + " HOST_TOUCH_DIR=" + ShellQuote(host.app + "/schema"),
                              std::vector<std::string>(40, host.report));
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status << "\n" << run.output;
    EXPECT_NE(run.output.find("foreign loader seen=0\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("settings changed: nothing"), std::string::npos) << run.output;
    const std::string protocols = Protocols(host.out);
    EXPECT_EQ(protocols.find("Не удалось загрузить схему"), std::string::npos) << protocols.substr(0, 3000);
  }
}

// libxslt's error handler stays the host's: after checks that compiled the library's stylesheet,
// the errors of a stylesheet of the host's own reach it.
TEST(HostSettings, TheHostsStylesheetErrorsStayTheHosts) {
  const HostFolder host;
  const Ran run = host.Host("", {host.report, host.report});
  std::smatch m;
  ASSERT_TRUE(std::regex_search(run.output, m, std::regex("host stylesheet errors=(\\d+)"))) << run.output;
  EXPECT_GT(std::stol(m[1]), 0) << run.output;
  EXPECT_EQ(run.output.find("settings changed: XSLT"), std::string::npos) << run.output;
}

// A name the host's catalog maps elsewhere is read as the name it is when the library compiles its
// schema: the schema's include that the host's catalog would bring from elsewhere is missing for it.
TEST(HostSettings, TheHostsCatalogRedirectsNothingOfTheLibrarys) {
  const HostFolder host;
  const std::string included = host.app + "/schema/applications-common.xsd", moved = host.dir.File("moved.xsd");
  fs::rename(included, moved);
  const std::string catalog = host.dir.File("catalog.xml");
  WriteBytes(catalog, "<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\"><system systemId=\"" + included +
                          "\" uri=\"file://" + moved + "\"/></catalog>");

  const Ran run = host.Host("XML_CATALOG_FILES=" + ShellQuote(catalog) + " HOST_CATALOG_NAME=" + ShellQuote(included),
                            {host.report, host.report});
  EXPECT_NE(run.output.find("catalog maps it: file://" + moved), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("settings changed: nothing"), std::string::npos) << run.output;
  const std::string protocols = Protocols(host.out);
  EXPECT_NE(protocols.find("включаемая схема \"" + included + "\": нет такого файла или папки"), std::string::npos)
      << run.output << protocols.substr(0, 3000);
}

// What `call` writes on this process's standard error.
template <class Call>
std::string StandardErrorOf(const TempDir& dir, Call&& call) {
  const std::string path = dir.File("stderr.txt");
  std::fflush(stderr);
  const int saved = ::dup(2), file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(file, 2);
  ::close(file);
  call();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  return ReadFile(path);
}

// The program keeps the reason of its own failed call through the private way in; whoever else calls
// (a host that reached that way in too) still gets its failed call's line on standard error.
TEST(HostFailureLines, OnlyTheCallThatKeepsItsReasonSaysNothing) {
  AppFolder app;
  TempDir dir;
  const std::string report = dir.File(kReportName);
  WriteBytes(report, ReadFile(kExample));
  const std::string missing = dir.File("нет") + "/";
  const RovlakApi& api = app.Lib();
  void* library = ::dlopen(app.Path("libRovlak.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  const auto entry = reinterpret_cast<ProgramLibrary* (*)()>(
      ::dlvsym(library, kProgramLibrarySymbol, kProgramLibraryVersion));
  ASSERT_NE(entry, nullptr);
  ProgramLibrary& program = *entry();
  constexpr std::string_view kReason = "Папка для протоколов не найдена";

  std::string failure, verdict = "of an earlier call", unchecked = "of an earlier call";
  std::vector<std::string> written{"of an earlier call"};
  const std::string kept = StandardErrorOf(
      dir, [&] { EXPECT_EQ(program.CheckFile3(report, missing, "XML", 0, failure, verdict, unchecked, written), ""); });
  EXPECT_NE(failure.find(kReason), std::string::npos) << failure;
  EXPECT_EQ(verdict, "");  // the report was not checked
  EXPECT_EQ(unchecked, "");  // nor did a protocol say so
  EXPECT_TRUE(written.empty());  // nor is one written
  EXPECT_EQ(kept, "");

  const std::u16string file = text::PathToUtf16(report), folder = text::PathToUtf16(missing);
  const std::string said = StandardErrorOf(dir, [&] { EXPECT_EQ(api.CheckFile(file.c_str(), folder.c_str(), u"XML", 0), 1); });
  EXPECT_NE(said.find(kReason), std::string::npos) << said;
  ::dlclose(library);
}

}  // namespace
}  // namespace rovlak::test
