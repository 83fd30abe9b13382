// A check context over a small inline report, and the findings the readers filed in it.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Context.h"
#include "platform/xml/xml.h"

namespace rovlak::test {

struct RowFinding {
  int line;
  int column;
  std::string text;
  bool operator==(const RowFinding&) const = default;
};

inline void PrintTo(const RowFinding& f, std::ostream* os) { *os << "{" << f.line << ", " << f.column << ", " << f.text << "}"; }

class ReportFixture : public ::testing::Test {
 protected:
  void Load(const std::string& xml) { ASSERT_TRUE(doc.LoadXml(xml)) << doc.ParseError().reason; }

  double Value(const std::string& line, const std::string& column) {
    return ctx.ReportValues->Items(line)->Items(column)->AsFloat();
  }

  // Findings of group "РСВР1", each checked for the fixed caption, level and heading.
  std::vector<RowFinding> Findings() {
    std::vector<RowFinding> out;
    auto group = ctx.ResultRegistry->Items("РСВР1");
    const int count = group->Items("CNT")->AsInteger();
    for (int n = 1; n <= count; ++n) {
      auto rec = group->Items(n);
      EXPECT_EQ(rec->Items("CAPTION")->AsString(), "ОШИБКА 30");
      EXPECT_EQ(rec->Items("TYP")->AsString(), "30");
      EXPECT_EQ(rec->Items("ZAGOLOVOK")->AsString(), "Ошибка " + std::string(kTitle));
      EXPECT_EQ(rec->Items("CHFILENAME")->AsString(), "report.xml");
      out.push_back({rec->Items("STR")->AsInteger(), rec->Items("GRF")->AsInteger(), rec->Items("TXT")->AsString()});
    }
    return out;
  }

  static constexpr const char* kTitle = "при проверке";
  static constexpr const char* kFile = "/data/report.xml";
  CheckContext ctx;
  xml::Document doc;
};

}  // namespace rovlak::test
