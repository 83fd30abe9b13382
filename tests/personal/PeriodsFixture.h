// A person of the SZV-6-4 pack builder with insurance-record periods written small, checked
// against the tests' reference database, and the findings they file, each named by the rule whose
// text it carries.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/ReferenceData.h"
#include "personal/InsurancePeriods.h"
#include "platform/xml/xml.h"
#include "tests/support/refdb.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {

// ЛьготныйСтаж number `no` with the given ОсобенностиУчета content; nullopt leaves the element out.
inline std::string Lgot(int no, std::optional<std::string> features) {
  std::string x = "<ЛьготныйСтаж><НомерСтроки>" + std::to_string(no) + "</НомерСтроки>";
  if (features) x += "<ОсобенностиУчета>" + *features + "</ОсобенностиУчета>";
  return x + "</ЛьготныйСтаж>";
}
inline std::string Special(const std::string& code, std::optional<std::string> position = std::nullopt) {
  std::string x = "<ОсобыеУсловияТруда><ОснованиеОУТ>" + code + "</ОснованиеОУТ>";
  if (position) x += "<ПозицияСписка>" + *position + "</ПозицияСписка>";
  return x + "</ОсобыеУсловияТруда>";
}
inline std::string Leave(const std::string& code) { return "<ДекретДети>" + code + "</ДекретДети>"; }

struct PeriodXml {
  std::string no;
  std::string start;
  std::string end;
  std::vector<std::string> blocks;
  // КоличествоЛьготныхСоставляющих: the number of blocks unless given; "" leaves it out.
  std::optional<std::string> count = std::nullopt;

  std::string Xml() const {
    std::string x = "<СтажевыйПериод><НомерСтроки>" + no + "</НомерСтроки><ДатаНачалаПериода>" + start +
                    "</ДатаНачалаПериода><ДатаКонцаПериода>" + end + "</ДатаКонцаПериода>";
    const std::string n = count ? *count : (blocks.empty() ? "" : std::to_string(blocks.size()));
    if (!n.empty()) x += "<КоличествоЛьготныхСоставляющих>" + n + "</КоличествоЛьготныхСоставляющих>";
    for (const auto& b : blocks) x += b;
    return x + "</СтажевыйПериод>";
  }
};

// A period inside the default reporting period (fourth quarter of 2014).
inline PeriodXml InQuarter(std::vector<std::string> blocks = {}, std::string no = "1") {
  return {std::move(no), "01.10.2014", "31.12.2014", std::move(blocks)};
}

struct Found {
  std::string rule;  // the rule whose text the finding carries, "?" for an unknown text
  std::string level;
  int column;
  std::string title;  // what follows the person's record title
  bool operator==(const Found&) const = default;
};
inline void PrintTo(const Found& f, std::ostream* os) {
  *os << "{" << f.rule << ", " << f.level << ", " << f.column << ", \"" << f.title << "\"}";
}

// The exact text of every rule with a fixed text; the rules with values in their texts by prefix.
std::string RuleOf(const std::string& text);

class PeriodsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  // The pack record that the check reads its reporting period from.
  void SetPack(const std::string& year, const std::string& quarter, const std::string& corrYear = "",
               const std::string& corrQuarter = "");

  // Checks a person with these periods (and what else `extra` adds to the person).
  std::vector<Found> Check(const std::vector<PeriodXml>& periods, const std::string& extra = "",
                           std::string_view formKind = "СЗВ 6-4");
  std::vector<Found> CheckBlocks(const std::vector<std::string>& blocks) { return Check({InQuarter(blocks)}); }

  // Every text filed by the last check, in order.
  std::vector<std::string> Texts() const;

  static constexpr const char* kFile = "/pack/ZYK-700-Y-2014-PACK.XML";
  static constexpr int kDocNo = 7;
  static TempDir* app_;
  CheckContext ctx;
  std::unique_ptr<TfmDM> dm_;
  xml::Document doc_;
  std::string personTitle_;
};

}  // namespace rovlak::test
