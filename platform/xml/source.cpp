#include <libxml/encoding.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cerrno>
#include <sys/stat.h>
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

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// UTF-8 to windows-1251 for the serialisers, by the text layer's table. A character the code page
// lacks stops the chunk with -2 in front of it; the serialiser then writes it as a character
// reference.
int Utf8ToCp1251(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) {
  if (out == nullptr || outlen == nullptr || inlen == nullptr) return -1;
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
      const int byte = text::Cp1251Byte(c);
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

// Whether bytes declared windows-1251 are UTF-8 instead: every byte above ASCII in them belongs to a
// well-formed sequence (the last may be cut where `bytes` ends), and there is one. windows-1251 text
// almost never is: a Cyrillic letter there is one byte, and two in a row are never a sequence.
bool ReadsAsUtf8(std::string_view bytes) {
  bool any = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) continue;
    const std::size_t len = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (len == 0) return false;
    if (i + len > bytes.size()) return any;  // cut by the end of the head
    const std::string_view sequence = bytes.substr(i, len);
    if (text::Length(sequence) != 1) return false;
    any = true;
    i += len - 1;
  }
  return any;
}

}  // namespace

Reading ReadingOf(std::string_view head) {
  Reading r;
  if (StartsWith(head, "\xEF\xBB\xBF")) return {Reading::Kind::Utf8, nullptr, 3, "UTF-8"};
  if (StartsWith(head, "\xFF\xFE")) return {Reading::Kind::Utf16Le, nullptr, 2, "UTF-16LE"};
  if (StartsWith(head, "\xFE\xFF")) return {Reading::Kind::Utf16Be, nullptr, 2, "UTF-16BE"};
  if (StartsWith(head, std::string_view("<\0?\0", 4))) return {Reading::Kind::Utf16Le, nullptr, 0, "UTF-16LE"};
  if (StartsWith(head, std::string_view("\0<\0?", 4))) return {Reading::Kind::Utf16Be, nullptr, 0, "UTF-16BE"};
  r.name = "UTF-8";
  if (!StartsWith(head, "<?xml")) return r;
  const std::string_view decl = head.substr(0, head.find("?>"));
  auto at = decl.find("encoding");
  if (at == std::string_view::npos) return r;
  at = decl.find_first_of("\"'", at);
  if (at == std::string_view::npos) return r;
  const auto end = decl.find(decl[at], at + 1);
  if (end == std::string_view::npos) return r;
  const std::string declared(decl.substr(at + 1, end - at - 1));
  std::string upper;
  for (char c : declared)
    if (c != '-' && c != '_') upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A Unicode name over bytes without UTF-16's zeros reads as the bytes are.
  if (upper == "UTF8" || upper.starts_with("UTF16") || upper == "UCS2") return r;
  r.name = declared;
  r.page = text::CodePageNamed(declared);
  r.kind = r.page != nullptr ? Reading::Kind::CodePage : Reading::Kind::Unknown;
  if (r.page == &text::Cp1251Page() && ReadsAsUtf8(head)) return {Reading::Kind::Utf8, nullptr, 0, "UTF-8"};
  return r;
}

std::string Decode(std::string_view bytes, const Reading& reading) {
  switch (reading.kind) {
    case Reading::Kind::Utf16Le:
    case Reading::Kind::Utf16Be:
      return text::FromUtf16Bytes(bytes, reading.kind == Reading::Kind::Utf16Be);
    case Reading::Kind::CodePage:
      return text::FromCodePage(bytes, *reading.page);
    case Reading::Kind::Utf8:
    case Reading::Kind::Unknown:
      break;
  }
  return std::string(bytes);
}

const xmlCharEncodingHandler& Cp1251Writer() {
  // Handed to a serialiser, never registered: libxml2's converters by name, the system's, and those a
  // host registered stay as they are.
  static xmlCharEncodingHandler writer = [] {
    xmlCharEncodingHandler h{};
    h.name = const_cast<char*>("WINDOWS-1251");
    h.output = Utf8ToCp1251;
    return h;
  }();
  return writer;
}

bool IsCp1251Name(const std::string& enc) { return text::CodePageNamed(enc) == &text::Cp1251Page(); }

SourceText::SourceText(std::string utf8) : bytes_(std::move(utf8)) {}

OpenedFile::~OpenedFile() { ::close(fd_); }

void OpenedFile::Parsed(std::uint64_t offset, const char* bytes, std::size_t length) {
  // The parse reads whole blocks in order, so each read is blocks of its own.
  for (std::size_t at = 0; at < length; at += kBlock)
    hashes_.push_back(std::hash<std::string_view>{}(std::string_view(bytes + at, std::min(kBlock, length - at))));
  size_ = offset + length;
}

bool OpenedFile::ReadBlock(std::size_t index, std::string& out) const {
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
  return got == length && std::hash<std::string_view>{}(out) == hashes_[index];
}

void OpenedFile::Block(std::size_t index, std::string& out) const {
  if (index == cachedIndex_) {
    out = cached_;
    return;
  }
  if (!ReadBlock(index, out)) throw FileChanged();
  cachedIndex_ = index;
  cached_ = out;
}

bool OpenedFile::Unchanged() const {
  // The size first: what was added or cut shows there without a read. A byte past the end parsed
  // tells what the size would not when the file grew back to it.
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != size_) return false;
  char after = 0;
  ssize_t n;
  while ((n = ::pread(fd_, &after, 1, static_cast<off_t>(size_))) < 0 && errno == EINTR) {
  }
  if (n != 0) return false;
  std::string block;
  for (std::size_t i = 0; i < hashes_.size(); ++i)
    if (!ReadBlock(i, block)) return false;
  return true;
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

SourceText SourceText::OfFile(std::shared_ptr<const OpenedFile> file, Reading reading) {
  SourceText s;
  s.file_ = std::move(file);
  s.reading_ = std::move(reading);
  return s;
}

namespace {

// The walk is marked every so many bytes (a power of two): a place is found from the mark before it.
constexpr std::uint64_t kMarkBytes = 4096;
constexpr std::uint64_t kPiece = 1 << 20;

}  // namespace

bool SourceText::Wide() const {
  return reading_.kind == Reading::Kind::Utf16Le || reading_.kind == Reading::Kind::Utf16Be;
}

bool SourceText::CountsUtf8() const { return !file_ || Wide() || reading_.kind == Reading::Kind::Utf8; }

std::uint64_t SourceText::Size() const {
  if (file_ && Wide() && bytes_.empty()) file_->Read(0, file_->Size(), bytes_);
  if (Wide() && decoded_.empty() && !bytes_.empty()) {
    decoded_ = Decode(std::string_view(bytes_).substr(std::min(reading_.mark, bytes_.size())), reading_);
  }
  if (Wide()) return decoded_.size();
  return file_ ? file_->Size() : bytes_.size();
}

void SourceText::Read(std::uint64_t from, std::uint64_t to, std::string& out) const {
  if (file_ && !Wide()) return file_->Read(from, to, out);
  const std::string& text = Wide() ? decoded_ : bytes_;
  from = std::min<std::uint64_t>(from, text.size());
  out.assign(text, static_cast<std::size_t>(from), static_cast<std::size_t>(std::min<std::uint64_t>(to, text.size()) - from));
}

template <class Stop>
bool SourceText::Step(Walk& w, std::string_view bytes, Stop&& stop) const {
  text::LineEnds ends;
  ends.SetAfterCr(w.afterCr);
  const bool utf8 = CountsUtf8();
  for (const char c : bytes) {
    const text::LineEnds::Byte kind = ends.Of(c);
    if (stop(w, c, kind)) return true;
    if (w.afterLineEnd && kind != text::LineEnds::Byte::LfOfCrLf) {
      w.seenStart = w.offset;
      w.seenColumn = 0;
      ++w.seenLine;
    }
    w.afterLineEnd = kind != text::LineEnds::Byte::Text;
    w.afterCr = kind == text::LineEnds::Byte::Cr;
    const bool starts = !utf8 || (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (kind == text::LineEnds::Byte::Lf || kind == text::LineEnds::Byte::LfOfCrLf) {
      ++w.line;
      w.column = 0;
    } else if (starts) {
      ++w.column;  // a lone CR is a character of the parser's line; a CR of a CR LF is not, the LF resets it
      if (kind == text::LineEnds::Byte::Text) ++w.seenColumn;
    }
    ++w.offset;
  }
  return false;
}

// The marks, found in one pass over the text in pieces.
void SourceText::Index() const {
  Walk w;
  const std::uint64_t size = Size();
  std::string piece;
  Read(0, std::min<std::uint64_t>(3, size), piece);
  // The parser does not count a UTF-8 byte-order mark.
  if (!Wide() && piece == "\xEF\xBB\xBF") w.offset = w.seenStart = 3;
  marks_.push_back(w);
  const auto mark = [this](const Walk& at, char, text::LineEnds::Byte) {
    if ((at.offset & (kMarkBytes - 1)) == 0 && at.offset != marks_.back().offset) marks_.push_back(at);
    return false;
  };
  while (w.offset < size) {
    Read(w.offset, w.offset + kPiece, piece);
    if (piece.empty()) break;
    Step(w, piece, mark);
  }
}

bool SourceText::Locate(int line, int column, Seen& seen) const {
  if (line <= 0) return false;
  if (marks_.empty()) Index();
  const std::uint64_t target = column > 0 ? static_cast<std::uint64_t>(column) - 1 : 0;
  // The last mark before the place (a mark may stand inside a character).
  const auto next = std::lower_bound(marks_.begin(), marks_.end(), std::make_pair(line, target),
                                     [](const Walk& m, const std::pair<int, std::uint64_t>& p) {
                                       return m.line < p.first || (m.line == p.first && m.column < p.second);
                                     });
  Walk w = *(next == marks_.begin() ? next : next - 1);
  const bool utf8 = CountsUtf8();
  const std::uint64_t size = Size();
  std::string piece;
  bool found = false;
  bool inCrLf = false;  // stopped at the LF of a CR LF: the place is its CR
  // Before the first byte of the character at the column, or the line end that comes first.
  const auto place = [&](const Walk& at, char c, text::LineEnds::Byte kind) {
    if (at.line > line) return true;
    if (at.line < line) return false;
    inCrLf = kind == text::LineEnds::Byte::LfOfCrLf;
    if (kind == text::LineEnds::Byte::Lf || inCrLf) return true;
    return at.column >= target && (!utf8 || (static_cast<unsigned char>(c) & 0xC0) != 0x80);
  };
  while (!found && w.offset < size) {
    Read(w.offset, w.offset + kMarkBytes, piece);
    if (piece.empty()) break;
    found = Step(w, piece, place);
  }
  if (w.line != line) return false;
  // The line a reader sees began at seenStart, unless the place follows its line end at once (the
  // LF of a CR LF belongs to the line before).
  if (w.afterLineEnd && !inCrLf) {
    w.seenStart = w.offset;
    w.seenColumn = 0;
    ++w.seenLine;
  }
  seen.begin = w.seenStart;
  seen.charsBefore = w.seenColumn;
  // The characters of the parser's line before the reader's: lone CRs and the lines they end.
  const std::int64_t before = static_cast<std::int64_t>(w.column) - static_cast<std::int64_t>(w.seenColumn);
  seen.reader = {w.seenLine, column > 0 ? static_cast<int>(std::max<std::int64_t>(1, column - before)) : column};
  return true;
}

std::string SourceText::LineFrom(std::uint64_t begin) const {
  std::string line, piece;
  for (std::uint64_t at = begin, size = Size(); at < size; at += piece.size()) {
    Read(at, at + OpenedFile::kBlock, piece);
    if (piece.empty()) break;
    const std::size_t end = piece.find_first_of("\r\n");
    line.append(piece, 0, end);
    if (end != std::string::npos) break;
  }
  return Wide() || !file_ ? line : Decode(line, reading_);
}

std::string SourceText::Line(Place& place) const { return LineQuotes(*this).Quote(place); }

std::size_t LineQuotes::OffsetOf(std::size_t character) const {
  if (character >= chars_) return text_.size();
  const std::size_t mark = marks_[character / kMark];
  return mark + text::OffsetOfChar(std::string_view(text_).substr(mark), character % kMark);
}

void LineQuotes::ToReader(Place& place) const {
  SourceText::Seen seen;
  if (source_.Locate(place.line, place.column, seen)) place = seen.reader;
}

std::string LineQuotes::Quote(Place& place) {
  SourceText::Seen seen;
  if (!source_.Locate(place.line, place.column, seen)) {
    held_ = false;
    return {};
  }
  place = seen.reader;
  if (!held_ || seen.begin != begin_) {
    held_ = true;
    begin_ = seen.begin;
    marks_.clear();
    text_ = source_.LineFrom(seen.begin);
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
  const std::size_t at = static_cast<std::size_t>(seen.charsBefore);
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

namespace rovlak::xml {

const char* FileChangedMessage() {
  return "Файл изменился во время проверки: прочитанное из него при разборе больше не совпадает с ним";
}

FileChanged::FileChanged() : Error(FileChangedMessage()) {}

}  // namespace rovlak::xml
