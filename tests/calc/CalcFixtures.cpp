/*
 * Does the arithmetic and text formatting that calculation fixtures share. Figures are doubles in
 * roubles, and each sum or accrual is rounded to two decimals as soon as it is made, so later
 * steps start from the amounts a report would show. Four-element arrays hold one row, and the
 * element-name arrays here are indexed the same way: the period first, then its three months.
 */
#include "tests/calc/CalcFixtures.h"

#include <cmath>
#include <cstdio>

#include "platform/text/text.h"

namespace rovlak::test {

// std::round takes halves away from zero, so a half kopeck moves up in a positive figure and down
// in a negative one.
double Kopecks(double x) { return std::round(x * 100) / 100; }

std::string Amount(double x) {
  char buf[64];
  // "%.2f" leaves a decimal point before the zeros, which stops the stripping there: 2700 goes
  // "2700.00", "2700.", "2700" and keeps its own zeros.
  std::snprintf(buf, sizeof buf, "%.2f", Kopecks(x));
  std::string s(buf);
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // A small negative such as -0.001 rounds to negative zero and would otherwise be written "-0".
  return s == "-0" ? "0" : s;
}

Columns4 Accrual(const Columns4& base, double percent) {
  Columns4 out{};
  // Each column is rounded by itself, so the period's accrual can differ by a kopeck or so from
  // the sum of its months.
  for (int i = 0; i < 4; ++i) out[i] = Kopecks(base[i] * percent / 100);
  return out;
}

Columns4 Plus(const Columns4& a, const Columns4& b) {
  Columns4 out{};
  for (int i = 0; i < 4; ++i) out[i] = Kopecks(a[i] + b[i]);
  return out;
}

// Index 0 is column 3, so a caller with a column number subtracts 3.
const char* const kSumColumns[4] = {"СуммаВсегоСначалаРасчетногоПериода", "СуммаПоследние1месяц", "СуммаПоследние2месяц",
                                    "СуммаПоследние3месяц"};
const char* const kHeadcountColumns[4] = {"КоличествоЗЛ_Всего", "КоличествоЗЛ_1месяц", "КоличествоЗЛ_2месяц",
                                          "КоличествоЗЛ_3месяц"};
const char* const kShareColumns[4] = {"УдельныйВес_Всего", "УдельныйВес_1месяц", "УдельныйВес_2месяц",
                                      "УдельныйВес_3месяц"};

const std::vector<std::pair<const char*, const char*>>& RegistrationAddress() {
  static const std::vector<std::pair<const char*, const char*>> address = {
      {"ТипАдреса", "РОССИЙСКИЙ"},
      {"Индекс", "125009"},
      {"РоссийскийАдрес/Регион/ГеографическоеНазвание", "Москва"},
      {"РоссийскийАдрес/Регион/Сокращение", "Г"},
      {"РоссийскийАдрес/Улица/ГеографическоеНазвание", "Тверская"},
      {"РоссийскийАдрес/Улица/Сокращение", "УЛ"},
      {"РоссийскийАдрес/Дом/Номер", "3"},
      {"РоссийскийАдрес/Дом/Сокращение", "Д"},
  };
  return address;
}

std::string CalcFileBytes(const XmlTree& tree) {
  return tree.Bytes(XmlLayout::kOneLine);
}

}  // namespace rovlak::test
