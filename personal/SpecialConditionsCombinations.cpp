// Which codes and work measures one special-conditions block may or must carry together.
#include <string>

#include "engine/core/Helpers.h"
#include "personal/CodeSets.h"
#include "personal/PeriodFindings.h"
#include "personal/SpecialConditions.h"

namespace rovlak {

namespace {

using Block = SpecialConditionsBlock;

// Comparing texts is enough because the reader turns absent, unreadable and zero measures alike
// into "0". A block filled from elsewhere would have to keep to that.
bool CalcHoursZero(const Block& b) { return b.calcHours == "0" && b.calcMinutes == "0"; }
bool CalendarZero(const Block& b) { return b.calcYears == "0" && b.calcMonths == "0" && b.calcDays == "0"; }
bool ServiceMeasuresZero(const Block& b) {
  return b.serviceHours == "0" && b.serviceMinutes == "0" && b.serviceYears == "0" && b.serviceMonths == "0" &&
         b.serviceDays == "0";
}
// Needs the code, the measures and the share all absent. A share written as 0 was read as "-1" and
// so counts as not given.
bool ClearOfService(const Block& b) { return b.service == "-1" && ServiceMeasuresZero(b) && b.rateShare == "-1"; }
// With one code given, the second stays empty and matches no block from the reader, which writes
// "-1" for an empty leave element.
bool LeaveIs(const Block& b, std::string_view a, std::string_view c = {}) { return b.leave == a || b.leave == c; }

constexpr std::string_view kDiverPosition = "12100000-11465";
// Either mark brings the diver rules into play, while DiverClear demands both. A block with
// ВОДОЛАЗ but another position therefore fails, unless its leave code excuses it.
bool DiverApplies(const Block& b) { return b.calculated == "ВОДОЛАЗ" || b.listPosition == kDiverPosition; }
// The hours are left out on purpose of the rules: missing hours are a matter for the separate
// level 10 warning. The territorial code is not tested either, so it may accompany the diver
// codes.
bool DiverClear(const Block& b) {
  return b.calculated == "ВОДОЛАЗ" && b.listPosition == kDiverPosition && b.special == "27-1" && CalendarZero(b) &&
         b.leave == "-1" && ClearOfService(b);
}

// `fails` sees nothing but the block, so these rules need neither the earlier blocks nor the
// database.
struct CombinationRule {
  const char* level;
  const char* text;
  bool (*fails)(const Block&);
};

const CombinationRule kRules[] = {
    {"30",
     "Т.к. указана выработка <ИсчисляемыйСтаж><ВыработкаКалендарная>, то должно быть указано хотя бы одно из значений "
     "для реквизитов <ОсобыеУсловияТруда><ОснованиеОУТ>, <ИсчисляемыйСтаж><ОснованиеИС> или "
     "<ТерриториальныеУсловия><ОснованиеТУ>",
     [](const Block& b) {
       // One non-zero calendar measure is enough to need a basis, and a service code counts as one
       // too: 5 days with only ОснованиеВЛ filled pass.
       return !CalendarZero(b) && b.special == "-1" && b.territorial == "-1" && b.calculated == "-1" &&
              b.service == "-1";
     }},
    {"30",
     "При указании в блоке ОснованиеИС значения \"УИК104\" должен быть обязательно заполнен блок "
     "ВыработкаКалендарная, заполнения других блоков в блоке Стажевой период не допускается.",
     [](const Block& b) {
       // The two named leaves switch the rule off altogether. Another leave code breaks it through
       // the `leave == "-1"` term: УИК104 with ДЕКРЕТ fails, with ДЛОТПУСК it passes. Calendar
       // time is not tested here, as the next rule warns when it is zero.
       return b.calculated == "УИК104" && !LeaveIs(b, "ВРНЕТРУД", "ДЛОТПУСК") &&
              !(b.special == "-1" && b.listPosition == "-1" && CalcHoursZero(b) && b.leave == "-1" && ClearOfService(b));
     }},
    {"10",
     "Внимание! При указании в блоке ОснованиеИС значения \"УИК104\" значение в блоке ВыработкаКалендарная, возможно "
     "должно быть больше 0",
     [](const Block& b) { return b.calculated == "УИК104" && !LeaveIs(b, "ВРНЕТРУД", "ДЛОТПУСК") && CalendarZero(b); }},
    {"30",
     "При указании в блоке ОснованиеИС значения \"ВОДОЛАЗ\" или в блоке ПозицияСписка значения \"12100000-11465\" "
     "должен быть заполнен блок ИсчисляемыйСтаж\\ВыработкаВчасах и блок ОснованиеОУТ, заполнения других блоков в блоке "
     "СтажевойПериод не допускается.",
     [](const Block& b) { return DiverApplies(b) && !LeaveIs(b, "ВРНЕТРУД", "ДЛОТПУСК") && !DiverClear(b); }},
    {"10",
     "Внимание! При указании в блоке ОснованиеИС значения \"ВОДОЛАЗ\" или в блоке ПозицияСписка значения "
     "\"12100000-11465\" ИсчисляемыйСтаж\\ВыработкаВчасах возможно должна быть больше 0",
     [](const Block& b) { return DiverApplies(b) && !LeaveIs(b, "ВРНЕТРУД") && !(DiverClear(b) && !CalcHoursZero(b)); }},
    {"30",
     "При указании в блоке ПозицияСписка значения \"12003000-17541\" блок ОснованиеОУТ должен быть равен \"27-1\", "
     "блок ОснованиеВЛ должен быть равен \"27-14\""
     " ,блок ИсчисляемыйСтаж\\ВыработкаКалендарная может быть заполнен, заполнения других блоков в блоке "
     "СтажевойПериод не допускается",
     [](const Block& b) {
       // LeaveIs takes two codes, hence two calls to excuse four leaves. CalendarZero is missing
       // from the list because calendar time is allowed with this position.
       return b.listPosition == "12003000-17541" && !LeaveIs(b, "ВРНЕТРУД", "ДЕКРЕТ") &&
              !LeaveIs(b, "УВПЕРИОД", "ДЛОТПУСК") &&
              !(b.special == "27-1" && b.calculated == "-1" && CalcHoursZero(b) && b.leave == "-1" &&
                b.service == "27-14" && ServiceMeasuresZero(b) && b.rateShare == "-1");
     }},
    {"30",
     "При указании значений в блоках ОснованиеОУТ и ДоляСтавки и отсутствии значения в блоке ДекретДети должны быть "
     "заполнены блоки "
     " ИсчисляемыйСтаж\\ВыработкаКалендарная и ОснованиеВЛ, а так же отсутствовать блок ИсчисляемыйСтаж\\ВыработкаВчасах",
     [](const Block& b) {
       // The share is read like every other amount, "0,5" and "0.5" alike; a share not given is -1.
       const long double share = ParseAmount(b.rateShare);
       // Only a share strictly between 0 and 1 counts, so a full rate of 1 and the "-1" of an
       // absent share pass. A share of "0,5" with 10 calendar days but no service code fails; with
       // the code and no hours it passes.
       return b.special != "-1" && b.leave == "-1" && share > 0 && share < 1 &&
              (!CalcHoursZero(b) || b.service == "-1" || CalendarZero(b));
     }},
    {"30",
     "При указании в блоке ДекретДети одного из значений ДЕТИ,АДМИНИСТР,ДЛДЕТИ,НЕОПЛ,КВАЛИФ,ОБЩЕСТ,СДКРОВ,ОТСТРАН,"
     "ПРОСТОЙ,УЧОТПУСК,НЕОПЛДОГ,НЕОПЛАВТ, ЧАЭС, ДОПВЫХ заполнение любых других блоков в блоке СтажевыйПериод не "
     "допускается.",
     [](const Block& b) {
       // The territorial code is not part of this test; CheckSpecialConditionsCodes reports it for
       // the same set of leaves.
       return codes::In(b.leave, codes::kLeaveBarringBlocks) &&
              !(b.special == "-1" && b.listPosition == "-1" && CalcHoursZero(b) && CalendarZero(b) && ClearOfService(b));
     }},
    {"30",
     "При указании в блоке ДекретДети одного из значений \"ДЕКРЕТ\", \"ВРНЕТРУД\", \"ДЛОТПУСК\", \"ВАХТА\", "
     "\"МЕСЯЦ\", \"МЕДНЕТРУД\" не допускается заполнение блоков ВыработкаВчасах и ВыработкаКалендарная в блоках "
     "ИсчисляемыйСтаж и ВыслугаЛет.",
     [](const Block& b) {
       // These leaves bar the measures only. Codes such as ОснованиеОУТ may stand beside them.
       return codes::In(b.leave, codes::kLeaveBarringMeasures) &&
              !(CalcHoursZero(b) && CalendarZero(b) && ServiceMeasuresZero(b));
     }},
    {"30",
     "При указании значений МЕСЯЦ или МЕДНЕТРУД в элементе Декрет-Дети требуется обязательное заполнение хотя бы "
     "одной из групп реквизитов Территориальные условия, Особые условия труда, Исчисляемый стаж, Выслуга лет (хотя бы "
     "одного из видов стажа, дающего право на установления досрочной пенсии)",
     [](const Block& b) {
       // The territorial block counts by its presence, so one holding just a coefficient satisfies
       // the rule. The other three groups count by their codes, and measures without a code do not
       // help.
       return LeaveIs(b, "МЕДНЕТРУД", "МЕСЯЦ") && b.service == "-1" && b.special == "-1" && b.calculated == "-1" &&
              !b.hasTerritorial;
     }},
};

}  // namespace

void CheckSpecialConditionsCombinations(PeriodFindings& out, const SpecialConditionsBlock& b) {
  // Each broken rule is filed in table order; a block that breaks an error rule can still get the
  // related warning.
  for (const CombinationRule& rule : kRules)
    if (rule.fails(b)) out.File(rule.level, rule.text);
}

}  // namespace rovlak
