// The 2015 calculation check, sections 3, 4 and 5, each step on a small calculation holding only
// what the case needs.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "calc/rsv2014/Run.h"
#include "tests/calc/Rsv2014Check.h"

namespace rovlak::test {
namespace {

using Texts = std::vector<std::string>;
using Body = std::vector<std::pair<std::string, std::string>>;  // paths under the root, their texts

// Runs a single step of the calculation check without the steps around it, so a case needs just
// the elements that step reads. The parsed document and the run are members, not locals of
// RunStep, so they are still there when a test reads ctx after the call.
class StepTest : public PackTest {
 protected:
  // Runs one step on a 2015 calculation of the year holding `body`, its title facts set as the
  // title step leaves them; returns "line:column text" of its findings.
  Texts RunStep(void (*step)(calc::rsv2014::Run&), const Body& body, const char* tariffs = "01,06,07,12",
                const char* period = "0") {
    // One test calls RunStep many times and compares whole lists of findings, so findings and
    // title facts of the call before must be gone first. ReportValues is not recreated here,
    // though the tests count on old figures being gone as well, so keep the calls below that set
    // up the run.
    Recreate(ctx.ResultRegistry);
    Recreate(ctx.PackageFacts);
    XmlTree t("ФайлЗЮК");
    const std::string root = "ПачкаВходящихДокументов/" + std::string(Rsv2014Package::kRoot2015) + "/";
    t.Set(root + "КалендарныйГод", "2015");
    // Paths are set in the order of the body, after the year. An empty body therefore still gives
    // a valid calculation that holds a year and no section, which is how the cases without a
    // section are made.
    for (const auto& [path, text] : body) t.Set(root + path, text);
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function returning void. A
    // body that does not load fails the test here, but the step still runs.
    EXPECT_TRUE(doc.LoadXml(t.Xml()));
    run = std::make_unique<calc::rsv2014::Run>(ctx, calc::rsv2014::Profile2015(), "/DATA/РАСЧЕТ.XML",
                                               NamedFile("/data/Расчет.xml"), doc);
    // The step is called alone, so what it relies on is prepared here: the node sets are selected
    // from the document already loaded, then the title facts are filled in. Both must stand before
    // the step is called.
    calc::rsv2014::SelectNodeSets(*run);
    const MultiArrayPtr facts = ctx.PackageFacts->Items("РСВ");
    facts->Items("ГОД")->SetAsString("2015");
    facts->Items("КВАРТАЛ")->SetAsString(period);
    const int code = std::stoi(period);
    // Period codes are the months covered, with 0 for the year: "3" gives quarter 1, "6" gives 2,
    // "9" gives 3 and "0" gives 4. A code that is no number makes stoi throw.
    facts->Items("КАЛЕНДАРНЫЙ_КВАРТАЛ")->SetAsInteger(code == 0 ? 4 : code / 3);
    facts->Items("ТАРИФЫ")->SetAsString(tariffs);
    step(*run);
    Texts out;
    // The strings keep the order of the findings, and the tests compare the lists whole, so a
    // change in the order in which a step files its rules fails them too. Heading, level and file
    // are left out; a test that needs them reads Findings(ctx) itself.
    for (const Finding& f : Findings(ctx))
      out.push_back(std::to_string(f.line) + ":" + std::to_string(f.column) + " " + f.text);
    return out;
  }
  // Gives -1 when the line or the column was never stored, which sets an absent figure apart from
  // a stored 0. It uses Lookup, which does not create the entry it is asked for, so asking leaves
  // ReportValues unchanged.
  double Value(const std::string& line, const std::string& column) {
    const MultiArrayPtr l = ctx.ReportValues->Lookup(line);
    return l && l->Lookup(column) ? l->Lookup(column)->AsFloat() : -1;
  }

  // Declared before the run that is built on it, so on destruction the run goes first.
  xml::Document doc;
  std::unique_ptr<calc::rsv2014::Run> run;
};

// --- Section 3 -----------------------------------------------------------------------------------

const std::string kS3 = "Раздел3РасчетНаПравоПримененияПониженногоТарифа2015/";
// These prefixes are built from kS3 when the program starts, and constants of one source file are
// initialized in the order they are written, so they must stay below it. Each ends in a slash, as
// the builders append element names directly.
const std::string k33 = kS3 + "Раздел3_3_ДляОрганизацийИТ/";
const std::string k35 = kS3 + "Раздел3_5_ДляОрганизацийПрименяющихУСН/";
const std::string k36 = kS3 + "Раздел3_6_ДляНекоммерческихОрганизацийПрименяющихУСН/";

// Subsection 3.3 with both columns: incomes, IT incomes, share and headcount.
Body Section33(const char* all3, const char* it3, const char* share3, const char* persons3, const char* all4,
               const char* it4, const char* share4, const char* persons4) {
  // The four lines built here are those the findings number 341 to 344: all incomes, IT incomes,
  // their share in percent and the headcount. Column 3 is the preceding period, column 4 the
  // current one.
  Body b;
  // The child element's name depends on the kind of figure as well as on the column, so each line
  // passes both names. A null figure leaves its cell out of the document, which differs from a
  // cell holding "0".
  auto line = [&](const char* element, const char* c3, const char* c4, const char* name3, const char* name4) {
    if (c3) b.emplace_back(k33 + element + "/" + name3, c3);
    if (c4) b.emplace_back(k33 + element + "/" + name4, c4);
  };
  line("СуммаДоходовПоНКвсего", all3, all4, "СуммаДоходаПоПредшествующему", "СуммаДоходаПоТекущему");
  line("СуммаДоходовИТизНих", it3, it4, "СуммаДоходаПоПредшествующему", "СуммаДоходаПоТекущему");
  line("ДоляДоходовИТ", share3, share4, "ДоляДоходаПоПредшествующему", "ДоляДоходаПоТекущему");
  line("ЧисленностьРаботниковИТ", persons3, persons4, "КоличествоЗЛпоПредшествующему", "КоличествоЗЛпоТекущему");
  return b;
}

Body Section35(const char* all, const char* part, const char* share) {
  return {{k35 + "СуммаДоходаПоСтатье346_15НКвсего/СуммаДохода", all},
          {k35 + "СуммаДоходаПоСтатье58ИзНих/СуммаДохода", part},
          {k35 + "ДоляДоходаПоСтатье58/ДоляДохода", share}};
}

// Subsection 3.6, column 3 and (when given) column 4: total, targeted, grants, activities, share.
Body Section36(std::vector<const char*> c3, std::vector<const char*> c4 = {}) {
  const char* lines[] = {"СуммаДоходовВсего", "СуммаДоходовВвидеЦелевыхПоступлений", "СуммаДоходовВвидеГрантов",
                         "СуммаДоходовОтОсуществленияОпределенныхВЭД", "ДоляДоходов"};
  Body b;
  // c3 must hold five figures, none of them null, since each is turned into a string
  // unconditionally. The last one is the share, whose child element has a name of its own.
  for (std::size_t i = 0; i < 5; ++i) {
    const bool share = i == 4;
    b.emplace_back(k36 + lines[i] + (share ? "/ДоляДоходаПоПредшествующему" : "/СуммаДоходаПоПредшествующему"), c3[i]);
    // An empty c4 leaves column 4 out altogether and a null entry leaves out one cell. A c4 that
    // is not empty must still have five entries, because it is indexed up to 4.
    if (!c4.empty() && c4[i])
      b.emplace_back(k36 + lines[i] + (share ? "/ДоляДоходаПоТекущему" : "/СуммаДоходаПоТекущему"), c4[i]);
  }
  return b;
}

// The finding's text up to the stated share; a case appends the stated and the calculated figure,
// such as "88,99000, Расчитано: 90,00000)".
const std::string kR2_4 =
    "343:4 Значение строки 343 графы 4 должно быть равно отношению строк 342 и 341 по данной графе, умноженному на "
    "100 и не может быть больше 100% (Указано в РСВ :";

TEST_F(StepTest, Section3) {
  // The texts are the complete expected list, so a case must satisfy the rules it is not about.
  // That is why the other cases of 3.3 name tariff 06: without it the tariff rule adds a finding,
  // as the third case shows.
  struct Case {
    const char* what;
    Body body;
    const char* tariffs;
    Texts texts;
  };
  // 950 of 1000 is exactly 95 percent, above the floor of 90, and the headcount of 10 is above the
  // floor of 7. Most cases of 3.3 spoil one column of this and keep the other.
  const Body clean33 = Section33("1000", "950", "95", "10", "1000", "950", "95", "10");
  // The calculated share is rounded to a whole percent before it is compared: 895 of 1000 is 89.5
  // and gives 90, and 80 of 70 gives 114. A small difference passes the ratio rule, so 89.99
  // against 90 is caught by the floor alone, which takes the share as written. 88.99 is 1.01 off
  // and breaks both rules. 100.5 is only half a point off its 100 but is reported, as a share may
  // not exceed 100.
  const Case cases[] = {
      {"no section 3", {}, "01", {}},
      {"a section without the three subsections",
       {{kS3 + "Раздел3_2_ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов", ""}},
       "01",
       {}},
      {"3.3 without tariff 06",
       clean33,
       "01",
       {"0:0 Если заполнен раздел 3.3, то в расчете должен быть подраздел 2.1 раздела 2 с кодом тарифа 06"}},
      {"3.3 with tariff 06", clean33, "01,06", {}},
      {"a share of 89.5 rounds to 90", Section33("1000", "950", "95", "10", "1000", "895", "90", "10"), "06", {}},
      {"a share one point off and below 90",
       Section33("1000", "950", "95", "10", "1000", "895", "88.99", "10"),
       "06",
       {kR2_4 + "88,99000, Расчитано: 90,00000)",
        "343:4 Значение строки 343 графы 4 должно быть больше либо равно 90% (Указано в РСВ :88,99000)"}},
      {"a share written 89.99 lies below the floor",
       Section33("1000", "950", "95", "10", "1000", "900", "89.99", "10"),
       "06",
       {"343:4 Значение строки 343 графы 4 должно быть больше либо равно 90% (Указано в РСВ :89,99000)"}},
      {"the preceding period not filled", Section33("0", "0", "0", "0", "1000", "950", "95", "10"), "06", {}},
      {"the current period not filled",
       Section33("1000", "950", "95", "10", "0", "0", "0", "0"),
       "06",
       {"0:4 Строка 342 графа 4 должна быть больше 0", "0:4 Строка 344 графа 4 должна быть больше или равна 7",
        "343:4 Значение строки 343 графы 4 должно быть больше либо равно 90% (Указано в РСВ :0,00000)"}},
      {"a headcount just above the floor",
       Section33("1000", "950", "95", "10", "1000", "950", "95", "6.99999995"),
       "06",
       {}},
      {"a share above 100",
       Section33("1000", "950", "95", "10", "1000", "1000", "100.5", "10"),
       "06",
       {kR2_4 + "100,50000, Расчитано: 100,00000)"}},
      {"IT incomes above all incomes",
       Section33("1000", "1001", "100", "10", "1000", "950", "95", "10"),
       "06",
       {"341:3 Значение строки 341 графы 3 должно быть больше либо равно значению строки 342 по данной графе. (Стр. "
        "341 :1000, Стр. 342: 1001)"}},
      {"3.5 all zero",
       Section35("0", "0", "0"),
       "07",
       {"363:3 Значение строки 363 графы 3 должно быть больше либо равно 70% (Указано в РСВ :0,00000)"}},
      {"3.5 share written 69.99",
       Section35("1000", "700", "69.99"),
       "07",
       {"363:3 Значение строки 363 графы 3 должно быть больше либо равно 70% (Указано в РСВ :69,99000)"}},
      {"3.6 column 3", Section36({"100", "50", "30", "0", "80"}, {"100", "50", "30", "0", "80"}), "12", {}},
      {"3.6 share 0",
       Section36({"100", "50", "30", "0", "0"}, {"100", "50", "30", "0", "80"}),
       "12",
       {"375:3 Значение строки 375 графы 3 должно быть равно отношению суммы строк 372,373, 374 к строке 371 по "
        "данной графе, умноженному на 100 и не может быть больше 100%(Указано в РСВ :0,00000, Расчитано: 80,00000)"}},
      {"3.6 total below its parts",
       Section36({"70", "50", "30", "0", "80"}, {"100", "50", "30", "0", "80"}),
       "12",
       {"375:3 Значение строки 375 графы 3 должно быть равно отношению суммы строк 372,373, 374 к строке 371 по "
        "данной графе, умноженному на 100 и не может быть больше 100%(Указано в РСВ :80,00000, Расчитано: 114,00000)",
        "371:3 Значение строки 371 графы 3 должно быть больше либо равно сумме стррок 372, 373, 374  по данной графе. "
        "(Стр. 371 :70, Сумма: 80)"}},
      {"3.6 total equal to its parts in kopecks",
       Section36({"100.30", "50.10", "50.20", "0", "100"}, {"100", "50", "30", "0", "80"}),
       "12",
       {}},
      {"3.6 share written 69.99",
       Section36({"100", "40", "29.99", "0", "69.99"}, {"100", "50", "30", "0", "80"}),
       "12",
       {"375:3 Значение строки 375 графы 3 должно быть больше либо равно 70% (Указано в РСВ :69,99000)"}},
  };
  for (const Case& c : cases) EXPECT_EQ(RunStep(calc::rsv2014::Section3, c.body, c.tariffs), c.texts) << c.what;
  RunStep(calc::rsv2014::Section3, {}, "01");
  EXPECT_FALSE(ctx.ReportValues->Lookup("341"));
  // A comma and a point read alike.
  RunStep(calc::rsv2014::Section3, Section33("12,5", "12.5", "100", "10", "1000", "950", "95", "10"), "06");
  // 12.5 has an exact binary form, so comparing for equality is sound here.
  EXPECT_EQ(Value("341", "3"), 12.5);
  EXPECT_EQ(Value("342", "3"), 12.5);
}

// The same body is run under two period codes, as column 4 of subsection 3.6 is judged by whether
// the report covers the whole year.
TEST_F(StepTest, Section36CurrentPeriodOnlyInTheYearReport) {
  const Body empty4 = Section36({"100", "50", "30", "0", "80"});
  EXPECT_EQ(RunStep(calc::rsv2014::Section3, empty4, "12", "3"), Texts{"0:4 Строка 371 графа 4 должна быть больше 0"});
  Body with372 = empty4;
  with372.emplace_back(k36 + "СуммаДоходовВвидеЦелевыхПоступлений/СуммаДоходаПоТекущему", "10");
  // Counts the one finding in question instead of comparing the lists, since a column 4 filled in
  // a single line can break other rules as well.
  auto r10 = [](const Texts& t) {
    return std::count(t.begin(), t.end(),
                      "372:4 Значение строки 372 графы 4 может быть заполнено только по итогам года");
  };
  EXPECT_EQ(r10(RunStep(calc::rsv2014::Section3, with372, "12", "3")), 1);
  EXPECT_EQ(r10(RunStep(calc::rsv2014::Section3, with372, "12", "0")), 0);
}

// --- Section 4 -----------------------------------------------------------------------------------

const std::string kS4 = "Раздел4/";
// Indexed by the column number that the findings use, so the two leading nulls keep the index and
// the number equal. Rows and totals may name columns 2 to 14 only; a null name would be appended
// to a path.
const char* const kCol[15] = {nullptr,
                              nullptr,
                              "ОснованиеДляДоначисления",
                              "КодОснованияДляДопТарифа",
                              "Год",
                              "Месяц",
                              "СуммаДоначисленныхВзносовОПС2014всего",
                              "СуммаДоначисленныхВзносовОПС2014превыщающие",
                              "СуммаДоначисленныхВзносовНаСтраховуюВсего",
                              "СуммаДоначисленныхВзносовНаСтраховуюПревышающие",
                              "СуммаДоначисленныхВзносовНаНакопительную",
                              "СтраховыхДоначисленныхВзносовПоДопТарифуЧ1",
                              "СтраховыхДоначисленныхВзносовПоДопТарифуЧ2",
                              "СтраховыхДоначисленныхВзносовПоДопТарифуЧ2_1",
                              "СтраховыеВзносыОМС"};

// Rows of section 4 by column; each row gets grounds 1, year 2014 and month 12 unless it names them.
Body Section4(std::vector<std::vector<std::pair<int, const char*>>> rows,
              std::vector<std::pair<int, const char*>> total = {}, const std::string& section = kS4) {
  // Builds rows and totals as paths for RunStep. The section prefix is a parameter so that a test
  // can write a second section element.
  Body b;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // These defaults satisfy the rules on grounds, year and month, so a row needs to name just the
    // columns its case is about.
    std::vector<std::pair<int, const char*>> cells = {{2, "1"}, {4, "2014"}, {5, "12"}};
    for (const auto& [c, v] : rows[r]) {
      // A column named by the row takes the place of its default and is not added beside it.
      // Naming one with null, as {2, nullptr}, removes the default, and the cell is then left out
      // when the row is written.
      bool replaced = false;
      for (auto& [c0, v0] : cells)
        if (c0 == c) v0 = v, replaced = true;
      if (!replaced) cells.emplace_back(c, v);
    }
    // Puts the cells into column order, whichever order the case names them in. A column occurs
    // once by now, so the comparison never gets as far as the text pointers.
    std::sort(cells.begin(), cells.end());
    // Positions in a path count from 1, so the first row is written as [1].
    const std::string row = section + "СуммаДоначисленныхВзносовЗаПериодНачинаяС2014[" + std::to_string(r + 1) + "]/";
    for (const auto& [c, v] : cells)
      if (v) b.emplace_back(row + kCol[c], v);
  }
  // Unlike a row, the totals get no defaults and may not hold null.
  for (const auto& [c, v] : total) b.emplace_back(section + "ИтогоДоначисленоНачинаяС2014/" + kCol[c], v);
  // With neither rows nor totals the section is still written, as an empty element; the trailing
  // slash is cut off to name it. Passing an empty Body to RunStep is the other case, where the
  // section is absent.
  if (b.empty()) b.emplace_back(section.substr(0, section.size() - 1), "");
  return b;
}

// Each case holds one row, most of them just inside or just outside a limit.
TEST_F(StepTest, Section4RowRules) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, const char*>> row;
    Texts texts;
  };
  // The report is for the year, so its last quarter begins in October: month 9 of 2015 is accepted
  // and month 10 is not. Amounts below half a kopeck count as not filled, so 0.004 in columns 6
  // and 8 breaks the rule that some column be filled, not the rule against filling both. Column 7
  // may exceed column 6 by 0.00005 but not by 0.001. A missing year is reported twice, as not
  // filled and as out of range.
  const Case cases[] = {
      {"a clean row", {{14, "10"}}, {}},
      {"amounts without grounds, year and month",
       {{2, nullptr}, {4, nullptr}, {5, nullptr}, {14, "10"}},
       {"0:0 При наличии значений в строке 1 раздела 4 в любой из граф с 6 по 14 заполнение гр. 2,4,5 по той же строке "
        "обязательно",
        "0:0  Строка 1 Раздел 4. В гр. 4 должен быть указан год меньше или равный году, за который предоставлен РСВ; "
        "больше или равный 2010"}},
      {"columns 6 and 8 below a kopeck",
       {{6, "0.004"}, {8, "0.004"}},
       {"0:0  Строка 1 Раздел 4. Должна быть заполнена хотя бы одна из граф: 6, 8, 10, 11, 12, 13 или 14"}},
      {"columns 6 and 8 both",
       {{6, "10"}, {8, "10"}},
       {"0:0  Строка 1 Раздел 4. Только одна из граф 6,8 может быть заполнена"}},
      {"column 7 within 6", {{6, "100"}, {7, "100.00005"}}, {}},
      {"column 7 above 6",
       {{6, "100"}, {7, "100.001"}},
       {"0:0  Строка 1 Раздел 4. Значение гр.7 должно быть меньше либо равно значению гр.6"}},
      {"column 13 without basis code",
       {{13, "10"}},
       {"0:0  Строка 1 Раздел 4. Если заполнена графа 13, то заполняется графа 3, если нет, то значений в графе 3 быть "
        "не должно"}},
      {"October of the report's year",
       {{4, "2015"}, {5, "10"}, {14, "1"}},
       {"0:0  Строка 1 Раздел 4. В гр. 5 должен быть указан месяц: больше или равен 1; меньше или равен 12; меньше "
        "первого месяца отчетного периода, за который предоставлен РСВ, если год в гр.4 равен году РСВ"}},
      {"September of the report's year", {{4, "2015"}, {5, "9"}, {14, "1"}}, {}},
      {"2009",
       {{4, "2009"}, {14, "1"}},
       {"0:0  Строка 1 Раздел 4. В гр. 4 должен быть указан год меньше или равный году, за который предоставлен РСВ; "
        "больше или равный 2010"}},
      {"2016",
       {{4, "2016"}, {5, "1"}, {14, "1"}},
       {"0:0  Строка 1 Раздел 4. В гр. 4 должен быть указан год меньше или равный году, за который предоставлен РСВ; "
        "больше или равный 2010"}},
  };
  for (const Case& c : cases) {
    Texts found = RunStep(calc::rsv2014::Section4, Section4({c.row}));
    // These rows come without a totals row, so the totals rule can file findings of its own. They
    // are dropped by a piece of their text, which must match the rule's spelling exactly;
    // Section4Totals checks that rule.
    std::erase_if(found, [](const std::string& t) { return t.find("Итого доначисленно") != std::string::npos; });
    EXPECT_EQ(found, c.texts) << c.what;
  }
}

TEST_F(StepTest, Section4Totals) {
  EXPECT_EQ(RunStep(calc::rsv2014::Section4, {}), Texts{});
  // Absent, not zero: without a section nothing may be stored under the sums or the totals.
  EXPECT_FALSE(ctx.ReportValues->Lookup("р4sum"));
  EXPECT_FALSE(ctx.ReportValues->Lookup("р4итог"));
  // A total row without rows.
  EXPECT_EQ(RunStep(calc::rsv2014::Section4, Section4({}, {{6, "100"}, {7, "0"}})),
            Texts{"0:6 Значение строки \"Итого доначисленно\" раздела 4, графы 6 должно быть равно сумме графы 6 по "
                  "всем строкам данной таблицы, ожидаемое значение: , текущее значение: 100"});
  // Column 13 by basis code; a total 0.001 off its rows (in binary a little more) passes.
  EXPECT_EQ(RunStep(calc::rsv2014::Section4,
                    Section4({{{3, "1"}, {13, "10"}}, {{3, "2"}, {13, "10"}}, {{3, "1"}, {13, "5"}}, {{14, "100"}}},
                             {{13, "25"}, {14, "100.001"}})),
            Texts{});
  // Column 13 is summed by basis code and overall: the rows with code 1 give 10 + 5 = 15, the row
  // with code 2 gives 10, and together they make the 25 that the totals row states.
  EXPECT_EQ(Value("р4sum_1", "13"), 15);
  EXPECT_EQ(Value("р4sum_2", "13"), 10);
  EXPECT_EQ(Value("р4sum", "13"), 25);
  // The counterpart of the case above: 100.001 against 100 passes, 100.0011 is reported, so the
  // limit lies at a thousandth.
  EXPECT_EQ(RunStep(calc::rsv2014::Section4, Section4({{{14, "100"}}}, {{14, "100.0011"}})).size(), 1u);
  // The row record holds the last row, its absent columns 0.
  RunStep(calc::rsv2014::Section4, Section4({{{3, "1"}, {13, "10"}}, {{14, "100"}}}));
  // The first row filled columns 3 and 13 and the second did not. The zeros below show that the
  // record is cleared between rows; a figure left over would read 10, and a missing one -1.
  EXPECT_EQ(Value("р4", "14"), 100);
  EXPECT_EQ(Value("р4", "13"), 0);
  EXPECT_EQ(Value("р4", "3"), 0);
  // A year too large for a whole number is still a year after the report's.
  EXPECT_EQ(RunStep(calc::rsv2014::Section4, Section4({{{4, "100000000000000000000"}, {14, "1"}}}, {{14, "1"}})),
            Texts{"0:0  Строка 1 Раздел 4. В гр. 4 должен быть указан год меньше или равный году, за который "
                  "предоставлен РСВ; больше или равный 2010"});
  // A row without basis code adds under "р4sum_".
  RunStep(calc::rsv2014::Section4, Section4({{{13, "7"}}}));
  EXPECT_EQ(Value("р4sum_", "13"), 7);
  // Rows over two section elements: one numbering, the first element's total; the second's, neither
  // the sum of its element's rows nor of the section's, files the total's rule.
  Body two = Section4({{{14, "1"}}}, {{14, "3"}});
  // The paths start at row [1] again within the second element, yet the finding calls it row 2.
  // The total of 3 in the first element equals the section's 1 + 2, while 99 matches neither that
  // nor the 2 of its own element.
  for (const auto& cell : Section4({{{14, "2"}, {4, "2009"}}}, {{14, "99"}}, "Раздел4[2]/")) two.push_back(cell);
  EXPECT_EQ(RunStep(calc::rsv2014::Section4, two),
            (Texts{"0:0  Строка 2 Раздел 4. В гр. 4 должен быть указан год меньше или равный году, за который "
                   "предоставлен РСВ; больше или равный 2010",
                   "0:14 Значение строки \"Итого доначисленно\" раздела 4, графы 14 должно быть равно сумме графы 14 по "
                   "всем строкам данной таблицы, ожидаемое значение: 3, текущее значение: 99"}));
}

// --- Section 5 -----------------------------------------------------------------------------------

const std::string kS5 = "Раздел5СведенияОВыплатахВпользуОбучающихся2014/";

// A null total leaves the totals element out, and a null student gives a row without amounts.
Body Section5(const char* total, std::vector<const char*> students, const std::string& section = kS5) {
  Body b;
  if (total) b.emplace_back(section + "ИтогоВыплат/СуммаВсегоСначалаРасчетногоПериода", total);
  for (std::size_t i = 0; i < students.size(); ++i) {
    const std::string row = section + "СведенияОбОбучающемся[" + std::to_string(i + 1) + "]/";
    // A row without amounts still needs some content to exist in the document, so it gets its
    // number alone.
    if (students[i])
      b.emplace_back(row + "СуммыВыплатИвознаграждений/СуммаВсегоСначалаРасчетногоПериода", students[i]);
    else
      b.emplace_back(row + "НомерПП", std::to_string(i + 1));
  }
  if (b.empty()) b.emplace_back(section.substr(0, section.size() - 1), "");
  return b;
}

// The amounts are given as the finding prints them, with a decimal comma and no trailing zeros:
// "12000,01", "12000".
std::string Section5Total(const char* expected, const char* current) {
  return std::string(
             "0:3 Значение строки \"Итого выплат\" раздела 5, графы 5 должно быть равно сумме графы 5 по всем "
             "строкам данной таблицы, ожидаемое значение: ") +
         expected + ", текущее значение: " + current;
}

TEST_F(StepTest, Section5) {
  EXPECT_EQ(RunStep(calc::rsv2014::Section5, {}), Texts{});
  EXPECT_FALSE(ctx.ReportValues->Lookup("Р5ИТОГ"));
  // With no student rows the sum is a 0 that is printed, so any other total is reported against
  // it.
  EXPECT_EQ(RunStep(calc::rsv2014::Section5, Section5("12000", {})), Texts{Section5Total("0", "12000")});
  EXPECT_EQ(RunStep(calc::rsv2014::Section5, Section5("12000", {"5000.40", "6999.60"})), Texts{});
  // The rows add up to 12000. A total one kopeck off is reported, while 0.0005 and 0.001 off pass
  // in the two checks that follow.
  EXPECT_EQ(RunStep(calc::rsv2014::Section5, Section5("12000.01", {"5000.40", "6999.60"})),
            Texts{Section5Total("12000", "12000,01")});
  EXPECT_EQ(RunStep(calc::rsv2014::Section5, Section5("12000.0005", {"5000.40", "6999.60"})), Texts{});
  EXPECT_EQ(RunStep(calc::rsv2014::Section5, Section5("12000.001", {"5000.40", "6999.60"})), Texts{});
  EXPECT_EQ(RunStep(calc::rsv2014::Section5, Section5("100", {"100", nullptr})), Texts{}) << "a row without amounts";
  // Rows over two section elements: one numbering, all summed, the first element's total; the
  // second's, neither the sum of its element's rows nor of the section's, files the total's rule.
  Body two = Section5("30", {"10"});
  // The second element's rows sum to 20 and the whole section's to 10 - 20 + 40 = 30, which is
  // what the first element states. 999 is neither. The negative amount stands in the first row
  // here, which is row 2 of the section.
  for (const auto& cell : Section5("999", {"-20", "40"}, "Раздел5СведенияОВыплатахВпользуОбучающихся2014[2]/"))
    two.push_back(cell);
  const Texts found = RunStep(calc::rsv2014::Section5, two);
  // Fatal, because the entries are read by index below. The middle finding is covered by the count
  // alone.
  ASSERT_EQ(found.size(), 3u) << testing::PrintToString(found);  // negative, below its months, the total
  EXPECT_EQ(found[0], "0:3 Значение строки 2 Раздела 5 графы 3 не должно быть меньше нуля");
  EXPECT_EQ(found[2], Section5Total("30", "999"));
  // RunStep's strings carry no heading, so it is read from ctx, which holds this run's findings
  // until the next call of RunStep. The number in it runs on across the section elements.
  EXPECT_EQ(Findings(ctx)[0].heading, "Ошибка Раздел 5, №п/п: 2");
  // Every student row counts once in the sums.
  EXPECT_EQ(RunStep(calc::rsv2014::Section5, Section5("21", std::vector<const char*>(21, "1"))), Texts{});
  // The same 21 rows with a total of 22: a row counted twice or skipped would change the expected
  // value of 21.
  EXPECT_EQ(RunStep(calc::rsv2014::Section5, Section5("22", std::vector<const char*>(21, "1"))),
            Texts{Section5Total("21", "22")});
}

// The generator's package with reduced tariffs, earlier accruals and students passes.
TEST_F(Rsv2014Check, Sections3To5OfACleanPackage) {
  // Here the whole check runs on a generated package, not a single step, so sections 3 to 5 must
  // also agree with the sections and packs around them.
  Rsv2014Package p(2015);
  p.CalcPeriod("2015", "0").InitialPacks(4, 2).TariffCodes({"01", "06", "07", "12"}).EarlierAccruals().Students(5);
  const char* categories[] = {"НР", "ОДИТ", "ПНЭД", "АСБ"};
  // Packs and categories are paired by index, so the four packs asked for above must exist before
  // this loop.
  for (std::size_t k = 0; k < 4; ++k) p.Packs()[k].Categories({categories[k]});
  EXPECT_EQ(TextsOf(Check(p)), Texts{});
  // No findings alone would not show that the accruals were read. These sums, kept apart by basis
  // code, do.
  EXPECT_EQ(Value("р4sum_1", "13"), 30);
  EXPECT_EQ(Value("р4sum_2", "13"), 40);
  EXPECT_EQ(Value("120", "6"), 130);
}

}  // namespace
}  // namespace rovlak::test
