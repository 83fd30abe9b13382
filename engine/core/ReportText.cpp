/*
 * Turns the source bytes of a report into UTF-8 text with CR LF line ends and escaped ampersands,
 * and loads that text as a second document. A byte-order mark selects UTF-8 or UTF-16; without one
 * the bytes are read as Windows-1251, whatever the XML declaration says. Unmarked sources pass
 * through an Escaper piece by piece, marked ones are gathered whole first. The remaining functions
 * file parse errors once per file and tell which encoding a source declares or was read in.
 */
#include "engine/core/ReportText.h"

#include "engine/core/Context.h"
#include "engine/core/Registry.h"
#include "platform/os/os.h"
#include "platform/text/codepage.h"
#include "platform/text/text.h"
#include "platform/xml/reading.h"
#include "platform/xml/xml.h"

namespace rovlak {

namespace {
// What one input byte becomes in the text: UTF-8 bytes, or a line end or "&" handled apart.
struct ByteMap {
  char utf8[256][3];
  unsigned char length[256];
};

const ByteMap& Utf8Bytes() {
  static const ByteMap map = [] {
    ByteMap m{};
    for (int b = 0; b < 256; ++b) {
      m.utf8[b][0] = static_cast<char>(b);
      // Every byte stands for itself, so a multi-byte UTF-8 sequence passes through intact one
      // byte at a time.
      m.length[b] = 1;
    }
    return m;
  }();
  return map;
}

const ByteMap& Cp1251Bytes() {
  static const ByteMap map = [] {
    ByteMap m{};
    for (int b = 0; b < 256; ++b) {
      const std::string u = text::FromCp1251(std::string(1, static_cast<char>(b)));
      // One Windows-1251 byte takes up to three in UTF-8: 0xC0 becomes D0 90, and the euro sign
      // 0x88 becomes E2 82 AC.
      for (std::size_t i = 0; i < u.size() && i < 3; ++i) m.utf8[b][i] = u[i];
      m.length[b] = static_cast<unsigned char>(u.size());
    }
    return m;
  }();
  return map;
}

// Every line, the last included, ends in CR LF (text::LineEnds tells where lines end); every "&"
// becomes "&amp;". Reports run to tens of megabytes: a text is made a piece at a time where it can be.
class Escaper {
 public:
  explicit Escaper(const ByteMap& map) : map_(map) {}
  void Put(std::string_view in, std::string& out) {
    // A quarter is spare room for bytes that grow; a mostly Cyrillic text needs more, and the
    // string then grows by itself.
    out.reserve(out.size() + in.size() + in.size() / 4);
    for (const char c : in) {
      switch (ends_.Of(c)) {
        // CR writes the whole pair at once and an LF right after it writes nothing. As ends_ lives
        // across calls, a pair split between two pieces still gives one line end.
        case text::LineEnds::Byte::Cr:
        case text::LineEnds::Byte::Lf:
          out += "\r\n";
          break;
        case text::LineEnds::Byte::LfOfCrLf:
          break;
        case text::LineEnds::Byte::Text:
          if (c == '&') {
            out += "&amp;";
          } else {
            const auto b = static_cast<unsigned char>(c);
            out.append(map_.utf8[b], map_.length[b]);
          }
      }
    }
    if (!in.empty()) {
      any_ = true;
      last_ = in.back();
    }
  }
  void End(std::string& out) const {
    // To be called once, after the last Put: "a" gains a line end, "a\n" already has one, and
    // empty input stays empty.
    if (any_ && last_ != '\r' && last_ != '\n') out += "\r\n";
  }

 private:
  const ByteMap& map_;
  text::LineEnds ends_;
  bool any_ = false;
  char last_ = 0;  // the last byte put
};

std::string Normalise(std::string_view in, const ByteMap& map) {
  Escaper e(map);
  std::string out;
  e.Put(in, out);
  e.End(out);
  return out;
}

bool MarkedUnicode(std::string_view bytes) {
  return text::IsUtf8Bom(bytes) || bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

std::string ReportTextOf(std::string_view bytes) {
  // Invalid UTF-8 after a byte-order mark becomes U+FFFD.
  if (text::IsUtf8Bom(bytes)) return Normalise(text::ToUtf8(text::ToUtf16(bytes.substr(3))), Utf8Bytes());
  if (bytes.starts_with("\xFF\xFE")) return Normalise(text::FromUtf16Bytes(bytes.substr(2), false), Utf8Bytes());
  if (bytes.starts_with("\xFE\xFF")) return Normalise(text::FromUtf16Bytes(bytes.substr(2), true), Utf8Bytes());
  return Normalise(bytes, Cp1251Bytes());
}
}  // namespace

void AddReportTextParseFinding(CheckContext& ctx, const std::string& realPath, std::string_view shownName,
                               const xml::ParseErrorRecord& e) {
  if (!MarkParseErrorFiled(ctx, realPath)) return;
  // Input that is not XML at all gets an empty caption instead of an error number.
  AddError(ctx, e.line, e.linepos, "", shownName, "STRUC", e.notXml ? "" : "Ошибка " + std::to_string(e.errorCode),
           e.reason, e.srcText, "40");
}

bool MarkParseErrorFiled(CheckContext& ctx, const std::string& realPath) {
  return MarkFileChecked(ctx, realPath, "parse error filed");
}

std::string DeclaredEncoding(std::string_view head) {
  if (!head.starts_with("<?xml")) return {};
  const std::size_t end = head.find("?>");
  const std::size_t at = head.find("encoding");
  // The encoding must be named before the declaration closes, so the same word further on in the
  // document is not taken for it.
  if (end == std::string_view::npos || at == std::string_view::npos || at > end) return {};
  const std::size_t q = head.find_first_of("\"'", at);
  if (q == std::string_view::npos || q > end) return {};
  // Looks for the same kind of quote that opened the value, single or double.
  const std::size_t close = head.find(head[q], q + 1);
  if (close == std::string_view::npos || close > end) return {};
  return std::string(head.substr(q + 1, close - q - 1));
}

std::string ForeignEncoding(const xml::Document& parsed) {
  if (MarkedUnicode(parsed.SourceHead())) return {};
  const xml::ReadAs read = xml::SourceReading(parsed);
  if (read.cp1251) return {};
  // Both byte orders are reported under the one name UTF-16. An empty result means a marked source
  // or one read as Windows-1251.
  return read.encoding.starts_with("UTF-16") ? std::string("UTF-16") : read.encoding;
}

void LoadReportTextDocument(const xml::Document& parsed, xml::Document& out) {
  xml::SourcePieces pieces(parsed);
  std::string raw;
  // A marked source is converted in one go, since a piece could end in the middle of a character;
  // in Windows-1251 each byte is a whole character.
  if (MarkedUnicode(parsed.SourceHead())) {
    std::string bytes;
    while (pieces.Next(raw)) bytes += raw;
    out.LoadXml(ReportTextOf(bytes), xml::Whitespace::Keep, xml::Document::KeepSource::No);
    return;
  }
  Escaper escaper(Cp1251Bytes());
  bool ended = false;
  // After the last source piece, one more may follow with just the closing line end. If none is
  // due, the piece is empty and loading ends at once; the flag keeps a later call from reading the
  // source again.
  out.LoadXmlPieces([&](std::string& piece) {
    if (ended) return false;
    if (pieces.Next(raw)) {
      escaper.Put(raw, piece);
      return true;
    }
    ended = true;
    escaper.End(piece);
    return !piece.empty();
  });
}

}  // namespace rovlak
