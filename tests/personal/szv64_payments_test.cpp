// The payment tables of SZV-6-4 records: the rows in favour of the person, what the total row
// leaves in the stores, the payments at the additional tariffs against the person's periods, and
// the inventory's total row.
#include <filesystem>
#include <fstream>
#include <set>

#include "personal/InsurancePeriods.h"
#include "tests/personal/szv_support.h"

namespace rovlak::test {
namespace {

using Szv64PaymentsTest = SzvPackTest;
using B = Szv64PackBuilder;
// Checks the payment rows of SZV-6-4 records: their order and amounts, the payments at the
// additional tariffs against the periods of work, and the inventory's total against the records. A
// default record has three month rows and a total row, and it is the total row that feeds the
// stores in ctx. Those stores grow with every initial pack checked, so the sums expected late in a
// test count all the packs before them. Rows for the additional tariffs are not part of the
// default pack and are added by each test that needs them.
const std::string kInv = B::kInventory;

std::string Row(const B& b, std::size_t record, std::size_t row) {
  // Rows count from 1: 1 to 3 are the months of the quarter, 4 is the total row.
  return b.Record(record) + "/СуммаВыплатИвознагражденийВпользуЗЛ[" + std::to_string(row) + "]";
}

// The closing space is part of the text and is needed for the comparison.
const std::string kOrder = "Блоки должны следовать в порядке возрастания значения элемента Месяц. ";

TEST_F(Szv64PaymentsTest, MonthsInOrder) {
  // The second list repeats October: equal months are refused as well, so the order must rise
  // strictly.
  for (const std::vector<const char*>& months : {std::vector<const char*>{"10", "12", "11"}, {"10", "10", "12"}}) {
    B b;
    b.Persons(1);
    for (std::size_t i = 0; i < 3; ++i) b.Set(Row(b, 1, i + 1) + "/Месяц", months[i]);
    const auto found = Check(b);
    ASSERT_EQ(found.size(), 1u) << Dump(found);
    EXPECT_EQ(found[0].text, kOrder);
    EXPECT_EQ(found[0].column, 0);
    // The heading names the row that breaks the order: November after December in the first list,
    // the second October in the other. The std::string makes this a comparison of characters and
    // not of pointers.
    EXPECT_TRUE(found[0].heading.ends_with(std::string(" в блоке \"СуммаВыплатИвознагражденийВпользуЗЛ\" (") +
                                           (months[1] == std::string("12") ? "11" : "10") + "-й МЕСЯЦ)"))
        << found[0].heading;
  }
}

TEST_F(Szv64PaymentsTest, AmountsOfARow) {
  // The two parts make 150. A total of 150.0005 covers them, and 149.998 falls short by 0.002,
  // which is beyond the tolerance.
  for (const char* total : {"150.0005", "149.998"}) {
    SCOPED_TRACE(total);
    B b;
    b.Persons(1)
        .Set(Row(b, 1, 1) + "/СуммаВыплатВсего", total)
        .Set(Row(b, 1, 1) + "/СуммаВыплатНачисленыСтраховыеВзносыНеПревышающие", "100")
        .Set(Row(b, 1, 1) + "/СуммаВыплатНачисленыСтраховыеВзносыПревышающие", "50");
    const auto found = Check(b);
    ASSERT_EQ(found.size(), std::string(total) == "149.998" ? 1u : 0u) << Dump(found);
    if (!found.empty()) {
      EXPECT_EQ(found[0].text, " Значение элемента \"СуммаВыплатНачисленыСтраховыеВзносы\" не должно превышать значения "
                               "элемента \"СуммаВыплатВсего\". ");
    }
  }
}

TEST_F(Szv64PaymentsTest, TotalRowsIntoTheStores) {
  B b;
  b.Persons(1);
  Check(b);
  const std::string number = b.PersonList()[0].number;
  const MultiArrayPtr earnings = PersonEarnings(ctx, number, "2013");
  EXPECT_EQ(earnings->Items("FAM")->AsString(), "ИВАНОВ ИВАН ИВАНОВИЧ");
  // Three months of 15 000,50.
  EXPECT_DOUBLE_EQ(earnings->Items("ЗАРПВЗНОС")->AsFloat(), 45001.5);
  PaymentStore p(ctx);
  EXPECT_DOUBLE_EQ(p.Total(PaymentTotal::sumZarpNR)->AsFloat(), 45001.5);
  EXPECT_DOUBLE_EQ(p.Total(PaymentTotal::sumVznosFull)->AsFloat(), 45001.5);
  EXPECT_EQ(p.Total(PaymentTotal::sumZarpNotNR)->AsFloat(), 0);

  // A second total row replaces the record's values and adds to the pack's and the person's.
  B two;
  two.Persons(1).PackNumbers(2, 0).Change([&two](XmlTree& t) {
    XmlElement& record = Pack(t).At(two.Record(1));
    // A copy by value, because inserting into the record changes the very list of children the row
    // was taken from.
    XmlElement copy = record.At("СуммаВыплатИвознагражденийВпользуЗЛ[4]");
    record.InsertBefore("СуммаВзносовНаСтраховую", copy);
  });
  const auto found = Check(two);
  // The record now has two total rows, so the rows sum to twice what the inventory states.
  EXPECT_EQ(Starting(found, "\"СуммаВыплатВсего\" указанная в заголовке").size(), 1u) << Dump(found);
  // One total row from the first pack and two from the second. The handle was fetched before the
  // second check and still shows the sums added by it.
  EXPECT_DOUBLE_EQ(earnings->Items("ЗАРПВЗНОС")->AsFloat(), 3 * 45001.5);

  // A corrective record adds nothing, and its rows are judged all the same.
  ctx.PersonEarningsByYear = NewMultiArray();
  // Both stores are emptied, so anything found in them afterwards can only come from the
  // corrective pack.
  ctx.PaymentSums = NewMultiArray();
  B corrective;
  corrective.Persons(1).PackNumbers(3, 0).InfoType("КОРРЕКТИРУЮЩАЯ").Set(Row(corrective, 1, 1) + "/СуммаВыплатВсего", "-1");
  EXPECT_EQ(CountOf(Check(corrective), " Значение элемента \"СуммаВыплатВсего\" не должно быть меньше нуля. "), 1u);
  // Not even the top key is created, which is stricter than a sum of 0.
  EXPECT_FALSE(ctx.PersonEarningsByYear->Exist("ЗЛ"));
  EXPECT_EQ(PaymentStore(ctx).Total(PaymentTotal::sumZarpFull)->AsFloat(), 0);
}

// The months whose additional-tariff amounts are judged: a 27-1 amount of 1 in every month of the
// year, without a 27-1 period, is told in each month examined.
TEST_F(Szv64PaymentsTest, MonthsExamined) {
  const struct {
    const char* year;
    const char* code;
    // In 2013 code 0 covers all twelve months, while in 2014 it covers October to December only,
    // and codes 3, 6 and 9 likewise take just the last three months of their period.
    std::set<int> months;
  } cases[] = {{"2013", "2", {4, 5, 6}}, {"2013", "0", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
               {"2014", "3", {1, 2, 3}}, {"2014", "6", {4, 5, 6}},
               {"2014", "9", {7, 8, 9}}, {"2014", "0", {10, 11, 12}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.year) + " " + c.code);
    B b;
    b.Persons(1).Period(c.year, c.code);
    // Rows are given for all twelve months whatever the period, so a month outside the examined
    // range would show up in the set if it were judged.
    for (int m = 1; m <= 12; ++m) AddTariffRow(b, 1, "МЕСЦ", std::to_string(m).c_str(), "1", nullptr);
    std::set<int> told;
    for (const Finding& f : Starting(Check(b), " По каждой СЗВ-6-4 при наличии ненулевых значений")) {
      // The month is the number after the last space of the heading, as in ", Месяц: 11".
      told.insert(std::stoi(f.heading.substr(f.heading.rfind(' ') + 1)));
      EXPECT_EQ(f.level, "10");
    }
    EXPECT_EQ(told, c.months);
  }
}

TEST_F(Szv64PaymentsTest, MonthRules) {
  const std::string kA = " Если в форме СЗВ-6-4 указаны ненулевые значения в строках «1 месяц»";
  const std::string kD = " По  каждой  форме СЗВ-6-4 при наличии кода 27-1 особых  условий труда";
  {
    // A 27-2-18 amount without such a period.
    for (const char* amount : {"0.00005", "0.0002"}) {
      SCOPED_TRACE(amount);
      B b;
      b.Persons(1);
      // The last two arguments are the 27-1 and the 27-2-18 amounts, and null leaves an amount
      // out.
      AddTariffRow(b, 1, "МЕСЦ", "11", nullptr, amount);
      const auto found = Starting(Check(b), kA);
      // An amount of 0.00005 counts as zero, 0.0002 does not.
      ASSERT_EQ(found.size(), std::string(amount) == "0.0002" ? 1u : 0u);
      if (found.empty()) continue;
      EXPECT_TRUE(found[0].text.ends_with("отчетного периода).» 0,0002")) << found[0].text;
      EXPECT_TRUE(found[0].heading.ends_with(", Месяц: 11"));
      EXPECT_EQ(found[0].column, 2);
    }
  }
  // A 27-1 period asks for a payment in each of its months: 0,5 rounds to nothing, and no figure is
  // too large to round.
  for (const char* amount : {"0.5", "1.5", "10000000000000000000"}) {
    SCOPED_TRACE(amount);
    B b;
    b.Persons(1);
    AddBlock27_1(b, b.Record(1));
    // November alone carries the amount under test. The other two months have 2, so they satisfy
    // the rule and any finding is November's.
    for (const char* m : {"10", "11", "12"}) AddTariffRow(b, 1, "МЕСЦ", m, std::string(m) == "11" ? amount : "2", nullptr);
    const auto all = Check(b);
    // The largest amount, 10 to the 19th, is above what a signed 64-bit integer holds (about 9.2
    // times 10 to the 18th), so rounding must not pass through one. No finding of level 40 may
    // result.
    for (const auto& f : all) EXPECT_NE(f.level, "40") << f.text;
    const auto found = Starting(all, kD);
    ASSERT_EQ(found.size(), std::string(amount) == "0.5" ? 1u : 0u);
    if (found.empty()) continue;
    EXPECT_EQ(found[0].level, "30");
    EXPECT_TRUE(found[0].text.ends_with("СуммаВыплатПоДопТарифу27-1: 0,5")) << found[0].text;
  }
  // A month covered by leave alone asks for nothing.
  B leave;
  leave.Persons(1).Set(leave.Record(1) + "/ФИО/Отчество", "ИВАНОВНА");
  AddBlock27_1(leave, leave.Record(1), "ДЕКРЕТ");
  const auto found = Check(leave);
  // Proves that the period reached the month's flags. Without this, the empty lists below could
  // just mean that the block was ignored.
  ASSERT_EQ(PeriodMonthFlag(ctx, TariffGroup::G27_1, 11), 1) << "the month has its 27-1 flag";
  EXPECT_TRUE(Starting(found, kD).empty()) << Dump(found);
  EXPECT_TRUE(Starting(found, " По  каждой  форме СЗВ-6-4 при наличии").empty()) << Dump(found);
  EXPECT_EQ(ctx.ResultRegistry->Items("SUMMARY")->Items("0")->Items("CNT")->AsInteger(), 0) << "nothing at level 0";
}

TEST_F(Szv64PaymentsTest, AdditionalTariffSum) {
  const std::string kSum = " По каждой форме СЗВ-6-4 сумма граф «Сумма выплат… указанных в подпункте 1 пункта 1 статьи 27 ФЗ»";
  // Every period qualifies (a 27-1 block) or none does; base 1000 within the maximum, 27-1 600.
  auto pack = [](bool qualifying, const char* amount27_2_18) {
    B b;
    b.Persons(1).Set(Row(b, 1, 4) + "/СуммаВыплатНачисленыСтраховыеВзносыНеПревышающие", "1000");
    if (qualifying) AddBlock27_1(b, b.Record(1));
    // Three months of 200 give the 600 stated in the total row.
    for (const char* m : {"10", "11", "12"}) AddTariffRow(b, 1, "МЕСЦ", m, "200", nullptr);
    AddTariffRow(b, 1, "ИТОГ", nullptr, "600", amount27_2_18);
    return b;
  };
  const struct {
    bool qualifying;
    const char* amount;
    bool told;
  } cases[] = {{false, "399", false}, {true, "400", false}, {true, "399", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.amount) + (c.qualifying ? " qualifying" : ""));
    const auto found = Starting(Check(pack(c.qualifying, c.amount)), kSum);
    ASSERT_EQ(found.size(), c.told ? 1u : 0u);
    if (!c.told) continue;
    EXPECT_EQ(found[0].level, "10");
    EXPECT_TRUE(found[0].text.ends_with("Сумма выплат по доп. тарифам: 999 СуммаВыплатНачисленыСтраховыеВзносыНеПревышающие: 1000"))
        << found[0].text;
  }
  // With the settings flag the finding is an error.
  TempDir app;
  // AppDir is about to point to the temporary directory, so the schemas the check reads from there
  // must be copied first.
  CopyAppPart(app.Path(), "schema");
  // The stream is a temporary and closes at the end of this statement, so the settings are on disk
  // before the check runs.
  std::ofstream(app.File("Check.ini")) << "[ERR]\nDOPTARIF=1\n";
  ctx.AppDir = app.Path() + "/";
  const auto found = Starting(Check(pack(true, "399")), kSum);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].level, "30");
  // The payments at the additional tariffs are kept for the package.
  EXPECT_DOUBLE_EQ(PaymentStore(ctx).Total(PaymentTotal::sumVznosDop1)->AsFloat(), 4 * 600);
}

TEST_F(Szv64PaymentsTest, InventoryTotalRow) {
  // The record's total is 45 001,50. A difference of 0.0005 is accepted and one of 0.01 is told.
  for (const char* stated : {"45001.5005", "45001.51"}) {
    SCOPED_TRACE(stated);
    B b;
    b.Persons(1).Set(kInv + "/СуммаВыплатИвознагражденийВпользуЗЛ/СуммаВыплатВсего", stated);
    const auto found = Check(b);
    ASSERT_EQ(found.size(), std::string(stated) == "45001.51" ? 1u : 0u) << Dump(found);
    if (!found.empty()) {
      // The stated figure is repeated as written, with a point, while the computed sum is
      // formatted with a comma and a no-break space between the thousands.
      EXPECT_EQ(found[0].text, "\"СуммаВыплатВсего\" указанная в заголовке не совпадает с суммой строк в файле, указано в "
                               "заголовке: 45001.51, Сумма по строкам: 45\u00A0001,50");
    }
  }
}

}  // namespace
}  // namespace rovlak::test
