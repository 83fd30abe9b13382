#include "platform/text/text.h"

#include <unicode/ucnv.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace rovlak::text {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the character at s[i]; returns it and its byte length. A byte that does not start a
// well-formed sequence is one character of its own (kInvalid).
std::pair<char32_t, std::size_t> Decode(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len;
  char32_t c;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; c = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3; c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4; c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kInvalid, 1};
  }
  if (i + len > s.size()) return {kInvalid, 1};
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {kInvalid, 1};
    c = (c << 6) | (b & 0x3F);
  }
  return {c, len};
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

template <class Map>
std::string MapCase(std::string_view s, Map map) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto [c, len] = Decode(s, i);
    if (c == kInvalid) out += s[i];
    else AppendUtf8(out, static_cast<char32_t>(map(static_cast<UChar32>(c))));
    i += len;
  }
  return out;
}

bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// The upper half of windows-1251 as ICU knows it, and the same pairs sorted by character.
struct Cp1251Table {
  std::array<char16_t, 128> toUnicode{};
  std::array<std::pair<char16_t, unsigned char>, 128> fromUnicode{};
  // The Cyrillic block U+0400..U+04FF, where most characters of a report are, by direct index
  // (-1: not in the code page).
  std::array<std::int16_t, 0x100> cyrillic{};

  Cp1251Table() {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open("windows-1251", &status);
    if (U_FAILURE(status)) throw std::runtime_error("windows-1251 converter unavailable");
    for (int b = 0x80; b < 0x100; ++b) {
      const char byte = static_cast<char>(b);
      UChar u[4];
      status = U_ZERO_ERROR;
      const int32_t n = ucnv_toUChars(conv, u, 4, &byte, 1, &status);
      toUnicode[b - 0x80] = (U_SUCCESS(status) && n == 1) ? u[0] : u'\uFFFD';
      fromUnicode[b - 0x80] = {toUnicode[b - 0x80], static_cast<unsigned char>(b)};
    }
    ucnv_close(conv);
    std::sort(fromUnicode.begin(), fromUnicode.end());
    cyrillic.fill(-1);
    for (const auto& [u, b] : fromUnicode)
      if (u >= 0x400 && u < 0x500) cyrillic[u - 0x400] = b;
  }
};

const Cp1251Table& Cp1251() {
  static const Cp1251Table table;
  return table;
}

}  // namespace

namespace {

// Undecodable bytes become `invalid(byte)`.
template <class Invalid>
std::u16string Utf16Of(std::string_view utf8, Invalid invalid) {
  std::u16string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto [c, len] = Decode(utf8, i);
    if (c == kInvalid) {
      out += invalid(static_cast<unsigned char>(utf8[i]));
    } else if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += len;
  }
  return out;
}

// Unpaired surrogates are handed to `lone`, which appends what stands for them.
template <class Lone>
std::string Utf8Of(std::u16string_view utf16, Lone lone) {
  std::string out;
  out.reserve(utf16.size() * 2);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      lone(out, static_cast<char16_t>(c));
      continue;
    }
    AppendUtf8(out, c);
  }
  return out;
}

// The escape of an undecodable byte: only 0x80 to 0xFF are ever undecodable.
constexpr char16_t kByteEscape = 0xDC00;

}  // namespace

std::u16string ToUtf16(std::string_view utf8) {
  return Utf16Of(utf8, [](unsigned char) { return u'\uFFFD'; });
}

std::string ToUtf8(std::u16string_view utf16) {
  return Utf8Of(utf16, [](std::string& out, char16_t) { AppendUtf8(out, 0xFFFD); });
}

std::u16string PathToUtf16(std::string_view bytes) {
  return Utf16Of(bytes, [](unsigned char b) { return static_cast<char16_t>(kByteEscape + b); });
}

std::string PathFromUtf16(std::u16string_view utf16) {
  return Utf8Of(utf16, [](std::string& out, char16_t c) {
    if (c >= kByteEscape + 0x80 && c <= kByteEscape + 0xFF) out += static_cast<char>(c - kByteEscape);
    else AppendUtf8(out, 0xFFFD);
  });
}

std::size_t Length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += Decode(s, i).second;
  return n;
}

std::size_t OffsetOfChar(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  while (n > 0 && i < s.size()) {
    i += Decode(s, i).second;
    --n;
  }
  return i;
}

std::string Copy(std::string_view s, std::ptrdiff_t startIndex, std::ptrdiff_t count) {
  if (count < 1) return {};
  if (startIndex < 1) startIndex = 1;
  const std::size_t begin = OffsetOfChar(s, static_cast<std::size_t>(startIndex - 1));
  const std::string_view rest = s.substr(begin);
  return std::string(rest.substr(0, OffsetOfChar(rest, static_cast<std::size_t>(count))));
}

bool MatchesMask(std::string_view s, std::string_view mask) {
  std::size_t i = 0, k = 0;
  while (i < s.size() && k < mask.size()) {
    const std::size_t a = Decode(s, i).second;
    const std::size_t b = Decode(mask, k).second;
    if (!(b == 1 && mask[k] == '?') && s.substr(i, a) != mask.substr(k, b)) return false;
    i += a;
    k += b;
  }
  return i == s.size() && k == mask.size();
}

std::size_t Pos(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  const std::size_t at = s.find(sub);
  if (at == std::string_view::npos) return 0;
  return Length(s.substr(0, at)) + 1;
}

std::string LeftChars(std::string_view s, std::ptrdiff_t n) { return Copy(s, 1, n); }

std::string UpperCase(std::string_view s) { return MapCase(s, u_toupper); }

bool IsUpperCase(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80 && (b < 'a' || b > 'z')) continue;
    // U+0400..U+042F: capital Cyrillic, which upper-casing keeps.
    if (b == 0xD0 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0xAF) {
      ++i;
      continue;
    }
    return UpperCase(s) == s;
  }
  return true;
}
std::string LowerCase(std::string_view s) { return MapCase(s, u_tolower); }

std::string TrimLeft(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && IsTrimmed(s[b])) ++b;
  return std::string(s.substr(b));
}

std::string TrimRight(std::string_view s) {
  std::size_t e = s.size();
  while (e > 0 && IsTrimmed(s[e - 1])) --e;
  return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string ToCp1251(std::string_view utf8, Unmappable unmappable) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    // ASCII and two-byte sequences (Cyrillic among them) are most of any text: read in place.
    const auto b0 = static_cast<unsigned char>(utf8[i]);
    if (b0 < 0x80) {
      out += static_cast<char>(b0);
      ++i;
      continue;
    }
    char32_t c;
    if (b0 >= 0xC2 && b0 <= 0xDF && i + 1 < utf8.size() && (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      c = (static_cast<char32_t>(b0 & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
      i += 2;
    } else {
      const auto [d, len] = Decode(utf8, i);
      c = d;
      i += len;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    if (const int b = Cp1251Byte(c); b >= 0) {
      out += static_cast<char>(b);
      continue;
    }
    if (unmappable == Unmappable::CharRef && c != kInvalid) {
      out += "&#" + std::to_string(static_cast<std::uint32_t>(c)) + ";";
    } else {
      out += '?';
    }
  }
  return out;
}

char16_t Cp1251Char(unsigned char byte) { return byte < 0x80 ? byte : Cp1251().toUnicode[byte - 0x80]; }

int Cp1251Byte(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  // The byte 0x98 is read as U+0098 so that the text rules can name it, but written it would be a
  // byte the code page leaves undefined and that its decoders (iconv, an XML parser) refuse.
  if (c > 0xFFFF || c == 0x98) return -1;
  if (c >= 0x400 && c < 0x500) return Cp1251().cyrillic[c - 0x400];
  const auto& from = Cp1251().fromUnicode;
  const auto it = std::lower_bound(from.begin(), from.end(), std::pair<char16_t, unsigned char>{static_cast<char16_t>(c), 0});
  return it != from.end() && it->first == c ? it->second : -1;
}

std::string FromCp1251(std::string_view bytes) {
  const auto& to = Cp1251().toUnicode;
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) out += ch;
    else AppendUtf8(out, to[b - 0x80]);
  }
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool EndsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  for (std::size_t at; (at = s.find(from, pos)) != std::string_view::npos; pos = at + from.size()) {
    out.append(s, pos, at - pos);
    out.append(to);
  }
  out.append(s, pos);
  return out;
}

std::vector<std::string> Split(std::string_view s, std::string_view delimiter) {
  std::vector<std::string> parts;
  if (delimiter.empty()) {
    parts.emplace_back(s);
    return parts;
  }
  std::size_t pos = 0;
  for (std::size_t at; (at = s.find(delimiter, pos)) != std::string_view::npos; pos = at + delimiter.size())
    parts.emplace_back(s.substr(pos, at - pos));
  parts.emplace_back(s.substr(pos));
  return parts;
}

bool IsUtf8Bom(std::string_view bytes) { return bytes.starts_with("\xEF\xBB\xBF"); }


std::vector<std::string> SplitDelimitedText(std::string_view s, char delimiter) {
  if (const auto z = s.find('\0'); z != std::string_view::npos) s = s.substr(0, z);
  auto separates = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::vector<std::string> items;
  std::size_t p = 0;
  const std::size_t n = s.size();
  auto skipBlanks = [&] {
    while (p < n && separates(s[p])) ++p;
  };
  skipBlanks();
  while (p < n) {
    std::string item;
    if (s[p] == '"') {
      ++p;
      while (p < n) {
        if (s[p] == '"') {
          if (p + 1 < n && s[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += s[p++];
      }
    } else {
      const std::size_t start = p;
      while (p < n && !separates(s[p]) && s[p] != delimiter) ++p;
      item.assign(s.substr(start, p - start));
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (p < n && s[p] == delimiter) {
      if (p + 1 == n) items.emplace_back();
      ++p;
      skipBlanks();
    }
  }
  return items;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace rovlak::text
