#include "engine/core/ReportText.h"

#include "engine/core/Context.h"
#include "engine/core/Registry.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak {

namespace {
std::u16string Utf16Units(std::string_view bytes, bool bigEndian) {
  std::u16string units(bytes.size() / 2, u'\0');  // an odd last byte is dropped
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    units[i] = static_cast<char16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
  }
  return units;
}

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
      for (std::size_t i = 0; i < u.size() && i < 3; ++i) m.utf8[b][i] = u[i];
      m.length[b] = static_cast<unsigned char>(u.size());
    }
    return m;
  }();
  return map;
}

// Lines end at CR LF, CR or LF, and every line, the last included, gets CR LF; every "&" becomes
// "&amp;". Reports run to tens of megabytes: one pass measures, one writes, and nothing else is
// copied.
std::string Normalise(std::string_view in, const ByteMap& map) {
  const std::size_t n = in.size();
  auto walk = [&](auto&& put) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto b = static_cast<unsigned char>(in[i]);
      if (b == '\r' || b == '\n') {
        put("\r\n", 2);
        if (b == '\r' && i + 1 < n && in[i + 1] == '\n') ++i;
      } else if (b == '&') {
        put("&amp;", 5);
      } else {
        put(map.utf8[b], map.length[b]);
      }
    }
    if (n > 0 && in[n - 1] != '\r' && in[n - 1] != '\n') put("\r\n", 2);
  };
  std::size_t size = 0;
  walk([&](const char*, std::size_t len) { size += len; });
  std::string out(size, '\0');
  char* p = out.data();
  walk([&](const char* s, std::size_t len) {
    for (std::size_t k = 0; k < len; ++k) *p++ = s[k];
  });
  return out;
}

std::string ReportTextOf(std::string_view bytes) {
  // Invalid UTF-8 after a byte-order mark becomes U+FFFD.
  if (text::IsUtf8Bom(bytes)) return Normalise(text::ToUtf8(text::ToUtf16(bytes.substr(3))), Utf8Bytes());
  if (bytes.starts_with("\xFF\xFE")) return Normalise(text::ToUtf8(Utf16Units(bytes.substr(2), false)), Utf8Bytes());
  if (bytes.starts_with("\xFE\xFF")) return Normalise(text::ToUtf8(Utf16Units(bytes.substr(2), true)), Utf8Bytes());
  return Normalise(bytes, Cp1251Bytes());
}
}  // namespace

std::string LoadReportText(CheckContext& ctx, const std::string& FileName) {
  {
    xml::Document doc;
    if (!doc.LoadFile(FileName)) AddReportTextParseFinding(ctx, FileName, FileName, doc.ParseError());
  }
  return ReadReportText(FileName);
}

void AddReportTextParseFinding(CheckContext& ctx, const std::string& realPath, std::string_view shownName,
                               const xml::ParseErrorRecord& e) {
  if (!MarkParseErrorFiled(ctx, realPath)) return;
  AddError(ctx, e.line, e.linepos, "", shownName, "STRUC", "Ошибка " + std::to_string(e.errorCode), e.reason,
           e.srcText, "40");
}

bool MarkParseErrorFiled(CheckContext& ctx, const std::string& realPath) {
  return MarkFileChecked(ctx, realPath, "parse error filed");
}

std::string ReadReportText(const std::string& FileName) {
  return ReportTextOf(os::ReadFileBytes(FileName, xml::kMaxFileBytes));
}

std::string ReportTextOfBytes(std::string_view bytes) { return ReportTextOf(bytes); }

}  // namespace rovlak
