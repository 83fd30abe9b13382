/*
 * Evaluates tables of cross-check rules over the stores of the context and files a package finding
 * for each rule that fails. ApplyPackageCrossSums runs the three blocks in turn, each under its
 * own guard. A block hands its tables to FileRules, with a Scope carrying the tolerances, or to
 * FileIdentityRules for texts that must agree. The blocks share the context, and PadInn changes a
 * value in its store, so it has to run before the comparison that needs it.
 */
#include "check/package/CrossSums.h"

#include <string>

#include "check/package/PackageRun.h"
#include "check/package/PackageState.h"
#include "engine/core/Context.h"
#include "engine/core/Registry.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak {

namespace crosssums {

fmt::Amount Scope::Read(const Entry& entry) const { return calc::Read(ctx, entry); }

fmt::Amount Scope::Sum(std::span<const Term> terms) const { return calc::SignedSum(ctx, terms); }

namespace {

// A tolerance taken from the scope replaces the rule's own number, which is then ignored; only
// Stated uses it.
long double ToleranceOf(const Scope& scope, const Rule& rule) {
  switch (rule.by) {
    case Tolerance::Headcount:
      return scope.headcountTolerance;
    case Tolerance::CategoryLines:
      return scope.categoryTolerance;
    case Tolerance::Stated:
      break;
  }
  return rule.tolerance;
}

std::string Text(std::string_view pattern, const fmt::Amount& left, const fmt::Amount& right) {
  std::string text;
  text.reserve(pattern.size() + 32);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Stepping by 2 here and once more in the loop skips the three characters of a placeholder. An
    // unknown letter in braces is copied as it stands.
    if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}') {
      switch (pattern[i + 1]) {
        case 'l': text += fmt::FloatToStr(left), i += 2; continue;
        case 'r': text += fmt::FloatToStr(right), i += 2; continue;
        case 'L': text += fmt::FormatFixed(left, 2), i += 2; continue;
        case 'R': text += fmt::FormatFixed(right, 2), i += 2; continue;
        default: break;
      }
    }
    text += pattern[i];
  }
  return text;
}

// Two absent entries both read empty and so agree.
std::string TextOf(const CheckContext& ctx, const Entry& entry) {
  const MultiArrayPtr node = calc::Find(ctx, entry);
  return node ? node->AsString() : std::string();
}

}  // namespace

void FileRules(const Scope& scope, std::string_view title, std::span<const Rule> rules) {
  for (const Rule& rule : rules) {
    // The gate comes before the sums, so a rule that is switched off reads none of its terms.
    if (rule.when && !rule.when(scope)) continue;
    const fmt::Amount left = scope.Sum(rule.left);
    const fmt::Amount right = scope.Sum(rule.right);
    if (calc::Fails(rule.compare, left, right, ToleranceOf(scope, rule)))
      AddPackageFinding(scope.ctx, title, rule.level, Text(rule.text, left, right));
  }
}

void FileIdentityRules(CheckContext& ctx, std::string_view title, std::span<const IdentityRule> rules) {
  for (const IdentityRule& rule : rules) {
    std::string one = TextOf(ctx, rule.one), other = TextOf(ctx, rule.other);
    if (rule.trimmed) one = text::Trim(one), other = text::Trim(other);
    if (one != other) AddPackageFinding(ctx, title, rule.level, rule.text);
  }
}

bool OtherTariffs(const Scope& scope) { return scope.ctx.HasOtherTariffs; }

// The reductions are the negative terms of the group's difference.
bool NoNotNrReductions(const Scope& scope) { return scope.Sum(std::span(kNotNrDifference).subspan(3)).IsZero(); }
bool NoNrReductions(const Scope& scope) { return scope.Sum(std::span(kNrDifference).subspan(3)).IsZero(); }

// A 10-character INN gets two zeros, an empty one becomes twelve zeros, and one of 12 or more
// stays as it is.
void PadInn(const MultiArrayPtr& inn) {
  const std::string value = inn->AsString();
  const std::size_t length = text::Length(value);
  if (length < 12) inn->SetAsString(std::string(12 - length, '0') + value);
}

}  // namespace crosssums

void ApplyPackageCrossSums(CheckContext& ctx, const PackageCheckState& state, std::string_view FileName) {
  // A block that meets a figure it cannot read ends alone; the blocks after it still run.
  RunGuarded(ctx, FileName, [&] { CheckAgainstSzv63Packs(ctx, state); });
  RunGuarded(ctx, FileName, [&] { CheckAgainstInventory(ctx, state); });
  RunGuarded(ctx, FileName, [&] { CheckPersons(ctx, state); });
}

}  // namespace rovlak
