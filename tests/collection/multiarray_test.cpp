// The tree: children created on read, shared children, the own value and its conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collection/MultiArray.h"
#include "platform/format/format.h"

using namespace rovlak;

namespace {

TEST(MultiArray, FreshNodeReadsZero) {
  auto n = NewMultiArray();
  EXPECT_EQ(n->AsInteger(), 0);
  EXPECT_EQ(n->AsFloat(), 0);
  EXPECT_EQ(n->AsDateTime(), 0);
  EXPECT_EQ(n->AsString(), "");
  EXPECT_FALSE(n->AsBoolean());
  // A path nobody wrote reads as an untouched node and stays in place.
  EXPECT_EQ(n->Items("SUMMARY")->Items(30)->Items("CNT")->AsInteger(), 0);
  // The read above has created each step of its path.
  EXPECT_TRUE(n->Exist("SUMMARY"));
  EXPECT_TRUE(n->Items("SUMMARY")->Items(30)->Exist("CNT"));
}

TEST(MultiArray, ItemsCreatesValueDoesNot) {
  auto n = NewMultiArray();
  // Neither Value nor Lookup adds the key they miss, Lookup giving null instead; only Items does,
  // as the count shows after each.
  n->Value("K");
  EXPECT_EQ(n->Count(), 0);
  EXPECT_FALSE(n->Lookup("K"));
  EXPECT_EQ(n->Count(), 0);
  auto k = n->Items("K");
  EXPECT_EQ(n->Count(), 1);
  EXPECT_TRUE(n->Exist("K"));
  EXPECT_EQ(n->Lookup("K"), k);
  EXPECT_EQ(k->RefCount(), 2);  // the parent's item and k
}

TEST(MultiArray, SameChildTwice) {
  auto n = NewMultiArray();
  auto a = n->Items("X");
  auto b = n->Items("X");
  EXPECT_EQ(a, b);
  // Written through one pointer and read through the other: both are the same child, not copies.
  a->SetAsFloat(12.5);
  EXPECT_EQ(b->AsFloat(), 12.5);
  EXPECT_EQ(n->Items("X")->AsString(), "12,5");
  // The integer 1 and the text 1 are two children.
  n->Items(1)->SetAsInteger(10);
  n->Items("1")->SetAsInteger(20);
  EXPECT_EQ(n->Items(1)->AsInteger(), 10);
  EXPECT_EQ(n->Items("1")->AsInteger(), 20);
  // This read creates a fourth child, since text of the other kind is a key of its own. With "X",
  // 1 and "1" it makes the count of 4.
  EXPECT_EQ(n->Items(KeyRef::Ole("1"))->AsInteger(), 0);
  EXPECT_EQ(n->Count(), 4);
}

TEST(MultiArray, WalkChildrenInFirstUseOrder) {
  auto n = NewMultiArray();
  // The keys are used out of their sorted order, and each count is a tenth of its key, so the text
  // "30:3" shows that a child stayed with its key.
  for (const char* k : {"30", "10", "20"}) n->Items(k)->Items("CNT")->SetAsInteger(std::stoi(k) / 10);
  // Setting the own value of an existing child neither moves it in the walk nor touches its "CNT".
  n->Items("10")->SetAsString("again");
  std::vector<std::string> seen;
  for (n->First(); !n->Eof(); n->Next())
    seen.push_back(n->CurrentKey().ToString() + ":" + n->CurrentItem()->Items("CNT")->AsString());
  EXPECT_EQ(seen, (std::vector<std::string>{"30:3", "10:1", "20:2"}));
}

TEST(MultiArray, CreatedChildrenTakeTheParentsComparison) {
  // Negating the default result turns the order round, so the largest value comes first.
  auto reversed = [](const Variant& a, const Variant& b) { return -DefaultValueCompare(a, b); };
  auto n = NewMultiArrayWithCompare(reversed);
  // Two levels down, to show that a created child hands the comparison on to its own children.
  auto child = n->Items("c")->Items("grandchild");
  child->SetSorted(true);
  for (int v : {1, 3, 2}) child->SetValue(v, v);
  // The values 1, 3, 2 stand as 3, 2, 1 under the reversed order; the default would put 1 first.
  EXPECT_EQ(child->ValueAt(0).ToInteger(), 3);
  EXPECT_EQ(child->ValueAt(2).ToInteger(), 1);
}

TEST(MultiArray, SetItemReplacesAndReleases) {
  auto n = NewMultiArray();
  auto d = n->Items("K");
  EXPECT_EQ(d->RefCount(), 2);
  auto c = NewMultiArray();
  c->SetAsInteger(5);
  n->SetItem("K", c);
  EXPECT_EQ(d->RefCount(), 1);  // the replaced child lost the parent's reference
  EXPECT_EQ(c->RefCount(), 2);
  EXPECT_EQ(n->Count(), 1);
  EXPECT_EQ(n->Items("K"), c);
  // The count must stay at 2, one for the item and one for c. Gaining a reference would leak the
  // child, and losing one would free it while it is still in use.
  n->SetItem("K", c);  // storing the same child again keeps one reference for the item
  EXPECT_EQ(c->RefCount(), 2);
  n->SetItem("L", nullptr);  // an item that holds nothing gets a fresh child on read
  EXPECT_EQ(n->Items("L")->Count(), 0);
  EXPECT_NE(n->Items("L"), nullptr);
}

TEST(MultiArray, ChildSharedByTwoParents) {
  auto p1 = NewMultiArray();
  auto p2 = NewMultiArray();
  auto shared = p1->Items("2015")->Items("01");
  shared->Items("ЗЮК")->SetAsFloat(0.22);
  // Both parents now hold the same node for the year, so what is written below through p2 is read
  // back through p1.
  p2->SetItem("2015", p1->Items("2015"));
  p2->Items("2015")->Items("01")->Items("MROT")->SetAsFloat(5965);
  EXPECT_EQ(p1->Items("2015")->Items("01")->Items("MROT")->AsFloat(), 5965);
  EXPECT_EQ(p1->Items("2015"), p2->Items("2015"));
  auto year = p1->Items("2015");
  // One reference each from the two parents' items and one from this variable.
  EXPECT_EQ(year->RefCount(), 3);
  p1 = nullptr;  // the other parent keeps the child alive
  EXPECT_EQ(year->RefCount(), 2);
  EXPECT_DOUBLE_EQ(p2->Items("2015")->Items("01")->Items("ЗЮК")->AsFloat(), 0.22);
}

TEST(MultiArray, ReleaseFreesTheSubtree) {
  auto root = NewMultiArray();
  // Held by its parent's item and by this variable. Dropping the root has to release the whole
  // chain above it for the count to fall to 1.
  auto leaf = root->Items("a")->Items("b")->Items("c");
  root->Items("a")->Items("x")->Items("y")->SetAsString("text");
  EXPECT_EQ(leaf->RefCount(), 2);
  root = nullptr;
  EXPECT_EQ(leaf->RefCount(), 1);  // only our own reference is left
}

TEST(MultiArray, ClearReleasesChildrenKeepsOwnValue) {
  auto n = NewMultiArray();
  n->SetAsInteger(7);
  auto child = n->Items("a");
  n->Items("b")->Items("c");
  n->Clear();
  EXPECT_EQ(n->Count(), 0);
  // Clear empties only the children; the own value 7 is stored apart from them.
  EXPECT_EQ(n->AsInteger(), 7);
  EXPECT_EQ(child->RefCount(), 1);
}

TEST(MultiArray, PositionalChildren) {
  auto n = NewMultiArray();
  EXPECT_THROW(n->CurrentItem(), EArrayError);
  try {
    // The try block is used instead of EXPECT_THROW so that the message can be checked; FAIL
    // catches a call that returns.
    n->ItemAt(0);
    FAIL();
  } catch (const EArrayError& e) {
    EXPECT_STREQ(e.what(), "Индекс за пределами массива (0)");
  }
  // The key exists but holds nothing. Reading it by position creates a child and stores it in the
  // item, so that Items and CurrentItem then give the same one.
  n->SetValue("empty", Variant());
  auto made = n->ItemAt(0);  // an item holding nothing gets a child
  EXPECT_EQ(n->Items("empty"), made);
  n->First();
  EXPECT_EQ(n->CurrentItem(), made);
  n->SetValue("plain", 5);  // never done by the system: a plain value is no child
  // An item with a plain value is refused on each route to a child, and SetItem does not overwrite
  // it either: the 5 is still there afterwards. Lookup alone answers null without raising.
  EXPECT_THROW(n->Items("plain"), EArrayError);
  EXPECT_THROW(n->ItemAt(1), EArrayError);
  EXPECT_THROW(n->SetItem("plain", made), EArrayError);
  EXPECT_EQ(n->Value("plain").ToInteger(), 5);
  EXPECT_FALSE(n->Lookup("plain"));
}

TEST(MultiArray, FindItemComparesByValue) {
  auto n = NewMultiArray();
  n->Items("a")->Items("x");
  n->Items("b")->SetAsInteger(4);
  n->Items("c")->Items("x");
  n->Items("c")->Items("y");
  auto probe = NewMultiArray();
  // The probe's keys differ from those of "c"; the number of children is what matches, 2 against 1
  // for "a" and 0 for "b".
  probe->Items("p");
  probe->Items("q");
  int index = -1;
  EXPECT_TRUE(n->FindItem(probe, index));  // two children, like "c"
  EXPECT_EQ(index, 2);
  auto empty = NewMultiArray();
  empty->SetAsInteger(4);
  EXPECT_TRUE(n->FindItem(empty, index));  // empty: by the own value, like "b"
  EXPECT_EQ(index, 1);
  empty->SetAsInteger(5);
  EXPECT_FALSE(n->FindItem(empty, index));
  // Nothing matched, so the index is the number of items, as for FindValue in an unsorted
  // collection.
  EXPECT_EQ(index, 3);
}

// One value and what it reads as in each form. A false flag means that the read raises, and the
// number beside it is then not looked at; asFloat is also what AsDateTime must give.
struct Conversion {
  const char* name;
  Variant value;
  const char* asString;  // nullptr: raises
  bool intOk;
  std::int32_t asInteger;
  bool floatOk;
  double asFloat;
};

TEST(MultiArray, Conversions) {
  const double date = fmt::EncodeDate(2015, 7, 6);
  // Halves go to the even neighbour: 12.5 reads as 12, 13.5 as 14, -2.5 as -2. A number or text
  // beyond 32 bits, such as 3000000000, raises as an integer but reads as a float. Text needs the
  // decimal comma, so "12.5" is no number. A boolean true reads as -1.
  const Conversion cases[] = {
      {"empty", Variant(), "", true, 0, true, 0},
      {"int", Variant(7), "7", true, 7, true, 7},
      {"negative int", Variant(-12), "-12", true, -12, true, -12},
      {"double", Variant(12.5), "12,5", true, 12, true, 12.5},
      {"half to even up", Variant(13.5), "13,5", true, 14, true, 13.5},
      {"negative half", Variant(-2.5), "-2,5", true, -2, true, -2.5},
      {"big double", Variant(3e9), "3000000000", false, 0, true, 3e9},
      {"tiny double", Variant(0.000001), "1E-6", true, 0, true, 0.000001},
      {"long double digits", Variant(100.002), "100,002", true, 100, true, 100.002},
      {"int64", Variant::FromInt64(5000000000LL), "5000000000", false, 0, true, 5e9},
      {"byte", Variant::FromByte(200), "200", true, 200, true, 200},
      {"bool", Variant(true), "True", true, -1, true, -1},
      {"date", Variant::FromDate(date), "06.07.2015", true, 42191, true, date},
      {"date and time", Variant::FromDate(date + 0.75), "06.07.2015 18:00:00", true, 42192, true, date + 0.75},
      {"digits", Variant("2012"), "2012", true, 2012, true, 2012},
      {"decimal comma text", Variant("12,5"), "12,5", true, 12, true, 12.5},
      {"ole text", Variant::FromOle("-3"), "-3", true, -3, true, -3},
      {"no number", Variant("abc"), "abc", false, 0, false, 0},
      {"decimal point text", Variant("12.5"), "12.5", false, 0, false, 0},
      {"out of range text", Variant("3000000000"), "3000000000", false, 0, true, 3e9},
      {"currency", Variant::FromCurrency(123450), "12,345", true, 12, true, 12.345},
      {"single", Variant::FromSingle(0.1f), "0,1", true, 0, true, static_cast<double>(0.1f)},
      {"decimal", Variant(fmt::Amount::FromUnits(3952931361000000)), "39529313,61", true, 39529314, true,
       39529313.61},
      {"decimal half to even", Variant(fmt::Amount::Whole(5) + fmt::Amount::FromUnits(50000000)), "5,5", true, 6,
       true, 5.5},
  };
  // One node takes all the values in turn, so each must fully replace the one before it, its kind
  // included.
  auto n = NewMultiArray();
  for (const auto& c : cases) {
    n->SetAsVariant(c.value);
    EXPECT_EQ(n->AsString(), c.asString) << c.name;
    if (c.intOk) {
      EXPECT_EQ(n->AsInteger(), c.asInteger) << c.name;
    } else {
      EXPECT_THROW(n->AsInteger(), fmt::ConvertError) << c.name;
    }
    if (c.floatOk) {
      EXPECT_DOUBLE_EQ(n->AsFloat(), c.asFloat) << c.name;
      EXPECT_DOUBLE_EQ(n->AsDateTime(), c.asFloat) << c.name;
    } else {
      EXPECT_THROW(n->AsFloat(), fmt::ConvertError) << c.name;
    }
    EXPECT_TRUE(n->AsVariant() == c.value) << c.name;  // a failed read leaves the value
  }
}

// An exact amount keeps its decimals through any number of additions in a store; the other
// kinds read as the decimal they stand for.
TEST(MultiArray, AmountsAddUpExactly) {
  auto n = NewMultiArray();
  EXPECT_EQ(n->AsAmount(), fmt::Amount());
  fmt::Amount piece;
  // This parser takes a decimal point, while the text conversion of a node below raises on "12.25"
  // and accepts "12,25".
  ASSERT_TRUE(fmt::TryStrToAmount("19764.6561", piece));
  // The sum is 2000 * 19764.6561 = 39529312.2 exactly. Repeated addition of doubles could gather a
  // rounding error, which the exact comparisons below would show.
  for (int i = 0; i < 2000; ++i) n->SetAsAmount(n->AsAmount() + piece);
  EXPECT_EQ(n->AsVariant().Kind(), VarKind::Decimal);
  EXPECT_EQ(n->AsString(), "39529312,2");
  EXPECT_EQ(n->AsFloat(), 39529312.2);
  EXPECT_TRUE(n->AsBoolean());
  // The double 0.1 + 0.2 is slightly above 0.3 but must become the decimal 0.3. The largest
  // unsigned 64-bit number is shown rounded to 15 digits.
  const std::pair<Variant, const char*> read[] = {
      {Variant(0.1 + 0.2), "0,3"}, {Variant(7), "7"}, {Variant::FromInt64(-5000000000LL), "-5000000000"},
      {Variant("12,25"), "12,25"}, {Variant::FromCurrency(123450), "12,345"}, {Variant(true), "-1"},
      {Variant::FromUInt64(18446744073709551615ULL), "1,84467440737096E19"},
  };
  for (const auto& [v, shown] : read) {
    n->SetAsVariant(v);
    EXPECT_EQ(fmt::FloatToStr(n->AsAmount()), shown) << v.ToString();
  }
  n->SetAsString("12.25");
  EXPECT_THROW(n->AsAmount(), fmt::ConvertError);
  n->SetAsClass(&typeid(int));
  EXPECT_THROW(n->AsAmount(), fmt::ConvertError);
}

TEST(MultiArray, BooleanAndRawConversions) {
  auto n = NewMultiArray();
  // A number is true when it is not zero. Text may be a truth word in either case shown or a
  // number with a decimal comma; other text, like "maybe", raises.
  const std::pair<Variant, bool> truths[] = {
      {Variant(0), false}, {Variant(-3), true}, {Variant(0.0), false}, {Variant(0.5), true},
      {Variant("True"), true}, {Variant("false"), false}, {Variant("0"), false}, {Variant("2,5"), true},
  };
  for (const auto& [v, b] : truths) {
    n->SetAsVariant(v);
    EXPECT_EQ(n->AsBoolean(), b) << v.ToString();
  }
  n->SetAsString("maybe");
  EXPECT_THROW(n->AsBoolean(), fmt::ConvertError);
  n->SetAsBoolean(false);
  EXPECT_EQ(n->AsString(), "False");
  // Minus 2 to the power 40 does not fit 32 bits, so a conversion through a plain integer would
  // lose it.
  n->SetAsInt64(-(1LL << 40));
  EXPECT_EQ(n->AsInt64(), -(1LL << 40));
  n->SetAsDateTime(42191.5);
  EXPECT_EQ(n->AsVariant().Kind(), VarKind::Date);
  n->SetAsClass(&typeid(int));
  EXPECT_EQ(n->AsClass(), &typeid(int));
  EXPECT_THROW(n->AsString(), fmt::ConvertError);
  // Null raises, whereas an empty value reads as 0.
  n->SetAsVariant(Variant::Null());
  EXPECT_THROW(n->AsInteger(), fmt::ConvertError);
  n->Items("child");  // the own value and the children are independent
  n->SetAsFloat(1);
  EXPECT_EQ(n->Count(), 1);
}

// Counts its living instances in the test's own variable. It holds a reference, so the variable
// has to outlive the objects.
struct Counted : ArrayObject {
  explicit Counted(int& alive) : alive(alive) { ++alive; }
  ~Counted() override { --alive; }
  int& alive;
};

TEST(MultiArray, OwnedObjectsDieWithTheirItems) {
  int alive = 0;
  {
    auto n = NewMultiArray();
    // From here the collection deletes the objects it is given, so the bare new below needs no
    // delete in the test.
    n->SetOwnsObjects(true);
    n->SetValue("a", Variant::FromObject(new Counted(alive)));
    n->SetValue("b", Variant::FromObject(new Counted(alive)));
    EXPECT_EQ(alive, 2);
    n->Remove("a");
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
  // Lives on the stack, so it must never reach a collection that owns its objects: that would
  // delete memory which did not come from new.
  Counted kept(alive);
  {
    auto n = NewMultiArray();  // not owning: the object survives
    n->SetValue("a", Variant::FromObject(&kept));
    // Held both as an item and as the node's own value; the end of the node must leave it alive in
    // either place.
    n->SetAsObject(&kept);
    EXPECT_EQ(n->AsObject(), &kept);
  }
  EXPECT_EQ(alive, 1);
}

}  // namespace
