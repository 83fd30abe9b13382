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
    run = std::make_unique<rsv2010::Run>(*ctx, report.shortRoot, "/DATA/" + name, "/data/" + name, *doc);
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
