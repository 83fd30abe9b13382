// The five functions exported by libRovlak.so. Strings go in as zero-terminated UTF-16 and come
// back as Bstr values (platform/bstr.h) that the caller frees with BstrFree.
#pragma once
#include <cstdint>
#include "platform/bstr.h"

#if defined(ROVLAK_BUILDING_LIBRARY)
#define ROVLAK_API __attribute__((visibility("default")))
#else
#define ROVLAK_API
#endif

// A call that writes protocol files leaves all of them or, when it fails, none: CheckFile's 1 and
// CheckFile3's empty path mean that nothing the call wrote is left.
extern "C" {
// 0 when the cycle ran to its end, 1 when an exception ended it.
ROVLAK_API std::int32_t CheckFile(const char16_t* FileName, const char16_t* Folder, const char16_t* Mode,
                                  std::int32_t CutFlag);
ROVLAK_API void CheckFile2(Bstr* Result, const char16_t* FileName, const char16_t* Mode, std::int32_t SummaryOnly);
ROVLAK_API void GetVers(Bstr* Version);
ROVLAK_API void GetVersdat(Bstr* VersionDate);
ROVLAK_API void CheckFile3(Bstr* Result, const char16_t* FileName, const char16_t* Folder, const char16_t* Mode,
                           std::int32_t CutFlag);
}
