#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <vector>

#include "check/driver/Driver.h"
#include "engine/core/Context.h"
#include "engine/core/LoadedFile.h"
#include "engine/core/Registry.h"
#include "engine/core/ReportText.h"
#include "engine/protocol/ExchangeProtocol.h"
#include "engine/protocol/XmlProtocol.h"
#include "platform/format/format.h"
#include "platform/os/os.h"
#include "platform/ini/ini.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"
#include "tests/support/appfolder.h"
#include "tests/support/cpu_time.h"
#include "tests/support/tempdir.h"

namespace rovlak {
namespace {

const std::string kGoldenDir = ROVLAK_SOURCE_DIR "/tests/protocol/data/";
const std::string kStylesheet = ROVLAK_SOURCE_DIR "/ProtocolTemplate/Rovlak.xsl";

// The stores of a call over two reports, filled the way the checks fill them.
struct Texts {
  std::string fileName = "ОТЧЕТ-1.XML";
  std::string folder = "/ДАННЫЕ/2015/";
  std::string insurer = "ООО «Рога & Копыта» <Север> Ω";
  std::string message = "Рога & Копыта: сумма строки 300 < суммы строки 310";
  std::string address = "Тихий & Дальний";
};

void FillCall(CheckContext& ctx, const Texts& t) {
  auto summary = ctx.ResultRegistry->Items("SUMMARY");
  for (const char* level : {"10", "20", "30", "40"}) summary->Items(level)->Items("CNT")->SetAsInteger(0);
  summary->Items("PROVNUM")->SetAsInteger(0);
  RestartFileNames(ctx, t.fileName);
  AppendFileName(ctx, "ОТЧЕТ-2.XML", ", ");
  summary->Items("FOLDER")->SetAsString(t.folder);
  summary->Items("REGNUM")->SetAsString("087-654-321098");
  summary->Items("NAME")->SetAsString(t.insurer);
  summary->Items("STARTTIME")->SetAsDateTime(fmt::EncodeDate(2015, 7, 6) + fmt::EncodeTime(9, 5, 3, 0));
  AddDocument(ctx, "СЗВ-6-4", 3);
  AddDocument(ctx, "АДВ-6-2", 1);

  const std::string first = t.folder + t.fileName;
  const std::string second = t.folder + "ОТЧЕТ-2.XML";
  AddError(ctx, 0, 0, "Пачка 2", second, "ПАКЕТ", "Ошибка", "Пачка не указана в описи", "", "30");
  // Groups print in their fixed order, not in filing order.
  AddError(ctx, 5, 3, "Раздел 3", first, "РСВР3", "Ошибка", t.message, "", "30");
  AddErrorFull(ctx, 7, 12, "", first, "STRUC", "-1072897687",
               "Элемент \"ИНН\": значение \"12a\" не соотвествует шаблону \"\\d{10}\".\r\n", "  <ИНН>12a</ИНН>", "30",
               "", "/Файл[1]/Документ[1]/ИНН[1]");
  AddError(ctx, 3, 1, "", second, "STRUC", "ОШИБКА 30", "Указанное значение кода по ОКВЭД (99.99) отсутствует",
           "<ОКВЭД>99.99</ОКВЭД>", "30");
  AddError(ctx, 2, 4, "Раздел 1", first, "РСВР1", "Ошибка", "Не заполнен код тарифа", "", "20");
  AddError(ctx, 0, 4, "Документ № 4", second, "СЗВ", "10", "Стаж указан не полностью", "", "10");
  AddError(ctx, 0, 0, "Опись", second, "АДВ", "20", "Число документов в описи не совпадает", "", "20");
  AddError(ctx, 0, 0, "", first, "ДСВ", "30", "Недопустимый тип адреса", "", "30");
  // Another file, and one whose name differs only in case from a listed report.
  AddError(ctx, 0, 0, "", t.folder + "ДРУГОЙ.XML", "СЗВ", "30", "Чужой файл", "", "30");
  AddError(ctx, 0, 0, "", t.folder + "отчет-1.xml", "АДВ", "30", "Другой регистр", "", "30");

  // An address record as the address check writes it: its own layout, nothing escaped.
  auto kladr = ctx.ResultRegistry->Items("KLADR");
  kladr->Items("CNT")->SetAsInteger(1);
  auto rec = kladr->Items(1);
  rec->Items("LVL2")->SetAsString("Район " + t.address + " отсутствует в КЛАДР в указанном регионе ");
  rec->Items("LVL5")->SetAsString("Улица Лесная отсутствует в КЛАДР в указанном городе/населенном пункте");
  rec->Items("IDX")->SetAsString("Индекс не соответствует адресу, индекс найденный по адресу: 123456");
  rec->Items("GRF")->SetAsString("2");
  rec->Items("NODE")->SetAsString("<Адрес><Индекс>654321</Индекс><Район>Тихий &amp; Дальний</Район></Адрес>");
  rec->Items("ZAGOLOVOK")->SetAsString("Ошибка Документ № 2 " + t.address);
  rec->Items("FNAME")->SetAsString(t.fileName);
  rec->Items("TYP")->SetAsString("30");
  summary->Items("30")->Items("CNT")->SetAsInteger(summary->Items("30")->Items("CNT")->AsInteger() + 1);

  ctx.PaymentSums->Items("DOCCOUNT")->SetAsInteger(2);
  ctx.PaymentSums->Items("sumZarp")->SetAsFloat(1000.5);
  ctx.PaymentSums->Items("sumZarp")->Items("ООИ")->SetAsFloat(200.25);
  ctx.PaymentSums->Items("sumVznos")->SetAsFloat(220.11);

  auto rsv = ctx.PackageFacts->Items("РСВ");
  rsv->Items("РЕГНОМЕР")->SetAsString("087-654-321098");
  rsv->Items("ГОД")->SetAsString("2015");
  rsv->Items("КВАРТАЛ")->SetAsString("3");
  rsv->Items("КоличествоЗЛ")->SetAsString("12");
}

// The text between the first `before` and the next `after`, replaced by `placeholder`.
std::string ReplaceBetween(std::string& s, const std::string& before, const std::string& after,
                           const std::string& placeholder) {
  const auto b = s.find(before);
  if (b == std::string::npos) return {};
  const auto from = b + before.size();
  const auto e = s.find(after, from);
  if (e == std::string::npos) return {};
  std::string value = s.substr(from, e - from);
  s.replace(from, e - from, placeholder);
  return value;
}

// The protocol as the exports write it: windows-1251, CR LF, one more line break at the end.
std::string DiskBytes(const test::TempDir& dir, const std::string& text) {
  const std::string path = dir.File("protocol.xml");
  os::WriteTextFileCp1251(path, text + "\r\n", text::Unmappable::CharRef);
  return os::ReadFileBytes(path);
}

void ExpectGolden(const std::string& bytes, const std::string& goldenName) {
  const std::string path = kGoldenDir + goldenName;
  if (std::getenv("ROVLAK_UPDATE_GOLDEN") != nullptr) std::ofstream(path, std::ios::binary) << bytes;
  const std::string golden = os::ReadFileBytes(path);
  ASSERT_EQ(text::FromCp1251(bytes), text::FromCp1251(golden)) << goldenName;
  EXPECT_TRUE(bytes == golden) << goldenName;
}

bool OnlyCrLf(const std::string& bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return false;
  }
  return true;
}

std::string HtmlEscaped(std::string s) {
  s = text::ReplaceAll(s, "&", "&amp;");
  s = text::ReplaceAll(s, "<", "&lt;");
  return text::ReplaceAll(s, ">", "&gt;");
}

class ProtocolTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  CheckContext ctx;
  void SetUp() override { ctx.AppDir = dir.Path() + "/"; }
};

TEST_F(ProtocolTest, XmlProtocolMatchesGolden) {
  FillCall(ctx, {});
  std::string text = WriteXmlProtocol(ctx, "XML");
  const std::string now = ReplaceBetween(text, "<Дата>", "</Дата>", "ДАТА ВРЕМЯ");
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d\d\.\d\d\.\d{4} \d{1,2}:\d\d:\d\d)"))) << now;

  const std::string bytes = DiskBytes(dir, text);
  EXPECT_TRUE(OnlyCrLf(bytes));
  ExpectGolden(bytes, "xml_protocol.xml");

  xml::Document doc;
  ASSERT_TRUE(doc.LoadFile(dir.File("protocol.xml"))) << doc.ParseError().reason;
  EXPECT_EQ(doc.SelectSingleNode("//Результат/НаименованиеСтрахователя").Text(), "ООО «Рога & Копыта» <Север> Ω");
  // Findings of files outside the check still print here; so does "ДСВ".
  EXPECT_EQ(doc.Count("/*/Ошибка"), 11u);
  EXPECT_EQ(doc.Count("/*/Ошибка[Раздел='ДСВ']"), 1u);
  EXPECT_EQ(doc.Count("/*/Ошибка[Раздел='КЛАДР']/Элемент/Адрес/Индекс"), 1u);
}

TEST_F(ProtocolTest, ExchangeProtocolMatchesGoldenAndStoresItsIdentifier) {
  FillCall(ctx, {});
  std::string text = WriteExchangeProtocol(ctx, "XML");
  const std::string guid = ctx.ResultRegistry->Items("SUMMARY")->Items("GUID")->AsString();
  EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
      << guid;
  EXPECT_EQ(ReplaceBetween(text, "GUID=\"", "\"", "GUID"), guid);
  const std::string now = ReplaceBetween(text, "ДатаВремя=\"", "\"", "ДАТА-ВРЕМЯ");
  EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << now;
  // The header's moment and the end of the check are one value.
  EXPECT_EQ(ReplaceBetween(text, "ДатаВремяОкончания=\"", "\"", "ДАТА-ВРЕМЯ"), now);

  const std::string bytes = DiskBytes(dir, text);
  EXPECT_TRUE(OnlyCrLf(bytes));
  ExpectGolden(bytes, "exchange_protocol.xml");

  xml::Document doc;
  ASSERT_TRUE(doc.LoadFile(dir.File("protocol.xml"))) << doc.ParseError().reason;
  // Every finding has its place: the other file an entry of its own after the listed ones, the
  // name in other letters the listed report's.
  EXPECT_EQ(doc.Count("//*[local-name()='ПроверкаФайлов']/*[local-name()='Файл']"), 3u);
  EXPECT_EQ(doc.Count("//*[local-name()='Проверка']"), 11u);
}

TEST_F(ProtocolTest, ExchangeProtocolWithoutCalculationOrFiles) {
  ctx.ResultRegistry->Items("SUMMARY")->Items("GUID")->SetAsString("прежний");
  EXPECT_EQ(WriteExchangeProtocol(ctx, "xml"), "");
  EXPECT_EQ(ctx.ResultRegistry->Items("SUMMARY")->Items("GUID")->AsString(), "прежний");

  // No report name, no calculation: an empty document list, the zero start time, no insurer.
  const std::string text = WriteExchangeProtocol(ctx, "XML");
  EXPECT_NE(ctx.ResultRegistry->Items("SUMMARY")->Items("GUID")->AsString(), "прежний");
  EXPECT_EQ(text.find("Страхователь"), std::string::npos);
  EXPECT_NE(text.find("ДатаВремяНачала=\"1899-12-30T00:00:00\""), std::string::npos);
  EXPECT_NE(text.find("<УПП:ПроверяемыйДокумент КодФормы=\"\">\r\n</УПП:ПроверяемыйДокумент>\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("<УПП:ПроверкаФайлов>\r\n</УПП:ПроверкаФайлов>"), std::string::npos);
  xml::Document doc;
  EXPECT_TRUE(doc.LoadXml(text)) << doc.ParseError().reason;
}

// The files of the call are names, whole: blanks, commas, quotes and "&" inside one split nothing,
// a tab reads back as a tab, a name run twice has one entry, and each finding stands in its own.
TEST_F(ProtocolTest, ExchangeProtocolListsEveryFileByItsWholeName) {
  const std::vector<std::string> names = {"ОТЧЕТ РСВ-2 2014.XML", "ZYK PACK 2.XML", "ZYK-PACK,2.XML",
                                          "ZYK\tPACK 3.XML", "РАСЧЕТ & \"2015\", КОПИЯ.XML"};
  RestartFileNames(ctx, names[0]);
  for (std::size_t i = 1; i < names.size(); ++i) AppendFileName(ctx, names[i], i % 2 ? ", " : ",");
  AppendFileName(ctx, names[1], ", ");
  for (const std::string& name : names) AddError(ctx, 0, 0, "", "/ПАПКА/" + name, "СЗВ", "30", name, "", "30");
  // The XML protocol prints the names as they were joined.
  EXPECT_EQ(ctx.ResultRegistry->Items("SUMMARY")->Items("FNAME")->AsString(),
            names[0] + ", " + names[1] + "," + names[2] + ", " + names[3] + "," + names[4] + ", " + names[1]);

  DiskBytes(dir, WriteExchangeProtocol(ctx, "XML"));
  xml::Document doc;
  ASSERT_TRUE(doc.LoadFile(dir.File("protocol.xml"))) << doc.ParseError().reason;
  std::vector<std::string> documents, results;
  for (const xml::Node& f : doc.SelectNodes("//*[local-name()='ПроверяемыйДокумент']/*[local-name()='Файл']"))
    documents.push_back(f.Attr("ИмяФайла"));
  for (const xml::Node& f : doc.SelectNodes("//*[local-name()='ПроверкаФайлов']/*[local-name()='Файл']")) {
    results.push_back(f.Attr("ИмяФайла"));
    const xml::NodeList checks = f.SelectNodes(".//*[local-name()='ОписаниеПроверки']");
    ASSERT_EQ(checks.size(), 1u) << results.back();
    EXPECT_EQ(checks[0].Text(), "Ошибка :" + results.back());
  }
  EXPECT_EQ(documents, names);
  EXPECT_EQ(results, names);
}

TEST_F(ProtocolTest, ExchangeNamespacesComeFromSettings) {
  const std::string defaults = WriteExchangeProtocol(ctx, "XML");
  EXPECT_NE(defaults.find(" xmlns=\"urn:zyk:exchange:af1\" xmlns:УПП=\"urn:zyk:exchange:upp\""), std::string::npos);
  EXPECT_NE(defaults.find("xsi:schemaLocation=\"urn:zyk:exchange:af1 АФ1_УПП.xsd\""), std::string::npos);

  // An empty setting cannot unbind the prefix: it counts as absent.
  std::ofstream(dir.File("Check.ini")) << "[EXCHANGE]\nSchemaNamespace=urn:x:schema\nProtocolNamespace=\n";
  ctx.SettingsRead.reset();  // a call reads its settings once: this is the next call
  const std::string set = WriteExchangeProtocol(ctx, "XML");
  EXPECT_NE(set.find(" xmlns=\"urn:x:schema\" xmlns:УПП=\"urn:zyk:exchange:upp\""), std::string::npos);
  EXPECT_NE(set.find("xsi:schemaLocation=\"urn:x:schema АФ1_УПП.xsd\""), std::string::npos);
}

TEST_F(ProtocolTest, XmlProtocolOfAnEmptyCallReadsNothingIntoTheStores) {
  EXPECT_EQ(WriteXmlProtocol(ctx, "xml"), "");
  EXPECT_EQ(WriteXmlProtocol(ctx, "HTML"), "");

  std::string text = WriteXmlProtocol(ctx, "XML");
  ReplaceBetween(text, "<Дата>", "</Дата>", "");
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
            "<Протокол><МодульПроверки><Наименование>Dravik</Наименование><Версия>1.1.21</Версия>"
            "<ДатаВерсии>06.07.2015</ДатаВерсии></МодульПроверки>\r\n"
            "<Результат><ИмяФайла></ИмяФайла>\r\n<Директория></Директория>\r\n<РегНомерЗЮК></РегНомерЗЮК>\r\n"
            "<НаименованиеСтрахователя></НаименованиеСтрахователя>\r\n<Дата></Дата>\r\n"
            "<Ошибок40>0</Ошибок40>\r\n<Ошибок30>0</Ошибок30>\r\n<Ошибок20>0</Ошибок20>\r\n"
            "<Предупреждений>0</Предупреждений>\r\n</Результат>\r\n</Протокол>\r\n");
  // The writer only looks: no path it read was created.
  EXPECT_FALSE(ctx.ResultRegistry->Lookup("SUMMARY"));
  EXPECT_FALSE(ctx.PaymentSums->Lookup("DOCCOUNT"));
}

TEST_F(ProtocolTest, PaymentSumsOfOnlyTheSecondCategory) {
  ctx.PaymentSums->Items("DOCCOUNT")->SetAsInteger(1);
  ctx.PaymentSums->Items("sumZarp")->Items("ООИ")->SetAsFloat(1500.75);
  ctx.PaymentSums->Items("sumVznos")->Items("ООИ")->SetAsFloat(0.1);
  const std::string text = WriteXmlProtocol(ctx, "XML");
  EXPECT_NE(text.find("<СуммаЗаработка>1500,75</СуммаЗаработка>\r\n<СуммаВзносыЗЮК>0,1</СуммаВзносыЗЮК>\r\n"),
            std::string::npos);

  ctx.PaymentSums->Items("DOCCOUNT")->SetAsInteger(0);
  EXPECT_EQ(WriteXmlProtocol(ctx, "XML").find("СуммаЗаработка"), std::string::npos);
}

// Whatever a report, a path or a parse error brought into the stores, both protocols stay
// well-formed on disk and the insurer's name reads back as it was (where it is valid text).
TEST_F(ProtocolTest, HostileTextsKeepBothProtocolsWellFormed) {
  struct Case {
    std::string text;
    bool readsBack;
  };
  const Case cases[] = {
      {"R&D <1>.XML", true},
      {"\"кавычки\" 'и' ]]> &amp; &#1; &lt;", true},
      {"управляющий\x01символ\x1F", false},
      {"битый \xFF\xFE UTF-8 \xD0", false},
      {"суррогат \xED\xA0\x80 и \xEF\xBF\xBF", false},
  };
  xml::Document stylesheet;
  ASSERT_TRUE(stylesheet.LoadFile(kStylesheet));
  for (const Case& c : cases) {
    CheckContext call;
    call.AppDir = ctx.AppDir;
    Texts t;
    t.fileName = c.text;
    t.folder = "/" + c.text + "/";
    t.insurer = c.text;
    t.message = c.text;
    t.address = c.text;
    FillCall(call, t);
    AddErrorFull(call, 1, 1, c.text, t.folder + t.fileName, "STRUC", c.text, c.text, c.text, "30", "", c.text);
    AddDocument(call, c.text, 1);
    call.PackageFacts->Items("РСВ")->Items("ГОД")->SetAsString(c.text);

    const std::string xmlText = WriteXmlProtocol(call, "XML");
    for (const std::string& text : {xmlText, WriteExchangeProtocol(call, "XML")}) {
      DiskBytes(dir, text);
      xml::Document doc;
      ASSERT_TRUE(doc.LoadFile(dir.File("protocol.xml"))) << c.text << ": " << doc.ParseError().reason;
    }
    xml::Document doc;
    ASSERT_TRUE(doc.LoadXml(xmlText));
    if (c.readsBack) {
      EXPECT_EQ(doc.SelectSingleNode("//Результат/НаименованиеСтрахователя").Text(), c.text);
      EXPECT_EQ(doc.SelectSingleNode("//Результат/ИмяФайла").Text(), c.text + ", ОТЧЕТ-2.XML");
    }
    EXPECT_NO_THROW(xml::TransformToText(doc, stylesheet)) << c.text;
  }
}

TEST_F(ProtocolTest, HtmlPageShowsTheSummaryAndEveryFinding) {
  FillCall(ctx, {});
  xml::Document protocol;
  ASSERT_TRUE(protocol.LoadXml(WriteXmlProtocol(ctx, "XML")));
  xml::Document stylesheet;
  ASSERT_TRUE(stylesheet.LoadFile(kStylesheet));
  const std::string html = xml::TransformToText(protocol, stylesheet);

  auto shows = [&](const std::string& s) { return html.find(HtmlEscaped(text::Trim(s))) != std::string::npos; };
  for (const char* summary : {"ИмяФайла", "Директория", "РегНомерЗЮК", "НаименованиеСтрахователя",
                              "Документ/ТипДокумента", "Документ/КоличествоДокументовВпачке", "СуммаЗаработка",
                              "СуммаВзносыЗЮК", "Ошибок40", "Ошибок30", "Ошибок20", "Предупреждений"}) {
    for (const xml::Node& n : protocol.SelectNodes(std::string("//Результат/") + summary)) {
      if (std::string(summary) == "НаименованиеСтрахователя") continue;  // Ω leaves as an entity
      EXPECT_TRUE(shows(n.Text())) << summary << ": " << n.Text();
    }
  }
  // Markup in a report's text stays text on the page.
  EXPECT_TRUE(shows("ООО «Рога & Копыта» <Север>"));
  const xml::NodeList findings = protocol.SelectNodes("/*/Ошибка");
  ASSERT_EQ(findings.size(), 11u);
  for (const xml::Node& f : findings) {
    for (const xml::Node& message : f.SelectNodes("Текст | ОшибкаКЛАДР/Текст"))
      EXPECT_TRUE(shows(message.Text())) << message.Text();
    // The heading word is the table the finding stands in; the title after it is shown.
    const std::string heading = f.SelectSingleNode("Заголовок").Text();
    EXPECT_TRUE(shows(heading.substr(heading.find(' ') + 1))) << heading;
  }
  EXPECT_NE(html.find("<h2 class=\"errors\">Ошибки (8)</h2>"), std::string::npos);
  EXPECT_NE(html.find("<h2 class=\"warnings\">Ошибки низшей степени и предупреждения (3)</h2>"), std::string::npos);
}

// The page as the serialiser writes it, byte for byte: the protocol of a call, and a protocol whose
// sections come interleaved, one of them unknown, with headings, levels and element blocks of every
// shape the stylesheet tells apart.
TEST_F(ProtocolTest, HtmlPageMatchesGolden) {
  FillCall(ctx, {});
  std::string written = WriteXmlProtocol(ctx, "XML");
  ReplaceBetween(written, "<Дата>", "</Дата>", "06.07.2015 9:05:03");
  const std::string finding = "<Ошибка><Раздел>{S}</Раздел><Тип>{T}</Тип><Заголовок>{H}</Заголовок>"
                              "<Текст>{X}</Текст><Строка>4</Строка><Графа>2</Графа><Файл>A.XML</Файл>"
                              "<Элемент>{E}</Элемент><Код>{C}</Код></Ошибка>\n";
  auto make = [&](std::vector<std::string> v) {
    std::string f = finding;
    for (const char* key : {"{S}", "{T}", "{H}", "{X}", "{E}", "{C}"}) {
      f = text::ReplaceAll(f, key, v.front());
      v.erase(v.begin());
    }
    return f;
  };
  const std::string mixed =
      "<Протокол><Результат><ИмяФайла>A.XML</ИмяФайла><Ошибок40>1</Ошибок40><Ошибок30>2</Ошибок30>"
      "<Ошибок20>0</Ошибок20><Предупреждений>3</Предупреждений></Результат>\n" +
      make({"СЗВ", "30", "Ошибка Документ № 1", "Стаж", "&lt;Стаж/&gt;", ""}) +
      make({"ПРОЧЕЕ", "10", "Предупреждение  ", "Иное", "<А><Б>1</Б><В> </В><Г></Г><Д><Е>2</Е></Д></А>", "7"}) +
      make({"СЗВ", "10", "Документ № 2", "Пробелы", "", "x"}) +
      make({"КЛАДР", "40", "Ошибка Адрес", "", "<Адрес><Индекс>1</Индекс></Адрес>", ""}) +
      make({"СЗВ", "30", "Ошибка", "Снова", "", ""}) + make({"ПРОЧЕЕ", "", "", "Без уровня", "", ""}) +
      make({"", "20", "ОШИБКА 20", "Без раздела", "", ""}) + "</Протокол>";

  struct Case {
    std::string protocol, golden;
  };
  test::CopyAppPart(dir.Path(), "ProtocolTemplate");
  for (const Case& c : {Case{written, "html_page.html"}, Case{mixed, "html_page_mixed.html"}}) {
    struct Bytes final : xml::TransformSink {
      std::string bytes;
      void Cp1251(std::string_view b) override { bytes.append(b); }
      void Utf8(std::string_view) override { ADD_FAILURE() << "the page is in windows-1251"; }
    } page;
    TransformProtocolToHtml(ctx, c.protocol, "", page);
    ExpectGolden(page.bytes, c.golden);
  }
}

// A report with a finding in every record gives tens of thousands of findings; grouping them by
// section must not cost a pass over the protocol per finding (that took hours at this size): ten
// times the findings cost some ten times as much, where such passes would cost a hundred times. The
// page of 20 000 against one of 2 000, in the thread's processor time of the same run, the small one
// transformed on either side of the large one and the larger of the two taken. How long the large
// page takes is measured by scripts/bench-promises.sh.
TEST_F(ProtocolTest, HtmlPageOfTwentyThousandFindingsGrowsWithItsFindings) {
  auto protocolOf = [&](int pairs) {
    CheckContext call;
    call.AppDir = ctx.AppDir;
    FillCall(call, {});
    for (int i = 0; i < pairs; ++i) {
      AddError(call, i, 1, "", "ОТЧЕТ-1.XML", "STRUC", "Ошибка", "Строчные буквы", "<Имя>Иван</Имя>", "30");
      AddError(call, i, 2, "", "ОТЧЕТ-1.XML", "STRUC", "Предупреждение", "Пробелы", "<Имя> ИВАН</Имя>", "10");
    }
    return WriteXmlProtocol(call, "XML");
  };
  xml::Document protocol, small;
  ASSERT_TRUE(protocol.LoadXml(protocolOf(10000)));
  ASSERT_TRUE(small.LoadXml(protocolOf(1000)));
  xml::Document stylesheet;
  ASSERT_TRUE(stylesheet.LoadFile(kStylesheet));
  auto cost = [&](const xml::Document& doc, std::string* page) {
    const auto start = test::ThreadCpuTime();
    std::string html = xml::TransformToText(doc, stylesheet);
    const double took = std::chrono::duration<double>(test::ThreadCpuTime() - start).count();
    if (page != nullptr) *page = std::move(html);
    return took;
  };
  double smallCost = cost(small, nullptr);
  std::string html;
  const double largeCost = cost(protocol, &html);
  smallCost = std::max(smallCost, cost(small, nullptr));
  EXPECT_LT(largeCost, 40 * smallCost) << smallCost << " s against " << largeCost << " s";
  std::cout << "[ figure ] the HTML page of 20 000 findings, processor time: " << largeCost << " s" << std::endl;
  EXPECT_NE(html.find("<h2 class=\"errors\">Ошибки (10008)</h2>"), std::string::npos);
  EXPECT_NE(html.find("<h2 class=\"warnings\">Ошибки низшей степени и предупреждения (10003)</h2>"),
            std::string::npos);
  std::size_t rows = 0;
  for (auto at = html.find("Строчные буквы"); at != std::string::npos; at = html.find("Строчные буквы", at + 1)) ++rows;
  EXPECT_EQ(rows, 10000u);
}

// A report that names a local file in an external entity is refused as unreadable, and the
// file's content reaches neither the findings nor the protocol.
TEST_F(ProtocolTest, ExternalEntityOfAReportIsNeverRead) {
  const std::string secret = "СЕКРЕТ-5b81e2";
  const std::string secretPath = dir.File("secret.txt");
  std::ofstream(secretPath) << secret;
  const std::string report = dir.File("report.xml");
  std::ofstream(report) << "<?xml version=\"1.0\"?>\n<!DOCTYPE Файл [<!ENTITY e SYSTEM \"file://" << secretPath
                        << "\">]>\n<Файл>&e;</Файл>\n";
  LoadedFile file(report);
  EXPECT_FALSE(file.Load());
  AddReportTextParseFinding(ctx, report, report, file.ParseError());
  EXPECT_EQ(ctx.ResultRegistry->Items("SUMMARY")->Items("40")->Items("CNT")->AsInteger(), 1);
  const std::string protocol = WriteXmlProtocol(ctx, "XML");
  EXPECT_NE(protocol.find("<Ошибка><Раздел>СТРУКТУРА</Раздел>"), std::string::npos);
  EXPECT_EQ(protocol.find(secret), std::string::npos);
}

}  // namespace
}  // namespace rovlak
