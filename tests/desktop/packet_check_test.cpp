#include <gtest/gtest.h>

#include <array>
#include <map>

#include "desktop/core/packet_check.h"
#include "platform/os/os.h"
#include "tests/desktop/support.h"

namespace rovlak {
namespace {

using testing::FakeLibrary;
using testing::ReadFile;
using testing::ReportName;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteReport;
namespace fs = std::filesystem;

struct Counts {
  std::string regNum;
  int e40 = 0, e30 = 0, e20 = 0, warnings = 0;
};

// Writes a protocol beside the report, as the library does, and returns its path.
std::string WriteProtocol(const std::string& report, const Counts& c) {
  const std::string folder = os::ExtractFileDir(report) + "/";
  const std::string path = folder + os::ExtractFileName(report).substr(0, 33) + "-PROTOCOL-1-2015-07-06-10-00-00.log.xml";
  WriteBytes(path, text::ToCp1251(
                       "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Протокол>\r\n<Результат><ИмяФайла>" +
                       os::ExtractFileName(report) + "</ИмяФайла>\r\n<Директория>" + folder + "</Директория>\r\n"
                       "<РегНомерЗЮК>" + c.regNum + "</РегНомерЗЮК>\r\n<Ошибок40>" + std::to_string(c.e40) +
                       "</Ошибок40>\r\n<Ошибок30>" + std::to_string(c.e30) + "</Ошибок30>\r\n<Ошибок20>" +
                       std::to_string(c.e20) + "</Ошибок20>\r\n<Предупреждений>" + std::to_string(c.warnings) +
                       "</Предупреждений>\r\n</Результат>\r\n</Протокол>\r\n"));
  return path;
}

std::string Record(const std::string& xml, const std::string& reg, int errors, int warnings, const std::string& file,
                   const std::string& folder) {
  std::string html = xml.substr(0, xml.size() - 7) + "log.html";
  return "<Протокол>\r\n<ФайлHTML>" + html + "</ФайлHTML>\r\n<ФайлXML>" + xml + "</ФайлXML>\r\n<РегНомер>" + reg +
         "</РегНомер>\r\n<Ошибок>" + std::to_string(errors) + "</Ошибок>\r\n<Предупреждений>" +
         std::to_string(warnings) + "</Предупреждений>\r\n<ПроверенныеФайлы>" + file +
         "</ПроверенныеФайлы>\r\n<ПутьКИсточнику>" + folder + "</ПутьКИсточнику>\r\n</Протокол>\r\n";
}

const std::string kHead = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><СписокПротоколов>\r\n";
const std::string kTail = "</СписокПротоколов>\r\n";

TEST(BatchCheck, WritesTheResultsListByteForByte) {
  TempDir dir;
  const std::string clean = dir / ("A/" + ReportName(1)), faulty = dir / ("B/" + ReportName(2)),
                    broken = dir / ("C/" + ReportName(3));
  for (const std::string& f : {clean, faulty, broken}) WriteReport(f, "<АНКЕТА_ЗЛ/>");
  WriteReport(dir / ReportName(4), "<АНКЕТА_ЗЛ/>");  // directly in the start folder: never checked
  std::map<std::string, std::string> protocols;
  FakeLibrary lib;
  lib.check3 = [&](const std::string& file) -> std::string {
    if (file == clean) return protocols[file] = WriteProtocol(file, {"087-001-000001"});
    if (file == faulty) return protocols[file] = WriteProtocol(file, {"R&amp;&lt;1&gt;", 2, 1, 0, 5});
    // A result that lacks one of its values is broken.
    const std::string path = dir / "C/broken.log.xml";
    WriteBytes(path, "<Протокол><Результат><Директория>" + dir / "C/" + "</Директория><РегНомерЗЮК>R</РегНомерЗЮК>"
                     "<Ошибок40>0</Ошибок40></Результат></Протокол>");
    return path;
  };
  BatchChecker checker(lib);
  // Reports checked, report files handled and there, after every report.
  std::vector<std::array<int, 3>> progress;
  checker.onProgress = [&](const BatchProgress& p) { progress.push_back({p.reports, p.done, p.total}); };
  const std::string list = checker.BuildResultsList(dir.str());
  EXPECT_EQ(list, dir / "AllResults.xml");
  EXPECT_EQ(lib.calls3.size(), 3u);
  EXPECT_EQ(lib.calls3[0].mode, "ALL");
  const std::vector<std::array<int, 3>> expectedProgress{{0, 0, 3}, {1, 1, 3}, {2, 2, 3}, {3, 3, 3}};
  EXPECT_EQ(progress, expectedProgress);

  const std::string expected =
      kHead + Record(protocols[clean], "087-001-000001", 0, 0, ReportName(1), dir / "A/") +
      Record(protocols[faulty], "R&amp;&lt;1&gt;", 3, 5, ReportName(2), dir / "B/") +
      "<Протокол>\r\n<ФайлHTML></ФайлHTML>\r\n<РегНомер></РегНомер>\r\n<Ошибок>1</Ошибок>\r\n"
      "<Предупреждений></Предупреждений>\r\n<ПроверенныеФайлы>" + ReportName(3) + "</ПроверенныеФайлы>\r\n"
      "<ПутьКИсточнику>" + dir / "C" + "/</ПутьКИсточнику>\r\n"
      "<Причина>протокол проверки не удалось прочитать</Причина>\r\n</Протокол>\r\n" + kTail;
  EXPECT_EQ(ReadFile(list), text::ToCp1251(expected));

  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(list, rows));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].regNum, "R&<1>");
  EXPECT_EQ(rows[1].protocol, os::ExtractFileName(protocols[faulty]).substr(0, 33) + "-PROTOCOL-1-2015-07-06-10-00-00.log.html");
  EXPECT_EQ(rows[1].source, dir / "B/");
  EXPECT_EQ(ColourOf(rows[0]), RowColour::White);
  EXPECT_EQ(ColourOf(rows[1]), RowColour::Red);
  EXPECT_EQ(ColourOf(rows[2]), RowColour::Red);
  EXPECT_EQ(rows[2].warnings, std::nullopt);

  // A second run counts from 0 again.
  progress.clear();
  checker.BuildResultsList(dir.str());
  EXPECT_EQ(progress, expectedProgress);
}

// A folder that another sort places where the walk has passed, while the reports are checked: the
// list is of all that is there when it is written, that folder too.
TEST(BatchCheck, AFolderPlacedBehindTheWalkIsListed) {
  TempDir dir;
  WriteReport(dir / ("B/" + ReportName(1)), "<АНКЕТА_ЗЛ/>");
  FakeLibrary lib;
  lib.check3 = [&](const std::string& file) {
    if (file == dir / ("B/" + ReportName(1))) WriteReport(dir / ("A/" + ReportName(2)), "<АНКЕТА_ЗЛ/>");
    return WriteProtocol(file, {"087-001-000001"});
  };
  BatchChecker checker(lib);
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(checker.BuildResultsList(dir.str()), rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].folder, "B");
  EXPECT_EQ(rows[1].folder, "A");
  EXPECT_EQ(checker.cntReports, 2);
}

// The progress counts report files, not the form's and year's folders above them, and a package's
// check counts each report it went through.
TEST(BatchCheck, TheProgressCountsReports) {
  TempDir dir;
  for (int n = 1; n <= 2; ++n) WriteReport(dir / ("ADV_1/2015/R1/" + ReportName(n)), "<АНКЕТА_ЗЛ/>");
  WriteReport(dir / ("ADV_1/2015/R2/" + ReportName(3)), "<АНКЕТА_ЗЛ/>");
  FakeLibrary lib;
  lib.check3 = [&](const std::string& file) {
    const std::string path = WriteProtocol(file, {"R"});
    if (file.find("/R1/") != std::string::npos) {
      std::string bytes = ReadFile(path);
      const std::string name = text::ToCp1251("<ИмяФайла>" + ReportName(1));
      bytes.replace(bytes.find(name), name.size(), name + "," + ReportName(2));
      WriteBytes(path, bytes);
    }
    return path;
  };
  BatchChecker checker(lib);
  std::vector<std::array<int, 3>> progress;
  checker.onProgress = [&](const BatchProgress& p) { progress.push_back({p.reports, p.done, p.total}); };
  checker.BuildResultsList(dir.str());
  EXPECT_EQ(progress, (std::vector<std::array<int, 3>>{{0, 0, 3}, {2, 1, 3}, {2, 2, 3}, {3, 3, 3}}));
  EXPECT_EQ(checker.Summary(), "Проверено отчетов: 3 (пакетов: 2).");
}

TEST(BatchCheck, WarningsOnlyPaintYellow) {
  ResultRow row;
  row.warnings = 2;
  row.errors = 0;
  EXPECT_EQ(ColourOf(row), RowColour::Yellow);
}

// Every report file of a folder is checked once: a file that a check went through (its protocol
// names it among the checked files) is not checked again, whether it comes before or after the file
// whose check covered it; a file that does not parse is checked like any other.
TEST(BatchCheck, EveryReportIsCheckedOnceAndWhatAPackageCoveredIsNotCheckedAgain) {
  TempDir dir;
  for (int n = 1; n <= 6; ++n) WriteReport(dir / ("P/" + ReportName(n)), "<АНКЕТА_ЗЛ/>");
  WriteBytes(dir / ("P/" + ReportName(2)), "<broken");
  WriteReport(dir / ("Q/" + ReportName(7)), "<АНКЕТА_ЗЛ/>");
  WriteReport(dir / ("Q/" + ReportName(8)), "<АНКЕТА_ЗЛ/>");
  FakeLibrary lib;
  lib.check3 = [&](const std::string& file) {
    const std::string path = WriteProtocol(file, {"R"});
    // The check of 3 goes through 4 and 6 as well (a package), in lower case as on disk.
    if (file.ends_with(ReportName(3))) {
      std::string bytes = ReadFile(path);
      const std::string name = text::ToCp1251("<ИмяФайла>" + ReportName(3));
      bytes.replace(bytes.find(name), name.size(), name + "," + ReportName(4) + ", " + text::UpperCase(ReportName(6)));
      WriteBytes(path, bytes);
    }
    return path;
  };
  BatchChecker checker(lib);
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(checker.BuildResultsList(dir.str()), rows));
  std::vector<std::string> checked;
  for (const auto& c : lib.calls3) checked.push_back(os::ExtractFileName(c.fileName));
  EXPECT_EQ(checked, (std::vector<std::string>{ReportName(1), ReportName(2), ReportName(3), ReportName(5),
                                               ReportName(7), ReportName(8)}));
  // Eight reports, each once, through six checks.
  EXPECT_EQ(checker.cntReports, 8);
  EXPECT_EQ(checker.cntPackages, 6);
  EXPECT_EQ(rows.size(), 6u);
  EXPECT_EQ(checker.Summary(), "Проверено отчетов: 8 (пакетов: 6).");
}

// One package, one row: a check that died and whose retry through another file of the package went
// through it counts as checked only; checks of a package that failed share one failure row, and its
// reports count under the row's reason, alike or not (a folder that refuses the name of each new protocol
// names another each time); a pack that the package's check names but does not check brings that
// check again, which gives no second row but a note on the first.
TEST(BatchCheck, APackageIsOneRowWhateverItsChecksDid) {
  TempDir dir;
  for (int n = 1; n <= 3; ++n) WriteReport(dir / ("died once/" + ReportName(n)), "<АНКЕТА_ЗЛ/>");
  for (int n = 1; n <= 2; ++n) WriteReport(dir / ("died twice/" + ReportName(n)), "<АНКЕТА_ЗЛ/>");
  for (int n = 1; n <= 3; ++n) WriteReport(dir / ("stray/" + ReportName(n)), "<АНКЕТА_ЗЛ/>");
  for (int n = 1; n <= 2; ++n) WriteReport(dir / ("refused/" + ReportName(n)), "<АНКЕТА_ЗЛ/>");
  FakeLibrary lib;
  // Each check goes through the whole package but a stray pack (3).
  auto package = [](const std::string& file, const std::vector<int>& files) {
    const std::string path = WriteProtocol(file, {"R"});
    std::string names;
    for (int n : files) names += (names.empty() ? "" : ",") + ReportName(n);
    std::string bytes = ReadFile(path);
    const std::string name = text::ToCp1251("<ИмяФайла>" + os::ExtractFileName(file) + "<");
    bytes.replace(bytes.find(name), name.size(), text::ToCp1251("<ИмяФайла>" + names + "<"));
    WriteBytes(path, bytes);
    return path;
  };
  int refusals = 0;
  lib.check3 = [&](const std::string& file) -> std::string {
    if (file.find("/refused/") != std::string::npos) {
      std::fprintf(stderr, "Не удалось создать файл ZYK8-%d.xml: файловая система папки не принимает такое имя файла.\n",
                   ++refusals);
      return "";
    }
    if (file.find("/died") != std::string::npos &&
        (file.ends_with(ReportName(1)) || file.find("twice") != std::string::npos)) {
      std::fputs("Процесс проверки отчета завершился, не дав ответа.\n", stderr);
      return "";
    }
    return package(file, file.find("/stray/") != std::string::npos ? std::vector<int>{1, 2} : std::vector<int>{1, 2, 3});
  };
  BatchChecker checker(lib);
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(checker.BuildResultsList(dir.str()), rows));
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[2].folder, "refused");
  EXPECT_EQ(rows[2].checkedFiles, ReportName(1) + ", " + ReportName(2));
  EXPECT_EQ(rows[2].reason, "проверка не выполнена: Не удалось создать файл ZYK8-1.xml: файловая система папки не "
                            "принимает такое имя файла.");
  EXPECT_EQ(rows[0].folder, "died once");
  EXPECT_EQ(rows[0].errors, 0);
  EXPECT_EQ(rows[0].reason, "");
  EXPECT_EQ(rows[1].folder, "died twice");
  EXPECT_EQ(rows[1].checkedFiles, ReportName(1) + ", " + ReportName(2));
  EXPECT_EQ(rows[1].reason, "проверка не выполнена: Процесс проверки отчета завершился, не дав ответа.");
  EXPECT_EQ(rows[3].folder, "stray");
  EXPECT_EQ(rows[3].reason,
            "не проверены отдельно (проверка пакета называет их, но не проверяет; см. протокол): " + ReportName(3));
  EXPECT_EQ(lib.calls3.size(), 2u + 2u + 2u + 2u);
  // Reports as reports: three and two went through two checks; the two packages not checked hold two
  // reports each (the stray pack is named on its row).
  EXPECT_EQ(checker.cntReports, 5);
  EXPECT_EQ(checker.Summary(),
            "Проверено отчетов: 5 (пакетов: 2). Не проверено отчетов: 4:\n- проверка не выполнена: Процесс проверки "
            "отчета завершился, не дав ответа. (отчетов: 2)\n- проверка не выполнена: Не удалось создать файл "
            "ZYK8-1.xml: файловая система папки не принимает такое имя файла. (отчетов: 2)");
}

// A folder that took the exchange protocol only under its Latin name (a FAT stick): the row says where
// it went, naming the file, also where the folder's name holds the "): " that ends the library's reason.
TEST(BatchCheck, AnExchangeProtocolUnderItsLatinNameIsNamedOnItsRow) {
  TempDir dir;
  WriteReport(dir / ("fat (1): b/" + ReportName(1)), "<АНКЕТА_ЗЛ/>");
  WriteReport(dir / ("disc/" + ReportName(1)), "<АНКЕТА_ЗЛ/>");
  FakeLibrary lib;
  lib.check3 = [&](const std::string& file) {
    if (file.find("/fat") != std::string::npos) {
      const std::string folder = os::ExtractFileDir(file) + "/";
      std::fprintf(stderr,
                   "Протокол обмена записан под именем латиницей (Не удалось создать файл %sZYK8-УПП-20150706-AB.xml: "
                   "файловая система папки не принимает такое имя файла): %sZYK8-UPP-20150706-AB.xml\n",
                   folder.c_str(), folder.c_str());
    }
    return WriteProtocol(file, {"R"});
  };
  BatchChecker checker(lib);
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(checker.BuildResultsList(dir.str()), rows));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].reason, "");
  EXPECT_EQ(rows[1].reason,
            "протокол обмена записан в папку отчета под именем латиницей ZYK8-UPP-20150706-AB.xml: файловая система "
            "папки не принимает русские буквы в имени файла");
  EXPECT_EQ(checker.cntReports, 2);
}

// A check cut short (its level-40 finding says so) is its package's one row with that reason: the
// package's file it did not reach is not checked on its own, and each of the package's reports
// counts as not checked. Another level-40 finding is a verdict like any.
// A package checked where a protocol cannot take its name (a FAT stick): the row of its verdict names
// the stray pack without sending the user to a protocol that is not there.
TEST(BatchCheck, AStrayOfAPackageWithoutProtocolsIsNotSentToOne) {
  TempDir dir;
  for (int n = 1; n <= 3; ++n) WriteReport(dir / ("fat/" + ReportName(n)), "<АНКЕТА_ЗЛ/>");
  FakeLibrary lib;
  lib.verdict3 = [](const std::string& file) {
    const std::string path = WriteProtocol(file, {"R"});
    std::string verdict = text::FromCp1251(ReadFile(path));
    fs::remove(path);
    const std::string name = "<ИмяФайла>" + os::ExtractFileName(file) + "<";
    return verdict.replace(verdict.find(name), name.size(), "<ИмяФайла>" + ReportName(1) + "," + ReportName(2) + "<");
  };
  BatchChecker checker(lib);
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(checker.BuildResultsList(dir.str()), rows));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].fileXml, "");
  EXPECT_TRUE(rows[0].reason.ends_with("; не проверены отдельно (проверка пакета называет их, но не проверяет): " +
                                       ReportName(3)))
      << rows[0].reason;
}

TEST(BatchCheck, ACheckCutShortIsItsPackagesRowAndNoFileOfItIsCheckedAgain) {
  TempDir dir;
  for (int n = 1; n <= 3; ++n) WriteReport(dir / ("cut/" + ReportName(n)), "<АНКЕТА_ЗЛ/>");
  WriteReport(dir / ("read/" + ReportName(1)), "<АНКЕТА_ЗЛ/>");
  FakeLibrary lib;
  lib.check3 = [&](const std::string& file) {
    const std::string path = WriteProtocol(file, {"R", 1});
    const bool cut = file.find("/cut/") != std::string::npos;
    std::string bytes = ReadFile(path);
    const std::string tail = text::ToCp1251("</Результат>");
    bytes.replace(bytes.find(tail), tail.size(),
                  tail + text::ToCp1251("<Ошибка><Тип>40</Тип><Текст>" +
                                        std::string(cut ? "Проверка файла прервана: СУБД не ответила за 30 секунд"
                                                        : "Ожидался конец тега.") +
                                        "</Текст></Ошибка>"));
    // The package's check went through two of its files before it was cut short.
    if (cut) {
      const std::string name = text::ToCp1251("<ИмяФайла>" + ReportName(1));
      bytes.replace(bytes.find(name), name.size(), name + "," + ReportName(2));
    }
    WriteBytes(path, bytes);
    return path;
  };
  BatchChecker checker(lib);
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(checker.BuildResultsList(dir.str()), rows));
  EXPECT_EQ(lib.calls3.size(), 2u);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].folder, "cut");
  EXPECT_EQ(rows[0].errors, 1);
  EXPECT_EQ(rows[0].reason,
            "Проверка файла прервана: СУБД не ответила за 30 секунд; не проверены и другие файлы пакета: " + ReportName(3));
  EXPECT_EQ(rows[1].folder, "read");
  EXPECT_EQ(rows[1].reason, "");
  EXPECT_EQ(checker.Summary(), "Проверено отчетов: 1. Не проверено отчетов: 3:\n- Проверка файла прервана: СУБД не "
                               "ответила за 30 секунд (отчетов: 3)");
}

TEST(CheckedFiles, NamesAreSplitAtCommasTrimmedAndUpperCased) {
  EXPECT_EQ(CheckedFileNames("a.xml,B.XML, c.xml"), (std::vector<std::string>{"A.XML", "B.XML", "C.XML"}));
  EXPECT_EQ(CheckedFileNames(""), std::vector<std::string>{});
}

// A stop asked for mid-run ends the walk after the report under way; the list holds what was
// checked and is whole.
TEST(BatchCheck, AStoppedRunListsWhatItChecked) {
  TempDir dir;
  for (int n = 1; n <= 4; ++n) WriteReport(dir / (std::string(1, char('A' + n - 1)) + "/" + ReportName(n)), "<АНКЕТА_ЗЛ/>");
  FakeLibrary lib;
  lib.check3 = [](const std::string& file) { return WriteProtocol(file, {"R"}); };
  BatchChecker checker(lib);
  checker.stopRequested = [&] { return lib.calls3.size() == 2; };
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(checker.BuildResultsList(dir.str()), rows));
  EXPECT_EQ(lib.calls3.size(), 2u);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].source, dir / "B/");
  EXPECT_TRUE(ReadFile(dir / "AllResults.xml").ends_with(text::ToCp1251(kTail)));
}

// A report that got no protocol, or whose protocol cannot be read, has a red row that says why; the
// summary counts the reports that were not checked, by reason.
TEST(BatchCheck, EveryReportWithoutAReadableProtocolHasARowThatSaysWhy) {
  TempDir dir;
  for (int n = 1; n <= 4; ++n) WriteReport(dir / ("A/" + ReportName(n)), "<АНКЕТА_ЗЛ/>");
  WriteReport(dir / ReportName(9), "<АНКЕТА_ЗЛ/>");  // directly in the start folder
  FakeLibrary lib;
  lib.check3 = [&](const std::string& file) -> std::string {
    if (file.ends_with(ReportName(1))) {
      std::fputs("База данных недоступна\nвторая строка\n", stderr);
      return "";
    }
    if (file.ends_with(ReportName(4))) return file + ".missing.log.xml";
    const std::string path = file + ".log.xml";
    WriteBytes(path, file.ends_with(ReportName(2)) ? "<Протокол><Результат/></Протокол>" : "<broken");
    return path;
  };
  BatchChecker checker(lib);
  std::vector<ResultRow> rows;
  ASSERT_TRUE(ReadResultsList(checker.BuildResultsList(dir.str()), rows));
  EXPECT_EQ(checker.cntReports, 3);
  ASSERT_EQ(rows.size(), 4u);
  for (int n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(rows[n].errors, 1);
    EXPECT_EQ(rows[n].checkedFiles, ReportName(n + 1));
    EXPECT_EQ(rows[n].folder, "A");
    EXPECT_EQ(rows[n].reason, n == 0 ? "проверка не выполнена: База данных недоступна"
                                     : "протокол проверки не удалось прочитать");
  }
  EXPECT_EQ(checker.Summary(),
            "Проверено отчетов: 3. Не проверено отчетов: 1:\n- проверка не выполнена: База данных недоступна (отчетов: 1)"
            "\nФайлы отчетов, лежащие прямо в папке результатов, не проверяются (проверяются вложенные папки): 1.");
}

// A destination that is not there is named once, not once per look at it.
TEST(BatchCheck, ADestinationThatIsNotThereIsNamedOnce) {
  TempDir dir;
  FakeLibrary lib;
  BatchChecker checker(lib);
  checker.BuildResultsList(dir / "gone");
  EXPECT_EQ(checker.Summary(), "Проверено отчетов: 0.\nНе пройдено папок: 1:\n- " + dir / "gone" +
                                   ": папку не удалось открыть: нет такого файла или папки");
}

}  // namespace
}  // namespace rovlak
