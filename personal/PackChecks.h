// The pack checks of personal accounting. Each takes a pack its caller has loaded (see
// engine/core/LoadedFile.h) and never opens a file by FileName: FileName
// is the key of the pack's record in PackageFacts and the file name of every finding, exactly as
// the caller passes it. A file already run through the same check in this call is skipped.
#pragma once
#include <string_view>

namespace rovlak {

struct CheckContext;
class LoadedFile;

// An SZV-6-1, SZV-6-2 or SPV-1 pack with its ADV-6-3 inventory.
void CheckSzv61Pack(CheckContext& ctx, std::string_view Title, std::string_view FileName, LoadedFile& Pack);

// An SZV-6-4 pack with its ADV-6-5 inventory.
void CheckSzv64Pack(CheckContext& ctx, std::string_view Title, std::string_view FileName, LoadedFile& Pack);

// A section-6 pack of a 2014 or 2015 contribution calculation; the calculation checkers call it
// with PackageFacts["РСВ"] set. The 6.6 rule of an initial person finds only the corrections that
// packs checked before it indexed: run the corrective packs (list 2.5.2 of the calculation) before
// the initial ones (list 2.5.1).
void CheckSection6Pack(CheckContext& ctx, std::string_view Title, std::string_view FileName, LoadedFile& Pack);

}  // namespace rovlak
