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

// An SZV-6-3 pack with its ADV-6-4 inventory, FileName its bare name: its documents against the
// inventory and their rows, their payments added to PaymentSums. It keeps no pack-file record.
void CheckSzv63Pack(CheckContext& ctx, std::string_view FileName, LoadedFile& Pack);

// The ADV-6-2 inventory at FileName (its full path; shown in upper case), with every pack file its
// lines name in its folder; true when the inventory passed its schema. Without WithInventory,
// File is a lone SZV-6 pack: the check of each SZV-6 root it holds runs, and the result is false.
bool CheckAdv62Inventory(CheckContext& ctx, std::string_view FileName, LoadedFile& File, bool WithInventory);

// Whether the ADV-6-2 inventory File, once run, may run the SZV-6-1/SZV-6-2 check on a pack it
// lists: a pack of initial data of a year before 2013, or a corrective pack. It finds its packs by
// name anywhere in its folder, so the packs a package's mask gathered do not tell.
bool InventoryMayRunSzv61(LoadedFile& File);

// An SPV-2 register with its inventory, a report of its own: PackageFacts is re-created and holds
// the register's pack-file record under FileName afterwards.
void CheckSpv2Pack(CheckContext& ctx, std::string_view Title, std::string_view FileName, LoadedFile& Pack);

// An SZV-4 batch: every file of the report's folder that belongs to the report's batch by its name
// (the report included), each SZV-4-1 and SZV-4-2 pack and payment statement in it validated and
// checked; SUMMARY/FOLDER, FNAME, DOCTYPE and DOCCOUNT describe the batch. FileName is the report's
// path as findings show it; Report is the report as the driver loaded it.
void CheckSzv4Batch(CheckContext& ctx, std::string_view FileName, LoadedFile& Report);

}  // namespace rovlak
