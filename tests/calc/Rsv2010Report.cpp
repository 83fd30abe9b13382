/*
 * Builds a complete 2010 or 2011 calculation report as an XML tree from a few payment bases, so
 * that its figures agree with each other. Bases and rates give one table for each tariff
 * subsection and each reduced-rate block; the accruals of these tables are added up into section
 * 1, which is why the tables are computed before anything of section 1 is written. The path
 * methods turn printed line numbers into element paths, and Build writes through the same methods,
 * so a test that changes a line reaches the element Build filled.
 */
#include "tests/calc/Rsv2010Report.h"

#include <map>
#include <stdexcept>

namespace rovlak::test {
namespace {

constexpr const char* kFullRoot = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ";
// The order of these four parts is shared with kAccrualRows and Table::accruals: one index k
// selects the same contribution in each, so they must be reordered together.
constexpr const char* kSection1Columns[] = {"ОПСстраховаяЧасть", "ОПСнакопительнаяЧасть", "СтраховыеВзносыФФОМС",
                                            "СтраховыеВзносыТФОМС"};

// `line` holds only the last two digits; Row puts "2" before them and Section3Row puts "3", so
// "20" serves both 220 and 320.
struct RowName {
  const char* line;
  const char* path;
};

// Section 2 and the disabled workers' table of section 3, in schema order (suffixes of line 2xx/3xx).
constexpr RowName kTableRows[] = {
    {"00", "ВыплатыИвознаграждения_Всего"},
    {"01", "ВыплатыИвознаграждения_1966старше"},
    {"02", "ВыплатыИвознаграждения_1967моложе"},
    {"10", "НеПодлежащиеОбложениюПоЧ1Ч2Ст9_Всего"},
    {"11", "НеПодлежащиеОбложениюПоЧ1Ч2Ст9_1966старше"},
    {"12", "НеПодлежащиеОбложениюПоЧ1Ч2Ст9_1967моложе"},
    {"14", "НеПодлежащиеОбложениюПоП1Ч3Ст9_1966старше"},
    {"15", "НеПодлежащиеОбложениюПоП1Ч3Ст9_1967моложе"},
    {"16", "НеПодлежащиеОбложениюПоСт8_Всего"},
    {"17", "НеПодлежащиеОбложениюПоСт8_1966старше"},
    {"18", "НеПодлежащиеОбложениюПоСт8_1967моложе"},
    {"20", "БазаДляНачисленияСтраховыхВзносовНаОПС_1966старше"},
    {"21", "БазаДляНачисленияСтраховыхВзносовНаОПС_1967моложе"},
    {"30", "БазаДляНачисленияСтраховыхВзносовНаОМС"},
};
constexpr const char* kAccrualRows[] = {"НачисленоНаОПСстраховая", "НачисленоНаОПСнакопительная", "НачисленоФФОМС",
                                        "НачисленоТФОМС"};
// The ЕНВД table: lines 350 to 380 by the suffix of the same row in the table above (it has no
// lines 314 and 315).
struct EnvdRow {
  // The full line number, unlike RowName::line.
  const char* line;
  // The suffix in kTableRows that supplies both the element path and the figures of this line.
  const char* role;
};
// The pairs are listed because no fixed offset links them: 362 goes with "12" but 363 with "16".
constexpr EnvdRow kEnvdRows[] = {{"350", "00"}, {"351", "01"}, {"352", "02"}, {"360", "10"},
                                 {"361", "11"}, {"362", "12"}, {"363", "16"}, {"364", "17"},
                                 {"365", "18"}, {"370", "20"}, {"371", "21"}, {"380", "30"}};

// Throws for an unknown suffix, so a mistyped role stops the test instead of producing a wrong
// path.
const char* PathOf(const std::string& role) {
  for (const RowName& r : kTableRows)
    if (role == r.line) return r.path;
  throw std::invalid_argument("no row " + role);
}

// Section 1 in schema order.
const std::map<std::string, std::string>& Section1Paths() {
  static const std::map<std::string, std::string> paths = {
      {"100", "ОстатокЗадолженностиНаНачалоРасчетногоПериода"},
      {"110", "НачисленоСначалаРасчетногоПериода/ВсегоСначалаРасчетногоПериода"},
      {"111", "НачисленоСначалаРасчетногоПериода/ПоследниеТриМесяца1"},
      {"112", "НачисленоСначалаРасчетногоПериода/ПоследниеТриМесяца2"},
      {"113", "НачисленоСначалаРасчетногоПериода/ПоследниеТриМесяца3"},
      {"114", "НачисленоСначалаРасчетногоПериода/ПоследниеТриМесяцаИтого"},
      {"120", "ДоначисленоСначалаРасчетногоПериода"},
      {"130", "ВсегоКуплате"},
      {"140", "УплаченоСначалаРасчетногоПериода/ВсегоСначалаРасчетногоПериода"},
      {"141", "УплаченоСначалаРасчетногоПериода/ПоследниеТриМесяца1"},
      {"142", "УплаченоСначалаРасчетногоПериода/ПоследниеТриМесяца2"},
      {"143", "УплаченоСначалаРасчетногоПериода/ПоследниеТриМесяца3"},
      {"144", "УплаченоСначалаРасчетногоПериода/ПоследниеТриМесяцаИтого"},
      {"150", "ОстатокЗадолженностиНаКонецРасчетногоПериода"},
  };
  return paths;
}

// A table's figures: payments of both cohorts, nothing exempt, the bases and the four accruals.
struct Table {
  // `older` and `younger` also serve as the bases, since nothing is exempt.
  Columns4 payments, older, younger;
  // Indexed by contribution first, then by column.
  std::array<Columns4, 4> accruals;
};

// The older cohort pays at the pension rate; the younger one splits between insurance and funded.
// With rates of 20, 14, 6, 1.1 and 2 per cent, 100 for the older and 200 for the younger give 20 +
// 28 = 48 insurance, 12 funded, 3.3 federal and 6 territorial.
Table Figures(const Bases2010& b, const Rates2010& r) {
  Table t{Plus(b.older, b.younger), b.older, b.younger, {}};
  // Filled in a second step because the federal and territorial rows read t.payments.
  t.accruals = {Plus(Accrual(b.older, r.pension), Accrual(b.younger, r.insurance)), Accrual(b.younger, r.funded),
                Accrual(t.payments, r.federal), Accrual(t.payments, r.territorial)};
  return t;
}

// A line's figures under its suffix in a table of lines 2xx or 3xx.
Columns4 TableLine(const Table& t, const std::string& suffix) {
  // The health insurance base, "30", equals all payments because nothing is exempt.
  if (suffix == "00" || suffix == "30") return t.payments;
  if (suffix == "01" || suffix == "20") return t.older;
  if (suffix == "02" || suffix == "21") return t.younger;
  // The remaining suffixes, 10 to 18, are exempt amounts and stay zero. An unknown suffix also
  // ends here, without an exception.
  return {};
}

// Zero figures are written as "0" and not skipped, so the row is present with all four columns.
// Taking the names as an array of exactly four keeps a shorter list from compiling.
void SetRow(XmlTree& tree, const std::string& row, const Columns4& figures, const char* const (&columns)[4]) {
  for (int c = 0; c < 4; ++c) tree.Set(row + "/" + columns[c], Amount(figures[c]));
}

}  // namespace

// Columns are numbered as in the report: 3 is the period and 4 to 6 its months, so the argument
// must lie between 3 and 6. The next three methods count the same way.
const char* Rsv2010Report::SumColumn(int column) { return kSumColumns[column - 3]; }
const char* Rsv2010Report::Section1Column(int column) { return kSection1Columns[column - 3]; }
const char* Rsv2010Report::HeadcountColumn(int column) { return kHeadcountColumns[column - 3]; }
const char* Rsv2010Report::ShareColumn(int column) { return kShareColumns[column - 3]; }

// Ends without a slash; callers add their own separator.
std::string Rsv2010Report::Root() const {
  return std::string("ПачкаВходящихДокументов/") + (shortRoot ? "РСВ1" : kFullRoot);
}

// `index` counts from zero while the path counts from one: index 0 gives "[1]".
std::string Rsv2010Report::Subsection(std::size_t index) const {
  return Root() + "/РасчетСтраховыхВзносовПоУстановленномуТарифу[" + std::to_string(index + 1) + "]";
}

std::string Rsv2010Report::Row(std::size_t index, const std::string& line) const {
  for (const RowName& r : kTableRows)
    if (line == std::string("2") + r.line) return Subsection(index) + "/РасчетПоТарифу/" + r.path + "/РасчетСумм";
  for (int k = 0; k < 4; ++k)
    if (line == "24" + std::to_string(k + 1))
      return Subsection(index) + "/НачисленоСтраховыхВзносовПоТарифу/" + kAccrualRows[k] + "/РасчетСумм";
  throw std::invalid_argument("no section-2 row " + line);
}

// An unknown line makes at() throw std::out_of_range.
std::string Rsv2010Report::Section1(const std::string& line) const {
  return Root() + "/РасчетПоНачисленнымИуплаченнымСтраховымВзносам/" + Section1Paths().at(line);
}

std::string Rsv2010Report::Section3() const { return Root() + "/РасчетСтраховыхВзносовПоПониженномуТарифу"; }

// Three sets of lines meet here without overlap: 300 to 330 for disabled workers, 350 to 380 for
// ЕНВД, and the accruals 341 to 344 and 391 to 394. Line "363" has role "16", so it takes the path
// of 316 but under the ЕНВД block.
std::string Rsv2010Report::Section3Row(const std::string& line) const {
  for (const RowName& r : kTableRows)
    if (line == std::string("3") + r.line) return Section3() + "/РасчетПоВыплатамРаботникамИнвалидам/" + r.path + "/РасчетСумм";
  for (const EnvdRow& r : kEnvdRows)
    if (line == r.line) return Section3() + "/РасчетПоВыплатамРаботникамЕНВД/" + PathOf(r.role) + "/РасчетСумм";
  for (int k = 0; k < 4; ++k) {
    if (line == "34" + std::to_string(k + 1))
      return Section3() + "/НачисленоСтраховыхВзносовВпользуРаботниковИнвалидов/" + kAccrualRows[k] + "/РасчетСумм";
    if (line == "39" + std::to_string(k + 1))
      return Section3() + "/НачисленоСтраховыхВзносовВпользуРаботниковЕНВД/" + kAccrualRows[k] + "/РасчетСумм";
  }
  throw std::invalid_argument("no section-3 row " + line);
}

std::string Rsv2010Report::Grounds() const {
  return Root() + "/ОснованияДляПримененияПониженногоТарифа/СведенияДляПримененияПониженногоТарифа";
}

// `index` counts from zero, as in Subsection.
std::string Rsv2010Report::Worker(std::size_t index) const {
  return Grounds() + "/СведенияОработникеИнвалиде[" + std::to_string(index + 1) + "]/СуммыВыплатИвознаграждений";
}

std::string Rsv2010Report::Section4() const {
  return Root() + "/ОснованияДляПримененияПониженногоТарифа/РасчетСоответствияУсловийНаПравоПримененияПониженногоТарифа";
}

std::string Rsv2010Report::Section5() const {
  return Root() + "/СведенияОзадолженностиПоСтраховымВзносамНаОПСпоСостояниюНа31.12.2009";
}

// Rates set on the subsection win over its tariff code, so a test can use another code by giving
// the rates too. Without them only "01" and "03" are known, and a year other than 2010 takes the
// 2011 set.
Rates2010 Rsv2010Report::RatesOf(const Rsv2010Subsection& s) const {
  if (s.rates) return *s.rates;
  if (s.code == "01") return year == 2010 ? Rates2010{20, 14, 6, 1.1, 2} : Rates2010{26, 20, 6, 3.1, 2};
  if (s.code == "03") return year == 2010 ? Rates2010{14, 8, 6, 0, 0} : Rates2010{16, 10, 6, 1.1, 1.2};
  throw std::invalid_argument("no rates for tariff code " + s.code);
}

// Outside 2010 the ЕНВД table has zero rates: its payments would still be written, but it would
// add nothing to section 1.
Rates2010 Rsv2010Report::ReducedRates(bool envdTable) const {
  if (year == 2010) return {14, 8, 6, 0, 0};
  return envdTable ? Rates2010{0, 0, 0, 0, 0} : Rates2010{16, 10, 6, 1.1, 1.2};
}

XmlTree Rsv2010Report::Build() const {
  XmlTree t("ФайлЗЮК");
  t.Set("ИмяФайла", kFileName);
  const std::string root = Root() + "/";
  const std::string address = shortRoot ? "Плательщик/ЮЛ/АдресРегистрации/" : "АдресРегистрации/";
  // A vector keeps the title elements in the order they are added, which is the order they are set
  // in the tree.
  std::vector<std::pair<std::string, std::string>> title;
  if (shortRoot) {
    // The short root carries fewer title elements, and its address sits inside the payer block.
    title = {{"Плательщик/ЮЛ/КодПоОКВЭД", "62.01"}};
  } else {
    title = {{"РегистрационныйНомерЗЮК", "077-001-000001"},
             {"НомерКорректировки", "000"},
             {"КодОтчетногоПериода", period},
             {"НаименованиеОрганизации", "ООО РОМАШКА"},
             {"ИНН", "7701000000"},
             {"КПП", "770101001"},
             {"КодПоОКВЭД", "62.01"},
             {"КоличествоЗЛ", "10"}};
  }
  for (const auto& [element, value] : RegistrationAddress()) title.emplace_back(address + element, value);
  title.emplace_back("КалендарныйГод", std::to_string(year));
  // A single subsection gives the title its own code; several, or none, give "00".
  title.emplace_back("КодУстановленногоТарифа", subsections.size() == 1 ? subsections.front().code : "00");
  title.emplace_back("СреднесписочнаяЧисленность", "10");
  for (const auto& [element, value] : title) t.Set(root + element, value);

  // Sections 2 and 3, and section 1 from their accruals: each paid in full.
  std::vector<Table> tables;
  // Starts at zero for each contribution and column, so absent tables simply add nothing.
  std::array<Columns4, 4> accrued{};
  for (const Rsv2010Subsection& s : subsections) tables.push_back(Figures(s.bases, RatesOf(s)));
  // An empty optional here also leaves the whole block out of the tree further down.
  const std::optional<Table> disabledTable =
      disabled ? std::optional<Table>(Figures(*disabled, ReducedRates(false))) : std::nullopt;
  const std::optional<Table> envdTable = envd ? std::optional<Table>(Figures(*envd, ReducedRates(true))) : std::nullopt;
  for (const Table& table : tables)
    for (int k = 0; k < 4; ++k) accrued[k] = Plus(accrued[k], table.accruals[k]);
  // Pointers let one loop visit both optional tables without copying them.
  for (const auto* table : {&disabledTable, &envdTable})
    if (*table)
      for (int k = 0; k < 4; ++k) accrued[k] = Plus(accrued[k], (*table)->accruals[k]);
  // Section 1 is turned round against the tables: its lines are periods and its columns
  // contributions, so accrued[k][m] lands in element k of a line. Lines never assigned, 100 and
  // 120, come into being as zeros when read.
  std::map<std::string, Columns4> s1;  // by line, the four parts
  for (int k = 0; k < 4; ++k)
    for (int m = 0; m < 4; ++m) {
      s1[m == 0 ? "110" : std::to_string(110 + m)][k] = accrued[k][m];
      // The same amounts go to the paid lines, 140 to 143, which brings the closing balance to
      // zero.
      s1[m == 0 ? "140" : std::to_string(140 + m)][k] = accrued[k][m];
    }
  // The order matters: 150 needs 130, which needs 110. With 48 accrued and nothing brought
  // forward, 130 is 48, 140 is 48 and 150 is 0.
  for (int k = 0; k < 4; ++k) {
    s1["114"][k] = s1["144"][k] = Kopecks(s1["111"][k] + s1["112"][k] + s1["113"][k]);
    s1["130"][k] = Kopecks(s1["100"][k] + s1["110"][k] + s1["120"][k]);
    s1["150"][k] = Kopecks(s1["130"][k] - s1["140"][k]);
  }
  for (const char* line : {"100", "110", "111", "112", "113", "114", "120", "130", "140", "141", "142", "143", "144", "150"})
    SetRow(t, Section1(line), s1[line], kSection1Columns);

  // tables[i] belongs to subsections[i], since both were filled in the same order.
  for (std::size_t i = 0; i < subsections.size(); ++i) {
    t.Set(Subsection(i) + "/КодТарифа", subsections[i].code);
    for (const RowName& r : kTableRows) SetRow(t, Row(i, std::string("2") + r.line), TableLine(tables[i], r.line), kSumColumns);
    for (int k = 0; k < 4; ++k) SetRow(t, Row(i, "24" + std::to_string(k + 1)), tables[i].accruals[k], kSumColumns);
  }

  if (disabledTable) {
    for (const RowName& r : kTableRows)
      SetRow(t, Section3Row(std::string("3") + r.line), TableLine(*disabledTable, r.line), kSumColumns);
    for (int k = 0; k < 4; ++k) SetRow(t, Section3Row("34" + std::to_string(k + 1)), disabledTable->accruals[k], kSumColumns);
  }
  if (envdTable) {
    // The path comes from the line and the figures from the role: 380 has role "30" and so shows
    // all payments.
    for (const EnvdRow& r : kEnvdRows) SetRow(t, Section3Row(r.line), TableLine(*envdTable, r.role), kSumColumns);
    for (int k = 0; k < 4; ++k) SetRow(t, Section3Row("39" + std::to_string(k + 1)), envdTable->accruals[k], kSumColumns);
  }

  // Section 4.1: line 300 shared among the workers, the last taking what is left.
  if (disabledWorkers > 0) {
    // Workers without a disabled table get rows of zeros.
    const Columns4 total = disabledTable ? disabledTable->payments : Columns4{};
    Columns4 left = total;
    for (int w = 0; w < disabledWorkers; ++w) {
      Columns4 share{};
      // The last worker absorbs the rounding: 100 among three gives 33.33, 33.33 and 33.34, so the
      // shares add up to the total exactly. Each column is shared out separately.
      for (int c = 0; c < 4; ++c) share[c] = w + 1 == disabledWorkers ? left[c] : Kopecks(total[c] / disabledWorkers);
      for (int c = 0; c < 4; ++c) left[c] = Kopecks(left[c] - share[c]);
      SetRow(t, Worker(static_cast<std::size_t>(w)), share, kSumColumns);
    }
    SetRow(t, Grounds() + "/ИтогоВыплат", total, kSumColumns);
  }
  if (disabledOrg) {
    const std::string publicOrg = Section4() + "/ДляОбщественныхОрганизацийИнвалидов/";
    const std::string capital = Section4() + "/ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов/";
    if (disabledOrg->public_) {
      // Fixed figures that agree with their share: 16 of 20 is 80 per cent.
      SetRow(t, publicOrg + "ЧисленностьЧленовОрганизации", {20, 20, 20, 20}, kHeadcountColumns);
      SetRow(t, publicOrg + "ЧисленностьИнвалидов", {16, 16, 16, 16}, kHeadcountColumns);
      SetRow(t, publicOrg + "УдельныйВесЧисленности", {80, 80, 80, 80}, kShareColumns);
    }
    if (disabledOrg->capital) {
      // Again consistent: 6 of 10 workers is 60 per cent, and so are the wages in each column,
      // such as 18000 of 30000. The three months of the wage fund add up to its 100000.
      SetRow(t, capital + "СреднесписочнаяЧисленность", {10, 10, 10, 10}, kHeadcountColumns);
      SetRow(t, capital + "СреднесписочнаяЧисленностьИнвалидов", {6, 6, 6, 6}, kHeadcountColumns);
      SetRow(t, capital + "УдельныйВесЧисленности", {60, 60, 60, 60}, kShareColumns);
      SetRow(t, capital + "ФондОплатыТруда/РасчетСумм", {100000, 30000, 30000, 40000}, kSumColumns);
      SetRow(t, capital + "ЗарплатаИнвалидов/РасчетСумм", {60000, 18000, 18000, 24000}, kSumColumns);
      SetRow(t, capital + "УдельныйВесЗарплатыИнвалидов", {60, 60, 60, 60}, kShareColumns);
    }
  }
  if (section5) {
    const std::string s5 = Section5() + "/";
    t.Set(s5 + "ОстатокЗадолженностиНаНачалоРасчетногоПериода/ОПСстраховаяЧасть", "1000.50");
    t.Set(s5 + "ОстатокЗадолженностиНаНачалоРасчетногоПериода/ОПСнакопительнаяЧасть", "500");
    t.Set(s5 + "УплаченоВотчетномПериоде/ОПСстраховаяЧасть", "200.25");
    t.Set(s5 + "УплаченоВотчетномПериоде/ОПСнакопительнаяЧасть", "100");
    t.Set(s5 + "ОстатокЗадолженностиНаКонецРасчетногоПериода/ОПСстраховаяЧасть", "800.25");
    t.Set(s5 + "ОстатокЗадолженностиНаКонецРасчетногоПериода/ОПСнакопительнаяЧасть", "400");
  }
  return t;
}

std::string Rsv2010Report::FileBytes(const XmlTree& tree) {
  return CalcFileBytes(tree);
}

}  // namespace rovlak::test
