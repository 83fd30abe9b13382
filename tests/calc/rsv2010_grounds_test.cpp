// The 2010-2011 calculation check on the fixture builder's reports: the grounds of section 4, the
// debt of section 5 and the identities of section 1.
#include <string>
#include <vector>

#include "tests/calc/Rsv2010Fixture.h"

namespace rovlak::calc::rsv2010 {
namespace {

using test::Rsv2010Report;
using test::XmlTree;

constexpr const char* kCapital = "/ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов/";
constexpr const char* kPublic = "/ДляОбщественныхОрганизацийИнвалидов/";

class Rsv2010Grounds : public Rsv2010Test {
 protected:
  // The findings of the workers' table (line 0) in a column, W1 or W2 by the beginning of its text.
  std::vector<std::string> Table(int shownColumn, const std::string& start) const {
    std::vector<std::string> out;
    for (const std::string& text : Texts("РСВР4", 0, shownColumn))
      if (text.rfind(start, 0) == 0) out.push_back(text);
    return out;
  }
};

// The column counts as in sections 2 and 3, where 3 is the total since the start of the period.
// Findings of the workers' table show that same figure as column 5, so a value set here with 3 is
// looked up with 5.
void SetSums(XmlTree& t, const std::string& row, int column, const std::string& value) {
  t.Set(row + "/" + Rsv2010Report::SumColumn(column), value);
}

// The tolerance is 50 kopecks for each filled row. Three rows of 300, 300 and 400 add up to 1000
// and allow 1.50 either way: 1001.5 and 998.5 pass, 1001.51 files.
TEST_F(Rsv2010Grounds, WorkersAgainstTheirTotal) {
  const std::string w1 = "Значение строки \"Итого выплат\"";
  struct Case {
    const char* total;
    bool files;
  };
  for (const Case& c : {Case{"1001.5", false}, Case{"1001.51", true}, Case{"998.5", false}}) {
    SCOPED_TRACE(c.total);
    Rsv2010Report report = Full();
    report.disabledWorkers = 3;
    XmlTree t = report.Build();
    SetSums(t, report.Worker(0), 3, "300");
    SetSums(t, report.Worker(1), 3, "300");
    SetSums(t, report.Worker(2), 3, "400");
    SetSums(t, report.Grounds() + "/ИтогоВыплат", 3, c.total);
    Check(report, t);
    EXPECT_EQ(Table(5, w1).size(), c.files ? 1u : 0u);
    if (c.files) {
      // The whole text is compared, so the number format is fixed too: a decimal comma, and no
      // decimals for a whole figure.
      EXPECT_EQ(Table(5, w1)[0],
                "Значение строки \"Итого выплат\" раздела 4.1, графы 5 должно быть равно сумме графы 5 по всем строкам "
                "данной таблицы (допускается расхождение в 50коп на каждую заполненную строку), ожидаемое значение: "
                "1000, текущее значение: 1001,51");
    }
  }
}

TEST_F(Rsv2010Grounds, TotalAgainstLine300) {
  Rsv2010Report report = Full();
  XmlTree t = report.Build();
  Set3(t, report, "300", 3, "150000.002");
  Check(report, t);
  EXPECT_EQ(Texts("РСВР4", 0, 5),
            std::vector<std::string>{"Строка \"Итого выплат в графе 5 должна быть равна данным строки 300 графы 3, "
                                     "ожидаемое значение: 150000,002, текущее значение: 150000"});
  EXPECT_EQ(Count("РСВР4"), 1);
}

TEST_F(Rsv2010Grounds, RowsOfTheTableAndItsReader) {
  // No worker rows: no W1, no W2, while the total is still read, and reported unchecked.
  Rsv2010Report report = Full();
  XmlTree t = report.Build();
  // Removal runs from the last row to the first because the index is a position: with row 1 gone,
  // the old row 2 would be row 1 and the path with [2] would find nothing.
  for (int w = 2; w >= 1; --w)
    t.Remove(report.Grounds() + "/СведенияОработникеИнвалиде[" + std::to_string(w) + "]");
  // The negative total is a probe: the finding it causes in РСВР1 shows that the total is read
  // even with no worker to compare it with.
  SetSums(t, report.Grounds() + "/ИтогоВыплат", 4, "-1");
  Check(report, t);
  EXPECT_EQ(Texts("РСВР4", 0, 0), std::vector<std::string>{"Строка «Итого выплат» раздела 4.1 не проверена: в разделе "
                                                          "не указан ни один работник"});
  EXPECT_EQ(Count("РСВР4"), 1);
  EXPECT_EQ(Texts("РСВР1", 0, 4), std::vector<std::string>{"Значение строки р4ИТОГ графы 4 не должно быть меньше нуля"});
  // The sum under P without a column is the number of worker rows read: 0 here, 3 further down
  // when a second table adds one.
  EXPECT_EQ(Value("P", "SUM"), 0);

  // Negative amounts in worker rows are allowed; they add up as they are.
  t = report.Build();
  // -5 and 15005 add up to 15000, the total the builder wrote for column 4, so the report stays
  // clean only if the negative amount is added with its sign.
  SetSums(t, report.Worker(0), 4, "-5");
  SetSums(t, report.Worker(1), 4, "15005");
  Check(report, t);
  ExpectClean();
  EXPECT_EQ(Value("P", "4", "SUM"), 15000);

  // The rows of every table in one sequence, the first table's total: a worker of a second table
  // counts (one rouble more is within the tolerance of three rows); its total, which no rule reads,
  // is reported unchecked.
  t = report.Build();
  // The index [2] addresses a table after the builder's own. The two values set under it give that
  // table one worker with 1 rouble and a total of 7.
  const std::string second = report.Root() + "/ОснованияДляПримененияПониженногоТарифа/СведенияДляПримененияПониженногоТарифа[2]";
  SetSums(t, second + "/СведенияОработникеИнвалиде/СуммыВыплатИвознаграждений", 3, "1");
  SetSums(t, second + "/ИтогоВыплат", 3, "7");
  Check(report, t);
  // Exactly one finding in the whole report: the extra rouble is below the 1.50 that three rows
  // allow, and the 7 is compared with nothing.
  ASSERT_EQ(Findings().size(), 1u);
  EXPECT_EQ(Texts("РСВР4", 0, 0), std::vector<std::string>{"Строка «Итого выплат» раздела 4.1 не проверена: проверяется "
                                                            "только первая такая строка раздела"});
  EXPECT_EQ(Value("P", "SUM"), 3);
  // The rows exceed the total by exactly the added rouble. Had the total of the second table
  // replaced or joined the first one, this would fail.
  EXPECT_EQ(Value("P", "3", "SUM"), Value("р4ИТОГ", "3") + 1);
}

TEST_F(Rsv2010Grounds, AverageHeadcountOfOrganisationsOfDisabled) {
  struct Case {
    const char* titleCode;
    const char* line424;
    bool files;
  };
  const Case cases[] = {{"03", "10", false}, {"03", "11", true}, {"01", "11", false}, {"3", "11", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.titleCode) + " " + c.line424);
    Rsv2010Report report = Full();
    XmlTree t = report.Build();
    t.Set(report.Root() + "/КодУстановленногоТарифа", c.titleCode);
    t.Set(report.Section4() + kCapital + "СреднесписочнаяЧисленность/КоличествоЗЛ_Всего", c.line424);
    Check(report, t);
    const auto f = Texts("РСВР4", 424, 3);
    ASSERT_EQ(f.size(), c.files ? 1u : 0u);
    if (c.files) {
      // This text names the current value before the expected one, the reverse of the other texts
      // with figures in these tests.
      EXPECT_EQ(f[0],
                "Графа 3 строки 424 должна быть равна данным ячейки \"Среднесписочнаячисленность\" титульного листа, "
                "текущее значение: 11, ожидаемое значение: 10");
    }
  }
}

TEST_F(Rsv2010Grounds, SharesComparedAsPrintedFigures) {
  struct Case {
    const char* name;
    const char* block;
    const char* whole;  // headcount element of the denominator line
    // Headcount element of the numerator line, the disabled among those counted in `whole`.
    const char* part;
    const char* share;
    int line;
    const char* stated;
    std::string text;  // empty: no finding
  };
  const std::string o2 =
      "Строка 426 графа 4 должна быть равна отношению граф 4 строк 425 и 424 умноженному на 100, ожидаемое значение: "
      "33,33333,текущее значение: ";
  const Case cases[] = {
      {"share in five decimals", kCapital, "СреднесписочнаяЧисленность", "СреднесписочнаяЧисленностьИнвалидов",
       "УдельныйВесЧисленности", 426, "33.33333", ""},
      {"share of two decimals", kCapital, "СреднесписочнаяЧисленность", "СреднесписочнаяЧисленностьИнвалидов",
       "УдельныйВесЧисленности", 426, "33.33", o2 + "33,33"},
      {"share of six decimals", kCapital, "СреднесписочнаяЧисленность", "СреднесписочнаяЧисленностьИнвалидов",
       "УдельныйВесЧисленности", 426, "33.333333", o2 + "33,333333"},
      {"line 423 rounds the stated share", kPublic, "ЧисленностьЧленовОрганизации", "ЧисленностьИнвалидов",
       "УдельныйВесЧисленности", 423, "33.333333", ""},
      {"line 423 of two decimals", kPublic, "ЧисленностьЧленовОрганизации", "ЧисленностьИнвалидов",
       "УдельныйВесЧисленности", 423, "33.33",
       "Строка 423 графа 4 должна быть равна отношению граф 4 строк 422 и 421 умноженному на 100, ожидаемое значение: "
       "33,33333,текущее значение: 33,33"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rsv2010Report report = Full();
    XmlTree t = report.Build();
    const std::string block = report.Section4() + c.block;
    // The denominator and numerator are set in the same column as the share; the other columns
    // keep the builder's figures and are not looked at.
    t.Set(block + c.whole + "/" + Rsv2010Report::HeadcountColumn(4), "3");
    t.Set(block + c.part + "/" + Rsv2010Report::HeadcountColumn(4), "1");
    t.Set(block + c.share + "/" + Rsv2010Report::ShareColumn(4), c.stated);
    Check(report, t);
    EXPECT_EQ(Texts("РСВР4", c.line, 4), c.text.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.text});
  }
}

TEST_F(Rsv2010Grounds, ConditionsOfOrganisationsOfDisabled) {
  // A denominator of 0 skips its column, whatever the share says.
  Rsv2010Report report = Full();
  XmlTree t = report.Build();
  const std::string capital = report.Section4() + kCapital;
  t.Set(capital + "СреднесписочнаяЧисленность/" + Rsv2010Report::HeadcountColumn(6), "0");
  t.Set(capital + "УдельныйВесЧисленности/" + Rsv2010Report::ShareColumn(6), "99");
  t.Set(capital + "ФондОплатыТруда/РасчетСумм/" + Rsv2010Report::SumColumn(3), "0");
  t.Set(capital + "ФондОплатыТруда/РасчетСумм/" + Rsv2010Report::SumColumn(4), "0");
  t.Set(capital + "ФондОплатыТруда/РасчетСумм/" + Rsv2010Report::SumColumn(5), "0");
  t.Set(capital + "ФондОплатыТруда/РасчетСумм/" + Rsv2010Report::SumColumn(6), "0");
  // With the payroll at 0 there is nothing to divide by, so a share of 99 in column 3 goes
  // unreported, just as the share of column 6 does over a headcount of 0.
  t.Set(capital + "УдельныйВесЗарплатыИнвалидов/" + Rsv2010Report::ShareColumn(3), "99");
  Check(report, t);
  EXPECT_EQ(Count("РСВР4"), 0);

  // Block A before block B; only the first conditions node; the list under its other name.
  t = report.Build();
  t.Set(capital + "УдельныйВесЗарплатыИнвалидов/" + Rsv2010Report::ShareColumn(5), "61");
  t.Set(report.Section4() + kPublic + "УдельныйВесЧисленности/" + Rsv2010Report::ShareColumn(3), "81");
  // A wrong share in a second conditions node, in the same column as the one above. It must add
  // nothing to the two places expected below.
  t.Set(report.Section4() + "[2]" + kPublic + "УдельныйВесЧисленности/" + Rsv2010Report::ShareColumn(3), "1");
  // Both passes use the same tree, and the second renames its nodes for good, so the order false,
  // true matters: after the renaming, Section4() no longer leads to them.
  for (bool renamed : {false, true}) {
    // Both conditions nodes under the name of articles 57 and 58 (the second is the first left).
    if (renamed)
      for (int node = 0; node < 2; ++node)
        t.Rename(report.Section4(), "РасчетСоответствияУсловийНаПравоПримененияПониженногоТарифаПоСтатьям57и58");
    Check(report, t);
    std::vector<std::string> places;
    for (const Filed& f : Findings()) places.push_back(f.group + " " + std::to_string(f.line) + ":" + std::to_string(f.column));
    EXPECT_EQ(places, (std::vector<std::string>{"РСВР4 429:5", "РСВР4 423:3"})) << renamed;
  }
}

// --- Section 5 and section 1 ---

TEST_F(Rsv2010Grounds, DebtAsAt31December2009) {
  for (const char* end : {"800.25", "800.26"}) {
    SCOPED_TRACE(end);
    Rsv2010Report report = Full();
    XmlTree t = report.Build();
    t.Set(report.Section5() + "/ОстатокЗадолженностиНаКонецРасчетногоПериода/ОПСстраховаяЧасть", end);
    Check(report, t);
    EXPECT_EQ(Texts("РСВР5", 530, 3),
              std::string(end) == "800.25"
                  ? std::vector<std::string>{}
                  : std::vector<std::string>{"Строка 530 графа 3 должна быть равна разности граф 3 строк 510 и 520, "
                                             "ожидаемое значение: 800,25, текущее значение: 800,26"});
  }
}

// In a calculation for 2010 the opening balance has to be 0, so 0.01 files. The year is matched as
// text: a leading space or a decimal part makes it another year and the rule does not apply.
TEST_F(Rsv2010Grounds, OpeningDebtOf2010) {
  struct Case {
    const char* year;
    bool files;
  };
  for (const Case& c : {Case{"2010", true}, Case{"2011", false}, Case{" 2010", false}, Case{"2010.0", false}}) {
    SCOPED_TRACE(c.year);
    Rsv2010Report report;
    XmlTree t = report.Build();
    t.Set(report.Root() + "/КалендарныйГод", c.year);
    t.Set(report.Section1("100") + "/" + Rsv2010Report::Section1Column(5), "0.01");
    Check(report, t);
    std::vector<std::string> c1;
    // Keeps the texts of this rule only, so that another finding at the same line and column would
    // not disturb the comparison.
    for (const std::string& text : Texts("РСВР1", 100, 5))
      if (text.rfind("Строка 100", 0) == 0) c1.push_back(text);
    // The double space and the space at the end are part of the text and have to stay for the
    // comparison to hold.
    EXPECT_EQ(c1, c.files ? std::vector<std::string>{"Строка 100 графа 5 в  Расчете за 2010 год должна быть равна \"0\" "}
                          : std::vector<std::string>{});
  }
}

TEST_F(Rsv2010Grounds, Section1AgainstSections2And3) {
  for (const char* line111 : {"150", "150.002"}) {
    SCOPED_TRACE(line111);
    Rsv2010Report report;
    report.subsections.push_back(report.subsections.front());
    XmlTree t = report.Build();
    t.Set(report.Row(0, "241") + "/" + Rsv2010Report::SumColumn(4), "100");
    t.Set(report.Row(1, "241") + "/" + Rsv2010Report::SumColumn(4), "50");
    t.Set(report.Section1("111") + "/" + Rsv2010Report::Section1Column(3), line111);
    Check(report, t);
    EXPECT_EQ(Texts("РСВР1", 111, 3),
              std::string(line111) == "150"
                  ? std::vector<std::string>{}
                  : std::vector<std::string>{"Значение показателя строки 111 графы 3 должно быть равно сумме показателей: "
                                             "Раздел 2, строка 241, графа 4;Раздел 3, строка 341, графа 4; Раздел 3, "
                                             "строка 391, графа 4"});
  }
}

TEST_F(Rsv2010Grounds, IdentitiesInsideSection1) {
  struct Case {
    const char* line150;
    std::vector<std::string> texts;
  };
  const Case cases[] = {
      {"500.0005", {}},
      {"500.002",
       {"Значение показателя строки 150 графы 4 должно быть равно строка 130 графа 4 - строка 140 графа 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line150);
    Rsv2010Report report;
    XmlTree t = report.Build();
    const auto set = [&](const char* line, const char* value) {
      t.Set(report.Section1(line) + "/" + Rsv2010Report::Section1Column(4), value);
    };
    set("100", "-2000");
    set("130", "1000");
    set("140", "500");
    set("150", c.line150);
    Check(report, t);
    EXPECT_EQ(Texts("РСВР1", 150, 4), c.texts);
    EXPECT_TRUE(At("РСВР1", 130, 4).empty());  // 130 = -2000 + 3000 + 0
  }
  Rsv2010Report report;
  XmlTree t = report.Build();
  t.Set(report.Section1("114") + "/" + Rsv2010Report::Section1Column(6), "900.01");
  Check(report, t);
  EXPECT_EQ(Texts("РСВР1", 114, 6),
            std::vector<std::string>{"Значение показателя строки 114 графы 6 должно быть равно сумме 6 графы строк: 111, 112, 113"});
}

}  // namespace
}  // namespace rovlak::calc::rsv2010
