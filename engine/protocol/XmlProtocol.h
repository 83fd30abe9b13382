// The XML protocol of a check call, built from ResultRegistry and PaymentSums.
#pragma once
#include <string>
#include <string_view>

namespace rovlak {

struct CheckContext;

// The protocol text (CR LF after every line) when Mode is exactly "XML"; otherwise empty.
std::string WriteXmlProtocol(const CheckContext& ctx, std::string_view Mode);

// "<" and ">" escaped; "&" kept, since stored finding texts already carry "&amp;".
std::string TextEscape(std::string_view s);
// "&", "<" and ">" escaped: for values that were stored unescaped.
std::string NameEscape(std::string_view s);

}  // namespace rovlak
