// Subsections 3.2 to 3.4 and 3.6 to 3.8: each share of a reduced tariff recomputed from its lines,
// held against the stated share and against the floor that entitles the tariff.
#include <string>

#include "calc/common/Numbers.h"
#include "calc/common/Shares.h"
#include "calc/rsv2012/Run.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "rates/CalcRow.h"

namespace rovlak::calc::rsv2012 {
namespace {

// A row read by the calculation-row reader, a value read alone.
struct RowRead {
  // Key under ReportValues at which the row's figures are kept; CheckMember finds them again by
  // this line number and a column, so it must match the names used in the members.
  std::string_view line;
  std::string_view path;
  // Handed to ReadCalcRow as it stands; true only for the two payroll rows, 334 and 335.
  bool allowNegative;
};
// Used where each column has its own element, so line and column are both named and one amount is
// stored per entry.
struct ValueRead {
  std::string_view line;
  std::string_view column;
  std::string_view path;
};

// When a share below its floor is let pass. It holds back the floor finding alone; the ratio
// finding is filed whatever is chosen here.
enum class FloorSkip { Never, WhenLineZero, WhenShareZero };

// One recomputed share: the numerator lines over the denominator line, compared with the stated
// share line in the same column. The lists here and in ShareGroup refer to their elements and do
// not own copies, which suits the namespace-scope tables below; an object assembled from temporary
// lists would be left with dangling ones.
struct ShareMember {
  std::string_view share;
  std::initializer_list<std::string_view> numerator;  // summed left to right
  std::string_view denominator;
  // The last number is the floor, set a hundredth under the percent named in floorText: 79.99 for
  // 80%, so that a share a hair under the round figure still passes.
  ShareRule rule;
  FloorSkip skip;
  // Read in the column being checked. It need not be the denominator: share 336 divides by 334 but
  // is skipped on 331.
  std::string_view skipLine;  // for WhenLineZero
  // Line and column are left out in the tables and filled in by At when the finding is filed. The
  // ratio finding does not use this field, so a warning here does not soften it.
  Finding floor;              // caption and level of the floor finding
  std::string_view ratioText;  // {c}, then "(Указано в РСВ :" + share + ", Расчитано: " + computed + ")"
  std::string_view floorText;  // {c}, then "(Указано в РСВ :" + share + ")"
};

// One subsection of section 3: what to read, then what to check. Rows and values are two ways of
// filling the same ReportValues cells, and each line named by a member must be filled by one of
// them.
struct ShareGroup {
  std::string_view element;  // the subsection under the section-3 element
  std::initializer_list<RowRead> rows;
  std::initializer_list<ValueRead> values;
  std::span<const std::string_view> columns;
  std::initializer_list<ShareMember> members;  // interleaved by column
};

// The columns a subsection is checked in. They must agree with the columns its values fill: a
// group listing only column 3 in its values takes kOneColumn.
constexpr std::string_view kFourColumns[] = {"3", "4", "5", "6"};
constexpr std::string_view kTwoColumns[] = {"3", "4"};
constexpr std::string_view kOneColumn[] = {"3"};

// Of the shares below, only 323 has this milder level for its floor; the others file theirs as
// kError.
constexpr Finding kWarning{"РСВР3", "20", "20"};
constexpr Finding kError{"РСВР3", "30", "30"};

// Macros, because adjacent literals join into one literal with static storage, which a string_view
// can safely point to. Joining the paths as std::string would leave the views pointing at dead
// temporaries. They are undefined again after the tables.
#define S32 "Раздел3_2_ДляОбщественныхОрганизацийИнвалидов/"
#define S33 "Раздел3_3_ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов/"
#define S34 "Раздел3_4_ДляОрганизацийИТ/"
#define S36 "Раздел3_6_ДляОрганизацийПрименяющихУСН/"
#define S37 "Раздел3_7_ДляНекоммерческихОрганизацийПрименяющихУСН/"
#define S38 "Раздел3_8_ДляОрганизацийОказывающихИнжиниринговыеУслуги/"

// Worked case for share 333: with 331 = 40 and 332 = 18 the share is 45, under the floor of 49.99,
// so a finding is filed even when 45 is stated correctly. With 331 = 0 the floor is not asked for.
const ShareGroup kMembers323[] = {
    {"Раздел3_2_ДляОбщественныхОрганизацийИнвалидов",
     {{"321", S32 "ЧисленностьЧленовОрганизации", false},
      {"322", S32 "ЧисленностьИнвалидов", false},
      {"323", S32 "УдельныйВесЧисленности", false}},
     {},
     kFourColumns,
     {{"323", {"322"}, "321", {false, 1, kNoCeiling, kNoCeiling, 79.99L}, FloorSkip::WhenLineZero, "321", kWarning,
       "Значение строки 323 графы {c} должно быть равно отношению строк 322 и 321 по данной графе, умноженному на 100% ",
       "Значение строки 323 графы {c} должно быть больше либо равно 80% "}}},
    {"Раздел3_3_ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов",
     {{"331", S33 "СреднесписочнаяЧисленность", false},
      {"332", S33 "СреднесписочнаяЧисленностьИнвалидов", false},
      {"333", S33 "УдельныйВесЧисленности", false},
      {"334", S33 "ФондОплатыТруда/РасчетСумм", true},
      {"335", S33 "ЗарплатаИнвалидов/РасчетСумм", true},
      {"336", S33 "УдельныйВесЗарплатыИнвалидов", false}},
     {},
     kFourColumns,
     {{"333", {"332"}, "331", {true, 1, kNoCeiling, kNoCeiling, 49.99L}, FloorSkip::WhenLineZero, "331", kError,
       "Значение строки 333 графы {c} должно быть равно отношению строк 332 и 331 по данной графе, умноженному на 100 ",
       "Значение строки 333 графы {c} должно быть больше либо равно 50% "},
      // The payroll share's floor is skipped on the headcount, and its text names its lines in this order.
      {"336", {"335"}, "334", {true, 1, kNoCeiling, kNoCeiling, 24.99L}, FloorSkip::WhenLineZero, "331", kError,
       "Значение строки 336 графы {c} должно быть равно отношению строк 334 и 335 по данной графе, умноженному на 100 ",
       "Значение строки 336 графы {c} должно быть больше либо равно 25% "}}},
    {"Раздел3_4_ДляОрганизацийИТ",
     {},
     {{"341", "3", S34 "СуммаДоходовПоНКвсего/СуммаДоходаПоПредшествующему"},
      {"341", "4", S34 "СуммаДоходовПоНКвсего/СуммаДоходаПоТекущему"},
      {"342", "3", S34 "СуммаДоходовИТизНих/СуммаДоходаПоПредшествующему"},
      {"342", "4", S34 "СуммаДоходовИТизНих/СуммаДоходаПоТекущему"},
      {"343", "3", S34 "ДоляДоходовИТ/ДоляДоходаПоПредшествующему"},
      {"343", "4", S34 "ДоляДоходовИТ/ДоляДоходаПоТекущему"}},
     kTwoColumns,
     {{"343", {"342"}, "341", {true, 1, kNoCeiling, kNoCeiling, 89.99L}, FloorSkip::Never, "", kError,
       "Значение строки 343 графы {c} должно быть равно отношению строк 342 и 341 по данной графе, умноженному на 100 ",
       "Значение строки 343 графы {c} должно быть больше либо равно 90% "}}},
};

// The shares here also carry a limit of 100, which their ratio texts mention. Worked case for 375:
// 371 = 1000, 372 = 300, 373 = 200 and 374 = 250 give 750 / 1000, or 75%, above the floor of
// 69.99. A stated 375 of zero skips the floor but not the ratio.
const ShareGroup kMembers363[] = {
    {"Раздел3_6_ДляОрганизацийПрименяющихУСН",
     {},
     {{"361", "3", S36 "СуммаДоходаПоСтатье346_15НКвсего/СуммаДохода"},
      {"362", "3", S36 "СуммаДоходаПоСтатье58ИзНих/СуммаДохода"},
      {"363", "3", S36 "ДоляДоходаПоСтатье58/ДоляДохода"}},
     kOneColumn,
     {{"363", {"362"}, "361", {true, 1, 100, kNoCeiling, 69.99L}, FloorSkip::Never, "", kError,
       "Значение строки 363 графы {c} должно быть равно отношению строк 362 и 361 по данной графе, умноженному на 100  и "
       "не может быть больше 100%",
       "Значение строки 363 графы {c} должно быть больше либо равно 70% "}}},
    {"Раздел3_7_ДляНекоммерческихОрганизацийПрименяющихУСН",
     {},
     {{"371", "3", S37 "СуммаДоходовВсего/СуммаДоходаПоПредшествующему"},
      {"371", "4", S37 "СуммаДоходовВсего/СуммаДоходаПоТекущему"},
      {"372", "3", S37 "СуммаДоходовВвидеЦелевыхПоступлений/СуммаДоходаПоПредшествующему"},
      {"372", "4", S37 "СуммаДоходовВвидеЦелевыхПоступлений/СуммаДоходаПоТекущему"},
      {"373", "3", S37 "СуммаДоходовВвидеГрантов/СуммаДоходаПоПредшествующему"},
      {"373", "4", S37 "СуммаДоходовВвидеГрантов/СуммаДоходаПоТекущему"},
      {"374", "3", S37 "СуммаДоходовОтОсуществленияОпределенныхВЭД/СуммаДоходаПоПредшествующему"},
      {"374", "4", S37 "СуммаДоходовОтОсуществленияОпределенныхВЭД/СуммаДоходаПоТекущему"},
      {"375", "3", S37 "ДоляДоходов/ДоляДоходаПоПредшествующему"},
      {"375", "4", S37 "ДоляДоходов/ДоляДоходаПоТекущему"}},
     kTwoColumns,
     {{"375", {"372", "373", "374"}, "371", {true, 1, 100, kNoCeiling, 69.99L}, FloorSkip::WhenShareZero, "", kError,
       "Значение строки 375 графы {c} должно быть равно отношению суммы строк 372,373, 374 к строке 371 по данной графе, "
       "умноженному на 100 и не может быть больше 100%",
       "Значение строки 375 графы {c} должно быть больше либо равно 70% "}}},
    {"Раздел3_8_ДляОрганизацийОказывающихИнжиниринговыеУслуги",
     {},
     {{"381", "3", S38 "СуммаДоходовПоНКвсего/СуммаДоходаПоПредшествующему"},
      {"381", "4", S38 "СуммаДоходовПоНКвсего/СуммаДоходаПоТекущему"},
      {"382", "3", S38 "СуммаДоходовОтИнжинирингаИзНих/СуммаДоходаПоПредшествующему"},
      {"382", "4", S38 "СуммаДоходовОтИнжинирингаИзНих/СуммаДоходаПоТекущему"},
      {"383", "3", S38 "ДоляДоходовИнжиниринг/ДоляДоходаПоПредшествующему"},
      {"383", "4", S38 "ДоляДоходовИнжиниринг/ДоляДоходаПоТекущему"}},
     kTwoColumns,
     {{"383", {"382"}, "381", {true, 1, 100, kNoCeiling, 89.99L}, FloorSkip::Never, "", kError,
       "Значение строки 383 графы {c} должно быть равно отношению строк 382 и 381 по данной графе, умноженному на 100  и "
       "не может быть больше 100%",
       "Значение строки 383 графы {c} должно быть больше либо равно 90% "}}},
};

#undef S32
#undef S33
#undef S34
#undef S36
#undef S37
#undef S38

// Replaces the first {c} only, which is enough because the texts above hold it once; a text
// without it comes back unchanged. The 3 is the length of the placeholder.
std::string WithColumn(std::string_view text, std::string_view c) {
  std::string out(text);
  const auto at = out.find("{c}");
  return at == std::string::npos ? out : out.replace(at, 3, std::string(c));
}

// Checks one share in one column. It reads only from the stored figures, so the whole group must
// have been read first. The ratio and the floor are judged separately, and one column can yield
// both findings.
void CheckMember(const Run& run, const ShareMember& m, std::string_view c) {
  const CalcContext& calc = run.calc;
  // The numerator is added up as amounts and becomes a floating-point number once, at the call of
  // CheckShare, so several lines add no rounding of their own.
  fmt::Amount part;
  for (std::string_view line : m.numerator) part += calc.Figure(line, c);
  const double stated = calc.Value(m.share, c);
  const ShareOutcome out = CheckShare(m.rule, part.ToLongDouble(), calc.Value(m.denominator, c), stated);
  const std::int32_t line = fmt::StrToIntDef(m.share, 0);
  const std::int32_t column = fmt::StrToIntDef(c, 0);
  if (out.ratioFails) {
    calc.File(Error30("РСВР3", line, column), WithColumn(m.ratioText, c) + "(Указано в РСВ :" + F5(stated) +
                                                  ", Расчитано: " + F5(out.computed) + ")");
  }
  // Both tests are for exact zero in this column alone: a zero 331 in column 5 excuses shares 333
  // and 336 there, while columns 3, 4 and 6 are still held to the floor.
  const bool skipped = (m.skip == FloorSkip::WhenLineZero && calc.Value(m.skipLine, c) == 0) ||
                       (m.skip == FloorSkip::WhenShareZero && stated == 0);
  if (out.belowFloor && !skipped)
    calc.File(m.floor.At(line, column), WithColumn(m.floorText, c) + "(Указано в РСВ :" + F5(stated) + ")");
}

// Reads and checks the groups in table order. The caller must make sure that section 3 is present,
// since its first element is taken without a test.
void CheckGroups(const Run& run, std::span<const ShareGroup> groups) {
  const CalcContext& calc = run.calc;
  const xml::Node section = run.section3.front();
  for (const ShareGroup& g : groups) {
    // An absent subsection is passed over without a finding. Whether a tariff code requires it is
    // decided in TariffCodeRules.
    if (!section.SelectSingleNode(std::string(g.element))) continue;
    // The row paths start at the section-3 element and already contain the subsection's name, so
    // they are read from section and not from the subsection's node.
    for (const RowRead& r : g.rows) ReadCalcRow(calc.ctx, calc.Title, calc.FileName, r.line, section, r.path, r.allowNegative);
    for (const ValueRead& v : g.values) {
      const xml::Node n = section.SelectSingleNode(std::string(v.path));
      // A missing element is stored as zero, so the cell is written either way and the check
      // cannot pick up an earlier value.
      calc.ctx.ReportValues->Items(v.line)->Items(v.column)->SetAsAmount(n ? ReadAmount(n.Text()) : fmt::Amount());
    }
    // Columns outside, members inside: subsection 3.3 reports 333 then 336 for column 3 before
    // moving to column 4. Swapping the loops would change the order of the findings.
    for (std::string_view c : g.columns)
      for (const ShareMember& m : g.members) CheckMember(run, m, c);
  }
}

}  // namespace

// Two entry points, because Section3 runs the mass-media subsection 3.5 between them and the
// findings follow the order of the subsections.
void Shares32To34(Run& run) { CheckGroups(run, kMembers323); }
void Shares36To38(Run& run) { CheckGroups(run, kMembers363); }

}  // namespace rovlak::calc::rsv2012
