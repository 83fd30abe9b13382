// The library's version and version date, as the exports return them and the protocol prints them.
#pragma once

namespace rovlak {
inline constexpr const char* kLibraryVersion = "1.1.21";
inline constexpr const char* kLibraryVersionDate = "06.07.2015";
}  // namespace rovlak
