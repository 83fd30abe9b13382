// The 2010-2011 calculation check on the fixture builder's reports: the title with its facts and
// rules, and the tariff subsections of section 2.
#include <optional>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "tests/calc/Rsv2010Fixture.h"

namespace rovlak::calc::rsv2010 {
namespace {

using test::Rsv2010Report;
using test::Rsv2010Subsection;
using test::XmlTree;

// The title rules' texts, compared whole together with group, level and caption. This one goes
// with a headcount of 0, kT2 with a single subsection whose code differs from the title's, and kT3
// with several subsections under a title code other than 00.
const std::string kT1 =
    "Если хотя бы одна графа строки 110 больше нуля, то среднесписочная численность не может равняться нулю";
const std::string kT2 =
    "При использовании одного тарифа в расчете, коды тарифа на титульном листе и во втором разделе должны совпадать";
const std::string kT3 =
    "При использовании нескольких кодов тарифов в расчете, на титульном листе необходимо указывать код тарифа \"00\"";

// Columns carry the form's own numbers, from 3 for the period to 6 for the third month.
// std::to_string writes six decimals, so 0.01 arrives as 0.010000; a figure finer than that would
// be lost.
void SetS1(XmlTree& t, const Rsv2010Report& r, const char* line, int column, double value) {
  t.Set(r.Section1(line) + "/" + Rsv2010Report::Section1Column(column), std::to_string(value));
}
// Takes the value as text, so the tree gets exactly the digits a tolerance case needs. The
// subsection index counts from 0.
void SetRow(XmlTree& t, const Rsv2010Report& r, const char* line, int column, const std::string& value,
            std::size_t subsection = 0) {
  t.Set(r.Row(subsection, line) + "/" + Rsv2010Report::SumColumn(column), value);
}

// Only the code is set; the amounts stay the defaults of Rsv2010Subsection.
Rsv2010Subsection Subsection(const char* code) {
  Rsv2010Subsection s;
  s.code = code;
  return s;
}

// Tests of the title and of the facts taken from it and from section 1. A test may pass a function
// that fills the context before the check, which is how earlier values of the store are set up.
class Rsv2010Title : public Rsv2010Test {
 protected:
  // Level, caption and text of the title rules (line 0, column 0).
  std::vector<std::string> TitleFindings() const {
    // The parts are joined by spaces and the caption may contain one itself: "РСВР1 30 ОШИБКА 30 "
    // is group РСВР1, level 30, caption "ОШИБКА 30".
    std::vector<std::string> out;
    for (const Filed& f : Findings())
      if (f.line == 0 && f.column == 0) out.push_back(f.group + " " + f.level + " " + f.caption + " " + f.text);
    return out;
  }
  // Asks through Lookup, which gives null for a key that was not written. Items also serves to
  // write a new key, so it cannot tell whether one was there.
  bool Written(const std::string& key) const { return ctx->PackageFacts->Items("РСВ")->Lookup(key) != nullptr; }
};

TEST_F(Rsv2010Title, CleanReportsOfBothRootsAndYearsFileNothing) {
  for (bool shortRoot : {false, true})
    for (int year : {2010, 2011}) {
      SCOPED_TRACE(std::to_string(year) + (shortRoot ? " short" : " full"));
      Rsv2010Report report(year, shortRoot);
      report.subsections.push_back(Subsection("03"));
      Check(report);
      ExpectClean();
      // Two subsections with different codes put 00 here; with the single default subsection the
      // value is 01.
      EXPECT_EQ(ctx->CurrentTariffCode, "00");
    }
}

TEST_F(Rsv2010Title, FactsOfAFullNameReport) {
  Rsv2010Report report;
  Check(report);
  EXPECT_EQ(Fact("ГОД")->AsString(), "2010");
  EXPECT_EQ(Fact("КВАРТАЛ")->AsString(), "06");
  EXPECT_EQ(Fact("РЕГНОМЕР")->AsString(), "077-001-000001");
  EXPECT_EQ(Fact("ИНН")->AsString(), "7701000000");
  EXPECT_EQ(Fact("КПП")->AsString(), "770101001");
  EXPECT_EQ(Fact("КоличествоЗЛ")->AsFloat(), 10);
  EXPECT_EQ(Fact("КОРРЕКТИРОВКА")->AsInteger(), 0);
  // Line 114: 2700 + 300 a month at 20/14/6 per cent of 10000 and 5000.
  EXPECT_EQ(Fact("114", "3"), 8100);
  EXPECT_EQ(Fact("114", "4"), 900);
  EXPECT_EQ(Fact("114")->AsFloat(), 9000);
  EXPECT_EQ(Fact("UPLATA", "3"), 8100);
  EXPECT_EQ(Fact("150_1", "4"), 0);
  EXPECT_EQ(ctx->CurrentTariffCode, "01");
  EXPECT_EQ(Value("ТИТУЛ", "СрСпЧисл"), 10);

  XmlTree t = report.Build();
  // Both decimal signs are read, so "12,0" and "12.0" give 12. A correction number that is no
  // number counts as 0, and leading zeros are dropped: "002" gives 2.
  t.Set(report.Root() + "/КоличествоЗЛ", "12,0");
  t.Set(report.Root() + "/НомерКорректировки", "abc");
  Check(report, t);
  EXPECT_EQ(Fact("КоличествоЗЛ")->AsFloat(), 12);
  EXPECT_EQ(Fact("КОРРЕКТИРОВКА")->AsInteger(), 0);
  t.Set(report.Root() + "/КоличествоЗЛ", "12.0");
  t.Set(report.Root() + "/НомерКорректировки", "002");
  Check(report, t);
  EXPECT_EQ(Fact("КоличествоЗЛ")->AsFloat(), 12);
  EXPECT_EQ(Fact("КОРРЕКТИРОВКА")->AsInteger(), 2);
}

TEST_F(Rsv2010Title, FactsOfTheFullNameTitleAreNotWrittenUnderTheShortRoot) {
  Rsv2010Report report(2010, true);
  XmlTree t = report.Build();
  t.Set(report.Root() + "/СреднесписочнаяЧисленность", "0");
  // Earlier values of the store stay.
  Check(report, t, [](CheckContext& c) { c.PackageFacts->Items("РСВ")->Items("ИНН")->SetAsString("771234567890"); });
  // Asked through Lookup, because reading by Fact could not show that the key is missing.
  for (const char* key : {"ГОД", "КВАРТАЛ", "РЕГНОМЕР", "КПП"}) EXPECT_FALSE(Written(key)) << key;
  EXPECT_EQ(Fact("ИНН")->AsString(), "771234567890");
  EXPECT_EQ(Fact("КоличествоЗЛ")->AsFloat(), 0);
  EXPECT_EQ(Fact("КОРРЕКТИРОВКА")->AsInteger(), 0);
  EXPECT_EQ(Fact("114", "3"), 8100);
  // The payer's ИНН was not read in this call: the rule is an error.
  EXPECT_EQ(TitleFindings(), std::vector<std::string>{"РСВР1 30 ОШИБКА 30 " + kT1});
}

TEST_F(Rsv2010Title, ClosingBalanceAndPayments) {
  struct Line {
    const char* line;
    int column;
    double value;
  };
  struct Case {
    const char* name;
    std::vector<Line> lines;
    std::optional<std::string> quarter;  // PackageFacts["АДВ"]["КВАРТАЛ"]
    double balance3, balance4, paid3, paid4;
  };
  const std::vector<Line> opening = {{"120", 3, 5}, {"100", 3, 7}, {"100", 4, 7}};
  const std::vector<Line> payments = {{"110", 3, 0}, {"114", 3, 0}, {"100", 3, 0}, {"140", 3, 1200}, {"144", 3, 1000}};
  const Case cases[] = {
      {"line 120 in column 3 only", opening, std::nullopt, 0, 7, 8100, 900},
      {"first quarter of the inventory", opening, "1", 7, 7, 8100, 900},
      {"quarter of the inventory not a number", opening, "I", 0, 7, 8100, 900},
      {"negative balance and negative line 150", {payments.begin(), payments.end()}, std::nullopt, -200, 0, 1150, 900},
      {"nothing negative", {{"110", 3, 0}, {"114", 3, 0}, {"140", 3, 1000}, {"144", 3, 1000}}, std::nullopt, 0, 0, 1000,
       900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rsv2010Report report;
    XmlTree t = report.Build();
    for (const Line& l : c.lines) SetS1(t, report, l.line, l.column, l.value);
    if (std::string(c.name).find("line 150") != std::string::npos) SetS1(t, report, "150", 3, -50);
    Check(report, t, [&](CheckContext& cc) {
      // Without a value the key stays unwritten, which is a different case from a quarter that
      // cannot be read as a number, though both end in the same balance.
      if (c.quarter) cc.PackageFacts->Items("АДВ")->Items("КВАРТАЛ")->SetAsString(*c.quarter);
    });
    EXPECT_EQ(Fact("150_1", "3"), c.balance3);
    EXPECT_EQ(Fact("150_1", "4"), c.balance4);
    EXPECT_EQ(Fact("UPLATA", "3"), c.paid3);
    EXPECT_EQ(Fact("UPLATA", "4"), c.paid4);
  }
  // Without section 1 the facts come from zeros.
  Rsv2010Report report;
  XmlTree t = report.Build();
  t.Remove(report.Root() + "/РасчетПоНачисленнымИуплаченнымСтраховымВзносам");
  Check(report, t);
  for (const char* key : {"114", "150_1", "UPLATA"})
    for (const char* c : {"3", "4"}) EXPECT_EQ(Fact(key, c), 0) << key << c;
  EXPECT_EQ(Fact("114")->AsFloat(), 0);
}

TEST_F(Rsv2010Title, AverageHeadcountRule) {
  struct Case {
    const char* name;
    const char* inn;  // nullptr: the report's own
    std::vector<double> line110;  // empty: the report's own
    std::vector<std::string> expected;
  };
  const std::string error = "РСВР1 30 ОШИБКА 30 " + kT1;
  // The rule goes by the sum of columns 3 to 6: 100 and -100 cancel out and file nothing, while a
  // lone 0.01 in column 6 is enough. Twelve characters lower the finding from level 30 to 10,
  // unless they begin with 00; ten characters leave it an error.
  const Case cases[] = {
      {"accruals of the period", nullptr, {}, {error}},
      {"columns that add up to 0", nullptr, {100, -100, 0, 0}, {}},
      {"a kopeck in column 6", nullptr, {0, 0, 0, 0.01}, {error}},
      {"ИНН of a person", "771234567890", {}, {"РСВР1 10 10 " + kT1}},
      {"ИНН of 12 characters beginning 00", "001234567890", {}, {error}},
      {"ИНН of an organisation", "7701000000", {}, {error}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rsv2010Report report;
    XmlTree t = report.Build();
    t.Set(report.Root() + "/СреднесписочнаяЧисленность", "0");
    if (c.inn) t.Set(report.Root() + "/ИНН", c.inn);
    for (std::size_t i = 0; i < c.line110.size(); ++i) SetS1(t, report, "110", static_cast<int>(i) + 3, c.line110[i]);
    Check(report, t);
    EXPECT_EQ(TitleFindings(), c.expected);
  }
}

TEST_F(Rsv2010Title, TariffCodesOfTheTitleAndOfSection2) {
  struct Case {
    const char* name;
    std::vector<const char*> codes;
    const char* title;
    std::vector<std::string> expected;
  };
  // Codes are compared as text, so 1 does not match 01. Three subsections under a wrong title code
  // still give one finding, and without subsections neither rule applies.
  const Case cases[] = {
      {"one subsection, the same code", {"01"}, "01", {}},
      {"one subsection, the code without its zero", {"01"}, "1", {"РСВР2 30 ОШИБКА 30 " + kT2}},
      {"several subsections under 00", {"01", "03"}, "00", {}},
      {"several subsections under 01: once", {"01", "03", "01"}, "01", {"РСВР2 30 ОШИБКА 30 " + kT3}},
      {"no subsection", {}, "01", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rsv2010Report report;
    // The builder starts with a subsection of its own, which would otherwise count as one more
    // code.
    report.subsections.clear();
    for (const char* code : c.codes) report.subsections.push_back(Subsection(code));
    XmlTree t = report.Build();
    t.Set(report.Root() + "/КодУстановленногоТарифа", c.title);
    Check(report, t);
    EXPECT_EQ(TitleFindings(), c.expected);
  }
}

TEST_F(Rsv2010Title, WithoutSection2OnlyItsClosingStepRuns) {
  Rsv2010Report report;
  report.subsections.clear();
  XmlTree t = report.Build();
  Check(report, t);
  // Shows that section 2 was not walked, while the next lines show that the third month's values
  // of section 3 are still set up.
  EXPECT_EQ(ctx->ReportValues->Lookup("241"), nullptr);  // no accumulators
  for (const char* line : {"341", "344", "391", "394"}) EXPECT_NE(ctx->ReportValues->Items(line)->Lookup("6"), nullptr);
  EXPECT_EQ(Value("P", "SUM"), 0);
  // The disabled workers' records of every table count, as section 4 reads them: three of the first
  // and one of another.
  report.disabledWorkers = 3;
  t = report.Build();
  // Adds a second table with one record. Its amount is 0 and it still counts, as the sum is a
  // number of records: 3 + 1 = 4.
  t.Set(report.Root() + "/ОснованияДляПримененияПониженногоТарифа[2]/СведенияДляПримененияПониженногоТарифа/"
                        "СведенияОработникеИнвалиде/СуммыВыплатИвознаграждений/СуммаВсегоСначалаРасчетногоПериода",
        "0");
  Check(report, t);
  EXPECT_EQ(Value("P", "SUM"), 4);
}

// --- Section 2 ---

class Rsv2010Section2 : public Rsv2010Test {};

// Stops just before the reported figure; a test appends that figure and the expected one.
constexpr const char* kRate241 =
    "Неправильный расчет по тарифу: Стр. 241 гр.3= (стр.220гр.3)*тариф для лиц 1966г.р и старше+(стр.221гр.3)*тариф "
    "для лиц 1967г.р и моложе)(значение округляем), текущее значение: ";

TEST_F(Rsv2010Section2, RatesOverThePeriod) {
  struct Case {
    const char* line;
    const char* reported;
    bool files;
  };
  // 241: 100000 * 20 % + 50000 * 14 % = 27000; 244: 150000 * 2 % = 3000.
  const Case cases[] = {{"241", "27003", false}, {"241", "27003.01", true}, {"241", "26996.99", true},
                        {"244", "3003", false},  {"244", "3004", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + c.reported);
    Rsv2010Report report;
    XmlTree t = report.Build();
    SetRow(t, report, c.line, 3, c.reported);
    Check(report, t);
    const auto f = At("РСВР2", std::stoi(c.line), 3);
    ASSERT_EQ(f.size(), c.files ? 1u : 0u);
    if (!c.files) continue;
    EXPECT_EQ(f[0].level, "30");
    // The level is 30 for both lines; only the caption tells the medical line apart.
    EXPECT_EQ(f[0].caption, std::string(c.line) == "244" ? "10" : "30");
    if (std::string(c.line) == "241") {
      // The report writes a decimal point and the finding shows a comma.
      EXPECT_EQ(f[0].text, kRate241 + text::ReplaceAll(c.reported, ".", ",") + ", ожидаемое значение 27000");
    }
    if (std::string(c.line) == "244") {
      EXPECT_EQ(f[0].text,
                "Неправильный расчет по тарифу: Стр. 244 гр.3= (стр.230гр.3)*тариф ТФОМС)(значение округляем), "
                "текущее значение: 3004, ожидаемое значение 3000");
    }
  }
}

TEST_F(Rsv2010Section2, WorkedExampleMonthByMonth) {
  Rsv2010Report report;
  XmlTree t = report.Build();
  Check(report, t);
  ExpectClean();
  EXPECT_EQ(Value("241", "4"), 2700);
  // The third month: 27000 - 18900 - 2700 - 2700.
  SetRow(t, report, "241", 6, "2698");
  // Lowered by the same 2 roubles, which stays within the 3 allowed against 27000, and the period
  // moves together with its month.
  SetRow(t, report, "241", 3, "26998");
  Check(report, t);
  const auto f = At("РСВР2", 241, 6);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].caption, "ОШИБКА 30");
  EXPECT_EQ(f[0].text,
            "Неправильный расчет по тарифу: Стр. 241 гр.6= ((стр.220гр.3 )*тариф для лиц 1966г.р и старше +(стр.221гр.3 "
            ")*тариф для лиц 1967г.р и моложе) – ((стр.220гр.3 - стр.220гр.4 - стр.220гр.5 - стр.220гр.6)*тариф для лиц "
            "1966г.р и старше + (стр.221гр.3 - стр.221гр.4 - стр.221гр.5 - стр.221гр.6)*тариф для лиц 1967г.р и "
            "моложе)(значение округляем) -Стр 241 гр.4-Стр 241 гр.5 Полученный результат округляем, текущее значение: "
            "2698, ожидаемое значение 2700");
}

TEST_F(Rsv2010Section2, MonthTextsNameTheLaterAndEarlierColumns) {
  Rsv2010Report report;
  XmlTree t = report.Build();
  for (const char* line : {"242", "243"}) SetRow(t, report, line, 4, "1");
  SetRow(t, report, "244", 5, "1");
  Check(report, t);
  auto f = At("РСВР2", 242, 4);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].text,
            "Неправильный расчет по тарифу: Стр. 242 гр.4= ((стр.221гр.3 -Стр 221 гр.5-Стр 221 гр.6)*тариф "
            "накопительной части для лиц 1967г.р и моложе) – ((стр.221гр.3 - стр.221гр.4 - стр.221гр.5 - "
            "стр.221гр.6)*тариф для лиц 1967г.р и моложе)(значение округляем)  Полученный результат округляем, текущее "
            "значение: 1, ожидаемое значение 300");
  f = At("РСВР2", 243, 4);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].text,
            "Неправильный расчет по тарифу: Стр. 243 гр.4 = ((стр.230 гр.3 -Стр 230 гр.5-Стр 230 гр.6)* тариф) – "
            "((стр.230гр.3 - стр.230гр.4 - стр.230гр.5 - стр.230гр.6)) * тариф (значение округляем)  Полученный "
            "результат округляем, текущее значение: 1, ожидаемое значение 165");
  f = At("РСВР2", 244, 5);
  ASSERT_EQ(f.size(), 1u);
  // In column 5 the later month 6 is taken off the base, and the earlier month 4 is taken off the
  // result. The two searches cover one part each.
  EXPECT_NE(f[0].text.find("Стр. 244 гр.5 = ((стр.230 гр.3 -Стр 230 гр.6)* тариф)"), std::string::npos) << f[0].text;
  EXPECT_NE(f[0].text.find("(значение округляем) -Стр 244 гр.4 Полученный"), std::string::npos) << f[0].text;
  // The month after a wrong one expects what makes the quarter right.
  EXPECT_EQ(At("РСВР2", 244, 6).size(), 1u);
}

TEST_F(Rsv2010Section2, HalvesOfTheMonthRule) {
  // Line 220 of 100002.5 / 10002.5 / 10000 / 10000: month 1 comes to 21600.5 - 18900 = 2700.5.
  struct Case {
    const char* line;
    int column;
    const char* earlier;  // the first month as reported, for column 5
    const char* reported;
    const char* expected;  // nullptr: no finding
  };
  // Halves go away from zero, and a month may deviate by 1. So 2700.5 becomes 2701: 2700 and 2702
  // pass, 2699 is filed. Rounded to 2700 instead, 2702 would be filed and 2699 would pass. In the
  // same way -1 lets -2 pass and not 1, where 0 would do the opposite.
  const Case cases[] = {
      {"241", 4, nullptr, "2700", nullptr},
      {"241", 4, nullptr, "2702", nullptr},
      {"241", 4, nullptr, "2699", "2701"},
      // Month 2 comes to 5400.5 - 5401: -0.5, away from zero -1.
      {"241", 5, "5401", "-2", nullptr},
      {"241", 5, "5401", "1", "-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + c.reported);
    Rsv2010Report report;
    XmlTree t = report.Build();
    // Period and first month rise by the same 2.5, so the base before the quarter stays 70000 and
    // its contribution 18900.
    SetRow(t, report, "220", 3, "100002.5");
    SetRow(t, report, "220", 4, "10002.5");
    if (c.earlier) SetRow(t, report, c.line, 4, c.earlier);
    SetRow(t, report, c.line, c.column, c.reported);
    Check(report, t);
    const auto f = At("РСВР2", std::stoi(c.line), c.column);
    ASSERT_EQ(f.size(), c.expected ? 1u : 0u);
    if (c.expected) {
      EXPECT_NE(f[0].text.find(std::string(", ожидаемое значение ") + c.expected), std::string::npos) << f[0].text;
    }
  }
  // A medical line rounds with the nudge: 230 of 100025 / 10000 / 10000 / 10000 at 2 % gives a
  // second month of 1800.5 - 1401 - 400 = -0.5, which is 0.
  Rsv2010Report report;
  XmlTree t = report.Build();
  SetRow(t, report, "230", 3, "100025");
  // Leaves 70025 before the quarter; 2 % of that is 1400.5, which the medical rule rounds up to
  // 1401.
  for (int c = 4; c <= 6; ++c) SetRow(t, report, "230", c, "10000");
  SetRow(t, report, "244", 4, "400");
  // 2 is more than 1 away from 0, so the finding is filed and its text shows the expected value.
  SetRow(t, report, "244", 5, "2");
  Check(report, t);
  const auto f = At("РСВР2", 244, 5);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_NE(f[0].text.find(", ожидаемое значение 0"), std::string::npos) << f[0].text;
}

TEST_F(Rsv2010Section2, RowIdentities) {
  struct Case {
    const char* value202;
    bool files;
  };
  // 60 + 40.0005 misses 100 by 0.0005 and passes; 60 + 40.002 misses it by 0.002 and is filed.
  for (const Case& c : {Case{"40.0005", false}, Case{"40.002", true}}) {
    SCOPED_TRACE(c.value202);
    Rsv2010Report report;
    XmlTree t = report.Build();
    SetRow(t, report, "200", 4, "100");
    SetRow(t, report, "201", 4, "60");
    SetRow(t, report, "202", 4, c.value202);
    Check(report, t);
    const auto f = At("РСВР2", 200, 4);
    ASSERT_EQ(f.size(), c.files ? 1u : 0u);
    if (c.files) {
      EXPECT_EQ(f[0].text, "Значение показателя строки 200 графы 4 должно быть равно сумме 4 графы строк: 201 и 202");
    }
  }
  Rsv2010Report report;
  XmlTree t = report.Build();
  // One rouble above the builder's 5000, while the lines it is derived from stay unchanged.
  SetRow(t, report, "221", 5, "5001");
  Check(report, t);
  const auto f = At("РСВР2", 221, 5);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].text, "Значение показателя строки 221 графы 5 должно быть равно разности 5 графы строк: 202, 212, 215, 218");
}

TEST_F(Rsv2010Section2, MonthsAboveThePeriod) {
  const std::string text243 = "Сумма граф 4, 5, 6 в строке 243 не должна превышать показателя в графе 3 данной строки";
  struct Case {
    const char* line;
    const char* period;
    std::vector<const char*> months;
    bool files;
    bool readerFiles;  // the row reader's own rule (tolerance 0.001)
  };
  const Case cases[] = {
      {"243", "495", {"165", "165", "165.01"}, true, true},
      {"243", "495", {"165", "165", "165.0005"}, true, false},
      {"243", "6.60", {"1.10", "2.20", "3.30"}, false, false},
      {"243", "600000.60", {"100000.10", "200000.20", "300000.30"}, false, false},
      {"244", "900", {"300", "300", "300.01"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " " + c.period + " " + c.months[2]);
    Rsv2010Report report;
    XmlTree t = report.Build();
    SetRow(t, report, c.line, 3, c.period);
    for (int m = 0; m < 3; ++m) SetRow(t, report, c.line, m + 4, c.months[m]);
    Check(report, t);
    int step6 = 0;
    // Other rules can file on the same cell, so findings are counted by how their text begins.
    for (const Filed& f : At("РСВР2", std::stoi(c.line), 3))
      step6 += f.text.rfind("Сумма граф 4, 5, 6", 0) == 0 ? 1 : 0;
    EXPECT_EQ(step6, c.files ? 1 : 0);
    EXPECT_EQ(At("РСВР1", std::stoi(c.line), 3).size(), c.readerFiles ? 1u : 0u);
    if (c.files) {
      const auto f = At("РСВР2", 243, 3);
      EXPECT_EQ(f.back().text, text243);
      EXPECT_EQ(f.back().caption, "ОШИБКА 30");
    }
  }
}

TEST_F(Rsv2010Section2, TwoSubsectionsAddUp) {
  Rsv2010Report report;
  Rsv2010Subsection disabledOrg = Subsection("03");
  // The period comes first, then the three months. Only the older group changes; the younger one
  // keeps 50000 and 5000 a month.
  disabledOrg.bases.older = {200000, 20000, 20000, 20000};
  report.subsections.push_back(disabledOrg);
  Check(report);
  ExpectClean();
  // 241: 27000 + 200000 * 14 % + 50000 * 8 %.
  EXPECT_EQ(Value("241", "3", "sum"), 27000 + 28000 + 4000);
  // Month 1 of the second subsection: 20000 * 14 % = 2800 and 5000 * 8 % = 400.
  EXPECT_EQ(Value("241", "4", "sum"), 2700 + 2800 + 400);
  // The tariff code decides where amounts go: code 01 feeds the 200 facts with 100000 + 50000, and
  // code 03 feeds the 300 facts with 200000 + 50000.
  EXPECT_EQ(Fact("200")->AsFloat(), 150000);
  EXPECT_EQ(Fact("300")->AsFloat(), 250000);
  EXPECT_EQ(Fact("200SVERKA")->AsFloat(), 150000);
  EXPECT_EQ(Fact("220SVERKA")->AsFloat(), 150000);
  EXPECT_EQ(Fact("320SVERKA")->AsFloat(), 250000);
  EXPECT_EQ(Fact("210")->AsFloat(), 0);
  EXPECT_EQ(Value("220", "3"), 200000);  // the last subsection's rows
}

TEST_F(Rsv2010Section2, TariffCodeWithoutItsZero) {
  Rsv2010Report report;
  report.subsections = {Subsection("03")};
  XmlTree t = report.Build();
  t.Set(report.Subsection(0) + "/КодТарифа", "3");
  // The title gets the same spelling, so the two codes still match as text.
  t.Set(report.Root() + "/КодУстановленногоТарифа", "3");
  Check(report, t);
  // The amounts are filed as for code 03, although the rates are looked up by the code as written.
  EXPECT_EQ(Fact("300")->AsFloat(), 150000);
  EXPECT_EQ(ctx->PackageFacts->Items("РСВ")->Lookup("200"), nullptr);
  // No rates under the key "3": every accrual is expected to be 0.
  const auto f = At("РСВР2", 241, 3);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_NE(f[0].text.find("ожидаемое значение 0"), std::string::npos);
}

TEST_F(Rsv2010Section2, ContributionsBeyond32Bits) {
  Rsv2010Report report;
  // 14e9 * 20 % = 2.8e9 a month, above 2147483647, the largest signed 32-bit value. Rounding
  // through such an integer would spoil the expected value and the report would no longer be
  // clean.
  report.subsections[0].bases.older = {56e9, 14e9, 14e9, 14e9};
  report.subsections[0].bases.younger = {0, 0, 0, 0};
  Check(report);
  ExpectClean();
  EXPECT_EQ(Value("241", "4"), 2.8e9);
}

}  // namespace
}  // namespace rovlak::calc::rsv2010
