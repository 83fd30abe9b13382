/*
 * Builds a contribution calculation of the 2014 or 2015 format together with the personal packs it
 * lists. The setters shape packs_; Derive then reads the persons' figures back out of the pack
 * trees, shares the persons among the tariff subsections and works out the additional tariffs and
 * section 1 from them. FillPack writes the result as XML, while Figures and Additional repeat the
 * derivation for a test's expected values. Writer and path methods draw on the same name tables.
 * Amounts stay in whole kopecks until they are written. AdditionalTariffs must follow CalcPeriod
 * and InitialPacks, because it edits the packs that exist at that moment.
 */
#include "tests/calc/Rsv2014Package.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <stdexcept>

#include "collection/MultiArray.h"
#include "engine/core/Helpers.h"
#include "rates/RateTable.h"
#include "tests/support/pack_rates.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {

// What the two formats write differently.
struct Rsv2014Format {
  const char* root;
  const char* pension;           // the pension block of a subsection 2.1
  // Also decides which keys the medical lines have in Lines, so Derive, MedicalRows and the sums
  // of section 1 all have to follow it.
  bool medicalAboveBase;         // 2014: line 213 holds the medical amounts above the maximum base
  bool names2014;                // section 1 and its lines carry the year in their names
  const char* section3;
  const char* section4;
};

namespace {

constexpr Rsv2014Format k2015{Rsv2014Package::kRoot2015,
                              "НаОбязательноеПенсионноеСтрахование",
                              false,
                              false,
                              "Раздел3РасчетНаПравоПримененияПониженногоТарифа2015",
                              "Раздел4"};
constexpr Rsv2014Format k2014{Rsv2014Package::kRoot2014,
                              "НаОбязательноеПенсионноеСтрахование2014",
                              true,
                              true,
                              "Раздел3РасчетНаПравоПримененияПониженногоТарифа2014",
                              "Раздел4СуммыДоначисленныхСтраховыхВзносов2014"};

// This name and the next are the same in both formats; only the elements inside them vary with
// Rsv2014Format.
constexpr const char* kSection1 = "Раздел1РасчетПоНачисленнымУплаченным2014";
constexpr const char* kSection2 = "Раздел2РасчетПоТарифуИдопТарифу";
// Index 0 is the period from its beginning and 1 to 3 its last three months, the order of every
// Kopecks4 here. Report column n is therefore index n - 3.
constexpr const char* kSumColumns[4] = {"СуммаВсегоСначалаРасчетногоПериода", "СуммаПоследние1месяц",
                                        "СуммаПоследние2месяц", "СуммаПоследние3месяц"};
constexpr const char* kHeadcountColumns[4] = {"КоличествоЗЛ_Всего", "КоличествоЗЛ_1месяц", "КоличествоЗЛ_2месяц",
                                              "КоличествоЗЛ_3месяц"};
// Columns 3 to 8 of section 1.
constexpr const char* kSection1Columns[6] = {"СтраховыеВзносыОПС", "ОПСстраховаяЧасть", "ОПСнакопительнаяЧасть",
                                             "ВзносыПоДопТарифу1", "ВзносыПоДопТарифу2_18", "СтраховыеВзносыОМС"};
// Section 4: the elements of its columns 2 to 14.
constexpr const char* kSection4Elements[15] = {
    nullptr, nullptr, "ОснованиеДляДоначисления", "КодОснованияДляДопТарифа", "Год", "Месяц",
    "СуммаДоначисленныхВзносовОПС2014всего", "СуммаДоначисленныхВзносовОПС2014превыщающие",
    "СуммаДоначисленныхВзносовНаСтраховуюВсего", "СуммаДоначисленныхВзносовНаСтраховуюПревышающие",
    "СуммаДоначисленныхВзносовНаНакопительную", "СтраховыхДоначисленныхВзносовПоДопТарифуЧ1",
    "СтраховыхДоначисленныхВзносовПоДопТарифуЧ2", "СтраховыхДоначисленныхВзносовПоДопТарифуЧ2_1",
    "СтраховыеВзносыОМС"};
// Three kinds of row, by turns: the basis code of column 3 ("" for none), the grounds of column 2
// and the amounts of columns 11 to 14 in kopecks. All are of the year before but the third row,
// which is of the report's own year unless the report is of its first quarter.
struct Section4Row {
  const char* basis;
  const char* grounds;
  std::int64_t c11, c12, c13, c14;
};
constexpr Section4Row kSection4Rows[] = {
    {"", "1", 10000, 0, 0, 5000},
    {"1", "2", 0, 0, 3000, 1000},
    {"2", "1", 0, 2000, 4000, 0},
};

// The rows of sections 2.2 to 2.4: payments, exempt, base, accrued, persons.
constexpr const char* kAdditionalRows[] = {"СуммаВыплатИвознагражденийПоДопТарифу", "НеПодлежащиеОбложениюПоДопТарифу",
                                           "БазаДляНачисленияСтраховыхВзносовПоДопТарифу", "НачисленоПоДопТарифу",
                                           "КоличествоФЛпоДопТарифу"};
// Used by turns in section 5, so the fourth student has the first one's name again.
constexpr const char* kStudents[][3] = {{"ОРЛОВ", "ИГОРЬ", "ПЕТРОВИЧ"}, {"ЗАЙЦЕВА", "АННА", "СЕРГЕЕВНА"},
                                        {"ВОЛКОВ", "ОЛЕГ", "ИВАНОВИЧ"}};

// A row of subsection 2.1: its line, block and element, and whether it counts persons.
struct RowSpec {
  // The key of the row's figures in Lines. Derive must fill each key listed for the format, or
  // FillPack's at() throws.
  const char* line;
  bool pension;
  const char* element;
  bool headcount;
};

// In schema order; the medical lines by format.
constexpr RowSpec kPensionRows[] = {
    {"200", true, "СуммаВыплатИвознагражденийОПС", false},
    {"201", true, "НеПодлежащиеОбложениюОПС", false},
    {"202", true, "СуммаРасходовПринимаемыхКвычетуОПС", false},
    {"203", true, "ПревышающиеПредельнуюВеличинуБазыОПС", false},
    {"204", true, "БазаДляНачисленияСтраховыхВзносовНаОПС", false},
    {"205", true, "НачисленоНаОПСсСуммНеПревышающих", false},
    {"206", true, "НачисленоНаОПСсСуммПревышающих", false},
    {"207", true, "КоличествоФЛвсего", true},
    {"208", true, "КоличествоФЛпоКоторымБазаПревысилаПредел", true},
};
// Without a line for amounts above the maximum base, the base, the accrual and the persons stand
// one number lower than in 2014: the accrual is 214 here and 215 there.
constexpr RowSpec kMedical2015[] = {
    {"210", false, "СуммаВыплатИвознаграждений", false},
    {"211", false, "НеПодлежащиеОбложению", false},
    {"212", false, "СуммаРасходовПринимаемыхКвычету", false},
    {"213", false, "БазаДляНачисленияСтраховыхВзносовНаОМС", false},
    {"214", false, "НачисленоНаОМС", false},
    {"215", false, "КоличествоФЛвсего", true},
};
// The 2014 medical persons stand under a key of their own, " 215 ", beside the accrued "215".
constexpr RowSpec kMedical2014[] = {
    {"210", false, "СуммаВыплатИвознаграждений", false},
    {"211", false, "НеПодлежащиеОбложению", false},
    {"212", false, "СуммаРасходовПринимаемыхКвычету", false},
    {"213", false, "ПревышающиеПредельнуюВеличинуБазы", false},
    {"214", false, "БазаДляНачисленияСтраховыхВзносовНаОМС", false},
    {"215", false, "НачисленоНаОМС", false},
    {" 215 ", false, "КоличествоФЛвсего", true},
};

std::span<const RowSpec> MedicalRows(const Rsv2014Format& f) {
  if (f.medicalAboveBase) return kMedical2014;
  return kMedical2015;
}

// Finds a row by its line key in the tables of the format, so a key that only the other format
// has, such as " 215 " in 2015, throws instead of giving a path that leads nowhere.
const RowSpec& FindRow(const Rsv2014Format& f, std::string_view line) {
  for (const RowSpec& r : kPensionRows)
    if (line == r.line) return r;
  for (const RowSpec& r : MedicalRows(f))
    if (line == r.line) return r;
  throw std::invalid_argument("no row " + std::string(line));
}

// Section-1 lines in schema order: the element in each format and its period row, if any.
enum class Block { None, Accrued, Paid };
// One line of section 1 under the names of both formats. The line number is the key of
// Derived::section1.
struct Section1Line {
  const char* line;
  const char* name2015;
  const char* name2014;
  Block parent;
};
// The lines of one period block must stay next to each other: FillPack opens a new parent element
// whenever the parent changes, so a block split in two would be written twice.
constexpr Section1Line kSection1Lines[] = {
    {"100", "ОстатокЗадолженностиНаНачалоРасчетногоПериода", "ОстатокЗадолженностиНаНачалоРасчетногоПериода2014",
     Block::None},
    {"110", "ВсегоСначалаРасчетногоПериода", "ВсегоСначалаРасчетногоПериода2014", Block::Accrued},
    {"111", "ПоследниеТриМесяца1", "ПоследниеТриМесяца1с2014", Block::Accrued},
    {"112", "ПоследниеТриМесяца2", "ПоследниеТриМесяца2с2014", Block::Accrued},
    {"113", "ПоследниеТриМесяца3", "ПоследниеТриМесяца3с2014", Block::Accrued},
    {"114", "ПоследниеТриМесяцаИтого", "ПоследниеТриМесяцаИтого2014", Block::Accrued},
    {"120", "ДоначисленоСначалаРасчетногоПериодаВсего", "ДоначисленоСначалаРасчетногоПериода2014всего", Block::None},
    {"121", "ДоначисленоСначалаРасчетногоПериодаПревышающие", "ДоначисленоСначалаРасчетногоПериода2014превышающие",
     Block::None},
    {"130", "ВсегоКуплате", "ВсегоКуплате2014", Block::None},
    {"140", "ВсегоСначалаРасчетногоПериода", "ВсегоСначалаРасчетногоПериода2014", Block::Paid},
    {"141", "ПоследниеТриМесяца1", "ПоследниеТриМесяца1с2014", Block::Paid},
    {"142", "ПоследниеТриМесяца2", "ПоследниеТриМесяца2с2014", Block::Paid},
    {"143", "ПоследниеТриМесяца3", "ПоследниеТриМесяца3с2014", Block::Paid},
    {"144", "ПоследниеТриМесяцаИтого", "ПоследниеТриМесяцаИтого2014", Block::Paid},
    {"150", "ОстатокЗадолженностиНаКонецРасчетногоПериода", "ОстатокЗадолженностиНаКонецРасчетногоПериода2014",
     Block::None},
};

const char* ElementName(const Rsv2014Format& f, const Section1Line& l) {
  return f.names2014 ? l.name2014 : l.name2015;
}

// Expects Accrued or Paid. Callers deal with Block::None first, because such a line stands
// directly under section 1.
const char* ParentName(const Rsv2014Format& f, Block p) {
  if (p == Block::Accrued) return f.names2014 ? "НачисленоСначалаРасчетногоПериода2014" : "НачисленоСначалаРасчетногоПериода";
  return f.names2014 ? "УплаченоСначалаРасчетногоПериода2014" : "УплаченоСначалаРасчетногоПериода";
}

// The element path of a section-1 line under the section-1 element.
std::string Section1Path(const Rsv2014Format& f, const Section1Line& l) {
  if (l.parent == Block::None) return ElementName(f, l);
  return std::string(ParentName(f, l.parent)) + "/" + ElementName(f, l);
}

const Section1Line& FindSection1Line(std::string_view line) {
  for (const Section1Line& l : kSection1Lines)
    if (line == l.line) return l;
  throw std::invalid_argument("no section-1 line " + std::string(line));
}

// ---- Derivation ---------------------------------------------------------------------------------

std::int64_t KopecksOf(const XmlElement& e, std::string_view child) {
  // Looks at direct children only and takes the first of that name; a missing element counts as 0.
  // The product is rounded, not cut off, because a binary fraction such as 0.29 times 100 falls
  // just short of 29.
  for (const XmlElement& c : e.Children())
    if (c.Name() == child) return std::llround(static_cast<long double>(ParseAmount(c.Text())) * 100);
  return 0;
}

// Returns the first direct child's text. A missing child and an empty one both give "", which is
// how ReadPack recognises a row without a class.
std::string TextOf(const XmlElement& e, std::string_view child) {
  for (const XmlElement& c : e.Children())
    if (c.Name() == child) return c.Text();
  return {};
}

// One person's figures of subsection 6.4, columns 3 (the total lines) and 4 to 6 (the months).
struct PersonFigures {
  // The first category found on the person's payment rows. It alone decides which subsections may
  // take the person.
  std::string category;
  // Payments, the part within the maximum base and the part above it. What the two parts leave of
  // the payments is exempt.
  Kopecks4 pay{}, base{}, above{};
  std::int64_t contributions = 0;  // 6.5: the pension contributions of the last three months
  // Subsection 6.7 by class ("НЕТ" without one): the payments on basis 1 (27-1) and 2 (27-2-18).
  std::map<std::string, std::array<Kopecks4, 2>> tariffs;
};

// The classes of working conditions with the first line of their group in section 2.4.
constexpr std::pair<const char*, int> kClasses[] = {{"О4", 240}, {"В3.4", 246}, {"В3.3", 252}, {"В3.2", 258}, {"В3.1", 264}};

// What a pack states for list 2.5.1.
struct PackFigures {
  std::string name;
  std::int64_t base = 0;           // column 5 of the month lines
  std::int64_t contributions = 0;  // 6.5
  std::int64_t persons = 0;
};

// Works from the finished tree instead of the builder's settings, so rows added through Change,
// such as those of AdditionalTariffs, reach the calculation's figures too. Appends to persons, so
// several packs can be read one after another into one list.
void ReadPack(const Section6PackBuilder& b, std::vector<PersonFigures>& persons, PackFigures& pack) {
  XmlTree tree = b.Tree();
  pack.name = b.FileName();
  for (const XmlElement& d : tree.Root().At("ПачкаВходящихДокументов").Children()) {
    // Other documents of the pack, and persons whose information is not of the initial type, add
    // nothing to the figures or to the count of persons.
    if (d.Name() != Section6PackBuilder::kPerson || TextOf(d, "ТипСведений") != "ИСХОДНАЯ") continue;
    PersonFigures p;
    for (const XmlElement& block : d.Children()) {
      if (block.Name() != "СведенияОсуммеВыплатИвознагражденийВпользуЗЛ") continue;
      // Column 0 is the total row and stays so unless the row turns out to be a month.
      std::size_t column = 0;
      const std::string type = TextOf(block, "ТипСтроки");
      if (type == "МЕСЦ") {
        // Maps a calendar month to its place in the quarter: April gives (4 - 1) % 3 + 1 = 1 and
        // June gives 3.
        column = static_cast<std::size_t>((std::stoi(TextOf(block, "Месяц")) - 1) % 3 + 1);
        // Only the month rows count here. The total row covers the same months again, so adding it
        // would count them twice.
        pack.base += KopecksOf(block, "НеПревышающиеВсего");
      } else if (type != "ИТОГ") {
        continue;
      }
      // Added up, not assigned, because a person can have more than one row for the same column.
      p.pay[column] += KopecksOf(block, "СуммаВыплатИныхВознаграждений");
      p.base[column] += KopecksOf(block, "НеПревышающиеВсего");
      if (p.category.empty()) p.category = TextOf(block, "КодКатегории");
      p.above[column] += KopecksOf(block, "ПревышающиеПредельную");
    }
    // The additional-tariff rows are read on their own because they are kept by class. Any row
    // type other than a month goes to column 0 here, whereas the payment rows above skip unknown
    // types.
    for (const XmlElement& row : d.Children()) {
      if (row.Name() != "СведенияОсуммеВыплатИвознагражденийПоДопТарифу") continue;
      std::string classCode = TextOf(row, "КодСпециальнойОценкиУсловийТруда");
      if (classCode.empty()) classCode = "НЕТ";
      const std::size_t column =
          TextOf(row, "ТипСтроки") == "МЕСЦ" ? static_cast<std::size_t>((std::stoi(TextOf(row, "Месяц")) - 1) % 3 + 1) : 0;
      // Creates the class with zero amounts at its first row. Even a row of zeros therefore makes
      // the class known to Derive.
      auto& t = p.tariffs[classCode];
      t[0][column] += KopecksOf(row, "СуммаВыплатПоДопТарифу27-1");
      t[1][column] += KopecksOf(row, "СуммаВыплатПоДопТарифу27-2-18");
    }
    // Taken as the pack states it, already rounded for each person. Derive later fits the accruals
    // of the last three months to the sum of these.
    p.contributions = KopecksOf(d, "СуммаВзносовНаОПС");
    pack.contributions += p.contributions;
    ++pack.persons;
    persons.push_back(p);
  }
}

// Takes the first operand by value, so the caller's figures stay as they are and calls can be
// nested.
Kopecks4 Minus(Kopecks4 a, const Kopecks4& b) {
  for (int i = 0; i < 4; ++i) a[i] -= b[i];
  return a;
}
void Add(Kopecks4& a, const Kopecks4& b) {
  for (int i = 0; i < 4; ++i) a[i] += b[i];
}

// The accrual at a rate in per cent as a payer keeps it: the period's on the period's base, each
// month's the growth of the rounded accrual on the base up to that month.
Kopecks4 Accrual(const Kopecks4& base, double percent) {
  auto at = [percent](std::int64_t kopecks) {
    return std::llround(static_cast<long double>(kopecks) * static_cast<long double>(percent) / 100);
  };
  // The base of the months before the last three, which is 0 when the period has only these three
  // months.
  const std::int64_t before = base[0] - base[1] - base[2] - base[3];
  Kopecks4 out{at(base[0])};
  std::int64_t cumulative = before, accrued = at(before);
  // Each month is the difference of two rounded running totals, so the three months add up exactly
  // to the accrual on the whole base less that on the base before them. At 22 per cent with 3
  // kopecks a month and nothing before, the totals are 1, 1 and 2 and the months 1, 0 and 1;
  // rounding each month alone would give 3 in all against a period figure of 2.
  for (int m = 1; m <= 3; ++m) {
    cumulative += base[m];
    const std::int64_t now = at(cumulative);
    out[m] = now - accrued;
    accrued = now;
  }
  return out;
}

// RateTable[year][code][part] in per cent; an empty part reads the class rates' [year][code].
double RateOf(const MultiArrayPtr& rates, const std::string& year, const std::string& code, const char* part) {
  const MultiArrayPtr node = rates->Items(year)->Items(code);
  return *part ? node->Items(part)->AsFloat() : node->AsFloat();
}

using Lines = std::map<std::string, Kopecks4, std::less<>>;

// The figures of one calculation, worked out from the packs before anything is written. Amounts
// are in kopecks and person lines hold plain counts.
struct Derived {
  // In the order of the tariff codes, one entry per code, even for a code that received no person.
  std::vector<Lines> subsections;
  // Sections 2.2 and 2.3 by line ("220" to "235"); section 2.4 by line and basis ("264_1"), its
  // calculations by basis and class in the order of kClasses.
  Lines additional;
  std::vector<std::pair<int, int>> calculations;  // basis, index into kClasses
  // In the order of the builders, so ExtraEntry::pack can index it.
  std::vector<PackFigures> packs;
  // Keyed by line number. Index k is report column k + 3; columns 4 and 5 (k of 1 and 2) receive
  // no amounts from section 2.
  std::map<std::string, std::array<std::int64_t, 6>> section1;  // columns 3 to 8
  std::int64_t persons = 0;
};

// Depends only on its arguments and the rate table, so equal arguments give equal figures. The
// steps build on each other: persons from the packs, subsections from persons, additional tariffs
// from the persons' classes, and section 1 last, from all of these.
Derived Derive(const Rsv2014Format& f, const std::string& year, const std::vector<std::string>& codes,
               const std::vector<Section6PackBuilder>& packs, int section4) {
  Derived d;
  std::vector<PersonFigures> persons;
  for (const Section6PackBuilder& b : packs) ReadPack(b, persons, d.packs.emplace_back());
  for (const PackFigures& p : d.packs) d.persons += p.persons;

  MultiArrayPtr rates;
  BuildRateTable(rates);
  // Sized before the persons are shared out, so that every code has a subsection to write.
  d.subsections.resize(codes.size());
  // Each person in a subsection of a code that the person's category allows, in turn among them;
  // in turn among all when none does.
  std::map<std::string, std::size_t> turns;
  // Without tariff codes the loop must not run: the list of allowed subsections would stay empty
  // and the remainder below would divide by zero.
  for (std::size_t i = 0; i < persons.size() && !codes.empty(); ++i) {
    std::vector<std::size_t> allowed;
    for (std::size_t s = 0; s < codes.size(); ++s)
      if (ListsShareItem(codes[s], AllowedTariffs(persons[i].category))) allowed.push_back(s);
    if (allowed.empty())
      for (std::size_t s = 0; s < codes.size(); ++s) allowed.push_back(s);
    // The turn is counted per category. With two allowed subsections, a category's persons go to
    // the first, the second and the first again, whatever persons of other categories come between
    // them. A person's figures go whole into one subsection.
    Lines& l = d.subsections[allowed[turns[persons[i].category]++ % allowed.size()]];
    const PersonFigures& p = persons[i];
    Add(l["200"], p.pay);
    Add(l["201"], Minus(Minus(p.pay, p.base), p.above));
    Add(l["203"], p.above);
    Add(l["204"], p.base);
    // A temporary key that gathers the packs' contributions for the rounding step below. It is no
    // line of the report and is erased after use.
    l["6.5"][0] += p.contributions;
    for (int c = 0; c < 4; ++c) {
      // Counted column by column: a person paid only in the first of the three months counts in
      // that month and in the period, not in the other two.
      l["207"][c] += p.pay[c] > 0 ? 1 : 0;
      l["208"][c] += p.above[c] > 0 ? 1 : 0;
    }
  }
  for (std::size_t s = 0; s < codes.size(); ++s) {
    Lines& l = d.subsections[s];
    for (const char* line : {"200", "201", "202", "203", "204", "207", "208"}) l[line];
    l["205"] = Accrual(l["204"], RateOf(rates, year, codes[s], "ЗЮК"));
    // The packs round each person's contributions of the three months: the last month takes up
    // what that leaves of a kopeck or so, so that the months add up to the packs' subsections 6.5.
    Kopecks4& accrued = l["205"];
    // The packs' three months less those just accrued. If the packs state 66001 kopecks and the
    // months come to 22000 each, the rest is 1 and the last month becomes 22001.
    const std::int64_t rest = l["6.5"][0] - accrued[1] - accrued[2] - accrued[3];
    // Rounding is allowed one kopeck for each person of the period. A larger difference has some
    // other cause and is left standing.
    if (rest != 0 && std::llabs(rest) <= l["207"][0]) accrued[3] += rest;
    l.erase("6.5");
    l["206"] = Accrual(l["203"], RateOf(rates, year, codes[s], "ПРЕДЕЛ"));
    l["210"] = l["200"];
    l["211"] = l["201"];
    l["212"] = {};
    // Payments less the exempt amount, so the part above the maximum pension base stays in:
    // payments of 1000 with 600 within the base and 300 above it leave 100 exempt and a medical
    // base of 900.
    const Kopecks4 medicalBase = Minus(l["210"], l["211"]);
    const double medical = RateOf(rates, year, codes[s], "ФОМС");
    if (f.medicalAboveBase) {
      l["213"] = {};
      l["214"] = medicalBase;
      l["215"] = Accrual(medicalBase, medical);
      // The spaces keep this key apart from "215", which holds the accrual in this format; under
      // the same key the persons would overwrite it.
      l[" 215 "] = l["207"];
    } else {
      l["213"] = medicalBase;
      l["214"] = Accrual(medicalBase, medical);
      l["215"] = l["207"];
    }
  }

  // Sections 2.2 and 2.3 from the payments without class, 2.4 from those of each class.
  auto add = [&](const std::string& base, const std::string& persons, const Kopecks4& amounts) {
    // Creates the key even when the amounts are all zero. The presence of a base key is what later
    // decides whether its section is written.
    Add(d.additional[base], amounts);
    for (int c = 0; c < 4; ++c) d.additional[persons][c] += amounts[c] > 0 ? 1 : 0;
  };
  for (const PersonFigures& p : persons) {
    // A person may have rows under several classes, and each class adds to its own lines and
    // persons.
    for (const auto& [classCode, t] : p.tariffs) {
      if (classCode == "НЕТ") {
        add("223", "225", t[0]);
        add("233", "235", t[1]);
        continue;
      }
      // Within a class's group of six lines the base is the fourth and the persons the sixth:
      // group 240 has its base on 243 and its persons on 245. The basis is appended to the key, as
      // in "243_1". A class missing from kClasses adds nothing.
      for (const auto& [known, first] : kClasses)
        if (classCode == known)
          for (int basis = 1; basis <= 2; ++basis)
            add(std::to_string(first + 3) + "_" + std::to_string(basis),
                std::to_string(first + 5) + "_" + std::to_string(basis), t[basis - 1]);
    }
  }
  // The additional rate parts are the year's under the first code that holds them.
  auto additionalRate = [&](const char* part) {
    for (const std::string& code : codes)
      if (const MultiArrayPtr c = rates->Items(year)->Lookup(code); c && c->Lookup(part)) return RateOf(rates, year, code, part);
    // When no code of the report holds the part, the section is still written, with zero accruals.
    return 0.0;
  };
  const std::pair<const char*, const char*> parts[] = {{"22", "ДОП1"}, {"23", "ДОП2"}};
  for (const auto& [first, part] : parts) {
    const std::string b = std::string(first) + "3";
    // No base key means that no person had a row without a class, so the section's other lines are
    // not made either.
    if (!d.additional.count(b)) continue;
    // Nothing is exempt here, so the payments equal the base and the exempt line is zero: 220
    // repeats 223, and 224 is the accrual on it.
    d.additional[std::string(first) + "0"] = d.additional[b];
    d.additional[std::string(first) + "1"] = {};
    d.additional[std::string(first) + "4"] = Accrual(d.additional[b], additionalRate(part));
  }
  for (int basis = 1; basis <= 2; ++basis) {
    for (std::size_t k = 0; k < std::size(kClasses); ++k) {
      const int first = kClasses[k].second;
      const std::string suffix = "_" + std::to_string(basis);
      // The iterator stays valid while the lines below are inserted, because insertion into a
      // std::map does not move existing entries. From "243_1" come "240_1", "241_1" and "244_1".
      const auto base = d.additional.find(std::to_string(first + 3) + suffix);
      if (base == d.additional.end()) continue;
      // Recorded for FillPack, which writes one calculation for each entry and reads its lines by
      // basis and class.
      d.calculations.emplace_back(basis, static_cast<int>(k));
      d.additional[std::to_string(first) + suffix] = base->second;
      d.additional[std::to_string(first + 1) + suffix] = {};
      d.additional[std::to_string(first + 4) + suffix] = Accrual(base->second, RateOf(rates, year, kClasses[k].first, ""));
    }
  }

  // Section 1: accrued from section 2, all of it paid.
  for (const Section1Line& line : kSection1Lines) d.section1[line.line] = {};
  const char* medicalAccrued = f.medicalAboveBase ? "215" : "214";
  for (const Lines& l : d.subsections) {
    for (int c = 0; c < 4; ++c) {
      const std::string line = std::to_string(110 + c);
      d.section1[line][0] += l.at("205")[c] + l.at("206")[c];
      d.section1[line][5] += l.at(medicalAccrued)[c];
    }
  }
  // The additional tariffs: the first from 2.2 and the basis-1 calculations, the second from 2.3 and basis 2.
  for (const auto& [key, figures] : d.additional) {
    // Picks the accrual lines out of the mixed keys. In section 2.4 they are the fifth of each
    // group: 244, 250, 256, 262 and 268 leave 4 after subtracting 240 and dividing by 6. The
    // length test comes first, so only keys of the form "244_1" reach stoi.
    const bool accrued = key == "224" || key == "234" ||
                         (key.size() == 5 && key[3] == '_' && (std::stoi(key.substr(0, 3)) - 240) % 6 == 4);
    if (!accrued) continue;
    // Index 3 is column 6 and index 4 column 7. Key "224" is named because it does not end in its
    // basis; all other accrual keys that belong to the first tariff end in 1.
    const int part = key == "224" || key.back() == '1' ? 3 : 4;
    for (int c = 0; c < 4; ++c) d.section1[std::to_string(110 + c)][part] += figures[c];
  }
  if (section4 > 0) {
    // Line 120: the first additional tariff from columns 11 and 13 of basis 1, the second from 12
    // and 13 of basis 2, medical insurance from column 14.
    auto& line120 = d.section1["120"];
    for (int k = 0; k < section4; ++k) {
      const Section4Row& r = kSection4Rows[k % std::size(kSection4Rows)];
      line120[3] += r.c11 + (std::string(r.basis) == "1" ? r.c13 : 0);
      line120[4] += r.c12 + (std::string(r.basis) == "2" ? r.c13 : 0);
      line120[5] += r.c14;
    }
  }
  for (int k = 0; k < 6; ++k) {
    auto& s = d.section1;
    s["114"][k] = s["111"][k] + s["112"][k] + s["113"][k];
    const bool pensionParts = k == 1 || k == 2;  // the parts of the periods before 2014: 100 + 120 only
    s["130"][k] = s["100"][k] + (pensionParts ? 0 : s["110"][k]) + s["120"][k];
    for (int m = 0; m <= 4; ++m)
      s[std::to_string(140 + m)][k] = pensionParts ? 0 : s[std::to_string(110 + m)][k];
    s["150"][k] = s["130"][k] - s["140"][k];
  }
  return d;
}

// Writes persons as whole numbers and everything else through Amount. Shares can take the same way
// because they are kept in hundredths of a per cent, as money is in hundredths of a rouble: 6667
// is written as 66.67.
void AddColumns(XmlElement& row, const char* const (&columns)[4], const Kopecks4& v, bool headcount) {
  for (int c = 0; c < 4; ++c) row.Add(columns[c], headcount ? std::to_string(v[c]) : Amount(v[c]));
}

constexpr const char* kShareColumns[4] = {"УдельныйВес_Всего", "УдельныйВес_1месяц", "УдельныйВес_2месяц",
                                          "УдельныйВес_3месяц"};

// part / whole in per cent, in hundredths (whole: in whole per cent) as the payer rounds it; 0 of
// a zero whole.
std::int64_t ShareOf(std::int64_t part, std::int64_t whole, bool wholePercent = false) {
  // An organisation without members, staff or wages has a zero whole, and dividing by it must be
  // avoided.
  if (whole == 0) return 0;
  const long double share = static_cast<long double>(part) * 100 / static_cast<long double>(whole);
  // Both forms return hundredths, so the caller writes them alike: 2 of 3 gives 6667, or 6700 in
  // whole per cent.
  return wholePercent ? std::llround(share) * 100 : std::llround(share * 100);
}

Kopecks4 SharesOf(const Kopecks4& part, const Kopecks4& whole, bool wholePercent) {
  Kopecks4 out{};
  for (int c = 0; c < 4; ++c) out[c] = ShareOf(part[c], whole[c], wholePercent);
  return out;
}

// Subsections 3.1 and 3.2: the shares of 3.1 to the hundredth, those of 3.2 in whole per cent,
// as their rules compare them; the period's disabled wages at least those of its months.
void AddDisabled(XmlElement& s3, const Kopecks4& members, const Kopecks4& disabledMembers, const Kopecks4& staff,
                 const Kopecks4& disabledStaff, const Kopecks4& wages, int wagePercent) {
  // The parameters come in pairs of a whole and its disabled part, and the shares are computed
  // from the very figures written beside them, so a test that changes a count gets a matching
  // share.
  XmlElement& s31 = s3.Add("Раздел3_1_ДляОбщественныхОрганизацийИнвалидов");
  AddColumns(s31.Add("ЧисленностьЧленовОрганизации"), kHeadcountColumns, members, true);
  AddColumns(s31.Add("ЧисленностьИнвалидов"), kHeadcountColumns, disabledMembers, true);
  AddColumns(s31.Add("УдельныйВесЧисленности"), kShareColumns, SharesOf(disabledMembers, members, false), false);

  XmlElement& s32 = s3.Add("Раздел3_2_ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов");
  AddColumns(s32.Add("СреднесписочнаяЧисленность"), kHeadcountColumns, staff, true);
  AddColumns(s32.Add("СреднесписочнаяЧисленностьИнвалидов"), kHeadcountColumns, disabledStaff, true);
  AddColumns(s32.Add("УдельныйВесЧисленности"), kShareColumns, SharesOf(disabledStaff, staff, true), false);
  Kopecks4 disabledWages{};
  for (int c = 0; c < 4; ++c) disabledWages[c] = std::llround(static_cast<long double>(wages[c]) * wagePercent / 100);
  // Months rounded one by one can add up to more than the rounded period. Wages of 1 kopeck in
  // each of three months at 50 per cent round to 1 each, 3 in all, while the period's 3 kopecks
  // round to 2; the period is raised to 3.
  disabledWages[0] = std::max(disabledWages[0], disabledWages[1] + disabledWages[2] + disabledWages[3]);
  AddColumns(s32.Add("ФондОплатыТруда").Add("РасчетСумм"), kSumColumns, wages, false);
  AddColumns(s32.Add("ЗарплатаИнвалидов").Add("РасчетСумм"), kSumColumns, disabledWages, false);
  AddColumns(s32.Add("УдельныйВесЗарплатыИнвалидов"), kShareColumns, SharesOf(disabledWages, wages, true), false);
}

// Subsection 3.4: each activity's share of the total to the hundredth, the last taking what the
// rounding left, so that the shares make 100 exactly.
void AddMassMedia(XmlElement& s3, const std::vector<std::pair<std::string, std::int64_t>>& activities) {
  // The total is needed before the first share, hence two passes over the activities.
  XmlElement& s34 = s3.Add("Раздел3_4_ДляОрганизацийСМИ");
  std::int64_t total = 0, shares = 0;
  for (const auto& a : activities) total += a.second;
  for (std::size_t i = 0; i < activities.size(); ++i) {
    const auto& [code, income] = activities[i];
    // Three equal incomes get 3333, 3333 and 3334. A single activity gets the full 10000, and so
    // does the last one when all incomes are zero.
    const std::int64_t share = i + 1 < activities.size() ? ShareOf(income, total) : 10000 - shares;
    shares += share;
    XmlElement& row = s34.Add("СведенияПоВидуДеятельности");
    row.Add("КодПоОКВЭД", code);
    row.Add("ДоходыПоВидуЭД", Amount(income));
    row.Add("ДоляДоходовПоВидуЭД", Amount(share));
  }
  s34.Add("ИтогоПоВсемВидамДеятельности", Amount(total));
}

// The category of insured persons whose tariff codes hold every one of codes; НР when none does.
std::string CategoryOf(const std::vector<std::string>& codes) {
  // Tried in this order and the first that fits wins, so НР is chosen whenever it allows all the
  // codes, even if a later category allows them too.
  static const char* const kCategories[] = {"НР",  "ООИ",  "ЕСХН", "ОДИТ", "ПНЭД", "ХО",  "СМИ", "ИЦС",
                                            "АСБ", "ИНЖУ", "СХ",   "ХМН",  "ЧЭС",  "ТВЭЗ", "КРС", "ТОР"};
  for (const char* category : kCategories) {
    const std::vector<std::string> allowed = SplitCommaText(AllowedTariffs(category));
    const auto allows = [&](const std::string& code) {
      return std::find(allowed.begin(), allowed.end(), code) != allowed.end();
    };
    if (!codes.empty() && std::all_of(codes.begin(), codes.end(), allows)) return category;
  }
  // A mix of codes that no single category covers also ends here. Derive then gives the persons to
  // those subsections that НР allows, or to all by turns if it allows none.
  return "НР";
}

}  // namespace

// Starts with a report of the whole year in the 2014 format and of the half year in the 2015 one,
// with a single pack of three persons. Any other format is refused.
Rsv2014Package::Rsv2014Package(int format)
    : PackBuilderOf(std::to_string(format), format == 2014 ? "0" : "6"), format_(format) {
  if (format != 2014 && format != 2015) throw std::invalid_argument("no such format");
  InitialPacks(1, 3);
}

const Rsv2014Format& Rsv2014Package::format() const { return format_ == 2014 ? k2014 : k2015; }

// Moves the packs and the calculation together. The packs keep a period of their own, and one left
// behind would state months of another quarter. Use it before AdditionalTariffs, whose rows hold
// the months read at that call.
Rsv2014Package& Rsv2014Package::CalcPeriod(std::string year, std::string code) {
  for (Section6PackBuilder& p : packs_) p.Period(year, code);
  return Period(std::move(year), std::move(code));
}

// Discards the existing packs and builds new ones from the organisation's details, period and
// tariff codes as they stand at the call. Changes made to earlier packs, such as additional-tariff
// rows, are lost with them.
Rsv2014Package& Rsv2014Package::InitialPacks(std::size_t packs, std::size_t personsEach) {
  packs_.clear();
  // Persons do not overlap between packs: with three in each, the second pack begins at person 3.
  // Pack numbers run from 2.
  for (std::size_t k = 0; k < packs; ++k)
    packs_.push_back(Section6PackBuilder()
                         .Period(year_, quarter_)
                         .PackNumbers(static_cast<int>(k) + 2, 0)
                         .Persons(personsEach)
                         .FirstPerson(k * personsEach)
                         .RegNum(regNum_)
                         .Inn(inn_)
                         .Kpp(kpp_)
                         .ShortName(shortName_)
                         .Department(department_)
                         .Categories({CategoryOf(codes_)}));
  return *this;
}

// Keeps the persons' category in step with the codes, so that Derive finds subsections that suit
// them. One category serves all packs.
Rsv2014Package& Rsv2014Package::TariffCodes(std::vector<std::string> codes) {
  codes_ = std::move(codes);
  for (Section6PackBuilder& p : packs_) p.Categories({CategoryOf(codes_)});
  return *this;
}

// The k-th class goes to every initial person of the k-th pack; packs beyond the list stay
// unchanged and surplus classes are ignored. An empty class stands for payments without one, which
// Derive puts into sections 2.2 and 2.3 instead of 2.4.
Rsv2014Package& Rsv2014Package::AdditionalTariffs(const std::vector<std::string>& classes) {
  for (std::size_t k = 0; k < classes.size() && k < packs_.size(); ++k) {
    const std::string classCode = classes[k];
    // Copied into the change along with the class, so these rows do not follow a period set later.
    const std::vector<int> months = packs_[k].Months();
    packs_[k].Change([classCode, months](XmlTree& t) {
      for (XmlElement& d : t.Root().At("ПачкаВходящихДокументов").Children()) {
        if (d.Name() != Section6PackBuilder::kPerson || TextOf(d, "ТипСведений") != "ИСХОДНАЯ") continue;
        int line = 0;
        // The two amounts are the payments on basis 1 and on basis 2, in kopecks. A month of 0
        // marks the total row, which has no month element.
        auto row = [&](const char* type, std::string code, int month, std::int64_t a4, std::int64_t a5) {
          XmlElement r("СведенияОсуммеВыплатИвознагражденийПоДопТарифу");
          r.Add("НомерСтроки", std::to_string(++line));
          r.Add("ТипСтроки", type);
          r.AddIf("КодСпециальнойОценкиУсловийТруда", classCode);
          r.Add("КодСтроки", std::move(code));
          if (month > 0) r.Add("Месяц", std::to_string(month));
          r.Add("СуммаВыплатПоДопТарифу27-1", Amount(a4));
          r.Add("СуммаВыплатПоДопТарифу27-2-18", Amount(a5));
          // Placing each row before the service period keeps the rows together and in the order of
          // their numbers.
          d.InsertBefore("СтажевыйПериод", std::move(r));
        };
        // The total row holds the year up to the period's end, as the payments of 6.4 do.
        row("ИТОГ", "700", 0, 100000 * months.back(), 50000 * months.back());
        // Each month pays 1000.00 and 500.00 roubles. For the half year the total row above
        // therefore has 6 times that, 6000.00 and 3000.00, while the three month rows cover only
        // April to June.
        for (int m : months) row("МЕСЦ", "70" + std::to_string((m - 1) % 3 + 1), m, 100000, 50000);
        XmlElement& period = d.At("СтажевыйПериод");
        period.Add("КоличествоЛьготныхСоставляющих", "2");
        const std::pair<const char*, const char*> conditions[] = {{"27-1", "1010100А-17531"}, {"27-2", "2010100А-17531"}};
        int n = 0;
        // One entry of service for each basis, to go with the two payment columns above.
        for (const auto& [basis, position] : conditions) {
          XmlElement& block = period.Add("ЛьготныйСтаж");
          block.Add("НомерСтроки", std::to_string(++n));
          XmlElement& special = block.Add("ОсобенностиУчета").Add("ОсобыеУсловияТруда");
          special.Add("ОснованиеОУТ", basis);
          special.Add("ПозицияСписка", position);
        }
      }
    });
  }
  return *this;
}

std::pair<std::string, std::string> Rsv2014Package::DefaultCorrected() const { return {year_, quarter_}; }

// Adds an entry with a name and no figures to either list. It counts in neither list's total.
Rsv2014Package& Rsv2014Package::ListFile(List list, std::string name) {
  extraEntries_.push_back({list, std::move(name), std::nullopt});
  return *this;
}

// Repeats a pack's row with the same figures under another name, or under the pack's own when none
// is given. The totals stay unchanged. With a name given, a wrong index only shows when the
// calculation is built.
Rsv2014Package& Rsv2014Package::ListPackAgain(std::size_t index, std::string name) {
  if (name.empty()) name = packs_.at(index).FileName();
  extraEntries_.push_back({List::Initial, std::move(name), index});
  return *this;
}

// Writes the packs and the additional files beside the calculation and returns what WriteTo gives
// for the calculation itself, which the checks then load.
std::string Rsv2014Package::WriteAll(const std::string& folder) const {
  for (const Section6PackBuilder& p : packs_) p.WriteTo(folder);
  for (const auto& [name, bytes] : files_) WriteBytes(folder + "/" + name, bytes);
  return WriteTo(folder);
}

std::string Rsv2014Package::Root() const { return format().root; }
std::string Rsv2014Package::Section2() const { return Root() + "/" + kSection2; }

// Tests count subsections from 0, the path from 1, so index 0 becomes [1].
std::string Rsv2014Package::Subsection(std::size_t index) const {
  return Section2() + "/Раздел_2_1[" + std::to_string(index + 1) + "]";
}

std::string Rsv2014Package::Row(std::size_t index, std::string_view line, int column) const {
  const RowSpec& r = FindRow(format(), line);
  return Subsection(index) + "/" + (r.pension ? format().pension : "НаОбязательноеМедицинскоеСтрахование") + "/" +
         r.element + (r.headcount ? "/" : "/РасчетСумм/") +
         (r.headcount ? kHeadcountColumns : kSumColumns)[column - 3];
}

// The column is 3 to 8 and is not checked; an unknown line throws.
std::string Rsv2014Package::Section1(std::string_view line, int column) const {
  return Root() + "/" + kSection1 + "/" + Section1Path(format(), FindSection1Line(line)) + "/" +
         kSection1Columns[column - 3];
}

std::string Rsv2014Package::Section3(std::string_view subsection) const {
  return Root() + "/" + format().section3 + "/" + std::string(subsection);
}

std::string Rsv2014Package::List251() const { return Section2() + "/Раздел_2_5/ПереченьПачекИсходныхСведенийПУ"; }

// Derives everything anew on each call, so it reflects the setters called so far. A wrong index or
// line key throws. Changes that a test makes to the finished tree are not seen here.
Kopecks4 Rsv2014Package::Figures(std::size_t index, std::string_view line) const {
  const Derived d = Derive(format(), year_, codes_, packs_, section4_);
  return d.subsections.at(index).at(std::string(line));
}

// Keys are those of Derived::additional, such as "224" or "244_1". A section the packs give no
// cause for yields zeros, where Figures would throw.
Kopecks4 Rsv2014Package::Additional(std::string_view key) const {
  const Derived d = Derive(format(), year_, codes_, packs_, section4_);
  const auto found = d.additional.find(key);
  return found == d.additional.end() ? Kopecks4{} : found->second;
}

// Derives once and then writes from top to bottom. Elements are added in the order they must have
// in the file, so the blocks below cannot be rearranged freely.
void Rsv2014Package::FillPack(XmlElement& pack) const {
  const Rsv2014Format& f = format();
  const Derived d = Derive(f, year_, codes_, packs_, section4_);
  XmlElement& calc = pack.Add(f.root);

  // The title page.
  calc.Add("РегистрационныйНомерЗЮК", regNum_);
  calc.Add("НомерКорректировки", "000");
  calc.Add("КодОтчетногоПериода", quarter_);
  calc.Add("КалендарныйГод", year_);
  calc.Add("НаименованиеОрганизации", shortName_);
  calc.Add("ИННсимвольный", inn_);
  calc.AddIf("КПП", kpp_);
  calc.Add("КодПоОКВЭД", "62.01");
  calc.Add("Телефон", "84951234567");
  calc.Add("КоличествоЗЛ", std::to_string(d.persons));
  calc.Add("СреднесписочнаяЧисленность", std::to_string(d.persons));
  calc.Add("ДатаЗаполнения", FilledDate());

  // Section 1.
  XmlElement& s1 = calc.Add(kSection1);
  // Points at the open period block and is read only while one is open, so it needs no reset when
  // a block ends.
  XmlElement* block = nullptr;
  Block open = Block::None;
  for (const Section1Line& line : kSection1Lines) {
    if (line.parent != open) {
      open = line.parent;
      if (open != Block::None) block = &s1.Add(ParentName(f, open));
    }
    XmlElement& row = (open == Block::None ? s1 : *block).Add(ElementName(f, line));
    const auto& values = d.section1.at(line.line);
    for (int k = 0; k < 6; ++k) row.Add(kSection1Columns[k], Amount(values[k]));
  }

  // Section 2: the subsections 2.1 and list 2.5.1.
  XmlElement& s2 = calc.Add(kSection2);
  for (std::size_t i = 0; i < codes_.size(); ++i) {
    XmlElement& sub = s2.Add("Раздел_2_1");
    sub.Add("КодТарифа", codes_[i]);
    XmlElement& pension = sub.Add(f.pension);
    for (const RowSpec& r : kPensionRows) {
      XmlElement& row = pension.Add(r.element);
      r.headcount ? AddColumns(row, kHeadcountColumns, d.subsections[i].at(r.line), true)
                  : AddColumns(row.Add("РасчетСумм"), kSumColumns, d.subsections[i].at(r.line), false);
    }
    XmlElement& medical = sub.Add("НаОбязательноеМедицинскоеСтрахование");
    for (const RowSpec& r : MedicalRows(f)) {
      XmlElement& row = medical.Add(r.element);
      r.headcount ? AddColumns(row, kHeadcountColumns, d.subsections[i].at(r.line), true)
                  : AddColumns(row.Add("РасчетСумм"), kSumColumns, d.subsections[i].at(r.line), false);
    }
  }
  // Sections 2.2 and 2.3: payments, exempt, base, accrued, persons.
  const std::pair<const char*, const char*> members[] = {{"Раздел_2_2", "22"}, {"Раздел_2_3", "23"}};
  for (const auto& [element, first] : members) {
    // The base key is the sign that Derive made the section, and then all five of its lines exist.
    if (!d.additional.count(std::string(first) + "3")) continue;
    XmlElement& m = s2.Add(element);
    for (std::size_t r = 0; r < std::size(kAdditionalRows); ++r) {
      // The literal gives the last digit of the line for each of the five rows: row 3 of section
      // 2.2 reads "224". Digit 2 is missing because these sections have no such line.
      const Kopecks4& v = d.additional.at(std::string(first) + "01345"[r]);
      r == 4 ? AddColumns(m.Add(kAdditionalRows[r]), kHeadcountColumns, v, true)
             : AddColumns(m.Add(kAdditionalRows[r]).Add("РасчетСумм"), kSumColumns, v, false);
    }
  }
  // Section 2.4: a subsection per basis, a calculation per class.
  for (int basis = 1; basis <= 2; ++basis) {
    XmlElement* subsection = nullptr;
    for (const auto& [b, k] : d.calculations) {
      if (b != basis) continue;
      // Opened at the first calculation of the basis, so a basis without any leaves no empty
      // subsection behind.
      if (!subsection) {
        subsection = &s2.Add("Раздел_2_4");
        subsection->Add("КодОснованияРасчетаПоДопТарифу", std::to_string(basis));
      }
      XmlElement& calculation = subsection->Add("РасчетНачисленныхПоКодуСпецОценкиУТ");
      calculation.Add("КодСпециальнойОценкиУсловийТруда", kClasses[k].first);
      XmlElement& rows = calculation.Add("РасчетНачисленныхПоДопТарифу");
      const int first = kClasses[k].second;
      for (std::size_t r = 0; r < std::size(kAdditionalRows); ++r) {
        // Subtracting '0' turns the digit into a number: 240 + '3' - '0' is 243.
        const int line = first + "01345"[r] - '0';
        const Kopecks4& v = d.additional.at(std::to_string(line) + "_" + std::to_string(basis));
        XmlElement& row = rows.Add(kAdditionalRows[r]);
        row.Add("КодСтроки", std::to_string(line));
        r == 4 ? AddColumns(row, kHeadcountColumns, v, true) : AddColumns(row.Add("РасчетСумм"), kSumColumns, v, false);
      }
    }
  }
  const auto listed = [&](List l) {
    return std::count_if(extraEntries_.begin(), extraEntries_.end(), [l](const ExtraEntry& e) { return e.list == l; });
  };
  // Extra entries alone are enough for the section, so a test can list files when there are no
  // packs.
  if (!d.packs.empty() || !extraEntries_.empty()) {
    XmlElement& s25 = s2.Add("Раздел_2_5");
    if (!d.packs.empty() || listed(List::Initial) > 0) {
      XmlElement& list = s25.Add("ПереченьПачекИсходныхСведенийПУ");
      std::size_t number = 0;
      // Shared by the packs and the extra entries, so the numbering runs on through both. A null
      // pointer means an entry of which only the name is known, and its figures are left out.
      auto add = [&](const PackFigures* p, const std::string& name) {
        XmlElement& entry = list.Add("СведенияОпачкеИсходных");
        entry.Add("НомерПП", std::to_string(++number));
        if (p) {
          entry.Add("БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную", Amount(p->base));
          entry.Add("СтраховыхВзносовОПС", Amount(p->contributions));
          entry.Add("КоличествоЗЛвПачке", std::to_string(p->persons));
        }
        entry.Add("ИмяФайла", name);
      };
      // The total is over the packs, each once.
      PackFigures total;
      for (const PackFigures& p : d.packs) {
        add(&p, p.name);
        total.base += p.base;
        total.contributions += p.contributions;
        total.persons += p.persons;
      }
      // Repeated and nameless-figure entries come after the packs and do not reach the total,
      // which is already complete at this point.
      for (const ExtraEntry& e : extraEntries_)
        if (e.list == List::Initial) add(e.pack ? &d.packs.at(*e.pack) : nullptr, e.name);
      XmlElement& t = list.Add("ИтогоСведенияПоПачкам");
      t.Add("БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную", Amount(total.base));
      t.Add("СтраховыхВзносовОПС", Amount(total.contributions));
      t.Add("КоличествоЗЛвПачке", std::to_string(total.persons));
    }
    // Corrective entries have only a number and a name, so the total of their list is fixed at
    // zero.
    if (listed(List::Corrective) > 0) {
      XmlElement& list = s25.Add("ПереченьПачекКорректирующихСведенийПУ");
      std::size_t number = 0;
      for (const ExtraEntry& e : extraEntries_) {
        if (e.list != List::Corrective) continue;
        XmlElement& entry = list.Add("СведенияОпачкеКорректирующих");
        entry.Add("НомерПП", std::to_string(++number));
        entry.Add("ИмяФайла", e.name);
      }
      XmlElement& t = list.Add("ИтогоСведенияПоПачкамКорректирующих");
      for (const char* sum :
           {"ДоначисленоСтраховыхВзносовОПС", "ДоначисленоНаСтраховуюЧасть", "ДоначисленоНаНакопительнуюЧасть"})
        t.Add(sum, "0.00");
      t.Add("КоличествоЗЛвПачке", "0");
    }
  }

  // Section 3 for the reduced tariffs: incomes and shares above their thresholds; 3.6 states the
  // current period only in the report of the year.
  auto has = [&](const char* code) { return std::find(codes_.begin(), codes_.end(), code) != codes_.end(); };
  // Codes "03" and "09" bring a subsection of section 3 only in the 2014 format; in 2015 they are
  // accepted as tariffs without one.
  const bool disabled = format_ == 2014 && has("03"), massMedia = format_ == 2014 && has("09");
  if (has("06") || has("07") || has("12") || disabled || massMedia) {
    XmlElement& s3 = calc.Add(f.section3);
    if (disabled) {
      const std::size_t tariff03 = static_cast<std::size_t>(std::find(codes_.begin(), codes_.end(), "03") - codes_.begin());
      const Kopecks4 staff{d.persons, d.persons, d.persons, d.persons};
      // Two thirds of the staff, rounded up: 3 persons give 2 and 4 give 3. Rounding down would
      // let the share fall below two thirds for staff numbers not divisible by three.
      const std::int64_t twoInThree = (2 * d.persons + 2) / 3;
      AddDisabled(s3, members_, disabledMembers_, staff,
                  disabledStaff_.value_or(Kopecks4{twoInThree, twoInThree, twoInThree, twoInThree}),
                  d.subsections[tariff03].at("200"), wagePercent_);
    }
    // Puts the same value into both periods, or leaves the current one out when it is not to be
    // stated.
    auto periods = [&](XmlElement& sub, const char* line, const char* first, const char* second, const char* value,
                       bool current) {
      XmlElement& l = sub.Add(line);
      l.Add(first, value);
      if (current) l.Add(second, value);
    };
    if (has("06")) {
      XmlElement& sub = s3.Add("Раздел3_3_ДляОрганизацийИТ");
      periods(sub, "СуммаДоходовПоНКвсего", "СуммаДоходаПоПредшествующему", "СуммаДоходаПоТекущему", "1000000.00", true);
      periods(sub, "СуммаДоходовИТизНих", "СуммаДоходаПоПредшествующему", "СуммаДоходаПоТекущему", "950000.00", true);
      // The share is a literal and has to agree with the two sums above: 950000 of 1000000 is 95
      // per cent.
      periods(sub, "ДоляДоходовИТ", "ДоляДоходаПоПредшествующему", "ДоляДоходаПоТекущему", "95", true);
      periods(sub, "ЧисленностьРаботниковИТ", "КоличествоЗЛпоПредшествующему", "КоличествоЗЛпоТекущему", "10", true);
    }
    if (massMedia) AddMassMedia(s3, activities_);
    if (has("07")) {
      XmlElement& sub = s3.Add("Раздел3_5_ДляОрганизацийПрименяющихУСН");
      sub.Add("СуммаДоходаПоСтатье346_15НКвсего").Add("СуммаДохода", "1000.00");
      sub.Add("СуммаДоходаПоСтатье58ИзНих").Add("СуммаДохода", "800.00");
      sub.Add("ДоляДоходаПоСтатье58").Add("ДоляДохода", "80");
    }
    if (has("12")) {
      XmlElement& sub = s3.Add("Раздел3_6_ДляНекоммерческихОрганизацийПрименяющихУСН");
      const bool year = quarter_ == "0";
      const std::pair<const char*, const char*> lines[] = {{"СуммаДоходовВсего", "1000.00"},
                                                           {"СуммаДоходовВвидеЦелевыхПоступлений", "500.00"},
                                                           {"СуммаДоходовВвидеГрантов", "200.00"},
                                                           {"СуммаДоходовОтОсуществленияОпределенныхВЭД", "100.00"}};
      for (const auto& [line, value] : lines)
        periods(sub, line, "СуммаДоходаПоПредшествующему", "СуммаДоходаПоТекущему", value, year);
      // Again a literal: the three incomes above, 500 + 200 + 100, are 80 per cent of 1000.
      periods(sub, "ДоляДоходов", "ДоляДоходаПоПредшествующему", "ДоляДоходаПоТекущему", "80", year);
    }
  }

  if (section4_ > 0) {
    XmlElement& s4 = calc.Add(f.section4);
    const int year = std::stoi(year_);
    const bool firstQuarter = quarter_ == "3";
    std::int64_t total[15] = {};
    for (int k = 0; k < section4_; ++k) {
      const std::size_t r = static_cast<std::size_t>(k) % std::size(kSection4Rows);
      const Section4Row& row = kSection4Rows[r];
      XmlElement& e = s4.Add("СуммаДоначисленныхВзносовЗаПериодНачинаяС2014");
      e.Add(kSection4Elements[2], row.grounds);
      e.AddIf(kSection4Elements[3], row.basis);
      // Tests the row's number, not its kind, so the sixth row, of the same kind as the third, is
      // of the year before.
      const bool ownYear = k == 2 && !firstQuarter;
      e.Add(kSection4Elements[4], std::to_string(ownYear ? year : year - 1));
      // Months of the year before count back from December by kind: 12, 11 and, where the third
      // kind is not of the own year, 10. A row of the own year is of January.
      e.Add(kSection4Elements[5], std::to_string(ownYear ? 1 : 12 - static_cast<int>(r)));
      const std::pair<int, std::int64_t> amounts[] = {{11, row.c11}, {12, row.c12}, {13, row.c13}, {14, row.c14}};
      for (const auto& [c, v] : amounts) {
        // A row states only the amounts it has, while the total row below writes all its columns.
        // Columns 6 to 10 are always 0.00 there, as no row fills them.
        if (v == 0) continue;
        e.Add(kSection4Elements[c], Amount(v));
        total[c] += v;
      }
    }
    XmlElement& t = s4.Add("ИтогоДоначисленоНачинаяС2014");
    for (int c = 6; c <= 14; ++c) t.Add(kSection4Elements[c], Amount(total[c]));
  }

  // Section 5: payments to students, each the same.
  if (students_ > 0) {
    XmlElement& s5 = calc.Add("Раздел5СведенияОВыплатахВпользуОбучающихся2014");
    // The period equals its three months, 300000 = 3 * 100000 kopecks, whatever the reporting
    // period is. These payments do not enter sections 1 or 2.
    const Kopecks4 each{300000, 100000, 100000, 100000};
    Kopecks4 total{};
    // Multiplied from the same figures that each student's row shows, so two students give 600000
    // for the period and 200000 for each month.
    for (int c = 0; c < 4; ++c) total[c] = each[c] * students_;
    AddColumns(s5.Add("ИтогоВыплат"), kSumColumns, total, false);
    for (int n = 0; n < students_; ++n) {
      XmlElement& student = s5.Add("СведенияОбОбучающемся");
      student.Add("НомерПП", std::to_string(n + 1));
      XmlElement& name = student.Add("ФИО");
      const auto& who = kStudents[n % std::size(kStudents)];
      name.Add("Фамилия", who[0]);
      name.Add("Имя", who[1]);
      name.Add("Отчество", who[2]);
      AddColumns(student.Add("СуммыВыплатИвознаграждений"), kSumColumns, each, false);
    }
  }
}

}  // namespace rovlak::test
