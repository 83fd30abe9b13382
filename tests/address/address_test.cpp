/*
 * Runs CheckAddress over small XML addresses against a reference database and compares what it
 * files in the result registry. An address starts as a list of P parts, AddressXml turns it into a
 * document, and the fixture's Check loads and checks it and hands back the KLADR record it added,
 * if one was added. Records, counters and the region cache live in one CheckContext per test, so
 * calls within a test build on each other and their order matters. Two tables cover passing and
 * failing addresses; the later tests look at record layout, numbering, address types, the region
 * cache, and databases whose look-ups fail.
 */
#include "engine/address/Address.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/ReferenceData.h"
#include "platform/db/db.h"
#include "platform/os/os.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"
#include "tests/support/refdb.h"
#include "tests/support/refdb_test.h"
#include "tests/support/tempdir.h"

namespace rovlak {
namespace {

// One part of an address: element, name or number, abbreviation; a null text leaves that child out.
struct P {
  // Element names are written into the tags as they stand, so they must be valid XML names;
  // IsNumbered also compares them letter for letter.
  const char* element;
  const char* name;
  const char* socr;
};

// House, building and flat carry their value in <Номер>, the other parts in
// <ГеографическоеНазвание>. AddressXml asks once for the opening tag and once for the closing one,
// so the answer must depend on the element name alone.
bool IsNumbered(std::string_view element) { return element == "Дом" || element == "Корпус" || element == "Квартира"; }

// The ampersand has to go first. With "<" replaced before it, the "&" of the new "&lt;" would be
// escaped again and the text would read "&amp;lt;". The apostrophe is left alone because it is
// legal in element text, and several table rows need it to arrive unchanged.
std::string Escape(std::string_view s) {
  return text::ReplaceAll(text::ReplaceAll(text::ReplaceAll(s, "&", "&amp;"), "<", "&lt;"), "\"", "&quot;");
}

// A null type or index leaves the element out, while an empty string writes an empty element; the
// tests use both forms. Part names and abbreviations are escaped, but type, index and element
// names are not, so those must hold no markup characters. For example, {"Дом", "3", "Д"} becomes
// <Дом><Номер>3</Номер><Сокращение>Д</Сокращение></Дом>.
std::string AddressXml(const char* index, std::vector<P> parts, const char* type = "РОССИЙСКИЙ") {
  std::string x = "<АдресЗЛ>";
  if (type) x += std::string("<ТипАдреса>") + type + "</ТипАдреса>";
  if (index) x += std::string("<Индекс>") + index + "</Индекс>";
  x += "<РоссийскийАдрес>";
  for (const P& p : parts) {
    x += std::string("<") + p.element + ">";
    // A part with a null name still gets its enclosing element. The "no house number" row relies
    // on this: its <Дом> is present and holds just the abbreviation.
    if (p.name)
      x += (IsNumbered(p.element) ? "<Номер>" : "<ГеографическоеНазвание>") + Escape(p.name) +
           (IsNumbered(p.element) ? "</Номер>" : "</ГеографическоеНазвание>");
    if (p.socr) x += "<Сокращение>" + Escape(p.socr) + "</Сокращение>";
    x += std::string("</") + p.element + ">";
  }
  return x + "</РоссийскийАдрес></АдресЗЛ>";
}

// gtest builds a new fixture object for each test, so ctx_ starts fresh there, but within one test
// the records, counters and cached regions of earlier Check calls stay. Expected counts are
// therefore running totals for the test.
class AddressDbTest : public test::ReferenceDbTest {
 protected:
  void SetUp() override {
    // The base part comes first because dm_ belongs to it and is read on the next line. ctx_ gets
    // a plain pointer and does not own the database object.
    ReferenceDbTest::SetUp();
    ctx_.fmDM = dm_.get();
  }

  // Checks one address as the driver would; returns the record it filed, or null.
  MultiArrayPtr Check(const std::string& xml, std::int32_t docNumber = 0, std::string_view title = "T") {
    xml::Document doc;
    // EXPECT is used here because gtest's ASSERT macros return without a value and so do not
    // compile in a function that returns one. After a failed load the check still runs, and the
    // streamed XML shows which address was at fault.
    EXPECT_TRUE(doc.LoadXml(xml)) << xml;
    // The count before and after the call tells whether a record was added. Records are numbered
    // from 1 and CNT is the last number, so going from 2 to 3 returns Items(3), and an unchanged
    // count returns null. A finding filed elsewhere, such as under "СЗВ" or "STRUC", also gives
    // null here.
    const std::int32_t before = Kladr()->Items("CNT")->AsInteger();
    // The path has a directory on purpose: the records are expected to name the file as plain
    // "REP.XML".
    EXPECT_EQ(CheckAddress(ctx_, title, "/home/u/REP.XML", doc.Root(), docNumber), "");
    const std::int32_t after = Kladr()->Items("CNT")->AsInteger();
    // Kept as text because doc is destroyed on return, and taken after the check so that it can be
    // compared with the NODE field of the record.
    lastNode_ = doc.Root().Xml();
    return after == before ? MultiArrayPtr() : Kladr()->Items(after);
  }

  MultiArrayPtr Kladr() { return ctx_.ResultRegistry->Items("KLADR"); }
  // A log that was never created reads as empty, so comparing with "" covers both no file and an
  // empty file.
  std::string LogText() const {
    const std::string path = App().File("CheckErr.log");
    return std::filesystem::exists(path) ? os::ReadFileBytes(path) : std::string();
  }

  CheckContext ctx_;
  std::string lastNode_;
};

struct PassCase {
  // Streamed into the failure message, since the rows share one loop and would otherwise look
  // alike.
  const char* what;
  // An empty string here writes an empty <Индекс>; it is not the same as the null that leaves the
  // element out.
  const char* index;
  std::vector<P> parts;
};

TEST_F(AddressDbTest, AddressesFoundAtEveryLevelFileNothing) {
  // Some rows are counterparts of rows in the failure table. Благовещенск passes with its region
  // alone because it is a district centre, and Приютово passes because its district is named; with
  // the region alone Приютово is a LVL3 fault. Агидель passes under its region and fails when the
  // region is left out. Change such a pair together, or the boundary between the two is no longer
  // tested.
  const PassCase cases[] = {
      {"city of federal significance as the region",
       "125009",
       {{"Регион", "Москва", "Г"}, {"Улица", "Тверская", "УЛ"}, {"Дом", "3", "Д"}}},
      {"second postcode of the same street",
       "125047",
       {{"Регион", "Москва", "Г"}, {"Улица", "Тверская", "УЛ"}, {"Дом", "4", "д"}}},
      {"abbreviations in the classifier's own case",
       "119002",
       {{"Регион", "Москва", "г"}, {"Улица", "Арбат", "ул"}, {"Дом", "1", "ДОМ"}}},
      {"region, city, street, building and flat",
       "450054",
       {{"Регион", "Башкортостан", "РЕСП"},
        {"Город", "Уфа", "Г"},
        {"Улица", "Октября", "ПР-КТ"},
        {"Дом", "5", "Д"},
        {"Корпус", "1", "К"},
        {"Квартира", "7", "КВ"}}},
      {"city named without region", "450008", {{"Город", "Уфа", "Г"}, {"Улица", "Ленина", "УЛ"}, {"Дом", "2", "Д"}}},
      {"city right under its region",
       "452920",
       {{"Регион", "Башкортостан", "РЕСП"}, {"Город", "Агидель", "Г"}, {"Дом", "1", "Д"}}},
      {"city inside a district",
       "453430",
       {{"Регион", "Башкортостан", "РЕСП"},
        {"Район", "Благовещенский", "Р-Н"},
        {"Город", "Благовещенск", "Г"},
        {"Улица", "Седова", "УЛ"},
        {"Дом", "2", "Д"}}},
      {"district centre named with its region only",
       "453430",
       {{"Регион", "Башкортостан", "РЕСП"}, {"Город", "Благовещенск", "Г"}, {"Улица", "Седова", "УЛ"}, {"Дом", "2", "Д"}}},
      {"town of a district named with its district, houses of a place without streets",
       "452017",
       {{"Регион", "Башкортостан", "РЕСП"},
        {"Район", "Белебеевский", "Р-Н"},
        {"Город", "Приютово", "РП"},
        {"Дом", "5", "Д"}}},
      {"settlement of a district",
       "453454",
       {{"Регион", "Башкортостан", "РЕСП"},
        {"Район", "Благовещенский", "Р-Н"},
        {"НаселенныйПункт", "Удельно-Дуваней", "С"},
        {"Улица", "Центральная", "УЛ"},
        {"Дом", "4", "Д"}}},
      {"settlement inside a city",
       "450521",
       {{"Город", "Уфа", "Г"}, {"НаселенныйПункт", "Нагаево", "С"}, {"Улица", "Школьная", "УЛ"}, {"Дом", "1", "Д"}}},
      {"double quote in a street name",
       "127137",
       {{"Регион", "Москва", "Г"}, {"Улица", "Газеты \"Правда\"", "УЛ"}, {"Дом", "1", "Д"}}},
      {"apostrophe read as a blank",
       "450076",
       {{"Город", "Уфа", "Г"}, {"Улица", " Заки'Валиди ", "УЛ"}, {"Дом", "1", "Д"}}},
      {"apostrophe dropped from a district name",
       "453430",
       {{"Регион", "Башкортостан", "РЕСП"},
        {"Район", "Благовещен'ский", "Р-Н"},
        {"Город", "Благовещенск", "Г"},
        {"Улица", "Седова", "УЛ"},
        {"Дом", "2", "Д"}}},
      {"empty postcode where the classifier has none", "", {{"Регион", "Москва", "Г"}, {"Дом", "1", "Д"}}},
  };
  // The rows share ctx_, so a region found by one row can be answered from AddressCache in a later
  // one. Reordering rows changes which of them reaches the classifier for its region.
  for (const PassCase& c : cases) {
    EXPECT_FALSE(Check(AddressXml(c.index, c.parts))) << c.what;
  }
  EXPECT_EQ(Kladr()->Items("CNT")->AsInteger(), 0);
  EXPECT_EQ(ctx_.ResultRegistry->Items("SUMMARY")->Items("10")->Items("CNT")->AsInteger(), 0);
  // Exist is asked instead of Items because Items makes the entry it is asked for, which the cache
  // test below relies on to plant regions.
  EXPECT_FALSE(ctx_.ResultRegistry->Exist("STRUC"));
  // An empty log shows that the look-ups really ran: a failed one leaves an address without a
  // KLADR record too, but writes to CheckErr.log.
  EXPECT_EQ(LogText(), "");
}

struct FailCase {
  const char* what;
  const char* index;
  std::vector<P> parts;
  // Key of the record field that must hold the message: LVL1 region, LVL2 district, LVL3 city,
  // LVL4 settlement, LVL5 street, LVL6 house, LVL7 building and flat together, IDX postcode.
  const char* field;
  std::string message;
  // Severity of the whole record. In this table faults down to the city give "30", and those from
  // the settlement on, with the postcode, give "10".
  const char* typ;
};

// Compares one field per row and leaves the others open, since an address can break several rules
// at once: the Атлантида address also gets an IDX message, which the next test checks.
TEST_F(AddressDbTest, EachLevelFilesItsMessageAtItsLevel) {
  // Messages quote the name as cleaned for the query, so blanks count. In "Москва' OR '1'='1" each
  // of the four apostrophes turns into a blank, which gives "Москва  OR  1 = 1" with two blanks on
  // either side of OR. Building and flat share LVL7, so with both abbreviations missing the later
  // flat message is the one that stays.
  const std::vector<FailCase> cases = {
      {"region not in the classifier",
       "450000",
       {{"Регион", "Атлантида", "РЕСП"}, {"Дом", "1", "Д"}},
       "LVL1",
       "Регион Атлантида отсутствует в КЛАДР",
       "30"},
      {"unknown region abbreviation",
       "450000",
       {{"Регион", "Башкортостан", "ЗЕМЛЯ"}, {"Дом", "1", "Д"}},
       "LVL1",
       "Незаполнено либо не соответствует КЛАДР сокращение для элемента \"Регион\" Российского адреса",
       "30"},
      {"no region, district or city",
       "450000",
       {{"Улица", "Ленина", "УЛ"}, {"Дом", "1", "Д"}},
       "LVL1",
       "Должен быть заполнен элемент <ГеографическоеНазвание> хотя бы в одном из блоков <Регион>,<Район>,<Город>",
       "30"},
      {"district of another region",
       "101000",
       {{"Регион", "Москва", "Г"}, {"Район", "Благовещенский", "Р-Н"}, {"Дом", "1", "Д"}},
       "LVL2",
       "Район Благовещенский отсутствует в КЛАДР в указанном регионе ",
       "30"},
      {"unknown district abbreviation",
       "450000",
       {{"Регион", "Башкортостан", "РЕСП"}, {"Район", "Благовещенский", "ОКРУГ"}, {"Дом", "1", "Д"}},
       "LVL2",
       "Незаполнено либо не соответствует КЛАДР сокращение для элемента \"Район\" Российского адреса",
       "30"},
      {"city not in the region",
       "450000",
       {{"Регион", "Башкортостан", "РЕСП"}, {"Город", "Казань", "Г"}, {"Дом", "1", "Д"}},
       "LVL3",
       "Город Казань отсутствует в КЛАДР в указанном регионе/районе ",
       "30"},
      {"unknown city abbreviation",
       "450000",
       {{"Регион", "Башкортостан", "РЕСП"}, {"Город", "Уфа", "СТ"}, {"Дом", "1", "Д"}},
       "LVL3",
       "Незаполнено либо не соответствует КЛАДР сокращение для элемента \"Город\" Российского адреса",
       "30"},
      {"city that is no centre named without region",
       "452920",
       {{"Город", "Агидель", "Г"}, {"Дом", "1", "Д"}},
       "LVL3",
       "Город Агидель отсутствует в КЛАДР в указанном регионе/районе ",
       "30"},
      {"town of a district named with its region only",
       "452017",
       {{"Регион", "Башкортостан", "РЕСП"}, {"Город", "Приютово", "РП"}, {"Дом", "5", "Д"}},
       "LVL3",
       "Город Приютово отсутствует в КЛАДР в указанном регионе/районе ",
       "30"},
      {"former name of a city",
       "450065",
       {{"Регион", "Башкортостан", "РЕСП"}, {"Город", "Черниковск", "Г"}, {"Дом", "1", "Д"}},
       "LVL3",
       "Город Черниковск отсутствует в КЛАДР в указанном регионе/районе ",
       "30"},
      {"city not in the district",
       "450000",
       {{"Регион", "Башкортостан", "РЕСП"},
        {"Район", "Благовещенский", "Р-Н"},
        {"Город", "Уфа", "Г"},
        {"Дом", "1", "Д"}},
       "LVL3",
       "Город Уфа отсутствует в КЛАДР в указанном регионе/районе ",
       "30"},
      {"settlement not in the city",
       "450000",
       {{"Город", "Уфа", "Г"}, {"НаселенныйПункт", "Ромашково", "С"}, {"Дом", "1", "Д"}},
       "LVL4",
       "Населенный пункт Ромашково отсутствует в КЛАДР в указанном регионе/районе ",
       "10"},
      {"unknown settlement abbreviation",
       "450000",
       {{"Город", "Уфа", "Г"}, {"НаселенныйПункт", "Нагаево", "ХХ"}, {"Дом", "1", "Д"}},
       "LVL4",
       "Незаполнено либо не соответствует КЛАДР сокращение для элемента \"Населенный пункт\" Российского адреса",
       "10"},
      {"street not in the city",
       "450008",
       {{"Город", "Уфа", "Г"}, {"Улица", "Пушкина", "УЛ"}, {"Дом", "1", "Д"}},
       "LVL5",
       "Улица Пушкина отсутствует в КЛАДР в указанном городе/населенном пункте",
       "10"},
      {"unknown street abbreviation",
       "450008",
       {{"Город", "Уфа", "Г"}, {"Улица", "Ленина", "АЛЛЕЯ"}, {"Дом", "1", "Д"}},
       "LVL5",
       "Незаполнено либо не соответствует КЛАДР сокращение для элемента \"Улица\" Российского адреса",
       "10"},
      {"no house number",
       "119002",
       {{"Регион", "Москва", "Г"}, {"Улица", "Арбат", "УЛ"}, {"Дом", nullptr, "Д"}},
       "LVL6",
       "Возможно должен быть заполнен элемент <Дом> Российского адреса",
       "10"},
      {"unknown house abbreviation",
       "119002",
       {{"Регион", "Москва", "Г"}, {"Улица", "Арбат", "УЛ"}, {"Дом", "1", "ХАТА"}},
       "LVL6",
       "Незаполнено либо не соответствует КЛАДР сокращение для элемента Дом Российского адреса",
       "10"},
      {"building without abbreviation",
       "119002",
       {{"Регион", "Москва", "Г"}, {"Улица", "Арбат", "УЛ"}, {"Дом", "1", "Д"}, {"Корпус", "2", nullptr}},
       "LVL7",
       "Незаполнено сокращение для элемента Корпус Российского адреса",
       "10"},
      {"flat's message replaces the building's",
       "119002",
       {{"Регион", "Москва", "Г"},
        {"Улица", "Арбат", "УЛ"},
        {"Дом", "1", "Д"},
        {"Корпус", "2", nullptr},
        {"Квартира", "3", nullptr}},
       "LVL7",
       "Незаполнено сокращение для элемента Квартира Российского адреса",
       "10"},
      {"postcode of another street",
       "119003",
       {{"Регион", "Москва", "Г"}, {"Улица", "Арбат", "УЛ"}, {"Дом", "1", "Д"}},
       "IDX",
       "Индекс не соответствует адресу, индекс найденный по адресу: 119002",
       "10"},
      {"no postcode element",
       nullptr,
       {{"Регион", "Москва", "Г"}, {"Улица", "Арбат", "УЛ"}, {"Дом", "1", "Д"}},
       "IDX",
       "Индекс не соответствует адресу, индекс найденный по адресу: 119002",
       "10"},
      {"apostrophes cannot reach the statement",
       "450000",
       {{"Регион", "Москва' OR '1'='1", "Г"}, {"Дом", "1", "Д"}},
       "LVL1",
       "Регион Москва  OR  1 = 1 отсутствует в КЛАДР",
       "30"},
      {"name longer than the classifier's column",
       "450000",
       {{"Регион", "Башкортостан Башкортостан Башкортостан Башкортостан", "РЕСП"}, {"Дом", "1", "Д"}},
       "LVL1",
       "Регион Башкортостан Башкортостан Башкортостан Башкортостан отсутствует в КЛАДР",
       "30"},
      {"abbreviation longer than the classifier's column",
       "450000",
       {{"Регион", "Башкортостан", "РЕСПУБЛИКАБАШ"}, {"Дом", "1", "Д"}},
       "LVL1",
       "Незаполнено либо не соответствует КЛАДР сокращение для элемента \"Регион\" Российского адреса",
       "30"},
      {"quote in an abbreviation",
       "450000",
       {{"Регион", "Москва", "Г\" OR \"1\"=\"1"}, {"Дом", "1", "Д"}},
       "LVL1",
       "Незаполнено либо не соответствует КЛАДР сокращение для элемента \"Регион\" Российского адреса",
       "30"},
  };
  // Running number of the record expected from the row. Each row must add exactly one, so a row
  // that files none or two is caught at once and not by a total at the end.
  std::int32_t n = 0;
  for (const FailCase& c : cases) {
    // Adds the row's name to any failure in this pass of the loop, including those raised inside
    // Check.
    SCOPED_TRACE(c.what);
    const MultiArrayPtr rec = Check(AddressXml(c.index, c.parts), 7, "при проверке документа №7");
    // Must stop the test here, because the lines below read through rec and a null pointer would
    // crash the whole run.
    ASSERT_TRUE(rec);
    EXPECT_EQ(Kladr()->Items("CNT")->AsInteger(), ++n);
    EXPECT_EQ(rec->Items(c.field)->AsString(), c.message);
    EXPECT_EQ(rec->Items("TYP")->AsString(), c.typ);
  }
  EXPECT_EQ(LogText(), "");
}

// The first address breaks two rules, region and postcode, yet makes one record; the second breaks
// the postcode rule alone. Together they show how the severity chooses both the heading and the
// counter.
TEST_F(AddressDbTest, RecordCarriesTheAddressAndItsDocument) {
  const std::string xml = AddressXml("450000", {{"Регион", "Атлантида", "РЕСП"}, {"Дом", "1", "Д"}});
  const MultiArrayPtr rec = Check(xml, 12, "при проверке документа №12");
  ASSERT_TRUE(rec);
  // A missing region stops the lookups below it; the house and postcode rules still run.
  EXPECT_EQ(rec->Items("LVL2")->AsString(), "");
  // No postcode found to name: the finding says so rather than end in nothing.
  EXPECT_EQ(rec->Items("IDX")->AsString(), "Индекс не сверен с адресом: по адресу индекс в КЛАДР не найден");
  // The document number passed to Check, stored as text.
  EXPECT_EQ(rec->Items("GRF")->AsString(), "12");
  EXPECT_EQ(rec->Items("NODE")->AsString(), lastNode_);
  // The heading is a word chosen by severity followed by the title passed in: "Ошибка" for "30"
  // here, "Предупреждение" for "10" below.
  EXPECT_EQ(rec->Items("ZAGOLOVOK")->AsString(), "Ошибка при проверке документа №12");
  EXPECT_EQ(rec->Items("FNAME")->AsString(), "REP.XML");
  EXPECT_FALSE(rec->Exist("STR"));
  EXPECT_FALSE(rec->Exist("CODEUPP"));
  auto summary = ctx_.ResultRegistry->Items("SUMMARY");
  // Records are counted, not messages. This one holds both a LVL1 and an IDX message but adds one
  // to "30" and nothing to "10", which is why the "10" counter is still expected to be 1 after the
  // second address.
  EXPECT_EQ(summary->Items("30")->Items("CNT")->AsInteger(), 1);
  EXPECT_EQ(summary->Items("PROVNUM")->AsInteger(), 0);

  const MultiArrayPtr warn =
      Check(AddressXml("119003", {{"Регион", "Москва", "Г"}, {"Улица", "Арбат", "УЛ"}, {"Дом", "1", "Д"}}), 0, "X");
  ASSERT_TRUE(warn);
  EXPECT_EQ(warn->Items("ZAGOLOVOK")->AsString(), "Предупреждение X");
  // summary was fetched before the second Check and still sees its result, so it refers to the
  // live registry entry and is no snapshot.
  EXPECT_EQ(summary->Items("10")->Items("CNT")->AsInteger(), 1);
}

// The passing address in the middle must not use up a number: the calls give record 1, none, then
// record 2, with no gap and no record 3.
TEST_F(AddressDbTest, FaultyAddressesNumberOnAcrossCleanOnes) {
  const std::string bad = AddressXml("450000", {{"Город", "Уфа", "Г"}, {"Улица", "Пушкина", "УЛ"}, {"Дом", "1", "Д"}});
  const std::string good =
      AddressXml("119002", {{"Регион", "Москва", "Г"}, {"Улица", "Арбат", "УЛ"}, {"Дом", "1", "Д"}});
  EXPECT_TRUE(Check(bad));
  EXPECT_FALSE(Check(good));
  EXPECT_TRUE(Check(bad));
  EXPECT_EQ(Kladr()->Items("CNT")->AsInteger(), 2);
  EXPECT_TRUE(Kladr()->Exist(2));
  EXPECT_FALSE(Kladr()->Exist(3));
}

TEST_F(AddressDbTest, AddressTypeSelectsTheRules) {
  // This region would give a LVL1 fault under the Russian rules, so getting no record shows that
  // those rules were not applied.
  const std::vector<P> parts = {{"Регион", "Атлантида", "РЕСП"}};
  const std::string unstructured = "<Адрес><ТипАдреса>НЕСТРУКТУРИРОВАННЫЙ</ТипАдреса><Адрес>ГДЕ-ТО</Адрес></Адрес>";
  auto summary = ctx_.ResultRegistry->Items("SUMMARY");

  // The type is matched by case: "российский" in small letters is not taken for "РОССИЙСКИЙ", and
  // an empty or absent type skips the look-ups in the same way.
  for (const char* type : {"ИНОСТРАННЫЙ", "", "российский"}) EXPECT_FALSE(Check(AddressXml("1", parts, type))) << type;
  EXPECT_FALSE(Check(AddressXml("1", parts, nullptr)));
  // The rule for unstructured addresses depends on the document type, read from SUMMARY, so
  // DOCTYPE has to be set before the call.
  summary->Items("DOCTYPE")->SetAsString("АНКЕТА_ЗЛ");
  // Null does not mean clean here: the finding goes under "СЗВ", which Check does not watch, so
  // the next lines read it there.
  EXPECT_FALSE(Check(unstructured, 0, "T"));
  EXPECT_EQ(ctx_.ResultRegistry->Items("СЗВ")->Items("CNT")->AsInteger(), 1);
  auto f = ctx_.ResultRegistry->Items("СЗВ")->Items(1);
  EXPECT_EQ(f->Items("TXT")->AsString(),
            "элемент <ТипАдреса> может иметь значение \"НЕСТРУКТУРИРОВАННЫЙ\" только в документах типа "
            "\"СВЕДЕНИЯ_О_СМЕРТИ\" или \"ЗАЯВЛЕНИЕ_О_ДОБРОВОЛЬНОМ_ВСТУПЛЕНИИ_В_ПРАВООТНОШЕНИЯ_В_ЦЕЛЯХ_УПЛАТЫ_ДСВ\"");
  EXPECT_EQ(f->Items("CAPTION")->AsString(), "30");
  EXPECT_EQ(f->Items("TYP")->AsString(), "30");
  EXPECT_EQ(f->Items("ZAGOLOVOK")->AsString(), "Ошибка T");

  // The same address under a document type that allows it. The "СЗВ" count staying at 1 shows that
  // nothing new was filed.
  summary->Items("DOCTYPE")->SetAsString(std::string(kDsv1DocType));
  EXPECT_FALSE(Check(unstructured));
  EXPECT_EQ(ctx_.ResultRegistry->Items("СЗВ")->Items("CNT")->AsInteger(), 1);
  EXPECT_EQ(Kladr()->Items("CNT")->AsInteger(), 0);
}

// The cache is keyed by region name and then by abbreviation, and holds the region's CODE and IDX.
// The test first reads an entry the check made, then plants its own to tell a cached answer from
// one of the classifier.
TEST_F(AddressDbTest, RegionFoundOnceServesTheRestOfTheCall) {
  EXPECT_FALSE(
      Check(AddressXml("452920", {{"Регион", "Башкортостан", "РЕСП"}, {"Город", "Агидель", "Г"}, {"Дом", "1", "Д"}})));
  auto cached = ctx_.AddressCache->Items("Башкортостан")->Items("РЕСП");
  EXPECT_EQ(cached->Items("CODE")->AsString(), "02");
  EXPECT_EQ(cached->Items("IDX")->AsString(), "");

  // A cached region is not looked up in the classifier again: a name the classifier lacks passes
  // once the cache holds it, with the cached postcode.
  auto invented = ctx_.AddressCache->Items("Атлантида")->Items("РЕСП");
  // The code is the one cached for Башкортостан above. The planted postcode is what the next two
  // addresses are compared with: 452920 agrees, 452921 gives an IDX message that names 452920.
  invented->Items("CODE")->SetAsString("02");
  invented->Items("IDX")->SetAsString("452920");
  EXPECT_FALSE(Check(AddressXml("452920", {{"Регион", "Атлантида", "РЕСП"}, {"Дом", "1", "Д"}})));
  const MultiArrayPtr idx = Check(AddressXml("452921", {{"Регион", "Атлантида", "РЕСП"}, {"Дом", "1", "Д"}}));
  ASSERT_TRUE(idx);
  EXPECT_EQ(idx->Items("IDX")->AsString(), "Индекс не соответствует адресу, индекс найденный по адресу: 452920");

  // Its abbreviation is still looked up every time.
  ctx_.AddressCache->Items("Атлантида")->Items("ЗЕМЛЯ")->Items("CODE")->SetAsString("02");
  const MultiArrayPtr socr = Check(AddressXml("452920", {{"Регион", "Атлантида", "ЗЕМЛЯ"}, {"Дом", "1", "Д"}}));
  ASSERT_TRUE(socr);
  // The entry planted under "ЗЕМЛЯ" makes the region count as found, so the LVL1 message can come
  // from the abbreviation look-up alone.
  EXPECT_EQ(socr->Items("LVL1")->AsString(),
            "Незаполнено либо не соответствует КЛАДР сокращение для элемента \"Регион\" Российского адреса");
}

// Works on a database of its own because it drops a table, which would break the tests that use
// the fixture's one. The house look-up then fails while region, city and street still answer, so
// the check breaks off halfway.
TEST_F(AddressDbTest, FailedLookupFilesWhatWasFoundAndIsLogged) {
  test::TempDir own;
  const std::string path = test::BuildFreshReferenceDb(own.File("db"));
  // Done before dm is created, so the table is already gone when dm starts using the database.
  test::RunSql(path, "drop table t_DOMA;");
  TfmDM dm(own.Path());
  // Replaces the fixture's database for the rest of this test. The log then goes to the directory
  // given to dm, which is why the lambda below reads it there and LogText is not used.
  ctx_.fmDM = &dm;
  const auto log = [&] {
    const std::string p = own.File("CheckErr.log");
    return std::filesystem::exists(p) ? os::ReadFileBytes(p) : std::string();
  };

  // The street fault came before the failing house lookup; the postcode rule never ran.
  const MultiArrayPtr rec =
      Check(AddressXml("450000", {{"Город", "Уфа", "Г"}, {"Улица", "Пушкина", "УЛ"}, {"Дом", "1", "Д"}}), 4);
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->Items("LVL5")->AsString(), "Улица Пушкина отсутствует в КЛАДР в указанном городе/населенном пункте");
  EXPECT_EQ(rec->Items("IDX")->AsString(), "");
  // The log names the file and the document number, so a failed look-up can be traced to its
  // address; 4 and 5 are the numbers passed to the two calls.
  EXPECT_NE(log().find("REP.XML, документ №4"), std::string::npos) << log();

  // An address that would pass is not passed in silence: the log says why, the protocol that it
  // was not checked to the end.
  EXPECT_FALSE(Check(AddressXml("119002", {{"Регион", "Москва", "Г"}, {"Улица", "Арбат", "УЛ"}, {"Дом", "1", "Д"}}),
                     5, "при проверке документа №5"));
  EXPECT_NE(log().find("REP.XML, документ №5"), std::string::npos) << log();
  auto struc = ctx_.ResultRegistry->Items("STRUC");
  // Both calls broke off, so both filed a notice: the first beside its KLADR record, the second on
  // its own. ASSERT guards the reading of entry 2 below.
  ASSERT_EQ(struc->Items("CNT")->AsInteger(), 2);
  const MultiArrayPtr unchecked = struc->Items(2);
  EXPECT_EQ(unchecked->Items("TXT")->AsString(),
            "Адрес не проверен по КЛАДР до конца: запрос к справочной базе не выполнен (см. CheckErr.log)");
  // A severity apart from the "10" and "30" of the address rules, though the heading still begins
  // with "Ошибка".
  EXPECT_EQ(unchecked->Items("TYP")->AsString(), "40");
  EXPECT_EQ(unchecked->Items("ZAGOLOVOK")->AsString(), "Ошибка при проверке документа №5");
  EXPECT_EQ(unchecked->Items("CHFILENAME")->AsString(), "REP.XML");
}

// A database that cannot answer leaves out the look-ups alone: the rules that need none are filed,
// before the first look-up and after the last.
TEST(AddressNoDbTest, ClosedDatabaseFilesTheRulesThatNeedNoLookup) {
  test::TempDir app;  // no database in it
  TfmDM dm(app.Path());
  // Confirms the premise: with a connection the empty fields checked below would prove nothing.
  ASSERT_FALSE(dm.Connected());
  // Built by hand because this is a plain TEST, without the fixture and its database.
  CheckContext ctx;
  ctx.fmDM = &dm;
  xml::Document doc;
  ASSERT_TRUE(
      doc.LoadXml(AddressXml("450000", {{"Улица", "Ленина", "УЛ"}, {"Дом", "1", "Д"}, {"Корпус", "1", nullptr}})));
  CheckAddress(ctx, "T", "REP.XML", doc.Root(), 0);
  auto rec = ctx.ResultRegistry->Items("KLADR")->Items(1);
  EXPECT_EQ(rec->Items("LVL1")->AsString(),
            "Должен быть заполнен элемент <ГеографическоеНазвание> хотя бы в одном из блоков <Регион>,<Район>,<Город>");
  // The house step's first lookup failed: the house and postcode are not judged, the building's
  // missing abbreviation is.
  EXPECT_EQ(rec->Items("LVL6")->AsString(), "");
  EXPECT_EQ(rec->Items("IDX")->AsString(), "");
  EXPECT_EQ(rec->Items("LVL7")->AsString(), "Незаполнено сокращение для элемента Корпус Российского адреса");
  // The record holds a LVL1 and a LVL7 message, and the graver one sets its severity: "30" from
  // the missing region, district and city, not "10" from the building.
  EXPECT_EQ(rec->Items("TYP")->AsString(), "30");
  EXPECT_NE(os::ReadFileBytes(app.File("CheckErr.log")).find("Адрес не проверен по КЛАДР до конца"),
            std::string::npos);
  // One notice per address, however many of its rules were left unjudged, and counted under "40"
  // apart from the KLADR record.
  EXPECT_EQ(ctx.ResultRegistry->Items("STRUC")->Items("CNT")->AsInteger(), 1);
  EXPECT_EQ(ctx.ResultRegistry->Items("SUMMARY")->Items("40")->Items("CNT")->AsInteger(), 1);
}

}  // namespace
}  // namespace rovlak
