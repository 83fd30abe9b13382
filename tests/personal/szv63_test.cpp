// The SZV-6-3 pack check: documents against the inventory, rows against each other and the total
// row, the pack against the inventory's totals, and what it leaves in PaymentSums.
#include "platform/format/format.h"
#include "tests/personal/szv_support.h"
#include "tests/support/same_day.h"

namespace rovlak::test {
namespace {

using B = Szv63PackBuilder;
// Checks SZV-6-3 packs from both sides: the findings they raise and the sums they leave in
// ctx.PaymentSums, which PaymentStore and PaymentPersonReader read back. Each document has twelve
// month rows and a total row, and these are compared with each other, with the inventory and with
// the limits on a single row. The stored sums add up from one check to the next, so a test that
// checks the same persons repeatedly goes through CheckAlone, while tests of the adding itself
// call Check.
const std::string kInv = B::kInventory;

class Szv63Test : public SzvPackTest {
 protected:
  // Document and row both count from 1, as in the paths. With the default rows, 1 to 12 are the
  // months and 13 is the total row; MonthRows changes that numbering.
  static std::string Row(const B& b, std::size_t document, std::size_t row) {
    return b.Document(document) + "/СуммаВыплатИвознаграждений[" + std::to_string(row) + "]";
  }
  // A check of its own: the payments of the checks before are gone.
  std::vector<Finding> CheckAlone(const B& b) {
    // Replaces the whole store, since sums for the same person and category would otherwise grow
    // with each pass of a loop.
    ctx.PaymentSums = NewMultiArray();
    return Check(b);
  }
  double Payments(const std::string& number, const std::string& category) {
    // Gives 0 where nothing is stored for the number and category, so tests can ask for a category
    // that must have stayed empty.
    return PaymentPersonReader(ctx, number, category).Payments().ToDouble();
  }
};

TEST_F(Szv63Test, DefaultPackIsCleanAndLeavesItsPayments) {
  const B b;
  const auto found = Check(b);
  EXPECT_TRUE(found.empty()) << Dump(found);
  PaymentStore p(ctx);
  EXPECT_EQ(p.DocCount()->AsInteger(), 3);
  EXPECT_EQ(p.Inn()->AsString(), "7701234567");
  EXPECT_EQ(p.Kpp()->AsString(), "770101001");
  // The first person's pay is 15 000,50 a month, all of it assessed; the reader of the SZV-6-1
  // check finds it by the same keys.
  const PaymentPersonReader first(ctx, b.PersonList()[0].number, "НР");
  EXPECT_EQ(first.Surname(), "ИВАНОВ");
  EXPECT_EQ(first.Patronymic(), "ИВАНОВИЧ");
  // 12 months of 15 000,50 make 180 006 exactly, so the amount can be compared as a whole number.
  EXPECT_EQ(first.Payments(), fmt::Amount::Whole(180006));
  EXPECT_EQ(fmt::FloatToStr(first.MonthAssessed(12)), "15000,5");
  // The flag selects the group: true is the one that holds category НР, false the one in which
  // another category such as ООИ is found.
  EXPECT_DOUBLE_EQ(p.GroupMonthAssessed(b.PersonList()[0].number, true, 12)->AsFloat(), 15000.5);
  // One figure for each of the three default persons: 46 501,50 a month together, 558 018 for the
  // year.
  const double all = 12 * (15000.5 + 15500.5 + 16000.5);
  for (PaymentTotal t : {PaymentTotal::sumZarpNR, PaymentTotal::sumVznosNR, PaymentTotal::sumZarpFull})
    EXPECT_DOUBLE_EQ(p.Total(t)->AsFloat(), all);
  EXPECT_DOUBLE_EQ(p.Payments()->AsFloat(), all);
  // Category НР must not leak into the total of the other categories.
  EXPECT_EQ(p.Total(PaymentTotal::sumZarpNotNR)->AsFloat(), 0);
}

TEST_F(Szv63Test, DocumentCountAndTitles) {
  B b;
  b.Persons(2)
      .Set(kInv + "/СоставДокументов/НаличиеДокументов/Количество", "3")
      .Remove(b.Document(1) + "/ФИО/Отчество")
      .Set(b.Document(1) + "/КодКатегории", "ВЖНР");
  const auto found = Check(b);
  // Two findings for three changes: a missing patronymic is no fault, it only leaves the heading
  // ending in a space after the first name.
  ASSERT_EQ(found.size(), 2u) << Dump(found);
  EXPECT_EQ(found[0].text,
            "Количество документов указанное в блоке СоставДокументов/Количество должно совпадать с количеством блоков "
            "СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ в файле");
  EXPECT_EQ(found[0].heading, "Ошибка ");
  EXPECT_EQ(found[0].group, "СЗВ");
  EXPECT_EQ(found[1].text, "Категория застрахованного лица должна совпадать с данными АДВ 6-4");
  EXPECT_EQ(found[1].heading, "Ошибка при проверке документа №2, ФИО: ИВАНОВ ИВАН ");
  // The document's sums stand under the inventory's category.
  const std::string number = b.PersonList()[0].number;
  // The document says ВЖНР and the inventory НР. The sums follow the inventory, so a wrong
  // category in a document does not scatter a person's payments.
  EXPECT_DOUBLE_EQ(Payments(number, "НР"), 180006);
  EXPECT_EQ(Payments(number, "ВЖНР"), 0);
  // The documents present are counted, not the 3 that the inventory states.
  EXPECT_EQ(PaymentStore(ctx).DocCount()->AsInteger(), 2);
}

TEST_F(Szv63Test, DocumentAgainstTheInventory) {
  const struct {
    const char* element;
    const char* text;
    const char* finding;
  } cases[] = {
      {"РегистрационныйНомер", "002-001-000002", "Регистрационный номер страхователя должен совпадать с данными АДВ 6-4"},
      {"НаименованиеКраткое", "ООО ДРУГОЕ", "Наименование краткое страхователя должно совпадать с данными АДВ 6-4"},
      {"ТипСведений", "КОРРЕКТИРУЮЩАЯ", "Тип сведений должен совпадать с данными АДВ 6-4"},
      {"ОтчетныйГод", "2012", "Отчетный год должен совпадать с данными АДВ 6-4"},
      {"НалоговыйНомер/ИНН", "7701234568", "Значение ИНН должно быть одинаковым в АДВ 6-4 и во всех формах СЗВ 6-3"},
      {"НалоговыйНомер/КПП", "770101002", "Значение КПП должно быть одинаковым в АДВ 6-4 и во всех формах СЗВ 6-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    B b;
    b.Persons(1).Set(b.Document(1) + "/" + c.element, c.text);
    // Every case uses the same person, so the store is emptied each time to keep the cases apart.
    const auto found = CheckAlone(b);
    ASSERT_EQ(found.size(), 1u) << Dump(found);
    EXPECT_EQ(found[0].text, c.finding);
  }
  // An inventory without tax numbers: a document that names them differs.
  B b;
  b.Persons(1).Remove(kInv + "/СоставительПачки/НалоговыйНомер");
  // One finding for ИНН and one for КПП.
  EXPECT_EQ(CheckAlone(b).size(), 2u);
}

TEST_F(Szv63Test, APersonOncePerFile) {
  B b;
  const std::string number = b.PersonList()[0].number;
  // Document 2 is still ПЕТРОВ but carries the number of document 1, so both documents' sums land
  // on one key.
  b.Set(b.Document(2) + "/СтраховойНомер", number);
  const auto found = Check(b);
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  EXPECT_EQ(found[0].text, "Блоки должны быть уникальны по значению элемента Страховой номер");
  EXPECT_EQ(found[0].heading.rfind("Ошибка при проверке документа №3, ФИО: ПЕТРОВ", 0), 0u) << found[0];
  const PaymentPersonReader person(ctx, number, "НР");
  EXPECT_EQ(person.Surname(), "ПЕТРОВ") << "the names of the later document";
  // The half roubles are summed apart: 0,50 and 0,50 make 1 a month, hence the 12 added to 12
  // times 30 500, in all 366 012.
  EXPECT_EQ(person.Payments(), fmt::Amount::Whole(12 * (15000 + 15500) + 12));

  // The same persons in another file of the package: no finding, the sums of both.
  const B other = B().PackNumbers(2, 0);
  EXPECT_TRUE(Check(other).empty());
  // The second file is unchanged, so this number stands there once and adds only 12 times 15
  // 000,50. The total is 546 018.
  EXPECT_DOUBLE_EQ(Payments(number, "НР"), 12 * (15000.5 + 15500.5 + 15000.5));
  // The file name kept is that of the file checked last.
  EXPECT_EQ(PaymentStore(ctx).File(number, "НР")->AsString(), other.FileName());
}

TEST_F(Szv63Test, DocumentsWithoutInsuranceNumber) {
  B b;
  b.Persons(2).Remove(b.Document(1) + "/СтраховойНомер").Remove(b.Document(2) + "/СтраховойНомер");
  EXPECT_TRUE(Check(b).empty());
  // Documents without a number are no duplicates of each other, but their sums do meet under the
  // empty number: 12 times 31 001, which is 372 012.
  EXPECT_DOUBLE_EQ(Payments("", "НР"), 12 * (15000.5 + 15500.5));
}

TEST_F(Szv63Test, AssessedPaymentsOfARow) {
  // The row's payments are 100. An excess of 0.001 is accepted and one of 0.002 is told, so the
  // limit allows for rounding.
  for (const char* assessed : {"100.001", "100.002"}) {
    SCOPED_TRACE(assessed);
    B b;
    // One month row is left, so row 1 is July and row 2 the total row.
    b.Persons(1).MonthRows({7});
    for (std::size_t row : {1, 2})
      b.Set(Row(b, 1, row) + "/СуммаВыплатВсего", "100").Set(Row(b, 1, row) + "/СуммаВыплатНачисленыСтраховыеВзносы", assessed);
    // The month row, the total row and the inventory all get the same figures, so that the
    // comparisons between them agree and only the rule on the assessed part can speak.
    b.Set(kInv + "/СуммаВыплатИвознаграждений/СуммаВыплатВсего", "100")
        .Set(kInv + "/СуммаВыплатИвознаграждений/СуммаВыплатНачисленыСтраховыеВзносы", assessed);
    const auto found = CheckAlone(b);
    // The total row exceeds its limit just as July does, yet a single finding is expected, and its
    // heading names the month.
    ASSERT_EQ(found.size(), std::string(assessed) == "100.002" ? 1u : 0u) << Dump(found);
    if (found.empty()) continue;
    EXPECT_EQ(found[0].text, " Значение элемента \"СуммаВыплатНачисленыСтраховыеВзносы\" не должно превышать значения "
                             "элемента \"СуммаВыплатВсего\". ");
    EXPECT_EQ(found[0].heading,
              "Ошибка при проверке документа №2, ФИО: ИВАНОВ ИВАН ИВАНОВИЧ в блоке \"СуммаВыплатИвознаграждений\" "
              "(7-й МЕСЯЦ)");
  }
  B b;
  b.Persons(1).Set(Row(b, 1, 3) + "/СуммаВыплатВсего", "-1").Set(Row(b, 1, 3) + "/СуммаВыплатНачисленыСтраховыеВзносы",
                                                                  "-1");
  const auto found = CheckAlone(b);
  // Counted by text, because a changed March no longer adds up to the total row.
  EXPECT_EQ(CountOf(found, " Значение элемента \"СуммаВыплатВсего\" не должно быть меньше нуля. "), 1u) << Dump(found);
  EXPECT_EQ(CountOf(found, " Значение элемента \"СуммаВыплатНачисленыСтраховыеВзносы\" не должно быть меньше нуля. "),
            1u);
}

TEST_F(Szv63Test, MonthsWithoutTotalRow) {
  B b;
  b.Persons(1).Remove(Row(b, 1, 13));
  const auto found = Check(b);
  // Two findings compare the months with the missing total row, and two compare the pack's totals
  // with the inventory, one each for all payments and for the assessed ones.
  ASSERT_EQ(found.size(), 4u) << Dump(found);
  EXPECT_EQ(found[0].text,
            "Сумма значений по месяцам блока \"СуммаВыплатВсего\" должна совпадать с со строкой \"ИТОГО\"");
  EXPECT_EQ(found[1].text, "Сумма значений по месяцам блока \"СуммаВыплатНачисленыСтраховыеВзносы\" должна совпадать с "
                           "со строкой \"ИТОГО\"");
  // Nothing went into the pack totals.
  EXPECT_EQ(found[2].text.rfind("Сумма блоков \"СуммаВыплатВсего\" по строке ИТОГО в СЗВ 6-3", 0), 0u);
  EXPECT_EQ(found[3].heading, "Ошибка ");
  // The person's yearly payments come from the total row and are 0 without it. The monthly figures
  // are taken from the month rows and are there all the same.
  EXPECT_EQ(Payments(b.PersonList()[0].number, "НР"), 0);
  EXPECT_EQ(fmt::FloatToStr(PaymentPersonReader(ctx, b.PersonList()[0].number, "НР").MonthAssessed(5)), "15000,5");
}

TEST_F(Szv63Test, PackTotalsAgainstTheInventory) {
  // The rows give 180 006. A difference of exactly 0.99 still passes and 0.991 does not.
  for (const char* stated : {"180006.99", "180006.991"}) {
    SCOPED_TRACE(stated);
    B b;
    b.Persons(1).Set(kInv + "/СуммаВыплатИвознаграждений/СуммаВыплатНачисленыСтраховыеВзносы", stated);
    const auto found = CheckAlone(b);
    ASSERT_EQ(found.size(), std::string(stated) == "180006.99" ? 0u : 1u) << Dump(found);
    if (!found.empty()) {
      EXPECT_EQ(found[0].text,
                "Сумма блоков \"СуммаВыплатНачисленыСтраховыеВзносы\" по строке ИТОГО в СЗВ 6-3 должна совпадать с "
                "суммой указанной в блоке \"СуммаВыплатИвознаграждений/СуммаВыплатНачисленыСтраховыеВзносы\" АДВ 6-4");
    }
  }
}

TEST_F(Szv63Test, DateOfCompilationNotInTheFuture) {
  const std::string kText = "Дата составления не должна превышать текущую дату";
  const struct {
    int days;           // after the check's day, where no date is written
    const char* date;
    bool told;
  } cases[] = {{1, nullptr, true}, {0, nullptr, false}, {0, "31.02.2014", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date ? c.date : "today + " + std::to_string(c.days));
    const auto found = test::OnOneDay([&](double today) {
      B b;
      b.Persons(1).Compiled(c.date ? c.date : fmt::DateToStr(today + c.days));
      return CheckAlone(b);
    });
    // Counted by text, so that whatever else is said about an impossible date does not matter
    // here.
    EXPECT_EQ(CountOf(found, kText), c.told ? 1u : 0u);
  }
  B b;
  b.Persons(1).Remove(kInv + "/ДатаСоставления");
  // A missing date gives no finding at all, not just none of this rule.
  EXPECT_TRUE(CheckAlone(b).empty());
}

TEST_F(Szv63Test, OrganisationsOfDisabledPersonsApart) {
  B b;
  b.Persons(1).Categories({"ООИ"});
  EXPECT_TRUE(Check(b).empty());
  PaymentStore p(ctx);
  // Category ООИ has totals of its own and stays out of the general payments, which remain 0. It
  // still counts among the categories other than НР and in the full total.
  EXPECT_DOUBLE_EQ(p.PaymentsOoi()->AsFloat(), 180006);
  EXPECT_DOUBLE_EQ(p.AssessedOoi()->AsFloat(), 180006);
  EXPECT_EQ(p.Payments()->AsFloat(), 0);
  EXPECT_DOUBLE_EQ(p.Total(PaymentTotal::sumZarpNotNR)->AsFloat(), 180006);
  EXPECT_DOUBLE_EQ(p.Total(PaymentTotal::sumVznosFull)->AsFloat(), 180006);
  EXPECT_DOUBLE_EQ(p.GroupMonthAssessed(b.PersonList()[0].number, false, 3)->AsFloat(), 15000.5);
}

}  // namespace
}  // namespace rovlak::test
