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

// Kinds in ascending order. A digest starts with the kind's rank, so that digests of different
// kinds order as their kinds do; a kind not listed ranks between its listed neighbours.
constexpr VarKind kKinds[] = {
    VarKind::Empty,    VarKind::Null,       VarKind::Int16,    VarKind::Int32,    VarKind::Single,   VarKind::Double,
    VarKind::Currency, VarKind::Date,       VarKind::OleText,  VarKind::Boolean,  VarKind::Int8,     VarKind::UInt8,
    VarKind::UInt16,   VarKind::UInt32,     VarKind::Int64,    VarKind::UInt64,   VarKind::AnsiText, VarKind::Text,
    VarKind::RawPointer, VarKind::RawClass, VarKind::RawChild, VarKind::RawObject,
};

constexpr std::uint64_t RankOf(std::uint32_t v) {
  std::uint64_t rank = 0;
  for (const VarKind listed : kKinds) {
    const auto l = static_cast<std::uint32_t>(listed);
    if (l == v) return rank;
    if (l > v) return rank - 1;  // between its neighbours, shared with no listed kind
    rank += 2;
  }
  return rank - 1;
}

std::uint64_t KindRank(VarKind k) {
  switch (k) {  // the kinds of keys the stores use, without the search
    case VarKind::Text: return RankOf(static_cast<std::uint32_t>(VarKind::Text));
    case VarKind::Int32: return RankOf(static_cast<std::uint32_t>(VarKind::Int32));
    case VarKind::OleText: return RankOf(static_cast<std::uint32_t>(VarKind::OleText));
    default: return RankOf(static_cast<std::uint32_t>(k));
  }
}

// Exact: equal digests mean equal keys (integers that fit the digest whole).
bool ExactKind(VarKind k) {
  switch (k) {
    case VarKind::Int8:
    case VarKind::UInt8:
    case VarKind::Int16:
    case VarKind::UInt16:
    case VarKind::Int32:
    case VarKind::UInt32:
    case VarKind::Boolean: return true;
    default: return false;
  }
}

constexpr std::size_t kShortText = 6;  // bytes of a text that its digest holds whole

// Texts no longer than this are whole in their digest too.
bool ExactDigest(const KeyRef& key) {
  const VarKind k = key.Kind();
  if (k == VarKind::Text || k == VarKind::OleText) return key.Text().size() <= kShortText;
  return ExactKind(k);
}

// A byte of text in UTF-16 order: a lead byte of a character above U+FFFF (F0..F4) sorts below
// the lead bytes of U+E000..U+FFFF (EE, EF), as its surrogates do; every other byte keeps its place.
constexpr unsigned char Utf16OrderByte(unsigned char b) {
  return b >= 0xF0 ? static_cast<unsigned char>(b - 2) : (b >= 0xEE ? static_cast<unsigned char>(b + 0x10) : b);
}

constexpr int kPayloadBits = 56;
constexpr std::uint64_t kPayload = (std::uint64_t{1} << kPayloadBits) - 1;

// The kind's rank in the top byte, then: a text's first six bytes (in UTF-16 order, zero-padded)
// and its length, or 0xFF for a longer text, which thus sorts after every shorter one that it
// begins with; an integer in its numeric order (its top bits when it does not fit); else nothing:
// equal digests that are not exact leave the order to the keys themselves.
std::uint64_t DigestOf(const KeyRef& key) {
  const VarKind kind = key.Kind();
  std::uint64_t payload = 0;
  switch (kind) {
    case VarKind::Text:
    case VarKind::OleText: {  // not single-byte text, which may compare without regard to case
      const std::string_view t = key.Text();
      const std::size_t n = std::min(kShortText, t.size());
      for (std::size_t i = 0; i < n; ++i)
        payload |= std::uint64_t{Utf16OrderByte(static_cast<unsigned char>(t[i]))} << (48 - 8 * i);
      payload |= t.size() <= kShortText ? t.size() : 0xFF;
      break;
    }
    case VarKind::UInt64: payload = static_cast<std::uint64_t>(key.Bits()) >> 8; break;
    case VarKind::Int64:
    case VarKind::Currency:
      payload = (static_cast<std::uint64_t>(key.Bits()) ^ (std::uint64_t{1} << 63)) >> 8;
      break;
    default:
      if (ExactKind(kind))
        payload = (static_cast<std::uint64_t>(key.Bits()) + (std::uint64_t{1} << (kPayloadBits - 1))) & kPayload;
  }
  return (KindRank(kind) << kPayloadBits) | payload;
}

// The first position in [from, to) where pred turns false (pred holds on a prefix); `digest` reads
// an element's digest. The loop has no data-dependent branch, which matters more than the
// comparisons for a binary search.
template <class T, class Digest, class Pred>
std::size_t PartitionPoint(const T* elements, std::size_t from, std::size_t to, Digest digest, Pred pred) {
  if (from >= to) return from;
  const T* base = elements + from;
  for (std::size_t n = to - from; n > 1;) {
    const std::size_t half = n / 2;
    const std::size_t next = (n - half) / 2;
    __builtin_prefetch(base + next);  // both places the next step may probe, fetched meanwhile
    __builtin_prefetch(base + half + next);
    base = pred(digest(base[half])) ? base + half : base;  // a conditional move
    n -= half;
  }
  return static_cast<std::size_t>(base - elements) + (pred(digest(*base)) ? 1 : 0);
}

std::uint64_t Itself(std::uint64_t d) { return d; }

// Entries of a block: a block that outgrows this is split in two.
constexpr std::size_t kBlock = 256;

bool HoldsNothing(const Variant& v) { return v.IsEmpty() || (v.Kind() == VarKind::RawChild && !v.Child()); }

}  // namespace

TArray::TArray() noexcept : TArray(DefaultValueCompare) {}

TArray::TArray(TVariantCompare customCompare) noexcept
    : valueCompare_(customCompare ? customCompare : DefaultValueCompare) {
  SetCurrentIndex(-1);
}

TArray::~TArray() {
  for (const KeyEntry& e : head_) FreeItem(e.item);
  for (const KeyBlock& block : blocks_)
    for (const KeyEntry& e : block) FreeItem(e.item);
}

void TArray::AddRef() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }

void TArray::Release() const noexcept {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

int TArray::RefCount() const noexcept { return refs_.load(std::memory_order_relaxed); }

// ---- lookup -------------------------------------------------------------------------------

bool TArray::FindKeyIndex(const KeyRef& key, KeyPos& pos) const {
  const std::uint64_t digest = DigestOf(key);
  const auto below = [digest](std::uint64_t x) { return x < digest; };
  const auto notAbove = [digest](std::uint64_t x) { return x <= digest; };
  const auto digestOf = [](const KeyEntry& e) { return e.digest; };
  const bool exact = ExactDigest(key);
  std::size_t b = 0;
  if (!blocks_.empty()) {
    // The first block whose last key is not below the key: by digest, and among blocks whose last
    // digest ties with the key's by the keys themselves.
    const std::size_t blocks = fences_.size();
    b = PartitionPoint(fences_.data(), 0, blocks, Itself, below);
    if (b < blocks && fences_[b] == digest && !exact) {
      std::size_t end = PartitionPoint(fences_.data(), b, blocks, Itself, notAbove);
      while (b < end) {
        const std::size_t middle = (b + end) / 2;
        if (CompareItemKey(blocks_[middle].back().item->Key, key, keyCaseSensitive_) < 0) b = middle + 1;
        else end = middle;
      }
    }
    if (b == blocks) {
      pos = KeyPos{blocks - 1, blocks_.back().size()};
      return false;
    }
  }
  const KeyBlock& block = BlockAt(b);
  const KeyEntry* entries = block.data();
  const std::size_t size = block.size();
  std::size_t low = PartitionPoint(entries, 0, size, digestOf, below);
  pos = KeyPos{b, low};
  if (low == size || entries[low].digest != digest) return false;
  if (exact) return true;
  // Equal digests: the keys decide, by binary search over the tied run.
  std::size_t high = low;
  if (high + 1 < size && entries[high + 1].digest == digest)
    high = PartitionPoint(entries, low + 1, size, digestOf, notAbove) - 1;
  bool found = false;
  auto lo = static_cast<std::ptrdiff_t>(low);
  auto hi = static_cast<std::ptrdiff_t>(high);
  while (hi >= lo) {
    const std::ptrdiff_t middle = (lo + hi) / 2;
    const int c = CompareItemKey(entries[middle].item->Key, key, keyCaseSensitive_);
    if (c < 0) {
      lo = middle + 1;
    } else {
      hi = middle - 1;
      if (c == 0) {
        found = true;
        lo = middle;
      }
    }
  }
  pos.offset = static_cast<std::size_t>(lo);
  return found;
}

void TArray::InsertKey(const KeyPos& pos, std::uint64_t digest, TVarItem* item) {
  // What may fail to allocate does so before the order changes; a block that could not be split
  // is still in order.
  const KeyEntry entry{digest, item};
  const auto half = static_cast<std::ptrdiff_t>(kBlock / 2);
  const auto split = [](KeyBlock& from, std::ptrdiff_t at) {
    KeyBlock upper;  // a large collection: its blocks are given their full size at once
    upper.reserve(kBlock + 1);
    upper.assign(from.begin() + at, from.end());
    return upper;
  };
  if (blocks_.empty()) {
    head_.reserve(head_.size() + 1);
    head_.insert(head_.begin() + static_cast<std::ptrdiff_t>(pos.offset), entry);
    if (head_.size() <= kBlock) return;
    blocks_.reserve(2);
    fences_.reserve(2);
    KeyBlock upper = split(head_, half);
    KeyBlock lower = split(head_, 0);
    lower.resize(kBlock / 2);
    fences_.push_back(lower.back().digest);
    fences_.push_back(upper.back().digest);
    blocks_.push_back(std::move(lower));
    blocks_.push_back(std::move(upper));
    KeyBlock().swap(head_);
    return;
  }
  blocks_.reserve(blocks_.size() + 1);
  fences_.reserve(fences_.size() + 1);
  KeyBlock& block = blocks_[pos.block];
  block.reserve(block.size() + 1);
  block.insert(block.begin() + static_cast<std::ptrdiff_t>(pos.offset), entry);
  fences_[pos.block] = block.back().digest;
  if (block.size() <= kBlock) return;
  KeyBlock upper = split(block, half);
  block.resize(kBlock / 2);
  fences_[pos.block] = block.back().digest;
  fences_.insert(fences_.begin() + static_cast<std::ptrdiff_t>(pos.block) + 1, upper.back().digest);
  blocks_.insert(blocks_.begin() + static_cast<std::ptrdiff_t>(pos.block) + 1, std::move(upper));
}

void TArray::EraseKey(const KeyPos& pos) {
  KeyBlock& block = BlockAt(pos.block);
  block.erase(block.begin() + static_cast<std::ptrdiff_t>(pos.offset));
  if (blocks_.empty()) return;
  if (!block.empty()) {
    fences_[pos.block] = block.back().digest;
    return;
  }
  blocks_.erase(blocks_.begin() + static_cast<std::ptrdiff_t>(pos.block));
  fences_.erase(fences_.begin() + static_cast<std::ptrdiff_t>(pos.block));
}

int TArray::ValueIndexOf(const KeyPos& keyPos) const {
  const TVarItem* item = ItemAtKey(keyPos);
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
  KeyPos pos;
  return FindKeyIndex(key, pos) ? ItemAtKey(pos)->Value : Variant();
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
  KeyPos pos;
  return FindKeyIndex(key, pos);
}

bool TArray::FindKey(const KeyRef& key, int& index) const {
  KeyPos pos;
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
    values_.reset();
  } else {
    auto values = std::make_unique_for_overwrite<TVarItem*[]>(static_cast<std::size_t>(value));
    if (count_ > 0) std::memcpy(values.get(), values_.get(), sizeof(TVarItem*) * static_cast<std::size_t>(count_));
    values_ = std::move(values);
  }
  capacity_ = value;
}

void TArray::Grow() {
  const int delta = capacity_ > 64 ? capacity_ / 4 : (capacity_ > 8 ? 16 : 4);
  SetCapacity(capacity_ + delta);
  // The key order of a small collection grows in the same steps.
  if (blocks_.empty() && static_cast<std::size_t>(capacity_) <= kBlock) head_.reserve(static_cast<std::size_t>(capacity_));
}

void TArray::Store(bool found, const KeyPos& pos, const KeyRef& key, const Variant& value) {
  if (found) {
    TVarItem* item = ItemAtKey(pos);
    if (sorted_) {
      const int p = ValueIndexOf(pos);
      int n = 0;
      FindValue(value, n);
      if (n > p) --n;
      TVarItem** v = values_.get();
      if (p < n) std::memmove(v + p, v + p + 1, sizeof(TVarItem*) * static_cast<std::size_t>(n - p));
      else if (p > n) std::memmove(v + n + 1, v + n, sizeof(TVarItem*) * static_cast<std::size_t>(p - n));
      v[n] = item;
    }
    item->Value = value;
    return;
  }
  int valuePos = count_;
  if (sorted_) FindValue(value, valuePos);
  auto item = std::make_unique<TVarItem>(TVarItem{key.ToVariant(), value});
  if (count_ == capacity_) Grow();
  InsertKey(pos, DigestOf(key), item.get());
  std::memmove(&values_[valuePos + 1], &values_[valuePos],
               sizeof(TVarItem*) * static_cast<std::size_t>(count_ - valuePos));
  values_[valuePos] = item.release();
  ++count_;
}

void TArray::SetValue(const KeyRef& key, const Variant& value) {
  KeyPos pos;
  const bool found = FindKeyIndex(key, pos);
  Store(found, pos, key, value);
}

void TArray::FreeItem(TVarItem* item) const noexcept {
  if (IMultiArray* child = item->Value.Child()) child->Release();
  if (ownsObjects_) delete item->Value.Object();
  delete item;
}

void TArray::RemoveAt(const KeyPos& keyPos, int valuePos) {
  TVarItem* item = ItemAtKey(keyPos);
  --count_;
  EraseKey(keyPos);
  std::memmove(&values_[valuePos], &values_[valuePos + 1],
               sizeof(TVarItem*) * static_cast<std::size_t>(count_ - valuePos));
  SetCurrentIndex(valuePos < currentIndex_ ? currentIndex_ - 1 : currentIndex_);
  FreeItem(item);  // last: whatever the item's release sets off sees a consistent collection
}

bool TArray::Remove(const KeyRef& key) {
  KeyPos pos;
  if (!FindKeyIndex(key, pos)) return false;
  RemoveAt(pos, ValueIndexOf(pos));
  return true;
}

void TArray::Delete(int index) {
  CheckIndex(index);
  KeyPos pos;
  if (!FindKeyIndex(KeyRef(values_[index]->Key), pos)) throw EArrayError(kIndexLookupError);
  RemoveAt(pos, index);
}

bool TArray::Rename(const KeyRef& key, const KeyRef& newKey) {
  KeyPos k;
  KeyPos n;
  if (!FindKeyIndex(key, k) || FindKeyIndex(newKey, n)) return false;
  Variant renamed = newKey.ToVariant();
  TVarItem* item = ItemAtKey(k);
  EraseKey(k);
  FindKeyIndex(newKey, n);
  InsertKey(n, DigestOf(newKey), item);
  item->Key = std::move(renamed);
  return true;
}

bool TArray::Exchange(const KeyRef& key1, const KeyRef& key2) {
  KeyPos k1;
  KeyPos k2;
  if (!FindKeyIndex(key1, k1) || !FindKeyIndex(key2, k2)) return false;
  // The keys stay where they are in the key order; the items trade places under them.
  TVarItem*& a = BlockAt(k1.block)[k1.offset].item;
  TVarItem*& b = BlockAt(k2.block)[k2.offset].item;
  std::swap(a->Key, b->Key);
  std::swap(a, b);
  return true;
}

void TArray::Clear() {
  if (count_ == 0) return;
  auto head = std::move(head_);
  auto blocks = std::move(blocks_);
  head_.clear();
  blocks_.clear();
  fences_.clear();
  values_.reset();
  count_ = 0;
  capacity_ = 0;
  SetCurrentIndex(-1);
  for (const KeyEntry& e : head) FreeItem(e.item);
  for (const KeyBlock& block : blocks)
    for (const KeyEntry& e : block) FreeItem(e.item);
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

MultiArrayPtr TArray::NewChild(const KeyRef& key, bool found, const KeyPos& pos) {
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
  KeyPos pos;
  const bool found = FindKeyIndex(key, pos);
  if (found) {
    if (MultiArrayPtr child = ChildOf(*ItemAtKey(pos))) return child;
  }
  return NewChild(key, found, pos);
}

MultiArrayPtr TArray::ItemAt(int index) {
  CheckIndex(index);
  TVarItem& item = *values_[index];
  if (MultiArrayPtr child = ChildOf(item)) return child;
  KeyPos pos;
  FindKeyIndex(KeyRef(item.Key), pos);
  return NewChild(KeyRef(item.Key), true, pos);
}

MultiArrayPtr TArray::Lookup(const KeyRef& key) const {
  KeyPos pos;
  if (!FindKeyIndex(key, pos)) return nullptr;
  return MultiArrayPtr(ItemAtKey(pos)->Value.Child());
}

void TArray::SetItem(const KeyRef& key, const MultiArrayPtr& value) {
  KeyPos pos;
  const bool found = FindKeyIndex(key, pos);
  IMultiArray* replaced = nullptr;
  if (found) {
    const Variant& old = ItemAtKey(pos)->Value;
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
