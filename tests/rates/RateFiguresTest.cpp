// Every figure of the rate table, against the statutory tables written out here on their own (in
// their published layout, not taken from rates/RateData.cpp): the built tree must hold exactly
// these leaves with exactly these values, and the codes of a row must share one node per year.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rates/RateTable.h"

namespace rovlak {
namespace {

// --- Allowed tariff codes: category, its ВЖ and ВП forms, the list each of the three holds.
struct AllowedRow {
  // The list is one comma-separated text that the test compares whole, so the order of the codes
  // counts as well.
  const char *category, *vzh, *vp, *codes;
};
// Sixteen rows of three codes give 48 text leaves, all directly under the root and not under a
// year.
const AllowedRow kAllowed[] = {
    {"НР", "ВЖНР", "ВПНР", "01,52,53"}, {"ООИ", "ВЖОИ", "ВПОИ", "03"},     {"ЕСХН", "ВЖЕН", "ВПЕН", "04"},
    {"ОДИТ", "ВЖИТ", "ВПИТ", "06"},     {"ПНЭД", "ВЖЭД", "ВПЭД", "07,16"}, {"ХО", "ВЖХО", "ВПХО", "08"},
    {"СМИ", "ВЖСИ", "ВПСИ", "09"},      {"ИЦС", "ВЖЦС", "ВПЦС", "10"},     {"АСБ", "ВЖСБ", "ВПСБ", "11,12,13"},
    {"ИНЖУ", "ВЖИЖ", "ВПИЖ", "14"},     {"СХ", "ВЖСХ", "ВПСХ", "18"},      {"ХМН", "ВЖМН", "ВПМН", "19,20"},
    {"ЧЭС", "ВЖЭС", "ВПЭС", "15"},      {"ТВЭЗ", "ВЖТЗ", "ВПТЗ", "36"},   {"КРС", "ВЖКС", "ВПКС", "23"},
    {"ТОР", "ВЖТР", "ВПТР", "24"},
};

// --- Cohort rates. A cell "T · S + A": "1966" holds STRAH T and ACM 0, "1967" STRAH S and ACM A.
// "—": the year does not hold the code (or the group).
struct Cell {
  // Keeps an absent rate apart from a rate of zero: C(0, 0, 0) still demands its leaves for every
  // code of the row, while a dash demands none and makes such a leaf in the tree an error.
  bool held;
  double total, strah, acm;
};
constexpr Cell C(double total, double strah, double acm) { return {true, total, strah, acm}; }
constexpr Cell kDash{false, 0, 0, 0};

// One code per row, because no codes share a cohort node in these two years, not even those with
// equal rates such as "НР" and "ФЛ".
struct Cohort2010Row {
  const char* code;
  Cell y2010, y2011;
};
const Cohort2010Row kCohorts2010[] = {
    {"НР", C(20, 14, 6), C(26, 20, 6)},     {"ФЛ", C(20, 14, 6), C(26, 20, 6)},   {"ДП", C(20, 14, 6), C(26, 20, 6)},
    {"СХ", C(15.8, 9.8, 6), C(16, 10, 6)},  {"ОЗОИ", C(14, 8, 6), C(16, 10, 6)},  {"ЕСХН", C(10.3, 4.3, 6), C(16, 10, 6)},
    {"УСЕН", C(14, 8, 6), C(18, 12, 6)},    {"ХМН", kDash, C(16, 10, 6)},         {"ООИ", kDash, C(16, 10, 6)},
    {"ХО", kDash, C(8, 2, 6)},              {"ТВЭЗ", kDash, C(8, 2, 6)},          {"ОДИТ", kDash, C(8, 2, 6)},
    {"СМИ", kDash, C(20, 14, 6)},           {"ПНЭД", kDash, C(18, 12, 6)},        {"ИЦС", kDash, C(14, 8, 6)},
};

struct Cohort2012Row {
  std::vector<const char*> codes;  // sharing one node within each year
  // BuildExpected pairs these cells with the years by position, so their order has to stay
  // ascending.
  Cell y2012, y2013, y2014, y2015;
};
// A code may stand in several rows, but only one of them may hold it in a given year. "СМИ" has a
// node of its own in 2012, 2013 and 2015 and shares one with "ВПСИ" and "ВЖСИ" in 2014, so its own
// row has a dash there. A second held cell for the same code and year would be reported as written
// twice.
const Cohort2012Row kCohorts2012[] = {
    {{"НР", "ЧЭС", "ИНЖУ"}, C(22, 16, 6), C(22, 16, 6), kDash, kDash},
    {{"НР", "ИНЖУ"}, kDash, kDash, C(22, 16, 6), C(22, 16, 6)},
    {{"ЧЭС", "ВПЭС", "ВЖЭС"}, kDash, kDash, C(0, 0, 0), C(0, 0, 0)},
    {{"ВПНР", "ВЖНР", "ВПЭС", "ВЖЭС"}, C(22, 22, 0), C(22, 22, 0), kDash, kDash},
    {{"ВПНР", "ВЖНР"}, kDash, kDash, C(22, 22, 0), C(22, 22, 0)},
    {{"СХ", "ХМН", "ООИ", "ЕСХН"}, C(16, 10, 6), C(21, 15, 6), C(21, 15, 6), kDash},
    {{"ВПСХ", "ВЖСХ", "ВПОИ", "ВЖОИ", "ВПЕН", "ВЖЕН", "ВПМН", "ВЖМН"}, C(16, 16, 0), C(21, 21, 0), C(21, 21, 0), kDash},
    {{"ТВЭЗ", "ОДИТ", "ХО"}, C(8, 2, 6), C(8, 2, 6), C(8, 2, 6), C(8, 2, 6)},
    {{"ВПТЗ", "ВЖТЗ", "ВПИТ", "ВЖИТ", "ВПХО", "ВЖХО"}, C(8, 8, 0), C(8, 8, 0), C(8, 8, 0), C(8, 8, 0)},
    {{"ПНЭД", "АСБ"}, C(20, 14, 6), C(20, 14, 6), C(20, 14, 6), C(20, 14, 6)},
    {{"ВПЭД", "ВЖЭД", "ВПСБ", "ВЖСБ"}, C(20, 20, 0), C(20, 20, 0), C(20, 20, 0), C(20, 20, 0)},
    {{"СМИ"}, C(20.8, 14.8, 6), C(21.6, 15.6, 6), kDash, C(22, 22, 0)},
    {{"ВПСИ", "ВЖСИ"}, C(20.8, 20.8, 0), C(21.6, 21.6, 0), kDash, kDash},
    {{"СМИ", "ВПСИ", "ВЖСИ"}, kDash, kDash, C(23.2, 23.2, 0), kDash},
    {{"ИЦС"}, C(14, 8, 6), C(14, 8, 6), C(14, 8, 6), C(14, 8, 6)},
    {{"ВПЦС", "ВЖЦС"}, C(14, 14, 0), C(14, 14, 0), C(14, 14, 0), C(14, 14, 0)},
    {{"КРС", "ВПКС", "ВЖКС", "ТОР", "ВПТР", "ВЖТР"}, kDash, kDash, kDash, C(6, 6, 0)},
};

// --- Rate parts by tariff code, 2010 and 2011: ЗЮК, СТРАХОВАЯ, НАКОП, ФФОМС, ТФОМС.
struct Tariff2010Row {
  // Codes listed in one row name one node of that year; equal figures in separate rows mean
  // separate nodes.
  std::vector<const char*> codes;
  int year;
  // These are plain numbers, so a 0 demands a leaf that holds 0; this row type cannot express an
  // absent part.
  double pension, insurance, funded, federal, territorial;
};
// "3РАЗДЕЛ" stands alone in 2010 although its figures equal those of "03", and shares a node with
// "02", "03" and "04" in 2011.
const Tariff2010Row kTariffs2010[] = {
    {{"01"}, 2010, 20, 14, 6, 1.1, 2},
    {{"02"}, 2010, 15.8, 9.8, 6, 1.1, 1.2},
    {{"03"}, 2010, 14, 8, 6, 0, 0},
    {{"04"}, 2010, 10.3, 4.3, 6, 0, 0},
    {{"05"}, 2010, 14, 8, 6, 0, 0},
    {{"06"}, 2010, 14, 8, 6, 0, 0},
    {{"3РАЗДЕЛ"}, 2010, 14, 8, 6, 0, 0},
    {{"01"}, 2011, 26, 20, 6, 3.1, 2},
    {{"51"}, 2011, 26, 20, 6, 3.1, 2},
    {{"02", "03", "04", "3РАЗДЕЛ"}, 2011, 16, 10, 6, 1.1, 1.2},
    {{"06", "08", "36"}, 2011, 8, 2, 6, 2, 2},
    {{"07"}, 2011, 18, 12, 6, 3.1, 2},
    {{"09"}, 2011, 20, 14, 6, 1.1, 2},
    {{"10"}, 2011, 14, 8, 6, 0, 0},
};

// --- Rate parts by tariff code, 2012 to 2015: ЗЮК, СТРАХОВАЯ, НАКОП, ФОМС, ПРЕДЕЛ; one node per year.
// Code "09" of 2015 carries no pension parts.
struct Tariff2012Row {
  std::vector<const char*> codes;
  // Both ends are included. The row is expanded into one group per year, so its codes share a node
  // within a year and never across years.
  int first, last;
  std::optional<double> pension, insurance, funded;
  double medical, above;
};
// The year ranges of one code must not overlap. "09" changes its rates yearly and so takes four
// rows, while "01" with "52" and "53" needs a single row for all four years.
const Tariff2012Row kTariffs2012[] = {
    {{"01", "52", "53"}, 2012, 2015, 22, 16, 6, 5.1, 10},
    {{"14"}, 2012, 2015, 22, 16, 6, 5.1, 0},
    {{"09"}, 2012, 2012, 20.8, 14.8, 6, 3.3, 0},
    {{"09"}, 2013, 2013, 21.6, 15.6, 6, 3.5, 0},
    {{"09"}, 2014, 2014, 23.2, 23.2, 0, 3.9, 0},
    {{"09"}, 2015, 2015, std::nullopt, std::nullopt, std::nullopt, 5.1, 10},
    {{"07", "11", "12", "13"}, 2012, 2015, 20, 14, 6, 0, 0},
    {{"18", "19", "20", "03", "04"}, 2012, 2012, 16, 10, 6, 2.3, 0},
    {{"18", "19", "20", "03", "04"}, 2013, 2014, 21, 15, 6, 3.7, 0},
    {{"10"}, 2012, 2015, 14, 8, 6, 0, 0},
    {{"06", "08", "36"}, 2012, 2015, 8, 2, 6, 4, 0},
    {{"15"}, 2012, 2015, 0, 0, 0, 0, 0},
    {{"16"}, 2013, 2015, 20, 14, 6, 0, 0},
    {{"23", "24"}, 2015, 2015, 6, 6, 0, 0.1, 0},
};

// --- Additional tariffs on every tariff-code node of the year.
struct AdditionalRow {
  int year;
  double dop1, dop2;
};
// There is no entry for 2012, so a "ДОП1" or "ДОП2" leaf in that year counts as an error.
const AdditionalRow kAdditional[] = {{2013, 4, 2}, {2014, 6, 4}, {2015, 9, 6}};

// --- RV-3 rates of codes "01", "21", "22".
struct Rv3Row {
  int first, last;
  double code01, code21, code22;
};
// The second range runs to 2016, and these three codes are the only figures expected for that
// year.
const Rv3Row kRv3[] = {{2010, 2010, 14, 14, 14}, {2011, 2016, 14, 14, 6.7}};

// --- RSV-2 rates: ЗЮК, СТРАХОВАЯ, НАКОП, ФФОМС, ТФОМС, ОМС; nullopt is a dash.
using Opt = std::optional<double>;
constexpr Opt kNo = std::nullopt;
struct Rsv2Row {
  int year;
  Opt pension, insurance, funded, federal, territorial, medical;
};
// A 0 and a dash differ here too: 2012 expects a "ТФОМС" leaf holding 0, while 2013 expects no
// "ТФОМС" leaf.
const Rsv2Row kRsv2[] = {
    {2010, 20, 14, 6, 1.1, 2, kNo}, {2011, 26, 20, 6, 3.1, 2, kNo}, {2012, 26, 20, 6, 5.1, 0, 5.1},
    {2013, 26, 26, 0, kNo, kNo, 5.1}, {2014, 26, 26, 0, kNo, kNo, 5.1}, {2015, 26, 26, 0, kNo, kNo, 5.1},
};

// --- Working-condition classes, 2014 and 2015.
const std::pair<const char*, double> kClasses[] = {{"О4", 8}, {"В3.1", 2}, {"В3.2", 4}, {"В3.3", 6}, {"В3.4", 7}};

// --- Maximum base and minimum monthly wage.
struct LimitRow {
  int year;
  double maxBase, minWage;
};
// The two figures of a row land in different branches: the base under its year, the wage under
// "MROT" with the year as the last key.
const LimitRow kLimits[] = {{2010, 415000, 4330}, {2011, 463000, 4330}, {2012, 512000, 4611},
                            {2013, 568000, 5205}, {2014, 624000, 5554}, {2015, 711000, 5965}};

// The expected tree as leaves by path ("2012/01/ЗЮК") and the groups of keys that share a node.
struct Expected {
  // Figures and texts are kept apart because their leaves are checked differently, by kind and
  // number or by text. A path may be in one of the two maps only.
  std::map<std::string, double> figures;
  std::map<std::string, std::string> texts;
  std::vector<std::vector<std::string>> groups;  // parent paths of keys that name one node

  // emplace keeps the first value and returns false for a path already present, so overlapping
  // rows in the tables above fail the test instead of hiding one another.
  void Figure(const std::string& path, double v) {
    EXPECT_TRUE(figures.emplace(path, v).second) << "written twice: " << path;
  }
  // Groups of a single code are recorded as well; the sharing test drops them before it compares.
  void Group(const std::string& year, const std::vector<const char*>& codes) {
    std::vector<std::string> g;
    for (const char* c : codes) g.push_back(year + "/" + c);
    groups.push_back(std::move(g));
  }
};

// Expands the tables into one path per code, even where codes share a node, because the walk over
// the built tree also meets a shared node once under each of its keys.
Expected BuildExpected() {
  Expected e;
  for (const AllowedRow& r : kAllowed)
    for (const char* code : {r.category, r.vzh, r.vp}) e.texts[code] = r.codes;

  // One held cell becomes four leaves for each code. For "НР" in 2012, C(22, 16, 6) gives
  // 1966/STRAH 22, 1966/ACM 0, 1967/STRAH 16 and 1967/ACM 6.
  auto cohort = [&e](const std::string& year, const std::vector<const char*>& codes, const Cell& c) {
    // Returning before Group matters: otherwise codes that the year lacks would be expected to
    // share a node.
    if (!c.held) return;
    e.Group(year, codes);
    for (const char* code : codes) {
      const std::string at = year + "/" + code;
      e.Figure(at + "/1966/STRAH", c.total);
      e.Figure(at + "/1966/ACM", 0);
      e.Figure(at + "/1967/STRAH", c.strah);
      e.Figure(at + "/1967/ACM", c.acm);
    }
  };
  for (const Cohort2010Row& r : kCohorts2010) {
    cohort("2010", {r.code}, r.y2010);
    cohort("2011", {r.code}, r.y2011);
  }
  for (const Cohort2012Row& r : kCohorts2012) {
    const Cell* cells[] = {&r.y2012, &r.y2013, &r.y2014, &r.y2015};
    for (int i = 0; i < 4; ++i) cohort(std::to_string(2012 + i), r.codes, *cells[i]);
  }

  // Records the group once and then the parts under every code. A nullopt part is skipped, while a
  // part of 0 passes the test on v, which asks for presence and not for the number.
  auto parts = [&e](const std::string& year, const std::vector<const char*>& codes,
                    const std::vector<std::pair<const char*, Opt>>& values) {
    e.Group(year, codes);
    for (const char* code : codes)
      for (const auto& [part, v] : values)
        if (v) e.Figure(year + "/" + code + "/" + part, *v);
  };
  for (const Tariff2010Row& r : kTariffs2010)
    parts(std::to_string(r.year), r.codes,
          {{"ЗЮК", r.pension}, {"СТРАХОВАЯ", r.insurance}, {"НАКОП", r.funded}, {"ФФОМС", r.federal},
           {"ТФОМС", r.territorial}});
  for (const Tariff2012Row& r : kTariffs2012) {
    for (int y = r.first; y <= r.last; ++y) {
      // Built anew for each year, so the additional tariffs appended below do not carry over into
      // the next one.
      std::vector<std::pair<const char*, Opt>> values = {{"ЗЮК", r.pension},   {"СТРАХОВАЯ", r.insurance},
                                                         {"НАКОП", r.funded},  {"ФОМС", r.medical},
                                                         {"ПРЕДЕЛ", r.above}};
      // Appended before the call to parts, so every code of the row gets them, even "15", whose
      // other rates are all 0.
      for (const AdditionalRow& a : kAdditional) {
        if (a.year != y) continue;
        values.push_back({"ДОП1", a.dop1});
        values.push_back({"ДОП2", a.dop2});
      }
      parts(std::to_string(y), r.codes, values);
    }
  }
  for (const Rv3Row& r : kRv3) {
    for (int y = r.first; y <= r.last; ++y) {
      const std::string year = std::to_string(y);
      // "РВ3" of "01" sits on the node of "01", so the codes sharing it show it too.
      std::vector<const char*> with01 = {"01"};
      // Has to agree with the "01" row of kTariffs2012. "51" is left out because it has a node of
      // its own in 2011.
      if (y >= 2012 && y <= 2015) with01 = {"01", "52", "53"};
      // Only figures are added: the tariff rows already recorded the group for 2010 to 2015, and
      // in 2016 "01" shares its node with no other code.
      for (const char* code : with01) e.Figure(year + "/" + code + "/РВ3", r.code01);
      parts(year, {"21"}, {{"РВ3", r.code21}});
      parts(year, {"22"}, {{"РВ3", r.code22}});
    }
  }
  for (const Rsv2Row& r : kRsv2)
    parts(std::to_string(r.year), {"01РСВ2"},
          {{"ЗЮК", r.pension}, {"СТРАХОВАЯ", r.insurance}, {"НАКОП", r.funded}, {"ФФОМС", r.federal},
           {"ТФОМС", r.territorial}, {"ОМС", r.medical}});
  for (const char* year : {"2014", "2015"})
    for (const auto& [cls, rate] : kClasses) e.Figure(std::string(year) + "/" + cls, rate);
  for (const LimitRow& r : kLimits) {
    e.Figure(std::to_string(r.year) + "/МАКСЗАРОБОТОК", r.maxBase);
    e.Figure("MROT/" + std::to_string(r.year), r.minWage);
  }
  return e;
}

// Every leaf of the built tree by path; a node with children must hold no value of its own.
void Leaves(const MultiArrayPtr& node, const std::string& path, std::map<std::string, Variant>& out) {
  // A childless node counts as a leaf even if its value is empty, so a stray empty node also shows
  // up as a path that is not published.
  if (node->Count() == 0) {
    out.emplace(path, node->OwnValue());
    return;
  }
  // Only leaves are collected, so without this check a value on an inner node would go unnoticed.
  EXPECT_TRUE(node->OwnValue().IsEmpty()) << path << " holds a value besides its children";
  for (int i = 0; i < node->Count(); ++i) {
    const std::string key = node->KeyAt(i).Text();
    Leaves(node->Lookup(key), path.empty() ? key : path + "/" + key, out);
  }
}

// Compares in both directions: each expected path must be in the tree with its value, and each
// leaf of the tree must be expected.
TEST(RateFiguresTest, TheTableHoldsExactlyThePublishedFigures) {
  const Expected expected = BuildExpected();
  MultiArrayPtr table;
  BuildRateTable(table);
  std::map<std::string, Variant> leaves;
  Leaves(table, "", leaves);

  std::size_t checked = 0;
  for (const auto& [path, value] : expected.figures) {
    const auto it = leaves.find(path);
    if (it == leaves.end()) {
      ADD_FAILURE() << "missing: " << path;
      continue;
    }
    // The kind is checked first, since an integer or a text could show the same number.
    EXPECT_EQ(it->second.Kind(), VarKind::Double) << path;
    // Exact comparison without a tolerance: a rate such as 1.1 has to be the very double that the
    // literal gives.
    EXPECT_EQ(it->second.DoubleBits(), value) << path;
    ++checked;
  }
  for (const auto& [path, codes] : expected.texts) {
    const auto it = leaves.find(path);
    if (it == leaves.end()) {
      ADD_FAILURE() << "missing: " << path;
      continue;
    }
    EXPECT_EQ(it->second.Text(), codes) << path;
    ++checked;
  }
  // The sum is 1 when exactly one of the two maps knows the path; 0 means an extra leaf and 2 a
  // path listed both as figure and as text.
  for (const auto& [path, value] : leaves)
    EXPECT_TRUE(expected.figures.count(path) + expected.texts.count(path) == 1) << "not published: " << path;
  EXPECT_EQ(checked, leaves.size());
  // 1361 figures and 48 texts. The fixed total catches a row lost from the tables above even if
  // the built tree lacks it as well.
  EXPECT_EQ(expected.figures.size() + expected.texts.size(), 1409u);
}

// Equal values cannot reveal whether two keys name one node or two copies, so this test compares
// node addresses. They stay valid as keys because table keeps the nodes alive.
TEST(RateFiguresTest, TheCodesOfARowShareOneNodeAndNoOtherKeysDo) {
  const Expected expected = BuildExpected();
  MultiArrayPtr table;
  BuildRateTable(table);
  // The keys under the root and under each year, by the node they name.
  std::map<const IMultiArray*, std::set<std::string>> keysOfNode;
  for (int i = 0; i < table->Count(); ++i) {
    const std::string top = table->KeyAt(i).Text();
    const MultiArrayPtr node = table->Lookup(top);
    // Root keys are entered too, so two category codes on one node would form a set that no
    // published group matches.
    keysOfNode[node.get()].insert(top);
    // Goes down into the years only, which are the root keys that begin with "20".
    if (top == "MROT" || top.rfind("20", 0) != 0) continue;
    for (int j = 0; j < node->Count(); ++j) {
      const std::string key = node->KeyAt(j).Text();
      // The key has the "2012/01" form that Group writes. A node shared by two years would gather
      // keys of both and match no group.
      keysOfNode[node->Lookup(key).get()].insert(top + "/" + key);
    }
  }
  // Sets of sets make the comparison independent of the order of codes, rows and nodes.
  std::set<std::set<std::string>> shared, published;
  for (const auto& [node, keys] : keysOfNode)
    if (keys.size() > 1) shared.insert(keys);
  for (const auto& group : expected.groups)
    if (group.size() > 1) published.insert(std::set<std::string>(group.begin(), group.end()));
  EXPECT_EQ(shared, published);
}

}  // namespace
}  // namespace rovlak
