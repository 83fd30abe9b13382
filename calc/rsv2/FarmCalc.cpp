// The RSV-2 calculation of the heads of farm households: section 1, the fixed contributions of
// every member from the minimum wage and the period of activity, and the totals of section 2.
#include <iterator>
#include <string>

#include "calc/common/Comparison.h"
#include "calc/common/Numbers.h"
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

constexpr calc::CalcProfile kProfile{"РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ГЛАВАМИ_КФХ"};
// Serves both as the prefix of the member path in Run and as the element whose totals CheckTotals
// reads, so both follow a change here.
constexpr const char* kSection2 = "РасчетНачисленийСтраховыхВзносовЗаЧленовФХ";

// One row of section 1: its line code, the element that holds it, and whether negative figures are
// allowed when it is read. The later rules ask for the figures by the same code.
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
    {"145", "ВтомЧислеЗаПредыдущиеРасчетныеПериоды2013", false},
    {"150", "ОстатокЗадолженностиНаКонецРасчетногоПериода", true},
};

// Lead-ins of the member rules; the pension parts are doubled before 2014 and say so.
struct LeadIns {
  const char* funded;
  const char* insurance;
};
constexpr LeadIns kDoubled{
    "Неправильно указаны взносы на накопительную часть 2*(МРОТ x тариф x М + МРОТ x тариф / Кн x Дн + МРОТ x "
    "тариф / Ко x До).  Текущее значение: ",
    "Неправильно указаны взносы на страховую часть. 2*(МРОТ x тариф x М + МРОТ x тариф / Кн x Дн + МРОТ x "
    "тариф / Ко x До) Текущее значение: "};
constexpr LeadIns kSingle{
    "Неправильно указаны взносы на накопительную часть (МРОТ x тариф x М + МРОТ x тариф / Кн x Дн + МРОТ x "
    "тариф / Ко x До).  Текущее значение: ",
    "Неправильно указаны взносы на страховую часть. (МРОТ x тариф x М + МРОТ x тариф / Кн x Дн + МРОТ x "
    "тариф / Ко x До) Текущее значение: "};
constexpr const char* kMedicalLeadIn =
    "Неправильно указаны взносы на ОМС. (МРОТ x тариф x М + МРОТ x тариф / Кн x Дн + МРОТ x тариф / Ко x До) "
    "Текущее значение: ";

// Totals of section 2 against the sums over the members and against line 110.
struct TotalRule {
  const char* stated;  // element under the section-2 element, or nullptr for line 110 of section 1
  const char* column;  // column of the sums and of line 110
  int line, printedColumn;
  const char* text;
};
constexpr TotalRule kTotals[] = {
    {"ИтогоНачислено/ОПСстраховаяЧасть", "3", 0, 7,
     "Сумма строк по графе 7 раздела 2 РСВ-2 должна быть равна строке итого по той же графе."},
    {"ИтогоНачислено/ОПСнакопительнаяЧасть", "4", 0, 8,
     "Сумма строк по графе 8 раздела 2 РСВ-2 должна быть равна строке итого по той же графе."},
    {"ИтогоНачислено/СтраховыеВзносыОМС", "5", 0, 9,
     "Сумма строк по графе 9 раздела 2 РСВ-2 должна быть равна строке итого по той же графе."},
    {nullptr, "3", 110, 3, "Сумма строк по графе 7 раздела 2 РСВ-2 должна быть равна графе 3 строки 110 раздела 1."},
    {nullptr, "4", 110, 4, "Сумма строк по графе 8 раздела 2 РСВ-2 должна быть равна графе 4 строки 110 раздела 1."},
    {nullptr, "5", 110, 5, "Сумма строк по графе 9 раздела 2 РСВ-2 должна быть равна графе 5 строки 110 раздела 1."},
};

// The rates of the fixed contributions of the year, read once.
enum RatePart { kFunded, kInsurance, kPension, kMedical };
// Must keep the order of RatePart: Run fills rates_ by position in this array and Expected reads
// it by enumerator.
constexpr const char* kRateParts[] = {"НАКОП", "СТРАХОВАЯ", "ЗЮК", "ОМС"};

// Runs the rules of one report. The member rules feed the three running totals as they go, and
// CheckTotals compares those totals once every member has been added.
class FarmCheck {
 public:
  explicit FarmCheck(const calc::CalcContext& calc)
      : calc_(calc),
        ctx_(calc.ctx),
        insurance_(Stored(ctx_, "110", "3")->Items("SUM")),
        funded_(Stored(ctx_, "110", "4")->Items("SUM")),
        medical_(Stored(ctx_, "110", "5")->Items("SUM")) {}

  // The order matters: the wage and the rates must be loaded before the first member is checked,
  // and the totals can be compared only after the last one. A report without section 1 skips that
  // section's own rules, yet its members and totals are still checked.
  void Run() {
    CheckAddress(ctx_, calc_.Title, calc_.FileName, calc_.Select("АдресРегистрации"), 0);
    if (const xml::Node section1 = calc_.Select("РасчетПоСтраховымВзносамНачисленнымИуплаченным"))
      CheckSection1(section1);
    minWage_ = RateFigure(ctx_.RateTable, {"MROT", calc_.YearText});
    for (std::size_t i = 0; i < std::size(kRateParts); ++i)
      rates_[i] = RateFigure(ctx_.RateTable, {calc_.YearText, "01РСВ2", kRateParts[i]});
    for (const xml::Node& member : calc_.SelectAll(std::string(kSection2) + "/РасчетНачисленийСтраховыхВзносовЗаЧленаФХ"))
      CheckMember(member);
    CheckTotals(calc_.Select(kSection2));
  }

 private:
  void CheckSection1(const xml::Node& section1) {
    for (const Line& l : kSection1)
      ReadSettlementRow2012(ctx_, calc_.Title, calc_.FileName, l.code, section1, l.row, l.allowNegative);
    // Columns 3 to 5 are insurance, funded and medical contributions, and each one is checked
    // independently of the others.
    for (int column = 3; column <= 5; ++column) {
      CheckLine130(calc_, column);
      const double paid = calc_.Value("140", ColumnKey(column));
      const double earlier = calc_.Value("145", ColumnKey(column));
      if (calc::Fails(calc::Compare::FallsShort, paid, earlier, 0.001L))
        calc_.File(calc::Error30("РСВ2Р1", 140, column),
                   "Строка 140 графа " + std::string(ColumnKey(column)) +
                       " должна быть больше или равна строке 145 по данной графе. Текущие значение: стр.140: " +
                       calc::F(paid) + ", стр.145: " + Money(earlier));
      CheckLine150(calc_, column);
    }
  }

  // Combines the rate of one part with the minimum wage and the member's measured period. The
  // factor is 2 for pension parts before 2014 and 1 otherwise.
  double Expected(RatePart part, int factor, const PeriodQuantities& q) const {
    return FixedAmount(rates_[part], minWage_, q, factor, kFormFarm);
  }

  // Compares each stated contribution of one member with the payment expected for the period, and
  // adds the stated figures, right or wrong, to the running totals. The totals therefore test the
  // report's addition, not its rates.
  void CheckMember(const xml::Node& member) {
    const double S = LibraryDate(member.SelectSingleNode("ДатаНачалаПериода").Text());
    const double E = LibraryDate(member.SelectSingleNode("ДатаКонцаПериода").Text());
    // Measured once, so every payment of this member is computed from the same period.
    const PeriodQuantities q = MeasurePeriod(S, E);
    CheckPeriodInYear(calc_, S, E);

    const std::string heading = calc_.Title + " СНИЛС:" + member.SelectSingleNode("СтраховойНомер").Text() +
                                " ФИО: " + member.SelectSingleNode("ФИО/Фамилия").Text() + " " +
                                member.SelectSingleNode("ФИО/Имя").Text() + " " +
                                member.SelectSingleNode("ФИО/Отчество").Text();
    const xml::Node amounts = member.SelectSingleNode("СуммаНачисленыхСтраховыхВзносов");
    const auto amount = [&](const char* element) { return ReadAmount(amounts.SelectSingleNode(element).Text()); };

    // The amount as read goes into the sum; its double is used only for the tests on this member.
    const fmt::Amount fundedExact = amount("ОПСнакопительнаяЧасть");
    funded_.Add(fundedExact);
    const double funded = fundedExact.ToDouble();
    // A year that is no whole number reads 0, so its pension parts are doubled.
    const bool doubled = calc_.Year < 2014;
    // The factor and the lead-in must change together, or the finding would print a formula other
    // than the one computed: 2013 takes 2 and the text with "2*", 2014 takes 1 and the plain text.
    const int factor = doubled ? 2 : 1;
    const LeadIns& leadIns = doubled ? kDoubled : kSingle;
    const fmt::Amount insuranceExact = amount("ОПСстраховаяЧасть");
    const double insurance = insuranceExact.ToDouble();
    // Only a positive funded part splits the pension contribution in two, each part then having
    // its own rate.
    if (funded > 0) {
      CheckFixedPayment(calc_, heading, 8, leadIns.funded, funded, Expected(kFunded, factor, q));
      CheckFixedPayment(calc_, heading, 7, leadIns.insurance, insurance, Expected(kInsurance, factor, q));
    } else {
      // Without a funded part the whole pension rate falls on the insurance part.
      CheckFixedPayment(calc_, heading, 7, leadIns.insurance, insurance, Expected(kPension, factor, q));
    }
    insurance_.Add(insuranceExact);
    const fmt::Amount medical = amount("СтраховыеВзносыОМС");
    // The medical contribution keeps factor 1 in every year, as only the pension parts are
    // doubled.
    CheckFixedPayment(calc_, heading, 9, kMedicalLeadIn, medical.ToDouble(), Expected(kMedical, 1, q));
    medical_.Add(medical);
  }

  void CheckTotals(const xml::Node& section2) {
    for (const TotalRule& rule : kTotals) {
      const fmt::Amount stated = rule.stated ? ReadAmount(section2.SelectSingleNode(rule.stated).Text())
                                             : calc_.Figure("110", rule.column);
      // The tolerance leaves room for small rounding differences: a stated 300.00 passes against a
      // sum of 300.01 and is filed against 300.03.
      if (calc::Fails(calc::Compare::Differs, stated, Sums(rule.column).Value(), 0.02L))
        calc_.File(calc::Error30("РСВ2Р1", rule.line, rule.printedColumn), rule.text);
    }
  }

  // Whatever is neither "3" nor "4" yields the medical sum, so a rule with a new column in kTotals
  // needs its own branch here.
  const RunningTotal& Sums(std::string_view column) const {
    return column == "3" ? insurance_ : column == "4" ? funded_ : medical_;
  }

  const calc::CalcContext& calc_;
  CheckContext& ctx_;
  // The members' sums of columns 3, 4 and 5.
  RunningTotal insurance_, funded_, medical_;
  // Stays 0, like the rates below, until Run loads it, so Expected must not be used earlier.
  double minWage_ = 0;
  double rates_[std::size(kRateParts)] = {};
};

}  // namespace

// The title is set before Run because the findings and the member headings are built from it. The
// check keeps only a reference to calc, which must outlive it.
void CheckFarmCalc(CheckContext& ctx, std::string_view Title, std::string_view FileName, const xml::Document& Report) {
  calc::CalcContext calc(ctx, kProfile, std::string(FileName), Report);
  calc.Title = Title;
  FarmCheck(calc).Run();
}

}  // namespace rovlak
