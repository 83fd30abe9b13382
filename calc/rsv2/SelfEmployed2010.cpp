// The RSV-2 calculation of payers who make no payments to individuals, 2010 format: section 1,
// the fixed contributions of the periods of activity, the farm members and the debt as of 31.12.2009.
#include <iterator>
#include <string>
#include <vector>

#include "calc/common/Comparison.h"
#include "calc/common/Debt2009.h"
#include "calc/common/Unchecked.h"
#include "calc/rsv2/Rsv2.h"
#include "calc/rsv2/Rsv2Common.h"
#include "engine/address/Address.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/xml/xml.h"
#include "rates/Settlement.h"

namespace rovlak {
namespace {

using namespace rsv2;

// One row of section 1: the line code it is stored under, the element it is read from, and the
// sign flag handed to ReadSettlementRow2010.
struct Line {
  const char* code;
  const char* row;
  bool allowNegative;
};
constexpr Line kSection1[] = {
    {"100", "ОстатокЗадолженностиНаНачалоРасчетногоПериода", true},
    {"110", "НачисленоВзносовСначалаРасчетногоПериода", false},
    {"120", "ДоначисленоСначалаРасчетногоПериода", true},
    {"130", "ВсегоКуплате", true},
    {"140", "УплаченоВзносовСначалаРасчетногоПериода", true},
    {"150", "ОстатокЗадолженностиНаКонецРасчетногоПериода", true},
};

// Parts of the fixed contributions and the period totals they add to.
struct Part {
  // Key of the rate under the year and "01РСВ2" in the rate table.
  const char* rate;
  const char* column;
};
// "34" is no column of the report: it holds the pension amount that is compared with columns 3 and
// 4 taken together. CheckPeriods pairs its totals with these entries by index.
constexpr Part kParts[] = {{"ЗЮК", "34"}, {"ФФОМС", "5"}, {"ТФОМС", "6"}};

// Indexed by column - 3, so the order must stay that of columns 3 to 6.
constexpr const char* kMemberTotals[] = {"ИтогоОПСстраховаяЧасть", "ИтогоОПСнакопительнаяЧасть",
                                         "ИтогоСтраховыеВзносыФФОМС", "ИтогоСтраховыеВзносыТФОМС"};

constexpr calc::CalcProfile kProfile{
    "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_НЕ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ"};

// The periods' totals against line 110: the two pension columns together, each medical column alone.
const calc::ComparisonRow kLine110[] = {
    {{"110", "34", "SUM"},
     {{+1, {"110", "3"}}, {+1, {"110", "4"}}},
     calc::Compare::Differs,
     0.02L,
     calc::Error30("РСВ2Р1", 110, 3),
     "Неправильный расчет по тарифу Строка 110 графа 3 + Строка 110 графа 4 = МРОТ x тариф x М + МРОТ x тариф / Кн "
     "x Дн + МРОТ x тариф / Ко x До. Текущее значение: {x}, ожидаемое значение: {s}"},
    {{"110", "5", "SUM"},
     {{+1, {"110", "5"}}},
     calc::Compare::Differs,
     0.001L,
     calc::Error30("РСВ2Р1", 110, 5),
     "Неправильный расчет по тарифу Строка 110 графа 5 = МРОТ x тариф x М + МРОТ x тариф / Кн x Дн + МРОТ x тариф / "
     "Ко x До. Текущее значение: {x}, ожидаемое значение: {s}"},
    {{"110", "6", "SUM"},
     {{+1, {"110", "6"}}},
     calc::Compare::Differs,
     0.001L,
     calc::Error30("РСВ2Р1", 110, 6),
     "Неправильный расчет по тарифу Строка 110 графа 6 = МРОТ x тариф x М + МРОТ x тариф / Кн x Дн + МРОТ x тариф / "
     "Ко x До. Текущее значение: {x}, ожидаемое значение: {s}"},
};

// Runs the rules over one report. The steps communicate through the store in the context: a step
// reads report elements into it, and the rules then compare entries by line and column key.
class SelfEmployedCheck {
 public:
  explicit SelfEmployedCheck(const calc::CalcContext& calc) : calc_(calc), ctx_(calc.ctx) {}

  void Run() {
    CheckAddress(ctx_, calc_.Title, calc_.FileName, calc_.Select("АдресРегистрации"), 0);
    if (const xml::Node section1 = calc_.Select("РасчетПоСтраховымВзносамНачисленнымИуплаченным"))
      CheckSection1(section1);
    // A report without a data section reads as one without periods, members or totals.
    const xml::Node data = calc_.Select("ДанныеДляРасчетаСуммНачисленныхСтраховыхВзносов");
    CheckPeriods(data);
    CheckMembers(data);
    // The debt lines stand on their own: they are checked with or without farm members.
    if (const xml::Node debt = calc_.Select("СведенияОзадолженностиПоСтраховымВзносамНаОПСпоСостояниюНа31.12.2009"))
      CheckDebt(debt);
  }

 private:
  void CheckSection1(const xml::Node& section1) {
    for (const Line& l : kSection1)
      ReadSettlementRow2010(ctx_, calc_.Title, calc_.FileName, l.code, section1, l.row, l.allowNegative);
    for (int column = 3; column <= 6; ++column) {
      if (calc_.Value("100", ColumnKey(column)) != 0 && calc_.YearText == "2010")
        calc_.File(calc::Error30("РСВ2Р1", 100, column), "Строка 100 графа " + std::string(ColumnKey(column)) +
                                                             " в Расчете за 2010 год должна быть равна \"0\" ");
      CheckLine130(calc_, column);
      CheckLine150(calc_, column);
    }
  }

  void CheckPeriods(const xml::Node& data) {
    std::vector<RunningTotal> totals;
    // Created before the test for periods, so the "SUM" entries exist and hold 0 even when the
    // method returns early.
    for (const Part& part : kParts) totals.emplace_back(Stored(ctx_, "110", part.column)->Items("SUM"));
    const xml::NodeList periods = data.SelectNodes("ПериодИндивидуальнойТрудовойДеятельности");
    if (periods.empty()) {
      // Line 110 is checked against the periods alone.
      for (int column = 3; column <= 6; ++column)
        if (calc_.Value("110", ColumnKey(column)) != 0) {
          // One finding stands for the whole line, so the loop stops at the first column that is
          // not zero.
          calc_.File(calc::Unchecked("РСВ2Р1", 110),
                     "Строка 110 не проверена: в расчете не указан период предпринимательской или иной "
                     "профессиональной деятельности");
          break;
        }
      return;
    }
    // A year missing from the table gives 0, and with it expected amounts of 0.
    const double minWage = RateFigure(ctx_.RateTable, {"MROT", calc_.YearText});
    for (const xml::Node& period : periods) {
      const double S = LibraryDate(period.SelectSingleNode("ДатаНачалаПериода").Text());
      const double E = LibraryDate(period.SelectSingleNode("ДатаКонцаПериода").Text());
      const PeriodQuantities q = MeasurePeriod(S, E);
      // This only files a finding; the period is still added to the totals below.
      CheckPeriodInYear(calc_, S, E);
      for (std::size_t i = 0; i < std::size(kParts); ++i) {
        const double rate = RateFigure(ctx_.RateTable, {calc_.YearText, "01РСВ2", kParts[i].rate});
        // Each period is rounded to cents before it is added, so the total is a sum of rounded
        // amounts and can differ from rounding the sum once.
        totals[i].Add(fmt::Amount::OfDouble(FixedAmount(rate, minWage, q, 1, kForm2010)));
      }
    }
    // In these rows the computed total is the left side and the reported columns the right, so {s}
    // is the expected value and {x} the current one, the reverse of the other rules here. The
    // pension row allows 0.02, the medical rows 0.001.
    calc::EvaluateAll(calc_, kLine110);
  }

  // Adds up the members' columns and compares them with the stated totals. Members with 100.00 and
  // 50.50 in a column need a total of 150.50 there; 150.60 is filed.
  void CheckMembers(const xml::Node& data) {
    const xml::NodeList members = data.SelectNodes("РасчетНачисленийСтраховыхВзносовЗаЧленаФХ");
    if (members.empty()) {
      // The totals are checked against the members alone.
      for (const char* total : kMemberTotals)
        if (calc::HoldsFigures(data.SelectSingleNode(total))) {
          // Filed once, at the first total that holds figures, since the text speaks of the whole
          // totals row.
          calc_.File(calc::Unchecked("РСВ2Р2"),
                     "Строка «Итого» не проверена: в расчете не указан ни один член крестьянского (фермерского) "
                     "хозяйства");
          break;
        }
      return;
    }
    std::vector<RunningTotal> sums;
    // Slot column - 3 belongs to the column, and the loop over the members relies on this order.
    for (int column = 3; column <= 6; ++column) sums.emplace_back(Stored(ctx_, "KFH", ColumnKey(column))->Items("SUM"));
    for (const xml::Node& member : members) {
      // The members share the key "KFH", so the figures of one must be added to the sums before
      // the next is read.
      ReadSettlementRow2010(ctx_, calc_.Title, calc_.FileName, "KFH", member, "", true);
      for (int column = 3; column <= 6; ++column) sums[column - 3].Add(calc_.Figure("KFH", ColumnKey(column)));
    }
    // The stated totals get a key of their own, "KFHSUM", so that the rule below can compare two
    // store entries without touching the sums.
    for (int column = 3; column <= 6; ++column)
      Stored(ctx_, "KFHSUM", ColumnKey(column))
          ->SetAsAmount(ReadAmount(data.SelectSingleNode(kMemberTotals[column - 3]).Text()));
    for (int column = 3; column <= 6; ++column) {
      const std::string_view c = ColumnKey(column);
      calc::Evaluate(calc_, {{"KFHSUM", c},
                             {{+1, {"KFH", c, "SUM"}}},
                             calc::Compare::Differs,
                             0.001L,
                             calc::Error30("РСВ2Р2", 0, column),
                             "Значение показателя строки «Итого» графы {c} должно быть равно сумме  начисленных взносов "
                             "по соответствующей графе по списку. Текущее значение:{s},ожидаемое значение: {x}"});
    }
  }

  void CheckDebt(const xml::Node& debt) {
    calc::ReadDebt2009(ctx_, debt);
    for (int column = 3; column <= 4; ++column) {
      const std::string_view c = ColumnKey(column);
      calc::Evaluate(calc_, {{"530", c},
                             {{+1, {"510", c}}, {-1, {"520", c}}},
                             calc::Compare::Differs,
                             0.001L,
                             calc::Error30("РСВ2Р3", 530, column),
                             "Строка 530 графа {c} должна быть равна разности строк 510 и 520 по данной графе.Текущее "
                             "значение:{s},ожидаемое значение: {x}"});
    }
  }

  // Both members are references, so the checker must not outlive the CalcContext it was built
  // from.
  const calc::CalcContext& calc_;
  CheckContext& ctx_;
};

}  // namespace

void CheckSelfEmployedCalc2010(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                               const xml::Document& Report) {
  calc::CalcContext calc(ctx, kProfile, std::string(FileName), Report);
  // Must be set before Run, which passes the title on to the address check and the row readers.
  calc.Title = Title;
  SelfEmployedCheck(calc).Run();
}

}  // namespace rovlak
