// Section 4 (additional accruals for earlier periods: every row, the column sums and the sums of
// column 13 by basis code, the total row) and section 5 (payments to students against their
// total). Both read each row relative to its own element, once, over every element of the section;
// each element's total stands as its subtotal or as the whole, wherever the whole stands.
#include <array>
#include <string>
#include <vector>

#include "calc/common/Comparison.h"
#include "calc/common/Unchecked.h"
#include "calc/rsv2014/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "rates/CalcRow.h"

namespace rovlak::calc::rsv2014 {
namespace {

// The columns of a section-4 row and of its total row (from column 6).
constexpr std::array<std::string_view, 15> kColumns4 = {
    "", "", "ОснованиеДляДоначисления", "КодОснованияДляДопТарифа", "Год", "Месяц",
    "СуммаДоначисленныхВзносовОПС2014всего", "СуммаДоначисленныхВзносовОПС2014превыщающие",
    "СуммаДоначисленныхВзносовНаСтраховуюВсего", "СуммаДоначисленныхВзносовНаСтраховуюПревышающие",
    "СуммаДоначисленныхВзносовНаНакопительную", "СтраховыхДоначисленныхВзносовПоДопТарифуЧ1",
    "СтраховыхДоначисленныхВзносовПоДопТарифуЧ2", "СтраховыхДоначисленныхВзносовПоДопТарифуЧ2_1",
    "СтраховыеВзносыОМС"};
constexpr int kReadOrder[] = {2, 4, 5, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14};

constexpr Finding kRow = Error30("РСВР3");
constexpr Finding kRowWarning{"РСВР3", "20", "20"};

// Amounts are compared with zero in kopecks, halves to even: up to half a kopeck is none.
constexpr fmt::Amount kHalfKopeck = fmt::Amount::FromUnits(fmt::Amount::kUnitsPerWhole / 200);
bool ZeroInKopecks(const fmt::Amount& x) { return x.Abs() <= kHalfKopeck; }

// A year or month rounded to a whole number (halves to even).
long double Whole(const fmt::Amount& x) { return RoundWhole(x.ToLongDouble()); }

// `quarter` is the report's calendar quarter, 0 when the package names none.
void RowRules(const Run& run, int n, const std::array<fmt::Amount, 15>& v, long double quarter) {
  const CalcContext& calc = run.calc;
  const std::string row = std::to_string(n);
  fmt::Amount amounts;
  for (int c = 6; c <= 14; ++c) amounts += v[c];
  if (AmountExceeds(amounts, fmt::Amount(), 0.0001L) && (v[2] + v[4] + v[5]).IsZero())
    calc.File(kRow, "При наличии значений в строке " + row +
                        " раздела 4 в любой из граф с 6 по 14 заполнение гр. 2,4,5 по той же строке обязательно");
  const std::string head = " Строка " + row + " Раздел 4. ";
  if (!ZeroInKopecks(v[6]) && !ZeroInKopecks(v[8])) calc.File(kRow, head + "Только одна из граф 6,8 может быть заполнена");
  if (!ZeroInKopecks(v[7]) && !ZeroInKopecks(v[9])) calc.File(kRow, head + "Только одна из граф 7,9 может быть заполнена");
  if (!ZeroInKopecks(v[13] + v[3]) && (ZeroInKopecks(v[13]) || ZeroInKopecks(v[3])))
    calc.File(kRow, head + "Если заполнена графа 13, то заполняется графа 3, если нет, то значений в графе 3 быть не "
                           "должно");
  if (AmountExceeds(v[7], v[6], 0.0001L)) calc.File(kRowWarning, head + "Значение гр.7 должно быть меньше либо равно значению гр.6");
  if (AmountExceeds(v[9], v[8], 0.0001L)) calc.File(kRowWarning, head + "Значение гр.9 должно быть меньше либо равно значению гр.8");
  const long double year = Whole(v[4]), month = Whole(v[5]);
  if (year < 2010 || year > calc.Year)
    calc.File(kRowWarning, head + "В гр. 4 должен быть указан год меньше или равный году, за который предоставлен "
                                  "РСВ; больше или равный 2010");
  if (year == calc.Year && month > 3 * quarter - 3)
    calc.File(kRowWarning, head + "В гр. 5 должен быть указан месяц: больше или равен 1; меньше или равен 12; меньше "
                                  "первого месяца отчетного периода, за который предоставлен РСВ, если год в гр.4 "
                                  "равен году РСВ");
  bool any = false;
  for (int c : {6, 8, 10, 11, 12, 13, 14}) any = any || !ZeroInKopecks(v[c]);
  if (!any)
    calc.File(kRowWarning, head + "Должна быть заполнена хотя бы одна из граф: 6, 8, 10, 11, 12, 13 или 14");
}

}  // namespace

void Section4(Run& run) {
  if (run.section4.empty()) return;
  const CalcContext& calc = run.calc;
  const MultiArrayPtr& values = calc.ctx.ReportValues;
  // The entries every row writes, found once: the row record (the current row's columns, 0 where
  // it has none) and the column sums.
  std::array<MultiArrayPtr, 15> record, sums;
  if (!run.section4Rows.empty()) {
    for (int c = 2; c <= 14; ++c) {
      const std::string column = std::to_string(c);
      sums[c] = values->Items("р4sum")->Items(column);
      record[c] = values->Items("р4")->Items(column);
      sums[c]->SetAsAmount(fmt::Amount());
      record[c]->SetAsAmount(fmt::Amount());
    }
  }
  long double quarter = 0;
  if (!run.section4Rows.empty()) {
    const MultiArrayPtr quarterFact = calc.ctx.PackageFacts->Items("РСВ")->Lookup("КАЛЕНДАРНЫЙ_КВАРТАЛ");
    quarter = quarterFact ? quarterFact->AsInteger() : 0;
  }
  constexpr std::size_t kRead = std::size(kReadOrder);
  std::array<std::string_view, kRead> names;
  for (std::size_t k = 0; k < kRead; ++k) names[k] = kColumns4[static_cast<std::size_t>(kReadOrder[k])];
  int n = 0;
  for (const xml::Node& row : run.section4Rows) {
    xml::PrefetchAhead(run.section4Rows, static_cast<std::size_t>(n));
    std::array<fmt::Amount, 15> v{};
    std::string basis;
    std::array<xml::Node, kRead> elements;
    row.ChildNamed(names.data(), kRead, elements.data());
    for (std::size_t k = 0; k < kRead; ++k) {
      const int c = kReadOrder[k];
      const xml::Node& e = elements[k];
      v[static_cast<std::size_t>(c)] = e ? ReadAmount(e.Text()) : fmt::Amount();
      record[c]->SetAsAmount(v[static_cast<std::size_t>(c)]);
      if (!e) continue;
      if (c >= 6) sums[c]->SetAsAmount(sums[c]->AsAmount() + v[static_cast<std::size_t>(c)]);
      if (c == 3) basis = e.Text();
      if (c == 13) {
        const MultiArrayPtr byBasis = values->Items("р4sum_" + basis)->Items("13");
        byBasis->SetAsAmount(byBasis->AsAmount() + v[13]);
      }
    }
    RowRules(run, ++n, v, quarter);
  }
  std::vector<TotalColumn> columns;
  for (int c = 6; c <= 14; ++c)
    columns.push_back({std::string(kColumns4[static_cast<std::size_t>(c)]), std::string(kColumns4[static_cast<std::size_t>(c)])});
  const TotalsReading totals = ReadTotalsOverElements(run.section4, kSection4RowsOf, "ИтогоДоначисленоНачинаяС2014", columns);
  for (int c = 6; c <= 14; ++c)
    if (const auto& figure = totals.figures[static_cast<std::size_t>(c - 6)])
      values->Items("р4итог")->Items(std::to_string(c))->SetAsAmount(*figure);
  // A total written 0.001 off its rows passes.
  for (int c = 6; c <= 14; ++c) {
    const std::string column = std::to_string(c);
    CheckTotalAgainstRows(calc, Error30("РСВР4", 0, c), "Итого доначисленно", "4", column, {"р4sum", column},
                          {"р4итог", column}, Compare::Differs);
  }
  for (const LaterTotalOff& off : totals.off) {
    const int c = static_cast<int>(off.column) + 6;
    const std::string column = std::to_string(c);
    values->Items("р4итог+")->Items(column)->SetAsAmount(off.stated);
    values->Items("р4sum+")->Items(column)->SetAsAmount(off.expected);
    CheckTotalAgainstRows(calc, Error30("РСВР4", 0, c), "Итого доначисленно", "4", column, {"р4sum+", column},
                          {"р4итог+", column}, Compare::Differs);
  }
}

void Section5(Run& run) {
  if (run.section5.empty()) return;
  const CalcContext& calc = run.calc;
  const std::vector<TotalColumn> columns = StudentTotalColumns();
  const TotalsReading totals = ReadTotalsOverElements(run.section5, kSection5RowsOf, "ИтогоВыплат", columns);
  const xml::Node& block = run.section5[totals.read < run.section5.size() ? totals.read : 0];
  ReadCalcRow(calc.ctx, calc.Title + "Раздел 5, Итого выплат.", calc.FileName, "Р5ИТОГ", block, "ИтогоВыплат", false);
  static constexpr std::string_view kColumns[] = {"3", "4", "5", "6"};
  // A total without its first column is still the columns it states, each held to its rows.
  for (std::size_t k = 0; k < columns.size(); ++k)
    if (const auto& figure = totals.figures[k])
      calc.ctx.ReportValues->Items("Р5ИТОГ")->Items(kColumns[k])->SetAsAmount(*figure);
  for (std::string_view c : kColumns) calc.ctx.ReportValues->Items("Р5")->Items(c)->Items("sum")->SetAsAmount(fmt::Amount());
  // A student's row is read for its own findings and the section's sums; nothing reads it again, so
  // it is not stored.
  int n = 0;
  for (const xml::Node& row : run.section5Rows) {
    xml::PrefetchAhead(run.section5Rows, static_cast<std::size_t>(n));
    const std::string number = std::to_string(++n);
    const std::string title = calc.Title + "Раздел 5, №п/п: " + number;
    ReadCalcRowAndAccumulate(calc.ctx, title, calc.FileName, number + " Раздела 5", "Р5", row,
                             "СуммыВыплатИвознаграждений", false);
  }
  for (std::string_view c : kColumns) {
    const std::string shown = std::to_string(c.front() - '0' + 2);
    CheckTotalAgainstRows(calc, Error30("РСВР5", 0, c.front() - '0'), "Итого выплат", "5", shown, {"Р5", c, "sum"},
                          {"Р5ИТОГ", c}, Compare::Differs);
  }
  for (const LaterTotalOff& off : totals.off) {
    const std::string_view c = kColumns[off.column];
    const std::string shown = std::to_string(c.front() - '0' + 2);
    calc.ctx.ReportValues->Items("Р5ИТОГ+")->Items(c)->SetAsAmount(off.stated);
    calc.ctx.ReportValues->Items("Р5+")->Items(c)->SetAsAmount(off.expected);
    CheckTotalAgainstRows(calc, Error30("РСВР5", 0, c.front() - '0'), "Итого выплат", "5", shown, {"Р5+", c},
                          {"Р5ИТОГ+", c}, Compare::Differs);
  }
}

}  // namespace rovlak::calc::rsv2014
