#include "collection/TArray.h"

#include <algorithm>
#include <cstring>

#include "collection/Compare.h"

namespace rovlak {

namespace {

constexpr const char* kIndexLookupError = "Внутренняя ошибка поиска индекса";

[[noreturn]] void IndexOutOfRange(int index) {
  throw EArrayError("Индекс за пределами массива (" + std::to_string(index) + ")");
}

[[noreturn]] void NotAChild() { throw EArrayError("Элемент массива не является массивом"); }

// The stored key against the sought one, with the frequent kinds compared inline.
inline int CompareItemKey(const Variant& stored, const KeyRef& sought, bool caseSensitive) {
  if (stored.Kind() != sought.Kind())
    return static_cast<std::uint32_t>(stored.Kind()) > static_cast<std::uint32_t>(sought.Kind()) ? 1 : -1;
  switch (sought.Kind()) {
    case VarKind::Text:
    case VarKind::OleText: return CompareUtf16Order(stored.Text(), sought.Text());
    case VarKind::Int32:
    case VarKind::UInt8: return stored.Bits() < sought.Bits() ? -1 : (stored.Bits() > sought.Bits() ? 1 : 0);
    default: return CompareKeys(KeyRef(stored), sought, caseSensitive);
  }
}

enum class Digest { None, Text, Exact };

Digest DigestKind(VarKind k) {
  switch (k) {
    case VarKind::Text:
    case VarKind::OleText: return Digest::Text;
    case VarKind::Int8:
    case VarKind::UInt8:
    case VarKind::Int16:
    case VarKind::UInt16:
    case VarKind::Int32:
    case VarKind::UInt32:
    case VarKind::Int64:
    case VarKind::UInt64:
    case VarKind::Boolean:
    case VarKind::Currency: return Digest::Exact;
    default: return Digest::None;
  }
}

// A byte of text in UTF-16 order: a lead byte of a character above U+FFFF (F0..F4) sorts below
// the lead bytes of U+E000..U+FFFF (EE, EF), as its surrogates do; every other byte keeps its place.
constexpr unsigned char Utf16OrderByte(unsigned char b) {
  return b >= 0xF0 ? static_cast<unsigned char>(b - 2) : (b >= 0xEE ? static_cast<unsigned char>(b + 0x10) : b);
}

// Text: the first eight bytes (in UTF-16 order), big-endian, zero-padded; integers: the value in
// unsigned order. Digests order like their keys; equal text digests still need the texts.
std::uint64_t DigestOf(const KeyRef& key, Digest d) {
  if (d == Digest::Text) {
    const std::string_view t = key.Text();
    const std::size_t n = std::min<std::size_t>(8, t.size());
    std::uint64_t p = 0;
    for (std::size_t i = 0; i < n; ++i)
      p |= std::uint64_t{Utf16OrderByte(static_cast<unsigned char>(t[i]))} << (56 - 8 * i);
    return p;
  }
  if (d == Digest::Exact) {
    const auto bits = static_cast<std::uint64_t>(key.Bits());
    return key.Kind() == VarKind::UInt64 ? bits : bits ^ (std::uint64_t{1} << 63);
  }
  return 0;
}

std::uint64_t DigestOf(const KeyRef& key) { return DigestOf(key, DigestKind(key.Kind())); }

// The first position in [from, to) where pred turns false (pred holds on a prefix). The loop has
// no data-dependent branch, which matters more than the comparisons for a binary search.
template <class Pred>
int PartitionPoint(const std::uint64_t* digests, int from, int to, Pred pred) {
  if (from >= to) return from;
  const std::uint64_t* base = digests + from;
  for (int n = to - from; n > 1;) {
    const int half = n / 2;
    const int next = (n - half) / 2;
    __builtin_prefetch(base + next);  // both places the next step may probe, fetched meanwhile
    __builtin_prefetch(base + half + next);
    base = pred(base[half]) ? base + half : base;  // a conditional move
    n -= half;
  }
  return static_cast<int>(base - digests) + (pred(*base) ? 1 : 0);
}

// Moves the entry at `from` to `to`, shifting the ones between by one place.
template <class T>
void MoveEntry(T* a, int from, int to) {
  T p = a[from];
  if (from < to) std::memmove(a + from, a + from + 1, sizeof(T) * static_cast<std::size_t>(to - from));
  else if (from > to) std::memmove(a + to + 1, a + to, sizeof(T) * static_cast<std::size_t>(from - to));
  a[to] = p;
}

bool HoldsNothing(const Variant& v) { return v.IsEmpty() || (v.Kind() == VarKind::RawChild && !v.Child()); }

}  // namespace

TArray::TArray() noexcept : TArray(DefaultValueCompare) {}

TArray::TArray(TVariantCompare customCompare) noexcept
    : valueCompare_(customCompare ? customCompare : DefaultValueCompare) {
  SetCurrentIndex(-1);
}

TArray::~TArray() {
  for (int i = 0; i < count_; ++i) FreeItem(keys_[i]);
}

void TArray::AddRef() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }

void TArray::Release() const noexcept {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int TArray::RefCount() const noexcept { return refs_.load(std::memory_order_relaxed); }

// ---- lookup -------------------------------------------------------------------------------

bool TArray::FindKeyIndex(const KeyRef& key, int& pos) const {
  const VarKind kind = key.Kind();
  int low = 0;  // where the keys of this kind begin
  int end = -1;
  for (const KindRun& run : kindRuns_) {
    if (static_cast<std::uint32_t>(run.kind) > static_cast<std::uint32_t>(kind)) break;
    if (run.kind == kind) {
      end = low + run.count;
      break;
    }
    low += run.count;
  }
  if (end < 0) {
    pos = low;
    return false;
  }
  const Digest d = DigestKind(kind);
  const std::uint64_t digest = DigestOf(key, d);
  const std::uint64_t* const digests = digests_.get();
  low = PartitionPoint(digests, low, end, [digest](std::uint64_t x) { return x < digest; });
  if (low == end || digests[low] != digest) {
    pos = low;
    return false;
  }
  if (d == Digest::Exact) {
    pos = low;
    return true;
  }
  // Equal digests: the texts (or other payloads) decide, by binary search over the tied run.
  int high = low;
  if (high + 1 < end && digests[high + 1] == digest)
    high = PartitionPoint(digests, low + 1, end, [digest](std::uint64_t x) { return x <= digest; }) - 1;
  bool found = false;
  while (high >= low) {
    const int middle = (low + high) / 2;
    const int c = CompareItemKey(keys_[middle]->Key, key, keyCaseSensitive_);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) {
        found = true;
        low = middle;
      }
    }
  }
  pos = low;
  return found;
}

int TArray::ValueIndexOf(int keyPos) const {
  const TVarItem* item = keys_[keyPos];
  int i = 0;
  if (sorted_) FindValue(item->Value, i);
  for (; i < count_; ++i)
    if (values_[i] == item) return i;
  throw EArrayError(kIndexLookupError);
}

void TArray::CheckIndex(int index) const {
  if (index < 0 || index >= count_) IndexOutOfRange(index);
}

Variant TArray::Value(const KeyRef& key) const {
  int pos = 0;
  return FindKeyIndex(key, pos) ? keys_[pos]->Value : Variant();
}

Variant TArray::KeyAt(int index) const {
  CheckIndex(index);
  return values_[index]->Key;
}

Variant TArray::ValueAt(int index) const {
  CheckIndex(index);
  return values_[index]->Value;
}

bool TArray::Exist(const KeyRef& key) const {
  int pos = 0;
  return FindKeyIndex(key, pos);
}

bool TArray::FindKey(const KeyRef& key, int& index) const {
  int pos = 0;
  if (!FindKeyIndex(key, pos)) {
    index = -1;
    return false;
  }
  index = ValueIndexOf(pos);
  return true;
}

bool TArray::FindValue(const Variant& value, int& index) const {
  if (!sorted_) {
    for (int i = 0; i < count_; ++i) {
      if (valueCompare_(values_[i]->Value, value) == 0) {
        index = i;
        return true;
      }
    }
    index = count_;
    return false;
  }
  bool found = false;
  int low = 0;
  int high = count_ - 1;
  while (high >= low) {
    const int middle = (low + high) / 2;
    const int c = valueCompare_(values_[middle]->Value, value);
    if (c < 0) {
      low = middle + 1;
    } else {
      high = middle - 1;
      if (c == 0) found = true;
    }
  }
  while (low > 0 && valueCompare_(values_[low - 1]->Value, value) == 0) --low;
  index = low;
  return found;
}

// ---- storage and changes --------------------------------------------------------------------

void TArray::SetCapacity(int value) {
  value = std::max(value, count_);
  if (value == capacity_) return;
  if (value == 0) {
    keys_.reset();
    digests_.reset();
    values_.reset();
  } else {
    const auto n = static_cast<std::size_t>(value);
    const auto used = static_cast<std::size_t>(count_);
    auto keys = std::make_unique_for_overwrite<TVarItem*[]>(n);
    auto digests = std::make_unique_for_overwrite<std::uint64_t[]>(n);
    auto values = std::make_unique_for_overwrite<TVarItem*[]>(n);
    if (used > 0) {
      std::memcpy(keys.get(), keys_.get(), sizeof(TVarItem*) * used);
      std::memcpy(digests.get(), digests_.get(), sizeof(std::uint64_t) * used);
      std::memcpy(values.get(), values_.get(), sizeof(TVarItem*) * used);
    }
    keys_ = std::move(keys);
    digests_ = std::move(digests);
    values_ = std::move(values);
  }
  capacity_ = value;
}

void TArray::Grow() {
  const int delta = capacity_ > 64 ? capacity_ / 4 : (capacity_ > 8 ? 16 : 4);
  SetCapacity(capacity_ + delta);
}

void TArray::Store(bool found, int pos, const KeyRef& key, const Variant& value) {
  if (found) {
    TVarItem* item = keys_[pos];
    if (sorted_) {
      const int p = ValueIndexOf(pos);
      int n = 0;
      FindValue(value, n);
      if (n > p) --n;
      MoveEntry(values_.get(), p, n);
    }
    item->Value = value;
    return;
  }
  int valuePos = count_;
  if (sorted_) FindValue(value, valuePos);
  auto item = std::make_unique<TVarItem>(TVarItem{key.ToVariant(), value});
  kindRuns_.reserve(kindRuns_.size() + 1);
  if (count_ == capacity_) Grow();
  const auto after = static_cast<std::size_t>(count_ - pos);
  std::memmove(&keys_[pos + 1], &keys_[pos], sizeof(TVarItem*) * after);
  std::memmove(&digests_[pos + 1], &digests_[pos], sizeof(std::uint64_t) * after);
  std::memmove(&values_[valuePos + 1], &values_[valuePos],
               sizeof(TVarItem*) * static_cast<std::size_t>(count_ - valuePos));
  keys_[pos] = item.get();
  digests_[pos] = DigestOf(key);
  values_[valuePos] = item.release();
  CountKind(key.Kind(), 1);
  ++count_;
}

void TArray::SetValue(const KeyRef& key, const Variant& value) {
  int pos = 0;
  const bool found = FindKeyIndex(key, pos);
  Store(found, pos, key, value);
}

void TArray::FreeItem(TVarItem* item) const noexcept {
  if (IMultiArray* child = item->Value.Child()) child->Release();
  if (ownsObjects_) delete item->Value.Object();
  delete item;
}

void TArray::RemoveAt(int keyPos, int valuePos) {
  TVarItem* item = keys_[keyPos];
  --count_;
  const auto after = static_cast<std::size_t>(count_ - keyPos);
  std::memmove(&keys_[keyPos], &keys_[keyPos + 1], sizeof(TVarItem*) * after);
  std::memmove(&digests_[keyPos], &digests_[keyPos + 1], sizeof(std::uint64_t) * after);
  std::memmove(&values_[valuePos], &values_[valuePos + 1],
               sizeof(TVarItem*) * static_cast<std::size_t>(count_ - valuePos));
  CountKind(item->Key.Kind(), -1);
  SetCurrentIndex(valuePos < currentIndex_ ? currentIndex_ - 1 : currentIndex_);
  FreeItem(item);  // last: whatever the item's release sets off sees a consistent collection
}

void TArray::CountKind(VarKind kind, int delta) {
  auto it = std::find_if(kindRuns_.begin(), kindRuns_.end(), [kind](const KindRun& r) {
    return static_cast<std::uint32_t>(r.kind) >= static_cast<std::uint32_t>(kind);
  });
  if (it == kindRuns_.end() || it->kind != kind) it = kindRuns_.insert(it, KindRun{kind, 0});
  it->count += delta;
  if (it->count == 0) kindRuns_.erase(it);
}

bool TArray::Remove(const KeyRef& key) {
  int pos = 0;
  if (!FindKeyIndex(key, pos)) return false;
  RemoveAt(pos, ValueIndexOf(pos));
  return true;
}

void TArray::Delete(int index) {
  CheckIndex(index);
  int pos = 0;
  if (!FindKeyIndex(KeyRef(values_[index]->Key), pos)) throw EArrayError(kIndexLookupError);
  RemoveAt(pos, index);
}

bool TArray::Rename(const KeyRef& key, const KeyRef& newKey) {
  int k = 0;
  int n = 0;
  if (!FindKeyIndex(key, k) || FindKeyIndex(newKey, n)) return false;
  Variant renamed = newKey.ToVariant();
  kindRuns_.reserve(kindRuns_.size() + 1);
  if (n > k) --n;
  MoveEntry(keys_.get(), k, n);
  MoveEntry(digests_.get(), k, n);
  TVarItem* item = keys_[n];
  CountKind(item->Key.Kind(), -1);
  CountKind(renamed.Kind(), 1);
  item->Key = std::move(renamed);
  digests_[n] = DigestOf(KeyRef(item->Key));
  return true;
}

bool TArray::Exchange(const KeyRef& key1, const KeyRef& key2) {
  int k1 = 0;
  int k2 = 0;
  if (!FindKeyIndex(key1, k1) || !FindKeyIndex(key2, k2)) return false;
  // The keys stay where they are in the key order; the items trade places under them.
  std::swap(keys_[k1]->Key, keys_[k2]->Key);
  std::swap(keys_[k1], keys_[k2]);
  return true;
}

void TArray::Clear() {
  if (count_ == 0) return;
  auto keys = std::move(keys_);
  digests_.reset();
  values_.reset();
  kindRuns_.clear();
  const int n = count_;
  count_ = 0;
  capacity_ = 0;
  SetCurrentIndex(-1);
  for (int i = 0; i < n; ++i) FreeItem(keys[i]);
}

// ---- cursor ---------------------------------------------------------------------------------

void TArray::SetCurrentIndex(int value) noexcept {
  currentIndex_ = value;
  bof_ = value < 0;
  if (bof_) currentIndex_ = 0;
  eof_ = currentIndex_ >= count_;
  if (eof_) currentIndex_ = count_ - 1;
}

void TArray::First() noexcept {
  SetCurrentIndex(0);
  bof_ = true;
}

void TArray::Last() noexcept {
  SetCurrentIndex(count_ - 1);
  eof_ = true;
}

// ---- value order ----------------------------------------------------------------------------

void TArray::SetSorted(bool value) {
  if (value == sorted_) return;
  if (value) Sort();
  sorted_ = value;
}

void TArray::Sort() {
  if (!sorted_ && count_ > 1) QuickSort(0, count_ - 1);
}

void TArray::QuickSort(int low, int high) {
  TVarItem** v = values_.get();
  int i = 0;
  do {
    i = low;
    int j = high;
    int p = (low + high) / 2;
    do {
      // The bounds only matter to a comparison that is no consistent order.
      while (i < high && valueCompare_(v[i]->Value, v[p]->Value) < 0) ++i;
      while (j > low && valueCompare_(v[j]->Value, v[p]->Value) > 0) --j;
      if (i <= j) {
        std::swap(v[i], v[j]);
        if (p == i) p = j;
        else if (p == j) p = i;
        ++i;
        --j;
      }
    } while (i <= j);
    if (low < j) QuickSort(low, j);
    low = i;
  } while (i < high);
}

// ---- tree ---------------------------------------------------------------------------------

MultiArrayPtr TArray::ChildOf(const TVarItem& item) const {
  if (IMultiArray* child = item.Value.Child()) return MultiArrayPtr(child);
  if (!HoldsNothing(item.Value)) NotAChild();
  return nullptr;
}

MultiArrayPtr TArray::NewChild(const KeyRef& key, bool found, int pos) {
  MultiArrayPtr child = NewMultiArrayWithCompare(valueCompare_);
  child->AddRef();  // the item's reference
  try {
    Store(found, pos, key, Variant::FromChild(child.get()));
  } catch (...) {
    child->Release();
    throw;
  }
  return child;
}

MultiArrayPtr TArray::Items(const KeyRef& key) {
  int pos = 0;
  const bool found = FindKeyIndex(key, pos);
  if (found) {
    if (MultiArrayPtr child = ChildOf(*keys_[pos])) return child;
  }
  return NewChild(key, found, pos);
}

MultiArrayPtr TArray::ItemAt(int index) {
  CheckIndex(index);
  TVarItem& item = *values_[index];
  if (MultiArrayPtr child = ChildOf(item)) return child;
  int pos = 0;
  FindKeyIndex(KeyRef(item.Key), pos);
  return NewChild(KeyRef(item.Key), true, pos);
}

MultiArrayPtr TArray::Lookup(const KeyRef& key) const {
  int pos = 0;
  if (!FindKeyIndex(key, pos)) return nullptr;
  return MultiArrayPtr(keys_[pos]->Value.Child());
}

void TArray::SetItem(const KeyRef& key, const MultiArrayPtr& value) {
  int pos = 0;
  const bool found = FindKeyIndex(key, pos);
  IMultiArray* replaced = nullptr;
  if (found) {
    const Variant& old = keys_[pos]->Value;
    if (!HoldsNothing(old) && old.Kind() != VarKind::RawChild) NotAChild();
    replaced = old.Child();
  }
  if (value) value->AddRef();
  try {
    Store(found, pos, key, Variant::FromChild(value.get()));
  } catch (...) {
    if (value) value->Release();
    throw;
  }
  if (replaced) replaced->Release();
}

bool TArray::FindItem(const MultiArrayPtr& value, int& index) const {
  return FindValue(Variant::FromChild(value.get()), index);
}

// ---- factories ------------------------------------------------------------------------------

MultiArrayPtr NewMultiArray() { return MultiArrayPtr(new TArray()); }

MultiArrayPtr NewMultiArrayWithCompare(TVariantCompare compare) { return MultiArrayPtr(new TArray(compare)); }

}  // namespace rovlak
