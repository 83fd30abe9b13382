// Every row of the recognition table on its own minimal report: the type text, the document count,
// the document entry in each mode, and each registration-number and name path. The reports are the
// fuzz target's seed corpus (fuzz/corpus), so the corpus is known to reach every row.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "check/driver/Driver.h"
#include "engine/core/Context.h"
#include "engine/core/ReferenceData.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "tests/support/appfolder.h"

namespace rovlak::test {
namespace {

const std::string kName = "ZYK-700-Y-2015-ORG-002-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";
const std::string kRegnum = "002-001-000001";

enum class Entry { Always, SummaryOnly, Never };

// NAME as read, then with one more source taken out of the report, until none is left.
struct NameStep {
  const char* removed;  // element taken out before this step; nullptr for the report as it is
  const char* name;
};

struct RowCase {
  int row;
  const char* fixture;  // in fuzz/corpus, without ".xml"
  const char* type;
  int count;
  Entry entry;
  bool namesInSummary;      // else read in full mode only
  const char* regnumSource;  // element whose removal empties REGNUM; nullptr: the row reads none
  std::vector<NameStep> names;
  bool clean = false;  // the full check files no finding
};

const char* const kPayer = "ПЛАТЕЛЬЩИКОВ ПЁТР ПЕТРОВИЧ";
const char* const kPhysical = "ФИЗИКОВ ФЁДОР";
const char* const kNoRegnum = nullptr;

// The name steps of a pack whose compiler block gives the short name.
std::vector<NameStep> Compiler(const char* shortName) {
  return {{nullptr, shortName}, {"НаименованиеКраткое", ""}};
}

const RowCase kRows[] = {
    {1, "01-calculation-no-payments", "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_НЕ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ",
     1, Entry::Always, true, "РегистрационныйНомерЗЮК",
     {{nullptr, kPhysical}, {"ФИОфизическогоЛица", kPayer}, {"ФИОплательщика", "ООО РЯД 1"},
      {"НаименованиеОрганизации", ""}}},
    {2, "02-calculation-farm", "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ГЛАВАМИ_КФХ", 1, Entry::Always, true,
     "РегистрационныйНомерЗЮК", {{nullptr, kPhysical}, {"ФИОфизическогоЛица", kPayer}, {"ФИОплательщика", ""}}},
    {3, "03-rsv2-2014", "РСВ2_2014", 1, Entry::Always, true, "РегНомерЗЮК",
     {{nullptr, "ФЕРМЕРОВ ФОМА ФОМИЧ"}, {"ФИО", ""}}},
    {4, "04-calculation-flight-crew", "РАСЧЕТ_ПО_ВЗНОСАМ_ПО_ДОПОЛНИТЕЛЬНОМУ_ТАРИФУ_ЛЭВС", 1, Entry::Always, true,
     "РегистрационныйНомерЗЮК", {{nullptr, kPayer}, {"ФИОплательщика", "ООО РЯД 4"}, {"НаименованиеОрганизации", ""}},
     true},
    {5, "05-calculation-social-security", "РАСЧЕТ_ПО_ВЗНОСАМ_НА_ДОПОЛНИТЕЛЬНОЕ_СОЦИАЛЬНОЕ_ОБЕСПЕЧЕНИЕ", 1,
     Entry::Always, true, "РегистрационныйНомерЗЮК",
     {{nullptr, kPayer}, {"ФИОплательщика", "ООО РЯД 5"}, {"НаименованиеОрганизации", ""}}, true},
    {6, "06-rsv1-package", "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ", 1,
     Entry::SummaryOnly, true, "РегистрационныйНомерЗЮК",
     {{nullptr, kPhysical}, {"ФИОфизическогоЛица", kPayer}, {"ФИОплательщика", "ООО РЯД 6"},
      {"НаименованиеОрганизации", ""}}},
    {7, "07-rsv1-package-2012",
     "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2012_ГОДА", 1,
     Entry::SummaryOnly, true, "РегистрационныйНомерЗЮК",
     {{nullptr, kPhysical}, {"ФИОфизическогоЛица", "ООО РЯД 7"}, {"НаименованиеОрганизации", ""}}},
    {8, "08-rsv1-package-2013",
     "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2013_ГОДА", 1,
     Entry::SummaryOnly, true, "РегистрационныйНомерЗЮК",
     {{nullptr, kPhysical}, {"ФИОфизическогоЛица", "ООО РЯД 8"}, {"НаименованиеОрганизации", ""}}},
    {9, "09-rsv1-package-2014", "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2014",
     1, Entry::SummaryOnly, true, "РегистрационныйНомерЗЮК",
     {{nullptr, kPhysical}, {"ФИОфизическогоЛица", "ООО РЯД 9"}, {"НаименованиеОрганизации", ""}}},
    {10, "10-rsv1-package-2015", "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_2015",
     1, Entry::SummaryOnly, true, "РегистрационныйНомерЗЮК",
     {{nullptr, kPhysical}, {"ФИОфизическогоЛица", "ООО РЯД 10"}, {"НаименованиеОрганизации", ""}}},
    {11, "11-section6-pack", "СВЕДЕНИЯ_ПО_ПАЧКЕ_ДОКУМЕНТОВ_РАЗДЕЛА_6", 1, Entry::SummaryOnly, false,
     "РегистрационныйНомер", Compiler("КРАТКОЕ 11")},
    {12, "12-short-rsv1", "РСВ-1", 1, Entry::Never, false, kNoRegnum, {{nullptr, ""}}},
    {13, "13-short-rsv2", "РСВ-2", 1, Entry::Never, false, kNoRegnum, {{nullptr, ""}}},
    {14, "14-short-rv3", "РВ-3", 1, Entry::SummaryOnly, false, kNoRegnum, {{nullptr, ""}}},
    {15, "15-adv6-inventory", "ОПИСЬ_СВЕДЕНИЙ_ПЕРЕДАВАЕМЫХ_СТРАХОВАТЕЛЕМ", 2, Entry::SummaryOnly, false, kNoRegnum,
     {{nullptr, ""}}},
    {16, "16-szv6-pack", "СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", 2, Entry::SummaryOnly, false,
     "РегистрационныйНомер", Compiler("КРАТКОЕ 16")},
    {17, "17-szv64-pack", "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ", 1, Entry::SummaryOnly,
     false, "РегистрационныйНомер", Compiler("КРАТКОЕ 17")},
    {18, "18-spv2-pack", "СВЕДЕНИЯ_О_СТРАХОВОМ_СТАЖЕ_ЗЛ_ДЛЯ_УСТАНОВЛЕНИЯ_ПЕНСИИ", 1, Entry::SummaryOnly, false,
     "РегистрационныйНомер", Compiler("КРАТКОЕ 18")},
    {19, "19-szv4-batch", "СЗВ-4-1", 3, Entry::SummaryOnly, true, "РегистрационныйНомер",
     {{nullptr, "КРАТКОЕ 19"}, {"НаименованиеКраткое", "ОРГАНИЗАЦИЯ 19"}, {"НаименованиеОрганизации", ""}}},
    {20, "20-dsv3-register", "РЕЕСТР_ДСВ_РАБОТОДАТЕЛЬ", 1, Entry::SummaryOnly, false, "РегистрационныйНомер",
     Compiler("КРАТКОЕ 20")},
    {21, "21-payments-pack", "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ", 1, Entry::SummaryOnly, false,
     "РегистрационныйНомер", Compiler("КРАТКОЕ 21")},
    {22, "22-dsv1-application", "ЗАЯВЛЕНИЕ_О_ДОБРОВОЛЬНОМ_ВСТУПЛЕНИИ_В_ПРАВООТНОШЕНИЯ_В_ЦЕЛЯХ_УПЛАТЫ_ДСВ", 1,
     Entry::Always, false, "РегистрационныйНомер", Compiler("КРАТКОЕ 22"), true},
    {23, "23-adv1-questionnaire", "АНКЕТА_ЗЛ", 2, Entry::Always, false, "РегистрационныйНомер",
     Compiler("КРАТКОЕ 23"), true},
    {24, "24-adv2-exchange", "ЗАЯВЛЕНИЕ_ОБ_ОБМЕНЕ", 1, Entry::Always, false, "РегистрационныйНомер",
     Compiler("КРАТКОЕ 24"), true},
    {25, "25-adv3-duplicate", "ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ", 1, Entry::Always, false, "РегистрационныйНомер",
     Compiler("КРАТКОЕ 25"), true},
};

// The report without the first element of that name (its whole content with it).
std::string Without(const std::string& utf8, const std::string& element) {
  const auto start = utf8.find("<" + element + ">");
  const std::string close = "</" + element + ">";
  const auto end = utf8.find(close, start);
  if (start == std::string::npos || end == std::string::npos) return utf8;
  return utf8.substr(0, start) + utf8.substr(end + close.size());
}

struct Summary {
  std::string type, regnum, name;
  std::int32_t count = 0;
  std::vector<std::pair<std::string, std::int32_t>> documents;
  std::int32_t findings = 0;  // of every level
};

class RecognitionTest : public ::testing::Test {
 protected:
  RecognitionTest() : dm(app.Dir()) {}

  Summary Check(const std::string& utf8Report, int summaryOnly) {
    const std::string path = reports.File(kName);
    WriteBytes(path, text::ToCp1251(utf8Report));
    CheckContext ctx;
    ctx.AppDir = app.Dir() + "/";
    ctx.fmDM = &dm;
    CheckReport(ctx, path, "XML", summaryOnly);
    auto summary = ctx.ResultRegistry->Items("SUMMARY");
    Summary s;
    s.type = summary->Items("DOCTYPE")->AsString();
    s.count = summary->Items("DOCCOUNT")->AsInteger();
    s.regnum = summary->Items("REGNUM")->AsString();
    s.name = summary->Items("NAME")->AsString();
    auto docs = summary->Items("DOC");
    for (std::int32_t i = 1; i <= docs->Items("CNT")->AsInteger(); ++i)
      s.documents.emplace_back(docs->Items(i)->Items("DOCTYPE")->AsString(), docs->Items(i)->Items("DOCCOUNT")->AsInteger());
    for (const char* level : {"10", "20", "30", "40"}) s.findings += summary->Items(level)->Items("CNT")->AsInteger();
    return s;
  }

  AppFolder app;
  TempDir reports;
  TfmDM dm;
};

TEST_F(RecognitionTest, EveryRowOnItsOwnReport) {
  ASSERT_TRUE(dm.Connected());
  int row = 0;
  for (const RowCase& c : kRows) {
    SCOPED_TRACE(std::string(c.fixture) + " (row " + std::to_string(c.row) + ")");
    EXPECT_EQ(c.row, ++row);  // one case per row, in table order
    const std::string report =
        text::FromCp1251(ReadFile(std::string(ROVLAK_SOURCE_DIR) + "/fuzz/corpus/" + c.fixture + ".xml"));
    ASSERT_FALSE(report.empty());
    const std::pair<std::string, std::int32_t> entry{c.type, c.count};
    const std::string firstName = c.names.front().name;
    const std::string regnum = c.regnumSource ? kRegnum : "";

    const Summary summary = Check(report, 1);
    EXPECT_EQ(summary.type, c.type);
    EXPECT_EQ(summary.count, c.count);
    EXPECT_EQ(summary.findings, 0);
    using Documents = decltype(summary.documents);
    EXPECT_EQ(summary.documents, c.entry == Entry::Never ? Documents{} : Documents{entry});
    EXPECT_EQ(summary.regnum, c.namesInSummary ? regnum : "");
    EXPECT_EQ(summary.name, c.namesInSummary ? firstName : "");

    const Summary full = Check(report, 0);
    // In full mode the batch check describes the whole batch: here the report alone.
    const bool batch = c.row == 19;
    EXPECT_EQ(full.type, batch ? std::string(c.type) + "(1)" : std::string(c.type));
    EXPECT_EQ(full.count, batch ? 0 : c.count);
    EXPECT_EQ(full.regnum, regnum);
    EXPECT_EQ(full.name, firstName);
    // Package checks record their own documents in full mode; the driver adds only these.
    if (c.entry == Entry::Always) {
      ASSERT_FALSE(full.documents.empty());
      EXPECT_EQ(full.documents.front(), entry);
    }
    if (c.entry == Entry::Never) { EXPECT_TRUE(full.documents.empty()); }
    if (c.clean) { EXPECT_EQ(full.findings, 0); }

    // Each source is read where the row says: taking it out leaves the next one, or nothing.
    const int mode = c.namesInSummary ? 1 : 0;
    if (c.regnumSource) { EXPECT_EQ(Check(Without(report, c.regnumSource), mode).regnum, ""); }
    std::string reduced = report;
    for (const NameStep& step : c.names) {
      if (!step.removed) continue;
      reduced = Without(reduced, step.removed);
      EXPECT_EQ(Check(reduced, mode).name, step.name) << "without " << step.removed;
    }
  }
  EXPECT_EQ(row, 25);
}

// In summary mode an application is counted and nothing more: no names, no schema, no file rules.
TEST_F(RecognitionTest, ApplicationsInSummaryModeAreNotValidated) {
  for (const RowCase& c : kRows) {
    if (!c.clean || c.row < 22) continue;  // the applications are rows 22 to 25
    SCOPED_TRACE(c.fixture);
    // Without its filling date the report fails its schema.
    const std::string broken = Without(
        text::FromCp1251(ReadFile(std::string(ROVLAK_SOURCE_DIR) + "/fuzz/corpus/" + c.fixture + ".xml")),
        "ДатаЗаполнения");
    const Summary summary = Check(broken, 1);
    EXPECT_EQ(summary.findings, 0);
    EXPECT_EQ(summary.documents, (decltype(summary.documents){{c.type, c.count}}));
    EXPECT_EQ(summary.regnum, "");
    EXPECT_EQ(summary.name, "");
    EXPECT_GT(Check(broken, 0).findings, 0);
  }
}

// A report whose tree would leave the process too little memory for the rest of its check is not
// killed with the process: the check ends with its protocol and one level-40 finding that says why.
TEST_F(RecognitionTest, AReportBeyondTheMemoryLeftGetsAProtocolThatSaysSo) {
  std::string report = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<АНКЕТА_ЗЛ>\r\n";
  for (int i = 0; i < 200000; ++i) report += "<Поле>1</Поле>\r\n";
  report += "</АНКЕТА_ЗЛ>\r\n";
  const std::string path = reports.File(kName);
  WriteBytes(path, text::ToCp1251(report));
  CheckContext ctx;
  ctx.AppDir = app.Dir() + "/";
  ctx.fmDM = &dm;
  os::SetMemoryAvailableForTesting(std::uint64_t{16} << 20);
  const std::string protocol = CheckReport(ctx, path, "XML", 0);
  os::SetMemoryAvailableForTesting(0);
  auto summary = ctx.ResultRegistry->Items("SUMMARY");
  EXPECT_EQ(summary->Items("40")->Items("CNT")->AsInteger(), 1);
  EXPECT_EQ(summary->Items("30")->Items("CNT")->AsInteger(), 0);
  EXPECT_NE(protocol.find("Недостаточно памяти для проверки файла"), std::string::npos) << protocol;
  EXPECT_NE(protocol.find("-2147024882"), std::string::npos) << protocol;
}

}  // namespace
}  // namespace rovlak::test
