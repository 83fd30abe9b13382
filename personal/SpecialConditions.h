// One special-conditions block (ЛьготныйСтаж) of an insurance-record period, read once into one
// value that the period check, its block rules and the section-6 leave-code rules all use.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace rovlak {

namespace xml {
class Node;
}

// Codes are the element's text, or "-1" when the element is absent or empty. Work measures are the
// element's text, or "0" when it is absent or does not read as a non-zero integer.
struct SpecialConditionsBlock {
  std::string lineNumberText;     // НомерСтроки as written
  std::int32_t lineNumber = 0;    // 0 when absent or not an integer
  std::string territorial = "-1";  // ОснованиеТУ
  std::string special = "-1";      // ОснованиеОУТ
  std::string listPosition = "-1"; // ПозицияСписка
  std::string calculated = "-1";   // ОснованиеИС
  std::string leave = "-1";        // ДекретДети
  std::string service = "-1";      // ОснованиеВЛ
  // ИсчисляемыйСтаж: hours and minutes, calendar years, months and days.
  std::string calcHours = "0", calcMinutes = "0";
  std::string calcYears = "0", calcMonths = "0", calcDays = "0";
  // ВыслугаЛет: the same measures.
  std::string serviceHours = "0", serviceMinutes = "0";
  std::string serviceYears = "0", serviceMonths = "0", serviceDays = "0";
  // ДоляСтавки: "-1" also when it reads as exactly 0.
  std::string rateShare = "-1";

  // What the block rules test beyond the values.
  bool hasFeatures = false;          // ОсобенностиУчета
  bool hasFeatureChild = false;      // one of its five sub-blocks
  bool hasTerritorial = false;       // ТерриториальныеУсловия
  bool hasTerritorialBasis = false;  // ТерриториальныеУсловия/ОснованиеТУ
  bool hasCoefficient = false;       // ТерриториальныеУсловия/Коэффициент
  bool hasSpecialConditions = false; // ОсобыеУсловияТруда
  bool hasServiceHours = false;      // ВыслугаЛет/ВыработкаВчасах
  std::string positionText;          // ПозицияСписка as written, "" when absent
  std::string serviceHoursText, serviceMinutesText;  // ВыслугаЛет/ВыработкаВчасах as written
  // ОснованиеОУТ and ОснованиеВЛ trimmed, "-1" only when the element is absent: the per-period
  // lists of the uniqueness rules.
  std::string specialListed = "-1";
  std::string serviceListed = "-1";
};

SpecialConditionsBlock ReadSpecialConditions(const xml::Node& block);
// The block's leave code (ДекретДети) alone, as ReadSpecialConditions reads it.
std::string ReadLeaveCode(const xml::Node& block);

// How a block counts for the additional-tariff month flags.
struct TariffClass {
  bool group27_18_2 = false;
  bool group27_1 = false;
  bool leave = false;          // the period is a leave for the additional tariffs
  bool breaksAllLgot = false;  // the person does not have special conditions throughout
};
TariffClass ClassifyForTariffs(const SpecialConditionsBlock& b);

// Where one block's findings go: the period title, the file and the document number.
struct PeriodFindings;

// Numbering, uniqueness and code rules of one block; `earlier` are the blocks before it in its
// period, so its 0-based place is earlier.size(). May look the list position up in the reference
// database and lets a failure of the database pass.
void CheckSpecialConditionsCodes(PeriodFindings& out, const SpecialConditionsBlock& b,
                                 std::span<const SpecialConditionsBlock> earlier);

// Rules on the combinations of codes and work measures of one block.
void CheckSpecialConditionsCombinations(PeriodFindings& out, const SpecialConditionsBlock& b);

}  // namespace rovlak
