// Length-prefixed UTF-16 strings passed across the library boundary. Library and program both
// include this header, so a string allocated on one side is freed with the same heap on the other.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

using Bstr = char16_t*;

// Layout: a 32-bit byte count, the characters, a terminating zero; the pointer is to the characters.
inline Bstr BstrAlloc(const char16_t* chars, std::uint32_t length) {
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + (length + 1) * sizeof(char16_t)));
  if (!block) return nullptr;
  const std::uint32_t bytes = length * static_cast<std::uint32_t>(sizeof(char16_t));
  std::memcpy(block, &bytes, sizeof bytes);
  auto* text = reinterpret_cast<char16_t*>(block + sizeof(std::uint32_t));
  if (length && chars) std::memcpy(text, chars, length * sizeof(char16_t));
  else if (length) std::memset(text, 0, length * sizeof(char16_t));
  text[length] = 0;
  return text;
}

inline Bstr BstrAlloc(std::u16string_view s) {
  return BstrAlloc(s.data(), static_cast<std::uint32_t>(s.size()));
}

inline void BstrFree(Bstr s) {
  if (s) std::free(reinterpret_cast<unsigned char*>(s) - sizeof(std::uint32_t));
}

inline std::uint32_t BstrLen(const char16_t* s) {
  if (!s) return 0;
  std::uint32_t bytes;
  std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(s) - sizeof(std::uint32_t), sizeof bytes);
  return bytes / static_cast<std::uint32_t>(sizeof(char16_t));
}

inline std::u16string_view BstrView(const char16_t* s) { return s ? std::u16string_view(s, BstrLen(s)) : std::u16string_view(); }

// Replaces what *target holds (freeing it) with a copy of value.
inline void BstrAssign(Bstr* target, std::u16string_view value) {
  if (!target) return;
  BstrFree(*target);
  *target = BstrAlloc(value);
}
