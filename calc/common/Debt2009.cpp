/*
 * Copies the debt block's figures from the XML into ReportValues, driven by a table that pairs
 * each line and column with an element path relative to the block.
 */
#include "calc/common/Debt2009.h"

#include "collection/MultiArray.h"
#include "engine/core/Context.h"
#include "engine/core/Helpers.h"
#include "platform/xml/xml.h"

namespace rovlak::calc {

void ReadDebt2009(CheckContext& ctx, const xml::Node& block) {
  struct Element {
    const char* line;
    const char* column;
    const char* path;
  };
  static constexpr Element kElements[] = {
      {"510", "3", "ОстатокЗадолженностиНаНачалоРасчетногоПериода/ОПСстраховаяЧасть"},
      {"510", "4", "ОстатокЗадолженностиНаНачалоРасчетногоПериода/ОПСнакопительнаяЧасть"},
      {"520", "3", "УплаченоВотчетномПериоде/ОПСстраховаяЧасть"},
      {"520", "4", "УплаченоВотчетномПериоде/ОПСнакопительнаяЧасть"},
      {"530", "3", "ОстатокЗадолженностиНаКонецРасчетногоПериода/ОПСстраховаяЧасть"},
      {"530", "4", "ОстатокЗадолженностиНаКонецРасчетногоПериода/ОПСнакопительнаяЧасть"},
  };
  // ReportValues must exist by now, and the CalcContext constructor replaces it, so figures read
  // before that would be lost. Items is used because Lookup gives null for an entry not yet
  // written.
  for (const Element& e : kElements)
    ctx.ReportValues->Items(e.line)->Items(e.column)->SetAsAmount(ReadAmount(block.SelectSingleNode(e.path).Text()));
}

}  // namespace rovlak::calc
