// The node class behind IMultiArray. Callers hold nodes as MultiArrayPtr; this header is for the
// collection itself and for code that needs the object (Instance()).
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "collection/MultiArray.h"

namespace rovlak {

struct TVarItem {
  Variant Key;
  Variant Value;
};

class TArray final : public IMultiArray {
 public:
  TArray() noexcept;
  explicit TArray(TVariantCompare customCompare) noexcept;
  TArray(const TArray&) = delete;
  TArray& operator=(const TArray&) = delete;

  void AddRef() const noexcept override;
  void Release() const noexcept override;
  int RefCount() const noexcept override;

  bool Bof() const noexcept override { return bof_; }
  int Capacity() const noexcept override { return capacity_; }
  int Count() const noexcept override { return count_; }
  int CurrentIndex() const noexcept override { return currentIndex_; }
  Variant CurrentKey() const override { return KeyAt(currentIndex_); }
  Variant CurrentValue() const override { return ValueAt(currentIndex_); }
  bool Eof() const noexcept override { return eof_; }
  TArray* Instance() noexcept override { return this; }
  Variant Value(const KeyRef& key) const override;
  Variant KeyAt(int index) const override;
  bool KeyCaseSensitive() const noexcept override { return keyCaseSensitive_; }
  bool Sorted() const noexcept override { return sorted_; }
  Variant ValueAt(int index) const override;
  void SetCapacity(int value) override;
  void SetCurrentIndex(int value) noexcept override;
  void SetValue(const KeyRef& key, const Variant& value) override;
  void SetKeyCaseSensitive(bool value) noexcept override { keyCaseSensitive_ = value; }
  void SetSorted(bool value) override;
  bool Exchange(const KeyRef& key1, const KeyRef& key2) override;
  bool Exist(const KeyRef& key) const override;
  bool FindKey(const KeyRef& key, int& index) const override;
  bool FindValue(const Variant& value, int& index) const override;
  bool Remove(const KeyRef& key) override;
  bool Rename(const KeyRef& key, const KeyRef& newKey) override;
  void Clear() override;
  void Delete(int index) override;
  void First() noexcept override;
  void Last() noexcept override;
  void Next() noexcept override { SetCurrentIndex(currentIndex_ + 1); }
  void Pack() override { SetCapacity(count_); }
  void Prior() noexcept override { SetCurrentIndex(currentIndex_ - 1); }
  void Sort() override;
  bool OwnsObjects() const noexcept override { return ownsObjects_; }
  void SetOwnsObjects(bool value) noexcept override { ownsObjects_ = value; }

  bool AsBoolean() const override { return value_.ToBoolean(); }
  ClassRef AsClass() const noexcept override { return static_cast<ClassRef>(value_.Pointer()); }
  double AsDateTime() const override { return value_.ToFloat(); }
  double AsFloat() const override { return value_.ToFloat(); }
  fmt::Amount AsAmount() const override { return value_.ToAmount(); }
  std::int64_t AsInt64() const noexcept override { return value_.Bits(); }
  std::int32_t AsInteger() const override { return value_.ToInteger(); }
  ArrayObject* AsObject() const noexcept override { return static_cast<ArrayObject*>(value_.Pointer()); }
  std::string AsString() const override { return value_.ToString(); }
  Variant AsVariant() const override { return value_; }
  const Variant& OwnValue() const noexcept override { return value_; }

  MultiArrayPtr CurrentItem() override { return ItemAt(currentIndex_); }
  MultiArrayPtr Items(const KeyRef& key) override;
  MultiArrayPtr ItemAt(int index) override;
  MultiArrayPtr Lookup(const KeyRef& key) const override;

  void SetAsBoolean(bool value) override { value_ = Variant(value); }
  void SetAsClass(ClassRef value) override { value_ = Variant::FromClass(value); }
  void SetAsDateTime(double value) override { value_ = Variant::FromDate(value); }
  void SetAsFloat(double value) override { value_ = Variant(value); }
  void SetAsAmount(const fmt::Amount& value) override { value_ = Variant(value); }
  void SetAsInt64(std::int64_t value) override { value_ = Variant::FromInt64(value); }
  void SetAsInteger(std::int32_t value) override { value_ = Variant(value); }
  void SetAsObject(ArrayObject* value) override { value_ = Variant::FromObject(value); }
  void SetAsString(std::string value) override { value_ = Variant(std::move(value)); }
  void SetAsVariant(const Variant& value) override { value_ = value; }
  void SetItem(const KeyRef& key, const MultiArrayPtr& value) override;
  bool FindItem(const MultiArrayPtr& value, int& index) const override;

 private:
  ~TArray();

  // A place in the key order: a block and a place inside it. Valid until the key order changes.
  struct KeyPos {
    std::size_t block = 0;
    std::size_t offset = 0;
  };
  // One key in the key order: its item, and beside it a digest that orders like the key as far as
  // it goes (the kind, then the first bytes of a text or an integer itself): a search compares
  // digests and reads an item only on a tie.
  struct KeyEntry {
    std::uint64_t digest;
    TVarItem* item;
  };
  // Part of the key order: ascending, every key below those of the next block.
  using KeyBlock = std::vector<KeyEntry>;

  std::size_t BlockCount() const { return blocks_.empty() ? (head_.empty() ? 0 : 1) : blocks_.size(); }
  const KeyBlock& BlockAt(std::size_t b) const { return blocks_.empty() ? head_ : blocks_[b]; }
  KeyBlock& BlockAt(std::size_t b) { return blocks_.empty() ? head_ : blocks_[b]; }
  bool FindKeyIndex(const KeyRef& key, KeyPos& pos) const;
  TVarItem* ItemAtKey(const KeyPos& pos) const { return BlockAt(pos.block)[pos.offset].item; }
  void InsertKey(const KeyPos& pos, std::uint64_t digest, TVarItem* item);
  void EraseKey(const KeyPos& pos);
  int ValueIndexOf(const KeyPos& pos) const;
  void CheckIndex(int index) const;
  void Grow();
  // Insert (absent, at key position pos) or replace; the common tail of SetValue and SetItem.
  void Store(bool found, const KeyPos& pos, const KeyRef& key, const Variant& value);
  void RemoveAt(const KeyPos& pos, int valuePos);
  void FreeItem(TVarItem* item) const noexcept;
  void QuickSort(int low, int high);
  MultiArrayPtr ChildOf(const TVarItem& item) const;
  MultiArrayPtr NewChild(const KeyRef& key, bool found, const KeyPos& pos);

  mutable std::atomic<int> refs_{0};
  bool bof_ = true;
  int capacity_ = 0;
  TVariantCompare valueCompare_;
  int count_ = 0;
  int currentIndex_ = -1;
  bool eof_ = true;
  bool keyCaseSensitive_ = false;
  // The key order: in head_ while it fits one block, else in blocks of a bounded size, so that an
  // insertion moves the entries of one block and not of the whole order; beside them the last
  // digest of each block, for the search.
  KeyBlock head_;
  std::vector<KeyBlock> blocks_;
  std::vector<std::uint64_t> fences_;
  bool ownsObjects_ = false;
  bool sorted_ = false;
  Variant value_;
  std::unique_ptr<TVarItem*[]> values_;
};

}  // namespace rovlak
