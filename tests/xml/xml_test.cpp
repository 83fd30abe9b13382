#include "platform/xml/xml.h"

#include "platform/xml/internal.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "platform/text/text.h"
#include "tests/desktop/fuse_mount.h"
#include "tests/support/cpu_time.h"

namespace fs = std::filesystem;
using namespace rovlak::xml;

namespace {

constexpr std::int32_t C(std::uint32_t v) { return static_cast<std::int32_t>(v); }

class XmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "rovlak-xml-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  fs::path dir_;
};

bool Mentions(const ParseErrorRecord& e, const std::string& s) {
  return e.reason.find(s) != std::string::npos || e.srcText.find(s) != std::string::npos;
}

}  // namespace

// --- Loading ---

TEST_F(XmlTest, LoadsWindows1251FileAsUtf8) {
  const std::string body = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
                           "<Файл Версия=\"Проверка\">\r\n  <Имя> Иванов Ёж </Имя>\r\n</Файл>\r\n";
  Document doc;
  ASSERT_TRUE(doc.LoadFile(Write("cp.xml", rovlak::text::ToCp1251(body))));
  EXPECT_EQ(doc.ParseError().errorCode, 0);
  EXPECT_EQ(doc.Root().Name(), "Файл");
  EXPECT_EQ(doc.Root().Attr("Версия"), "Проверка");
  EXPECT_EQ(doc.SelectSingleNode("//Файл/Имя").Text(), " Иванов Ёж ");
  EXPECT_EQ(doc.SelectSingleNode("//Файл/Имя").Line(), 3);

  // The serialisation is UTF-8 and says so, whatever the file declared; it loads back unchanged.
  const std::string xml = doc.Xml();
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << xml;
  EXPECT_NE(xml.find("<Файл Версия=\"Проверка\">"), std::string::npos) << xml;
  Document again;
  ASSERT_TRUE(again.LoadXml(xml));
  EXPECT_EQ(again.Xml(), xml);
}

TEST_F(XmlTest, LoadsUtf8FileWithByteOrderMark) {
  Document doc;
  ASSERT_TRUE(doc.LoadFile(Write("bom.xml", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?><А>б</А>")));
  EXPECT_EQ(doc.Root().Text(), "б");
}

TEST_F(XmlTest, TextInMemoryIsUtf8WhateverItDeclares) {
  Document doc;
  ASSERT_TRUE(doc.LoadXml("<?xml version=\"1.0\" encoding=\"windows-1251\"?><Отчет>Сумма</Отчет>"));
  EXPECT_EQ(doc.Root().Text(), "Сумма");
  ASSERT_TRUE(doc.LoadXml("\xEF\xBB\xBF<a>x</a>"));
  EXPECT_EQ(doc.Root().Text(), "x");
}

TEST_F(XmlTest, ParseErrorsCarryCodeRussianReasonAndPosition) {
  struct Case {
    std::string text;
    std::uint32_t code;
    std::string reason;
    int line;
    std::string srcText;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>\n<a>\n  <b>текст</c>\n</a>", 0xC00CE56D,
       "Конечный тег 'c' не соответствует начальному тегу 'b'.\r\n", 3, "  <b>текст</c>"},
      {"<a>\n<b>", 0xC00CE557, "Следующие теги не были закрыты: b.\r\n", 2, "<b>"},
      {"", 0xC00CE558, "Документ XML должен иметь элемент верхнего уровня.\r\n", 1, ""},
      {"<a/>\n<b/>", 0xC00CE555, "Недопустимо на верхнем уровне документа.\r\n", 2, "<b/>"},
      {"<a>&nbsp;</a>", 0xC00CE5A1, "Ссылка на необъявленную сущность 'nbsp'.\r\n", 1, "<a>&nbsp;</a>"},
      {"<a>R & D</a>", 0xC00CE504, "Имя начинается с недопустимого символа.\r\n", 1, "<a>R & D</a>"},
      {"<a>R&D</a>", 0xC00CE50B, "Ожидался символ точки с запятой.\r\n", 1, "<a>R&D</a>"},
      {"<a x=\"1\" x=\"2\"/>", 0xC00CE552, "Повторяющийся атрибут 'x'.\r\n", 1, "<a x=\"1\" x=\"2\"/>"},
      {"<p:a/>", 0xC00CE5A2, "Ссылка на необъявленный префикс пространства имен: 'p'.\r\n", 1, "<p:a/>"},
      {"<a>\xC0 </a>", 0xC00CE508, "В текстовом содержимом обнаружен недопустимый символ.\r\n", 1, "<a>\xC0 </a>"},
      {"<a>&#1;</a>", 0xC00CE51A, "Недопустимое значение символа Юникода.\r\n", 1, "<a>&#1;</a>"},
  };
  for (const Case& c : cases) {
    Document doc;
    EXPECT_FALSE(doc.LoadXml(c.text)) << c.text;
    const ParseErrorRecord& e = doc.ParseError();
    EXPECT_EQ(e.errorCode, C(c.code)) << c.text;
    EXPECT_LT(e.errorCode, 0) << c.text;
    EXPECT_EQ(e.reason, c.reason) << c.text;
    EXPECT_EQ(e.line, c.line) << c.text;
    EXPECT_GT(e.linepos, 0) << c.text;
    EXPECT_EQ(e.srcText, c.srcText) << c.text;
    EXPECT_FALSE(doc.Loaded());
    EXPECT_FALSE(doc.Root());
  }
}

// A file that holds no XML at all is said to be what it is, in the user's words, at no line: the
// parser's code and its "top-level element" mean nothing to him. A file that begins as XML keeps the
// parser's reason.
TEST_F(XmlTest, AFileWithNoXmlIsNamedAsSuch) {
  const std::string empty = "Файл пустой: отчета в нем нет.\r\n";
  const std::string notXml = "Файл не является документом XML: возможно, выбран не тот файл или он поврежден.\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;  // empty: the parser's own
  };
  const Case cases[] = {
      {"empty", "", empty},
      {"blanks alone", " \r\n\t\r\n", empty},
      {"a byte-order mark alone", "\xEF\xBB\xBF", empty},
      {"binary", std::string("\x00\x01\xFF\xFEgarbage", 12), notXml},
      {"zero bytes", std::string(16, '\0'), notXml},
      {"text", "Отчет за 2015 год\r\n", notXml},
      {"another program's document", "%PDF-1.4\n", notXml},
      {"a declaration alone", "<?xml version=\"1.0\"?>\r\n", ""},
      {"a syntax error", "<a><b></a>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document doc;
    EXPECT_FALSE(doc.LoadFile(Write("f.xml", c.bytes)));
    const ParseErrorRecord& e = doc.ParseError();
    EXPECT_LT(e.errorCode, 0);
    EXPECT_EQ(e.notXml, !c.reason.empty());
    if (c.reason.empty()) {
      EXPECT_NE(e.reason, empty);
      EXPECT_NE(e.reason, notXml);
      continue;
    }
    EXPECT_EQ(e.reason, c.reason);
    EXPECT_EQ(e.line, 0);
    EXPECT_EQ(e.srcText, "");
  }
}

// The parser's own limits are told apart from syntax errors: the report is well-formed, only
// larger than the parser takes. Entities and DTDs stay refused (below).
TEST_F(XmlTest, ParserLimitsAreNamedAsSuch) {
  const std::string big = "<a>\n<b>" + std::string(12 * 1024 * 1024, 'X') + "</b></a>";
  std::string deep;
  for (int i = 0; i < 300000; ++i) deep += "<a>";
  for (int i = 0; i < 300000; ++i) deep += "</a>";
  struct Case {
    const std::string& text;
    std::uint32_t code;
    std::string reason;
  };
  for (const Case& c : {Case{big, 0xC00CE5A4, "Превышен допустимый размер текстового значения\r\n"},
                        Case{deep, 0xC00CE5A5, "Превышена допустимая глубина вложенности элементов\r\n"}}) {
    Document doc;
    EXPECT_FALSE(doc.LoadXml(c.text));
    EXPECT_EQ(doc.ParseError().errorCode, C(c.code));
    EXPECT_EQ(doc.ParseError().reason, c.reason);
  }
}

// The parser checks an element's attributes against each other, and looks a prefix up among the
// namespaces in force, by walks over its tables, so an element with a million attributes (12 MB)
// would keep it busy for an hour: the tables grow no further than a few hundred entries, and the
// parse ends there, at once and where the limit was met, as past the parser's other limits. Below
// it an element keeps every attribute.
TEST_F(XmlTest, AttributesAndNamespacesInForceAreLimited) {
  auto attributes = [](int n, const std::string& prefix) {
    std::string s;
    for (int i = 0; i < n; ++i) s += " " + prefix + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return s;
  };
  std::string nested;  // 60 elements in a row, each declaring 3 namespaces of its own
  for (int i = 0; i < 60; ++i) nested += "<e" + attributes(3, "xmlns:p" + std::to_string(i) + "_") + ">";
  struct Case {
    std::string text;
    std::uint32_t code;
    std::string reason;
    int column;  // where the parse stopped: just past the first thing beyond the limit
  };
  const std::string many = "<r" + attributes(100000, "a") + "/>";
  const Case cases[] = {
      {many, 0xC00CE5A6, "Превышено допустимое число атрибутов элемента: не более 956\r\n",
       static_cast<int>(("<r" + attributes(957, "a")).size())},
      {"<r" + attributes(100000, "xmlns:p") + "/>", 0xC00CE5A7,
       "Превышено допустимое число действующих пространств имен: не более 160\r\n",
       static_cast<int>(("<r" + attributes(161, "xmlns:p")).size())},
      {nested, 0xC00CE5A7, "Превышено допустимое число действующих пространств имен: не более 160\r\n",
       static_cast<int>(nested.find("xmlns:p53_1=") + std::string("xmlns:p53_1=\"1\"").size())},
  };
  for (const Case& c : cases) {
    Document doc;
    EXPECT_FALSE(doc.LoadXml(c.text));
    EXPECT_EQ(doc.ParseError().errorCode, C(c.code));
    EXPECT_EQ(doc.ParseError().reason, c.reason);
    EXPECT_EQ(doc.ParseError().line, 1);
    EXPECT_EQ(doc.ParseError().linepos, c.column + 1);
  }
  Document file;  // a file is read in pieces and stops where the limit was met
  EXPECT_FALSE(file.LoadFile(Write("many.xml", many)));
  EXPECT_EQ(file.ParseError().errorCode, C(0xC00CE5A6));

  Document most;
  ASSERT_TRUE(most.LoadXml("<r xmlns:q=\"urn:q\"><e" + attributes(956, "a") + attributes(159, "xmlns:p") + "/></r>"));
  const Node e = most.Root().FirstChild();
  EXPECT_EQ(e.Attr("a0"), "0");
  EXPECT_EQ(e.Attr("a955"), "955");
  EXPECT_EQ(most.Count("/r/e/@*"), 956u);
  EXPECT_EQ(most.SelectSingleNode("/r/e/@*[last()]").Name(), "a955");
}

// Attributes come out of the parse as libxml2 makes them: in their order, their values with the
// references resolved, their namespaces found, an empty value kept; and so they are serialised.
TEST_F(XmlTest, AttributesKeepOrderValuesAndNamespaces) {
  Document doc;
  ASSERT_TRUE(doc.LoadXml(
      "<r xmlns:x=\"urn:x\"><e b=\"1\" x:c=\"Я &amp; &lt;ты&gt; &#x41;&#66;\" a=\"\" xml:lang=\"ru\" d='\"'/></r>"));
  const Node e = doc.Root().FirstChild();
  EXPECT_EQ(e.Attr("b"), "1");
  EXPECT_EQ(e.Attr("x:c"), "");  // looked up by its local name in no namespace
  EXPECT_EQ(doc.SelectSingleNode("//@*[local-name()='c']").Text(), "Я & <ты> AB");
  EXPECT_EQ(doc.Count("//@*[namespace-uri()='urn:x']"), 1u);
  EXPECT_TRUE(e.HasAttr("a"));
  EXPECT_EQ(e.Attr("a"), "");
  EXPECT_EQ(doc.SelectSingleNode("//@*[local-name()='lang']").Parent(), e);
  EXPECT_EQ(e.Xml(), "<e b=\"1\" x:c=\"Я &amp; &lt;ты&gt; AB\" a=\"\" xml:lang=\"ru\" d=\"&quot;\"/>");
  EXPECT_EQ(doc.SelectSingleNode("/r/e/@*[1]").Name(), "b");
  EXPECT_EQ(doc.SelectSingleNode("/r/e/@*[5]").Name(), "d");
  EXPECT_EQ(doc.SelectSingleNode("/r/e/@*[4]").Name(), "xml:lang");
}

// The one byte windows-1251 leaves undefined is U+0098 here as in the text layer, and the
// serialisers write the code page with the same table: U+0098, which has no byte, as a character
// reference.
TEST_F(XmlTest, Windows1251IsDecodedByTheTextLayersTable) {
  Document doc;
  ASSERT_TRUE(doc.LoadFile(Write("98.xml", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<a>\n<b>x\x98\xC0</b></a>")))
      << doc.ParseError().reason;
  EXPECT_EQ(doc.SelectSingleNode("//b").Text(), rovlak::text::FromCp1251("x\x98\xC0"));
  EXPECT_EQ(doc.SelectSingleNode("//b").Text(), "x\xC2\x98\xD0\x90");

  Document style;
  ASSERT_TRUE(style.LoadXml(
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      "<xsl:output method=\"xml\" encoding=\"windows-1251\"/>"
      "<xsl:template match=\"/\"><r><xsl:value-of select=\"//b\"/>≠</r></xsl:template></xsl:stylesheet>"));
  const std::string out = TransformToText(doc, style);
  EXPECT_NE(out.find("<r>x&#152;\xD0\x90&#8800;</r>"), std::string::npos) << out;
}

// Every encoding a report's bytes can be in is read by the library's own tables: a byte-order mark
// first, then UTF-16's zero bytes, then the code page declared; a windows-1251 declaration over UTF-8
// reads as UTF-8. The declaration never switches the parser to another reading midway, and an
// encoding the library has no table for is the parser's error for it.
TEST_F(XmlTest, EveryEncodingIsReadByTheLibrarysOwnTables) {
  const auto decl = [](const std::string& name) { return "<?xml version=\"1.0\" encoding=\"" + name + "\"?>\n<a>\n<b>"; };
  const auto utf16 = [](const std::string& utf8, bool big) {
    std::string out;
    for (const char16_t u : rovlak::text::ToUtf16(utf8)) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      out += big ? hi : lo;
      out += big ? lo : hi;
    }
    return out;
  };
  const std::string text = "Иванов Ёж";
  const std::string body = text + "</b></a>";
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"KOI8-R", decl("KOI8-R") + "\xE9\xD7\xC1\xCE\xCF\xD7\x20\xB3\xD6</b></a>"},
      {"koi8-u", decl("koi8-u") + "\xE9\xD7\xC1\xCE\xCF\xD7\x20\xB3\xD6</b></a>"},
      {"cp866", decl("cp866") + "\x88\xA2\xA0\xAD\xAE\xA2\x20\xF0\xA6</b></a>"},
      {"ISO-8859-5", decl("ISO-8859-5") + "\xB8\xD2\xD0\xDD\xDE\xD2\x20\xA1\xD6</b></a>"},
      {"windows-1251", rovlak::text::ToCp1251(decl("windows-1251") + body)},
      {"UTF-8 declared windows-1251", decl("windows-1251") + body},
      {"UTF-8 declared windows-1251, with its mark", "\xEF\xBB\xBF" + decl("windows-1251") + body},
      {"UTF-16LE declared windows-1251", utf16(decl("windows-1251") + body, false)},
      {"UTF-16BE declared windows-1251", utf16(decl("windows-1251") + body, true)},
      {"UTF-16LE declared windows-1251, with its mark", "\xFF\xFE" + utf16(decl("windows-1251") + body, false)},
      {"UTF-16BE declared KOI8-R, with its mark", "\xFE\xFF" + utf16(decl("KOI8-R") + body, true)},
      {"UTF-8 without a declaration", "<a>\n<b>" + body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document doc;
    ASSERT_TRUE(doc.LoadFile(Write("enc.xml", c.bytes))) << doc.ParseError().reason;
    EXPECT_EQ(doc.SelectSingleNode("//b").Text(), text);
  }

  // A line quoted from a KOI8-R file is decoded as the parse decoded it; its place counts characters.
  Document koi8;
  EXPECT_FALSE(koi8.LoadFile(Write("koi8.xml", "<?xml version=\"1.0\" encoding=\"KOI8-R\"?>\n<a>\n"
                                               "\x3C\xE9\xCD\xD1\x3E\xE9\xD7\xC1\xCE\xCF\xD7\x3C\x2F\xE6\xC1\xCD\xC9\xCC\xC9\xD1\x3E\n</a>")));
  EXPECT_EQ(koi8.ParseError().line, 3);
  EXPECT_EQ(koi8.ParseError().linepos, 22);
  EXPECT_EQ(koi8.ParseError().srcText, "<Имя>Иванов</Фамилия>");

  Document unknown;
  EXPECT_FALSE(unknown.LoadFile(Write("unknown.xml", "<?xml version=\"1.0\" encoding=\"x-no-such\"?>\n<a/>")));
  EXPECT_EQ(unknown.ParseError().errorCode, C(0xC00CE56E)) << unknown.ParseError().reason;
  EXPECT_EQ(unknown.ParseError().line, 1);
}

TEST_F(XmlTest, ParseErrorInWindows1251FileQuotesTheLineAsUtf8) {
  const std::string body = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<Файл>\n<Имя>Иванов</Фамилия>\n</Файл>";
  Document doc;
  EXPECT_FALSE(doc.LoadFile(Write("bad.xml", rovlak::text::ToCp1251(body))));
  EXPECT_EQ(doc.ParseError().errorCode, C(0xC00CE56D));
  EXPECT_EQ(doc.ParseError().line, 3);
  EXPECT_EQ(doc.ParseError().linepos, 22);  // just past "</Фамилия>", counted in characters
  EXPECT_EQ(doc.ParseError().srcText, "<Имя>Иванов</Фамилия>");

  // The names of end tags before it on its line count in characters too.
  Document after;
  EXPECT_FALSE(after.LoadFile(Write("after.xml", rovlak::text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                                                                       "<Файл><Имя>Иванов</Имя><Имя>Петров</Фамилия>\n</Файл>"))));
  EXPECT_EQ(after.ParseError().line, 2);
  EXPECT_EQ(after.ParseError().linepos, 45);
}

TEST_F(XmlTest, ParseErrorInUtf16FileQuotesTheLineAsUtf8) {
  std::string bytes = "\xFF\xFE";
  for (char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a>\n<b></c></a>")) {
    bytes += c;
    bytes += '\0';
  }
  Document doc;
  EXPECT_FALSE(doc.LoadFile(Write("u16.xml", bytes)));
  EXPECT_EQ(doc.ParseError().errorCode, C(0xC00CE56D));
  EXPECT_EQ(doc.ParseError().line, 3);
  EXPECT_EQ(doc.ParseError().srcText, "<b></c></a>");
}

// libxml2 keeps at most 65535 as a node's own line number; positions must not stop there.
TEST_F(XmlTest, LinesBeyond65535AreExact) {
  std::string text = "<r>\n";
  for (int i = 0; i < 70000; ++i) text += "<x/>\n";
  Document doc;
  ASSERT_TRUE(doc.LoadXml(text + "<y/></r>"));
  EXPECT_EQ(doc.SelectSingleNode("//x[70000]").Line(), 70001);
  EXPECT_EQ(doc.SelectSingleNode("//y").Line(), 70002);

  const std::string xsd = Write("r.xsd",
                                "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"r\">"
                                "<xs:complexType><xs:sequence><xs:element name=\"x\" maxOccurs=\"unbounded\"/>"
                                "</xs:sequence></xs:complexType></xs:element></xs:schema>");
  const std::vector<ValidationError> errors = Validate(Schema(xsd), doc);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 70002);
  EXPECT_EQ(errors[0].srcText, "<y/></r>");
  EXPECT_EQ(errors[0].xpath, "/r[1]/y[1]");

  Document broken;
  EXPECT_FALSE(broken.LoadXml(text + "</x>"));
  EXPECT_EQ(broken.ParseError().line, 70002);
}

// A report written on one line with an error in every record: each error has its column in
// characters (the parser counts the names of end tags in bytes), quotes a window of the line
// around its element with "…" where the window cuts the line, and the line is read and decoded once
// for all its errors, not once for each.
TEST_F(XmlTest, ErrorsOnOneLongLineQuoteAWindowAroundTheirElement) {
  const std::string xsd = Write("one.xsd",
                                "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"Отчет\">"
                                "<xs:complexType><xs:sequence><xs:element name=\"Запись\" maxOccurs=\"unbounded\">"
                                "<xs:complexType><xs:sequence><xs:element name=\"Пусто\"/><xs:element name=\"Значение\">"
                                "<xs:simpleType><xs:restriction base=\"xs:string\"><xs:pattern value=\"[0-9]+\"/>"
                                "</xs:restriction></xs:simpleType></xs:element></xs:sequence></xs:complexType>"
                                "</xs:element></xs:sequence></xs:complexType></xs:element></xs:schema>");
  constexpr std::size_t kRecords = 5000;
  std::vector<int> columns;  // just past each "<Значение>", in characters
  // A document of `records` records on one line.
  auto write = [&](std::size_t records) {
    std::string line;
    int chars = 0;
    auto add = [&](const std::string& piece) {
      line += piece;
      chars += static_cast<int>(rovlak::text::Length(piece));
    };
    columns.clear();
    add("<Отчет>");
    for (std::size_t i = 1; i <= records; ++i) {
      add("<Запись><Пусто/><Значение>");
      columns.push_back(chars + 1);
      add("знач" + std::to_string(i) + "</Значение></Запись>");
    }
    add("</Отчет>");
    return Write("one" + std::to_string(records) + ".xml",
                 rovlak::text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n" + line + "\r\n"));
  };
  // Reading and decoding the line again for each error makes ten times the errors cost a hundred
  // times as much: the large line against one of a tenth, in the thread's processor time of the same
  // run, the small one measured on either side of the large one and the larger of the two taken.
  Document small;
  ASSERT_TRUE(small.LoadFile(write(kRecords / 10)));
  auto cost = [&](const Document& doc, std::vector<ValidationError>* errors) {
    const auto start = rovlak::test::ThreadCpuTime();
    std::vector<ValidationError> found = Validate(Schema(xsd), doc);
    const double took = std::chrono::duration<double>(rovlak::test::ThreadCpuTime() - start).count();
    if (errors != nullptr) *errors = std::move(found);
    return took;
  };
  double smallCost = cost(small, nullptr);
  Document doc;
  ASSERT_TRUE(doc.LoadFile(write(kRecords)));
  std::vector<ValidationError> errors;
  const double largeCost = cost(doc, &errors);
  smallCost = std::max(smallCost, cost(small, nullptr));
  EXPECT_LT(largeCost, 40 * smallCost) << smallCost << " s against " << largeCost << " s";
  ASSERT_EQ(errors.size(), kRecords);
  for (std::size_t i = 0; i < kRecords; ++i) {
    ASSERT_EQ(errors[i].line, 2);
    ASSERT_EQ(errors[i].column, columns[i]) << i;
  }

  using rovlak::text::EndsWith;
  using rovlak::text::StartsWith;
  const std::string& first = errors.front().srcText;
  EXPECT_TRUE(StartsWith(first, "<Отчет><Запись><Пусто/><Значение>знач1</Значение></Запись><Запись>")) << first;
  EXPECT_TRUE(EndsWith(first, "…")) << first;
  const std::string& middle = errors[kRecords / 2 - 1].srcText;
  EXPECT_TRUE(StartsWith(middle, "…")) << middle;
  EXPECT_NE(middle.find("<Запись><Пусто/><Значение>знач2500</Значение></Запись>"), std::string::npos) << middle;
  EXPECT_TRUE(EndsWith(middle, "…")) << middle;
  const std::string& last = errors.back().srcText;
  EXPECT_TRUE(StartsWith(last, "…")) << last;
  EXPECT_TRUE(EndsWith(last, "<Значение>знач5000</Значение></Запись></Отчет>")) << last;
  for (const std::string& quote : {first, middle, last}) {
    EXPECT_GE(rovlak::text::Length(quote), 300u);
    EXPECT_LE(rovlak::text::Length(quote), 402u);
  }

  // A parse error at the end of a line of 512 and 1024 characters, a round number for the quoting.
  for (const std::size_t length : {512u, 1024u}) {
    Document broken;
    EXPECT_FALSE(broken.LoadXml("<a>" + std::string(length - 7, 'x') + "</b>"));
    EXPECT_TRUE(StartsWith(broken.ParseError().srcText, "…xxx")) << broken.ParseError().srcText;
    EXPECT_TRUE(EndsWith(broken.ParseError().srcText, "xxx</b>")) << broken.ParseError().srcText;
  }
}

TEST_F(XmlTest, MissingFileIsAParseErrorWithoutPosition) {
  Document doc;
  EXPECT_FALSE(doc.LoadFile((dir_ / "none.xml").string()));
  EXPECT_EQ(doc.ParseError().errorCode, C(0x80070002));
  EXPECT_EQ(doc.ParseError().reason, "Не удается найти указанный файл.\r\n");
  EXPECT_EQ(doc.ParseError().line, 0);
}

// What is no regular file (a FIFO would block the open for good, a device be read without end) and
// a file larger than the parser takes are refused before any byte is read.
TEST_F(XmlTest, OnlyRegularFilesWithinTheLimitAreRead) {
  const std::string fifo = (dir_ / "fifo.xml").string(), zero = (dir_ / "zero.xml").string();
  const std::string big = (dir_ / "big.xml").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", zero);
  Write("big.xml", "<a/>");
  fs::resize_file(big, kMaxFileBytes + 1);  // sparse: no disk is used
  const std::string notAFile = "Файл не может быть прочитан: это не обычный файл (устройство, канал или сокет).\r\n";
  struct Case {
    const std::string& path;
    std::string reason;
  };
  for (const Case& c : {Case{fifo, notAFile}, Case{zero, notAFile},
                        Case{big, "Файл не может быть прочитан: он больше 2 ГБ.\r\n"}}) {
    SCOPED_TRACE(c.path);
    Document doc;
    EXPECT_FALSE(doc.LoadFile(c.path));
    EXPECT_EQ(doc.ParseError().errorCode, C(0x80004005));
    EXPECT_EQ(doc.ParseError().reason, c.reason);
    EXPECT_EQ(doc.ParseError().line, 0);
  }
}

// A file is parsed as it is read through the descriptor its caller opened, and nothing of it is
// kept: what is quoted later, and what is read of it again, comes through that descriptor and is the
// bytes parsed. A file put in its place under its name changes nothing; the same file written over
// since is never quoted as if it were what was parsed.
TEST_F(XmlTest, AFileOpenedOnceIsQuotedFromTheBytesParsed) {
  const std::string xsd = Write("r.xsd",
                                "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"r\">"
                                "<xs:complexType><xs:sequence><xs:element name=\"x\" maxOccurs=\"unbounded\"/>"
                                "</xs:sequence></xs:complexType></xs:element></xs:schema>");
  // Enough lines for the line index's marks and the blocks the reads are checked by.
  std::string bytes = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<r>\r\n";
  for (int i = 0; i < 20000; ++i) bytes += "<x>\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5</x>\r\n";
  bytes += "<y>\xCB\xE8\xF8\xED\xE8\xE9</y>\r\n</r>\r\n";
  const std::string path = Write("report.xml", bytes);
  Document doc;
  ASSERT_TRUE(doc.LoadOpened(::open(path.c_str(), O_RDONLY | O_CLOEXEC), 0));

  // Another file under the name, and the name gone: the document still reads its own.
  Write("other.xml", "<r><y>ДРУГОЙ</y></r>");
  fs::rename(dir_ / "other.xml", path);
  std::vector<ValidationError> errors = Validate(Schema(xsd), doc);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].line, 20003);
  EXPECT_EQ(errors[0].srcText, "<y>Лишний</y>");
  std::string again, piece;
  for (SourcePieces pieces(doc); pieces.Next(piece);) again += piece;
  EXPECT_TRUE(again == bytes);

  // The file it holds written over in place, after the parse: what it reads is not what was parsed.
  Document written;
  const std::string other = Write("written.xml", bytes);
  ASSERT_TRUE(written.LoadOpened(::open(other.c_str(), O_RDONLY | O_CLOEXEC), 0));
  {
    std::fstream f(other, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(bytes.size() - 20));
    f << "Z";
  }
  EXPECT_THROW(Validate(Schema(xsd), written), Error);
  SourcePieces pieces(written);
  EXPECT_THROW(while (pieces.Next(piece)) {}, Error);
}

// A file that is still what was parsed says so; one added to, cut, written over in place, or cut and
// filled again to its size with other bytes, does not, whichever block the change is in.
TEST_F(XmlTest, AFileTellsWhetherItStillHoldsTheBytesParsed) {
  std::string bytes = "<r>\n";
  while (bytes.size() < 300 * 1024) bytes += "<x>1234567890</x>\n";
  bytes += "</r>\n";
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
  };
  const auto overwrite = [](std::uint64_t at, const std::string& with) {
    return [at, with](const std::string& path) {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(at));
      f << with;
    };
  };
  const Case cases[] = {
      {"unchanged", nullptr},
      {"appended", [](const std::string& path) { std::ofstream(path, std::ios::app | std::ios::binary) << "<!---->"; }},
      {"truncated", [&](const std::string& path) { fs::resize_file(path, bytes.size() - 5); }},
      {"written over in the first block", overwrite(10, "9")},
      {"written over in the last block", overwrite(bytes.size() - 20, "9")},
      {"cut and filled again", [&](const std::string& path) {
         fs::resize_file(path, bytes.size() - 5);
         std::ofstream(path, std::ios::app | std::ios::binary) << "<!--->";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("changing.xml", bytes);
    Document doc;
    ASSERT_TRUE(doc.LoadOpened(::open(path.c_str(), O_RDONLY | O_CLOEXEC), 0));
    if (c.change) c.change(path);
    EXPECT_EQ(doc.SourceUnchanged(), c.change == nullptr);
  }
  Document text;
  ASSERT_TRUE(text.LoadXml("<r/>"));
  EXPECT_TRUE(text.SourceUnchanged());
  EXPECT_EQ(text.SourceDescriptor(), -1);
}

// The parser ends its lines at LF alone; a reader at CR LF, CR or LF. Whichever line ends a report
// was written with, one style or all three mixed, an error gives the line and column a reader counts
// and quotes the line it stands in as the reader sees it, byte for byte also where the line, or its
// line end, spans the blocks the file is read in.
TEST_F(XmlTest, AnErrorGivesAndQuotesTheSameLineWhicheverLineEndsTheFileHas) {
  const std::string xsd = Write("digits.xsd",
                                "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element name=\"r\">"
                                "<xs:complexType><xs:sequence><xs:element name=\"x\" maxOccurs=\"unbounded\">"
                                "<xs:simpleType><xs:restriction base=\"xs:string\"><xs:pattern value=\"[0-9]+\"/>"
                                "</xs:restriction></xs:simpleType></xs:element></xs:sequence></xs:complexType>"
                                "</xs:element></xs:schema>");
  struct Style {
    const char* what;
    std::vector<std::string> ends;  // line by line, by turns
  } const styles[] = {{"LF", {"\n"}}, {"CR LF", {"\r\n"}}, {"CR", {"\r"}}, {"mixed", {"\n", "\r\n", "\r", "\r\n"}}};
  struct Found {
    std::string text;
    int line, column;
  };
  const auto show = [](const std::vector<Found>& found) {
    std::string s;
    for (const Found& f : found) s += std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.text + "\n";
    return s;
  };
  for (const bool utf8 : {false, true}) {
    const auto encode = [&](const std::string& s) { return utf8 ? s : rovlak::text::ToCp1251(s); };
    int lfColumn = 0;  // of the parse error
    for (const Style& style : styles) {
      SCOPED_TRACE(std::string(utf8 ? "UTF-8 " : "windows-1251 ") + style.what);
      std::string bytes;
      int lines = 0;  // ended so far
      std::string lastEnd;
      const auto line = [&](const std::string& text) {
        lastEnd = style.ends[static_cast<std::size_t>(lines++) % style.ends.size()];
        bytes += text + lastEnd;
      };
      line(encode(std::string("<?xml version=\"1.0\" encoding=\"") + (utf8 ? "UTF-8" : "windows-1251") + "\"?>"));
      line("<r>");
      std::vector<Found> expected;  // the faulty lines, in order; the column just after "<x>"
      int n = 0;
      const auto fill = [&](std::size_t until) {
        while (bytes.size() < until) line("<x>" + std::to_string(1000000 + n++) + "</x>");
      };
      const auto faulty = [&](const std::string& text) {
        expected.push_back({text, lines + 1, 4});
        line(encode(text));
      };
      // Lines across the first block, the parse's first read and later blocks; then a line whose
      // line end begins at the last byte of a block, and one whose line end is its first.
      for (const std::size_t block : {65536u, 262144u, 393216u}) {
        fill(block - 260);
        faulty("<x>Значение через границу блока " + std::to_string(block) + " " + std::string(60, 'Z') + "</x>");
      }
      for (const std::size_t lineEnd : {131071u, 196608u}) {
        fill(lineEnd - 260);
        std::string text = "<x>Значение до конца блока";
        while (encode(text).size() + 4 + bytes.size() < lineEnd) text += 'Z';
        faulty(text + "</x>");
      }
      fill(bytes.size() + 1000);
      const std::size_t beforeLast = bytes.size();
      const int linesBeforeLast = lines;
      line("</r>");
      Document doc;
      ASSERT_TRUE(doc.LoadFile(Write("ends.xml", bytes)));
      std::vector<Found> got;
      for (const ValidationError& e : Validate(Schema(xsd), doc)) got.push_back({e.srcText, e.line, e.column});
      EXPECT_EQ(show(got), show(expected));

      // A parse error, far down the file, in the middle of its line, the same way.
      bytes.resize(beforeLast);
      lines = linesBeforeLast;
      const std::string mismatch = "<x>1</x><Имя>Иванов</Фамилия>";
      line(encode(mismatch));
      line("</r>");
      Document broken;
      EXPECT_FALSE(broken.LoadFile(Write("broken.xml", bytes)));
      const ParseErrorRecord& e = broken.ParseError();
      const Found found{e.srcText, e.line, e.linepos};
      EXPECT_EQ(found.text, mismatch);
      EXPECT_EQ(found.line, linesBeforeLast + 1);
      // The LF file's column, where the parser's lines are the reader's.
      if (lfColumn == 0) lfColumn = found.column;
      EXPECT_EQ(found.column, lfColumn);
    }
  }
}

// A parse that would leave the process less memory than the rest of its check needs ends as past the
// parser's other limits: a parse error that says so, where the parse stopped.
TEST_F(XmlTest, AParseThatWouldLeaveTooLittleMemoryEndsWithAParseError) {
  std::string text = "<r>\n";
  for (int i = 0; i < 200000; ++i) text += "<x>1</x>\n";
  text += "</r>";
  rovlak::os::SetMemoryAvailableForTesting(std::uint64_t{1} << 20);
  Document doc;
  const bool loaded = doc.LoadXml(text);
  rovlak::os::SetMemoryAvailableForTesting(0);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(doc.ParseError().errorCode, C(0x8007000E));
  EXPECT_NE(doc.ParseError().reason.find("Недостаточно памяти для проверки файла"), std::string::npos)
      << doc.ParseError().reason;
  EXPECT_GT(doc.ParseError().line, 1);
  EXPECT_TRUE(doc.LoadXml(text)) << "with the memory there, the same text loads";
}

// What a check still needs: the rest of the tree at the cost per byte so far, and beside the whole
// tree a share of it and a few MiB; a report read to its end (or of no known size) needs no more tree.
TEST(MemoryStillNeeded, ScalesTheTreeSoFarToTheRestOfTheReport) {
  constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
  const std::uint64_t beside100 = rovlak::xml::detail::MemoryStillNeeded(100 * MiB, 10 * MiB, 10 * MiB);
  EXPECT_GT(beside100, 100 * MiB / 10);  // at least a tenth of the tree
  EXPECT_LT(beside100, 100 * MiB / 4);
  struct Case {
    std::uint64_t held, parsed, total, expected;
  } cases[] = {
      {100 * MiB, 10 * MiB, 10 * MiB, beside100},           // read to the end
      {100 * MiB, 10 * MiB, 0, beside100},                  // size unknown
      {10 * MiB, 1 * MiB, 10 * MiB, 90 * MiB + beside100},  // a tenth read: nine tenths of the tree to come
      {50 * MiB, 5 * MiB, 10 * MiB, 50 * MiB + beside100},  // half read
      {100 * MiB, 12 * MiB, 10 * MiB, beside100},           // more read than the size said (the file grew)
  };
  for (const Case& c : cases)
    EXPECT_EQ(rovlak::xml::detail::MemoryStillNeeded(c.held, c.parsed, c.total), c.expected)
        << c.held << " " << c.parsed << " " << c.total;
  EXPECT_LT(rovlak::xml::detail::MemoryStillNeeded(0, 0, 10 * MiB), 16 * MiB) << "nothing to scale yet";
}

TEST_F(XmlTest, DoctypeIsRefusedAndNoEntityIsEverRead) {
  const std::string secret = "SECRET-7f3a9c";
  const std::string secretPath = Write("secret.txt", secret);
  const std::string texts[] = {
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"file://" + secretPath + "\">]>\n<a>&e;</a>",
      "<!DOCTYPE a [<!ENTITY e SYSTEM \"" + secretPath + "\">]><a x=\"&e;\">&e;</a>",
      "<!DOCTYPE a SYSTEM \"" + secretPath + "\"><a/>",
      "<!DOCTYPE a [<!ENTITY x \"xx\"><!ENTITY y \"&x;&x;&x;&x;\">]><a>&y;</a>",
  };
  for (const std::string& t : texts) {
    Document fromText;
    EXPECT_FALSE(fromText.LoadXml(t)) << t;
    EXPECT_EQ(fromText.ParseError().errorCode, C(0xC00CE5A0)) << t;
    EXPECT_EQ(fromText.ParseError().reason, "Использование DTD запрещено.\r\n");
    EXPECT_FALSE(Mentions(fromText.ParseError(), secret));

    Document fromFile;
    EXPECT_FALSE(fromFile.LoadFile(Write("doctype.xml", t))) << t;
    EXPECT_EQ(fromFile.ParseError().errorCode, C(0xC00CE5A0)) << t;
    EXPECT_FALSE(Mentions(fromFile.ParseError(), secret));
  }
}

// --- Nodes and XPath ---

TEST_F(XmlTest, SelectsFromDocumentAndFromNodes) {
  Document doc;
  ASSERT_TRUE(doc.LoadXml(
      "<ФайлЗЮК><Пачка Номер=\"1\">\n"
      "  <Док><ФИО>  Иванов  </ФИО><Сумма>10</Сумма></Док>\n"
      "  <Док><ФИО>Петров</ФИО><Сумма>20</Сумма></Док>\n"
      "  <Док><ФИО>Сидоров</ФИО></Док>\n"
      "</Пачка></ФайлЗЮК>"));
  EXPECT_EQ(doc.Count("//ФайлЗЮК/Пачка/Док"), 3u);
  EXPECT_EQ(doc.Count("//ФайлЗЮК/Пачка/Нет"), 0u);
  EXPECT_TRUE(doc.SelectNodes("//Нет/Такого").empty());
  EXPECT_FALSE(doc.SelectSingleNode("//Нет"));
  EXPECT_EQ(doc.SelectSingleNode("//Нет").Text(), "");
  EXPECT_EQ(doc.SelectSingleNode("//Нет").SelectNodes("Док").size(), 0u);

  const NodeList docs = doc.SelectNodes("//ФайлЗЮК/Пачка/Док");
  ASSERT_EQ(docs.size(), 3u);
  EXPECT_EQ(docs[0].SelectSingleNode("ФИО").Text(), "  Иванов  ");  // raw, not trimmed
  EXPECT_EQ(docs[1].SelectSingleNode("Сумма").Text(), "20");
  EXPECT_FALSE(docs[2].SelectSingleNode("Сумма"));
  EXPECT_EQ(docs[2].Count("Сумма"), 0u);
  EXPECT_EQ(docs[1].Line(), 3);
  EXPECT_EQ(docs[0].Parent().Attr("Номер"), "1");
  EXPECT_TRUE(docs[0].Parent().HasAttr("Номер"));
  EXPECT_EQ(docs[0].Parent().Attr("Нет"), "");
  EXPECT_EQ(doc.SelectSingleNode("//Пачка/Док[2]/ФИО").Text(), "Петров");
  EXPECT_EQ(doc.SelectSingleNode("//Пачка/Док[last()]/ФИО").Text(), "Сидоров");
  EXPECT_EQ(doc.Count("//Док[count(Сумма) = 0]"), 1u);
  EXPECT_EQ(doc.SelectSingleNode("//Пачка/@Номер").Text(), "1");
  EXPECT_EQ(doc.Root().SelectSingleNode("Пачка/Док/Сумма").Text(), "10");

  // The document element's text is all its character data, the blank lines included.
  EXPECT_EQ(doc.Root().Text(), "\n    Иванов  10\n  Петров20\n  Сидоров\n");

  // Absolute paths whose first step is a Cyrillic name, with predicates and in unions, and a
  // Cyrillic "/" inside a literal left alone.
  EXPECT_EQ(doc.Count("/ФайлЗЮК/Пачка/Док[2]"), 1u);
  EXPECT_EQ(doc.SelectSingleNode("/ФайлЗЮК/Пачка/Док[ФИО = 'Петров']/Сумма").Text(), "20");
  EXPECT_EQ(doc.Count("/ФайлЗЮК/Пачка/Док[1] | /ФайлЗЮК/Пачка/Док[3]"), 2u);
  EXPECT_EQ(doc.Count("//Док[ФИО = '/Петров']"), 0u);
  EXPECT_EQ(doc.Count("/*/Пачка[@Номер = 1]/Док"), 3u);

  EXPECT_THROW(doc.SelectNodes("//Док["), Error);
  EXPECT_THROW(doc.SelectNodes("count(//Док)"), Error);
  EXPECT_THROW(docs[0].SelectSingleNode("ФИО/"), Error);
}

// Plain relative paths are answered by walking the children; they must select what the expression
// engine selects: document order across repeated steps, elements only, no element of a namespace.
TEST_F(XmlTest, PlainPathsSelectWhatTheExpressionEngineSelects) {
  Document doc;
  ASSERT_TRUE(doc.LoadXml(
      "<r><a><b>1</b></a><a><x/><b>2</b><b>3<c>4</c></b></a>"
      "<a xmlns='urn:n'><b>9</b></a><a><!-- b --><b-c.d>5</b-c.d>b</a></r>"));
  const Node root = doc.Root();
  for (const char* path : {"a/b", "a", "a/b/c", "a/x", "a/b-c.d", "a/nothing", "b"}) {
    SCOPED_TRACE(path);
    const std::string spelled = "child::" + rovlak::text::ReplaceAll(path, "/", "/child::");
    EXPECT_EQ(root.SelectNodes(path), root.SelectNodes(spelled));
    EXPECT_EQ(root.SelectSingleNode(path), root.SelectSingleNode(spelled));
    EXPECT_EQ(root.Count(path), root.Count(spelled));
  }
  // From the root and from anywhere, also where matches nest inside each other.
  Document nested;
  ASSERT_TRUE(nested.LoadXml("<a><x><a><b>1</b></a></x><b>2</b><a xmlns='urn:n'><b>3</b></a><b><a><b>4</b></a></b></a>"));
  for (const Document* d : {&doc, &nested}) {
    for (const char* path : {"a/b", "a", "b", "r/a/b", "a/b/c", "x/a/b"}) {
      SCOPED_TRACE(path);
      const std::string steps = rovlak::text::ReplaceAll(path, "/", "/child::");
      const std::string anywhere = std::string("//") + path, spelledAnywhere = "/descendant-or-self::node()/child::" + steps;
      const std::string absolute = std::string("/") + path, spelledAbsolute = "/child::" + steps;
      EXPECT_EQ(d->SelectNodes(anywhere), d->SelectNodes(spelledAnywhere));
      EXPECT_EQ(d->SelectSingleNode(anywhere), d->SelectSingleNode(spelledAnywhere));
      EXPECT_EQ(d->Root().Count(anywhere), d->Count(spelledAnywhere));
      EXPECT_EQ(d->Root().SelectNodes(absolute), d->SelectNodes(spelledAbsolute));
    }
  }
  // Unions of such paths, overlapping ones included.
  EXPECT_EQ(nested.SelectNodes("//a/b | /a/b | //x"),
            nested.SelectNodes("/descendant-or-self::node()/child::a/child::b | /child::a/child::b | //child::x"));
  EXPECT_EQ(nested.Root().SelectSingleNode("b | x/a"), nested.Root().SelectSingleNode("child::b | child::x/child::a"));
  EXPECT_EQ(nested.Count("/a/b | //a/b"), 4u);
  EXPECT_EQ(nested.Count("/a/nothing | /nothing"), 0u);
  EXPECT_EQ(nested.SelectSingleNode("//a/b").Text(), "1");
  EXPECT_EQ(nested.Count("//a/b"), 4u);
  EXPECT_EQ(root.SelectNodes("a/b").size(), 3u);
  EXPECT_EQ(root.SelectSingleNode("a/b").Text(), "1");
  EXPECT_EQ(doc.SelectSingleNode("r/a/b-c.d").Text(), "5");
  EXPECT_EQ(root.SelectSingleNode("a/b/c").FirstChild().Text(), "4");
  EXPECT_FALSE(root.SelectSingleNode("a/b").NextSibling());
  // Twelve steps are walked, a thirteenth hands the path to the expression engine: the same nodes.
  std::string deepXml, deepPath;
  for (int i = 0; i < 14; ++i) deepXml += "<d" + std::to_string(i) + ">";
  deepXml += "x";
  for (int i = 13; i >= 0; --i) deepXml += "</d" + std::to_string(i) + ">";
  Document deep;
  ASSERT_TRUE(deep.LoadXml(deepXml));
  for (int steps = 11; steps <= 13; ++steps) {
    SCOPED_TRACE(steps);
    deepPath.clear();
    for (int i = 1; i <= steps; ++i) deepPath += (i > 1 ? "/d" : "d") + std::to_string(i);
    EXPECT_EQ(deep.Root().SelectSingleNode(deepPath).LocalName(), "d" + std::to_string(steps));
    EXPECT_EQ(deep.Root().Count(deepPath), 1u);
    EXPECT_EQ(deep.Count("//" + deepPath), 1u);
  }
}

TEST_F(XmlTest, ChildrenAndSerialisation) {
  Document doc;
  ASSERT_TRUE(doc.LoadXml("<r><e a=\"Я &amp; ты\">x &amp; &lt;y&gt;<!--c--><![CDATA[<z>]]></e> <f/></r>"));
  const NodeList kids = doc.Root().Children();
  ASSERT_EQ(kids.size(), 3u);
  EXPECT_EQ(kids[0].Name(), "e");
  EXPECT_TRUE(kids[0].IsElement("e"));
  EXPECT_FALSE(kids[0].IsElement("f"));
  EXPECT_FALSE(kids[1].IsElement("#text"));
  EXPECT_FALSE(Node().IsElement(""));
  Document prefixed;
  ASSERT_TRUE(prefixed.LoadXml("<p:r xmlns:p=\"urn:x\"/>"));
  EXPECT_TRUE(prefixed.Root().IsElement("p:r"));
  EXPECT_FALSE(prefixed.Root().IsElement("r"));
  EXPECT_FALSE(prefixed.Root().IsElement("p:"));
  EXPECT_EQ(kids[1].Kind(), NodeKind::Text);
  EXPECT_EQ(kids[1].Name(), "#text");
  EXPECT_EQ(kids[0].Xml(), "<e a=\"Я &amp; ты\">x &amp; &lt;y&gt;<!--c--><![CDATA[<z>]]></e>");
  const NodeList inner = kids[0].Children();
  ASSERT_EQ(inner.size(), 3u);
  EXPECT_EQ(inner[0].Xml(), "x &amp; &lt;y&gt;");
  EXPECT_EQ(inner[0].Text(), "x & <y>");
  EXPECT_EQ(EscapeText(inner[0].Text()), inner[0].Xml());
  EXPECT_EQ(EscapeText("Я ты"), "Я ты");
  EXPECT_EQ(inner[1].Kind(), NodeKind::Comment);
  EXPECT_EQ(inner[2].Kind(), NodeKind::CData);
  EXPECT_EQ(kids[0].Text(), "x & <y><z>");
  EXPECT_EQ(doc.SelectSingleNode("//@a").Xml(), "a=\"Я &amp; ты\"");
  EXPECT_EQ(kids[2].Xml(), "<f/>");
}

// Names looked up in one walk find what each looked up alone finds: the first element of the name,
// never one in a namespace, names of one length told apart, a name asked twice found twice.
TEST_F(XmlTest, ChildNamedForManyNamesFindsWhatEachFinds) {
  Document doc;
  ASSERT_TRUE(doc.LoadXml("<r xmlns:p=\"urn:x\"><p:a>0</p:a> <a>1</a><b xmlns=\"urn:y\">2</b><Сумма1>3</Сумма1>"
                          "<a>4</a><Сумма2>5</Сумма2><!--a--><b>6</b></r>"));
  const std::string_view names[] = {"a", "b", "Сумма2", "Сумма1", "a", "c", "", "p:a"};
  Node found[std::size(names)];
  doc.Root().ChildNamed(names, std::size(names), found);
  for (std::size_t i = 0; i < std::size(names); ++i)
    EXPECT_EQ(found[i], doc.Root().ChildNamed(names[i])) << names[i];
  EXPECT_EQ(found[0].Text(), "1");
  EXPECT_EQ(found[1].Text(), "6");
  EXPECT_EQ(found[2].Text(), "5");
  EXPECT_FALSE(found[5]);
  Node none[1]{doc.Root()};
  Node().ChildNamed(names, 1, none);
  EXPECT_FALSE(none[0]);
}

// A table of many rows: its rows and its total are found as a walk over all its children finds
// them, though the walk may stop at the last row or look for the total from the end; a namespace
// anywhere in the document, or a second element of the total's name, leaves the plain walk.
TEST_F(XmlTest, RowsAndTotalOfALargeTableAreThoseOfTheFullWalk) {
  const auto table = [](const std::string& before, const std::string& rootAttributes) {
    std::string xml = "<r" + rootAttributes + "><t>" + before + "<Итог>0</Итог>";
    for (int i = 1; i <= 100; ++i) xml += "<Строка>" + std::to_string(i) + "</Строка> ";
    return xml + "<x/><Итог>101</Итог></t><Итог/></r>";
  };
  struct Case {
    std::string xml;
    std::size_t totals;  // elements of the total's name in the table
  };
  const Case cases[] = {
      {table("", ""), 2},
      {table("<Строка xmlns=\"urn:y\">0</Строка>", ""), 2},  // a row in a namespace: still a row
      {table("", " xmlns:p=\"urn:x\"") + "", 2},
      {"<r><t><Итог>1</Итог></t></r>", 1},
      {"<r><t/></r>", 0},
  };
  for (const Case& c : cases) {
    Document doc;
    ASSERT_TRUE(doc.LoadXml(c.xml)) << c.xml;
    const Node t = doc.Root().FirstChild();
    NodeList rows, totals;
    for (const Node& n : t.Children()) {
      if (n.IsElement("Строка")) rows.push_back(n);
      if (n.IsElement("Итог")) totals.push_back(n);
    }
    EXPECT_EQ(t.ChildElements("Строка"), rows) << c.xml;
    EXPECT_EQ(t.ChildElements("Итог"), totals) << c.xml;
    EXPECT_EQ(t.ChildElements("Нет"), NodeList{}) << c.xml;
    EXPECT_EQ(totals.size(), c.totals);
    EXPECT_EQ(t.ChildNamedFromEnd("Итог"), t.ChildNamed("Итог")) << c.xml;
    EXPECT_EQ(t.ChildNamedFromEnd("x"), t.ChildNamed("x")) << c.xml;
  }
  // The only element of its name, after a hundred others: found from the end.
  Document one;
  ASSERT_TRUE(one.LoadXml(table("", "")));
  const Node t = one.Root().FirstChild();
  EXPECT_EQ(t.ChildNamedFromEnd("x").NextSibling().Text(), "101");
}

// Counted as the document is parsed, an element name's count is what the path from anywhere finds.
TEST_F(XmlTest, ElementsOfANameAreCountedAsParsed) {
  Document doc;
  ASSERT_TRUE(doc.LoadXml("<Файл><a/><Файл><a>x</a></Файл><p:Файл xmlns:p=\"urn:x\"/><b xmlns=\"urn:y\"><a/></b></Файл>"));
  for (const char* name : {"Файл", "a", "b", "c"})
    EXPECT_EQ(doc.ElementsNamed(name), doc.Count(std::string("//") + name)) << name;
  EXPECT_EQ(doc.ElementsNamed("Файл"), 2u);
  EXPECT_EQ(doc.ElementsNamed("a"), 2u);  // not the one in the default namespace
  EXPECT_EQ(doc.ElementsNamed("p:Файл"), 0u);
  std::string many = "<r>";
  for (int i = 0; i < 700; ++i) many += "<e" + std::to_string(i % 350) + "/>";
  ASSERT_TRUE(doc.LoadXml(many + "</r>"));
  EXPECT_EQ(doc.ElementsNamed("e349"), 2u);
  EXPECT_EQ(doc.ElementsNamed("Файл"), 0u);
  EXPECT_EQ(Document().ElementsNamed("r"), 0u);
}

TEST_F(XmlTest, DroppingWhitespaceRemovesBlankTextNodesOnly) {
  Document doc;
  ASSERT_TRUE(doc.LoadXml("<r>\n  <a> </a>\n  <b> x </b>\n  <c xml:space=\"preserve\"> </c>\n</r>", Whitespace::Drop));
  ASSERT_EQ(doc.Root().Children().size(), 3u);
  EXPECT_TRUE(doc.SelectSingleNode("//a").Children().empty());
  EXPECT_EQ(doc.SelectSingleNode("//b").Text(), " x ");
  EXPECT_EQ(doc.SelectSingleNode("//c").Text(), " ");
  EXPECT_EQ(doc.Root().Xml(), "<r><a/><b> x </b><c xml:space=\"preserve\"> </c></r>");
}

// Only the runs that separate elements go; a blank text of its own and mixed content stay whole.
TEST_F(XmlTest, WhitespaceBetweenElementsIsNeverMade) {
  Document doc;
  ASSERT_TRUE(doc.LoadXml("<r>\n  <a> </a>\n  <b> x </b>\r\n <c xml:space=\"preserve\"> <d/> </c>\n"
                          "  <m>t <i/> <j/>\n</m>\n</r>",
                          Whitespace::BetweenElements));
  EXPECT_EQ(doc.Root().Xml(), "<r><a> </a><b> x </b><c xml:space=\"preserve\"> <d/> </c><m>t <i/> <j/>\n</m></r>");
}

// Node memory belongs to its document: texts that the parser assembles from many pieces (entity
// references, text longer than one input buffer) come out whole, a document outlives the ones
// parsed before or after it, and documents of several threads do not mix.
TEST_F(XmlTest, TextsAndDocumentsKeepTheirContentWhateverIsParsedOrFreedAround) {
  std::string longText;
  for (int i = 0; i < 3000; ++i) longText += "Сумма &amp; " + std::to_string(i) + ";";
  std::string expected = rovlak::text::ReplaceAll(longText, "&amp;", "&");
  auto make = [&](int n) {
    std::string s = "<r>";
    for (int i = 0; i < n; ++i) s += "<e k=\"" + std::to_string(i) + "\">a&lt;b" + std::to_string(i) + "</e>";
    return s + "<long>" + longText + "</long></r>";
  };
  auto first = std::make_unique<Document>();
  ASSERT_TRUE(first->LoadXml(make(20000)));
  Document second;
  ASSERT_TRUE(second.LoadFile(Write("second.xml", make(5))));
  Document broken;
  EXPECT_FALSE(broken.LoadXml(make(100) + "<unclosed>"));
  EXPECT_EQ(first->SelectSingleNode("/r/long").Text(), expected);
  EXPECT_EQ(first->Count("/r/e"), 20000u);
  EXPECT_EQ(first->Root().Children()[19999].Text(), "a<b19999");
  first.reset();
  ReleaseFreedNodeMemory();  // what the freed document held goes back; the living ones keep theirs
  EXPECT_EQ(second.Root().Children()[4].Attr("k"), "4");
  EXPECT_EQ(second.SelectSingleNode("/r/long").Text(), expected);
  ASSERT_TRUE(second.LoadXml(make(3)));  // the same document parsed again
  EXPECT_EQ(second.Root().Children()[2].Text(), "a<b2");

  std::vector<std::string> seen(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        Document doc;
        if (doc.LoadXml("<r><e>" + std::to_string(t) + "</e>" + make(2000).substr(3))) seen[t] += doc.Root().Children()[0].Text();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(seen[t], std::string(3, static_cast<char>('0' + t)));
}

// --- Schema validation ---

class SchemaTest : public XmlTest {
 protected:
  void SetUp() override {
    XmlTest::SetUp();
    Write("common.xsd",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
          "  <xs:simpleType name=\"ИНН\"><xs:restriction base=\"xs:string\"><xs:pattern value=\"\\d{10}\"/>"
          "</xs:restriction></xs:simpleType>\n"
          "</xs:schema>\n");
    xsd_ = Write("report.xsd",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">\n"
                 "  <xs:include schemaLocation=\"common.xsd\"/>\n"
                 "  <xs:simpleType name=\"Код\"><xs:restriction base=\"xs:string\">"
                 "<xs:enumeration value=\"А\"/><xs:enumeration value=\"Б\"/></xs:restriction></xs:simpleType>\n"
                 "  <xs:element name=\"Отчет\"><xs:complexType><xs:sequence>\n"
                 "    <xs:element name=\"Док\" maxOccurs=\"unbounded\"><xs:complexType><xs:sequence>\n"
                 "      <xs:element name=\"ИНН\" type=\"ИНН\"/>\n"
                 "      <xs:element name=\"Имя\"><xs:simpleType><xs:restriction base=\"xs:string\">"
                 "<xs:minLength value=\"2\"/><xs:maxLength value=\"5\"/></xs:restriction></xs:simpleType></xs:element>\n"
                 "      <xs:element name=\"Сумма\"><xs:simpleType><xs:restriction base=\"xs:decimal\">"
                 "<xs:totalDigits value=\"5\"/><xs:fractionDigits value=\"2\"/><xs:minInclusive value=\"0\"/>"
                 "</xs:restriction></xs:simpleType></xs:element>\n"
                 "      <xs:element name=\"Дата\" type=\"xs:date\"/>\n"
                 "    </xs:sequence><xs:attribute name=\"Код\" type=\"Код\" use=\"required\"/></xs:complexType>"
                 "</xs:element>\n"
                 "  </xs:sequence></xs:complexType></xs:element>\n"
                 "</xs:schema>\n");
  }
  std::string xsd_;
};

TEST_F(SchemaTest, FacetViolationsAreAllCollectedAsNonBlocking) {
  Schema schema(xsd_);
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
      "<Отчет>\n"
      "  <Док Код=\"В\"><ИНН>12</ИНН><Имя>Я</Имя><Сумма>-1.234</Сумма><Дата>2020-13-01</Дата></Док>\n"
      "  <Док Код=\"А\">\n"
      "    <ИНН>1234567890</ИНН>\n"
      "    <Имя>Длинное</Имя>\n"
      "    <Сумма>123456</Сумма>\n"
      "    <Дата>2020-01-01</Дата>\n"
      "  </Док>\n"
      "</Отчет>\n";
  const std::vector<ValidationError> errors = Validate(schema, text);
  struct Expect {
    int line;
    std::string xpath;
    std::string phrase;
  };
  const Expect expected[] = {
      {3, "/Отчет[1]/Док[1]/@Код", "нарушает ограничение enumeration для {'А', 'Б'}"},
      {3, "/Отчет[1]/Док[1]/ИНН[1]", "значение '12' нарушает ограничение pattern для '\\d{10}'"},
      {3, "/Отчет[1]/Док[1]/Имя[1]", "значение 'Я' нарушает ограничение minLength для '2'"},
      {3, "/Отчет[1]/Док[1]/Сумма[1]", "нарушает ограничение fractionDigits для '2'"},
      {3, "/Отчет[1]/Док[1]/Сумма[1]", "нарушает ограничение minInclusive для '0'"},
      {3, "/Отчет[1]/Док[1]/Дата[1]", "значение '2020-13-01' недопустимо для типа данных 'xs:date'"},
      {6, "/Отчет[1]/Док[2]/Имя[1]", "значение 'Длинное' нарушает ограничение maxLength для '5'"},
      {7, "/Отчет[1]/Док[2]/Сумма[1]", "нарушает ограничение totalDigits для '5'"},
  };
  ASSERT_EQ(errors.size(), std::size(expected));
  for (std::size_t i = 0; i < errors.size(); ++i) {
    const ValidationError& e = errors[i];
    EXPECT_EQ(e.code, kFacetErrorCode) << e.reason;
    EXPECT_EQ(e.code, -1072897687);
    EXPECT_EQ(e.line, expected[i].line) << e.reason;
    EXPECT_EQ(e.xpath, expected[i].xpath) << e.reason;
    EXPECT_NE(e.reason.find(expected[i].phrase), std::string::npos) << e.reason;
    EXPECT_TRUE(rovlak::text::EndsWith(e.reason, ".\r\n")) << e.reason;
    EXPECT_GT(e.column, 0);
  }
  EXPECT_EQ(errors[6].srcText, "    <Имя>Длинное</Имя>");
  EXPECT_EQ(errors[6].column, 10);  // just past the start tag "    <Имя>"
}

TEST_F(SchemaTest, StructuralViolationsAreBlocking) {
  Schema schema(xsd_);
  const std::vector<ValidationError> errors = Validate(
      schema,
      "<Отчет>\n"
      "<Док><ИНН>1234567890</ИНН><Имя>Иван</Имя><Сумма>1</Сумма></Док>\n"
      "<Док Код=\"А\" Лишний=\"1\"><ИНН>1234567890</ИНН><Чужой/><Имя>Иван</Имя><Сумма>1</Сумма><Дата>2020-01-01</Дата></Док>\n"
      "</Отчет>");
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0].code, C(0xC00CE019));
  EXPECT_EQ(errors[0].reason, "В элементе 'Док' отсутствует обязательный атрибут 'Код'.\r\n");
  EXPECT_EQ(errors[1].code, C(0xC00CE00D));
  EXPECT_EQ(errors[1].reason,
            "Содержимое элемента 'Док' неполное: отсутствуют обязательные дочерние элементы. Ожидается: Дата.\r\n");
  EXPECT_EQ(errors[1].xpath, "/Отчет[1]/Док[1]");
  EXPECT_EQ(errors[2].code, C(0xC00CE018));
  EXPECT_EQ(errors[2].xpath, "/Отчет[1]/Док[2]/@Лишний");
  EXPECT_EQ(errors[3].code, C(0xC00CE014));
  EXPECT_EQ(errors[3].reason, "Элемент 'Чужой' не ожидается в этом месте. Ожидается: Имя.\r\n");
  EXPECT_EQ(errors[3].xpath, "/Отчет[1]/Док[2]/Чужой[1]");
  EXPECT_EQ(errors[3].line, 3);
  for (const ValidationError& e : errors) EXPECT_LT(e.code, 0);

  EXPECT_EQ(Validate(schema, "<Другой/>").at(0).code, C(0xC00CE00E));
}

// Errors past the listed ones of their code are counted, with where the first of them is; the
// listed ones are those that Validate without a limit gives first.
TEST_F(SchemaTest, ErrorsPastTheListedOnesOfACodeAreCounted) {
  Schema schema(xsd_);
  std::string text = "<Отчет>\n";
  for (int i = 0; i < 7; ++i)
    text += "<Док Код=\"А\" x=\"1\"><ИНН>1</ИНН><Имя>Иван</Имя><Сумма>1</Сумма><Дата>2020-01-01</Дата></Док>\n";
  text += "</Отчет>";
  const ValidationErrors errors = Validate(schema, text, 3);
  const std::vector<ValidationError> all = Validate(schema, text);
  ASSERT_EQ(all.size(), 14u);
  ASSERT_EQ(errors.listed.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(errors.listed[i].xpath, all[i].xpath);
  ASSERT_EQ(errors.unlisted.size(), 2u);
  EXPECT_EQ(errors.unlisted[0].code, C(0xC00CE018));  // the attribute of the fourth Док
  EXPECT_EQ(errors.unlisted[0].count, 4u);
  EXPECT_EQ(errors.unlisted[0].line, 5);
  EXPECT_EQ(errors.unlisted[0].column, all[6].column);
  EXPECT_EQ(errors.unlisted[1].code, kFacetErrorCode);
  EXPECT_EQ(errors.unlisted[1].count, 4u);
}

// Each error costs the same wherever it stands in the document: an error in every element of a
// file four times as large costs about four times as much, not sixteen (libxml2 looks for the
// file of an error from its node back to the document's start when the document has a name).
TEST_F(SchemaTest, AnErrorInEveryElementCostsTheSameEach) {
  Schema schema(xsd_);
  auto cpuSeconds = [&](int docs) {
    std::string text = "<Отчет>\n";
    for (int i = 0; i < docs; ++i)
      text += "<Док Код=\"А\"><ИНН>1</ИНН><Имя>Иван</Имя><Сумма>1</Сумма><Дата>2020-01-01</Дата></Док>\n";
    Document doc;
    EXPECT_TRUE(doc.LoadFile(Write("many.xml", text + "</Отчет>")));
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
      const std::clock_t start = std::clock();
      const ValidationErrors errors = Validate(schema, doc, 100);
      best = std::min(best, static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
      EXPECT_EQ(errors.unlisted.at(0).count, static_cast<std::size_t>(docs - 100));
    }
    return best;
  };
  const double small = cpuSeconds(5000);
  const double large = cpuSeconds(20000);
  EXPECT_LT(large, 8 * small) << small << " s and " << large << " s";
}

TEST_F(SchemaTest, ValidDocumentHasNoErrorsAndCacheCompilesOnce) {
  SchemaCache cache;
  const Schema& a = cache.Get(xsd_);
  EXPECT_EQ(&a, &cache.Get(xsd_));
  Document doc;
  ASSERT_TRUE(doc.LoadXml(
      "<Отчет><Док Код=\"Б\"><ИНН>1234567890</ИНН><Имя>Иван</Имя><Сумма>12.5</Сумма><Дата>2020-01-01</Дата></Док>"
      "</Отчет>"));
  EXPECT_TRUE(Validate(a, doc).empty());
  EXPECT_TRUE(Validate(a, doc.Xml()).empty());
}

// The next call validates against what the files say now: a schema is compiled again once any of
// its files changes, an included one too, and once a file it imports that was missing stands. The
// files are older than the stamps' granularity first, so that each file's stamp alone decides.
TEST_F(SchemaTest, ASchemaIsCompiledAgainWhenAFileItIncludesChanges) {
  const std::string main = Write("main.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                                             "<xs:import namespace=\"urn:x\" schemaLocation=\"x.xsd\"/>"
                                             "<xs:element name=\"Отчет\"><xs:complexType><xs:sequence>"
                                             "<xs:any namespace=\"urn:x\" processContents=\"lax\"/>"
                                             "</xs:sequence></xs:complexType></xs:element></xs:schema>");
  std::this_thread::sleep_for(std::chrono::seconds(rovlak::os::kStampGranularitySeconds + 1));
  const std::string report = "<Отчет><Док Код=\"А\"><ИНН>12</ИНН><Имя>Иван</Имя><Сумма>1</Сумма>"
                             "<Дата>2020-01-01</Дата></Док></Отчет>";
  const auto errors = [&](const std::string& xsd, const std::string& xml) {
    return Validate(SchemaCache().Get(xsd), xml).size();
  };
  EXPECT_EQ(errors(xsd_, report), 1u);
  EXPECT_EQ(errors(xsd_, report), 1u);
  const std::string common = (dir_ / "common.xsd").string();
  std::string text = rovlak::os::ReadFileBytes(common);
  Write("common.xsd", rovlak::text::ReplaceAll(text, "\\d{10}", "\\d{2}"));
  EXPECT_EQ(errors(xsd_, report), 0u);

  const std::string imported = "<Отчет><x:Число xmlns:x=\"urn:x\">много</x:Число></Отчет>";
  EXPECT_EQ(errors(main, imported), 0u);
  EXPECT_EQ(errors(main, imported), 0u);
  Write("x.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:x\">"
                 "<xs:element name=\"Число\" type=\"xs:integer\"/></xs:schema>");
  EXPECT_EQ(errors(main, imported), 1u);
}

// A schema on a FAT stick through fusefat, which keeps a file's inode, mode, ctime and mtime when it
// is rewritten in place: what was compiled of it stands only while its bytes do.
TEST_F(SchemaTest, ASchemaRewrittenInPlaceOnAFuseFatStickIsCompiledAgain) {
  const std::string image = (dir_ / "stick.img").string(), stick = (dir_ / "stick").string();
  if (!rovlak::test::MakeFatImage(image)) GTEST_SKIP() << "mkfs.fat is not installed";
  const rovlak::test::FuseMount mount({"fusefat", "-o", "rw+", image, stick});
  if (!mount.Why().empty()) GTEST_SKIP() << mount.Why();
  for (const char* name : {"common.xsd", "report.xsd"})
    std::ofstream(fs::path(stick) / name, std::ios::binary) << rovlak::os::ReadFileBytes((dir_ / name).string());
  const std::string xsd = stick + "/report.xsd", common = stick + "/common.xsd";
  std::this_thread::sleep_for(std::chrono::seconds(rovlak::os::kStampGranularitySeconds + 1));
  const std::string report = "<Отчет><Док Код=\"А\"><ИНН>12</ИНН><Имя>Иван</Имя><Сумма>1</Сумма>"
                             "<Дата>2020-01-01</Дата></Док></Отчет>";
  const auto errors = [&] { return Validate(SchemaCache().Get(xsd), report).size(); };
  EXPECT_EQ(errors(), 1u);
  EXPECT_EQ(errors(), 1u);
  // The same length, written over the old bytes.
  const std::string text = rovlak::os::ReadFileBytes(common);
  const std::size_t at = text.find("\\d{10}");
  ASSERT_NE(at, std::string::npos);
  const int fd = ::open(common.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(::pwrite(fd, "\\d{02}", 6, static_cast<off_t>(at)), 6);
  ::close(fd);
  EXPECT_EQ(errors(), 0u);
}

// A host whose entity loader refuses every load: a schema that imports is refused in words that name
// the file the host kept the library from reading.
TEST_F(SchemaTest, AnImportAHostsLoaderRefusesIsSaidInWords) {
  const std::string imported = Write("x.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                                              "targetNamespace=\"urn:x\"><xs:simpleType name=\"Т\">"
                                              "<xs:restriction base=\"xs:integer\"/></xs:simpleType></xs:schema>");
  const std::string main = Write("importing.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                                                  "xmlns:x=\"urn:x\"><xs:import namespace=\"urn:x\" "
                                                  "schemaLocation=\"x.xsd\"/><xs:element name=\"Е\" type=\"x:Т\"/>"
                                                  "</xs:schema>");
  const xmlExternalEntityLoader saved = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader([](const char*, const char*, xmlParserCtxtPtr) -> xmlParserInputPtr { return nullptr; });
  std::string said;
  try {
    Schema{main};
  } catch (const Error& e) {
    said = e.what();
  }
  xmlSetExternalEntityLoader(saved);
  EXPECT_EQ(said, "Не удалось загрузить схему \"" + main + "\": программа, в которую загружена библиотека, не дала "
                  "прочитать схему \"" + imported + "\": ее загрузчик внешних сущностей libxml2 отказывает");
}

TEST_F(SchemaTest, BrokenInputsAndSchemas) {
  Schema schema(xsd_);
  const std::vector<ValidationError> errors = Validate(schema, "<Отчет>\n<Док></Отчет>");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].code, C(0xC00CE56D));
  EXPECT_EQ(errors[0].line, 2);
  EXPECT_EQ(Validate(schema, "<!DOCTYPE Отчет><Отчет/>").at(0).code, C(0xC00CE5A0));

  EXPECT_THROW(Schema((dir_ / "none.xsd").string()), Error);
  EXPECT_THROW(Schema(Write("bad.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element/>"
                                       "</xs:schema>")),
               Error);
  SchemaCache cache;
  EXPECT_THROW(cache.Get((dir_ / "none.xsd").string()), Error);
}

// The library reads a schema's includes itself: nested ones, one named twice or in a circle, a name
// %-escaped, prefixes of the included document's own; what it cannot take in is refused by name.
TEST_F(SchemaTest, IncludesAreReadByTheLibrary) {
  fs::create_directories(dir_ / "части");
  const std::string head = "<xsd:schema xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">";
  Write("части/типы.xsd", head + "<xsd:include schemaLocation=\"../report.xsd\"/><xsd:simpleType name=\"Имя\">"
                                 "<xsd:restriction base=\"xsd:string\"><xsd:maxLength value=\"3\"/></xsd:restriction>"
                                 "</xsd:simpleType></xsd:schema>");
  const std::string escaped = "%D1%87%D0%B0%D1%81%D1%82%D0%B8/%D1%82%D0%B8%D0%BF%D1%8B.xsd";
  const std::string main = Write("main.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                                             "<xs:include schemaLocation=\"" + escaped + "\"/>"
                                             "<xs:include schemaLocation=\"common.xsd\"/>"
                                             "<xs:element name=\"Кто\" type=\"Имя\"/><xs:element name=\"Номер\" type=\"ИНН\"/>"
                                             "</xs:schema>");
  const Schema schema(main);
  EXPECT_TRUE(Validate(schema, "<Кто>Аня</Кто>").empty());
  EXPECT_EQ(Validate(schema, "<Кто>Анна</Кто>").size(), 1u);
  EXPECT_EQ(Validate(schema, "<Номер>12</Номер>").size(), 1u);
  EXPECT_TRUE(Validate(schema, "<Отчет/>").size() == 1u);  // report.xsd's element, its content missing

  const struct {
    const char* what;
    std::string body;
    std::string said;
  } refused[] = {
      {"a missing file", "<xs:include schemaLocation=\"нет.xsd\"/>",
       "включаемая схема \"" + (dir_ / "нет.xsd").string() + "\": нет такого файла или папки"},
      {"a network's", "<xs:include schemaLocation=\"http://example.invalid/a.xsd\"/>", "не загружается из сети"},
      {"another namespace", "<xs:include schemaLocation=\"other.xsd\"/>", "значение targetNamespace другое"},
  };
  Write("other.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" targetNamespace=\"urn:a\"/>");
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    const std::string path =
        Write("refused.xsd", "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">" + r.body + "</xs:schema>");
    try {
      Schema{path};
      ADD_FAILURE() << "compiled";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("Не удалось загрузить схему \"" + path + "\": "), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(r.said), std::string::npos) << e.what();
    }
  }
}

namespace {

// What `xmllint --schema` makes of each document: nullopt when the schema does not compile, else
// for each document whether it is valid and the lines of its errors.
struct Verdict {
  bool valid = false;
  std::set<int> lines;
  bool operator==(const Verdict&) const = default;
};
using Verdicts = std::optional<std::map<std::string, Verdict>>;

std::string Shell(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

Verdicts XmllintVerdicts(const std::string& xsd, const std::vector<std::string>& documents) {
  std::string command = "xmllint --noout --schema " + Shell(xsd);
  for (const std::string& d : documents) command += " " + Shell(d);
  std::FILE* p = popen((command + " 2>&1").c_str(), "r");
  EXPECT_NE(p, nullptr);
  if (p == nullptr) return std::nullopt;
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  pclose(p);
  if (out.find(" failed to compile") != std::string::npos) return std::nullopt;
  // "PATH validates", "PATH fails to validate", "PATH:LINE: element …: Schemas validity error : …"; the
  // paths hold no colon.
  const std::set<std::string> named(documents.begin(), documents.end());
  std::map<std::string, Verdict> verdicts;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.ends_with(" validates") && named.count(line.substr(0, line.size() - 10)) != 0)
      verdicts[line.substr(0, line.size() - 10)].valid = true;
    else if (line.ends_with(" fails to validate") && named.count(line.substr(0, line.size() - 18)) != 0)
      verdicts[line.substr(0, line.size() - 18)];
    else if (const auto colon = line.find(':');
             colon != std::string::npos && named.count(line.substr(0, colon)) != 0 && line.find("validity error") != std::string::npos)
      verdicts[line.substr(0, colon)].lines.insert(std::atoi(line.c_str() + colon + 1));
  }
  EXPECT_EQ(verdicts.size(), documents.size()) << out;
  return verdicts;
}

// The documents by path, each loaded once.
using Loaded = std::map<std::string, std::unique_ptr<Document>>;

// The same through the library's own reader of the schema.
Verdicts OwnVerdicts(const std::string& xsd, const std::vector<std::string>& documents, Loaded& loaded,
                     std::string& why) {
  std::unique_ptr<Schema> schema;
  try {
    schema = std::make_unique<Schema>(xsd);
  } catch (const Error& e) {
    why = e.what();
    return std::nullopt;
  }
  std::map<std::string, Verdict> verdicts;
  for (const std::string& d : documents) {
    std::unique_ptr<Document>& doc = loaded[d];
    if (!doc) {
      doc = std::make_unique<Document>();
      EXPECT_TRUE(doc->LoadFile(d)) << d;
    }
    Verdict& v = verdicts[d];
    const ValidationErrors errors = Validate(*schema, *doc, SIZE_MAX);
    v.valid = errors.listed.empty();
    for (const ValidationError& e : errors.listed) v.lines.insert(e.line);
  }
  return verdicts;
}

std::string Describe(const Verdicts& v) {
  if (!v) return "does not compile\n";
  std::string s;
  for (const auto& [document, verdict] : *v) {
    s += fs::path(document).filename().string() + (verdict.valid ? ": valid" : ": invalid, lines");
    for (int line : verdict.lines) s += " " + std::to_string(line);
    s += "\n";
  }
  return s;
}

}  // namespace

// An include names its file by its schemaLocation alone: the folder of the including schema is a
// path, never decoded, so a folder whose name holds %-escapes reads its own files and never those of
// a neighbour named as the escapes decode.
TEST_F(SchemaTest, AnIncludeIsFoundBesideItsSchemaWhateverTheFolderIsNamed) {
  const fs::path own = dir_ / "Отчёты%202015 за 100%25" / "schema";
  const fs::path neighbour = dir_ / "Отчёты 2015 за 100%" / "schema";
  fs::create_directories(own);
  fs::create_directories(neighbour);
  const std::string head = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">";
  const auto type = [&](const char* base) {
    return head + "<xs:simpleType name=\"ИНН\"><xs:restriction base=\"xs:string\">" + base + "</xs:restriction>"
                  "</xs:simpleType></xs:schema>";
  };
  std::ofstream(own / "типы.xsd") << type("<xs:pattern value=\"\\d{10}\"/>");
  std::ofstream(neighbour / "типы.xsd") << type("");
  std::ofstream(neighbour / "main.xsd") << "";
  const std::string main = (own / "main.xsd").string();
  std::ofstream(main) << head + "<xs:include schemaLocation=\"%D1%82%D0%B8%D0%BF%D1%8B.xsd\"/>"
                                "<xs:element name=\"Номер\" type=\"ИНН\"/></xs:schema>";
  const Schema schema(main);
  EXPECT_EQ(Validate(schema, "<Номер>12</Номер>").size(), 1u);
  EXPECT_TRUE(Validate(schema, "<Номер>1234567890</Номер>").empty());
  fs::remove_all(neighbour);
  EXPECT_EQ(Validate(Schema(main), "<Номер>12</Номер>").size(), 1u);
}

// What a schema includes lies in its own folder's tree: a path out of it and a base out of it are
// refused by name; a way in, however it is written, is taken. Where a link leads is the opener's to
// judge (the installation's trust walk, in a check): the default one follows it, and a refusal of
// the opener's is named.
TEST_F(SchemaTest, AnIncludeNeverLeadsOutOfTheSchemaFolder) {
  const fs::path folder = dir_ / "schema";
  fs::create_directories(folder / "части");
  const std::string head = "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">";
  const std::string types = head + "<xs:simpleType name=\"Т\"><xs:restriction base=\"xs:string\"/></xs:simpleType>"
                                   "</xs:schema>";
  std::ofstream(dir_ / "вне.xsd") << types;
  std::ofstream(folder / "части" / "т.xsd") << types;
  std::ofstream(folder / "a.xsd") << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                                               "targetNamespace=\"urn:a\"/>";
  fs::create_symlink("../вне.xsd", folder / "ссылка.xsd");
  fs::create_symlink("../../вне.xsd", folder / "части" / "ссылка.xsd");
  fs::create_symlink("т.xsd", folder / "части" / "своя.xsd");
  const std::string outside = "лежит вне папки схем \"" + folder.string() + "\"";
  const struct {
    const char* what;
    std::string include;
    std::string refused;  // "" where the schema compiles
  } cases[] = {
      {"a path out", "schemaLocation=\"../вне.xsd\"", outside},
      {"an absolute path out", "schemaLocation=\"file://" + (dir_ / "вне.xsd").string() + "\"", outside},
      {"a base out", "xml:base=\"../\" schemaLocation=\"вне.xsd\"", outside},
      {"a link out", "schemaLocation=\"ссылка.xsd\"", ""},
      {"a link out of a folder below", "schemaLocation=\"части/ссылка.xsd\"", ""},
      {"an import out", "schemaLocation=\"части/т.xsd\"/><xs:import namespace=\"urn:a\" schemaLocation=\"../вне.xsd\"",
       outside},
      {"an import in", "schemaLocation=\"%D1%87%D0%B0%D1%81%D1%82%D0%B8/%D1%82.xsd\"/><xs:import namespace=\"urn:a\" schemaLocation=\"a.xsd\"",
       ""},
      {"a link that stays", "schemaLocation=\"части/своя.xsd\"", ""},
      {"out and back in", "schemaLocation=\"../schema/./части//т.xsd\"", ""},
      {"an absolute path in", "schemaLocation=\"" + (folder / "части" / "т.xsd").string() + "\"", ""},
      {"a base in", "xml:base=\"части/\" schemaLocation=\"т.xsd\"", ""},
      {"a base that names a file", "xml:base=\"части/своя.xsd\" schemaLocation=\"т.xsd\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string main = (folder / "main.xsd").string();
    std::ofstream(main) << head + "<xs:include " + c.include + "/><xs:element name=\"Э\" type=\"Т\"/></xs:schema>";
    try {
      const Schema schema(main);
      EXPECT_EQ(c.refused, "");
      EXPECT_TRUE(Validate(schema, "<Э>а</Э>").empty());
    } catch (const Error& e) {
      EXPECT_NE(c.refused, "") << e.what();
      EXPECT_NE(std::string(e.what()).find(c.refused), std::string::npos) << e.what();
    }
  }
  const FileOpener refusing = [&](const std::string& path, std::string& refusal) {
    if (fs::is_symlink(path)) {
      refusal = "ссылка " + path + " не годится";
      errno = EACCES;
      return -1;
    }
    return rovlak::os::OpenRegularFile(path);
  };
  const std::string main = (folder / "main.xsd").string();
  std::ofstream(main) << head + "<xs:include schemaLocation=\"части/ссылка.xsd\"/><xs:element name=\"Э\" type=\"Т\"/>"
                                "</xs:schema>";
  try {
    const Schema schema(main, refusing);
    ADD_FAILURE() << "compiled";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("включаемая схема \"" + (folder / "части" / "ссылка.xsd").string() +
                                         "\": ссылка " + (folder / "части" / "ссылка.xsd").string() + " не годится"),
              std::string::npos)
        << e.what();
  }
}

// An include whose schemaLocation holds a raw Cyrillic letter and a blank reads the same beside an
// import (which libxml2 loads) as alone, in the main schema and in the imported one; an import that
// names its importer back is taken once.
TEST_F(SchemaTest, AnIncludeReadsTheSameBesideAnImport) {
  const fs::path folder = dir_ / "схемы";
  fs::create_directories(folder / "общие типы");
  const std::string xs = "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"";
  std::ofstream(folder / "общие типы" / "инн.xsd")
      << "<xs:schema " + xs + "><xs:simpleType name=\"ИНН\"><xs:restriction base=\"xs:string\">"
         "<xs:length value=\"10\"/></xs:restriction></xs:simpleType></xs:schema>";
  std::ofstream(folder / "a.xsd") << "<xs:schema " + xs + " xmlns:m=\"urn:m\" targetNamespace=\"urn:a\">"
                                      "<xs:import namespace=\"urn:m\" schemaLocation=\"main.xsd\"/>"
                                      "<xs:include schemaLocation=\"общие типы/инн.xsd\"/>"
                                      "<xs:element name=\"Код\" type=\"ИНН\" xmlns=\"urn:a\"/></xs:schema>";
  for (const bool import : {false, true}) {
    SCOPED_TRACE(import);
    const std::string main = (folder / "main.xsd").string();
    std::ofstream(main) << "<xs:schema " + xs + " xmlns=\"urn:m\" targetNamespace=\"urn:m\">" +
                               (import ? "<xs:import namespace=\"urn:a\" schemaLocation=\"a.xsd\"/>" : "") +
                               "<xs:include schemaLocation=\"общие типы/инн.xsd\"/>"
                               "<xs:element name=\"Номер\" type=\"ИНН\"/></xs:schema>";
    const Schema schema(main);
    EXPECT_EQ(Validate(schema, "<Номер xmlns=\"urn:m\">12</Номер>").size(), 1u);
    EXPECT_TRUE(Validate(schema, "<Номер xmlns=\"urn:m\">1234567890</Номер>").empty());
  }
}

// Pairs of a schema and a schema it includes that libxml2 compiles from their files: the library's
// reader accepts each and validates as `xmllint --schema` does.
TEST_F(SchemaTest, IncludedDocumentsKeepTheirOwnDefaultsAsXmllintReadsThem) {
  const std::string xs = "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"";
  const std::string facet = "<xs:simpleType name=\"Код\"><xs:restriction base=\"xs:string\"><xs:maxLength value=\"2\"/>"
                            "</xs:restriction></xs:simpleType>";
  const struct {
    const char* what;
    std::string main, included;
    std::vector<std::string> documents;
  } cases[] = {
      {"a form default left out where the main schema states the same value",
       "<xs:schema " + xs + " xmlns=\"urn:t\" targetNamespace=\"urn:t\" elementFormDefault=\"qualified\" "
       "attributeFormDefault=\"unqualified\"><xs:include schemaLocation=\"b.xsd\"/>"
       "<xs:element name=\"r\" type=\"R\"/></xs:schema>",
       "<xs:schema " + xs + " xmlns=\"urn:t\" targetNamespace=\"urn:t\" elementFormDefault=\"qualified\">" + facet +
       "<xs:complexType name=\"R\"><xs:sequence><xs:element name=\"a\" type=\"Код\"/></xs:sequence>"
       "<xs:attribute name=\"x\" type=\"Код\"/></xs:complexType></xs:schema>",
       {"<r xmlns=\"urn:t\" x=\"1\"><a>12</a></r>", "<r xmlns=\"urn:t\" x=\"123\">\n<a>123</a></r>",
        "<r xmlns=\"urn:t\" xmlns:t=\"urn:t\" t:x=\"1\"><a>1</a></r>"}},
      {"a chameleon: no target namespace of its own",
       "<xs:schema " + xs + " xmlns:t=\"urn:t\" targetNamespace=\"urn:t\" elementFormDefault=\"qualified\">"
       "<xs:include schemaLocation=\"b.xsd\"/><xs:element name=\"r\" type=\"t:R\"/></xs:schema>",
       "<xs:schema " + xs + ">" + facet + "<xs:complexType name=\"R\"><xs:sequence>"
       "<xs:element name=\"a\" type=\"Код\"/><xs:element ref=\"e\" minOccurs=\"0\"/></xs:sequence></xs:complexType>"
       "<xs:element name=\"e\" type=\"Код\"/></xs:schema>",
       {"<r xmlns=\"urn:t\"><a>12</a></r>", "<r xmlns=\"urn:t\"><a xmlns=\"\">12</a></r>",
        "<t:r xmlns:t=\"urn:t\"><a>12</a>\n<t:e>123</t:e></t:r>", "<t:r xmlns:t=\"urn:t\"><a>123</a></t:r>"}},
      {"a chameleon with its own element form",
       "<xs:schema " + xs + " xmlns=\"urn:t\" targetNamespace=\"urn:t\" elementFormDefault=\"qualified\">"
       "<xs:include schemaLocation=\"b.xsd\"/><xs:element name=\"r\" type=\"R\"/></xs:schema>",
       "<xs:schema " + xs + " elementFormDefault=\"unqualified\" blockDefault=\"#all\">" + facet +
       "<xs:complexType name=\"R\"><xs:sequence><xs:element name=\"a\" type=\"Код\"/>"
       "<xs:element name=\"b\" type=\"Код\" form=\"qualified\" minOccurs=\"0\"/></xs:sequence></xs:complexType>"
       "</xs:schema>",
       {"<r xmlns=\"urn:t\"><a xmlns=\"\">12</a><b>1</b></r>", "<r xmlns=\"urn:t\"><a>12</a></r>"}},
      {"a block default of its own",
       "<xs:schema " + xs + "><xs:include schemaLocation=\"b.xsd\"/>"
       "<xs:complexType name=\"Б\"><xs:complexContent><xs:extension base=\"А\"><xs:sequence>"
       "<xs:element name=\"b\" type=\"xs:string\"/></xs:sequence></xs:extension></xs:complexContent></xs:complexType>"
       "<xs:element name=\"r\" type=\"А\"/></xs:schema>",
       "<xs:schema " + xs + " blockDefault=\"extension\"><xs:complexType name=\"А\"><xs:sequence>"
       "<xs:element name=\"a\" type=\"xs:string\"/></xs:sequence></xs:complexType></xs:schema>",
       {"<r><a/></r>", "<r xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:type=\"Б\"><a/><b/></r>"}},
      {"a default namespace in the main schema alone",
       "<xs:schema " + xs + " xmlns=\"urn:other\"><xs:include schemaLocation=\"b.xsd\"/>"
       "<xs:element name=\"r\" xmlns=\"\" type=\"Код\"/></xs:schema>",
       "<xs:schema " + xs + ">" + facet + "<xs:element name=\"s\" type=\"Код\"/></xs:schema>",
       {"<r>12</r>", "<s>123</s>"}},
      {"an import of another namespace, which libxml2 loads itself",
       "<xs:schema " + xs + " xmlns:b=\"urn:b\"><xs:import namespace=\"urn:b\" schemaLocation=\"b.xsd\"/>"
       "<xs:element name=\"r\"><xs:complexType><xs:sequence><xs:element ref=\"b:e\"/></xs:sequence>"
       "</xs:complexType></xs:element></xs:schema>",
       "<xs:schema " + xs + " targetNamespace=\"urn:b\">" + facet +
       "<xs:element name=\"e\" xmlns:b=\"urn:b\" type=\"b:Код\"/></xs:schema>",
       {"<r><e xmlns=\"urn:b\">12</e></r>", "<r>\n<e xmlns=\"urn:b\">123</e></r>"}},
      {"a base of its own",
       "<xs:schema " + xs + "><xs:include xml:base=\"части/\" schemaLocation=\"b.xsd\"/>"
       "<xs:element name=\"r\" type=\"Код\"/></xs:schema>",
       "<xs:schema " + xs + ">" + facet + "</xs:schema>", {"<r>12</r>", "<r>123</r>"}},
  };
  fs::create_directories(dir_ / "части");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string main = Write("main.xsd", c.main);
    Write("b.xsd", c.included);
    Write("части/b.xsd", c.included);
    std::vector<std::string> documents;
    for (std::size_t i = 0; i < c.documents.size(); ++i) {
      documents.push_back(Write("d" + std::to_string(i) + ".xml", c.documents[i]));
    }
    std::string why;
    Loaded loaded;
    const Verdicts own = OwnVerdicts(main, documents, loaded, why);
    const Verdicts xmllint = XmllintVerdicts(main, documents);
    ASSERT_TRUE(xmllint.has_value());
    EXPECT_EQ(Describe(own), Describe(xmllint)) << why;
  }
}

namespace {

// The values of a report: the text of each element that holds nothing but text, where it holds more
// than blanks, as [start, end) of the text.
std::vector<std::pair<std::size_t, std::size_t>> Values(const std::string& xml) {
  std::vector<std::pair<std::size_t, std::size_t>> values;
  for (std::size_t at = xml.find('>'); at != std::string::npos; at = xml.find('>', at + 1)) {
    const std::size_t end = xml.find('<', at);
    if (end == std::string::npos || xml.compare(end, 2, "</") != 0 || xml[at - 1] == '/' || xml[at - 1] == '?') continue;
    if (xml.find_first_not_of(" \t\r\n", at + 1) < end) values.emplace_back(at + 1, end);
  }
  return values;
}

// Every value changed by `change`, from the last so that the places before stay.
std::string EveryValue(std::string xml, const std::function<std::string(const std::string&)>& change) {
  const auto values = Values(xml);
  for (auto v = values.rbegin(); v != values.rend(); ++v)
    xml.replace(v->first, v->second - v->first, change(xml.substr(v->first, v->second - v->first)));
  return xml;
}

// The whole element that holds the value: from its start tag to its end tag.
std::pair<std::size_t, std::size_t> ValueElement(const std::string& xml, std::pair<std::size_t, std::size_t> value) {
  const std::size_t start = xml.rfind('<', value.first);
  return {start, xml.find('>', value.second) + 1};
}

std::string RootName(const std::string& xml) {
  std::size_t at = xml.find('<');
  while (at != std::string::npos && (xml[at + 1] == '?' || xml[at + 1] == '!')) at = xml.find('<', at + 1);
  const std::size_t end = xml.find_first_of(" />", at);
  return xml.substr(at + 1, end - at - 1);
}

// Changes of a report that its schema may find, of every kind: facets, contents, attributes, roots.
const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>>& Mutations() {
  static const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> m = {
      {"as-is", [](const std::string& x) { return x; }},
      {"letter-after-every-value", [](const std::string& x) { return EveryValue(x, [](auto v) { return v + "Я"; }); }},
      {"every-value-empty", [](const std::string& x) { return EveryValue(x, [](auto) { return ""; }); }},
      {"blanks-around-every-value", [](const std::string& x) { return EveryValue(x, [](auto v) { return " " + v + " "; }); }},
      {"every-value-twice", [](const std::string& x) { return EveryValue(x, [](auto v) { return v + v; }); }},
      {"every-value-negative", [](const std::string& x) { return EveryValue(x, [](auto v) { return "-" + v; }); }},
      {"unknown-element-after-the-first-value",
       [](const std::string& x) {
         const auto values = Values(x);
         if (values.empty()) return x;
         const std::size_t after = ValueElement(x, values.front()).second;
         return x.substr(0, after) + "\n<Лишний>1</Лишний>" + x.substr(after);
       }},
      {"first-value-element-gone",
       [](const std::string& x) {
         const auto values = Values(x);
         if (values.empty()) return x;
         const auto [start, end] = ValueElement(x, values.front());
         return x.substr(0, start) + x.substr(end);
       }},
      {"last-value-element-twice",
       [](const std::string& x) {
         const auto values = Values(x);
         if (values.empty()) return x;
         const auto [start, end] = ValueElement(x, values.back());
         return x.substr(0, end) + "\n" + x.substr(start, end - start) + x.substr(end);
       }},
      {"unknown-attribute-on-every-value",
       [](const std::string& x) {
         std::string out = x;
         const auto values = Values(x);
         for (auto v = values.rbegin(); v != values.rend(); ++v) out.insert(v->first - 1, " Лишний=\"1\"");
         return out;
       }},
      {"root-renamed", [](const std::string& x) { return rovlak::text::ReplaceAll(x, RootName(x), RootName(x) + "Ы"); }},
  };
  return m;
}

}  // namespace

// Every shipped schema, read by the library from a folder whose path holds %-escapes beside a
// neighbour named as they decode, gives the verdicts `xmllint --schema` gives, over reports of every
// type changed in every way the table above changes them.
TEST_F(XmlTest, ShippedSchemasValidateAsXmllintDoes) {
  const fs::path schemas = dir_ / "Проверка%20ЗЮК %25" / "schema";
  const fs::path neighbour = dir_ / "Проверка ЗЮК %" / "schema";
  fs::create_directories(schemas);
  fs::create_directories(neighbour);
  fs::create_directories(dir_ / "reports");
  std::vector<std::string> xsds;
  for (const auto& e : fs::directory_iterator(fs::path(ROVLAK_SOURCE_DIR) / "schema")) {
    const std::string name = e.path().filename().string();
    if (!rovlak::text::EndsWith(rovlak::text::UpperCase(name), ".XSD")) continue;
    fs::copy_file(e.path(), schemas / name);
    std::ofstream(neighbour / name) << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"/>";
    xsds.push_back((schemas / name).string());
  }
  ASSERT_FALSE(xsds.empty());
  std::sort(xsds.begin(), xsds.end());

  std::vector<std::string> reports;
  for (const auto& e : fs::directory_iterator(fs::path(ROVLAK_SOURCE_DIR) / "fuzz" / "corpus")) {
    if (e.path().extension() != ".xml") continue;
    // An element a line, so that the lines of the errors tell them apart; an empty one stays empty.
    const std::string bytes = rovlak::text::FromCp1251(rovlak::os::ReadFileBytes(e.path().string()));
    std::string xml;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      xml += bytes[i];
      if (bytes[i] == '>' && bytes.compare(i + 1, 1, "<") == 0 && bytes.compare(i + 1, 2, "</") != 0) xml += '\n';
    }
    for (const auto& [what, mutate] : Mutations()) {
      const std::string path = (dir_ / "reports" / (e.path().stem().string() + "-" + what + ".xml")).string();
      std::ofstream(path, std::ios::binary) << rovlak::text::ToCp1251(mutate(xml));
      // A seed that is no well-formed report (the fuzz target's own) has nothing to validate.
      if (Document().LoadFile(path)) reports.push_back(path);
    }
  }
  std::sort(reports.begin(), reports.end());

  Loaded loaded;
  for (const std::string& xsd : xsds) {
    SCOPED_TRACE(fs::path(xsd).filename().string());
    std::string why;
    const Verdicts own = OwnVerdicts(xsd, reports, loaded, why);
    const Verdicts xmllint = XmllintVerdicts(xsd, reports);
    ASSERT_TRUE(xmllint.has_value());
    ASSERT_TRUE(own.has_value()) << why;
    for (const std::string& report : reports) {
      EXPECT_EQ(own->at(report), xmllint->at(report))
          << fs::path(report).filename().string() << ": " << Describe(Verdicts(std::map<std::string, Verdict>{
                                                           {"own", own->at(report)}, {"xmllint", xmllint->at(report)}}));
    }
  }
}

// --- XSL ---

TEST_F(XmlTest, TransformsToTextAndHtml) {
  Document data;
  ASSERT_TRUE(data.LoadXml("<Протокол><Ошибка>Нет ИНН</Ошибка><Ошибка>Нет &amp; даты</Ошибка></Протокол>"));

  Document text;
  ASSERT_TRUE(text.LoadXml(
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      "<xsl:output method=\"text\" encoding=\"UTF-8\"/>"
      "<xsl:template match=\"/\"><xsl:for-each select=\"//Ошибка\"><xsl:value-of select=\".\"/>;</xsl:for-each>"
      "</xsl:template></xsl:stylesheet>"));
  EXPECT_EQ(TransformToText(data, text), "Нет ИНН;Нет & даты;");

  // An HTML page in windows-1251 comes back as UTF-8; its meta tag still names the declared charset.
  Document html;
  ASSERT_TRUE(html.LoadXml(
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      "<xsl:output method=\"html\" encoding=\"windows-1251\"/>"
      "<xsl:template match=\"/\"><html><head><title>Протокол</title></head><body>"
      "<xsl:for-each select=\"//Ошибка\"><p><xsl:value-of select=\".\"/></p></xsl:for-each></body></html>"
      "</xsl:template></xsl:stylesheet>"));
  const std::string page = TransformToText(data, html);
  EXPECT_NE(page.find("<title>Протокол</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("<p>Нет &amp; даты</p>"), std::string::npos) << page;
  EXPECT_NE(page.find("charset=windows-1251"), std::string::npos) << page;
}

TEST_F(XmlTest, StylesheetCannotReadFilesAndBadStylesheetThrows) {
  const std::string secret = "SECRET-51be02";
  const std::string secretPath = Write("secret.xml", "<s>" + secret + "</s>");
  Document data;
  ASSERT_TRUE(data.LoadXml("<a/>"));
  Document reader;
  ASSERT_TRUE(reader.LoadXml(
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      "<xsl:output method=\"text\"/>"
      "<xsl:template match=\"/\">[<xsl:value-of select=\"document('" + secretPath + "')/s\"/>]</xsl:template>"
      "</xsl:stylesheet>"));
  std::string out;
  try {
    out = TransformToText(data, reader);
  } catch (const Error& e) {
    out = e.what();
  }
  EXPECT_EQ(out.find(secret), std::string::npos) << out;

  Document broken;
  ASSERT_TRUE(broken.LoadXml(
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
      "<xsl:template match=\"/\"><xsl:value-of select=\"((\"/></xsl:template></xsl:stylesheet>"));
  EXPECT_THROW(TransformToText(data, broken), Error);

  // A stylesheet is whole in one file: one that includes or imports another is refused, not loaded.
  const std::string part = Write("part.xsl", "<xsl:stylesheet version=\"1.0\" "
                                             "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>");
  for (const std::string how : {"include", "import"}) {
    Document joined;
    ASSERT_TRUE(joined.LoadXml("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                               "<xsl:" + how + " href=\"" + part + "\"/></xsl:stylesheet>"));
    try {
      TransformToText(data, joined);
      ADD_FAILURE() << how;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("xsl:" + how + " не поддерживается"), std::string::npos) << e.what();
    }
  }
}

// --- Reading without a tree ---

// What ReadFirstTexts finds is what the tree of LoadFile selects: the first element in document
// order at any depth, its text with that of its descendants, no element in a namespace, and a file
// that LoadFile refuses is refused.
TEST_F(XmlTest, ReadingWithoutATreeFindsWhatTheTreeSelects) {
  const std::vector<TextQuery> queries = {{"//Ф/П/Рег", true},    {"//Ф/П/Год", true}, {"//Ф/П/Корень", false},
                                          {"//Ф/П/Нет", true},    {"//П/Рег", true},   {"//Ф/Рег", true},
                                          {"//Ф/П/Имя/Часть", true}};
  const std::string head = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n";
  const std::string texts[] = {
      head + "<Ф><П><Корень><Рег>первый</Рег></Корень><Рег>07-&amp;<![CDATA[<x>]]><!-- нет -->1<б>2</б></Рег>"
             "<Рег>второй</Рег><Год>2015</Год><Имя><Часть>А</Часть></Имя></П></Ф>",
      // Deeper down, in a namespace, and a second Ф nested: the first match in document order.
      head + "<Верх><н:Ф xmlns:н=\"urn:x\"><н:П><н:Рег>чужой</н:Рег></н:П></н:Ф>"
             "<Ф><П><Ф><П><Рег>вложенный</Рег></П></Ф><Рег>внешний</Рег></П></Ф></Верх>",
      head + "<Ф><П><Год>  2014  </Год><Рег/></П></Ф>",
      head + "<Ф><П><Рег>обрыв</Рег></П>",
      head + "<Ф><П><Рег>1</Рег></П></Ф><Ф/>",
      head + "<!DOCTYPE Ф><Ф><П><Рег>1</Рег></П></Ф>",
      "",
      "<Ф><П><Рег>&нет;</Рег></П></Ф>",
  };
  int parsed = 0;
  for (const std::string& t : texts) {
    const std::string path = Write("r.xml", rovlak::text::ToCp1251(t));
    Document doc;
    const bool loaded = doc.LoadFile(path);
    const FirstTexts found = ReadFirstTexts(path, queries);
    EXPECT_EQ(found.parsed, loaded) << t;
    EXPECT_EQ(found.readError, 0);
    if (!loaded) continue;
    ++parsed;
    ASSERT_EQ(found.texts.size(), queries.size());
    for (std::size_t i = 0; i < queries.size(); ++i) {
      const Node node = doc.SelectSingleNode(queries[i].path);
      EXPECT_EQ(found.texts[i].has_value(), static_cast<bool>(node)) << queries[i].path << "\n" << t;
      if (node && queries[i].text) {
        EXPECT_EQ(*found.texts[i], node.Text()) << queries[i].path << "\n" << t;
      }
    }
  }
  EXPECT_EQ(parsed, 3);
}

TEST_F(XmlTest, ReadingWithoutATreeStopsWhenAskedAndSaysWhyAFileIsUnread) {
  std::string big = "<Ф><П><Рег>1</Рег>";
  while (big.size() < (4u << 20)) big += "<Д><Имя>Иванов</Имя></Д>";
  const std::string path = Write("big.xml", big + "</П></Ф>");
  int asked = 0;
  const FirstTexts stopped = ReadFirstTexts(path, {{"//Ф/П/Рег", true}}, [&] { return ++asked > 2; });
  EXPECT_TRUE(stopped.stopped);
  EXPECT_FALSE(stopped.parsed);
  EXPECT_EQ(asked, 3);
  EXPECT_TRUE(ReadFirstTexts(path, {{"//Ф/П/Рег", true}}).parsed);

  EXPECT_EQ(ReadFirstTexts((dir_ / "нет.xml").string(), {{"//Ф", false}}).readError, ENOENT);
  ASSERT_EQ(::mkfifo((dir_ / "fifo.xml").c_str(), 0600), 0);
  EXPECT_EQ(ReadFirstTexts((dir_ / "fifo.xml").string(), {{"//Ф", false}}).readError, rovlak::os::kNotRegularFile);
  EXPECT_THROW(ReadFirstTexts(path, {{"Ф/П", false}}), Error);
}
