// Sorting report files into a destination tree by kind, period and registration number.
#pragma once
#include <functional>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/core/report_files.h"
#include "platform/os/os.h"

namespace rovlak {

class CheckLibrary;
namespace xml {
struct TextQuery;
struct FirstTexts;
}  // namespace xml

struct SortValues {
  std::string kind, year, quarter, regNum;
};

// Folder of a report that matches no known root.
inline constexpr std::string_view kUnsortedKind = "UNSORTED";
// Folder of a report file that does not parse.
inline constexpr std::string_view kUnparsedKind = "UNPARSED";

// first(xpath): the text of the first node the path selects, nullopt when it selects none.
using FirstNodeText = std::function<std::optional<std::string>(const std::string& xpath)>;

// Runs every root test in order; a later matching root overrides an earlier one. A year, quarter
// or registration number that could lead a path out of its folder sorts the report as unsorted.
SortValues ClassifyReport(const FirstNodeText& first);

// The most of a value read from a report that the sorter keeps, in bytes: two of them make one
// folder name ("quarter_year") and a number in brackets goes beside, within the 255 bytes of a name.
// A report with a longer value is sorted as unsorted, with the reason.
inline constexpr std::size_t kLongestSortValue = 100;

// What names the folder of one report file.
struct SortRead {
  enum class Outcome { Read, NotParsed, Unreadable, Stopped };
  Outcome outcome = Outcome::Unreadable;
  SortValues values;   // of a report read; kind kUnparsedKind for one that does not parse
  // Why an unreadable file could not be read, or why a report read is sorted as unsorted where that
  // is worth a word (a value too long); in words for the user.
  std::string reason;
};

// Reads a file from start to end at a few paths without building its tree (xml::ReadFirstTexts, or
// the same reached through the library).
using TextsReader = std::function<xml::FirstTexts(const std::string& file, const std::vector<xml::TextQuery>& queries,
                                                  const std::function<bool()>& stop)>;

// Reads a report file for what names its folder, without building its tree: the memory taken does
// not grow with the report. The only reading of a report's content outside the library; the program
// reaches it through CheckLibrary::ReadSortValues. `stop` is asked between pieces of the file.
SortRead SortValuesOfFile(const std::string& file, const std::function<bool()>& stop, const TextsReader& readTexts);
// The same with this process's own XML layer (a window or a test whose sorter has no library).
SortRead ReadSortValuesHere(const std::string& file, const std::function<bool()>& stop);

// destination/kind[/quarter_year | /year][/regNum]
std::string DestinationFolder(const std::string& destination, const SortValues& values);

// True when sorting sub-folders of source would write into the tree being walked.
bool DestinationInsideSource(const std::string& source, const std::string& destination);

// A report file that was not sorted, or was sorted as unsorted for a reason, and why.
struct NotSorted {
  std::string file, reason;
};

// The lock of a sort's destination folder: shared while a sort names a package in it, exclusive
// while a results list of it is made (CheckLibrary::LookAtTree), so that the list is of all that is
// there when it is written. Held from construction to destruction; a file system that takes no lock
// has it held as far as it can tell.
class DestinationLock {
 public:
  // Waits for the lock; `stop`, where set, is asked meanwhile, and Held() is false when it said stop.
  DestinationLock(const std::string& folder, bool exclusive, const std::function<bool()>& stop);
  // The same on a folder held open (a sort's destination).
  DestinationLock(const os::Dir& folder, bool exclusive, const std::function<bool()>& stop);
  ~DestinationLock();
  DestinationLock(const DestinationLock&) = delete;
  DestinationLock& operator=(const DestinationLock&) = delete;
  bool Held() const { return held_; }

 private:
  void Take(int fd, bool exclusive, const std::function<bool()>& stop);
  os::Dir own_;  // of a lock taken by a path
  int fd_ = -1;  // locked
  bool held_ = true;
};

// One package to place: the report files of one source folder that name one destination folder.
struct PackageToPlace {
  std::string destination;         // the sort's destination folder, whose lock the naming takes
  std::string folder;              // the folder it names: destination/kind/…/R
  std::vector<std::string> files;  // the reports' paths; each keeps its name
  // The destination the run's first package found (Placement::destinationId), empty for that one: a
  // placer that opens it again places nothing where the path leads elsewhere now.
  std::string destinationId;
};

// Why a package was not placed where the disc holds no more, or is gone (a stick pulled out): the
// disc's, not the package's, so said once for all the packages it kept out.
inline constexpr std::string_view kNoRoomLeft = "на диске (флешке) не осталось места";
inline constexpr std::string_view kDiscGone = "диск (флешка) отключен или не отвечает";

// Where a package went, or why it did not.
struct Placement {
  enum class Outcome { Placed, Already, Failed, Stopped };
  Outcome outcome = Outcome::Failed;
  int number = 1;          // of the folder it went into or was found in: "R (number)", 1 for "R"
  std::string failedFile;  // of a failure: the file it failed at, empty where the package as a whole did
  std::string reason;      // of a failure, in words for the user
  // Folders made for it that it could not fill and could not take away again (the disc gone).
  std::vector<std::string> leftFolders;
  std::string destinationId;  // the destination the placer holds open, where it opened one
};

// Places a package: into the first of "R", "R (2)"… that holds these very reports already (nothing is
// copied), else into the lowest that is not there or is an empty folder. The files are copied whole
// and flushed into a hidden folder of the sort's own beside "R" (IsSortStaging), which then takes the
// folder's name in one step: a name that is there is never replaced, but for an empty folder, which
// the same step replaces whole; a sort that loses the name to another takes the next. Another program
// thus never sees a part of the package, two sorts never mix theirs, and a sort killed at any moment
// leaves nothing under a package's name. The folders that took names are flushed once, when the
// placer ends (the sort's end). The hidden folder is locked while its sort runs; those that
// no running sort holds are removed by the next sort that places a package beside them. Listings of
// the destination's folders are kept for the placer's life: one placer serves one sort.
class PackagePlacer {
 public:
  PackagePlacer();
  ~PackagePlacer();
  PackagePlacer(const PackagePlacer&) = delete;
  PackagePlacer& operator=(const PackagePlacer&) = delete;
  Placement Place(const PackageToPlace& package, const std::function<bool()>& stop);
  // A process whose quick_exit ends a placement under way (the sort's worker on a stop) removes the
  // hidden folder of that placement then; registered once, after the handlers that are to run after it.
  static void RemoveStagingAtQuickExit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether a name in a destination folder is a sort's hidden folder of a package under way.
bool IsSortStaging(std::string_view name);

// Writes bytes as the file `path` whole, in place of a file there: into a hidden folder of its own
// beside it (IsSortStaging), flushed, then moved onto the name in one step. A writer killed at any
// moment leaves no part of it under the name, and what it left hidden goes with the next write into
// that folder. 0, or the reason (an errno value).
int WriteWhole(const std::string& path, std::string_view bytes);

// Where the reports of one source folder that name one destination folder went.
struct SortedFolder {
  std::string source;  // the folder they were read in
  std::string folder;  // below the destination: "ADV_3/R5 (2)"
  int reports = 0;
  bool numbered = false;  // not the folder they name: that one holds other files
  bool already = false;   // the folder held these very files: none copied
};

class PacketSorter {
 public:
  // The reports are read through `library` (its worker, where it has one); in this process without.
  PacketSorter(std::string destination, bool recurse, CheckLibrary* library = nullptr)
      : destination_(std::move(destination)), recurse_(recurse), library_(library) {}

  // Asked between files and between pieces of a file: true ends the sort there.
  std::function<bool()> stopRequested;
  // Called after every report file handled, with how many were.
  std::function<void(int files)> onProgress;

  // path: the folder to sort. The reports of one folder that name one destination folder are a
  // package: they go, all or none, into that folder only when it is not there or empty, or into none
  // when it holds these very reports, byte for byte, already (protocols a check wrote beside them are
  // not reports); else into the first numbered folder beside it ("R (2)") that is so (PackagePlacer).
  // A sorted report is thus never replaced, and no package is mixed with another's reports or the
  // verdicts on them, within a run, across runs or by sorts at once. Names are compared as the file
  // system keeps them.
  void sortDoc(const std::string& path);

  int copied = 0;     // reports copied, those kept apart included
  int keptApart = 0;  // of them, into a numbered folder
  int repeated = 0;   // reports not copied: the folder held the same files
  std::vector<NotSorted> left;
  // The packages not placed for a reason of the disc's (kNoRoomLeft, kDiscGone), by reason; their
  // reports are in `left`.
  std::map<std::string, int, std::less<>> packagesKeptOut;
  // Folders the sort made or found empty, could not fill and could not take away (the disc gone).
  std::vector<std::string> leftFolders;
  std::vector<NotSorted> unsortedWhy;  // reports sorted as unsorted, and why
  int reportsBelow = 0;  // of a sort without sub-folders: the reports in them, not sorted
  std::vector<SortedFolder> sorted;
  const std::vector<SkippedFolder>& skippedFolders() const { return skipped_; }
  bool stopped() const { return stopped_; }
  // Whether the destination's disc went (a stick pulled out): nothing was placed after that.
  bool discGone() const { return discGone_; }
  // What the sort did, in words: "Сортировка завершена" (or "прервана"), first what the user must
  // act on (the packages a full or missing disc did not take, with their count, once for each reason,
  // and the folders left that the next sort of them fills), then every package that went
  // into a numbered folder, the counts (copied, there already, not sorted), where the others went and
  // why each report not sorted was not.
  std::string Summary() const;

 private:
  struct Pending {
    std::string name, file, folder;
  };
  bool Stopped();
  void SortFolder(FolderWalk& walk, const std::string& path);
  // The report files in the folder at every depth.
  int ReportsIn(FolderWalk& walk, const std::string& path);
  void Place(const std::string& source, const std::vector<Pending>& pending);
  void PlaceGroup(const std::string& source, const std::string& folder, const std::vector<const Pending*>& files);
  void Handled();

  std::string destination_;
  bool recurse_;
  CheckLibrary* library_;
  std::string destinationId_;  // the destination the first package found
  bool discGone_ = false;      // the destination's disc gone: nothing more is placed
  bool stopped_ = false;
  int files_ = 0;
  std::vector<SkippedFolder> skipped_;
  PackagePlacer placer_;  // of a sort without a library
};

}  // namespace rovlak
