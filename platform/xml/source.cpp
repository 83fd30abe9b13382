#include <iconv.h>
#include <libxml/encoding.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "platform/text/text.h"
#include "platform/xml/internal.h"

namespace rovlak::xml::detail {

namespace {

// A quoted line up to this many characters is whole; of a longer one a window of as many around the
// error's column, most of it before the column, where the element's start tag stands.
constexpr std::size_t kWholeLine = 400;
constexpr std::size_t kBeforeColumn = 240;
constexpr std::size_t kMark = 256;

bool IsUtf8Name(const std::string& enc) {
  std::string n;
  for (char c : enc) {
    if (c != '-' && c != '_') n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return n == "UTF8";
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// windows-1251 to UTF-8 for the parser: as many whole bytes as fit.
// The text layer's windows-1251 table read once into the shapes the converters below need: the
// UTF-8 bytes of every byte, and the byte of every character below U+0500 (-1 where the code page
// has none). A report of tens of megabytes passes through these a byte at a time.
struct Cp1251Tables {
  struct Utf8 {
    unsigned char length;
    unsigned char bytes[3];
  };
  Utf8 toUtf8[256];
  std::int16_t fromUnicode[0x500];

  Cp1251Tables() {
    for (int b = 0; b < 256; ++b) {
      const char16_t c = text::Cp1251Char(static_cast<unsigned char>(b));
      Utf8& u = toUtf8[b];
      if (c < 0x80) {
        u = {1, {static_cast<unsigned char>(c), 0, 0}};
      } else if (c < 0x800) {
        u = {2, {static_cast<unsigned char>(0xC0 | (c >> 6)), static_cast<unsigned char>(0x80 | (c & 0x3F)), 0}};
      } else {
        u = {3,
             {static_cast<unsigned char>(0xE0 | (c >> 12)), static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<unsigned char>(0x80 | (c & 0x3F))}};
      }
    }
    for (char32_t c = 0; c < 0x500; ++c) fromUnicode[c] = static_cast<std::int16_t>(text::Cp1251Byte(c));
  }
};

const Cp1251Tables& Tables() {
  static const Cp1251Tables tables;
  return tables;
}

int Cp1251ToUtf8(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  if (out == nullptr || outlen == nullptr || inlen == nullptr) return -1;
  const Cp1251Tables::Utf8* table = Tables().toUtf8;
  int i = 0, o = 0;
  if (in != nullptr) {
    const int n = *inlen;
    const int room = *outlen;
    // Without a branch per byte while there is room for any character: all three bytes of the
    // table entry are written, the length decides how far the output moves.
    for (; i < n && o + 3 <= room; ++i) {
      const Cp1251Tables::Utf8& u = table[in[i]];
      out[o] = u.bytes[0];
      out[o + 1] = u.bytes[1];
      out[o + 2] = u.bytes[2];
      o += u.length;
    }
    for (; i < n; ++i) {
      const Cp1251Tables::Utf8& u = table[in[i]];
      if (o + u.length > room) break;
      for (int k = 0; k < u.length; ++k) out[o++] = u.bytes[k];
    }
  }
  *inlen = i;
  *outlen = o;
  return o;
}

// UTF-8 to windows-1251 for the serialisers. A character the code page lacks stops the chunk with
// -2 in front of it; the serialiser then writes it as a character reference.
int Utf8ToCp1251(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  if (out == nullptr || outlen == nullptr || inlen == nullptr) return -1;
  const std::int16_t* below0500 = Tables().fromUnicode;
  int i = 0, o = 0, result = 0;
  if (in != nullptr) {
    while (i < *inlen && o < *outlen) {
      const unsigned char b = in[i];
      if (b < 0x80) {
        out[o++] = b;
        ++i;
        continue;
      }
      const int len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
      if (len == 0) {
        result = -2;
        break;
      }
      if (i + len > *inlen) break;  // the rest of the character comes with the next chunk
      char32_t c = b & (0x7F >> len);
      for (int k = 1; k < len; ++k) c = (c << 6) | (in[i + k] & 0x3F);
      const int byte = c < 0x500 ? below0500[c] : text::Cp1251Byte(c);
      if (byte < 0) {
        result = -2;
        break;
      }
      out[o++] = static_cast<unsigned char>(byte);
      i += len;
    }
  }
  *inlen = i;
  *outlen = o;
  return result < 0 ? result : o;
}

// The encoding a parser would use: byte-order mark first, then the XML declaration.
std::string DetectEncoding(std::string_view b) {
  if (StartsWith(b, "\xEF\xBB\xBF")) return "UTF-8";
  if (StartsWith(b, "\xFF\xFE") || StartsWith(b, std::string_view("<\0?\0", 4))) return "UTF-16LE";
  if (StartsWith(b, "\xFE\xFF") || StartsWith(b, std::string_view("\0<\0?", 4))) return "UTF-16BE";
  if (!StartsWith(b, "<?xml")) return "UTF-8";
  const std::string_view decl = b.substr(0, b.find("?>"));
  auto at = decl.find("encoding");
  if (at == std::string_view::npos) return "UTF-8";
  at = decl.find_first_of("\"'", at);
  if (at == std::string_view::npos) return "UTF-8";
  const auto end = decl.find(decl[at], at + 1);
  if (end == std::string_view::npos) return "UTF-8";
  return std::string(decl.substr(at + 1, end - at - 1));
}

}  // namespace

void RegisterCp1251() {
  // Registered handlers are found before the system's converters, under the upper-case name.
  xmlNewCharEncodingHandler("WINDOWS-1251", Cp1251ToUtf8, Utf8ToCp1251);
  xmlNewCharEncodingHandler("CP1251", Cp1251ToUtf8, Utf8ToCp1251);
}

bool IsCp1251Name(const std::string& enc) {
  std::string n;
  for (char c : enc) n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return n == "WINDOWS-1251" || n == "CP1251";
}

std::string ToUtf8(std::string_view bytes, const std::string& encoding) {
  if (IsUtf8Name(encoding) || bytes.empty()) return std::string(bytes);
  if (IsCp1251Name(encoding)) return text::FromCp1251(bytes);
  iconv_t cd = iconv_open("UTF-8", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char buf[4096];
  while (inLeft > 0) {
    char* o = buf;
    std::size_t oLeft = sizeof buf;
    const std::size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<std::size_t>(o - buf));
    if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out += '?';  // a byte the encoding does not define, or a cut-off sequence
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

SourceText::SourceText(std::string bytes, bool utf8)
    : bytes_(std::move(bytes)), encoding_(utf8 ? std::string("UTF-8") : DetectEncoding(bytes_)) {}

SourceText SourceText::OfFile(std::string path, std::string_view head) {
  SourceText s;
  s.path_ = std::move(path);
  s.encoding_ = DetectEncoding(head);
  return s;
}

namespace {
bool ReadRange(std::FILE* file, std::size_t from, std::size_t to, std::string& out) {
  if (fseeko(file, static_cast<off_t>(from), SEEK_SET) != 0) return false;
  out.resize(to - from);
  out.resize(std::fread(out.data(), 1, out.size(), file));
  return true;
}
}  // namespace

// Line starts of a file source, found in one pass over the file in pieces. The final entry is the
// file's size.
void SourceText::IndexFile() const {
  starts_.push_back(0);
  std::ifstream in(path_, std::ios::binary);
  char buf[1 << 16];
  std::size_t offset = 0;
  bool pendingCr = false;  // a CR ended the previous piece
  while (in) {
    in.read(buf, sizeof buf);
    const auto n = static_cast<std::size_t>(in.gcount());
    if (n == 0) break;
    for (std::size_t i = 0; i < n; ++i) {
      if (pendingCr) {
        pendingCr = false;
        if (buf[i] != '\n') starts_.push_back(offset + i);
      }
      if (buf[i] == '\n') starts_.push_back(offset + i + 1);
      else if (buf[i] == '\r') pendingCr = true;
    }
    offset += n;
  }
  if (pendingCr) starts_.push_back(offset);
  starts_.push_back(offset);
}

bool SourceText::LineText(int line, std::FILE*& file, std::string& out) const {
  out.clear();
  if (line <= 0) return false;
  const bool wide = StartsWith(encoding_, "UTF-16");
  if (!path_.empty() && (file == nullptr)) {
    file = std::fopen(path_.c_str(), "rb");
    if (file == nullptr) return false;
  }
  if (!path_.empty() && wide && bytes_.empty()) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    if (ec || !ReadRange(file, 0, static_cast<std::size_t>(size), bytes_)) return false;
  }
  if (!path_.empty() && !wide) {
    if (starts_.empty()) IndexFile();
    const std::size_t lines = starts_.size() - 1;
    if (static_cast<std::size_t>(line) > lines) return false;
    std::string text;
    if (!ReadRange(file, starts_[line - 1], starts_[line], text)) return false;
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    std::size_t begin = 0;
    if (line == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) begin = 3;
    out = ToUtf8(std::string_view(text).substr(begin, end > begin ? end - begin : 0), encoding_);
    return true;
  }
  if (bytes_.empty()) return false;
  if (wide && decoded_.empty()) {
    std::string_view body(bytes_);
    if (StartsWith(body, "\xFF\xFE") || StartsWith(body, "\xFE\xFF")) body.remove_prefix(2);
    decoded_ = ToUtf8(body, encoding_);
  }
  const std::string& text = wide ? decoded_ : bytes_;
  if (starts_.empty()) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
        starts_.push_back(i + 1);
      }
    }
  }
  if (static_cast<std::size_t>(line) > starts_.size()) return false;
  std::size_t begin = starts_[static_cast<std::size_t>(line) - 1];
  std::size_t end = static_cast<std::size_t>(line) < starts_.size() ? starts_[static_cast<std::size_t>(line)]
                                                                     : text.size();
  while (end > begin && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  if (line == 1 && text.compare(begin, 3, "\xEF\xBB\xBF") == 0) begin += 3;
  out = wide ? text.substr(begin, end - begin) : ToUtf8(std::string_view(text).substr(begin, end - begin), encoding_);
  return true;
}

std::string SourceText::Line(int line, int column) const { return LineQuotes(*this).Quote(line, column); }

LineQuotes::~LineQuotes() {
  if (file_ != nullptr) std::fclose(file_);
}

std::size_t LineQuotes::OffsetOf(std::size_t character) const {
  if (character >= chars_) return text_.size();
  const std::size_t mark = marks_[character / kMark];
  return mark + text::OffsetOfChar(std::string_view(text_).substr(mark), character % kMark);
}

std::string LineQuotes::Quote(int line, int column) {
  if (line != line_) {
    line_ = line;
    marks_.clear();
    source_.LineText(line, file_, text_);
    chars_ = 0;
    if (text_.size() > kWholeLine) {
      // Where every kMark-th character begins, so that a window is found without walking the line.
      const std::string_view all(text_);
      for (std::size_t at = 0;;) {
        marks_.push_back(at);
        const std::size_t step = text::OffsetOfChar(all.substr(at), kMark);
        if (at + step == all.size()) {
          chars_ += text::Length(all.substr(at));
          break;
        }
        at += step;
        chars_ += kMark;
      }
    }
  }
  if (chars_ <= kWholeLine) return text_;
  const std::size_t at = column > 0 ? static_cast<std::size_t>(column) - 1 : 0;
  const std::size_t from = std::min(at > kBeforeColumn ? at - kBeforeColumn : 0, chars_ - kWholeLine);
  const std::size_t to = from + kWholeLine;
  const std::size_t begin = OffsetOf(from), end = OffsetOf(to);
  std::string out;
  out.reserve(end - begin + 6);
  if (from > 0) out += "…";
  out.append(text_, begin, end - begin);
  if (to < chars_) out += "…";
  return out;
}

}  // namespace rovlak::xml::detail
