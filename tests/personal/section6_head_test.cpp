// The section-6 check's pack header, the head of every person document and the summary it keeps.
#include "engine/core/ReferenceLookups.h"
#include "engine/core/Registry.h"
#include "engine/protocol/XmlProtocol.h"
#include "personal/Section6.h"
#include "platform/xml/xml.h"
#include "tests/personal/section6_support.h"

namespace rovlak::test {
namespace {

using Texts = std::vector<std::string>;
using S6 = Section6PackBuilder;
// A std::string rather than the builder's constant, so that the tests can append element names to
// it with a plus sign.
const std::string kHeader = S6::kHeader;

// This is the baseline for the other tests: they change one thing in such a pack and expect just
// the findings of that change. Each pack takes other persons, because all checks of a test share
// one context and a repeated initial person is a finding.
TEST_F(Section6Test, DefaultPackGivesNoFinding) {
  EXPECT_EQ(TextsOf(Check(S6())), Texts{});
  EXPECT_EQ(TextsOf(Check(S6().FirstPerson(3).Period("2014", "0"))), Texts{}) << "a year report";
  EXPECT_EQ(TextsOf(Check(S6().FirstPerson(6).InfoType("КОРРЕКТИРУЮЩАЯ").Categories({"НР", "ООИ"}))), Texts{});
  // The texts above come from each check's own result, while this looks at all findings that the
  // context has gathered.
  EXPECT_TRUE(Findings(ctx).empty()) << Dump(Findings(ctx));
}

TEST_F(Section6Test, HeaderRules) {
  const std::string kCount = "Неправильно указано кол-во документов в реестре, указано:5, фактически присутствует:3";
  const std::string kCorrected = "КорректируемыйОтчетныйПериод должен быть раньше, чем ОтчетныйПериод";
  const std::string kPeriod =
      "Элементы «Отчетный период» и «Календарный год» на титульном листе должны равняться элементам «Отчетный период» и "
      "«Календарный год» по всем разделам 6";
  // The table covers the sums that only an initial header must state, the corrected period against
  // the reporting period, and the document count. Code 0 ranks after 9, so 2014 up to December is
  // not earlier than the nine months of 2014, whereas the first quarter is.
  const struct {
    const char* what;
    S6 pack;
    Texts expected;
  } cases[] = {
      {"initial header without its two sums",
       S6().Remove(kHeader + "/СтраховыхВзносовОПС")
           .Remove(kHeader + "/БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную"),
       {"Для типа сведений \"ИСХОДНАЯ\" элемент <СтраховыхВзносовОПС> должен быть указан.",
        "Для типа сведений \"ИСХОДНАЯ\" элемент <БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную> должен быть "
        "указан."}},
      {"corrective header without them", S6().InfoType("КОРРЕКТИРУЮЩАЯ").Remove(kHeader + "/СтраховыхВзносовОПС"), {}},
      {"corrected year 2014 up to December in the nine months of 2014",
       S6().Period("2014", "9").InfoType("КОРРЕКТИРУЮЩАЯ").Corrected("2014", "0"), {kCorrected}},
      {"corrected first quarter of 2014 in the nine months of 2014",
       S6().Period("2014", "9").InfoType("КОРРЕКТИРУЮЩАЯ").Corrected("2014", "3"), {}},
      {"document count", S6().Set(kHeader + "/СоставДокументов/НаличиеДокументов/Количество", "5"), {kCount}},
  };
  // The first case starts at person 3 and each further one 3 higher, which keeps the persons of
  // the packs apart. The pack is copied because the builder changes itself and the table is const.
  std::size_t first = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    S6 pack = c.pack;
    const auto found = Check(pack.FirstPerson(first += 3));
    EXPECT_EQ(TextsOf(found), c.expected);
    for (const Finding& f : found) {
      // The heading ends in a blank, with no document number or name after it, because the finding
      // belongs to no person.
      EXPECT_EQ(f.heading, "Ошибка ") << "findings about the header have no title";
      EXPECT_EQ(f.level, "30");
      EXPECT_EQ(f.column, 0);
    }
  }
  // The calculation states another period.
  Calculation(2014, 6, S6().TariffCodes());
  // The calculation is stated only after the loop, since the packs of the table have periods that
  // would not agree with it. Here 9 of the pack stands against 6 of the calculation.
  EXPECT_EQ(TextsOf(Check(S6().Period("2014", "9").FirstPerson(first + 3))), Texts{kPeriod});
}

// The calculation's period code or year as its checker leaves it, a text: one beyond 32 bits (it
// breaks only the calculation's pattern) is compared as the whole number it writes, and the pack is
// checked to its end. It used to stop the check, and its sums were missing from the balances.
TEST_F(Section6Test, CalculationPeriodOrYearBeyond32Bits) {
  const std::string kPeriod =
      "Элементы «Отчетный период» и «Календарный год» на титульном листе должны равняться элементам «Отчетный период» и "
      "«Календарный год» по всем разделам 6";
  // Each round adds 2 for its two persons, so the packs begin at 42 and 44.
  std::size_t first = 40;
  // The loop takes the accessor of the code, then that of the year. Calculation sets both facts
  // again in each round, so just one of them is out of range at a time.
  for (const auto fact : {&CalculationQuarter, &CalculationYear}) {
    const S6 pack = S6().Persons(2).FirstPerson(first += 2);
    Calculation(2015, 3, pack.TariffCodes());
    (*fact)(ctx)->SetAsString("10000000000000000000");
    // The value 10000000000000000000 does not even fit a signed 64-bit integer. It has to end as
    // an ordinary mismatch with the pack's period.
    EXPECT_EQ(TextsOf(Check(pack)), Texts{kPeriod});
    // An aborted check would leave a finding with this word. The contributions below must be above
    // zero, which they can only be if the persons were summed after the header's mismatch.
    for (const Finding& f : Findings(ctx)) EXPECT_EQ(f.text.find("прервана"), std::string::npos) << f.text;
    EXPECT_GT(Section6Store(ctx).FileContributions(pack.FileName())->AsFloat(), 0) << "the persons were read";
  }
}

// The window ends with the month that the code names and begins two months earlier, so 6 gives
// April to June. Code 0 stands for the whole year and gives October to December. A corrected
// period, where stated, takes precedence: 9 with a corrected 3 gives January to March. An
// unreadable code is treated like 0.
TEST_F(Section6Test, MonthWindowIsTheLastQuarterOfThePeriod) {
  const struct {
    const char *quarter, *corYear, *corQuarter;
    std::int32_t first, last;
  } cases[] = {{"0", "", "", 10, 12}, {"6", "", "", 4, 6}, {"9", "2014", "3", 1, 3}, {"3", "2014", "0", 10, 12},
               {"x", "", "", 10, 12}};
  for (const auto& c : cases) {
    PackHeader h;
    h.quarter = c.quarter;
    h.corYear = c.corYear;
    h.corQuarter = c.corQuarter;
    EXPECT_EQ(MonthWindow(h), std::pair(c.first, c.last)) << c.quarter << " " << c.corQuarter;
  }
}

TEST_F(Section6Test, InsuranceNumberRules) {
  const std::string kMissing30 = "Элемент Страховой номер должен быть заполнен";
  const std::string kMissing10 = "Не заполнен элемент Страховой номер";
  const std::string kLowest = "Страховой номер не может быть меньше чем 001-001-001 ";
  const std::string number = S6().Person(1) + "/СтраховойНомер";
  // A registration number of kind 092 in the nine months of 2014 may lack the insurance number.
  auto lacking = [&](const char* year, std::size_t first) {
    // Three things make the exception: the kind 092, code 9 and the year 2014. The tests vary only
    // the year.
    return S6().RegNum("092-001-000001").Period(year, "9").FirstPerson(first).Remove(number);
  };
  auto found = Check(lacking("2014", 0));
  // A missing number gives two findings, the absence itself and the lower limit, as if it were
  // zero. The size is asserted because the lines below index into the result.
  ASSERT_EQ(found.size(), 2u) << Dump(found);
  EXPECT_EQ(found[0].text, kMissing10);
  EXPECT_EQ(found[1].text, kLowest);
  // Both levels are joined into one text, so "1010" means level 10 for each finding. In 2015 the
  // same gap is level 30 and has another wording.
  EXPECT_EQ(found[0].level + found[1].level, "1010");
  found = Check(lacking("2015", 3));
  ASSERT_EQ(found.size(), 2u) << Dump(found);
  EXPECT_EQ(found[0].text, kMissing30);
  EXPECT_EQ(found[0].level + found[1].level, "3030");

  // The limit is compared over all eleven digits, check digits included. "000-010-010 01" reads as
  // 1001001, which equals the digits of 001-001-001 and passes. With 00 at the end it is 1001000
  // and falls below, as does 99999.
  for (const auto& [value, below] : {std::pair{"000-010-010 01", false}, {"000-010-010 00", true}, {"000-000-999 99", true}}) {
    SCOPED_TRACE(value);
    EXPECT_EQ(TextsOf(Check(S6().Persons(1).FirstPerson(6).Set(number, value))), below ? Texts{kLowest} : Texts{});
  }
}

TEST_F(Section6Test, InitialPersonTwiceInTheCallIsReportedInTheSecondPack) {
  const std::string kTwice = "Блоки должны быть уникальны по значению элемента Страховой номер";
  EXPECT_EQ(TextsOf(Check(S6().Persons(2))), Texts{});
  // The same two persons come again under another pack number, and each of them is reported in
  // this second pack.
  const auto second = Check(S6().Persons(2).PackNumbers(2, 0));
  EXPECT_EQ(TextsOf(second), (Texts{kTwice, kTwice}));
  // Repeated persons are still counted: two from each pack make 4.
  EXPECT_EQ(InitialSection6Count(ctx)->AsInteger(), 4);

  // The number of a person who has none yet is never "twice", but is below the lowest.
  const std::string number = S6().Person(1) + "/СтраховойНомер";
  // Both persons of this pack carry the same zeros, so without the exception at least the second
  // would be reported as a repeat. Only the lower limit speaks, once for each.
  const auto zeros = Check(S6().Persons(2).PackNumbers(3, 0).Set(number, "000-000-000 00").Set(S6().Person(2) + "/СтраховойНомер", "000-000-000 00"));
  EXPECT_EQ(TextsOf(zeros), (Texts{"Страховой номер не может быть меньше чем 001-001-001 ",
                                             "Страховой номер не может быть меньше чем 001-001-001 "}));
}

// Only a skipped number is a fault. In 1, 3, 3 the first 3 comes where 2 is due, and the second 3
// adds nothing. Going from 2 back to 1 is no finding either.
TEST_F(Section6Test, NumberingWithoutGaps) {
  const struct {
    std::vector<const char*> numbers;
    Texts expected;
  } cases[] = {
      {{"1", "2", "4"}, {"Пропуски номеров в теге <НомерВпачке> не допускаются, ожидался номер:3, текущий:4"}},
      {{"1", "3", "3"}, {"Пропуски номеров в теге <НомерВпачке> не допускаются, ожидался номер:2, текущий:3"}},
      {{"2", "1"}, {}},
  };
  for (const auto& c : cases) {
    S6 b;
    // Three places for each earlier pack are enough, since no case has more than three persons.
    b.Persons(c.numbers.size()).FirstPerson(static_cast<std::size_t>(packs_) * 3);
    for (std::size_t i = 0; i < c.numbers.size(); ++i) b.Set(b.Person(i + 1) + "/НомерВпачке", c.numbers[i]);
    EXPECT_EQ(TextsOf(Check(b)), c.expected) << c.numbers.size();
  }
}

TEST_F(Section6Test, RegistrationNumberOfTheCorrectedPeriod) {
  const std::string corrected = S6().Person(1) + "/РегистрационныйНомерКорректируемогоПериода";
  // The number set here is the pack's own registration number, and the rule wants the two to
  // differ.
  auto found = Check(S6().Persons(1).InfoType("КОРРЕКТИРУЮЩАЯ").Set(corrected, "002-001-000001"));
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  EXPECT_EQ(found[0].level, "30");
  EXPECT_EQ(found[0].text,
            "При указании типа сведений \"КОРРЕКТИРУЮЩАЯ\" или \"ОТМЕНЯЮЩАЯ\" значение блока "
            "\"РегистрационныйНомерКорректируемогоПериода\" должен отличаться от значения блока \"РегистрационныйНомер\" ");
  // Leaving the element out altogether is only a warning of level 20, where an equal number is an
  // error of level 30. Person 1 is taken because the first pack used the one before.
  const S6 cancelling = S6().Persons(1).FirstPerson(1).InfoType("ОТМЕНЯЮЩАЯ").Remove(corrected);
  found = Check(cancelling);
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  EXPECT_EQ(found[0].level, "20");
  EXPECT_EQ(found[0].heading, "Предупреждение при проверке документа №2 СНИЛС: " + cancelling.PersonList()[0].number +
                                  ", ФИО: ПЕТРОВ ПЁТР ПЕТРОВИЧ");
}

TEST_F(Section6Test, ContributionsOfSixFiveReachTheTotals) {
  S6 initial, corrective;
  // One amount has a decimal comma and the other has none: "50,5" must be read as 50.5, for a sum
  // of 150.5. The header states the same sum, so that it agrees with its persons.
  initial.Persons(2).Set(initial.Person(1) + "/СуммаВзносовНаОПС", "100").Set(initial.Person(2) + "/СуммаВзносовНаОПС", "50,5")
      .Set(kHeader + "/СтраховыхВзносовОПС", "150.5");
  corrective.Persons(1).FirstPerson(5).InfoType("КОРРЕКТИРУЮЩАЯ").PackNumbers(2, 0).Set(corrective.Person(1) + "/СуммаВзносовНаОПС", "7");
  Check(initial);
  Check(corrective);
  // The corrective person's 7 reaches the sum of its own file but not the section's, which stays
  // at 150.5 and not 157.5.
  Section6Store totals(ctx);
  EXPECT_DOUBLE_EQ(totals.Contributions65()->AsFloat(), 150.5) << "initial persons only";
  EXPECT_DOUBLE_EQ(totals.FileContributions(initial.FileName())->AsFloat(), 150.5);
  EXPECT_DOUBLE_EQ(totals.FileContributions(corrective.FileName())->AsFloat(), 7);
}

// The start of the check stays the call's.
TEST_F(Section6Test, SummaryNamesEveryPackAndLeavesTheStartAlone) {
  // A recognisable value is stored before the first check, so that an overwrite by either of the
  // two checks would show at the end.
  ctx.ResultRegistry->Items("SUMMARY")->Items("STARTTIME")->SetAsDateTime(1);
  Check(S6(), "A.XML");
  // A pack that fails its schema is named too.
  Check(S6().FirstPerson(3).Remove(kHeader + "/ТипСведений"), "B.XML");
  EXPECT_EQ(ctx.ResultRegistry->Items("SUMMARY")->Items("FNAME")->AsString(), "A.XML, B.XML");
  // The summary holds the names as one text joined by a comma and a blank, and this function gives
  // them back as a list in the order of the checks.
  EXPECT_EQ(CheckedFileNames(ctx), (std::vector<std::string>{"A.XML", "B.XML"}));
  EXPECT_EQ(ctx.ResultRegistry->Items("SUMMARY")->Items("STARTTIME")->AsDateTime(), 1);
}

// In process as the calculation checker runs it, with the reference database and the calendar: the
// protocol's section "СЗВ".
TEST_F(Section6Test, ProtocolShowsTheFindingsInSectionSzv) {
  {
    // The reference database and the calendar are needed for the check only. They go out of scope
    // with this block, before the protocol is written from the findings in the context.
    ReferenceApp app(ctx);
    LoadCalendar(ctx, "002");
    S6 b;
    b.Set(b.Person(2) + "/НомерВпачке", "5");
    Check(b);
  }
  // A fresh builder yields the same file name and persons as the one that was checked, so the
  // protocol can be compared with it.
  const S6 b;
  xml::Document protocol;
  ASSERT_TRUE(protocol.LoadXml(WriteXmlProtocol(ctx, "XML")));
  const xml::NodeList entries = protocol.SelectNodes("//Протокол/Ошибка[Раздел='СЗВ']");
  ASSERT_EQ(entries.size(), 1u) << protocol.Xml();
  const xml::Node& e = entries[0];
  EXPECT_EQ(e.SelectSingleNode("Тип").Text(), "30");
  EXPECT_EQ(e.SelectSingleNode("Текст").Text(),
            "Пропуски номеров в теге <НомерВпачке> не допускаются, ожидался номер:3, текущий:5");
  EXPECT_EQ(e.SelectSingleNode("Файл").Text(), b.FileName());
  // The document number in the heading is the person's НомерВпачке, here the 5 set above, and not
  // the position in the pack.
  EXPECT_EQ(e.SelectSingleNode("Заголовок").Text(),
            "Ошибка при проверке документа №5 СНИЛС: " + b.PersonList()[1].number + ", ФИО: ПЕТРОВ ПЁТР ПЕТРОВИЧ");
  EXPECT_EQ(e.SelectSingleNode("НомерВПачке").Text(), "0");
}

}  // namespace
}  // namespace rovlak::test
