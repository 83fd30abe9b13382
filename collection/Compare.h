// Comparisons shared by the dictionary and its value order.
#pragma once

#include <algorithm>
#include <string_view>

#include "collection/MultiArray.h"

namespace rovlak {

// Two UTF-8 texts in UTF-16 code unit order: byte order except that a character above U+FFFF
// (lead byte F0..F4) sorts below U+E000..U+FFFF (lead EE, EF), as its surrogates do.
inline int CompareUtf16Order(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  const auto d = std::mismatch(a.data(), a.data() + n, b.data());
  if (d.first == a.data() + n) return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
  const auto x = static_cast<unsigned char>(*d.first);
  const auto y = static_cast<unsigned char>(*d.second);
  if (x >= 0xEE && y >= 0xEE && (x >= 0xF0) != (y >= 0xF0)) return x >= 0xF0 ? -1 : 1;
  return x < y ? -1 : 1;
}

// The variant comparison of two values of one kind: numbers numerically, texts by UTF-16 code
// unit and case-sensitively, raw values by address.
int CompareSameKind(const KeyRef& a, const KeyRef& b);

// Key order: the kind first, then CompareSameKind; single-byte text ignores case unless asked.
int CompareKeys(const KeyRef& a, const KeyRef& b, bool caseSensitive);

}  // namespace rovlak
