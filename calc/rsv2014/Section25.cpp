// Section 2.5: the packs of personalised accounting that the calculation lists, corrective ones
// (2.5.2) and initial ones (2.5.1). Every listed name belongs to the package.
#include <string>

#include "calc/rsv2014/Run.h"
#include "engine/core/Context.h"

namespace rovlak::calc::rsv2014 {
namespace {

constexpr const char* kLists[] = {
    "Раздел_2_5/ПереченьПачекКорректирующихСведенийПУ/СведенияОпачкеКорректирующих",
    "Раздел_2_5/ПереченьПачекИсходныхСведенийПУ/СведенияОпачкеИсходных",
};

}  // namespace

void Section25(Run& run) {
  const xml::Node section2 = run.Section2();
  if (!section2) return;
  for (const char* list : kLists)
    for (const xml::Node& entry : section2.SelectNodes(list))
      if (const xml::Node name = entry.SelectSingleNode("ИмяФайла"))
        run.calc.ctx.NamedPackageFiles.push_back(name.Text());
}

}  // namespace rovlak::calc::rsv2014
