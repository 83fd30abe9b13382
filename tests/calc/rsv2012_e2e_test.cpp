// The 2012-2013 calculation check through the library's CheckFile3, on a folder holding only the
// calculation.
#include <gtest/gtest.h>

#include <string>

#include "platform/text/text.h"
#include "tests/calc/Rsv2012Report.h"
#include "tests/package/package_fixture.h"
#include "tests/support/appfolder.h"

namespace rovlak::test {
namespace {

class Rsv2012EndToEnd : public ::testing::Test {
 protected:
  Protocol Check(const XmlTree& tree) {
    const std::string report = folder.Write(Rsv2012Report::kFileName, Rsv2012Report::FileBytes(tree));
    const std::string path = app.CheckFile3(report, out.Path() + "/", "XML");
    EXPECT_FALSE(path.empty());
    return ReadProtocol(text::FromCp1251(ReadFile(path)));
  }
  static int InSection(const Protocol& p, const std::string& section) {
    int n = 0;
    for (const auto& f : p.findings) n += f.section == section ? 1 : 0;
    return n;
  }

  AppFolder app;
  TempDir out;
  PackageFolder folder;
};

TEST_F(Rsv2012EndToEnd, CleanReportsPassSchemaFileLevelAndContent) {
  for (int year : {2013, 2012}) {
    SCOPED_TRACE(year);
    Rsv2012Report report(year);
    const Protocol p = Check(report.Build());
    // The package rules may ask for the personal records this folder lacks; nothing else files.
    for (const auto& f : p.findings)
      if (f.section != "ПАКЕТ") ADD_FAILURE() << p.Dump();
    EXPECT_EQ(p.docs.size(), 1u) << p.Dump();
  }
}

TEST_F(Rsv2012EndToEnd, TelephoneRuleInSectionRsv1) {
  Rsv2012Report report(2013);
  XmlTree t = report.Build();
  t.Set(report.Root() + "/Телефон", "+74951234567");
  const Protocol p = Check(t);
  EXPECT_EQ(InSection(p, "РСВ1"), 1) << p.Dump();
  EXPECT_EQ(p.Count("Элемент «Телефон»  должен состоять только  из арабских цифр"), 1) << p.Dump();
}

TEST_F(Rsv2012EndToEnd, SchemaErrorStopsBeforeTheContentCheck) {
  Rsv2012Report report(2013);
  XmlTree t = report.Build();
  t.Set(report.Root() + "/Телефон", "+74951234567");
  t.Set(report.Root() + "/РегистрационныйНомерЗЮК[2]", "077-001-000001");
  const Protocol p = Check(t);
  EXPECT_EQ(InSection(p, "РСВ1"), 0) << p.Dump();
  EXPECT_GE(InSection(p, "СТРУКТУРА"), 1) << p.Dump();
}

TEST_F(Rsv2012EndToEnd, ShortRootRsv2IsStillNotSupported) {
  const std::string report =
      folder.Write(Rsv2012Report::kFileName,
                   text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлЗЮК><ИмяФайла>" +
                                  std::string(Rsv2012Report::kFileName) +
                                  "</ИмяФайла><ПачкаВходящихДокументов><РСВ2/></ПачкаВходящихДокументов></ФайлЗЮК>\r\n"));
  const Protocol p = ReadProtocol(text::FromCp1251(ReadFile(app.CheckFile3(report, out.Path() + "/", "XML"))));
  EXPECT_EQ(p.Count("Проверка содержимого документа данного типа не поддерживается программой"), 1) << p.Dump();
  ASSERT_EQ(p.findings.size(), 1u) << p.Dump();
  EXPECT_EQ(p.findings[0].level, "40");
}

}  // namespace
}  // namespace rovlak::test
