/*
 * Spot-checks the built rate table by key path: chosen figures, absent figures, code lists, shared
 * nodes, key kinds and a rebuild. The fixture builds a fresh table before each test, so tests may
 * write into it. At walks down a path through Items, and the tests then read a value from the node
 * it returns or compare the node itself with another. Dump turns the whole tree into text, which
 * lets two states be compared at once. A node reached through Items and then written stays in the
 * tree, so a dump or count of the original state has to come first.
 */
#include "rates/RateTable.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace rovlak {
namespace {

using Path = std::vector<std::string_view>;

// Does not stop at a missing key: Items still gives a node to go on from, which reads as 0 or as
// empty text. A misspelt path therefore shows up as a wrong value and not as a crash.
MultiArrayPtr At(const MultiArrayPtr& root, const Path& path) {
  MultiArrayPtr node = root;
  for (auto key : path) node = node->Items(key);
  return node;
}

// Labels a failing case, for example [2012][01][ЗЮК].
std::string Show(const Path& path) {
  std::string out;
  for (auto key : path) out.append("[").append(key).append("]");
  return out;
}

// Every key and own value of the tree, in walk order, with each key's kind.
void Dump(IMultiArray& node, const std::string& prefix, std::string& out) {
  // A line has the form "/kind:key/kind:key=value", with the kind as a number. The root has no
  // key, so its line starts with "=".
  out += prefix + "=" + node.AsString() + "\n";
  // The position of the walk is kept in the node itself, so a node must not be walked again while
  // its own loop runs. The recursion keeps to this because it only moves on to child nodes; a
  // shared node is simply walked once more under its next key.
  for (node.First(); !node.Eof(); node.Next()) {
    const Variant key = node.CurrentKey();
    Dump(*node.CurrentItem(), prefix + "/" + std::to_string(static_cast<unsigned>(key.Kind())) + ":" + key.Text(),
         out);
  }
}

std::string Dump(const MultiArrayPtr& root) {
  std::string out;
  Dump(*root, "", out);
  return out;
}

class RateTableTest : public ::testing::Test {
 protected:
  void SetUp() override { BuildRateTable(table); }
  MultiArrayPtr table;
};

struct FigureCase {
  Path path;
  double value;
};

// One or more samples from each block of the table, so that a block that is lost or attached to
// the wrong year shows up by name.
TEST_F(RateTableTest, HoldsTheFiguresOfEveryRowGroup) {
  const FigureCase cases[] = {
      // cohort rates, 2010-2011: own nodes
      {{"2010", "НР", "1966", "STRAH"}, 20},
      {{"2010", "ЕСХН", "1967", "STRAH"}, 4.3},
      {{"2011", "ФЛ", "1967", "STRAH"}, 20},
      {{"2011", "ПНЭД", "1967", "ACM"}, 6},
      // cohort rates, 2012-2015: shared groups
      {{"2013", "ИНЖУ", "1967", "ACM"}, 6},
      {{"2013", "ЧЭС", "1966", "STRAH"}, 22},
      {{"2012", "ВЖЭС", "1967", "STRAH"}, 22},
      {{"2014", "ВПСИ", "1967", "STRAH"}, 23.2},
      {{"2014", "СХ", "1966", "STRAH"}, 21},
      {{"2013", "ВЖМН", "1967", "STRAH"}, 21},
      {{"2015", "СМИ", "1966", "STRAH"}, 22},
      {{"2015", "ВПТР", "1967", "STRAH"}, 6},
      {{"2012", "ВПЦС", "1966", "STRAH"}, 14},
      // tariff rate parts, 2010 and 2011, with section 3
      {{"2010", "01", "ФФОМС"}, 1.1},
      {{"2010", "02", "ТФОМС"}, 1.2},
      {{"2010", "05", "ЗЮК"}, 14},
      {{"2010", "3РАЗДЕЛ", "ЗЮК"}, 14},
      {{"2011", "3РАЗДЕЛ", "ЗЮК"}, 16},
      {{"2011", "51", "ФФОМС"}, 3.1},
      {{"2011", "36", "ТФОМС"}, 2},
      // tariff rate parts, 2012-2015
      {{"2012", "52", "ЗЮК"}, 22},
      {{"2012", "53", "ПРЕДЕЛ"}, 10},
      {{"2013", "09", "СТРАХОВАЯ"}, 15.6},
      {{"2014", "04", "ФОМС"}, 3.7},
      {{"2015", "09", "ПРЕДЕЛ"}, 10},
      {{"2015", "24", "ФОМС"}, 0.1},
      {{"2015", "16", "НАКОП"}, 6},
      // additional tariffs
      {{"2013", "01", "ДОП1"}, 4},
      {{"2014", "20", "ДОП2"}, 4},
      {{"2015", "15", "ДОП1"}, 9},
      {{"2015", "09", "ДОП2"}, 6},
      // RV-3
      {{"2010", "22", "РВ3"}, 14},
      {{"2016", "22", "РВ3"}, 6.7},
      {{"2013", "52", "РВ3"}, 14},
      // RSV-2
      {{"2011", "01РСВ2", "ФФОМС"}, 3.1},
      {{"2012", "01РСВ2", "ОМС"}, 5.1},
      {{"2013", "01РСВ2", "СТРАХОВАЯ"}, 26},
      // working-condition classes
      {{"2014", "О4"}, 8},
      {{"2015", "В3.4"}, 7},
      // limits
      {{"2015", "МАКСЗАРОБОТОК"}, 711000},
      {{"MROT", "2013"}, 5205},
  };
  // Allows a rounding difference of a few units in the last place, and prints the path, since the
  // number alone would not identify the case.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(At(table, c.path)->AsFloat(), c.value) << Show(c.path);
}

TEST_F(RateTableTest, AllowedTariffCodesOfACategoryAndItsForms) {
  struct Case {
    std::string_view code, codes;
  } cases[] = {
      {"НР", "01,52,53"}, {"ВЖНР", "01,52,53"}, {"ВПНР", "01,52,53"}, {"АСБ", "11,12,13"},
      {"ВЖИЖ", "14"},     {"ВПТР", "24"},       {"ФЛ", ""},           {"НЕТ", ""},
  };
  // The last two cases expect an empty text: "ФЛ" has cohort rates under the years but no code
  // list under the root, and "НЕТ" is no key of the table.
  for (const auto& c : cases) EXPECT_EQ(table->Items(c.code)->AsString(), c.codes) << c.code;
  // The three codes of a row hold equal texts on nodes of their own.
  EXPECT_NE(table->Items("НР"), table->Items("ВЖНР"));
  EXPECT_NE(table->Items("ВЖНР"), table->Items("ВПНР"));
}

// A caller reading 0 cannot tell a missing figure from a stored zero, so both kinds stand in this
// list. "18" is missing in 2015, for instance, while "ПРЕДЕЛ" of "14" in 2012 is stored as 0.
TEST_F(RateTableTest, FiguresTheTableDoesNotHoldReadZero) {
  const Path absent[] = {
      {"2015", "18", "ЗЮК"},          // tariff code a year lacks
      {"2015", "03", "ЗЮК"},
      {"2015", "09", "ЗЮК"},          // pension parts of "09" in 2015 are not given
      {"2015", "09", "НАКОП"},
      {"2012", "01", "ДОП1"},         // additional tariffs start in 2013
      {"2012", "14", "ПРЕДЕЛ"},       // explicit 0
      {"2013", "О4"},                 // classes start in 2014
      {"2016", "01", "ЗЮК"},
      {"2016", "МАКСЗАРОБОТОК"},
      {"MROT", "2016"},
      {"2011", "05", "ЗЮК"},
      {"2011", "51", "РВ3"},          // "51" does not share the node of "01"
      {"2010", "01РСВ2", "ОМС"},
      {"2013", "01РСВ2", "ФФОМС"},
      {"2013", "01РСВ2", "НАКОП"},    // explicit 0
      {"2014", "ЧЭС", "1966", "STRAH"},  // explicit zeros
      {"2015", "ВПСИ", "1967", "STRAH"},
      {"2015", "СХ", "1966", "STRAH"},
      {"2013", "ВЖИЖ", "1966", "STRAH"},
      {"2014", "КРС", "1966", "STRAH"},
      {"2012", "ФЛ", "1967", "STRAH"},
      {"2011", "ВЖНР", "1966", "STRAH"},
      {"2016", "НР", "1966", "STRAH"},
  };
  for (const auto& path : absent) EXPECT_EQ(At(table, path)->AsFloat(), 0.0) << Show(path);
  // The rate of a class sits directly on its node, with no part keys below it.
  EXPECT_EQ(table->Items("2014")->Items("О4")->Count(), 0);
}

// Equality of the two pointers means the same node, not equal content. "НР" and "ЧЭС" share a node
// in 2013 but part in 2014, when their rates differ.
TEST_F(RateTableTest, CodesOfAGroupShareOneNodeWithinAYearOnly) {
  struct Case {
    Path a, b;
    bool same;
  } cases[] = {
      {{"2012", "01"}, {"2012", "52"}, true},
      {{"2012", "01"}, {"2012", "53"}, true},
      {{"2012", "01"}, {"2013", "01"}, false},
      {{"2011", "01"}, {"2011", "51"}, false},
      {{"2011", "3РАЗДЕЛ"}, {"2011", "02"}, true},
      {{"2010", "3РАЗДЕЛ"}, {"2010", "03"}, false},
      {{"2013", "ВЖЦС"}, {"2013", "ВПЦС"}, true},
      {{"2012", "ВЖЦС"}, {"2013", "ВЖЦС"}, false},
      {{"2013", "НР"}, {"2013", "ЧЭС"}, true},
      {{"2014", "НР"}, {"2014", "ЧЭС"}, false},
      {{"2014", "СМИ"}, {"2014", "ВЖСИ"}, true},
      {{"2015", "КРС"}, {"2015", "ВЖТР"}, true},
      {{"2010", "НР"}, {"2010", "ФЛ"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(At(table, c.a) == At(table, c.b), c.same) << Show(c.a) << " " << Show(c.b);

  // What a read creates under one code of a group is seen under the others.
  At(table, {"2012", "52", "NEW"})->SetAsFloat(1);
  // The key was written through "52", so finding it under "01" shows one common node and not equal
  // copies.
  EXPECT_TRUE(At(table, {"2012", "01"})->Exist("NEW"));
  EXPECT_TRUE(At(table, {"2012", "53"})->Exist("NEW"));
  // The base rates of "01" are the same in both years, yet each year has a node of its own.
  EXPECT_FALSE(At(table, {"2013", "01"})->Exist("NEW"));
}

// The kind of a key is visible only in the dump, where it stands between the slash and the colon.
TEST_F(RateTableTest, KeysAreNativeTextAndTheRootHoldsCategoriesMinimumWagesAndYears) {
  const std::string dump = Dump(table);
  EXPECT_EQ(dump.find("/3:"), std::string::npos);  // no integer key anywhere
  EXPECT_EQ(dump.find("/8:"), std::string::npos);  // no OLE text key
  // 48 category codes, "MROT", the years 2010 to 2016; no days-per-month table.
  EXPECT_EQ(table->Count(), 48 + 1 + 7);
  // One entry for each year from 2010 to 2015; 2016 is a root key but has no minimum wage.
  EXPECT_EQ(table->Items("MROT")->Count(), 6);
}

TEST_F(RateTableTest, RebuildReplacesTheTable) {
  // Taken before the changes below, as the state that the rebuild has to bring back.
  const std::string first = Dump(table);
  // This pointer keeps the old node alive after the table is replaced.
  MultiArrayPtr kept = At(table, {"2012", "01"});
  kept->Items("ЗЮК")->SetAsFloat(99);
  table->Items("2012")->Items("EXTRA")->SetAsFloat(5);

  BuildRateTable(table);
  // Comparing the dumps covers values, keys, key kinds and walk order in one step.
  EXPECT_EQ(Dump(table), first);
  // Read through "53", which shared the node where 99 was written, so this also shows that the
  // change is gone for the whole group.
  EXPECT_DOUBLE_EQ(At(table, {"2012", "53", "ЗЮК"})->AsFloat(), 22);
  EXPECT_FALSE(table->Items("2012")->Exist("EXTRA"));
  // A node kept from the old table keeps its old content.
  EXPECT_DOUBLE_EQ(kept->Items("ЗЮК")->AsFloat(), 99);
  EXPECT_NE(kept, At(table, {"2012", "01"}));
}

}  // namespace
}  // namespace rovlak
