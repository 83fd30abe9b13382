/*
 * Runs the section-1 readers of five format years on reports generated from a description of each
 * year's rows. One Format entry drives both sides: Lines turns it into line numbers with element
 * paths, SectionXml writes the report from these, and the same list then gives the expected values
 * and findings. The readers store figures in ctx.ReportValues and findings in ctx.ResultRegistry.
 * The context lives for a whole test, so the loops over formats replace these stores before each
 * report. The last test calls the row readers directly on a small report.
 */
#include "rates/Settlement.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "RowTestSupport.h"

namespace rovlak {
namespace {

using test::RowFinding;
using Driver = void (*)(CheckContext&, std::string_view, std::string_view, const std::vector<xml::Node>&);

// Section-1 rows as a report of each format year names them: the common lines follow one
// pattern with the year as a suffix ("с" + year on the three months); the rest is listed.
struct Format {
  const char* name;
  Driver read;
  // The element that encloses the rows. 2014 and 2015 have the same one and differ in the names of
  // the rows inside.
  std::string section;
  // Empty for 2010 and 2015, whose common rows carry no year.
  std::string suffix;
  // In report order: the first entry is column 3, the next column 4, and so on.
  std::vector<std::string> columns;
  // Line number and element path; a slash separates a parent element from the row inside it.
  std::vector<std::pair<int, std::string>> otherLines;
  // Lines in which a negative figure must produce a finding; in all others it is accepted
  // silently.
  std::set<int> negativesFiled;
};

std::vector<std::pair<int, std::string>> Lines(const Format& f) {
  const std::string& s = f.suffix;
  // Without a year the "с" has to go as well, or the names of the three months would end in a lone
  // letter.
  const std::string m = s.empty() ? "" : "с" + s;
  const std::string periods[] = {"ВсегоСначалаРасчетногоПериода" + s, "ПоследниеТриМесяца1" + m,
                                 "ПоследниеТриМесяца2" + m, "ПоследниеТриМесяца3" + m,
                                 "ПоследниеТриМесяцаИтого" + s};
  std::vector<std::pair<int, std::string>> lines = {{100, "ОстатокЗадолженностиНаНачалоРасчетногоПериода" + s},
                                                     {130, "ВсегоКуплате" + s},
                                                     {150, "ОстатокЗадолженностиНаКонецРасчетногоПериода" + s}};
  for (int i = 0; i < 5; ++i) {
    lines.push_back({110 + i, "НачисленоСначалаРасчетногоПериода" + s + "/" + periods[i]});
    lines.push_back({140 + i, "УплаченоСначалаРасчетногоПериода" + s + "/" + periods[i]});
  }
  lines.insert(lines.end(), f.otherLines.begin(), f.otherLines.end());
  return lines;
}

// The test for a missing element takes the 2013 entry by its index, so a new format belongs at the
// end.
const Format kFormats[] = {
    {"2010", ReadSettlementSection2010, "РасчетПоНачисленнымИуплаченнымСтраховымВзносам", "",
     {"ОПСстраховаяЧасть", "ОПСнакопительнаяЧасть", "СтраховыеВзносыФФОМС", "СтраховыеВзносыТФОМС"},
     {{120, "ДоначисленоСначалаРасчетногоПериода"}},
     {}},
    {"2012", ReadSettlementSection2012, "Раздел1РасчетПоНачисленнымУплаченным", "2012",
     {"ОПСстраховаяЧасть", "ОПСнакопительнаяЧасть", "СтраховыеВзносыОМС"},
     {{120, "ДоначисленоСначалаРасчетногоПериода2012"}, {145, "ВтомЧислеЗаПредыдущиеРасчетныеПериоды2012"}},
     {}},
    {"2013", ReadSettlementSection2013, "Раздел1РасчетПоНачисленнымУплаченным", "2013",
     {"ОПСстраховаяЧасть", "ОПСнакопительнаяЧасть", "ОПСстраховаяЧастьПоДопТар1", "ОПСстраховаяЧастьПоДопТар2",
      "СтраховыеВзносыОМС"},
     {{120, "ДоначисленоСначалаРасчетногоПериода2013/ВсегоСначалаРасчетногоПериода2013"},
      {121, "ДоначисленоСначалаРасчетногоПериода2013/СсуммПревышающихПредельнуюВеличинуБазы"},
      {145, "ВтомЧислеЗаПредыдущиеРасчетныеПериоды2013"}},
     {121}},
    {"2014", ReadSettlementSection2014, "Раздел1РасчетПоНачисленнымУплаченным2014", "2014",
     {"СтраховыеВзносыОПС", "ОПСстраховаяЧасть", "ОПСнакопительнаяЧасть", "ВзносыПоДопТарифу1",
      "ВзносыПоДопТарифу2_18", "СтраховыеВзносыОМС"},
     {{120, "ДоначисленоСначалаРасчетногоПериода2014всего"},
      {121, "ДоначисленоСначалаРасчетногоПериода2014превышающие"}},
     {110, 111, 112, 113, 114}},
    {"2015", ReadSettlementSection2015, "Раздел1РасчетПоНачисленнымУплаченным2014", "",
     {"СтраховыеВзносыОПС", "ОПСстраховаяЧасть", "ОПСнакопительнаяЧасть", "ВзносыПоДопТарифу1",
      "ВзносыПоДопТарифу2_18", "СтраховыеВзносыОМС"},
     {{120, "ДоначисленоСначалаРасчетногоПериодаВсего"}, {121, "ДоначисленоСначалаРасчетногоПериодаПревышающие"}},
     {110, 111, 112, 113, 114}},
};

// Elements by path, written out nested; `figure` gives the text of each cell.
template <class Figure>
std::string SectionXml(const Format& f, Figure figure) {
  // Rows are gathered by parent so that lines such as 120 and 121 of 2013 end up in one common
  // element. The map sorts by name, so rows do not appear in the order of their line numbers and
  // have to be found by name.
  std::map<std::string, std::vector<std::string>> groups;  // parent element -> rows
  for (const auto& [line, path] : Lines(f)) {
    std::string cells;
    for (std::size_t c = 0; c < f.columns.size(); ++c) {
      const std::string text = figure(line, static_cast<int>(c) + 3);
      // An empty text leaves the element out altogether, which is how a test produces a missing
      // cell.
      if (!text.empty()) cells += "<" + f.columns[c] + ">" + text + "</" + f.columns[c] + ">";
    }
    const auto slash = path.find('/');
    // A path without a slash gets the empty parent, whose rows are written straight into the
    // section.
    const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string row = slash == std::string::npos ? path : path.substr(slash + 1);
    groups[parent].push_back("<" + row + ">" + cells + "</" + row + ">");
  }
  std::string body;
  for (const auto& [parent, rows] : groups) {
    if (!parent.empty()) body += "<" + parent + ">";
    for (const auto& r : rows) body += r;
    if (!parent.empty()) body += "</" + parent + ">";
  }
  return "<Файл><Документ><Титул/><" + f.section + ">" + body + "</" + f.section + "></Документ></Файл>";
}

class SettlementTest : public test::ReportFixture {};

TEST_F(SettlementTest, EachFormatYearReadsEveryLineAndColumn) {
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.name);
    // Without a new store the lines of the previous format would remain and the count below would
    // be wrong.
    ctx.ReportValues = NewMultiArray();
    Load(SectionXml(f, [](int line, int column) { return std::to_string(line * 10 + column) + ",5"; }));
    // Whatever node of the document the list holds, the rows are found from the root.
    f.read(ctx, kTitle, kFile, doc.SelectNodes("//Титул"));
    const auto lines = Lines(f);
    // The counts rule out surplus lines and columns, which the lookups by name below could not
    // show.
    EXPECT_EQ(ctx.ReportValues->Count(), static_cast<int>(lines.size()));
    for (const auto& [line, path] : lines) {
      const auto node = ctx.ReportValues->Items(std::to_string(line));
      EXPECT_EQ(node->Count(), static_cast<int>(f.columns.size())) << line;
      for (std::size_t c = 0; c < f.columns.size(); ++c) {
        const int column = static_cast<int>(c) + 3;
        EXPECT_DOUBLE_EQ(node->Items(std::to_string(column))->AsFloat(), line * 10 + column + 0.5)
            << line << "/" << column;
      }
    }
  }
}

TEST_F(SettlementTest, NegativeFiguresAreFiledOnlyInTheLinesThatForbidThem) {
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.name);
    ctx.ReportValues = NewMultiArray();
    // Findings add up in the registry, so it has to be replaced for each format along with the
    // values.
    ctx.ResultRegistry = NewMultiArray();
    Load(SectionXml(f, [](int, int) { return std::string("-5"); }));
    f.read(ctx, kTitle, kFile, doc.SelectNodes("//" + f.section));
    std::vector<RowFinding> expected;
    for (const auto& [line, path] : Lines(f)) {
      // The figure is stored as it stands, whether or not a finding is filed for it.
      EXPECT_EQ(Value(std::to_string(line), "3"), -5);
      // For 2014 this expects 30 findings, five lines by six columns, for 2013 five, and for 2010
      // and 2012 none.
      if (f.negativesFiled.count(line))
        for (std::size_t c = 0; c < f.columns.size(); ++c) {
          const int column = static_cast<int>(c) + 3;
          expected.push_back({line, column,
                              "Значение строки " + std::to_string(line) + " графы " + std::to_string(column) +
                                  " не должно быть меньше нуля"});
        }
    }
    // The order in which a reader files its findings is not part of this check, so both lists are
    // sorted by line and column.
    auto found = Findings();
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return std::pair(a.line, a.column) < std::pair(b.line, b.column);
    });
    std::sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
      return std::pair(a.line, a.column) < std::pair(b.line, b.column);
    });
    EXPECT_EQ(found, expected);
  }
}

TEST_F(SettlementTest, MissingElementReadsZeroWithoutFinding) {
  const Format& f2013 = kFormats[2];
  Load(SectionXml(f2013, [](int line, int column) {
    return line == 121 && column == 7 ? std::string() : std::string("1");
  }));
  // A value stored beforehand shows that the reader writes 0 for the missing element and does not
  // merely leave the cell alone.
  ctx.ReportValues->Items("121")->Items("7")->SetAsFloat(42);
  ReadSettlementSection2013(ctx, kTitle, kFile, doc.SelectNodes("//Раздел1РасчетПоНачисленнымУплаченным"));
  EXPECT_EQ(Value("121", "7"), 0);
  // The neighbouring column keeps its own figure, so the gap does not shift the others.
  EXPECT_EQ(Value("121", "6"), 1);
  EXPECT_TRUE(Findings().empty());
}

TEST_F(SettlementTest, ColumnReadersTakeRowsRelativeToTheGivenNode) {
  Load("<Файл><Расчет><Строка><ОПСстраховаяЧасть>-3</ОПСстраховаяЧасть>"
       "<СтраховыеВзносыОМС>7.25</СтраховыеВзносыОМС></Строка></Расчет></Файл>");
  const auto row = doc.SelectSingleNode("//Строка");
  // With an empty path the given node is itself the row. The final true accepts negative figures,
  // so the -3 is stored without a finding.
  ReadSettlementRow2010(ctx, kTitle, kFile, "Р1", row, "", true);
  EXPECT_EQ(Value("Р1", "3"), -3);
  // All four columns are stored, although the row has an element for just one of them.
  EXPECT_EQ(ctx.ReportValues->Items("Р1")->Count(), 4);

  // Here the row is looked up below the given node, and the final false makes a negative figure a
  // finding.
  ReadSettlementRow2012(ctx, kTitle, kFile, "200", doc.SelectSingleNode("//Расчет"), "Строка", false);
  EXPECT_EQ(Value("200", "3"), -3);
  EXPECT_EQ(Value("200", "4"), 0);
  EXPECT_EQ(Value("200", "5"), 7.25);
  // A single finding also confirms that the first call, which read the same -3, filed none.
  EXPECT_EQ(Findings(), (std::vector<RowFinding>{{200, 3, "Значение строки 200 графы 3 не должно быть меньше нуля"}}));
}

}  // namespace
}  // namespace rovlak
