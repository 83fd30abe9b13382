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

void AddRowFinding(CheckContext& ctx, std::string_view Title, std::string_view FileName, std::string_view LineCode,
                   int Column, const std::string& Text) {
  AddError(ctx, fmt::StrToIntDef(LineCode, 0), Column, Title, FileName, "РСВР1", "ОШИБКА 30", Text, "", "30");
}

std::string NegativeValueText(std::string_view LineCode, int Column) {
  return "Значение строки " + std::string(LineCode) + " графы " + std::to_string(Column) +
         " не должно быть меньше нуля";
}

}  // namespace rovlak::rates
