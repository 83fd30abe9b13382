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
