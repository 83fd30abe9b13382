// Completeness rules that a 2010-2013 calculation's own figures call for: positive line 114 or
// payments need the personalised data (the ADV-6-2 inventory with its packs), a yearly calculation
// with payments needs its SZV-6-3 packs. They apply to a first filing (correction number 0) of a
// year from which the rules hold.
#include <string>

#include "check/package/PackageRun.h"
#include "check/package/PackageState.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {

// The figures of one calculation, read once per run and shared by all rules of a table. The rules
// see nothing else but the counts in the package state, so a new condition on another figure needs
// a field here and its read in ReadFacts.
struct CalculationFacts {
  std::int32_t year = 0;
  std::int32_t correction = 0;
  std::string quarter;
  std::string liquidation;
  fmt::Amount line114, line200, paid3, paid4, lines201to203;
};

CalculationFacts ReadFacts(CheckContext& ctx) {
  CalculationFacts f;
  auto rsv = ctx.PackageFacts->Items("РСВ");
  // A year that is no whole number reads as 0, which lies below every starting year used here, so
  // such a calculation gets no findings from these rules.
  f.year = fmt::StrToIntDef(rsv->Items("ГОД")->AsString(), 0);
  f.correction = rsv->Items("КОРРЕКТИРОВКА")->AsInteger();
  // The rules compare the quarter with exact codes such as "03" and "12", so blanks around the
  // code have to go first.
  f.quarter = text::Trim(rsv->Items("КВАРТАЛ")->AsString());
  f.liquidation = rsv->Items("ЛИКВИДАЦИЯ")->AsString();
  f.line114 = rsv->Items("114")->AsAmount();
  f.line200 = rsv->Items("200")->AsAmount();
  f.paid3 = rsv->Items("UPLATA")->Items("3")->AsAmount();
  f.paid4 = rsv->Items("UPLATA")->Items("4")->AsAmount();
  // These three lines come from the report's own values, not from the package facts like the rest:
  // column 3, entry "sum". Only the yearly rule of the 2012 table uses the total.
  for (const char* line : {"201", "202", "203"})
    f.lines201to203 += ctx.ReportValues->Items(line)->Items("3")->Items("sum")->AsAmount();
  return f;
}

// Payments count from a tenth of a kopeck; line totals from anything above zero.
constexpr long double kPaymentThreshold = 0.001L;

// One completeness rule. The text is an owning string because two of the 2013 texts are joined
// from a head and a common tail; applies is a plain function pointer, so its lambdas cannot
// capture and must take everything from their two arguments.
struct Rule {
  const char* level;
  std::string text;
  bool (*applies)(const CalculationFacts&, const PackageCheckState&);
};

constexpr const char* kPersonalDataNeeded =
    "Если пакет документов для проверки содержит форму РСВ-1 c положительными суммами в строке 114 либо если "
    "указана уплата за текущий квартал, то должны присутствовать и индивидуальные сведения (АДВ-6-2 и СЗВ)";

// Common ending of the two 2013 rules on column 3. It starts with a blank and has no closing full
// stop, since one of the two texts adds its own.
constexpr const char* kPaymentsTail =
    " с ненулевой уплатой страховых взносов на страховую  часть трудовой пенсии за 3 месяца  при одновременном "
    "выполнении условия присутствия положительного остатка страховых взносов, подлежащих уплате на начало "
    "расчетного периода (задолженность ) (строка 100 Расчета) с кодом «000» в строке «Номер корректировки» "
    "Титульного листа наличие Описи сведений АДВ-6-2  за тот же отчетный период обязательно. Невыполнение условия "
    "допускается в случае погашения в расчетном периоде задолженности по страховым взносам с сумм, превышающих "
    "предельную величину, и при условии отсутствия задолженности по застрахованным лицам по данным "
    "персонифицированного учета. В остальных случаях невыполнение условия является ошибкой и подлежит исправлению";

const Rule kRules2013[] = {
    {"30",
     "Если пакет документов для проверки содержит форму РСВ-1 c положительными суммами в строке 114, то должны "
     "присутствовать и индивидуальные сведения (АДВ-6-2 и СЗВ)",
     [](const CalculationFacts& f, const PackageCheckState& s) { return s.inventories == 0 && f.line114.Sign() > 0; }},
    {"30",
     "При наличии Расчета с ненулевой уплатой страховых взносов на накопительную часть трудовой пенсии за 3 месяца "
     "при одновременном выполнении условия присутствия положительного остатка страховых взносов, подлежащих уплате "
     "на начало расчетного периода (задолженность ) (строка 100 Расчета) с кодом «000» в строке «Номер "
     "корректировки» Титульного листа наличие Описи сведений АДВ-6-2  за тот же отчетный период обязательно.",
     [](const CalculationFacts& f, const PackageCheckState& s) {
       return s.inventories == 0 && Above(f.paid4, kPaymentThreshold);
     }},
    {"10", std::string("При наличии Расчета за  1 квартал расчетного периода расчетного периода") + kPaymentsTail,
     [](const CalculationFacts& f, const PackageCheckState& s) {
       // This row and the next split on the quarter, so at most one of them applies.
       return s.inventories == 0 && f.quarter == "03" && Above(f.paid3, kPaymentThreshold);
     }},
    {"10", std::string("При наличии Расчета за второй и последующий квартал расчетного периода") + kPaymentsTail + ".",
     [](const CalculationFacts& f, const PackageCheckState& s) {
       // Takes whatever is not "03", an empty quarter included.
       return s.inventories == 0 && f.quarter != "03" && Above(f.paid3, kPaymentThreshold);
     }},
};

const Rule kRules2012[] = {
    {"30", kPersonalDataNeeded,
     [](const CalculationFacts& f, const PackageCheckState& s) {
       // The two payment columns count as one sum here, unlike the 2013 rows: 100 in column 3 and
       // -100 in column 4 give 0 and do not call for an inventory.
       return s.inventories == 0 && (f.line114.Sign() > 0 || Above(f.paid3 + f.paid4, kPaymentThreshold));
     }},
    {"30",
     "Если пакет документов для проверки содержит годовую форму РСВ-1 c положительными суммами в строках 201,202,203, "
     "то должны присутствовать формы СЗВ 6-3",
     [](const CalculationFacts& f, const PackageCheckState& s) {
       // A liquidation mark "Л" makes the calculation count as yearly in any quarter. The rule
       // looks at the SZV-6-3 count alone, so it can apply even when an inventory is present.
       return (f.quarter == "12" || f.liquidation == "Л") && s.szv63 == 0 && f.lines201to203.Sign() > 0;
     }},
};

const Rule kRules2010[] = {
    // The payments of a 2010-2011 calculation count from anything above zero.
    {"30", kPersonalDataNeeded,
     [](const CalculationFacts& f, const PackageCheckState& s) {
       return s.inventories == 0 && (f.line114.Sign() > 0 || (f.paid3 + f.paid4).Sign() > 0);
     }},
    {"30",
     "Если пакет документов для проверки содержит годовую форму РСВ-1 c положительными суммами в строках 200 или "
     "114, то должны присутствовать формы СЗВ 6-3",
     [](const CalculationFacts& f, const PackageCheckState& s) {
       // Only quarter "12" counts as yearly here; the liquidation mark plays no part. Either of
       // the two lines above zero is enough.
       return f.quarter == "12" && s.szv63 == 0 && (f.line200.Sign() > 0 || f.line114.Sign() > 0);
     }},
};

// Runs one table against the calculation of the package. The array reference lets the compiler
// deduce the row count, so rows can be added without touching the calls.
template <std::size_t N>
void Apply(CheckContext& ctx, const PackageCheckState& state, const Rule (&rules)[N], std::int32_t fromYear) {
  // Every rule asks for forms beside the calculation, which a folder not listed whole cannot show.
  if (!state.calculationChecked || state.unlisted) return;
  const CalculationFacts facts = ReadFacts(ctx);
  // The starting year itself is included. A corrected filing, with any correction number but 0,
  // ends here without findings.
  if (facts.year < fromYear || facts.correction != 0) return;
  // No early exit: each rule that applies files its own finding, in table order.
  for (const Rule& rule : rules)
    if (rule.applies(facts, state)) AddPackageFinding(ctx, kCompletenessTitle, rule.level, rule.text);
}

}  // namespace

// The year in the function's name picks the table, while the last argument is the first reporting
// year it holds for. The two differ: this table already starts at 2012, and the 2010 table at
// 2011, so a calculation for 2010 gets nothing from it.
void ApplyCalculationRules2013(CheckContext& ctx, const PackageCheckState& state) { Apply(ctx, state, kRules2013, 2012); }
void ApplyCalculationRules2012(CheckContext& ctx, const PackageCheckState& state) { Apply(ctx, state, kRules2012, 2012); }
void ApplyCalculationRules2010(CheckContext& ctx, const PackageCheckState& state) { Apply(ctx, state, kRules2010, 2011); }

}  // namespace rovlak
