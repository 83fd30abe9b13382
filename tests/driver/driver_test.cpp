// The check driver seen through the library's exports: recognition and summary by row and mode,
// the two end rules, file names and case, failures that end a call or a row.
#include <gtest/gtest.h>

#include <regex>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/text/text.h"
#include "platform/xml/xml.h"
#include "tests/support/appfolder.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;

// Characters 20 to 33 of this name hold the registration number: "ZYK-700-Y-2015-ORG-" takes 19
// characters, then come the 14 of "002-001-000001". The name is plain ASCII, so byte offsets such
// as substr(0, 33) equal character offsets here.
const std::string kName = "ZYK-700-Y-2015-ORG-002-001-000001-DCK-00001-DPT-000000-DCK-00000.XML";
// The kRow strings serve twice: as the element name put into a report and as the document type
// expected back in the summary. The short roots differ in this, since РВ3 is reported as "РВ-3".
const std::string kRow1 = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_НЕ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ";
const std::string kRow2 = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ГЛАВАМИ_КФХ";
const std::string kRow4 = "РАСЧЕТ_ПО_ВЗНОСАМ_ПО_ДОПОЛНИТЕЛЬНОМУ_ТАРИФУ_ЛЭВС";
const std::string kRow6 = "РАСЧЕТ_ПО_СТРАХОВЫМ_ВЗНОСАМ_НА_ОПС_И_ОМС_ПЛАТЕЛЬЩИКАМИ_ПРОИЗВОДЯЩИМИ_ВЫПЛАТЫ_ФЛ";
const std::string kRow16 = "СВЕДЕНИЯ_О_СТРАХОВЫХ_ВЗНОСАХ_И_СТРАХОВОМ_СТАЖЕ_ЗЛ";
// Expected when no root in the file is recognised; kNotChecked below is for a root that is
// recognised but whose content no check reads.
const std::string kUnsupported = "Проверка данного типа документа не поддерживается программой";
const std::string kNotChecked = "Проверка содержимого документа данного типа не поддерживается программой";

// Any document under ФайлЗЮК passes: the tests here look at recognition, not at schemas.
const std::string kOpenSchema = R"(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:element name="ФайлЗЮК">
    <xs:complexType><xs:sequence>
      <xs:any processContents="skip" minOccurs="0" maxOccurs="unbounded"/>
    </xs:sequence></xs:complexType>
  </xs:element>
</xs:schema>
)";

// Nothing is escaped: `inner` goes in as raw markup, which lets calls nest, so a caller that needs
// an ampersand in the text writes the entity itself.
std::string El(const std::string& name, const std::string& inner) { return "<" + name + ">" + inner + "</" + name + ">"; }

// A report file: `pack` goes inside ПачкаВходящихДокументов, `outside` after it.
std::string Report(const std::string& pack, const std::string& outside = "", const std::string& name = kName) {
  return text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлЗЮК>" + El("ИмяФайла", name) +
                        El("ПачкаВходящихДокументов", pack) + outside + "</ФайлЗЮК>\r\n");
}

std::string Person(const std::string& block, const std::string& parts) { return El(block, parts); }
const std::string kIvanov = El("Фамилия", "ИВАНОВ") + El("Имя", "ИВАН") + El("Отчество", "ИВАНОВИЧ");

// Two levels deep: the inventory element holds СоставительПачки, and `inner` carries the number
// and name elements read from it.
std::string Compiler(const std::string& inventory, const std::string& inner) {
  return El(inventory, El("СоставительПачки", inner));
}
const std::string kRegnum = El("РегистрационныйНомер", "002-001-000001");

// What a protocol says about the summary and its findings.
struct Protocol {
  // Kept in the order the protocol lists them, so comparing with an expected list also checks the
  // order. Counts stay text, as do the two error totals, and are compared with strings such as
  // "1".
  std::vector<std::pair<std::string, std::string>> docs;  // type, count
  std::string fileName, folder, regnum, name, errors40, errors30;
  // Read appends to texts, files and places once per finding, so index i means the same finding in
  // the three of them.
  std::vector<std::string> texts;  // finding texts in protocol order
  std::vector<std::string> files;  // the file name of each finding
  std::vector<std::string> places;  // the line and column of each finding, "line:column"

  // Substring search, so a test may pass just the start of a message. When the answer must be
  // false, a shorter text is the stricter check, as it excludes more variants.
  bool Has(const std::string& text) const {
    for (const auto& t : texts)
      if (t.find(text) != std::string::npos) return true;
    return false;
  }
};

// Takes the protocol as UTF-8 text: what CheckFile2 returns is passed straight in, while a
// protocol file written by CheckFile3 goes through FromCp1251 first. The parse check is an EXPECT
// because a gtest ASSERT cannot be used in a function that returns a value; the text itself is
// printed when parsing fails.
Protocol Read(const std::string& text) {
  xml::Document d;
  EXPECT_TRUE(d.LoadXml(text)) << text;
  Protocol p;
  for (const xml::Node& n : d.SelectNodes("//Результат/Документ"))
    p.docs.emplace_back(n.SelectSingleNode("ТипДокумента").Text(), n.SelectSingleNode("КоличествоДокументовВпачке").Text());
  p.fileName = d.SelectSingleNode("//Результат/ИмяФайла").Text();
  p.folder = d.SelectSingleNode("//Результат/Директория").Text();
  p.regnum = d.SelectSingleNode("//Результат/РегНомерЗЮК").Text();
  p.name = d.SelectSingleNode("//Результат/НаименованиеСтрахователя").Text();
  p.errors40 = d.SelectSingleNode("//Результат/Ошибок40").Text();
  p.errors30 = d.SelectSingleNode("//Результат/Ошибок30").Text();
  for (const xml::Node& n : d.SelectNodes("//Протокол/Ошибка")) {
    p.texts.push_back(n.SelectSingleNode("Текст").Text());
    p.files.push_back(n.SelectSingleNode("Файл").Text());
    p.places.push_back(n.SelectSingleNode("Строка").Text() + ":" + n.SelectSingleNode("Графа").Text());
  }
  return p;
}

// Failure output: lists the findings one per line so that a failed expectation shows what the
// driver did report.
std::string Dump(const Protocol& p) {
  std::string s;
  for (const auto& t : p.texts) s += "  " + t + "\n";
  return s;
}

// gtest builds a new fixture object for each test, so every test starts with its own application
// folder and its own report folder. Files that a test adds to or removes from `app` do not reach
// the next test.
class DriverTest : public ::testing::Test {
 protected:
  // This is the one schema present by default; a test that needs another file under schema/, or
  // needs this one gone, arranges that itself.
  void SetUp() override { app.Write("schema/РСВ.xsd", kOpenSchema); }

  // The default name equals the ИмяФайла that Report writes by default, so the two agree unless a
  // test passes a different name to one of them. Cases in a loop often share this path, so each
  // report is checked before the next one is written.
  std::string Write(const std::string& bytes, const std::string& name = kName) {
    const std::string path = reports.File(name);
    WriteBytes(path, bytes);
    return path;
  }
  // The mode is spelled in capitals on purpose: it is matched exactly, as ModeHtmlIsExact shows. A
  // `summaryOnly` of 1 asks for the summary, 0 for the full check.
  Protocol Check(const std::string& path, int summaryOnly) { return Read(app.CheckFile2(path, "XML", summaryOnly)); }

  // Holds the settings, schemas and log, while `reports` holds the files under check, so tests can
  // count what a call leaves beside the report.
  AppFolder app;
  TempDir reports;
};

using Docs = std::vector<std::pair<std::string, std::string>>;

// One report with its expected summary. An empty `docs` means the summary lists no document at
// all, and `unsupported` defaults to false so that just the unrecognised case has to name it.
struct SummaryCase {
  const char* what;
  std::string pack, outside;
  int summaryOnly;
  Docs docs;
  std::string regnum, name;
  bool unsupported = false;
};

TEST_F(DriverTest, SummaryByRowAndMode) {
  // Carries the full organisation name alone; the case that also has a short name builds its own
  // inventory to show which one is taken.
  const std::string szv4Inventory =
      Compiler("ВХОДЯЩАЯ_ОПИСЬ", kRegnum + El("НаименованиеОрганизации", "ООО ПОЛНОЕ"));
  // Used in both modes below with opposite results: summary mode gives the document count and no
  // names, full mode gives the number and name and no document.
  const std::string szv6 = Compiler("ВХОДЯЩАЯ_ОПИСЬ_ПО_СТРАХОВЫМ_ВЗНОСАМ", kRegnum + El("НаименованиеКраткое", "ООО СЗВ")) +
                           El(kRow16, "");
  // Some expectations hang on details. A person's name is joined with spaces: a missing first name
  // leaves "ИВАНОВ " with its trailing space, while a missing patronymic adds none, as in "ПЕТРОВ
  // ПЁТР". In the last case the report holds row 1, РВ3, row 6, but the summary lists row 1, row
  // 6, РВ-3, because the order comes from the driver's table and not from the file. Three payment
  // statements give "1", whereas two СЗВ-4-1 packs give "2".
  const SummaryCase cases[] = {
      {"short root РСВ1 records its type but no document", El("РСВ1", ""), "", 1, {}, "", ""},
      {"short root РВ3 in summary mode", El("РВ3", ""), "", 1, {{"РВ-3", "1"}}, "", ""},
      {"short root РВ3 in full mode", El("РВ3", ""), "", 0, {}, "", ""},
      {"РСВ2_2014 directly under ФайлЗЮК", "",
       El("РСВ2_2014", El("РегНомерЗЮК", "002-001-000001") + Person("ФИО", El("Фамилия", "ПЕТРОВ") + El("Имя", "ПЁТР"))),
       1, {{"РСВ2_2014", "1"}}, "002-001-000001", "ПЕТРОВ ПЁТР"},
      {"РСВ2_2014 under the pack is not recognised", El("РСВ2_2014", ""), "", 1, {}, "", "", true},
      {"three payment statements count as one",
       szv4Inventory + El("ВЕДОМОСТЬ_УПЛАТЫ", "") + El("ВЕДОМОСТЬ_УПЛАТЫ", "") + El("ВЕДОМОСТЬ_УПЛАТЫ", ""), "", 1,
       {{"ВЕДОМОСТЬ_УПЛАТЫ", "1"}}, "002-001-000001", "ООО ПОЛНОЕ"},
      {"SZV-4-1 packs are counted", szv4Inventory + El("ИС_СЗВ-4-1", "") + El("ИС_СЗВ-4-1", ""), "", 1,
       {{"СЗВ-4-1", "2"}}, "002-001-000001", "ООО ПОЛНОЕ"},
      {"SZV-4 batch with a payment statement ends as the statement",
       szv4Inventory + El("ИС_СЗВ-4-1", "") + El("ИС_СЗВ-4-2", "") + El("ВЕДОМОСТЬ_УПЛАТЫ", ""), "", 1,
       {{"ВЕДОМОСТЬ_УПЛАТЫ", "1"}}, "002-001-000001", "ООО ПОЛНОЕ"},
      {"SZV-4 short name goes before the full name",
       Compiler("ВХОДЯЩАЯ_ОПИСЬ", kRegnum + El("НаименованиеКраткое", "ООО КРАТКО") +
                                       El("НаименованиеОрганизации", "ООО ПОЛНОЕ")) +
           El("ИС_СЗВ-4-2", ""),
       "", 1, {{"СЗВ-4-2", "1"}}, "002-001-000001", "ООО КРАТКО"},
      {"SZV-6 pack in summary mode reads no names", szv6, "", 1, {{kRow16, "1"}}, "", ""},
      {"SZV-6 pack in full mode reads its compiler block", szv6, "", 0, {}, "002-001-000001", "ООО СЗВ"},
      {"package root counts its nodes", El(kRow6, "") + El(kRow6, ""), "", 1, {{kRow6, "2"}}, "", ""},
      {"person block with patronymic",
       El(kRow2, El("РегистрационныйНомерЗЮК", "002-001-000001") + Person("ФИОплательщика", kIvanov)), "", 1,
       {{kRow2, "1"}}, "002-001-000001", "ИВАНОВ ИВАН ИВАНОВИЧ"},
      {"a later name source replaces the organisation",
       El(kRow1, El("НаименованиеОрганизации", "ООО А") + Person("ФИОфизическогоЛица", kIvanov)), "", 1,
       {{kRow1, "1"}}, "", "ИВАНОВ ИВАН ИВАНОВИЧ"},
      {"person block without its first name", El(kRow1, Person("ФИОплательщика", El("Фамилия", "ИВАНОВ"))), "", 1,
       {{kRow1, "1"}}, "", "ИВАНОВ "},
      {"two roots are handled in table order, the later names win",
       El(kRow1, El("НаименованиеОрганизации", "ООО ПЕРВОЕ")) + El("РВ3", "") +
           El(kRow6, El("РегистрационныйНомерЗЮК", "002-001-000001") + El("НаименованиеОрганизации", "ООО ВТОРОЕ")),
       "", 1, {{kRow1, "1"}, {kRow6, "1"}, {"РВ-3", "1"}}, "002-001-000001", "ООО ВТОРОЕ"},
  };
  for (const SummaryCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Both modes go through the same report builder, so a difference between two cases with equal
    // `pack` comes from the mode alone.
    const Protocol p = Check(Write(Report(c.pack, c.outside)), c.summaryOnly);
    EXPECT_EQ(p.docs, c.docs);
    EXPECT_EQ(p.regnum, c.regnum);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.Has(kUnsupported), c.unsupported) << Dump(p);
    // Summary mode files no finding for a recognised report.
    if (c.summaryOnly && !c.unsupported) {
      EXPECT_TRUE(p.texts.empty()) << Dump(p);
    }
  }
}

// Recognition must not depend on the depth of ФайлЗЮК. In the nested case the outer and the inner
// element each hold one РВ3, and the two are added into a single entry with the count "2", not
// listed as two entries.
TEST_F(DriverTest, RootsAreFoundWhereverФайлЗЮКStands) {
  const std::string pack = El("ПачкаВходящихДокументов", El("РВ3", ""));
  struct Case {
    const char* what;
    std::string body;
    Docs docs;
  } const cases[] = {
      {"below another element", El("Обёртка", El("ФайлЗЮК", pack)), {{"РВ-3", "1"}}},
      {"one inside another", El("ФайлЗЮК", pack + El("Вложение", El("ФайлЗЮК", pack))), {{"РВ-3", "2"}}},
      {"at the root", El("ФайлЗЮК", pack), {{"РВ-3", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is put together by hand because Report always makes ФайлЗЮК the root element.
    const Protocol p = Check(Write(text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n" + c.body)), 1);
    EXPECT_EQ(p.docs, c.docs);
  }
}

TEST_F(DriverTest, FileLevelCheckRunsOnAValidCalculation) {
  // On disk the file is called kName while its ИмяФайла says otherwise. The registration number
  // agrees with the disk name, so the mismatch is in the name alone.
  const std::string path =
      Write(Report(El(kRow1, El("РегистрационныйНомерЗЮК", "002-001-000001")), "", "ДРУГОЕ_ИМЯ.XML"));
  EXPECT_TRUE(Check(path, 0).Has("Имя файла не совпадает с элементом \"<ИмяФайла>\" в отчете"));
  // The same file in summary mode: the name comparison belongs to the full check.
  EXPECT_FALSE(Check(path, 1).Has("Имя файла не совпадает"));
}

// `noted` decides two expectations at once: the notice is present and counts as one error under
// Ошибок40, or it is absent and that total stays "0". The zero also shows that the other steps of
// the full check add nothing to that total for these reports.
TEST_F(DriverTest, RowsWithoutTheirContentCheckSayTheContentWasNotChecked) {
  struct Case {
    const char* what;
    std::string pack, outside;
    bool noted;
  } const cases[] = {
      {"calculation with its own check", El(kRow4, El("РегистрационныйНомерЗЮК", "002-001-000001")), "", false},
      {"package with its own check",
       El(kRow6 + "_2014", El("КалендарныйГод", "2014") + El("КодПоОКВЭД", "62.01") +
                               El("Раздел2РасчетПоТарифуИдопТарифу", "")),
       "", false},
      {"short root with its own check", El("РСВ1", ""), "", false},
      {"short root that no content check reads", El("РСВ2", ""), "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write(Report(c.pack, c.outside));
    const Protocol full = Check(path, 0);
    EXPECT_EQ(full.Has(kNotChecked), c.noted) << Dump(full);
    EXPECT_EQ(full.errors40, c.noted ? "1" : "0") << Dump(full);
    // Summary mode must stay silent even for the root whose full check files the notice.
    EXPECT_TRUE(Check(path, 1).texts.empty());
  }
  // A row without a content check says the same while its schema is not shipped.
  fs::remove(app.Path("schema/РСВ.xsd"));
  // The total stays at "1" with the schema file gone, so its absence adds no second error of that
  // kind for these rows.
  for (const std::string& pack : {El("РСВ2", ""), El("РВ3", "")}) {
    const Protocol p = Check(Write(Report(pack)), 0);
    EXPECT_TRUE(p.Has(kNotChecked)) << Dump(p);
    EXPECT_EQ(p.errors40, "1");
  }
}

TEST_F(DriverTest, TwoRootsAreBothCheckedAndARowThatFailsKeepsWhatCameBefore) {
  // Row 1 is checked first and files one finding; row 3 then fails on its schema file, which is no
  // schema.
  app.Write("schema/РСВ-2_2014.XSD", "not a schema");
  const std::string five = El("ОПСстраховаяЧасть", "5");
  const std::string row1 =
      El("РегистрационныйНомерЗЮК", "002-001-000001") + El("КалендарныйГод", "2010") +
      El("РасчетПоСтраховымВзносамНачисленнымИуплаченным",
         El("ОстатокЗадолженностиНаНачалоРасчетногоПериода", five) + El("ВсегоКуплате", five) +
             El("ОстатокЗадолженностиНаКонецРасчетногоПериода", five));
  // РСВ2_2014 is passed as `outside` because it is recognised directly under ФайлЗЮК and not
  // inside the pack, as the summary cases show.
  const std::string path = Write(Report(El(kRow1, row1), El("РСВ2_2014", El("РегНомерЗЮК", "002-001-000001"))));
  const Protocol p = Check(path, 0);
  // Both documents are listed although the second row's check is cut short.
  EXPECT_EQ(p.docs, (Docs{{kRow1, "1"}, {"РСВ2_2014", "1"}}));
  // The structure section prints before the calculation's.
  ASSERT_EQ(p.texts.size(), 2u) << Dump(p);
  // rfind(prefix, 0) == 0 tests whether the text starts with the prefix. The interruption message
  // must also name the schema file that caused it.
  EXPECT_EQ(p.texts[0].rfind("Проверка файла прервана: ", 0), 0u) << p.texts[0];
  EXPECT_NE(p.texts[0].find("РСВ-2_2014.XSD"), std::string::npos) << p.texts[0];
  EXPECT_EQ(p.texts[1].rfind("Строка 100 графа 3", 0), 0u) << p.texts[1];
  // The two findings fall into different totals, one in each, so neither the failure nor the
  // earlier finding is lost from the counts.
  EXPECT_EQ(p.errors30, "1");
  EXPECT_EQ(p.errors40, "1");
}

// `fromName` separates two outcomes that look alike: nullptr expects no finding, while "" expects
// a finding that quotes an empty number. КОРОТКОЕ.XML has 12 characters and so nothing at position
// 20. In the Cyrillic names "ОТЧЁТ_ОРГАНИЗАЦИИ_Я" is 19 characters but more bytes in UTF-8, so an
// offset counted in bytes would cut the wrong piece.
TEST_F(DriverTest, RegistrationNumberAgainstCharacters20To33OfTheFileName) {
  struct Case {
    const char* what;
    std::string fileName, regnum;
    const char* fromName;  // nullptr: no finding
  } const cases[] = {
      {"same number", kName, "002-001-000001", nullptr},
      {"other number", kName, "002-001-000002", "002-001-000001"},
      {"no number in the report", kName, "", nullptr},
      {"positions count characters, not bytes", "ОТЧЁТ_ОРГАНИЗАЦИИ_Я002-001-000001.xml", "002-001-000001", nullptr},
      {"lower-case name is compared in upper case", "отчёт_организации_я002-001-00000a.xml", "002-001-00000A",
       nullptr},
      {"a short name gives an empty number", "КОРОТКОЕ.XML", "002-001-000001", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File(c.fileName);
    // With no number the element is left out altogether, not written empty.
    const std::string body =
        El(kRow1, c.regnum.empty() ? std::string() : El("РегистрационныйНомерЗЮК", c.regnum));
    // ИмяФайла gets the upper-case form, so for the lower-case file it differs from the disk name
    // in case alone.
    WriteBytes(path, Report(body, "", text::UpperCase(c.fileName)));
    // Where a finding is due the whole sentence with both numbers is required; where none is due
    // the common beginning is searched for, so a finding with any numbers would fail the case.
    const std::string finding = c.fromName ? "Регистрационный номер страхователя не совпадает в имени файла (указан:" +
                                                 std::string(c.fromName) + ") и в отчете (указан:" + c.regnum + ")"
                                           : "Регистрационный номер страхователя";
    const Protocol full = Check(path, 0);
    EXPECT_EQ(full.Has(finding), c.fromName != nullptr) << Dump(full);
    EXPECT_EQ(full.errors30, c.fromName ? "1" : "0");
    EXPECT_FALSE(Check(path, 1).Has("Регистрационный номер страхователя"));
  }
}

// Two forms of the name live side by side: the protocol's contents show the file name and folder
// in upper case, while the files on disk are opened and created with the spelling the caller gave.
// On a case-sensitive file system, mixing them up would miss the report.
TEST_F(DriverTest, LowerCaseNameIsShownInUpperCaseWhileProtocolFilesKeepTheCallersCase) {
  const std::string lower = text::LowerCase(kName);
  // A debt at the end of the year that its start does not hold gives a finding.
  const std::string debt = El("СведенияОзадолженностиПоВзносамПоДополнительномуТарифуПоСостояниюНа31.12.2009",
                              El("ОстатокЗадолженностиНаКонецРасчетногоПериода", El("СуммаВзноса", "1")));
  const std::string path = Write(Report(El(kRow4, El("РегистрационныйНомерЗЮК", "002-001-000001") + debt)), lower);
  const std::string protocolPath = app.CheckFile3(path, "", "ALL");
  ASSERT_FALSE(protocolPath.empty());
  // The protocol file's name begins with the first 33 characters of the report's name, up to the
  // end of the registration number.
  EXPECT_EQ(fs::path(protocolPath).filename().string().rfind(lower.substr(0, 33) + "-PROTOCOL-", 0), 0u)
      << protocolPath;
  const Protocol p = Read(text::FromCp1251(ReadFile(protocolPath)));
  EXPECT_EQ(p.fileName, kName);
  // The folder is shown with a closing slash, which reports.Path() is given here.
  EXPECT_EQ(p.folder, text::UpperCase(reports.Path() + "/"));
  // The report was read through its real path: recognised, no parse error.
  EXPECT_EQ(p.docs, (Docs{{kRow4, "1"}}));
  ASSERT_FALSE(p.files.empty()) << Dump(p);
  for (const auto& f : p.files) EXPECT_EQ(f, kName);
  int html = 0;
  // Adds 1 for each HTML log in the report's folder whose name starts with the same 33 characters
  // in the caller's case.
  for (const auto& e : fs::directory_iterator(reports.Path()))
    html += e.path().filename().string().ends_with(".log.html") && e.path().filename().string().rfind(lower.substr(0, 33), 0) == 0;
  EXPECT_EQ(html, 1);
}

// The order bad, good, bad is the point. A finding or error count left by the first call would
// show up in the second, and a name or document left by the second would show up in the third.
TEST_F(DriverTest, ConsecutiveCallsShareNothing) {
  const std::string bad = Write(Report(El("Нечто", "")), "A.XML");
  const std::string good =
      Write(Report(El(kRow1, El("РегистрационныйНомерЗЮК", "002-001-000001") + El("НаименованиеОрганизации", "ООО"))),
            kName);
  const Protocol first = Check(bad, 0);
  ASSERT_TRUE(first.Has(kUnsupported));
  const Protocol second = Check(good, 1);
  EXPECT_TRUE(second.texts.empty()) << Dump(second);
  EXPECT_EQ(second.errors40, "0");
  EXPECT_EQ(second.docs, (Docs{{kRow1, "1"}}));
  const Protocol third = Check(bad, 1);
  EXPECT_EQ(third.name, "");
  EXPECT_TRUE(third.docs.empty());
  // An unrecognised report gets its finding in summary mode too, and exactly once.
  EXPECT_EQ(third.texts.size(), 1u) << Dump(third);
}

// A well-formed report larger than the parser takes is told as such, not as a syntax error.
TEST_F(DriverTest, ParserLimitsGiveTheirOwnFindings) {
  // As many closing tags as opening ones keep the report well-formed, so the depth is the sole
  // reason to refuse it.
  std::string deep;
  for (int i = 0; i < 300000; ++i) deep += "<Б>";
  for (int i = 0; i < 300000; ++i) deep += "</Б>";
  struct Case {
    std::string bytes;
    const char* reason;
  };
  // The marker is replaced after Report has converted the text, so the 12,582,912 letters are
  // inserted straight into the finished bytes.
  const std::string big = text::ReplaceAll(Report(El(kRow1, El("НаименованиеОрганизации", "@"))), "@",
                                           std::string(12 * 1024 * 1024, 'X'));
  for (const Case& c : {Case{big, "Превышен допустимый размер текстового значения"},
                        Case{Report(El(kRow1, deep)), "Превышена допустимая глубина вложенности элементов"}}) {
    const Protocol p = Check(Write(c.bytes), 0);
    // A single finding: once the parser has given up, no later check adds its own.
    ASSERT_EQ(p.texts.size(), 1u) << Dump(p);
    EXPECT_EQ(p.texts[0].rfind(c.reason, 0), 0u) << p.texts[0];
    EXPECT_EQ(p.errors40, "1");
  }
}

// The byte windows-1251 leaves undefined is read as one character everywhere: no parse error, and
// the text rule for characters that are not allowed reports it at its line and column, counted in
// characters, also on a later line of its element's text and after a character written as an entity.
TEST_F(DriverTest, UndefinedWindows1251ByteIsOneCharacterInEveryLayer) {
  const std::string start = "<ФайлЗЮК>" + El("ИмяФайла", kName) + "<ПачкаВходящихДокументов>";
  const std::string element = "<" + kRow1 + "><НаименованиеОрганизации>";
  // An "&" before the element on its line counts as the one character it is in the report.
  const std::string note = El("Примечание", "А &amp; Б");
  struct Case {
    std::string before, text, place;
  } cases[] = {
      {"", "ООО @", "2:" + std::to_string(text::Length(start + element) + 5)},
      {"", "ООО\r\nРОМАШКА &amp; @", "3:15"},
      {note, "ООО @", "2:" + std::to_string(text::Length(start + note + element) + 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before + c.text);
    // The raw byte replaces the marker after the conversion to windows-1251, so exactly one byte
    // 0x98 stands in the file. The marker must not appear anywhere else in the report, since each
    // occurrence is replaced.
    const std::string bytes =
        text::ReplaceAll(Report(c.before + El(kRow1, El("НаименованиеОрганизации", c.text))), "@", "\x98");
    const Protocol p = Check(Write(bytes), 0);
    EXPECT_FALSE(p.Has("недопустимый символ.")) << Dump(p);  // the parser's reason
    bool found = false;
    for (std::size_t i = 0; i < p.texts.size(); ++i) {
      // C2 98 is the UTF-8 form of U+0098, the character that the byte 0x98 is read as.
      if (p.texts[i].find("Недопустимый символ: \xC2\x98. ") == std::string::npos) continue;
      found = true;
      EXPECT_EQ(p.places[i], c.place);
    }
    EXPECT_TRUE(found) << Dump(p);
  }
}

// What libxml2 makes of a file with its own decoders: "" when it is well-formed, else its complaint.
std::string XmllintComplaint(const std::string& path) {
  // 2>&1 brings the error stream into the pipe, since that is where xmllint writes its complaints.
  // ShellQuote keeps the path a single argument for the shell that popen starts.
  std::FILE* p = popen(("xmllint --noout " + ShellQuote(path) + " 2>&1").c_str(), "r");
  if (p == nullptr) return "xmllint cannot be run";
  std::string out;
  char buf[512];
  // Reads until the pipe is at its end before pclose waits for the process; waiting first could
  // block on a full pipe.
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // A failing exit status without any output still gives a text, so "" is returned just for a run
  // that was silent and successful.
  if (pclose(p) != 0 && out.empty()) out = "xmllint failed";
  return out;
}

// The protocols stay windows-1251 that any decoder reads when a report brings in the byte the code
// page leaves undefined, alone or as UTF-8 pasted into a windows-1251 report (its "И" is D0 98): the
// character is written as a reference. (A report wholly in UTF-8 under a windows-1251 declaration
// reads as UTF-8.)
TEST_F(DriverTest, UndefinedWindows1251ByteLeavesBothProtocolsWellFormed) {
  const std::string pack = El(kRow1, El("НаименованиеОрганизации", "ООО ИВА@"));
  // In the second case the byte D0 is an ordinary windows-1251 letter and 98 is the undefined
  // byte, so the pasted "И" is read as two characters.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"the byte 0x98", text::ReplaceAll(Report(pack), "@", "\x98")},
      {"UTF-8 in a windows-1251 report", text::ReplaceAll(Report(pack), "@", "\xD0\x98")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A folder of its own for each case, so the count of exchange files below starts from zero.
    TempDir folder;
    const std::string report = folder.File(kName);
    WriteBytes(report, c.bytes);
    const std::string xmlProtocol = app.CheckFile3(report, "", "ALL");
    ASSERT_FALSE(xmlProtocol.empty());
    // 152 is 0x98 in decimal.
    EXPECT_NE(ReadFile(xmlProtocol).find("&#152;"), std::string::npos);
    EXPECT_EQ(XmllintComplaint(xmlProtocol), "");
    int exchanges = 0;
    for (const auto& entry : fs::directory_iterator(folder.Path())) {
      // The second protocol is found by the start of its name, because CheckFile3 returns the path
      // of the first one only.
      if (!entry.path().filename().string().starts_with("ZYK8-")) continue;
      ++exchanges;
      EXPECT_EQ(XmllintComplaint(entry.path().string()), "");
    }
    EXPECT_EQ(exchanges, 1);
  }
}

// The comparison of the mode is case-sensitive: "HTML" gives the HTML page, while "html" falls
// back to the XML protocol.
TEST_F(DriverTest, ModeHtmlIsExact) {
  const std::string path = Write(Report(El(kRow1, "")));
  const std::string html = app.CheckFile2(path, "HTML", 1);
  EXPECT_NE(html.find("<html"), std::string::npos) << html.substr(0, 200);
  EXPECT_EQ(html.find("<Протокол>"), std::string::npos);
  EXPECT_EQ(html.substr(html.size() - 2), "\r\n");
  const std::string xmlText = app.CheckFile2(path, "html", 1);
  EXPECT_EQ(xmlText.rfind("<?xml", 0), 0u);
  EXPECT_NE(xmlText.find("<Протокол>"), std::string::npos);
}

TEST_F(DriverTest, EmptyFileNameAfterTheCutIsCheckedAndItsProtocolsGoToTheCurrentFolder) {
  TempDir cwd;
  // The current folder belongs to the whole process. It is put back right after the call and
  // before the expectations, so the other tests do not run in a folder that is temporary.
  const fs::path before = fs::current_path();
  fs::current_path(cwd.Path());
  const std::string result = app.CheckFile3("no-brace", "", "XML}", 1);
  fs::current_path(before);
  // The part of the name that normally comes from the report is empty, so it starts with the dash.
  // The result is relative, so the file is opened below through `cwd`.
  EXPECT_EQ(result.rfind("-PROTOCOL-3-", 0), 0u) << result;
  const Protocol p = Read(text::FromCp1251(ReadFile(cwd.File(result))));
  EXPECT_EQ(p.errors40, "1");
  EXPECT_EQ(p.fileName, "");
  int exchange = 0;
  // Adding the comparison counts the matching entries; one exchange file must lie in the current
  // folder as well.
  for (const auto& e : fs::directory_iterator(cwd.Path())) exchange += e.path().filename().string().rfind("ZYK8-", 0) == 0;
  EXPECT_EQ(exchange, 1);
}

// The settings are rewritten between calls and take effect at the next call without reloading the
// library. The three entry points report the failure in their own way, CheckFile3 and CheckFile2
// with an empty string and CheckFile with 1, and each adds one log entry.
TEST_F(DriverTest, DatabaseThatCannotBeOpenedEndsTheCallAfterOneLogLine) {
  app.Write("Check.ini", "[DB]\r\nPATH=" + app.Path("db/missing.gdb") + "\r\n");
  const std::string path = Write(Report(El(kRow1, "")));
  // Counts entries by their date and time heading instead of by line breaks, so a message of
  // several lines still counts once.
  auto logLines = [&] {
    const std::string log = ReadFile(app.Path("CheckErr.log"));
    // An entry begins with its date and time; the client's message may hold line breaks itself.
    static const std::regex head(R"((^|\n)\d\d\.\d\d\.\d{4} \d{1,2}:\d\d:\d\d:)");
    return static_cast<std::size_t>(std::distance(std::sregex_iterator(log.begin(), log.end(), head), std::sregex_iterator()));
  };

  EXPECT_EQ(app.CheckFile3(path, "", "ALL"), "");
  EXPECT_EQ(logLines(), 1u);
  // Nothing was written: the call ended before any protocol.
  std::size_t files = 0;
  // The one remaining file is the report itself.
  for (const auto& e : fs::directory_iterator(reports.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);

  // The exported CheckFile takes pointers to UTF-16 text, so the strings are kept in named
  // variables that outlive the calls.
  const std::u16string file = text::ToUtf16(path), none, mode = u"XML";
  EXPECT_EQ(app.Lib().CheckFile(file.c_str(), none.c_str(), mode.c_str(), 0), 1);
  EXPECT_EQ(logLines(), 2u);
  EXPECT_EQ(app.CheckFile2(path, "XML", 1), "");
  EXPECT_EQ(logLines(), 3u);

  // With the database back, CheckFile returns 0, also for a mode that writes nothing.
  app.Write("Check.ini", "[DB]\r\nPATH=\r\n");
  EXPECT_EQ(app.Lib().CheckFile(file.c_str(), none.c_str(), mode.c_str(), 0), 0);
  const std::u16string lowerMode = u"xml";
  EXPECT_EQ(app.Lib().CheckFile(file.c_str(), none.c_str(), lowerMode.c_str(), 0), 0);
  // The count has not moved from 3: successful calls add no entry to the log.
  EXPECT_EQ(logLines(), 3u);
}

}  // namespace
}  // namespace rovlak::test
