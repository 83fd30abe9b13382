#include <iconv.h>

#include <cctype>
#include <cerrno>

#include "platform/text/text.h"
#include "platform/xml/internal.h"

namespace rovlak::xml::detail {

namespace {

constexpr std::size_t kMaxLineChars = 1000;

bool IsUtf8Name(const std::string& enc) {
  std::string n;
  for (char c : enc) {
    if (c != '-' && c != '_') n += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return n == "UTF8";
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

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

std::string ToUtf8(std::string_view bytes, const std::string& encoding) {
  if (IsUtf8Name(encoding) || bytes.empty()) return std::string(bytes);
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

std::string SourceText::Line(int line, int column) const {
  if (line <= 0 || bytes_.empty()) return {};
  const bool wide = StartsWith(encoding_, "UTF-16");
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
  if (static_cast<std::size_t>(line) > starts_.size()) return {};
  std::size_t begin = starts_[static_cast<std::size_t>(line) - 1];
  std::size_t end = static_cast<std::size_t>(line) < starts_.size() ? starts_[static_cast<std::size_t>(line)]
                                                                     : text.size();
  while (end > begin && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
  if (line == 1 && text.compare(begin, 3, "\xEF\xBB\xBF") == 0) begin += 3;
  std::string out = wide ? text.substr(begin, end - begin) : ToUtf8(std::string_view(text).substr(begin, end - begin), encoding_);
  if (text::Length(out) > kMaxLineChars) {
    const std::ptrdiff_t from = column > static_cast<int>(kMaxLineChars / 2) ? column - static_cast<int>(kMaxLineChars / 2) : 1;
    out = text::Copy(out, from, static_cast<std::ptrdiff_t>(kMaxLineChars));
  }
  return out;
}

}  // namespace rovlak::xml::detail
