/*
 * Holds the tables that make one set of blocks serve two formats, and assembles them into two
 * profiles. The 2013 tables are written out in full; the 2012 row list is derived from the 2013
 * one by overrides, while the other 2012 tables stand on their own. A profile mostly holds views
 * into these tables, so the tables must live as long as the profile. Each profile is built on its
 * first request and handed out by reference from then on.
 */
#include "calc/rsv2012/Profile.h"

#include <algorithm>
#include <iterator>

#include "rates/Settlement.h"

namespace rovlak::calc::rsv2012 {
namespace {

// Ends in a slash because adjacent string literals are joined as they stand: prefix and row path
// together form one path.
#define OPS "НаОбязательноеПенсионноеСтрахование/"
#define OMS "НаОбязательноеМедицинскоеСтрахование/"

constexpr RowSpec kRows2013[] = {
    {"201", OPS "ВыплатыИвознаграждения_1966старше/РасчетСумм", true},
    {"202", OPS "ВыплатыИвознаграждения_1967моложе/РасчетСумм", true},
    {"203", OPS "ВыплатыИвознаграждения_ВременноИГ/РасчетСумм", true},
    {"211", OPS "НеПодлежащиеОбложению_1966старше/РасчетСумм", true},
    {"212", OPS "НеПодлежащиеОбложению_1967моложе/РасчетСумм", true},
    {"213", OPS "НеПодлежащиеОбложению_ВременноИГ/РасчетСумм", true},
    {"221", OPS "СуммаРасходовПринимаемыхКвычету_1966старше/РасчетСумм", true},
    {"222", OPS "СуммаРасходовПринимаемыхКвычету_1967моложе/РасчетСумм", true},
    {"223", OPS "СуммаРасходовПринимаемыхКвычету_ВременноИГ/РасчетСумм", true},
    {"231", OPS "ПревышающиеПредельнуюВеличинуБазы_1966старше/РасчетСумм", true},
    {"232", OPS "ПревышающиеПредельнуюВеличинуБазы_1967моложе/РасчетСумм", true},
    {"233", OPS "ПревышающиеПредельнуюВеличинуБазы_ВременноИГ/РасчетСумм", true},
    {"240", OPS "БазаДляНачисленияСтраховыхВзносовНаОПСстраховая/РасчетСумм", true},
    {"241", OPS "БазаДляНачисленияСтраховыхВзносовНаОПСнакопительная/РасчетСумм", true},
    {"250", OPS "НачисленоНаОПСстраховая/РасчетСумм", true},
    {"251", OPS "НачисленоНаОПСнакопительная/РасчетСумм", true},
    {"252", OPS "НачисленоНаОПСсСуммПревышающих/РасчетСумм", true},
    {"260", OPS "КоличествоФЛпоТарифу", false},
    {"261", OPS "КоличествоФЛпоКоторымБазаПревысилаПредел", true},
    {"271", OMS "СуммаВыплатИвознаграждений/РасчетСумм", true},
    {"272", OMS "НеПодлежащиеОбложению/РасчетСумм", false},
    {"273", OMS "СуммаРасходовПринимаемыхКвычету/РасчетСумм", false},
    {"274", OMS "ПревышающиеПредельнуюВеличинуБазы/РасчетСумм", false},
    {"275", OMS "БазаДляНачисленияСтраховыхВзносовНаОМС/РасчетСумм", false},
    {"276", OMS "НачисленоНаОМС/РасчетСумм", true},
};

// The 2012 rows that differ: the bases by birth cohort, line 260 counting the persons above the
// maximum base, and no line 261 (an empty path drops the row).
constexpr RowSpec kOverrides2012[] = {
    {"240", OPS "БазаДляНачисленияСтраховыхВзносовНаОПС_1966старше/РасчетСумм", true},
    {"241", OPS "БазаДляНачисленияСтраховыхВзносовНаОПС_1967моложе/РасчетСумм", true},
    {"260", OPS "КоличествоФЛпоКоторымБазаПревысилаПредел", true},
    {"261", "", false},
};

#undef OPS
#undef OMS

// Walks the 2013 rows in order and swaps in the override with the same line code, so reading order
// is kept: 240, 241 and 260 change in place, 261 drops out, and 25 rows become 24. An override for
// a line that the 2013 table lacks would have no effect.
std::vector<RowSpec> Rows2012() {
  std::vector<RowSpec> rows;
  for (const RowSpec& row : kRows2013) {
    const auto* o = std::find_if(std::begin(kOverrides2012), std::end(kOverrides2012),
                                 [&](const RowSpec& x) { return x.line == row.line; });
    const RowSpec& chosen = o == std::end(kOverrides2012) ? row : *o;
    if (!chosen.path.empty()) rows.push_back(chosen);
  }
  return rows;
}

constexpr ColumnRuleSet kColumnRules2013[] = {
    ColumnRuleSet::SverkaAgainst334, ColumnRuleSet::Line271,    ColumnRuleSet::Line252,
    ColumnRuleSet::Base240,          ColumnRuleSet::Base241,    ColumnRuleSet::Persons261,
    ColumnRuleSet::Persons260,       ColumnRuleSet::Persons260Title, ColumnRuleSet::Base275,
};
constexpr ColumnRuleSet kColumnRules2012[] = {
    ColumnRuleSet::Sverka, ColumnRuleSet::Base240, ColumnRuleSet::Base241, ColumnRuleSet::Persons260Line252,
    ColumnRuleSet::Base275,
};

// The same element can have another key in each format: ОПСнакопительнаяЧасть is "7" here and "5"
// in the 2012 table. A block must therefore take keys from the profile and not fix them itself.
constexpr Section4Column kSection4_2013[] = {
    {"5", "ОПСстраховаяЧасть"},          {"6", "ОПСстраховаяЧастьСвышеПределаБазы"}, {"7", "ОПСнакопительнаяЧасть"},
    {"8", "ОПСстраховаяЧастьПоДопТар1"}, {"9", "ОПСстраховаяЧастьПоДопТар2"},        {"10", "СтраховыеВзносыОМС"},
};
constexpr Section4Column kSection4_2012[] = {
    {"4", "ОПСстраховаяЧасть"}, {"5", "ОПСнакопительнаяЧасть"}, {"6", "СтраховыеВзносыОМС"}};

constexpr std::string_view kSection1_2013[] = {"3", "4", "5", "6", "7"};
constexpr std::string_view kSection1_2012[] = {"3", "4", "5"};
constexpr std::string_view kSection4Of2013[] = {"5", "7", "8", "9", "10"};
// Paired by position with kSection1_2012: 3 with 4, 4 with 5, 5 with 6.
constexpr std::string_view kSection4Of2012[] = {"4", "5", "6"};

// The opening ends inside an open parenthesis on purpose: AgainstSection2 fills in {line} and
// {source}, then appends the stated and computed amounts and closes it.
#define INSURANCE                                                                                          \
  {"3", {"250", "252"},                                                                                    \
   "Значение показателя по графе 3 строки {line} должно быть равно сумме строк 250 и 252 графы {source} Раздела 2 " \
   "по всем кодам тарифов(Указано в РСВ :"}
#define FUNDED                                                                                                    \
  {"4", {"251"},                                                                                                  \
   "Значение показателя по графе 4 строки {line} должно быть равно сумме строк 251 графы {source} Раздела 2 по " \
   "всем кодам тарифов(Указано в РСВ :"}
// The argument is turned into text both for the column key and for the column number in the
// message, so the two cannot drift apart. The column is 7 in 2013 and 5 in 2012.
#define MEDICAL(k)                                                                                                \
  {#k, {"276"},                                                                                                   \
   "Значение показателя по графе " #k " строки {line} должно быть равно сумме строк 276 графы {source}  Раздела " \
   "2 по всем кодам тарифов(Указано в РСВ :"}
// Each entry's list of lines refers to an array that lives as long as this namespace-scope table.
// An entry built as a local variable and kept by a profile would lose its lines.
const Section2Source kSources2013[] = {
    INSURANCE,
    FUNDED,
    {"5", {"284"}, "Значение показателя по графе 5 строки {line} равно значению графы {source} строки 284 подраздела 2.2(Указано в РСВ :"},
    {"6", {"294"}, "Значение показателя по графе 6 строки {line} равно значению графы {source} строки 294 подраздела 2.3(Указано в РСВ :"},
    MEDICAL(7),
};
const Section2Source kSources2012[] = {INSURANCE, FUNDED, MEDICAL(5)};
#undef INSURANCE
#undef FUNDED
#undef MEDICAL

// The 2013 profile adds up the three month columns for the tariff groups, the 2012 one only the
// period column "3".
constexpr std::string_view kMonthColumns[] = {"4", "5", "6"};
constexpr std::string_view kPeriodColumn[] = {"3"};
constexpr std::string_view kGroupLines[] = {"201", "202", "203", "211", "212", "213", "221",
                                            "222", "223", "231", "232", "233", "240", "241"};

}  // namespace

// The extern declaration in the header gives this constant external linkage. It only views
// kGroupLines, which has static storage, so it can be used from other sources.
const std::span<const std::string_view> kGroupSumLines{kGroupLines};

const Profile& Profile2013() {
  // The lambda runs once, on the first call, and C++ makes that initialisation thread-safe. The
  // reference returned stays valid, which lets a Run keep it.
  static const Profile profile = [] {
    Profile p;
    p.rootElement = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2013_ГОДА";
    p.section2Element = "Раздел2РасчетПоТарифуДопТарифу";
    p.subsectionsUnderSection2 = true;
    p.rows = kRows2013;
    p.groupSumColumns = kMonthColumns;
    p.allLgotFlags = true;
    p.readSection1 = &ReadSettlementSection2013;
    p.section5RowsAtSetUp = true;
    p.section31Element = "Раздел3_1_СведенияДляПримененияПониженногоТарифа";
    p.certificateList = true;
    p.line334 = true;
    p.columnRules = kColumnRules2013;
    p.section4Columns = kSection4_2013;
    p.section4RowSums = true;
    p.section1Columns = kSection1_2013;
    p.section4ColumnOf = kSection4Of2013;
    p.section2Sources = kSources2013;
    p.line100Rule = true;
    p.line121Rule = true;
    p.telephoneRule = true;
    p.headcountRules = true;
    p.subsections22And23 = true;
    p.line120Rule = true;
    return p;
  }();
  return profile;
}

const Profile& Profile2012() {
  // The profile's rows are a view of this vector, so it has to be static, be built before the
  // profile and never be resized afterwards.
  static const std::vector<RowSpec> rows = Rows2012();
  static const Profile profile = [] {
    Profile p;
    p.rootElement = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_НАЧИНАЯ_С_2012_ГОДА";
    p.section2Element = "Раздел2РасчетПоТарифу";
    p.rows = rows;
    p.groupSumColumns = kPeriodColumn;
    p.readSection1 = &ReadSettlementSection2012;
    p.individualPayerRule = true;
    p.section31Element = "Раздел3_1_СведенияДляПримененияПониженногоТарифа_ФЛ_Инвалиду";
    p.columnRules = kColumnRules2012;
    p.section4Columns = kSection4_2012;
    p.section1Columns = kSection1_2012;
    p.section4ColumnOf = kSection4Of2012;
    p.section2Sources = kSources2012;
    return p;
  }();
  return profile;
}

}  // namespace rovlak::calc::rsv2012
