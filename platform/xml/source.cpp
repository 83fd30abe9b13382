#include <iconv.h>
#include <libxml/encoding.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cerrno>
#include <unistd.h>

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

const char* const kFileChanged =
    "Файл изменился во время проверки: прочитанное из него при разборе больше не совпадает с ним";

OpenedFile::~OpenedFile() { ::close(fd_); }

void OpenedFile::Parsed(std::uint64_t offset, const char* bytes, std::size_t length) {
  // The parse reads whole blocks in order, so each read is blocks of its own.
  for (std::size_t at = 0; at < length; at += kBlock)
    hashes_.push_back(std::hash<std::string_view>{}(std::string_view(bytes + at, std::min(kBlock, length - at))));
  size_ = offset + length;
}

void OpenedFile::Block(std::size_t index, std::string& out) const {
  if (index == cachedIndex_) {
    out = cached_;
    return;
  }
  const std::uint64_t from = static_cast<std::uint64_t>(index) * kBlock;
  const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, size_ - from));
  out.resize(length);
  std::size_t got = 0;
  while (got < length) {
    const ssize_t n = ::pread(fd_, out.data() + got, length - got, static_cast<off_t>(from + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != length || std::hash<std::string_view>{}(out) != hashes_[index]) throw Error(kFileChanged);
  cachedIndex_ = index;
  cached_ = out;
}

void OpenedFile::Read(std::uint64_t from, std::uint64_t to, std::string& out) const {
  out.clear();
  to = std::min(to, size_);
  if (from >= to) return;
  out.reserve(static_cast<std::size_t>(to - from));
  std::string block;
  for (std::size_t i = static_cast<std::size_t>(from / kBlock); static_cast<std::uint64_t>(i) * kBlock < to; ++i) {
    Block(i, block);
    const std::uint64_t start = static_cast<std::uint64_t>(i) * kBlock;
    const std::size_t a = static_cast<std::size_t>(std::max(from, start) - start);
    const std::size_t b = static_cast<std::size_t>(std::min<std::uint64_t>(to, start + block.size()) - start);
    out.append(block, a, b - a);
  }
}

SourceText SourceText::OfFile(std::shared_ptr<const OpenedFile> file, std::string_view head) {
  SourceText s;
  s.file_ = std::move(file);
  s.encoding_ = DetectEncoding(head);
  return s;
}

namespace {

// A file source's index keeps where every kStride-th line starts: a line is found from the mark before
// it, and the index of a report of millions of lines stays small.
constexpr std::size_t kStride = 64;
constexpr std::size_t kPiece = 1 << 20;

}  // namespace

// The marks of a file source, found in one pass over the file in pieces; the final entry is the
// number of lines.
void SourceText::IndexFile() const {
  starts_.push_back(0);
  std::size_t lines = 1;
  std::string piece;
  bool pendingCr = false;  // a CR ended the previous piece
  const std::uint64_t size = file_->Size();
  auto lineAt = [&](std::uint64_t offset) {
    if (lines++ % kStride == 0) starts_.push_back(static_cast<std::size_t>(offset));
  };
  for (std::uint64_t offset = 0; offset < size; offset += piece.size()) {
    file_->Read(offset, offset + kPiece, piece);
    const std::size_t n = piece.size();
    for (std::size_t i = 0; i < n; ++i) {
      const char c = piece[i];
      if (pendingCr) {
        pendingCr = false;
        if (c != '\n') lineAt(offset + i);
      }
      if (c == '\n') lineAt(offset + i + 1);
      else if (c == '\r') pendingCr = true;
    }
  }
  if (pendingCr) lineAt(size);
  starts_.push_back(lines);
}

bool SourceText::LineText(int line, std::string& out) const {
  out.clear();
  if (line <= 0) return false;
  const bool wide = StartsWith(encoding_, "UTF-16");
  if (file_ && wide && bytes_.empty()) file_->Read(0, file_->Size(), bytes_);
  if (file_ && !wide) {
    if (starts_.empty()) IndexFile();
    if (static_cast<std::size_t>(line) > starts_.back()) return false;
    // From the mark before the line, past the line ends before it, to the line's own end.
    std::uint64_t at = starts_[(static_cast<std::size_t>(line) - 1) / kStride];
    std::size_t ends = (static_cast<std::size_t>(line) - 1) % kStride;
    std::string piece, text;
    bool inLine = ends == 0, pendingCr = false;
    for (; at < file_->Size(); at += piece.size()) {
      file_->Read(at, at + OpenedFile::kBlock, piece);
      std::size_t i = 0;
      while (!inLine && i < piece.size()) {
        const char c = piece[i];
        if (pendingCr) {
          pendingCr = false;
          if (c != '\n' && --ends == 0) {
            inLine = true;
            break;
          }
        }
        ++i;
        if (c == '\n' && --ends == 0) inLine = true;
        else if (c == '\r') pendingCr = true;
      }
      if (!inLine) continue;
      const std::size_t end = piece.find_first_of("\r\n", i);
      text.append(piece, i, end == std::string::npos ? std::string::npos : end - i);
      if (end != std::string::npos) break;
    }
    std::size_t begin = 0;
    if (line == 1 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) begin = 3;
    out = ToUtf8(std::string_view(text).substr(begin), encoding_);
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

std::size_t LineQuotes::OffsetOf(std::size_t character) const {
  if (character >= chars_) return text_.size();
  const std::size_t mark = marks_[character / kMark];
  return mark + text::OffsetOfChar(std::string_view(text_).substr(mark), character % kMark);
}

std::string LineQuotes::Quote(int line, int column) {
  if (line != line_) {
    line_ = line;
    marks_.clear();
    source_.LineText(line, text_);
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
