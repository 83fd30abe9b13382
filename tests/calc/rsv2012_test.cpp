// The 2012-2013 calculation check on the fixture builder's reports: its schema, the title and
// section-1 facts, the section-2.1 passes, and a clean report of each format filing nothing.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/xml/xml.h"
#include "tests/calc/Rsv2012Check.h"

namespace rovlak::calc::rsv2012 {
namespace {

// The number in front is the level of the finding, which TitleFindings puts before the text with a
// blank. The comparison is exact, so the doubled blanks inside the text have to stay as they are.
const std::string kT1 =
    "30 Элемент «Телефон»  должен состоять только  из арабских цифр, максимальная допустимая длинна 15 знаков."
    "Допускается указание знаков «правая круглая скобка», «левая круглая скобка» , «дефис» (короткое тире, длинное "
    "тире не допускается)  и  «пробел».";
const std::string kT2 = "10 Элемент «Количество застрахованных лиц» должен быть больше  нуля";
const std::string kT3 = "10 Элемент «Среднесписочная численность» должен быть больше нуля";
// This one carries no level because the same text is filed at level 30 or 10 depending on the
// payer; the test that uses it puts the level in front.
const std::string kT4 =
    "Если хотя бы одна графа строки 110 больше нуля, то среднесписочная численность не может равняться нулю";

// Both formats are filled with the optional sections as well, so a rule that fires on good data
// shows up here whichever section it reads. Each finding is reported as a failure of its own with
// its group, line and column, which tells more than a bare count.
TEST_F(Rsv2012Check, CleanReportsFileNothing) {
  for (int year : {2013, 2012}) {
    Rsv2012Report report(year);
    report.subsections.push_back(Subsection("52", {200000, 20000, 30000, 40000}, {100000, 10000, 10000, 10000}, {5, 5, 5, 5}));
    report.subsections.push_back(Subsection("03", {100000, 10000, 20000, 30000}, {50000, 5000, 5000, 5000}, {2, 2, 2, 2}));
    report.tariff22.emplace();
    report.tariff23.emplace();
    report.everySection3 = true;
    Check(report, report.Build());
    for (const Filed& f : Findings()) ADD_FAILURE() << year << " " << f.group << " " << f.line << ":" << f.column << " " << f.text;
    EXPECT_EQ(ctx->CurrentTariffCode, "01");
    // Two subsections are pushed above and the builder's report starts with one, which makes
    // three.
    EXPECT_EQ(Fact("TARIFSCNT")->AsInteger(), 3);
  }
}

// Each case changes one title element of an otherwise clean report and compares the whole list of
// title findings, so an extra finding fails as much as a missing one. An empty telephone is
// accepted, while a removed count or headcount is treated like 0 and gets the same finding.
TEST_F(Rsv2012Check, TitleFactsAndRules) {
  struct Case {
    const char* name;
    const char* element;  // under the root
    const char* text;     // nullptr: removed
    std::vector<std::string> findings;
  };
  const Case cases[] = {
      {"telephone of digits, blanks, hyphens, parentheses", "Телефон", "8 (495) 123-45-67", {}},
      {"telephone with a plus", "Телефон", "+74951234567", {kT1}},
      {"telephone with a letter", "Телефон", "8495А", {kT1}},
      {"empty telephone", "Телефон", "", {}},
      {"count of insured 0", "КоличествоЗЛ", "0", {kT2}},
      {"count of insured missing", "КоличествоЗЛ", nullptr, {kT2}},
      {"count of insured negative", "КоличествоЗЛ", "-1", {kT2}},
      {"count of insured 1", "КоличествоЗЛ", "1", {}},
      {"average headcount 0", "СреднесписочнаяЧисленность", "0", {kT3}},
      {"average headcount missing", "СреднесписочнаяЧисленность", nullptr, {kT3}},
  };
  for (const Case& c : cases) {
    CheckWithTitle(c.element, c.text);
    EXPECT_EQ(TitleFindings(), c.findings) << c.name;
  }
}

// Shows which title fields are kept as text and which as numbers. The period keeps its leading
// zero, "06", but the correction number "001" reads back as "1", and letters or a missing element
// give "0". A missing text field reads back empty, and the blanks around " Л " are dropped.
TEST_F(Rsv2012Check, TitleFactsAsStored) {
  struct Case {
    const char* element;
    const char* text;  // nullptr: removed
    const char* key;
    const char* stored;  // as AsString reads it
  };
  const Case cases[] = {
      {"КалендарныйГод", "2013", "ГОД", "2013"},
      {"КалендарныйГод", nullptr, "ГОД", ""},
      {"КодОтчетногоПериода", "06", "КВАРТАЛ", "06"},
      {"КодОтчетногоПериода", nullptr, "КВАРТАЛ", ""},
      {"НомерКорректировки", "001", "КОРРЕКТИРОВКА", "1"},
      {"НомерКорректировки", "000", "КОРРЕКТИРОВКА", "0"},
      {"НомерКорректировки", "АБВ", "КОРРЕКТИРОВКА", "0"},
      {"НомерКорректировки", nullptr, "КОРРЕКТИРОВКА", "0"},
      {"ПрекращениеДеятельности", " Л ", "ЛИКВИДАЦИЯ", "Л"},
      {"КоличествоЗЛ", "12", "КоличествоЗЛ", "12"},
      {"КоличествоЗЛ", nullptr, "КоличествоЗЛ", "0"},
      {"РегистрационныйНомерЗЮК", "077-001-000002", "РЕГНОМЕР", "077-001-000002"},
      {"ИНН", "7701000001", "ИНН", "7701000001"},
      {"КПП", nullptr, "КПП", ""},
  };
  for (const Case& c : cases) {
    CheckWithTitle(c.element, c.text);
    EXPECT_EQ(Fact(c.key)->AsString(), c.stored) << c.element << " " << (c.text ? c.text : "(none)");
  }
  // The headcount is read from the ТИТУЛ row through Value, not as a fact of its own, so it can't
  // be a case of the table above.
  Rsv2012Report report(2013);
  XmlTree t = report.Build();
  t.Set(report.Root() + "/СреднесписочнаяЧисленность", "7");
  Check(report, t);
  EXPECT_EQ(Value("ТИТУЛ", "СрСпЧисл"), 7);
}

TEST_F(Rsv2012Check, Line110HeadcountRuleOf2012ByPayerKind) {
  struct Case {
    const char* inn;
    bool line110;
    const char* level;  // nullptr: no finding
  };
  const Case cases[] = {
      {"7701000000", true, "30"},
      {"770100000000", true, "10"},
      {"007701000000", true, "30"},
      {"770100000000", false, nullptr},
  };
  for (const Case& c : cases) {
    Rsv2012Report report(2012);
    if (!c.line110) report.subsections.clear();
    XmlTree t = report.Build();
    t.Set(report.Root() + "/ИНН", c.inn);
    t.Set(report.Root() + "/СреднесписочнаяЧисленность", "0");
    Check(report, t);
    const auto found = TitleFindings();
    if (!c.level) {
      EXPECT_TRUE(found.empty()) << c.inn;
      continue;
    }
    // Exactly one finding also means that the general text kT3 is not filed beside this one for
    // 2012. The assertion is fatal because the next lines index the first element.
    ASSERT_EQ(found.size(), 1u) << c.inn;
    EXPECT_EQ(found[0], std::string(c.level) + " " + kT4) << c.inn;
    // Findings holds the findings of all groups, so this also expects the title finding to be the
    // first one filed. Only level 30 has a worded caption; level 10 shows its bare number.
    EXPECT_EQ(Findings()[0].caption, std::string(c.level) == "30" ? "ОШИБКА 30" : "10");
  }
}

TEST_F(Rsv2012Check, Section1FactsForThePackageCheck) {
  struct Case {
    const char* name;
    const char* period;
    double l100, l110, l114, l120, l140, l144, l150;
    double opening, paid;
  };
  const Case cases[] = {
      {"half year", "06", 1000, 500, 150, 0, 1200, 300, 0, 450, 300},
      {"additional accrual", "06", 1000, 500, 150, 10, 1200, 300, 0, 0, 300},
      {"overpaid at both ends", "06", -200, 500, 500, 0, 300, 300, -50, -200, 450},
      {"first quarter", "03", 1000, 500, 150, 10, 1200, 300, 0, 1000, 300},
  };
  for (const Case& c : cases) {
    Rsv2012Report report(2013);
    report.period = c.period;
    XmlTree t = report.Build();
    const auto set = [&](const char* line, double v) {
      t.Set(report.Section1(line) + "/ОПСстраховаяЧасть", std::to_string(v));
    };
    set("100", c.l100);
    set("110", c.l110);
    set("114", c.l114);
    set("120", c.l120);
    set("140", c.l140);
    set("144", c.l144);
    set("150", c.l150);
    t.Set(report.Section1("114") + "/ОПСнакопительнаяЧасть", "25");
    Check(report, t);
    EXPECT_EQ(Fact("150_1")->Items("3")->AsFloat(), c.opening) << c.name;
    EXPECT_EQ(Fact("UPLATA")->Items("3")->AsFloat(), c.paid) << c.name;
    EXPECT_EQ(Fact("114")->AsFloat(), c.l114 + 25) << c.name;
    EXPECT_EQ(Fact("114")->Items("4")->AsFloat(), 25) << c.name;
    EXPECT_EQ(Fact("120")->Items("3")->AsFloat(), c.l120) << c.name;
  }
}

// Section 2.1 on both formats: groups by tariff code, running totals, flags.
class Section21Test : public Rsv2012Check, public ::testing::WithParamInterface<int> {};

TEST_P(Section21Test, GroupsTotalsAndFlags) {
  const int year = GetParam();
  const bool months = year == 2013;  // 2013 adds columns 4 to 6 to the group sums, 2012 column 3
  // Rates used only for the subsection with code 1; the other codes keep the default rates of the
  // builder.
  const test::TariffRates other{10, 5, 5, 1};
  struct Case {
    const char* name;
    std::vector<std::string> codes;
    double nr, notNr;  // line 201 group sums, with each subsection's line 201 = 600000 / 100000 x 3
  };
  // What one subsection adds to its group: three months of 100000 in 2013, the 600000 of column 3
  // in 2012. Codes 01 and 52 go to NR, and 03, 06 and 1 to NotNR, so "01 and 52" expects 600000 in
  // 2013 and 1200000 in 2012.
  const double one = months ? 300000 : 600000;
  const Case cases[] = {
      {"one subsection 01", {"01"}, one, 0},
      {"one subsection 03", {"03"}, 0, one},
      {"01 and 52", {"01", "52"}, 2 * one, 0},
      {"a code 1", {"1"}, 0, one},
      {"01 and 06", {"01", "06"}, one, one},
  };
  for (const Case& c : cases) {
    Rsv2012Report report(year);
    // The builder's own subsection is dropped so that the groups hold nothing but the codes of the
    // case.
    report.subsections.clear();
    for (const auto& code : c.codes) {
      test::Rsv2012Subsection s;
      s.code = code;
      if (code == "1") s.rates = other;
      report.subsections.push_back(s);
    }
    Check(report, report.Build());
    EXPECT_EQ(Value("201", "NR"), c.nr) << year << " " << c.name;
    EXPECT_EQ(Value("201", "NotNR"), c.notNr) << year << " " << c.name;
    EXPECT_EQ(Fact("TARIFSCNT")->AsInteger(), static_cast<int>(c.codes.size()));
    // The value is "01" even when the only subsection has code 03 or 1, so it can't be taken for
    // the code of a subsection in the report.
    EXPECT_EQ(ctx->CurrentTariffCode, "01") << c.name;
    // The running total of a column takes in all subsections regardless of group, and column 3 is
    // the same in both formats.
    EXPECT_EQ(Value("201", "3", "sum"), 600000.0 * c.codes.size()) << c.name;
    if (months) {
      // Each flag is true when the opposite group is empty: ALL_LGOT when nothing fell into NR,
      // ALL_NOT_LGOT when nothing fell into NotNR.
      EXPECT_EQ(ctx->ReportValues->Items("ALL_LGOT")->AsBoolean(), c.nr == 0) << c.name;
      EXPECT_EQ(ctx->ReportValues->Items("ALL_NOT_LGOT")->AsBoolean(), c.notNr == 0) << c.name;
    } else {
      // The 2012 pass does not set the flag at all, so its presence is tested, not its value.
      EXPECT_FALSE(ctx->ReportValues->Lookup("ALL_LGOT")) << c.name;
    }
  }
}

TEST_P(Section21Test, NoSubsection) {
  Rsv2012Report report(GetParam());
  report.subsections.clear();
  XmlTree t = report.Build();
  // The 2013 format wraps its subsections in one section 2 element. It is put in place here so
  // that the pass meets a section with nothing inside.
  if (GetParam() == 2013) t.Ensure(report.Root() + "/Раздел2РасчетПоТарифуДопТарифу");
  Check(report, t);
  EXPECT_EQ(Fact("TARIFSCNT")->AsInteger(), 0);
  EXPECT_EQ(ctx->CurrentTariffCode, "00");
  if (GetParam() == 2013) {
    // With no subsection both groups are empty, so both flags hold at once; neither proves that a
    // subsection of its kind exists.
    EXPECT_TRUE(ctx->ReportValues->Items("ALL_LGOT")->AsBoolean());
    EXPECT_TRUE(ctx->ReportValues->Items("ALL_NOT_LGOT")->AsBoolean());
  }
}

// Value without a third argument reads the row as the last subsection left it, and "sum" reads the
// running total. A row or column missing from the second subsection must therefore read 0, not the
// first one's amount.
TEST_P(Section21Test, RowsOfOneSubsectionDoNotSurviveIntoTheNext) {
  Rsv2012Report report(GetParam());
  report.subsections.push_back(Subsection("52", {200000, 20000, 30000, 40000}, {100000, 10000, 10000, 10000}, {5, 5, 5, 5}));
  XmlTree t = report.Build();
  // Row counts subsections from zero, so 1 is the one with code 52 pushed above.
  t.Remove(report.Row(1, "201"));
  t.Remove(report.Row(1, "240") + "/" + Rsv2012Report::SumColumn(5));
  Check(report, t);
  EXPECT_EQ(Value("201", "3"), 0);
  EXPECT_EQ(Value("240", "4"), 20000);
  EXPECT_EQ(Value("240", "5"), 0);
  // 100000 from the first subsection plus 20000 from the second: the removed column 5 does not
  // disturb its neighbour.
  EXPECT_EQ(Value("240", "4", "sum"), 120000);
}

// A finding does not take the amount out of the totals: the negative month is reported and still
// added, which leaves 50000 - 100 + 50000 = 99900 in the 2013 group sum.
TEST_P(Section21Test, NegativeMonthIsFiledAndStillCounted) {
  Rsv2012Report report(GetParam());
  XmlTree t = report.Build();
  t.Set(report.Row(0, "202") + "/" + Rsv2012Report::SumColumn(5), "-100");
  Check(report, t);
  bool filed = false;
  // The negative amount may set off other rules too, so the expected finding is searched for and
  // the rest of the list is left open.
  for (const Filed& f : Findings())
    filed |= f.group == "РСВР1" && f.line == 202 && f.column == 5 &&
             f.text == "Значение строки 202 графы 5 не должно быть меньше нуля";
  EXPECT_TRUE(filed);
  EXPECT_EQ(Value("202", "5", "sum"), -100);
  if (GetParam() == 2013) {
    EXPECT_EQ(Value("202", "NR"), 50000 + -100 + 50000);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, Section21Test, ::testing::Values(2013, 2012));

// A schema that does not compile would stop every report that names it.
TEST(ShippedSchemas, EveryOneCompiles) {
  // The directory is read at run time, so a newly added schema is covered without a change here.
  // The expectation is not fatal, and one bad schema does not hide the next.
  for (const auto& entry : std::filesystem::directory_iterator(std::string(ROVLAK_SOURCE_DIR) + "/schema")) {
    if (entry.path().extension() != ".xsd") continue;
    EXPECT_NO_THROW(xml::Schema{entry.path().string()}) << entry.path();
  }
}

// The schema of both formats accepts the builder's reports; a broken structure is refused with a
// blocking error, a value outside its limits only with a facet error.
TEST(Rsv2012Schema, AcceptsCleanReportsAndRefusesBrokenOnes) {
  const xml::Schema schema(std::string(ROVLAK_SOURCE_DIR) + "/schema/РСВ.xsd");
  // The tree is written out and parsed again, so validation sees the document as a reader of the
  // file would. The load uses EXPECT because a fatal assertion can't stand in a lambda that
  // returns a value.
  const auto errors = [&](const XmlTree& t) {
    xml::Document d;
    EXPECT_TRUE(d.LoadXml(t.Xml()));
    return xml::Validate(schema, d);
  };
  // One error with a code other than the facet code is enough to block; a list of facet errors
  // alone, or an empty list, does not.
  const auto blocking = [](const std::vector<xml::ValidationError>& e) {
    for (const auto& x : e)
      if (x.code != xml::kFacetErrorCode) return true;
    return false;
  };
  for (int year : {2013, 2012}) {
    Rsv2012Report report(year);
    report.subsections.push_back(Subsection("03", {100000, 10000, 10000, 10000}, {0, 0, 0, 0}, {1, 1, 1, 1}));
    report.tariff22.emplace();
    report.tariff23.emplace();
    report.everySection3 = true;
    const XmlTree clean = report.Build();
    // A clean report must have no error of any kind, facet errors included, otherwise the cases
    // below would start from a faulty base.
    for (const auto& e : errors(clean)) ADD_FAILURE() << year << " " << e.xpath << " " << e.reason;

    struct Case {
      const char* name;
      // A plain function pointer: the lambdas in the table capture nothing and get the report, for
      // its paths, and the tree to change as arguments.
      void (*change)(const Rsv2012Report&, XmlTree&);
      bool refused;  // with a blocking error; else facet errors only, or none
    };
    const Case cases[] = {
        {"negative amount",
         [](const Rsv2012Report& r, XmlTree& t) { t.Set(r.Row(0, "250") + "/СуммаПоследние1месяц", "-5.5"); }, false},
        {"year of two digits", [](const Rsv2012Report& r, XmlTree& t) { t.Set(r.Root() + "/КалендарныйГод", "13"); },
         false},
        {"no year", [](const Rsv2012Report& r, XmlTree& t) { t.Remove(r.Root() + "/КалендарныйГод"); }, false},
        {"title out of order", [](const Rsv2012Report& r, XmlTree& t) { t.Set(r.Root() + "/РегистрационныйНомерЗЮК[2]", "077-001-000001"); }, true},
        {"subsection without tariff code",
         [](const Rsv2012Report& r, XmlTree& t) { t.Remove(r.Subsection(0) + "/КодТарифа"); }, true},
        {"unknown element", [](const Rsv2012Report& r, XmlTree& t) { t.Set(r.Root() + "/Лишний", "1"); }, true},
        {"second section 5 without rows",
         [](const Rsv2012Report& r, XmlTree& t) {
           // Positions in these paths count from one, unlike the index given to Row and
           // Subsection. The first element is ensured before the second so that two stand side by
           // side.
           t.Ensure(r.Root() + "/Раздел5СведенияОВыплатахВпользуОбучающихся[1]");
           t.Ensure(r.Root() + "/Раздел5СведенияОВыплатахВпользуОбучающихся[2]");
         },
         false},
    };
    for (const Case& c : cases) {
      // Each case changes its own copy, so the broken structure of one does not carry over to the
      // next.
      XmlTree t = clean;
      c.change(report, t);
      EXPECT_EQ(blocking(errors(t)), c.refused) << year << " " << c.name;
    }
  }
}

// What the check reads one of stands once: a second one beside it would go unread. Each copy is
// refused where it stands. What the check reads over every element repeats: the 2012 section 2, one
// element per tariff, sections 4 and 5 and subsections 3.1 and 3.5, whose rows are read over all
// their elements.
TEST(Rsv2012Schema, WhatTheFormHasOnceStandsOnce) {
  const xml::Schema schema(std::string(ROVLAK_SOURCE_DIR) + "/schema/РСВ.xsd");
  struct Case {
    int year;
    const char* parent;  // under the report root, "" for the root itself
    const char* element;
    bool refused;
  } const cases[] = {
      {2013, "", "Раздел2РасчетПоТарифуДопТарифу", true},
      {2013, "Раздел2РасчетПоТарифуДопТарифу", "Раздел2_2_РасчетСВпоДопТарифуЧ_1", true},
      {2013, "Раздел2РасчетПоТарифуДопТарифу", "Раздел2_3_РасчетСВпоДопТарифуЧ_2", true},
      {2012, "", "Раздел2РасчетПоТарифу", false},
      {2013, "", "Раздел3РасчетНаПравоПримененияПониженногоТарифа", true},
      {2013, "Раздел3РасчетНаПравоПримененияПониженногоТарифа", "Раздел3_1_СведенияДляПримененияПониженногоТарифа",
       false},
      {2012, "Раздел3РасчетНаПравоПримененияПониженногоТарифа",
       "Раздел3_1_СведенияДляПримененияПониженногоТарифа_ФЛ_Инвалиду", false},
      {2013, "Раздел3РасчетНаПравоПримененияПониженногоТарифа", "Раздел3_5_ДляОрганизацийСМИ", false},
      {2013, "Раздел3РасчетНаПравоПримененияПониженногоТарифа", "Раздел3_6_ДляОрганизацийПрименяющихУСН", true},
      {2012, "Раздел3РасчетНаПравоПримененияПониженногоТарифа", "Раздел3_8_ДляОрганизацийОказывающихИнжиниринговыеУслуги",
       true},
      {2012, "", "Раздел4СуммыДоначисленныхСтраховыхВзносов", false},
      {2013, "", "Раздел4СуммыДоначисленныхСтраховыхВзносов", false},
      {2012, "", "Раздел5СведенияОВыплатахВпользуОбучающихся", false},
      {2013, "", "Раздел5СведенияОВыплатахВпользуОбучающихся", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + " " + c.element);
    Rsv2012Report report(c.year);
    // The report is filled with all the sections named in the table, since the element to be
    // doubled has to exist before it can be copied. Sections 2.2 and 2.3 are added for 2013 only,
    // where the table names them.
    report.subsections.push_back(Subsection("03", {100000, 10000, 10000, 10000}, {0, 0, 0, 0}, {1, 1, 1, 1}));
    if (c.year == 2013) report.tariff22.emplace(), report.tariff23.emplace();
    report.everySection3 = true;
    report.section4 = true;
    report.students = 1;
    XmlTree t = report.Build();
    const std::string parent = report.Root() + (*c.parent ? std::string("/") + c.parent : "");
    const std::string first = parent + "/" + c.element;
    // The element is copied by value before the tree changes. The copy then fills the new
    // neighbour, so the second element has the same valid content as the first and only its
    // repetition can be refused.
    const test::XmlElement copy = t.At(first);
    t.InsertAfter(first, c.element);
    t.At(first + "[2]") = copy;
    xml::Document d;
    ASSERT_TRUE(d.LoadXml(t.Xml()));
    bool refused = false;
    // Only an error that names this element as not expected counts; other errors are passed over.
    // The match rests on the Russian wording of the validator's message, so a change of that
    // wording has to be followed here, or the cases that expect acceptance would pass without
    // testing anything.
    for (const auto& e : xml::Validate(schema, d))
      refused |= e.reason.find("'" + std::string(c.element) + "' не ожидается") != std::string::npos;
    EXPECT_EQ(refused, c.refused);
  }
}

}  // namespace
}  // namespace rovlak::calc::rsv2012
