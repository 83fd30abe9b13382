// The working state of one ADV-6-2 inventory check, shared by its line rules and the runs of the
// pack files its lines name.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "collection/MultiArray.h"
#include "platform/xml/xml.h"

namespace rovlak {

struct CheckContext;
struct PackageFile;

struct InventoryRun {
  CheckContext& ctx;
  std::string folder{};      // the inventory's folder as shown: upper case, with its trailing "/"
  const PackageFile* source = nullptr;  // the inventory's file: the packs it names are in its folder
  std::string bare{};        // the inventory's name without folder
  xml::Node header{};
  std::int32_t year = 0;     // ОтчетныйПериод/Год, 0 when absent or not a number
  MultiArrayPtr adv{};       // PackageFacts["АДВ"]
  // The record key of each pack file run so far, by FileKey: a file that two lines name, by one name
  // or two, is run once, and both lines are compared with its record.
  std::map<std::string, std::string> keys{};

  // A finding of the inventory: group "АДВ", the caption equal to the level, the inventory's name.
  void File(std::string_view title, std::string_view text, std::string_view level = "30") const;
  // The title "при проверке файла:" + name.
  static std::string TitleOf(std::string_view name) { return "при проверке файла:" + std::string(name); }
};

// An element of a line or of the header: its text when the path selects it.
std::optional<std::string> Present(const xml::Node& from, std::string_view path);
// The amount at a path, when present.
std::optional<fmt::Amount> AmountAt(const xml::Node& from, std::string_view path);

// The four amounts of a line, in the order of the category sums.
struct LineAmount {
  const char* path;
  const char* packKey;  // the sum over the initial-data pack lines by category
  const char* totalKey;
  const char* totalPart;
};
extern const LineAmount kLineAmounts[4];

// A pack line of initial data: its amounts into the sums by category (before any line is walked).
void SumPackLineByCategory(InventoryRun& run, const xml::Node& line);
// A pack line of initial data at its place: counted, its file run through its pack check and the
// pack's record compared with the line and the header.
void CheckInitialPackLine(InventoryRun& run, const xml::Node& line);
// A pack line of corrective data: counted and its file run through the check of each of its roots.
void CheckCorrectivePackLine(InventoryRun& run, const xml::Node& line);
// After both blocks: the numbers of pack lines against the header's.
void CheckPackCounts(InventoryRun& run);

}  // namespace rovlak
