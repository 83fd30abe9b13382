// What every contribution-calculation checker works with: the state of one checker run
// (CalcContext), the generic part of a format profile (CalcProfile) and the description of a
// finding (Finding) with the one function that files it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "engine/files/PackageFiles.h"
#include "platform/format/amount.h"
#include "platform/xml/xml.h"

namespace rovlak {
struct CheckContext;
}

namespace rovlak::calc {

// Group, caption, level and position of a finding: the data of a rule beside its text.
struct Finding {
  std::string_view group;
  std::string_view caption;
  std::string_view level;
  std::int32_t line = 0;
  std::int32_t column = 0;

  constexpr Finding At(std::int32_t l, std::int32_t c) const { return {group, caption, level, l, c}; }
  constexpr Finding AtColumn(std::int32_t c) const { return {group, caption, level, line, c}; }
};

// The most common kind: an error of caption "ОШИБКА 30" at level "30".
constexpr Finding Error30(std::string_view group, std::int32_t line = 0, std::int32_t column = 0) {
  return {group, "ОШИБКА 30", "30", line, column};
}

// Files one finding through AddError, with an empty node.
void FileFinding(CheckContext& ctx, std::string_view Title, std::string_view FileName, const Finding& finding,
                 std::string_view text);

// The generic part of a format profile; each format's profile extends it with its element names,
// row tables and flags.
struct CalcProfile {
  std::string_view rootElement;                    // the report's root under the pack prefix
  std::string_view yearElement = "КалендарныйГод";  // under the root
  bool underFile = false;                          // the root stands directly under ФайлЗЮК, in no pack

  // "//ФайлЗЮК/ПачкаВходящихДокументов/" + root + "/" ("//ФайлЗЮК/" + root + "/" for a root under
  // the file): the ReportRootPath of the format.
  std::string RootPath() const;
};

// The date the check runs on, as days since 30.12.1899; tests fix it.
using Clock = double (*)();
double Today();

// One run of a calculation checker. Construction does the common set-up: a new ReportValues, a
// rebuilt RateTable, ReportRootPath set, the report root selected once from the document and the
// year read once. Every element path of the rules is relative to `root`.
struct CalcContext {
  // FileName: the calculation's path as findings show it (upper case); file: the calculation as its
  // folder was opened, for the files beside it. doc must outlive the context.
  CalcContext(CheckContext& context, const CalcProfile& profile, std::string FileName, const PackageFile& file,
              const xml::Document& doc);
  // A calculation that names no other file.
  CalcContext(CheckContext& context, const CalcProfile& profile, std::string FileName, const xml::Document& doc)
      : CalcContext(context, profile, std::move(FileName), PackageFile(), doc) {}

  CheckContext& ctx;
  const CalcProfile& profile;
  std::string Title;     // empty: every finding of a checker carries an empty title
  std::string FileName;  // as findings show it
  PackageFile Source;    // the calculation's file: a file it names is looked up in its folder
  xml::Node root;        // the report root element; null when the document lacks it
  std::string YearText;  // the year element's text, "" when absent
  std::int32_t Year = 0;  // YearText as a whole number, 0 when it is none
  Clock clock = &Today;

  double CheckDate() const { return clock(); }

  // Element paths relative to the root; an absent element selects nothing and reads "".
  xml::Node Select(std::string_view path) const { return root.SelectSingleNode(path); }
  xml::NodeList SelectAll(std::string_view path) const { return root.SelectNodes(path); }
  bool Has(std::string_view path) const { return static_cast<bool>(Select(path)); }
  std::string Text(std::string_view path) const { return Select(path).Text(); }

  // ReportValues[line][column] as a Double, 0 when never written; reading inserts nothing.
  double Value(std::string_view line, std::string_view column) const;
  // The same figure exact, for sums and the comparisons of sums.
  fmt::Amount Figure(std::string_view line, std::string_view column) const;

  void File(const Finding& finding, std::string_view text) const;
};

}  // namespace rovlak::calc
