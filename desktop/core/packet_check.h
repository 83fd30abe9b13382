// Checking a sorted tree of report folders through the library and the results list
// "AllResults.xml" that the batch window shows.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rovlak {

class CheckLibrary;

inline constexpr const char* kResultsListName = "AllResults.xml";

struct BatchProgress {
  int reports = 0;      // checks that returned a protocol
  int foldersDone = 0;  // of the sub-folders at every depth
  int folders = 0;
};

class BatchChecker {
 public:
  explicit BatchChecker(CheckLibrary& library) : library_(library) {}

  // Called on the checking thread after every report checked and every folder done.
  std::function<void(const BatchProgress&)> onProgress;
  // Asked before every report and folder: true ends the walk there, after the report under way.
  std::function<bool()> stopRequested;

  // Checks every sub-folder of destination at every depth and writes destination/AllResults.xml,
  // replacing an earlier one; a stopped walk lists what it checked. The count starts at 0. Returns
  // the list's path, empty when it could not be written.
  std::string BuildResultsList(const std::string& destination);

  void CheckFolders(const std::string& path);
  // Checks the reports of one folder until its package file; appends their records.
  void CheckOneFolder(const std::string& path);

  int cntReports = 0;
  std::vector<std::string> ResList;

 private:
  bool Stopped();
  void Progress() const;

  CheckLibrary& library_;
  bool stopped_ = false;
  int foldersDone_ = 0, folders_ = 0;
};

// The result of a check as its XML protocol gives it.
struct ProtocolResult {
  std::string regNum, checkedFiles, folder;
  long long errors = 0;    // levels 40 and 30
  long long warnings = 0;  // level 20 and warnings
};

// nullopt when the protocol cannot be loaded or holds no result (no folder); throws when a result
// lacks one of its values.
std::optional<ProtocolResult> ReadProtocolResult(const std::string& xmlProtocolPath);

// The HTML protocol written beside an XML protocol.
std::string HtmlProtocolPath(const std::string& xmlProtocolPath);

// The verdict in words: no errors, warnings only, or errors found, with their counts.
std::string VerdictText(const ProtocolResult& result);

// The lines of one record for a protocol file; nullopt when the protocol holds no result
// (it cannot be loaded or has no folder). A result that lacks one of its values gives the failure
// record.
std::optional<std::vector<std::string>> ResultRecordLines(const std::string& xmlProtocolPath,
                                                          const std::string& checkedFolder);

// One row of the results list as the grid shows it.
struct ResultRow {
  std::string protocol;  // the file name of the HTML protocol
  std::string fileHtml, fileXml, regNum;
  std::optional<int> errors, warnings;  // empty when the record leaves them blank
  std::string checkedFiles, source;
};

// The folder of the row's checked files as it is on disk. The protocol names it in upper case, which
// is another folder on this system; the XML protocol lies beside the files it was written for.
std::string SourceFolderOf(const ResultRow& row);

enum class RowColour { White, Yellow, Red };
RowColour ColourOf(const ResultRow& row);

// Reads a results list; false when it cannot be read or does not parse.
bool ReadResultsList(const std::string& path, std::vector<ResultRow>& rows);

}  // namespace rovlak
