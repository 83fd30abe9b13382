#include "tests/calc/Rsv2012Report.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "platform/text/text.h"

namespace rovlak::test {
namespace {

constexpr const char* kOps = "НаОбязательноеПенсионноеСтрахование/";
constexpr const char* kOms = "НаОбязательноеМедицинскоеСтрахование/";

struct RowName {
  const char* line;
  const char* block;
  const char* name2013;
  const char* name2012;  // nullptr: the 2012 format has no such row
  bool headcount;
};

// In schema order.
constexpr RowName kRows[] = {
    {"201", kOps, "ВыплатыИвознаграждения_1966старше", "ВыплатыИвознаграждения_1966старше", false},
    {"202", kOps, "ВыплатыИвознаграждения_1967моложе", "ВыплатыИвознаграждения_1967моложе", false},
    {"203", kOps, "ВыплатыИвознаграждения_ВременноИГ", "ВыплатыИвознаграждения_ВременноИГ", false},
    {"211", kOps, "НеПодлежащиеОбложению_1966старше", "НеПодлежащиеОбложению_1966старше", false},
    {"212", kOps, "НеПодлежащиеОбложению_1967моложе", "НеПодлежащиеОбложению_1967моложе", false},
    {"213", kOps, "НеПодлежащиеОбложению_ВременноИГ", "НеПодлежащиеОбложению_ВременноИГ", false},
    {"221", kOps, "СуммаРасходовПринимаемыхКвычету_1966старше", "СуммаРасходовПринимаемыхКвычету_1966старше", false},
    {"222", kOps, "СуммаРасходовПринимаемыхКвычету_1967моложе", "СуммаРасходовПринимаемыхКвычету_1967моложе", false},
    {"223", kOps, "СуммаРасходовПринимаемыхКвычету_ВременноИГ", "СуммаРасходовПринимаемыхКвычету_ВременноИГ", false},
    {"231", kOps, "ПревышающиеПредельнуюВеличинуБазы_1966старше", "ПревышающиеПредельнуюВеличинуБазы_1966старше", false},
    {"232", kOps, "ПревышающиеПредельнуюВеличинуБазы_1967моложе", "ПревышающиеПредельнуюВеличинуБазы_1967моложе", false},
    {"233", kOps, "ПревышающиеПредельнуюВеличинуБазы_ВременноИГ", "ПревышающиеПредельнуюВеличинуБазы_ВременноИГ", false},
    {"240", kOps, "БазаДляНачисленияСтраховыхВзносовНаОПСстраховая", "БазаДляНачисленияСтраховыхВзносовНаОПС_1966старше", false},
    {"241", kOps, "БазаДляНачисленияСтраховыхВзносовНаОПСнакопительная", "БазаДляНачисленияСтраховыхВзносовНаОПС_1967моложе", false},
    {"250", kOps, "НачисленоНаОПСстраховая", "НачисленоНаОПСстраховая", false},
    {"251", kOps, "НачисленоНаОПСнакопительная", "НачисленоНаОПСнакопительная", false},
    {"252", kOps, "НачисленоНаОПСсСуммПревышающих", "НачисленоНаОПСсСуммПревышающих", false},
    {"260", kOps, "КоличествоФЛпоТарифу", "КоличествоФЛпоКоторымБазаПревысилаПредел", true},
    {"261", kOps, "КоличествоФЛпоКоторымБазаПревысилаПредел", nullptr, true},
    {"271", kOms, "СуммаВыплатИвознаграждений", "СуммаВыплатИвознаграждений", false},
    {"272", kOms, "НеПодлежащиеОбложению", "НеПодлежащиеОбложению", false},
    {"273", kOms, "СуммаРасходовПринимаемыхКвычету", "СуммаРасходовПринимаемыхКвычету", false},
    {"274", kOms, "ПревышающиеПредельнуюВеличинуБазы", "ПревышающиеПредельнуюВеличинуБазы", false},
    {"275", kOms, "БазаДляНачисленияСтраховыхВзносовНаОМС", "БазаДляНачисленияСтраховыхВзносовНаОМС", false},
    {"276", kOms, "НачисленоНаОМС", "НачисленоНаОМС", false},
};

// The rows of subsections 2.2 and 2.3 in schema order; the last is a headcount.
constexpr const char* kAdditionalRows[] = {
    "СуммаВыплатИвознаграждений/РасчетСумм", "НеПодлежащиеОбложению/РасчетСумм",
    "СуммаРасходовПринимаемыхКвычету/РасчетСумм", "БазаДляНачисленияСтраховыхВзносовПоДопТарифу/РасчетСумм",
    "НачисленоПоДопТарифу/РасчетСумм", "КоличествоФЛПоКоторымСВначисленыПоДопТарифу"};

std::string Replace(std::string s, const std::string& year) { return text::ReplaceAll(s, "{Y}", year); }

// Section-1 lines: the element path with {Y} for the year.
const std::map<std::string, std::string>& Section1Paths(int year) {
  static const auto make = [](int y) {
    const std::string accrued = "НачисленоСначалаРасчетногоПериода{Y}/";
    const std::string paid = "УплаченоСначалаРасчетногоПериода{Y}/";
    std::map<std::string, std::string> m = {
        {"100", "ОстатокЗадолженностиНаНачалоРасчетногоПериода{Y}"},
        {"110", accrued + "ВсегоСначалаРасчетногоПериода{Y}"},
        {"111", accrued + "ПоследниеТриМесяца1с{Y}"},
        {"112", accrued + "ПоследниеТриМесяца2с{Y}"},
        {"113", accrued + "ПоследниеТриМесяца3с{Y}"},
        {"114", accrued + "ПоследниеТриМесяцаИтого{Y}"},
        {"120", y == 2013 ? "ДоначисленоСначалаРасчетногоПериода{Y}/ВсегоСначалаРасчетногоПериода{Y}"
                          : "ДоначисленоСначалаРасчетногоПериода{Y}"},
        {"130", "ВсегоКуплате{Y}"},
        {"140", paid + "ВсегоСначалаРасчетногоПериода{Y}"},
        {"141", paid + "ПоследниеТриМесяца1с{Y}"},
        {"142", paid + "ПоследниеТриМесяца2с{Y}"},
        {"143", paid + "ПоследниеТриМесяца3с{Y}"},
        {"144", paid + "ПоследниеТриМесяцаИтого{Y}"},
        {"145", "ВтомЧислеЗаПредыдущиеРасчетныеПериоды{Y}"},
        {"150", "ОстатокЗадолженностиНаКонецРасчетногоПериода{Y}"},
    };
    if (y == 2013) m["121"] = "ДоначисленоСначалаРасчетногоПериода{Y}/СсуммПревышающихПредельнуюВеличинуБазы";
    for (auto& [line, path] : m) path = "Раздел1РасчетПоНачисленнымУплаченным/" + Replace(path, std::to_string(y));
    return m;
  };
  static const auto m2012 = make(2012);
  static const auto m2013 = make(2013);
  return year == 2012 ? m2012 : m2013;
}

// In schema order.
constexpr const char* kSection1Order[] = {"100", "110", "111", "112", "113", "114", "120", "121",
                                          "130", "140", "141", "142", "143", "144", "145", "150"};

std::vector<const char*> Section1Columns(int year) {
  if (year == 2012) return {"ОПСстраховаяЧасть", "ОПСнакопительнаяЧасть", "СтраховыеВзносыОМС"};
  return {"ОПСстраховаяЧасть", "ОПСнакопительнаяЧасть", "ОПСстраховаяЧастьПоДопТар1", "ОПСстраховаяЧастьПоДопТар2",
          "СтраховыеВзносыОМС"};
}

}  // namespace

const char* Rsv2012Report::SumColumn(int column) { return kSumColumns[column - 3]; }
const char* Rsv2012Report::HeadcountColumn(int column) { return kHeadcountColumns[column - 3]; }

std::string Rsv2012Report::Root() const {
  return "ПачкаВходящихДокументов/РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_СВ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ_"
         "НАЧИНАЯ_С_" + std::to_string(year) + "_ГОДА";
}

std::string Rsv2012Report::Subsection(std::size_t index) const {
  const std::string position = "[" + std::to_string(index + 1) + "]";
  return year == 2012 ? Root() + "/Раздел2РасчетПоТарифу" + position
                      : Root() + "/Раздел2РасчетПоТарифуДопТарифу/Раздел2_1_РасчетСВпоТарифу" + position;
}

std::string Rsv2012Report::Row(std::size_t index, const std::string& line) const {
  for (const RowName& r : kRows) {
    if (line != r.line) continue;
    const char* name = year == 2012 ? r.name2012 : r.name2013;
    if (!name) break;
    return Subsection(index) + "/" + r.block + name + (r.headcount ? "" : "/РасчетСумм");
  }
  throw std::invalid_argument("no row " + line);
}

std::string Rsv2012Report::Section1(const std::string& line) const {
  return Root() + "/" + Section1Paths(year).at(line);
}

TariffRates Rsv2012Report::RatesOf(const Rsv2012Subsection& s) const {
  if (s.rates) return *s.rates;
  if (s.code == "01" || s.code == "52" || s.code == "53") return {22, 16, 6, 5.1};
  if (s.code == "03") return year == 2012 ? TariffRates{16, 10, 6, 2.3} : TariffRates{21, 15, 6, 3.7};
  if (s.code == "06") return {8, 2, 6, 4};
  throw std::invalid_argument("no rates for tariff code " + s.code);
}

XmlTree Rsv2012Report::Build() const {
  XmlTree t("ФайлЗЮК");
  t.Set("ИмяФайла", kFileName);
  const std::string root = Root() + "/";
  const std::string y = std::to_string(year);
  const std::pair<const char*, std::string> title[] = {
      {"РегистрационныйНомерЗЮК", "077-001-000001"},
      {"НомерКорректировки", "000"},
      {"КодОтчетногоПериода", period},
      {"КалендарныйГод", y},
      {"НаименованиеОрганизации", "ООО РОМАШКА"},
      {"ИНН", "7701000000"},
      {"КПП", "770101001"},
      {"КодПоОКВЭД", "62.01"},
      {"Телефон", "8(495)1234567"},
      {"КоличествоЗЛ", "10"},
      {"СреднесписочнаяЧисленность", "10"},
  };
  for (const auto& [element, value] : title) t.Set(root + element, value);
  for (const auto& [element, value] : RegistrationAddress()) t.Set(root + "АдресРегистрации/" + element, value);

  // The figures of section 2, by subsection and line, and their totals.
  std::vector<std::map<std::string, Columns4>> values;
  std::map<std::string, Columns4> totals;
  for (const Rsv2012Subsection& s : subsections) {
    const TariffRates r = RatesOf(s);
    std::map<std::string, Columns4> v;
    v["201"] = s.base240;
    v["202"] = s.base241;
    v["240"] = s.base240;
    v["241"] = s.base241;
    v["250"] = Plus(Accrual(s.base240, r.pension), Accrual(s.base241, r.insurance));
    v["251"] = Accrual(s.base241, r.funded);
    v["260"] = s.persons;
    v["271"] = Plus(s.base240, s.base241);
    v["275"] = v["271"];
    v["276"] = Accrual(v["275"], r.medical);
    for (const auto& [line, figures] : v) totals[line] = Plus(totals[line], figures);
    values.push_back(std::move(v));
  }
  // Subsections 2.2 and 2.3: lines 280 to 285 and 290 to 295.
  std::map<std::string, Columns4> additional;
  const std::pair<int, const std::optional<Rsv2012AdditionalTariff>*> parts[] = {{1, &tariff22}, {2, &tariff23}};
  for (const auto& [part, tariff] : parts) {
    if (!*tariff || year != 2013) continue;
    const std::string first = part == 1 ? "28" : "29";
    const Columns4& base = (*tariff)->base;
    additional[first + "0"] = base;
    additional[first + "1"] = Columns4{};
    additional[first + "2"] = Columns4{};
    additional[first + "3"] = base;
    additional[first + "4"] = Accrual(base, part == 1 ? 4 : 2);
    additional[first + "5"] = (*tariff)->persons;
    totals[first + "4"] = additional[first + "4"];
  }

  // Section 1 from section 2: accrued in the period (110) and each month (111 to 113), all paid.
  const std::vector<const char*> columns = Section1Columns(year);
  std::vector<std::string> sources = {"250", "251"};
  if (year == 2013) sources.insert(sources.end(), {"284", "294"});
  sources.push_back("276");
  std::map<std::string, std::vector<double>> s1;
  for (const char* line : kSection1Order) s1[line] = std::vector<double>(columns.size());
  for (std::size_t k = 0; k < columns.size(); ++k) {
    for (int m = 0; m < 4; ++m) {
      double accrued = totals[sources[k]][m];
      if (k == 0) accrued = Kopecks(accrued + totals["252"][m]);
      s1[m == 0 ? "110" : std::to_string(110 + m)][k] = accrued;
    }
    s1["114"][k] = Kopecks(s1["111"][k] + s1["112"][k] + s1["113"][k]);
    s1["130"][k] = Kopecks(s1["100"][k] + s1["110"][k] + s1["120"][k]);
    for (const char* l : {"0", "1", "2", "3", "4"}) s1[std::string("14") + l][k] = s1[std::string("11") + l][k];
    s1["150"][k] = Kopecks(s1["130"][k] - s1["140"][k]);
  }
  for (const char* line : kSection1Order) {
    if (!Section1Paths(year).count(line)) continue;
    for (std::size_t k = 0; k < columns.size(); ++k)
      t.Set(Section1(line) + "/" + columns[k], Amount(s1[line][k]));
  }
  bool needs34 = false;
  for (std::size_t i = 0; i < subsections.size(); ++i) {
    needs34 |= subsections[i].code == "06";
    t.Set(Subsection(i) + "/КодТарифа", subsections[i].code);
    for (const RowName& row : kRows) {
      if (year == 2012 && !row.name2012) continue;
      const auto found = values[i].find(row.line);
      const Columns4 figures = found == values[i].end() ? Columns4{} : found->second;
      for (int c = 3; c <= 6; ++c)
        t.Set(Row(i, row.line) + "/" + (row.headcount ? HeadcountColumn(c) : SumColumn(c)), Amount(figures[c - 3]));
    }
  }
  for (int part : {1, 2}) {
    const std::string first = part == 1 ? "28" : "29";
    if (!additional.count(first + "0")) continue;
    for (int row = 0; row < 6; ++row) {
      const std::string line = first + std::to_string(row);
      for (int c = 3; c <= 6; ++c) {
        t.Set(AdditionalTariff(part) + "/" + kAdditionalRows[row] + "/" + (row == 5 ? HeadcountColumn(c) : SumColumn(c)),
              Amount(additional[line][c - 3]));
      }
    }
  }

  if (needs34) {
    const std::string it = Root() + "/Раздел3РасчетНаПравоПримененияПониженногоТарифа/Раздел3_4_ДляОрганизацийИТ/";
    for (const char* period : {"ПоПредшествующему", "ПоТекущему"}) {
      t.Set(it + "СуммаДоходовПоНКвсего/СуммаДохода" + period, "1000000");
      t.Set(it + "СуммаДоходовИТизНих/СуммаДохода" + period, "950000");
      t.Set(it + "ДоляДоходовИТ/ДоляДохода" + period, "95");
    }
  }
  return t;
}

std::string Rsv2012Report::AdditionalTariff(int part) const {
  return Root() + "/Раздел2РасчетПоТарифуДопТарифу/" +
         (part == 1 ? "Раздел2_2_РасчетСВпоДопТарифуЧ_1" : "Раздел2_3_РасчетСВпоДопТарифуЧ_2");
}

std::string Rsv2012Report::FileBytes(const XmlTree& tree) {
  return CalcFileBytes(tree);
}

}  // namespace rovlak::test
