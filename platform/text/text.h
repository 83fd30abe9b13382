// Text helpers over UTF-8 std::string. Positions and lengths count characters (code points), not
// bytes; a byte that is not part of valid UTF-8 counts as one character and is kept as it is.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rovlak::text {

// Invalid UTF-8 becomes U+FFFD.
std::u16string ToUtf16(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::u16string_view utf16);

// A path is bytes here but crosses the library's exports as UTF-16. A byte that is not part of
// well-formed UTF-8 (a folder named in windows-1251 by an archive made on Windows) goes as the lone
// surrogate U+DC00 + byte, which no well-formed text holds, and comes back as that byte, so the
// path names the same file on both sides.
std::u16string PathToUtf16(std::string_view bytes);
std::string PathFromUtf16(std::u16string_view utf16);

std::size_t Length(std::string_view s);
// Byte offset of the character with 0-based index n; s.size() when s has no more characters.
std::size_t OffsetOfChar(std::string_view s, std::size_t n);
// 1-based like the old platform's Copy: a start below 1 counts from 1, a start past the end or a
// count below 1 gives "".
std::string Copy(std::string_view s, std::ptrdiff_t startIndex, std::ptrdiff_t count);
// 1-based character position of the first occurrence of sub in s; 0 when absent or sub is empty.
std::size_t Pos(std::string_view sub, std::string_view s);
std::string LeftChars(std::string_view s, std::ptrdiff_t n);
// True when s matches mask character by character, where "?" in the mask stands for any one
// character and every other character for itself (case-sensitive: compare upper-cased texts).
bool MatchesMask(std::string_view s, std::string_view mask);

// One character to one character (simple case mapping), so lengths and positions stay valid.
std::string UpperCase(std::string_view s);
// UpperCase(s) == s, without making the upper-case text when s is plain ASCII and capital Cyrillic.
bool IsUpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// Remove characters up to U+0020 (blanks and control characters).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// How a character that windows-1251 cannot hold is written.
enum class Unmappable { Question, CharRef };
// Unmappable::CharRef writes "&#NNNN;" (decimal), for XML output.
std::string ToCp1251(std::string_view utf8, Unmappable unmappable = Unmappable::Question);
std::string FromCp1251(std::string_view bytes);
// The same code page byte by byte, for decoders of other layers: every byte is one character (the
// one undefined byte, 0x98, is U+0098), and a character has its byte or none (-1): U+0098 has none,
// so that nothing written holds the undefined byte.
char16_t Cp1251Char(unsigned char byte);
int Cp1251Byte(char32_t c);

bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);
// Every non-overlapping occurrence, left to right; an empty `from` changes nothing.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// All pieces between delimiters, empty ones included: "" gives one empty piece, "a," gives "a", "".
std::vector<std::string> Split(std::string_view s, std::string_view delimiter);

// Splits a delimited list the way list texts are read everywhere: the delimiter or a run of
// characters up to U+0020 separates items, blanks around an item are skipped, a double-quoted item
// is taken without its quotes ("" inside stands for one quote), a delimiter at the very end adds
// one empty item, and a NUL ends the text.
std::vector<std::string> SplitDelimitedText(std::string_view s, char delimiter);

// Lines of a text ended by CR LF, LF or CR; a line break at the very end adds no empty line.
std::vector<std::string> SplitLines(const std::string& text);

bool IsUtf8Bom(std::string_view bytes);  // true when bytes begin with EF BB BF

// The line ends of a text as a reader sees them: CR LF, CR and LF each end one line. Fed the text a
// byte at a time, across the pieces it is read in, it tells what each byte is; the LF of a CR LF is
// part of the line end its CR began.
class LineEnds {
 public:
  enum class Byte { Text, Cr, Lf, LfOfCrLf };
  Byte Of(char c) {
    const bool afterCr = cr_;
    cr_ = c == '\r';
    if (c == '\r') return Byte::Cr;
    if (c == '\n') return afterCr ? Byte::LfOfCrLf : Byte::Lf;
    return Byte::Text;
  }
  // Whether the last byte was a CR: the next one may still belong to its line end.
  bool AfterCr() const { return cr_; }
  void SetAfterCr(bool cr) { cr_ = cr; }

 private:
  bool cr_ = false;
};

}  // namespace rovlak::text
