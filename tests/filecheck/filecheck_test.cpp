/*
 * Exercises the file-level report check at three depths: the text rules over small XML strings,
 * the comparison of a report's file name and pack numbers with the name it came under, and whole
 * reports from a fixture that also pass through an XML schema. Findings collect in the registry of
 * a CheckContext, and the tests read them back from its STRUC group in filing order, so an
 * expected list fixes order and repeats as well as content. The context keeps findings between
 * calls, which is why a test that loops over cases puts in a new registry before each one.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Context.h"
#include "engine/core/LoadedFile.h"
#include "engine/core/Registry.h"
#include "engine/filecheck/FileLevel.h"
#include "engine/filecheck/TextRules.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"

namespace rovlak {
namespace {

// The texts of the findings, as filed (AddError stores them with "&" escaped).
const std::string kBadChar = "Недопустимый символ: ";
// The expected number is appended as a plain integer, without padding: for 000-000-005 the text
// ends in "5", not "05".
const std::string kCheckSum = "Неправильная контрольная сумма в элементе страховой номер, ожидается: ";
const std::string kHyphenEnds = "Символьные элементы не могут начинаться и оканчиваться на знаком \"-\"";
const std::string kLeading = "Лидирующие пробелы в символьных элементах не допускаются ";
const std::string kDouble = "Наличие двух и более пробелов подряд внутри символьных элементов не допускается (только один) ";
const std::string kHyphenBlank =
    " Если в символьном элементе использован символ «-», то рядом с этим символом пробелы недопустимы ";
const std::string kUpper = "Все символьные элементы должны вводиться заглавными буквами";
const std::string kAmp = "Не допускается указание в строках HTML мнемоник таких как &amp;quot;, &amp;amp; и.т.д.";
const std::string kFileName = "Имя файла не совпадает с элементом \"<ИмяФайла>\" в отчете";
const std::string kCannot =
    "Невозможно проверить файл, проверьте целостность файла и соответствие кодировки указанной в заголовке "
    "содержимому файла";

// The full stop and the blank after the character belong to the stored text. Texts are compared
// whole, so dropping that last blank would fail each case with a refused character.
std::string Bad(std::string c) { return kBadChar + c + ". "; }

// Main pack 00001, pack by subdivision 00002.
const std::string kName = "ZYK-700-Y-2015-ORG-002-001-000001-DCK-00001-DPT-000000-DCK-00002.XML";

// One finding copied out of the registry as plain strings: CAPTION, TXT, NODE and ZAGOLOVOK in the
// order of the fields, which the aggregate initialisation in Findings() relies on.
struct Finding {
  std::string caption, text, node, title;
};

class FileCheckTest : public ::testing::Test {
 protected:
  // The framework builds a new fixture object for each test, so context and document start fresh
  // there. Within one test they carry over from call to call.
  CheckContext ctx;
  xml::Document doc;

  // Returns void because ASSERT_TRUE needs that. A failed parse ends this function only, and the
  // calling test goes on with whatever the document then holds.
  void Load(const std::string& body) {
    ASSERT_TRUE(doc.LoadXml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + body)) << doc.ParseError().reason;
  }
  // Reads the findings back in filing order. Records are numbered from 1 and CNT holds the last
  // number; with nothing filed it reads 0 and the result is empty. The type and the place are
  // checked here for each record, so a test that calls this also tests them.
  std::vector<Finding> Findings() {
    std::vector<Finding> r;
    auto group = ctx.ResultRegistry->Items("STRUC");
    for (int i = 1; i <= group->Items("CNT")->AsInteger(); ++i) {
      auto rec = group->Items(i);
      EXPECT_EQ(rec->Items("TYP")->AsString(), "30");
      // A finding about a character names where it stands; one about the element, no place.
      const bool character = rec->Items("TXT")->AsString().starts_with(kBadChar);
      // STR and GRF go together: both differ from "0" for a refused character and both are "0" for
      // a finding about the whole element or file.
      EXPECT_EQ(rec->Items("STR")->AsString() == "0", !character);
      EXPECT_EQ(rec->Items("GRF")->AsString() == "0", !character);
      r.push_back({rec->Items("CAPTION")->AsString(), rec->Items("TXT")->AsString(), rec->Items("NODE")->AsString(),
                   rec->Items("ZAGOLOVOK")->AsString()});
    }
    return r;
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> r;
    for (auto& f : Findings()) r.push_back(f.text);
    return r;
  }
  // Text rules over one element under a document block.
  std::vector<std::string> TextFindings(const std::string& name, const std::string& content) {
    // The content goes in unescaped, so entities, CDATA sections, comments, child elements and CR
    // LF pairs in a case are handled by the parser before a rule sees them. The registry is not
    // cleared here; a caller with several cases does that itself.
    Load("<ФайлЗЮК><Документ><" + name + ">" + content + "</" + name + "></Документ></ФайлЗЮК>");
    CheckTextElements(ctx, "", kName, doc);
    return Texts();
  }
};

using V = std::vector<std::string>;

// The label only names the case in a failure message. An empty expected list means that the
// content must raise nothing.
struct RuleCase {
  const char* label;
  std::string name, content;
  V expected;
};

// The lists are compared as vectors, so the order of the rules is part of the contract: for " и  -
// " the findings must come as leading blank, double blank, blank beside a hyphen, lower case. A
// new rule has to be placed with that order in mind.
TEST_F(FileCheckTest, TextRulesPerElement) {
  // The element name selects the rules: the two organisation names also get the hyphen-at-the-ends
  // rule, the place name is spared the blank and case rules, and the insurance number gets its
  // check digits verified. The surname stands for an element with no special treatment.
  const std::string org = "НаименованиеОрганизации", shortName = "НаименованиеКраткое", place = "ГеографическоеНазвание";
  const std::string any = "Фамилия", snils = "СтраховойНомер";
  const RuleCase cases[] = {
      // Rule 1: permitted and refused characters.
      {"clean", any, "ИВАНОВ-ПЕТРОВ", {}},
      {"yo upper and old-code-page yo", any, "ЁЛКИН \u00A8\u00B8", {}},
      {"yo lower is only a case finding", any, "ёЛКИН", {kUpper}},
      {"numero, em dash, ascii punctuation", any, "№ 5 — \"А\" (Б), В.Г/Д_Е", {}},
      {"angle quotes", org, "ООО «РОМАШКА»", {Bad("«"), Bad("»")}},
      {"tab", any, "А\tБ", {Bad("\t")}},
      {"every repeat", any, "А\tБ\tВ", {Bad("\t"), Bad("\t")}},
      {"line break of the file is one LF", any, "А\r\nБ", {Bad("\n")}},
      {"no-break space, section, degree, DEL", any, "А\u00A0Б§В°Г\x7F",
       {Bad("\u00A0"), Bad("§"), Bad("°"), Bad("\x7F")}},
      // Rule 2: insurance number check digits.
      {"valid number", snils, "123-456-789 64", {}},
      {"valid number, hyphen form", snils, "123-456-789-64", {}},
      {"wrong digit", snils, "123-456-789 65", {kCheckSum + "64"}},
      {"sum 100 expects 0", snils, "000-029-999 00", {}},
      {"sum 101 expects 0", snils, "000-038-999 00", {}},
      {"sum 100, wrong digit", snils, "000-029-999 01", {kCheckSum + "0"}},
      {"sum 101, digit 100", snils, "000-038-999 10", {kCheckSum + "0"}},
      {"sum 201 expects 0", snils, "002-999-989 00", {}},
      {"expected written without leading zero", snils, "000-000-005 01", {kCheckSum + "5"}},
      {"all zero, blank form", snils, "000-000-000 00", {}},
      {"all zero, hyphen form", snils, "000-000-000-00", {}},
      {"all zero after trimming", snils, " 000-000-000 00", {kLeading}},
      {"check digits read from the untrimmed text", snils, "123-456-789 64 ", {kCheckSum + "64"}},
      {"unreadable check digits read 0", snils, "000-000-005 ХХ", {kCheckSum + "5"}},
      {"short text", snils, "5", {kCheckSum + "0"}},
      {"other element not checked", any, "123-456-789 65", {}},
      // Rule 4: hyphens at the ends of organisation names.
      {"org name begins with hyphen", org, "-РОМАШКА", {kHyphenEnds}},
      {"short name ends with hyphen", shortName, "РОМАШКА-", {kHyphenEnds}},
      {"both ends: one finding", shortName, "-РОМАШКА-", {kHyphenEnds}},
      {"other names may", any, "-РОМАШКА-", {}},
      // Rules 5a to 5d.
      {"leading blank", any, " ИВАНОВ", {kLeading}},
      {"trailing blank passes", any, "ИВАНОВ ", {}},
      {"double blank", any, "ИВАН  ИВАНОВ", {kDouble}},
      {"blank on both sides of hyphen: once", any, "А - Б", {kHyphenBlank}},
      {"blank before hyphen", any, "А -Б", {kHyphenBlank}},
      {"blank after hyphen", any, "А- Б", {kHyphenBlank}},
      {"lower-case latin", any, "ZYK.xml", {kUpper}},
      {"leading blank and lower case, in order", any, " иванов", {kLeading, kUpper}},
      {"all four", any, " и  - ", {kLeading, kDouble, kHyphenBlank, kUpper}},
      {"place name free of rule 5", place, " москва  - с", {}},
      {"place name: rule 1 still", place, "москва\t", {Bad("\t")}},
      // Rule 6: "&" and "<" are seen escaped, and the entity name is lower case.
      {"ampersand", any, "А &amp; Б", {kUpper, kAmp}},
      {"less-than", any, "А &lt; Б", {kUpper, kAmp}},
      {"place name ampersand", place, "А&amp;Б", {kAmp}},
      {"entity written in the report", org, "ООО &amp;quot;Р&amp;quot;", {kUpper, kAmp}},
      // What counts as a text element.
      {"empty element", any, "", {}},
      {"white space only", any, " \r\n\t ", {}},
      {"attributes only", any, "<Имя Код=\"а  б\"/>", {}},
      {"blanks then text then a child: the text decides", any, "  иван<Имя>А\tБ</Имя>", {kLeading, kDouble, kUpper}},
      {"CDATA is not looked at", any, "<![CDATA[ a\tb ]]>", {}},
      {"comment first hides the text", any, "<!-- c -->иванов", {}},
      {"blank text before a comment", any, "\n  <!-- c -->иванов", {}},
      {"only the first run of mixed content", any, "ул. ленина<Дом>д  1</Дом>хвост", {kUpper}},
      {"blank text before a child element", any, "\n  <Имя> иван</Имя>", {kLeading, kUpper}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Without a new registry the findings of earlier cases would still be in the group, and each
    // comparison after the first finding would see them too.
    ctx.ResultRegistry = NewMultiArray();
    EXPECT_EQ(TextFindings(c.name, c.content), c.expected);
  }
}

// The folder "/tmp/" must not reach the record: CHFILENAME holds the bare name. The title is the
// caller's text behind the word "Ошибка" and a blank, and the node is the element with its
// attributes as written.
TEST_F(FileCheckTest, FindingCarriesTheElementAsNodeTextAndTheCallersTitle) {
  Load("<ФайлЗЮК a=\"x\"><Фамилия Код=\"1\">иванов</Фамилия></ФайлЗЮК>");
  CheckTextElements(ctx, "Документ 3", "/tmp/" + kName, doc);
  const auto f = Findings();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].caption, "Ошибка 30");
  EXPECT_EQ(f[0].node, "<Фамилия Код=\"1\">иванов</Фамилия>");
  EXPECT_EQ(f[0].title, "Ошибка Документ 3");
  EXPECT_EQ(ctx.ResultRegistry->Items("STRUC")->Items(1)->Items("CHFILENAME")->AsString(), kName);
}

// The document is the report with every "&" escaped; the finding shows the element as the report
// holds it (AddError escapes it once more for the protocol).
TEST_F(FileCheckTest, ElementIsShownAsTheReportHoldsIt) {
  // An entity followed through: the report holds &lt; in the attribute, the loaded text holds it
  // as &amp;lt;, the finding shows &lt; again, and the registry stores &amp;lt;. Two findings
  // arise because the entity name is lower case and because an entity is present at all.
  Load("<ФайлЗЮК><Имя Код=\"&amp;lt;\">ООО &amp;quot;ВЕКТОР&amp;quot;</Имя></ФайлЗЮК>");
  CheckTextElements(ctx, "", kName, doc);
  const auto f = Findings();
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].node, "<Имя Код=\"&amp;lt;\">ООО &amp;quot;ВЕКТОР&amp;quot;</Имя>");
}

// The root's own text "корень" is lower case and its attribute has a double blank as well, so
// either would add a finding if it were looked at. The three that remain come in document order,
// children before the next sibling: В, Г, Д.
TEST_F(FileCheckTest, WalksEveryLevelButNotTheRootNorAttributes) {
  Load("<ФайлЗЮК Атрибут=\"a  b\">корень<А><Б><В>в</В></Б><Г>г</Г></А><Д>д</Д></ФайлЗЮК>");
  CheckTextElements(ctx, "", kName, doc);
  const auto f = Findings();
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].node, "<В>в</В>");
  EXPECT_EQ(f[1].node, "<Г>г</Г>");
  EXPECT_EQ(f[2].node, "<Д>д</Д>");
}

// The walk stores each Основной it meets in the context, whatever its parent, so 00003 replaces
// the 00009 seen first. Reading the numbers files nothing; comparing them with the file name is
// left to CheckFileLevel.
TEST_F(FileCheckTest, PackNumbersFromAnyDepthLastOneWins) {
  Load("<ФайлЗЮК><Основной>00009</Основной><X><Y><НомерПачки><Основной>00003</Основной>"
       "<ПоПодразделению>00004</ПоПодразделению></НомерПачки></Y></X></ФайлЗЮК>");
  CheckTextElements(ctx, "", kName, doc);
  EXPECT_EQ(ctx.PackNumberMain, "00003");
  EXPECT_EQ(ctx.PackNumberSubdivision, "00004");
  EXPECT_TRUE(Findings().empty());
}

// The fixture's document was never loaded, so it has no root. The text rules throw in that state,
// whereas CheckFileLevel turns the same state into a finding.
TEST_F(FileCheckTest, NoRootElementThrows) {
  EXPECT_THROW(CheckTextElements(ctx, "", kName, doc), std::exception);
}

// Digits are weighted 9 down to 1 from the left and separators take no weight: 123-456-789 gives
// 9+16+21+24+25+24+21+16+9 = 165, and 165 mod 101 = 64. A remainder of 100 counts as 0, which is
// why the sums 100 and 201 give 0 just as 101 does.
TEST(InsuranceNumberCheckTest, ChecksumsAndSeparators) {
  EXPECT_EQ(InsuranceNumberCheck("123-456-789"), 64);  // 165 mod 101
  EXPECT_EQ(InsuranceNumberCheck("123 456 789"), 64);
  EXPECT_EQ(InsuranceNumberCheck("000-000-099"), 27);
  EXPECT_EQ(InsuranceNumberCheck("000-029-999"), 0);  // 100
  EXPECT_EQ(InsuranceNumberCheck("000-038-999"), 0);  // 101
  EXPECT_EQ(InsuranceNumberCheck("002-999-989"), 0);  // 201
  // The weights are counted from the right end, so three characters weigh 3, 2 and 1. The letter
  // adds nothing but still uses up the 2.
  EXPECT_EQ(InsuranceNumberCheck("1X1"), 1 * 3 + 1);  // a letter takes its weight
  EXPECT_EQ(InsuranceNumberCheck(""), 0);
}

// --- file level ---

std::string Report(const std::string& fileNameElement, const std::string& packs, const std::string& extra = "") {
  // The parts are pasted in as they are, so an empty string leaves the element out altogether. The
  // extra markup follows the pack numbers inside the inventory block and is walked after them.
  return "<ФайлЗЮК>" + fileNameElement + "<ПачкаВходящихДокументов><ВХОДЯЩАЯ_ОПИСЬ>" + packs + extra +
         "</ВХОДЯЩАЯ_ОПИСЬ></ПачкаВходящихДокументов></ФайлЗЮК>";
}
std::string NameElement(const std::string& name) { return "<ИмяФайла>" + name + "</ИмяФайла>"; }
std::string Packs(const std::string& main, const std::string& sub) {
  return "<НомерПачки><Основной>" + main + "</Основной><ПоПодразделению>" + sub + "</ПоПодразделению></НомерПачки>";
}

// The number from the report comes first, the one from the file name second. The second may also
// be a whole phrase, used when the name has no number to offer.
std::string PackB(const std::string& report, const std::string& name) {
  return "Значение тега <НомерПачки><Основной> (" + report + ") должно быть равно основному номеру пачки в имени файла (" +
         name + ")";
}
// This text has no blank before its first parenthesis, unlike the one for the main number. The
// comparison is exact, so the difference has to stay.
std::string PackC(const std::string& report, const std::string& name) {
  return "Значение тега <НомерПачки><ПоПодразделению>(" + report +
         ") должно быть равно номеру пачки по подразделению в имени файла (" + name + ")";
}

TEST_F(FileCheckTest, CleanReportHasNoFinding) {
  Load(Report(NameElement(kName), Packs("00001", "00002")));
  CheckFileLevel(ctx, "", "/REPORTS/IN/" + kName, doc);
  EXPECT_TRUE(Findings().empty());
}

// The name is compared without its folder and without regard to case, so "zyk-700" matches
// "ZYK-700" in both directions. The one finding in the lower-case element comes from the text
// rules, which look at this element as at others. A missing element counts as a mismatch.
TEST_F(FileCheckTest, FileNameElementAgainstTheName) {
  struct Case {
    const char* label;
    std::string element;
    std::string fileName;
    V expected;
  } cases[] = {
      {"same", NameElement(kName), kName, {}},
      {"folder is not compared", NameElement(kName), "/A/B/" + kName, {}},
      {"lower-case element, upper-case name: only the text rule", NameElement("zyk" + kName.substr(3)), kName, {kUpper}},
      {"upper-case element, lower-case name", NameElement(kName), "/a/zyk" + kName.substr(3), {}},
      {"other name", NameElement(kName), "ZYK-700-Y-2015-ORG-002-001-000002-DCK-00001-DPT-000000-DCK-00002.XML",
       {kFileName}},
      {"missing element", "", kName, {kFileName}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ctx.ResultRegistry = NewMultiArray();
    Load(Report(c.element, Packs("00001", "00002")));
    CheckFileLevel(ctx, "", c.fileName, doc);
    EXPECT_EQ(Texts(), c.expected);
  }
}

// Numbers are compared as integers, so "1" equals 00001, but the exemption goes by the text:
// "00000" is skipped while "0" is compared with 00007 and refused. Without pack elements both
// numbers stay "00000" and nothing is compared.
TEST_F(FileCheckTest, PackNumbersAgainstTheName) {
  // The main number here is 00007, and 0A0B0 in the place of the subdivision number reads as 0, so
  // 00003 does not match it. The report built in the loop still names kName, hence a file-name
  // finding in each case that uses this name.
  const std::string other = "ZYK-700-Y-2015-ORG-002-001-000001-DCK-00007-DPT-000000-DCK-0A0B0.XML";
  struct Case {
    const char* label;
    std::string packs;
    std::string fileName;
    V expected;
  } cases[] = {
      {"right", Packs("00001", "00002"), kName, {}},
      {"equal as integers", Packs("1", "2"), kName, {}},
      {"wrong main", Packs("00003", "00002"), kName, {PackB("00003", "00001")}},
      {"wrong subdivision", Packs("00001", "00005"), kName, {PackC("00005", "00002")}},
      {"both wrong", Packs("00003", "00005"), kName, {PackB("00003", "00001"), PackC("00005", "00002")}},
      {"00000 never compared", Packs("00000", "00000"), other, {kFileName}},
      {"a lone 0 is compared", Packs("0", "00000"), other, {kFileName, PackB("0", "00007")}},
      {"letters in the name read 0", Packs("00007", "00003"), other, {kFileName, PackC("00003", "0A0B0")}},
      {"no pack elements", "", other, {kFileName}},
      // A renamed report: the parentheses give the name the report expects, not nothing.
      {"short name", Packs("00003", "00004"), "SHORT.XML",
       {kFileName, PackB("00003", "номера нет; имя файла по отчету: " + kName),
        PackC("00004", "номера нет; имя файла по отчету: " + kName)}},
      {"a renamed report", Packs("00001", "00000"), "/in/Анкеты сотрудников № 01.XML",
       {kFileName, PackB("00001", "номера нет; имя файла по отчету: " + kName)}},
      {"positions count characters, not bytes", Packs("00001", "00002"), "ЗЮК" + kName.substr(3), {kFileName}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ctx.ResultRegistry = NewMultiArray();
    // The name element stays the same for all cases. In the case that begins with "ЗЮК" the three
    // letters take six bytes in UTF-8; positions counted in bytes would slip by three and add pack
    // findings to the expected one.
    Load(Report(NameElement(kName), c.packs));
    CheckFileLevel(ctx, "", c.fileName, doc);
    EXPECT_EQ(Texts(), c.expected);
  }
}

// Fixes the filing order of CheckFileLevel: text rules, file name, main pack number, subdivision
// number. Only the caption and the title of the file-name finding differ, as its type is 30 like
// the rest.
TEST_F(FileCheckTest, OrderTitlesAndCaptions) {
  Load(Report("", Packs("00003", "00005"), "<Фамилия>иванов</Фамилия>"));
  CheckFileLevel(ctx, "Пачка 1", kName, doc);
  const auto f = Findings();
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0].text, kUpper);
  EXPECT_EQ(f[0].title, "Ошибка Пачка 1");
  EXPECT_EQ(f[1].text, kFileName);
  EXPECT_EQ(f[1].caption, "Ошибка");
  EXPECT_EQ(f[1].title, "Ошибка ");  // the caller's title is not used
  EXPECT_EQ(f[2].caption, "Ошибка 30");
  EXPECT_EQ(f[2].title, "Ошибка Пачка 1");
  EXPECT_EQ(f[3].caption, "Ошибка 30");
  EXPECT_EQ(f[3].title, "Ошибка Пачка 1");
  // Only the text rule points at an element. The findings about the file name and the pack numbers
  // concern the whole file and leave the node empty.
  for (const auto& x : f) EXPECT_EQ(x.node, x.text == kUpper ? "<Фамилия>иванов</Фамилия>" : "");
}

// The first report leaves 00003 and 00005 in the context. If they survived into the second call, a
// report without pack elements would be compared by them against 00001 and 00002 and get two
// findings it did not earn.
TEST_F(FileCheckTest, EachCallStartsFromZeroPackNumbers) {
  Load(Report(NameElement(kName), Packs("00003", "00005")));
  CheckFileLevel(ctx, "", kName, doc);
  EXPECT_EQ(Findings().size(), 2u);
  ctx.ResultRegistry = NewMultiArray();
  xml::Document second;
  ASSERT_TRUE(second.LoadXml(Report(NameElement(kName), "")));
  CheckFileLevel(ctx, "", kName, second);
  EXPECT_TRUE(Findings().empty());
  EXPECT_EQ(ctx.PackNumberMain, "00000");
  EXPECT_EQ(ctx.PackNumberSubdivision, "00000");
}

TEST_F(FileCheckTest, DocumentWithoutRootGivesTheCatchAllFindingAlone) {
  // A stale number is planted to show that the reset comes before the document is looked at: it
  // must be gone even though the check gets no further.
  ctx.PackNumberMain = "00042";
  // Both elements are left open, so the parse fails and leaves no root. The single finding shows
  // that the file-name and pack comparisons are not reached either.
  EXPECT_FALSE(doc.LoadXml("<ФайлЗЮК><ИмяФайла>"));
  CheckFileLevel(ctx, "Пачка 1", kName, doc);
  const auto f = Findings();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].text, kCannot);
  EXPECT_EQ(f[0].caption, "Ошибка");
  EXPECT_EQ(f[0].title, "Ошибка ");
  EXPECT_EQ(f[0].node, "");
  EXPECT_EQ(ctx.PackNumberMain, "00000");
}

}  // namespace
}  // namespace rovlak

// --- the shared schema under a small pack form ---

namespace rovlak {
namespace {

// Binary mode keeps the CR LF pairs and the encoding of the file as they are on disk. A file that
// cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A folder of its own holding the fixture's schema beside the shipped ones it includes: a schema
// reads nothing outside its own folder.
struct SchemaFolder {
  SchemaFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rovlak-filecheck-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters, which is why the pattern is a
    // modifiable string and is copied into the path only after the call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("Cannot create a temporary folder");
    path = pattern;
    for (const auto& e : std::filesystem::directory_iterator(std::string(ROVLAK_SOURCE_DIR) + "/schema"))
      std::filesystem::copy_file(e.path(), path / e.path().filename());
    std::string own = ReadFile(std::string(ROVLAK_SOURCE_DIR) + "/tests/filecheck/data/pack.xsd");
    const std::string shipped = "../../../schema/common.xsd";
    // Points the fixture's schema at the copy beside it instead of at the source tree. If the
    // fixture stops containing this exact path, find returns npos and replace throws
    // std::out_of_range, so the change is noticed at once.
    own.replace(own.find(shipped), shipped.size(), "common.xsd");
    // The stream is a temporary: it is closed at the end of this statement, so the file is
    // complete before the schema is read from it.
    std::ofstream(path / "pack.xsd", std::ios::binary) << own;
  }
  // The folder belongs to this object and goes with all its copies when the fixture is destroyed,
  // whether the test passed or not.
  ~SchemaFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// The order of the members matters. They are initialised as declared: the folder path before the
// report read from it, and the schema folder before the schema loaded out of it. Destruction runs
// the other way, so the schema is gone before its folder.
class SchemaFixtureTest : public ::testing::Test {
 protected:
  const std::string dir = std::string(ROVLAK_SOURCE_DIR) + "/tests/filecheck/data/";
  const std::string clean = ReadFile(dir + kName);
  const SchemaFolder schemas;
  xml::Schema schema{(schemas.path / "pack.xsd").string()};
  CheckContext ctx;

  // Validation errors of a variant of the clean fixture, then its file-level findings.
  std::pair<std::vector<xml::ValidationError>, V> Run(const std::string& from, const std::string& to) {
    std::string text = clean;
    // Only the first occurrence is replaced. A value that stands in several places therefore has
    // to be searched together with enough of its tag to pick the right one. If the text is not
    // found, a failure is recorded and the unchanged report is run.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    ctx.ResultRegistry = NewMultiArray();
    xml::Document doc;
    // The two readers get different input: the rules work on the report with its ampersands
    // escaped, the schema validates the report as written. Passing the escaped text to both would
    // hide from the schema what the report really holds.
    EXPECT_TRUE(doc.LoadXml(EscapeAmp(text)));
    CheckFileLevel(ctx, "", "/IN/" + kName, doc);
    V texts;
    auto group = ctx.ResultRegistry->Items("STRUC");
    for (int i = 1; i <= group->Items("CNT")->AsInteger(); ++i) texts.push_back(group->Items(i)->Items("TXT")->AsString());
    return {xml::Validate(schema, text), texts};
  }
};

TEST_F(SchemaFixtureTest, CleanFixturePassesSchemaAndRules) {
  // Replacing a name by itself leaves the report as it is, but still proves that the fixture
  // contains it.
  const auto [errors, findings] = Run("<Имя>АННА</Имя>", "<Имя>АННА</Имя>");
  // The message is built only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(errors.empty()) << errors.front().reason;
  EXPECT_TRUE(findings.empty()) << findings.front();
}

// Each text rule stays reachable by a report that the schema accepts without a single error.
TEST_F(SchemaFixtureTest, RulesAreReachableBehindTheSchema) {
  // Each pair turns one value of the clean report into a fault that still fits the schema's
  // patterns, for example 00001 into 00004. The file name passed to the check stays kName, so
  // changes to the name element or to the pack numbers show up as mismatches.
  struct Case {
    const char* label;
    std::string from, to;
    V expected;
  } cases[] = {
      {"case, blanks, hyphen", "<Фамилия>ИВАНОВ</Фамилия>", "<Фамилия>иванов  -петров</Фамилия>",
       {kDouble, kHyphenBlank, kUpper}},
      {"leading blank and tab", "<Имя>ИВАН</Имя>", "<Имя> ИВАН\t</Имя>", {Bad("\t"), kLeading}},
      {"refused characters", "\"РОМАШКА-2\"</НаименованиеКраткое>", "«РОМАШКА-2»</НаименованиеКраткое>",
       {Bad("«"), Bad("»")}},
      {"ampersand", "ООО \"РОМАШКА-2\"", "ООО Р&amp;К", {kUpper, kAmp}},
      {"organisation name ends with hyphen", "\"РОМАШКА-2\"</НаименованиеОрганизации>",
       "РОМАШКА-</НаименованиеОрганизации>", {kHyphenEnds}},
      {"check digits", "123-456-789 64", "123-456-789 65", {kCheckSum + "64"}},
      {"file-name element in lower case", "<ИмяФайла>ZYK", "<ИмяФайла>zyk", {kUpper}},
      {"file-name element of another file", "-DCK-00002.XML</ИмяФайла>", "-DCK-00003.XML</ИмяФайла>", {kFileName}},
      {"main pack number", "<Основной>00001", "<Основной>00004", {PackB("00004", "00001")}},
      {"pack number by subdivision", "<ПоПодразделению>00002", "<ПоПодразделению>00005",
       {PackC("00005", "00002")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto [errors, findings] = Run(c.from, c.to);
    EXPECT_TRUE(errors.empty()) << errors.front().reason;
    EXPECT_EQ(findings, c.expected);
  }
}

TEST_F(SchemaFixtureTest, PackHoldsOnlyDeclaredDocuments) {
  const auto [errors, findings] = Run("<АНКЕТА_ЗЛ>", "<ЧУЖОЙ_ДОКУМЕНТ/><АНКЕТА_ЗЛ>");
  ASSERT_FALSE(errors.empty());
  // An undeclared element is an error of structure, and its code must differ from the one for
  // values that break a pattern. The next test relies on the other side of this distinction.
  EXPECT_NE(errors.front().code, xml::kFacetErrorCode);
}

TEST_F(SchemaFixtureTest, PatternsOfTheSharedTypesAreFacetErrors) {
  // Each replacement spoils the form of one value, such as a ten-digit number cut to nine. The
  // cut-off tag after the registration number keeps the search away from the file-name element,
  // where the same digits occur earlier.
  for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
           {"<Основной>00001", "<Основной>1"},
           {"123-456-789 64", "123456789 64"},
           {"<ИНН>7701234567", "<ИНН>770123456"},
           {"<КПП>770101001", "<КПП>77010100"},
           {"002-001-000001</Рег", "002-001-00001</Рег"},
           {"<Индекс>101000", "<Индекс>1010"},
           {"01.02.1970", "1970-02-01"}}) {
    SCOPED_TRACE(to);
    const auto errors = Run(from, to).first;
    ASSERT_FALSE(errors.empty());
    for (const auto& e : errors) EXPECT_EQ(e.code, xml::kFacetErrorCode) << e.reason;
  }
}


// A report saved in another encoding than the fund's windows-1251, whose header says so truly or whose
// bytes tell it under a windows-1251 header, is told that alone: the rules would read its text as
// windows-1251, and what they found there would come from that reading. With a byte-order mark, and
// in windows-1251, the text reads right and the rules run.
TEST_F(SchemaFixtureTest, AReportInAnotherEncodingIsToldSo) {
  // This fragment is plain ASCII and has the same bytes in UTF-8 and windows-1251, so it can still
  // be found after the conversion.
  const std::string declared = "encoding=\"UTF-8\"";
  std::string cp1251 = text::ToCp1251(clean);
  cp1251.replace(cp1251.find(declared), declared.size(), "encoding=\"windows-1251\"");
  struct Case {
    const char* what;
    std::string bytes;
    V expected;
  };
  // The whole expected list for a refused encoding: a single finding and no rule findings beside
  // it. The name in it is the encoding found in the bytes, so a false header is not repeated.
  const auto told = [](const std::string& encoding) {
    return V{"Невозможно проверить файл: он сохранен в кодировке " + encoding +
             ", а отчеты в ЗЮК представляются в кодировке windows-1251. Сохраните отчет в кодировке windows-1251 и "
             "проверьте его снова"};
  };
  // Changes the header alone and leaves the bytes in UTF-8, which yields either a report with a
  // false header or the input for a real conversion.
  const auto declaring = [&](const std::string& encoding) {
    std::string bytes = clean;
    return bytes.replace(bytes.find(declared), declared.size(), "encoding=\"" + encoding + "\"");
  };
  // The test's own encoders, the C library's converters.
  const auto convert = [](const std::string& utf8, const char* to) {
    iconv_t cd = ::iconv_open(to, "UTF-8");
    // Four bytes for each input byte are more than enough: UTF-16 needs at most two for each byte
    // of UTF-8, and KOI8-R needs no more than one.
    std::string out(utf8.size() * 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    char* o = out.data();
    std::size_t inLeft = utf8.size(), outLeft = out.size();
    // iconv reports a character that the target lacks as an error. KOI8-R has no numero sign, so
    // that case replaces it with N before converting.
    EXPECT_NE(::iconv(cd, &in, &inLeft, &o, &outLeft), static_cast<std::size_t>(-1)) << to;
    ::iconv_close(cd);
    // outLeft counts the bytes that were not used, so this cuts the buffer down to the converted
    // text.
    out.resize(out.size() - outLeft);
    return out;
  };
  // A byte-order mark outweighs the header: the same falsely declared UTF-8 is refused without the
  // mark and accepted with it. UTF-16LE and UTF-16BE write no mark of their own, so it is put in
  // front by hand, and both byte orders are reported simply as UTF-16.
  const Case cases[] = {
      {"UTF-8", clean, told("UTF-8")},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + clean, {}},
      {"windows-1251", cp1251, {}},
      {"KOI8-R declared so", convert(text::ReplaceAll(declaring("KOI8-R"), "№", "N"), "KOI8-R"), told("KOI8-R")},
      {"UTF-8 declared windows-1251", declaring("windows-1251"), told("UTF-8")},
      {"UTF-8 declared windows-1251, with its mark", "\xEF\xBB\xBF" + declaring("windows-1251"), {}},
      {"UTF-16 declared windows-1251", convert(declaring("windows-1251"), "UTF-16LE"), told("UTF-16")},
      {"UTF-16 declared windows-1251, with its mark", "\xFF\xFE" + convert(declaring("windows-1251"), "UTF-16LE"), {}},
      {"UTF-16BE declared windows-1251", convert(declaring("windows-1251"), "UTF-16BE"), told("UTF-16")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (schemas.path / kName).string();
    // All cases reuse one path, so the old content has to be truncated. The temporary stream
    // closes the file before it is loaded in the next statement.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    LoadedFile file(path);
    // Loading has to succeed even for an encoding that is refused later. The refusal is a finding
    // of CheckFileLevel, not a parse error.
    ASSERT_TRUE(file.Load()) << file.ParseError().reason;
    ctx.ResultRegistry = NewMultiArray();
    CheckFileLevel(ctx, "", "/IN/" + kName, file);
    V texts;
    auto group = ctx.ResultRegistry->Items("STRUC");
    for (int i = 1; i <= group->Items("CNT")->AsInteger(); ++i) texts.push_back(group->Items(i)->Items("TXT")->AsString());
    EXPECT_EQ(texts, c.expected);
  }
}

}  // namespace
}  // namespace rovlak
