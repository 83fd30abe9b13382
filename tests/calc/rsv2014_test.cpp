// The 2014 calculation check: the steps of the 2015 check on the 2014 profile (its element names,
// its title rule for the reports of 2015, its section-2.1 rows and tariff rules), on the
// generator's packages.
#include <functional>
#include <string>
#include <vector>

#include "tests/calc/Rsv2014Check.h"

namespace rovlak::test {
namespace {

using Texts = std::vector<std::string>;
using List = Rsv2014Package::List;

constexpr const char* kSection3 = "Раздел3РасчетНаПравоПримененияПониженногоТарифа2014";
constexpr const char* k31 = "Раздел3_1_ДляОбщественныхОрганизацийИнвалидов";
constexpr const char* k32 = "Раздел3_2_ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов";
constexpr const char* k33 = "Раздел3_3_ДляОрганизацийИТ";
constexpr const char* k34 = "Раздел3_4_ДляОрганизацийСМИ";

const std::string kQuarterOnly = "Начиная с полугодия 2015 года отчет должен представляться по формату 2015 года.";

// A section 3 with these subsections, empty, under the 2014 element or another, in place of the
// one the generator writes for the reduced tariffs.
std::function<void(Rsv2014Package&)> Section3(std::vector<std::string> subsections, const char* element = kSection3) {
  return [=](Rsv2014Package& p) {
    const std::string root = p.Root();
    p.Change([=](XmlTree& t) {
      std::vector<XmlElement>& children = Pack(t).At(root).Children();
      std::erase_if(children, [](const XmlElement& e) { return e.Name() == kSection3; });
      XmlElement s3(element);
      for (const std::string& s : subsections) s3.Add(s);
      children.push_back(std::move(s3));
    });
  };
}

// The findings of section 2.1, without those of the section-3 step on the subsections.
std::vector<Finding> OfSection2(std::vector<Finding> found) {
  std::erase_if(found, [](const Finding& f) { return f.group != "РСВР2"; });
  return found;
}

Rsv2014Package Calc2014(const char* year = "2014", const char* period = "0") {
  Rsv2014Package p(2014);
  p.CalcPeriod(year, period);
  return p;
}

int Count(const std::vector<Finding>& found, const std::string& text) {
  int n = 0;
  for (const Finding& f : found) n += f.text == text;
  return n;
}

// The clean reports of the year 2014 and of the first quarter of 2015; the medical accruals stand
// under "215", the medical persons under " 215 ", read from 2015 on.
TEST_F(Rsv2014Check, CleanReportsOf2014AndOfTheFirstQuarterOf2015) {
  for (const char* year : {"2014", "2015"}) {
    SCOPED_TRACE(year);
    Rsv2014Package p = Calc2014(year, year == std::string("2014") ? "0" : "3");
    p.TariffCodes({"01", "52", "53"});
    ctx.CurrentTariffCode = "07";
    EXPECT_EQ(TextsOf(Check(p)), Texts{});
    EXPECT_EQ(ctx.CurrentTariffCode, "00");
    EXPECT_EQ(Fact("ГОД")->AsString(), year);
    EXPECT_EQ(Fact("ТАРИФЫ")->AsString(), "01,52,53");
    EXPECT_EQ(Value("215", "3"), p.Figures(2, "215")[0] / 100.0);
    EXPECT_GT(Value("215", "3"), 0);
    EXPECT_EQ(static_cast<bool>(ctx.ReportValues->Lookup(" 215 ")), year == std::string("2015"));
  }
  EXPECT_EQ(Value(" 215 ", "3"), 1);
}

// Section 3 is read under the 2014 element alone: under the 2015 name it is not there, so line 334
// is not read and tariff 03 asks for it.
TEST_F(Rsv2014Check, Section3UnderThe2015NameIsNotRead) {
  for (const char* element : {kSection3, "Раздел3РасчетНаПравоПримененияПониженногоТарифа2015"}) {
    SCOPED_TRACE(element);
    Rsv2014Package p = Calc2014();
    p.TariffCodes({"03"});
    Section3({k32}, element)(p);
    const bool read = element == std::string(kSection3);
    const std::vector<Finding> found = Check(p);
    EXPECT_EQ(TextsOf(OfSection2(found)),
              read ? Texts{} : Texts{"Если указан код тарифа 03, то возможно должен быть заполнен и раздел 3.1, либо 3.2"});
    // Under the 2015 name the section-3 step finds nothing to check; its empty 3.2 has no staff.
    EXPECT_EQ(found.size(), read ? 8u : 1u) << Dump(found);
    EXPECT_EQ(static_cast<bool>(ctx.ReportValues->Lookup("334")), read);
  }
}

TEST_F(Rsv2014Check, AReportOf2015InThe2014FormatIsForTheFirstQuarterOnly) {
  struct Case {
    const char* year;
    const char* period;  // nullptr: no period code
    int found;
  };
  const Case cases[] = {
      {"2015", "3", 0}, {"2015", "6", 1}, {"2015", "0", 1}, {"2015", nullptr, 1}, {"2015", "03", 1},
      {"2014", "6", 0}, {"2014", "0", 0}, {"2016", "3", 0}, {"2016", "9", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.year) + " " + (c.period ? c.period : "none"));
    Rsv2014Package p = Calc2014(c.year, "3");
    if (c.period) {
      p.Set(p.Root() + "/КодОтчетногоПериода", c.period);
    } else {
      p.Remove(p.Root() + "/КодОтчетногоПериода");
    }
    const std::vector<Finding> found = Check(p);
    EXPECT_EQ(Count(found, kQuarterOnly), c.found) << Dump(found);
    for (const Finding& f : found) {
      if (f.text != kQuarterOnly) continue;
      EXPECT_EQ(f.group, "РСВР1");
      EXPECT_EQ(f.caption, "30");
      EXPECT_EQ(f.level, "30");
      EXPECT_EQ(f.line, 0);
    }
    if (c.period && std::string(c.period) == "03") {
      EXPECT_EQ(Fact("КАЛЕНДАРНЫЙ_КВАРТАЛ")->AsInteger(), 1);
    }
  }
}

TEST_F(Rsv2014Check, TariffCodesAgainstThe2014Section3) {
  struct Case {
    const char* what;
    const char* year;
    const char* code;
    std::vector<std::string> subsections;  // of section 3
    Texts texts;
  };
  const Case cases[] = {
      {"03 with 3.2 alone", "2014", "03", {k32}, {}},
      {"03 with 3.1 alone", "2014", "03", {k31}, {}},
      {"03 with neither", "2014", "03", {k33}, {"Если указан код тарифа 03, то возможно должен быть заполнен и раздел 3.1, либо 3.2"}},
      {"09 without 3.4", "2014", "09", {}, {"Если указан код тарифа 09, то должен быть заполнен раздел 3.4"}},
      {"09 with 3.4", "2014", "09", {k34}, {}},
      {"06 without 3.3 in 2014", "2014", "06", {}, {"Если указан код тарифа 06, то должен быть заполнен раздел 3.3"}},
      {"07 without 3.5 in 2014", "2014", "07", {}, {"Если указан код тарифа 07, то должен быть заполнен раздел 3.5"}},
      {"12 without 3.6 in 2014", "2014", "12", {}, {"Если указан код тарифа 12, то должен быть заполнен раздел 3.6"}},
      {"09 from 2015 is abolished, nothing asked of section 3", "2015", "09", {},
       {"Указанный код тарифа (09) отменен с 01.01.2015 года"}},
      {"03 from 2015 is abolished", "2015", "03", {}, {"Указанный код тарифа (03) отменен с 01.01.2015 года"}},
      {"06 without 3.3 in 2015 names the printed 3.1", "2015", "06", {},
       {"Если указан код тарифа 06, то должен быть заполнен раздел 3.1"}},
      {"06 with 3.3 in 2015", "2015", "06", {k33}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rsv2014Package p = Calc2014(c.year, c.year == std::string("2014") ? "0" : "3");
    p.TariffCodes({c.code});
    Section3(c.subsections)(p);
    const std::vector<Finding> found = OfSection2(Check(p));
    EXPECT_EQ(TextsOf(found), c.texts) << Dump(found);
    for (const Finding& f : found) {
      EXPECT_EQ(f.group, "РСВР2");
      const bool warning = std::string(c.code) == "03" && std::string(c.year) == "2014";
      EXPECT_EQ(f.caption, warning ? "20" : "ОШИБКА 30");
      EXPECT_EQ(f.level, warning ? "20" : "30");
    }
  }
}

// The generator's section 3 of tariffs 03 and 09 is clean whatever its free figures, and a figure
// changed before the derivation gives the finding of the share it breaks.
TEST_F(Rsv2014Check, GeneratedSubsectionsOfTariffs03And09) {
  Rsv2014Package p = Calc2014();
  p.TariffCodes({"03"});
  EXPECT_EQ(TextsOf(Check(p)), Texts{});
  EXPECT_EQ(Value("331", "3"), 3) << "the title page's average headcount, with tariff 03 alone";
  EXPECT_EQ(Value("336", "3"), 40);

  p.TariffCodes({"03", "09"}).Activities({{"92.20", 100}, {"22.12", 100}, {"74.20", 100}, {"92.40", 100}});
  for (Section6PackBuilder& pack : p.Packs()) pack.Categories({"ООИ"});
  p.DisabledMembers({7, 3, 3, 3}, {6, 3, 3, 3}).DisabledStaff(Kopecks4{3, 3, 3, 3}, 25);
  EXPECT_EQ(TextsOf(Check(p)), Texts{});
  EXPECT_EQ(Value("323", "3"), 85.71);
  EXPECT_EQ(Sum("3.4", "4"), 100);

  p.DisabledMembers({50, 50, 50, 50}, {45, 45, 39, 45});
  EXPECT_EQ(TextsOf(Check(p)), Texts{"Если строка 321 графа 5 не равна нулю, то значение строки 323 графы 5 должно "
                                     "быть больше либо равно 80% (Указано в РСВ :78,00000)"});
}

// Line 200 of a tariff-03 subsection is kept for the balance checks by a copy: a negative amount in
// it is reported once.
TEST_F(Rsv2014Check, Line200OfTariff03IsReadOnce) {
  Rsv2014Package p = Calc2014();
  p.TariffCodes({"03"});
  Section3({k32})(p);
  p.Set(p.Row(0, "200", 4), "-1.00");
  const std::vector<Finding> found = Check(p);
  int line200 = 0;
  for (const Finding& f : found) line200 += f.text.starts_with("Значение строки 200");
  EXPECT_EQ(line200, 1) << Dump(found);
  EXPECT_EQ(Count(found, "Значение строки 200 графы 4 не должно быть меньше нуля"), 1);
  EXPECT_EQ(Value("200_3", "4"), -1);
  EXPECT_EQ(Value("200_3", "3"), p.Figures(0, "200")[0] / 100.0);
}

// Sections 2.2 to 2.4 at the rates of the report's year: 6 and 4 per cent in 2014, also under
// tariff 18, which has no additional rates from 2015.
TEST_F(Rsv2014Check, AdditionalTariffsAtThe2014Rates) {
  for (const char* code : {"01", "18"}) {
    SCOPED_TRACE(code);
    Rsv2014Package p = Calc2014();
    p.TariffCodes({code});
    p.InitialPacks(3, 2).AdditionalTariffs({"", "О4", "В3.1"});
    EXPECT_EQ(TextsOf(Check(p)), Texts{});
    // Two persons' 1 000.00 and 500.00 a month over the year.
    EXPECT_EQ(Value("224", "3"), 1440);
    EXPECT_EQ(Value("234", "3"), 480);
    EXPECT_EQ(Sum("244_1", "3"), 1920) << "8 per cent of class О4";
    EXPECT_EQ(Sum("268_2", "3"), 240) << "2 per cent of class В3.1";
  }
  // The tolerance: half a kopeck for each of the two persons and 0.006.
  for (const char* accrued : {"1440.01", "1440.02"}) {
    Rsv2014Package p = Calc2014();
    p.InitialPacks(1, 2).AdditionalTariffs({""});
    p.Set(p.Section2() + "/Раздел_2_2/НачисленоПоДопТарифу/РасчетСумм/СуммаВсегоСначалаРасчетногоПериода", accrued);
    const Texts expected = accrued == std::string("1440.01")
                               ? Texts{}
                               : Texts{"Стр.224гр.3= стр.223гр.3*тариф (Указано в РСВ :1440,02, Расчитано: 1440)"};
    EXPECT_EQ(TextsOf(Check(p)), expected);
  }
}

// Section 4 is read under the 2014 element alone.
TEST_F(Rsv2014Check, Section4UnderThe2015NameIsNotRead) {
  Rsv2014Package p = Calc2014();
  p.EarlierAccruals();
  EXPECT_EQ(TextsOf(Check(p)), Texts{});
  double rows = 0;
  for (int c = 6; c <= 14; ++c) {
    rows += Value("р4sum", std::to_string(c));
    EXPECT_EQ(Value("р4итог", std::to_string(c)), Value("р4sum", std::to_string(c))) << c;
  }
  EXPECT_GT(rows, 0);
  const std::string root = p.Root();
  p.Change([root](XmlTree& t) { Pack(t).At(root).Rename("Раздел4СуммыДоначисленныхСтраховыхВзносов2014", "Раздел4"); });
  EXPECT_EQ(TextsOf(Check(p)), Texts{});
  for (const char* key : {"р4", "р4sum", "р4итог"}) EXPECT_FALSE(ctx.ReportValues->Lookup(key)) << key;
}

// Sections 5 and 2.5 are the 2015 steps: the same content gives the same findings and keys in both
// formats.
TEST_F(Rsv2014Check, Sections5And25AsIn2015) {
  const std::string student = "/Раздел5СведенияОВыплатахВпользуОбучающихся2014/СведенияОбОбучающемся[2]/"
                              "СуммыВыплатИвознаграждений/СуммаПоследние2месяц";
  const std::function<void(Rsv2014Package&)> changes[] = {
      [](Rsv2014Package& p) { p.Students(2); },
      [&](Rsv2014Package& p) { p.Students(2).Set(p.Root() + student, "-5.00"); },
      [](Rsv2014Package& p) { p.ListFile(List::Corrective, "NONE.XML"); },
      [](Rsv2014Package& p) { p.ListFile(List::Initial, "NONE.XML"); },
      [](Rsv2014Package& p) {
        p.Set(p.Section1("114", 3), "1000.00");
        p.Remove(p.List251() + "/СведенияОпачкеИсходных");
      },
      [](Rsv2014Package& p) {
        p.Set(p.List251() + "/СведенияОпачкеИсходных/БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную", "1.00");
      },
  };
  for (std::size_t n = 0; n < std::size(changes); ++n) {
    SCOPED_TRACE(n);
    const auto& change = changes[n];
    std::vector<std::string> texts[2], keys[2];
    for (int i = 0; i < 2; ++i) {
      Rsv2014Package p(i == 0 ? 2014 : 2015);
      p.CalcPeriod("2015", "3");
      change(p);
      texts[i] = TextsOf(Check(p));
      for (const char* list : {"2.5.1", "2.5.2"})
        for (const char* key : {"2", "3", "4", "5", "6", "7"})
          keys[i].push_back(ctx.ReportValues->Items(list)->Items(key)->AsString());
      for (const char* column : {"3", "4", "5", "6"})
        keys[i].push_back(ctx.ReportValues->Items("Р5")->Items(column)->Items("sum")->AsString());
    }
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_EQ(keys[0], keys[1]);
    EXPECT_EQ(texts[0].empty(), n == 0) << "only the clean package is clean";
  }
}

}  // namespace
}  // namespace rovlak::test
