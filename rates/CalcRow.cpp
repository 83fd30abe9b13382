/*
 * Takes a report row's figures for columns 3 to 6 from XML, checks them against each other and
 * records them in the context's ReportValues. ReadElements gathers the elements of the three
 * layouts, FiguresOf checks them and files findings, Store writes the columns under the line code,
 * and Accumulate adds them to running sums. The public functions combine these steps: checking
 * alone, checking and storing, accumulating alone, or checking and accumulating from a single
 * read. Store and Accumulate both add to values already held in ReportValues, so handling the same
 * row twice counts it twice.
 */
#include "rates/CalcRow.h"

#include <algorithm>
#include <array>
#include <string>

#include "collection/MultiArray.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "rates/RowCommon.h"

namespace rovlak {
namespace {

using rates::AddRowFinding;
using rates::NegativeValueText;

// Column 3 must cover the months up to this much, in the figures' decimals.
constexpr long double kTotalTolerance = 0.001L;
// A share more than this above 100 per cent is over it.
constexpr long double kShareTolerance = 0.01L;

enum class Layout { Sums, Headcounts, Shares };

// The order of the elements matters: index 0 is the total and indexes 1 to 3 are the months, and
// the checks rely on it.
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

// Index i stands for column i + 3, the same mapping FiguresOf uses when it files a finding.
constexpr const char* kColumnKeys[] = {"3", "4", "5", "6"};

std::string TotalText(std::string_view LineCode, const fmt::Amount& total, const fmt::Amount& months) {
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

void AddToSum(IMultiArray& node, const fmt::Amount& figure) { node.SetAsAmount(node.AsAmount() + figure); }

// The elements of the three layouts in a row, found in one walk over it, and their figures.
struct RowElements {
  // Indexed by layout in the order of kLayouts, then by column. Kept apart from the figures so
  // that a missing element is not taken for one that holds zero.
  std::array<std::array<bool, 4>, 3> present{};
  std::array<std::array<fmt::Amount, 4>, 3> figures{};
};

// Flattens the layouts into one list of twelve names so that a single lookup serves them all.
// Position k belongs to layout k / 4 and column index k % 4: k = 6 is layout 1, index 2,
// "КоличествоЗЛ_2месяц". The names and the results must use the same arithmetic.
RowElements ReadElements(const xml::Node& Section, std::string_view RowPath) {
  constexpr std::size_t kCount = std::size(kLayouts) * 4;
  std::array<std::string_view, kCount> names;
  for (std::size_t k = 0; k < kCount; ++k) names[k] = kLayouts[k / 4].elements[k % 4];
  std::array<xml::Node, kCount> nodes;
  rates::RowNodes(Section, RowPath).FindNodes(names.data(), kCount, nodes.data());
  RowElements row;
  for (std::size_t k = 0; k < kCount; ++k) {
    if (!nodes[k]) continue;
    row.present[k / 4][k % 4] = true;
    row.figures[k / 4][k % 4] = ReadAmount(nodes[k].Text());
  }
  return row;
}

// Findings do not stop the work: the figures are returned as read, even those that failed a check.
CalcRowFigures FiguresOf(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                         std::string_view LineCode, const RowElements& row, bool AllowNegative) {
  CalcRowFigures out;
  const auto file = [&](int column, const std::string& text) {
    AddRowFinding(ctx, Title, FileName, LineCode, column, text);
  };

  for (std::size_t l = 0; l < std::size(kLayouts); ++l) {
    const RowLayout& layout = kLayouts[l];
    // Without its total a layout is skipped whole: its months are neither checked nor returned.
    if (!row.present[l][0]) continue;
    std::array<fmt::Amount, 4> figures{};
    fmt::Amount monthSum;
    for (int i = 0; i < 4; ++i) {
      const int column = i + 3;
      // A missing month keeps the default Amount and still goes through the checks below.
      if (row.present[l][i]) figures[i] = row.figures[l][i];
      if (i > 0) monthSum += figures[i];
      if (figures[i].Sign() < 0 && !AllowNegative) file(column, NegativeValueText(LineCode, column));
      if (layout.layout == Layout::Shares && AmountExceeds(figures[i], fmt::Amount::Whole(100), kShareTolerance))
        file(column, ShareText(LineCode, column));
    }
    out.columns = figures;
    if (layout.layout == Layout::Sums) {
      // With a total of 100 and months of 30, 40 and 35, the sum 105 exceeds the total and the
      // finding goes to column 3.
      if (AmountExceeds(monthSum, figures[0], kTotalTolerance)) file(3, TotalText(LineCode, figures[0], monthSum));
      out.hasSums = true;
      // Kept apart from columns, which a later layout in the same row may overwrite; Store needs
      // the months of the Sums layout even then.
      out.sumMonths = {figures[1], figures[2], figures[3]};
    } else if (layout.layout == Layout::Headcounts) {
      // Headcounts are compared with the largest month, not the sum: a total of 10 with months of
      // 8, 12 and 9 fails because of the 12, while 8, 10 and 9 pass although they add up to 27.
      if (AmountExceeds(std::max({figures[1], figures[2], figures[3]}), figures[0], kTotalTolerance))
        file(3, HeadcountText(LineCode));
    }
  }
  return out;
}

// The four columns are replaced on each call, while the line's own "sum" grows by the three months
// and leaves the total out.
void Store(CheckContext& ctx, std::string_view LineCode, const CalcRowFigures& row) {
  MultiArrayPtr line = ctx.ReportValues->Items(LineCode);
  for (int i = 0; i < 4; ++i) line->Items(kColumnKeys[i])->SetAsAmount(row.columns[i]);
  if (!row.hasSums) return;
  MultiArrayPtr sum = line->Items("sum");
  sum->SetAsAmount(sum->AsAmount() + row.sumMonths[0] + row.sumMonths[1] + row.sumMonths[2]);
}

// Adds to a "sum" node beneath each column, distinct from the line-level "sum" that Store keeps.
// Sums and Headcounts share these nodes, so a row holding both adds both. The indexes 0 and 1 of
// present and figures depend on the order of kLayouts.
void Accumulate(CheckContext& ctx, std::string_view LineCode, const RowElements& row) {
  MultiArrayPtr line = ctx.ReportValues->Items(LineCode);
  const auto add = [&](int i, const fmt::Amount& figure) { AddToSum(*line->Items(kColumnKeys[i])->Items("sum"), figure); };
  // Sums: each column on its own.
  for (int i = 0; i < 4; ++i)
    if (row.present[0][i]) add(i, row.figures[0][i]);
  // Headcounts: only under a present total. Shares are never totalled.
  if (row.present[1][0]) {
    for (int i = 0; i < 4; ++i)
      if (row.present[1][i]) add(i, row.figures[1][i]);
  }
}

}  // namespace

CalcRowFigures ReadCalcRowFigures(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                                  std::string_view LineCode, const xml::Node& Section, std::string_view RowPath,
                                  bool AllowNegative) {
  return FiguresOf(ctx, Title, FileName, LineCode, ReadElements(Section, RowPath), AllowNegative);
}

void ReadCalcRow(CheckContext& ctx, std::string_view Title, std::string_view FileName, std::string_view LineCode,
                 const xml::Node& Section, std::string_view RowPath, bool AllowNegative) {
  Store(ctx, LineCode, ReadCalcRowFigures(ctx, Title, FileName, LineCode, Section, RowPath, AllowNegative));
}

// Takes the same parameters as ReadCalcRow, but files no findings, so the title, file name and
// negative flag are unused.
void AccumulateCalcRow(CheckContext& ctx, std::string_view, std::string_view, std::string_view LineCode,
                       const xml::Node& Section, std::string_view RowPath, bool) {
  Accumulate(ctx, LineCode, ReadElements(Section, RowPath));
}

// Findings carry LineCode, while the running sums go under SumsLineCode. The columns are not
// stored; the caller gets them in the result.
CalcRowFigures ReadCalcRowAndAccumulate(CheckContext& ctx, std::string_view Title, std::string_view FileName,
                                        std::string_view LineCode, std::string_view SumsLineCode,
                                        const xml::Node& Section, std::string_view RowPath, bool AllowNegative) {
  const RowElements row = ReadElements(Section, RowPath);
  const CalcRowFigures figures = FiguresOf(ctx, Title, FileName, LineCode, row, AllowNegative);
  Accumulate(ctx, SumsLineCode, row);
  return figures;
}

}  // namespace rovlak
