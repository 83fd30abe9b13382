// The 2012-2013 calculation check through the library's CheckFile3, on a folder holding only the
// calculation.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "platform/xml/xml.h"
#include "tests/calc/Rsv2012Report.h"
#include "tests/support/package_folder.h"
#include "tests/support/protocol_reader.h"
#include "tests/support/appfolder.h"

namespace rovlak::test {
namespace {

// A finding of the protocol with its position.
struct Placed {
  // All text, exactly as the protocol holds it; a place can therefore be empty, which a number
  // could not express.
  std::string section, line, column, text;
  // The usual values, so most expected findings list just the first four fields. The comparison
  // covers all six, and the space at the end of the heading counts.
  std::string level = "30", heading = "Ошибка ";
  bool operator==(const Placed&) const = default;
};
// GoogleTest finds this overload by its argument type and prints a mismatch as readable positions
// and texts instead of raw bytes.
void PrintTo(const Placed& p, std::ostream* os) {
  *os << p.section << " " << p.line << ":" << p.column << " " << p.level << " [" << p.heading << "] " << p.text;
}

// Both helpers write the tree under the one report name, run the library on it and decode the
// protocol. CheckPlaced gives exact positions but leaves out the package rules; Check returns the
// whole protocol for counting by section.
class Rsv2012EndToEnd : public ::testing::Test {
 protected:
  // The findings outside the package rules, which ask for the personal records the folder lacks.
  std::vector<Placed> CheckPlaced(const XmlTree& tree) {
    const std::string report = folder.Write(Rsv2012Report::kFileName, Rsv2012Report::FileBytes(tree));
    xml::Document d;
    // The protocol is in windows-1251 and is decoded before parsing. The expectation matters for
    // clean reports: an unparsed protocol would give an empty list, which looks the same as no
    // findings.
    EXPECT_TRUE(d.LoadXml(text::FromCp1251(ReadFile(app.CheckFile3(report, out.Path() + "/", "XML")))));
    // From here on `out` is this list and hides the fixture's output folder of the same name, so
    // the declaration has to stay below the CheckFile3 call that uses the folder.
    std::vector<Placed> out;
    for (const xml::Node& n : d.SelectNodes("//Протокол/Ошибка")) {
      // The order is that of the fields in Placed, with the protocol's Тип as the level and
      // Заголовок as the heading.
      Placed p{n.SelectSingleNode("Раздел").Text(), n.SelectSingleNode("Строка").Text(),
               n.SelectSingleNode("Графа").Text(), n.SelectSingleNode("Текст").Text(),
               n.SelectSingleNode("Тип").Text(),   n.SelectSingleNode("Заголовок").Text()};
      if (p.section != "ПАКЕТ") out.push_back(p);
    }
    return out;
  }

  Protocol Check(const XmlTree& tree) {
    const std::string report = folder.Write(Rsv2012Report::kFileName, Rsv2012Report::FileBytes(tree));
    const std::string path = app.CheckFile3(report, out.Path() + "/", "XML");
    // An empty path means that no protocol was written; this makes that a failure of its own,
    // before the file is read.
    EXPECT_FALSE(path.empty());
    return ReadProtocol(text::FromCp1251(ReadFile(path)));
  }
  static int InSection(const Protocol& p, const std::string& section) {
    int n = 0;
    for (const auto& f : p.findings) n += f.section == section ? 1 : 0;
    return n;
  }

  AppFolder app;
  // The protocols go here and not beside the report, so the checked folder keeps holding only the
  // calculation.
  TempDir out;
  PackageFolder folder;
};

// Several tariff codes, the reduced one with its section-3 subsection, and in 2013 the additional tariffs.
Rsv2012Report Several(int year) {
  // A new report already has one subsection, which stays at index 0. The three below are added
  // after it, so Row(0, ...) in the tests means that first one and not code 52.
  Rsv2012Report report(year);
  test::Rsv2012Subsection s52;
  s52.code = "52";
  // The amount since the start of the year, then the three months. The months may add up to less,
  // here 90000 of 200000, but not to more.
  s52.base240 = {200000, 20000, 30000, 40000};
  test::Rsv2012Subsection s06;
  // Code 06 demands a filled subsection 3.4, which everySection3 provides; one of the cases below
  // takes it away.
  s06.code = "06";
  s06.base241 = {0, 0, 0, 0};
  s06.persons = {2, 2, 2, 2};
  test::Rsv2012Subsection s03;
  s03.code = "03";
  s03.base240 = {100000, 10000, 20000, 30000};
  s03.persons = {2, 2, 2, 2};
  report.subsections.push_back(s52);
  report.subsections.push_back(s06);
  report.subsections.push_back(s03);
  report.tariff22.emplace();
  report.tariff23.emplace();
  report.everySection3 = true;
  report.section4 = true;
  report.students = 2;
  return report;
}

// The baseline for the OneFigureChanged tests: they expect exactly one finding after one change,
// which holds only while this report has none.
TEST_F(Rsv2012EndToEnd, CleanReportsPassSchemaFileLevelAndContent) {
  for (int year : {2013, 2012}) {
    SCOPED_TRACE(year);
    const Rsv2012Report report = Several(year);
    EXPECT_EQ(CheckPlaced(report.Build()), std::vector<Placed>{});
  }
}

TEST_F(Rsv2012EndToEnd, OneFigureChangedGivesItsSection2Finding) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because these lambdas capture nothing; the later tables
    // use std::function for those that do.
    void (*change)(const Rsv2012Report&, XmlTree&);
    Placed found;
  };
  // The differences are small on purpose. An exempt 100 turns the expected 600000 into 599900, and
  // in the tariff rules half a rouble (18000.5 beside 18000, 3600.5 beside 3600) is already
  // reported.
  const Case cases[] = {
      {"no subsection 3.4 for code 06",
       [](const Rsv2012Report& r, XmlTree& t) {
         t.Remove(r.Root() + "/Раздел3РасчетНаПравоПримененияПониженногоТарифа/Раздел3_4_ДляОрганизацийИТ");
       },
       {"РСВ1", "0", "0", "Если указан код тарифа 06, то должен быть заполнен раздел 3.4"}},
      {"an exempt amount outside the base",
       [](const Rsv2012Report& r, XmlTree& t) { t.Set(r.Row(0, "211") + "/" + Rsv2012Report::SumColumn(3), "100"); },
       {"РСВ1", "240", "3",
        "Значение показателя строки 240 графы 3 должно быть равно строка 201 плюс строка 203, минус строка 211, минус "
        "строка 213, минус строка 221, минус строка 223, минус строка 231, минус строка 233.(Указано в РСВ :600000, "
        "Расчитано: 599900)"}},
      {"funded part off by half a rouble",
       [](const Rsv2012Report& r, XmlTree& t) { t.Set(r.Row(0, "251") + "/" + Rsv2012Report::SumColumn(3), "18000.5"); },
       {"РСВ1", "251", "3",
        "Стр.251гр.3 должна быть равна стр.241гр.3*т2 (Указано в РСВ :18000,5, Расчитано: 18000), где т - тариф "
        "страховая часть для лиц 1966 года рождения и старше,\tт1- страховая часть для лиц 1967 года рождения и "
        "моложе,т2 - накопительная часть, т3 - применяемый свыше установленного предела величины базы"}},
      {"additional tariff off by half a rouble",
       [](const Rsv2012Report& r, XmlTree& t) {
         t.Set(r.AdditionalTariff(1) + "/НачисленоПоДопТарифу/РасчетСумм/" + Rsv2012Report::SumColumn(3), "3600.5");
       },
       {"РСВ1", "284", "3", "Стр.284гр.3= стр.283гр.3*тариф  (Указано в РСВ :3600,5, Расчитано: 3600)"}},
  };
  for (const Case& c : cases) {
    const Rsv2012Report report = Several(2013);
    XmlTree t = report.Build();
    c.change(report, t);
    // The whole list is compared, so the change must set off its own rule and no other.
    EXPECT_EQ(CheckPlaced(t), std::vector<Placed>{c.found}) << c.name;
  }
}

TEST_F(Rsv2012EndToEnd, OneFigureChangedGivesItsClosingFinding) {
  struct Case {
    const char* name;
    std::function<void(const Rsv2012Report&, XmlTree&)> change;
    Placed found;
  };
  // Adds to the figure Build wrote instead of setting a fixed one, so the lines of section 1 keep
  // their relation whatever amounts the report has.
  const auto plus = [](const Rsv2012Report& r, XmlTree& t, const char* line, const char* column, double by) {
    const std::string path = r.Section1(line) + "/" + column;
    t.Set(path, test::Amount(std::stod(t.Text(path)) + by));
  };
  const Case cases[] = {
      {"a period row of section 4 beside its total",
       [](const Rsv2012Report& r, XmlTree& t) {
         // The column's total stays 0, so the rows now add up to 0.5 against it.
         t.Set(r.Root() + "/Раздел4СуммыДоначисленныхСтраховыхВзносов/СуммаДоначисленныхВзносовЗаПериод[1]/"
                          "СуммаДоначисленныхСтраховыхВзносов/ОПСстраховаяЧастьПоДопТар1",
               "0.5");
       },
       {"РСВ1", "0", "8",
        "Значение строки \"Итого доначисленно\" раздела 4, графы 8 должно быть равно сумме графы 8 по всем строкам "
        "данной таблицы, ожидаемое значение: 0,5, текущее значение: 0"}},
      {"accruals of section 1 beside section 2",
       [&](const Rsv2012Report& r, XmlTree& t) {
         for (const char* line : {"110", "130", "140"}) plus(r, t, line, "ОПСстраховаяЧасть", 2);
       },
       {"РСВ1", "110", "3",
        "Значение показателя по графе 3 строки 110 должно быть равно сумме строк 250 и 252 графы 3 Раздела 2 по всем "
        "кодам тарифов(Указано в РСВ :386002, Расчитано: 386000)"}},
      {"a closing balance a kopeck off",
       [&](const Rsv2012Report& r, XmlTree& t) { plus(r, t, "150", "ОПСстраховаяЧастьПоДопТар1", 0.01); },
       {"РСВ1", "150", "5",
        "Значение показателя строки 150 графы 5 должно быть равно строка 130 графа 5 - строка 140 графа 5"}},
  };
  for (const Case& c : cases) {
    const Rsv2012Report report = Several(2013);
    XmlTree t = report.Build();
    c.change(report, t);
    EXPECT_EQ(CheckPlaced(t), std::vector<Placed>{c.found}) << c.name;
  }
}

TEST_F(Rsv2012EndToEnd, OneFigureChangedGivesItsSection3Finding) {
  const std::string s3 = "/Раздел3РасчетНаПравоПримененияПониженногоТарифа/";
  struct Case {
    const char* name;
    std::function<void(const Rsv2012Report&, XmlTree&)> change;
    Placed found;
  };
  const Case cases[] = {
      {"a certificate issued after its expiry",
       [&](const Rsv2012Report& r, XmlTree& t) {
         // The second worker's first certificate gets an issue date later than its expiry; the 2
         // in the expected heading is that worker's position.
         t.Set(r.Root() + s3 + "Раздел3_1_СведенияДляПримененияПониженногоТарифа/СведенияОработникеИнвалиде[2]/"
                               "СведенияИзСправки[1]/ДатаВыдачиСправки",
               "01.01.2031");
       },
       {"РСВ1", "0", "0", "Значение графы дата выдачи должно быть меньше значения в графе дата окончания действия ", "30",
        "Ошибка Раздел 3, №п/п: 2"}},
      {"a share of members below 80 %",
       [&](const Rsv2012Report& r, XmlTree& t) {
         // The count and the share are set to 79 together, so the share still fits the count and
         // only the 80 % floor is broken. That rule gives a warning, hence level 20 and the other
         // heading.
         t.Set(r.Root() + s3 + "Раздел3_2_ДляОбщественныхОрганизацийИнвалидов/ЧисленностьИнвалидов/КоличествоЗЛ_2месяц",
               "79");
         t.Set(r.Root() + s3 + "Раздел3_2_ДляОбщественныхОрганизацийИнвалидов/УдельныйВесЧисленности/УдельныйВес_2месяц",
               "79");
       },
       {"РСВ1", "323", "5", "Значение строки 323 графы 5 должно быть больше либо равно 80% (Указано в РСВ :79,00000)",
        "20", "Предупреждение "}},
      {"a mass-media share off its income",
       [&](const Rsv2012Report& r, XmlTree& t) {
         // The second row's income makes 40 % of the total, so a stated 38 is reported with both
         // figures.
         t.Set(r.Root() + s3 + "Раздел3_5_ДляОрганизацийСМИ/СведенияПоВидуДеятельности[2]/ДоляДохода", "38");
       },
       {"РСВ1", "0", "4",
        "Значение графы 4  должно быть равно графа 3/Итого*100 (Указано в РСВ :38,00000, Расчитано: 40,00000)", "30",
        "Ошибка  Раздел 3.5, №п/п: 2"}},
      {"an income share off its incomes",
       [&](const Rsv2012Report& r, XmlTree& t) {
         t.Set(r.Root() + s3 + "Раздел3_6_ДляОрганизацийПрименяющихУСН/СуммаДоходаПоСтатье58ИзНих/СуммаДохода", "700");
       },
       {"РСВ1", "363", "3",
        "Значение строки 363 графы 3 должно быть равно отношению строк 362 и 361 по данной графе, умноженному на 100  и "
        "не может быть больше 100%(Указано в РСВ :80,00000, Расчитано: 70,00000)"}},
  };
  for (const Case& c : cases) {
    const Rsv2012Report report = Several(2013);
    XmlTree t = report.Build();
    c.change(report, t);
    EXPECT_EQ(CheckPlaced(t), std::vector<Placed>{c.found}) << c.name;
  }
}

// Section 1 against section 2 within a rouble, on figures binary cannot hold: line 111 of the funded
// part against line 251 of the first month, 32 767.05 at 6 % of 546 117.50.
TEST_F(Rsv2012EndToEnd, Section1AgainstSection2WithinARouble) {
  Rsv2012Report report(2013);
  report.subsections[0].base241 = {646117.50, 546117.50, 50000, 50000};
  const std::string rule =
      "Значение показателя по графе 4 строки 111 должно быть равно сумме строк 251 графы 4 Раздела 2 по всем кодам "
      "тарифов(Указано в РСВ :";
  struct Case {
    const char* line111;
    const char* line114;
    std::vector<Placed> found;
  };
  const Case cases[] = {
      {"32767.05", "38767.05", {}},
      {"32768.05", "38768.05", {}},
      {"32766.05", "38766.05", {}},
      {"32768.06", "38768.06", {{"РСВ1", "111", "4", rule + "32768,06, Расчитано: 32767,05)"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line111);
    XmlTree t = report.Build();
    // The limits in the table are counted from this figure, so the case stops here if the report
    // no longer yields it.
    ASSERT_EQ(t.Text(report.Section1("111") + "/ОПСнакопительнаяЧасть"), "32767.05");
    t.Set(report.Section1("111") + "/ОПСнакопительнаяЧасть", c.line111);
    t.Set(report.Section1("114") + "/ОПСнакопительнаяЧасть", c.line114);
    EXPECT_EQ(CheckPlaced(t), c.found);
  }
}

// A figure beyond 64 bits that breaks only a facet of the schema is checked like any other: its
// rules file, the rules that round it round it in extended precision, and the package rules still
// run after the calculation; no level-40 entry ends the check.
TEST_F(Rsv2012EndToEnd, NoFigureIsTooLargeToCheck) {
  const Rsv2012Report report = Several(2013);
  const Protocol clean = Check(report.Build());
  // The package findings of an unchanged report. The same number after a huge figure shows that
  // the package rules were still reached.
  ASSERT_EQ(InSection(clean, "ПАКЕТ"), 3) << clean.Dump();
  struct Case {
    const char* name;
    std::string path;
    std::vector<Placed> content;
  };
  // 20 digits, above the largest signed 64-bit integer (about 9.22e18) and over the 17 digits the
  // schema allows for amounts.
  const std::string huge = "10000000000000000000";
  const Case cases[] = {
      {"line 203 of a month", report.Row(0, "203") + "/" + Rsv2012Report::SumColumn(4),
       {{"СТРУКТУРА", "", "", "Элемент 'СуммаПоследние1месяц': значение '" + huge +
                                  "' нарушает ограничение totalDigits для '17'.\n"},
        {"РСВ1", "203", "3",
         "Значение строки 203 графы \"Всего с начала расчетного периода\" (0) должно быть больше или равно сумме граф за "
         "1,2,3 месяцы (1E19) по данной строке."},
        {"РСВ1", "240", "4",
         "Значение показателя строки 240 графы 4 должно быть равно строка 201 плюс строка 203, минус строка 211, минус "
         "строка 213, минус строка 221, минус строка 223, минус строка 231, минус строка 233.(Указано в РСВ :100000, "
         "Расчитано: 1,00000000000001E19)"}}},
      {"the persons of line 285", report.AdditionalTariff(1) + "/КоличествоФЛПоКоторымСВначисленыПоДопТарифу/КоличествоЗЛ_Всего",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XmlTree t = report.Build();
    t.Set(c.path, huge);
    const Protocol p = Check(t);
    for (const auto& f : p.findings) EXPECT_NE(f.level, "40") << f.text;
    EXPECT_EQ(InSection(p, "ПАКЕТ"), 3) << p.Dump();
    // The same tree is checked a second time because the positions compared here come from
    // CheckPlaced.
    std::vector<Placed> content = CheckPlaced(t);
    // Only schema entries lose their position; the places of the РСВ1 findings are still compared.
    for (Placed& f : content)
      if (f.section == "СТРУКТУРА") f.line = f.column = "";  // the schema's place in the file
    EXPECT_EQ(content, c.content);
  }
}

TEST_F(Rsv2012EndToEnd, TelephoneRuleInSectionRsv1) {
  Rsv2012Report report(2013);
  XmlTree t = report.Build();
  // The plus sign gets past the schema, so it is the content check that reports it, in section
  // РСВ1.
  t.Set(report.Root() + "/Телефон", "+74951234567");
  const Protocol p = Check(t);
  EXPECT_EQ(InSection(p, "РСВ1"), 1) << p.Dump();
  EXPECT_EQ(p.Count("Элемент «Телефон»  должен состоять только  из арабских цифр"), 1) << p.Dump();
}

// Not every schema error stops the check: a figure with too many digits, as in
// NoFigureIsTooLargeToCheck, lets it go on, while this registration number does not.
TEST_F(Rsv2012EndToEnd, SchemaErrorStopsBeforeTheContentCheck) {
  Rsv2012Report report(2013);
  XmlTree t = report.Build();
  // The telephone that gives one РСВ1 finding in the test above serves as a probe: its absence
  // shows that the content check did not run.
  t.Set(report.Root() + "/Телефон", "+74951234567");
  t.Set(report.Root() + "/РегистрационныйНомерЗЮК[2]", "077-001-000001");
  const Protocol p = Check(t);
  EXPECT_EQ(InSection(p, "РСВ1"), 0) << p.Dump();
  // At least one, as the number of messages the schema gives for this value does not matter here.
  EXPECT_GE(InSection(p, "СТРУКТУРА"), 1) << p.Dump();
}

TEST_F(Rsv2012EndToEnd, ShortRootRsv2IsStillNotSupported) {
  // Written as raw text, since the report builder makes full calculations and this root has to be
  // the bare РСВ2 element.
  const std::string report =
      folder.Write(Rsv2012Report::kFileName,
                   text::ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<ФайлЗЮК><ИмяФайла>" +
                                  std::string(Rsv2012Report::kFileName) +
                                  "</ИмяФайла><ПачкаВходящихДокументов><РСВ2/></ПачкаВходящихДокументов></ФайлЗЮК>\r\n"));
  const Protocol p = ReadProtocol(text::FromCp1251(ReadFile(app.CheckFile3(report, out.Path() + "/", "XML"))));
  EXPECT_EQ(p.Count("Проверка содержимого документа данного типа не поддерживается программой"), 1) << p.Dump();
  // Has to stop the test on failure, because the next line reads the first finding.
  ASSERT_EQ(p.findings.size(), 1u) << p.Dump();
  EXPECT_EQ(p.findings[0].level, "40");
}

}  // namespace
}  // namespace rovlak::test
