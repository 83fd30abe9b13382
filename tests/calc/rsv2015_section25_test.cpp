// The 2015 calculation check, section 2.5: the reporting period current on the check date, the
// rules on line 114, and the packs that the lists name, found beside the calculation and checked.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "personal/Stores.h"
#include "tests/calc/Rsv2014Check.h"
#include "tests/support/package_builder.h"

namespace rovlak::test {
namespace {

using Texts = std::vector<std::string>;
using List = Rsv2014Package::List;

const std::string kFirstFiling =
    "При наличии в разделе 1 в строке 114 графы 3 значения больше «0» и номера корректировки РСВ-1 «000» наличие "
    "раздела 2.5.1 и раздела 6 обязательно.";
const std::string kReason002 =
    "При условии, что системная дата проверки раньше 1 числа четвертого месяца, следующего за отчетным периодом, за "
    "который представляется Расчет, при наличии в разделе 1 в строке 114 графы 3 значения больше «0» и Причины "
    "уточнения РСВ-1 равной «002»  наличие ненулевых значений в строке «Итого» граф 2 и 4 раздела 2.5.1 и раздела 6 "
    "обязательно";
const std::string kLate =
    "При условии, что системная дата проверки позднее 1 числа четвертого месяца, следующего за отчетным периодом, за "
    "который представляется Расчет с Номером уточнения более «000», в том числе с Причиной уточнения, равной «002»,  "
    "разделы 2.5.1, 2.5.2. и разделы 6 должны отсутствовать.";

std::string Missing(const char* list, const std::string& name) {
  return "Файл " + name + ", указанный в разделе " + list + " не найден в папке с отчетом";
}
std::string NotCorrective(const std::string& name) {
  return "Недопустимая форма в файле " + name + " необходима одна из СЗВ 6-1(2), СЗВ 6-4, Раздел 6 формы РСВ 1";
}
std::string NotSection6(const std::string& name) {
  return "Недопустимая форма в файле " + name + " необходим раздел 6 формы РСВ 1";
}

// A pack of list 2.5.2 or 2.5.1, written beside the calculation under its own name.
void ListPack(Rsv2014Package& p, List list, const PackBuilder& pack) {
  p.ListFile(list, pack.FileName()).File(pack.FileName(), pack.Bytes());
}

// A clean corrective section-6 pack of the calculation's payer and period.
Section6PackBuilder CorrectiveSection6(const Rsv2014Package& p) {
  return Section6PackBuilder().Period(p.Year(), p.Quarter()).PackNumbers(20, 0).InfoType("КОРРЕКТИРУЮЩАЯ");
}

void Line114(Rsv2014Package& p) { p.Set(p.Section1("114", 3), "1000.00"); }
void NoInitialList(Rsv2014Package& p) { p.Remove(p.List251()); }
void Correction(Rsv2014Package& p, const char* reason) {
  p.Set(p.Root() + "/НомерКорректировки", "001");
  p.InsertAfter(p.Root() + "/НомерКорректировки", "ТипКорректировки", reason);
}

class Section25 : public Rsv2014Check {
 protected:
  std::string Entry(std::size_t n) const { return "/СведенияОпачкеИсходных[" + std::to_string(n) + "]"; }
  MultiArrayPtr Total(const char* list, const char* key) { return ctx.ReportValues->Items(list)->Items(key); }
};

TEST_F(Section25, RulesOnLine114ByTheCheckDate) {
  struct Date {
    int y, m, d;
  };
  // The half year of 2015 is reported from 1 July to 30 September.
  const Date current{2015, 9, 30}, after{2015, 10, 1}, noRow{2040, 1, 1};
  struct Case {
    const char* what;
    std::function<void(Rsv2014Package&)> change;
    Date date;
    Texts texts;
  };
  const auto firstFilingAlone = [](Rsv2014Package& p) {
    Line114(p);
    NoInitialList(p);
  };
  const auto reason002 = [](Rsv2014Package& p) {
    Line114(p);
    NoInitialList(p);
    Correction(p, "2");
  };
  const auto correctionWithCorrective = [](Rsv2014Package& p) {
    NoInitialList(p);
    Correction(p, "1");
    ListPack(p, List::Corrective, CorrectiveSection6(p));
  };
  const Case cases[] = {
      {"a first filing without list 2.5.1, current", firstFilingAlone, current, {kFirstFiling}},
      {"a first filing without list 2.5.1, after", firstFilingAlone, after, {kFirstFiling}},
      {"a first filing without list 2.5.1, no period", firstFilingAlone, noRow, {kFirstFiling}},
      {"a first filing with an entry of any kind",
       [](Rsv2014Package& p) {
         Line114(p);
         p.Set(p.List251() + "/СведенияОпачкеИсходных/ИмяФайла", "NONE.XML");
       },
       after,
       {Missing("2.5.1", "NONE.XML")}},
      {"reason 002 without list 2.5.1, current", reason002, current, {kReason002}},
      {"reason 002 without list 2.5.1, after", reason002, after, {}},
      {"reason 002 without list 2.5.1, no period", reason002, noRow, {}},
      {"a correction listing packs, current", correctionWithCorrective, current, {}},
      {"a correction listing packs, after", correctionWithCorrective, after, {kLate}},
      {"a correction listing packs, no period", correctionWithCorrective, noRow, {kLate}},
      {"a first filing listing packs in both lists, after",
       [](Rsv2014Package& p) { ListPack(p, List::Corrective, CorrectiveSection6(p)); }, after, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rsv2014Package p(2015);
    c.change(p);
    CheckDate(c.date.y, c.date.m, c.date.d);
    const std::vector<Finding> found = Check(p);
    EXPECT_EQ(TextsOf(found), c.texts) << Dump(found);
    for (const Finding& f : found) {
      if (f.line != 114) continue;
      EXPECT_EQ(f.group, "РСВР2");
      EXPECT_EQ(f.column, 3);
      EXPECT_EQ(f.caption, "ОШИБКА 30");
      EXPECT_EQ(f.level, "30");
    }
  }
}

TEST_F(Section25, EachListedFileByItsKind) {
  Rsv2014Package base(2015);
  const Szv63PackBuilder szv63;
  Szv64PackBuilder szv64;
  szv64.PackNumbers(11, 0);
  Szv61PackBuilder szv61;
  szv61.PackNumbers(12, 0);
  const Section6PackBuilder corrective = CorrectiveSection6(base);
  struct Case {
    const char* what;
    std::function<void(Rsv2014Package&)> change;
    Texts texts;
    std::size_t named;                 // names on NamedPackageFiles, the initial pack's among them
    std::vector<std::string> checked;  // listed names whose pack check ran
  };
  const Case cases[] = {
      {"a file missing from list 2.5.2", [](Rsv2014Package& p) { p.ListFile(List::Corrective, "NONE.XML"); },
       {Missing("2.5.2", "NONE.XML")}, 2, {}},
      {"a file missing from list 2.5.1", [](Rsv2014Package& p) { p.ListFile(List::Initial, "NONE.XML"); },
       {Missing("2.5.1", "NONE.XML")}, 2, {}},
      {"an SZV-6-3 pack in list 2.5.2", [&](Rsv2014Package& p) { ListPack(p, List::Corrective, szv63); },
       {NotCorrective(szv63.FileName())}, 2, {}},
      {"an SZV-6-4 pack in list 2.5.1", [&](Rsv2014Package& p) { ListPack(p, List::Initial, szv64); },
       {NotSection6(szv64.FileName())}, 2, {}},
      {"the packs that list 2.5.2 takes",
       [&](Rsv2014Package& p) {
         ListPack(p, List::Corrective, szv61);
         ListPack(p, List::Corrective, szv64);
         ListPack(p, List::Corrective, corrective);
       },
       {},
       4,
       {szv61.FileName(), szv64.FileName(), corrective.FileName()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rsv2014Package p(2015);
    c.change(p);
    const std::vector<Finding> found = Check(p);
    EXPECT_EQ(TextsOf(found), c.texts) << Dump(found);
    for (const Finding& f : found) {
      EXPECT_EQ(f.group, "РСВР1");
      EXPECT_EQ(f.caption, "30");
      EXPECT_EQ(f.line, 0);
      EXPECT_EQ(f.column, 0);
      EXPECT_EQ(f.file, p.FileName());
    }
    // Every listed name belongs to the package, also one that names no file.
    EXPECT_EQ(ctx.NamedPackageFiles.size(), c.named);
    for (const std::string& name : c.checked)
      EXPECT_EQ(PackFileRecord::Find(ctx, name).Text(PackField::Checked), "TRUE") << name;
  }
}

TEST_F(Section25, EntriesThatOpenNoPack) {
  // An entry without a file name is neither named nor looked for; the base it states, which would be
  // held against its pack, is reported unchecked.
  Rsv2014Package unnamed(2015);
  unnamed.Remove(unnamed.List251() + "/СведенияОпачкеИсходных/ИмяФайла");
  const std::vector<Finding> unchecked = Check(unnamed);
  EXPECT_EQ(TextsOf(unchecked), Texts{"Значение, указанное в разделе 2.5.1 в строке 1 по графе 2, не проверено: в "
                                      "строке не указано имя файла пачки"});
  ASSERT_EQ(unchecked.size(), 1u);
  EXPECT_EQ(unchecked[0].level, "40");
  EXPECT_TRUE(ctx.NamedPackageFiles.empty());
  EXPECT_EQ(InitialSection6Count(ctx)->AsInteger(), 0);
  unnamed.Remove(unnamed.List251() + "/СведенияОпачкеИсходных/БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную");
  EXPECT_EQ(TextsOf(Check(unnamed)), Texts{});

  // A file that is no XML: the parse finding alone, under the name as listed, however often listed.
  Rsv2014Package broken(2015);
  broken.ListFile(List::Corrective, "broken.xml").ListFile(List::Initial, "BROKEN.XML").File("broken.xml", "<a><b></a>");
  const std::vector<Finding> found = Check(broken);
  ASSERT_EQ(found.size(), 1u) << Dump(found);
  EXPECT_EQ(found[0].group, "STRUC");
  EXPECT_EQ(found[0].level, "40");
  EXPECT_EQ(found[0].file, "broken.xml");
  EXPECT_EQ(found[0].line, 1);

  // Something that is no regular file: named once as a file that cannot be read, never opened.
  Rsv2014Package fifo(2015);
  fifo.ListFile(List::Initial, "PIPE.XML");
  const std::string next = dir.File(std::to_string(n_ + 1));
  std::filesystem::create_directory(next);
  ASSERT_EQ(::mkfifo((next + "/PIPE.XML").c_str(), 0600), 0);
  const std::vector<Finding> unread = Check(fifo);
  ASSERT_EQ(unread.size(), 1u) << Dump(unread);
  EXPECT_EQ(unread[0].level, "40");
  EXPECT_EQ(unread[0].file, "PIPE.XML");
  EXPECT_NE(unread[0].text.find("это не обычный файл"), std::string::npos) << unread[0].text;
}

TEST_F(Section25, BaseOfAnInitialPackAgainstItsSubsections64) {
  Rsv2014Package p(2015);
  p.InitialPacks(2, 3);
  EXPECT_EQ(TextsOf(Check(p)), Texts{});
  // The second pack: three persons paid 15000,50, 15500,50 and 16000,50 a month.
  const std::string stated = p.List251() + Entry(2) + "/БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную";
  p.Set(stated, "139504.51");
  const std::vector<Finding> found = Check(p);
  EXPECT_EQ(TextsOf(found),
            Texts{"Значение, указанное в разделе 2.5.1 в строке 2 по графе 2 должно быть равно сумме значений, "
                  "указанных в строках по графе 5 (401, 402, 403, 411, 412, 413 и т.д.) подраздела 6.4, относящихся к "
                  "одной пачке документов (Указано в разделе 2.5.1 :139504,51, Расчитано по разделам 6.4: 139504,5)"});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].column, 5);
  EXPECT_EQ(found[0].caption, "30");
  p.Set(stated, "139504.50");
  EXPECT_EQ(TextsOf(Check(p)), Texts{});
}

TEST_F(Section25, TotalsOfTheListsOnlyWithEntries) {
  Rsv2014Package without(2015);
  without.Remove(without.List251() + "/СведенияОпачкеИсходных");
  without.ListFile(List::Corrective, "NONE.XML");
  without.Remove(without.Section2() + "/Раздел_2_5/ПереченьПачекКорректирующихСведенийПУ/СведенияОпачкеКорректирующих");
  // No rule reads them: the totals of list 2.5.1 are reported, the zeros of list 2.5.2 hold nothing.
  const std::vector<Finding> unread = Check(without);
  EXPECT_EQ(TextsOf(unread),
            (Texts{kFirstFiling, "Строка «Итого» раздела 2.5.1 не проверена: в разделе не указана ни одна пачка"}));
  ASSERT_EQ(unread.size(), 2u);
  EXPECT_EQ(unread[1].level, "40");
  EXPECT_FALSE(ctx.ReportValues->Lookup("2.5.1"));
  EXPECT_FALSE(ctx.ReportValues->Lookup("2.5.2"));

  // Three packs of 10, 20 and 5 persons as the entries state them, and a total of 30: kept, not
  // held against the entries here.
  Rsv2014Package three(2015);
  three.InitialPacks(3, 1);
  const char* persons[] = {"10", "20", "5"};
  for (std::size_t n = 1; n <= 3; ++n) three.Set(three.List251() + Entry(n) + "/КоличествоЗЛвПачке", persons[n - 1]);
  three.Set(three.List251() + "/ИтогоСведенияПоПачкам/КоличествоЗЛвПачке", "30");
  const std::string corrective = three.Section2() + "/Раздел_2_5/ПереченьПачекКорректирующихСведенийПУ/"
                                                    "ИтогоСведенияПоПачкамКорректирующих/";
  ListPack(three, List::Corrective, CorrectiveSection6(three));
  three.Set(corrective + "ДоначисленоСтраховыхВзносовОПС", "150.50").Set(corrective + "КоличествоЗЛвПачке", "3");
  three.Remove(corrective + "ДоначисленоНаНакопительнуюЧасть");
  EXPECT_EQ(TextsOf(Check(three)), Texts{});
  EXPECT_EQ(Total("2.5.1", "4")->AsFloat(), 30);
  EXPECT_GT(Total("2.5.1", "2")->AsFloat(), 0);
  EXPECT_EQ(Total("2.5.2", "4")->AsFloat(), 150.5);
  EXPECT_EQ(Total("2.5.2", "7")->AsFloat(), 3);
  EXPECT_TRUE(ctx.ReportValues->Items("2.5.2")->Lookup("5"));
  EXPECT_FALSE(ctx.ReportValues->Items("2.5.2")->Lookup("6"));
}

// A listed name reaches only a file of the calculation's own folder.
TEST_F(Section25, NamesWithAPathAreNoFilesOfTheFolder) {
  const std::string other = dir.File("other");
  std::filesystem::create_directory(other);
  Section6PackBuilder outside;
  outside.Period("2015", "6").PackNumbers(30, 0);
  const std::string path = outside.WriteTo(other);
  const std::string names[] = {"../other/" + outside.FileName(), path, "..\\other\\" + outside.FileName(), ".."};
  Rsv2014Package p(2015);
  for (const std::string& name : names) p.ListFile(List::Initial, name);
  Texts expected;
  for (const std::string& name : names) expected.push_back(Missing("2.5.1", name));
  EXPECT_EQ(TextsOf(Check(p)), expected);
  EXPECT_EQ(ctx.ResultRegistry->Items("SUMMARY")->Items("FNAME")->AsString(), p.Packs()[0].FileName());
  EXPECT_EQ(InitialSection6Count(ctx)->AsInteger(), 3);
  EXPECT_FALSE(PackFileRecord::Find(ctx, names[0]).Has(PackField::Checked));

  // A bare name whose file in the folder is a link to the pack out of it: never read, and named as a
  // link, not as a file the folder does not hold.
  Rsv2014Package linked(2015);
  linked.ListFile(List::Initial, outside.FileName());
  const std::string next = dir.File(std::to_string(n_ + 1));
  std::filesystem::create_directory(next);
  std::filesystem::create_symlink(path, next + "/" + outside.FileName());
  const std::vector<Finding> unread = Check(linked);
  ASSERT_EQ(unread.size(), 1u) << Dump(unread);
  EXPECT_TRUE(unread[0].text.starts_with("Файл не может быть прочитан: ссылка ведет за пределы папки отчета."))
      << unread[0].text;
  EXPECT_EQ(unread[0].level, "40");
  EXPECT_EQ(unread[0].file, outside.FileName());
  EXPECT_FALSE(PackFileRecord::Find(ctx, outside.FileName()).Has(PackField::Checked));
}

// However often the lists name a pack, and in whichever case, it is checked once: its persons count
// once, and each entry's base is held against the sum the one check kept.
TEST_F(Section25, APackNamedAgainIsCheckedOnce) {
  Rsv2014Package once(2015);
  Check(once);
  const double contributions = ctx.Section6Totals->Items("6.5")->Items("sum")->AsFloat();

  Rsv2014Package p(2015);
  const std::string name = p.Packs()[0].FileName();
  p.ListPackAgain(0).ListPackAgain(0, text::LowerCase(name)).ListFile(List::Corrective, name);
  EXPECT_EQ(TextsOf(Check(p)), Texts{});
  EXPECT_EQ(ctx.ResultRegistry->Items("SUMMARY")->Items("FNAME")->AsString(), name);
  EXPECT_EQ(InitialSection6Count(ctx)->AsInteger(), 3);
  EXPECT_EQ(ctx.Section6Totals->Items("6.5")->Items("sum")->AsFloat(), contributions);
  EXPECT_EQ(ctx.NamedPackageFiles, (std::vector<std::string>{name, name, name, text::LowerCase(name)}));
}

// A later totals row of list 2.5.1 (in a second list element, or in a second section 2.5) or of list
// 2.5.2 (in a second section 2.5), in each year's form, figure by figure: standing as the sums of the
// entries under it, it is clean; any one of its figures a kopeck or a person off gives the one finding
// of that column. So does one of an entry under it in list 2.5.2; in list 2.5.1 the entry is then off
// its pack, whose figures the row states: the row stands (no rule holds an entry's columns 3 and 4 to
// its pack, as in a list of one element), and only an entry's base is reported, against its pack.
TEST_F(Section25, EveryFigureOfALaterTotalsRowAndOfTheEntriesUnderIt) {
  struct Column {
    int number;
    const char* element;
    const char* figure;  // an entry's of list 2.5.2, which the builder leaves without figures
  };
  const Column initial[] = {{2, "БазаДляНачисленияСтраховыхВзносовНеПревышающаяПредельную", nullptr},
                            {3, "СтраховыхВзносовОПС", nullptr},
                            {4, "КоличествоЗЛвПачке", nullptr}};
  const Column corrective[] = {{4, "ДоначисленоСтраховыхВзносовОПС", "100.00"},
                               {5, "ДоначисленоНаСтраховуюЧасть", "60.00"},
                               {6, "ДоначисленоНаНакопительнуюЧасть", "40.00"},
                               {7, "КоличествоЗЛвПачке", "3"}};
  struct Shape {
    const char* what;
    bool corrective, secondSection25;
  } const shapes[] = {{"list 2.5.1 in a second list element", false, false},
                      {"list 2.5.1 in a second section 2.5", false, true},
                      {"list 2.5.2 in a second section 2.5", true, true}};
  enum class Off { Nothing, Total, Entry };
  // A kopeck more, or a person.
  const auto more = [](const std::string& figure) {
    if (figure.find('.') == std::string::npos) return std::to_string(std::stoll(figure) + 1);
    std::string digits = figure;
    digits.erase(digits.find('.'), 1);
    const std::string kopecks = std::to_string(std::stoll(digits) + 1);
    return kopecks.substr(0, kopecks.size() - 2) + "." + kopecks.substr(kopecks.size() - 2);
  };
  const auto shown = [](const std::string& figure) { return fmt::FloatToStr(std::stold(figure)); };
  for (int format : {2015, 2014})
    for (const Shape& shape : shapes) {
      const std::span<const Column> columns = shape.corrective ? std::span<const Column>(corrective) : initial;
      for (const Off off : {Off::Nothing, Off::Total, Off::Entry})
        for (const Column& column : columns) {
          if (off == Off::Nothing && &column != &columns.front()) continue;
          SCOPED_TRACE(std::to_string(format) + ", " + shape.what + ", column " + std::to_string(column.number) +
                       (off == Off::Total ? " of the totals row" : off == Off::Entry ? " of the entry" : ""));
          Rsv2014Package p(format);
          p.InitialPacks(2, 2);
          if (shape.corrective) ListPack(p, List::Corrective, CorrectiveSection6(p));
          const std::string list251 = p.List251();
          const std::string section25 = list251.substr(0, list251.rfind('/'));
          const std::string list = shape.corrective ? section25 + "/ПереченьПачекКорректирующихСведенийПУ" : list251;
          const std::string entryName = shape.corrective ? "СведенияОпачкеКорректирующих" : "СведенияОпачкеИсходных";
          const std::string totalsName = shape.corrective ? "ИтогоСведенияПоПачкамКорректирующих" : "ИтогоСведенияПоПачкам";
          Texts expected;
          p.Change([&](XmlTree& t) {
            XmlElement& pack = t.At("ПачкаВходящихДокументов");
            XmlElement& first = pack.At(list);
            // The last entry goes to the second element, under a totals row of its own figures.
            const std::string last = entryName + "[" + std::to_string(first.Count(entryName)) + "]";
            XmlElement entry = first.At(last);
            first.Remove(last);
            for (const Column& c : columns)
              if (c.figure) entry.InsertBefore("ИмяФайла", c.element, c.figure);
            XmlElement totals(totalsName);
            for (const Column& c : columns) totals.Add(c.element, entry.Text(c.element));
            const std::string figure = entry.Text(column.element);
            if (off == Off::Total) {
              totals.Set(column.element, more(figure));
            } else if (off == Off::Entry) {
              entry.Set(column.element, more(figure));
              if (column.number == 2)
                expected.push_back(
                    "Значение, указанное в разделе 2.5.1 в строке 2 по графе 2 должно быть равно сумме значений, "
                    "указанных в строках по графе 5 (401, 402, 403, 411, 412, 413 и т.д.) подраздела 6.4, относящихся "
                    "к одной пачке документов (Указано в разделе 2.5.1 :" + shown(more(figure)) +
                    ", Расчитано по разделам 6.4: " + shown(figure) + ")");
            }
            if (off == Off::Total || (off == Off::Entry && shape.corrective)) {
              const std::string c = std::to_string(column.number);
              const std::string stated = off == Off::Total ? more(figure) : figure;
              const std::string sum = off == Off::Total ? figure : more(figure);
              expected.push_back("Значение «Итого» графы " + c + " раздела " + (shape.corrective ? "2.5.2" : "2.5.1") +
                                 " в перечне пачек 2 должно быть равно сумме графы " + c +
                                 " по пачкам раздела или по пачкам этого перечня (Указано: " + shown(stated) +
                                 ", ожидаемое значение: " + shown(sum) + ")");
            }
            const std::string element = list.substr(list.rfind('/') + 1);
            XmlElement& second = shape.secondSection25 ? pack.InsertAfter(section25, "Раздел_2_5").Add(element)
                                                       : pack.InsertAfter(list, element);
            second.Children().push_back(std::move(entry));
            second.Children().push_back(std::move(totals));
          });
          const std::vector<Finding> found = Check(p);
          EXPECT_EQ(TextsOf(found), expected);
          for (const Finding& f : found) EXPECT_EQ(f.level, "30") << f.text;
        }
    }
}

}  // namespace
}  // namespace rovlak::test
