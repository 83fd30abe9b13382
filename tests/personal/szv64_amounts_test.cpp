// The contributions of SZV-6-4 records against the rate times the record's base, against each other
// and against the rate table of the rate year.
#include "tests/personal/szv_support.h"

namespace rovlak::test {
namespace {

using Szv64AmountsTest = SzvPackTest;
using B = Szv64PackBuilder;

const std::string kTariff = "Для форм СЗВ-6-4 по всем категориям застрахованных лиц";
const std::string kEarnings = "Если таблица «Период работы за последние три месяца отчетного периода» СЗВ-6-4";

void SetSums(B& b, const char* insurance, const char* funded) {
  for (const char* part : {"Начислено", "Уплачено"})
    b.Set(b.Record(1) + "/СуммаВзносовНаСтраховую/" + part, insurance)
        .Set(b.Record(1) + "/СуммаВзносовНаНакопительную/" + part, funded);
}

TEST_F(Szv64AmountsTest, AccruedAgainstTheFullRateOfTheBase) {
  for (const char* funded : {"600.02", "600.04"}) {
    SCOPED_TRACE(funded);
    B b;
    b.Persons(1).Set(b.Record(1) + "/СуммаВыплатИвознагражденийВпользуЗЛ[4]/СуммаВыплатНачисленыСтраховыеВзносыНеПревышающие",
                     "10000");
    SetSums(b, "1600", funded);
    const auto found = Starting(Check(b), kTariff);
    ASSERT_EQ(found.size(), std::string(funded) == "600.04" ? 1u : 0u);
    if (found.empty()) continue;
    EXPECT_TRUE(found[0].text.ends_with("Указано в СЗВ 6-4): 2200,04, расчитано на основе данных в СЗВ 6-4: 2200"))
        << found[0].text;
    EXPECT_EQ(found[0].column, 2);
  }
  // A corrected year takes its own rates: category СХ, 16 per cent in 2012, 21 in 2013.
  B corrected;
  corrected.Persons(1).Categories({"СХ"}).Corrected("2012", "4");
  const auto found = Check(corrected);
  EXPECT_TRUE(found.empty()) << Dump(found);
}

TEST_F(Szv64AmountsTest, PeriodsOfWorkWithoutEarnings) {
  const struct {
    const char* what;
    const char* leave;        // a leave code on the period's block, null for no block
    const char* corQuarter;   // the inventory's corrected quarter, null for none
    const char* contract;
    const char* level;        // null: no finding
  } cases[] = {{"work", nullptr, nullptr, "ТРУДОВОЙ", "20"},
               {"work, corrected first quarter", nullptr, "1", "ТРУДОВОЙ", "30"},
               {"leave", "ДЕКРЕТ", nullptr, "ТРУДОВОЙ", nullptr},
               {"civil-law contract", nullptr, nullptr, "ГРАЖДАНСКО-ПРАВОВОЙ", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    B b;
    b.Persons(1).Set(b.Record(1) + "/ФИО/Отчество", "ИВАНОВНА");
    if (c.corQuarter) b.Corrected("2013", c.corQuarter);
    if (c.leave) AddBlock27_1(b, b.Record(1), c.leave);
    b.Set(std::string(B::kInventory) + "/ТипДоговора", c.contract).Set(b.Record(1) + "/ТипДоговора", c.contract);
    b.Set(b.Record(1) + "/СуммаВыплатИвознагражденийВпользуЗЛ[4]/СуммаВыплатВсего", "0");
    const auto found = Starting(Check(b), kEarnings);
    ASSERT_EQ(found.size(), c.level ? 1u : 0u);
    if (!c.level) continue;
    EXPECT_EQ(found[0].level, c.level);
    EXPECT_EQ(found[0].column, 0);
  }
  // A record without a period of work has nothing to earn for.
  B none;
  none.Persons(1).Remove(none.Record(1) + "/СтажевыйПериод").Set(none.Record(1) + "/СуммаВыплатИвознагражденийВпользуЗЛ[4]/СуммаВыплатВсего", "0");
  EXPECT_TRUE(Starting(Check(none), kEarnings).empty());
}

TEST_F(Szv64AmountsTest, NegativeAndUnpaidAccruals) {
  B b;
  b.Persons(1).Set(b.Record(1) + "/СуммаВзносовНаНакопительную/Начислено", "-5").Set(b.Record(1) + "/СуммаВзносовНаНакопительную/Уплачено", "0");
  const auto found = Check(b);
  EXPECT_EQ(CountOf(found, "Значение блока <СуммаВзносовНаНакопительную/><Начислено/> не может быть меньше нуля."), 1u)
      << Dump(found);
  EXPECT_EQ(CountOf(found, "Указаны начисления на накопительную часть, но не указана уплата"), 1u);
  EXPECT_EQ(CountOf(found, "Указаны начисления на накопительную часть, но не указаны начисления на страховую"), 0u);
}

TEST_F(Szv64AmountsTest, CategoriesAndTheirRates) {
  const std::string kVp = "В индивидуальных сведениях на застрахованное лицо по формам СЗВ-6-4 с кодами категории "
                          "застрахованного лица, которые начинаются на буквы «ВП..» или «ВЖ..» не должны присутствовать "
                          "значения в графах «Сумма страховых взносов на накопительную часть трудовой пенсии»";
  {
    B b;
    b.Persons(1).Categories({"ВПНР"}).Set(b.Record(1) + "/СуммаВзносовНаНакопительную/Уплачено", "10");
    const auto found = Check(b);
    EXPECT_EQ(CountOf(found, kVp), 1u) << Dump(found);
    EXPECT_TRUE(Starting(found, "Неправильное соотношение").empty());
  }
  // Category ДП of 2011 with a period of work, split into both parts or not.
  for (bool funded : {true, false}) {
    SCOPED_TRACE(funded);
    B b;
    b.Persons(1).Period("2011", "4").Set(std::string(B::kInventory) + "/КодКатегории", "ДП").Set(b.Record(1) + "/КодКатегории", "ДП");
    if (!funded) SetSums(b, "11700", "0");
    EXPECT_EQ(CountOf(Check(b), "При указании кода категории ДП блок СтажевыйПериод должен отсутствовать"), funded ? 1u : 0u);
  }
  // A category the rate table lacks: every part is expected 0.
  B b;
  b.Persons(1).Categories({"ДП"});
  SetSums(b, "100", "100");
  const auto found = Starting(Check(b), "Неправильное соотношение");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_TRUE(found[0].text.ends_with("текущее значение: 100, ожидаемое значение: 0")) << found[0].text;
}

}  // namespace
}  // namespace rovlak::test
