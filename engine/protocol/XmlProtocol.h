// The XML protocol of a check call, built from ResultRegistry and PaymentSums.
#pragma once
#include <string>
#include <string_view>

namespace rovlak {

struct CheckContext;

// The protocol text (CR LF after every line) when Mode is exactly "XML"; otherwise empty. Reads the
// stores and changes nothing in them.
std::string WriteXmlProtocol(const CheckContext& ctx, std::string_view Mode);

// The escapes of both protocols. Each also writes "?" for a byte that is not part of valid UTF-8
// and for a character that XML cannot carry (control characters, U+FFFE, U+FFFF), so that a
// protocol stays well-formed whatever text a report or a parse error brought in.
// "<" and ">" escaped; "&" kept, since stored finding texts already carry "&amp;".
std::string TextEscape(std::string_view s);
// "&", "<" and ">" escaped: for values that were stored unescaped.
std::string NameEscape(std::string_view s);

}  // namespace rovlak
