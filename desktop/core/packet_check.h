// Checking a sorted tree of report folders through the library and the results list
// "AllResults.xml" that the batch window shows.
#pragma once
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "desktop/core/report_files.h"

namespace rovlak {

class CheckLibrary;
struct ResultRow;

inline constexpr const char* kResultsListName = "AllResults.xml";

// A report file that got no protocol, and why, in words for the user.
struct NotChecked {
  std::string file, reason;
};

struct BatchProgress {
  int reports = 0;  // reports checked: each that a check went through
  int done = 0;     // report files handled, checked or not
  int total = 0;    // report files in the sub-folders at every depth
};

class BatchChecker {
 public:
  explicit BatchChecker(CheckLibrary& library);
  ~BatchChecker();

  // Called on the checking thread after every report file handled.
  std::function<void(const BatchProgress&)> onProgress;
  // Asked before every report and folder: true ends the walk there, after the report under way.
  std::function<bool()> stopRequested;
  // A check of a folder walks a link to a folder by its real path; the check after a sort follows no
  // link of its destination (another's, or a swap's), and names each.
  bool followLinks = true;

  // Checks every sub-folder of destination at every depth and writes destination/AllResults.xml,
  // replacing an earlier one; a stopped walk lists what it checked. The folders another sort placed
  // there meanwhile are checked too: the list is made under the destination's lock, with a second
  // look at the tree. The count starts at 0. Returns the list's path, empty when it could not be
  // written (listError says why; SaveResultsList can write it elsewhere).
  std::string BuildResultsList(const std::string& destination);
  // Writes the list of the last run to path, in this process; false with listError set when it cannot.
  bool SaveResultsList(const std::string& path);
  // The rows of the last run's list as ReadResultsList reads them where it was written (listPath),
  // without reading a disc.
  bool Rows(const std::string& listPath, std::vector<ResultRow>& rows) const;

  // Checks the folders in their order, each with its entries as the look at the tree found them.
  void CheckFolders(const std::vector<WalkedFolder>& folders);
  // Checks every report of one folder once: a file that a package's check covered is not checked
  // again. Appends their records; a report that got no protocol gets a failure record that says why.
  // A package is one row: a file of it whose check failed before is taken off its failure record
  // when a later check goes through it, files whose checks failed alike share one record, and a file
  // the package's check names without checking it (which brings that check again) is named on the
  // package's row instead of a second one. A check cut short (the database gone) is its package's
  // row, with the reason; the package's other files are named there, not checked on their own. A
  // folder a sort is still filling is passed by.
  void CheckOneFolder(const std::string& path, const std::vector<FolderEntry>& entries);

  // What the run did, in words: how many reports were checked (in how many packages, where that
  // differs) and how many were not, and why.
  std::string Summary() const;

  int cntReports = 0;   // reports checked: each file a check went through
  int cntPackages = 0;  // the checks that went through them
  std::vector<std::string> ResList;
  std::vector<NotChecked> notChecked;
  int reportsInRoot = 0;  // report files directly in the destination folder: sorted reports lie deeper
  std::vector<SkippedFolder> skippedFolders;  // of the last run
  bool stopped() const { return stopped_; }
  std::string listError;

 private:
  bool Stopped();
  void Progress() const;
  // Takes in the folders a look at the tree could not walk.
  void LookedAt(const TreeLook& look, const std::string& destination);
  // Whether the list was written, the reason in listError when not.
  bool Saved(int error);

  // One row of the list as the run makes it.
  struct Record {
    std::vector<std::string> lines;   // of a protocol's record
    bool failed = false;              // no protocol, or none that can be read
    std::string folder, key, reason;  // of a failure: the checked folder, the package, why; else why no protocol
    std::vector<std::string> files;   // of a failure: the files it is for
    std::vector<std::string> strays;  // named by the package's check, not checked by it
    std::string interrupted;          // of a protocol whose check was cut short: why
  };

  struct FolderNames;
  // The record of a failure of a package's check in the folder for the reason, made where there is none.
  std::size_t FailureFor(const std::string& folder, const std::string& key, const std::string& reason);
  // Checks one report of CheckOneFolder's and accounts for the files its protocol names; false when
  // the run was stopped in it.
  bool CheckReport(const std::string& path, const std::string& name, FolderNames& folder);

  CheckLibrary& library_;
  bool stopped_ = false;
  int reportsDone_ = 0, reportsThere_ = 0;
  std::vector<Record> records_;
  std::set<std::string> checkedFolders_;
};

// The result of a check as its XML protocol gives it.
struct ProtocolResult {
  std::string regNum, checkedFiles, folder;
  std::string forms;  // the document types, blanks for underscores, joined by ", "
  long long errors = 0;    // levels 40 and 30
  long long warnings = 0;  // level 20 and warnings
  // Why the check was cut short (the database gone, a fault): the text of its level-40 finding that
  // says so; empty for a check that ran to its end.
  std::string interrupted;
};

// nullopt when the protocol cannot be loaded or holds no result (no folder); throws when a result
// lacks one of its values.
std::optional<ProtocolResult> ReadProtocolResult(const std::string& xmlProtocolPath);
// The same of a check's verdict given without a protocol (CheckLibrary::TakeVerdict).
std::optional<ProtocolResult> ReadVerdict(const std::string& verdict);
// The same of an XML protocol's bytes.
std::optional<ProtocolResult> ReadProtocolBytes(const std::string& bytes);

// One finding of an XML protocol as the user reads it: everything its record holds that tells it
// apart from another of the same text.
struct Finding {
  std::string level, text, line, file;
  std::string section, column, element, number, title;  // Раздел, Графа, Элемент, НомерВПачке, Заголовок
};

// The level of a finding as the HTML protocol names it: "Критическая ошибка (40)", "Ошибка (30)",
// "Ошибка низшей степени (20)", "Предупреждение (10)"; another level as it stands.
std::string LevelText(const std::string& level);

// The findings of an XML protocol in its order; empty when there are none or it cannot be read.
std::vector<Finding> ReadFindings(const std::string& xmlProtocolPath);

// The HTML protocol written beside an XML protocol.
std::string HtmlProtocolPath(const std::string& xmlProtocolPath);

// The verdict in words: no errors, warnings only, or errors found, with their counts.
std::string VerdictText(const ProtocolResult& result);

// One row of the results list as the grid shows it.
struct ResultRow {
  std::string protocol;  // the file name of the HTML protocol
  std::string fileHtml, fileXml, regNum;
  std::optional<int> errors, warnings;  // empty when the record leaves them blank
  std::string checkedFiles, source;
  std::string form, reason;  // reason: why a record has no protocol
  std::string folder;        // the checked folder as the grid shows it: below the list's folder
};

// The folder of the row's checked files as it is on disk. The protocol names it in upper case, which
// is another folder on this system; the XML protocol lies beside the files it was written for.
std::string SourceFolderOf(const ResultRow& row);

enum class RowColour { White, Yellow, Red };
RowColour ColourOf(const ResultRow& row);

// The names of a protocol's checked files (ПроверенныеФайлы), in upper case.
std::vector<std::string> CheckedFileNames(const std::string& checkedFiles);

// Reads a results list; false when it cannot be read, does not parse or is no results list (why
// gets the reason).
bool ReadResultsList(const std::string& path, std::vector<ResultRow>& rows, std::string* why = nullptr);
// The same of a list's text (UTF-8) written as `path`.
bool ReadResultsText(const std::string& text, const std::string& path, std::vector<ResultRow>& rows);

}  // namespace rovlak
