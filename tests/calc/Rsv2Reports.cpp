/*
 * Builds the XML of three contribution reports: one for self-employed payers, one for heads of
 * farm households, and one for farms in the 2014 format. Derive of each report computes amounts
 * from dates, yearly rates and fixed sample figures and stores them as text in fig under keys such
 * as "110.3". Root then only reads that text and nests it into elements, so Derive has to run
 * before Root and again after an input changes. A figure set with Pin survives Derive and flows
 * into the figures computed from it. InPack or UnderFile finally wraps the root in a whole file.
 */
#include "tests/calc/Rsv2Reports.h"

#include <cstdlib>

namespace rovlak::test::rsv2 {

namespace {

// The inner text goes in as it stands, which is what lets calls nest. An empty inner still writes
// the element, unlike Fig.
std::string El(const std::string& name, const std::string& inner) {
  return "<" + name + ">" + inner + "</" + name + ">";
}
// An element with a figure; an empty figure leaves it out.
std::string Fig(const std::string& name, const std::string& text) { return text.empty() ? "" : El(name, text); }

// An empty string is not a number here, so a date with a blank part, such as "01..2014", is
// rejected.
bool Digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The month must be 1 to 12, since it indexes the table directly; ReadDate checks it before
// calling. Century years are leap only when divisible by 400: 2000 has 29 days in February, 1900
// has 28.
int DaysIn(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// The defaults are what ReadDate returns for a bad text. They form a real date, so FixedAmount can
// still pass the month to DaysIn without leaving its table.
struct Ymd {
  int y = 1899, m = 12, d = 30;
};

// Day, month and year of a date text; 30.12.1899 when it is no date.
Ymd ReadDate(const std::string& text, bool ymd) {
  // The flag chooses between 2014-01-31 and 31.01.2014. The month is the middle part in both, so
  // only year and day swap places below.
  const char sep = ymd ? '-' : '.';
  const auto a = text.find(sep);
  const auto b = a == std::string::npos ? a : text.find(sep, a + 1);
  if (b == std::string::npos) return {};
  std::string_view s(text);
  // The third part takes everything after the second separator, so a third separator ends up
  // inside it and fails the digit check.
  const std::string_view p[3] = {s.substr(0, a), s.substr(a + 1, b - a - 1), s.substr(b + 1)};
  const std::string_view& ys = ymd ? p[0] : p[2];
  const std::string_view& ds = ymd ? p[2] : p[0];
  for (const auto& part : p)
    if (!Digits(part)) return {};
  // The year needs exactly four digits, while day and month may have one or two, so 1.1.2014 is
  // accepted. The limits also keep the numbers small enough for atoi.
  if (ys.size() != 4 || p[1].size() > 2 || ds.size() > 2) return {};
  Ymd r{std::atoi(std::string(ys).c_str()), std::atoi(std::string(p[1]).c_str()), std::atoi(std::string(ds).c_str())};
  // The month is tested before DaysIn is called; with the order reversed, month 13 would read past
  // the table.
  if (r.y < 1 || r.m < 1 || r.m > 12 || r.d < 1 || r.d > DaysIn(r.y, r.m)) return {};
  return r;
}

// Minimum wage and rates of the fixed payments (per cent × 10).
struct YearRates {
  // The wage is in whole roubles. A rate of 260 means 26.0 per cent and 51 means 5.1 per cent.
  const char* year;
  int minWage;
  int pension, insurance, funded, federal, territorial, medical;
};
// Insurance and funded add up to pension in each row, for example 140 + 60 = 200 for 2010.
// SelfEmployedReport::Derive relies on this when it gives the funded part the remainder, and it
// also divides by pension, which must not be zero.
const YearRates kRates[] = {
    {"2010", 4330, 200, 140, 60, 11, 20, 0},  {"2011", 4330, 260, 200, 60, 31, 20, 0},
    {"2012", 4611, 260, 200, 60, 51, 0, 51},  {"2013", 5205, 260, 260, 0, 0, 0, 51},
    {"2014", 5554, 260, 260, 0, 0, 0, 51},    {"2015", 5965, 260, 260, 0, 0, 0, 51},
};

// The part is a plain string key. An unknown one gives rate 0 and so an amount of zero, not an
// error.
int RateOf(const YearRates& r, const std::string& part) {
  if (part == "ЗЮК") return r.pension;
  if (part == "СТРАХОВАЯ") return r.insurance;
  if (part == "НАКОП") return r.funded;
  if (part == "ФФОМС") return r.federal;
  if (part == "ТФОМС") return r.territorial;
  if (part == "ОМС") return r.medical;
  return 0;
}

// num / den rounded to the nearest integer, halves to even (den > 0).
std::int64_t RoundHalfEven(__int128 num, __int128 den) {
  // C++ division truncates toward zero, so a negative remainder is moved up into 0 to den - 1 and
  // the quotient down by one. The test below then works alike for both signs: -5/2 becomes q = -3,
  // r = 1, and the tie rounds to the even -2.
  __int128 q = num / den, r = num % den;
  if (r < 0) {
    r += den;
    --q;
  }
  // On an exact half only an odd quotient goes up: 5/2 stays 2, while 7/2 becomes 4.
  if (2 * r > den || (2 * r == den && q % 2 != 0)) ++q;
  return static_cast<std::int64_t>(q);
}

const std::string kRussianAddress =
    "<ТипАдреса>РОССИЙСКИЙ</ТипАдреса><Индекс>119002</Индекс><РоссийскийАдрес>"
    "<Регион><ГеографическоеНазвание>Москва</ГеографическоеНазвание><Сокращение>Г</Сокращение></Регион>"
    "<Улица><ГеографическоеНазвание>Арбат</ГеографическоеНазвание><Сокращение>УЛ</Сокращение></Улица>"
    "<Дом><Номер>1</Номер><Сокращение>Д</Сокращение></Дом>"
    "<Квартира><Номер>5</Номер><Сокращение>КВ</Сокращение></Квартира></РоссийскийАдрес>";

// Empty name parts are left out, but the surrounding block is written even when all three are
// empty.
std::string Person(const std::string& block, const std::string& surname, const std::string& name,
                   const std::string& patronymic) {
  return El(block, Fig("Фамилия", surname) + Fig("Имя", name) + Fig("Отчество", patronymic));
}

// Keys join a row and a column, so ("110", 3) gives "110.3". Derive methods also write such keys
// as literals, and both spellings must stay the same.
std::string Key(const std::string& line, int column) { return line + "." + std::to_string(column); }

}  // namespace

// Must stay below kRussianAddress: within one source file such strings are initialized from top to
// bottom, and this one copies the other.
const std::string kAddress = El("АдресРегистрации", kRussianAddress);
const std::string kRegnum = "002-001-000001";
// The number after ORG repeats kRegnum, so a change to one belongs in both.
const std::string kFileName = "ZYK-700-Y-2015-ORG-002-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";

// Reads an amount with leading spaces, a sign, and a point or comma as separator. Empty text, a
// second separator or another character, a trailing space included, makes the whole result 0.
Micro ReadMicro(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  Micro whole = 0, fraction = 0, scale = kUnit;
  bool any = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if ((c == '.' || c == ',') && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      any = true;
      if (!point) {
        whole = whole * 10 + (c - '0');
      } else if (scale > 1) {
        // The scale shrinks by ten with each decimal until it reaches 1; further digits are
        // dropped, not rounded.
        scale /= 10;
        fraction += (c - '0') * scale;
      }
    } else {
      return 0;
    }
  }
  if (!any) return 0;
  const Micro v = whole * kUnit + fraction;
  return negative ? -v : v;
}

std::string WriteMicro(Micro v) {
  const bool negative = v < 0;
  const Micro a = negative ? -v : v;
  // Adding kUnit before the conversion keeps the fraction's leading zeros, and substr(1) removes
  // the extra 1. This needs kUnit to be a power of ten. Trailing zeros are then cut down to two
  // decimals, so one and a twentieth is written as 1.05.
  std::string fraction = std::to_string(a % kUnit + kUnit).substr(1);
  while (fraction.size() > 2 && fraction.back() == '0') fraction.pop_back();
  return (negative ? "-" : "") + std::to_string(a / kUnit) + "." + fraction;
}

// Stores the text unchecked, so a malformed figure can be set as well. An empty text drops the
// element wherever Root writes it through Fig.
void Figures::Pin(const std::string& key, std::string text) {
  text_[key] = std::move(text);
  pinned_.insert(key);
}

const std::string& Figures::Text(const std::string& key) const {
  // A missing key returns a reference to this static string, so the result stays valid after the
  // call and nothing is added to the map.
  static const std::string kNone;
  const auto it = text_.find(key);
  return it == text_.end() ? kNone : it->second;
}

void Figures::Derive(const std::string& key, Micro v) { Derive(key, WriteMicro(v)); }

void Figures::Derive(const std::string& key, std::string text) {
  // Only pinned keys are kept; the others are overwritten, which is why Derive can be run again
  // after a change.
  if (!pinned_.count(key)) text_[key] = std::move(text);
}

// Charges full months whole and the first and last month by their share of days. For 2014 at rate
// 260 from 01.01 to 31.12 there are 10 months between plus two full end months, so 26 × 5554 × 12
// = 1732848 cents, or 17328.48.
Micro FixedAmount(const std::string& year, const std::string& part, const std::string& start, const std::string& end,
                  bool ymd, int factor) {
  const YearRates* rates = nullptr;
  for (const YearRates& r : kRates)
    if (year == r.year) rates = &r;
  // A year that kRates does not hold gives zero.
  if (!rates) return 0;
  const Ymd s = ReadDate(start, ymd), e = ReadDate(end, ymd);
  // Here kn and ko are the lengths of the first and last month, dn the days from the start date to
  // its month's end, both included, and dOut the days up to the end date.
  const std::int64_t kn = DaysIn(s.y, s.m), dn = kn - s.d + 1, ko = DaysIn(e.y, e.m), dOut = e.d;
  // Counts the months strictly between the two end months, and is -1 when both dates share a
  // month. That makes the formula right there too: 10 to 20 March gives -31 + 22 + 20 = 11 days of
  // 31.
  const std::int64_t months = 12 * (e.y - s.y) + e.m - s.m - 1;
  // Cents = factor × rate10 × MROT × (М·Кн·Ко + Дн·Ко + До·Кн) / (10 · Кн · Ко).
  const __int128 num = static_cast<__int128>(factor) * RateOf(*rates, part) * rates->minWage *
                       (months * kn * ko + dn * ko + dOut * kn);
  return RoundHalfEven(num, static_cast<__int128>(10) * kn * ko) * (kUnit / 100);
}

// --- payers without payments to individuals, 2010 format ------------------------------------

namespace {
// Indexed by column minus 3, so the order must follow columns 3 to 6; kTotals2010 below runs in
// the same order.
const char* const kColumns2010[] = {"ОПСстраховаяЧасть", "ОПСнакопительнаяЧасть", "СтраховыеВзносыФФОМС",
                                    "СтраховыеВзносыТФОМС"};
const char* const kTotals2010[] = {"ИтогоОПСстраховаяЧасть", "ИтогоОПСнакопительнаяЧасть",
                                   "ИтогоСтраховыеВзносыФФОМС", "ИтогоСтраховыеВзносыТФОМС"};
struct Row {
  const char* line;
  const char* element;
};
const Row kSection1Rows2010[] = {{"100", "ОстатокЗадолженностиНаНачалоРасчетногоПериода"},
                                 {"110", "НачисленоВзносовСначалаРасчетногоПериода"},
                                 {"120", "ДоначисленоСначалаРасчетногоПериода"},
                                 {"130", "ВсегоКуплате"},
                                 {"140", "УплаченоВзносовСначалаРасчетногоПериода"},
                                 {"150", "ОстатокЗадолженностиНаКонецРасчетногоПериода"}};
const Row kDebtRows[] = {{"510", "ОстатокЗадолженностиНаНачалоРасчетногоПериода"},
                         {"520", "УплаченоВотчетномПериоде"},
                         {"530", "ОстатокЗадолженностиНаКонецРасчетногоПериода"}};

// Section 1 from line 110: 100 and 120 as given, 130 their sum, 140 all of 110 paid, 150 the rest.
void DeriveSection1(Figures& fig, int firstColumn, int lastColumn, Micro opening, Micro extra) {
  for (int c = firstColumn; c <= lastColumn; ++c) {
    fig.Derive(Key("100", c), opening);
    fig.Derive(Key("120", c), extra);
    fig.Derive(Key("130", c), fig.Get(Key("100", c)) + fig.Get(Key("110", c)) + fig.Get(Key("120", c)));
    fig.Derive(Key("140", c), fig.Get(Key("110", c)));
    fig.Derive(Key("150", c), fig.Get(Key("130", c)) - fig.Get(Key("140", c)));
  }
}
}  // namespace

void SelfEmployedReport::Derive() {
  // Each period is rounded to cents on its own before it is added, so two halves of a year may
  // differ by a cent from the whole.
  Micro pension = 0, federal = 0, territorial = 0;
  for (const Period& p : periods) {
    pension += FixedAmount(year, "ЗЮК", p.start, p.end, false);
    federal += FixedAmount(year, "ФФОМС", p.start, p.end, false);
    territorial += FixedAmount(year, "ТФОМС", p.start, p.end, false);
  }
  // The pension amount splits into its insurance and funded parts by their rates, in whole cents.
  Micro insurance = 0;
  // Dividing and multiplying by kUnit / 100 cuts the share down to whole cents, and the funded
  // part takes what is left, so the two always add up to pension. A full 2010 gives 10392.00,
  // split into 7274.40 and 3117.60.
  for (const YearRates& r : kRates)
    if (year == r.year) insurance = pension * r.insurance / r.pension / (kUnit / 100) * (kUnit / 100);
  fig.Derive("110.3", insurance);
  fig.Derive("110.4", pension - insurance);
  fig.Derive("110.5", federal);
  fig.Derive("110.6", territorial);
  DeriveSection1(fig, 3, 6, year == "2010" ? 0 : 15 * kUnit, 10 * kUnit);

  const Micro memberAmounts[] = {1000 * kUnit, 500 * kUnit, 100 * kUnit, 200 * kUnit};
  for (int c = 3; c <= 6; ++c) {
    Micro total = 0;
    for (int i = 1; i <= members; ++i) {
      const std::string key = "m" + std::to_string(i) + "." + std::to_string(c);
      // The first member pays the base amounts, every later one half of them.
      fig.Derive(key, i == 1 ? memberAmounts[c - 3] : memberAmounts[c - 3] / 2);
      // Adds the stored figure, not the computed one, so a pinned member amount shows up in the
      // total. Three members give 1000 + 500 + 500 = 2000.00 in column 3.
      total += fig.Get(key);
    }
    fig.Derive(Key("total", c), total);
  }
  const Micro opening[] = {300 * kUnit, 100 * kUnit}, paid[] = {200 * kUnit, 50 * kUnit};
  for (int c = 3; c <= 4; ++c) {
    fig.Derive(Key("510", c), opening[c - 3]);
    fig.Derive(Key("520", c), paid[c - 3]);
    fig.Derive(Key("530", c), fig.Get(Key("510", c)) - fig.Get(Key("520", c)));
  }
}

std::string SelfEmployedReport::Root() const {
  std::string x = El("РегистрационныйНомерЗЮК", kRegnum) + Person("ФИОплательщика", "ИВАНОВ", "ИВАН", "ИВАНОВИЧ") +
                  kAddress + El("КалендарныйГод", year);
  // Serves both the lines of section 1 and the members, because "100" and "m1" are keyed by the
  // same columns 3 to 6.
  const auto columns = [&](const std::string& line) {
    std::string s;
    for (int c = 3; c <= 6; ++c) s += Fig(kColumns2010[c - 3], fig.Text(Key(line, c)));
    return s;
  };
  if (section1) {
    std::string rows;
    for (const Row& r : kSection1Rows2010) rows += El(r.element, columns(r.line));
    x += El("РасчетПоСтраховымВзносамНачисленнымИуплаченным", rows);
  }
  if (dataSection) {
    std::string data;
    for (const Period& p : periods)
      data += El("ПериодИндивидуальнойТрудовойДеятельности",
                 Fig("ДатаНачалаПериода", p.start) + Fig("ДатаКонцаПериода", p.end));
    for (int i = 1; i <= members; ++i)
      data += El("РасчетНачисленийСтраховыхВзносовЗаЧленаФХ", columns("m" + std::to_string(i)));
    // Derive stores totals of zero even without members, so this test is what keeps them out of
    // the report.
    if (members > 0)
      for (int c = 3; c <= 6; ++c) data += Fig(kTotals2010[c - 3], fig.Text(Key("total", c)));
    x += El("ДанныеДляРасчетаСуммНачисленныхСтраховыхВзносов", data);
  }
  if (debt) {
    std::string rows;
    for (const Row& r : kDebtRows)
      rows += El(r.element, Fig("ОПСстраховаяЧасть", fig.Text(Key(r.line, 3))) +
                                Fig("ОПСнакопительнаяЧасть", fig.Text(Key(r.line, 4))));
    x += El("СведенияОзадолженностиПоСтраховымВзносамНаОПСпоСостояниюНа31.12.2009", rows);
  }
  return El("РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_НЕ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ", x);
}

// --- heads of farm households -----------------------------------------------------------------

namespace {
const Row kSection1RowsFarm[] = {{"100", "ОстатокЗадолженностиНаНачалоРасчетногоПериода"},
                                 {"110", "НачисленоВзносовСначалаРасчетногоПериода"},
                                 {"120", "ДоначисленоСначалаРасчетногоПериода"},
                                 {"130", "ВсегоКуплате"},
                                 {"140", "УплаченоВзносовСначалаРасчетногоПериода"},
                                 {"145", "ВтомЧислеЗаПредыдущиеРасчетныеПериоды2013"},
                                 {"150", "ОстатокЗадолженностиНаКонецРасчетногоПериода"}};
const char* const kColumnsFarm[] = {"ОПСстраховаяЧасть", "ОПСнакопительнаяЧасть", "СтраховыеВзносыОМС"};
}  // namespace

FarmReport::FarmReport(std::string reportYear, int memberCount) : year(std::move(reportYear)) {
  // Uses the field year, since reportYear has already been moved from. Each member starts with the
  // full calendar year.
  for (int i = 0; i < memberCount; ++i) members.push_back({"01.01." + year, "31.12." + year});
  Derive();
}

void FarmReport::Derive() {
  // Before 2014 the pension amounts are doubled: a full 2013 gives 2 × 16239.60 = 32479.20. The
  // medical call below does not pass the factor.
  const int factor = std::atoi(year.c_str()) < 2014 ? 2 : 1;
  Micro sums[3] = {0, 0, 0};  // insurance, funded, medical: columns 7, 8, 9 and 3, 4, 5
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    const std::string key = "m" + std::to_string(i + 1) + ".";
    fig.Derive(key + "funded", m.funded ? FixedAmount(year, "НАКОП", m.start, m.end, false, factor) : 0);
    // Without a funded part the whole pension rate falls on the insurance part.
    const bool funded = fig.Get(key + "funded") > 0;
    // The choice rests on the stored funded figure, so pinning that figure also switches the
    // insurance rate. In 2012 a member with a funded part pays insurance at 20 per cent, one
    // without at 26. From 2013 the funded rate is 0, so the full pension rate applies either way.
    fig.Derive(key + "insurance", FixedAmount(year, funded ? "СТРАХОВАЯ" : "ЗЮК", m.start, m.end, false, factor));
    fig.Derive(key + "medical", FixedAmount(year, "ОМС", m.start, m.end, false));
    sums[0] += fig.Get(key + "insurance");
    sums[1] += fig.Get(key + "funded");
    sums[2] += fig.Get(key + "medical");
  }
  for (int c = 0; c < 3; ++c) {
    fig.Derive(Key("total", c + 7), sums[c]);
    fig.Derive(Key("110", c + 3), sums[c]);
  }
  DeriveSection1(fig, 3, 5, 50 * kUnit, 0);
  // A tenth of the payments went to earlier periods, in whole kopecks.
  for (int c = 3; c <= 5; ++c) fig.Derive(Key("145", c), fig.Get(Key("140", c)) / 10 / 10000 * 10000);
}

std::string FarmReport::Root() const {
  std::string x = El("РегистрационныйНомерЗЮК", kRegnum) + Person("ФИОплательщика", "ПЕТРОВ", "ПЁТР", "ПЕТРОВИЧ") +
                  kAddress + El("КалендарныйГод", year);
  if (section1) {
    std::string rows;
    for (const Row& r : kSection1RowsFarm) {
      std::string cells;
      for (int c = 3; c <= 5; ++c) cells += Fig(kColumnsFarm[c - 3], fig.Text(Key(r.line, c)));
      rows += El(r.element, cells);
    }
    x += El("РасчетПоСтраховымВзносамНачисленнымИуплаченным", rows);
  }
  std::string section2;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const Member& m = members[i];
    const std::string key = "m" + std::to_string(i + 1) + ".";
    section2 += El("РасчетНачисленийСтраховыхВзносовЗаЧленаФХ",
                   Fig("СтраховойНомер", m.snils) + Person("ФИО", m.surname, m.name, m.patronymic) +
                       Fig("ДатаНачалаПериода", m.start) + Fig("ДатаКонцаПериода", m.end) +
                       El("СуммаНачисленыхСтраховыхВзносов", Fig("ОПСстраховаяЧасть", fig.Text(key + "insurance")) +
                                                                  Fig("ОПСнакопительнаяЧасть", fig.Text(key + "funded")) +
                                                                  Fig("СтраховыеВзносыОМС", fig.Text(key + "medical"))));
  }
  std::string totals;
  // The totals are keyed by columns 7 to 9 but use the element names of columns 3 to 5, hence the
  // shift by 7.
  for (int c = 7; c <= 9; ++c) totals += Fig(kColumnsFarm[c - 7], fig.Text(Key("total", c)));
  section2 += El("ИтогоНачислено", totals);
  return El("РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ГЛАВАМИ_КФХ",
            x + El("РасчетНачисленийСтраховыхВзносовЗаЧленовФХ", section2));
}

// --- the 2014 format -----------------------------------------------------------------------------

namespace {
const char* const kAmounts2014[] = {"СуммаОПС", "СуммаСЧ", "СуммаНЧ", "СуммаОМС"};
}

Farm2014Report::Farm2014Report(int section2Count, int section3Count)
    : section2(section2Count), section3(section3Count) {
  Derive();
}

void Farm2014Report::Derive() {
  // A count, stored through the text overload; the amount overload would write it with decimals.
  fig.Derive("members", std::to_string(section2.size() + section3.size()));
  fig.Derive("confirmer", "1");
  Micro s2[2] = {0, 0};
  for (std::size_t i = 0; i < section2.size(); ++i) {
    const std::string key = "s2." + std::to_string(i + 1) + ".";
    fig.Derive(key + "7", FixedAmount(year, "ЗЮК", section2[i].start, section2[i].end, true));
    fig.Derive(key + "8", FixedAmount(year, "ОМС", section2[i].start, section2[i].end, true));
    s2[0] += fig.Get(key + "7");
    s2[1] += fig.Get(key + "8");
  }
  fig.Derive("s2.total.7", s2[0]);
  fig.Derive("s2.total.8", s2[1]);
  const Micro base[] = {1000 * kUnit, 600 * kUnit, 300 * kUnit, 100 * kUnit};
  for (int c = 7; c <= 10; ++c) {
    Micro sum = 0;
    for (std::size_t i = 0; i < section3.size(); ++i) {
      const std::string key = "s3." + std::to_string(i + 1) + "." + std::to_string(c);
      fig.Derive(key, base[c - 7]);
      sum += fig.Get(key);
    }
    fig.Derive(Key("s3.total", c), sum);
    fig.Derive(Key("120", c - 4), fig.Get(Key("s3.total", c)));
  }
  fig.Derive("110.3", fig.Get("s2.total.7"));
  // An empty text makes Fig leave columns 4 and 5 out of row 110; a zero amount would be written
  // as 0.00.
  fig.Derive("110.4", "");
  fig.Derive("110.5", "");
  fig.Derive("110.6", fig.Get("s2.total.8"));
  for (int c = 3; c <= 6; ++c) {
    fig.Derive(Key("100", c), 50 * kUnit);
    fig.Derive(Key("130", c), fig.Get(Key("100", c)) + fig.Get(Key("110", c)) + fig.Get(Key("120", c)));
    fig.Derive(Key("140", c), fig.Get(Key("110", c)));
    fig.Derive(Key("150", c), fig.Get(Key("130", c)) - fig.Get(Key("140", c)));
  }
}

std::string Farm2014Report::Root() const {
  std::string x = El("РегНомерЗЮК", kRegnum) + Person("ФИО", payer[0], payer[1], payer[2]) +
                  El("КалендарныйГод", year) + Fig("ЧленовКФХ", fig.Text("members"));
  // Both rowsBefore and rowsAfter go in as ready XML around the generated rows. Codes are written
  // in list order, repeats included, and a code without figures gets a row holding only its
  // КодСтроки.
  std::string rows = rowsBefore;
  for (const std::string& code : rowCodes) {
    std::string cells = El("КодСтроки", code);
    for (int c = 3; c <= 6; ++c) cells += Fig(kAmounts2014[c - 3], fig.Text(Key(code, c)));
    rows += El("СтрокаРаздела", cells);
  }
  x += El("Раздел1", rows + rowsAfter);
  // The value of last tells the sections apart: 8 means section 2 with its two amounts, otherwise
  // the four names of kAmounts2014 apply. Prefix, number from 1 and column must form the same keys
  // that Derive stores, such as "s2.1.7".
  const auto members = [&](const std::vector<Member>& list, const std::string& prefix, int first, int last) {
    std::string s;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Member& m = list[i];
      std::string cells = Person("ФИО", m.surname, m.name, m.patronymic) + Fig("НачалоПериода", m.start) +
                          Fig("КонецПериода", m.end);
      for (int c = first; c <= last; ++c) {
        // Section 2 has СуммаОПС and СуммаОМС in columns 7 and 8.
        const char* element = last == 8 ? (c == 7 ? "СуммаОПС" : "СуммаОМС") : kAmounts2014[c - 7];
        cells += Fig(element, fig.Text(prefix + std::to_string(i + 1) + "." + std::to_string(c)));
      }
      s += El("ЧленКФХ", cells);
    }
    std::string total;
    for (int c = first; c <= last; ++c) {
      const char* element = last == 8 ? (c == 7 ? "СуммаОПС" : "СуммаОМС") : kAmounts2014[c - 7];
      total += Fig(element, fig.Text(prefix + "total." + std::to_string(c)));
    }
    return s + El("Итого", total);
  };
  x += El("Раздел2", members(section2, "s2.", 7, 8));
  x += El("Раздел3", members(section3, "s3.", 7, 10));
  // The proxy element is empty, so it is written with El; Fig would drop it.
  x += El("ПодтверждениеСведений",
          Fig("ТипПодтверждающего", fig.Text("confirmer")) +
              Person("ФИОПодтверждающего", confirmerName[0], confirmerName[1], confirmerName[2]) +
              (proxy ? El("Доверенность", "") : ""));
  return El("РСВ2_2014", x);
}

// Nothing here converts the text, so the declaration holds only if the string is written out in
// windows-1251.
std::string InPack(const std::string& root) {
  return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлЗЮК>" + El("ИмяФайла", kFileName) +
         El("ПачкаВходящихДокументов", root) + "</ФайлЗЮК>\r\n";
}

// Differs from InPack in one thing: the root sits directly under the file element, with no
// ПачкаВходящихДокументов between them.
std::string UnderFile(const std::string& root) {
  return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлЗЮК>" + El("ИмяФайла", kFileName) + root +
         "</ФайлЗЮК>\r\n";
}

}  // namespace rovlak::test::rsv2
