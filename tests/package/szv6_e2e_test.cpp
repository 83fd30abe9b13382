// Personal-accounting packs checked end to end through CheckFile3: the package check finds them in
// the report's folder and runs their checks.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/text.h"
#include "tests/support/appfolder.h"
#include "tests/support/pack_builder.h"
#include "tests/support/package_folder.h"
#include "tests/support/protocol_reader.h"

namespace rovlak::test {
namespace {

class Szv6EndToEndTest : public ::testing::Test {
 protected:
  Protocol Check(const std::string& report) {
    const std::string path = app.CheckFile3(report, out.Path() + "/", "XML");
    EXPECT_FALSE(path.empty()) << report;
    return ReadProtocol(text::FromCp1251(ReadFile(path)));
  }

  AppFolder app;
  TempDir out;
};

TEST_F(Szv6EndToEndTest, Spv1PackOfThePackage) {
  Szv61PackBuilder clean;
  clean.FormKind("СПВ-1");
  PackageFolder folder;
  Protocol p = Check(folder.Add(clean));
  EXPECT_TRUE(p.findings.empty()) << p.Dump();
  EXPECT_EQ(p.fileNames, clean.FileName());

  Szv61PackBuilder faulty;
  faulty.FormKind("СПВ-1").Set(faulty.Record(2) + "/КодКатегории", "ВЖНР");
  PackageFolder other;
  p = Check(other.Add(faulty));
  ASSERT_EQ(p.findings.size(), 1u) << p.Dump();
  EXPECT_EQ(p.findings[0].text, "Код категории должен совпадать в АДВ 6-3 и в СЗВ");
  EXPECT_EQ(p.findings[0].level, "30");
  EXPECT_EQ(p.findings[0].file, faulty.FileName());
}

}  // namespace
}  // namespace rovlak::test
