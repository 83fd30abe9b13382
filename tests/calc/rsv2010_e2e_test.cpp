// The 2010-2011 calculation check through the library's CheckFile3: under the short root as the
// driver calls it after the schema, under the full-name root as the package check calls it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/text/text.h"
#include "tests/calc/Rsv2010Report.h"
#include "tests/support/package_folder.h"
#include "tests/support/protocol_reader.h"
#include "tests/support/appfolder.h"

namespace rovlak::test {
namespace {

class Rsv2010EndToEnd : public ::testing::Test {
 protected:
  Protocol Check(const XmlTree& tree) {
    PackageFolder folder;
    const std::string report = folder.Write(Rsv2010Report::kFileName, Rsv2010Report::FileBytes(tree));
    const std::string path = app.CheckFile3(report, out.Path() + "/", "XML");
    EXPECT_FALSE(path.empty());
    return ReadProtocol(text::FromCp1251(ReadFile(path)));
  }
  // The findings other than the package rules, which may ask for the personal records that a
  // folder holding only the calculation lacks.
  static std::vector<Protocol::Finding> Content(const Protocol& p) {
    std::vector<Protocol::Finding> out;
    for (const auto& f : p.findings)
      if (f.section != "ПАКЕТ") out.push_back(f);
    return out;
  }

  AppFolder app;
  TempDir out;
};

TEST_F(Rsv2010EndToEnd, CleanReportsOfBothRootsFileNothing) {
  for (bool shortRoot : {true, false})
    for (int year : {2010, 2011}) {
      SCOPED_TRACE(std::to_string(year) + (shortRoot ? " short" : " full"));
      Rsv2010Report report(year, shortRoot);
      const Protocol p = Check(report.Build());
      EXPECT_TRUE(Content(p).empty()) << p.Dump();
      EXPECT_EQ(p.docs.size(), shortRoot ? 0u : 1u) << p.Dump();
    }
}

TEST_F(Rsv2010EndToEnd, CleanReportsWithEverySectionFileNothing) {
  for (bool shortRoot : {true, false})
    for (int year : {2010, 2011}) {
      SCOPED_TRACE(std::to_string(year) + (shortRoot ? " short" : " full"));
      Rsv2010Report report(year, shortRoot);
      report.disabled = Bases2010{};
      if (year == 2010) report.envd = Bases2010{};
      report.disabledWorkers = 3;
      report.disabledOrg = DisabledOrg2010{};
      report.section5 = true;
      const Protocol p = Check(report.Build());
      EXPECT_TRUE(Content(p).empty()) << p.Dump();
    }
}

// The ЕНВД tables of a later year are a warning, and their figures are not held against the
// rates, under the short root as under the full-name one.
TEST_F(Rsv2010EndToEnd, EnvdTablesOf2011UnderTheShortRoot) {
  Rsv2010Report report(2011, true);
  report.envd = Bases2010{};
  XmlTree t = report.Build();
  // An accrual that the 2011 rates, none for these tables, would hold against their bases.
  t.Set(report.Section3Row("391") + "/" + Rsv2010Report::SumColumn(3), "100");
  t.Set(report.Section3Row("391") + "/" + Rsv2010Report::SumColumn(4), "100");
  const Protocol p = Check(t);
  int warnings = 0, section1 = 0;
  for (const auto& f : Content(p)) {
    EXPECT_EQ(f.section, "РСВ1");
    if (f.text.rfind("Разделы \"РасчетПоВыплатамРаботникамЕНВД\"", 0) == 0 && f.level == "10") ++warnings;
    // Only section 1 sees the accrual: lines 110 and 111 of column 3.
    else if (f.text.rfind("Значение показателя строки 11", 0) == 0) ++section1;
    else ADD_FAILURE() << f.text;
  }
  EXPECT_EQ(warnings, 1) << p.Dump();
  EXPECT_EQ(section1, 2) << p.Dump();
}

// One changed figure per family of rules: one finding in section РСВ1, with its text.
TEST_F(Rsv2010EndToEnd, OneChangedFigureOneFinding) {
  struct Case {
    const char* name;
    std::function<void(const Rsv2010Report&, XmlTree&)> change;
    const char* text;  // the finding's text begins so
  };
  const auto row = [](const char* line, int column, const char* value) {
    return [=](const Rsv2010Report& r, XmlTree& t) { t.Set(r.Row(0, line) + "/" + Rsv2010Report::SumColumn(column), value); };
  };
  const auto s1 = [](const char* line, int column, const char* value) {
    return [=](const Rsv2010Report& r, XmlTree& t) {
      t.Set(r.Section1(line) + "/" + Rsv2010Report::Section1Column(column), value);
    };
  };
  const Case cases[] = {
      {"average headcount", [](const Rsv2010Report& r, XmlTree& t) { t.Set(r.Root() + "/СреднесписочнаяЧисленность", "0"); },
       "Если хотя бы одна графа строки 110 больше нуля"},
      {"tariff code of the title",
       [](const Rsv2010Report& r, XmlTree& t) { t.Set(r.Root() + "/КодУстановленногоТарифа", "03"); },
       "При использовании одного тарифа в расчете"},
      {"row identity", row("230", 3, "150000.01"),
       "Значение показателя строки 230 графы 3 должно быть равно разности"},
      // Section 1 follows the accrual, so that only the rate rule files.
      {"rate of the period",
       [=](const Rsv2010Report& r, XmlTree& t) {
         row("242", 3, "3004")(r, t);
         for (const char* line : {"110", "130", "140"}) s1(line, 4, "3004")(r, t);
       },
       "Неправильный расчет по тарифу: Стр. 242 гр.3="},
      {"rate of the last month",
       [=](const Rsv2010Report& r, XmlTree& t) {
         row("243", 6, "167")(r, t);
         s1("113", 5, "167")(r, t);
         s1("114", 5, "497")(r, t);
       },
       "Неправильный расчет по тарифу: Стр. 243 гр.6 ="},
  };
  for (bool shortRoot : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (shortRoot ? " short" : " full"));
      Rsv2010Report report(2010, shortRoot);
      XmlTree t = report.Build();
      c.change(report, t);
      const Protocol p = Check(t);
      const auto found = Content(p);
      ASSERT_EQ(found.size(), 1u) << p.Dump();
      EXPECT_EQ(found[0].section, "РСВ1");
      EXPECT_EQ(found[0].text.rfind(c.text, 0), 0u) << found[0].text;
    }
}

// The same for the rules of sections 3 to 5 and of section 1 on a report with every section.
TEST_F(Rsv2010EndToEnd, OneChangedFigureOneFindingOfTheLaterSections) {
  struct Case {
    const char* name;
    std::string path;  // under the calculation's root
    const char* value;
    const char* text;  // the finding's text begins so
  };
  const Case cases[] = {
      {"identity of section 3",
       "РасчетСтраховыхВзносовПоПониженномуТарифу/РасчетПоВыплатамРаботникамИнвалидам/"
       "БазаДляНачисленияСтраховыхВзносовНаОМС/РасчетСумм/СуммаВсегоСначалаРасчетногоПериода",
       "150000.01", "Значение показателя строки 330 графы 3 должно быть равно разности"},
      {"total of the disabled workers",
       "ОснованияДляПримененияПониженногоТарифа/СведенияДляПримененияПониженногоТарифа/ИтогоВыплат/"
       "СуммаВсегоСначалаРасчетногоПериода",
       "150000.01", "Строка \"Итого выплат в графе 5 должна быть равна данным строки 300 графы 3"},
      {"share of disabled workers",
       "ОснованияДляПримененияПониженногоТарифа/РасчетСоответствияУсловийНаПравоПримененияПониженногоТарифа/"
       "ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов/УдельныйВесЧисленности/УдельныйВес_1месяц",
       "61", "Строка 426 графа 4 должна быть равна отношению граф 4 строк 425 и 424"},
      {"debt of 2009",
       "СведенияОзадолженностиПоСтраховымВзносамНаОПСпоСостояниюНа31.12.2009/"
       "ОстатокЗадолженностиНаКонецРасчетногоПериода/ОПСстраховаяЧасть",
       "800.26", "Строка 530 графа 3 должна быть равна разности граф 3 строк 510 и 520"},
      {"closing balance of section 1",
       "РасчетПоНачисленнымИуплаченнымСтраховымВзносам/ОстатокЗадолженностиНаКонецРасчетногоПериода/"
       "ОПСнакопительнаяЧасть",
       "0.01", "Значение показателя строки 150 графы 4 должно быть равно строка 130 графа 4 - строка 140 графа 4"},
  };
  for (bool shortRoot : {true, false})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (shortRoot ? " short" : " full"));
      Rsv2010Report report(2010, shortRoot);
      report.disabled = Bases2010{};
      report.disabledWorkers = 3;
      report.disabledOrg = DisabledOrg2010{};
      report.section5 = true;
      XmlTree t = report.Build();
      t.Set(report.Root() + "/" + c.path, c.value);
      const Protocol p = Check(t);
      const auto found = Content(p);
      ASSERT_EQ(found.size(), 1u) << p.Dump();
      EXPECT_EQ(found[0].section, "РСВ1");
      EXPECT_EQ(found[0].text.rfind(c.text, 0), 0u) << found[0].text;
    }
}

// A difference of exactly the tolerance files nothing, on figures that binary cannot hold: the
// period's accrual of line 241 within 3 of its bases' 146 409.67, line 300 within a rouble of lines
// 301 and 302 for two disabled workers' records, and the total of those records within a rouble of
// their rows. Each row counts the findings of its rule alone (a changed total also breaks the
// identities it takes part in).
TEST_F(Rsv2010EndToEnd, ADifferenceOfTheToleranceFilesNothing) {
  struct Case {
    const char* name;
    std::function<void(const Rsv2010Report&, XmlTree&)> change;
    const char* rule;  // the finding's text begins so
    int filed;
  };
  const auto accrual = [](const char* value) {
    return [=](const Rsv2010Report& r, XmlTree& t) {
      t.Set(r.Row(0, "241") + "/" + Rsv2010Report::SumColumn(3), value);
      for (const char* line : {"110", "130", "140"}) t.Set(r.Section1(line) + "/" + Rsv2010Report::Section1Column(3), value);
    };
  };
  const auto line300 = [](const char* value) {
    return [=](const Rsv2010Report& r, XmlTree& t) { t.Set(r.Section3Row("300") + "/" + Rsv2010Report::SumColumn(3), value); };
  };
  const auto rows = [](const char* total) {
    return [=](const Rsv2010Report& r, XmlTree& t) {
      t.Set(r.Worker(0) + "/" + Rsv2010Report::SumColumn(3), "78575.73");
      t.Set(r.Worker(1) + "/" + Rsv2010Report::SumColumn(3), "46683.98");
      t.Set(r.Grounds() + "/ИтогоВыплат/" + Rsv2010Report::SumColumn(3), total);
    };
  };
  const char* period = "Неправильный расчет по тарифу: Стр. 241 гр.3=";
  const char* i1 = "Значение показателя строки 300 графы 3 должно быть равно сумме 3 графы строк: 301 и 302";
  const char* w1 = "Значение строки \"Итого выплат\" раздела 4.1, графы 5 должно быть равно сумме графы 5";
  const Case cases[] = {
      {"the accrual as its bases give it", accrual("146409.67"), period, 0},
      {"three roubles over", accrual("146412.67"), period, 0},
      {"three roubles under", accrual("146406.67"), period, 0},
      {"a kopeck beyond", accrual("146412.68"), period, 1},
      {"line 300 a rouble over", line300("5074.21"), i1, 0},
      {"line 300 a rouble under", line300("5072.21"), i1, 0},
      {"line 300 a kopeck beyond", line300("5074.22"), i1, 1},
      {"the total a rouble over", rows("125260.71"), w1, 0},
      {"the total a rouble under", rows("125258.71"), w1, 0},
      {"the total a kopeck beyond", rows("125258.70"), w1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rsv2010Report report(2010, true);
    report.subsections[0].bases.older[0] = 600000;
    report.subsections[0].bases.younger[0] = 188640.50;
    report.disabled = Bases2010{{4452.40, 1000, 1000, 1000}, {620.81, 100, 100, 100}};
    report.disabledWorkers = 2;
    XmlTree t = report.Build();
    c.change(report, t);
    const Protocol p = Check(t);
    EXPECT_EQ(p.Count(c.rule), c.filed) << p.Dump();
  }
}

// A base of 1e23, beyond 64 bits, under either root: the rate rules compute in extended precision
// and file, and the check goes on to the debt of 2009 and section 1; no level-40 entry ends it.
TEST_F(Rsv2010EndToEnd, NoBaseIsTooLargeToCheck) {
  for (bool shortRoot : {true, false}) {
    SCOPED_TRACE(shortRoot ? "short" : "full");
    Rsv2010Report report(2010, shortRoot);
    report.section5 = true;
    XmlTree t = report.Build();
    t.Set(report.Row(0, "220") + "/" + Rsv2010Report::SumColumn(3), "100000000000000000000000");
    t.Set(report.Section5() + "/ОстатокЗадолженностиНаКонецРасчетногоПериода/ОПСстраховаяЧасть", "800.26");
    const Protocol p = Check(t);
    for (const auto& f : p.findings) EXPECT_NE(f.level, "40") << f.text;
    EXPECT_EQ(p.Count("Неправильный расчет по тарифу: Стр. 241 гр.3="), 1) << p.Dump();
    EXPECT_EQ(p.Count("Значение показателя строки 220 графы 3 должно быть равно разности"), 1) << p.Dump();
    EXPECT_EQ(p.Count("Строка 530 графа 3 должна быть равна разности граф 3 строк 510 и 520"), 1) << p.Dump();
  }
}

// What the check reads one of stands once, under either root: the schema refuses a second one where
// it stands, and the report is not content-checked. (The tables of disabled workers are read over
// all of them: see the next test.)
TEST_F(Rsv2010EndToEnd, WhatTheFormHasOnceStandsOnce) {
  for (bool shortRoot : {true, false}) {
    Rsv2010Report report(2010, shortRoot);
    report.disabled = Bases2010{};
    report.disabledWorkers = 2;
    report.disabledOrg = DisabledOrg2010{};
    report.section5 = true;
    const std::string section1 = report.Root() + "/РасчетПоНачисленнымИуплаченнымСтраховымВзносам";
    const std::string section4 = report.Root() + "/ОснованияДляПримененияПониженногоТарифа";
    for (const std::string& path : {section1, report.Section3(), section4, report.Section4(),
                                    report.Section4() + "/ДляОбщественныхОрганизацийИнвалидов", report.Section5()}) {
      const std::string element = path.substr(path.rfind('/') + 1);
      SCOPED_TRACE(element + (shortRoot ? " short" : " full"));
      XmlTree t = report.Build();
      const XmlElement copy = t.At(path);
      t.InsertAfter(path, element);
      t.At(path + "[2]") = copy;
      const Protocol p = Check(t);
      EXPECT_EQ(p.Count("Элемент '" + element + "' не ожидается в этом месте."), 1) << p.Dump();
      EXPECT_EQ(Content(p).size(), 1u) << p.Dump();
    }
  }
}

// The disabled workers spread over two tables of section 4, the total in the first: read in one
// sequence against that total, under either root. A total in the second table, which no rule reads,
// is reported unchecked.
TEST_F(Rsv2010EndToEnd, DisabledWorkersOverTwoTables) {
  for (bool shortRoot : {true, false}) {
    for (bool secondTotal : {false, true}) {
      SCOPED_TRACE(std::string(shortRoot ? "short" : "full") + (secondTotal ? ", a second total" : ""));
      Rsv2010Report report(2010, shortRoot);
      report.disabled = Bases2010{};
      report.disabledWorkers = 3;
      XmlTree t = report.Build();
      const std::string grounds = report.Grounds();
      XmlElement& first = t.At(grounds);
      const std::string last = "СведенияОработникеИнвалиде[3]";
      const XmlElement worker = first.At(last);
      const XmlElement total = first.At("ИтогоВыплат");
      first.Remove(last);
      XmlElement& second = t.InsertAfter(grounds, "СведенияДляПримененияПониженногоТарифа");
      second.Children().push_back(worker);
      if (secondTotal) second.Children().push_back(total);
      const Protocol p = Check(t);
      const std::vector<Protocol::Finding> found = Content(p);
      if (!secondTotal) {
        EXPECT_TRUE(found.empty()) << p.Dump();
      } else {
        ASSERT_EQ(found.size(), 1u) << p.Dump();
        EXPECT_EQ(found[0].text,
                  "Строка «Итого выплат» раздела 4.1 не проверена: проверяется только первая такая строка раздела");
        EXPECT_EQ(found[0].level, "40");
      }
    }
  }
}

}  // namespace
}  // namespace rovlak::test
