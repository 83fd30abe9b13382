// The working state of one section-6 pack check and its passes over a person document. The state
// lives for one call; the values that carry from one pass to the next, and from one person to the
// next, are fields here.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "personal/PackFrame.h"

namespace rovlak {

struct Section6Work {
  // The pack header.
  std::string headerType;           // ТипСведений
  std::string endMonth;             // the reporting period code, "0" read as "12"
  std::string corEndMonth;          // the same for the corrected period, "" without one
  std::int32_t firstMonth = 0;      // the month window: the last quarter of the (corrected) period
  std::int32_t lastMonth = 0;
  std::int32_t previousNumber = 0;  // НомерВпачке of the person before

  // The person document being checked.
  std::string personType;          // ТипСведений
  std::int32_t docNumber = 0;      // НомерВпачке
  std::string number;              // СтраховойНомер, trimmed
  std::string surname, name, patronymic;
  std::string regPrefix;           // the first three characters of РегистрационныйНомер
  double value65 = 0;              // СуммаВзносовНаОПС

  // Carried from block to block, also across passes and persons.
  std::int32_t lineNumber = 0;     // the last НомерСтроки read
  std::int32_t corrCode = 0;       // period of the last 6.6 МЕСЦ block, 0 read as 12
  std::int32_t corrYear = 0;

  // The person's sums that later passes read.
  double payments64 = 0;  // columns 4 to 7 of the 6.4 month blocks
  double corrections66 = 0;  // absolute sums of the 6.6 month rows

  bool Initial() const { return personType == "ИСХОДНАЯ"; }
  bool Corrective() const { return personType == "КОРРЕКТИРУЮЩАЯ" || personType == "ОТМЕНЯЮЩАЯ"; }
};

// The first and last month of the last quarter of the pack's period: of the corrected period when
// the header names one, else of the reporting period ("0" is the year: 10 to 12).
std::pair<std::int32_t, std::int32_t> MonthWindow(const PackHeader& h);

// Subsection 6.6: corrections of earlier periods.
void CheckCorrections66(PackState& s, Section6Work& w);

}  // namespace rovlak
