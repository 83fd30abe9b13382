/*
 * Runs the command line entry point and the two text helpers, OneLine and SummariseProtocol,
 * without the real library. RunCommandLine gets a FakeLibrary whose check3 supplies the protocol
 * name and whose calls3 records the arguments, so a test sees both what the library was asked and
 * which exit code its answer gave. Tests that reach the library first put a report and a folder on
 * disk through ReportOnDisk. The summary tests build protocol text in memory from a shared head.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/core/command_line.h"
#include "desktop/core/summary.h"
#include "tests/desktop/support.h"

namespace rovlak {
namespace {

using testing::FakeLibrary;

// A report and a protocol folder that are there, as the command line wants them.
struct ReportOnDisk {
  ReportOnDisk() {
    test::WriteBytes(report, "<a/>");
    std::filesystem::create_directories(out);
  }
  // Declared before the two paths: members are initialised in this order, and both paths are made
  // from dir.
  test::TempDir dir;
  const std::string report = dir.File("r/a.xml"), out = dir.File("out/");
};

TEST(CommandLine, OneOrTwoArgumentsCheckWithModeAll) {
  const ReportOnDisk disk;
  FakeLibrary lib;
  lib.check3 = [](const std::string&) { return std::string("/r/a-PROTOCOL-1-2015-07-06-10-00-00.log.xml"); };
  EXPECT_EQ(RunCommandLine(lib, {disk.report}), 0);
  EXPECT_EQ(RunCommandLine(lib, {disk.report, disk.out}), 0);
  // ASSERT, not EXPECT: the lines below index both records and must not run if a call is missing.
  ASSERT_EQ(lib.calls3.size(), 2u);
  EXPECT_EQ(lib.calls3[0].fileName, disk.report);
  // With no folder argument the library is handed an empty folder, not one worked out from the
  // report's path.
  EXPECT_EQ(lib.calls3[0].folder, "");
  EXPECT_EQ(lib.calls3[0].mode, "ALL");
  EXPECT_EQ(lib.calls3[0].flag, 0);
  EXPECT_EQ(lib.calls3[1].folder, disk.out);
}

TEST(CommandLine, ExitCodeFollowsTheLevelDigitOfTheProtocol) {
  const ReportOnDisk disk;
  struct Case {
    std::string result;
    int code;
  };
  // Levels 1 and 2 end with 0, level 3 with 1, and an empty name, meaning no protocol, with 2.
  for (const Case& c : {Case{"/r/a-PROTOCOL-1-2015-07-06-10-00-00.log.xml", 0},
                        Case{"/r/a-PROTOCOL-2-2015-07-06-10-00-00.log.xml", 0},
                        Case{"/r/a-PROTOCOL-3-2015-07-06-10-00-00.log.xml", 1},
                        // The report's own name may hold the marker; the last one counts.
                        Case{"/r/X-PROTOCOL-3-a-PROTOCOL-1-2015-07-06-10-00-00.log.xml", 0},
                        Case{"", 2}}) {
    FakeLibrary lib;
    lib.check3 = [&](const std::string&) { return c.result; };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunCommandLine(lib, {disk.report}), c.code) << c.result;
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Standard error must hold text exactly when the code is 2; a level 3 result gives code 1 and
    // stays silent there.
    EXPECT_EQ(err.empty(), c.code != 2) << err;
  }
  FakeLibrary lib;
  // The return type is spelled out because a lambda that only throws would be deduced as void. The
  // exception must end as code 2 and a message, not leave RunCommandLine.
  lib.check3 = [](const std::string&) -> std::string { throw std::runtime_error("x"); };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunCommandLine(lib, {disk.report}), 2);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("протокол не записан"), std::string::npos);
}

TEST(CommandLine, RelativePathsReachTheLibraryAsFullPaths) {
  const ReportOnDisk disk;
  const std::filesystem::path cwd = std::filesystem::current_path();
  std::filesystem::current_path(disk.dir.Path());
  FakeLibrary lib;
  lib.check3 = [](const std::string&) { return std::string("x-PROTOCOL-1-.log.xml"); };
  EXPECT_EQ(RunCommandLine(lib, {"r/a.xml", "out/"}), 0);
  // The working directory belongs to the whole process, so it is restored before the ASSERT below,
  // which would return early and leave later tests in the temporary folder.
  std::filesystem::current_path(cwd);
  ASSERT_EQ(lib.calls3.size(), 1u);
  EXPECT_EQ(lib.calls3[0].fileName, disk.report);
  EXPECT_EQ(lib.calls3[0].folder, disk.out);
}

TEST(CommandLine, NoneOrThreeArgumentsCheckNothingAndSayWhy) {
  FakeLibrary lib;
  const std::string usage = "Использование: Check ОТЧЕТ.XML [ПАПКА_ПРОТОКОЛОВ/]\n";
  struct Case {
    std::vector<std::string> args;
    std::string why;
  };
  // No such files as a, b and c are created: the count alone is complained of. The reason comes
  // first, then the usage, and nothing else.
  for (const Case& c : {Case{{"a", "b", "c"}, "Лишние аргументы: их 3, а нужен отчет и, если надо, папка протоколов (путь с "
                                               "пробелами заключают в кавычки).\n"},
                        Case{{}, "Не указан файл отчета.\n"}}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(RunCommandLine(lib, c.args), 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.why + usage);
  }
  EXPECT_TRUE(lib.calls3.empty());
}

// Ends inside an open <Результат>, so each text appended to it must close that element and
// <Протокол>.
const char* const kHead =
    "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Протокол><МодульПроверки><Наименование>Dravik</Наименование>"
    "<Версия>1.1.21</Версия><ДатаВерсии>06.07.2015</ДатаВерсии></МодульПроверки>\r\n"
    "<Результат><ИмяФайла>a.xml</ИмяФайла>\r\n<Директория>/r/</Директория>\r\n";

// The database engine's message comes over several lines, its causes marked by "-" or not: the
// failure's line keeps them all, in one line.
TEST(CommandLine, AMessageOverSeveralLinesIsOneLine) {
  struct Case {
    const char* message;
    const char* line;
  };
  // Breaks become "; ", and a "-" that starts a later line goes with the blanks after it: "a\r\n-
  // b\r\n" gives "a; b". The first line keeps its "-", and blank lines add no separator, so
  // "-a\n\n  \nb" gives "-a; b".
  for (const Case& c : {Case{"one", "one"}, Case{"a\n-b\n-c\n", "a; b; c"}, Case{"a\r\n- b\r\n", "a; b"},
                        Case{"СУБД: I/O error for file \"x\"\nError while trying to open file\nNo such file or directory",
                             "СУБД: I/O error for file \"x\"; Error while trying to open file; No such file or directory"},
                        Case{"-a\n\n  \nb", "-a; b"}, Case{" \n", ""}}) {
    EXPECT_EQ(OneLine(c.message), c.line) << c.message;
  }
}

TEST(Summary, ShowsTypeWithBlanksAndCount) {
  // Of two documents the first is shown: its count is 12, not 1 or the sum 13, and the underscores
  // of its type turn into blanks.
  const FileSummary s = SummariseProtocol(std::string(kHead) +
                                          "<Документ><ТипДокумента>СЗВ_6_1</ТипДокумента>\r\n"
                                          "<КоличествоДокументовВпачке>12</КоличествоДокументовВпачке></Документ>\r\n"
                                          "<Документ><ТипДокумента>АДВ_6_2</ТипДокумента>\r\n"
                                          "<КоличествоДокументовВпачке>1</КоличествоДокументовВпачке></Документ>\r\n"
                                          "</Результат>\r\n</Протокол>\r\n");
  EXPECT_FALSE(s.notCheckable);
  EXPECT_EQ(s.docType, "СЗВ 6 1");
  EXPECT_EQ(s.count, "12");
}

TEST(Summary, ErrorMakesTheFileUncheckable) {
  const FileSummary s = SummariseProtocol(std::string(kHead) +
                                          "</Результат>\r\n<Ошибка><Раздел>СТРУКТУРА</Раздел>\r\n<Строка>3</Строка>\r\n"
                                          "<Текст>Неверный формат &lt;x&gt;\r\n</Текст>\r\n<Элемент>ИНН</Элемент>\r\n"
                                          "</Ошибка>\r\n</Протокол>\r\n");
  EXPECT_TRUE(s.notCheckable);
  // The entities are decoded and the line break before </Текст> is trimmed.
  EXPECT_EQ(s.errorText, "Неверный формат <x>");
  EXPECT_EQ(s.errorElement, "ИНН");
}

TEST(Summary, NoDocumentOrNoProtocolShowsUnknown) {
  // A protocol without a document and an empty text read alike: unknown type and count, but not an
  // uncheckable file, which takes an <Ошибка>.
  for (const std::string& text : {std::string(kHead) + "</Результат>\r\n</Протокол>\r\n", std::string()}) {
    const FileSummary s = SummariseProtocol(text);
    EXPECT_FALSE(s.notCheckable);
    EXPECT_EQ(s.docType, "Неизвестно");
    EXPECT_EQ(s.count, "Неизвестно");
  }
}

}  // namespace
}  // namespace rovlak
