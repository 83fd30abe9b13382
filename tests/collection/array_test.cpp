// The dictionary: key kinds and order, growth, cursor, and the operations of IVariantArray.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "collection/MultiArray.h"
#include "platform/format/format.h"

using namespace rovlak;

namespace {

// Moves the collection's own cursor and leaves it at the end, so a test that needs a certain
// cursor position after a walk has to set it again, as Rename does. The key and value of an item
// are joined as text, so 4 and "4" look the same in the result.
std::vector<std::string> Walk(IVariantArray& a) {
  std::vector<std::string> out;
  for (a.First(); !a.Eof(); a.Next()) out.push_back(a.CurrentKey().ToString() + "=" + a.CurrentValue().ToString());
  return out;
}

// The keys by position (value order).
std::vector<std::string> Keys(IVariantArray& a) {
  // Reads by position and leaves the cursor alone, so it can be mixed with cursor checks, as
  // DeleteByPosition does.
  std::vector<std::string> out;
  for (int i = 0; i < a.Count(); ++i) out.push_back(a.KeyAt(i).ToString());
  return out;
}

// Turns the expected exception into its text, so one EXPECT_EQ checks both that the call raised
// and what it said. A call that returns normally yields "(none)" and shows up as a mismatch; an
// exception that is not an EArrayError passes through and fails the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EArrayError& e) {
    return e.what();
  }
  return "(none)";
}

// The three parts of the cursor state compared as one value, because the index alone does not
// settle it: index 0 goes with bof both set and not set in the tests below.
struct Cursor {
  int index;
  bool bof;
  bool eof;
  friend bool operator==(const Cursor&, const Cursor&) = default;
};
// Lets gtest print a failed comparison readably, such as {0 bof}, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Cursor& c) {
  return os << "{" << c.index << (c.bof ? " bof" : "") << (c.eof ? " eof" : "") << "}";
}
Cursor CursorOf(const IVariantArray& a) { return {a.CurrentIndex(), a.Bof(), a.Eof()}; }

// Gives the keys the values 1, 2, 3 and so on in the order listed, so the item first placed at
// position i holds i + 1. Tests use this to tell whether a value travelled with its key or stayed
// in its place.
MultiArrayPtr WithKeys(std::initializer_list<const char*> keys) {
  auto a = NewMultiArray();
  int v = 1;
  for (const char* k : keys) a->SetValue(k, v++);
  return a;
}

// An empty collection is at its beginning and its end at once, with index -1.
TEST(TArray, NewCollection) {
  auto a = NewMultiArray();
  EXPECT_EQ(a->Count(), 0);
  EXPECT_EQ(a->Capacity(), 0);
  EXPECT_EQ(CursorOf(*a), (Cursor{-1, true, true}));
  EXPECT_FALSE(a->Sorted());
  EXPECT_FALSE(a->KeyCaseSensitive());
  EXPECT_FALSE(a->OwnsObjects());
  EXPECT_TRUE(a->AsVariant().IsEmpty());
  EXPECT_EQ(a->RefCount(), 1);
  // The message carries the offending index, here the -1 of a cursor that stands on nothing.
  EXPECT_EQ(ErrorOf([&] { a->CurrentKey(); }), "Индекс за пределами массива (-1)");
  EXPECT_EQ(ErrorOf([&] { a->CurrentValue(); }), "Индекс за пределами массива (-1)");
  // Moves over an empty collection do nothing and raise nothing, which lets a First/Eof/Next loop
  // run zero times.
  a->Next();
  a->Prior();
  a->First();
  EXPECT_EQ(a->CurrentIndex(), -1);
  EXPECT_TRUE(a->Eof());
}

TEST(TArray, KeyKindsAreDistinct) {
  auto a = NewMultiArray();
  a->SetValue(4, "int32");
  a->SetValue(KeyRef::Byte(4), "byte");
  a->SetValue("4", "text");
  a->SetValue(KeyRef::Ole("4"), "ole");
  a->SetValue("КВАРТАЛ", "upper");
  a->SetValue("Квартал", "mixed");
  a->SetValue(-4, "negative");
  EXPECT_EQ(a->Count(), 7);
  // Reads each key back by its own kind. The last one is given as a Variant although it was stored
  // from a plain int: both forms must lead to the same item.
  const std::pair<KeyRef, const char*> reads[] = {
      {4, "int32"},         {KeyRef::Byte(4), "byte"}, {"4", "text"},
      {KeyRef::Ole("4"), "ole"}, {"КВАРТАЛ", "upper"},  {"Квартал", "mixed"},
      {Variant(-4), "negative"},
  };
  for (const auto& [key, value] : reads) EXPECT_EQ(a->Value(key).ToString(), value) << value;
  a->SetKeyCaseSensitive(true);  // native text compares by case either way
  const std::string mixed = "Квартал";
  EXPECT_EQ(a->Value(mixed).ToString(), "mixed");
  EXPECT_FALSE(a->Exist("квартал"));
  // The double 4.0 does not find the integer 4, since keys of different kinds are never equal even
  // when their numbers are.
  EXPECT_FALSE(a->Exist(Variant(4.0)));
  EXPECT_FALSE(a->Exist(KeyRef::Ole("КВАРТАЛ")));
  // The walk shows insertion order whatever the key order.
  EXPECT_EQ(Keys(*a), (std::vector<std::string>{"4", "4", "4", "4", "КВАРТАЛ", "Квартал", "-4"}));
  // The four keys that print as "4" can be told apart only by kind, so the kinds at two of their
  // positions are checked as well.
  EXPECT_EQ(a->KeyAt(1).Kind(), VarKind::UInt8);
  EXPECT_EQ(a->KeyAt(3).Kind(), VarKind::OleText);
}

TEST(TArray, SingleByteTextIgnoresCaseUnlessAsked) {
  auto a = NewMultiArray();
  a->SetValue(Variant::FromAnsi("Abc"), 1);
  EXPECT_TRUE(a->Exist(Variant::FromAnsi("aBC")));
  EXPECT_FALSE(a->Exist("Abc"));  // another kind
  // The switch takes effect on a collection that already holds a key: the spelling that matched
  // above stops matching, while the exact one is still found.
  a->SetKeyCaseSensitive(true);
  EXPECT_FALSE(a->Exist(Variant::FromAnsi("aBC")));
  EXPECT_TRUE(a->Exist(Variant::FromAnsi("Abc")));
}

TEST(TArray, TextKeysInUtf16Order) {
  // A key above U+FFFF sorts below U+FFFD in UTF-16; lookups of both must still succeed.
  auto a = NewMultiArray();
  // The first key is U+FFFD and the second U+1F600. In UTF-8 the second is greater (F0 against
  // EF), but in UTF-16 it starts with the surrogate D83D, which is below FFFD. A search that used
  // one order over keys stored in the other would miss one of them.
  const char* keys[] = {"\xEF\xBF\xBD", "\xF0\x9F\x98\x80", "a", "", "я"};
  for (const char* k : keys) a->SetValue(k, 1);
  for (const char* k : keys) EXPECT_TRUE(a->Exist(k)) << k;
  EXPECT_EQ(a->Count(), 5);
}

TEST(TArray, Growth) {
  auto a = NewMultiArray();
  std::vector<int> seen;
  for (int i = 0; i < 150; ++i) {
    a->SetValue(i, i);
    // Notes a capacity only when it changes. It is read after the insert, so the initial 0 never
    // appears in the list.
    if (seen.empty() || seen.back() != a->Capacity()) seen.push_back(a->Capacity());
    // The thirteenth item finds 12 places taken, and the step from here is 16 rather than 4.
    if (i == 12) {
      EXPECT_EQ(a->Capacity(), 28);
    }
  }
  // Growth goes by 4 up to 12, then by 16 up to 76, then by a quarter rounded down: 76 + 19 = 95,
  // 95 + 23 = 118, 118 + 29 = 147, 147 + 36 = 183.
  EXPECT_EQ(seen, (std::vector<int>{4, 8, 12, 28, 44, 60, 76, 95, 118, 147, 183}));
  a->Remove(0);
  EXPECT_EQ(a->Capacity(), 183);  // never shrinks on removal
  // One of the 150 items is gone, so packing cuts the capacity to the 149 that remain.
  a->Pack();
  EXPECT_EQ(a->Capacity(), 149);
  a->Clear();
  EXPECT_EQ(a->Capacity(), 0);
  EXPECT_EQ(a->Count(), 0);
  // Reserved room survives Clear on an empty collection, whereas clearing one with items has just
  // brought the capacity to 0.
  a->SetCapacity(10);
  a->Clear();  // empty: nothing changes
  EXPECT_EQ(a->Capacity(), 10);
}

TEST(TArray, CursorAfterInsertAndMoves) {
  auto a = WithKeys({"b", "a", "c"});
  EXPECT_EQ(CursorOf(*a), (Cursor{-1, true, true}));  // inserts do not move the cursor
  // Next from the untouched cursor lands on item 0 without bof, while First lands on the same item
  // with it. The flag records how the cursor got there, not merely where it stands.
  a->Next();
  EXPECT_EQ(CursorOf(*a), (Cursor{0, false, false}));
  a->First();
  EXPECT_EQ(CursorOf(*a), (Cursor{0, true, false}));
  // Prior at the first item stays there and keeps bof set.
  a->Prior();
  EXPECT_EQ(CursorOf(*a), (Cursor{0, true, false}));
  a->Last();
  EXPECT_EQ(CursorOf(*a), (Cursor{2, false, true}));
  // Stepping back from the end clears eof as well as moving the index from 2 to 1.
  a->Prior();
  EXPECT_EQ(CursorOf(*a), (Cursor{1, false, false}));
  // The first Next goes from 1 to 2, the last item; the second has nowhere to go, so the index
  // stays at 2 and eof is set. This is why a walk still visits the last item before it stops.
  a->Next();
  a->Next();
  EXPECT_EQ(CursorOf(*a), (Cursor{2, false, true}));  // past the end: on the last item
  // An index below the range is brought to 0 and sets bof, without an error, unlike the positional
  // reads KeyAt and ValueAt.
  a->SetCurrentIndex(-5);
  EXPECT_EQ(CursorOf(*a), (Cursor{0, true, false}));
  EXPECT_EQ(a->CurrentKey().ToString(), "b");
  a->SetValue("d", 4);
  EXPECT_EQ(CursorOf(*a), (Cursor{0, true, false}));
}

TEST(TArray, WalkInInsertionOrder) {
  auto a = NewMultiArray();
  a->SetValue("b", 1);
  a->SetValue("a", 2);
  a->SetValue(2, 3);
  a->SetValue("c", 4);
  EXPECT_EQ(Walk(*a), (std::vector<std::string>{"b=1", "a=2", "2=3", "c=4"}));
  a->SetValue("a", 20);  // a replaced value keeps its place
  EXPECT_EQ(Walk(*a), (std::vector<std::string>{"b=1", "a=20", "2=3", "c=4"}));
  // An absent key reads as an empty value and raises nothing.
  EXPECT_TRUE(a->Value("zz").IsEmpty());
  EXPECT_EQ(a->Count(), 4);  // reading a value inserts nothing
}

TEST(TArray, CursorAfterRemove) {
  // The count is the number of items before the removal, and "after" is the cursor expected once
  // it is done. A null currentKey marks the case that leaves no item to stand on.
  struct Case {
    const char* name;
    int cursor;  // -1: never moved
    const char* removed;
    int count;
    Cursor after;
    const char* currentKey;
  };
  // An item removed before the cursor shifts it down so that it stays on its item: on "c" at 2,
  // removing "a" gives 1, still "c". Removing the current item leaves the index, which now shows
  // the next one; at the end there is no next, so the cursor steps back to 2 and sets eof. A
  // cursor at -1 is brought to the first item, or stays at -1 when nothing is left.
  const Case cases[] = {
      {"before the cursor", 2, "a", 4, {1, false, false}, "c"},
      {"the cursor's own item", 1, "b", 4, {1, false, false}, "c"},
      {"after the cursor", 1, "d", 4, {1, false, false}, "b"},
      {"the last item under the cursor", 3, "d", 4, {2, false, true}, "c"},
      {"cursor never moved", -1, "c", 4, {0, true, false}, "a"},
      {"the only item, cursor never moved", -1, "a", 1, {-1, true, true}, nullptr},
  };
  for (const auto& c : cases) {
    auto a = c.count == 1 ? WithKeys({"a"}) : WithKeys({"a", "b", "c", "d"});
    // A case with -1 skips this call, because setting -1 explicitly would move the cursor to item
    // 0.
    if (c.cursor >= 0) a->SetCurrentIndex(c.cursor);
    ASSERT_TRUE(a->Remove(c.removed)) << c.name;
    EXPECT_EQ(CursorOf(*a), c.after) << c.name;
    // With the collection empty, CurrentKey would raise, so the key is compared only where one is
    // expected.
    if (c.currentKey) {
      EXPECT_EQ(a->CurrentKey().ToString(), c.currentKey) << c.name;
    }
    EXPECT_FALSE(a->Exist(c.removed));
  }
  auto a = WithKeys({"a"});
  EXPECT_FALSE(a->Remove("zz"));
  EXPECT_EQ(a->Count(), 1);
}

TEST(TArray, DeleteByPosition) {
  // The keys are added against their alphabetical order, so position 0 is "z", the last by key.
  // Deleting by key order instead of by position would take the wrong item.
  auto a = WithKeys({"z", "y", "x"});
  a->SetCurrentIndex(2);
  EXPECT_EQ(ErrorOf([&] { a->Delete(3); }), "Индекс за пределами массива (3)");
  EXPECT_EQ(ErrorOf([&] { a->Delete(-1); }), "Индекс за пределами массива (-1)");
  EXPECT_EQ(ErrorOf([&] { a->KeyAt(3); }), "Индекс за пределами массива (3)");
  EXPECT_EQ(ErrorOf([&] { a->ValueAt(-2); }), "Индекс за пределами массива (-2)");
  // The four refused calls must have left both the items and the cursor as they were.
  EXPECT_EQ(Keys(*a), (std::vector<std::string>{"z", "y", "x"}));
  EXPECT_EQ(CursorOf(*a), (Cursor{2, false, false}));
  a->Delete(0);  // position in the walk, not in key order
  EXPECT_EQ(Keys(*a), (std::vector<std::string>{"y", "x"}));
  // The cursor was on "x" at position 2; with "z" gone, "x" is at 1 and the cursor has followed
  // it.
  EXPECT_EQ(CursorOf(*a), (Cursor{1, false, false}));
  EXPECT_TRUE(a->Exist("x"));
  EXPECT_FALSE(a->Exist("z"));
}

TEST(TArray, Rename) {
  auto a = WithKeys({"m", "b", "x"});
  a->SetCurrentIndex(1);
  // Three refusals: the new key is already present (the same key counts as such), the new key
  // belongs to another item, and the old key does not exist.
  EXPECT_FALSE(a->Rename("b", "b"));
  EXPECT_FALSE(a->Rename("b", "x"));
  EXPECT_FALSE(a->Rename("q", "r"));
  EXPECT_EQ(Walk(*a), (std::vector<std::string>{"m=1", "b=2", "x=3"}));
  // The walk above moved the cursor to the end, so it is put back to show that a rename does not
  // move it.
  a->SetCurrentIndex(1);
  ASSERT_TRUE(a->Rename("b", "z"));  // moves across the key order
  EXPECT_EQ(a->CurrentIndex(), 1);
  EXPECT_EQ(Walk(*a), (std::vector<std::string>{"m=1", "z=2", "x=3"}));
  EXPECT_FALSE(a->Exist("b"));
  ASSERT_TRUE(a->Rename("x", 7));  // to another kind
  // Looks up the untouched "m" as well as the renamed keys: a key left out of its place in the key
  // order could make a search miss its neighbours too.
  for (KeyRef k : {KeyRef("m"), KeyRef("z"), KeyRef(7)}) EXPECT_TRUE(a->Exist(k));
  EXPECT_EQ(a->Value(7).ToInteger(), 3);
}

TEST(TArray, Exchange) {
  auto a = WithKeys({"a", "b", "c"});
  EXPECT_FALSE(a->Exchange("a", "zz"));
  // The two keys trade items: "a" now stands third with 3 and "c" first with 1.
  ASSERT_TRUE(a->Exchange("a", "c"));
  EXPECT_EQ(a->Value("a").ToInteger(), 3);
  EXPECT_EQ(a->Value("c").ToInteger(), 1);
  EXPECT_EQ(Walk(*a), (std::vector<std::string>{"c=1", "b=2", "a=3"}));  // values keep their order
  // Exchanging a key with itself succeeds and changes nothing, whereas Rename refuses a key given
  // twice.
  EXPECT_TRUE(a->Exchange("b", "b"));
  EXPECT_EQ(a->Value("b").ToInteger(), 2);
}

TEST(TArray, FindKeyAndValue) {
  auto a = NewMultiArray();
  a->SetValue("a", 30);
  a->SetValue("b", 10);
  a->SetValue("c", 20);
  a->SetValue("d", 10);
  // Starts at a value no search here can give, so the -1 below proves that a failed FindKey writes
  // the index.
  int index = 99;
  EXPECT_FALSE(a->FindKey("zz", index));
  EXPECT_EQ(index, -1);
  EXPECT_TRUE(a->FindKey("c", index));
  EXPECT_EQ(index, 2);
  // The value 10 is held at positions 1 and 3; the first is reported.
  EXPECT_TRUE(a->FindValue(10, index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(a->FindValue(15, index));
  EXPECT_EQ(index, 4);  // unsorted: Count
  EXPECT_FALSE(a->FindValue(Variant(10.0), index));  // another kind never matches

  a->SetSorted(true);  // sorts at once
  EXPECT_EQ(a->ValueAt(0).ToInteger(), 10);
  EXPECT_EQ(a->ValueAt(1).ToInteger(), 10);
  EXPECT_EQ(a->ValueAt(2).ToInteger(), 20);
  EXPECT_EQ(a->ValueAt(3).ToInteger(), 30);
  // The values are now 10, 10, 20, 30, and 15 would go in at 2.
  EXPECT_FALSE(a->FindValue(15, index));
  EXPECT_EQ(index, 2);  // sorted: the insertion position
  EXPECT_TRUE(a->FindValue(10, index));
  EXPECT_EQ(index, 0);  // the first of the equal run
  a->SetValue("e", 20);  // lands before the values equal to it
  EXPECT_EQ(a->KeyAt(2).ToString(), "e");
  EXPECT_EQ(a->KeyAt(3).ToString(), "c");
  EXPECT_EQ(a->KeyAt(4).ToString(), "a");
  // The order was d=10, e=20, c=20, b=10 apart; with b at 25 it goes after both twenties and
  // before a=30, at position 3.
  a->SetValue("b", 25);  // a replaced value moves to its place
  EXPECT_EQ(a->KeyAt(3).ToString(), "b");
  EXPECT_TRUE(a->FindKey("b", index));
  EXPECT_EQ(index, 3);
  // The same item is sent to the very front and then to the very back, the two edges of the
  // insertion search.
  a->SetValue("b", -1);
  EXPECT_EQ(a->KeyAt(0).ToString(), "b");
  a->SetValue("b", 99);
  EXPECT_EQ(a->KeyAt(4).ToString(), "b");
}

TEST(TArray, SortOnce) {
  auto a = NewMultiArray();
  // The item count in the key keeps equal values apart: the two threes become "3k1" and "3k5".
  // With the value alone as key, the second would replace the first.
  for (int v : {5, 3, 9, 1, 7, 3}) a->SetValue(std::to_string(v) + "k" + std::to_string(a->Count()), v);
  a->Sort();  // once: stays unsorted, later items are appended
  EXPECT_FALSE(a->Sorted());
  std::vector<int> values;
  for (int i = 0; i < a->Count(); ++i) values.push_back(a->ValueAt(i).ToInteger());
  EXPECT_EQ(values, (std::vector<int>{1, 3, 3, 5, 7, 9}));
  // The smallest value goes to position 6, the end, which shows that Sort did not switch sorting
  // on. SetSorted then brings it to the front.
  a->SetValue("z", 0);
  EXPECT_EQ(a->ValueAt(6).ToInteger(), 0);
  a->SetSorted(true);
  EXPECT_EQ(a->ValueAt(0).ToInteger(), 0);
  a->SetSorted(false);
  a->SetValue("zz", -5);
  EXPECT_EQ(a->ValueAt(7).ToInteger(), -5);  // the present order stays, new items appended
}

TEST(TArray, ValueOrderByKindThenPayload) {
  auto a = NewMultiArray();
  a->SetValue("t", "b");
  a->SetValue("d", 2.5);
  a->SetValue("i", 3);
  a->SetValue("e", Variant());
  a->SetValue("s", "a");
  a->SetValue("j", -3);
  a->SetValue("c1", Variant::FromClass(&typeid(int)));  // raw kinds after every ordinary one
  a->SetValue("c0", Variant::FromClass(nullptr));        // an absent reference first
  a->SetValue("m2", Variant(fmt::Amount::Whole(2)));
  a->SetValue("m1", Variant(-fmt::Amount::Whole(1)));
  a->SetSorted(true);
  // The kind decides before the amount: the integer 3 stands before the double 2.5, and the
  // decimal -1 after both. Within a kind the payload decides, so -3 comes before 3 and "a" before
  // "b".
  EXPECT_EQ(Keys(*a), (std::vector<std::string>{"e", "j", "i", "d", "m1", "m2", "s", "t", "c0", "c1"}));
  int index = -1;
  EXPECT_TRUE(a->FindValue(Variant::FromClass(&typeid(int)), index));  // by the class name
  EXPECT_EQ(index, 9);
  EXPECT_TRUE(a->FindValue(Variant(fmt::Amount::Whole(2)), index));
  EXPECT_EQ(index, 5);
}

// Breaks the rule that a comparison must reverse when its arguments are swapped, and never reports
// equality, not even of a value with itself.
int AlwaysBelow(const Variant&, const Variant&) { return -1; }

TEST(TArray, InconsistentCompareRaisesIndexLookupError) {
  auto a = NewMultiArrayWithCompare(AlwaysBelow);
  a->SetSorted(true);
  a->SetValue("a", 1);
  a->SetValue("b", 2);
  int index = 0;
  EXPECT_EQ(ErrorOf([&] { a->FindKey("a", index); }), "Внутренняя ошибка поиска индекса");
  // Remove needs the item's position too, so it fails in the same way and has to do so before it
  // takes anything out.
  EXPECT_EQ(ErrorOf([&] { a->Remove("a"); }), "Внутренняя ошибка поиска индекса");
  EXPECT_EQ(a->Count(), 2);  // nothing changed
  auto b = NewMultiArrayWithCompare(AlwaysBelow);
  for (int i = 0; i < 20; ++i) b->SetValue(i, i);
  b->Sort();  // stays within the items whatever the comparison answers
  EXPECT_EQ(b->Count(), 20);
}

// Random operations against a model: the key index must answer like a map and the walk must keep
// insertion order through inserts, replacements, removals, renames and exchanges.
// A few keys changed often, and thousands: a large collection keeps its keys in several parts,
// and keys that share a long prefix tie on their first bytes across them.
class TArrayModel : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(TArrayModel, AgreesWithModel) {
  const auto [keySpace, steps] = GetParam();
  // A fixed seed repeats the same operations on each run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  auto a = NewMultiArray();
  // The model is split in two: the map answers what a key holds, the vector keeps the order of the
  // walk. Both must change together in each branch below.
  std::map<std::string, int> values;
  std::vector<std::string> order;
  // Short keys, keys sharing a long prefix, and keys around U+FFFF, where byte and UTF-16 order part.
  auto keyOf = [&](int n) {
    // The remainder picks the prefix and the full number follows it, so 6 gives "k6" and 7 gives
    // "СНИЛС-000-7". Different numbers give different keys.
    const char* prefix[] = {"", "k", "СНИЛС-000-", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD"};
    return prefix[n % 5] + std::to_string(n);
  };
  for (int step = 0; step < steps; ++step) {
    // The two keys may be the same or absent; the branches below rely on this to reach the
    // refusals.
    const std::string k = keyOf(static_cast<int>(rng() % static_cast<unsigned>(keySpace)));
    const std::string k2 = keyOf(static_cast<int>(rng() % static_cast<unsigned>(keySpace)));
    // Two of the five outcomes store a value, which keeps the collection filled against the one
    // that removes.
    switch (rng() % 5) {
      case 0:
      case 1:
        // Must come before the assignment, which creates the map entry; afterwards the key would
        // look present and never enter the order.
        if (!values.count(k)) order.push_back(k);
        values[k] = step;
        a->SetValue(k, step);
        break;
      case 2: {
        const bool present = values.erase(k) > 0;
        // The key is searched for only when the map held it, so the find cannot return the end,
        // which must not be erased.
        if (present) order.erase(std::find(order.begin(), order.end(), k));
        EXPECT_EQ(a->Remove(k), present);
        break;
      }
      case 3: {
        const bool ok = values.count(k) && !values.count(k2);
        EXPECT_EQ(a->Rename(k, k2), ok);
        if (ok) {
          // The value is copied under the new key before the old entry goes.
          values[k2] = values[k];
          values.erase(k);
          *std::find(order.begin(), order.end(), k) = k2;
        }
        break;
      }
      case 4: {
        const bool ok = values.count(k) && values.count(k2);
        EXPECT_EQ(a->Exchange(k, k2), ok);
        if (ok) {
          std::swap(values[k], values[k2]);
          // Swapping the two names in the order mirrors the collection, where values stay in place
          // and keys trade positions.
          std::swap(*std::find(order.begin(), order.end(), k), *std::find(order.begin(), order.end(), k2));
        }
        break;
      }
    }
  }
  ASSERT_EQ(a->Count(), static_cast<int>(values.size()));
  for (const auto& [k, v] : values) EXPECT_EQ(a->Value(k).ToInteger(), v) << k;
  // Goes over the whole key space, so keys that were removed or never stored are checked to be
  // absent too.
  for (int n = 0; n < keySpace; ++n) EXPECT_EQ(a->Exist(keyOf(n)), values.count(keyOf(n)) > 0) << keyOf(n);
  EXPECT_EQ(Keys(*a), order);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TArrayModel, ::testing::Values(std::pair{200, 4000}, std::pair{5000, 40000}));

}  // namespace
