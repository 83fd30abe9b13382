// Sorting report files into a destination tree by kind, period and registration number.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/core/report_files.h"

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

// What names the folder of one report file.
struct SortRead {
  enum class Outcome { Read, NotParsed, Unreadable, Stopped };
  Outcome outcome = Outcome::Unreadable;
  SortValues values;   // of a report read; kind kUnparsedKind for one that does not parse
  std::string reason;  // why an unreadable file could not be read, in words for the user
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

// Copies one file into a folder, replacing a file of the same name there, which is replaced only by
// the whole copy: nothing is left of a copy that failed or that `stop` ended. error gets the reason.
enum class CopyOutcome { Copied, Failed, Stopped };
CopyOutcome CopyToFolder(const std::string& file, const std::string& folder, const std::function<bool()>& stop = {},
                         std::string* error = nullptr);

// A report file that was not sorted, and why.
struct NotSorted {
  std::string file, reason;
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

  // path: the folder to sort. The reports of one folder that go to one destination folder stay
  // together: where a different file of the same name went to that folder earlier in the run, they
  // all go to a numbered folder beside it ("R (2)"), so that each package is checked as it was sent;
  // the same file met again is not copied twice. A file of an earlier run is replaced.
  void sortDoc(const std::string& path);

  int copied = 0;     // reports copied, those kept apart included
  int keptApart = 0;  // of them, into a numbered folder
  int repeated = 0;   // the same file as one copied before in the run: not copied again
  std::vector<NotSorted> left;
  std::vector<std::string> apartFolders;  // the numbered folders, below the destination
  const std::vector<SkippedFolder>& skippedFolders() const { return skipped_; }
  bool stopped() const { return stopped_; }
  // What the sort did, in words: "Сортировка завершена" (or "прервана") and the counts.
  std::string Summary() const;

 private:
  struct Pending {
    std::string name, file, folder;
  };
  bool Stopped();
  void SortFolder(FolderWalk& walk, const std::string& path);
  void Place(const std::vector<Pending>& pending);
  // Whether the file `file` holds what the file copied under its name into `folder` held.
  bool SameAsPlaced(const std::string& folder, const std::string& upperName, const std::string& file);

  std::string destination_;
  bool recurse_;
  CheckLibrary* library_;
  bool stopped_ = false;
  int files_ = 0;
  std::vector<SkippedFolder> skipped_;
  // What this run copied: by destination folder, the upper-case name and the file it came from.
  std::map<std::string, std::map<std::string, std::string>> placed_;
};

}  // namespace rovlak
