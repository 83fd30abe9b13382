// What the row readers of the calculation tables and of section 1 share (internal to rates/).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace rovlak {

struct CheckContext;
namespace xml {
class Node;
}

namespace rates {

// The figure of the first node at RowPath + "/" + Element (Element alone for an empty RowPath)
// under Section, read with ParseAmount. False when the path selects nothing.
bool FindFigure(const xml::Node& Section, std::string_view RowPath, std::string_view Element, long double& Figure);

// Files a row finding of group "РСВР1" at level "30"; the line is LineCode as a whole number, or
// 0 when it is none (as for "Р5ИТОГ").
void AddRowFinding(CheckContext& ctx, std::string_view Title, std::string_view FileName, std::string_view LineCode,
                   int Column, const std::string& Text);

// "Значение строки " + LineCode + " графы N не должно быть меньше нуля".
std::string NegativeValueText(std::string_view LineCode, int Column);

}  // namespace rates
}  // namespace rovlak
