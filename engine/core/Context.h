// The state of one check call. The exported function creates it and hands it to the driver and
// to every checker; nothing of a call lives in globals.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "collection/MultiArray.h"

namespace rovlak {

class TfmDM;
class LoadedFile;
namespace xml {
class SchemaCache;
struct FileDoor;
}
namespace db {
class VerdictFiles;
}
namespace ini {
class IniFile;
}

struct CheckContext {
  CheckContext();
  ~CheckContext();
  CheckContext(const CheckContext&) = delete;
  CheckContext& operator=(const CheckContext&) = delete;

  // Keyed stores, all present and empty from construction on. Each is replaced by a fresh tree
  // where the checks say so; Section6Totals alone is emptied in place.
  MultiArrayPtr ResultRegistry;
  MultiArrayPtr PackageFacts;
  MultiArrayPtr PaymentSums;
  MultiArrayPtr AddressCache;
  MultiArrayPtr ListPositionCache;  // list numbers of special-conditions positions looked up
  MultiArrayPtr HolidayCalendar;
  MultiArrayPtr Section6Totals;
  MultiArrayPtr PersonContributions;
  MultiArrayPtr PersonEarningsByYear;
  MultiArrayPtr RateTable;
  MultiArrayPtr ReportValues;
  MultiArrayPtr InsurancePeriodFlags;

  // Whether a step after the SZV-6-3 packs reads what they leave of each person (the SZV-6-1/2
  // check and the per-person rule do): without such a step a pack keeps of a person only what its
  // own rules read.
  bool PersonPaymentsRead = true;

  std::string ReportRootPath;
  std::string CurrentTariffCode;
  std::string PackNumberMain = "00000";
  std::string PackNumberSubdivision = "00000";
  bool HasOtherTariffs = false;

  // File names of a package, compared without regard to case.
  std::vector<std::string> NamedPackageFiles;
  std::vector<std::string> FolderPackageFiles;
  // The files those names found: by real path, and by device and inode (0 where unknown).
  struct FoundFile {
    std::string realPath;
    std::uint64_t device = 0, inode = 0;
  };
  std::vector<FoundFile> FoundPackageFiles;

  // Files that a pack or package check has run in this call, by real path and by check: a file
  // that a calculation or an inventory names twice is checked once.
  std::set<std::pair<std::string, std::string>> CheckedFiles;

  // The files of the call parsed and held meanwhile, by real path: a step that reads one of them
  // again is lent its tree instead of parsing the file a second time (LoadedFile.h).
  std::map<std::string, LoadedFile*, std::less<>> ParsedFiles;

  // Folder of the library (with its trailing "/"): schemas, stylesheet, settings, database.
  std::string AppDir;

  // Reference-data module of the call; null outside a check call.
  TfmDM* fmDM = nullptr;

  // Compiled schemas, reused for the whole call.
  std::unique_ptr<xml::SchemaCache> Schemas;

  // The files that decide the call's verdict, each schema judged before the call reads or uses it;
  // null outside a check call of the exports.
  db::VerdictFiles* Verdict = nullptr;

  // Check.ini where no module of the call's folder holds it (Settings): read once, when first asked,
  // for the folder it was read from (SettingsReadFor).
  mutable std::unique_ptr<ini::IniFile> SettingsRead;
  mutable std::string SettingsReadFor;
};

// Records that `check` runs on the file at `realPath`; false when it has already run on it in this
// call (the caller then files nothing and adds nothing for it).
bool MarkFileChecked(CheckContext& ctx, const std::string& realPath, std::string_view check);

// The door to the files of the application folder that decide a verdict (schemas, the stylesheet):
// the call's walk (ctx.Verdict) judges each as it looks at it and opens it as its last step, and the
// call is refused once it refuses one; outside a call, a walk of its own for each (db::OpenVerdictFile).
// A link there is followed where that walk trusts where it leads, never by the rule of a report's folder.
xml::FileDoor VerdictDoor(const CheckContext& ctx);
// The call's compiled schemas, looked at and read through that door.
std::unique_ptr<xml::SchemaCache> NewSchemaCache(const CheckContext& ctx);
// Whether the schema `path` of the application folder is there to validate against, as that door
// finds it (a refused one fails the call).
bool SchemaThere(const CheckContext& ctx, const std::string& path);

// Check.ini as the call's module read it once through the call's walk, or, where no module of the
// call's folder is at hand, as it was when this asked first: read once a call either way.
const ini::IniFile& Settings(const CheckContext& ctx);

// Replaces a store with a fresh empty tree.
inline void Recreate(MultiArrayPtr& store) { store = NewMultiArray(); }

}  // namespace rovlak
