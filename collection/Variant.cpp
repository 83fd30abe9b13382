/*
 * Converts a kind-tagged value to the type a caller asks for, moves it in and out of the light key
 * form, and defines the orders for keys and for values. The kind tag decides which payload field
 * is meaningful, so most functions here switch on it, and a new kind needs a look at each switch.
 * A key goes from a variant into a KeyRef, through CompareKeys, and back through ToVariant when a
 * variant is needed again. Conversions raise fmt::ConvertError for a kind or text with no reading
 * in the target type; equality and the comparisons convert nothing and treat a different kind as a
 * difference.
 */
#include "collection/Compare.h"

#include <functional>
#include <limits>

#include "collection/MultiArray.h"
#include "platform/format/format.h"
#include "platform/text/text.h"

namespace rovlak {

namespace {

// The numeric code of a kind is part of the sort order: mixed kinds are ordered by it alone, so
// renumbering kinds reorders keys and values.
constexpr std::uint32_t Code(VarKind k) { return static_cast<std::uint32_t>(k); }

const char* KindName(VarKind k) {
  switch (k) {
    case VarKind::Empty: return "Empty";
    case VarKind::Null: return "Null";
    case VarKind::Int16: return "SmallInt";
    case VarKind::Int32: return "Integer";
    case VarKind::Single: return "Single";
    case VarKind::Double: return "Double";
    case VarKind::Currency: return "Currency";
    case VarKind::Date: return "Date";
    case VarKind::OleText: return "OleStr";
    case VarKind::Boolean: return "Boolean";
    case VarKind::Decimal: return "Decimal";
    case VarKind::Int8: return "ShortInt";
    case VarKind::UInt8: return "Byte";
    case VarKind::UInt16: return "Word";
    case VarKind::UInt32: return "LongWord";
    case VarKind::Int64: return "Int64";
    case VarKind::UInt64: return "UInt64";
    case VarKind::AnsiText: return "String";
    case VarKind::Text: return "UnicodeString";
    default: return "Unknown";
  }
}

// Being noreturn, it can end a switch branch in a function that must return a value.
[[noreturn]] void CastError(VarKind from, const char* to) {
  throw fmt::ConvertError(std::string("Невозможно преобразовать значение типа (") + KindName(from) + ") в тип (" +
                          to + ")");
}

[[noreturn]] void RangeError(std::string_view shown) {
  throw fmt::ConvertError(fmt::OutOfIntegerRangeMessage(shown));
}

// Kinds whose payload in i_ is the number itself when read as signed 64 bits. The narrower
// unsigned kinds fit that range; UInt64 does not and has its own cases. Currency and Boolean also
// use i_ but stay out, since one is scaled and the other reads as -1.
bool IsSignedIntKind(VarKind k) {
  switch (k) {
    case VarKind::Int8:
    case VarKind::UInt8:
    case VarKind::Int16:
    case VarKind::UInt16:
    case VarKind::Int32:
    case VarKind::UInt32:
    case VarKind::Int64:
      return true;
    default:
      return false;
  }
}

// Equality wins over less: Sign(true, true) is 0, which the checks for absent pointers below rely
// on.
int Sign(bool less, bool equal) { return equal ? 0 : (less ? -1 : 1); }

template <class T>
int Cmp(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// The target kind only shapes the error message; range checks and rounding are left to the caller.
long double NumberOfText(const std::string& s, fmt::ValueKind to) {
  long double v = 0;
  if (!fmt::TryStrToFloat(s, v)) throw fmt::ConvertError(fmt::NotAValueMessage(s, to));
  return v;
}

// The range is checked after rounding, so 2147483647.4 still passes as 2147483647, while
// 2147483648 raises. The error shows the value before rounding.
std::int32_t ToInt32Checked(long double v) {
  const std::int64_t r = fmt::RoundHalfEven(v);
  if (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max())
    RangeError(fmt::FloatToStr(v));
  return static_cast<std::int32_t>(r);
}

}  // namespace

// ---- Variant -----------------------------------------------------------------------------


Variant Variant::FromSingle(float v) noexcept {
  Variant r;
  r.kind_ = VarKind::Single;
  r.f_ = v;
  return r;
}

// Shares d_ with Double. The tag alone makes ToString print a date, and makes the value unequal to
// a Double holding the same number.
Variant Variant::FromDate(double v) noexcept {
  Variant r;
  r.kind_ = VarKind::Date;
  r.d_ = v;
  return r;
}

Variant Variant::FromOle(std::string s) {
  Variant r(std::move(s));
  // Only the tag changes after the text is in place, yet it matters: equal text under another text
  // kind is a different value and a different key.
  r.kind_ = VarKind::OleText;
  return r;
}

Variant Variant::FromAnsi(std::string s) {
  Variant r(std::move(s));
  r.kind_ = VarKind::AnsiText;
  return r;
}

// Empty reads as 0, but Null and the pointer kinds fall to the default branch and raise.
std::int32_t Variant::ToInteger() const {
  switch (kind_) {
    case VarKind::Empty: return 0;
    // True is -1 here, not 1; ToFloat and ToAmount follow the same rule.
    case VarKind::Boolean: return i_ ? -1 : 0;
    case VarKind::Single: return ToInt32Checked(f_);
    case VarKind::Double:
    case VarKind::Date: return ToInt32Checked(d_);
    // Currency is held in ten-thousandths: 12.5 is stored as 125000, and the division restores it
    // before rounding.
    case VarKind::Currency: return ToInt32Checked(static_cast<long double>(i_) / 10000);
    case VarKind::Decimal: return ToInt32Checked(AmountBits().ToLongDouble());
    case VarKind::UInt64:
      // The test must be unsigned: 18446744073709551615 has the same bits as -1, which a signed
      // range check would accept.
      if (static_cast<std::uint64_t>(i_) > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        RangeError(std::to_string(static_cast<std::uint64_t>(i_)));
      return static_cast<std::int32_t>(i_);
    // Text is parsed as a floating number first, so a fraction is rounded rather than refused.
    case VarKind::Text:
    case VarKind::OleText:
    case VarKind::AnsiText: return ToInt32Checked(NumberOfText(s_, fmt::ValueKind::Integer));
    default:
      if (IsSignedIntKind(kind_)) {
        if (i_ < std::numeric_limits<std::int32_t>::min() || i_ > std::numeric_limits<std::int32_t>::max())
          RangeError(std::to_string(i_));
        return static_cast<std::int32_t>(i_);
      }
      CastError(kind_, "Integer");
  }
}

double Variant::ToFloat() const {
  switch (kind_) {
    case VarKind::Empty: return 0;
    case VarKind::Boolean: return i_ ? -1 : 0;
    case VarKind::Single: return f_;
    case VarKind::Double:
    case VarKind::Date: return d_;
    case VarKind::Currency: return static_cast<double>(static_cast<long double>(i_) / 10000);
    case VarKind::Decimal: return AmountBits().ToDouble();
    case VarKind::UInt64: return static_cast<double>(static_cast<std::uint64_t>(i_));
    case VarKind::Text:
    case VarKind::OleText:
    case VarKind::AnsiText: {
      const long double v = NumberOfText(s_, fmt::ValueKind::Float);
      // The parsed long double can exceed what a double holds; such text raises instead of being
      // narrowed.
      if (v > std::numeric_limits<double>::max() || v < -std::numeric_limits<double>::max())
        CastError(kind_, "Double");
      return static_cast<double>(v);
    }
    default:
      if (IsSignedIntKind(kind_)) return static_cast<double>(i_);
      CastError(kind_, "Double");
  }
}

fmt::Amount Variant::ToAmount() const {
  switch (kind_) {
    case VarKind::Empty: return fmt::Amount();
    case VarKind::Decimal: return AmountBits();
    case VarKind::Boolean: return fmt::Amount::Whole(i_ ? -1 : 0);
    case VarKind::Single: return fmt::Amount::OfDouble(f_);
    case VarKind::Double:
    case VarKind::Date: return fmt::Amount::OfDouble(d_);
    // Scales in whole units, with no floating step: 125000 ten-thousandths become 12.5 times
    // kUnitsPerWhole. Units{i_} comes first so that the product is computed in the units type.
    case VarKind::Currency: return fmt::Amount::FromUnits(fmt::Amount::Units{i_} * (fmt::Amount::kUnitsPerWhole / 10000));
    case VarKind::UInt64:
      // The inner cast reads the bits as unsigned before widening; without it, values from 2^63 up
      // would turn negative.
      return fmt::Amount::FromUnits(static_cast<fmt::Amount::Units>(static_cast<std::uint64_t>(i_)) *
                                    fmt::Amount::kUnitsPerWhole);
    case VarKind::Text:
    case VarKind::OleText:
    case VarKind::AnsiText: {
      fmt::Amount v;
      if (!fmt::TryStrToFloat(s_, v)) throw fmt::ConvertError(fmt::NotAValueMessage(s_, fmt::ValueKind::Float));
      return v;
    }
    default:
      if (IsSignedIntKind(kind_)) return fmt::Amount::Whole(i_);
      CastError(kind_, "Decimal");
  }
}

bool Variant::ToBoolean() const {
  switch (kind_) {
    case VarKind::Empty: return false;
    case VarKind::Boolean: return i_ != 0;
    case VarKind::Single: return f_ != 0;
    case VarKind::Double:
    case VarKind::Date: return d_ != 0;
    case VarKind::Currency:
    case VarKind::UInt64: return i_ != 0;
    case VarKind::Decimal: return !AmountBits().IsZero();
    case VarKind::Text:
    case VarKind::OleText:
    case VarKind::AnsiText: {
      // The words are accepted in any letter case and with blanks around them; other text has to
      // parse as a number, where only zero is false.
      const std::string up = text::UpperCase(text::Trim(s_));
      if (up == "TRUE") return true;
      if (up == "FALSE") return false;
      long double v = 0;
      if (!fmt::TryStrToFloat(s_, v)) throw fmt::ConvertError(fmt::NotAValueMessage(s_, fmt::ValueKind::Boolean));
      return v != 0;
    }
    default:
      if (IsSignedIntKind(kind_)) return i_ != 0;
      CastError(kind_, "Boolean");
  }
}

std::string Variant::ToString() const {
  switch (kind_) {
    case VarKind::Empty: return std::string();
    case VarKind::Boolean: return i_ ? "True" : "False";
    case VarKind::Single: return fmt::FloatToStr(f_, 7);
    case VarKind::Double: return fmt::FloatToStr(d_);
    case VarKind::Date: return fmt::DateTimeToStr(d_);
    case VarKind::Currency: return fmt::FloatToStr(static_cast<long double>(i_) / 10000);
    case VarKind::Decimal: return fmt::FloatToStr(AmountBits());
    case VarKind::UInt64: return std::to_string(static_cast<std::uint64_t>(i_));
    case VarKind::Text:
    case VarKind::OleText:
    case VarKind::AnsiText: return s_;
    default:
      if (IsSignedIntKind(kind_)) return fmt::IntToStr(i_);
      CastError(kind_, "UnicodeString");
  }
}

// Strict equality: Int32 1 and Int64 1 differ, and text is compared exactly, even where
// CompareKeys would ignore case. Null equals Null.
bool operator==(const Variant& a, const Variant& b) noexcept {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case VarKind::Empty:
    case VarKind::Null: return true;
    case VarKind::Single: return a.f_ == b.f_;
    case VarKind::Double:
    case VarKind::Date: return a.d_ == b.d_;
    case VarKind::Text:
    case VarKind::OleText:
    case VarKind::AnsiText: return a.s_ == b.s_;
    case VarKind::Decimal: return a.w_.lo == b.w_.lo && a.w_.hi == b.w_.hi;
    default: return a.IsRaw() ? a.p_ == b.p_ : a.i_ == b.i_;
  }
}

// ---- KeyRef ------------------------------------------------------------------------------

KeyRef::KeyRef(const Variant& v) noexcept : kind_(v.Kind()), i_(0) {
  switch (kind_) {
    case VarKind::Single: f_ = v.SingleBits(); break;
    case VarKind::Double:
    case VarKind::Date: d_ = v.DoubleBits(); break;
    case VarKind::Text:
    case VarKind::OleText:
    case VarKind::AnsiText: s_ = v.Text(); break;
    // An amount is not copied: the key keeps the address of v, so v must outlive the key.
    // ToVariant and CompareSameKind read the amount through this pointer; the const_cast only
    // makes the address fit p_.
    case VarKind::Decimal: p_ = const_cast<Variant*>(&v); break;
    default:
      if (v.IsRaw()) p_ = v.Pointer();
      else i_ = v.Bits();
  }
}

Variant KeyRef::ToVariant() const {
  switch (kind_) {
    case VarKind::Empty: return Variant();
    case VarKind::Null: return Variant::Null();
    case VarKind::Int32: return Variant(static_cast<std::int32_t>(i_));
    case VarKind::Boolean: return Variant(i_ != 0);
    case VarKind::Single: return Variant::FromSingle(f_);
    case VarKind::Double: return Variant(d_);
    case VarKind::Date: return Variant::FromDate(d_);
    case VarKind::Text: return Variant(s_);
    case VarKind::OleText: return Variant::FromOle(std::string(s_));
    case VarKind::AnsiText: return Variant::FromAnsi(std::string(s_));
    case VarKind::Int8: return Variant::FromInt8(static_cast<std::int8_t>(i_));
    case VarKind::UInt8: return Variant::FromByte(static_cast<std::uint8_t>(i_));
    case VarKind::Int16: return Variant::FromInt16(static_cast<std::int16_t>(i_));
    case VarKind::UInt16: return Variant::FromUInt16(static_cast<std::uint16_t>(i_));
    case VarKind::UInt32: return Variant::FromUInt32(static_cast<std::uint32_t>(i_));
    case VarKind::Int64: return Variant::FromInt64(i_);
    case VarKind::UInt64: return Variant::FromUInt64(static_cast<std::uint64_t>(i_));
    // i_ is already in ten-thousandths and passes through unscaled.
    case VarKind::Currency: return Variant::FromCurrency(i_);
    case VarKind::Decimal: return Variant(static_cast<const Variant*>(p_)->AmountBits());
    case VarKind::RawPointer: return Variant::FromPointer(p_);
    case VarKind::RawClass: return Variant::FromClass(static_cast<ClassRef>(p_));
    case VarKind::RawChild: return Variant::FromChild(static_cast<IMultiArray*>(p_));
    case VarKind::RawObject: return Variant::FromObject(static_cast<ArrayObject*>(p_));
  }
  return Variant();
}

// ---- comparisons -------------------------------------------------------------------------

int CompareSameKind(const KeyRef& a, const KeyRef& b) {
  // Both keys must have the same kind: only the kind of a is looked at, and b is read by it.
  switch (a.Kind()) {
    case VarKind::Empty:
    case VarKind::Null: return 0;
    case VarKind::Single: return Cmp(a.SingleBits(), b.SingleBits());
    case VarKind::Double:
    case VarKind::Date: return Cmp(a.DoubleBits(), b.DoubleBits());
    // Compared as unsigned, or values from 2^63 up would sort below 0.
    case VarKind::UInt64: return Cmp(static_cast<std::uint64_t>(a.Bits()), static_cast<std::uint64_t>(b.Bits()));
    case VarKind::Decimal:
      return Cmp(static_cast<const Variant*>(a.Pointer())->AmountBits(),
                 static_cast<const Variant*>(b.Pointer())->AmountBits());
    case VarKind::Text:
    case VarKind::OleText:
    case VarKind::AnsiText: return CompareUtf16Order(a.Text(), b.Text());
    default:
      if (Code(a.Kind()) >= 0x4000) {
        // Pointer kinds are ordered by address. std::less gives a total order even for unrelated
        // objects, which the built-in operator does not promise.
        std::less<const void*> less;
        return Sign(less(a.Pointer(), b.Pointer()), a.Pointer() == b.Pointer());
      }
      // Currency needs no scaling here, since both sides carry the same factor: 12.5 against 3 is
      // 125000 against 30000.
      return Cmp(a.Bits(), b.Bits());
  }
}

int CompareKeys(const KeyRef& a, const KeyRef& b, bool caseSensitive) {
  // The kind comes before the content, so keys of one kind stand together. The digests in TArray's
  // key blocks must order the same way, so a change here has to be matched there.
  if (a.Kind() != b.Kind()) return Code(a.Kind()) > Code(b.Kind()) ? 1 : -1;
  // Case is folded for AnsiText only: "Ab" and "aB" both become "AB" and are one key. Text and
  // OleText keys stay case-sensitive whatever the flag says.
  if (a.Kind() == VarKind::AnsiText && !caseSensitive)
    return CompareUtf16Order(text::UpperCase(a.Text()), text::UpperCase(b.Text()));
  return CompareSameKind(a, b);
}

// Classes and objects are ordered by type name, not identity, so two objects of one class compare
// equal. The objects are dereferenced for this and must still be alive.
int DefaultValueCompare(const Variant& a, const Variant& b) {
  if (a.Kind() != b.Kind()) return Code(a.Kind()) < Code(b.Kind()) ? -1 : 1;
  switch (a.Kind()) {
    case VarKind::RawClass:
    case VarKind::RawObject: {
      // Two absent references are equal, so that the order stays consistent.
      if (!a.Pointer() || !b.Pointer()) return Sign(!a.Pointer(), !a.Pointer() && !b.Pointer());
      auto nameOf = [](const Variant& v) {
        if (v.Kind() == VarKind::RawClass) return v.Class()->name();
        const ArrayObject& object = *v.Object();
        return typeid(object).name();
      };
      const char* na = nameOf(a);
      const char* nb = nameOf(b);
      return CompareUtf16Order(na, nb);
    }
    case VarKind::RawChild: {
      const IMultiArray* ca = a.Child();
      const IMultiArray* cb = b.Child();
      // An absent child sorts first: if only ca is null the result is -1, if only cb is null it is
      // 1, and two nulls give 0.
      if (!ca || !cb) return Sign(!ca, !ca && !cb);
      // Two children without items are compared by their own values, which may lead into further
      // children. Otherwise only the item counts matter: 2 items sort before 3, and equal counts
      // tie whatever they contain.
      if (ca->Count() == 0 && cb->Count() == 0) return DefaultValueCompare(ca->OwnValue(), cb->OwnValue());
      return Cmp(ca->Count(), cb->Count());
    }
    default:
      return CompareSameKind(KeyRef(a), KeyRef(b));
  }
}

}  // namespace rovlak
