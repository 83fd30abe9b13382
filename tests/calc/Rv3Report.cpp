/*
 * Builds the XML text of RV-3 reports whose figures agree with each other, for either kind of
 * payer. Construction derives a full set of figures from fixed base amounts; the charge, payment
 * and balance lines are then computed from one another through the shared figure store. Root()
 * wraps the header elements around Sections(), which only prints what the store holds. After a
 * figure is pinned, or the year, code or kind is changed, Derive() has to run again before the
 * text is taken, or the dependent lines stay stale.
 */
#include "tests/calc/Rv3Report.h"

#include "tests/calc/CalcFixtures.h"

namespace rovlak::test::rv3 {
namespace {

using rsv2::kUnit;

// The inner text goes in unescaped so that calls can nest; plain values must therefore already be
// valid XML text.
std::string El(const std::string& name, const std::string& inner) { return "<" + name + ">" + inner + "</" + name + ">"; }
// An element with content; empty content leaves it out.
std::string Fig(const std::string& name, const std::string& inner) { return inner.empty() ? "" : El(name, inner); }

// Whole roubles (in millionths) nearest to a figure in billionths, halves up.
Micro Rnd(__int128 nano) {
  constexpr __int128 kBillion = 1000000000;
  // Adding half a rouble and then taking the floor rounds halves up: 2.5 gives 3, -1.5 gives -1.
  const __int128 t = nano + kBillion / 2;
  __int128 q = t / kBillion;
  // Division truncates towards zero, so a negative inexact quotient is one too high for a floor:
  // -1.6 becomes -1.1 after the shift, truncates to -1 and is lowered to -2.
  if (t % kBillion != 0 && t < 0) --q;
  return static_cast<Micro>(q) * kUnit;
}

std::string Key(const std::string& line, int column) { return line + "." + std::to_string(column); }

}  // namespace

int RatePerMille(const std::string& year, const std::string& code) {
  // The length test makes the text comparison a numeric one; without it "20101" would pass as a
  // year in the range.
  if (year.size() != 4 || year < "2010" || year > "2016") return 0;
  if (code == "01" || code == "21") return 140;
  if (code == "22") return year == "2010" ? 140 : 67;
  return 0;
}

Rv3Report::Rv3Report(Kind k, std::string y, std::string c) : kind(k), year(std::move(y)), code(std::move(c)) {
  Derive();
}

void Rv3Report::Derive() {
  const bool flight = kind == Kind::FlightCrew;
  const std::string b = RateRow();
  const char* const base[] = {"1000000.60", "100000.10", "200000.20", "300000.30"};
  const char* const exempt[] = {"5000", "1000", "1500", "2500"};
  for (int c = 3; c <= 6; ++c) {
    fig.Derive(Key(b, c), std::string(base[c - 3]));
    if (flight) continue;
    fig.Derive(Key("210", c), std::string(exempt[c - 3]));
    // Row 220 was set earlier in this pass, so a pinned 210 or 220 carries into the total: 5000 +
    // 1000000.60 = 1005000.60.
    fig.Derive(Key("200", c), fig.Get(Key("210", c)) + fig.Get(Key("220", c)));
  }

  // Accruals: base × rate with the rate per mille gives billionths.
  const int rate = RatePerMille(year, code);
  // The 128-bit product keeps large bases from overflowing; amounts already in millionths need a
  // factor of 1000 to match its scale.
  const auto nano = [&](Micro m) { return static_cast<__int128>(m) * rate; };
  const auto inNano = [](Micro m) { return static_cast<__int128>(m) * 1000; };
  const Micro b3 = fig.Get(Key(b, 3)), b4 = fig.Get(Key(b, 4)), b5 = fig.Get(Key(b, 5)), b6 = fig.Get(Key(b, 6));
  // Column 3 is the running total and 4 to 6 its last three months, so this is the charge for the
  // time before them: 400000.00 at 140 per mille gives 56000.
  const Micro before = Rnd(nano(b3 - b4 - b5 - b6));
  fig.Derive("110", Rnd(nano(b3)));
  // Each month is the unrounded cumulative charge less the whole roubles already charged, so
  // rounding differences carry forward instead of adding up. With the default base at 140 per
  // mille: 70000.014 - 56000 gives 14000, then 28000 and 42000. The order matters, as 112 and 113
  // read the earlier months back, pinned values included.
  fig.Derive("111", Rnd(nano(b3 - b5 - b6) - inNano(before)));
  fig.Derive("112", Rnd(nano(b3 - b6) - inNano(before) - inNano(fig.Get("111"))));
  fig.Derive("113", Rnd(nano(b3) - inNano(before) - inNano(fig.Get("111") + fig.Get("112"))));
  fig.Derive("114", fig.Get("111") + fig.Get("112") + fig.Get("113"));

  // Settlement: the opening balance (none in 2010) and the charge, everything accrued paid.
  fig.Derive("100", year == "2010" ? std::string("0") : std::string("1500"));
  if (flight) fig.Derive("120", std::string("250"));
  fig.Derive("130", fig.Get("100") + fig.Get("110") + fig.Get("120"));
  fig.Derive("140", fig.Get("110"));
  for (const char* month : {"1", "2", "3"}) fig.Derive(std::string("14") + month, fig.Get(std::string("11") + month));
  if (flight) fig.Derive("144", fig.Get("141") + fig.Get("142") + fig.Get("143"));
  // With payments equal to accruals, the opening balance and any additional charge remain: 1500 +
  // 250 = 1750 for a 2011 flight crew report.
  fig.Derive("150", fig.Get("130") - fig.Get("140"));

  if (!flight) return;
  fig.Derive("510", std::string("500"));
  fig.Derive("520", std::string("200"));
  fig.Derive("530", fig.Get("510") - fig.Get("520"));
}

std::string Rv3Report::Sections() const {
  const bool flight = kind == Kind::FlightCrew;
  const auto line = [&](const char* element, const std::string& key) {
    // An empty figure drops the amount and its enclosing element together.
    return Fig(element, Fig("СуммаВзноса", fig.Text(key)));
  };
  const auto months = [&](const std::string& first) {
    return line("ВсегоСначалаРасчетногоПериода", first + "0") + line("ПоследниеТриМесяца1", first + "1") +
           line("ПоследниеТриМесяца2", first + "2") + line("ПоследниеТриМесяца3", first + "3") +
           (flight ? line("ПоследниеТриМесяцаИтого", first + "4") : std::string());
  };
  const auto sums = [&](const std::string& row) {
    std::string s;
    for (int c = 3; c <= 6; ++c) s += Fig(kSumColumns[c - 3], fig.Text(Key(row, c)));
    return s;
  };

  std::string x;
  if (section1) {
    std::string s = line("ОстатокВзносовНаНачалоРасчетногоПериода", "100") +
                    Fig("НачисленоСначалаРасчетногоПериода", months("11"));
    if (flight)
      s += line("ДоначисленоСначалаРасчетногоПериода", "120") + line("ВсегоКуплате", "130");
    else
      s += line("ИтогоПоследниеТриМесяца", "114") + line("ВсегоКуплатеСначалаРасчетногоПериода", "130");
    s += Fig("УплаченоСначалаРасчетногоПериода", months("14")) +
         line("ОстатокВзносовНаКонецРасчетногоПериода", "150");
    x += El("РасчетПоНачисленнымИуплаченнымВзносам", s);
  }
  if (baseSection && flight) x += El("РасчетБазыДляНачисленияВзносовПоДополнительномуТарифу", sums("200"));
  if (baseSection && !flight)
    x += El("РасчетБазыДляНачисленияВзносовНаДополнительноеСоциальноеОбеспечение",
            Fig("СуммаВыплатИиныхВознагражденийНачисленных", sums("200")) +
                Fig("СуммыНеПодлежащиеОбложениюСтраховымиВзносами", sums("210")) +
                Fig("БазаДляНачисленияВзносов", sums("220")));
  if (debt && flight)
    x += El("СведенияОзадолженностиПоВзносамПоДополнительномуТарифуПоСостояниюНа31.12.2009",
            line("ОстатокЗадолженностиНаНачалоРасчетногоПериода", "510") +
                line("УплаченоВотчетномПериоде", "520") +
                line("ОстатокЗадолженностиНаКонецРасчетногоПериода", "530"));
  return x;
}

std::string Rv3Report::Root() const {
  const bool flight = kind == Kind::FlightCrew;
  std::string x = El("РегистрационныйНомерЗЮК", rsv2::kRegnum) + Fig("НаименованиеОрганизации", organisation);
  if (!payer[0].empty())
    x += El("ФИОплательщика", El("Фамилия", payer[0]) + El("Имя", payer[1]) + Fig("Отчество", payer[2]));
  // The address is inserted as it stands, without an element around it here.
  x += rsv2::kAddress + El("КалендарныйГод", year) + El(flight ? "КодУстановленногоТарифа" : "КодТарифа", code);
  return El(flight ? "РАСЧЕТ_ПО_ВЗНОСАМ_ПО_ДОПОЛНИТЕЛЬНОМУ_ТАРИФУ_ЛЭВС"
                   : "РАСЧЕТ_ПО_ВЗНОСАМ_НА_ДОПОЛНИТЕЛЬНОЕ_СОЦИАЛЬНОЕ_ОБЕСПЕЧЕНИЕ",
            x + Sections() + tail);
}

}  // namespace rovlak::test::rv3
