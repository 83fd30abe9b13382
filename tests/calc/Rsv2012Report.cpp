#include "tests/calc/Rsv2012Report.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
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
  if (s.code == "01" || s.code == "52" || s.code == "53" || s.code == "14") return {22, 16, 6, 5.1};
  if (s.code == "03") return year == 2012 ? TariffRates{16, 10, 6, 2.3} : TariffRates{21, 15, 6, 3.7};
  if (s.code == "06") return {8, 2, 6, 4};
  if (s.code == "07" || s.code == "12") return {20, 14, 6, 0};
  if (s.code == "09") return year == 2012 ? TariffRates{20.8, 14.8, 6, 3.3} : TariffRates{21.6, 15.6, 6, 3.5};
  throw std::invalid_argument("no rates for tariff code " + s.code);
}

namespace {

using Figures = std::map<std::string, Columns4>;

// The subsection's figures by line, all derived from its bases.
Figures Derive(const Rsv2012Subsection& s, const TariffRates& r) {
  Figures v;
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
  return v;
}

// Section 1 from section 2: accrued in the period (110) and each month (111 to 113), all of it paid.
// The two period rows of section 4, by the year's total-row columns.
// Section 4 by the year's total-row columns: two period rows and their total.
struct Section4Figures {
  std::vector<const char*> elements;
  std::vector<std::string> keys;
  std::vector<double> rows[2];
  std::map<std::string, double> total;
};
Section4Figures Section4Of(int year) {
  Section4Figures f;
  if (year == 2013) {
    f.elements = {"ОПСстраховаяЧасть", "ОПСстраховаяЧастьСвышеПределаБазы", "ОПСнакопительнаяЧасть",
                  "ОПСстраховаяЧастьПоДопТар1", "ОПСстраховаяЧастьПоДопТар2", "СтраховыеВзносыОМС"};
    f.keys = {"5", "6", "7", "8", "9", "10"};
    f.rows[0] = {1000, 100, 300, 0, 0, 200};
    f.rows[1] = {500, 0, 150, 0, 0, 100};
  } else {
    f.elements = {"ОПСстраховаяЧасть", "ОПСнакопительнаяЧасть", "СтраховыеВзносыОМС"};
    f.keys = {"4", "5", "6"};
    f.rows[0] = {1000, 300, 200};
    f.rows[1] = {500, 150, 100};
  }
  for (std::size_t i = 0; i < f.keys.size(); ++i) f.total[f.keys[i]] = Kopecks(f.rows[0][i] + f.rows[1][i]);
  return f;
}

std::map<std::string, std::vector<double>> Section1Figures(int year, Figures& totals,
                                                           const std::map<std::string, double>& section4) {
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
    const std::string total4 = year == 2013 ? std::vector<std::string>{"5", "7", "8", "9", "10"}[k] : std::to_string(k + 4);
    if (section4.count(total4)) s1["120"][k] = section4.at(total4);
    if (k == 0 && section4.count("6") && year == 2013) s1["121"][k] = section4.at("6");
    s1["130"][k] = Kopecks(s1["100"][k] + s1["110"][k] + s1["120"][k]);
    for (const char* l : {"0", "1", "2", "3", "4"}) s1[std::string("14") + l][k] = s1[std::string("11") + l][k];
    s1["150"][k] = Kopecks(s1["130"][k] - s1["140"][k]);
  }
  return s1;
}

void SetColumns(XmlTree& t, const std::string& row, bool headcount, const Columns4& figures) {
  for (int c = 3; c <= 6; ++c)
    t.Set(row + "/" + (headcount ? kHeadcountColumns[c - 3] : kSumColumns[c - 3]), Amount(figures[c - 3]));
}

// The two periods of an income-share line of section 3: preceding and current.
void SetPeriods(XmlTree& t, const std::string& line, const char* element, const char* value) {
  for (const char* period : {"ПоПредшествующему", "ПоТекущему"}) t.Set(line + "/" + element + period, value);
}

}  // namespace

void Rsv2012Report::WriteSection3(XmlTree& t, const std::vector<Figures>& values) const {
  bool needs[9] = {};  // by subsection 3.1 to 3.8
  for (const Rsv2012Subsection& s : subsections) {
    if (s.code == "03") needs[1] = true;
    if (s.code == "06") needs[4] = true;
    if (s.code == "09") needs[5] = true;
    if (s.code == "07") needs[6] = true;
    if (s.code == "12") needs[7] = true;
    if (s.code == "14") needs[8] = true;
  }
  if (everySection3) std::fill(std::begin(needs), std::end(needs), true);
  // Lines 201 to 203 of the last tariff-03 subsection: the payments of the disabled workers.
  const Figures* disabled = nullptr;
  for (std::size_t i = 0; i < subsections.size(); ++i)
    if (subsections[i].code == "03") disabled = &values[i];
  const std::string s3 = Root() + "/Раздел3РасчетНаПравоПримененияПониженногоТарифа/";
  if (needs[1] && disabled) {
    const std::string s31 = s3 + (year == 2012 ? "Раздел3_1_СведенияДляПримененияПониженногоТарифа_ФЛ_Инвалиду/"
                                               : "Раздел3_1_СведенияДляПримененияПониженногоТарифа/");
    // The payments in kopecks, shared out evenly; the last worker takes what remains.
    const Columns4 paid = Plus(disabled->at("201"), disabled->at("202"));
    const int n = std::max(disabledWorkers, 1);
    for (int w = 1; w <= n; ++w) {
      Columns4 pay{};
      for (int c = 0; c < 4; ++c) {
        const long long kopecks = std::llround(paid[c] * 100);
        pay[c] = static_cast<double>(w < n ? kopecks / n : kopecks - kopecks / n * (n - 1)) / 100;
      }
      XmlTree worker("СведенияОработникеИнвалиде");
      SetColumns(worker, "СуммыВыплатИвознаграждений", false, pay);
      const int certificates = year == 2012 ? 1 : w % 3 + 1;
      for (int j = 1; j <= certificates; ++j) {
        const std::string certificate = year == 2012 ? "" : "СведенияИзСправки[" + std::to_string(j) + "]/";
        worker.Set(certificate + "ДатаВыдачиСправки", "01.0" + std::to_string(j) + ".2010");
        worker.Set(certificate + "ДатаОкончанияДействия", "31.12.2030");
      }
      t.Append(s31.substr(0, s31.size() - 1), worker);
    }
    SetColumns(t, s31 + "ИтогоВыплат", false, Plus(disabled->at("201"), disabled->at("202")));
  }
  if (needs[2]) {
    const std::string s32 = s3 + "Раздел3_2_ДляОбщественныхОрганизацийИнвалидов/";
    SetColumns(t, s32 + "ЧисленностьЧленовОрганизации", true, {100, 100, 100, 100});
    SetColumns(t, s32 + "ЧисленностьИнвалидов", true, {85, 85, 85, 85});
    for (int c = 3; c <= 6; ++c) t.Set(s32 + "УдельныйВесЧисленности/" + kShareColumns[c - 3], "85");
  }
  if (needs[3]) {
    const std::string s33 = s3 + "Раздел3_3_ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов/";
    SetColumns(t, s33 + "СреднесписочнаяЧисленность", true, {100, 100, 100, 100});
    SetColumns(t, s33 + "СреднесписочнаяЧисленностьИнвалидов", true, {60, 60, 60, 60});
    for (int c = 3; c <= 6; ++c) t.Set(s33 + "УдельныйВесЧисленности/" + kShareColumns[c - 3], "60");
    const Columns4 payroll = disabled ? Plus(disabled->at("201"), disabled->at("202")) : Columns4{300000, 100000, 100000, 100000};
    Columns4 disabledPay{};
    for (int i = 0; i < 4; ++i) disabledPay[i] = Kopecks(payroll[i] * 0.3);
    SetColumns(t, s33 + "ФондОплатыТруда/РасчетСумм", false, payroll);
    SetColumns(t, s33 + "ЗарплатаИнвалидов/РасчетСумм", false, disabledPay);
    for (int c = 3; c <= 6; ++c) t.Set(s33 + "УдельныйВесЗарплатыИнвалидов/" + kShareColumns[c - 3], "30");
  }
  if (needs[4]) {
    const std::string s34 = s3 + "Раздел3_4_ДляОрганизацийИТ/";
    SetPeriods(t, s34 + "СуммаДоходовПоНКвсего", "СуммаДохода", "1000000");
    SetPeriods(t, s34 + "СуммаДоходовИТизНих", "СуммаДохода", "950000");
    SetPeriods(t, s34 + "ДоляДоходовИТ", "ДоляДохода", "95");
  }
  if (needs[5]) {
    const std::string s35 = s3 + "Раздел3_5_ДляОрганизацийСМИ/";
    const char* rows[][3] = {{"92.20", "600", "60"}, {"01.11", "400", "40"}};
    for (int r = 0; r < 2; ++r) {
      const std::string row = s35 + "СведенияПоВидуДеятельности[" + std::to_string(r + 1) + "]/";
      t.Set(row + "КодПоОКВЭД", rows[r][0]);
      t.Set(row + "ДоходыПоВидуЭД", rows[r][1]);
      t.Set(row + "ДоляДохода", rows[r][2]);
    }
    t.Set(s35 + "ИтогоПоВсемВидамДеятельности", "1000");
  }
  if (needs[6]) {
    const std::string s36 = s3 + "Раздел3_6_ДляОрганизацийПрименяющихУСН/";
    t.Set(s36 + "СуммаДоходаПоСтатье346_15НКвсего/СуммаДохода", "1000");
    t.Set(s36 + "СуммаДоходаПоСтатье58ИзНих/СуммаДохода", "800");
    t.Set(s36 + "ДоляДоходаПоСтатье58/ДоляДохода", "80");
  }
  if (needs[7]) {
    const std::string s37 = s3 + "Раздел3_7_ДляНекоммерческихОрганизацийПрименяющихУСН/";
    SetPeriods(t, s37 + "СуммаДоходовВсего", "СуммаДохода", "1000");
    SetPeriods(t, s37 + "СуммаДоходовВвидеЦелевыхПоступлений", "СуммаДохода", "500");
    SetPeriods(t, s37 + "СуммаДоходовВвидеГрантов", "СуммаДохода", "200");
    SetPeriods(t, s37 + "СуммаДоходовОтОсуществленияОпределенныхВЭД", "СуммаДохода", "100");
    SetPeriods(t, s37 + "ДоляДоходов", "ДоляДохода", "80");
  }
  if (needs[8]) {
    const std::string s38 = s3 + "Раздел3_8_ДляОрганизацийОказывающихИнжиниринговыеУслуги/";
    SetPeriods(t, s38 + "СуммаДоходовПоНКвсего", "СуммаДохода", "1000");
    SetPeriods(t, s38 + "СуммаДоходовОтИнжинирингаИзНих", "СуммаДохода", "950");
    SetPeriods(t, s38 + "ДоляДоходовИнжиниринг", "ДоляДохода", "95");
  }
}

XmlTree Rsv2012Report::Build() const {
  XmlTree t("ФайлЗЮК");
  t.Set("ИмяФайла", kFileName);
  const std::string root = Root() + "/";
  const std::pair<const char*, std::string> title[] = {
      {"РегистрационныйНомерЗЮК", "077-001-000001"},
      {"НомерКорректировки", "000"},
      {"КодОтчетногоПериода", period},
      {"КалендарныйГод", std::to_string(year)},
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
  std::vector<Figures> values;
  Figures totals;
  for (const Rsv2012Subsection& s : subsections) {
    values.push_back(Derive(s, RatesOf(s)));
    for (const auto& [line, figures] : values.back()) totals[line] = Plus(totals[line], figures);
  }
  // Subsections 2.2 and 2.3: lines 280 to 285 and 290 to 295.
  Figures additional;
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

  const std::vector<const char*> columns = Section1Columns(year);
  const Section4Figures s4 = Section4Of(year);
  auto s1 = Section1Figures(year, totals, section4 ? s4.total : std::map<std::string, double>{});
  for (const char* line : kSection1Order) {
    if (!Section1Paths(year).count(line)) continue;
    for (std::size_t k = 0; k < columns.size(); ++k) t.Set(Section1(line) + "/" + columns[k], Amount(s1[line][k]));
  }
  for (std::size_t i = 0; i < subsections.size(); ++i) {
    t.Set(Subsection(i) + "/КодТарифа", subsections[i].code);
    for (const RowName& row : kRows) {
      if (year == 2012 && !row.name2012) continue;
      const auto found = values[i].find(row.line);
      SetColumns(t, Row(i, row.line), row.headcount, found == values[i].end() ? Columns4{} : found->second);
    }
  }
  for (int part : {1, 2}) {
    const std::string first = part == 1 ? "28" : "29";
    if (!additional.count(first + "0")) continue;
    for (int row = 0; row < 6; ++row)
      SetColumns(t, AdditionalTariff(part) + "/" + kAdditionalRows[row], row == 5, additional[first + std::to_string(row)]);
  }
  WriteSection3(t, values);

  if (section4) {
    const std::string s4path = Root() + "/Раздел4СуммыДоначисленныхСтраховыхВзносов/";
    for (int r = 0; r < 2; ++r) {
      const std::string row = s4path + "СуммаДоначисленныхВзносовЗаПериод[" + std::to_string(r + 1) +
                              "]/СуммаДоначисленныхСтраховыхВзносов/";
      for (std::size_t i = 0; i < s4.elements.size(); ++i) t.Set(row + s4.elements[i], Amount(s4.rows[r][i]));
    }
    for (std::size_t i = 0; i < s4.elements.size(); ++i)
      t.Set(s4path + "ИтогоДоначислено/" + s4.elements[i], Amount(s4.total.at(s4.keys[i])));
  }
  if (students > 0) {
    const std::string s5 = Root() + "/Раздел5СведенияОВыплатахВпользуОбучающихся";
    const Columns4 each{3000, 1000, 1000, 1000};
    Columns4 total{};
    for (int i = 0; i < 4; ++i) total[i] = Kopecks(each[i] * students);
    SetColumns(t, s5 + "/ИтогоВыплат", false, total);
    XmlTree student("СведенияОбОбучающемся");
    SetColumns(student, "СуммыВыплатИвознаграждений", false, each);
    for (int n = 0; n < students; ++n) t.Append(s5, student);
  }
  return t;
}

std::string Rsv2012Report::AdditionalTariff(int which) const {
  return Root() + "/Раздел2РасчетПоТарифуДопТарифу/" +
         (which == 1 ? "Раздел2_2_РасчетСВпоДопТарифуЧ_1" : "Раздел2_3_РасчетСВпоДопТарифуЧ_2");
}

std::string Rsv2012Report::FileBytes(const XmlTree& tree) {
  return CalcFileBytes(tree);
}

}  // namespace rovlak::test
