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

}  // namespace rovlak::calc
