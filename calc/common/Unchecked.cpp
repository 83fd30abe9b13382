#include "calc/common/Unchecked.h"

#include "engine/core/Helpers.h"

namespace rovlak::calc {

bool HoldsFigures(const xml::Node& element) {
  if (!element || element.Kind() != xml::NodeKind::Element) return false;
  bool leaf = true;
  for (xml::Node n = element.FirstChild(); n; n = n.NextSibling()) {
    if (n.Kind() != xml::NodeKind::Element) continue;
    leaf = false;
    if (HoldsFigures(n)) return true;
  }
  return leaf && ParseAmount(element.Text()) != 0;
}

bool AnyTotalHoldsFigures(const xml::NodeList& blocks, std::string_view totalPath) {
  for (const xml::Node& block : blocks)
    if (HoldsFigures(block.SelectSingleNode(totalPath))) return true;
  return false;
}

void FileUnreadTotals(const CalcContext& calc, const Finding& finding, const xml::NodeList& blocks,
                      std::string_view totalPath, TotalRead read, std::string_view text) {
  bool readOne = false;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const xml::Node total = blocks[i].SelectSingleNode(totalPath);
    if (!total) continue;
    if (!readOne && (i == 0 || read == TotalRead::FirstFound)) {
      readOne = true;
      continue;
    }
    if (HoldsFigures(total)) {
      calc.File(finding, text);
      return;
    }
  }
}

}  // namespace rovlak::calc
