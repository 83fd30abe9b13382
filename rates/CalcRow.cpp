#include "rates/CalcRow.h"

#include <algorithm>
#include <array>
#include <string>

#include "collection/MultiArray.h"
#include "engine/core/Context.h"
#include "platform/format/format.h"
#include "rates/RowCommon.h"

namespace rovlak {
namespace {

using rates::AddRowFinding;
using rates::NegativeValueText;

// Column 3 must cover the months up to this much (extended precision, as the figures compare).
constexpr long double kTotalTolerance = 0.001L;
// A share above this is over 100 per cent; the Double nearest 100.01 lies above it.
constexpr long double kShareBound = 100.01L;

enum class Layout { Sums, Headcounts, Shares };

struct RowLayout {
  Layout layout;
  std::array<const char*, 4> elements;  // columns 3, 4, 5, 6
};

// Tried in this order on every row; a later layout overwrites what an earlier one wrote.
constexpr RowLayout kLayouts[] = {
    {Layout::Sums,
     {"СуммаВсегоСначалаРасчетногоПериода", "СуммаПоследние1месяц", "СуммаПоследние2месяц", "СуммаПоследние3месяц"}},
    {Layout::Headcounts, {"КоличествоЗЛ_Всего", "КоличествоЗЛ_1месяц", "КоличествоЗЛ_2месяц", "КоличествоЗЛ_3месяц"}},
    {Layout::Shares, {"УдельныйВес_Всего", "УдельныйВес_1месяц", "УдельныйВес_2месяц", "УдельныйВес_3месяц"}},
};

constexpr const char* kColumnKeys[] = {"3", "4", "5", "6"};

std::string TotalText(std::string_view LineCode, double total, double months) {
  return "Значение строки " + std::string(LineCode) + " графы \"Всего с начала расчетного периода\" (" +
         fmt::FloatToStr(total) + ") должно быть больше или равно сумме граф за 1,2,3 месяцы (" +
         fmt::FloatToStr(months) + ") по данной строке.";
}

std::string HeadcountText(std::string_view LineCode) {
  return "Значение строки " + std::string(LineCode) +
         " графы 3 не должна быть меньше максимального значения из граф 4-6 по данной строке.";
}

std::string ShareText(std::string_view LineCode, int column) {
  return "Значение строки " + std::string(LineCode) + " графы " + std::to_string(column) +
         " не должно быть больше 100% ";
}

void AddToSum(IMultiArray& node, long double figure) {
  node.SetAsFloat(static_cast<double>(static_cast<long double>(node.AsFloat()) + figure));
}

// The figure of a column as it is stored: a Double.
bool FindStored(const rates::RowNodes& row, const char* element, double& figure) {
  long double read = 0;
  if (!row.Find(element, read)) return false;
  figure = static_cast<double>(read);
  return true;
}

}  // namespace

CalcRowFigures ReadCalcRowFigures(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                                  std::string_view LineCode, const xml::Node& Section, std::string_view RowPath,
                                  bool AllowNegative) {
  CalcRowFigures out;
  const rates::RowNodes row(Section, RowPath);
  const auto file = [&](int column, const std::string& text) {
    AddRowFinding(ctx, Title, FileName, LineCode, column, text);
  };

  for (const RowLayout& layout : kLayouts) {
    std::array<double, 4> figures{};
    if (!FindStored(row, layout.elements[0], figures[0])) continue;
    double monthSum = 0;  // rounded to a Double after each addition
    for (int i = 0; i < 4; ++i) {
      const int column = i + 3;
      if (i > 0 && !FindStored(row, layout.elements[i], figures[i])) figures[i] = 0;
      if (i > 0) monthSum += figures[i];
      if (figures[i] < 0 && !AllowNegative) file(column, NegativeValueText(LineCode, column));
      if (layout.layout == Layout::Shares && figures[i] > kShareBound) file(column, ShareText(LineCode, column));
    }
    out.columns = figures;
    const long double total = static_cast<long double>(figures[0]) + kTotalTolerance;
    if (layout.layout == Layout::Sums) {
      if (total < monthSum) file(3, TotalText(LineCode, figures[0], monthSum));
      out.hasSums = true;
      out.sumMonths = {figures[1], figures[2], figures[3]};
    } else if (layout.layout == Layout::Headcounts) {
      if (total < std::max({figures[1], figures[2], figures[3]})) file(3, HeadcountText(LineCode));
    }
  }
  return out;
}

void ReadCalcRow(CheckContext& ctx, std::string_view Title, std::string_view FileName, std::string_view LineCode,
                 const xml::Node& Section, std::string_view RowPath, bool AllowNegative) {
  const CalcRowFigures row = ReadCalcRowFigures(ctx, Title, FileName, LineCode, Section, RowPath, AllowNegative);
  MultiArrayPtr line = ctx.ReportValues->Items(LineCode);
  for (int i = 0; i < 4; ++i) line->Items(kColumnKeys[i])->SetAsFloat(row.columns[i]);
  if (!row.hasSums) return;
  MultiArrayPtr sum = line->Items("sum");
  const long double previous = sum->AsFloat();
  sum->SetAsFloat(static_cast<double>(previous + row.sumMonths[0] + row.sumMonths[1] + row.sumMonths[2]));
}

void AccumulateCalcRow(CheckContext& ctx, std::string_view, std::string_view, std::string_view LineCode,
                       const xml::Node& Section, std::string_view RowPath, bool) {
  MultiArrayPtr line = ctx.ReportValues->Items(LineCode);
  const rates::RowNodes row(Section, RowPath);
  const auto add = [&](int i, long double figure) { AddToSum(*line->Items(kColumnKeys[i])->Items("sum"), figure); };
  long double figure = 0;
  // Sums: each column on its own.
  for (int i = 0; i < 4; ++i)
    if (row.Find(kLayouts[0].elements[i], figure)) add(i, figure);
  // Headcounts: only under a present total. Shares are never totalled.
  if (row.Find(kLayouts[1].elements[0], figure)) {
    add(0, figure);
    for (int i = 1; i < 4; ++i)
      if (row.Find(kLayouts[1].elements[i], figure)) add(i, figure);
  }
}

}  // namespace rovlak
