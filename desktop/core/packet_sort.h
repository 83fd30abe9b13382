// Sorting report files into a destination tree by kind, period and registration number.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rovlak {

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

// destination/kind[/quarter_year | /year][/regNum]
std::string DestinationFolder(const std::string& destination, const SortValues& values);

// True when sorting sub-folders of source would write into the tree being walked.
bool DestinationInsideSource(const std::string& source, const std::string& destination);

// Copies one file into a folder, replacing a file of the same name. error gets the reason.
bool CopyToFolder(const std::string& file, const std::string& folder, std::string* error = nullptr);

class PacketSorter {
 public:
  PacketSorter(std::string destination, bool recurse) : destination_(std::move(destination)), recurse_(recurse) {}

  // Called for every file that could not be copied; sorting goes on.
  std::function<void(const std::string& file, const std::string& reason)> onCopyFailed;
  // Asked before every entry: true ends the sort there, after the file under way.
  std::function<bool()> stopRequested;

  // path: the folder to sort.
  void sortDoc(const std::string& path);

 private:
  std::string destination_;
  bool recurse_;
};

}  // namespace rovlak
