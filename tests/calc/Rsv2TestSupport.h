// Running an RSV-2 check on a report text in a fresh context, and its findings in filing order.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/Context.h"
#include "platform/xml/xml.h"

namespace rovlak::test::rsv2 {

struct Finding {
  std::string group;
  int line, column;
  std::string text;
  std::string heading;  // "ZAGOLOVOK": "Ошибка " or "Предупреждение " and the title
  std::string level;
  bool operator==(const Finding&) const = default;
};

inline void PrintTo(const Finding& f, std::ostream* os) {
  *os << "{" << f.group << ", " << f.line << ", " << f.column << ", \"" << f.text << "\", \"" << f.heading << "\", "
      << f.level << "}";
}

using CheckFn = void (*)(CheckContext&, std::string_view, std::string_view, const xml::Document&);

class Rsv2Test : public ::testing::Test {
 protected:
  // The calculation's findings (the address check's findings of a missing database left out).
  std::vector<Finding> Check(CheckFn check, const std::string& reportText) {
    xml::Document doc;
    EXPECT_TRUE(doc.LoadXml(reportText)) << doc.ParseError().reason;
    ctx = std::make_unique<CheckContext>();
    check(*ctx, "", "/data/REPORT.XML", doc);
    std::vector<std::pair<int, Finding>> numbered;
    for (const std::string& group : groups) {
      auto g = ctx->ResultRegistry->Items(group);
      for (int n = 1; n <= g->Items("CNT")->AsInteger(); ++n) {
        auto rec = g->Items(n);
        EXPECT_EQ(rec->Items("CHFILENAME")->AsString(), "REPORT.XML");
        EXPECT_EQ(rec->Items("NODE")->AsString(), "");
        numbered.push_back({std::stoi(rec->Items("CODEUPP")->AsString()),
                            {group, std::stoi(rec->Items("STR")->AsString()), std::stoi(rec->Items("GRF")->AsString()),
                             rec->Items("TXT")->AsString(), rec->Items("ZAGOLOVOK")->AsString(),
                             rec->Items("TYP")->AsString()}});
      }
    }
    std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Finding> out;
    for (auto& [n, f] : numbered) out.push_back(std::move(f));
    return out;
  }

  double Stored(const std::string& line, const std::string& column, const char* child = nullptr) {
    auto node = ctx->ReportValues->Items(line)->Items(column);
    return child ? node->Items(child)->AsFloat() : node->AsFloat();
  }

  std::unique_ptr<CheckContext> ctx;
  // The groups read back, in this order before the findings are sorted by their number.
  std::vector<std::string> groups{"РСВ2Р1", "РСВ2Р2", "РСВ2Р3", "РСВР1"};
};

// An error of level 30 under the empty title.
inline Finding Error(const char* group, int line, int column, std::string text, std::string title = "") {
  return {group, line, column, std::move(text), "Ошибка " + title, "30"};
}

}  // namespace rovlak::test::rsv2
