// The real program on the command line, with no display at all.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

#include "platform/ini/ini.h"
#include "tests/desktop/support.h"

namespace rovlak {
namespace {

using testing::ReportName;
using testing::TempDir;
using testing::WriteReport;
namespace fs = std::filesystem;

int RunCheck(const std::string& program, const std::vector<std::string>& args) {
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + program + "'";
  for (const std::string& a : args) command += " '" + a + "'";
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Names in the folder, sorted, each reduced to its kind of protocol.
std::vector<std::string> Protocols(const std::string& folder) {
  std::vector<std::string> kinds;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".log.xml")) kinds.push_back("xml");
    else if (name.ends_with(".log.html")) kinds.push_back("html");
    else if (name.starts_with("ZYK8-УПП-")) kinds.push_back("exchange");
  }
  std::sort(kinds.begin(), kinds.end());
  return kinds;
}

class CheckBinary : public ::testing::Test {
 protected:
  void SetUp() override { WriteReport(report_, "<АНКЕТА_ЗЛ/>"); }
  TempDir dir_;
  const std::string report_ = dir_ / ("in/" + ReportName(1));
};

TEST_F(CheckBinary, OneArgumentWritesTheProtocolsBesideTheReport) {
  EXPECT_EQ(RunCheck(CHECK_BINARY, {report_}), 0);
  EXPECT_EQ(Protocols(dir_ / "in"), (std::vector<std::string>{"exchange", "html", "xml"}));
}

TEST_F(CheckBinary, TwoArgumentsSendXmlAndHtmlToTheSecondOnesFolder) {
  fs::create_directories(dir_ / "out");
  EXPECT_EQ(RunCheck(CHECK_BINARY, {report_, dir_ / "out/"}), 0);
  EXPECT_EQ(Protocols(dir_ / "out"), (std::vector<std::string>{"html", "xml"}));
  EXPECT_EQ(Protocols(dir_ / "in"), (std::vector<std::string>{"exchange"}));
}

TEST_F(CheckBinary, ThreeArgumentsWriteNothing) {
  EXPECT_EQ(RunCheck(CHECK_BINARY, {report_, dir_ / "in/", "x"}), 0);
  EXPECT_TRUE(Protocols(dir_ / "in").empty());
}

// A copy of the program and its library in a folder of their own: the program loads the library
// beside it, and a check the library cannot finish ends with a non-zero exit code.
TEST_F(CheckBinary, FailedCheckExitsNonZeroAndTheLibraryBesideIsUsed) {
  const std::string app = dir_ / "app";
  fs::create_directories(app);
  fs::copy_file(CHECK_BINARY, app + "/Check");
  fs::copy_file(ROVLAK_LIBRARY, app + "/libRovlak.so");
  ini::IniFile(app + "/Check.ini").WriteString("DB", "PATH", dir_ / "missing.gdb");
  EXPECT_EQ(RunCheck(app + "/Check", {report_}), 1);
  EXPECT_TRUE(fs::exists(app + "/CheckErr.log"));
}

}  // namespace
}  // namespace rovlak
