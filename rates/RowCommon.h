// What the row readers of the calculation tables and of section 1 share (internal to rates/).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/format/amount.h"
#include "platform/xml/xml.h"

namespace rovlak {

struct CheckContext;

namespace rates {

// The figure of the first node at RowPath + "/" + Element (Element alone for an empty RowPath)
// under Section, read with ReadAmount. False when the path selects nothing.
bool FindFigure(const xml::Node& Section, std::string_view RowPath, std::string_view Element, fmt::Amount& Figure);

// The nodes that a row path selects under Section (Section itself for an empty path), read once
// for all the elements of a row: the first element of a name under them, in document order, is
// the one that RowPath + "/" + name selects. A path other than element names joined by "/" (one
// that starts at the root, searches from anywhere or has a predicate) is evaluated for each
// element instead.
class RowNodes {
 public:
  RowNodes(const xml::Node& Section, std::string_view RowPath);
  // The node that FindFigure reads for each of `count` names (null where it finds none), each
  // row's children walked once for all of them.
  void FindNodes(const std::string_view* names, std::size_t count, xml::Node* out) const;

 private:
  const xml::Node& section_;
  std::string_view rowPath_;
  bool relative_;
  std::vector<xml::Node> rows_;
};

// Files a row finding of group "РСВР1" at level "30"; the line is LineCode as a whole number, or
// 0 when it is none (as for "Р5ИТОГ").
void AddRowFinding(CheckContext& ctx, std::string_view Title, std::string_view FileName, std::string_view LineCode,
                   int Column, const std::string& Text);

// "Значение строки " + LineCode + " графы N не должно быть меньше нуля".
std::string NegativeValueText(std::string_view LineCode, int Column);

}  // namespace rates
}  // namespace rovlak
