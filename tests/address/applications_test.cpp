// The application types end to end: report file in, protocol file out, through the library's
// exported CheckFile3 in a private application folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/xml/xml.h"
#include "tests/support/appfolder.h"

namespace rovlak::test {
namespace {

// Each test builds address blocks, wraps them into documents of one application type, and has the
// library check the resulting report. Control runs from a list of Doc values through ReportText,
// which calls the type's body function, into the fixture's Check. Check writes the file, calls the
// library, reads the protocol back and returns its findings as Entry values. It also overwrites
// docType, errors30 and warnings, so those fields describe only the latest check and must be read
// before the next one. Most cases loop over all four types with the same documents, so a type is
// described by data rather than by tests of its own.
const std::string kName = "ZYK-700-Y-2015-ORG-002-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";

// Must begin with exactly this address type element: AddressTypeOfDsv1 cuts it off by its length
// in bytes to get the rest of the address.
const std::string kGoodAddress =
    "<ТипАдреса>РОССИЙСКИЙ</ТипАдреса><Индекс>119002</Индекс><РоссийскийАдрес>"
    "<Регион><ГеографическоеНазвание>Москва</ГеографическоеНазвание><Сокращение>Г</Сокращение></Регион>"
    "<Улица><ГеографическоеНазвание>Арбат</ГеографическоеНазвание><Сокращение>УЛ</Сокращение></Улица>"
    "<Дом><Номер>1</Номер><Сокращение>Д</Сокращение></Дом>"
    "<Квартира><Номер>5</Номер><Сокращение>КВ</Сокращение></Квартира></РоссийскийАдрес>";
// A street that Ufa does not have; the postcode is the city's own, so the street alone is at fault.
const std::string kBadAddress =
    "<ТипАдреса>РОССИЙСКИЙ</ТипАдреса><Индекс>450000</Индекс><РоссийскийАдрес>"
    "<Город><ГеографическоеНазвание>Уфа</ГеографическоеНазвание><Сокращение>Г</Сокращение></Город>"
    "<Улица><ГеографическоеНазвание>Пушкина</ГеографическоеНазвание><Сокращение>УЛ</Сокращение></Улица>"
    "<Дом><Номер>1</Номер><Сокращение>Д</Сокращение></Дом></РоссийскийАдрес>";
const std::string kBadStreetMessage = "Улица Пушкина отсутствует в КЛАДР в указанном городе/населенном пункте";

const char* kPerson = "<ФИО><Фамилия>ИВАНОВ</Фамилия><Имя>ИВАН</Имя><Отчество>ИВАНОВИЧ</Отчество></ФИО>";
const char* kFilled = "<ДатаЗаполнения>01.02.2015</ДатаЗаполнения>";

// One application document: its number element (when given), its body around the address
// blocks, and whether its filling date is left out (a schema error).
struct Doc {
  // Null leaves the number element out altogether, while an empty string would still write an
  // empty element.
  const char* number;
  std::string first;   // the address block (DSV-1) or the registration address
  std::string second;  // the actual address; unused for DSV-1
  bool dropFilled = false;
};

struct AppType {
  const char* name;
  const char* root;
  // Builds what goes between the root tags; ReportText adds the root element itself.
  std::string (*body)(const Doc&);
};

// Empty content gives no element at all rather than an empty one, so a Doc with an empty second
// address has no actual address block.
std::string Block(const char* element, const std::string& inner) {
  return inner.empty() ? std::string() : std::string("<") + element + ">" + inner + "</" + element + ">";
}
std::string Number(const Doc& d) { return d.number ? std::string("<НомерВпачке>") + d.number + "</НомерВпачке>" : ""; }
std::string Filled(const Doc& d) { return d.dropFilled ? "" : kFilled; }

std::string Dsv1(const Doc& d) {
  // Number returns a std::string even when it is empty, and that makes the literals and char
  // pointers after it concatenate.
  return Number(d) + "<СтраховойНомер>123-456-789 64</СтраховойНомер>" + kPerson +
         "<ДатаРождения>01.01.1970</ДатаРождения>" + Block("АдресМестаЖительства", d.first) + Filled(d);
}
std::string Adv1(const Doc& d) {
  return Number(d) + "<АнкетныеДанные>" + kPerson + "<Пол>МУЖСКОЙ</Пол><ДатаРождения>01.01.1970</ДатаРождения>" +
         Block("АдресРегистрации", d.first) + Block("АдресФактический", d.second) + "</АнкетныеДанные>" + Filled(d);
}
// The wrapping element is written even when both addresses are empty.
std::string Changed(const Doc& d) {
  return "<ИзменившиесяДанные>" + Block("АдресРегистрации", d.first) + Block("АдресФактический", d.second) +
         "</ИзменившиесяДанные>";
}
std::string Adv2(const Doc& d) {
  return Number(d) + "<СтраховойНомер>123-456-789 64</СтраховойНомер>" + Changed(d) + Filled(d);
}
std::string Adv3(const Doc& d) {
  return Number(d) + "<СтраховойНомер>123-456-789 64</СтраховойНомер>" + kPerson + Changed(d) + Filled(d);
}

// Kept under its own name because a test picks out this type by its root pointer, and
// AddressTypeOfDsv1 uses it directly. The table below copies the entry, so both hold the same
// pointer.
const AppType kDsv1{"DSV-1", "ЗАЯВЛЕНИЕ_О_ДОБРОВОЛЬНОМ_ВСТУПЛЕНИИ_В_ПРАВООТНОШЕНИЯ_В_ЦЕЛЯХ_УПЛАТЫ_ДСВ", Dsv1};
const AppType kTypes[] = {
    kDsv1,
    {"ADV-1", "АНКЕТА_ЗЛ", Adv1},
    {"ADV-2", "ЗАЯВЛЕНИЕ_ОБ_ОБМЕНЕ", Adv2},
    {"ADV-3", "ЗАЯВЛЕНИЕ_О_ДУБЛИКАТЕ", Adv3},
};

// The inventory's document count is taken from docs, and its registration number repeats the one
// in kName. The text is put together in UTF-8 and converted once at the end, so that the bytes
// match the encoding declared in the first line.
std::string ReportText(const AppType& type, const std::vector<Doc>& docs) {
  std::string x = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлЗЮК>\r\n<ИмяФайла>" + kName +
                  "</ИмяФайла>\r\n<ПачкаВходящихДокументов>\r\n<ВХОДЯЩАЯ_ОПИСЬ><НомерВпачке>1</НомерВпачке>"
                  "<СоставительПачки><НалоговыйНомер><ИНН>0274000000</ИНН><КПП>027401001</КПП></НалоговыйНомер>"
                  "<НаименованиеКраткое>ООО РОМАШКА</НаименованиеКраткое>"
                  "<РегистрационныйНомер>002-001-000001</РегистрационныйНомер></СоставительПачки>"
                  "<НомерПачки><Основной>00001</Основной></НомерПачки>"
                  "<СоставДокументов><Количество>" +
                  std::to_string(docs.size()) +
                  "</Количество></СоставДокументов><ДатаСоставления>01.02.2015</ДатаСоставления></ВХОДЯЩАЯ_ОПИСЬ>\r\n";
  for (const Doc& d : docs) x += std::string("<") + type.root + ">" + type.body(d) + "</" + type.root + ">\r\n";
  return text::ToCp1251(x + "</ПачкаВходящихДокументов>\r\n</ФайлЗЮК>\r\n");
}

// One finding of the protocol as the tests look at it.
struct Entry {
  // Check fills this aggregate by position, so a change in the order of the fields must be made
  // there too. The type is the finding's level as text, such as "10" for an address warning or
  // "30" for an error.
  std::string section, type, text, title, number;
  std::vector<std::string> levels;  // "level:text" of an address entry
};

class ApplicationsTest : public ::testing::Test {
 protected:
  // Checks the report and returns the protocol's findings; counts go to errors30 and warnings.
  std::vector<Entry> Check(const AppType& type, const std::vector<Doc>& docs) {
    // The path is the same for every call in a test, so each report replaces the one before.
    const std::string path = reports.File(kName);
    WriteBytes(path, ReportText(type, docs));
    // The slash at the end matters: the library takes the folder part of this path, and without a
    // separator it would write to the parent folder.
    const std::string protocolPath = app.CheckFile3(path, reports.Path() + "/", "XML");
    // Fatal ASSERT macros need a void function, so a failure here is recorded and the method still
    // runs to its end.
    EXPECT_FALSE(protocolPath.empty()) << type.name;
    xml::Document protocol;
    EXPECT_TRUE(protocol.LoadFile(protocolPath)) << protocolPath;
    // The findings are read from the loaded document, so the file can go now and loops leave no
    // protocols behind.
    std::remove(protocolPath.c_str());
    docType = protocol.SelectSingleNode("//Результат/Документ/ТипДокумента").Text();
    errors30 = protocol.SelectSingleNode("//Результат/Ошибок30").Text();
    warnings = protocol.SelectSingleNode("//Результат/Предупреждений").Text();
    std::vector<Entry> entries;
    for (const xml::Node& n : protocol.SelectNodes("//Протокол/Ошибка")) {
      Entry e{n.SelectSingleNode("Раздел").Text(),      n.SelectSingleNode("Тип").Text(),
              n.SelectSingleNode("Текст").Text(),       n.SelectSingleNode("Заголовок").Text(),
              n.SelectSingleNode("НомерВПачке").Text(), {}};
      for (const xml::Node& l : n.SelectNodes("ОшибкаКЛАДР"))
        e.levels.push_back(l.SelectSingleNode("Уровень").Text() + ":" + l.SelectSingleNode("Текст").Text());
      entries.push_back(std::move(e));
    }
    return entries;
  }

  static std::string Dump(const std::vector<Entry>& entries) {
    std::string s;
    for (const Entry& e : entries) s += e.section + " | " + e.type + " | " + e.title + " | " + e.text + "\n";
    return s;
  }

  AppFolder app;
  TempDir reports;
  std::string docType, errors30, warnings;
};

TEST_F(ApplicationsTest, CleanReportOfEachTypeHasNoFinding) {
  for (const AppType& type : kTypes) {
    // The second document leaves the actual address out, which must be accepted as well.
    const auto entries = Check(type, {{"1", kGoodAddress, kGoodAddress}, {"2", kGoodAddress, ""}});
    EXPECT_TRUE(entries.empty()) << type.name << "\n" << Dump(entries);
    EXPECT_EQ(docType, type.root);
    EXPECT_EQ(errors30, "0") << type.name;
    EXPECT_EQ(warnings, "0") << type.name;
  }
}

TEST_F(ApplicationsTest, BadAddressGivesOneAddressEntryTitledByItsDocumentAndField) {
  for (const AppType& type : kTypes) {
    SCOPED_TRACE(type.name);
    // DSV-1 has one address block; the others carry the bad address as the actual address.
    const bool dsv = type.root == kDsv1.root;
    const auto entries = Check(
        type, {{"1", kGoodAddress, kGoodAddress}, {"2", dsv ? kBadAddress : kGoodAddress, dsv ? "" : kBadAddress}});
    ASSERT_EQ(entries.size(), 1u) << Dump(entries);
    const Entry& e = entries[0];
    EXPECT_EQ(e.section, "КЛАДР");
    EXPECT_EQ(e.type, "10");
    EXPECT_EQ(e.number, "2");
    EXPECT_EQ(e.title, dsv ? "Предупреждение при проверке документа №2"
                           : "Предупреждение при проверке документа №2,поле  \"АдресФактический\"");
    ASSERT_EQ(e.levels.size(), 1u);
    // The level is the number before the colon, here 5 for the street.
    EXPECT_EQ(e.levels[0], "5:" + kBadStreetMessage);
    EXPECT_EQ(warnings, "1");
  }
}

TEST_F(ApplicationsTest, SchemaErrorStopsBeforeTheAddresses) {
  for (const AppType& type : kTypes) {
    SCOPED_TRACE(type.name);
    // Both addresses are bad on purpose: had they been looked up, findings of section КЛАДР would
    // appear beside those of the schema.
    const auto entries = Check(type, {{"1", kBadAddress, kBadAddress, true}});
    ASSERT_FALSE(entries.empty());
    for (const Entry& e : entries) EXPECT_EQ(e.section, "СТРУКТУРА") << Dump(entries);
    EXPECT_EQ(errors30, std::to_string(entries.size()));
    EXPECT_EQ(warnings, "0");
  }
}

TEST_F(ApplicationsTest, DocumentsWithoutNumberAreCountedFromZero) {
  // The second document counts as number 1, since the first is 0. Its two bad addresses give one
  // entry each, registration address first.
  const auto entries = Check(kTypes[1], {{nullptr, kGoodAddress, ""}, {nullptr, kBadAddress, kBadAddress}});
  ASSERT_EQ(entries.size(), 2u) << Dump(entries);
  EXPECT_EQ(entries[0].title, "Предупреждение при проверке документа №1,поле  \"АдресРегистрации\"");
  EXPECT_EQ(entries[1].title, "Предупреждение при проверке документа №1,поле  \"АдресФактический\"");
  EXPECT_EQ(entries[0].number, "1");
}

// A document number that is no whole number, or none of 32 bits, never stops the check: the schema
// notes the value, and the document is checked with its number shown as 0.
TEST_F(ApplicationsTest, DocumentNumberThatIsNoIntegerIsCheckedAsNumberZero) {
  for (const char* number : {"2А", "10000000000000000000"}) {
    SCOPED_TRACE(number);
    // The neighbours 1 and 3 show that the check goes on past the odd number. Unlike a missing
    // filling date, this schema finding does not keep the addresses from being looked up.
    const auto entries = Check(kTypes[2], {{"1", kBadAddress, ""}, {number, kBadAddress, ""}, {"3", kBadAddress, ""}});
    std::vector<std::string> seen;
    for (const Entry& e : entries) seen.push_back(e.section + ":" + e.type + ":" + e.number);
    // The schema's finding comes first and carries no document number; the address entries follow
    // in document order.
    EXPECT_EQ(seen, (std::vector<std::string>{"СТРУКТУРА:30:", "КЛАДР:10:1", "КЛАДР:10:0", "КЛАДР:10:3"}))
        << Dump(entries);
    ASSERT_EQ(entries.size(), 4u);
    // The title keeps the number as the report wrote it, although the entry's number field says 0.
    // Only the start is compared because the name of the address field follows.
    EXPECT_TRUE(entries[2].title.starts_with(std::string("Предупреждение при проверке документа №") + number))
        << entries[2].title;
  }
}

TEST_F(ApplicationsTest, AddressTypeOfDsv1) {
  const std::string noType = kGoodAddress.substr(std::string("<ТипАдреса>РОССИЙСКИЙ</ТипАдреса>").size());
  const std::string otherType = "<ТипАдреса>ИНОСТРАННЫЙ</ТипАдреса>" + noType;
  const std::string emptyType = "<ТипАдреса></ТипАдреса><Индекс>450008</Индекс><Адрес>ГДЕ-ТО</Адрес>";
  const std::string unstructured = "<ТипАдреса>НЕСТРУКТУРИРОВАННЫЙ</ТипАдреса><Адрес>ГДЕ-ТО</Адрес>";
  // Only the first document, which lacks the type element, gives a finding. An empty element,
  // another type and an unstructured address give none.
  const auto entries =
      Check(kDsv1, {{"1", noType, ""}, {"2", otherType, ""}, {"3", emptyType, ""}, {"4", unstructured, ""}});
  ASSERT_EQ(entries.size(), 1u) << Dump(entries);
  const Entry& e = entries[0];
  EXPECT_EQ(e.section, "ДСВ");
  EXPECT_EQ(e.type, "30");
  EXPECT_EQ(e.text, "В блоке АдресЗЛ должен присутствовать непустой элемент <ТипАдреса>");
  EXPECT_EQ(e.title, "Ошибка при проверке документа №1");
  EXPECT_EQ(e.number, "1");
  EXPECT_EQ(errors30, "1");
}

}  // namespace
}  // namespace rovlak::test
