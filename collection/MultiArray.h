// Keyed variant collection: an ordered dictionary from variant keys to variant values, and the
// tree built from it. Every store of the library is such a tree, used through IMultiArray.
//
//   auto reg = NewMultiArray();
//   reg->Items("SUMMARY")->Items(30)->Items("CNT")->SetAsInteger(1);
//   int n = reg->Items("SUMMARY")->Items(30)->Items("CNT")->AsInteger();
//
// Keys are typed: the int32 4, the byte 4, the native text "4" and the OLE text "4" are four
// different keys. Plain C++ text (const char*, std::string, std::string_view) is native text;
// KeyRef::Ole() builds the OLE text kind, KeyRef::Byte() the byte kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>

#include "platform/format/amount.h"

namespace rovlak {

class IMultiArray;
class TArray;

// Type codes of the variant; raw kinds are the tag times 0x10000 plus 0x4000.
enum class VarKind : std::uint32_t {
  Empty = 0,
  Null = 1,
  Int16 = 2,
  Int32 = 3,
  Single = 4,
  Double = 5,
  Currency = 6,
  Date = 7,
  OleText = 8,
  Boolean = 11,
  Decimal = 14,  // an exact amount (fmt::Amount)
  Int8 = 16,
  UInt8 = 17,
  UInt16 = 18,
  UInt32 = 19,
  Int64 = 20,
  UInt64 = 21,
  AnsiText = 0x100,  // native single-byte text (held as UTF-8 here)
  Text = 0x102,      // native text: what plain C++ strings become
  RawPointer = 0x4000,
  RawClass = 0x14000,
  RawChild = 0x24000,
  RawObject = 0x44000,
};

// An object an item may own (freed with the item when OwnsObjects is set).
class ArrayObject {
 public:
  virtual ~ArrayObject() = default;
};

// A class reference; two compare by their names.
using ClassRef = const std::type_info*;

// Tagged value. Raw kinds are copied bit for bit and never release what they point to.
class Variant {
 public:
  Variant() noexcept : i_(0) {}
  Variant(std::int32_t v) noexcept : kind_(VarKind::Int32), i_(v) {}
  Variant(double v) noexcept : kind_(VarKind::Double), d_(v) {}
  Variant(const fmt::Amount& v) noexcept : kind_(VarKind::Decimal) {
    const auto bits = static_cast<unsigned __int128>(v.UnitCount());
    w_.lo = static_cast<std::uint64_t>(bits);
    w_.hi = static_cast<std::uint64_t>(bits >> 64);
  }
  Variant(bool v) noexcept : kind_(VarKind::Boolean), i_(v ? 1 : 0) {}
  Variant(const char* s) : kind_(VarKind::Text), i_(0), s_(s ? s : "") {}
  Variant(std::string_view s) : kind_(VarKind::Text), i_(0), s_(s) {}
  Variant(std::string s) noexcept : kind_(VarKind::Text), i_(0), s_(std::move(s)) {}

  static Variant Null() noexcept { return Of(VarKind::Null, 0); }
  static Variant FromInt8(std::int8_t v) noexcept { return Of(VarKind::Int8, v); }
  static Variant FromByte(std::uint8_t v) noexcept { return Of(VarKind::UInt8, v); }
  static Variant FromInt16(std::int16_t v) noexcept { return Of(VarKind::Int16, v); }
  static Variant FromUInt16(std::uint16_t v) noexcept { return Of(VarKind::UInt16, v); }
  static Variant FromUInt32(std::uint32_t v) noexcept { return Of(VarKind::UInt32, v); }
  static Variant FromInt64(std::int64_t v) noexcept { return Of(VarKind::Int64, v); }
  static Variant FromUInt64(std::uint64_t v) noexcept {
    return Of(VarKind::UInt64, static_cast<std::int64_t>(v));
  }
  static Variant FromSingle(float v) noexcept;
  // Currency: the value times 10 000 as a 64-bit integer.
  static Variant FromCurrency(std::int64_t scaled) noexcept { return Of(VarKind::Currency, scaled); }
  // Date: days since 30.12.1899, the fraction being the time of day.
  static Variant FromDate(double v) noexcept;
  static Variant FromOle(std::string s);
  static Variant FromAnsi(std::string s);
  static Variant FromPointer(void* p) noexcept { return Raw(VarKind::RawPointer, p); }
  static Variant FromClass(ClassRef c) noexcept {
    return Raw(VarKind::RawClass, const_cast<std::type_info*>(c));
  }
  static Variant FromObject(ArrayObject* o) noexcept { return Raw(VarKind::RawObject, o); }
  static Variant FromChild(IMultiArray* c) noexcept;

  VarKind Kind() const noexcept { return kind_; }
  bool IsEmpty() const noexcept { return kind_ == VarKind::Empty; }
  bool IsRaw() const noexcept { return static_cast<std::uint32_t>(kind_) >= 0x4000; }
  bool IsText() const noexcept {
    return kind_ == VarKind::Text || kind_ == VarKind::OleText || kind_ == VarKind::AnsiText;
  }

  // Stored payload, unconverted.
  std::int64_t Bits() const noexcept { return i_; }
  double DoubleBits() const noexcept { return d_; }
  float SingleBits() const noexcept { return f_; }
  void* Pointer() const noexcept { return IsRaw() ? p_ : nullptr; }
  IMultiArray* Child() const noexcept;
  ArrayObject* Object() const noexcept;
  ClassRef Class() const noexcept;
  const std::string& Text() const noexcept { return s_; }
  // The payload of a Decimal.
  fmt::Amount AmountBits() const noexcept {
    if (kind_ != VarKind::Decimal) return fmt::Amount();
    return fmt::Amount::FromUnits(static_cast<fmt::Amount::Units>((static_cast<unsigned __int128>(w_.hi) << 64) | w_.lo));
  }

  // Conversions by the variant rules and the fixed regional settings; a conversion that cannot
  // be made throws fmt::ConvertError.
  std::int32_t ToInteger() const;  // doubles round half to even; fails outside 32 bits
  double ToFloat() const;
  double ToDateTime() const { return ToFloat(); }
  // Exact for decimals, integers and texts; a Double stands for its shortest decimal.
  fmt::Amount ToAmount() const;
  bool ToBoolean() const;
  std::string ToString() const;  // doubles in the general number format ("12,5")

  // Same kind and same payload (raw kinds: same pointer).
  friend bool operator==(const Variant& a, const Variant& b) noexcept;

 private:
  static Variant Of(VarKind k, std::int64_t v) noexcept {
    Variant r;
    r.kind_ = k;
    r.i_ = v;
    return r;
  }
  static Variant Raw(VarKind k, void* p) noexcept {
    Variant r;
    r.kind_ = k;
    r.p_ = p;
    return r;
  }

  VarKind kind_ = VarKind::Empty;
  union {
    std::int64_t i_;
    double d_;
    float f_;
    void* p_;
    struct {
      std::uint64_t lo, hi;
    } w_;  // a Decimal's 128 bits
  };
  std::string s_;
};

// A key as a lookup sees it: the kind and a view of the payload, so a lookup by a text copies
// nothing. A KeyRef made from a string (or a Decimal variant) only lives as long as that string
// (or variant).
class KeyRef {
 public:
  KeyRef(std::int32_t v) noexcept : kind_(VarKind::Int32), i_(v) {}
  KeyRef(const char* s) noexcept : kind_(VarKind::Text), i_(0), s_(s ? s : "") {}
  KeyRef(std::string_view s) noexcept : kind_(VarKind::Text), i_(0), s_(s) {}
  KeyRef(const std::string& s) noexcept : kind_(VarKind::Text), i_(0), s_(s) {}
  KeyRef(const Variant& v) noexcept;

  static KeyRef Byte(std::uint8_t v) noexcept {
    KeyRef k(0);
    k.kind_ = VarKind::UInt8;
    k.i_ = v;
    return k;
  }
  static KeyRef Ole(std::string_view s) noexcept {
    KeyRef k(s);
    k.kind_ = VarKind::OleText;
    return k;
  }

  VarKind Kind() const noexcept { return kind_; }
  std::int64_t Bits() const noexcept { return i_; }
  double DoubleBits() const noexcept { return d_; }
  float SingleBits() const noexcept { return f_; }
  void* Pointer() const noexcept { return p_; }
  std::string_view Text() const noexcept { return s_; }
  Variant ToVariant() const;  // an owning copy

 private:
  VarKind kind_;
  union {
    std::int64_t i_;
    double d_;
    float f_;
    void* p_;
  };
  std::string_view s_;
};

// Negative when a sorts before b, zero when equal, positive when after.
using TVariantCompare = int (*)(const Variant& a, const Variant& b);

// The value comparison of a new collection: the kind first, then the payload.
int DefaultValueCompare(const Variant& a, const Variant& b);

class EArrayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Counted reference to a collection node (the count is intrusive and atomic).
template <class T>
class RefPtr {
 public:
  RefPtr() noexcept = default;
  RefPtr(std::nullptr_t) noexcept {}
  explicit RefPtr(T* p) noexcept : p_(p) {
    if (p_) p_->AddRef();
  }
  RefPtr(const RefPtr& o) noexcept : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  RefPtr(RefPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  ~RefPtr() {
    if (p_) p_->Release();
  }
  RefPtr& operator=(const RefPtr& o) noexcept {
    RefPtr(o).swap(*this);
    return *this;
  }
  RefPtr& operator=(RefPtr&& o) noexcept {
    RefPtr(std::move(o)).swap(*this);
    return *this;
  }
  RefPtr& operator=(std::nullptr_t) noexcept {
    RefPtr().swap(*this);
    return *this;
  }
  // Takes over a reference the caller already holds.
  static RefPtr Adopt(T* p) noexcept {
    RefPtr r;
    r.p_ = p;
    return r;
  }
  void swap(RefPtr& o) noexcept {
    T* t = p_;
    p_ = o.p_;
    o.p_ = t;
  }
  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  friend bool operator==(const RefPtr& a, const RefPtr& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const RefPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

using MultiArrayPtr = RefPtr<IMultiArray>;

// The dictionary. Every position taken or returned counts in value order (insertion order, or
// ascending by value when sorted); key order is internal to the lookup.
class IVariantArray {
 public:
  virtual void AddRef() const noexcept = 0;
  virtual void Release() const noexcept = 0;
  virtual int RefCount() const noexcept = 0;

  virtual bool Bof() const noexcept = 0;
  virtual int Capacity() const noexcept = 0;
  virtual int Count() const noexcept = 0;
  virtual int CurrentIndex() const noexcept = 0;
  virtual Variant CurrentKey() const = 0;    // throws EArrayError off the items (also at -1)
  virtual Variant CurrentValue() const = 0;  // likewise
  virtual bool Eof() const noexcept = 0;
  virtual TArray* Instance() noexcept = 0;
  virtual Variant Value(const KeyRef& key) const = 0;  // empty when absent; never inserts
  virtual Variant KeyAt(int index) const = 0;          // throws EArrayError out of range
  virtual bool KeyCaseSensitive() const noexcept = 0;
  virtual bool Sorted() const noexcept = 0;
  virtual Variant ValueAt(int index) const = 0;  // throws EArrayError out of range
  virtual void SetCapacity(int value) = 0;
  virtual void SetCurrentIndex(int value) noexcept = 0;
  virtual void SetValue(const KeyRef& key, const Variant& value) = 0;  // insert or replace
  virtual void SetKeyCaseSensitive(bool value) noexcept = 0;
  virtual void SetSorted(bool value) = 0;
  virtual bool Exchange(const KeyRef& key1, const KeyRef& key2) = 0;
  virtual bool Exist(const KeyRef& key) const = 0;
  virtual bool FindKey(const KeyRef& key, int& index) const = 0;         // absent: index -1
  virtual bool FindValue(const Variant& value, int& index) const = 0;  // first equal value
  virtual bool Remove(const KeyRef& key) = 0;
  virtual bool Rename(const KeyRef& key, const KeyRef& newKey) = 0;
  virtual void Clear() = 0;
  virtual void Delete(int index) = 0;  // throws EArrayError out of range
  virtual void First() noexcept = 0;
  virtual void Last() noexcept = 0;
  virtual void Next() noexcept = 0;
  virtual void Pack() = 0;
  virtual void Prior() noexcept = 0;
  virtual void Sort() = 0;
  // Whether object references are freed with their items (false in a new collection).
  virtual bool OwnsObjects() const noexcept = 0;
  virtual void SetOwnsObjects(bool value) noexcept = 0;

 protected:
  ~IVariantArray() = default;
};

// A tree node: an own value plus children under keys. Items creates a missing child, so a path
// of keys that nobody wrote reads as an untouched node (0, "", false) and stays in place.
class IMultiArray : public IVariantArray {
 public:
  virtual bool AsBoolean() const = 0;
  virtual ClassRef AsClass() const noexcept = 0;
  virtual double AsDateTime() const = 0;
  virtual double AsFloat() const = 0;
  virtual fmt::Amount AsAmount() const = 0;
  virtual std::int64_t AsInt64() const noexcept = 0;
  virtual std::int32_t AsInteger() const = 0;
  virtual ArrayObject* AsObject() const noexcept = 0;
  virtual std::string AsString() const = 0;
  virtual Variant AsVariant() const = 0;
  virtual const Variant& OwnValue() const noexcept = 0;  // the own value, not copied

  virtual MultiArrayPtr CurrentItem() = 0;                // creates; throws at -1
  virtual MultiArrayPtr Items(const KeyRef& key) = 0;    // creates when missing
  virtual MultiArrayPtr ItemAt(int index) = 0;           // creates; throws out of range
  // The child under key, or null when absent. Inserts nothing: for readers that only look.
  virtual MultiArrayPtr Lookup(const KeyRef& key) const = 0;

  virtual void SetAsBoolean(bool value) = 0;
  virtual void SetAsClass(ClassRef value) = 0;
  virtual void SetAsDateTime(double value) = 0;
  virtual void SetAsFloat(double value) = 0;
  virtual void SetAsAmount(const fmt::Amount& value) = 0;
  virtual void SetAsInt64(std::int64_t value) = 0;
  virtual void SetAsInteger(std::int32_t value) = 0;
  virtual void SetAsObject(ArrayObject* value) = 0;
  virtual void SetAsString(std::string value) = 0;
  virtual void SetAsVariant(const Variant& value) = 0;
  // Stores value under key (shared, not copied), releasing the child it replaces.
  virtual void SetItem(const KeyRef& key, const MultiArrayPtr& value) = 0;
  // FindValue with value as a child: by the value comparison, not by identity.
  virtual bool FindItem(const MultiArrayPtr& value, int& index) const = 0;

 protected:
  ~IMultiArray() = default;
};

MultiArrayPtr NewMultiArray();
MultiArrayPtr NewMultiArrayWithCompare(TVariantCompare compare);

inline Variant Variant::FromChild(IMultiArray* c) noexcept { return Raw(VarKind::RawChild, c); }
inline IMultiArray* Variant::Child() const noexcept {
  return kind_ == VarKind::RawChild ? static_cast<IMultiArray*>(p_) : nullptr;
}
inline ArrayObject* Variant::Object() const noexcept {
  return kind_ == VarKind::RawObject ? static_cast<ArrayObject*>(p_) : nullptr;
}
inline ClassRef Variant::Class() const noexcept {
  return kind_ == VarKind::RawClass ? static_cast<ClassRef>(p_) : nullptr;
}

}  // namespace rovlak
