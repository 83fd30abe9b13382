// The real program on the command line, with no display at all.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unicode/uvernum.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>

#include "platform/ini/ini.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"
#include "tests/desktop/check_run.h"
#include "tests/desktop/support.h"
#include "tests/support/appfolder.h"

namespace rovlak {
namespace {

using testing::Example;
using testing::kExample;
using testing::Protocols;
using testing::ReadFile;
using testing::ReportName;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteReport;
using test::ShellQuote;
namespace fs = std::filesystem;

struct Outcome {
  int code;
  std::string err, out;
};

// Runs the program in the folder cwd (the test's own when empty).
Outcome RunCheck(const std::string& program, const std::vector<std::string>& args, const std::string& errFile,
                 const std::string& cwd = {}) {
  std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + ShellQuote(program);
  for (const std::string& a : args) command += " " + ShellQuote(a);
  if (!cwd.empty()) command = "cd " + ShellQuote(cwd) + " && " + command;
  const std::string outFile = errFile + ".out";
  const int status = std::system((command + " >" + ShellQuote(outFile) + " 2>" + ShellQuote(errFile)).c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(errFile), ReadFile(outFile)};
}

// The level digit in the name of the XML protocol in the folder; '-' when there is none.
char LevelDigit(const std::string& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    const auto at = name.rfind("-PROTOCOL-");
    if (name.ends_with(".log.xml") && at != std::string::npos) return name[at + 10];
  }
  return '-';
}

class CheckBinary : public ::testing::Test {
 protected:
  Outcome Check(const std::string& program, const std::vector<std::string>& args) {
    return RunCheck(program, args, dir_ / "stderr.txt");
  }
  TempDir dir_;
  const std::string report_ = dir_ / ("in/" + ReportName(1));
};

// What the program said on standard output: the line of a report that the library did not check at
// all (the report as named, and the reason its protocol gives), then the protocols it wrote, each by
// its path. Those are the files of the folder that the check left, all three, and no other.
void ExpectUnchecked(const Outcome& run, const std::string& report, const std::string& folder, bool unchecked) {
  std::vector<std::string> lines = text::Split(run.out, "\n");
  ASSERT_TRUE(!lines.empty() && lines.back().empty()) << run.out;
  lines.pop_back();
  std::vector<std::string> named, left;
  while (!lines.empty() && lines.back().starts_with("Протокол: ")) {
    named.insert(named.begin(), lines.back().substr(std::string("Протокол: ").size()));
    lines.pop_back();
  }
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string() != fs::path(report).filename().string()) left.push_back(e.path().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(named.size(), 3u) << run.out;
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, left) << run.out;
  std::string protocol, page;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path().string().ends_with(".log.xml")) protocol = ReadFile(e.path().string());
    if (e.path().string().ends_with(".log.html")) page = text::FromCp1251(ReadFile(e.path().string()));
  }
  // The page's head says what the check came to: a report not checked is no report with errors.
  const std::string head = "<div class=\"verdict bad\">Отчет не проверен: ";
  if (!unchecked) {
    EXPECT_TRUE(lines.empty()) << run.out;
    EXPECT_EQ(page.find(head), std::string::npos) << page;
    return;
  }
  const std::string said = report + " не проверен: ";
  ASSERT_EQ(lines.size(), 1u) << run.out;
  ASSERT_TRUE(lines[0].starts_with(said)) << run.out;
  const std::string reason = lines[0].substr(said.size());
  EXPECT_NE(protocol.find(text::ToCp1251(text::LeftChars(reason, 24))), std::string::npos) << reason;
  EXPECT_NE(page.find(head + text::LeftChars(reason, 24)), std::string::npos) << page;
  EXPECT_EQ(page.find("Найдены ошибки"), std::string::npos) << page;
}

// A report that could not be read or whose content was not checked never reads as clean: its
// protocol carries the digit 3 and the program exits 1; warnings alone exit 0. One that was not
// checked at all says so, and why, on standard output. Every check names the protocols it wrote.
TEST_F(CheckBinary, ProtocolDigitAndExitCodeTellTheOutcome) {
  struct Case {
    const char* what;
    std::string bytes;  // the file's content
    char digit;
    int code;
    bool unchecked = false;
    const char* said = nullptr;  // what the reason begins with, where it is the user's words and no parser's
  };
  const Case cases[] = {
      {"empty file", "", '3', 1, true, "Файл пустой"},
      {"binary file", std::string("\x00\x01\xFF\xFE\x80garbage", 12), '3', 1, true, "Файл не является документом XML"},
      {"doctype", "<?xml version=\"1.0\"?><!DOCTYPE ФайлЗЮК [<!ENTITY a \"b\">]><ФайлЗЮК/>", '3', 1, true},
      {"unsupported type", text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Нечто/>"), '3', 1, true},
      {"content not checked", text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><ФайлЗЮК>"
                                             "<ПачкаВходящихДокументов><СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ/></ПачкаВходящихДокументов></ФайлЗЮК>"),
       '3', 1},
      {"clean report", Example(), '1', 0},
      {"one error", Example("ООО РОМАШКА", "ООО Ромашка"), '3', 1},
      {"warnings only", Example("Арбат", "Несуществующая"), '2', 0},
  };
  const std::string name = fs::path(kExample).filename().string();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string folder = dir_ / ("case" + std::to_string(i));
    fs::create_directories(folder);
    const std::string path = folder + "/" + name;
    WriteBytes(path, c.bytes);
    const Outcome run = Check(CHECK_BINARY, {path});
    EXPECT_EQ(run.code, c.code) << run.err;
    EXPECT_EQ(LevelDigit(folder), c.digit);
    ExpectUnchecked(run, path, folder, c.unchecked);
    if (c.said == nullptr) continue;
    EXPECT_TRUE(run.out.starts_with(path + " не проверен: " + c.said)) << run.out;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().string().ends_with(".log.xml")) {
        EXPECT_EQ(ReadFile(e.path().string()).find(text::ToCp1251("<Код>Ошибка")), std::string::npos) << "a parser's code";
      }
  }
}

// A character that is not allowed (the byte windows-1251 leaves undefined) is named at its line and
// column in the protocol.
TEST_F(CheckBinary, ARefusedCharacterIsNamedAtItsLineAndColumn) {
  const std::string name = fs::path(kExample).filename().string();
  const std::string report = Example();
  const std::string tag = text::ToCp1251("<НаименованиеКраткое>ООО");
  const std::size_t at = report.find(tag);
  ASSERT_NE(at, std::string::npos);
  const std::size_t lineStart = report.rfind('\n', at) + 1;
  const int line = static_cast<int>(std::count(report.begin(), report.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
  // windows-1251: a byte a character.
  const std::size_t column = at + tag.size() - lineStart + 1;
  WriteBytes(dir_ / ("in/" + name), report.substr(0, at + tag.size()) + "\x98" + report.substr(at + tag.size()));
  const Outcome run = Check(CHECK_BINARY, {dir_ / ("in/" + name)});
  EXPECT_EQ(run.code, 1) << run.err;
  bool found = false;
  for (const auto& e : fs::directory_iterator(dir_ / "in")) {
    if (!e.path().string().ends_with(".log.xml")) continue;
    xml::Document protocol;
    ASSERT_TRUE(protocol.LoadXml(text::FromCp1251(ReadFile(e.path().string()))));
    for (const xml::Node& finding : protocol.SelectNodes("/Протокол/Ошибка")) {
      if (finding.SelectSingleNode("Текст").Text().find("Недопустимый символ") == std::string::npos) continue;
      found = true;
      EXPECT_EQ(finding.SelectSingleNode("Строка").Text(), std::to_string(line));
      EXPECT_EQ(finding.SelectSingleNode("Графа").Text(), std::to_string(column));
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(CheckBinary, TwoArgumentsSendXmlAndHtmlToTheSecondOnesFolder) {
  WriteReport(report_, "<АНКЕТА_ЗЛ/>");
  fs::create_directories(dir_ / "out");
  Check(CHECK_BINARY, {report_, dir_ / "out/"});
  EXPECT_EQ(Protocols(dir_ / "out"), (std::vector<std::string>{"html", "xml"}));
  EXPECT_EQ(Protocols(dir_ / "in"), (std::vector<std::string>{"exchange"}));
}

// A protocol folder is that folder, with or without its final "/", also when it is named by a link.
TEST_F(CheckBinary, AProtocolFolderIsTakenWithOrWithoutItsFinalSlash) {
  WriteReport(report_, "<АНКЕТА_ЗЛ/>");
  fs::create_directories(dir_ / "out");
  fs::create_directory_symlink(dir_ / "out", dir_ / "linked");
  for (const std::string& named : {dir_ / "out", dir_ / "linked", dir_ / "linked/"}) {
    SCOPED_TRACE(named);
    const Outcome run = Check(CHECK_BINARY, {report_, named});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Protocols(dir_ / "out"), (std::vector<std::string>{"html", "xml"}));
    EXPECT_EQ(Protocols(dir_ / "in"), (std::vector<std::string>{"exchange"}));
    EXPECT_TRUE(Protocols(dir_.str()).empty());
    test::RemoveProtocols(dir_ / "out");
    test::RemoveProtocols(dir_ / "in");
  }
}

// A report named on the command line by a link that leads out of its folder is read as its package
// would read it: not at all, and named as such (a protocol of level 40, exit 1), so that a pack gives
// the same findings checked alone or through its calculation.
TEST_F(CheckBinary, AReportNamedAsALinkOutOfItsFolderIsNamedAsOne) {
  const std::string name = fs::path(kExample).filename().string();
  WriteBytes(dir_ / ("real/" + name), Example());
  fs::create_directories(dir_ / "links");
  fs::create_symlink(dir_ / ("real/" + name), dir_ / ("links/" + name));
  const Outcome run = Check(CHECK_BINARY, {dir_ / ("links/" + name)});
  EXPECT_EQ(run.code, 1) << run.err;
  EXPECT_EQ(LevelDigit(dir_ / "links"), '3');
  ExpectUnchecked(run, dir_ / ("links/" + name), dir_ / "links", true);
  std::string protocol;
  for (const auto& e : fs::directory_iterator(dir_ / "links"))
    if (e.path().string().ends_with(".log.xml")) protocol = ReadFile(e.path().string());
  EXPECT_NE(protocol.find(text::ToCp1251("ссылка ведет за пределы папки отчета")), std::string::npos);
}

// Help, options the program does not have and arguments that name no report write nothing,
// neither into the current folder nor beside the report nor into the error log: the program is a
// copy whose library has no database, so any argument that reached a check would log that.
TEST_F(CheckBinary, HelpAndWrongArgumentsWriteNothing) {
  WriteReport(report_, "<АНКЕТА_ЗЛ/>");
  const std::string cwd = dir_ / "cwd";
  fs::create_directories(cwd);
  const std::string app = dir_ / "app";
  fs::create_directories(app);
  fs::copy_file(CHECK_BINARY, app + "/Check");
  fs::copy_file(ROVLAK_LIBRARY, app + "/libRovlak.so");
  ini::IniFile(app + "/Check.ini").WriteString("DB", "PATH", dir_ / "missing.gdb");
  const std::string usage = "Использование: Check ОТЧЕТ.XML [ПАПКА_ПРОТОКОЛОВ/]\n";
  fs::create_symlink(dir_ / "nowhere.xml", dir_ / "in/dangling.xml");
  const std::string folder = "Это папка, а не файл отчета: ", missing = "Файл отчета не найден: ";
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string why;  // the first line on standard error; empty: not compared
  };
  const Case cases[] = {
      {{"--help"}, 0, ""},
      {{"-h"}, 0, ""},
      {{report_, "--help"}, 0, ""},
      {{"--"}, 2, "Не указан файл отчета."},
      {{"--", "-h"}, 2, missing + "-h"},
      {{"--", "--help", report_}, 2, ""},
      {{"-x"}, 2, ""},
      {{"-"}, 2, ""},
      {{report_, "-o"}, 2, "Неизвестный параметр: -o"},
      {{""}, 2, "Пустой аргумент вместо пути."},
      {{report_, ""}, 2, ""},
      {{"."}, 2, folder + "."},
      {{".."}, 2, folder + ".."},
      {{dir_ / "in/"}, 2, folder + dir_ / "in/"},
      {{dir_ / "in"}, 2, folder + dir_ / "in"},
      {{dir_ / "in", dir_ / "in"}, 2, ""},
      {{dir_ / "in/nosuch.xml"}, 2, missing + dir_ / "in/nosuch.xml"},
      {{dir_ / "nosuch/r.xml", dir_ / "in/"}, 2, ""},
      {{report_ + "/"}, 2, missing + report_ + "/"},
      {{report_, dir_ / "nosuch/"}, 2, "Папка для протоколов не найдена: " + dir_ / "nosuch/"},
      {{report_, dir_ / "nosuch/p.xml"}, 2, "Папка для протоколов не найдена: " + dir_ / "nosuch/p.xml"},
      {{report_, dir_ / "in/typo"}, 2, "Папка для протоколов не найдена: " + dir_ / "in/typo"},
      {{report_, "typo"}, 2, "Папка для протоколов не найдена: " + cwd + "/typo"},
      {{report_, report_}, 2, "Это не папка, а протоколы записываются в папку: " + report_},
      {{report_, dir_ / "in/dangling.xml"}, 2, "Это не папка, а протоколы записываются в папку: " + dir_ / "in/dangling.xml"},
      {{"--", report_, "nosuch/"}, 2, "Папка для протоколов не найдена: " + cwd + "/nosuch/"},
      {{dir_ / "in/dangling.xml"}, 2, missing + dir_ / "in/dangling.xml"},
      {{report_, dir_ / "in/", "x"}, 2, "Лишние аргументы: их 3, а нужен отчет и, если надо, папка протоколов (путь с пробелами заключают в кавычки)."},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += ShellQuote(a) + " ";
    SCOPED_TRACE(shown);
    const Outcome run = RunCheck(app + "/Check", c.args, dir_ / "stderr.txt", cwd);
    EXPECT_EQ(run.code, c.code);
    if (c.code == 0) {
      EXPECT_TRUE(run.out.starts_with(usage)) << run.out;
      EXPECT_NE(run.out.find("Код завершения"), std::string::npos) << run.out;
      // Exit code 1 is also a report that was not checked.
      EXPECT_NE(run.out.find("1 - в протоколе есть ошибки или\nотчет не проверен"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("--help"), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("Check -- -"), std::string::npos) << "the help names what ends the options\n" << run.out;
      EXPECT_EQ(run.err, "");
    } else {
      // One line says why, then the usage line.
      const std::vector<std::string> lines = text::Split(run.err, "\n");
      ASSERT_EQ(lines.size(), 3u) << run.err;
      EXPECT_NE(lines[0], "") << run.err;
      if (!c.why.empty()) {
        EXPECT_EQ(lines[0], c.why);
      }
      EXPECT_EQ(lines[1] + "\n", usage);
      EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(fs::is_empty(cwd));
    EXPECT_TRUE(Protocols(dir_ / "in").empty());
    EXPECT_FALSE(fs::exists(app + "/CheckErr.log"));
  }
  // A report whose name begins with "-" is a report all the same, also after "--", which ends the
  // options.
  fs::copy_file(report_, cwd + "/-r.xml");
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-r.xml"}, {"--", "-r.xml"}}) {
    SCOPED_TRACE(args.size());
    const Outcome run = RunCheck(CHECK_BINARY, args, dir_ / "stderr.txt", cwd);
    EXPECT_EQ(run.code, 1) << run.err;
    EXPECT_EQ(Protocols(cwd), (std::vector<std::string>{"exchange", "html", "xml"}));
    for (const auto& e : fs::directory_iterator(cwd))
      if (e.path().filename() != "-r.xml") fs::remove(e.path());
  }
}

// Without arguments the program is a window; without a display it says so and how to check a
// report instead, also when a display is named but cannot be reached.
TEST_F(CheckBinary, WindowWithoutDisplayExplainsAndExitsTwo) {
  const std::string message =
      "Для окна программы нужен графический дисплей, а его нет. Отчет проверяется без окна командой: Check ОТЧЕТ.XML\n";
  const Outcome none = Check(CHECK_BINARY, {});
  EXPECT_EQ(none.code, 2);
  EXPECT_EQ(none.err, message);
  const std::string err = dir_ / "stderr.txt";
  const int status = std::system(("env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:4321 " + ShellQuote(CHECK_BINARY) +
                                  " 2>" + ShellQuote(err) + " >/dev/null").c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
  EXPECT_EQ(ReadFile(err), message);
}

// Root's check of the example reads as it does whatever another user's environment names for the
// Unicode and conversion libraries: a windows-1251 converter in ICU_DATA that swaps "О" and "М"
// (which made the clean example read faulty), converter modules in GCONV_PATH, locales in LOCPATH.
// No file under the first two is as much as opened.
TEST_F(CheckBinary, TheEnvironmentChoosesNoConverter) {
  const std::string theirs = dir_ / "theirs";
  const std::string icu = theirs + "/icu", gconv = theirs + "/gconv", locale = theirs + "/locale";
  const std::string versioned = icu + "/icudt" U_ICU_VERSION_SHORT "l";
  for (const std::string& d : {versioned, gconv, locale + "/ru_RU.UTF-8"}) fs::create_directories(d);
  const std::string swapping = ROVLAK_SOURCE_DIR "/tests/desktop/data/swapping-cp1251.cnv";
  for (const std::string& d : {icu, versioned}) fs::copy_file(swapping, d + "/ibm-5347_P100-1998.cnv");
  WriteBytes(gconv + "/gconv-modules", "module WINDOWS-1251// INTERNAL THEIRS 1\nmodule INTERNAL WINDOWS-1251// THEIRS 1\n");
  fs::copy_file("/usr/lib/locale/C.utf8/LC_CTYPE", locale + "/ru_RU.UTF-8/LC_CTYPE");
  if (::geteuid() == 0) {
    ASSERT_EQ(std::system(("chown -R nobody " + ShellQuote(theirs)).c_str()), 0);
  }
  const std::string report = dir_ / ("env/" + fs::path(kExample).filename().string());
  WriteBytes(report, Example());

  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  for (const std::string& d : {icu, versioned, gconv}) ASSERT_GE(::inotify_add_watch(watch, d.c_str(), IN_OPEN), 0) << d;
  const std::string err = dir_ / "stderr.txt";
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ICU_DATA=" + ShellQuote(icu) +
                              " GCONV_PATH=" + ShellQuote(gconv) + " LOCPATH=" + ShellQuote(locale) +
                              " LANG=ru_RU.UTF-8 " + ShellQuote(CHECK_BINARY) + " " + ShellQuote(report) + " >" +
                              ShellQuote(err + ".out") + " 2>" + ShellQuote(err);
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << " " << ReadFile(err + ".out") << ReadFile(err);
  EXPECT_EQ(LevelDigit(dir_ / "env"), '1');
  std::string opened;
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(events + at);
      if (e->len > 0) opened += std::string(e->name) + " ";
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  ::close(watch);
  EXPECT_EQ(opened, "");
}

// The README's check command: after the check it names the protocols and the verdict, and the
// protocols it leaves beside the example report are ignored by git.
TEST_F(CheckBinary, CheckScriptNamesTheProtocolsAndTheVerdict) {
  const std::string report = dir_ / ("r/" + fs::path(kExample).filename().string());
  WriteBytes(report, Example("ООО РОМАШКА", "ООО Ромашка"));
  const std::string out = dir_ / "stdout.txt";
  const int status = std::system(("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM bash " +
                                  ShellQuote(ROVLAK_SOURCE_DIR "/scripts/run-check.sh") + " " + ShellQuote(CHECK_BINARY) +
                                  " " + ShellQuote(report) + " >" + ShellQuote(out) + " 2>&1")
                                     .c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::string printed = ReadFile(out);
  std::vector<std::string> named;
  for (const std::string& line : text::Split(printed, "\n")) {
    if (!line.starts_with("Протокол: ")) continue;
    const std::string path = line.substr(std::string("Протокол: ").size());
    EXPECT_TRUE(fs::exists(path)) << path;
    named.push_back(fs::path(path).filename().string());
  }
  ASSERT_EQ(named.size(), 3u) << printed;
  EXPECT_NE(printed.find("Итог: найдены ошибки"), std::string::npos) << printed;

  const std::string git = "git -C " + ShellQuote(ROVLAK_SOURCE_DIR);
  if (std::system((git + " rev-parse >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "no git checkout";
  for (const std::string& name : named) {
    const std::string command = git + " check-ignore -q " + ShellQuote("examples/" + name);
    EXPECT_EQ(std::system(command.c_str()), 0) << name;
  }
}

// A copy of the program and its library in a folder of their own: the program loads the library
// beside it, and a check the library cannot finish ends with exit code 2.
TEST_F(CheckBinary, FailedCheckExitsTwoAndTheLibraryBesideIsUsed) {
  WriteReport(report_, "<АНКЕТА_ЗЛ/>");
  const std::string app = dir_ / "app";
  fs::create_directories(app);
  fs::copy_file(CHECK_BINARY, app + "/Check");
  fs::copy_file(ROVLAK_LIBRARY, app + "/libRovlak.so");
  ini::IniFile(app + "/Check.ini").WriteString("DB", "PATH", dir_ / "missing.gdb");
  EXPECT_EQ(Check(app + "/Check", {report_}).code, 2);
  EXPECT_TRUE(Protocols(dir_ / "in").empty());
  EXPECT_TRUE(fs::exists(app + "/CheckErr.log"));
}

// An application folder that was used, then copied: each copy keeps to its own database.
TEST_F(CheckBinary, CopiedApplicationFolderUsesItsOwnDatabase) {
  const std::string first = dir_ / "first", second = dir_ / "second";
  test::CopyAppFolder(first);
  const std::string report = dir_ / "r/" + fs::path(kExample).filename().string();
  WriteBytes(report, Example());
  EXPECT_EQ(Check(first + "/Check", {report}).code, 0);
  EXPECT_EQ(ini::IniFile(first + "/Check.ini").ReadString("DB", "PATH", ""), "db/Rovlak.gdb");

  fs::copy(first, second, fs::copy_options::recursive);
  fs::remove(first + "/db/Rovlak.gdb");  // the first folder's database is gone; the second has its own
  EXPECT_EQ(Check(second + "/Check", {report}).code, 0) << ReadFile(second + "/CheckErr.log");
  EXPECT_FALSE(fs::exists(second + "/CheckErr.log"));
  EXPECT_EQ(Check(first + "/Check", {report}).code, 2);
  EXPECT_TRUE(fs::exists(first + "/CheckErr.log"));
}

// A check from the command line loads no library of the windows (they cost a check's start more
// than its own work on a small report); without arguments the program loads them and shows its
// window, and says so when they are missing.
TEST_F(CheckBinary, OnlyTheWindowLoadsTheWindowLibraries) {
  const std::string report = dir_ / "r/" + fs::path(kExample).filename().string();
  WriteBytes(report, Example());
  const std::string err = dir_ / "stderr.txt";
  const int status = std::system(("env -u DISPLAY -u WAYLAND_DISPLAY LD_DEBUG=files " + ShellQuote(CHECK_BINARY) + " " +
                                  ShellQuote(report) + " >/dev/null 2>" + ShellQuote(err)).c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string loaded = ReadFile(err);
  // The checking library is loaded through its descriptor, and named by it.
  EXPECT_NE(loaded.find("dynamically loaded by"), std::string::npos) << "LD_DEBUG says what is loaded";
  EXPECT_EQ(loaded.find("libQt6"), std::string::npos);
  EXPECT_EQ(loaded.find("libCheckWindow"), std::string::npos);

  const std::string app = dir_ / "app";
  test::CopyAppFolder(app);
  const pid_t window = ::fork();
  ASSERT_GE(window, 0);
  if (window == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string program = app + "/Check";
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  bool shown = false;
  for (int i = 0; i < 600 && !shown; ++i) {
    const std::string maps = ReadFile("/proc/" + std::to_string(window) + "/maps");
    shown = maps.find("libCheckWindow.so") != std::string::npos && maps.find("libQt6Widgets") != std::string::npos;
    if (!shown) ::usleep(50 * 1000);
  }
  EXPECT_TRUE(shown);
  int ended = 0;
  EXPECT_EQ(::waitpid(window, &ended, WNOHANG), 0) << "the window stays open";
  ::kill(window, SIGTERM);
  ::waitpid(window, &ended, 0);

  fs::remove(app + "/libCheckWindow.so");
  const int missing = std::system(("env QT_QPA_PLATFORM=offscreen " + ShellQuote(app + "/Check") + " 2>" + ShellQuote(err)).c_str());
  EXPECT_TRUE(WIFEXITED(missing) && WEXITSTATUS(missing) == 2) << missing;
  EXPECT_NE(ReadFile(err).find("Не удалось загрузить окно программы"), std::string::npos) << ReadFile(err);
}

// What the library holds for the process exists once: the program and its window reach the database,
// the XML layer (libxml2's allocator hooks), the settings file's lock and the registry of the files
// of calls through the library and hold no copy of those layers; they map no database engine.
TEST_F(CheckBinary, TheProgramAndItsWindowHoldNoCopyOfTheLibrarysState) {
  for (const char* binary : {"Check", "libCheckWindow.so"}) {
    SCOPED_TRACE(binary);
    const std::string list = dir_ / "symbols.txt";
    ASSERT_EQ(std::system(("nm -C --defined-only " + ShellQuote(ROVLAK_APP_DIR "/" + std::string(binary)) + " >" +
                           ShellQuote(list)).c_str()),
              0);
    const std::string symbols = ReadFile(list);
    EXPECT_NE(symbols.find("rovlak::"), std::string::npos) << "nm lists what the binary defines";
    // The layers' own code and state; a build that inlines nothing keeps local copies of their
    // headers' inline accessors, which hold nothing.
    for (const char* state : {"rovlak::db::", "ProcessLockFolder", "CallTurn", "fb_shutdown", "rovlak::xml::Initialize",
                              "rovlak::xml::Document::Load", "rovlak::xml::detail::", "InstallArenaAllocator",
                              "rovlak::ini::IniFile::ReadString", "rovlak::ini::IniFile::WriteString",
                              "rovlak::os::NewFile::NewFile", "rovlak::os::NewFile::KeepAll", "PendingFiles"})
      EXPECT_EQ(symbols.find(state), std::string::npos) << state;
    const std::string needed = dir_ / "needed.txt";
    ASSERT_EQ(std::system(("readelf -d " + ShellQuote(ROVLAK_APP_DIR "/" + std::string(binary)) + " >" + ShellQuote(needed)).c_str()),
              0);
    for (const char* engine : {"libfbclient", "libsoci"}) EXPECT_EQ(ReadFile(needed).find(engine), std::string::npos) << engine;
  }
}

// The library's thread-local storage comes with each thread: loading it costs the loader no
// allocation, so the leak check of a sanitized program's exit has nothing to match against its
// suppressions. It then needs no symbols of the system's libraries (a machine may lack them) and
// spends no time reading them, on every one of the tests' thousands of runs.
TEST_F(CheckBinary, ACheckLeavesTheLeakCheckerNothingToSuppress) {
#ifndef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "only a sanitized build checks for leaks";
#endif
  const std::string report = dir_ / ("in/" + fs::path(kExample).filename().string());
  WriteBytes(report, Example());
  fs::create_directories(dir_ / "out");
  const char* lsan = std::getenv("LSAN_OPTIONS");
  const std::string saved = lsan != nullptr ? lsan : "";
  ::setenv("LSAN_OPTIONS", (saved + ":print_suppressions=1").c_str(), 1);
  const Outcome run = Check(CHECK_BINARY, {report, dir_ / "out/"});
  if (lsan != nullptr) ::setenv("LSAN_OPTIONS", saved.c_str(), 1);
  else ::unsetenv("LSAN_OPTIONS");
  EXPECT_EQ(run.code, 0) << run.err;
  EXPECT_EQ(run.err.find("Suppressions used"), std::string::npos) << run.err;
}

// A library saved beside the program under the name of one that the program, its window or its
// library needs (a download folder holds whatever a browser saved there) is never loaded: they load
// each other by full path and every library of the system from the system's folders.
TEST_F(CheckBinary, ALibrarySavedBesideTheProgramIsNeverLoaded) {
  const std::string app = dir_ / "app";
  test::CopyAppFolder(app);
  for (const char* name : {"libuuid.so.1", "libc.so.6", "libstdc++.so.6", "libfbclient.so.2", "libxml2.so.2",
                           "libQt6Widgets.so.6", "libQt6Core.so.6"})
    fs::copy_file(PLANTED_LIBRARY, app + "/" + name);
  const std::string marker = dir_ / "marker", err = dir_ / "stderr.txt";
  const std::string report = dir_ / "r/" + fs::path(kExample).filename().string();
  WriteBytes(report, Example());
  const std::string env = "env ROVLAK_PLANTED_MARKER=" + ShellQuote(marker) + " LD_DEBUG=libs ";

  int status = std::system((env + ShellQuote(app + "/Check") + " " + ShellQuote(report) + " >/dev/null 2>" + ShellQuote(err)).c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ReadFile(err);
  std::string searched = ReadFile(err);
  status = std::system((env + ShellQuote(HOST_HELPER) + " " + ShellQuote(app + "/libRovlak.so") + " " + ShellQuote(report) +
                        " " + ShellQuote(dir_ / "") + " >/dev/null 2>" + ShellQuote(err)).c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << ReadFile(err);
  searched += ReadFile(err);
  EXPECT_NE(searched.find("trying file="), std::string::npos) << "LD_DEBUG says where libraries are looked for";
  EXPECT_EQ(searched.find("trying file=" + app), std::string::npos);

  const pid_t window = ::fork();
  ASSERT_GE(window, 0);
  if (window == 0) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("ROVLAK_PLANTED_MARKER", marker.c_str(), 1);
    const std::string program = app + "/Check";
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  bool shown = false;
  for (int i = 0; i < 600 && !shown; ++i) {
    shown = ReadFile("/proc/" + std::to_string(window) + "/maps").find("libCheckWindow.so") != std::string::npos;
    if (!shown) ::usleep(50 * 1000);
  }
  ::usleep(500 * 1000);  // the window's own libraries come with it
  ::kill(window, SIGTERM);
  ::waitpid(window, &status, 0);
  EXPECT_TRUE(shown);
  EXPECT_FALSE(fs::exists(marker)) << ReadFile(marker);
}

}  // namespace
}  // namespace rovlak
