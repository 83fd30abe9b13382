// Comparison rows: the line rules, identities and balance checks of the calculation checkers as
// data. A row states one store entry, computes the other side as a signed sum of store entries,
// compares them in one of a few ways and files its finding with a text made from a template.
#pragma once
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "calc/common/CalcContext.h"
#include "collection/MultiArray.h"

namespace rovlak::calc {

enum class Store { ReportValues, PackageFacts, Section6Totals, PaymentSums };

// Store[k1][k2][k3][k4], the keys that are not empty, as text keys.
struct Entry {
  constexpr Entry(std::string_view a, std::string_view b = {}, std::string_view c = {}, std::string_view d = {})
      : k1(a), k2(b), k3(c), k4(d) {}
  static constexpr Entry In(Store s, std::string_view a, std::string_view b = {}, std::string_view c = {},
                            std::string_view d = {}) {
    Entry e(a, b, c, d);
    e.store = s;
    return e;
  }
  // An entry of Section6Totals under a category code, a key of the OLE text kind (personal/Stores.h).
  static constexpr Entry Category(std::string_view category, std::string_view b, std::string_view c) {
    Entry e = In(Store::Section6Totals, category, b, c);
    e.firstKeyOle = true;
    return e;
  }

  std::string_view k1, k2, k3, k4;
  Store store = Store::ReportValues;
  bool firstKeyOle = false;
};

// The entry, or null when some key on the way was never written (nothing is inserted).
MultiArrayPtr Find(const CheckContext& ctx, const Entry& entry);
// Its figure, 0 when never written: exact (a Double reads as the decimal it stands for).
fmt::Amount Read(const CheckContext& ctx, const Entry& entry);

struct Term {
  int sign;  // +1 or -1
  Entry entry;
};

// The signed sum, exact.
fmt::Amount SignedSum(const CheckContext& ctx, std::span<const Term> terms);

// Every comparison with a tolerance counts in the amounts' decimals (CompareDifference,
// engine/core/Helpers.h): a difference exactly equal to the tolerance does not fail. A tolerance
// of 0 asks for the figures to be equal in their decimals. The two kinds against zero ask for an
// exact zero: any figure, however small, counts, and a sum of figures that cancel is zero.
enum class Compare {
  Differs,           // |stated - computed| > tolerance
  Exceeds,           // stated - computed > tolerance
  FallsShort,        // computed - stated > tolerance
  ZeroAgainstNonZero,  // stated is exactly 0 while computed is not (tolerance unused)
  NearZeroAgainstNonZero,  // |stated| < tolerance while |computed| > tolerance
  PositiveMismatch,  // exactly one side is above 0 (tolerance unused)
};

// The finding's text is `text` with these placeholders replaced:
//   {c} the column shown (ComparisonRow::shownColumn, else the finding's column in decimal)
//   {s} the stated figure, {x} the computed one, both in the general form F
//   {S} the stated entry as stored (AsString: empty when never written)
//   {X} the first computed entry as stored
struct ComparisonRow {
  Entry stated;
  std::initializer_list<Term> computed;
  Compare compare;
  long double tolerance;
  Finding finding;
  std::string_view text;
  std::string_view shownColumn = {};
};

// Both sides are exact sums of the stores' figures, compared and shown as they are. True when the
// row filed its finding.
bool Evaluate(const CalcContext& calc, const ComparisonRow& row);
void EvaluateAll(const CalcContext& calc, std::span<const ComparisonRow> rows);

// Whether a comparison fails: on exact figures, and on Doubles where a side comes from rate
// arithmetic.
bool Fails(Compare compare, const fmt::Amount& stated, const fmt::Amount& computed, long double tolerance);
bool Fails(Compare compare, double stated, double computed, long double tolerance);

// The text of a row with its placeholders filled.
std::string RowText(const CheckContext& ctx, const ComparisonRow& row, const fmt::Amount& stated,
                    const fmt::Amount& computed);

// Rules of a table checked column by column: ReportValues[line][c] (the stated side) against the
// signed sum of other lines of column c; a term may name its own column per iteration (columns[i]
// of the term stands beside columns[i] of the loop). The finding stands at the stated line and the
// column (at shownLine when the text names the stated figure by another line), or at line 0,
// column 0 when the text alone names the column; text placeholders as for comparison rows, {k}
// being the mapped column of the first mapped term.
struct LineTerm {
  int sign;
  std::string_view line;
  std::span<const std::string_view> columns = {};  // empty: the loop's column
};
struct ColumnRule {
  std::string_view line;
  std::initializer_list<LineTerm> terms;
  std::string_view text;
  Compare compare = Compare::Differs;
  bool atLineZero = false;
  std::string_view shownLine = {};  // empty: the stated line
};
// One rule in column columns[index]; true when it filed.
bool CheckColumnRule(const CalcContext& calc, const ColumnRule& rule, std::span<const std::string_view> columns,
                     std::size_t index, const Finding& finding, long double tolerance);
// Every rule in every column, the columns in the outer loop (the linear identities of section 1).
void CheckColumnRules(const CalcContext& calc, std::span<const ColumnRule> rules,
                      std::span<const std::string_view> columns, const Finding& finding, long double tolerance);

// A total row against the sum of its rows: files when |sum - total| > 0.001, with the text
// "Значение строки \"" + caption + "\" раздела " + section + ", графы " + shown + " должно быть равно
// сумме графы " + shown + " по всем строкам данной таблицы, ожидаемое значение: " + sum as stored +
// ", текущее значение: " + total as stored.
void CheckTotalAgainstRows(const CalcContext& calc, const Finding& finding, std::string_view caption,
                           std::string_view section, std::string_view shownColumn, const Entry& sum,
                           const Entry& total, Compare compare = Compare::Differs);

}  // namespace rovlak::calc
