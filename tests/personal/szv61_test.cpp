// The SZV-6-1/SZV-6-2 pack check: the header rules, the identity, address, date and consistency
// rules of each record, and the header sums at the end.
#include "platform/format/format.h"
#include "tests/personal/szv_support.h"
#include "tests/support/same_day.h"

namespace rovlak::test {
namespace {

using Szv61Test = SzvPackTest;
using B = Szv61PackBuilder;
// Builds SZV-6-1, SZV-6-2 and SPV-1 packs that are valid by default, spoils or rewrites single
// elements by path, runs the check and compares the findings' text, level, column and heading. The
// paths start either at the inventory (kInv) or at a record, and records count from 1 while the
// builder's list of persons counts from 0. A finding on the pack as a whole has column 0 and the
// bare heading "Ошибка ". Many findings on a record carry its document number as the column, and
// since the inventory is document 1, record n is document n + 1. The last test reads what a
// corrective pack leaves in ctx for later checks.
const std::string kInv = B::kInventory;

TEST_F(Szv61Test, DefaultPacksGiveNoFinding) {
  // Each pack here must pass every rule at once, so the other tests can put whatever they find
  // down to the one element they changed. The last pack joins category ДП with a period of 2011,
  // which is a valid pairing.
  const B packs[] = {B(), B().InfoType("КОРРЕКТИРУЮЩАЯ"), B().InfoType("ОТМЕНЯЮЩАЯ"), B().FormKind("СЗВ-6-2"),
                     B().FormKind("СПВ-1"), B().Period("2011", "2").Categories({"ДП"})};
  for (const B& b : packs) {
    SCOPED_TRACE(b.InfoTypeText());
    const auto found = Check(b);
    EXPECT_TRUE(found.empty()) << Dump(found);
  }
}

TEST_F(Szv61Test, QuarterCodeAgainstYear) {
  const struct {
    const char* year;
    const char* quarter;
    bool refused;
  } cases[] = {{"2012", "6", true}, {"2012", "3", false}, {"2012", "0", false}, {"2014", "3", false}, {"2014", "4", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.year) + " " + c.quarter);
    B b;
    // The builder lays its periods in real quarters; only the inventory states the code.
    b.Persons(1).Period(c.year, "3").Set(kInv + "/ОтчетныйПериод/Квартал", c.quarter);
    // Only findings of this rule are kept. The records stay at quarter 3, so an inventory with 6
    // or 0 also disagrees with its records, and that difference belongs to another rule.
    const auto found = Starting(Check(b), "Поле Квартал блока ОтчетныйПериод");
    // A fatal assertion, because found[0] below must not be read from an empty list.
    ASSERT_EQ(found.size(), c.refused ? 1u : 0u) << Dump(found);
    if (!c.refused) continue;
    EXPECT_EQ(found[0].text, std::string("Поле Квартал блока ОтчетныйПериод не может принимать значение ") + c.quarter +
                                 " при указании в поле Год значения " + c.year);
    EXPECT_EQ(found[0].heading, "Ошибка ");
    EXPECT_EQ(found[0].column, 0);
  }
}

TEST_F(Szv61Test, CorrectedPeriodAgainstReportingPeriod) {
  const std::string kEarlier = "КорректируемыйОтчетныйПериод должен быть раньше, чем ОтчетныйПериод";
  const std::string kSpv1 = "КорректируемыйОтчетныйПериод в форме СПВ-1 должен быть не раньше, чем ОтчетныйПериод";
  const struct {
    const char* kind;
    const char* year;
    const char* quarter;
    // The text expected for the case, or null where neither of the two texts may appear.
    const std::string* refusal;
  } cases[] = {{"СЗВ-6-1", "2013", "4", &kEarlier}, {"СЗВ-6-1", "2013", "3", nullptr}, {"СЗВ-6-1", "2014", "1", &kEarlier},
               {"СПВ-1", "2013", "3", &kSpv1},      {"СПВ-1", "2013", "4", nullptr},    {"СПВ-1", "2014", "1", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.year + "/" + c.quarter);
    B b;
    b.Persons(1).FormKind(c.kind).InfoType("КОРРЕКТИРУЮЩАЯ").Corrected(c.year, c.quarter);
    const auto found = Check(b);
    // Both texts are counted together, so a refusal worded for the wrong form makes the sum wrong
    // too. The line after the total then checks that the right one of the two was given.
    const std::size_t n = CountOf(found, kEarlier) + CountOf(found, kSpv1);
    EXPECT_EQ(n, c.refusal ? 1u : 0u) << Dump(found);
    if (c.refusal) { EXPECT_EQ(CountOf(found, *c.refusal), 1u); }
  }
}

TEST_F(Szv61Test, DocumentCount) {
  B b;
  // Four records against a stated 5. The message must give the stated figure first and the counted
  // one second.
  b.Persons(4).Set(kInv + "/СоставДокументов/НаличиеДокументов/Количество", "5");
  const auto found = Check(b);
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  EXPECT_EQ(found[0].text, "Неправильно указано кол-во документов в реестре, указано:5, фактически присутствует:4");
  EXPECT_EQ(found[0].heading, "Ошибка ");
}

TEST_F(Szv61Test, RecordCategoryAgainstTheInventory) {
  B b;
  // Only the second record changes, so the finding must name document №3 and column 3. The
  // insurance number in the heading is that of PersonList()[1], the same person counted from zero.
  b.Set(b.Record(2) + "/КодКатегории", "ВЖНР");
  const auto found = Check(b);
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  EXPECT_EQ(found[0].text, "Код категории должен совпадать в АДВ 6-3 и в СЗВ");
  EXPECT_EQ(found[0].column, 3);
  EXPECT_EQ(found[0].heading, "Ошибка при проверке документа №3 СНИЛС: " + b.PersonList()[1].number +
                                  ", ФИО: ПЕТРОВ ПЁТР ПЕТРОВИЧ");
}

TEST_F(Szv61Test, AnInsuranceNumberOncePerPack) {
  B b;
  const std::string number = b.PersonList()[0].number;
  // Three records now share one number, yet two findings are expected: the first holder is not
  // reported, only the records that repeat it.
  b.Set(b.Record(2) + "/СтраховойНомер", number).Set(b.Record(3) + "/СтраховойНомер", number);
  const auto found = Check(b);
  ASSERT_EQ(found.size(), 2u) << Dump(found);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(found[i].text, "Блоки должны быть уникальны по значению элемента Страховой номер");
    EXPECT_EQ(found[i].column, 0);
    // The repeats are records 2 and 3, so documents №3 and №4, which is i + 3 for i = 0 and 1. The
    // space after the number keeps "№3" from matching a longer number such as №30.
    EXPECT_NE(found[i].heading.find("документа №" + std::to_string(i + 3) + " "), std::string::npos) << found[i];
  }
  // Another pack with the same persons is no duplicate.
  EXPECT_TRUE(Check(B().PackNumbers(2, 0)).empty());
}

TEST_F(Szv61Test, LowestInsuranceNumber) {
  const struct {
    const char* number;
    bool refused;
  } cases[] = {{"000-000-000 00", true}, {"000-010-010 00", true}, {"000-010-010 01", false}, {"001-001-001 00", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    B b;
    b.Persons(1).Set(b.Record(1) + "/СтраховойНомер", c.number);
    // The text rules judge the check digits; this rule the number alone.
    const auto found = Check(b);
    EXPECT_EQ(CountOf(found, "Страховой номер не может быть меньше чем 001-001-001 "), c.refused ? 1u : 0u) << Dump(found);
  }
}

TEST_F(Szv61Test, AddressOfThePerson) {
  {
    B b;
    // With the whole block gone the finding is a warning: level 10 and a heading that opens with
    // "Предупреждение". The next case keeps the block but drops its type, and that is an error of
    // level 30.
    b.Persons(1).Remove(b.Record(1) + "/АдресЗЛ");
    const auto found = Check(b);
    ASSERT_EQ(found.size(), 1u) << Dump(found);
    EXPECT_EQ(found[0].text, "В документе, скорее всего, должен присутствовать непустой блок/элемент <АдресЗЛ>");
    EXPECT_EQ(found[0].level, "10");
    EXPECT_EQ(found[0].heading, "Предупреждение при проверке документа №2 СНИЛС: " + b.PersonList()[0].number +
                                    ", ФИО: ИВАНОВ ИВАН ИВАНОВИЧ");
    EXPECT_EQ(found[0].column, 2);
  }
  {
    B b;
    b.Persons(1).Remove(b.Record(1) + "/АдресЗЛ/ТипАдреса");
    const auto found = Check(b);
    ASSERT_EQ(found.size(), 1u) << Dump(found);
    EXPECT_EQ(found[0].text, "В блоке АдресЗЛ должен присутствовать непустой элемент <ТипАдреса>");
    EXPECT_EQ(found[0].level, "30");
  }
  {
    // A cancelling record with an address: the address is checked (its record has no running
    // number to order it by), and refused.
    B b;
    b.Persons(1).InfoType("ОТМЕНЯЮЩАЯ").Change([&b](XmlTree& t) {
      // A throwaway parent: the helper adds the address beneath the element it is given, and the
      // finished block is then taken from there as the first child and put into the record.
      XmlElement holder("x");
      PackBuilder::AddClassifierAddress(holder);
      XmlElement& address = holder.Children()[0];
      // A street the classifier does not know gives the address check something to report. Without
      // it, a record whose address was never looked at would pass this test as well.
      address.At("РоссийскийАдрес/Улица/ГеографическоеНазвание").SetText("Несуществующая");
      Pack(t).At(b.Record(1)).InsertBefore("НалоговыйНомер", address);
    });
    const auto found = Check(b);
    // Two findings in this order: first the classifier's on the street, then the refusal of the
    // block as such. The refusal must not replace the check of the address.
    ASSERT_EQ(found.size(), 2u) << Dump(found);
    EXPECT_EQ(found[0].group, "KLADR") << Dump(found);
    EXPECT_EQ(found[1].text, "Если указан ТипСведений \"ОТМЕНЯЮЩАЯ\" то блок АдресЗЛ должен отсутствовать");
  }
}

TEST_F(Szv61Test, DateOfFilling) {
  const std::string kBad = "Неправильно заполнен элемент \"ДатаЗаполнения\"";
  const std::string kUnchecked = "Невозможно проверить дату заполнения";
  const std::string kFuture = "Дата заполнения не должна превышать текущую дату";
  {
    B b;
    // The date has the right shape but names no calendar day. Two rules answer: one on the element
    // itself with column 0, and one saying the date can't be checked, with the document number as
    // column.
    b.Persons(1).Set(b.Record(1) + "/ДатаЗаполнения", "31.02.2014");
    const auto found = Check(b);
    ASSERT_EQ(found.size(), 2u) << Dump(found);
    EXPECT_EQ(found[0].text, kBad);
    EXPECT_EQ(found[0].column, 0);
    EXPECT_EQ(found[1].text, kUnchecked);
    EXPECT_EQ(found[1].column, 2);
  }
  {
    B b;
    // One day too late is enough: 11.01.2014 against a compilation on 10.01.2014. No other rule on
    // dates may speak here, as exactly one finding is expected.
    b.Persons(1).Compiled("10.01.2014").Filled("11.01.2014");
    const auto found = Check(b);
    ASSERT_EQ(found.size(), 1u) << Dump(found);
    EXPECT_EQ(found[0].text,
              "ДатаЗаполнения (11.01.2014) не может быть быть позже даты указанной в элементе ДатаСоставления "
              "(10.01.2014) ");
  }
  // Today must pass and tomorrow must be told, so the limit itself is allowed.
  for (int days : {0, 1}) {
    SCOPED_TRACE(days);
    // The pack is built from the day handed to the callback and not from a clock reading of its
    // own, so the date written and the day it is meant relative to can't drift apart.
    const auto found = test::OnOneDay([&](double today) {
      B b;
      // Dates are numbers of days here, so adding 1 gives the next day. Compilation lies far ahead
      // in 2099 so that the rule on filling after compilation stays silent and only the rule on
      // the current day can speak.
      b.Persons(1).Compiled("31.12.2099").Filled(fmt::DateToStr(today + days));
      return Check(b);
    });
    EXPECT_EQ(found.size(), days == 1 ? 1u : 0u) << Dump(found);
    EXPECT_EQ(CountOf(found, kFuture), days == 1 ? 1u : 0u);
  }
  {
    // A record without a date of filling is judged by the record before; the first has none.
    B b;
    b.Persons(3).Compiled("10.01.2014")
        .Remove(b.Record(1) + "/ДатаЗаполнения")
        .Set(b.Record(2) + "/ДатаЗаполнения", "11.01.2014")
        .Remove(b.Record(3) + "/ДатаЗаполнения");
    // Pairs of the text's start and the column, in the order told. Twenty bytes are ten Cyrillic
    // letters in UTF-8, enough to tell the three texts apart: "Неправильн", "Невозможно" and
    // "ДатаЗаполн".
    std::vector<std::pair<std::string, int>> got;
    for (const Finding& f : Check(b)) got.emplace_back(f.text.substr(0, 20), f.column);
    const std::string after = "ДатаЗаполнения (11.01.2014) не может быть быть позже даты указанной в элементе "
                              "ДатаСоставления (10.01.2014) ";
    // Record 1 has no date and none before it, so it gives the first two findings, with column 2
    // for its document. Record 2 is a day late and gives the third. Record 3 takes over 11.01.2014
    // and is late too, and it is also told as unchecked, with column 4. It gets no "Неправильно
    // заполнен" finding, because a date was carried over.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{kBad.substr(0, 20), 0},
                                                             {kUnchecked.substr(0, 20), 2},
                                                             {after.substr(0, 20), 0},
                                                             {after.substr(0, 20), 0},
                                                             {kUnchecked.substr(0, 20), 4}}));
  }
}

TEST_F(Szv61Test, RecordAgainstTheInventory) {
  const struct {
    std::string path;  // below the record, or the inventory's when it starts with kInv
    const char* text;  // null: remove the element
    // Null where the change must pass. That is the case of the short name: a record without one is
    // accepted, while a record without КПП is told as different.
    const char* finding;
  } cases[] = {
      {"ОтчетныйПериод/Год", "2012", "Отчетный период должен быть одинаковым во всех документах в реестре"},
      {"ОтчетныйПериод/Квартал", "3", "Отчетный период должен быть одинаковым во всех документах в реестре"},
      {"НалоговыйНомер/ИНН", "7701234568", "ИНН должен быть одинаковым во всех документах в реестре"},
      {"НалоговыйНомер/КПП", nullptr, "КПП должен быть одинаковым во всех документах в реестре"},
      {"НаименованиеКраткое", "ООО ДРУГОЕ",
       "Наименование страхователя должно быть одинаковым во всех документах в реестре"},
      {"НаименованиеКраткое", nullptr, nullptr},
      {"РегистрационныйНомер", "002-001-000002",
       "Регистрационный номер страхователя должен быть одинаковым во всех документах в реестре"},
      {kInv + "/ТипСведений", "КОРРЕКТИРУЮЩАЯ", "Тип cведений должен быть одинаковым во всех документах в реестре"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    B b;
    // rfind with position 0 tests whether the path starts with kInv. Such a path is used as it
    // stands, and the others are put below record 1.
    const std::string path = c.path.rfind(kInv, 0) == 0 ? c.path : b.Record(1) + "/" + c.path;
    b.Persons(1);
    if (c.text) b.Set(path, c.text);
    else b.Remove(path);
    const auto found = Check(b);
    ASSERT_EQ(found.size(), c.finding ? 1u : 0u) << Dump(found);
    if (!c.finding) continue;
    EXPECT_EQ(found[0].text, c.finding);
    // The finding belongs to the record, document 2, even in the last case, where it is the
    // inventory that was changed.
    EXPECT_EQ(found[0].column, 2);
  }
}

TEST_F(Szv61Test, CorrectiveSpv1RecordSpeaksOfTheCorrectedPeriod) {
  const std::string kPeriod = "Отчетный период должен быть одинаковым во всех документах в реестре";
  for (const char* kind : {"СПВ-1", "СЗВ-6-1"}) {
    SCOPED_TRACE(kind);
    B b;
    // The record's own period is 2013/3 and the inventory's corrected period is 2013/4. A
    // corrective SPV-1 record is compared with the corrected period and so differs, while SZV-6-1
    // is compared with the reporting period and agrees.
    b.Persons(1).FormKind(kind).Period("2013", "3").InfoType("КОРРЕКТИРУЮЩАЯ").Corrected("2013", "4");
    // Counted by text, because this pack breaks another rule for SZV-6-1: its corrected period is
    // not earlier than its reporting period.
    EXPECT_EQ(CountOf(Check(b), kPeriod), std::string(kind) == "СПВ-1" ? 1u : 0u);
    // Moving the record to quarter 4 turns both answers round: SPV-1 now agrees with the corrected
    // period, and SZV-6-1 no longer agrees with the reporting one.
    b.Set(b.Record(1) + "/ОтчетныйПериод/Квартал", "4");
    EXPECT_EQ(CountOf(Check(b), kPeriod), std::string(kind) == "СПВ-1" ? 0u : 1u);
  }
}

TEST_F(Szv61Test, CorrectiveRecordNamesItsPeriod) {
  const std::string kText =
      "Если тип сведений принимает значение «КОРРЕКТИРУЮЩАЯ» или «ОТМЕНЯЮЩАЯ», то должен быть заполнен  блок  "
      "«КорректируемыйОтчетныйПериод»";
  for (const char* kind : {"СЗВ-6-1", "СПВ-1"}) {
    SCOPED_TRACE(kind);
    const bool spv1 = std::string(kind) == "СПВ-1";
    B b;
    // The year follows the form so that the header rule is satisfied: SZV-6-1 needs a corrected
    // period before 2013/4, and SPV-1 one that is not before it. This lets the test count all
    // findings and not just its own.
    b.Persons(1).FormKind(kind).InfoType("ОТМЕНЯЮЩАЯ").Corrected(spv1 ? "2013" : "2012", "4");
    // Only the record loses its corrected period, the inventory keeps it. For SPV-1 that is
    // allowed.
    b.Remove(b.Record(1) + "/КорректируемыйОтчетныйПериод");
    const auto found = Check(b);
    EXPECT_EQ(found.size(), spv1 ? 0u : 1u) << Dump(found);
    // Equal to the number of all findings, so whatever is told must be this text and nothing else.
    EXPECT_EQ(CountOf(found, kText), found.size());
  }
}

TEST_F(Szv61Test, SomethingToReportAndNothingBelowZero) {
  const std::string kContent =
      "При значении «ИСХОДНАЯ» или «КОРРЕКТИРУЮЩАЯ»  элемента «Тип сведений»: должен быть заполнен хотя бы один из "
      "блоков«Сумма страховых взносов на страховую часть трудовой пенсии», «Сумма страховых взносов на накопительную "
      "часть трудовой пенсии», «СтажевыйПериод по застрахованныму лицу»";
  // The sums are zero in both passes. A period of work alone is enough to satisfy the rule, and
  // only when it goes as well is there nothing to report.
  for (bool period : {false, true}) {
    B b;
    b.Persons(1);
    for (const char* sum : {"СуммаВзносовНаСтраховую", "СуммаВзносовНаНакопительную"})
      b.Set(b.Record(1) + "/" + sum + "/Начислено", "0").Set(b.Record(1) + "/" + sum + "/Уплачено", "0");
    if (!period) b.Remove(b.Record(1) + "/СтажевыйПериод");
    // Counted by text, since the record's zeros no longer add up to the sums in the inventory.
    EXPECT_EQ(CountOf(Check(b), kContent), period ? 0u : 1u);
  }
  const char* const kNegative[] = {"Значение блока <СуммаВзносовНаСтраховую/><Начислено/> не может быть меньше нуля.",
                                   "Значение блока <СуммаВзносовНаСтраховую/><Уплачено/> не может быть меньше нуля.",
                                   "Значение блока <СуммаВзносовНаНакопительную/><Начислено/> не может быть меньше нуля.",
                                   "Значение блока <СуммаВзносовНаНакопительную/><Уплачено/> не может быть меньше нуля."};
  // Runs parallel to kNegative: the message at index i is the one for the path at index i, so both
  // lists must be changed together.
  const char* const kPaths[] = {"СуммаВзносовНаСтраховую/Начислено", "СуммаВзносовНаСтраховую/Уплачено",
                                "СуммаВзносовНаНакопительную/Начислено", "СуммаВзносовНаНакопительную/Уплачено"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(kPaths[i]);
    B b;
    b.Persons(1).Set(b.Record(1) + "/" + kPaths[i], "-1");
    const auto found = Check(b);
    ASSERT_EQ(CountOf(found, kNegative[i]), 1u) << Dump(found);
    // The negative sum may bring findings of other rules too, so the column is checked on the
    // matching one wherever it stands in the list.
    for (const Finding& f : found)
      if (f.text == kNegative[i]) { EXPECT_EQ(f.column, 0); }
  }
}

TEST_F(Szv61Test, HeaderSumsAgainstTheRecords) {
  // The record holds 7200.00. A header that is off by 0.99 passes and one off by 1.00 is told, so
  // differences below one rouble are tolerated.
  for (const char* stated : {"7200.99", "7201.00"}) {
    SCOPED_TRACE(stated);
    B b;
    b.Persons(1)
        .Set(b.Record(1) + "/СуммаВзносовНаСтраховую/Начислено", "7200.00")
        .Set(kInv + "/СуммаВзносовНаСтраховую/Начислено", stated);
    const auto found = Check(b);
    ASSERT_EQ(found.size(), std::string(stated) == "7201.00" ? 1u : 0u) << Dump(found);
    if (found.empty()) continue;
    // The figures are written without empty decimals: 7201.00 appears as 7201.
    EXPECT_EQ(found[0].text,
              "Сумма начисленных взносов на страховую часть указанная в заголовке не совпадает с суммой строк в файле, "
              "указано в заголовке: 7201, Сумма по строкам: 7200");
    EXPECT_EQ(found[0].heading, "Ошибка ");
  }
  // Each of the four sums against its own.
  const char* const kHeads[] = {"Сумма начисленных взносов на страховую", "Сумма начисленных взносов на накопительную",
                                "Сумма уплаченных взносов на накопительную", "Сумма уплаченных взносов на страховую"};
  const char* const kPaths[] = {"СуммаВзносовНаСтраховую/Начислено", "СуммаВзносовНаНакопительную/Начислено",
                                "СуммаВзносовНаНакопительную/Уплачено", "СуммаВзносовНаСтраховую/Уплачено"};
  B b;
  b.Persons(1).Change([&](XmlTree& t) {
    // Each header sum moves by 200, well past the tolerance, while the records stay. Four findings
    // then show that every sum is compared with its own counterpart.
    for (const char* p : kPaths) Shift(t, kInv + "/" + p, -200);
  });
  const auto found = Check(b);
  ASSERT_EQ(found.size(), 4u) << Dump(found);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(found[i].text.rfind(kHeads[i], 0), 0u) << found[i];
}

TEST_F(Szv61Test, CorrectionsIndexTakesTheInventorysPeriod) {
  B b;
  // Inventory and record name different years for the corrected period, 2012 and 2011. Only this
  // lets the test tell which of the two the index is built from.
  b.Persons(1).InfoType("КОРРЕКТИРУЮЩАЯ").Corrected("2012", "3").Set(b.Record(1) +
                                                                      "/КорректируемыйОтчетныйПериод/Год", "2011");
  Check(b, "pack.xml");
  Section6Store totals(ctx);
  const std::string number = b.PersonList()[0].number;
  EXPECT_TRUE(totals.HasCorrection(number, "2012", "3"));
  EXPECT_FALSE(totals.HasCorrection(number, "2011", "3"));
  // The entry lies under the person, then the corrections, then year and quarter joined by an
  // underscore. The name given to Check comes back as FILE.
  const MultiArrayPtr entry = ctx.Section6Totals->Items(PersonKey(number))->Items("КОРР")->Items("2012_3");
  EXPECT_EQ(entry->Items("FAM")->AsString(), "ИВАНОВ");
  EXPECT_EQ(entry->Items("FILE")->AsString(), "pack.xml");
  // An initial record indexes nothing.
  Check(B().PackNumbers(2, 0).FirstPerson(1).Persons(1));
  // The pack starts from another person on purpose. The first one is still in the index from the
  // corrective pack, and the test would fail on that older entry.
  EXPECT_FALSE(ctx.Section6Totals->Exist(PersonKey(B().FirstPerson(1).Persons(1).PersonList()[0].number)));
}

}  // namespace
}  // namespace rovlak::test
