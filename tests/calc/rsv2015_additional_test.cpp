// The 2015 calculation check, sections 2.2 to 2.4: the additional tariffs on the generator's
// packages, one change each.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/calc/Rsv2014Check.h"

namespace rovlak::test {
namespace {

using Texts = std::vector<std::string>;

// Sections 2.2 and 2.3 from pack 1 (no class), 2.4 from packs 2 (О4) and 3 (В3.1), two persons each.
Rsv2014Package WithAdditionalTariffs(std::vector<std::string> classes = {"", "О4", "В3.1"}) {
  // CalcPeriod is not called here, so every hard-coded amount below rests on the period the
  // generator sets by itself, which the expected accruals show to be six months. The number of
  // packs comes from the class list: one entry gives one pack of two persons, and an empty string
  // is an entry too.
  Rsv2014Package p(2015);
  p.InitialPacks(classes.size(), 2).AdditionalTariffs(classes);
  return p;
}

// A row of section 2.2 or 2.3 by its element and column 3 to 6.
std::string Row(const Rsv2014Package& p, const char* member, const char* row, int column) {
  // Both arrays are indexed by column - 3, so column 3 is the total of the period and columns 4 to
  // 6 are its last three months. There is no range check: a column outside 3 to 6 reads past the
  // array.
  static const char* const kSums[] = {"СуммаВсегоСначалаРасчетногоПериода", "СуммаПоследние1месяц",
                                      "СуммаПоследние2месяц", "СуммаПоследние3месяц"};
  static const char* const kCounts[] = {"КоличествоЗЛ_Всего", "КоличествоЗЛ_1месяц", "КоличествоЗЛ_2месяц",
                                        "КоличествоЗЛ_3месяц"};
  // The persons row holds its counts directly, while the money rows wrap their sums in РасчетСумм,
  // so both the path and the array of names depend on this one comparison. It compares text, not
  // pointers.
  const bool persons = std::string(row) == "КоличествоФЛпоДопТарифу";
  return p.Section2() + "/" + member + "/" + row + (persons ? "/" : "/РасчетСумм/") +
         (persons ? kCounts : kSums)[column - 3];
}
constexpr const char* k22 = "Раздел_2_2";
constexpr const char* k23 = "Раздел_2_3";
constexpr const char* kP = "СуммаВыплатИвознагражденийПоДопТарифу";
constexpr const char* kB = "БазаДляНачисленияСтраховыхВзносовПоДопТарифу";
constexpr const char* kA = "НачисленоПоДопТарифу";
constexpr const char* kH = "КоличествоФЛпоДопТарифу";

// The path of a calculation of section 2.4 (subsection and calculation from 1).
std::string Calculation(const Rsv2014Package& p, int subsection, int calculation) {
  // The result is a path for Set and Remove; callers append the row and column below the
  // calculation.
  return p.Section2() + "/Раздел_2_4[" + std::to_string(subsection) + "]/РасчетНачисленныхПоКодуСпецОценкиУТ[" +
         std::to_string(calculation) + "]";
}

// The generator's figures are whole kopecks and the collected values are roubles, hence the
// division by 100 in each comparison.
TEST_F(Rsv2014Check, AdditionalTariffsOfTheCleanPackage) {
  Rsv2014Package p = WithAdditionalTariffs();
  EXPECT_EQ(TextsOf(Check(p)), Texts{});
  // The totals by line and basis code that the balance checks read.
  for (const char* key : {"223", "224"})
    EXPECT_EQ(Value(key, "3"), p.Additional(key)[0] / 100.0) << key;
  for (const char* key : {"243_1", "244_1", "243_2", "244_2", "267_1", "268_1", "267_2", "268_2"})
    for (int c = 3; c <= 6; ++c)
      EXPECT_EQ(Sum(key, std::to_string(c)), p.Additional(key)[c - 3] / 100.0) << key << " " << c;
  // Without this the comparisons above could pass with 0 on both sides.
  EXPECT_GT(p.Additional("268_2")[0], 0);
  EXPECT_FALSE(ctx.ReportValues->Lookup("249_1"));
}

TEST_F(Rsv2014Check, Sections22And23OneChangeEach) {
  struct Case {
    const char* what;
    std::function<void(Rsv2014Package&)> change;
    Texts texts;
  };
  // Payments, base and accrual go to zero together, so the base still equals payments less exempt
  // amounts and that rule stays silent. The persons stay at 2, which leaves a month with persons
  // but no money. The same change gives one finding in section 2.2 and two in section 2.3, because
  // only the latter also pairs the accrual with the persons.
  auto zeroMonth = [](const char* member) {
    return [member](Rsv2014Package& p) {
      for (const char* row : {kP, kB, kA}) p.Set(Row(p, member, row, 4), "0.00");
      p.Set(Row(p, member, kH, 4), "2");
    };
  };
  const Case cases[] = {
      {"persons of the period above the title count are not tested against it",
       [](Rsv2014Package& p) { p.Set(Row(p, k22, kH, 3), "6.0001"); },
       {"Стр.225 должна быть не больше стр.207 по графе 3"}},
      {"persons of a month above the title count",
       [](Rsv2014Package& p) {
         p.Set(Row(p, k22, kH, 3), "7");
         p.Set(Row(p, k22, kH, 5), "7");
       },
       {"Значения в графе 5 стр.225 не должно быть больше значения поля «Количество застрахованных лиц» на титульном "
        "листе",
        "Стр.225 должна быть не больше стр.207 по графе 3", "Стр.225 должна быть не больше стр.207 по графе 5"}},
      {"2.2: persons without accrual or base", zeroMonth(k22),
       {"Если стр.223 больше 0, то и стр.225 должна быть больше 0 (и наоборот) по графе 4"}},
      {"2.3: persons without accrual or base", zeroMonth(k23),
       {"Если стр.235 не равна 0, то и стр.234 не должна быть равна 0 по графе 4",
        "Если стр.233 больше 0, то и стр.235 должна быть больше 0 (и наоборот) по графе 4"}},
      {"a base that is not payments less exempt amounts", [](Rsv2014Package& p) { p.Set(Row(p, k23, kP, 6), "999.99"); },
       {"Стр.233  должна быть равна стр.230-стр.231 по графе 6"}},
      {"an accrual within the tolerance", [](Rsv2014Package& p) { p.Set(Row(p, k22, kA, 3), "1080.01"); }, {}},
      {"an accrual beyond it", [](Rsv2014Package& p) { p.Set(Row(p, k22, kA, 3), "1080.02"); },
       {"Стр.224гр.3= стр.223гр.3*тариф (Указано в РСВ :1080,02, Расчитано: 1080)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rsv2014Package p = WithAdditionalTariffs();
    // The tolerance cases depend on this amount: 2 persons * 1 000.00 * 6 months = 12 000.00, and
    // 9 per cent of it is 1 080.00, or 108000 kopecks. For two persons a difference of 0.01 passes
    // and 0.02 is reported. ASSERT ends the test here if the generator's amounts move, instead of
    // letting each case fail with a misleading text.
    ASSERT_EQ(p.Additional("224")[0], 108000) << "9 % of six months of two persons' 1 000.00";
    c.change(p);
    const std::vector<Finding> found = Check(p);
    EXPECT_EQ(TextsOf(found), c.texts) << Dump(found);
    for (const Finding& f : found) EXPECT_EQ(f.group, "РСВР2");
  }
  // A negative base without persons does not add up to more than 0: no pairing finding.
  Rsv2014Package negative = WithAdditionalTariffs();
  // Only the base changes, not the payments, so the rule that the base equals payments less exempt
  // amounts is broken on purpose.
  negative.Set(Row(negative, k22, kB, 4), "-5.00");
  negative.Set(Row(negative, k22, kH, 4), "0");
  const std::vector<Finding> found = Check(negative);
  // The loop below would pass on an empty list, so this makes sure that the check did reach the
  // changed column.
  EXPECT_FALSE(found.empty());
  for (const Finding& f : found) EXPECT_EQ(f.text.find("(и наоборот)"), std::string::npos) << f.text;
}

TEST_F(Rsv2014Check, OnlyTheFirstMemberElementIsReadAndAMissingOneNotAtAll) {
  Rsv2014Package p = WithAdditionalTariffs();
  const std::string section2 = p.Section2();
  p.Change([section2](XmlTree& t) {
    XmlElement copy = Pack(t).At(section2 + "/Раздел_2_2");
    copy.At("НачисленоПоДопТарифу/РасчетСумм/СуммаВсегоСначалаРасчетногоПериода").SetText("1.00");
    Pack(t).At(section2).InsertBefore("Раздел_2_3", std::move(copy));
  });
  EXPECT_EQ(TextsOf(Check(p)), Texts{});
  EXPECT_EQ(Value("224", "3"), 1080);

  Rsv2014Package without = WithAdditionalTariffs();
  without.Remove(without.Section2() + "/Раздел_2_2");
  EXPECT_EQ(TextsOf(Check(without)), Texts{});
  // The check before this one did store lines of section 2.2 in the same context, so the missing
  // key also shows that values do not survive from one check to the next.
  EXPECT_FALSE(ctx.ReportValues->Lookup("220"));
  // Section 2.3 is read without section 2.2 before it: two persons' 500.00 over six months are 6
  // 000.00, and 6 per cent of that is 360.00.
  EXPECT_EQ(Value("234", "3"), 360);
}

// The additional rate is the year's whatever the order of the 2.1 codes.
TEST_F(Rsv2014Check, TheAdditionalRateDoesNotDependOnTheOrderOfTheTariffs) {
  for (const std::vector<std::string>& codes : {std::vector<std::string>{"01", "02"}, {"02", "01"}}) {
    Rsv2014Package p = WithAdditionalTariffs({""});
    p.TariffCodes(codes);
    EXPECT_EQ(TextsOf(Check(p)), Texts{}) << codes[0];
    // Both orders must give 9 per cent of 12 000.00. A rate taken from whichever code comes first
    // or last could differ between the two runs.
    EXPECT_EQ(Value("224", "3"), 1080);
  }
}

TEST_F(Rsv2014Check, Section24OneChangeEach) {
  struct Case {
    const char* what;
    std::vector<std::string> classes;
    std::function<void(Rsv2014Package&)> change;
    Texts texts;
  };
  // The inner lambda captures by value, because it is stored in the table and runs after this call
  // has returned and its arguments are gone.
  const auto set = [](int subsection, int calculation, std::string path, const char* text) {
    return [=](Rsv2014Package& p) { p.Set(Calculation(p, subsection, calculation) + "/" + path, text); };
  };
  const std::string accrued = "РасчетНачисленныхПоДопТарифу/НачисленоПоДопТарифу/РасчетСумм/";
  // The amounts all come from the first subsection's base of 12 000.00: 7 per cent for class В3.4
  // is 840.00, 6 per cent for В3.3 is 720.00 and 8 per cent for О4 is 960.00. The tolerance is the
  // one of sections 2.2 and 2.3, so 720.01 passes and 720.02 does not.
  const Case cases[] = {
      {"class В3.4 tests the lines from 246", {"В3.4"},
       set(1, 1, accrued + "СуммаВсегоСначалаРасчетногоПериода", "840.02"),
       {"Стр.250гр.3= стр.233 гр.3*тариф (Указано в РСВ :840,02, Расчитано: 840)"}},
      {"class В3.3 within the tolerance", {"В3.3"},
       set(1, 1, accrued + "СуммаВсегоСначалаРасчетногоПериода", "720.01"), {}},
      {"class В3.3 beyond it", {"В3.3"}, set(1, 1, accrued + "СуммаВсегоСначалаРасчетногоПериода", "720.02"),
       {"Стр.256гр.3= стр.233 гр.3*тариф (Указано в РСВ :720,02, Расчитано: 720)"}},
      {"persons of a month above the title count", {"О4"},
       [](Rsv2014Package& p) {
         // One pack gives a title count of 2, so 3 is too many. The period total is raised as
         // well, but only the month is reported.
         for (const char* column : {"КоличествоЗЛ_Всего", "КоличествоЗЛ_2месяц"})
           p.Set(Calculation(p, 1, 1) + "/РасчетНачисленныхПоДопТарифу/КоличествоФЛпоДопТарифу/" + column, "3");
       },
       {"Значения в графе 5 стр.245 не должно быть больше значения поля «Количество застрахованных лиц» на титульном "
        "листе"}},
      {"a base that is not payments less exempt amounts", {"О4"},
       set(2, 1, "РасчетНачисленныхПоДопТарифу/СуммаВыплатИвознагражденийПоДопТарифу/РасчетСумм/СуммаПоследние3месяц",
           "1.00"),
       {"Стр. 243  должна быть равна стр. 240-стр.241 по графе 6"}},
      {"an accrual without persons", {"О4"},
       set(1, 1, "РасчетНачисленныхПоДопТарифу/КоличествоФЛпоДопТарифу/КоличествоЗЛ_1месяц", "0"),
       {"Если стр.244 не равна 0, то и стр.245 не должна быть равна 0 по графе 4"}},
      {"a class without rate computes 0, -A4 and -(A5 + A4)", {"О4"},
       set(1, 1, "КодСпециальнойОценкиУсловийТруда", "В9.9"),
       {"Стр.244гр.3= стр.233 гр.3*тариф (Указано в РСВ :960, Расчитано: 0)",
        "Стр.244гр.4 = ((стр.243гр.3 - стр.243гр.5 - стр.243гр.6)*т – ((стр.243гр.3 - стр.243гр.4 - стр.243гр.5 - "
        "стр.243гр.6)*т (могут различаться не более чем на значение в 0,5 копейки, умноженное на количество "
        "застрахованных лиц )(Указано в РСВ :160, Расчитано: 0)",
        "Стр.244гр.5=(стр.243гр.3-стр.243гр.6)*т–(стр.243гр.3-стр.243гр.4-стр.243гр.5-стр.243гр.6)*т - стр.244гр.4  "
        "(Могут различаться не более чем на значение в 0,5 копейки, умноженное на количество застрахованных "
        "лиц)(Указано в РСВ :160, Расчитано: -160)",
        "Стр.244гр.6 = стр.243гр.3*т - (стр.243гр.3 - стр.243гр.4 - стр.243гр.5 - стр.243гр.6)*т   - (стр.244гр.4 + "
        "стр.244гр.5)  (Могут различаться не более чем на значение в 0,5 копейки, умноженное на количество "
        "застрахованных лиц)(Указано в РСВ :160, Расчитано: -320)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rsv2014Package p = WithAdditionalTariffs(c.classes);
    c.change(p);
    const std::vector<Finding> found = Check(p);
    EXPECT_EQ(TextsOf(found), c.texts) << Dump(found);
  }
}

// Totals by line and basis code: a subsection without basis code totals under the one before.
TEST_F(Rsv2014Check, Section24TotalsByBasisCode) {
  Rsv2014Package p = WithAdditionalTariffs({"О4"});
  // Both amounts are taken before the basis code is removed, since the expected total is their
  // sum: 960.00 of basis 1 and 480.00 of basis 2 make 1 440.00 under 244_1.
  const std::int64_t basis1 = p.Additional("244_1")[0], basis2 = p.Additional("244_2")[0];
  p.Remove(p.Section2() + "/Раздел_2_4[2]/КодОснованияРасчетаПоДопТарифу");
  const std::vector<Finding> found = Check(p);
  EXPECT_DOUBLE_EQ(Sum("244_1", "3"), (basis1 + basis2) / 100.0);
  EXPECT_FALSE(ctx.ReportValues->Lookup("244_2"));
  EXPECT_EQ(TextsOf(found), Texts{}) << Dump(found);
}

// What section 2.4 reads as it stands and what it leaves unchecked: a row without its line code is
// neither read nor totalled, a calculation whose payments row has none is not tested, and totals
// before any basis code stand where no check between the sections looks. Figures so left are
// reported once each; the same shapes without figures read clean.
TEST_F(Rsv2014Check, Section24FiguresLeftUnchecked) {
  const std::string kRowUnchecked = "Строка расчета подраздела 2.4 не проверена: в строке не указан код строки";
  const std::string kCalcUnchecked = "Расчет подраздела 2.4 не проверен: в строке выплат не указан код строки";
  const std::string kUnbased =
      "Суммы подраздела 2.4 не сверены с другими разделами расчета: не указан код основания расчета по "
      "дополнительному тарифу";
  const std::string rows = "/РасчетНачисленныхПоДопТарифу/";
  struct Case {
    const char* what;
    std::string removed;  // under the first calculation of the first subsection, "" for the basis code
    std::string text;     // filed once, "" for none
  } const cases[] = {
      {"exempt amounts of 0 without their line code", rows + "НеПодлежащиеОбложениюПоДопТарифу/КодСтроки", ""},
      {"the persons without their line code", rows + "КоличествоФЛпоДопТарифу/КодСтроки", kRowUnchecked},
      {"the payments without their line code", rows + "СуммаВыплатИвознагражденийПоДопТарифу/КодСтроки",
       kCalcUnchecked},
      {"no payments row", rows + "СуммаВыплатИвознагражденийПоДопТарифу", kCalcUnchecked},
      {"the first subsection without its basis code", "", kUnbased},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rsv2014Package p = WithAdditionalTariffs({"О4"});
    // An empty path stands for the basis code, which belongs to the subsection and not to a
    // calculation, so it cannot be reached through Calculation.
    p.Remove(c.removed.empty() ? p.Section2() + "/Раздел_2_4[1]/КодОснованияРасчетаПоДопТарифу"
                               : Calculation(p, 1, 1) + c.removed);
    const std::vector<Finding> found = Check(p);
    int unchecked = 0;
    // Level 40 marks the reports on unchecked figures. Counting by level as well as by text also
    // catches a second such report with different wording.
    for (const Finding& f : found) unchecked += f.level == "40" ? 1 : 0;
    EXPECT_EQ(unchecked, c.text.empty() ? 0 : 1) << Dump(found);
    const auto texts = TextsOf(found);
    if (c.text.empty()) {
      EXPECT_EQ(texts, Texts{}) << Dump(found);
    } else {
      // Other findings may stand beside the report, for example when the persons are not read but
      // the accrual is, so the whole list is not compared.
      EXPECT_EQ(std::count(texts.begin(), texts.end(), c.text), 1) << Dump(found);
    }
  }
}

// Two calculations of one subsection run the rules twice, each on its own figures; a calculation
// without class keeps the one before.
TEST_F(Rsv2014Check, EveryCalculationOnItsOwnFigures) {
  Rsv2014Package twice = WithAdditionalTariffs({"О4", "В3.1"});
  // The title count falls to 1 while each calculation still has two persons, so every month of
  // every calculation is above it. Column 3 is not held against the title page, which leaves three
  // findings for each calculation.
  twice.Set(twice.Root() + "/КоличествоЗЛ", "1");
  int above = 0;
  for (const Finding& f : Check(twice)) above += f.text.find("на титульном листе") != std::string::npos;
  EXPECT_EQ(above, 2 * 2 * 3) << "two subsections, two calculations, three months";

  // A copy of the first calculation without its persons and one without its class.
  for (const char* removed : {"РасчетНачисленныхПоДопТарифу/КоличествоФЛпоДопТарифу", "КодСпециальнойОценкиУсловийТруда"}) {
    Rsv2014Package p = WithAdditionalTariffs({"О4"});
    const std::string subsection = p.Section2() + "/Раздел_2_4[1]";
    p.Change([subsection, removed](XmlTree& t) {
      XmlElement& s = Pack(t).At(subsection);
      // This is a copy by value, so removing a child leaves the original whole, and appending to
      // the children cannot invalidate it. It is appended last because the class it lacks must
      // come from the calculation before it.
      XmlElement copy = s.At("РасчетНачисленныхПоКодуСпецОценкиУТ");
      copy.Remove(removed);
      s.Children().push_back(std::move(copy));
    });
    const std::vector<Finding> found = Check(p);
    if (std::string(removed) == "КодСпециальнойОценкиУсловийТруда") {
      // If the missing class meant rate 0, the findings of the class without rate would appear
      // here; an empty list proves that class О4 was kept.
      EXPECT_EQ(TextsOf(found), Texts{}) << "computed at 8 per cent";
    } else {
      // Unlike the class, the persons are not carried over from the calculation before: the copy
      // counts as having none, in the total and in each month.
      EXPECT_EQ(TextsOf(found), (Texts{"Если стр.244 не равна 0, то и стр.245 не должна быть равна 0 по графе 3",
                                       "Если стр.244 не равна 0, то и стр.245 не должна быть равна 0 по графе 4",
                                       "Если стр.244 не равна 0, то и стр.245 не должна быть равна 0 по графе 5",
                                       "Если стр.244 не равна 0, то и стр.245 не должна быть равна 0 по графе 6"}));
    }
  }
}

// A row coded outside lines 240 to 269 is neither read nor totalled, and its calculation without a
// payments line is not tested.
TEST_F(Rsv2014Check, ARowCodedOutsideSection24IsNotRead) {
  Rsv2014Package p = WithAdditionalTariffs({"О4"});
  p.Set(Calculation(p, 1, 1) + "/РасчетНачисленныхПоДопТарифу/СуммаВыплатИвознагражденийПоДопТарифу/КодСтроки", "114");
  Check(p);
  // The value is saved now because the next check fills the same context anew.
  const double section1 = Value("114", "3");
  Rsv2014Package clean = WithAdditionalTariffs({"О4"});
  Check(clean);
  EXPECT_EQ(section1, Value("114", "3"));
  // Two missing or zero values would also be equal, so the line must hold a real amount.
  EXPECT_GT(section1, 0);
}

}  // namespace
}  // namespace rovlak::test
