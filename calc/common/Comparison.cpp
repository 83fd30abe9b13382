/*
 * Evaluates comparison rules that are written as data. An Entry is resolved to a node in one of
 * four stores, Read turns the node into an exact amount, and SignedSum adds such amounts up into
 * the computed side. Fails decides on the two sides, and on failure RowText fills the template and
 * the finding is filed through CalcContext. CheckColumnRule makes its terms and its row afresh for
 * the column at hand, while CheckTotalAgainstRows composes a template and leaves the rest to
 * Evaluate. The stores are read through Lookup, so evaluating a rule adds no entries to them.
 */
#include "calc/common/Comparison.h"

#include <vector>

#include "calc/common/Numbers.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"

namespace rovlak::calc {
namespace {

const MultiArrayPtr& StoreOf(const CheckContext& ctx, Store store) {
  switch (store) {
    case Store::PackageFacts:
      return ctx.PackageFacts;
    case Store::Section6Totals:
      return ctx.Section6Totals;
    case Store::PaymentSums:
      return ctx.PaymentSums;
    case Store::ReportValues:
      // Leaves the switch for the return below it, which thereby also answers for a value outside
      // the enumerators.
      break;
  }
  return ctx.ReportValues;
}

// The search resumes behind the inserted value, so a value that itself contains the placeholder is
// not expanded again and the loop ends. The placeholder must not be empty, as an empty one is
// found at every position.
void Replace(std::string& text, std::string_view placeholder, const std::string& value) {
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

}  // namespace

MultiArrayPtr Find(const CheckContext& ctx, const Entry& entry) {
  MultiArrayPtr node = StoreOf(ctx, entry.store);
  bool first = true;
  for (std::string_view key : {entry.k1, entry.k2, entry.k3, entry.k4}) {
    // Empty keys are skipped, not looked up, so an entry may use fewer than four. Once a lookup
    // has given null, the remaining keys are passed over and null is returned.
    if (key.empty() || !node) continue;
    // The key kind matters for the first key used; the later ones are plain text keys even in a
    // Category entry.
    node = node->Lookup(first && entry.firstKeyOle ? KeyRef::Ole(key) : KeyRef(key));
    first = false;
  }
  return node;
}

fmt::Amount Read(const CheckContext& ctx, const Entry& entry) {
  const MultiArrayPtr node = Find(ctx, entry);
  return node ? node->AsAmount() : fmt::Amount();
}

fmt::Amount SignedSum(const CheckContext& ctx, std::span<const Term> terms) {
  fmt::Amount sum;
  for (const Term& t : terms) {
    const fmt::Amount v = Read(ctx, t.entry);
    // The sign gives a direction, not a factor: -2 would subtract the figure once, like -1.
    sum = t.sign < 0 ? sum - v : sum + v;
  }
  return sum;
}

namespace {

// One comparison for both kinds of figures.
template <class Figure>
bool FailsOf(Compare compare, const Figure& stated, const Figure& computed, long double tolerance) {
  const Figure zero{};
  switch (compare) {
    case Compare::Differs:
      return AmountsDiffer(stated, computed, tolerance);
    case Compare::Exceeds:
      return AmountExceeds(stated, computed, tolerance);
    case Compare::FallsShort:
      // The sides are swapped: stated 90 against computed 100 with tolerance 1 gives 10 > 1 and
      // fails, while stated 110 passes.
      return AmountExceeds(computed, stated, tolerance);
    case Compare::ZeroAgainstNonZero:
      return stated == zero && computed != zero;
    case Compare::NearZeroAgainstNonZero:
      // Both bounds are strict. With tolerance 0.001, stated 0 against computed 5 fails, but a
      // stated 0.001 is no longer near zero and passes.
      return CompareDistance(stated, zero, tolerance) < 0 && AmountsDiffer(computed, zero, tolerance);
    case Compare::PositiveMismatch:
      // Negative figures count as not positive: 5 against -3 fails, 0 against -3 does not.
      return (stated > zero) != (computed > zero);
  }
  return false;
}

}  // namespace

bool Fails(Compare compare, const fmt::Amount& stated, const fmt::Amount& computed, long double tolerance) {
  return FailsOf(compare, stated, computed, tolerance);
}

bool Fails(Compare compare, double stated, double computed, long double tolerance) {
  return FailsOf(compare, stated, computed, tolerance);
}

std::string RowText(const CheckContext& ctx, const ComparisonRow& row, const fmt::Amount& stated,
                    const fmt::Amount& computed) {
  std::string text(row.text);
  Replace(text, "{c}", row.shownColumn.empty() ? std::to_string(row.finding.column) : std::string(row.shownColumn));
  Replace(text, "{s}", F(stated));
  Replace(text, "{x}", F(computed));
  // The stored form needs a second lookup, so it is made just for templates that ask for it.
  if (text.find("{S}") != std::string::npos) Replace(text, "{S}", AsString(Find(ctx, row.stated)));
  if (text.find("{X}") != std::string::npos)
    Replace(text, "{X}", row.computed.size() ? AsString(Find(ctx, row.computed.begin()->entry)) : std::string());
  return text;
}

bool Evaluate(const CalcContext& calc, const ComparisonRow& row) {
  const fmt::Amount stated = Read(calc.ctx, row.stated);
  // The row's initializer_list does not own its terms; the array behind it must live until this
  // call is done.
  const fmt::Amount computed = SignedSum(calc.ctx, {row.computed.begin(), row.computed.size()});
  if (!Fails(row.compare, stated, computed, row.tolerance)) return false;
  calc.File(row.finding, RowText(calc.ctx, row, stated, computed));
  return true;
}

void EvaluateAll(const CalcContext& calc, std::span<const ComparisonRow> rows) {
  // The result is dropped on purpose: a row that files does not stop the rows after it.
  for (const ComparisonRow& row : rows) Evaluate(calc, row);
}

bool CheckColumnRule(const CalcContext& calc, const ColumnRule& rule, std::span<const std::string_view> columns,
                     std::size_t index, const Finding& finding, long double tolerance) {
  const std::string_view column = columns[index];
  std::vector<Term> terms;
  std::string_view mapped;
  for (const LineTerm& t : rule.terms) {
    // A mapped term is indexed by the loop's index, so its columns must be at least as many as the
    // loop's. With loop columns 3, 4 and mapped columns 5, 6, index 1 sets stated column 4 against
    // the term's column 6, and {k} shows 6.
    const std::string_view c = t.columns.empty() ? column : t.columns[index];
    if (!t.columns.empty() && mapped.empty()) mapped = c;
    terms.push_back({t.sign, {t.line, c}});
  }
  const fmt::Amount stated = calc.Figure(rule.line, column);
  const fmt::Amount computed = SignedSum(calc.ctx, terms);
  if (!Fails(rule.compare, stated, computed, tolerance)) return false;
  std::string text(rule.text);
  // {k} is filled here because RowText does not know it.
  Replace(text, "{k}", std::string(mapped));
  // The row serves to carry the text and position to RowText. Its computed list is empty, so {X}
  // would come out empty, while {x} shows the sum passed in. The row views the local text, which
  // must outlive it.
  const ComparisonRow row{{rule.line, column}, {}, rule.compare, tolerance,
                          rule.atLineZero ? finding.At(0, 0)
                                          : finding.At(fmt::StrToIntDef(rule.shownLine.empty() ? rule.line : rule.shownLine, 0),
                                                       fmt::StrToIntDef(column, 0)),
                          text, column};
  calc.File(row.finding, RowText(calc.ctx, row, stated, computed));
  return true;
}

void CheckColumnRules(const CalcContext& calc, std::span<const ColumnRule> rules,
                      std::span<const std::string_view> columns, const Finding& finding, long double tolerance) {
  for (std::size_t i = 0; i < columns.size(); ++i)
    for (const ColumnRule& rule : rules) CheckColumnRule(calc, rule, columns, i, finding, tolerance);
}

void CheckTotalAgainstRows(const CalcContext& calc, const Finding& finding, std::string_view caption,
                           std::string_view section, std::string_view shownColumn, const Entry& sum,
                           const Entry& total, Compare compare) {
  std::string text = "Значение строки \"";
  text.append(caption).append("\" раздела ").append(section).append(", графы {c} должно быть равно сумме графы {c}");
  text.append(" по всем строкам данной таблицы, ожидаемое значение: {X}, текущее значение: {S}");
  // The total is the stated side and the sum the computed one, so {S} shows the total and {X} the
  // sum of the rows.
  Evaluate(calc, {total, {{+1, sum}}, compare, 0.001L, finding, text, shownColumn});
}

}  // namespace rovlak::calc
