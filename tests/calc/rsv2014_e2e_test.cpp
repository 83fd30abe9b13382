// The 2014 and 2015 calculations through the library's CheckFile3, in a folder holding their
// packages as the generator writes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "tests/calc/Rsv2014Package.h"
#include "tests/support/appfolder.h"
#include "tests/support/protocol_reader.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {
namespace {

class Rsv2014EndToEnd : public ::testing::Test {
 protected:
  Protocol Check(const Rsv2014Package& p) {
    const std::string folder = dir.File(std::to_string(++n_));
    std::filesystem::create_directory(folder);
    const std::string path = app.CheckFile3(p.WriteAll(folder), out.Path() + "/", "XML");
    EXPECT_FALSE(path.empty());
    return ReadProtocol(text::FromCp1251(ReadFile(path)));
  }

  AppFolder app;
  TempDir dir, out;
  int n_ = 0;
};

// Until the content check is complete, a clean package says only that its content was not checked.
TEST_F(Rsv2014EndToEnd, CleanPackagesPassSchemaFileAndTextRules) {
  for (int format : {2014, 2015}) {
    SCOPED_TRACE(format);
    Rsv2014Package p(format);
    p.InitialPacks(2, 3).TariffCodes({"01", "52", "53"}).Students(2);
    const Protocol protocol = Check(p);
    ASSERT_EQ(protocol.findings.size(), 1u) << protocol.Dump();
    EXPECT_EQ(protocol.findings[0].level, "40");
    EXPECT_EQ(protocol.findings[0].text, "Проверка содержимого документа данного типа не поддерживается программой");
  }
}

}  // namespace
}  // namespace rovlak::test
