// The encodings a report's bytes are read in, by the library's own tables: nothing of the process's
// environment (ICU_DATA, GCONV_PATH) decides what a byte of a report is.
#pragma once
#include <array>
#include <string>
#include <string_view>

namespace rovlak::text {

// A single-byte code page: the characters of the bytes 0x80 to 0xFF (below them ASCII), U+FFFD where
// it has none.
using CodePage = std::array<char16_t, 128>;
const CodePage& Cp1251Page();
// The code page of that name, letter case, "-" and "_" aside: windows-1251, KOI8-R, KOI8-U, IBM866,
// ISO-8859-5, windows-1252, ISO-8859-1, US-ASCII and their usual other names; null for any other.
const CodePage* CodePageNamed(std::string_view name);
std::string FromCodePage(std::string_view bytes, const CodePage& page);
// UTF-16 without its byte-order mark as UTF-8: an odd last byte is dropped, an unpaired surrogate
// becomes U+FFFD.
std::string FromUtf16Bytes(std::string_view bytes, bool bigEndian);
void AppendUtf8(std::string& out, char32_t c);

}  // namespace rovlak::text
