// The SZV-6-4 pack check: the header rules, the identity, contract, date and consistency rules of
// each record, the corrections index and the header sums.
#include "platform/format/format.h"
#include "tests/personal/szv_support.h"
#include "tests/support/same_day.h"

namespace rovlak::test {
namespace {

using Szv64Test = SzvPackTest;
using B = Szv64PackBuilder;
// Root of the paths into the pack's inventory. Paths to single records come from Record(n)
// instead, so a test can change one side and leave the other as built.
const std::string kInv = B::kInventory;

// The baseline for the tests below: since these packs give no finding, a finding elsewhere comes
// from the one element that test changes.
TEST_F(Szv64Test, DefaultPacksGiveNoFinding) {
  const B packs[] = {B(), B().InfoType("КОРРЕКТИРУЮЩАЯ"), B().InfoType("ОТМЕНЯЮЩАЯ"), B().Period("2014", "3"),
                     B().Period("2011", "2").Categories({"ДП"})};
  for (const B& b : packs) {
    SCOPED_TRACE(b.Year() + " " + b.Quarter() + " " + b.InfoTypeText());
    const auto found = Check(b);
    EXPECT_TRUE(found.empty()) << Dump(found);
  }
  // Check replaces the findings registry on each call but leaves the other stores, so this counter
  // adds up over the loop: 5 packs of 3 records give 15.
  EXPECT_EQ(PackCounter(ctx, "СЗВ64")->AsInteger(), 15);
}

TEST_F(Szv64Test, QuarterCodeAgainstYear) {
  const struct {
    const char* year;
    const char* quarter;
    bool refused;
  } cases[] = {{"2013", "6", true}, {"2014", "3", false}, {"2014", "2", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.year) + " " + c.quarter);
    B b;
    // Period sets the whole pack to quarter 3, then Set overrides the inventory's quarter alone.
    // The records may then disagree with the inventory and bring findings of their own, so the
    // expectation filters by the start of the message instead of counting everything.
    b.Persons(1).Period(c.year, "3").Set(kInv + "/ОтчетныйПериод/Квартал", c.quarter);
    EXPECT_EQ(Starting(Check(b), "Поле Квартал блока ОтчетныйПериод не может принимать значение " + std::string(c.quarter) +
                                     " при указании в поле Год значения " + c.year)
                  .size(),
              c.refused ? 1u : 0u);
  }
}

TEST_F(Szv64Test, HeaderRules) {
  const std::string kEarlier = "КорректируемыйОтчетныйПериод должен быть раньше, чем ОтчетныйПериод";
  // The two quarters lie on either side of the boundary: against the builder's default reporting
  // period, quarter 3 of 2013 counts as earlier and quarter 4 does not.
  for (const char* quarter : {"4", "3"}) {
    SCOPED_TRACE(quarter);
    B b;
    b.Persons(1).InfoType("КОРРЕКТИРУЮЩАЯ").Corrected("2013", quarter);
    EXPECT_EQ(CountOf(Check(b), kEarlier), std::string(quarter) == "4" ? 1u : 0u);
  }
  B b;
  b.Persons(4).Set(kInv + "/СоставДокументов/НаличиеДокументов/Количество", "5");
  const auto found = Check(b);
  // An ASSERT, not an EXPECT: it leaves the test on a wrong size, so found[0] below cannot index
  // an empty vector.
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  EXPECT_EQ(found[0].text, "Неправильно указано кол-во документов в реестре, указано:5, фактически присутствует:4");
}

// Numbers beyond 32 bits, which break only the schema's bounds, never stop the pack's check: a
// document number of 10^19 shows as 0 and the records after it are checked; a count or a corrected
// year of 20 digits is compared as the whole number it writes. Each used to end the check.
TEST_F(Szv64Test, NumbersBeyond32BitsNeverStopTheCheck) {
  // 10^19 is beyond signed 64 bits as well, whose largest value is about 9.22 * 10^18.
  const std::string kBig = "10000000000000000000";
  const std::string kCategory = "Код категории должен совпадать в АДВ 6-5 и в СЗВ";
  B numbered;
  // The bad number and the differing category sit in different records, so the category finding
  // can appear only if the check went on past record 2.
  numbered.Persons(3).Set(numbered.Record(2) + "/НомерВпачке", kBig).Set(numbered.Record(3) + "/КодКатегории", "ВЖНР");
  std::vector<Finding> found = Check(numbered);
  ASSERT_EQ(found.size(), 2u) << Dump(found);
  EXPECT_EQ(found[0].group, "STRUC") << "the schema's bound";
  EXPECT_EQ(found[1].text, kCategory);
  // The inventory is document 1 of the pack, so record n is document n + 1: record 3 shows as 4.
  EXPECT_EQ(found[1].column, 4);
  // Now both faults are in record 2, so its category finding has to show the number that could not
  // be read. Record gives just a path, which is why `numbered` can serve another builder.
  found = Check(B().Persons(3).Set(numbered.Record(2) + "/НомерВпачке", kBig).Set(numbered.Record(2) + "/КодКатегории", "ВЖНР"));
  ASSERT_EQ(CountOf(found, kCategory), 1u) << Dump(found);
  EXPECT_EQ(found.back().column, 0) << "the number shows as 0";

  B counted;
  counted.Persons(3).Set(kInv + "/СоставДокументов/НаличиеДокументов/Количество", kBig);
  EXPECT_EQ(CountOf(Check(counted), "Неправильно указано кол-во документов в реестре, указано:" + kBig +
                                        ", фактически присутствует:3"),
            1u);
  B corrected;
  // Corrected fills in a valid period first, then the inventory's year is overwritten. Were the
  // big year read as 0, it would pass as earlier than the reporting period and no finding would
  // come.
  corrected.Persons(1).InfoType("КОРРЕКТИРУЮЩАЯ").Corrected("2012", "3").Set(kInv + "/КорректируемыйОтчетныйПериод/Год", kBig);
  EXPECT_EQ(CountOf(Check(corrected), "КорректируемыйОтчетныйПериод должен быть раньше, чем ОтчетныйПериод"), 1u);
}

TEST_F(Szv64Test, CategoryAndContractType) {
  B b;
  // One fault in each of two records; the findings are expected in record order, with columns 3
  // and 4 for documents 3 and 4.
  b.Set(b.Record(2) + "/КодКатегории", "ВЖНР").Set(b.Record(3) + "/ТипДоговора", "ГРАЖДАНСКО-ПРАВОВОЙ");
  auto found = Check(b);
  ASSERT_EQ(found.size(), 2u) << Dump(found);
  EXPECT_EQ(found[0].text, "Код категории должен совпадать в АДВ 6-5 и в СЗВ");
  EXPECT_EQ(found[0].column, 3);
  EXPECT_EQ(found[1].text, "Тип договора должен совпадать в АДВ 6-5 и в СЗВ");
  EXPECT_EQ(found[1].column, 4);
  // An inventory without its contract type: every record that states one differs.
  B without;
  without.Remove(kInv + "/ТипДоговора");
  found = Check(without);
  EXPECT_EQ(CountOf(found, "Тип договора должен совпадать в АДВ 6-5 и в СЗВ"), 3u) << Dump(found);
  // The pack was checked under its own file name, which is the key here; the missing contract type
  // is kept as an empty text.
  EXPECT_EQ(PackFileRecord::Find(ctx, without.FileName()).Text(PackField::ContractType), "");
}

TEST_F(Szv64Test, InsuranceNumbers) {
  B twice;
  // Record 2 takes the first person's number. The finding belongs to the repeat, document 3, not
  // to the first holder.
  twice.Set(twice.Record(2) + "/СтраховойНомер", twice.PersonList()[0].number);
  const auto found = Check(twice);
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  EXPECT_EQ(found[0].text, "Блоки должны быть уникальны по значению элемента Страховой номер");
  // The space after the 3 keeps a number such as 30 from matching.
  EXPECT_NE(found[0].heading.find("документа №3 "), std::string::npos);
  // The stores carry over from the check above, so this also shows that uniqueness is judged
  // within one pack.
  EXPECT_TRUE(Check(B().PackNumbers(2, 0)).empty()) << "the same persons in another pack";

  // The bound named in the message, 001-001-001, is itself accepted.
  const struct {
    const char* number;
    bool refused;
  } cases[] = {{"000-000-000 00", true}, {"000-010-010 00", true}, {"000-500-000 00", false}, {"001-001-001 00", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    B b;
    b.Persons(1).Set(b.Record(1) + "/СтраховойНомер", c.number);
    // CountOf compares whole texts, so the space at the end of the message is part of the
    // expectation.
    EXPECT_EQ(CountOf(Check(b), "Страховой номер не может быть меньше чем 001-001-001 "), c.refused ? 1u : 0u);
  }
}

TEST_F(Szv64Test, CorrectionsIndex) {
  B b;
  b.Persons(1).InfoType("КОРРЕКТИРУЮЩАЯ").Corrected("2012", "3");
  // Run for what it leaves in the store; the findings are not looked at.
  Check(b);
  const std::string number = b.PersonList()[0].number;
  EXPECT_TRUE(Section6Store(ctx).HasCorrection(number, "2012", "3"));
  // Without the inventory's corrected period the entry is filed under "_".
  B other;
  // The record keeps its own corrected period, so the lookup below shows that the key is taken
  // from the inventory.
  other.Persons(1).FirstPerson(1).InfoType("ОТМЕНЯЮЩАЯ").Remove(kInv + "/КорректируемыйОтчетныйПериод");
  Check(other);
  EXPECT_TRUE(Section6Store(ctx).HasCorrection(other.PersonList()[0].number, "", ""));
}

TEST_F(Szv64Test, DatesOfFilling) {
  const std::string kBad = "Неправильно заполнен элемент \"ДатаЗаполнения\"";
  const std::string kUnchecked = "Невозможно проверить дату заполнения";
  {
    B b;
    // With no earlier date to fall back on, a first record without one gives two findings: the bad
    // element at column 0 and the unchecked date at the record's document number, 2.
    b.Persons(2).Remove(b.Record(1) + "/ДатаЗаполнения");
    const auto found = Check(b);
    ASSERT_EQ(found.size(), 2u) << Dump(found);
    EXPECT_EQ(found[0].text, kBad);
    EXPECT_EQ(found[0].column, 0);
    EXPECT_EQ(found[1].text, kUnchecked);
    EXPECT_EQ(found[1].column, 2);
  }
  {
    // A later record without one is judged by the date read before.
    B b;
    b.Persons(2).Remove(b.Record(2) + "/ДатаЗаполнения");
    const auto found = Check(b);
    ASSERT_EQ(found.size(), 1u) << Dump(found);
    EXPECT_EQ(found[0].text, kUnchecked);
    EXPECT_EQ(found[0].column, 3);
  }
  for (int days : {0, 1}) {
    SCOPED_TRACE(days);
    // The pack is built and checked in one callback because the expectation holds only if `today`
    // here and the check's current date are the same day. Today itself passes; today + 1 is
    // refused.
    const auto found = test::OnOneDay([&](double today) {
      B b;
      // The far compile date brings no finding itself, as the run with days = 0 expects none at
      // all.
      b.Persons(1).Compiled("31.12.2099").Filled(fmt::DateToStr(today + days));
      return Check(b);
    });
    EXPECT_EQ(found.size(), days == 1 ? 1u : 0u) << Dump(found);
    EXPECT_EQ(CountOf(found, "Дата заполнения не должна превышать текущую дату"), days == 1 ? 1u : 0u);
  }
}

TEST_F(Szv64Test, RecordAgainstTheInventory) {
  const struct {
    const char* path;
    const char* text;
    const char* finding;
  } cases[] = {
      {"ОтчетныйПериод/Квартал", "3", "Отчетный период должен быть одинаковым во всех документах в реестре"},
      {"НалоговыйНомер/ИНН", "7701234568", "ИНН должен быть одинаковым во всех документах в реестре"},
      {"НаименованиеКраткое", "ООО ДРУГОЕ", "Наименование страхователя должно быть одинаковым во всех документах в реестре"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    B b;
    // Only the record changes; the inventory keeps the built value, and the mismatch must give
    // exactly one finding.
    b.Persons(1).Set(b.Record(1) + "/" + c.path, c.text);
    const auto found = Check(b);
    ASSERT_EQ(found.size(), 1u) << Dump(found);
    EXPECT_EQ(found[0].text, c.finding);
  }
  // Corrective without its corrected period: told, SPV-1 records too.
  B b;
  // The block is removed from the record alone, so the inventory's corrected period does not make
  // up for it.
  b.Persons(1).InfoType("КОРРЕКТИРУЮЩАЯ").Set(b.Record(1) + "/ВидФормы", "СПВ-1").Remove(b.Record(1) + "/КорректируемыйОтчетныйПериод");
  EXPECT_EQ(CountOf(Check(b), "Если тип сведений принимает значение «КОРРЕКТИРУЮЩАЯ» или «ОТМЕНЯЮЩАЯ», то должен быть "
                              "заполнен  блок  «КорректируемыйОтчетныйПериод»"),
            1u);
}

TEST_F(Szv64Test, HeaderSumsAgainstTheRecords) {
  // The sums may differ by less than one rouble: against records of 1000.00, a header of 1000.99
  // passes and 1001.00 is reported.
  for (const char* stated : {"1000.99", "1001.00"}) {
    SCOPED_TRACE(stated);
    B b;
    // With one person the sum over the records is this single amount.
    b.Persons(1).Set(b.Record(1) + "/СуммаВзносовНаСтраховую/Начислено", "1000.00").Set(kInv + "/СуммаВзносовНаСтраховую/Начислено", stated);
    const auto found = Starting(Check(b), "Сумма начисленных взносов на страховую часть");
    ASSERT_EQ(found.size(), std::string(stated) == "1001.00" ? 1u : 0u) << Dump(found);
    // The 1000.99 run leaves the vector empty, so the text is compared only when there is a
    // finding. Whole amounts print without kopecks: 1001, not 1001.00.
    if (!found.empty()) {
      EXPECT_EQ(found[0].text, "Сумма начисленных взносов на страховую часть указанная в заголовке не совпадает с суммой "
                               "строк в файле, указано в заголовке: 1001, Сумма по строкам: 1000");
    }
  }
}

}  // namespace
}  // namespace rovlak::test
