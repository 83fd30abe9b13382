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

std::string Decode(std::string_view bytes) {
  if (text::IsUtf8Bom(bytes)) return text::ToUtf8(text::ToUtf16(bytes.substr(3)));  // invalid bytes: U+FFFD
  if (bytes.starts_with("\xFF\xFE")) return text::ToUtf8(Utf16Units(bytes.substr(2), false));
  if (bytes.starts_with("\xFE\xFF")) return text::ToUtf8(Utf16Units(bytes.substr(2), true));
  return text::FromCp1251(bytes);
}

std::string DecodeReportBytes(std::string_view bytes) {
  const std::string decoded = Decode(bytes);
  // Lines end at CR LF, CR or LF; every line, the last included, gets CR LF.
  std::string out;
  out.reserve(decoded.size() + decoded.size() / 16 + 2);
  std::size_t i = 0;
  const std::size_t n = decoded.size();
  while (i < n) {
    const std::size_t end = decoded.find_first_of("\r\n", i);
    if (end == std::string::npos) {
      out.append(decoded, i, n - i);
      out += "\r\n";
      break;
    }
    out.append(decoded, i, end - i);
    out += "\r\n";
    i = end + 1;
    if (decoded[end] == '\r' && i < n && decoded[i] == '\n') ++i;
  }
  return out;
}
}  // namespace

std::string LoadReportText(CheckContext& ctx, const std::string& FileName) {
  {
    xml::Document doc;
    if (!doc.LoadFile(FileName)) {
      const xml::ParseErrorRecord& e = doc.ParseError();
      AddError(ctx, e.line, e.linepos, "", FileName, "STRUC", "Ошибка " + std::to_string(e.errorCode), e.reason,
               e.srcText, "40");
    }
  }
  return EscapeAmp(DecodeReportBytes(os::ReadFileBytes(FileName)));
}

}  // namespace rovlak
