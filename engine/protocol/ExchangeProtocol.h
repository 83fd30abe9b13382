// The check protocol in the fund's exchange format.
#pragma once
#include <string>
#include <string_view>

namespace rovlak {

struct CheckContext;

// When Mode is exactly "XML": makes a new identifier, stores it under "SUMMARY"/"GUID" and returns
// the protocol text (CR LF after every line). Any other Mode returns empty and stores nothing.
std::string WriteExchangeProtocol(CheckContext& ctx, std::string_view Mode);

}  // namespace rovlak
