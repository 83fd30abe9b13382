#include "rates/RowCommon.h"

#include "engine/core/Helpers.h"
#include "engine/core/Registry.h"
#include "platform/format/format.h"
#include "platform/xml/xml.h"

namespace rovlak::rates {

bool FindFigure(const xml::Node& Section, std::string_view RowPath, std::string_view Element, long double& Figure) {
  std::string path;
  if (!RowPath.empty()) path.append(RowPath).append("/");
  path.append(Element);
  const xml::Node node = Section.SelectSingleNode(path);
  if (!node) return false;
  Figure = ParseAmount(node.Text());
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
  const std::string_view step = steps.substr(0, slash);
  for (xml::Node c = from.FirstChild(); c; c = c.NextSibling()) {
    if (!c.IsElement(step)) continue;
    if (slash == std::string_view::npos)
      out.push_back(c);
    else
      Collect(c, steps.substr(slash + 1), out);
  }
}

}  // namespace

RowNodes::RowNodes(const xml::Node& Section, std::string_view RowPath)
    : section_(Section), rowPath_(RowPath), relative_(PlainRelative(RowPath)) {
  if (!relative_) return;
  if (RowPath.empty())
    rows_.push_back(Section);
  else
    Collect(Section, RowPath, rows_);
}

bool RowNodes::Find(std::string_view Element, long double& Figure) const {
  if (!relative_) return FindFigure(section_, rowPath_, Element, Figure);
  for (const xml::Node& row : rows_) {
    if (const xml::Node node = row.ChildNamed(Element)) {
      Figure = ParseAmount(node.Text());
      return true;
    }
  }
  return false;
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
