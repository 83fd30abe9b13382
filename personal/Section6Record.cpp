// Subsection 6.8 of a section-6 person document (the insurance record, the worked months against
// the holiday calendar, the additional-tariff months) and the closing rules of the document.
#include <cmath>

#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "personal/Elements.h"
#include "personal/InsurancePeriods.h"
#include "personal/Section6.h"
#include "personal/SpecialConditions.h"
#include "personal/Stores.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {

constexpr const char* kS1 =
    "По каждому разделу 6 по типу «ИСХОДНАЯ» значения, указанные в графе 4 строк 401-403 (411-413 и "
    "т.д.) подраздела 6.4, должны быть больше нуля, либо Блок Информация о корректирующих сведениях "
    "должен быть непустым,  либо Блок Период работы за последние три месяца отчетного периода "
    "должен быть непустым";
constexpr const char* kS2 =
    "По каждому разделу 6 по типу «КОРРЕКТИРУЮЩАЯ» значения, указанные в графе 4 строк 401-403 "
    "(411-413 и т.д.) подраздела 6.4, должны быть больше нуля, либо Блок Период работы за последние "
    "три месяца отчетного периода должен быть непустым";
constexpr const char* kS3 =
    "При указании в элементе Декрет-Дети  значения «ДЕКРЕТ» значение элемента Отчество блока ФИО "
    "блока Сведения о сумме выплат и иных вознаграждений и страховом стаже застрахованного лица не "
    "должно оканчиваться на «-ич»";
constexpr const char* kS4 =
    "Для  хотя бы одного месяца в периоде, для которого указано значение \"ДОГОВОР\" в элементе "
    "<ДекретДети>, должна быть больше нуля хотя бы одна из сумм Сумма значений элементов Сумма "
    "выплат в том числе, не превышающая предельную величину базы для начисления страховых взносов: "
    "В том числе по гражданско-правовым договорам и Сумма выплат в том числе, превышающая "
    "предельную величину базы для начисления страховых взносов";
constexpr const char* kS10 =
    "Возможно должен присутствовать непустой блок СтажевыйПериод";
constexpr const char* kS11 =
    "При указании кода категории ДП блок СтажевыйПериод должен отсутствовать";
// The row code, 401 to 403, goes between this text and kS5After, so the trailing space here and
// the leading one there must stay.
constexpr const char* kS5Before =
    "Если в подразделе 6.8 раздела 6 по типу «ИСХОДНАЯ» для всех категорий застрахованного лица, "
    "кроме категории «БЕЗР», содержится запись в графах 2 и 3, которая не сопровождается записью с "
    "кодом «АДМИНИСТР», «ДЕТИ», «УЧОТПУСК», «ДЛДЕТИ», «ДЛОТПУСК», «ВРНЕТРУД», «ДЕКРЕТ», «ЧАЭС», "
    "«НЕОПЛ», «НЕОПЛДОГ» и «НЕОПЛАВТ» обязательно наличие ненулевого значения в графе 4 строки ";
constexpr const char* kS5After = " (411-413) подраздела 6.4.";
// Ends open on purpose: MonthRules appends the row code, a colon and the amount, as it does for
// kS7.
constexpr const char* kS6 =
    " По всем разделам 6 при наличии ненулевых значений в строках 701,702,703,711,712,713  графы 5 "
    "подраздела 6.7  обязательно наличие  для соответствующих периодов, указанных в графах 2 и 3 "
    "подраздела 6.8  в графе «Особые условия труда (код)» одного из кодов особых условий труда, "
    "(кроме «27-1» ,«28-СЕВ», «27-2» в сочетании со значением 23307000-17541 элемента Код позиции "
    "списка) то есть указаны 27-2, 27-3, 27-4, 27-5, 27-6, 27-7, 27-8, 27-9, 27-10, 27-ОС, 27-ПЖ,  "
    "или в графе «Условия для досрочного назначения трудовой пенсии. Основание (код)» подраздела "
    "6.8  в строке периода работы за соответствующий месяц должно быть указано одно из значений: "
    "27-11-ГР, 27-11-ВП, 27-12, 27-СП, САМОЛЕТ, СПЕЦАВ, СПАСАВ, УЧЛЕТ, ВЫСШПИЛ, НОРМАПР, НОРМСП, "
    "РЕАКТИВН, ЛЕТРАБ, 27-14, 27-15., Сумма по строке ";
constexpr const char* kS7 =
    " По всем разделам 6 при наличии ненулевых значений в строках 701,702,703,711,712,713  графы 4 "
    "подраздела 6.7  обязательно наличие в графе «Особые условия труда (код)» кода особых условий "
    "труда 27-1 для соответствующих периодов, указанных в графах 2 и 3 подраздела 6.8, Сумма по "
    "строке ";
constexpr const char* kS8 =
    " По всем разделам 6 при наличии в графе «Особые условия труда (код)» подраздела 6.8 одного из "
    "кодов особых условий труда, кроме «27-1», «28-СЕВ», «27-2» в сочетании со значением "
    "23307000-17541 элемента Код позиции списка  (то есть указаны 27-2, 27-3, 27-4, 27-5, 27-6, "
    "27-7, 27-8, 27-9, 27-10, 27-ОС, 27-ПЖ)  или в графе «Условия для досрочного назначения "
    "трудовой пенсии. Основание (код)» указано одно из значений: 27-11-ГР, 27-11-ВП, 27-12, 27-СП, "
    "САМОЛЕТ, СПЕЦАВ, СПАСАВ, УЧЛЕТ, ВЫСШПИЛ, НОРМАПР, НОРМСП, РЕАКТИВН, ЛЕТРАБ, 27-14, 27-15 и "
    "отсутствии   кода «ДЕКРЕТ», «ВРНЕТРУД», «ВАХТА», «ДЛОТПУСК», то для соответствующих месяцев "
    "обязательно наличие ненулевых  значений в графе 5 подраздела 6.7  за соответствующие месяцы "
    "(строки 701, 702, 703, 711, 712, 713). ";
constexpr const char* kS9 =
    " По всем разделам 6 при наличии в графе «Особые условия труда (код)» подраздела 6.8  кода "
    "особых условий труда 27-1) и отсутствии кода «ДЕКРЕТ», «ВРНЕТРУД», «ВАХТА», «ДЛОТПУСК»,»,  то "
    "для соответствующих месяцев обязательно наличие ненулевых значений в графе 4 подраздела 6.7  "
    "за соответствующие месяцы (строки 701, 702, 703, 711, 712, 713). ";


// Zero stands for "no usable date", whether the element is missing or its text does not read.
// Callers test for 0 before they compare or walk dates.
double DateOf(const xml::Node& n) {
  double d = 0;
  return n && fmt::TryStrToDate(n.Text(), d) ? d : 0;
}

// One pass over one person document. The findings and the store are reached through the two
// references, while worked_ and workedMonths_ are scratch state that Periods sets up and
// WorkedDays fills in, so WorkedDays must not be called before Periods has prepared them.
class RecordPass {
 public:
  RecordPass(PackState& s, Section6Work& w) : s_(s), w_(w), totals_(s.ctx) {}
  void Run();

 private:
  void Periods(const xml::NodeList& periods);
  void WorkedDays(double start, double end);
  void MonthRules();
  void Closing();
  void File(const char* level, std::int32_t line, std::int32_t column, const std::string& title,
            const std::string& text) {
    AddPackError(s_, line, column, title, text, level);
  }

  PackState& s_;
  Section6Work& w_;
  Section6Store totals_;
  int worked_ = 0;  // row codes 401 to 403 found worked, one bit each
  MultiArrayPtr workedMonths_;  // the person's worked months in the store, by row code
};

void RecordPass::Run() {
  // A reference into the work record, not a copy, so the list of periods has to stay untouched
  // until the pass is over.
  const xml::NodeList& periods = w_.parts.periods;
  const bool none = periods.empty();
  // An initial document needs at least one of three things: payments in 6.4, correction data or a
  // work period. Both the sum of the corrections and the presence of their blocks are tested, so a
  // correction block with zero amounts is enough to avoid the finding.
  if (w_.Initial() && none && CompareDistance(w_.payments64, fmt::Amount(), 0.00001L) < 0 &&
      CompareDistance(w_.corrections66, fmt::Amount(), 0.00001L) < 0 &&
      w_.parts.corrections.empty())
    File("30", 0, 0, s_.recordTitle, kS1);
  // The type is compared with the literal here instead of through Corrective(), because this rule
  // concerns just this one type. Correction data does not excuse an empty 6.8 as it does for an
  // initial document.
  if (w_.personType == "КОРРЕКТИРУЮЩАЯ" && none && CompareDistance(w_.payments64, fmt::Amount(), 0.00001L) < 0)
    File("30", 0, 0, s_.recordTitle, kS2);
  CheckInsurancePeriods(s_.ctx, s_.recordTitle, s_.FileName, s_.record, w_.docNumber, "РАЗДЕЛ 6");
  Periods(periods);
  MonthRules();
  Closing();
  // The category "ДП" turns the rule round: without it an empty 6.8 is filed at level 10, with it
  // a filled 6.8 is filed at level 30.
  if (none && w_.category != "ДП") File("10", 0, w_.docNumber, s_.recordTitle, kS10);
  if (!none && w_.category == "ДП") File("30", 0, w_.docNumber, s_.recordTitle, kS11);
}

// Walks the periods twice over in meaning: each period's blocks are checked for leave codes, and a
// period that counts as work is passed to WorkedDays. Once all periods are through, the months
// found worked are compared with the payments of 6.4, which therefore must already be in byRow64.
void RecordPass::Periods(const xml::NodeList& periods) {
  worked_ = 0;
  workedMonths_ = totals_.WorkedMonths(w_.number);
  // The store is keyed by the person's number and WorkedDays writes nothing but ones, so the three
  // months have to be set to zero first. Otherwise a month without work would keep an earlier
  // value.
  for (const char* row : {"401", "402", "403"}) workedMonths_->Items(row)->SetAsInteger(0);
  // Takes the last two letters: for a length of 8 the copy starts at position 7. The length is
  // made signed before the subtraction, so an empty patronymic gives a start of -1 instead of a
  // huge unsigned number.
  const std::string patronymicEnd = text::UpperCase(text::Copy(w_.patronymic, static_cast<std::ptrdiff_t>(text::Length(w_.patronymic)) - 1, 2));
  for (const xml::Node& period : periods) {
    const double start = DateOf(Child(period, "ДатаНачалаПериода"));
    const double end = DateOf(Child(period, "ДатаКонцаПериода"));
    const xml::NodeList blocks = ChildrenNamed(period, "ЛьготныйСтаж");
    // A period without any block is plain work. With blocks, a single one lacking a leave code
    // makes the whole period worked, even when its neighbours carry codes; a period whose blocks
    // all have a code, "ДОГОВОР" included, is not passed to WorkedDays.
    bool worked = blocks.empty();
    for (const xml::Node& block : blocks) {
      std::string leave = text::Trim(ReadLeaveCode(block));
      // ReadLeaveCode gives "-1" for no code. Clearing it after the trim puts a missing code and a
      // blank one on the same path.
      if (leave == "-1") leave.clear();
      if (leave.empty()) {
        worked = true;
      } else if (leave == "ДЕКРЕТ") {
        if (patronymicEnd == "ИЧ") File("30", 0, 0, s_.recordTitle, kS3);
      } else if (leave == "ДОГОВОР") {
        // A date that does not read is the zero date, 30.12.1899: the third month of its quarter.
        auto row = [](double date) {
          int y = 0, m = 0, d = 0;
          fmt::DecodeDate(date, y, m, d);
          return MonthQuarterCode(static_cast<std::uint32_t>(m));
        };
        // The range of rows relies on both dates lying in one quarter, since a row code tells just
        // the month's place in it. A period from 15 February to 10 March gives 402 to 403, and
        // columns 6 and 7 of both rows are summed.
        const std::int32_t first = row(start), last = row(end);
        fmt::Amount sum;
        for (std::int32_t row = first; row <= last; ++row) {
          // Looked up with find so that a row absent from 6.4 adds nothing to the sum and no empty
          // entry to the map.
          const auto it = w_.byRow64.find(std::to_string(row));
          if (it != w_.byRow64.end()) sum += it->second[6] + it->second[7];
        }
        if (Below(sum, 0.0001L)) File("30", 0, 0, s_.recordTitle, kS4);
      }
    }
    if (worked) WorkedDays(start, end);
  }
  // Leaves only after the walk, so the worked months of this category are still stored; just the
  // comparison with payments is skipped.
  if (w_.category == "БЕЗР") return;
  for (const char* row : {"401", "402", "403"}) {
    // The last digit gives the same bit that WorkedDays sets: for "402" it is '2' - '1' = 1, so
    // the mask is 2, equal to 1 << (402 - 401).
    const bool worked = (worked_ & (1 << (row[2] - '1'))) != 0;  // as the walk left the person's store
    if (worked && Below(w_.byRow64[row][4], 0.00001L))
      File("10", 0, 0, s_.recordTitle, kS5Before + std::string(row) + kS5After);
  }
}

// Every day of the period, its end included, counts when it is a working day: a listed date by its
// working-day flag, any other from Monday to Friday. A period whose dates do not read counts no
// day; the walk ends once every place in the quarter is worked.
void RecordPass::WorkedDays(double start, double end) {
  if (start == 0 || end == 0) return;
  const auto first = static_cast<std::int32_t>(start);
  // An end before the start shrinks the period to its first day instead of dropping it. The casts
  // cut off any time of day, leaving whole day numbers.
  const std::int32_t last = end < start ? first : static_cast<std::int32_t>(end);
  // 7 is 1 + 2 + 4, the bits of all three months, after which further days could change nothing.
  for (std::int32_t day = first; day <= last && worked_ != 7; ++day) {
    const auto listed = w_.calendar.find(day);
    // The calendar wins over the weekday, so a listed working Saturday counts and a listed weekday
    // holiday does not. Day 2 is Monday, 1 January 1900, hence the shift by 2, which numbers
    // Monday 0 and Friday 4. Adding 7 before the second remainder keeps early days positive: day 0
    // gives -2, then 5, a Saturday.
    const bool working = listed != w_.calendar.end() ? listed->second : ((day - 2) % 7 + 7) % 7 < 5;
    if (!working) continue;
    int y = 0, m = 0, d = 0;
    fmt::DecodeDate(day, y, m, d);
    const std::int32_t row = MonthQuarterCode(static_cast<std::uint32_t>(m));
    const int bit = 1 << (row - 401);
    // One working day settles a month, so the store is written once per month and person however
    // many periods cover it.
    if (worked_ & bit) continue;
    worked_ |= bit;
    workedMonths_->Items(std::to_string(row))->SetAsInteger(1);
  }
}

// Compares the condition codes of 6.8 with the amounts of 6.7 month by month, in both directions.
// Column 4 belongs to the 27-1 group and column 5 to the 27-18-2 group. It needs byRow67 as
// CheckTariffs67 leaves it.
void RecordPass::MonthRules() {
  std::string rowCode = w_.rowCode;
  for (std::int32_t m = w_.firstMonth; m <= w_.lastMonth; ++m) {
    // Month 5 gives (5 - 1) % 3 + 1 = 2, so row "702". For a month outside 1 to 12 the code of the
    // previous turn, or the one left in the work record, stays in use.
    if (m >= 1 && m <= 12) rowCode = "70" + std::to_string((m - 1) % 3 + 1);
    const Columns& amounts = w_.byRow67[rowCode];
    const std::int32_t line = fmt::StrToIntDef(rowCode, 0);
    const auto title = [&] { return s_.recordTitle + ", месяц " + std::to_string(m); };  // for a finding only
    // The sign matters: zero means an amount lacks its code, above zero a code may lack its
    // amount. A negative flag raises neither finding for its own group.
    const std::int32_t flag1 = PeriodMonthFlag(s_.ctx, TariffGroup::G27_1, m);
    const std::int32_t flag18 = PeriodMonthFlag(s_.ctx, TariffGroup::G27_18_2, m);
    if (flag18 == 0 && Above(amounts[5], 0.0001L))
      File("10", line, 5, title(), kS6 + rowCode + ":" + fmt::FloatToStr(amounts[5]));
    if (flag1 == 0 && Above(amounts[4], 0.0001L))
      File("10", line, 4, title(), kS7 + rowCode + ":" + fmt::FloatToStr(amounts[4]));
    // Column 5 is asked for only when the month has no positive 27-1 flag; a month with both flags
    // is held to column 4 by the next test.
    if (flag1 <= 0 && flag18 > 0 && Below(amounts[5], 0.001L)) {
      // The severity depends on the group and month, and an empty level means that the missing
      // amount is not to be filed.
      const std::string level = MissingPaymentLevel(s_.ctx, TariffGroup::G27_18_2, m);
      if (!level.empty()) File(level.c_str(), line, 5, title(), kS8);
    }
    if (flag1 > 0 && Below(amounts[4], 0.001L)) {
      const std::string level = MissingPaymentLevel(s_.ctx, TariffGroup::G27_1, m);
      if (!level.empty()) File(level.c_str(), line, 4, title(), kS9);
    }
  }
}

// Compares the document with the register header and checks its own dates. The rules do not stop
// at the first finding, so one document can collect several.
void RecordPass::Closing() {
  const PersonParts& p = w_.parts;
  const std::string& title = s_.recordTitle;
  const xml::Node filledNode = p.filled;
  const double filled = DateOf(filledNode);
  const double compiled = s_.header.compiled;
  // The same element is read again at the end of this method, so a missing or unreadable date
  // gives two findings, the later one carrying the document number.
  if (filled == 0) File("30", 0, 0, title, "Неправильно заполнен элемент \"ДатаЗаполнения\"");
  // Both dates must be known, since a zero on either side would make the comparison meaningless.
  // Equal dates pass.
  if (filled != 0 && compiled != 0 && filled > compiled)
    File("30", 0, 0, title,
         "ДатаЗаполнения (" + fmt::DateToStr(filled) + ") не может быть быть позже даты указанной в элементе "
         "ДатаСоставления (" + fmt::DateToStr(compiled) + ") ");
  const std::int32_t n = w_.docNumber;
  // Year and quarter are compared as text, so "1" and "01" count as different.
  if (Child(p.period, "Год").Text() != s_.header.year || Child(p.period, "Квартал").Text() != s_.header.quarter)
    File("30", 0, n, title, "Отчетный период должен быть одинаковым во всех документах в реестре");
  if (w_.headerRegNum != p.regNum.Text())
    File("30", 0, n, title, "Регистрационный номер страхователя должен быть одинаковым во всех документах в реестре");
  if (w_.headerType != w_.personType)
    File("30", 0, n, title, "Тип cведений должен быть одинаковым во всех документах в реестре");
  // What counts is that the block is there, not what it holds: its presence satisfies a corrective
  // type and offends an initial one.
  const bool corrected = static_cast<bool>(p.correctedPeriod);
  if (w_.Corrective() && !corrected)
    File("30", 0, n, title,
         "Если тип сведений принимает значение «КОРРЕКТИРУЮЩАЯ» или «ОТМЕНЯЮЩАЯ», то должен быть заполнен  блок  "
         "«КорректируемыйОтчетныйПериод»");
  if (w_.Initial() && corrected)
    File("30", 0, n, title,
         "Если тип сведений принимает значение «ИСХОДНАЯ», блок  «КорректируемыйОтчетныйПериод» должен отсутствовать");
  double date = 0;
  if (!filledNode || !fmt::TryStrToDate(filledNode.Text(), date))
    File("30", 0, n, title, "Невозможно проверить дату заполнения");
  else if (date > fmt::Date())
    File("30", 0, n, title, "Дата заполнения не должна превышать текущую дату");
}

}  // namespace

// Each call builds a new pass, so no scratch state carries over from one person document to the
// next.
void CheckRecord68(PackState& s, Section6Work& w) { RecordPass(s, w).Run(); }

}  // namespace rovlak
