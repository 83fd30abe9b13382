/*
 * Handles UTF-8 text by characters and converts it to and from UTF-16 and single-byte code pages.
 * Decode and AppendUtf8 are the base: the character functions and the conversions step through a
 * string with Decode, which turns malformed input into one-byte pieces, so a walk makes progress
 * on whatever bytes it meets. Code-page reading indexes constant tables; writing windows-1251 goes
 * through a reverse table built once, on first use. Positions taken or returned as character
 * numbers count from 1, while the splitting and trimming functions work on bytes.
 */
#include "platform/text/text.h"
#include "platform/text/codepage.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace rovlak::text {
namespace {

// Lies above U+10FFFF, the last Unicode character, so no decoded character can be mistaken for it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// Decodes the character at s[i]; returns it and its byte length. A byte that does not start a
// well-formed sequence is one character of its own (kInvalid).
std::pair<char32_t, std::size_t> Decode(std::string_view s, std::size_t i) {
  // The caller must pass i < s.size(). Example: the bytes D0 96 give c = 0x10 from the first, then
  // (0x10 << 6) | 0x16 = 0x416, with length 2.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len;
  char32_t c;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII; 0x80 to 0xBF
  // are continuation bytes and cannot start a character.
  if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; c = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3; c = b0 & 0x0F;
    // After 0xE0 a second byte below 0xA0 would spell a character that fits in two bytes.
    if (b0 == 0xE0) lo = 0xA0;
    // After 0xED a second byte above 0x9F would spell a surrogate, U+D800 to U+DFFF. Refusing
    // these keeps surrogates out of the decoded text, which the path escapes below depend on.
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4; c = b0 & 0x07;
    // The same two limits for four bytes: 0xF0 needs at least 0x90 to be past U+FFFF, and 0xF4 at
    // most 0x8F to stay within U+10FFFF.
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kInvalid, 1};
  }
  // A sequence cut off by the end of the string is given up byte by byte: a final E2 82 comes out
  // as two invalid characters.
  if (i + len > s.size()) return {kInvalid, 1};
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    // The length is 1 even when later bytes were looked at, so that they are decoded afresh: in E2
    // 41 the E2 is invalid and the letter A after it survives.
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {kInvalid, 1};
    c = (c << 6) | (b & 0x3F);
  }
  return {c, len};
}

}  // namespace

// Writes the shortest form for c: U+20AC becomes E2 82 AC. The value is not checked, so callers
// must sort out kInvalid and surrogates first, as MapCase and Utf8Of do.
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

namespace {

// Maps one character to one character and copies undecodable bytes unchanged, so malformed text
// passes through with its damage intact. The result can differ in byte length from s, since a
// character and its other case may take different numbers of bytes; the reserve is just a first
// guess.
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

// The cast matters where char is signed: without it the bytes of multi-byte characters would be
// negative and count as blanks. A no-break space, C2 A0 in UTF-8, is not trimmed.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// The upper halves of the single-byte code pages the library reads, its own: no converter of the
// system's, which the process's environment can replace (ICU_DATA, GCONV_PATH), decides what a byte
// is. U+FFFD where a code page has no character, but windows-1251's one undefined byte, 0x98, is
// U+0098, as the Unicode libraries read it, so that the text rules can name it.
constexpr CodePage kCp1251 = {{
    u'\u0402', u'\u0403', u'\u201A', u'\u0453', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u20AC', u'\u2030', u'\u0409', u'\u2039', u'\u040A', u'\u040C', u'\u040B', u'\u040F',
    u'\u0452', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u0098', u'\u2122', u'\u0459', u'\u203A', u'\u045A', u'\u045C', u'\u045B', u'\u045F',
    u'\u00A0', u'\u040E', u'\u045E', u'\u0408', u'\u00A4', u'\u0490', u'\u00A6', u'\u00A7',
    u'\u0401', u'\u00A9', u'\u0404', u'\u00AB', u'\u00AC', u'\u00AD', u'\u00AE', u'\u0407',
    u'\u00B0', u'\u00B1', u'\u0406', u'\u0456', u'\u0491', u'\u00B5', u'\u00B6', u'\u00B7',
    u'\u0451', u'\u2116', u'\u0454', u'\u00BB', u'\u0458', u'\u0405', u'\u0455', u'\u0457',
    u'\u0410', u'\u0411', u'\u0412', u'\u0413', u'\u0414', u'\u0415', u'\u0416', u'\u0417',
    u'\u0418', u'\u0419', u'\u041A', u'\u041B', u'\u041C', u'\u041D', u'\u041E', u'\u041F',
    u'\u0420', u'\u0421', u'\u0422', u'\u0423', u'\u0424', u'\u0425', u'\u0426', u'\u0427',
    u'\u0428', u'\u0429', u'\u042A', u'\u042B', u'\u042C', u'\u042D', u'\u042E', u'\u042F',
    u'\u0430', u'\u0431', u'\u0432', u'\u0433', u'\u0434', u'\u0435', u'\u0436', u'\u0437',
    u'\u0438', u'\u0439', u'\u043A', u'\u043B', u'\u043C', u'\u043D', u'\u043E', u'\u043F',
    u'\u0440', u'\u0441', u'\u0442', u'\u0443', u'\u0444', u'\u0445', u'\u0446', u'\u0447',
    u'\u0448', u'\u0449', u'\u044A', u'\u044B', u'\u044C', u'\u044D', u'\u044E', u'\u044F',
}};
// The entry for byte b is at b - 0x80, as in each of these tables. The letters do not follow the
// alphabet, and the small ones come before the capitals: 0xC1 is U+0430 and 0xE1 is U+0410.
constexpr CodePage kKoi8R = {{
    u'\u2500', u'\u2502', u'\u250C', u'\u2510', u'\u2514', u'\u2518', u'\u251C', u'\u2524',
    u'\u252C', u'\u2534', u'\u253C', u'\u2580', u'\u2584', u'\u2588', u'\u258C', u'\u2590',
    u'\u2591', u'\u2592', u'\u2593', u'\u2320', u'\u25A0', u'\u2219', u'\u221A', u'\u2248',
    u'\u2264', u'\u2265', u'\u00A0', u'\u2321', u'\u00B0', u'\u00B2', u'\u00B7', u'\u00F7',
    u'\u2550', u'\u2551', u'\u2552', u'\u0451', u'\u2553', u'\u2554', u'\u2555', u'\u2556',
    u'\u2557', u'\u2558', u'\u2559', u'\u255A', u'\u255B', u'\u255C', u'\u255D', u'\u255E',
    u'\u255F', u'\u2560', u'\u2561', u'\u0401', u'\u2562', u'\u2563', u'\u2564', u'\u2565',
    u'\u2566', u'\u2567', u'\u2568', u'\u2569', u'\u256A', u'\u256B', u'\u256C', u'\u00A9',
    u'\u044E', u'\u0430', u'\u0431', u'\u0446', u'\u0434', u'\u0435', u'\u0444', u'\u0433',
    u'\u0445', u'\u0438', u'\u0439', u'\u043A', u'\u043B', u'\u043C', u'\u043D', u'\u043E',
    u'\u043F', u'\u044F', u'\u0440', u'\u0441', u'\u0442', u'\u0443', u'\u0436', u'\u0432',
    u'\u044C', u'\u044B', u'\u0437', u'\u0448', u'\u044D', u'\u0449', u'\u0447', u'\u044A',
    u'\u042E', u'\u0410', u'\u0411', u'\u0426', u'\u0414', u'\u0415', u'\u0424', u'\u0413',
    u'\u0425', u'\u0418', u'\u0419', u'\u041A', u'\u041B', u'\u041C', u'\u041D', u'\u041E',
    u'\u041F', u'\u042F', u'\u0420', u'\u0421', u'\u0422', u'\u0423', u'\u0416', u'\u0412',
    u'\u042C', u'\u042B', u'\u0417', u'\u0428', u'\u042D', u'\u0429', u'\u0427', u'\u042A',
}};
// Equals kKoi8R but for eight bytes, 0xA4, 0xA6, 0xA7, 0xAD, 0xB4, 0xB6, 0xB7 and 0xBD, where
// letters take the place of box-drawing characters.
constexpr CodePage kKoi8U = {{
    u'\u2500', u'\u2502', u'\u250C', u'\u2510', u'\u2514', u'\u2518', u'\u251C', u'\u2524',
    u'\u252C', u'\u2534', u'\u253C', u'\u2580', u'\u2584', u'\u2588', u'\u258C', u'\u2590',
    u'\u2591', u'\u2592', u'\u2593', u'\u2320', u'\u25A0', u'\u2219', u'\u221A', u'\u2248',
    u'\u2264', u'\u2265', u'\u00A0', u'\u2321', u'\u00B0', u'\u00B2', u'\u00B7', u'\u00F7',
    u'\u2550', u'\u2551', u'\u2552', u'\u0451', u'\u0454', u'\u2554', u'\u0456', u'\u0457',
    u'\u2557', u'\u2558', u'\u2559', u'\u255A', u'\u255B', u'\u0491', u'\u255D', u'\u255E',
    u'\u255F', u'\u2560', u'\u2561', u'\u0401', u'\u0404', u'\u2563', u'\u0406', u'\u0407',
    u'\u2566', u'\u2567', u'\u2568', u'\u2569', u'\u256A', u'\u0490', u'\u256C', u'\u00A9',
    u'\u044E', u'\u0430', u'\u0431', u'\u0446', u'\u0434', u'\u0435', u'\u0444', u'\u0433',
    u'\u0445', u'\u0438', u'\u0439', u'\u043A', u'\u043B', u'\u043C', u'\u043D', u'\u043E',
    u'\u043F', u'\u044F', u'\u0440', u'\u0441', u'\u0442', u'\u0443', u'\u0436', u'\u0432',
    u'\u044C', u'\u044B', u'\u0437', u'\u0448', u'\u044D', u'\u0449', u'\u0447', u'\u044A',
    u'\u042E', u'\u0410', u'\u0411', u'\u0426', u'\u0414', u'\u0415', u'\u0424', u'\u0413',
    u'\u0425', u'\u0418', u'\u0419', u'\u041A', u'\u041B', u'\u041C', u'\u041D', u'\u041E',
    u'\u041F', u'\u042F', u'\u0420', u'\u0421', u'\u0422', u'\u0423', u'\u0416', u'\u0412',
    u'\u042C', u'\u042B', u'\u0417', u'\u0428', u'\u042D', u'\u0429', u'\u0427', u'\u042A',
}};
// The small letters are in two runs, 0xA0 to 0xAF and 0xE0 to 0xEF, with the shading and
// box-drawing characters between them.
constexpr CodePage kCp866 = {{
    u'\u0410', u'\u0411', u'\u0412', u'\u0413', u'\u0414', u'\u0415', u'\u0416', u'\u0417',
    u'\u0418', u'\u0419', u'\u041A', u'\u041B', u'\u041C', u'\u041D', u'\u041E', u'\u041F',
    u'\u0420', u'\u0421', u'\u0422', u'\u0423', u'\u0424', u'\u0425', u'\u0426', u'\u0427',
    u'\u0428', u'\u0429', u'\u042A', u'\u042B', u'\u042C', u'\u042D', u'\u042E', u'\u042F',
    u'\u0430', u'\u0431', u'\u0432', u'\u0433', u'\u0434', u'\u0435', u'\u0436', u'\u0437',
    u'\u0438', u'\u0439', u'\u043A', u'\u043B', u'\u043C', u'\u043D', u'\u043E', u'\u043F',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u0440', u'\u0441', u'\u0442', u'\u0443', u'\u0444', u'\u0445', u'\u0446', u'\u0447',
    u'\u0448', u'\u0449', u'\u044A', u'\u044B', u'\u044C', u'\u044D', u'\u044E', u'\u044F',
    u'\u0401', u'\u0451', u'\u0404', u'\u0454', u'\u0407', u'\u0457', u'\u040E', u'\u045E',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u2116', u'\u00A4', u'\u25A0', u'\u00A0',
}};
// From 0xA0 on, a character is its byte plus 0x360, so 0xB0 is U+0410, except at 0xA0, 0xAD, 0xF0
// and 0xFD. The bytes below 0xA0 are control characters of the same number.
constexpr CodePage kIso88595 = {{
    u'\u0080', u'\u0081', u'\u0082', u'\u0083', u'\u0084', u'\u0085', u'\u0086', u'\u0087',
    u'\u0088', u'\u0089', u'\u008A', u'\u008B', u'\u008C', u'\u008D', u'\u008E', u'\u008F',
    u'\u0090', u'\u0091', u'\u0092', u'\u0093', u'\u0094', u'\u0095', u'\u0096', u'\u0097',
    u'\u0098', u'\u0099', u'\u009A', u'\u009B', u'\u009C', u'\u009D', u'\u009E', u'\u009F',
    u'\u00A0', u'\u0401', u'\u0402', u'\u0403', u'\u0404', u'\u0405', u'\u0406', u'\u0407',
    u'\u0408', u'\u0409', u'\u040A', u'\u040B', u'\u040C', u'\u00AD', u'\u040E', u'\u040F',
    u'\u0410', u'\u0411', u'\u0412', u'\u0413', u'\u0414', u'\u0415', u'\u0416', u'\u0417',
    u'\u0418', u'\u0419', u'\u041A', u'\u041B', u'\u041C', u'\u041D', u'\u041E', u'\u041F',
    u'\u0420', u'\u0421', u'\u0422', u'\u0423', u'\u0424', u'\u0425', u'\u0426', u'\u0427',
    u'\u0428', u'\u0429', u'\u042A', u'\u042B', u'\u042C', u'\u042D', u'\u042E', u'\u042F',
    u'\u0430', u'\u0431', u'\u0432', u'\u0433', u'\u0434', u'\u0435', u'\u0436', u'\u0437',
    u'\u0438', u'\u0439', u'\u043A', u'\u043B', u'\u043C', u'\u043D', u'\u043E', u'\u043F',
    u'\u0440', u'\u0441', u'\u0442', u'\u0443', u'\u0444', u'\u0445', u'\u0446', u'\u0447',
    u'\u0448', u'\u0449', u'\u044A', u'\u044B', u'\u044C', u'\u044D', u'\u044E', u'\u044F',
    u'\u2116', u'\u0451', u'\u0452', u'\u0453', u'\u0454', u'\u0455', u'\u0456', u'\u0457',
    u'\u0458', u'\u0459', u'\u045A', u'\u045B', u'\u045C', u'\u00A7', u'\u045E', u'\u045F',
}};
// Differs from kLatin1 only in 0x80 to 0x9F. Within that range 0x81, 0x8D, 0x8F, 0x90 and 0x9D
// give the control character of the same number, not U+FFFD.
constexpr CodePage kCp1252 = {{
    u'\u20AC', u'\u0081', u'\u201A', u'\u0192', u'\u201E', u'\u2026', u'\u2020', u'\u2021',
    u'\u02C6', u'\u2030', u'\u0160', u'\u2039', u'\u0152', u'\u008D', u'\u017D', u'\u008F',
    u'\u0090', u'\u2018', u'\u2019', u'\u201C', u'\u201D', u'\u2022', u'\u2013', u'\u2014',
    u'\u02DC', u'\u2122', u'\u0161', u'\u203A', u'\u0153', u'\u009D', u'\u017E', u'\u0178',
    u'\u00A0', u'\u00A1', u'\u00A2', u'\u00A3', u'\u00A4', u'\u00A5', u'\u00A6', u'\u00A7',
    u'\u00A8', u'\u00A9', u'\u00AA', u'\u00AB', u'\u00AC', u'\u00AD', u'\u00AE', u'\u00AF',
    u'\u00B0', u'\u00B1', u'\u00B2', u'\u00B3', u'\u00B4', u'\u00B5', u'\u00B6', u'\u00B7',
    u'\u00B8', u'\u00B9', u'\u00BA', u'\u00BB', u'\u00BC', u'\u00BD', u'\u00BE', u'\u00BF',
    u'\u00C0', u'\u00C1', u'\u00C2', u'\u00C3', u'\u00C4', u'\u00C5', u'\u00C6', u'\u00C7',
    u'\u00C8', u'\u00C9', u'\u00CA', u'\u00CB', u'\u00CC', u'\u00CD', u'\u00CE', u'\u00CF',
    u'\u00D0', u'\u00D1', u'\u00D2', u'\u00D3', u'\u00D4', u'\u00D5', u'\u00D6', u'\u00D7',
    u'\u00D8', u'\u00D9', u'\u00DA', u'\u00DB', u'\u00DC', u'\u00DD', u'\u00DE', u'\u00DF',
    u'\u00E0', u'\u00E1', u'\u00E2', u'\u00E3', u'\u00E4', u'\u00E5', u'\u00E6', u'\u00E7',
    u'\u00E8', u'\u00E9', u'\u00EA', u'\u00EB', u'\u00EC', u'\u00ED', u'\u00EE', u'\u00EF',
    u'\u00F0', u'\u00F1', u'\u00F2', u'\u00F3', u'\u00F4', u'\u00F5', u'\u00F6', u'\u00F7',
    u'\u00F8', u'\u00F9', u'\u00FA', u'\u00FB', u'\u00FC', u'\u00FD', u'\u00FE', u'\u00FF',
}};
// Each byte is the character of the same number, so no byte read with this page is lost.
constexpr CodePage kLatin1 = {{
    u'\u0080', u'\u0081', u'\u0082', u'\u0083', u'\u0084', u'\u0085', u'\u0086', u'\u0087',
    u'\u0088', u'\u0089', u'\u008A', u'\u008B', u'\u008C', u'\u008D', u'\u008E', u'\u008F',
    u'\u0090', u'\u0091', u'\u0092', u'\u0093', u'\u0094', u'\u0095', u'\u0096', u'\u0097',
    u'\u0098', u'\u0099', u'\u009A', u'\u009B', u'\u009C', u'\u009D', u'\u009E', u'\u009F',
    u'\u00A0', u'\u00A1', u'\u00A2', u'\u00A3', u'\u00A4', u'\u00A5', u'\u00A6', u'\u00A7',
    u'\u00A8', u'\u00A9', u'\u00AA', u'\u00AB', u'\u00AC', u'\u00AD', u'\u00AE', u'\u00AF',
    u'\u00B0', u'\u00B1', u'\u00B2', u'\u00B3', u'\u00B4', u'\u00B5', u'\u00B6', u'\u00B7',
    u'\u00B8', u'\u00B9', u'\u00BA', u'\u00BB', u'\u00BC', u'\u00BD', u'\u00BE', u'\u00BF',
    u'\u00C0', u'\u00C1', u'\u00C2', u'\u00C3', u'\u00C4', u'\u00C5', u'\u00C6', u'\u00C7',
    u'\u00C8', u'\u00C9', u'\u00CA', u'\u00CB', u'\u00CC', u'\u00CD', u'\u00CE', u'\u00CF',
    u'\u00D0', u'\u00D1', u'\u00D2', u'\u00D3', u'\u00D4', u'\u00D5', u'\u00D6', u'\u00D7',
    u'\u00D8', u'\u00D9', u'\u00DA', u'\u00DB', u'\u00DC', u'\u00DD', u'\u00DE', u'\u00DF',
    u'\u00E0', u'\u00E1', u'\u00E2', u'\u00E3', u'\u00E4', u'\u00E5', u'\u00E6', u'\u00E7',
    u'\u00E8', u'\u00E9', u'\u00EA', u'\u00EB', u'\u00EC', u'\u00ED', u'\u00EE', u'\u00EF',
    u'\u00F0', u'\u00F1', u'\u00F2', u'\u00F3', u'\u00F4', u'\u00F5', u'\u00F6', u'\u00F7',
    u'\u00F8', u'\u00F9', u'\u00FA', u'\u00FB', u'\u00FC', u'\u00FD', u'\u00FE', u'\u00FF',
}};
// ASCII ends at 0x7F, so each higher byte is read as U+FFFD.
constexpr CodePage kAscii = {{
    u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD',
    u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD',
    u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD',
    u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD',
    u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD',
    u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD',
    u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD',
    u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD',
    u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD',
    u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD',
    u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD',
    u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD',
    u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD',
    u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD',
    u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD',
    u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD', u'\uFFFD',
}};

// The same code page turned round for writing, with the Cyrillic block U+0400..U+04FF, where most
// characters of a report are, by direct index (-1: not in the code page).
struct Cp1251Table {
  // Character and byte, ordered by character for the binary search in Cp1251Byte.
  std::array<std::pair<char16_t, unsigned char>, 128> fromUnicode{};
  // Indexed by character minus 0x400. The elements are 16 bits wide so that -1 fits beside the
  // byte values up to 0xFF.
  std::array<std::int16_t, 0x100> cyrillic{};

  // Both members are filled from kCp1251, so the two directions cannot drift apart when that table
  // is edited. For example byte 0xB8 holds U+0451, which puts 0xB8 into cyrillic[0x51].
  Cp1251Table() {
    for (int b = 0x80; b < 0x100; ++b) fromUnicode[b - 0x80] = {kCp1251[b - 0x80], static_cast<unsigned char>(b)};
    // Pairs compare by character first; no character occurs twice in the table, so the byte never
    // decides the order.
    std::sort(fromUnicode.begin(), fromUnicode.end());
    cyrillic.fill(-1);
    for (const auto& [u, b] : fromUnicode)
      if (u >= 0x400 && u < 0x500) cyrillic[u - 0x400] = b;
  }
};

// Built on the first call; the language makes that initialisation happen once even when threads
// race for it, and afterwards the table is only read.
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
  // Enough for any input: sequences of one to three bytes give one unit, and those of four give
  // two.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto [c, len] = Decode(utf8, i);
    if (c == kInvalid) {
      out += invalid(static_cast<unsigned char>(utf8[i]));
    } else if (c >= 0x10000) {
      // A character past U+FFFF is split into two halves of ten bits: U+1F600 less 0x10000 is
      // 0xF600, which gives 0xD83D and 0xDE00.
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
  // A guess that suits two-byte letters; units from U+0800 up take three bytes, and the string
  // then grows by itself.
  out.reserve(utf16.size() * 2);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    // A high surrogate is joined only with a low one right after it; the bound is tested first, so
    // one at the very end is treated as unpaired.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      // The reverse of the split in Utf16Of: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The extra ++i steps over the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // Only this unit is used up; the one after it is looked at on its own in the next round.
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

// Each undecodable byte becomes a U+FFFD of its own, so the original bytes cannot be got back;
// PathToUtf16 is for text that must survive the round trip.
std::u16string ToUtf16(std::string_view utf8) {
  return Utf16Of(utf8, [](unsigned char) { return u'\uFFFD'; });
}

// An unpaired surrogate has no UTF-8 form, so it is written as U+FFFD.
std::string ToUtf8(std::u16string_view utf16) {
  return Utf8Of(utf16, [](std::string& out, char16_t) { AppendUtf8(out, 0xFFFD); });
}

// Keeps undecodable bytes as unpaired low surrogates, 0xFF as U+DCFF. Decode never yields a
// surrogate, so these units cannot be confused with real text, and PathFromUtf16 gives back
// exactly the bytes that went in.
std::u16string PathToUtf16(std::string_view bytes) {
  return Utf16Of(bytes, [](unsigned char b) { return static_cast<char16_t>(kByteEscape + b); });
}

// Turns U+DC80 to U+DCFF back into the bytes 0x80 to 0xFF. Any other unpaired surrogate did not
// come from PathToUtf16 and becomes U+FFFD.
std::string PathFromUtf16(std::u16string_view utf16) {
  return Utf8Of(utf16, [](std::string& out, char16_t c) {
    if (c >= kByteEscape + 0x80 && c <= kByteEscape + 0xFF) out += static_cast<char>(c - kByteEscape);
    else AppendUtf8(out, 0xFFFD);
  });
}

// Counts characters, not bytes, with each undecodable byte as one. It walks the whole string, so
// calling it in a loop over the same text is costly.
std::size_t Length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++n) i += Decode(s, i).second;
  return n;
}

// Gives the byte offset just after the first n characters, or s.size() when there are fewer, so
// the result can always be handed to substr.
std::size_t OffsetOfChar(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  while (n > 0 && i < s.size()) {
    i += Decode(s, i).second;
    --n;
  }
  return i;
}

// Takes count characters from the 1-based startIndex. A start past the end gives an empty string,
// and a count past the end is cut to what is there.
std::string Copy(std::string_view s, std::ptrdiff_t startIndex, std::ptrdiff_t count) {
  if (count < 1) return {};
  // Raising the start does not shorten the count: Copy("abc", -1, 2) gives "ab".
  if (startIndex < 1) startIndex = 1;
  const std::size_t begin = OffsetOfChar(s, static_cast<std::size_t>(startIndex - 1));
  const std::string_view rest = s.substr(begin);
  return std::string(rest.substr(0, OffsetOfChar(rest, static_cast<std::size_t>(count))));
}

// Compares character by character, where '?' in the mask stands for exactly one character of
// whatever byte length; there is no wildcard for a run of characters.
bool MatchesMask(std::string_view s, std::string_view mask) {
  std::size_t i = 0, k = 0;
  while (i < s.size() && k < mask.size()) {
    const std::size_t a = Decode(s, i).second;
    const std::size_t b = Decode(mask, k).second;
    // Only the mask's '?' is special; one in s must meet '?' or itself. Other characters are
    // compared by their bytes, so letter case counts.
    if (!(b == 1 && mask[k] == '?') && s.substr(i, a) != mask.substr(k, b)) return false;
    i += a;
    k += b;
  }
  // Both must be used up together: "ab" fails against "a" and against "ab?". Two empty strings
  // match.
  return i == s.size() && k == mask.size();
}

// Finds by bytes but answers in characters, counted from 1, so the result fits Copy's startIndex.
// 0 means not found, and also an empty sub.
std::size_t Pos(std::string_view sub, std::string_view s) {
  if (sub.empty()) return 0;
  const std::size_t at = s.find(sub);
  if (at == std::string_view::npos) return 0;
  // With one two-byte letter before the match, at is 2, Length gives 1, and the result is 2.
  return Length(s.substr(0, at)) + 1;
}

std::string LeftChars(std::string_view s, std::ptrdiff_t n) { return Copy(s, 1, n); }

// u_toupper maps single characters whatever the locale, so a letter whose capital form is two
// letters, such as U+00DF, stays as it is.
std::string UpperCase(std::string_view s) { return MapCase(s, u_toupper); }

// True when upper-casing would change nothing, so digits, signs, undecodable bytes and the empty
// string pass. The loop clears the commonest characters without building a string.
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
    // The first character the quick tests cannot clear settles it: the whole string is upper-cased
    // and compared, and the loop does not go on. Small ASCII letters come here too.
    return UpperCase(s) == s;
  }
  return true;
}
std::string LowerCase(std::string_view s) { return MapCase(s, u_tolower); }

// Going by bytes cannot cut a character in two, since every byte of a multi-byte one is 0x80 or
// higher.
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

// The second loop stops at b, so a string of nothing but blanks ends with b == e and gives an
// empty result.
std::string Trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsTrimmed(s[b])) ++b;
  while (e > b && IsTrimmed(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Characters outside the code page are written as unmappable says: for CharRef U+4E2D becomes
// "&#20013;", otherwise '?'. The result may therefore be longer than the input, beyond what is
// reserved.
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
    // Accepts the same two-byte sequences as Decode; a change to one must be made to the other. D0
    // 96 gives 0x416, which is written as byte 0xC6. Longer or malformed sequences go to Decode.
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
    // kInvalid may be passed here: it is above 0xFFFF, so Cp1251Byte answers -1.
    if (const int b = Cp1251Byte(c); b >= 0) {
      out += static_cast<char>(b);
      continue;
    }
    // An undecodable byte has no character number to refer to, so it becomes '?' in either mode.
    if (unmappable == Unmappable::CharRef && c != kInvalid) {
      out += "&#" + std::to_string(static_cast<std::uint32_t>(c)) + ";";
    } else {
      out += '?';
    }
  }
  return out;
}

// Cp1251Byte undoes this for every byte but 0x98, whose U+0098 it refuses.
char16_t Cp1251Char(unsigned char byte) { return byte < 0x80 ? byte : kCp1251[byte - 0x80]; }

// Returns the byte of c, or -1 when the code page has none; callers must test for -1 before
// narrowing the result to a char.
int Cp1251Byte(char32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  // The byte 0x98 is read as U+0098 so that the text rules can name it, but written it would be a
  // byte the code page leaves undefined and that its decoders (iconv, an XML parser) refuse.
  if (c > 0xFFFF || c == 0x98) return -1;
  // The array answers for the whole block, holes included, so the search below sees only
  // characters outside it.
  if (c >= 0x400 && c < 0x500) return Cp1251().cyrillic[c - 0x400];
  const auto& from = Cp1251().fromUnicode;
  // Byte 0 is lower than any byte in the table, so the search cannot step past the entry for c. It
  // stops at the first character not below c, hence the equality test: U+20AC finds 0x88.
  const auto it = std::lower_bound(from.begin(), from.end(), std::pair<char16_t, unsigned char>{static_cast<char16_t>(c), 0});
  return it != from.end() && it->first == c ? it->second : -1;
}

// Never yields U+FFFD, as kCp1251 has a character for each byte.
std::string FromCp1251(std::string_view bytes) { return FromCodePage(bytes, kCp1251); }

const CodePage& Cp1251Page() { return kCp1251; }

// Brings the name to capitals without "-" and "_" and looks it up whole: "iso_8859-5" becomes
// ISO88595. Blanks are kept, so a name with spaces around it is not found. The result points to a
// constant table and must not be freed.
const CodePage* CodePageNamed(std::string_view name) {
  std::string n;
  for (const char c : name)
    if (c != '-' && c != '_') n += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  // New names must be entered in capitals and without "-" or "_", or the lookup can never reach
  // them.
  static constexpr std::pair<std::string_view, const CodePage*> kNames[] = {
      {"WINDOWS1251", &kCp1251}, {"CP1251", &kCp1251},    {"XCP1251", &kCp1251},   {"KOI8R", &kKoi8R},
      {"CSKOI8R", &kKoi8R},      {"KOI8U", &kKoi8U},      {"IBM866", &kCp866},     {"CP866", &kCp866},
      {"866", &kCp866},          {"CSIBM866", &kCp866},   {"ISO88595", &kIso88595}, {"CYRILLIC", &kIso88595},
      {"WINDOWS1252", &kCp1252}, {"CP1252", &kCp1252},    {"ISO88591", &kLatin1},  {"LATIN1", &kLatin1},
      {"L1", &kLatin1},          {"USASCII", &kAscii},    {"ASCII", &kAscii}};
  for (const auto& [known, page] : kNames)
    if (n == known) return page;
  return nullptr;
}

// Entries are single UTF-16 units outside the surrogate range, so each can go straight to
// AppendUtf8 as a character.
std::string FromCodePage(std::string_view bytes, const CodePage& page) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x80) out += ch;
    else AppendUtf8(out, page[b - 0x80]);
  }
  return out;
}

// A byte-order mark is not looked for: the caller picks the byte order and takes the mark off
// first, else it stays in the text as U+FEFF.
std::string FromUtf16Bytes(std::string_view bytes, bool bigEndian) {
  std::u16string units(bytes.size() / 2, u'\0');  // an odd last byte is dropped
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    // The bytes 16 04 read little-endian give (0x04 << 8) | 0x16 = 0x416; big-endian the same unit
    // is stored as 04 16.
    units[i] = static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  }
  return ToUtf8(units);
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool EndsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// Replaces from left to right without looking again at what it has put in: "aaa" with "aa"
// replaced by "b" gives "ba".
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty from would be found at every position without moving pos forward, and the loop would
  // not end.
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

// Gives one part more than there are delimiters, empty ones included: "a,,b" gives "a", "" and
// "b". An empty s gives one empty part, so the result is never empty.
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

// Tests the start only, so it is true of a whole text that begins with the mark as well as of the
// mark alone.
bool IsUtf8Bom(std::string_view bytes) { return bytes.starts_with("\xEF\xBB\xBF"); }


// Splits at the delimiter and at blanks, with double quotes to keep either inside an item. With
// ',' the text a "b ""c""",,d gives four items: a, then b "c", then an empty one, then d. Empty or
// blank text gives none.
std::vector<std::string> SplitDelimitedText(std::string_view s, char delimiter) {
  // Text from the first NUL on is ignored, even inside quotes.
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
    // A quote is special only as an item's first character; later in an unquoted item it is kept
    // as an ordinary one. A quoted item with no closing quote runs to the end of the text.
    if (s[p] == '"') {
      ++p;
      while (p < n) {
        if (s[p] == '"') {
          // Two quotes in a row inside a quoted item stand for one and do not close it.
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
      // When a delimiter stands here the item is empty; the step over the delimiter below then
      // keeps the outer loop moving.
      const std::size_t start = p;
      while (p < n && !separates(s[p]) && s[p] != delimiter) ++p;
      item.assign(s.substr(start, p - start));
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (p < n && s[p] == delimiter) {
      // A delimiter as the very last character still announces an item, so "a," gives a and an
      // empty one. The test comes before blanks are skipped: "a, " gives just a.
      if (p + 1 == n) items.emplace_back();
      ++p;
      skipBlanks();
    }
  }
  return items;
}

// Breaks at CR, LF or the pair CR LF, and drops the break itself. Unlike Split, it gives no lines
// for an empty text and no empty last line after a final break.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    // Steps over the LF of a pair, which would otherwise end an empty line of its own.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Adds a last line that has no break after it.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace rovlak::text
