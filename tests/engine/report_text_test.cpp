#include "engine/core/ReportText.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/Context.h"
#include "tests/support/tempdir.h"

namespace rovlak {
namespace {

class ReportTextTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  CheckContext ctx;

  std::string Write(const std::string& name, std::string_view bytes) {
    const std::string path = dir.File(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  int Findings() { return ctx.ResultRegistry->Items("STRUC")->Items("CNT")->AsInteger(); }
};

TEST_F(ReportTextTest, Utf8WithSignatureIsDecodedAndRejoined) {
  const std::string path = Write("a.xml",
                                 "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<Файл>Рога &amp; копыта</Файл>\r\n"
                                 "<!-- x -->");
  EXPECT_EQ(LoadReportText(ctx, path),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<Файл>Рога &amp;amp; копыта</Файл>\r\n"
            "<!-- x -->\r\n");
  EXPECT_EQ(Findings(), 0);
  EXPECT_EQ(ctx.ResultRegistry->Items("SUMMARY")->Items("40")->Items("CNT")->AsInteger(), 0);
}

TEST_F(ReportTextTest, Windows1251FileIsDecodedWhateverItDeclares) {
  // "Файл" in windows-1251, lines ended by CR alone and a blank line kept.
  const std::string path = Write("b.xml",
                                 "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r"
                                 "\r"
                                 "<\xD4\xE0\xE9\xEB/>");
  EXPECT_EQ(LoadReportText(ctx, path),
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n\r\n<Файл/>\r\n");
  EXPECT_EQ(Findings(), 0);

  // UTF-8 without the signature is read as windows-1251 too, so its letters change.
  const std::string utf8 = Write("c.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>Ф</a>");
  EXPECT_EQ(LoadReportText(ctx, utf8), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>Р¤</a>\r\n");
  EXPECT_EQ(Findings(), 0);
}

TEST_F(ReportTextTest, Utf16FilesFollowTheirSignature) {
  const std::string le = Write("le.xml", std::string("\xFF\xFE<\0a\0/\0>\0\x24\x04", 12));
  EXPECT_EQ(LoadReportText(ctx, le), "<a/>Ф\r\n");
  const std::string be = Write("be.xml", std::string("\xFE\xFF\0<\0a\0/\0>\0\n", 12));
  EXPECT_EQ(LoadReportText(ctx, be), "<a/>\r\n");
}

TEST_F(ReportTextTest, BrokenFileFilesOneFatalFindingAndStillGivesItsText) {
  const std::string path = Write("BROKEN.XML", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<a>\n<b></a>\n");
  const std::string textOut = LoadReportText(ctx, path);
  EXPECT_EQ(textOut, "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<a>\r\n<b></a>\r\n");
  ASSERT_EQ(Findings(), 1);
  EXPECT_EQ(ctx.ResultRegistry->Items("SUMMARY")->Items("40")->Items("CNT")->AsInteger(), 1);
  auto rec = ctx.ResultRegistry->Items("STRUC")->Items(1);
  EXPECT_EQ(rec->Items("CHFILENAME")->AsString(), "BROKEN.XML");
  EXPECT_EQ(rec->Items("TYP")->AsString(), "40");
  EXPECT_EQ(rec->Items("ZAGOLOVOK")->AsString(), "Ошибка ");
  EXPECT_TRUE(rec->Items("CAPTION")->AsString().starts_with("Ошибка -")) << rec->Items("CAPTION")->AsString();
  EXPECT_EQ(rec->Items("STR")->AsString(), "3");
  EXPECT_NE(rec->Items("GRF")->AsString(), "0");
  EXPECT_FALSE(rec->Items("TXT")->AsString().empty());
  EXPECT_NE(rec->Items("NODE")->AsString().find("<b></a>"), std::string::npos);
}

TEST_F(ReportTextTest, EmptyFileIsUnparsableAndGivesNoText) {
  const std::string path = Write("empty.xml", "");
  EXPECT_EQ(LoadReportText(ctx, path), "");
  EXPECT_EQ(Findings(), 1);
}

TEST_F(ReportTextTest, MissingFileRaisesAfterFilingTheParseFinding) {
  EXPECT_ANY_THROW(LoadReportText(ctx, dir.File("none.xml")));
  EXPECT_EQ(Findings(), 1);
  EXPECT_EQ(ctx.ResultRegistry->Items("STRUC")->Items(1)->Items("CHFILENAME")->AsString(), "none.xml");
}

}  // namespace
}  // namespace rovlak
