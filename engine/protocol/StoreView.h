// Read-only walk through a store for the protocol writers: a missing key gives an empty view that
// reads as 0 or "", and nothing is inserted on the way.
#pragma once
#include <cstdint>
#include <string>
#include <utility>

#include "collection/MultiArray.h"

namespace rovlak {

class StoreView {
 public:
  StoreView() = default;
  explicit StoreView(MultiArrayPtr node) : node_(std::move(node)) {}

  StoreView operator[](const KeyRef& key) const { return StoreView(node_ ? node_->Lookup(key) : MultiArrayPtr()); }
  std::string Str() const { return node_ ? node_->AsString() : std::string(); }
  std::int32_t Int() const { return node_ ? node_->AsInteger() : 0; }
  double Float() const { return node_ ? node_->AsFloat() : 0.0; }
  fmt::Amount Figure() const { return node_ ? node_->AsAmount() : fmt::Amount(); }
  double DateTime() const { return node_ ? node_->AsDateTime() : 0.0; }

 private:
  MultiArrayPtr node_;
};

}  // namespace rovlak
