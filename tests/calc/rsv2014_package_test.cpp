// The schemas of the 2014 and 2015 calculations and the generator of their packages: a clean
// package passes the schema, the file-level and text rules and the pack checks with no finding, and
// the schemas refuse what the checks cannot work with.
#include <functional>
#include <string>
#include <vector>

#include "engine/filecheck/FileLevel.h"
#include "engine/validation/Validation.h"
#include "tests/calc/Rsv2014Package.h"
#include "tests/personal/personal_support.h"

namespace rovlak::test {
namespace {

class Rsv2014PackageTest : public PackDbTest {
 protected:
  std::string Schema(const Rsv2014Package& p) const {
    return ctx.AppDir + "schema/" + (p.Format() == 2014 ? "РСВ2014.xsd" : "РСВ2015.xsd");
  }
  // The findings of the calculation's schema, or of its file-level check when it passed.
  std::vector<Finding> Validate(const Rsv2014Package& p) {
    Recreate(ctx.ResultRegistry);
    const std::string folder = dir.File(std::to_string(++n_));
    std::filesystem::create_directory(folder);
    LoadedPack calc(p.WriteAll(folder));
    EXPECT_TRUE(calc.Parsed());
    if (ValidateAgainstSchema(ctx, "", p.FileName(), calc.Doc(), Schema(p)))
      CheckFileLevel(ctx, "", folder + "/" + p.FileName(), calc.TextDoc());
    return Findings(ctx);
  }

  int n_ = 0;
};

// A section 2.4 whose one payments row carries a line code.
std::function<void(XmlTree&)> Section24(const Rsv2014Package& p, const char* code) {
  const std::string section2 = p.Section2();
  return [section2, code](XmlTree& t) {
    XmlElement s24("Раздел_2_4");
    s24.Add("КодОснованияРасчетаПоДопТарифу", "1");
    XmlElement& calc = s24.Add("РасчетНачисленныхПоКодуСпецОценкиУТ");
    calc.Add("КодСпециальнойОценкиУсловийТруда", "О4");
    XmlElement& row = calc.Add("РасчетНачисленныхПоДопТарифу").Add("СуммаВыплатИвознагражденийПоДопТарифу");
    row.Add("КодСтроки", code);
    row.Add("РасчетСумм").Add("СуммаВсегоСначалаРасчетногоПериода", "0.00");
    Pack(t).At(section2).InsertBefore("Раздел_2_5", std::move(s24));
  };
}

// The element at path written twice, the copy right after it.
std::function<void(XmlTree&)> Twice(std::string path) {
  return [path](XmlTree& t) {
    XmlElement& pack = Pack(t);
    const XmlElement copy = pack.At(path);
    pack.InsertAfter(path, copy.Name());
    pack.At(path + "[2]") = copy;
  };
}

// The sections of a format after section 2, by their number.
std::string SectionElement(const Rsv2014Package& p, int section) {
  if (section == 3)
    return p.Format() == 2014 ? "Раздел3РасчетНаПравоПримененияПониженногоТарифа2014"
                              : "Раздел3РасчетНаПравоПримененияПониженногоТарифа2015";
  return p.Format() == 2014 ? "Раздел4СуммыДоначисленныхСтраховыхВзносов2014" : "Раздел4";
}

TEST_F(Rsv2014PackageTest, SchemasAcceptTheCleanPackagesAndRefuseWhatTheChecksCannotRead) {
  struct Case {
    const char* what;
    std::function<void(Rsv2014Package&)> change;
    bool accepted;
  };
  const Case cases[] = {
      {"the clean package", [](Rsv2014Package&) {}, true},
      {"additional tariffs", [](Rsv2014Package& p) { p.InitialPacks(3, 2).AdditionalTariffs({"", "О4", "В3.1"}); },
       true},
      {"a negative amount", [](Rsv2014Package& p) { p.Set(p.Row(0, "201", 4), "-5.00"); }, true},
      {"the period code 03", [](Rsv2014Package& p) { p.Set(p.Root() + "/КодОтчетногоПериода", "03"); }, true},
      {"a section 2.4 row of payments coded 240", [](Rsv2014Package& p) { p.Change(Section24(p, "240")); }, true},
      {"a year with a blank", [](Rsv2014Package& p) { p.Set(p.Root() + "/КалендарныйГод", " 2015"); }, false},
      {"a year of two digits", [](Rsv2014Package& p) { p.Set(p.Root() + "/КалендарныйГод", "15"); }, false},
      {"no calendar year", [](Rsv2014Package& p) { p.Remove(p.Root() + "/КалендарныйГод"); }, false},
      {"no activity code", [](Rsv2014Package& p) { p.Remove(p.Root() + "/КодПоОКВЭД"); }, false},
      {"a subsection 2.1 without tariff code", [](Rsv2014Package& p) { p.Remove(p.Subsection(0) + "/КодТарифа"); },
       false},
      {"no section 2", [](Rsv2014Package& p) { p.Remove(p.Section2()); }, false},
      {"a section 2.4 row of payments coded 114", [](Rsv2014Package& p) { p.Change(Section24(p, "114")); }, false},
      // What the checks would leave unread: a second one of what the form has once.
      {"a second section 2", [](Rsv2014Package& p) { p.Change(Twice(p.Section2())); }, false},
      {"a second section 2.3",
       [](Rsv2014Package& p) { p.AdditionalTariffs({""}).Change(Twice(p.Section2() + "/Раздел_2_3")); }, false},
      {"a second section 3",
       [](Rsv2014Package& p) {
         p.InsertAfter(p.Section2(), SectionElement(p, 3)).InsertAfter(p.Section2(), SectionElement(p, 3));
       },
       false},
      // What the checks read as it stands: sections 4 and 5 over two elements each, a section-2.4
      // row without its line code, a calculation without its payments row, a subsection without its
      // basis code (it keeps the one before), a pack entry without its file name (passed over).
      {"a second section 4",
       [](Rsv2014Package& p) { p.EarlierAccruals().Change(Twice(p.Root() + "/" + SectionElement(p, 4))); }, true},
      {"a second section 5",
       [](Rsv2014Package& p) {
         p.Students(1).Change(Twice(p.Root() + "/Раздел5СведенияОВыплатахВпользуОбучающихся2014"));
       },
       true},
      {"a section 2.4 row without its line code",
       [](Rsv2014Package& p) {
         p.Change(Section24(p, "240"))
             .Remove(p.Section2() +
                     "/Раздел_2_4/РасчетНачисленныхПоКодуСпецОценкиУТ/РасчетНачисленныхПоДопТарифу/"
                     "СуммаВыплатИвознагражденийПоДопТарифу/КодСтроки");
       },
       true},
      {"a section 2.4 calculation without its payments row",
       [](Rsv2014Package& p) {
         p.Change(Section24(p, "240"))
             .Remove(p.Section2() +
                     "/Раздел_2_4/РасчетНачисленныхПоКодуСпецОценкиУТ/РасчетНачисленныхПоДопТарифу/"
                     "СуммаВыплатИвознагражденийПоДопТарифу");
       },
       true},
      {"a section 2.4 subsection without its basis code",
       [](Rsv2014Package& p) {
         p.Change(Section24(p, "240")).Remove(p.Section2() + "/Раздел_2_4/КодОснованияРасчетаПоДопТарифу");
       },
       true},
      {"a pack entry without its file name",
       [](Rsv2014Package& p) { p.Remove(p.List251() + "/СведенияОпачкеИсходных/ИмяФайла"); }, true},
  };
  for (int format : {2014, 2015}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(format) + ": " + c.what);
      Rsv2014Package p(format);
      c.change(p);
      const std::vector<Finding> found = Validate(p);
      if (c.accepted) {
        EXPECT_TRUE(found.empty()) << Dump(found);
      } else {
        EXPECT_FALSE(found.empty());
        if (!found.empty()) {
          EXPECT_EQ(found[0].group, "STRUC");
        }
      }
    }
  }
}

TEST_F(Rsv2014PackageTest, TheFormatsDoNotShareTheirPensionBlocks) {
  for (int format : {2014, 2015}) {
    Rsv2014Package p(format);
    const char* other = format == 2015 ? "НаОбязательноеПенсионноеСтрахование2014" : "НаОбязательноеПенсионноеСтрахование";
    const std::string subsection = p.Subsection(0);
    p.Change([subsection, other](XmlTree& t) { Pack(t).At(subsection).Children()[1] = XmlElement(other); });
    EXPECT_FALSE(Validate(p).empty()) << format;
  }
}

// The packs of list 2.5.1, checked as the calculation hands them over, file nothing.
TEST_F(Rsv2014PackageTest, PacksOfTheCleanPackagePassTheirCheck) {
  for (int format : {2014, 2015}) {
    SCOPED_TRACE(format);
    Rsv2014Package p(format);
    p.InitialPacks(3, 2).AdditionalTariffs({"", "О4", "В3.1"});
    CheckContext call;  // one call per package: the packs of both hold the same persons
    call.AppDir = ctx.AppDir;
    call.fmDM = ctx.fmDM;
    auto facts = call.PackageFacts->Items("РСВ");
    facts->Items("ГОД")->SetAsString(p.Year());
    facts->Items("КВАРТАЛ")->SetAsString(p.Quarter());
    facts->Items("ТАРИФЫ")->SetAsString("01");
    const std::string folder = dir.File("packs" + std::to_string(format));
    std::filesystem::create_directory(folder);
    p.WriteAll(folder);
    for (const Section6PackBuilder& b : p.Packs()) {
      LoadedPack pack(folder + "/" + b.FileName());
      CheckSection6Pack(call, "", b.FileName(), pack);
    }
    EXPECT_TRUE(Findings(call).empty()) << Dump(Findings(call));
  }
}

// The derivation: section 2.1 from the packs, the accruals month by month, section 1 from section 2.
TEST(Rsv2014Derivation, FiguresFollowFromThePacks) {
  Rsv2014Package p(2015);
  p.InitialPacks(1, 3).TariffCodes({"01", "52"});
  // Monthly pay 15000.50, 15500.50, 16000.50: persons 1 and 3 in the first subsection.
  EXPECT_EQ(p.Figures(0, "204"), (Kopecks4{18600600, 3100100, 3100100, 3100100}));
  EXPECT_EQ(p.Figures(0, "205"), (Kopecks4{4092132, 682022, 682022, 682022}));
  EXPECT_EQ(p.Figures(0, "207"), (Kopecks4{2, 2, 2, 2}));
  EXPECT_EQ(p.Figures(1, "204"), (Kopecks4{9300300, 1550050, 1550050, 1550050}));
  // 5.1 % of 31001.00 a month: each month the growth of the rounded accrual on the base to date, so
  // the months add up to the period less the accrual before the quarter.
  const Kopecks4 medical = p.Figures(0, "214");
  EXPECT_EQ(medical[0], 948631);
  EXPECT_EQ(medical[1] + medical[2] + medical[3], 948631 - 474315);
  for (int m = 1; m <= 3; ++m) EXPECT_NEAR(medical[m], 158105.1, 1);
  // Changing a pack carries through to the calculation.
  p.Packs()[0].Persons(1);
  EXPECT_EQ(p.Figures(0, "207"), (Kopecks4{1, 1, 1, 1}));
  EXPECT_EQ(p.Figures(1, "204"), (Kopecks4{}));
}

}  // namespace
}  // namespace rovlak::test
