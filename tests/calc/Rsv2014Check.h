// A fixture that runs the 2014 or 2015 calculation check as the package check calls it, on the
// generator's packages written into a folder of their own, with a private reference database, and
// reads back what it filed and stored.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "calc/rsv2014/Check.h"
#include "calc/rsv2014/Run.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "tests/calc/Rsv2014Package.h"
#include "tests/personal/personal_support.h"

namespace rovlak::test {

class Rsv2014Check : public PackDbTest {
 protected:
  // The default package's half year of 2015 is the period being reported on the default date.
  Rsv2014Check() { CheckDate(2015, 8, 3); }

  // The findings of the check's steps in filing order; of the balance checks too when asked.
  std::vector<Finding> Check(const Rsv2014Package& p, bool withBalances = false) {
    Recreate(ctx.ResultRegistry);
    Recreate(ctx.PackageFacts);
    ctx.NamedPackageFiles.clear();
    ctx.CheckedFiles.clear();
    const std::string folder = dir.File(std::to_string(++n_));
    std::filesystem::create_directory(folder);
    LoadedPack calc(p.WriteAll(folder));
    EXPECT_TRUE(calc.Parsed());
    const std::string fileName = text::UpperCase(calc.RealPath());
    const calc::rsv2014::Profile& profile =
        p.Format() == 2014 ? calc::rsv2014::Profile2014() : calc::rsv2014::Profile2015();
    calc::rsv2014::Run run(ctx, profile, fileName, calc.Entry(), calc.Doc());
    run.calc.clock = [] { return checkDate_; };
    calc::rsv2014::SetUp(run);
    withBalances ? calc::rsv2014::RunSteps(run) : calc::rsv2014::RunContentSteps(run);
    return Findings(ctx);
  }

  // The date the next checks run on.
  static void CheckDate(int year, int month, int day) { checkDate_ = fmt::EncodeDate(year, month, day); }

  static std::vector<std::string> TextsOf(const std::vector<Finding>& fs) {
    std::vector<std::string> out;
    for (const Finding& f : fs) out.push_back(f.text);
    return out;
  }

  MultiArrayPtr Fact(const std::string& key) { return ctx.PackageFacts->Items("РСВ")->Items(key); }
  double Value(const std::string& line, const std::string& column) {
    return ctx.ReportValues->Items(line)->Items(column)->AsFloat();
  }
  double Sum(const std::string& line, const std::string& column) {
    return ctx.ReportValues->Items(line)->Items(column)->Items("sum")->AsFloat();
  }

  int n_ = 0;
  static inline double checkDate_ = 0;
};

}  // namespace rovlak::test
