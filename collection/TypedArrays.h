// Typed views of a dictionary: read its values as one type, store values of that type's kind.
//   IIntegerArray counts(*node);  counts.Set("a", 3);  int n = counts.Get("a");
// A view holds a reference to the dictionary and no state of its own.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "collection/MultiArray.h"

namespace rovlak {

namespace typed {
// Each kind: how a T is stored (Make) and how a stored value is read as a T (Read).
struct Boolean {
  using T = bool;
  static Variant Make(T v) { return Variant(v); }
  static T Read(const Variant& v) { return v.ToBoolean(); }
};
struct Integer {
  using T = std::int32_t;
  static Variant Make(T v) { return Variant(v); }
  static T Read(const Variant& v) { return v.ToInteger(); }
};
struct Int64 {
  using T = std::int64_t;
  static Variant Make(T v) { return Variant::FromInt64(v); }
  static T Read(const Variant& v) { return v.Bits(); }  // the stored bits, unconverted
};
struct Float {
  using T = double;
  static Variant Make(T v) { return Variant(v); }
  static T Read(const Variant& v) { return v.ToFloat(); }
};
struct DateTime {
  using T = double;
  static Variant Make(T v) { return Variant::FromDate(v); }
  static T Read(const Variant& v) { return v.ToFloat(); }
};
struct String {
  using T = std::string;
  static Variant Make(T v) { return Variant(std::move(v)); }
  static T Read(const Variant& v) { return v.ToString(); }
};
struct Pointer {
  using T = void*;
  static Variant Make(T v) { return Variant::FromPointer(v); }
  static T Read(const Variant& v) { return v.Pointer(); }
};
struct Class {
  using T = ClassRef;
  static Variant Make(T v) { return Variant::FromClass(v); }
  static T Read(const Variant& v) { return static_cast<ClassRef>(v.Pointer()); }
};
struct Object {
  using T = ArrayObject*;
  static Variant Make(T v) { return Variant::FromObject(v); }
  static T Read(const Variant& v) { return static_cast<ArrayObject*>(v.Pointer()); }
};
}  // namespace typed

template <class Kind>
class TypedArray {
 public:
  using T = typename Kind::T;

  explicit TypedArray(IVariantArray& array) noexcept : a_(&array) {}

  IVariantArray& Array() const noexcept { return *a_; }
  T Current() const { return Kind::Read(a_->CurrentValue()); }      // raises off the items
  T Get(const KeyRef& key) const { return Kind::Read(a_->Value(key)); }  // absent: empty, converted
  T At(int index) const { return Kind::Read(a_->ValueAt(index)); }  // raises out of range
  void Set(const KeyRef& key, T value) { a_->SetValue(key, Kind::Make(std::move(value))); }
  bool Find(T value, int& index) const { return a_->FindValue(Kind::Make(std::move(value)), index); }
  // The object view's extra pair; meaningful for IObjectArray only.
  bool OwnsObjects() const noexcept { return a_->OwnsObjects(); }
  void SetOwnsObjects(bool value) noexcept { a_->SetOwnsObjects(value); }

 private:
  IVariantArray* a_;
};

using IBooleanArray = TypedArray<typed::Boolean>;
using IIntegerArray = TypedArray<typed::Integer>;
using IInt64Array = TypedArray<typed::Int64>;
using IFloatArray = TypedArray<typed::Float>;
using IDateTimeArray = TypedArray<typed::DateTime>;
using IStringArray = TypedArray<typed::String>;
using IPointerArray = TypedArray<typed::Pointer>;
using IClassArray = TypedArray<typed::Class>;
using IObjectArray = TypedArray<typed::Object>;

}  // namespace rovlak
