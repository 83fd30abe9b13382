// The 2015 calculation check: its frame and the title page, on the generator's packages.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/calc/Rsv2014Check.h"

namespace rovlak::test {
namespace {

using Texts = std::vector<std::string>;

// The tests compare finding texts whole, so the double blanks here and in the next texts count:
// tidying one makes the cases fail.
const std::string kTelephone =
    "Элемент «Телефон»  должен состоять только  из арабских цифр, максимальная допустимая длинна 14 знаков.";
const std::string kPersons = "Элемент «Количество застрахованных лиц» должен быть больше  нуля";
// This text is expected only while the number of insured persons is above zero. With both counts
// removed, the title page answers with kPersons alone.
const std::string kAverage =
    "Элемент «Среднесписочная численность» должен быть больше нуля если \"Количество застрахованных лиц\" больше 0";
// One text serves both directions of the rule: number 001 without a type, and a type beside number
// 000.
const std::string kCorrection =
    "Элемент «Тип корректировки» или «Причина уточнения» (указывается код из одной цифры) и должен иметь одно из "
    "значений 1,2 или 3, если в элементе «Номер корректировки (уточнения)» указан код со значением больше 000";

// Both dates come in as dd.mm.yyyy text. The cases write the period start out by hand, so the
// expected value does not depend on the checker's own arithmetic.
std::string Filled(const std::string& date, const std::string& start) {
  return "Дата Заполнения (" + date + ") не должна быть раньше начала отчетного периода: " + start;
}

TEST_F(Rsv2014Check, CleanReportGivesNoFindingAndLeavesItsFacts) {
  Rsv2014Package p(2015);
  p.TariffCodes({"01", "52", "53"});
  // A value other than the expected one is planted first, so that the "00" read at the end can
  // only have been set during the check.
  ctx.CurrentTariffCode = "07";
  EXPECT_EQ(TextsOf(Check(p)), Texts{});
  EXPECT_EQ(Fact("ГОД")->AsString(), "2015");
  // This fact keeps the period code as text, while the calendar quarter is a number derived from
  // it: code 6, the half year, gives quarter 2.
  EXPECT_EQ(Fact("КВАРТАЛ")->AsString(), "6");
  EXPECT_EQ(Fact("КАЛЕНДАРНЫЙ_КВАРТАЛ")->AsInteger(), 2);
  EXPECT_EQ(Fact("ДатаЗаполнения")->AsString(), "05.07.2015");
  EXPECT_EQ(Fact("РЕГНОМЕР")->AsString(), "002-001-000001");
  EXPECT_EQ(Fact("ИНН")->AsString(), "7701234567");
  EXPECT_EQ(Fact("КПП")->AsString(), "770101001");
  EXPECT_EQ(Fact("КоличествоЗЛ")->AsFloat(), 3);
  EXPECT_EQ(Fact("НомерКорректировки")->AsString(), "000");
  EXPECT_EQ(Fact("ТАРИФЫ")->AsString(), "01,52,53");
  EXPECT_EQ(Fact("TARIFSCNT")->AsInteger(), 3);
  EXPECT_EQ(Value("ТИТУЛ", "СрСпЧисл"), 3);
  EXPECT_EQ(ctx.CurrentTariffCode, "00");
  // The names of list 2.5.1 belong to the package.
  ASSERT_EQ(ctx.NamedPackageFiles.size(), 1u);
  EXPECT_EQ(ctx.NamedPackageFiles[0], p.Packs()[0].FileName());
}

// Each case makes its change to a fresh clean package, which by itself gives no finding, so the
// texts it expects come from that change alone.
TEST_F(Rsv2014Check, TitleRulesOneChangeEach) {
  struct Case {
    const char* what;
    std::function<void(Rsv2014Package&)> change;
    Texts texts;
  };
  // The lambda captures by value because it runs after this call has returned. The pointers stay
  // good since the cases pass string literals. The root path is asked for only when the change
  // runs, as no package exists before that.
  const auto set = [](const char* element, const char* text) {
    return [=](Rsv2014Package& p) { p.Set(p.Root() + "/" + element, text); };
  };
  const auto remove = [](const char* element) { return [=](Rsv2014Package& p) { p.Remove(p.Root() + "/" + element); }; };
  // A null type leaves the type element out altogether, which is how the cases tell "no type" from
  // a type with a value.
  const auto correctionType = [](const char* number, const char* type) {
    return [=](Rsv2014Package& p) {
      p.Set(p.Root() + "/НомерКорректировки", number);
      if (type) p.InsertAfter(p.Root() + "/НомерКорректировки", "ТипКорректировки", type);
    };
  };
  const Case cases[] = {
      {"a telephone with brackets, a blank and a hyphen", set("Телефон", "(495) 123-45"), {kTelephone}},
      {"a telephone of digits only, however long", set("Телефон", "849512345678901234567"), {}},
      {"an empty telephone", set("Телефон", ""), {}},
      {"no insured persons", set("КоличествоЗЛ", "0"), {kPersons}},
      {"insured persons absent", remove("КоличествоЗЛ"), {kPersons}},
      {"insured persons not a whole number", set("КоличествоЗЛ", "10.5"), {kPersons}},
      {"no average headcount", remove("СреднесписочнаяЧисленность"), {kAverage}},
      {"neither count",
       [](Rsv2014Package& p) {
         // With the number of persons gone, the headcount rule has nothing above zero to apply to,
         // so one finding is expected here and not two.
         p.Remove(p.Root() + "/КоличествоЗЛ");
         p.Remove(p.Root() + "/СреднесписочнаяЧисленность");
       },
       {kPersons}},
      {"a correction number without type", correctionType("001", nullptr), {kCorrection}},
      {"a correction type without number", correctionType("000", "1"), {kCorrection}},
      {"a first filing", correctionType("000", nullptr), {}},
      {"a half year filled in March", set("ДатаЗаполнения", "31.03.2015"), {Filled("31.03.2015", "01.04.2015")}},
      {"a half year filled on its quarter's first day", set("ДатаЗаполнения", "01.04.2015"), {}},
      {"a date of filling that is no date", set("ДатаЗаполнения", "31.02.2015"), {"Дата Заполнения (31.02.2015) не является датой"}},
      // No pack can be of the same period: the list's entry names none, and states no base that would
      // be held against one.
      {"no period code: the year's last quarter",
       [](Rsv2014Package& p) {
         // Without a code the year counts as its last quarter, which starts on 01.10.2015. The
         // package's usual date of filling, 05.07.2015, then lies before the start and gives the
         // finding.
         p.Remove(p.Root() + "/КодОтчетногоПериода");
         p.Remove(p.List251() + "/СведенияОпачкеИсходных/ИмяФайла");
         p.Remove(p.List251() + "/СведенияОпачкеИсходных/БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную");
       },
       {Filled("05.07.2015", "01.10.2015")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rsv2014Package p(2015);
    c.change(p);
    const std::vector<Finding> found = Check(p);
    // The whole list is compared, so an additional finding fails a case just as a missing one
    // does. The dump shows the findings in full when that happens.
    EXPECT_EQ(TextsOf(found), c.texts) << Dump(found);
    for (const Finding& f : found) {
      EXPECT_EQ(f.group, "РСВР1");
      // Level "20" marks a warning and other levels an error. The blank at the end of each heading
      // is part of the expected value.
      EXPECT_EQ(f.heading, f.level == "20" ? "Предупреждение " : "Ошибка ");
      EXPECT_EQ(f.line, 0);
      EXPECT_EQ(f.column, 0);
      // The caption repeats the level, except for the correction rule, which carries a numbered
      // caption of its own.
      EXPECT_EQ(f.caption, f.text == kCorrection ? "ОШИБКА 30" : f.level);
    }
  }
}

// Where the year and the period code give no period start (a code the table has no row for, a year
// before 2014), an absent date of filling is held against nothing and adds no finding; a date that no
// calendar holds is still said to be none. The same in both formats.
TEST_F(Rsv2014Check, ADateOfFillingWithoutAPeriodStartIsJudgedOnlyWhenItIsNoDate) {
  // The format picks the package that is built, and the year is written into it separately. That
  // is how a 2014 or 2015 package comes to state the year 2013.
  struct Period {
    const char* what;
    int format;
    const char* year;
    const char* code;
  } const periods[] = {
      {"2015 format, period code 12", 2015, "2015", "12"},
      {"2014 format, period code 12", 2014, "2014", "12"},
      {"2015 format, a year before 2014", 2015, "2013", "6"},
      {"2014 format, a year before 2014", 2014, "2013", "6"},
  };
  for (const Period& period : periods) {
    SCOPED_TRACE(period.what);
    // Each call builds its own package, and a null date removes the element. The texts are sorted
    // because the comparisons below are about which findings appear, not about their order.
    const auto findings = [&](const char* date) {
      Rsv2014Package p(period.format);
      p.CalcPeriod(period.year, period.code);
      // The pack check holds its own period to the calculation's: no pack is of this one.
      p.Remove(p.List251() + "/СведенияОпачкеИсходных/ИмяФайла");
      p.Remove(p.List251() + "/СведенияОпачкеИсходных/БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную");
      if (date) p.Set(p.Root() + "/ДатаЗаполнения", date);
      else p.Remove(p.Root() + "/ДатаЗаполнения");
      Texts texts = TextsOf(Check(p));
      std::sort(texts.begin(), texts.end());
      return texts;
    };
    // These odd periods may bring findings of their own, so the list for a valid date serves as
    // the baseline. An absent date must give the same list, and an impossible one the same list
    // plus one text.
    const Texts dated = findings("05.07.2015");
    EXPECT_EQ(findings(nullptr), dated);
    Texts impossible = dated;
    impossible.push_back("Дата Заполнения (31.02.2016) не является датой");
    // The added text stands at the end after push_back, so the list has to be sorted again to
    // match the sorted result.
    std::sort(impossible.begin(), impossible.end());
    EXPECT_EQ(findings("31.02.2016"), impossible);
  }
  // Beside a period start, an absent date is said to be missing.
  Rsv2014Package p(2015);
  p.Remove(p.Root() + "/ДатаЗаполнения");
  EXPECT_EQ(TextsOf(Check(p)), Texts{"Не указана Дата Заполнения"});
}

TEST_F(Rsv2014Check, PeriodCodesGiveTheCalendarQuarter) {
  // Codes 3, 6 and 9 count months from the start of the year, and 0 stands for the whole year,
  // hence quarter 4. A leading zero makes no difference: "03" gives quarter 1 as "3" does.
  const std::pair<const char*, int> periods[] = {{"3", 1}, {"6", 2}, {"9", 3}, {"0", 4}, {"03", 1}};
  for (const auto& [code, quarter] : periods) {
    Rsv2014Package p(2015);
    p.CalcPeriod("2015", code);
    // The findings are dropped on purpose: the date of filling stays the same while the period
    // moves, and only the derived quarter matters here.
    Check(p);
    EXPECT_EQ(Fact("КАЛЕНДАРНЫЙ_КВАРТАЛ")->AsInteger(), quarter) << code;
  }
  Rsv2014Package p(2015);
  p.Remove(p.Root() + "/КодОтчетногоПериода");
  p.Remove(p.List251() + "/СведенияОпачкеИсходных/ИмяФайла");  // the pack check reads the period too
  Check(p);
  // Lookup asks whether the entry is there at all. The code must not be stored when the element is
  // absent, though the quarter still falls back to 4.
  EXPECT_FALSE(ctx.PackageFacts->Items("РСВ")->Lookup("КВАРТАЛ"));
  EXPECT_EQ(Fact("КАЛЕНДАРНЫЙ_КВАРТАЛ")->AsInteger(), 4);
}

TEST_F(Rsv2014Check, ActivityCodeOutsideTheClassifier) {
  Rsv2014Package p(2015);
  p.Set(p.Root() + "/КодПоОКВЭД", "99.99.9");
  const std::vector<Finding> found = Check(p);
  // A fatal assertion, because the lines below index the first finding and must not run on an
  // empty list.
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  EXPECT_EQ(found[0].group, "STRUC");
  EXPECT_EQ(found[0].text, "Указанное значение кода по ОКВЭД (99.99.9) отсутствует в классификаторе ");
}

// Line 334 of section 3.2 is read with negatives allowed and kept.
TEST_F(Rsv2014Check, NegativeLine334IsKept) {
  Rsv2014Package p(2015);
  const std::string root = p.Root();
  // The root path is copied into the lambda, which is handed only the tree. The section is built
  // on its own first and then appended as the last child of the calculation.
  p.Change([root](XmlTree& t) {
    XmlElement s3("Раздел3РасчетНаПравоПримененияПониженногоТарифа2015");
    XmlElement& row = s3.Add("Раздел3_2_ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов")
                          .Add("ФондОплатыТруда")
                          .Add("РасчетСумм");
    row.Add("СуммаВсегоСначалаРасчетногоПериода", "-100.50");
    row.Add("СуммаПоследние1месяц", "-100.50");
    // The row is a reference into the section, so its sums have to be added before the section is
    // moved into the tree.
    Pack(t).At(root).Children().push_back(std::move(s3));
  });
  EXPECT_EQ(TextsOf(Check(p)), Texts{});
  EXPECT_EQ(Value("334", "3"), -100.5);
  EXPECT_EQ(Value("334", "4"), -100.5);
}

TEST_F(Rsv2014Check, WithoutSectionOneItsLinesReadZero) {
  Rsv2014Package p(2015);
  p.Remove(p.Root() + "/Раздел1РасчетПоНачисленнымУплаченным2014");
  Check(p);
  // The lines are not stored as zeros: they have no entry, and the test insists on that.
  EXPECT_FALSE(ctx.ReportValues->Lookup("110"));
  EXPECT_FALSE(ctx.ReportValues->Lookup("150"));
}

// Two calculations checked in one call: what the first leaves of section 6 and of its facts reaches
// nothing of the second.
TEST_F(Rsv2014Check, ASecondCalculationStartsFromItsOwnStores) {
  // The second alone: the sums and the count of its own pack.
  Rsv2014Package second(2015);
  // With this element gone, a taxpayer number found among the facts after the second check could
  // only come from the first calculation.
  second.Remove(second.Root() + "/ИННсимвольный");
  Check(second);
  const double own65 = ctx.Section6Totals->Items("6.5")->Items("sum")->AsFloat();
  // The sum must be above zero, or the comparison at the end would also hold for a store that was
  // merely emptied.
  ASSERT_GT(own65, 0);
  ASSERT_EQ(ctx.PackageFacts->Items("СЗВ64")->Items("ИСХ")->Items("КОЛИЧЕСТВО")->AsInteger(), 3);

  Rsv2014Package first(2015);
  Check(first);
  // Values the second package cannot produce are planted by hand. For the count, 12 would mean the
  // old value was kept and 15 that the new 3 was added to it.
  ctx.Section6Totals->Items("6.5")->Items("sum")->SetAsFloat(1000);
  ctx.PackageFacts->Items("СЗВ64")->Items("ИСХ")->Items("КОЛИЧЕСТВО")->SetAsInteger(12);
  ctx.Section6Totals->Items("6.6")->Items("количествоЗЛ")->SetAsFloat(5);
  Fact("ИНН")->SetAsString("7700000000");
  Fact("КорНомер")->SetAsString("left over");

  const std::string folder = dir.File("second");
  std::filesystem::create_directory(folder);
  LoadedPack calc(second.WriteAll(folder));
  // The second calculation goes straight to the checker with the same context, so it meets the
  // stores exactly as they were left above.
  calc::CheckCalc2015(ctx, text::UpperCase(calc.RealPath()), calc.Entry(), calc.Doc());
  EXPECT_EQ(ctx.Section6Totals->Items("6.5")->Items("sum")->AsFloat(), own65);
  EXPECT_EQ(ctx.PackageFacts->Items("СЗВ64")->Items("ИСХ")->Items("КОЛИЧЕСТВО")->AsInteger(), 3);
  EXPECT_EQ(ctx.Section6Totals->Items("6.6")->Items("количествоЗЛ")->AsFloat(), 0);
  EXPECT_FALSE(ctx.PackageFacts->Items("РСВ")->Lookup("ИНН"));
  EXPECT_FALSE(ctx.PackageFacts->Items("РСВ")->Lookup("КорНомер"));
}

}  // namespace
}  // namespace rovlak::test
