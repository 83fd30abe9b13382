// A fixture that runs the 2012-2013 checker's set-up and blocks (without the reference look-ups)
// on a report of the fixture builder, and reads back what it filed and stored.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "calc/rsv2012/Run.h"
#include "engine/core/Context.h"
#include "tests/calc/CalcFindings.h"
#include "platform/xml/xml.h"
#include "tests/calc/Rsv2012Report.h"

namespace rovlak::calc::rsv2012 {

using test::Rsv2012Report;
using test::XmlTree;

inline test::Rsv2012Subsection Subsection(const char* code, std::array<double, 4> b240, std::array<double, 4> b241,
                                   std::array<double, 4> persons) {
  test::Rsv2012Subsection s;
  s.code = code;
  s.base240 = b240;
  s.base241 = b241;
  s.persons = persons;
  return s;
}

using Filed = test::CalcFinding;

class Rsv2012Check : public ::testing::Test {
 public:
  // The checker's set-up and blocks on the tree, without the reference look-ups.
  void Check(const Rsv2012Report& report, const XmlTree& tree) {
    run.reset();
    ctx = std::make_unique<CheckContext>();
    doc = std::make_unique<xml::Document>();
    ASSERT_TRUE(doc->LoadXml(tree.Xml())) << doc->ParseError().reason;
    const Profile& profile = report.year == 2012 ? Profile2012() : Profile2013();
    run = std::make_unique<rsv2012::Run>(*ctx, profile, std::string("/DATA/") + Rsv2012Report::kFileName,
                                NamedFile(std::string("/data/") + Rsv2012Report::kFileName), *doc);
    SelectSections(*run);
    RunBlocks(*run);
  }

  // A clean 2013 report whose title element has this text (nullptr: none).
  void CheckWithTitle(const char* element, const char* text) {
    Rsv2012Report report(2013);
    XmlTree t = report.Build();
    const std::string path = report.Root() + "/" + element;
    text ? (void)t.Set(path, text) : (void)t.Remove(path);
    Check(report, t);
  }

  MultiArrayPtr Fact(const std::string& key) const { return ctx->PackageFacts->Items("РСВ")->Items(key); }
  double Value(const std::string& line, const std::string& column) const { return run->calc.Value(line, column); }
  double Value(const std::string& line, const std::string& column, const std::string& sub) const {
    return ctx->ReportValues->Items(line)->Items(column)->Items(sub)->AsFloat();
  }

  std::vector<Filed> Findings() const { return test::CalcFindings(*ctx); }
  // The title rules file at line 0, column 0 of group "РСВР1".
  std::vector<std::string> TitleFindings() {
    std::vector<std::string> out;
    for (const Filed& f : Findings())
      if (f.group == "РСВР1" && f.line == 0 && f.column == 0) out.push_back(f.level + " " + f.text);
    return out;
  }

  std::unique_ptr<CheckContext> ctx;
  std::unique_ptr<xml::Document> doc;
  std::unique_ptr<rsv2012::Run> run;
};

}  // namespace rovlak::calc::rsv2012
