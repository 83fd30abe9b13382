#include <gtest/gtest.h>

#include <algorithm>

#include "desktop/core/packet_sort.h"
#include "desktop/core/report_files.h"
#include "tests/desktop/support.h"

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

TEST_F(SortTest, SubFoldersOnlyWhenAskedAndResortingOverwrites) {
  WriteReport(dir_ / ("src/" + ReportName(1)), "<АНКЕТА_ЗЛ/>");
  WriteReport(dir_ / ("src/sub/" + ReportName(2)), "<ЗАЯВЛЕНИЕ_ОБ_ОБМЕНЕ/>");
  PacketSorter(dir_ / "dest", false).sortDoc(dir_ / "src");
  EXPECT_EQ(Landed(), "ADV_1");

  PacketSorter(dir_ / "dest", true).sortDoc(dir_ / "src");
  EXPECT_EQ(Landed(), "ADV_1,ADV_2");

  WriteReport(dir_ / ("src/" + ReportName(1)), "<АНКЕТА_ЗЛ><Новое/></АНКЕТА_ЗЛ>");
  PacketSorter(dir_ / "dest", true).sortDoc(dir_ / "src");
  EXPECT_EQ(ReadFile(dir_ / ("dest/ADV_1/" + ReportName(1))), ReadFile(dir_ / ("src/" + ReportName(1))));
}

// Two packages of one payer and period with the same file names, sent from two folders (a first and
// a corrected submission): the second goes whole to a numbered folder beside the first, the file
// both share unchanged is copied there too (each package as it was sent), the same file met again
// in a third folder is not copied twice, and the sort says so. A second run puts every file where
// the first did.
TEST_F(SortTest, PackagesOfTheSameNamesFromTwoFoldersAreKeptApart) {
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
    EXPECT_EQ(Landed(), "ADV_3/R5,ADV_3/R5,ADV_3/R5 (2),ADV_3/R5 (2),ADV_3/R5 (2)");
    EXPECT_EQ(ReadFile(dir_ / ("dest/ADV_3/R5/" + ReportName(1))), ReadFile(dir_ / ("src/a/" + ReportName(1))));
    for (int n : {1, 2, 3})
      EXPECT_EQ(ReadFile(dir_ / ("dest/ADV_3/R5 (2)/" + ReportName(n))), ReadFile(dir_ / ("src/b/" + ReportName(n))));
    EXPECT_EQ(sorter.Summary(),
              "Сортировка завершена. Скопировано отчетов: 5.\n"
              "Из них скопировано отдельно, в папки с номером в скобках (в папку уже был скопирован другой файл с тем "
              "же именем из другой папки): 3, в папки:\n- ADV_3/R5 (2)\n"
              "Не скопировано повторно (те же файлы, что уже скопированы из другой папки): 1.");
  }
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

// A copy that a stop ends leaves nothing: the file of an earlier run stays whole and no part of the
// new one is left under any name.
TEST_F(SortTest, AStoppedCopyLeavesTheEarlierFileWhole) {
  WriteBytes(dir_ / "big.XML", std::string(3 << 20, 'x'));
  WriteBytes(dir_ / "dest/big.XML", "earlier");
  int pieces = 0;
  std::string why;
  EXPECT_EQ(CopyToFolder(dir_ / "big.XML", dir_ / "dest", [&] { return ++pieces > 1; }, &why), CopyOutcome::Stopped);
  EXPECT_EQ(ReadFile(dir_ / "dest/big.XML"), "earlier");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "dest"), fs::directory_iterator()), 1);
  EXPECT_EQ(CopyToFolder(dir_ / "big.XML", dir_ / "dest"), CopyOutcome::Copied);
  EXPECT_EQ(ReadFile(dir_ / "dest/big.XML"), ReadFile(dir_ / "big.XML"));
  EXPECT_EQ(CopyToFolder(dir_ / "missing.XML", dir_ / "dest", {}, &why), CopyOutcome::Failed);
  EXPECT_EQ(why, "файл не удалось прочитать: нет такого файла или папки");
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
