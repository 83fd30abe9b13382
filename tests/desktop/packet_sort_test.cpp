#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <fstream>

#include "desktop/core/packet_sort.h"
#include "desktop/core/report_files.h"
#include "tests/desktop/support.h"
#include "tests/support/cpu_time.h"

namespace rovlak {
namespace {

using testing::ReadFile;
using testing::ReportName;
using testing::TempDir;
using testing::WriteBytes;
using testing::WriteReport;
namespace fs = std::filesystem;

TEST(ReportMask, MatchesByLengthFixedCharactersAndAnyCharacterAtQuestionMarks) {
  struct Case {
    std::string name;
    bool match;
  } cases[] = {
      {ReportName(1), true},
      {"zyk-700-y-0000-org-087-001-000001-dck-00001-dpt-000000-dck-00000.xml", true},
      {"ZYK-700-Y-ЖЖЖЖ-ORG-087-001-000001-DCK-00001-DPT-000000-DCK-00000.XML", true},
      {"ZYK-700-Y-0000-ORG-087-001-000001-DCK-00001-DPT-000000-DCK-0000.XML", false},
      {"ZYK-700-Y-0000-ORG-087-001-000001-DCK-00001-DPT-000000-DCK-00000.XMX", false},
      {"ZYK-700-X-0000-ORG-087-001-000001-DCK-00001-DPT-000000-DCK-00000.XML", false},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesReportMask(c.name), c.match) << c.name;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Where one report lands under the destination, relative to it.
class SortTest : public ::testing::Test {
 protected:
  std::string SortOne(const std::string& body) {
    WriteReport(dir_ / ("src/" + ReportName(1)), body);
    PacketSorter(dir_ / "dest", false).sortDoc(dir_ / "src");
    return Landed();
  }
  std::string Landed() {
    std::vector<std::string> folders;
    for (const auto& e : fs::recursive_directory_iterator(dir_ / "dest")) {
      if (e.is_regular_file()) folders.push_back(fs::relative(e.path(), dir_ / "dest").parent_path().string());
    }
    std::sort(folders.begin(), folders.end());
    std::string found;
    for (const std::string& f : folders) found += (found.empty() ? "" : ",") + f;
    return found;
  }
  TempDir dir_;
};

TEST_F(SortTest, EachKindLandsInItsFolderWithQuarterYearAndRegistrationNumber) {
  const std::string calc2013 = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2013_ГОДА";
  const std::string calc2015 = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2015";
  const std::string inventory = "<ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ><СоставительПачки><РегистрационныйНомер>R9</РегистрационныйНомер>"
                                "</СоставительПачки><ОтчетныйПериод><Квартал>02</Квартал><Год>2011</Год></ОтчетныйПериод>"
                                "</ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ>";
  struct Case {
    std::string body, folder;
  } cases[] = {
      {"<РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_НЕ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ><РегистрационныйНомерЗЮК>R1"
       "</РегистрационныйНомерЗЮК><КалендарныйГод>2014</КалендарныйГод></РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_"
       "ПЛАТЕЛЬЩИКАМИ_НЕ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ>",
       "RSV_2/0_2014/R1"},
      {"<" + calc2013 + "><РегистрационныйНомерЗЮК>R2</РегистрационныйНомерЗЮК><КалендарныйГод>2013</КалендарныйГод>"
       "<КодОтчетногоПериода>6</КодОтчетногоПериода></" + calc2013 + ">",
       "SZV_ADV_RSV/2_2013/R2"},
      // The 2015 calculation lands beside its section-6 packs (next case), not in UNSORTED.
      {"<" + calc2015 + "><РегистрационныйНомерЗЮК>R3</РегистрационныйНомерЗЮК><КалендарныйГод>2014</КалендарныйГод>"
       "<КодОтчетногоПериода>9</КодОтчетногоПериода></" + calc2015 + ">",
       "RSV2014/3_2014/R3"},
      {"<СВЕДЕНИЯ_ПО_ПАЧКЕ_ДОКУМЕНТОВ_РАЗДЕЛА_6><СоставительПачки><РегистрационныйНомер>R3</РегистрационныйНомер>"
       "</СоставительПачки><ОтчетныйПериод><Квартал>9</Квартал><Год>2014</Год></ОтчетныйПериод>"
       "</СВЕДЕНИЯ_ПО_ПАЧКЕ_ДОКУМЕНТОВ_РАЗДЕЛА_6>",
       "RSV2014/3_2014/R3"},
      {"<ВХОДЯЩАЯ_ОПИСЬ><СоставительПачки><РегистрационныйНомер>R4</РегистрационныйНомер></СоставительПачки>"
       "<ПачкаСЗВ4><РасчетныйПериод>2012</РасчетныйПериод></ПачкаСЗВ4></ВХОДЯЩАЯ_ОПИСЬ><ИС_СЗВ-4-1/>",
       "ADV_SZV/2012/R4"},
      {inventory + "<СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ><ВидФормы>СПВ-1</ВидФормы>"
                   "</СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ>",
       "SPV_1/2_2011/R9"},
      {inventory + "<СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ/>", "SZV_ADV_RSV/2_2011/R9"},
      // An ADV-6-2 file holds its inventory alone: the payer's number is under Страхователь.
      {"<ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ><Страхователь><РегистрационныйНомер>R6</РегистрационныйНомер>"
       "</Страхователь><ОтчетныйПериод><Квартал>4</Квартал><Год>2013</Год></ОтчетныйПериод>"
       "</ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ>",
       "SZV_ADV_RSV/4_2013/R6"},
      {inventory + "<ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ><Страхователь><РегистрационныйНомер>R6"
                   "</РегистрационныйНомер></Страхователь><ОтчетныйПериод><Квартал>4</Квартал><Год>2013</Год>"
                   "</ОтчетныйПериод></ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ>",
       "SZV_ADV_RSV/4_2013/R9"},
      {"<ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ><ОтчетныйГод>2010</ОтчетныйГод></ВХОДЯЩАЯ_ОПИСЬ_ПО_СУММАМ_ВЫПЛАТ>"
       "<СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ/>",
       "SZV_ADV_RSV/4_2010"},
      {"<АНКЕТА_ЗЛ/>", "ADV_1"},
      {"<ВХОДЯЩАЯ_ОПИСЬ><СоставительПачки><РегистрационныйНомер>R5</РегистрационныйНомер></СоставительПачки>"
       "</ВХОДЯЩАЯ_ОПИСЬ><ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ/>",
       "ADV_3/R5"},
      {"<НЕЧТО_ИНОЕ/>", "UNSORTED"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_ / "dest");
    EXPECT_EQ(SortOne(c.body), c.folder) << c.body;
  }
}

TEST_F(SortTest, UnparsedFileGoesToItsOwnFolder) {
  WriteReport(dir_ / ("src/" + ReportName(1)), "<АНКЕТА_ЗЛ/>");
  WriteBytes(dir_ / ("src/" + ReportName(2)), "not xml at all");
  WriteBytes(dir_ / "src/other.xml", "<a/>");
  PacketSorter(dir_ / "dest", false).sortDoc(dir_ / "src");
  EXPECT_TRUE(fs::exists(dir_ / ("dest/ADV_1/" + ReportName(1))));
  EXPECT_TRUE(fs::exists(dir_ / ("dest/UNPARSED/" + ReportName(2))));
  EXPECT_EQ(Landed(), "ADV_1,UNPARSED");  // a name outside the mask is not copied
}

TEST_F(SortTest, HostileFolderTextsStayInsideTheDestination) {
  const std::string calc = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_НЕ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ";
  for (const auto& [reg, year] : {std::pair{"R", "../../escape"}, {"../x", "2014"}, {"a/b", "2014"}, {"..", ""}}) {
    fs::remove_all(dir_ / "dest");
    EXPECT_EQ(SortOne("<" + calc + "><РегистрационныйНомерЗЮК>" + reg + "</РегистрационныйНомерЗЮК><КалендарныйГод>" +
                      year + "</КалендарныйГод></" + calc + ">"),
              "UNSORTED")
        << reg << " " << year;
  }
  EXPECT_FALSE(fs::exists(dir_ / "escape"));
}

// Without sub-folders, the reports at every depth below are passed by and counted, with what includes
// them; with them, they are sorted.
TEST_F(SortTest, SubFoldersOnlyWhenAsked) {
  WriteReport(dir_ / ("src/" + ReportName(1)), "<АНКЕТА_ЗЛ/>");
  WriteReport(dir_ / ("src/sub/" + ReportName(2)), "<ЗАЯВЛЕНИЕ_ОБ_ОБМЕНЕ/>");
  WriteReport(dir_ / ("below/deeper/" + ReportName(3)), "<ЗАЯВЛЕНИЕ_ОБ_ОБМЕНЕ/>");
  WriteBytes(dir_ / "below/deeper/notes.txt", "заметки");
  PacketSorter alone(dir_ / "dest", false);
  alone.sortDoc(dir_ / "below");
  EXPECT_EQ(alone.Summary(),
            "Сортировка завершена. Скопировано отчетов: 0. Те же отчеты уже там (не скопированы повторно): 0. "
            "Не отсортировано: 0.\nВо вложенных папках не отсортировано отчетов: 1. Чтобы отсортировать и их, "
            "отметьте «Сортировать отчеты во вложенных папках» и запустите сортировку снова.");
  PacketSorter(dir_ / "dest", false).sortDoc(dir_ / "src");
  EXPECT_EQ(Landed(), "ADV_1");

  PacketSorter sorter(dir_ / "dest", true);
  sorter.sortDoc(dir_ / "src");
  EXPECT_EQ(Landed(), "ADV_1,ADV_2");
  EXPECT_EQ(sorter.Summary(),
            "Сортировка завершена. Скопировано отчетов: 1. Те же отчеты уже там (не скопированы повторно): 1. "
            "Не отсортировано: 0.\nКуда отсортированы папки отчетов:\n- " + dir_ / "src/sub" + " → ADV_2 (отчетов: 1)\n- " +
                dir_ / "src" + " → ADV_1 (те же отчеты уже там: 1)");
}

// Packages of one payer and period with the same file names, sent from several folders (a first and
// a corrected submission): each goes whole to a folder of its own, the first to the one it names,
// the next to a numbered folder beside it (a package of one file the first holds too is a package
// of its own), and the summary names every folder kept apart before the counts, the others after. A
// second run copies nothing: every package is where the first put it.
TEST_F(SortTest, PackagesOfTheSameNamesFromSeveralFoldersAreKeptApart) {
  const std::string calc = "<ВХОДЯЩАЯ_ОПИСЬ><СоставительПачки><РегистрационныйНомер>R5</РегистрационныйНомер>"
                           "</СоставительПачки></ВХОДЯЩАЯ_ОПИСЬ><ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ>";
  WriteReport(dir_ / ("src/a/" + ReportName(1)), calc + "первая</ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ>");
  WriteReport(dir_ / ("src/a/" + ReportName(2)), calc + "общая</ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ>");
  WriteReport(dir_ / ("src/b/" + ReportName(1)), calc + "исправленная</ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ>");
  WriteReport(dir_ / ("src/b/" + ReportName(2)), calc + "общая</ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ>");
  WriteReport(dir_ / ("src/b/" + ReportName(3)), calc + "только во второй</ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ>");
  WriteReport(dir_ / ("src/c/" + ReportName(2)), calc + "общая</ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ>");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    PacketSorter sorter(dir_ / "dest", true);
    sorter.sortDoc(dir_ / "src");
    EXPECT_EQ(Landed(), "ADV_3/R5,ADV_3/R5,ADV_3/R5 (2),ADV_3/R5 (2),ADV_3/R5 (2),ADV_3/R5 (3)");
    for (int n : {1, 2})
      EXPECT_EQ(ReadFile(dir_ / ("dest/ADV_3/R5/" + ReportName(n))), ReadFile(dir_ / ("src/a/" + ReportName(n))));
    for (int n : {1, 2, 3})
      EXPECT_EQ(ReadFile(dir_ / ("dest/ADV_3/R5 (2)/" + ReportName(n))), ReadFile(dir_ / ("src/b/" + ReportName(n))));
    EXPECT_EQ(sorter.Summary(),
              run == 0 ? "Сортировка завершена. В папки с номером в скобках (в папке без номера уже лежат другие "
                         "файлы):\n- " + dir_ / "src/b" + " → ADV_3/R5 (2) (отчетов: 3)\n- " + dir_ / "src/c" +
                             " → ADV_3/R5 (3) (отчетов: 1)\nСкопировано отчетов: 6, из них в папки с номером: 4. Те же "
                             "отчеты уже там (не скопированы повторно): 0. Не отсортировано: 0.\nКуда отсортированы "
                             "остальные папки отчетов:\n- " + dir_ / "src/a" + " → ADV_3/R5 (отчетов: 2)"
                       : "Сортировка завершена. В папки с номером в скобках (в папке без номера уже лежат другие "
                         "файлы):\n- " + dir_ / "src/b" + " → ADV_3/R5 (2) (те же отчеты уже там: 3)\n- " +
                             dir_ / "src/c" + " → ADV_3/R5 (3) (те же отчеты уже там: 1)\nСкопировано отчетов: 0. Те "
                             "же отчеты уже там (не скопированы повторно): 6. Не отсортировано: 0.\nКуда отсортированы "
                             "остальные папки отчетов:\n- " + dir_ / "src/a" + " → ADV_3/R5 (те же отчеты уже там: 2)");
  }
}

// A later sort into the same destination: the package goes where no other package's reports, nor
// the protocols a check of them wrote, lie; nothing sorted before is replaced or left beside it. A
// faulty and a clean package of the same names, then a corrected one; a package with a stray pack,
// then the same without it; a folder left holding a protocol alone.
TEST_F(SortTest, ALaterSortNeverReplacesOrMixes) {
  const std::string calc = "<ВХОДЯЩАЯ_ОПИСЬ><СоставительПачки><РегистрационныйНомер>R6</РегистрационныйНомер>"
                           "</СоставительПачки></ВХОДЯЩАЯ_ОПИСЬ><ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ>";
  auto report = [&](const std::string& folder, int n, const std::string& text) {
    WriteReport(dir_ / (folder + "/" + ReportName(n)), calc + text + "</ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ>");
  };
  auto sort = [&](const std::string& source) {
    PacketSorter sorter(dir_ / "dest", true);
    sorter.sortDoc(dir_ / source);
    return sorter.Summary();
  };
  const std::string protocol = ReportName(1).substr(0, 33) + "-PROTOCOL-3-2025-01-01-10-00-00.log.xml";
  report("run1/1 faulty", 1, "ошибка");
  report("run1/1 faulty", 2, "пачка");
  report("run1/2 clean", 1, "верно");
  report("run1/2 clean", 2, "пачка");
  sort("run1");
  WriteBytes(dir_ / ("dest/ADV_3/R6/" + protocol), "красный");
  WriteBytes(dir_ / ("dest/ADV_3/R6 (2)/" + protocol), "белый");
  report("run2/corrected", 1, "исправлено");
  report("run2/corrected", 2, "пачка");
  const std::string second = sort("run2");
  EXPECT_NE(second.find("\n- " + dir_ / "run2/corrected" + " → ADV_3/R6 (3) (отчетов: 2)"), std::string::npos)
      << second;
  EXPECT_EQ(ReadFile(dir_ / ("dest/ADV_3/R6/" + ReportName(1))), ReadFile(dir_ / ("run1/1 faulty/" + ReportName(1))));
  EXPECT_EQ(ReadFile(dir_ / ("dest/ADV_3/R6 (2)/" + ReportName(1))), ReadFile(dir_ / ("run1/2 clean/" + ReportName(1))));
  EXPECT_EQ(ReadFile(dir_ / ("dest/ADV_3/R6 (3)/" + ReportName(1))),
            ReadFile(dir_ / ("run2/corrected/" + ReportName(1))));
  EXPECT_FALSE(fs::exists(dir_ / ("dest/ADV_3/R6 (3)/" + protocol)));
  // The same package sorted again stays where it is, beside its protocol.
  EXPECT_NE(sort("run1/2 clean").find("Скопировано отчетов: 0. Те же отчеты уже там (не скопированы повторно): 2."),
            std::string::npos);

  fs::remove_all(dir_ / "dest");
  report("stray/p", 1, "расчет");
  report("stray/p", 2, "пачка");
  report("stray/p", 3, "лишняя пачка");
  sort("stray");
  report("fixed/p", 1, "расчет");
  report("fixed/p", 2, "пачка");
  sort("fixed");
  EXPECT_EQ(Landed(), "ADV_3/R6,ADV_3/R6,ADV_3/R6,ADV_3/R6 (2),ADV_3/R6 (2)");

  // A folder whose reports are gone but whose protocol stayed is no free folder.
  fs::remove_all(dir_ / "dest");
  WriteBytes(dir_ / ("dest/ADV_3/R6/" + protocol), "красный");
  sort("fixed");
  EXPECT_TRUE(fs::exists(dir_ / ("dest/ADV_3/R6 (2)/" + ReportName(1))));
  EXPECT_FALSE(fs::exists(dir_ / ("dest/ADV_3/R6/" + ReportName(1))));
}

// Names as the file system keeps them: two reports whose names differ in case alone are two files,
// both copied, neither taken for the other.
TEST_F(SortTest, NamesThatDifferInCaseAloneAreTwoReports) {
  std::string lower = ReportName(1);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  WriteReport(dir_ / ("src/" + ReportName(1)), "<АНКЕТА_ЗЛ>первый</АНКЕТА_ЗЛ>");
  WriteReport(dir_ / ("src/" + lower), "<АНКЕТА_ЗЛ>второй</АНКЕТА_ЗЛ>");
  PacketSorter sorter(dir_ / "dest", false);
  sorter.sortDoc(dir_ / "src");
  EXPECT_EQ(ReadFile(dir_ / ("dest/ADV_1/" + ReportName(1))), ReadFile(dir_ / ("src/" + ReportName(1))));
  EXPECT_EQ(ReadFile(dir_ / ("dest/ADV_1/" + lower)), ReadFile(dir_ / ("src/" + lower)));
  EXPECT_EQ(sorter.Summary(), "Сортировка завершена. Скопировано отчетов: 2. Те же отчеты уже там (не скопированы "
                              "повторно): 0. Не отсортировано: 0.\nКуда отсортированы папки отчетов:\n- " +
                                  dir_ / "src" + " → ADV_1 (отчетов: 2)");
}

// The peak of this process's resident memory, in KiB, from the last Reset on.
struct PeakMemory {
  static bool Reset() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
  }
  static long KiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
      if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
    return 0;
  }
};

// A value is kept up to what a folder name needs: one longer sorts the report as unsorted, and the
// summary says why. The read of a value of tens of megabytes of blanks keeps none of it and takes
// time in step with the file.
TEST_F(SortTest, AValueLongerThanAFolderNameNeedsSortsTheReportAsUnsorted) {
  const auto body = [](const std::string& reg) {
    return "<ВХОДЯЩАЯ_ОПИСЬ><СоставительПачки><РегистрационныйНомер>" + reg +
           "</РегистрационныйНомер></СоставительПачки></ВХОДЯЩАЯ_ОПИСЬ><АНКЕТА_ЗЛ/>";
  };
  const std::string longest(kLongestSortValue, 'R');
  EXPECT_EQ(SortOne(body(longest)), "ADV_1/" + longest);
  fs::remove_all(dir_ / "dest");
  WriteReport(dir_ / ("src/" + ReportName(1)), body(longest + "R"));
  PacketSorter sorter(dir_ / "dest", false);
  sorter.sortDoc(dir_ / "src");
  EXPECT_EQ(Landed(), "UNSORTED");
  EXPECT_NE(sorter.Summary().find("\nОтсортировано в UNSORTED отчетов: 1:\n- " + dir_ / ("src/" + ReportName(1)) +
                                  ": текст элемента «РегистрационныйНомер» длиннее 100 байт: по нему папку не назвать"),
            std::string::npos)
      << sorter.Summary();

  double seconds[2];
  for (const int megabytes : {4, 64}) {
    const std::string file = dir_ / ("big/" + std::to_string(megabytes) + ".XML");
    // Blanks need no conversion: the file is made in pieces.
    WriteReport(file, body("077-001-@000001"));
    const std::string bytes = ReadFile(file);
    WriteBytes(file, bytes.substr(0, bytes.find('@')) + std::string(std::size_t(megabytes) << 20, ' ') +
                         bytes.substr(bytes.find('@') + 1));
    const bool measured = PeakMemory::Reset();
    const long before = PeakMemory::KiB();
    // The best of three, each in the thread's processor time: neither other work on the machine nor
    // a cold cache counts.
    SortRead read;
    seconds[megabytes == 64] = 1e9;
    for (int round = 0; round < 3; ++round) {
      const auto start = test::ThreadCpuTime();
      read = ReadSortValuesHere(file, {});
      seconds[megabytes == 64] =
          std::min(seconds[megabytes == 64], std::chrono::duration<double>(test::ThreadCpuTime() - start).count());
    }
    EXPECT_EQ(read.outcome, SortRead::Outcome::Read);
    EXPECT_EQ(read.values.kind, kUnsortedKind);
    EXPECT_EQ(read.values.regNum, "");
    EXPECT_NE(read.reason, "");
    if (measured) {
      EXPECT_LT(PeakMemory::KiB() - before, 8L << 10) << megabytes << " MB";
    }
  }
  // Linear is 16x; a read that searched from its start again would be some 256x. Tests running beside
  // it slow the larger read more (its bytes leave the caches): a generous bound.
  EXPECT_LT(seconds[1], 64 * seconds[0]) << seconds[0] << " s, " << seconds[1] << " s";
}

// Links to folders: one out of the tree is walked once by its real path (a second link to it is
// named), one to a folder of the tree, one to the destination and one to a folder that holds the
// tree are named, never walked; a sort without sub-folders names none of them.
TEST_F(SortTest, FolderLinksAreWalkedOnceOrNamed) {
  WriteReport(dir_ / ("src/in/" + ReportName(1)), "<АНКЕТА_ЗЛ/>");
  WriteReport(dir_ / ("outside/" + ReportName(2)), "<ЗАЯВЛЕНИЕ_ОБ_ОБМЕНЕ/>");
  fs::create_directories(dir_ / "dest");
  fs::create_directory_symlink(dir_ / "outside", dir_ / "src/1 out");
  fs::create_directory_symlink(dir_ / "outside", dir_ / "src/2 out again");
  fs::create_directory_symlink(dir_ / "src/in", dir_ / "src/3 in");
  fs::create_directory_symlink(dir_ / "dest", dir_ / "src/4 dest");
  fs::create_directory_symlink(dir_.str(), dir_ / "src/5 up");
  PacketSorter sorter(dir_ / "dest", true);
  sorter.sortDoc(dir_ / "src");
  EXPECT_EQ(Landed(), "ADV_1,ADV_2");
  std::vector<std::string> named;
  for (const SkippedFolder& f : sorter.skippedFolders()) named.push_back(fs::path(f.path).filename().string());
  EXPECT_EQ(named, (std::vector<std::string>{"2 out again", "3 in", "4 dest", "5 up"}));
  EXPECT_NE(sorter.Summary().find("\nНе пройдено папок: 4:\n- " + dir_ / "src/2 out again" + ": ссылка на папку «" +
                                  dir_ / "outside" + "», которая уже пройдена"),
            std::string::npos)
      << sorter.Summary();

  PacketSorter flat(dir_ / "dest", false);
  flat.sortDoc(dir_ / "src");
  EXPECT_TRUE(flat.skippedFolders().empty());
}

// A package is copied all or none: a stop in the copy of its last file leaves none of its files and
// no folder made for them.
TEST_F(SortTest, APackageIsCopiedWholeOrNotAtAll) {
  WriteReport(dir_ / ("src/" + ReportName(1)), "<АНКЕТА_ЗЛ>расчет</АНКЕТА_ЗЛ>");
  WriteReport(dir_ / ("src/" + ReportName(2)), "<АНКЕТА_ЗЛ>" + std::string(4 << 20, 'x') + "</АНКЕТА_ЗЛ>");
  int asked = 0;
  PacketSorter whole(dir_ / "all", false);
  whole.stopRequested = [&] { return ++asked < 0; };
  whole.sortDoc(dir_ / "src");
  ASSERT_EQ(whole.copied, 2);
  // The same sort stopped at one of the last times it asks: in the copy of the large file.
  for (const int stopAt : {asked, asked - 2}) {
    int n = 0;
    PacketSorter sorter(dir_ / "dest", false);
    sorter.stopRequested = [&] { return ++n >= stopAt; };
    sorter.sortDoc(dir_ / "src");
    EXPECT_TRUE(sorter.stopped());
    EXPECT_FALSE(fs::exists(dir_ / "dest/ADV_1")) << stopAt;
  }
}

// Two sorts into one destination at once, the second run whole while the first copies its package
// of the same payer: each package lies whole in a folder of its own, and each sort says which.
TEST_F(SortTest, TwoSortsAtOnceNeverMixTwoPackages) {
  const std::string body = "<ВХОДЯЩАЯ_ОПИСЬ><СоставительПачки><РегистрационныйНомер>R7</РегистрационныйНомер>"
                           "</СоставительПачки></ВХОДЯЩАЯ_ОПИСЬ><ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ>";
  WriteReport(dir_ / ("first/" + ReportName(1)), body + "1</ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ>");
  WriteReport(dir_ / ("first/" + ReportName(2)), body + "2</ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ>");
  WriteReport(dir_ / ("second/" + ReportName(3)), body + "3</ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ>");
  PacketSorter first(dir_ / "dest", false), second(dir_ / "dest", false);
  bool secondRan = false;
  // Once the first has made the payer's folders, it is copying.
  first.stopRequested = [&] {
    if (!secondRan && fs::exists(dir_ / "dest/ADV_3")) {
      secondRan = true;
      second.sortDoc(dir_ / "second");
    }
    return false;
  };
  first.sortDoc(dir_ / "first");
  ASSERT_TRUE(secondRan);
  EXPECT_EQ(first.copied, 2);
  EXPECT_EQ(second.copied, 1);
  EXPECT_EQ(Landed(), "ADV_3/R7,ADV_3/R7 (2),ADV_3/R7 (2)");
  EXPECT_NE(first.Summary().find(dir_ / "first" + " → ADV_3/R7 (2) (отчетов: 2)"), std::string::npos) << first.Summary();
  EXPECT_TRUE(fs::exists(dir_ / ("dest/ADV_3/R7/" + ReportName(3))));
}

// "device:inode" of what the path names, as a sort's list writes it.
std::string IdOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

// The hidden folders of sorts beside a package's folder: one that a list of a sort that is gone names
// by its identity and the identity of the folder the list lies in goes with the next sort there, and
// so does the list; one a running sort's list (locked) names stays, and so does one that no list
// names (a folder a colleague renamed to such a name), a user's that only looks alike, one a list of
// names alone names (an older sort's), one whose identity is not the one listed, and one a list
// written in another folder names. An empty folder of the package's name is taken.
TEST_F(SortTest, ADeadSortsHiddenFolderIsRemovedAndARunningOnesKept) {
  WriteReport(dir_ / ("src/" + ReportName(1)), "<АНКЕТА_ЗЛ>расчет</АНКЕТА_ЗЛ>");
  const std::string dest = dir_ / "dest";
  const std::string dead = dest + "/.rovlak-sort-0123ABCD", running = dest + "/.rovlak-sort-89ABCDEF",
                    renamed = dest + "/.rovlak-sort-DEADBEEF", users = dest + "/.rovlak-sort-mine",
                    named = dest + "/.rovlak-sort-0000AAAA", swapped = dest + "/.rovlak-sort-0000BBBB",
                    elsewhere = dest + "/.rovlak-sort-0000CCCC";
  const std::string deadList = dest + "/.rovlak-sort-11111111.mark", runningList = dest + "/.rovlak-sort-22222222.mark",
                    namedList = dest + "/.rovlak-sort-33333333.mark", swappedList = dest + "/.rovlak-sort-44444444.mark",
                    elsewhereList = dest + "/.rovlak-sort-55555555.mark";
  for (const std::string& f : {dead, running, renamed, users, named, swapped, elsewhere})
    WriteBytes(f + "/" + ReportName(1), "часть");
  fs::create_directories(dir_ / "other");
  const auto line = [&](const std::string& folder, const std::string& id, const std::string& in) {
    return fs::path(folder).filename().string() + " " + id + " " + in + "\n";
  };
  WriteBytes(deadList, line(dead, IdOf(dead), IdOf(dest)));
  WriteBytes(runningList, line(running, IdOf(running), IdOf(dest)));
  WriteBytes(namedList, ".rovlak-sort-0000AAAA\n");
  WriteBytes(swappedList, line(swapped, IdOf(renamed), IdOf(dest)));
  WriteBytes(elsewhereList, line(elsewhere, IdOf(elsewhere), IdOf(dir_ / "other")));
  fs::create_directories(dir_ / "dest/ADV_1");
  const int held = ::open(runningList.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  PacketSorter sorter(dest, false);
  sorter.sortDoc(dir_ / "src");
  ::close(held);
  EXPECT_EQ(sorter.copied, 1) << sorter.Summary();
  EXPECT_EQ(ReadFile(dir_ / ("dest/ADV_1/" + ReportName(1))), ReadFile(dir_ / ("src/" + ReportName(1))));
  EXPECT_FALSE(fs::exists(dir_ / "dest/ADV_1 (2)"));
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_FALSE(fs::exists(deadList));
  EXPECT_TRUE(fs::exists(runningList));
  for (const std::string& kept : {running, renamed, users, named, swapped, elsewhere})
    EXPECT_TRUE(fs::exists(kept + "/" + ReportName(1))) << kept;
}

// A link anywhere in the destination is another's, whatever it leads to: one named as the package's
// folder, leading to a folder of these very reports, is never taken for the package sorted (the
// package goes beside it); one in place of a form's folder is never written through. Neither the
// links nor what they lead to change.
TEST_F(SortTest, ALinkInTheDestinationIsNeverFollowed) {
  const std::string body = "<ВХОДЯЩАЯ_ОПИСЬ><СоставительПачки><РегистрационныйНомер>R7</РегистрационныйНомер>"
                           "</СоставительПачки></ВХОДЯЩАЯ_ОПИСЬ><ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ/>";
  WriteReport(dir_ / ("src/" + ReportName(1)), body);
  const std::string theirs = dir_ / "theirs";
  WriteBytes(theirs + "/" + ReportName(1), ReadFile(dir_ / ("src/" + ReportName(1))));
  struct Case {
    const char* what;
    std::string link;   // below the destination
    bool placed;        // the package goes beside the link
  } cases[] = {{"the package's folder", "ADV_3/R7", true}, {"the form's folder", "ADV_3", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "dest");
    fs::create_directories(fs::path(dir_ / ("dest/" + c.link)).parent_path());
    fs::create_directory_symlink(c.placed ? theirs : dir_.str(), dir_ / ("dest/" + c.link));
    PacketSorter sorter(dir_ / "dest", false);
    sorter.sortDoc(dir_ / "src");
    EXPECT_EQ(sorter.repeated, 0) << sorter.Summary();
    EXPECT_EQ(sorter.copied, c.placed ? 1 : 0) << sorter.Summary();
    EXPECT_TRUE(fs::is_symlink(dir_ / ("dest/" + c.link)));
    EXPECT_EQ(NamesIn(theirs), std::vector<std::string>{ReportName(1)});
    EXPECT_FALSE(fs::exists(dir_ / "R7"));
    if (c.placed) {
      EXPECT_EQ(Landed(), "ADV_3/R7 (2)");
    } else {
      EXPECT_NE(sorter.Summary().find("на месте папки " + dir_ / "dest/ADV_3" + " лежит ссылка"), std::string::npos)
          << sorter.Summary();
    }
  }
}

// A destination that vanishes while a sort runs (a stick pulled out, its mount folder left where the
// user may write) stops the placing: no later package goes into the folder that took its path, and
// the summary says once why, with the packages and reports not placed.
TEST_F(SortTest, ADestinationThatVanishesStopsThePlacing) {
  for (int n = 1; n <= 3; ++n)
    WriteReport(dir_ / ("src/" + std::to_string(n) + "/" + ReportName(n)),
                "<ВХОДЯЩАЯ_ОПИСЬ><СоставительПачки><РегистрационныйНомер>R" + std::to_string(n) +
                    "</РегистрационныйНомер></СоставительПачки></ВХОДЯЩАЯ_ОПИСЬ><ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ/>");
  WriteReport(dir_ / ("src/3/" + ReportName(4)), "<ВХОДЯЩАЯ_ОПИСЬ><СоставительПачки><РегистрационныйНомер>R3"
                                                 "</РегистрационныйНомер></СоставительПачки></ВХОДЯЩАЯ_ОПИСЬ>"
                                                 "<ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ/>");
  PacketSorter sorter(dir_ / "dest", true);
  bool pulled = false;
  sorter.stopRequested = [&] {
    if (!pulled && fs::exists(dir_ / "dest/ADV_3/R1")) {
      pulled = true;
      fs::rename(dir_ / "dest", dir_ / "stick");
      fs::create_directories(dir_ / "dest");
    }
    return false;
  };
  sorter.sortDoc(dir_ / "src");
  ASSERT_TRUE(pulled);
  EXPECT_TRUE(fs::is_empty(dir_ / "dest"));
  EXPECT_EQ(sorter.copied, 1);
  EXPECT_TRUE(sorter.Summary().starts_with("Сортировка завершена. Диск (флешка) отключен или не отвечает: не "
                                           "отсортировано пакетов: 2 (отчетов: 3)."))
      << sorter.Summary();
  EXPECT_NE(sorter.Summary().find("Скопировано отчетов: 1. Те же отчеты уже там (не скопированы повторно): 0. Не "
                                  "отсортировано: 3."),
            std::string::npos)
      << sorter.Summary();
}

// Counts are of reports and packages as they are: a package a full disc kept out counts each of its
// reports under the disc's reason, said once, and none of them is named again; a report that went
// nowhere is named once, among those not sorted, never among those sorted as unsorted.
TEST_F(SortTest, EachReportNotPlacedIsCountedAndNamedOnce) {
  const std::string longest(kLongestSortValue + 1, 'R');
  for (int n = 1; n <= 2; ++n) WriteReport(dir_ / ("src/a/" + ReportName(n)), "<АНКЕТА_ЗЛ/>");
  WriteReport(dir_ / ("src/b/" + ReportName(3)), "<ВХОДЯЩАЯ_ОПИСЬ><СоставительПачки><РегистрационныйНомер>" + longest +
                                                     "</РегистрационныйНомер></СоставительПачки></ВХОДЯЩАЯ_ОПИСЬ>");
  testing::FakeLibrary library;
  library.place = [&](const PackageToPlace& package) {
    Placement placement;
    placement.failedFile = package.files[0];
    placement.reason = package.folder.ends_with("UNSORTED") ? "в папку не удалось записать: ошибка" : std::string(kNoRoomLeft);
    return placement;
  };
  PacketSorter sorter(dir_ / "dest", true, &library);
  sorter.sortDoc(dir_ / "src");
  const std::string summary = sorter.Summary();
  EXPECT_TRUE(summary.starts_with("Сортировка завершена. На диске (флешке) не осталось места: не отсортировано "
                                  "пакетов: 1 (отчетов: 2)."))
      << summary;
  EXPECT_EQ(summary.find("не скопирован без файла"), std::string::npos) << summary;
  EXPECT_EQ(summary.find(ReportName(2)), std::string::npos) << summary;
  const std::string unsorted = dir_ / ("src/b/" + ReportName(3));
  EXPECT_EQ(summary.find(unsorted), summary.rfind(unsorted)) << summary;
  EXPECT_NE(summary.find("Не отсортировано: 3."), std::string::npos) << summary;
}

// A link in place of the kind folder keeps every package of that kind out for one reason, which the
// summary says once, with how many reports it kept out and which.
TEST_F(SortTest, AReasonOfManyPackagesIsSaidOnce) {
  for (int n = 1; n <= 12; ++n)
    WriteReport(dir_ / ("src/" + ReportName(n)), "<ВХОДЯЩАЯ_ОПИСЬ><СоставительПачки><РегистрационныйНомер>R" +
                                                     std::to_string(n) + "</РегистрационныйНомер></СоставительПачки>"
                                                     "</ВХОДЯЩАЯ_ОПИСЬ><ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ/>");
  fs::create_directories(dir_ / "dest");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "dest/ADV_3");
  PacketSorter sorter(dir_ / "dest", false);
  sorter.sortDoc(dir_ / "src");
  const std::string summary = sorter.Summary();
  EXPECT_EQ(sorter.left.size(), 12u);
  const std::string why = "На месте папки " + dir_ / "dest/ADV_3" + " лежит ссылка или файл";
  EXPECT_NE(summary.find(why), std::string::npos) << summary;
  EXPECT_EQ(summary.find(why), summary.rfind(why)) << summary;
  EXPECT_NE(summary.find("(отчетов: 12): " + dir_ / ("src/" + ReportName(1))), std::string::npos) << summary;
  EXPECT_NE(summary.find(" и еще 9"), std::string::npos) << summary;
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
}

// A folder a sort named file by file (where a folder's move leaves the files behind) and was killed
// in: the hidden copies its mark lists go with the next sort, which then places the package there; a
// folder a running sort fills is left to it, and the package goes beside.
TEST_F(SortTest, AKilledSortsPartOfAPackageGoesAndARunningOnesStays) {
  WriteReport(dir_ / ("src/" + ReportName(1)), "<АНКЕТА_ЗЛ>расчет</АНКЕТА_ЗЛ>");
  WriteReport(dir_ / ("src/" + ReportName(2)), "<АНКЕТА_ЗЛ>расчет</АНКЕТА_ЗЛ>");
  const std::string folder = dir_ / "dest/ADV_1", mark = folder + "/.rovlak-sort-00000000";
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "running" : "killed");
    fs::remove_all(dir_ / "dest");
    WriteBytes(folder + "/.rovlak-sort-0A1B2C3D", "часть");
    WriteBytes(mark, ".rovlak-sort-0A1B2C3D\n.rovlak-sort-4E5F6071\n");
    const int held = ::open(mark.c_str(), O_RDONLY | O_CLOEXEC);
    if (running) {
      ASSERT_EQ(::flock(held, LOCK_EX), 0);
    }
    PacketSorter sorter(dir_ / "dest", false);
    sorter.sortDoc(dir_ / "src");
    ::close(held);
    EXPECT_EQ(sorter.copied, 2) << sorter.Summary();
    const std::string placed = running ? folder + " (2)" : folder;
    for (const int n : {1, 2})
      EXPECT_EQ(ReadFile(placed + "/" + ReportName(n)), ReadFile(dir_ / ("src/" + ReportName(n))));
    EXPECT_EQ(fs::exists(mark), running);
    EXPECT_EQ(fs::exists(folder + "/.rovlak-sort-0A1B2C3D"), running);
    EXPECT_EQ(fs::exists(folder + " (2)"), running);
  }
}

// A mark that names anything but the hidden copies of a sort, each a bare name in its folder, or
// that is no file this user's sort made, makes its folder another's: nothing it names is taken away,
// the mark stays, and the package goes beside.
TEST_F(SortTest, AMarkNamingAnythingElseTakesNothingAway) {
  WriteReport(dir_ / ("src/" + ReportName(1)), "<АНКЕТА_ЗЛ>расчет</АНКЕТА_ЗЛ>");
  const std::string folder = dir_ / "dest/ADV_1", mark = folder + "/.rovlak-sort-00000000";
  const std::string victim = dir_ / "home/private.txt", report = folder + "/" + ReportName(7);
  struct Case {
    const char* what;
    std::string lines;
    bool pipe = false;
  } cases[] = {
      {"a path outside", victim + "\n"},
      {"a way up", "../../home/private.txt\n"},
      {"a report of the folder", ReportName(7) + "\n"},
      {"a copy's name and a report's", ".rovlak-sort-0A1B2C3D\n" + ReportName(7) + "\n"},
      {"a copy's name and a path", ".rovlak-sort-0A1B2C3D\n" + victim + "\n"},
      {"a name cut short", ".rovlak-sort-0A1B2C3D"},
      {"a pipe", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "dest");
    WriteBytes(victim, "мое");
    WriteBytes(report, "отчет");
    WriteBytes(folder + "/.rovlak-sort-0A1B2C3D", "часть");
    if (c.pipe) {
      ASSERT_EQ(::mkfifo(mark.c_str(), 0600), 0);
    } else {
      WriteBytes(mark, c.lines);
    }
    PacketSorter sorter(dir_ / "dest", false);
    // A sort that waits for a writer of the pipe is let go after a while, and fails.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 1000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (done) return;
      ADD_FAILURE() << "the sort waits on a pipe";
      const int writer = ::open(mark.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
    });
    sorter.sortDoc(dir_ / "src");
    done = true;
    watchdog.join();
    EXPECT_EQ(sorter.copied, 1) << sorter.Summary();
    EXPECT_EQ(ReadFile(victim), "мое");
    EXPECT_EQ(ReadFile(report), "отчет");
    EXPECT_TRUE(fs::exists(folder + "/.rovlak-sort-0A1B2C3D"));
    EXPECT_TRUE(fs::exists(mark));
    EXPECT_TRUE(fs::exists(folder + " (2)/" + ReportName(1)));
  }
}

// Another user's mark and another user's hidden folder of a sort are that user's: a sort takes
// nothing of them away, whatever they name.
TEST_F(SortTest, AnotherUsersMarkOrHiddenFolderIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file another user's";
  WriteReport(dir_ / ("src/" + ReportName(1)), "<АНКЕТА_ЗЛ>расчет</АНКЕТА_ЗЛ>");
  const std::string folder = dir_ / "dest/ADV_1", mark = folder + "/.rovlak-sort-00000000",
                    hidden = dir_ / "dest/.rovlak-sort-0123ABCD";
  WriteBytes(folder + "/.rovlak-sort-0A1B2C3D", "часть");
  WriteBytes(mark, ".rovlak-sort-0A1B2C3D\n");
  WriteBytes(hidden + "/" + ReportName(1), "часть");
  for (const std::string& f : {mark, hidden}) ASSERT_EQ(::lchown(f.c_str(), 65534, 65534), 0);
  PacketSorter sorter(dir_ / "dest", false);
  sorter.sortDoc(dir_ / "src");
  EXPECT_EQ(sorter.copied, 1) << sorter.Summary();
  EXPECT_TRUE(fs::exists(folder + "/.rovlak-sort-0A1B2C3D"));
  EXPECT_TRUE(fs::exists(mark));
  EXPECT_TRUE(fs::exists(hidden + "/" + ReportName(1)));
  EXPECT_TRUE(fs::exists(folder + " (2)/" + ReportName(1)));
}

TEST_F(SortTest, DestinationInsideSourceIsRecognised) {
  fs::create_directories(dir_ / "src/out");
  fs::create_directories(dir_ / "beside");
  EXPECT_TRUE(DestinationInsideSource(dir_ / "src", dir_ / "src/out"));
  EXPECT_TRUE(DestinationInsideSource(dir_ / "src", dir_ / "src"));
  EXPECT_TRUE(DestinationInsideSource(dir_ / "src", dir_ / "beside/../src/out"));
  EXPECT_FALSE(DestinationInsideSource(dir_ / "src", dir_ / "beside"));
  EXPECT_FALSE(DestinationInsideSource(dir_ / "src", dir_ / "srcsorted"));
  EXPECT_FALSE(DestinationInsideSource(dir_ / "src/", dir_ / "srcsorted/2015"));
}

}  // namespace
}  // namespace rovlak
