// Typed views: storing gives the view's kind, reading converts whatever is stored.
#include <gtest/gtest.h>

#include "collection/TypedArrays.h"
#include "platform/format/format.h"

using namespace rovlak;

namespace {

// Checks several typed views laid over one shared collection: a value stored through one view is
// read through another or inspected on the collection itself. Entries, cursor and the ownership
// flag belong to the collection, so a change made on either side shows on the other.
TEST(TypedArrays, StoreKindAndReadConverted) {
  auto a = NewMultiArray();
  IIntegerArray ints(*a);
  IFloatArray floats(*a);
  IStringArray texts(*a);
  IDateTimeArray dates(*a);
  floats.Set("f", 2.5);
  ints.Set("i", 7);
  texts.Set("s", "12,5");
  // A date is a day serial: 42191 reads back as 06.07.2015 below.
  dates.Set("d", 42191);
  EXPECT_EQ(a->Value("f").Kind(), VarKind::Double);
  EXPECT_EQ(a->Value("i").Kind(), VarKind::Int32);
  EXPECT_EQ(a->Value("s").Kind(), VarKind::Text);
  EXPECT_EQ(a->Value("d").Kind(), VarKind::Date);
  EXPECT_EQ(ints.Get("f"), 2);  // half to even
  EXPECT_EQ(texts.Get("i"), "7");
  EXPECT_EQ(floats.Get("s"), 12.5);
  EXPECT_EQ(texts.Get("d"), "06.07.2015");
  EXPECT_EQ(ints.Get("absent"), 0);
  EXPECT_EQ(texts.Get("absent"), "");
  // Reading a missing name gives the type's default without adding an entry.
  EXPECT_FALSE(a->Exist("absent"));
  texts.Set("word", "abc");
  EXPECT_THROW(ints.Get("word"), fmt::ConvertError);
}

TEST(TypedArrays, PositionCursorAndFind) {
  auto a = NewMultiArray();
  IStringArray texts(*a);
  texts.Set("a", "x");
  texts.Set("b", "y");
  int index = -1;
  EXPECT_TRUE(texts.Find("y", index));
  EXPECT_EQ(index, 1);
  // Neither "x" nor "y" is a number, yet the search reports no match instead of throwing or taking
  // them for 0.
  EXPECT_FALSE(IIntegerArray(*a).Find(0, index));
  EXPECT_THROW(texts.Current(), EArrayError);
  a->Last();
  EXPECT_EQ(texts.Current(), "y");
  EXPECT_EQ(texts.At(0), "x");
  EXPECT_THROW(texts.At(2), EArrayError);
}

TEST(TypedArrays, RawViewsKeepTheBits) {
  auto a = NewMultiArray();
  int target = 0;
  IPointerArray(*a).Set("p", &target);
  // Needs more than 32 bits, so a narrowing store would fail the comparison below.
  IInt64Array(*a).Set("n", -(1LL << 50));
  IClassArray(*a).Set("c", &typeid(double));
  EXPECT_EQ(IPointerArray(*a).Get("p"), &target);
  EXPECT_EQ(IInt64Array(*a).Get("n"), -(1LL << 50));
  EXPECT_EQ(IClassArray(*a).Get("c"), &typeid(double));
  IObjectArray objects(*a);
  EXPECT_FALSE(objects.OwnsObjects());
  objects.SetOwnsObjects(true);
  EXPECT_TRUE(a->OwnsObjects());
  objects.Set("o", new ArrayObject);  // owned: freed with the collection
  EXPECT_NE(objects.Get("o"), nullptr);
}

}  // namespace
