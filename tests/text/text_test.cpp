#include "platform/text/text.h"

#include <gtest/gtest.h>

using namespace rovlak::text;

TEST(TextTest, LengthCountsCharactersNotBytes) {
  EXPECT_EQ(Length(""), 0u);
  EXPECT_EQ(Length("Ёлка"), 4u);
  EXPECT_EQ(Length("a漢\U0001D11E"), 3u);
  // Stray bytes, overlong forms and encoded surrogates count one character per byte.
  EXPECT_EQ(Length("a\xFF\xD0"), 3u);
  EXPECT_EQ(Length("\xC0\x80"), 2u);
  EXPECT_EQ(Length("\xED\xA0\x80"), 3u);
  EXPECT_EQ(Length("\xF4\x90\x80\x80"), 4u);
}

TEST(TextTest, CopyIsOneBasedAndClamped) {
  const std::string s = "Привет";
  struct Case { std::ptrdiff_t start, count; const char* expected; };
  for (const Case& c : {Case{2, 3, "рив"}, Case{1, 6, "Привет"}, Case{5, 100, "ет"}, Case{0, 2, "Пр"},
                        Case{-3, 2, "Пр"}, Case{7, 1, ""}, Case{1, 0, ""}, Case{2, -1, ""}}) {
    EXPECT_EQ(Copy(s, c.start, c.count), c.expected) << c.start << "," << c.count;
  }
  EXPECT_EQ(LeftChars(s, 3), "При");
  EXPECT_EQ(LeftChars(s, 10), s);
  EXPECT_EQ(LeftChars(s, 0), "");
}

TEST(TextTest, PosGivesCharacterPosition) {
  EXPECT_EQ(Pos("вет", "Привет"), 4u);
  EXPECT_EQ(Pos("П", "Привет"), 1u);
  EXPECT_EQ(Pos("x", "Привет"), 0u);
  EXPECT_EQ(Pos("", "Привет"), 0u);
  EXPECT_EQ(Pos("_", "ЁЁ_"), 3u);
}

TEST(TextTest, MaskQuestionMarkIsOneCharacter) {
  EXPECT_TRUE(MatchesMask("ДА-1.XML", "??" "-?.XML"));  // a Cyrillic letter is one character
  EXPECT_FALSE(MatchesMask("ДА-1.XML", "?-?.XML"));
  EXPECT_FALSE(MatchesMask("ДА-1.XML", "???" "-?.XML"));
  EXPECT_TRUE(MatchesMask("A*B", "A*B"));  // no other character is a wildcard
  EXPECT_FALSE(MatchesMask("AXB", "A*B"));
  EXPECT_FALSE(MatchesMask("AB", "A[B]"));
  EXPECT_FALSE(MatchesMask("ab", "AB"));
  EXPECT_TRUE(MatchesMask("", ""));
  EXPECT_FALSE(MatchesMask("A", ""));
  EXPECT_TRUE(MatchesMask("\xFF", "?"));  // an invalid byte is one character
}

TEST(TextTest, UpperAndLowerCaseCoverCyrillic) {
  EXPECT_EQ(UpperCase("ёлка"), "ЁЛКА");
  EXPECT_EQ(UpperCase("абвгдеёжзийклмнопрстуфхцчшщъыьэюя"), "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
  EXPECT_EQ(UpperCase("іїєґў abc 123"), "ІЇЄҐЎ ABC 123");
  EXPECT_EQ(LowerCase("ЁЛКА Abc"), "ёлка abc");
  // One character stays one character, so positions taken before upper-casing stay valid.
  EXPECT_EQ(UpperCase("straße"), "STRAßE");
  EXPECT_EQ(UpperCase("a\xFF" "b"), "A\xFF" "B");
}

TEST(TextTest, TrimRemovesBlanksAndControlCharacters) {
  EXPECT_EQ(Trim(" \t\r\n x y \x01"), "x y");
  EXPECT_EQ(TrimLeft("  x  "), "x  ");
  EXPECT_EQ(TrimRight("  x  "), "  x");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim("\u00A0x\u00A0"), "\u00A0x\u00A0");  // no-break space is a character, not a blank
}

TEST(TextTest, Cp1251Bytes) {
  EXPECT_EQ(ToCp1251("Ёё№€ Az"), "\xA8\xB8\xB9\x88 Az");
  EXPECT_EQ(ToCp1251("АЯая"), "\xC0\xDF\xE0\xFF");
  EXPECT_EQ(FromCp1251("\xA8\xB8\xB9\x88"), "Ёё№€");
}

// Every byte reads as one character and is written back as itself, but for 0x98, which the code
// page leaves undefined: read, it is U+0098; written, it is a character the code page lacks.
TEST(TextTest, Cp1251RoundTripsEveryDefinedByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string written = all;
  written[0x98] = '?';
  EXPECT_EQ(ToCp1251(FromCp1251(all)), written);
  EXPECT_EQ(FromCp1251("\x98"), "\xC2\x98");
  EXPECT_EQ(ToCp1251("\xC2\x98", Unmappable::CharRef), "&#152;");
  EXPECT_EQ(Cp1251Byte(0x98), -1);
}

TEST(TextTest, Cp1251UnmappableCharacters) {
  EXPECT_EQ(ToCp1251("a≠漢b"), "a??b");
  EXPECT_EQ(ToCp1251("a≠漢\U0001D11Eb", Unmappable::CharRef), "a&#8800;&#28450;&#119070;b");
  EXPECT_EQ(ToCp1251("Ё≠", Unmappable::CharRef), "\xA8&#8800;");
  EXPECT_EQ(ToCp1251("x\xFFy", Unmappable::CharRef), "x?y");  // broken UTF-8 is no character
}

TEST(TextTest, Utf16RoundTrip) {
  const std::string s = "Ёлка ≠ 漢 \U0001D11E";
  const std::u16string u = ToUtf16(s);
  EXPECT_EQ(u, u"Ёлка ≠ 漢 \U0001D11E");
  EXPECT_EQ(ToUtf8(u), s);
  EXPECT_EQ(ToUtf16("a\xFF"), u"a\uFFFD");
  EXPECT_EQ(ToUtf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\uFFFDb");
}

// A path crosses the library's exports as UTF-16 and must name the same file on the other side,
// also when its bytes are not UTF-8 (a folder "Папка" named in windows-1251).
TEST(TextTest, PathsKeepTheirBytesThroughUtf16) {
  const std::string cp1251 = "/tmp/\xCF\xE0\xEF\xEA\xE0/\x98\xFF.xml";
  for (const std::string& path : {cp1251, std::string("/tmp/Папка/Ёлка \U0001D11E.XML"),
                                  std::string("/a\xD0/\xE2\x82/\xF0\x9F\x98"), std::string("\xED\xA0\x80")}) {
    const std::u16string wide = PathToUtf16(path);
    EXPECT_EQ(PathFromUtf16(wide), path);
  }
  EXPECT_EQ(PathToUtf16("/П\xCF"), u"/П\xDCCF");
  EXPECT_EQ(PathToUtf16("/Папка"), ToUtf16("/Папка"));
  // A lone surrogate of any other kind is no byte; text keeps its replacement character.
  EXPECT_EQ(PathFromUtf16(std::u16string{u'a', char16_t(0xD800), u'-', char16_t(0xDC41), u'b'}), "a\uFFFD-\uFFFDb");
  EXPECT_EQ(ToUtf8(u"\xDCCF"), "\uFFFD");
}

TEST(TextTest, SearchReplaceSplit) {
  EXPECT_TRUE(StartsWith("ПФР_1", "ПФР"));
  EXPECT_FALSE(StartsWith("ПФ", "ПФР"));
  EXPECT_TRUE(EndsWith("file.XML", ".XML"));
  EXPECT_EQ(ReplaceAll("a&b&&", "&", "&amp;"), "a&amp;b&amp;&amp;");
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(Split("a;;б;", ";"), (std::vector<std::string>{"a", "", "б", ""}));
  EXPECT_EQ(Split("", ";"), (std::vector<std::string>{""}));
  EXPECT_EQ(Split("a--b", "--"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(IsUtf8Bom("\xEF\xBB\xBF<x/>"));
  EXPECT_FALSE(IsUtf8Bom("\xEF\xBB"));
}
