// The SZV-6-1/SZV-6-2 pack check on contribution amounts: the person totals of the package, the
// comparison with the SZV-6-3 data in PaymentSums, and the rules against the rate table.
#include "tests/personal/szv_support.h"

namespace rovlak::test {
namespace {

using B = Szv61PackBuilder;
const std::string kInv = B::kInventory;

// Payments puts the SZV-6-3 side into ctx.PaymentSums, then Check runs a built pack against it,
// returns the findings and leaves the person totals in ctx.PersonContributions. Payments therefore
// has to come before Check. The stores live as long as ctx, so several checks in one test share
// them unless the test replaces them.
class Szv61AmountsTest : public SzvPackTest {
 protected:
  // The SZV-6-3 data of the builder's persons as the SZV-6-3 check leaves it: their names, all
  // their payments, and each of `months` with `factor` times the builder's monthly pay assessed.
  void Payments(const B& b, std::vector<int> months, double factor = 1, const std::string& category = {}) {
    PaymentStore p(ctx);
    // A document count above zero switches the comparison with SZV-6-3 on. Left at zero, the check
    // tells nothing about missing persons and records no person totals, as the first test shows.
    p.DocCount()->SetAsInteger(1);
    // Without an explicit category the first one of the builder is used, so a pack with several
    // categories gets data for that one only.
    const std::string c = category.empty() ? b.CategoryList().front() : category;
    const auto persons = b.PersonList();
    for (std::size_t i = 0; i < persons.size(); ++i) {
      const PackPerson& person = persons[i];
      p.Surname(person.number, c)->SetAsString(person.surname);
      p.FirstName(person.number, c)->SetAsString(person.name);
      p.Patronymic(person.number, c)->SetAsString(person.patronymic);
      // MonthlyPay is in kopecks. The cast comes before the division so that the fraction
      // survives: 1500050 becomes 15000,50.
      const double pay = static_cast<double>(b.MonthlyPay(i, 0)) / 100;
      // The payments as a whole stay at three months' pay whatever `months` and `factor` say;
      // those two act on the assessed amounts only.
      p.PersonPayments(person.number, c)->SetAsFloat(3 * pay);
      // Values are set, not added, so calling Payments again overwrites the same months. Months of
      // an earlier call that are not in the new list stay as they were.
      for (int m : months) p.PersonMonthAssessed(person.number, c, m)->SetAsFloat(pay * factor);
    }
  }
  MultiArrayPtr Person(const std::string& number) { return PersonContributionStore(ctx).Persons()->Items(PersonKey(number)); }
};

const std::string kNotFound = "Сведения о заработке по данному застрахованому лицу не найдены";
// This text and the next are only the beginnings of longer findings, so they are looked up with
// Starting.
const std::string kEarnings = "Если таблица «Период работы за последние три месяца (в 2010 году - за шесть месяцев)";
const std::string kContributions = "Сумма подграф «Начислено» граф «Сумма страховых взносов на страховую часть";

TEST_F(Szv61AmountsTest, WithoutSzv63DataOnlyTheRateRulesRun) {
  EXPECT_TRUE(Check(B()).empty());
  EXPECT_FALSE(ctx.PersonContributions->Exist("ЗЛ"));
  // With SZV-6-3 documents in the package, a person they do not hold is told; corrective records
  // are not compared.
  PaymentStore(ctx).DocCount()->SetAsInteger(1);
  const auto found = Check(B());
  // The builder's default pack has three persons, and each one is told twice: once as not found
  // and once by the earnings rule.
  EXPECT_EQ(found.size(), 6u) << Dump(found);
  EXPECT_EQ(CountOf(found, kNotFound), 3u);
  EXPECT_EQ(Starting(found, kEarnings).size(), 3u);
  // The first person's record is reported in column 2, whereas the earnings finding carries column
  // 0.
  EXPECT_EQ(found[0].column, 2);
  EXPECT_EQ(Starting(found, kEarnings)[0].column, 0);
  // The initial records checked just above have left their totals here. They must go, or the last
  // expectation would see them instead of what the corrective pack does.
  ctx.PersonContributions = NewMultiArray();
  EXPECT_TRUE(Check(B().InfoType("КОРРЕКТИРУЮЩАЯ")).empty());
  EXPECT_FALSE(ctx.PersonContributions->Exist("ЗЛ"));
}

TEST_F(Szv61AmountsTest, InitialRecordsAddUpPerPerson) {
  B b;
  b.Persons(1).Remove(b.Record(1) + "/ФИО/Отчество");
  Payments(b, {10, 11, 12});
  Check(b);
  // Another pack with the same person, checked on the same ctx without a reset, so its amounts are
  // added to those of the first. Its record has the patronymic that the first one lacks, which is
  // how the rewritten name can be recognised.
  Check(B().Persons(1).PackNumbers(2, 0));
  const std::string number = b.PersonList()[0].number;
  const MultiArrayPtr person = Person(number);
  EXPECT_EQ(person->Items("FAM")->AsString(), "ИВАНОВ ИВАН ИВАНОВИЧ") << "rewritten by the later record";
  // Two packs of 16 and 6 per cent of 45 001,50, paid in full.
  const MultiArrayPtr nr = person->Items(CategoryKey("НР"));
  EXPECT_DOUBLE_EQ(nr->Items("STRAHNACH")->AsFloat(), 2 * 7200.24);
  EXPECT_DOUBLE_EQ(nr->Items("STRAHUPL")->AsFloat(), 2 * 7200.24);
  EXPECT_DOUBLE_EQ(nr->Items("ACMNACH")->AsFloat(), 2 * 2700.09);
  EXPECT_DOUBLE_EQ(nr->Items("ACMNUPL")->AsFloat(), 2 * 2700.09);
  // Both parts together: 7200,24 + 2700,09 = 9900,33 for one pack.
  EXPECT_DOUBLE_EQ(person->Items("ВСЕНР")->AsFloat(), 2 * 9900.33);
  EXPECT_EQ(PersonContributionStore(ctx).Year()->AsInteger(), 2013);
}

TEST_F(Szv61AmountsTest, NamesAgainstSzv63) {
  B b;
  // The record loses its patronymic while Payments still writes one to the SZV-6-3 side, which
  // gives the second finding below.
  b.Persons(1).Remove(b.Record(1) + "/ФИО/Отчество");
  Payments(b, {10, 11, 12});
  // These follow Payments because it writes the same entries and would overwrite them. The blanks
  // around the first name must not count as a difference, so only the surname and the patronymic
  // are told.
  PaymentStore(ctx).FirstName(b.PersonList()[0].number, "НР")->SetAsString(" ИВАН ");
  PaymentStore(ctx).Surname(b.PersonList()[0].number, "НР")->SetAsString("ИВАНОВА");
  const auto found = Check(b);
  ASSERT_EQ(found.size(), 2u) << Dump(found);
  EXPECT_EQ(found[0].text, "Расхождение в фамилии между СЗВ 6-1(2) и СЗВ 6-3");
  EXPECT_EQ(found[1].text, "Расхождение в отчестве между СЗВ 6-1(2) и СЗВ 6-3");
  // The blank before the patronymic is kept even when there is none, hence the one at the end.
  EXPECT_EQ(Person(b.PersonList()[0].number)->Items("FAM")->AsString(), "ИВАНОВ ИВАН ") << "two blanks always";
}

TEST_F(Szv61AmountsTest, AccruedAgainstTheRateTimesTheAssessedPayments) {
  // Payments twice the pack's: the НР group is compared by the package check instead.
  for (const char* category : {"НР", "ПНЭД"}) {
    SCOPED_TRACE(category);
    B b;
    b.Categories({category});
    Payments(b, {10, 11, 12}, 2);
    const auto found = Check(b);
    // For ПНЭД there is one finding per person of the default pack. For НР the same doubled
    // payments bring none here.
    EXPECT_EQ(found.size(), std::string(category) == "НР" ? 0u : 3u) << Dump(found);
    if (found.empty()) continue;
    // 20 per cent of 45 001,50 accrued, of twice that computed.
    EXPECT_EQ(found[0].text,
              "Сумма подграф «Начислено» граф «Сумма страховых взносов на страховую часть трудовой пенсии» и «Сумма "
              "страховых взносов на накопительную часть трудовой пенсии» таблицы  «Сведения о застрахованном лице» "
              "формы СЗВ-6-1(2) не должна отличаться более чем на 3 копейки от значения, полученного произведением "
              "суммы значений строк Октябрь, Ноябрь, Декабрь по графе «Из них на которые начислены страховые взносы на "
              "обязательное пенсионное страхование» в форме СЗВ-6-3,  на тариф. Указано в СЗВ 6-1(2): 9000,3, "
              "расчитано на основе данных в СЗВ 6-3: 18000,6");
    EXPECT_EQ(found[0].column, 2);
  }
  // The two values lie on either side of the permitted 3 kopecks: 9000,32 against 9000,30 passes
  // and 9000,34 is told.
  for (int kopecks : {2, 4}) {
    SCOPED_TRACE(kopecks);
    B b;
    b.Persons(1).Categories({"ПНЭД"}).Change([&b, kopecks](XmlTree& t) {
      Shift(t, b.Record(1) + "/СуммаВзносовНаСтраховую/Начислено", kopecks);
      // The paid sum moves along with the accrued one, so the record stays paid in full.
      Shift(t, b.Record(1) + "/СуммаВзносовНаСтраховую/Уплачено", kopecks);
    });
    Payments(b, {10, 11, 12});
    EXPECT_EQ(Starting(Check(b), kContributions).size(), kopecks == 4 ? 1u : 0u);
  }
}

TEST_F(Szv61AmountsTest, HalfYearsOf2010) {
  // Category СХ of 2010: 15,8 per cent of the half-year's assessed payments.
  const struct {
    const char* code;
    // The months that get assessed payments, not those of the report. April to June lie outside
    // the half-year of code "2", so nothing is found for its months and the contributions are
    // told.
    std::vector<int> months;
    bool told;
  } cases[] = {{"2", {7, 8, 9, 10, 11, 12}, false}, {"2", {4, 5, 6}, true}, {"1", {1, 2, 3, 4, 5, 6}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code + std::to_string(c.months.front()));
    B b;
    b.Persons(1).Period("2010", c.code).Categories({"СХ"});
    // Months set for the previous case would otherwise remain. July to December of the first case
    // would hide the missing half-year in the second.
    ctx.PaymentSums = NewMultiArray();
    // Keeps the assessed total at three months' pay: six months get the factor 3/6 = 0,5 and three
    // months get 1. The literal 3.0 avoids an integer division.
    Payments(b, c.months, 3.0 / static_cast<double>(c.months.size()));
    const auto found = Starting(Check(b), kContributions);
    ASSERT_EQ(found.size(), c.told ? 1u : 0u) << Dump(found);
    if (c.told) {
      EXPECT_NE(found[0].text.find("строк Июль, Август, Сентябрь, Октябрь, Ноябрь, Декабрь по графе"), std::string::npos);
    }
  }
}

TEST_F(Szv61AmountsTest, FirstQuarterOf2010PaidAsAccrued) {
  B b;
  // Only the inventory's paid sum grows, by one kopeck, yet the finding is expected for each of
  // the three records, the last of them in column 4.
  b.Period("2010", "1").Change([](XmlTree& t) { Shift(t, kInv + "/СуммаВзносовНаСтраховую/Уплачено", 1); });
  const auto found = Check(b);
  const auto told = Starting(found, "Если указан период 1 квартал 2010г.");
  ASSERT_EQ(told.size(), 3u) << Dump(found);
  EXPECT_EQ(told[2].text,
            "Если указан период 1 квартал 2010г., то сумма уплаченных взносов не должна превышать сумму начисленных "
            "взносов.");
  EXPECT_EQ(told[2].column, 4);
}

TEST_F(Szv61AmountsTest, MaximumBaseOfTheRateYear) {
  // 22 per cent of the 2013 maximum base of 568 000 is 124 960.
  const struct {
    // The two parts are judged by their sum. 90880,04 + 34080,01 = 124960,05 is still accepted,
    // while 90880,15 + 34080,05 = 124960,20 is told, so a small excess over 124960 is tolerated.
    const char* insurance;
    const char* funded;
    bool told;
  } cases[] = {{"90880.04", "34080.01", false}, {"90880.15", "34080.05", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.insurance);
    B b;
    b.Persons(1);
    for (const char* part : {"Начислено", "Уплачено"})
      b.Set(b.Record(1) + "/СуммаВзносовНаСтраховую/" + part, c.insurance)
          .Set(b.Record(1) + "/СуммаВзносовНаНакопительную/" + part, c.funded);
    // Set changes the record without the header sums, which may bring findings of their own, so
    // only the one on the maximum is picked out.
    const auto found = Starting(Check(b), "Сумма начислений по страховой");
    ASSERT_EQ(found.size(), c.told ? 1u : 0u) << Dump(found);
    if (c.told) {
      EXPECT_EQ(found[0].text,
                "Сумма начислений по страховой и накопительной части не должна превышать максимально возможных 124960 "
                "для указанной категории, указано в отчете: 124960,2");
    }
  }
}

TEST_F(Szv61AmountsTest, CorrectedYearGivesTheRatesWhileSzv63IsOfTheReportingYear) {
  // Category СХ: 10 and 6 per cent in 2012, 21 per cent in 2013.
  B b;
  // The pack is still reported for 2013 but corrects the fourth period of 2012, so two years are
  // in play in one check.
  b.Persons(1).Categories({"СХ"}).Corrected("2012", "4");
  Payments(b, {10, 11, 12});
  const auto found = Check(b);
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  // The record holds 10 + 6 = 16 per cent of 45 001,50, which is 7200,24. The comparison takes the
  // 21 per cent of 2013, giving 9450,315, shown without rounding to kopecks. As this is the only
  // finding, the split between the parts was accepted by the rates of 2012.
  EXPECT_NE(found[0].text.find("Указано в СЗВ 6-1(2): 7200,24, расчитано на основе данных в СЗВ 6-3: 9450,315"),
            std::string::npos)
      << found[0];
}

TEST_F(Szv61AmountsTest, SplitBetweenTheParts) {
  for (int kopecks : {5, 11}) {
    SCOPED_TRACE(kopecks);
    B b;
    b.Persons(1).Change([&b, kopecks](XmlTree& t) {
      for (const char* part : {"Начислено", "Уплачено"}) {
        Shift(t, b.Record(1) + "/СуммаВзносовНаСтраховую/" + part, kopecks);
        // What the insurance part gains the funded part loses, so their sum stays at 9900,33 and
        // only the proportion is off. With 11 kopecks, 7200,24 becomes 7200,35 and 2700,09 becomes
        // 2699,98, and both parts are told; a shift of 5 is tolerated.
        Shift(t, b.Record(1) + "/СуммаВзносовНаНакопительную/" + part, -kopecks);
      }
    });
    const auto found = Check(b);
    ASSERT_EQ(found.size(), kopecks == 11 ? 2u : 0u) << Dump(found);
    if (found.empty()) continue;
    EXPECT_EQ(found[0].text,
              "Неправильное соотношение взносов на страховую часть для указанной категории, текущее значение: 7200,35, "
              "ожидаемое значение: 7200,24");
    EXPECT_EQ(found[1].text,
              "Неправильное соотношение взносов на накопительную часть для указанной категории, текущее значение: "
              "2699,98, ожидаемое значение: 2700,09");
  }
}

TEST_F(Szv61AmountsTest, CategoriesWithoutFundedPartOrWithoutPeriods) {
  const std::string kVp = "В индивидуальных сведениях на застрахованное лицо по формам СЗВ-6-1(2) с кодами категории "
                          "застрахованного лица, которые начинаются на буквы «ВП..» или «ВЖ..» не должны присутствовать "
                          "значения в графах «Сумма страховых взносов на накопительную часть трудовой пенсии»";
  const std::string kDp = "При указании кода категории ДП блок СтажевыйПериод должен отсутствовать";
  const std::string kPeriod = "Возможно должен присутствовать непустой блок СтажевыйПериод";
  {
    B b;
    b.Persons(1).Categories({"ВПНР"}).Set(b.Record(1) + "/СуммаВзносовНаНакопительную/Начислено", "100");
    b.Set(b.Record(1) + "/СуммаВзносовНаНакопительную/Уплачено", "100");
    const auto found = Check(b);
    EXPECT_EQ(CountOf(found, kVp), 1u) << Dump(found);
    // A funded part that must not be there is told by its own rule alone, not also as a wrong
    // proportion.
    EXPECT_EQ(Starting(found, "Неправильное соотношение").size(), 0u);
  }
  // Category ДП of 2011 has the rates of НР; its periods are told only where the parts are split.
  for (bool funded : {true, false}) {
    SCOPED_TRACE(funded);
    B b;
    b.Persons(1).Period("2011", "4").Set(kInv + "/КодКатегории", "ДП").Set(b.Record(1) + "/КодКатегории", "ДП");
    // The record keeps its periods in both rounds. With the funded sums at zero the rule on
    // periods does not apply, so the finding disappears.
    if (!funded) {
      b.Set(b.Record(1) + "/СуммаВзносовНаНакопительную/Начислено", "0")
          .Set(b.Record(1) + "/СуммаВзносовНаНакопительную/Уплачено", "0");
    }
    EXPECT_EQ(CountOf(Check(b), kDp), funded ? 1u : 0u);
  }
  {
    B b;
    b.Persons(1).Remove(b.Record(1) + "/СтажевыйПериод");
    const auto found = Check(b);
    ASSERT_EQ(found.size(), 1u) << Dump(found);
    EXPECT_EQ(found[0].text, kPeriod);
    // A missing period block is only a warning, unlike the ДП case above, where its presence is
    // what gets told.
    EXPECT_EQ(found[0].level, "10");
  }
}

TEST_F(Szv61AmountsTest, AccrualsWithoutPayment) {
  B b;
  b.Persons(1)
      .Set(b.Record(1) + "/СуммаВзносовНаСтраховую/Уплачено", "0")
      .Set(b.Record(1) + "/СуммаВзносовНаНакопительную/Уплачено", "0");
  auto found = Check(b);
  // The findings on the record come first, the funded part before the insurance part, and those on
  // the header sums follow.
  ASSERT_EQ(found.size(), 2u + 2u) << Dump(found);  // and the two header sums of payments
  EXPECT_EQ(found[0].text, "Указаны начисления на накопительную часть, но не указана уплата");
  EXPECT_EQ(found[0].level, "10");
  EXPECT_EQ(found[1].text, "Указаны начисления на страховую часть, но не указана уплата");

  B c;
  // The reverse case: the insurance part is empty while the funded part keeps its accruals. The
  // changed sums may bring other findings, so only this text is counted.
  c.Persons(1)
      .Set(c.Record(1) + "/СуммаВзносовНаСтраховую/Начислено", "0")
      .Set(c.Record(1) + "/СуммаВзносовНаСтраховую/Уплачено", "0");
  found = Check(c);
  EXPECT_EQ(CountOf(found, "Указаны начисления на накопительную часть, но не указаны начисления на страховую"), 1u)
      << Dump(found);
}

}  // namespace
}  // namespace rovlak::test
