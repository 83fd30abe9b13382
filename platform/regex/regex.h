// Regular-expression search over UTF-8 text.
#pragma once
#include <string_view>

namespace rovlak::regex {

// True when the pattern matches anywhere in the text (a search, not a whole-text match).
// Throws std::runtime_error with the engine's message when the pattern is invalid.
bool ExecRegExpr(std::string_view pattern, std::string_view text);

}  // namespace rovlak::regex
