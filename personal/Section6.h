// The working state of one section-6 pack check and its passes over a person document. The state
// lives for one call; the values that carry from one pass to the next, and from one person to the
// next, are fields here.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <string>
#include <utility>

#include "collection/MultiArray.h"
#include "personal/PackFrame.h"

namespace rovlak {

// Amounts of one block or row by column number (4 to 7; 6.7 uses 4 and 5), exact as written.
using Columns = std::array<fmt::Amount, 8>;

// The children of a person document, found in one pass over them.
struct PersonParts {
  xml::Node type, number, insurance, name, regNum, regNumCorrected, period, correctedPeriod, value65, filled;
  xml::NodeList payments, corrections, tariffs, periods;  // 6.4, 6.6, 6.7, 6.8
};
PersonParts ReadPersonParts(const xml::Node& person);

struct Section6Work {
  // The pack header.
  std::string headerType;           // ТипСведений
  std::string endMonth;             // the reporting period code, "0" read as "12"
  std::string corEndMonth;          // the same for the corrected period, "" without one
  std::int32_t firstMonth = 0;      // the month window: the last quarter of the (corrected) period
  std::int32_t lastMonth = 0;
  bool firstQuarter = false;        // the (corrected) period is a first quarter
  std::string rateYear;             // the year whose rates the contributions take
  std::int32_t previousNumber = 0;  // НомерВпачке of the person before
  std::string headerRegNum;         // СоставительПачки/РегистрационныйНомер
  MultiArrayPtr fileBase, fileColumn5;  // the pack file's sums in Section6Totals
  std::unordered_map<std::int32_t, bool> calendar;  // listed dates (day numbers): working or not
  // Section6Totals nodes that the blocks of every person add to, found once per call: by category
  // and row code the 6.4 columns 4 to 7 of the category's row, then of the row of all categories;
  // by working-condition class and row code the 6.7 columns 4 and 5.
  std::map<std::pair<std::string, std::string>, std::array<MultiArrayPtr, 8>> sums64;
  std::map<std::pair<std::string, std::string>, std::array<MultiArrayPtr, 2>> sums67;

  // The person document being checked.
  PersonParts parts;
  std::string personType;          // ТипСведений
  std::int32_t docNumber = 0;      // НомерВпачке
  std::string number;              // СтраховойНомер, trimmed
  std::string surname, name, patronymic;
  std::string regPrefix;           // the first three characters of РегистрационныйНомер
  fmt::Amount value65;             // СуммаВзносовНаОПС

  // Carried from block to block, also across passes and persons.
  std::int32_t lineNumber = 0;     // the last НомерСтроки read
  std::int32_t corrCode = 0;       // period of the last 6.6 МЕСЦ block, 0 read as 12
  std::int32_t corrYear = 0;
  std::string category;            // КодКатегории of the person's last 6.4 block that had one
  std::string rowCode;             // "400".."403" after a 6.4 block, "700".."703" after a 6.7 row
  std::int32_t month = 0;          // Месяц of the last month block of the current group
  std::string itogLine;            // КодСтроки of the last total block or row

  // The group being walked in 6.4 or 6.7.
  Columns current{}, sum{}, itog{};
  std::size_t itogPosition = 0;    // place of the group's total block, from 1; 0 before the first

  // The person's sums that later passes read.
  fmt::Amount payments64;      // columns 4 to 7 of the 6.4 month blocks
  fmt::Amount months64;        // column 4 of the 6.4 month blocks
  fmt::Amount totals64;        // column 4 of the 6.4 total blocks
  fmt::Amount corrections66;   // absolute sums of the 6.6 month rows
  fmt::Amount months67;        // both amounts of the 6.7 month rows
  fmt::Amount totals67;        // both amounts of the 6.7 total rows
  std::map<std::string, Columns> byRow64;  // by row code "400".."403"
  std::map<std::string, Columns> byRow67;  // by row code "700".."703"

  bool Initial() const { return personType == "ИСХОДНАЯ"; }
  bool Cancelling() const { return personType == "ОТМЕНЯЮЩАЯ"; }
  bool Corrective() const { return personType == "КОРРЕКТИРУЮЩАЯ" || Cancelling(); }
};

// The first and last month of the last quarter of the pack's period: of the corrected period when
// the header names one, else of the reporting period ("0" is the year: 10 to 12).
std::pair<std::int32_t, std::int32_t> MonthWindow(const PackHeader& h);

// Subsection 6.6: corrections of earlier periods.
void CheckCorrections66(PackState& s, Section6Work& w);
// Subsection 6.4 with its sums and the rules of 6.5.
void CheckPayments64(PackState& s, Section6Work& w);
// Subsection 6.7: payments at the additional tariffs.
void CheckTariffs67(PackState& s, Section6Work& w);
// Subsection 6.8 with the worked months and the additional-tariff months, and the closing rules of
// the person document.
void CheckRecord68(PackState& s, Section6Work& w);

// --- What the walks of 6.4 and 6.7 share ---------------------------------------------------------

// Reads a block's НомерСтроки (a block without one keeps the number before) and tells whether it
// follows `previous` without a gap; `previous` becomes the number.
bool NextLineNumber(Section6Work& w, const xml::Node& lineNumber, std::int32_t& previous);
// The row code of a month: prefix + "1", "2" or "3" by its place in its quarter; unchanged for any
// other value.
void SetRowCodeOfMonth(Section6Work& w, char prefix);
// The month rules of a month block: months rise, and lie in the month window. `file` files a text.
template <class File>
void CheckMonth(Section6Work& w, std::int32_t month, const char* orderText, File file) {
  if (month <= w.month) file(orderText);
  w.month = month;
  if (month < w.firstMonth || month > w.lastMonth)
    file("Значения элемента Месяц должно быть в пределах отчетного периода (корректируемого отчетного периода)");
}
// Closes the group of the total block before: the sums of its month blocks against its columns 4
// to lastColumn, equal in a first quarter, not above it otherwise. Then the sums start again.
void CheckGroup(PackState& s, Section6Work& w, int lastColumn, const std::string& title);

}  // namespace rovlak
