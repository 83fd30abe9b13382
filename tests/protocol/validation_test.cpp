/*
 * Runs ValidateAgainstSchema over small inline reports and checks both its boolean result and the
 * findings it leaves in ResultRegistry under STRUC, numbered from 1 to CNT. The fixture writes one
 * schema to a temporary directory before each test and reads findings back by number and key. A
 * true result lets the content checks go on: facet violations keep it, structural errors and text
 * that does not parse lose it, and a schema that cannot be loaded throws instead. Findings pile up
 * in a context across calls, so later expectations in a test count on from earlier ones.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "engine/core/Context.h"
#include "engine/validation/Validation.h"
#include "platform/xml/xml.h"
#include "tests/support/tempdir.h"

namespace rovlak {
namespace {

// Each element carries a different facet, so a bad value can break exactly one. Lengths count
// characters, not bytes: "И" is one character but two bytes in UTF-8, and must still fall short of
// the minimum of 2.
const char kSchema[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="Отчет">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="ИНН">
          <xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="\d{10}"/></xs:restriction></xs:simpleType>
        </xs:element>
        <xs:element name="Имя">
          <xs:simpleType>
            <xs:restriction base="xs:string"><xs:minLength value="2"/><xs:maxLength value="5"/></xs:restriction>
          </xs:simpleType>
        </xs:element>
        <xs:element name="Код" minOccurs="0">
          <xs:simpleType><xs:restriction base="xs:string"><xs:maxLength value="3"/></xs:restriction></xs:simpleType>
        </xs:element>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>
)";

class ValidationTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  CheckContext ctx;
  // Must stay below dir: members are initialized in declaration order, and this initializer calls
  // dir.File.
  std::string xsd = dir.File("report.xsd");

  // The temporary stream closes at the end of the statement, so the schema is complete on disk
  // before a test validates against it.
  void SetUp() override { std::ofstream(xsd) << kSchema; }
  // The file name is given with a folder in front, which lets a test see that CHFILENAME keeps
  // just "R.XML".
  bool Validate(std::string_view text) { return ValidateAgainstSchema(ctx, "Документ 1", "/в/папке/R.XML", text, xsd); }
  std::int32_t Count() { return ctx.ResultRegistry->Items("STRUC")->Items("CNT")->AsInteger(); }
  std::string Field(int n, const char* key) {
    return ctx.ResultRegistry->Items("STRUC")->Items(n)->Items(key)->AsString();
  }
};

TEST_F(ValidationTest, ValidReportFilesNothing) {
  EXPECT_TRUE(Validate("<Отчет><ИНН>1234567890</ИНН><Имя>Иван</Имя></Отчет>"));
  EXPECT_EQ(Count(), 0);
}

// Facet violations are filed one by one, in our wording, and do not stop the content checks.
TEST_F(ValidationTest, FacetViolationsAreFiledAndPass) {
  // The line breaks put each bad value on its own line, 2 to 4, which is what STR is compared
  // with.
  EXPECT_TRUE(Validate("<Отчет>\n<ИНН>12a</ИНН>\n<Имя>И</Имя>\n<Код>ABCD</Код>\n</Отчет>"));
  ASSERT_EQ(Count(), 3);
  const struct {
    const char* line;
    const char* node;
    const char* xpath;
    const char* phrase;
  } expected[] = {
      {"2", "<ИНН>12a</ИНН>", "/Отчет[1]/ИНН[1]", " не соотвествует шаблону "},
      {"3", "<Имя>И</Имя>", "/Отчет[1]/Имя[1]", " нарушает ограничение минимальной длинны "},
      {"4", "<Код>ABCD</Код>", "/Отчет[1]/Код[1]", " нарушает ограничение максимальной длинны "},
  };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Field(i + 1, "CAPTION"), "-1072897687");
    EXPECT_EQ(Field(i + 1, "STR"), expected[i].line);
    EXPECT_NE(Field(i + 1, "GRF"), "0");
    EXPECT_EQ(Field(i + 1, "NODE"), expected[i].node);
    EXPECT_EQ(Field(i + 1, "XPATH"), expected[i].xpath);
    EXPECT_NE(Field(i + 1, "TXT").find(expected[i].phrase), std::string::npos) << Field(i + 1, "TXT");
    EXPECT_EQ(Field(i + 1, "TXT").find(" для "), std::string::npos) << Field(i + 1, "TXT");
    EXPECT_EQ(Field(i + 1, "TYP"), "30");
    EXPECT_EQ(Field(i + 1, "ZAGOLOVOK"), "Ошибка Документ 1");
    EXPECT_EQ(Field(i + 1, "CHFILENAME"), "R.XML");
    EXPECT_EQ(Field(i + 1, "CODEUPP"), std::to_string(i + 1));
  }
  // The full text is pinned once: the pattern is quoted as the schema spells it, with a single
  // backslash, and the message ends in CR LF.
  EXPECT_EQ(Field(1, "TXT"), "Элемент 'ИНН': значение '12a' не соотвествует шаблону '\\d{10}'.\r\n");
}

TEST_F(ValidationTest, StructuralViolationStopsTheContentChecks) {
  // The required first element is left out, so the fault is in the sequence and not in a value.
  EXPECT_FALSE(Validate("<Отчет>\n<Имя>Иван</Имя>\n</Отчет>"));
  ASSERT_EQ(Count(), 1);
  // Just the sign is pinned, along with the code being other than the one facet violations share.
  EXPECT_NE(Field(1, "CAPTION"), "-1072897687");
  EXPECT_EQ(Field(1, "CAPTION").front(), '-');

  // With a facet violation beside it the result is still false, and both are filed.
  EXPECT_FALSE(Validate("<Отчет><ИНН>1</ИНН></Отчет>"));
  // Same context as above: one earlier finding plus two new ones. The short value comes as number
  // 2, the missing element after it as number 3.
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(Field(2, "CAPTION"), "-1072897687");
  EXPECT_NE(Field(3, "CAPTION"), "-1072897687");
}

// An undeclared attribute is one blocking finding, as any error; an error in every attribute or
// value of a report makes a hundred findings of its code and one finding that counts the rest, so
// a report costs little more than its validation however many errors it holds. The rest still
// decide whether the content checks run.
TEST_F(ValidationTest, FindingsOfOneCodeAreListedUpToAHundredAndTheRestCounted) {
  EXPECT_FALSE(Validate("<Отчет Лишний=\"1\"><ИНН>1234567890</ИНН><Имя>Иван</Имя></Отчет>"));
  ASSERT_EQ(Count(), 1);
  EXPECT_EQ(Field(1, "CAPTION"), "-1072898024");
  EXPECT_EQ(Field(1, "TXT"), "Атрибут 'Лишний' не допускается в элементе 'Отчет'.\r\n");
  EXPECT_EQ(Field(1, "XPATH"), "/Отчет[1]/@Лишний");
  EXPECT_EQ(Field(1, "TYP"), "30");

  std::string attributes;
  for (int i = 0; i < 250; ++i) attributes += " a" + std::to_string(i) + "=\"\"";
  // A fresh context starts the numbering at 1 again, apart from the finding already filed in ctx.
  CheckContext many;
  EXPECT_FALSE(ValidateAgainstSchema(many, "", "R.XML", "<Отчет" + attributes + ">\n<ИНН>1</ИНН><Имя>Иван</Имя></Отчет>",
                                     xsd));
  const auto struc = many.ResultRegistry->Items("STRUC");
  // The limit holds per code: of 250 attribute errors 100 are listed and 150 counted, while the
  // bad value has its own code and is still listed. The count is filed last, so it is number 102,
  // after the value at 101.
  ASSERT_EQ(struc->Items("CNT")->AsInteger(), 102);  // 100 attributes, the value, the count
  for (int n = 1; n <= 100; ++n) EXPECT_EQ(struc->Items(n)->Items("XPATH")->AsString(), "/Отчет[1]/@a" + std::to_string(n - 1));
  EXPECT_EQ(struc->Items(101)->Items("CAPTION")->AsString(), "-1072897687");
  const auto count = struc->Items(102);
  EXPECT_EQ(count->Items("CAPTION")->AsString(), "-1072898024");
  EXPECT_EQ(count->Items("TXT")->AsString(),
            "Ошибок с кодом -1072898024 в файле слишком много, чтобы перечислить все: перечислены первые 100, "
            "не перечислено ещё 150.");
  EXPECT_EQ(count->Items("TYP")->AsString(), "40");
  EXPECT_EQ(count->Items("STR")->AsString(), "1");
  EXPECT_EQ(many.ResultRegistry->Items("SUMMARY")->Items("40")->Items("CNT")->AsInteger(), 1);

  // Values alone: the count is a finding too, and the content checks still run.
  std::ofstream(dir.File("list.xsd")) << R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="Список"><xs:complexType><xs:sequence>
    <xs:element name="ИНН" maxOccurs="unbounded">
      <xs:simpleType><xs:restriction base="xs:string"><xs:pattern value="\d{10}"/></xs:restriction></xs:simpleType>
    </xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>)";
  std::string values;
  for (int i = 0; i < 1000; ++i) values += "<ИНН>" + std::to_string(i) + "</ИНН>\n";
  CheckContext facets;
  EXPECT_TRUE(ValidateAgainstSchema(facets, "", "R.XML", "<Список>\n" + values + "</Список>", dir.File("list.xsd")));
  const auto found = facets.ResultRegistry->Items("STRUC");
  ASSERT_EQ(found->Items("CNT")->AsInteger(), 101);
  EXPECT_EQ(found->Items(100)->Items("STR")->AsString(), "101");
  EXPECT_EQ(found->Items(101)->Items("STR")->AsString(), "102");  // where the first one not listed is
  EXPECT_EQ(found->Items(101)->Items("CAPTION")->AsString(), "-1072897687");
  EXPECT_NE(found->Items(101)->Items("TXT")->AsString().find("не перечислено ещё 900."), std::string::npos);
}

TEST_F(ValidationTest, TextThatDoesNotParseIsFiledAndFails) {
  EXPECT_FALSE(Validate("<Отчет><ИНН>1234567890</ИНН>"));
  ASSERT_EQ(Count(), 1);
  EXPECT_NE(Field(1, "CAPTION"), "-1072897687");

  // An external entity is refused with the document, never read.
  const std::string secret = "СЕКРЕТ-c41d07";
  // If the entity were expanded, this text would become the value of the first element and could
  // surface in a finding that quotes it.
  std::ofstream(dir.File("secret.txt")) << secret;
  EXPECT_FALSE(Validate("<!DOCTYPE Отчет [<!ENTITY e SYSTEM \"" + dir.File("secret.txt") +
                        "\">]>\n<Отчет><ИНН>&e;</ИНН><Имя>Иван</Имя></Отчет>"));
  ASSERT_EQ(Count(), 2);
  for (const char* key : {"TXT", "NODE", "CAPTION"}) EXPECT_EQ(Field(2, key).find(secret), std::string::npos);
}

TEST_F(ValidationTest, MissingSchemaThrowsAndFilesNothing) {
  EXPECT_THROW(ValidateAgainstSchema(ctx, "", "R.XML", "<Отчет/>", dir.File("none.xsd")), xml::Error);
  // The root element is never closed, so this schema exists but cannot be parsed; it has to throw
  // just as the absent file does.
  std::ofstream(dir.File("broken.xsd")) << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element/>";
  EXPECT_THROW(ValidateAgainstSchema(ctx, "", "R.XML", "<Отчет/>", dir.File("broken.xsd")), xml::Error);
  // Lookup asks whether the STRUC branch exists at all, which is stricter than a count of 0.
  EXPECT_FALSE(ctx.ResultRegistry->Lookup("STRUC"));
}

// One compilation serves every report of the call: the file is not read again.
TEST_F(ValidationTest, SchemaIsCompiledOncePerCall) {
  EXPECT_TRUE(Validate("<Отчет><ИНН>1234567890</ИНН><Имя>Иван</Имя></Отчет>"));
  ASSERT_TRUE(ctx.Schemas);
  // With the file gone, the next call can succeed just by using the schema held in ctx.Schemas.
  ASSERT_EQ(std::remove(xsd.c_str()), 0);
  // A missing element must still be found, which shows the kept schema is really applied and not
  // skipped.
  EXPECT_FALSE(Validate("<Отчет><Имя>Иван</Имя></Отчет>"));
  EXPECT_EQ(Count(), 1);

  // The compiled schema belongs to its context, so a new one has to read the file and throws.
  CheckContext next;
  EXPECT_THROW(ValidateAgainstSchema(next, "", "R.XML", "<Отчет/>", xsd), xml::Error);
}

}  // namespace
}  // namespace rovlak
