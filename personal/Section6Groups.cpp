// What the walks over the total and month blocks of subsections 6.4 and 6.7 share.
#include <cmath>

#include "engine/core/Helpers.h"
#include "personal/Elements.h"
#include "personal/Section6.h"
#include "platform/format/format.h"

namespace rovlak {

// Both values are whole, so only previous + 1 follows: after 4 comes 5, while 4 and 6 fail.
// previous moves on even after a failure, so 1, 2, 5, 6 fails once, at 5.
bool NextLineNumber(Section6Work& w, const xml::Node& lineNumber, std::int32_t& previous) {
  if (lineNumber) w.lineNumber = fmt::StrToIntDef(lineNumber.Text(), 0);
  const bool follows = previous < w.lineNumber && w.lineNumber - previous <= 1.001;
  previous = w.lineNumber;
  return follows;
}

// August gives (8 - 1) % 3 = 1, hence "402" with prefix '4'. A month outside 1 to 12 keeps the
// code set before.
void SetRowCodeOfMonth(Section6Work& w, char prefix) {
  if (w.month < 1 || w.month > 12) return;
  w.rowCode = {prefix, '0', static_cast<char>('1' + (w.month - 1) % 3)};
}

void CheckGroup(PackState& s, Section6Work& w, int lastColumn, const std::string& title) {
  const std::int32_t line = fmt::StrToIntDef(w.itogLine, 0);
  for (int c = 4; c <= lastColumn; ++c) {
    const fmt::Amount t = w.itog[c], sum = w.sum[c];
    // In a first quarter the months make up the whole cumulative period; later they cover only its
    // last quarter, so a total of 90 over months of 45 is right.
    const bool fault = w.firstQuarter ? AmountsDiffer(sum, t, 0.0001L) : AmountExceeds(sum, t, 0.0001L);
    if (!fault) continue;
    AddPackError(s, line, c, title,
                 "Значение строки " + w.itogLine + " графы " + std::to_string(c) +
                     (w.firstQuarter ? " для первого квартала должно быть равно" : " должно быть больше либо равно") +
                     " сумме значений одноименных элементов всех блоков со значением «МЕСЦ» элемента Тип строки с тем "
                     "же значением элемента Код категории Указано в строке " +
                     fmt::FloatToStr(line) + " графе " + std::to_string(c) + ": " + fmt::FloatToStr(w.itog[c]) +
                     ", Сумма по строкам: " + fmt::FloatToStr(w.sum[c]) + ")",
                 "30");
  }
  // Cleared after the comparison so the next group starts from zero.
  for (int c = 4; c <= lastColumn; ++c) w.sum[c] = fmt::Amount();
}

}  // namespace rovlak
