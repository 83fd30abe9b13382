// Subsection 6.8 of section-6 person documents (the worked months against the calendar, the
// additional-tariff months), the closing rules of every document and the pack totals.
#include <chrono>
#include <cmath>

#include "engine/core/Helpers.h"
#include "engine/core/ReferenceLookups.h"
#include "engine/protocol/XmlProtocol.h"
#include "platform/format/format.h"
#include "platform/xml/xml.h"
#include "tests/personal/section6_support.h"
#include "tests/support/cpu_time.h"
#include "tests/support/same_day.h"

namespace rovlak::test {
namespace {

using Texts = std::vector<std::string>;
using S6 = Section6PackBuilder;
const std::string kHeader = S6::kHeader;

const std::string kS1Start = "По каждому разделу 6 по типу «ИСХОДНАЯ» значения, указанные в графе 4 строк 401-403";
const std::string kS2Start = "По каждому разделу 6 по типу «КОРРЕКТИРУЮЩАЯ» значения, указанные в графе 4 строк 401-403";
const std::string kS5Start = "Если в подразделе 6.8 раздела 6 по типу «ИСХОДНАЯ»";
const std::string kS10 = "Возможно должен присутствовать непустой блок СтажевыйПериод";
const std::string kS11 = "При указании кода категории ДП блок СтажевыйПериод должен отсутствовать";
const std::string kS9Start = " По всем разделам 6 при наличии в графе «Особые условия труда (код)» подраздела 6.8  кода";
const std::string kFilledWrong = "Неправильно заполнен элемент \"ДатаЗаполнения\"";
const std::string kFilledUnread = "Невозможно проверить дату заполнения";

// Texts of the findings, each shortened to its first `n` bytes.
Texts Heads(const std::vector<Finding>& fs, std::size_t n = 60) {
  Texts out;
  for (const auto& f : fs) out.push_back(f.text.substr(0, n));
  return out;
}
std::string Head(const std::string& text, std::size_t n = 60) { return text.substr(0, n); }

class Record68Test : public Section6Test {
 protected:
  // The next pack: one person of its own.
  S6 Pack1(const char* year = "2015", const char* quarter = "3") {
    S6 b;
    b.Persons(1).FirstPerson(static_cast<std::size_t>(packs_)).PackNumbers(packs_ + 1, 0).Period(year, quarter);
    return b;
  }
  // The worked row codes of the only person of the last pack.
  std::string Worked(const S6& b) {
    std::string out;
    Section6Store totals(ctx);
    for (const char* row : {"401", "402", "403"})
      if (totals.WorkedMonths(b.PersonList()[0].number, row)->AsInteger() == 1) out += std::string(out.empty() ? "" : ",") + row;
    return out;
  }
  void List(const char* date, int working) {
    auto day = ctx.HolidayCalendar->Items(date);
    day->SetAsInteger(1);
    day->Items("IS_WORK")->SetAsInteger(working);
  }
};

TEST_F(Record68Test, NothingToReport) {
  // No payments, no corrections, no periods.
  S6 empty = Pack1();
  Set64(empty, 1, {});
  Set68(empty, 1, {});
  EXPECT_EQ(Heads(Check(empty)), (Texts{Head(kS1Start), Head(kS10)}));
  S6 corrected = Pack1();
  Set64(corrected, 1, {});
  Add66(corrected, 1, {{"1", "МЕСЦ", "3", "2014"}, {"2", "ИТОГ", nullptr, nullptr}});
  Set68(corrected, 1, {});
  Section6Store(ctx).IndexCorrection(corrected.PersonList()[0].number, "2014", "3", "ИВАНОВ", "C.XML");
  EXPECT_EQ(Heads(Check(corrected)), (Texts{Head(kS10)}));
  S6 corrective = Pack1().InfoType("КОРРЕКТИРУЮЩАЯ");
  Set64(corrective, 1, {});
  Set68(corrective, 1, {});
  EXPECT_EQ(Heads(Check(corrective)), (Texts{Head(kS2Start), Head(kS10)}));
}

TEST_F(Record68Test, LeaveCodesOfThePeriods) {
  const std::string kS3 = "При указании в элементе Декрет-Дети  значения «ДЕКРЕТ» значение элемента Отчество блока ФИО";
  const std::string patronymic = S6().Person(1) + "/ФИО/Отчество";
  for (const auto& [name, fault] : {std::pair{"ИВАНОВИЧ", true}, {"ПЕТРОВИЧ", true}, {"ИВАНОВНА", false}}) {
    S6 b = Pack1();
    b.Set(patronymic, name);
    Set68(b, 1, {{"01.01.2015", "31.03.2015", {{nullptr, nullptr, "ДЕКРЕТ"}}}});
    EXPECT_EQ(Heads(Check(b), kS3.size()), fault ? Texts{kS3} : Texts{}) << name;
    EXPECT_EQ(Worked(b), "") << "a period of maternity leave alone is no work";
  }
  // With a second block without leave code the period is worked.
  S6 both = Pack1();
  both.Set(patronymic, "ИВАНОВНА");
  Set68(both, 1, {{"01.01.2015", "31.03.2015", {{nullptr, nullptr, "ДЕКРЕТ"}, {"27-5", nullptr, nullptr}}}});
  Check(both);
  EXPECT_EQ(Worked(both), "401,402,403");

  // A contract period needs contract payments in one of its months.
  const std::string kS4 = "Для  хотя бы одного месяца в периоде, для которого указано значение \"ДОГОВОР\"";
  S6 contract = Pack1();
  Set68(contract, 1, {{"01.02.2015", "28.02.2015", {{nullptr, nullptr, "ДОГОВОР"}}}});
  EXPECT_EQ(Heads(Check(contract), kS4.size()), Texts{kS4});
  S6 paid = Pack1();
  Set68(paid, 1, {{"01.02.2015", "28.02.2015", {{nullptr, nullptr, "ДОГОВОР"}}}});
  paid.Set(paid.Person(1) + "/СведенияОсуммеВыплатИвознагражденийВпользуЗЛ[3]/НеПревышающиеПоДоговорам", "10")
      .Set(paid.Person(1) + "/СведенияОсуммеВыплатИвознагражденийВпользуЗЛ[1]/НеПревышающиеПоДоговорам", "10");
  EXPECT_EQ(Heads(Check(paid), kS4.size()), Texts{});

  // A date that does not read stands for the zero date, 30.12.1899: the third month of a quarter.
  // So a period from it to a first month has no month at all, and a period from a first month to
  // it runs to the third; the year's total row is never one of its months.
  const std::string kRows = S6().Person(1) + "/СведенияОсуммеВыплатИвознагражденийВпользуЗЛ";
  struct Case {
    const char* start;
    const char* end;
    int paidRow;  // the payments row with a contract payment: 1 the total, 2 to 4 the months
    bool s4;
  } const cases[] = {
      {"31.09.2015", "31.10.2015", 1, true},
      {"01.10.2015", "31.10.2015", 1, true},
      {"01.10.2015", "31.11.2015", 2, false},
      {"01.10.2015", "31.11.2015", 4, false},
      {"31.09.2015", "31.12.2015", 4, false},
      // From an unreadable date the period is December alone: October's pay is not in it.
      {"31.09.2015", "31.12.2015", 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + "-" + c.end + " paid in row " + std::to_string(c.paidRow));
    S6 b = Pack1();
    Set68(b, 1, {{c.start, c.end, {{nullptr, nullptr, "ДОГОВОР"}}}});
    b.Set(kRows + "[" + std::to_string(c.paidRow) + "]/НеПревышающиеПоДоговорам", "10");
    int s4 = 0;
    for (const Finding& f : Check(b)) s4 += f.text.starts_with(kS4) ? 1 : 0;
    EXPECT_EQ(s4, c.s4 ? 1 : 0);
  }
}

TEST_F(Record68Test, WorkedMonthsNeedPayments) {
  S6 b = Pack1();
  // February has no payments.
  b.Set(b.Person(1) + "/СведенияОсуммеВыплатИвознагражденийВпользуЗЛ[3]/СуммаВыплатИныхВознаграждений", "0")
      .Set(b.Person(1) + "/СведенияОсуммеВыплатИвознагражденийВпользуЗЛ[3]/НеПревышающиеВсего", "0")
      .Rebalance();
  const auto found = Check(b);
  std::vector<Finding> s5;
  for (const Finding& f : found)
    if (f.text.starts_with(kS5Start)) s5.push_back(f);
  ASSERT_EQ(s5.size(), 1u) << Dump(found);
  EXPECT_EQ(s5[0].level, "10");
  EXPECT_NE(s5[0].text.find("графе 4 строки 402 (411-413)"), std::string::npos) << s5[0];

  S6 exempt = Pack1().Categories({"БЕЗР"});
  exempt.Set(exempt.Person(1) + "/СведенияОсуммеВыплатИвознагражденийВпользуЗЛ[3]/СуммаВыплатИныхВознаграждений", "0")
      .Set(exempt.Person(1) + "/СведенияОсуммеВыплатИвознагражденийВпользуЗЛ[3]/НеПревышающиеВсего", "0")
      .Rebalance();
  for (const Finding& f : Check(exempt)) EXPECT_FALSE(f.text.starts_with(kS5Start)) << f;
}

TEST_F(Record68Test, CategoryRulesAndCategoryOfThePersonItself) {
  S6 b = Pack1().Persons(2).InfoType("КОРРЕКТИРУЮЩАЯ").Categories({"ДП"});
  // The second person has neither 6.4 nor periods: no category of its own.
  Set64(b, 2, {});
  Set68(b, 2, {});
  const auto found = Check(b);
  std::vector<Finding> rules;
  for (const Finding& f : found)
    if (f.text == kS10 || f.text == kS11) rules.push_back(f);
  ASSERT_EQ(rules.size(), 2u) << Dump(found);
  EXPECT_EQ(rules[0].text, kS11);
  EXPECT_EQ(rules[0].level, "30");
  EXPECT_EQ(rules[0].column, 2);
  EXPECT_EQ(rules[1].text, kS10);
  EXPECT_EQ(rules[1].level, "10");
  EXPECT_EQ(rules[1].column, 3);
}

TEST_F(Record68Test, DayWalk) {
  const struct {
    const char *what, *year, *quarter, *start, *end;
    std::vector<std::pair<const char*, int>> listed;
    const char* worked;
  } cases[] = {
      {"holidays then a Friday", "2015", "3", "01.01.2015", "10.01.2015",
       {{"01.01.2015", 0}, {"02.01.2015", 0}, {"03.01.2015", 0}, {"04.01.2015", 0}, {"05.01.2015", 0}, {"06.01.2015", 0},
        {"07.01.2015", 0}, {"08.01.2015", 0}},
       "401"},
      {"the end date counts", "2015", "3", "30.01.2015", "02.02.2015", {{"30.01.2015", 0}}, "402"},
      {"an unlisted weekend", "2014", "3", "11.01.2014", "12.01.2014", {}, ""},
      {"one Wednesday", "2014", "3", "15.01.2014", "15.01.2014", {}, "401"},
      {"a working Saturday", "2014", "0", "01.11.2014", "01.11.2014", {{"01.11.2014", 1}}, "402"},
      {"a start that is no date", "2014", "3", "31.02.2014", "31.03.2014", {}, ""},
      {"an end far away", "2014", "3", "15.01.2014", "31.12.9999", {}, "401,402,403"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ctx.HolidayCalendar = NewMultiArray();
    for (const auto& [date, working] : c.listed) List(date, working);
    S6 b = Pack1(c.year, c.quarter);
    Set68(b, 1, {{c.start, c.end}});
    Check(b);
    EXPECT_EQ(Worked(b), c.worked);
  }
  // A walk does not go past the quarter: a period to the year 9999 costs about what one of a day
  // does, where a walk to its end (some three million days) costs some fifteen times as much; in the
  // thread's processor time of the same run, the two measured in turn.
  auto cost = [&](const char* start, const char* end) {
    ctx.HolidayCalendar = NewMultiArray();
    S6 b = Pack1("2014", "3");
    Set68(b, 1, {{start, end}});
    const auto from = test::ThreadCpuTime();
    for (int i = 0; i < 20; ++i) Check(b);
    return std::chrono::duration<double>(test::ThreadCpuTime() - from).count();
  };
  double day = 0, far = 0;
  for (int round = 0; round < 2; ++round) {
    day += cost("15.01.2014", "15.01.2014");
    far += cost("15.01.2014", "31.12.9999");
  }
  EXPECT_LT(far, 4 * day) << day << " s against " << far << " s";
}

class TariffMonthsTest : public Record68Test {
 protected:
  TariffMonthsTest() : app_(ctx) {}
  ReferenceApp app_;
};

// Persons with corrections, additional-tariff payments and special conditions in their periods,
// initial and corrective, in a quarter and in a year.
TEST_F(TariffMonthsTest, RichPackGivesNoFinding) {
  for (S6 b : {Pack1().Persons(4).Rich().Categories({"НР", "ООИ"}), Pack1("2014", "0").FirstPerson(10).Persons(3).Rich(),
               Pack1().FirstPerson(20).Persons(2).Rich().InfoType("КОРРЕКТИРУЮЩАЯ")}) {
    for (const PackPerson& p : b.PersonList())
      Section6Store(ctx).IndexCorrection(p.number, "2013", "4", p.surname, "CORRECTIVE.XML");
    Calculation(std::stoi(b.Year()), std::stoi(b.Quarter()), b.TariffCodes());
    const auto found = Check(b);
    EXPECT_TRUE(found.empty()) << Dump(found);
  }
}

TEST_F(TariffMonthsTest, PaymentsOfTheMonthsAgainstTheirConditions) {
  // 200 at the other special conditions in January, and no such conditions.
  S6 b = Pack1();
  Add67(b, 1, {{"1", "ИТОГ", "О4", "700", nullptr, "0", "200"}, {"2", "МЕСЦ", "О4", "701", "1", "0", "200"}});
  auto found = Check(b);
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  EXPECT_TRUE(found[0].text.ends_with("Сумма по строке 701:200")) << found[0];
  EXPECT_EQ(found[0].level, "10");
  EXPECT_EQ(found[0].line, 701);
  EXPECT_EQ(found[0].column, 5);
  EXPECT_TRUE(found[0].heading.ends_with(", месяц 1")) << found[0];

  // 200 at the harmful-work tariff in January, and no such work.
  S6 harmfulPaid = Pack1();
  Add67(harmfulPaid, 1, {{"1", "ИТОГ", "О4", "700", nullptr, "200", "0"}, {"2", "МЕСЦ", "О4", "701", "1", "200", "0"}});
  found = Check(harmfulPaid);
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  EXPECT_TRUE(found[0].text.starts_with(" По всем разделам 6 при наличии ненулевых значений в строках "
                                        "701,702,703,711,712,713  графы 4 подраздела 6.7  обязательно наличие"))
      << found[0];
  EXPECT_TRUE(found[0].text.ends_with("Сумма по строке 701:200")) << found[0];
  EXPECT_EQ(found[0].level, "10");
  EXPECT_EQ(found[0].line, 701);
  EXPECT_EQ(found[0].column, 4);

  // Harmful work in January and February, then maternity leave: February is next to the leave.
  S6 harmful = Pack1();
  harmful.Set(harmful.Person(1) + "/ФИО/Отчество", "ИВАНОВНА");
  Set68(harmful, 1, {{"01.01.2015", "28.02.2015", {{"27-1", "1010100А-17531"}}},
                     {"01.03.2015", "31.03.2015", {{nullptr, nullptr, "ДЕКРЕТ"}}}});
  found = Check(harmful);
  ASSERT_EQ(found.size(), 2u) << Dump(found);
  EXPECT_EQ(Head(found[0].text, kS9Start.size()), kS9Start);
  EXPECT_EQ(found[0].level, "30");
  EXPECT_TRUE(found[0].heading.ends_with(", месяц 1"));
  EXPECT_EQ(found[1].level, "10");
  EXPECT_TRUE(found[1].heading.ends_with(", месяц 2"));
}

// A month covered only by a leave period owes no additional-tariff payment: nothing is filed, not
// even at level 0.
TEST_F(TariffMonthsTest, MonthCoveredOnlyByLeaveAsksNothing) {
  S6 leave = Pack1();
  leave.Set(leave.Person(1) + "/ФИО/Отчество", "ИВАНОВНА");
  Set68(leave, 1, {{"01.01.2015", "31.03.2015", {{"27-1", "1010100А-17531", "ДЕКРЕТ"}}}});
  EXPECT_EQ(TextsOf(Check(leave)), Texts{});
  EXPECT_EQ(ctx.ResultRegistry->Items("SUMMARY")->Items("0")->Items("CNT")->AsInteger(), 0);
  S6 work = Pack1();
  Set68(work, 1, {{"01.01.2015", "31.03.2015", {{"27-1", "1010100А-17531"}}}});
  const auto found = Check(work);
  ASSERT_EQ(found.size(), 3u) << Dump(found);
  for (const Finding& f : found) {
    EXPECT_EQ(Head(f.text, kS9Start.size()), kS9Start);
    EXPECT_EQ(f.level, "30");
  }
}

TEST_F(Record68Test, ClosingRules) {
  const std::string filled = S6().Person(1) + "/ДатаЗаполнения";
  const std::string kPeriod = "Отчетный период должен быть одинаковым во всех документах в реестре";
  const struct {
    const char* what;
    S6 pack;
    Texts expected;
  } cases[] = {
      {"no date of filling", Pack1().Remove(filled), {kFilledWrong, kFilledUnread}},
      {"filled after the pack was compiled", Pack1("2014", "3").Compiled("10.04.2014").Set(filled, "15.04.2014"),
       {"ДатаЗаполнения (15.04.2014) не может быть быть позже даты указанной в элементе ДатаСоставления (10.04.2014) "}},
      {"no date of composition", Pack1().Remove(kHeader + "/ДатаСоставления").Set(filled, "15.04.2015"),
       {"Неправильно заполнен элемент \"ДатаСоставления\""}},
      {"a date that is none", Pack1().Set(filled, "31.02.2014"), {kFilledWrong, kFilledUnread}},
      {"period code written otherwise", Pack1().Set(kHeader + "/ОтчетныйПериод/Квартал", "03"), {kPeriod}},
      {"another registration number",
       Pack1().Set(S6().Person(1) + "/РегистрационныйНомер", "002-001-000002"),
       {"Регистрационный номер страхователя должен быть одинаковым во всех документах в реестре"}},
      {"another type of data", Pack1().Set(kHeader + "/ТипСведений", "КОРРЕКТИРУЮЩАЯ"),
       {"Тип cведений должен быть одинаковым во всех документах в реестре"}},
      {"corrective without its period",
       Pack1().InfoType("КОРРЕКТИРУЮЩАЯ").Remove(S6().Person(1) + "/КорректируемыйОтчетныйПериод"),
       {"Если тип сведений принимает значение «КОРРЕКТИРУЮЩАЯ» или «ОТМЕНЯЮЩАЯ», то должен быть заполнен  блок  "
        "«КорректируемыйОтчетныйПериод»"}},
      {"initial with a corrected period",
       Pack1()
           .InsertAfter(S6().Person(1) + "/ОтчетныйПериод", "КорректируемыйОтчетныйПериод")
           .Change([](XmlTree& t) {
             XmlElement& p = Pack(t).At(std::string(S6::kPerson) + "/КорректируемыйОтчетныйПериод");
             p.Add("Квартал", "0");
             p.Add("Год", "2014");
           }),
       {"Если тип сведений принимает значение «ИСХОДНАЯ», блок  «КорректируемыйОтчетныйПериод» должен отсутствовать"}},
  };
  std::size_t first = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    S6 pack = c.pack;
    ++first;
    const auto found = Check(pack.FirstPerson(first).PackNumbers(static_cast<int>(first), 0));
    EXPECT_EQ(TextsOf(found), c.expected) << Dump(found);
  }
  const auto future = test::OnOneDay([&](double today) {
    const std::string tomorrow = fmt::DateToStr(today + 1);
    ++first;
    return Check(Pack1().Compiled(tomorrow).Filled(tomorrow).FirstPerson(first).PackNumbers(static_cast<int>(first), 0));
  });
  EXPECT_EQ(TextsOf(future), Texts{"Дата заполнения не должна превышать текущую дату"}) << Dump(future);
  // The findings of a document name it by its number; the one about the composition does not.
  const auto numbered = Check(Pack1().Set(kHeader + "/ТипСведений", "КОРРЕКТИРУЮЩАЯ"));
  ASSERT_EQ(numbered.size(), 1u);
  EXPECT_EQ(numbered[0].column, 2);
}

TEST_F(Record68Test, PackTotals) {
  const std::string contributions = kHeader + "/СтраховыхВзносовОПС";
  const std::string base = kHeader + "/БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную";
  auto corrective = [&](const char* declared) {
    S6 b = Pack1().InfoType("КОРРЕКТИРУЮЩАЯ");
    return b.Set(b.Person(1) + "/СуммаВзносовНаОПС", "1000").Set(contributions, declared);
  };
  EXPECT_EQ(TextsOf(Check(corrective("1000.0004"))), Texts{});
  const auto found = Check(corrective("1000.0006"));
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  EXPECT_EQ(found[0].text,
            "Сумма в блоке \"СтраховыхВзносовОПС\" указанная в заголовке не совпадает с суммой строк в файле, указано в "
            "заголовке: 1000.0006, Сумма по строкам: 1000");
  EXPECT_EQ(found[0].heading, "Ошибка ");
  EXPECT_EQ(found[0].column, 0);
  // Without the base in the header its sum is not compared, whatever the persons hold.
  EXPECT_EQ(TextsOf(Check(corrective("1000").Remove(base))), Texts{});
  EXPECT_EQ(TextsOf(Check(Pack1().Persons(0).Set(contributions, "5"))),
            Texts{"Сумма в блоке \"СтраховыхВзносовОПС\" указанная в заголовке не совпадает с суммой строк в файле, "
                  "указано в заголовке: 5, Сумма по строкам: 0"});
}

// Two persons whose documents hold 20 130.66 of contributions on a base of 91 503: a header that
// many decimals away by exactly the bound files on either side, whatever binary makes of the figures.
TEST_F(Record68Test, PackTotalsFileAtTheirBound) {
  struct Case {
    const char* element;
    const char* declared;
    bool files;
  };
  const std::string sumsOf = "Сумма в блоке \"";
  const Case cases[] = {
      {"СтраховыхВзносовОПС", "20130.6605", true},
      {"СтраховыхВзносовОПС", "20130.6595", true},
      {"СтраховыхВзносовОПС", "20130.6604", false},
      {"СтраховыхВзносовОПС", "20130.6596", false},
      {"БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную", "91503.001", true},
      {"БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную", "91502.999", true},
      {"БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную", "91503.0009", false},
      {"БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную", "91502.9991", false},
  };
  std::size_t first = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + c.declared);
    const auto found = Check(Pack1().Persons(2).FirstPerson(first += 2).Set(kHeader + "/" + c.element, c.declared));
    const std::string sum = std::string(c.element) == "СтраховыхВзносовОПС" ? "20130,66" : "91503";
    EXPECT_EQ(TextsOf(found), c.files ? Texts{sumsOf + c.element +
                                              "\" указанная в заголовке не совпадает с суммой строк в файле, указано в "
                                              "заголовке: " + c.declared + ", Сумма по строкам: " + sum}
                                      : Texts{});
  }
}

// A header equal to its documents at figures far beyond a real report, up to the largest the schema
// lets through: no finding; half a thousandth off the contributions still files. Counted in fewer
// decimals as they grew, such figures lost the tolerance and equal ones filed.
TEST_F(Record68Test, PackTotalsOfTheLargestFigures) {
  const std::string contributions = kHeader + "/СтраховыхВзносовОПС";
  const std::string kNotEqual = "\" указанная в заголовке не совпадает с суммой строк в файле";
  auto totals = [&](const std::vector<Finding>& found) {
    Texts out;
    for (const Finding& f : found)
      if (f.text.find(kNotEqual) != std::string::npos) out.push_back(f.text);
    return out;
  };
  auto corrective = [&](const char* person, const char* declared) {
    S6 b = Pack1().InfoType("КОРРЕКТИРУЮЩАЯ");
    return b.Set(b.Person(1) + "/СуммаВзносовНаОПС", person).Set(contributions, declared);
  };
  EXPECT_EQ(totals(Check(corrective("219999999999.99", "219999999999.99"))), Texts{});
  EXPECT_EQ(totals(Check(corrective("219999999999.99", "219999999999.9905"))),
            Texts{"Сумма в блоке \"СтраховыхВзносовОПС" + kNotEqual +
                  ", указано в заголовке: 219999999999.9905, Сумма по строкам: 219999999999,99"});
  // A base of 9 999 999 999 999,99 in the person's month and the header, and its contributions.
  S6 b = Pack1().InfoType("КОРРЕКТИРУЮЩАЯ");
  Set64(b, 1,
        {{"1", "ИТОГ", "НР", "400", nullptr, "9999999999999.99", "9999999999999.99"},
         {"2", "МЕСЦ", "НР", "403", "3", "9999999999999.99", "9999999999999.99"}});
  EXPECT_EQ(totals(Check(b)), Texts{});
}

}  // namespace
}  // namespace rovlak::test

namespace rovlak::test {
namespace {

// As the calculation checker runs it, with the reference database and the calendar of the region:
// one fault of every family reaches the protocol's section "СЗВ".
TEST_F(Record68Test, ProtocolHoldsAFaultOfEveryFamily) {
  ReferenceApp app(ctx);
  LoadCalendar(ctx, "002");
  S6 b;
  b.Set(kHeader + "/СоставДокументов/НаличиеДокументов/Количество", "4")
      .Set(b.Person(2) + "/НомерВпачке", "5")
      .Set(b.Person(2) + "/СведенияОсуммеВыплатИвознагражденийВпользуЗЛ[2]/КодСтроки", "402")
      .Set(b.Person(3) + "/РегистрационныйНомер", "002-001-000002");
  Add66(b, 1, {{"1", "МЕСЦ", "4", "2013"}, {"2", "ИТОГ", nullptr, nullptr}});
  Add67(b, 1, {{"1", "ИТОГ", "О4", "700", nullptr, "0", "0"}});
  Set68(b, 3, {});
  b.Change([&](XmlTree& t) {
    XmlElement& value = Pack(t).At(b.Person(2) + "/СуммаВзносовНаОПС");
    value.SetText(Amount(std::llround(ParseAmount(value.Text()) * 100) + 100));
  });
  Check(b);
  xml::Document protocol;
  ASSERT_TRUE(protocol.LoadXml(WriteXmlProtocol(ctx, "XML")));
  std::string texts;
  for (const xml::Node& e : protocol.SelectNodes("//Протокол/Ошибка[Раздел='СЗВ']")) texts += e.SelectSingleNode("Текст").Text() + "\n";
  for (const char* expected :
       {"Неправильно указано кол-во документов в реестре, указано:4, фактически присутствует:3",
        "Пропуски номеров в теге <НомерВпачке> не допускаются, ожидался номер:3, текущий:5",
        "Так как в разделе 6.6 присутствует запись за отчетный период \"4-2013\"",
        "Неверное значение 402 элемента <КодСтроки>. Для 1 месяца необходимо указать код строки: 401",
        "По каждому разделу 6 по типу «ИСХОДНАЯ» значение, указанное в подразделе 6.5",
        "Значение хотя бы одного из элементов \"Сумма выплат ЗЛ",
        "Возможно должен присутствовать непустой блок СтажевыйПериод",
        "Регистрационный номер страхователя должен быть одинаковым во всех документах в реестре",
        "Сумма в блоке \"СтраховыхВзносовОПС\" указанная в заголовке не совпадает с суммой строк в файле"})
    EXPECT_NE(texts.find(expected), std::string::npos) << expected << "\n" << texts;
}

}  // namespace
}  // namespace rovlak::test
