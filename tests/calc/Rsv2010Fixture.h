// Runs the stages of the 2010-2011 calculation check on a fixture report, without the reference
// look-ups, and reads what they filed and left.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calc/rsv2010/Run.h"
#include "engine/core/Context.h"
#include "tests/calc/CalcFindings.h"
#include "platform/xml/xml.h"
#include "tests/calc/Rsv2010Report.h"

namespace rovlak::calc::rsv2010 {

using Filed = test::CalcFinding;

// A report with every section: both tables of section 3 (ЕНВД only in 2010), two disabled
// workers, both blocks of section 4 and section 5.
inline test::Rsv2010Report Full(int year = 2010, bool shortRoot = false) {
  test::Rsv2010Report report(year, shortRoot);
  report.disabled = test::Bases2010{};
  if (year == 2010) report.envd = test::Bases2010{};
  report.disabledWorkers = 2;
  report.disabledOrg = test::DisabledOrg2010{};
  report.section5 = true;
  return report;
}

// A figure of a section-3 row.
inline void Set3(test::XmlTree& t, const test::Rsv2010Report& r, const char* line, int column, const std::string& value) {
  t.Set(r.Section3Row(line) + "/" + test::Rsv2010Report::SumColumn(column), value);
}

class Rsv2010Test : public ::testing::Test {
 protected:
  // `before` prepares the stores as an earlier check of the call left them.
  void Check(const test::Rsv2010Report& report, const test::XmlTree& tree,
             const std::function<void(CheckContext&)>& before = {}) {
    run.reset();
    ctx = std::make_unique<CheckContext>();
    if (before) before(*ctx);
    doc = std::make_unique<xml::Document>();
    ASSERT_TRUE(doc->LoadXml(tree.Xml())) << doc->ParseError().reason;
    const std::string name = test::Rsv2010Report::kFileName;
    run = std::make_unique<rsv2010::Run>(*ctx, report.shortRoot, "/DATA/" + name, NamedFile("/data/" + name), *doc);
    RunStages(*run);
  }
  void Check(const test::Rsv2010Report& report) { Check(report, report.Build()); }

  std::vector<Filed> Findings() const { return test::CalcFindings(*ctx); }
  // The findings of a group at a line and column.
  std::vector<Filed> At(const std::string& group, int line, int column) const {
    std::vector<Filed> out;
    for (const Filed& f : Findings())
      if (f.group == group && f.line == line && f.column == column) out.push_back(f);
    return out;
  }
  // The texts of the findings of a group at a line and column.
  std::vector<std::string> Texts(const std::string& group, int line, int column) const {
    std::vector<std::string> out;
    for (const Filed& f : At(group, line, column)) out.push_back(f.text);
    return out;
  }
  int Count(const std::string& group) const {
    int n = 0;
    for (const Filed& f : Findings()) n += f.group == group ? 1 : 0;
    return n;
  }
  void ExpectClean() const {
    for (const Filed& f : Findings()) ADD_FAILURE() << f;
  }

  MultiArrayPtr Fact(const std::string& key) const { return ctx->PackageFacts->Items("РСВ")->Items(key); }
  double Fact(const std::string& key, const std::string& column) const { return Fact(key)->Items(column)->AsFloat(); }
  double Value(const std::string& line, const std::string& column) const { return run->calc.Value(line, column); }
  double Value(const std::string& line, const std::string& column, const std::string& sub) const {
    return ctx->ReportValues->Items(line)->Items(column)->Items(sub)->AsFloat();
  }

  std::unique_ptr<CheckContext> ctx;
  std::unique_ptr<xml::Document> doc;
  std::unique_ptr<rsv2010::Run> run;
};

}  // namespace rovlak::calc::rsv2010
