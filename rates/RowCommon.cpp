/*
 * Finds the figures of a table row by element name and files the findings about them. FindFigure
 * runs one path search for each element, while RowNodes locates the row nodes once and looks up
 * many names among their children. For a path it cannot walk step by step, RowNodes falls back to
 * the search per element. Both ways have to pick the same node, the first in document order.
 */
#include "rates/RowCommon.h"

#include <algorithm>

#include "engine/core/Helpers.h"
#include "engine/core/Registry.h"
#include "platform/format/format.h"
#include "platform/xml/xml.h"

namespace rovlak::rates {

namespace {

xml::Node SelectElement(const xml::Node& Section, std::string_view RowPath, std::string_view Element) {
  std::string path;
  // With an empty RowPath no "/" may be added, since a leading one would make the path start at
  // the document root.
  if (!RowPath.empty()) path.append(RowPath).append("/");
  path.append(Element);
  return Section.SelectSingleNode(path);
}

}  // namespace

bool FindFigure(const xml::Node& Section, std::string_view RowPath, std::string_view Element, fmt::Amount& Figure) {
  const xml::Node node = SelectElement(Section, RowPath, Element);
  // Figure stays as the caller set it, so a caller that wants 0 for a missing element must pass in
  // 0.
  if (!node) return false;
  Figure = ReadAmount(node.Text());
  return true;
}

namespace {

// A path of element names joined by "/", relative to its section.
bool PlainRelative(std::string_view path) {
  if (path.starts_with("/") || path.ends_with("/") || path.find("//") != std::string_view::npos) return false;
  return path.find_first_of("[]@*:().|=!<>$' \"") == std::string_view::npos;
}

// The elements that the steps select under a node, in document order.
void Collect(const xml::Node& from, std::string_view steps, std::vector<xml::Node>& out) {
  const std::size_t slash = steps.find('/');
  const xml::NodeList found = from.ChildElements(steps.substr(0, slash));
  if (slash == std::string_view::npos) {
    out.insert(out.end(), found.begin(), found.end());
    return;
  }
  // Finishing one child's branch before the next keeps the result in document order.
  for (const xml::Node& c : found) Collect(c, steps.substr(slash + 1), out);
}

}  // namespace

// Holds a reference to Section and a view of RowPath, so both must outlive the object.
RowNodes::RowNodes(const xml::Node& Section, std::string_view RowPath)
    : section_(Section), rowPath_(RowPath), relative_(PlainRelative(RowPath)) {
  if (!relative_) return;
  if (RowPath.empty())
    rows_.push_back(Section);
  else
    Collect(Section, RowPath, rows_);
}

void RowNodes::FindNodes(const std::string_view* names, std::size_t count, xml::Node* out) const {
  if (!relative_) {
    for (std::size_t i = 0; i < count; ++i) out[i] = SelectElement(section_, rowPath_, names[i]);
    return;
  }
  if (rows_.size() == 1) return rows_.front().ChildNamed(names, count, out);
  // Null marks a name not found yet; with no rows at all, every name stays null.
  std::fill(out, out + count, xml::Node());
  std::vector<xml::Node> found(count);
  for (const xml::Node& row : rows_) {  // the first row that has an element gives it
    row.ChildNamed(names, count, found.data());
    for (std::size_t i = 0; i < count; ++i)
      if (!out[i]) out[i] = found[i];
  }
}

void AddRowFinding(CheckContext& ctx, std::string_view Title, std::string_view FileName, std::string_view LineCode,
                   int Column, const std::string& Text) {
  AddError(ctx, fmt::StrToIntDef(LineCode, 0), Column, Title, FileName, "РСВР1", "ОШИБКА 30", Text, "", "30");
}

std::string NegativeValueText(std::string_view LineCode, int Column) {
  return "Значение строки " + std::string(LineCode) + " графы " + std::to_string(Column) +
         " не должно быть меньше нуля";
}

}  // namespace rovlak::rates
