// Correct reports in the shapes the checks read: rows of a section spread over two of its elements,
// a section-2.4 subsection that keeps the basis code of the one before, an RV-3 that accrues nothing
// and so needs no base. Each is checked as users check it, through every file of its folder, by the
// library and by the program: it reads clean, or holds exactly the finding that its one fault asks
// for. A calculation that fails its schema leaves its packs unchecked, and says so once.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/format/format.h"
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

  // The folder of a 2015 or 2014 package of two initial packs of two persons each, whose list 2.5.1
  // `edit` changes, given the calculation's pack element, the list's first element and its path.
  std::string WithList251(int format,
                          const std::function<void(XmlElement& pack, XmlElement& first, const std::string& list)>& edit) {
    Rsv2014Package p(format);
    p.InitialPacks(2, 2);
    const std::string list = p.List251();
    p.Change([&](XmlTree& t) {
      XmlElement& pack = t.At("ПачкаВходящихДокументов");
      edit(pack, pack.At(list), list);
    });
    const std::string folder = Folder();
    p.WriteAll(folder);
    return folder;
  }

  AppFolder app;
  TempDir library, program, folders;
  int folders_ = 0, runs_ = 0;
};

// Section 5 of a 2015 or 2014 calculation whose two students stand in two section elements, the
// total in the first: read whole. The total a kopeck off, or a student's payment a kopeck off in the
// second element, gives the total finding, whose expected value is the sum over both. A total in
// the second element too stands as the subtotal of its element or as the grand total, the whole row
// one or the other; a subtotal a kopeck off, or one whose first month is the grand total's, gives the
// total finding of that column with the subtotal's figure expected, and one of zeros the findings of
// every column with the grand total's figures. The total only in the second element is read there.
// A first total without its first column gives that column's finding alone. A first element's total
// of its own student, or of zeros where it holds none, stands beside the whole in the second.
TEST_F(ReadShapes, StudentsOverTwoElementsOfSection5) {
  const auto total = [](int column, const std::string& figures) {
    const std::string c = std::to_string(column);
    return "Значение строки \"Итого выплат\" раздела 5, графы " + c + " должно быть равно сумме графы " + c +
           " по всем строкам данной таблицы, ожидаемое значение: " + figures;
  };
  const std::string kTotal = total(5, ""), kTotal6 = total(6, "");
  enum class Second {
    None, Subtotal, GrandTotal, SubtotalOff, Mixed, Zeros, MovedTotal, FirstWithoutColumn5,
    FirstSubtotal,  // the first element's total its own student's, the whole in the second
    FirstZeros      // the first element without students, its total zeros, the whole in the second
  };
  for (int format : {2015, 2014}) {
    struct Case {
      const char* what;
      const char* secondStudent;  // column 3 of the student in the second element
      const char* total;          // column 3 of the first element's total
      Second secondTotal;
      std::vector<std::string> texts;
    } const cases[] = {
        {"clean", "3000.00", "6000.00", Second::None, {}},
        {"the total a kopeck off", "3000.00", "6000.01", Second::None, {kTotal + "6000, текущее значение: 6000,01"}},
        {"a kopeck more in the second element", "3000.01", "6000.00", Second::None,
         {kTotal + "6000,01, текущее значение: 6000"}},
        {"a subtotal in the second element", "3000.00", "6000.00", Second::Subtotal, {}},
        {"a grand total in the second element", "3000.00", "6000.00", Second::GrandTotal, {}},
        {"a subtotal a kopeck off", "3000.00", "6000.00", Second::SubtotalOff,
         {kTotal + "3000, текущее значение: 3000,01"}},
        {"a subtotal with the grand total's first month", "3000.00", "6000.00", Second::Mixed,
         {kTotal6 + "1000, текущее значение: 2000"}},
        {"a subtotal of zeros", "3000.00", "6000.00", Second::Zeros,
         {total(5, "6000, текущее значение: 0"), total(6, "2000, текущее значение: 0"),
          total(7, "2000, текущее значение: 0"), total(8, "2000, текущее значение: 0")}},
        {"the total only in the second element", "3000.00", "6000.00", Second::MovedTotal, {}},
        {"the total only in the second element, a kopeck off", "3000.00", "6000.01", Second::MovedTotal,
         {kTotal + "6000, текущее значение: 6000,01"}},
        {"a first total without column 5", "3000.00", "6000.00", Second::FirstWithoutColumn5,
         {kTotal + "6000, текущее значение: 0"}},
        {"the first element's own total, the whole in the second", "3000.00", "6000.00", Second::FirstSubtotal, {}},
        {"zeros in a first element without students, the whole in the second", "3000.00", "6000.00",
         Second::FirstZeros, {}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(format) + ": " + c.what);
      Rsv2014Package p(format);
      p.Students(2);
      const std::string section = p.Root() + "/" + kSection5;
      p.Change([&](XmlTree& t) {
        XmlElement& pack = t.At("ПачкаВходящихДокументов");
        pack.Set(section + "/ИтогоВыплат/СуммаВсегоСначалаРасчетногоПериода", c.total);
        const XmlElement grand = pack.At(section + "/ИтогоВыплат");
        MoveLastInto(pack, section, "СведенияОбОбучающемся");
        XmlElement& second = pack.At(section + "[2]");
        second.Set("СведенияОбОбучающемся/СуммыВыплатИвознаграждений/СуммаВсегоСначалаРасчетногоПериода",
                   c.secondStudent);
        // The subtotal: the figures of the element's one student.
        XmlElement subtotal("ИтогоВыплат");
        subtotal.Children() = second.At("СведенияОбОбучающемся/СуммыВыплатИвознаграждений").Children();
        if (c.secondTotal == Second::SubtotalOff) subtotal.Set("СуммаВсегоСначалаРасчетногоПериода", "3000.01");
        if (c.secondTotal == Second::Mixed) subtotal.Set("СуммаПоследние1месяц", grand.Text("СуммаПоследние1месяц"));
        if (c.secondTotal == Second::Zeros)
          for (XmlElement& column : subtotal.Children()) column.SetText("0.00");
        if (c.secondTotal == Second::FirstWithoutColumn5)
          pack.Remove(section + "/ИтогоВыплат/СуммаВсегоСначалаРасчетногоПериода");
        if (c.secondTotal == Second::MovedTotal) pack.Remove(section + "/ИтогоВыплат");
        if (c.secondTotal == Second::FirstZeros) {
          const XmlElement student = pack.At(section + "/СведенияОбОбучающемся");
          pack.Remove(section + "/СведенияОбОбучающемся");
          second.Children().insert(second.Children().begin(), student);
        }
        if (c.secondTotal == Second::FirstSubtotal || c.secondTotal == Second::FirstZeros)
          for (const XmlElement& column : grand.Children())
            pack.Set(section + "/ИтогоВыплат/" + column.Name(),
                     c.secondTotal == Second::FirstZeros
                         ? "0.00"
                         : pack.Text(section + "/СведенияОбОбучающемся/СуммыВыплатИвознаграждений/" + column.Name()));
        const bool grandSecond = c.secondTotal == Second::GrandTotal || c.secondTotal == Second::MovedTotal ||
                                 c.secondTotal == Second::FirstSubtotal || c.secondTotal == Second::FirstZeros;
        if (c.secondTotal != Second::None && c.secondTotal != Second::FirstWithoutColumn5)
          second.Children().insert(second.Children().begin(), grandSecond ? grand : subtotal);
      });
      const std::string folder = Folder();
      p.WriteAll(folder);
      ExpectEachFile(folder, c.texts);
    }
  }
}

// Section 4 of a 2015 or 2014 calculation whose last row stands in a second section element, the
// total in the first: numbered on, summed whole. The row's medical insurance a kopeck off gives the
// total finding of that column, its expected value the sum over both elements. A total after the
// row of the second element stands as its subtotal or as the grand total, the whole row one or the
// other; a subtotal a kopeck off, or one with the grand total's medical insurance, gives the total
// finding of that column with the subtotal's figure expected, and one of zeros the findings of the
// columns its row fills. The total only in the second element is read there. A first element's total
// of its own rows, or of zeros where it holds none, stands beside the whole in the second, which is
// the one held to every row.
TEST_F(ReadShapes, RowsOverTwoElementsOfSection4) {
  const auto total = [](int column, const std::string& figures) {
    const std::string c = std::to_string(column);
    return "Значение строки \"Итого доначисленно\" раздела 4, графы " + c + " должно быть равно сумме графы " + c +
           " по всем строкам данной таблицы, ожидаемое значение: " + figures;
  };
  const std::string kTotal = total(14, "");
  enum class Second {
    None, Subtotal, GrandTotal, SubtotalOff, Mixed, Zeros, MovedTotal,
    FirstSubtotal,  // the first element's total its own rows', the whole in the second
    FirstZeros      // the first element without rows, its total zeros, the whole in the second
  };
  struct Case {
    const char* what;
    bool rowOff;
    Second secondTotal;
    std::vector<std::string> texts;
  } const cases[] = {
      {"clean", false, Second::None, {}},
      {"a kopeck off", true, Second::None, {kTotal + "110,01, текущее значение: 110"}},
      {"a subtotal in the second element", false, Second::Subtotal, {}},
      {"a grand total in the second element", false, Second::GrandTotal, {}},
      {"a subtotal a kopeck off", false, Second::SubtotalOff, {kTotal + "50, текущее значение: 50,01"}},
      {"a subtotal with the grand total's medical insurance", false, Second::Mixed,
       {kTotal + "50, текущее значение: 110"}},
      {"a subtotal of zeros", false, Second::Zeros,
       {total(11, "100, текущее значение: 0"), total(14, "50, текущее значение: 0")}},
      {"the total only in the second element", false, Second::MovedTotal, {}},
      {"the total only in the second element, a kopeck off in its row", true, Second::MovedTotal,
       {kTotal + "110,01, текущее значение: 110"}},
      {"the first element's own total, the whole in the second", false, Second::FirstSubtotal, {}},
      {"the first element's own total, the whole in the second, a kopeck off in its row", true,
       Second::FirstSubtotal, {kTotal + "110,01, текущее значение: 110"}},
      {"zeros in a first element without rows, the whole in the second", false, Second::FirstZeros, {}},
  };
  for (int format : {2015, 2014}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(format) + ": " + c.what);
      Rsv2014Package p(format);
      // Rows of three kinds by turns: the fourth is of the first kind again, with 50.00 of medical
      // insurance, and the total's is 110.00.
      p.EarlierAccruals(4);
      const std::string section =
          p.Root() + "/" + (format == 2015 ? "Раздел4" : "Раздел4СуммыДоначисленныхСтраховыхВзносов2014");
      p.Change([&](XmlTree& t) {
        XmlElement& pack = t.At("ПачкаВходящихДокументов");
        const XmlElement grand = pack.At(section + "/ИтогоДоначисленоНачинаяС2014");
        ASSERT_EQ(grand.Text("СтраховыеВзносыОМС"), "110.00");
        MoveLastInto(pack, section, kSection4Row);
        XmlElement& second = pack.At(section + "[2]");
        ASSERT_EQ(second.Text(std::string(kSection4Row) + "/СтраховыеВзносыОМС"), "50.00");
        if (c.rowOff) second.Set(std::string(kSection4Row) + "/СтраховыеВзносыОМС", "50.01");
        // The subtotal: every column of the total row, with the amount of the element's one row (0.00
        // where it has none).
        XmlElement subtotal("ИтогоДоначисленоНачинаяС2014");
        const XmlElement& only = second.At(kSection4Row);
        for (const XmlElement& column : grand.Children())
          subtotal.Add(column.Name(), only.Has(column.Name()) ? only.Text(column.Name()) : "0.00");
        if (c.secondTotal == Second::SubtotalOff) subtotal.Set("СтраховыеВзносыОМС", "50.01");
        if (c.secondTotal == Second::Mixed) subtotal.Set("СтраховыеВзносыОМС", "110.00");
        if (c.secondTotal == Second::Zeros)
          for (XmlElement& column : subtotal.Children()) column.SetText("0.00");
        if (c.secondTotal == Second::MovedTotal) pack.Remove(section + "/ИтогоДоначисленоНачинаяС2014");
        if (c.secondTotal == Second::FirstSubtotal || c.secondTotal == Second::FirstZeros) {
          // The first element's own total: the whole less the second element's row (as it was built).
          XmlElement& first = pack.At(section);
          for (const XmlElement& column : grand.Children()) {
            char figure[64];
            std::snprintf(figure, sizeof figure, "%.2f",
                          c.secondTotal == Second::FirstZeros
                              ? 0.0
                              : std::stod(column.Text()) - (column.Name() == "СтраховыеВзносыОМС" ? 50.0
                                                            : only.Has(column.Name()) ? std::stod(only.Text(column.Name()))
                                                                                      : 0.0));
            first.Set("ИтогоДоначисленоНачинаяС2014/" + column.Name(), figure);
          }
          if (c.secondTotal == Second::FirstZeros) {
            std::vector<XmlElement> rows;
            while (first.Has(kSection4Row)) {
              rows.push_back(first.At(kSection4Row));
              first.Remove(kSection4Row);
            }
            second.Children().insert(second.Children().begin(), rows.begin(), rows.end());
          }
        }
        const bool grandSecond = c.secondTotal == Second::GrandTotal || c.secondTotal == Second::MovedTotal ||
                                 c.secondTotal == Second::FirstSubtotal || c.secondTotal == Second::FirstZeros;
        if (c.secondTotal != Second::None) second.Children().push_back(grandSecond ? grand : subtotal);
      });
      const std::string folder = Folder();
      p.WriteAll(folder);
      ExpectEachFile(folder, c.texts);
    }
  }
}

// The clean 2012 or 2013 package (the calculation, its packs and their inventory) with section 4
// and section 5 spread over two elements each: read whole. A kopeck more in the second element's
// row of section 4 gives the 2013 total finding; the 2012 format holds its total against nothing.
// Totals in the second elements too stand as their subtotals or as the grand totals, the whole row
// one or the other; a kopeck off, or with the last figure of the grand total, section 4's gives the
// 2013 total finding with the subtotal's figure expected, and the totals that no rule of the format
// holds to their rows are reported unchecked. First elements' totals of their own rows beside the
// whole in the second, or the totals only in the second, read the same as the whole in the first.
TEST_F(ReadShapes, Sections4And5OverTwoElementsIn2012And2013) {
  enum class Second {
    None, Subtotals, GrandTotals, SubtotalsOff, Mixed,
    FirstSubtotals,  // the first elements' totals their own rows', the whole totals in the second
    OnlyLater        // the totals only in the second elements
  };
  const std::pair<bool, Second> cases[] = {
      {false, Second::None},           {true, Second::None},          {false, Second::Subtotals},
      {false, Second::GrandTotals},    {false, Second::SubtotalsOff}, {false, Second::Mixed},
      {false, Second::FirstSubtotals}, {true, Second::FirstSubtotals}, {false, Second::OnlyLater},
      {true, Second::OnlyLater}};
  for (int year : {2013, 2012}) {
    for (const auto& [off, second] : cases) {
      SCOPED_TRACE(std::to_string(year) + (off ? ": a kopeck off" : ": clean") + ", second totals " +
                   std::to_string(static_cast<int>(second)));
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
      // The second elements' totals: the sums of their one row, or copies of the first's.
      const struct {
        std::string section, total, row, amounts;
      } totals[] = {{section4, "ИтогоДоначислено", "СуммаДоначисленныхВзносовЗаПериод", "СуммаДоначисленныхСтраховыхВзносов"},
                    {root + "/Раздел5СведенияОВыплатахВпользуОбучающихся", "ИтогоВыплат", "СведенияОбОбучающемся",
                     "СуммыВыплатИвознаграждений"}};
      for (const auto& s : totals) {
        if (second == Second::None) break;
        XmlElement& first = t.At(s.section);
        XmlElement& next = t.At(s.section + "[2]");
        const XmlElement grand = first.At(s.total);
        if (second == Second::FirstSubtotals || second == Second::OnlyLater) {
          // The first element's own total: the whole less the second element's row.
          const bool totalFirst = first.Children().front().Name() == s.total;
          if (second == Second::OnlyLater) first.Remove(s.total);
          else
            for (const XmlElement& column : grand.Children()) {
              char figure[64];
              const std::string below = s.row + "/" + s.amounts + "/" + column.Name();
              std::snprintf(figure, sizeof figure, "%.2f",
                            std::stod(column.Text()) - (next.Has(below) ? std::stod(next.Text(below)) : 0.0));
              first.Set(s.total + "/" + column.Name(), figure);
            }
          if (totalFirst)
            next.Children().insert(next.Children().begin(), grand);
          else
            next.Children().push_back(grand);
          continue;
        }
        XmlElement subtotal(s.total);
        for (const XmlElement& column : next.At(s.row + "/" + s.amounts).Children())
          if (grand.Has(column.Name())) subtotal.Children().push_back(column);
        if (second == Second::SubtotalsOff) {
          XmlElement& figure = subtotal.Children().back();
          char kopeckMore[64];
          std::snprintf(kopeckMore, sizeof kopeckMore, "%.2f", std::stod(figure.Text()) + 0.01);
          figure.SetText(kopeckMore);
        }
        if (second == Second::Mixed) {
          XmlElement& figure = subtotal.Children().back();
          figure.SetText(grand.Text(figure.Name()));
        }
        const XmlElement& added = second == Second::GrandTotals ? grand : subtotal;
        if (first.Children().front().Name() == s.total)
          next.Children().insert(next.Children().begin(), added);
        else
          next.Children().push_back(added);
      }
      std::vector<std::string> texts;
      if (off) {
        t.Set(medical, "100.01");
        if (year == 2013)
          texts.push_back("Значение строки \"Итого доначисленно\" раздела 4, графы 10 должно быть равно сумме графы 10 "
                          "по всем строкам данной таблицы, ожидаемое значение: 300,01, текущее значение: 300");
      }
      if (second == Second::SubtotalsOff || second == Second::Mixed) {
        if (year == 2013)
          texts.push_back("Значение строки \"Итого доначисленно\" раздела 4, графы 10 должно быть равно сумме графы 10 "
                          "по всем строкам данной таблицы, ожидаемое значение: 100, текущее значение: " +
                          std::string(second == Second::Mixed ? "300" : "100,01"));
        else
          texts.push_back("Строка «Итого доначислено» раздела 4 не проверена: проверяется только итог, указанный в "
                          "первом элементе раздела");
        texts.push_back("Строка «Итого выплат» раздела 5 не проверена: проверяется только итог, указанный в первом "
                        "элементе раздела");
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

// An RV-3 of either form whose section 1 holds an opening debt of 1 500, paid in the period, and
// accrues nothing: its base rows are zero.
rv3::Rv3Report DebtPaidNothingAccrued(rv3::Kind kind) {
  rv3::Rv3Report r(kind);
  const char* const bases[] = {"200", "210", "220"};
  for (const char* line : bases)
    if (kind == rv3::Kind::SocialSecurity || std::string(line) == "200")
      for (const char* c : {".3", ".4", ".5", ".6"}) r.fig.Pin(std::string(line) + c, "0");
  if (kind == rv3::Kind::FlightCrew) r.fig.Pin("120", "0");
  r.fig.Pin("140", "1500");
  r.fig.Pin("141", "1500");
  return r;
}

// Such an RV-3 has no base to be checked against: it reads clean without its base section. An
// accrual without the base is reported unchecked, as before.
TEST_F(ReadShapes, AnRv3ThatAccruesNothingNeedsNoBase) {
  using rv3::Kind;
  for (const Kind kind : {Kind::FlightCrew, Kind::SocialSecurity}) {
    for (const bool accrues : {false, true}) {
      SCOPED_TRACE(std::string(kind == Kind::FlightCrew ? "flight crews" : "additional social security") +
                   (accrues ? ", accruing" : ""));
      rv3::Rv3Report r = DebtPaidNothingAccrued(kind);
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

// The rules that compare section-1 lines with each other need no base: without the base section
// they file as they do with a base of zeros.
TEST_F(ReadShapes, AnRv3WithoutItsBaseKeepsTheRulesOfSection1) {
  using rv3::Kind;
  const std::string rule10 =
      "Показатель строки 150 «Остаток взносов по дополнительному тарифу, подлежащих уплате на конец отчетного "
      "периода» должен быть равен разности строк 130 и 140";
  const std::string rule8 = "Значение показателя строки 130 «Всего к уплате» должно быть равно сумме строк 100, 110";
  struct Case {
    Kind kind;
    const char* what;
    std::vector<std::pair<const char*, const char*>> pins;
    std::string text;
  } const cases[] = {
      {Kind::FlightCrew, "line 120 left out of 130", {{"120", "700"}, {"130", "1500"}}, rule8 + " и 120"},
      {Kind::FlightCrew, "150 is not 130 - 140", {{"150", "500"}}, rule10},
      {Kind::SocialSecurity, "130 is not 100 + 110", {{"130", "1700"}, {"150", "200"}}, rule8},
      {Kind::SocialSecurity, "150 is not 130 - 140", {{"150", "500"}}, rule10},
  };
  for (const Case& c : cases)
    for (const bool base : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (base ? ", a base of zeros" : ", no base section"));
      rv3::Rv3Report r = DebtPaidNothingAccrued(c.kind);
      for (const auto& [line, value] : c.pins) r.fig.Pin(line, value);
      r.Derive();
      r.baseSection = base;
      const std::string folder = Folder();
      WriteBytes(folder + "/" + rsv2::kFileName, text::ToCp1251(r.File()));
      ExpectEachFile(folder, {c.text});
    }
}

// List 2.5.1 of a 2015 or 2014 calculation split over two list elements (the second entry and the
// totals in the second, or the totals first and the entries after them), or over two section 2.5
// elements: read whole, clean through every file; a pack listed only in the second element is
// checked against its entry (its stated base a kopeck off files).
TEST_F(ReadShapes, List251OverTwoElements) {
  constexpr const char* kEntry = "СведенияОпачкеИсходных";
  constexpr const char* kTotals = "ИтогоСведенияПоПачкам";
  const std::string kOff = "Значение, указанное в разделе 2.5.1 в строке 2 по графе 2 должно быть равно сумме";
  enum class Shape { EntriesThenTotals, TotalsThenEntries, TwoSections25 };
  const std::pair<Shape, const char*> shapes[] = {{Shape::EntriesThenTotals, "the second entry and the totals apart"},
                                                  {Shape::TotalsThenEntries, "the totals before the entries"},
                                                  {Shape::TwoSections25, "two section 2.5 elements"}};
  for (int format : {2015, 2014})
    for (const auto& [shape, what] : shapes)
      for (const bool off : {false, true}) {
        SCOPED_TRACE(std::to_string(format) + ": " + what + (off ? ", the second base a kopeck off" : ""));
        const std::string folder = WithList251(format, [&](XmlElement& pack, XmlElement& first,
                                                           const std::string& list) {
          if (off) {
            XmlElement& base = first.At(std::string(kEntry) + "[2]/БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную");
            std::string digits = base.Text();
            digits.erase(digits.find('.'), 1);
            const std::string kopecks = std::to_string(std::stoll(digits) + 1);
            base.SetText(kopecks.substr(0, kopecks.size() - 2) + "." + kopecks.substr(kopecks.size() - 2));
          }
          std::vector<XmlElement> moved;
          for (const char* name : {kEntry, kTotals}) {
            if (shape == Shape::TotalsThenEntries ? std::string(name) == kTotals : false) continue;
            const std::string last = std::string(name) + "[" + std::to_string(first.Count(name)) + "]";
            moved.push_back(first.At(last));
            first.Remove(last);
          }
          if (shape == Shape::TotalsThenEntries) {
            // The first element keeps the totals alone; the entries follow in the second.
            moved.insert(moved.begin(), first.At(std::string(kEntry) + "[1]"));
            first.Remove(std::string(kEntry) + "[1]");
          }
          const std::string section25 = list.substr(0, list.rfind('/'));
          XmlElement& second = shape == Shape::TwoSections25
                                   ? pack.InsertAfter(section25, "Раздел_2_5").Add("ПереченьПачекИсходныхСведенийПУ")
                                   : pack.InsertAfter(list, "ПереченьПачекИсходныхСведенийПУ");
          for (XmlElement& e : moved) second.Children().push_back(std::move(e));
        });
        for (const Outcome& o : CheckEachFile(folder)) {
          SCOPED_TRACE(o.file);
          const std::vector<std::string> texts = Texts(o.protocol);
          if (off) {
            ASSERT_EQ(texts.size(), 1u) << o.protocol.Dump();
            EXPECT_EQ(texts[0].rfind(kOff, 0), 0u) << o.protocol.Dump();
          } else {
            EXPECT_EQ(texts, std::vector<std::string>{}) << o.protocol.Dump();
          }
          EXPECT_EQ(o.exitCode, off ? 1 : 0);
        }
      }
}

// A second totals row of list 2.5.1 (in the list's second element, after the second entry, or in a
// second section 2.5) or of list 2.5.2 (in a second section 2.5) of a 2015 or 2014 calculation is
// read against what it totals as the first is. It stands as a repeat of the first, which the balance
// rules hold to the packs, or as the sums of its own element's entries, the whole row one or the
// other. One that states 1 000.00 more base and 7 persons (list 2.5.2: 100.00 and 5 persons), that
// mixes the two readings, or of zeros, is reported in the columns off the reading it comes nearest,
// through every file of the package; in a list without entries it is reported unchecked, as a first
// one is.
TEST_F(ReadShapes, ASecondTotalsRowOfEachList) {
  using List = Rsv2014Package::List;
  constexpr const char* kEntry = "СведенияОпачкеИсходных";
  constexpr const char* kBase = "БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную";
  constexpr const char* kContributions = "СтраховыхВзносовОПС";
  constexpr const char* kPersons = "КоличествоЗЛвПачке";
  enum class Row { Repeat, Subtotal, Off, Mixed, Zeros, WithoutEntries };
  enum class Shape { SecondListElement, SecondSection25 };
  struct Case {
    const char* what;
    bool corrective;  // list 2.5.2, else 2.5.1
    Shape shape;
    Row row;
  } const cases[] = {
      {"list 2.5.1 in two elements, a repeat", false, Shape::SecondListElement, Row::Repeat},
      {"list 2.5.1 in two elements, a subtotal", false, Shape::SecondListElement, Row::Subtotal},
      {"list 2.5.1 in two elements, more base and persons", false, Shape::SecondListElement, Row::Off},
      {"list 2.5.1 in two elements, the first's contributions", false, Shape::SecondListElement, Row::Mixed},
      {"list 2.5.1 in two elements, zeros", false, Shape::SecondListElement, Row::Zeros},
      {"list 2.5.1 in two sections 2.5, a repeat", false, Shape::SecondSection25, Row::Repeat},
      {"list 2.5.1 in two sections 2.5, a subtotal", false, Shape::SecondSection25, Row::Subtotal},
      {"list 2.5.1 in two sections 2.5, more base and persons", false, Shape::SecondSection25, Row::Off},
      {"list 2.5.1 in two sections 2.5, the first's contributions", false, Shape::SecondSection25, Row::Mixed},
      {"list 2.5.1 in two sections 2.5, zeros", false, Shape::SecondSection25, Row::Zeros},
      {"list 2.5.2 in two sections 2.5, a repeat", true, Shape::SecondSection25, Row::Repeat},
      {"list 2.5.2 in two sections 2.5, more accrued and persons", true, Shape::SecondSection25, Row::Off},
      {"list 2.5.2 without entries in two sections 2.5, the second's with figures", true, Shape::SecondSection25,
       Row::WithoutEntries},
  };
  // "Указано" and "ожидаемое значение" as the finding writes them.
  const auto figure = [](const std::string& amount) { return fmt::FloatToStr(std::stold(amount)); };
  const auto finding = [&](const char* list, int column, const std::string& stated, const std::string& expected) {
    const std::string c = std::to_string(column);
    return std::string("Значение «Итого» графы ") + c + " раздела " + list +
           " в перечне пачек 2 должно быть равно сумме графы " + c +
           " по пачкам раздела или по пачкам этого перечня (Указано: " + figure(stated) +
           ", ожидаемое значение: " + figure(expected) + ")";
  };
  for (int format : {2015, 2014})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(format) + ": " + c.what);
      Rsv2014Package p(format);
      p.InitialPacks(2, 2);
      if (c.corrective && c.row != Row::WithoutEntries) {
        const Section6PackBuilder pack =
            Section6PackBuilder().Period(p.Year(), p.Quarter()).PackNumbers(20, 0).InfoType("КОРРЕКТИРУЮЩАЯ");
        p.ListFile(List::Corrective, pack.FileName()).File(pack.FileName(), pack.Bytes());
      }
      const std::string list251 = p.List251();
      const std::string section25 = list251.substr(0, list251.rfind('/'));
      std::vector<std::string> texts;
      p.Change([&](XmlTree& t) {
        XmlElement& pack = t.At("ПачкаВходящихДокументов");
        const std::string list = c.corrective ? section25 + "/ПереченьПачекКорректирующихСведенийПУ" : list251;
        const std::string totals = c.corrective ? "ИтогоСведенияПоПачкамКорректирующих" : "ИтогоСведенияПоПачкам";
        if (c.row == Row::WithoutEntries) {
          XmlElement& zeros = pack.At(section25).Add(list.substr(list.rfind('/') + 1)).Add(totals);
          for (const char* column : {"ДоначисленоСтраховыхВзносовОПС", "ДоначисленоНаСтраховуюЧасть",
                                     "ДоначисленоНаНакопительнуюЧасть"})
            zeros.Add(column, "0.00");
          zeros.Add(kPersons, "0");
        }
        XmlElement& first = pack.At(list);
        const XmlElement grand = first.At(totals);
        XmlElement row = grand;
        std::vector<XmlElement> entries;  // of the second element
        if (!c.corrective) {
          const std::string second = std::string(kEntry) + "[2]";
          entries.push_back(first.At(second));
          first.Remove(second);
          const XmlElement& entry = entries.back();
          if (c.row == Row::Subtotal || c.row == Row::Mixed)
            for (const char* column : {kBase, kContributions, kPersons}) row.Set(column, entry.Text(column));
          if (c.row == Row::Mixed) {
            row.Set(kContributions, grand.Text(kContributions));
            texts.push_back(finding("2.5.1", 3, grand.Text(kContributions), entry.Text(kContributions)));
          }
          if (c.row == Row::Off) {
            char base[64];
            std::snprintf(base, sizeof base, "%.2f", std::stod(grand.Text(kBase)) + 1000);
            row.Set(kBase, base);
            row.Set(kPersons, "7");
            texts = {finding("2.5.1", 2, base, grand.Text(kBase)), finding("2.5.1", 4, "7", grand.Text(kPersons))};
          }
          if (c.row == Row::Zeros) {
            for (const char* column : {kBase, kContributions, kPersons}) {
              row.Set(column, column == kPersons ? "0" : "0.00");
              texts.push_back(finding("2.5.1", column == kBase ? 2 : column == kContributions ? 3 : 4, "0",
                                      grand.Text(column)));
            }
          }
        } else if (c.row == Row::Off || c.row == Row::WithoutEntries) {
          row.Set("ДоначисленоСтраховыхВзносовОПС", "100.00");
          row.Set(kPersons, "5");
          texts = {finding("2.5.2", 4, "100", "0"), finding("2.5.2", 7, "5", "0")};
          if (c.row == Row::WithoutEntries)
            texts = {"Строка «Итого» раздела 2.5.2 не проверена: в разделе не указана ни одна пачка"};
        }
        XmlElement& second =
            c.shape == Shape::SecondSection25
                ? pack.InsertAfter(section25, "Раздел_2_5").Add(list.substr(list.rfind('/') + 1))
                : pack.InsertAfter(list, "ПереченьПачекИсходныхСведенийПУ");
        for (XmlElement& e : entries) second.Children().push_back(std::move(e));
        second.Children().push_back(row);
      });
      const std::string folder = Folder();
      p.WriteAll(folder);
      ExpectEachFile(folder, texts);
    }
}

// Two totals rows of list 2.5.1 of a 2015 or 2014 calculation that disagree, the later one the
// packs' whole: the rules read that one, and the first is the one reported, with the figures it
// should state; what the first files standing alone (its base a kopeck off, or zeros) is not filed.
TEST_F(ReadShapes, TheFirstOfTwoTotalsRowsOff) {
  constexpr const char* kEntry = "СведенияОпачкеИсходных";
  constexpr const char* kColumns[] = {"БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную",
                                      "СтраховыхВзносовОПС", "КоличествоЗЛвПачке"};
  const auto figure = [](const std::string& amount) { return fmt::FloatToStr(std::stold(amount)); };
  for (int format : {2015, 2014})
    for (const bool zeros : {false, true})
      for (const bool sections25 : {false, true}) {
        SCOPED_TRACE(std::to_string(format) + (zeros ? ": a first row of zeros" : ": a first base a kopeck off") +
                     (sections25 ? ", two sections 2.5" : ", two list elements"));
        std::vector<std::string> alone, read;
        for (const bool later : {false, true}) {
          const std::string folder = WithList251(format, [&](XmlElement& pack, XmlElement& first,
                                                             const std::string& list) {
            XmlElement& totals = first.At("ИтогоСведенияПоПачкам");
            const XmlElement grand = totals;
            read.clear();
            for (std::size_t k = 0; k < std::size(kColumns); ++k) {
              const std::string right = grand.Text(kColumns[k]);
              std::string wrong = k == 2 ? "0" : "0.00";
              if (!zeros) {
                if (k > 0) continue;
                char kopeckMore[64];
                std::snprintf(kopeckMore, sizeof kopeckMore, "%.2f", std::stod(right) + 0.01);
                wrong = kopeckMore;
              }
              totals.Set(kColumns[k], wrong);
              const std::string c = std::to_string(k + 2);
              read.push_back("Значение «Итого» графы " + c + " раздела 2.5.1 в перечне пачек 1 должно быть равно "
                             "сумме графы " + c + " по пачкам раздела или по пачкам этого перечня (Указано: " +
                             figure(wrong) + ", ожидаемое значение: " + figure(right) + ")");
            }
            const std::string second = std::string(kEntry) + "[2]";
            XmlElement entry = first.At(second);
            first.Remove(second);
            const std::string section25 = list.substr(0, list.rfind('/'));
            XmlElement& next = sections25
                                   ? pack.InsertAfter(section25, "Раздел_2_5").Add("ПереченьПачекИсходныхСведенийПУ")
                                   : pack.InsertAfter(list, "ПереченьПачекИсходныхСведенийПУ");
            next.Children().push_back(std::move(entry));
            if (later) next.Children().push_back(grand);
          });
          if (!later) {
            // The first row alone: what it files is the same from every file of the package.
            const std::vector<Outcome> outcomes = CheckEachFile(folder);
            ASSERT_FALSE(outcomes.empty());
            alone = Texts(outcomes.front().protocol);
            // Zeros file five balance findings, and in 2015 the line-114 rule too.
            ASSERT_EQ(alone.size(), zeros ? (format == 2015 ? 6u : 5u) : 1u) << outcomes.front().protocol.Dump();
            continue;
          }
          // The later row is the packs' whole: the rules read it, and the first row alone is off.
          ExpectEachFile(folder, read);
        }
      }
}

// Totals rows of list 2.5.1 of a 2015 or 2014 calculation held to the packs: a first element's row
// of its own entries stands beside the whole in a later one; beside an entry off its pack, the row
// of the entries' sums is the one reported, not the row of the packs' figures; of three rows, two
// off, each is told the packs' figure; a first row without a column is read as 0 there, whatever a
// later row states. An entry off its pack under its element's own row, the whole later: the entry
// alone is reported whether the row states its pack's figures or the entries' as they stand; with
// that pack unread, the row is held to its entries. An entry a person off its pack under the row of
// every entry's sums, the whole in a later element without entries: no rule holds an entry's persons
// to its pack, so the row is.
TEST_F(ReadShapes, TheTotalsRowOffThePacksIsTheOneReported) {
  constexpr const char* kEntry = "СведенияОпачкеИсходных";
  constexpr const char* kTotals = "ИтогоСведенияПоПачкам";
  constexpr const char* kBase = "БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную";
  constexpr const char* kContributions = "СтраховыхВзносовОПС";
  constexpr const char* kPersons = "КоличествоЗЛвПачке";
  const auto figure = [](const std::string& amount) { return fmt::FloatToStr(std::stold(amount)); };
  const auto plus = [](const std::string& amount, double more) {
    char out[64];
    std::snprintf(out, sizeof out, "%.2f", std::stod(amount) + more);
    return std::string(out);
  };
  const auto off = [&](int list, int column, const std::string& stated, const std::string& expected) {
    const std::string c = std::to_string(column);
    return "Значение «Итого» графы " + c + " раздела 2.5.1 в перечне пачек " + std::to_string(list) +
           " должно быть равно сумме графы " + c + " по пачкам раздела или по пачкам этого перечня (Указано: " +
           figure(stated) + ", ожидаемое значение: " + figure(expected) + ")";
  };
  enum class Shape {
    OwnThenWhole,
    EntryOffPack,
    ThreeRows,
    FirstWithoutColumn,
    OwnRowOfThePack,
    OwnRowOfTheEntries,
    OwnRowOfAnUnreadPack,
    EntriesRowOffThePacks
  };
  const std::pair<Shape, const char*> shapes[] = {
      {Shape::OwnThenWhole, "the first element's own entries' row, the whole later"},
      {Shape::EntryOffPack, "an entry off its pack, the first row the packs', a later one the entries'"},
      {Shape::ThreeRows, "three rows, the first two off"},
      {Shape::FirstWithoutColumn, "a first row without its contributions, the whole later"},
      {Shape::OwnRowOfThePack, "an entry off its pack, its element's row the pack's, the whole later"},
      {Shape::OwnRowOfTheEntries, "an entry off its pack, its element's row the entry's, the whole later"},
      {Shape::OwnRowOfAnUnreadPack, "an entry off its unread pack, its element's row the pack's, the whole later"},
      {Shape::EntriesRowOffThePacks, "an entry a person off its pack, the entries' row, the whole later alone"}};
  for (int format : {2015, 2014})
    for (const auto& [shape, what] : shapes) {
      SCOPED_TRACE(std::to_string(format) + ": " + what);
      std::vector<std::string> texts;
      std::string unread;  // the pack file written over with what is no XML
      const std::string folder = WithList251(format, [&](XmlElement& pack, XmlElement& first, const std::string& list) {
        const XmlElement grand = first.At(kTotals);
        const XmlElement entry1 = first.At(std::string(kEntry) + "[1]");
        XmlElement second("ПереченьПачекИсходныхСведенийПУ");
        if (shape == Shape::OwnRowOfThePack || shape == Shape::OwnRowOfTheEntries ||
            shape == Shape::OwnRowOfAnUnreadPack) {
          // The first element keeps the first entry, its base a rouble off its pack, under its own row.
          second.Children().push_back(first.At(std::string(kEntry) + "[2]"));
          first.Remove(std::string(kEntry) + "[2]");
          const std::string base = plus(entry1.Text(kBase), 1);
          first.Set(std::string(kEntry) + "[1]/" + kBase, base);
          for (const char* column : {kBase, kContributions, kPersons})
            first.Set(std::string(kTotals) + "/" + column, entry1.Text(column));
          if (shape == Shape::OwnRowOfTheEntries) first.Set(std::string(kTotals) + "/" + kBase, base);
          if (shape == Shape::OwnRowOfAnUnreadPack) {
            // Nothing tells the pack's figures: the whole is the entries' sums, the row is held to them.
            unread = entry1.Text("ИмяФайла");
            XmlElement sums = grand;
            sums.Set(kBase, plus(grand.Text(kBase), 1));
            second.Children().push_back(sums);
            texts.push_back(off(1, 2, entry1.Text(kBase), base));
          } else {
            second.Children().push_back(grand);
            texts.push_back("Значение, указанное в разделе 2.5.1 в строке 1 по графе 2 должно быть равно сумме значений, "
                            "указанных в строках по графе 5 (401, 402, 403, 411, 412, 413 и т.д.) подраздела 6.4, "
                            "относящихся к одной пачке документов (Указано в разделе 2.5.1 :" + figure(base) +
                            ", Расчитано по разделам 6.4: " + figure(entry1.Text(kBase)) + ")");
          }
        }
        if (shape == Shape::OwnThenWhole) {
          second.Children().push_back(first.At(std::string(kEntry) + "[2]"));
          first.Remove(std::string(kEntry) + "[2]");
          for (const char* column : {kBase, kContributions, kPersons}) first.Set(std::string(kTotals) + "/" + column, entry1.Text(column));
          second.Children().push_back(grand);
        }
        if (shape == Shape::EntryOffPack) {
          const std::string base = plus(entry1.Text(kBase), 1);
          first.Set(std::string(kEntry) + "[1]/" + kBase, base);
          XmlElement sums = grand;
          sums.Set(kBase, plus(grand.Text(kBase), 1));
          second.Children().push_back(sums);
          texts.push_back("Значение, указанное в разделе 2.5.1 в строке 1 по графе 2 должно быть равно сумме значений, "
                          "указанных в строках по графе 5 (401, 402, 403, 411, 412, 413 и т.д.) подраздела 6.4, "
                          "относящихся к одной пачке документов (Указано в разделе 2.5.1 :" + figure(base) +
                          ", Расчитано по разделам 6.4: " + figure(entry1.Text(kBase)) + ")");
          texts.push_back(off(2, 2, plus(grand.Text(kBase), 1), grand.Text(kBase)));
        }
        if (shape == Shape::ThreeRows) {
          first.Set(std::string(kTotals) + "/" + kBase, plus(grand.Text(kBase), 5));
          XmlElement other = grand;
          other.Set(kBase, plus(grand.Text(kBase), 7));
          second.Children().push_back(other);
          texts = {off(1, 2, plus(grand.Text(kBase), 5), grand.Text(kBase)),
                   off(2, 2, plus(grand.Text(kBase), 7), grand.Text(kBase))};
        }
        if (shape == Shape::EntriesRowOffThePacks) {
          const std::string persons = std::to_string(std::stoi(entry1.Text(kPersons)) + 1);
          const std::string sum = std::to_string(std::stoi(grand.Text(kPersons)) + 1);
          first.Set(std::string(kEntry) + "[1]/" + kPersons, persons);
          first.Set(std::string(kTotals) + "/" + kPersons, sum);
          second.Children().push_back(grand);
          texts = {off(1, 4, sum, grand.Text(kPersons))};
        }
        if (shape == Shape::FirstWithoutColumn) {
          first.Remove(std::string(kTotals) + "/" + kContributions);
          second.Children().push_back(grand);
          texts = {off(1, 3, "0", grand.Text(kContributions))};
        }
        XmlElement& added = pack.InsertAfter(list, "ПереченьПачекИсходныхСведенийПУ");
        added.Children() = second.Children();
        if (shape == Shape::ThreeRows)
          pack.InsertAfter(list + "[2]", "ПереченьПачекИсходныхСведенийПУ").Children().push_back(grand);
      });
      if (unread.empty()) {
        ExpectEachFile(folder, texts);
        continue;
      }
      WriteBytes(folder + "/" + unread, "<a><b></a>");
      for (const Outcome& o : CheckEachFile(folder)) {
        if (o.file == unread) continue;
        SCOPED_TRACE(o.file);
        std::vector<std::string> totalsFindings;
        for (const std::string& t : Texts(o.protocol))
          if (t.starts_with("Значение «Итого»")) totalsFindings.push_back(t);
        EXPECT_EQ(totalsFindings, texts) << o.protocol.Dump();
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
