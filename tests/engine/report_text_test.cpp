#include "engine/core/ReportText.h"

#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/LoadedFile.h"
#include "tests/support/tempdir.h"

namespace rovlak {
namespace {

// The report text the file-level check reads: the file's bytes decoded by their byte-order mark,
// else as windows-1251 whatever they declare, every "&" written "&amp;", as the document of a file
// parsed from its own bytes makes it.
TEST(ReportTextTest, TheTextDocumentDecodesTheBytesAsTheFileLevelCheckReadsThem) {
  struct Case {
    const char* what;
    std::string bytes;
    const char* root;  // the text document's root element
    const char* text;  // and its text
  };
  const Case cases[] = {
      {"UTF-8 with its signature", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Файл>Рога &amp; копыта</Файл>\r\n",
       "Файл", "Рога &amp; копыта"},
      {"windows-1251, lines ended by CR",
       "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\r<\xD4\xE0\xE9\xEB>\xF4</\xD4\xE0\xE9\xEB>", "Файл", "ф"},
      {"UTF-8 without its signature, read as windows-1251",
       "<?xml version=\"1.0\" encoding=\"windows-1251\"?><a>\xD0\xA4 &amp; \xD0\xA4</a>", "a", "Р¤ &amp; Р¤"},
      {"UTF-16 little-endian", std::string("\xFF\xFE<\0a\0>\0\x24\x04<\0/\0a\0>\0", 18), "a", "Ф"},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0<\0a\0>\x04\x24\0<\0/\0a\0>", 18), "a", "Ф"},
  };
  test::TempDir dir;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir.File("r" + std::to_string(++n) + ".xml");
    std::ofstream(path, std::ios::binary) << c.bytes;
    LoadedFile file(path);
    ASSERT_TRUE(file.Load()) << file.ParseError().reason;
    const xml::Document& text = file.TextDoc();
    EXPECT_EQ(text.Root().Name(), c.root);
    EXPECT_EQ(text.Root().Text(), c.text);
  }
}

}  // namespace
}  // namespace rovlak
