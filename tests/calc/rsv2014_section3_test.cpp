// The section-3 step of the 2014 calculation: the subsections of organisations of disabled persons
// (3.1, 3.2) and of mass media (3.4) beside the 2015 ones, on small calculations holding only what
// the case needs.
#include <array>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "calc/rsv2014/Run.h"
#include "rates/CalcRow.h"
#include "tests/calc/Rsv2014Check.h"

namespace rovlak::test {
namespace {

using Texts = std::vector<std::string>;
using Body = std::vector<std::pair<std::string, std::string>>;  // paths under the root, their texts
using Columns = std::array<const char*, 4>;                      // columns 3 to 6; null: not written

// Ends with a slash, and the test of the 2015 name relies on it when it cuts this prefix off a
// path.
const std::string kS3 = "Раздел3РасчетНаПравоПримененияПониженногоТарифа2014/";
// This name and k32 are relative to section 3 and have no slash at the end. k32 is also looked up
// from the section's own node in RunStep, so a path from the root would not be found there.
const std::string k31 = "Раздел3_1_ДляОбщественныхОрганизацийИнвалидов";
const std::string k32 = "Раздел3_2_ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов";
// Unlike k31 and k32, a full path below the calculation's root, ready for an element name to be
// appended.
const std::string k34 = kS3 + "Раздел3_4_ДляОрганизацийСМИ/";

// The position in each of these name lists decides the column: index 0 is column 3, index 3 is
// column 6. The values in a Columns follow the same order.
constexpr Columns kHeadcounts = {"КоличествоЗЛ_Всего", "КоличествоЗЛ_1месяц", "КоличествоЗЛ_2месяц",
                                 "КоличествоЗЛ_3месяц"};
constexpr Columns kShares = {"УдельныйВес_Всего", "УдельныйВес_1месяц", "УдельныйВес_2месяц", "УдельныйВес_3месяц"};
constexpr Columns kSums = {"СуммаВсегоСначалаРасчетногоПериода", "СуммаПоследние1месяц", "СуммаПоследние2месяц",
                           "СуммаПоследние3месяц"};

// Only the pointer is stored, so the text must outlive the Columns; the callers pass string
// literals.
Columns All(const char* v) { return {v, v, v, v}; }
// The columns with one of them changed (b = 3 to 6).
Columns With(Columns c, int b, const char* v) {
  // The index is not checked: b must lie between 3 and 6.
  c[static_cast<std::size_t>(b - 3)] = v;
  return c;
}

// A null value writes no element at all, which is not the same as an element holding 0.
void AddRow(Body& body, const std::string& row, const Columns& names, const Columns& values) {
  for (std::size_t i = 0; i < 4; ++i)
    if (values[i]) body.emplace_back(row + "/" + names[i], values[i]);
}

Body Section31(const Columns& members, const Columns& disabled, const Columns& share) {
  const std::string s = kS3 + k31 + "/";
  Body b;
  AddRow(b, s + "ЧисленностьЧленовОрганизации", kHeadcounts, members);
  AddRow(b, s + "ЧисленностьИнвалидов", kHeadcounts, disabled);
  AddRow(b, s + "УдельныйВесЧисленности", kShares, share);
  return b;
}
// 85 of 100 is 85 %, so the shares agree with the headcounts and lie above the floor of 80 %.
Body Clean31() { return Section31(All("100"), All("85"), All("85")); }

// A period's sums are at least those of its last three months.
struct Figures32 {
  // The defaults agree with each other and keep above the floors: 5 of 10 is 50 %, 90 of 300 and
  // 30 of 100 are both 30 %. The cases change single columns of a copy, and a change to one figure
  // has to bring its share along unless the ratio is what the case tests.
  Columns staff = All("10"), disabled = All("5"), share = All("50"), wages = {"300", "100", "100", "100"},
          disabledWages = {"90", "30", "30", "30"}, wageShare = All("30");
};
Body Section32(const Figures32& f) {
  const std::string s = kS3 + k32 + "/";
  Body b;
  AddRow(b, s + "СреднесписочнаяЧисленность", kHeadcounts, f.staff);
  AddRow(b, s + "СреднесписочнаяЧисленностьИнвалидов", kHeadcounts, f.disabled);
  AddRow(b, s + "УдельныйВесЧисленности", kShares, f.share);
  AddRow(b, s + "ФондОплатыТруда/РасчетСумм", kSums, f.wages);
  AddRow(b, s + "ЗарплатаИнвалидов/РасчетСумм", kSums, f.disabledWages);
  AddRow(b, s + "УдельныйВесЗарплатыИнвалидов", kShares, f.wageShare);
  return b;
}

// An activity row of 3.4: code, income and share, each left out when null.
struct Activity {
  const char* code;
  const char* income;
  const char* share;
};
// Rows and total are independent of each other: a total can stand without rows and rows without a
// total, and the cases use both.
Body Section34(std::vector<Activity> rows, const char* total) {
  Body b;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Rows are numbered from 1, as in XPath, while the vector counts from 0.
    const std::string row = k34 + "СведенияПоВидуДеятельности[" + std::to_string(i + 1) + "]/";
    if (rows[i].code) b.emplace_back(row + "КодПоОКВЭД", rows[i].code);
    if (rows[i].income) b.emplace_back(row + "ДоходыПоВидуЭД", rows[i].income);
    if (rows[i].share) b.emplace_back(row + "ДоляДоходовПоВидуЭД", rows[i].share);
  }
  if (total) b.emplace_back(k34 + "ИтогоПоВсемВидамДеятельности", total);
  return b;
}

// A second element of 3.4 with the row of 74.20 (income 400, share 40) and a total when given.
Body SecondElement34(const char* total) {
  // The index [2] presumes a first element of 3.4, so this body is appended to one made by
  // Section34, never used alone. With a first row of 92.20 holding 600 and 60, the two elements
  // together make up 1000 and 100 %.
  const std::string s = kS3 + "Раздел3_4_ДляОрганизацийСМИ[2]/";
  Body b = {{s + "СведенияПоВидуДеятельности/КодПоОКВЭД", "74.20"},
            {s + "СведенияПоВидуДеятельности/ДоходыПоВидуЭД", "400"},
            {s + "СведенияПоВидуДеятельности/ДоляДоходовПоВидуЭД", "40"}};
  if (total) b.emplace_back(s + "ИтогоПоВсемВидамДеятельности", total);
  return b;
}

// Keeps the order of both bodies, and RunStep sets the paths in that order, so the left operand's
// elements are written first.
Body operator+(Body a, const Body& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The defaults suit the clean figures. Tariffs 03 and 09 permit subsections 3.1, 3.2 and 3.4; the
// headcount of 10 equals the staff in Figures32. A case that lists only some values, such as
// {"01", "2015"}, keeps the defaults for the rest.
struct Report {
  const char* tariffs = "01,03,09";
  const char* year = "2014";
  double headcount = 10;  // of the title page
};

// Announced here because the fixture declares RunCases with a span of it. The body of RunCases
// needs the complete type and therefore follows at the end.
struct Case;

class Section3Test : public PackTest {
 protected:
  // Runs the section-3 step on a 2014-format calculation holding `body`, its title facts and line
  // 334 as the title step leaves them; returns its findings as "line:column text", with the
  // caption when it is not "ОШИБКА 30", the title when there is one and the group when it is not
  // the step's own.
  Texts RunStep(const Body& body, const Report& r = {}) {
    // Findings and package facts start empty for every run, so one test can run many cases without
    // seeing the findings of the case before.
    Recreate(ctx.ResultRegistry);
    Recreate(ctx.PackageFacts);
    XmlTree t("ФайлЗЮК");
    const std::string root = "ПачкаВходящихДокументов/" + std::string(Rsv2014Package::kRoot2014) + "/";
    // The year goes into the document here and into the package facts further down; both come from
    // the same Report, so they cannot disagree.
    t.Set(root + "КалендарныйГод", r.year);
    for (const auto& [path, text] : body) t.Set(root + path, text);
    // An EXPECT, since the fatal assertions of GoogleTest return without a value and cannot be
    // used in a function that returns Texts.
    EXPECT_TRUE(doc.LoadXml(t.Xml()));
    run = std::make_unique<calc::rsv2014::Run>(ctx, calc::rsv2014::Profile2014(), "/DATA/РАСЧЕТ.XML",
                                               NamedFile("/data/Расчет.xml"), doc);
    calc::rsv2014::SelectNodeSets(*run);
    const MultiArrayPtr facts = ctx.PackageFacts->Items("РСВ");
    facts->Items("ГОД")->SetAsString(r.year);
    facts->Items("КВАРТАЛ")->SetAsString("0");
    facts->Items("ТАРИФЫ")->SetAsString(r.tariffs);
    ctx.ReportValues->Items("ТИТУЛ")->Items("СрСпЧисл")->SetAsFloat(r.headcount);
    if (!run->section3.empty() && run->section3.front().SelectSingleNode(k32))
      ReadCalcRow(ctx, "", run->calc.FileName, "334", run->section3.front(), k32 + "/ФондОплатыТруда/РасчетСумм", true);
    calc::rsv2014::Section3(*run);
    Texts out;
    for (const Finding& f : Findings(ctx)) {
      std::string s = std::to_string(f.line) + ":" + std::to_string(f.column);
      if (f.caption != "ОШИБКА 30") s += " (" + f.caption + ")";
      // Drops the heading up to its first space. Without a space find gives npos, and npos + 1
      // wraps to 0, so the whole heading is kept and an empty one stays empty.
      const std::string title = f.heading.substr(f.heading.find(' ') + 1);
      if (!title.empty()) s += " [" + title + "]";
      // Put in front of the finished string, so a finding of another group reads "РСВР1 333:3
      // ...".
      if (f.group != "РСВР3") s = f.group + " " + s;
      out.push_back(s + " " + f.text);
    }
    return out;
  }
  void RunCases(std::span<const Case> cases);
  // Gives -1 when the line, the column or the sum is missing. A test that expects 0 therefore also
  // proves that the value was stored. Without a sum name the column's own value is read.
  double Value(const std::string& line, const std::string& column, const char* sum = nullptr) {
    MultiArrayPtr n = ctx.ReportValues->Lookup(line);
    n = n ? n->Lookup(column) : nullptr;
    if (n && sum) n = n->Lookup(sum);
    return n ? n->AsFloat() : -1;
  }

  xml::Document doc;
  std::unique_ptr<calc::rsv2014::Run> run;
};

// An empty report means the defaults of Report, and empty texts mean that the step must find
// nothing. The findings are compared in order.
struct Case {
  const char* what;
  Body body;
  Report report;
  Texts texts;
};

// --- The step and its family subsections ---------------------------------------------------------

const std::string k33 = kS3 + "Раздел3_3_ДляОрганизацийИТ/";
// Both periods hold the same consistent figures: 950 of 1000 is 95 %, with 10 employees.
Body Clean33() {
  Body b;
  for (const char* period : {"Предшествующему", "Текущему"}) {
    b.emplace_back(k33 + "СуммаДоходовПоНКвсего/СуммаДоходаПо" + period, "1000");
    b.emplace_back(k33 + "СуммаДоходовИТизНих/СуммаДоходаПо" + period, "950");
    b.emplace_back(k33 + "ДоляДоходовИТ/ДоляДоходаПо" + period, "95");
    b.emplace_back(k33 + "ЧисленностьРаботниковИТ/КоличествоЗЛпо" + period, "10");
  }
  return b;
}

TEST_F(Section3Test, TheStepAndItsFamilySubsections) {
  Body under2015;
  // Cutting at kS3.size() - 1 leaves the slash in place, so only the section's name changes. The
  // row of 3.4 has no total, which would be a finding under the 2014 name; the empty result shows
  // that the section was not read.
  for (const auto& [path, text] : Clean31() + Section34({{"74.20", "1", "1"}}, nullptr))
    under2015.emplace_back("Раздел3РасчетНаПравоПримененияПониженногоТарифа2015" + path.substr(kS3.size() - 1), text);
  const Case cases[] = {
      {"section 3 under the 2015 name", under2015, {}, {}},
      {"the 2015 format's subsections, as in 2015", Clean33(), {"06"}, {}},
      {"3.3 in a report of 2015: its presence rule has no year", Clean33(), {"06", "2015"}, {}},
      {"3.3 without its tariff",
       Clean33(),
       {"01,03,09", "2015"},
       {"0:0 Если заполнен раздел 3.3, то в расчете должен быть подраздел 2.1 раздела 2 с кодом тарифа 06"}},
  };
  RunCases(cases);
  // Run once more because the last case above was one of 3.3, and the lookups below must see the
  // values left by the 2015 name.
  RunStep(under2015);
  // Neither the sums of 3.4 nor the rows of 3.1 may exist, not even as 0.
  EXPECT_FALSE(ctx.ReportValues->Lookup("3.4"));
  EXPECT_FALSE(ctx.ReportValues->Lookup("321"));
}

// --- 3.1 and 3.2 ---------------------------------------------------------------------------------

const std::string kR4 =
    "331:3 Графа 3 строки 331 должна соответствовать данным ячейки «Среднесписочная численность» Титульного листа "
    "(при коде тарифа 03) при условии что стр.332 не равна «0»";

// The "(30)" is the finding's caption as RunStep prints it when it is not the usual one. The
// amount is passed as the text shows it, with a comma and five decimals.
std::string R2Of31(int b, const char* shown) {
  const std::string c = std::to_string(b);
  return "323:" + c + " (30) Если строка 321 графа " + c + " не равна нулю, то значение строки 323 графы " + c +
         " должно быть больше либо равно 80% (Указано в РСВ :" + shown + ")";
}

TEST_F(Section3Test, OrganisationsOfDisabledPersons) {
  // The share stays at 50 because 6 of 12 is 50 % too, so the title's headcount is the only thing
  // that can be wrong. A title of 12.5 brings the finding, one of 12 does not.
  Figures32 r4;  // 6 of 12 disabled
  r4.staff = With(r4.staff, 3, "12");
  r4.disabled = With(r4.disabled, 3, "6");
  // All six rows are 0 in that month, so the shares have nothing to disagree with. What remains
  // are the two demands that staff and wages be above 0.
  Figures32 month;  // column 5: a month without staff
  month.staff = With(month.staff, 5, "0");
  month.disabled = With(month.disabled, 5, "0");
  month.share = With(month.share, 5, "0");
  month.wages = With(month.wages, 5, "0");
  month.disabledWages = With(month.disabledWages, 5, "0");
  month.wageShare = With(month.wageShare, 5, "0");
  // 245 of 1000 is 24.5 %, a tie that goes to the even 24. The share written as 24 thus agrees
  // with the ratio and fails only the floor of 25.
  Figures32 evenWages;  // 24.5 rounds to 24
  evenWages.wages = With(evenWages.wages, 3, "1000");
  evenWages.disabledWages = With(evenWages.disabledWages, 3, "245");
  evenWages.wageShare = With(evenWages.wageShare, 3, "24");
  // 5 disabled of 10 staff remain in column 6, so the ratio of 50 contradicts the 0 written. The
  // floor is not applied to a share of 0, and one finding is expected.
  Figures32 noShare;
  noShare.share = With(noShare.share, 6, "0");
  // The written shares miss their ratios of 50 and 25 by 0.01, which the ratio rule accepts. The
  // month's 25 with 30 and 30 makes 85, still within the period's 90.
  Figures32 floors;  // 49.99 written is above the floor 49.99, 24.99 below 24.99
  floors.share = With(floors.share, 4, "49.99");
  floors.wageShare = With(floors.wageShare, 4, "24.99");
  floors.disabledWages = With(floors.disabledWages, 4, "25");
  // -1 of 100 gives a ratio of -1 against the 30 written. As 30 itself is above the floor, only
  // the ratio is reported.
  Figures32 negative;  // the disabled persons' wages may be negative
  negative.disabledWages = With(negative.disabledWages, 4, "-1");
  Figures32 tooMany;
  tooMany.disabled = With(tooMany.disabled, 3, "11");
  tooMany.share = With(tooMany.share, 3, "110");

  // Where a share changes, its headcounts mostly change with it, so that one rule speaks at a
  // time: 80 of 100 written as 79.99 fails the floor alone. In the 2015 case the 66 against 85 of
  // 100 is meant to fail both the ratio and the floor, after the finding on the abolished section.
  const Case cases[] = {
      {"clean 3.1 and 3.2", Clean31() + Section32({}), {}, {}},
      {"3.1 in a report of 2015: abolished, then its rules",
       Section31(All("100"), All("85"), With(All("85"), 4, "66")),
       {"01", "2015"},
       {"0:0 Раздел 3.1. не заполняется, т.к. тариф 03 отменен",
        "323:4 Значение строки 323 графы 4 должно быть равно отношению строк 322 и 321 по данной графе, умноженному на "
        "100% (Указано в РСВ :66,00000, Расчитано: 85,00000)",
        R2Of31(4, "66,00000")}},
      {"3.2 in a report of 2015 ends its text with a stop",
       Section32({}),
       {"01", "2015"},
       {"0:0 Раздел 3.2. не заполняется, т.к. тариф 03 отменен."}},
      {"3.1 and 3.2 without tariff 03",
       Clean31() + Section32({}),
       {"01,09"},
       {"0:0 Если заполнен раздел 3.1, то в расчете должен быть подраздел 2.1 раздела 2 с кодом тарифа 03",
        "0:0 Если заполнен раздел 3.2, то в расчете должен быть подраздел 2.1 раздела 2 с кодом тарифа 03"}},
      {"3.2 beside another tariff: no headcount rule", Section32(r4), {"01,03"}, {}},
      {"3.2 with tariff 03 alone: the title's headcount", Section32(r4), {"03", "2014", 12.5}, {kR4}},
      {"3.2 with tariff 03 alone and the title's headcount", Section32(r4), {"03", "2014", 12}, {}},
      {"3.1 share unrounded: 2 of 3 is 66.67",
       Section31(With(All("100"), 4, "3"), With(All("85"), 4, "2"), With(All("85"), 4, "66")),
       {},
       {R2Of31(4, "66,00000")}},
      {"3.1 share written 79.99 lies below the floor",
       Section31(All("100"), With(All("85"), 6, "80"), With(All("85"), 6, "79.99")),
       {},
       {R2Of31(6, "79,99000")}},
      {"3.1 disabled members above the members",
       Section31(All("100"), With(All("85"), 3, "101"), With(All("85"), 3, "100")),
       {},
       {"321:3 Значение строки 321 графы 3 должно быть больше либо равно значению строки 322 по данной графе. (Стр. "
        "321 :100, Стр. 322: 101)"}},
      {"3.2 a month without staff", Section32(month), {},
       {"0:5 Строка 331 графа 5 должна быть больше 0", "0:5 Строка 334 графа 5 должна быть больше 0"}},
      {"3.2 wage share 24.5 rounds to 24, below the floor", Section32(evenWages), {},
       {"336:3 (30) Значение строки 336 графы 3 должно быть больше либо равно 25% (Указано в РСВ :24,00000)"}},
      {"3.2 headcount share 0: the ratio, not the floor", Section32(noShare), {},
       {"333:6 Значение строки 333 графы 6 должно быть равно отношению строк 332 и 331 по данной графе, умноженному на "
        "100 (Указано в РСВ :0,00000, Расчитано: 50,00000)"}},
      {"3.2 shares written 49.99 and 24.99", Section32(floors), {},
       {"336:4 (30) Значение строки 336 графы 4 должно быть больше либо равно 25% (Указано в РСВ :24,99000)"}},
      {"3.2 negative wages of the disabled are read, their share then off", Section32(negative), {},
       {"336:4 Значение строки 336 графы 4 должно быть равно отношению строк 334 и 335 по данной графе, умноженному на "
        "100 (Указано в РСВ :30,00000, Расчитано: -1,00000)"}},
      {"3.2 disabled persons above the staff: the row's own finding first", Section32(tooMany), {},
       {"РСВР1 333:3 Значение строки 333 графы 3 не должно быть больше 100% ",
        "331:3 Значение строки 331 графы 3 должно быть больше либо равно значению строки 332 по данной графе. (Стр. "
        "331 :10, Стр. 332: 11)"}},
  };
  RunCases(cases);
  // The rows stand in ReportValues, 334 as the title step read it.
  RunStep(Clean31() + Section32({}));
  EXPECT_EQ(Value("322", "6"), 85);
  EXPECT_EQ(Value("334", "3"), 300);
  EXPECT_EQ(Value("336", "5"), 30);
}

// --- 3.4 -----------------------------------------------------------------------------------------

const std::string kLargest = "0:4 (30) [ Раздел 3.4] Доля дохода приходящаяся на ОКВЭДы 92.20 + 92.40, или 22.12 + "
                             "22.13 должна быть наибольшей  ";

TEST_F(Section3Test, MassMedia) {
  // 600 and 400 make up the total of 1000, and their shares 60 and 40 make up 100. The cases below
  // vary these figures.
  const Body clean = Section34({{"92.20", "600", "60"}, {"74.20", "400", "40"}}, "1000");
  // The media codes count in pairs and must be strictly larger than another activity: 300 + 200
  // for 92.20 and 92.40 only equals 500 and fails, while 300 + 300 for 22.12 and 22.13 beats 400.
  // Incomes may exceed the total by 0.001 but not by 0.002. A share is tested against income /
  // total * 100, so an income of 1000.02 gives 100.002 and is refused although 100 is written.
  const Case cases[] = {
      {"clean", clean, {}, {}},
      {"a total without rows: no rule reads it", Section34({}, "1000"), {},
       {"0:0 (Ошибка) Строка «Итого по всем видам деятельности» подраздела 3.4 не проверена: в подразделе не указан "
        "ни один вид деятельности"}},
      {"a total of 0 without rows holds nothing", Section34({}, "0"), {}, {}},
      {"without tariff 09",
       clean,
       {"01,03"},
       {"0:0 Если заполнен раздел 3.4, то в расчете должен быть подраздел 2.1 раздела 2 с кодом тарифа 09"}},
      {"a report of 2015: abolished, then the rules",
       Section34({{"92.20", "600", "60"}, {"74.20", "400", "41.5"}}, "1000"),
       {"01", "2015"},
       {"0:0 Раздел 3.4. не заполняется, т.к. тариф 09 отменен",
        "0:4 [ Раздел 3.4, №п/п: 2] Значение графы 4 должно быть равно графа 3/Итого*100 и не может быть больше "
        "100%(Указано в РСВ :41,50000, Расчитано: 40,00000)",
        "0:4 [ Раздел 3.4, Итог: ] Значение показателей в строке «Итого по всем видам деятельности» подраздела 3.4 по "
        "графе 4 сумма строк должны быть равна 100.(Сумма по строкам :101,50000)"}},
      {"rows without a total",
       Section34({{"92.20", "600", "60"}}, nullptr),
       {},
       {"0:0 Значение \"Итого по всем видам деятельности\" раздела 3.4 не может равнятся нулю, если заполнена хотя бы "
        "одна строка в данном разделе "}},
      {"92.20 + 92.40 as large as another", Section34({{"92.20", "300", "30"}, {"92.40", "200", "20"}, {"74.20", "500", "50"}}, "1000"),
       {}, {kLargest}},
      {"22.12 below another", Section34({{"22.12", "450", "45"}, {"74.20", "550", "55"}}, "1000"), {}, {kLargest}},
      {"22.12 + 22.13 above another", Section34({{"22.12", "300", "30"}, {"22.13", "300", "30"}, {"74.20", "400", "40"}}, "1000"),
       {}, {}},
      {"one row of 92.20", Section34({{"92.20", "1000", "100"}}, "1000"), {}, {}},
      {"shares summing to 99.99",
       Section34({{"92.20", "600", "60"}, {"74.20", "400", "39.99"}}, "1000"),
       {},
       {"0:4 [ Раздел 3.4, Итог: ] Значение показателей в строке «Итого по всем видам деятельности» подраздела 3.4 по "
        "графе 4 сумма строк должны быть равна 100.(Сумма по строкам :99,99000)"}},
      {"incomes 0.002 above the total",
       Section34({{"92.20", "600.002", "60"}, {"74.20", "400", "40"}}, "1000"),
       {},
       {"0:3 [ Раздел 3.4, Итог: ] Значение показателей в строке «Итого по всем видам деятельности» подраздела 3.4 по "
        "графе 3 должно быть равно сумме строк раздела по графе 3(Сумма по строкам :1000,00200, Итог: 1000,00000)"}},
      {"incomes 0.001 above the total pass", Section34({{"92.20", "600.001", "60"}, {"74.20", "400", "40"}}, "1000"), {}, {}},
      {"a share above 100",
       Section34({{"92.20", "1000.02", "100"}, {"74.20", "-0.02", "0"}}, "1000"),
       {},
       {"0:4 [ Раздел 3.4, №п/п: 1] Значение графы 4 должно быть равно графа 3/Итого*100 и не может быть больше "
        "100%(Указано в РСВ :100,00000, Расчитано: 100,00200)"}},
      {"only other activities, no shares",
       Section34({{"74.20", "600", "0"}, {"74.40", "400", nullptr}}, "1000"),
       {},
       {"0:4 [ Раздел 3.4, №п/п: 1] Значение графы 4 должно быть равно графа 3/Итого*100 и не может быть больше "
        "100%(Указано в РСВ :0,00000, Расчитано: 60,00000)",
        "0:4 [ Раздел 3.4, №п/п: 2] Значение графы 4 должно быть равно графа 3/Итого*100 и не может быть больше "
        "100%(Указано в РСВ :0,00000, Расчитано: 40,00000)",
        "0:4 [ Раздел 3.4, Итог: ] Значение показателей в строке «Итого по всем видам деятельности» подраздела 3.4 по "
        "графе 4 сумма строк должны быть равна 100.(Сумма по строкам :0,00000)",
        kLargest}},
      {"codes compared as written", Section34({{"92.2", "600", "60"}, {"74.20", "400", "40"}}, "1000"), {}, {kLargest}},
      // The rows of every element of 3.4 are read, the total is the first one found.
      {"rows over two elements", Section34({{"92.20", "600", "60"}}, "1000") + SecondElement34(nullptr), {}, {}},
      {"a total in the second element too", Section34({{"92.20", "600", "60"}}, "1000") + SecondElement34("400"),
       {},
       {"0:0 (Ошибка) Строка «Итого по всем видам деятельности» подраздела 3.4 не проверена: проверяется только "
        "первая такая строка подраздела"}},
  };
  RunCases(cases);

  // The sums are reset whenever the section is there, and add only the elements present.
  RunStep(Section34({}, "1000"));
  // A total without rows leaves both sums at 0; Value would give -1 if they had not been set.
  EXPECT_EQ(Value("3.4", "3", "sum"), 0);
  EXPECT_EQ(Value("3.4", "4", "sum"), 0);
  // The first row lacks its share and the second its income, so each sum gets a contribution from
  // one row only.
  RunStep(Section34({{"92.20", "600", nullptr}, {"74.20", nullptr, "40"}}, "1000"));
  EXPECT_EQ(Value("3.4", "3", "sum"), 600);
  EXPECT_EQ(Value("3.4", "4", "sum"), 40);
  // Section 3 is present but holds no 3.4, and the sum is still set to 0.
  RunStep(Clean33(), {"06"});
  EXPECT_EQ(Value("3.4", "3", "sum"), 0);
}

// The trace names the case in the output, and EXPECT_EQ lets the remaining cases run after a
// failure.
void Section3Test::RunCases(std::span<const Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunStep(c.body, c.report), c.texts);
  }
}

}  // namespace
}  // namespace rovlak::test
