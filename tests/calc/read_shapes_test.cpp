// Correct reports in the shapes the checks read: rows of a section spread over two of its elements,
// a section-2.4 subsection that keeps the basis code of the one before, an RV-3 that accrues nothing
// and so needs no base. Each is checked as users check it, through every file of its folder, by the
// library and by the program: it reads clean, or holds exactly the finding that its one fault asks
// for. A calculation that fails its schema leaves its packs unchecked, and says so once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "tests/calc/Rsv2012Report.h"
#include "tests/calc/Rsv2014Package.h"
#include "tests/calc/Rv3Report.h"
#include "tests/support/appfolder.h"
#include "tests/support/package_builder.h"
#include "tests/support/protocol_reader.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSection5 = "Раздел5СведенияОВыплатахВпользуОбучающихся2014";
constexpr const char* kSection4Row = "СуммаДоначисленныхВзносовЗаПериодНачинаяС2014";

// The texts of a protocol's findings, in its order.
std::vector<std::string> Texts(const Protocol& p) {
  std::vector<std::string> texts;
  for (const auto& f : p.findings) texts.push_back(f.text);
  return texts;
}

// The last element named `name` under `parent` moved into a new element `section` placed right
// after the element at `parent`: rows spread over two elements of their section.
void MoveLastInto(XmlElement& under, const std::string& parent, const std::string& name) {
  XmlElement& first = under.At(parent);
  const std::string last = name + "[" + std::to_string(first.Count(name)) + "]";
  const XmlElement row = first.At(last);
  first.Remove(last);
  const std::string section = parent.substr(parent.rfind('/') + 1);
  under.InsertAfter(parent, section).Children().push_back(row);
}

class ReadShapes : public ::testing::Test {
 protected:
  struct Outcome {
    std::string file;
    Protocol protocol;
    int exitCode = -1;  // of the program
    char digit = '-';   // of the program's protocol
  };

  std::string Folder() {
    const std::string folder = folders.File(std::to_string(++folders_));
    fs::create_directories(folder);
    return folder;
  }

  // Every file of the folder checked by the library and by the program: both protocols agree, and
  // each finding stands once in each exchange protocol.
  std::vector<Outcome> CheckEachFile(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file()) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    EXPECT_FALSE(files.empty());
    std::vector<Outcome> outcomes;
    for (const std::string& report : files) {
      SCOPED_TRACE(fs::path(report).filename().string());
      const CheckedBoth both = CheckBoth(app, report, library.File(""), program.File(std::to_string(++runs_)));
      EXPECT_EQ(both.wrong, "");
      outcomes.push_back({fs::path(report).filename().string(), both.protocol, both.exitCode, both.digit});
    }
    return outcomes;
  }

  // Every file of the folder gives exactly these findings: none, and exit code 0, or these, and 1.
  void ExpectEachFile(const std::string& folder, const std::vector<std::string>& texts) {
    for (const Outcome& o : CheckEachFile(folder)) {
      SCOPED_TRACE(o.file);
      EXPECT_EQ(Texts(o.protocol), texts) << o.protocol.Dump();
      EXPECT_EQ(o.exitCode, texts.empty() ? 0 : 1);
      EXPECT_EQ(o.digit, texts.empty() ? '1' : '3');
    }
  }

  AppFolder app;
  TempDir library, program, folders;
  int folders_ = 0, runs_ = 0;
};

// Section 5 of a 2015 or 2014 calculation whose two students stand in two section elements, the
// total in the first: read whole. The total a kopeck off, or a student's payment a kopeck off in the
// second element, gives the total finding, whose expected value is the sum over both; a total in
// the second element, which no rule reads, is reported unchecked.
TEST_F(ReadShapes, StudentsOverTwoElementsOfSection5) {
  const std::string kTotal = "Значение строки \"Итого выплат\" раздела 5, графы 5 должно быть равно сумме графы 5 по "
                             "всем строкам данной таблицы, ожидаемое значение: ";
  for (int format : {2015, 2014}) {
    struct Case {
      const char* what;
      const char* secondStudent;  // column 3 of the student in the second element
      const char* total;          // column 3 of the first element's total
      bool secondTotal;
      std::vector<std::string> texts;
    } const cases[] = {
        {"clean", "3000.00", "6000.00", false, {}},
        {"the total a kopeck off", "3000.00", "6000.01", false, {kTotal + "6000, текущее значение: 6000,01"}},
        {"a kopeck more in the second element", "3000.01", "6000.00", false,
         {kTotal + "6000,01, текущее значение: 6000"}},
        {"a total in the second element too", "3000.00", "6000.00", true,
         {"Строка «Итого выплат» раздела 5 не проверена: проверяется только итог, указанный в первом элементе "
          "раздела"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(format) + ": " + c.what);
      Rsv2014Package p(format);
      p.Students(2);
      const std::string section = p.Root() + "/" + kSection5;
      p.Change([&](XmlTree& t) {
        XmlElement& pack = t.At("ПачкаВходящихДокументов");
        const XmlElement total = pack.At(section + "/ИтогоВыплат");
        pack.Set(section + "/ИтогоВыплат/СуммаВсегоСначалаРасчетногоПериода", c.total);
        MoveLastInto(pack, section, "СведенияОбОбучающемся");
        XmlElement& second = pack.At(section + "[2]");
        second.Set("СведенияОбОбучающемся/СуммыВыплатИвознаграждений/СуммаВсегоСначалаРасчетногоПериода",
                   c.secondStudent);
        if (c.secondTotal) second.Children().insert(second.Children().begin(), total);
      });
      const std::string folder = Folder();
      p.WriteAll(folder);
      ExpectEachFile(folder, c.texts);
    }
  }
}

// Section 4 of a 2015 or 2014 calculation whose last row stands in a second section element, the
// total in the first: numbered on, summed whole. The row's medical insurance a kopeck off gives the
// total finding of that column, its expected value the sum over both elements.
TEST_F(ReadShapes, RowsOverTwoElementsOfSection4) {
  const std::string kTotal = "Значение строки \"Итого доначисленно\" раздела 4, графы 14 должно быть равно сумме графы "
                             "14 по всем строкам данной таблицы, ожидаемое значение: 110,01, текущее значение: 110";
  for (int format : {2015, 2014}) {
    for (const bool off : {false, true}) {
      SCOPED_TRACE(std::to_string(format) + (off ? ": a kopeck off" : ": clean"));
      Rsv2014Package p(format);
      // Rows of three kinds by turns: the fourth is of the first kind again, with 50.00 of medical
      // insurance, and the total's is 110.00.
      p.EarlierAccruals(4);
      const std::string section =
          p.Root() + "/" + (format == 2015 ? "Раздел4" : "Раздел4СуммыДоначисленныхСтраховыхВзносов2014");
      p.Change([&](XmlTree& t) {
        XmlElement& pack = t.At("ПачкаВходящихДокументов");
        ASSERT_EQ(pack.Text(section + "/ИтогоДоначисленоНачинаяС2014/СтраховыеВзносыОМС"), "110.00");
        MoveLastInto(pack, section, kSection4Row);
        ASSERT_EQ(pack.Text(section + "[2]/" + kSection4Row + "/СтраховыеВзносыОМС"), "50.00");
        if (off) pack.Set(section + "[2]/" + kSection4Row + "/СтраховыеВзносыОМС", "50.01");
      });
      const std::string folder = Folder();
      p.WriteAll(folder);
      ExpectEachFile(folder, off ? std::vector<std::string>{kTotal} : std::vector<std::string>{});
    }
  }
}

// The clean 2012 or 2013 package (the calculation, its packs and their inventory) with section 4
// and section 5 spread over two elements each: read whole. A kopeck more in the second element's
// row of section 4 gives the 2013 total finding; the 2012 format holds its total against nothing.
TEST_F(ReadShapes, Sections4And5OverTwoElementsIn2012And2013) {
  for (int year : {2013, 2012}) {
    for (const bool off : {false, true}) {
      SCOPED_TRACE(std::to_string(year) + (off ? ": a kopeck off" : ": clean"));
      const std::string folder = Folder();
      const std::string y = std::to_string(year);
      std::vector<Szv64PackBuilder> packs64;
      std::vector<Szv61PackBuilder> packs61;
      InventoryBuilder inventory;
      inventory.Period(y, "4").PackNumbers(5, 0);
      double monthly = 0;
      if (year == 2013) {
        packs64 = {Szv64PackBuilder().Period(y, "4").Persons(2).PackNumbers(3, 0),
                   Szv64PackBuilder().Period(y, "4").FirstPerson(2).Persons(1).PackNumbers(4, 0)};
        for (const auto& pk : packs64) inventory.List(pk), pk.WriteTo(folder);
        monthly = Monthly(packs64);
      } else {
        const std::array payments{Szv63PackBuilder().Period(y, "0").Persons(2).PackNumbers(1, 0),
                                  Szv63PackBuilder().Period(y, "0").FirstPerson(2).Persons(1).PackNumbers(2, 0)};
        packs61 = {Szv61PackBuilder().Period(y, "4").Persons(2).PackNumbers(3, 0),
                   Szv61PackBuilder().Period(y, "4").FirstPerson(2).Persons(1).PackNumbers(4, 0)};
        for (const auto& pk : payments) pk.WriteTo(folder);
        for (const auto& pk : packs61) inventory.List(pk), pk.WriteTo(folder);
        monthly = Monthly(payments);
      }
      inventory.WriteTo(folder);

      Rsv2012Report report(year);
      report.period = "12";
      report.subsections[0].base240 = {0, 0, 0, 0};
      report.subsections[0].base241 = {12 * monthly, monthly, monthly, monthly};
      report.subsections[0].persons = {3, 3, 3, 3};
      report.section4 = true;
      report.students = 2;
      XmlTree t = report.Build();
      const std::string name =
          CalculationBuilder(year == 2012 ? CalculationBuilder::k2012 : CalculationBuilder::k2013)
              .PackNumbers(9, 0)
              .FileName();
      const std::string root = report.Root();
      t.Set("ИмяФайла", name);
      t.Set(root + "/РегистрационныйНомерЗЮК", "002-001-000001");
      t.Set(root + "/ИНН", "7701234567");
      t.Set(root + "/КоличествоЗЛ", "3");
      const std::string section4 = root + "/Раздел4СуммыДоначисленныхСтраховыхВзносов";
      MoveLastInto(t, section4, "СуммаДоначисленныхВзносовЗаПериод");
      MoveLastInto(t, root + "/Раздел5СведенияОВыплатахВпользуОбучающихся", "СведенияОбОбучающемся");
      // The second row's medical insurance: 100.00 of the total's 300.00.
      const std::string medical =
          section4 + "[2]/СуммаДоначисленныхВзносовЗаПериод/СуммаДоначисленныхСтраховыхВзносов/СтраховыеВзносыОМС";
      ASSERT_EQ(t.Text(medical), "100");
      std::vector<std::string> texts;
      if (off) {
        t.Set(medical, "100.01");
        if (year == 2013)
          texts.push_back("Значение строки \"Итого доначисленно\" раздела 4, графы 10 должно быть равно сумме графы 10 "
                          "по всем строкам данной таблицы, ожидаемое значение: 300,01, текущее значение: 300");
      }
      WriteBytes(folder + "/" + name, Rsv2012Report::FileBytes(t));
      ExpectEachFile(folder, texts);
    }
  }
}

// A second subsection 2.4 of another class without its basis code keeps the code of the one
// before it, and its figures are totalled there: the package reads clean.
TEST_F(ReadShapes, ASection24SubsectionWithoutItsBasisCode) {
  for (int format : {2015, 2014}) {
    SCOPED_TRACE(format);
    Rsv2014Package p(format);
    p.InitialPacks(2, 2).AdditionalTariffs({"О4", "В3.1"});
    const std::string section2 = p.Section2();
    p.Change([&](XmlTree& t) {
      XmlElement& s2 = t.At("ПачкаВходящихДокументов").At(section2);
      // The first subsection (basis 1) holds a calculation per class: the second moves into a
      // subsection of its own, without a basis code.
      ASSERT_EQ(s2.Text("Раздел_2_4/КодОснованияРасчетаПоДопТарифу"), "1");
      ASSERT_EQ(s2.Count("Раздел_2_4/РасчетНачисленныхПоКодуСпецОценкиУТ"), 2u);
      MoveLastInto(s2, "Раздел_2_4", "РасчетНачисленныхПоКодуСпецОценкиУТ");
      ASSERT_FALSE(s2.Has("Раздел_2_4[2]/КодОснованияРасчетаПоДопТарифу"));
      ASSERT_EQ(s2.Text("Раздел_2_4[2]/РасчетНачисленныхПоКодуСпецОценкиУТ/КодСпециальнойОценкиУсловийТруда"),
                "В3.1");
    });
    const std::string folder = Folder();
    p.WriteAll(folder);
    ExpectEachFile(folder, {});
  }
}

// An RV-3 of either form whose section 1 holds an opening debt, paid in the period, and accrues
// nothing has no base to be checked against: it reads clean without its base section. An accrual
// without the base is reported unchecked, as before.
TEST_F(ReadShapes, AnRv3ThatAccruesNothingNeedsNoBase) {
  using rv3::Kind;
  for (const Kind kind : {Kind::FlightCrew, Kind::SocialSecurity}) {
    for (const bool accrues : {false, true}) {
      SCOPED_TRACE(std::string(kind == Kind::FlightCrew ? "flight crews" : "additional social security") +
                   (accrues ? ", accruing" : ""));
      rv3::Rv3Report r(kind);
      const char* const bases[] = {"200", "210", "220"};
      for (const char* line : bases)
        if (kind == Kind::SocialSecurity || std::string(line) == "200")
          for (const char* c : {".3", ".4", ".5", ".6"}) r.fig.Pin(std::string(line) + c, "0");
      if (kind == Kind::FlightCrew) r.fig.Pin("120", "0");
      r.fig.Pin("140", "1500");
      r.fig.Pin("141", "1500");
      if (accrues) r.fig.Pin("110", "700");
      r.Derive();
      using rsv2::kUnit;
      ASSERT_EQ(r.fig.Get("100"), 1500 * kUnit);
      ASSERT_EQ(r.fig.Get("130"), (accrues ? 2200 : 1500) * kUnit);
      ASSERT_EQ(r.fig.Get("150"), (accrues ? 700 : 0) * kUnit);
      r.baseSection = false;
      const std::string folder = Folder();
      WriteBytes(folder + "/" + rsv2::kFileName, text::ToCp1251(r.File()));
      ExpectEachFile(folder, accrues ? std::vector<std::string>{"Раздел 1 не проверен: в расчете отсутствует "
                                                                "расчет базы для начисления взносов"}
                                     : std::vector<std::string>{});
    }
  }
}

// A 2015 or 2014 calculation that fails its schema names no pack: its packs are said once to be
// unchecked, and none is reported as missing from its lists, whichever file of the folder is checked.
TEST_F(ReadShapes, PacksOfACalculationThatFailedItsSchema) {
  for (int format : {2015, 2014}) {
    SCOPED_TRACE(format);
    Rsv2014Package p(format);
    p.InitialPacks(2, 2);
    p.InsertAfter(p.Root() + "/КалендарныйГод", "Лишний", "1");
    const std::string folder = Folder();
    const std::string calc = fs::path(p.WriteAll(folder)).filename().string();
    const std::string once = "Остальные файлы пакета не проверены: расчет " + calc +
                             " не прошел проверку по схеме, и пачки его разделов 2.5.1 и 2.5.2 не определены";
    for (const Outcome& o : CheckEachFile(folder)) {
      SCOPED_TRACE(o.file);
      std::vector<std::string> others;
      for (const auto& f : o.protocol.findings)
        if (f.section != "СТРУКТУРА") others.push_back(f.text);
      EXPECT_EQ(o.protocol.Count("Элемент 'Лишний' не ожидается в этом месте."), 1) << o.protocol.Dump();
      EXPECT_EQ(others, std::vector<std::string>{once}) << o.protocol.Dump();
      EXPECT_EQ(o.exitCode, 1);
      EXPECT_EQ(o.digit, '3');
    }
  }
}

}  // namespace
}  // namespace rovlak::test
