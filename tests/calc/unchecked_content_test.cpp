// Reports that hold content no rule of their checks reads, checked as users check them: through
// CheckFile3 and through the program. Such a report never reads clean: its schema refuses what the
// checks would not read, or a finding says what could not be checked; every finding reaches the
// exchange protocol.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/text/text.h"
#include "tests/calc/Rsv2012Report.h"
#include "tests/calc/Rsv2014Package.h"
#include "tests/calc/Rsv2Reports.h"
#include "tests/calc/Rv3Report.h"
#include "tests/support/appfolder.h"
#include "tests/support/protocol_reader.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  Protocol protocol;
  char digit = '-';          // the level digit of the library's protocol
  int exitCode = -1;         // of the program, when it ran
  char programDigit = '-';   // the level digit of the program's protocol
};

char LevelDigit(const std::string& protocolName) {
  const auto at = protocolName.rfind("-PROTOCOL-");
  return at == std::string::npos ? '-' : protocolName[at + 10];
}

// The schema's refusal of an element where it stands.
std::string Unexpected(const std::string& element) { return "Элемент '" + element + "' не ожидается в этом месте."; }

class UncheckedContent : public ::testing::Test {
 protected:
  // A folder of its own for the next report.
  std::string Folder() {
    const std::string folder = folders.File(std::to_string(++folders_));
    fs::create_directories(folder);
    return folder;
  }
  std::string Write(const std::string& name, const std::string& utf8) {
    const std::string path = Folder() + "/" + name;
    WriteBytes(path, text::ToCp1251(utf8));
    return path;
  }

  // The report through the library and, when asked, through the program on the command line.
  Outcome Check(const std::string& report, bool program = false) {
    Outcome o;
    const CheckedReport r = CheckReport(app, report, library.File(""));
    EXPECT_FALSE(r.path.empty());
    EXPECT_EQ(r.exchangeDifference, "") << r.protocol.Dump() << r.exchange.Dump();
    o.protocol = r.protocol;
    o.digit = LevelDigit(fs::path(r.path).filename().string());
    if (!program) return o;
    const std::string out = programOut.File(std::to_string(++runs_));
    fs::create_directories(out);
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u FIREBIRD " +
                                ShellQuote(app.Path("Check")) + " " + ShellQuote(report) + " " + ShellQuote(out + "/") +
                                " >/dev/null 2>" + ShellQuote(out + ".err");
    const int status = std::system(command.c_str());
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    for (const auto& e : fs::directory_iterator(out))
      if (e.path().extension() == ".xml") o.programDigit = LevelDigit(e.path().filename().string());
    return o;
  }

  AppFolder app;
  TempDir library, programOut, folders;
  int folders_ = 0, runs_ = 0;
};

// A second section 2 in a 2014 or 2015 calculation, holding tariff 77 and a wrong accrual on line
// 205: the check reads the first section 2 alone, so the schema admits one.
TEST_F(UncheckedContent, ASecondSection2OfA2014Or2015Calculation) {
  for (int format : {2015, 2014}) {
    SCOPED_TRACE(format);
    Rsv2014Package p(format);
    const std::string section2 = p.Section2(), tariff = p.Subsection(0) + "/КодТарифа";
    const std::string accrual = p.Row(0, "205", 3);
    p.Change([=](XmlTree& t) {
      XmlElement& pack = t.At("ПачкаВходящихДокументов");
      XmlElement second = pack.At(section2);
      second.At(tariff.substr(section2.size() + 1)).SetText("77");
      second.At(accrual.substr(section2.size() + 1)).SetText("99999.99");
      pack.InsertAfter(section2, "Раздел2РасчетПоТарифуИдопТарифу");
      pack.At(section2 + "[2]") = second;
    });
    const Outcome o = Check(p.WriteAll(Folder()), true);
    EXPECT_EQ(o.protocol.Count(Unexpected("Раздел2РасчетПоТарифуИдопТарифу")), 1) << o.protocol.Dump();
    EXPECT_EQ(o.digit, '3');
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.programDigit, '3');
  }
}

// A section of which the check reads the first, and a second calculation in the file: each would
// go unread beside the first. (Sections 4 and 5 are read over every element.)
TEST_F(UncheckedContent, WhatA2014Or2015CalculationHasOnceStandsOnce) {
  struct Case {
    const char* what;
    std::string element;  // the second one, under the report root or the section 2 ("" for the root itself)
    bool underSection2;
  } const cases[] = {
      {"section 2.2", "Раздел_2_2", true},
      {"a second calculation", "", false},
  };
  for (int format : {2015, 2014}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(format) + " " + c.what);
      Rsv2014Package p(format);
      p.AdditionalTariffs({""}).Students(2);
      const std::string parent = c.underSection2 ? p.Section2() : p.Root();
      const std::string first = c.element.empty() ? p.Root() : parent + "/" + c.element;
      const std::string name = c.element.empty() ? p.Root() : c.element;
      p.Change([=](XmlTree& t) {
        XmlElement& pack = t.At("ПачкаВходящихДокументов");
        const XmlElement copy = pack.At(first);
        pack.InsertAfter(first, name);
        pack.At(first + "[2]") = copy;
      });
      const Outcome o = Check(p.WriteAll(Folder()));
      EXPECT_EQ(o.protocol.Count(Unexpected(name)), 1) << o.protocol.Dump();
      EXPECT_EQ(o.digit, '3');
    }
  }
}

// An RV-3 calculation for additional social security without its base section still holds
// 140 000 of accruals in section 1, which no rule checks without the base: the finding says so.
// Either section alone of both RV-3 calculations is reported the same way.
TEST_F(UncheckedContent, AnRv3SectionWithoutTheOneItIsCheckedAgainst) {
  using rv3::Kind;
  using rv3::Rv3Report;
  const std::string noBase = "Раздел 1 не проверен: в расчете отсутствует расчет базы для начисления взносов";
  const std::string noSection1 = "Расчет базы для начисления взносов не проверен: в расчете отсутствует раздел 1";
  struct Case {
    const char* what;
    Kind kind;
    bool section1;
    const std::string& text;
  } const cases[] = {
      {"additional social security without the base", Kind::SocialSecurity, true, noBase},
      {"additional social security without section 1", Kind::SocialSecurity, false, noSection1},
      {"flight crews without the base", Kind::FlightCrew, true, noBase},
      {"flight crews without section 1", Kind::FlightCrew, false, noSection1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rv3Report r(c.kind);
    ASSERT_EQ(r.fig.Text("110"), "140000.00");
    r.section1 = c.section1;
    r.baseSection = !c.section1;
    const Outcome o = Check(Write(rsv2::kFileName, r.File()), c.kind == Kind::SocialSecurity && c.section1);
    ASSERT_EQ(o.protocol.findings.size(), 1u) << o.protocol.Dump();
    const Protocol::Finding& f = o.protocol.findings[0];
    EXPECT_EQ(f.text, c.text);
    EXPECT_EQ(f.section, "РВ3");
    EXPECT_EQ(f.level, "40");
    EXPECT_EQ(o.digit, '3');
    if (c.kind == Kind::SocialSecurity && c.section1) {
      EXPECT_EQ(o.exitCode, 1);
      EXPECT_EQ(o.programDigit, '3');
    }
  }
  // A section of zeros alone holds nothing to check.
  Rv3Report zeros(Kind::SocialSecurity);
  for (const char* line : {"210", "220"})
    for (const char* c : {".3", ".4", ".5", ".6"}) zeros.fig.Pin(std::string(line) + c, "0");
  zeros.fig.Pin("100", "0");
  zeros.Derive();
  zeros.baseSection = false;
  const Outcome o = Check(Write(rsv2::kFileName, zeros.File()));
  EXPECT_TRUE(o.protocol.findings.empty()) << o.protocol.Dump();
  EXPECT_EQ(o.digit, '1');
}

// A self-employed RSV-2 2010 report whose only period of activity is removed still holds 7 274.40
// (and 3 117.60) of accruals on line 110, which no rule checks without a period; totals of farm members without
// any member are not checked either.
TEST_F(UncheckedContent, AnRsv2Of2010WithoutPeriodsOrMembers) {
  rsv2::SelfEmployedReport r;
  ASSERT_EQ(r.fig.Text("110.3"), "7274.40");
  r.periods.clear();
  const Outcome o = Check(Write(rsv2::kFileName, rsv2::InPack(r.Root())), true);
  ASSERT_EQ(o.protocol.findings.size(), 1u) << o.protocol.Dump();
  const Protocol::Finding& f = o.protocol.findings[0];
  EXPECT_EQ(f.text,
            "Строка 110 не проверена: в расчете не указан период предпринимательской или иной профессиональной "
            "деятельности");
  EXPECT_EQ(f.section, "РСВ2");
  EXPECT_EQ(f.level, "40");
  EXPECT_EQ(f.line, "110");
  EXPECT_EQ(o.digit, '3');
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.programDigit, '3');

  rsv2::SelfEmployedReport members;
  members.members = 0;
  const std::string data = "</ДанныеДляРасчетаСуммНачисленныхСтраховыхВзносов>";
  std::string root = members.Root();
  root.insert(root.find(data), "<ИтогоОПСстраховаяЧасть>500.00</ИтогоОПСстраховаяЧасть>");
  const Outcome totals = Check(Write(rsv2::kFileName, rsv2::InPack(root)));
  ASSERT_EQ(totals.protocol.findings.size(), 1u) << totals.protocol.Dump();
  EXPECT_EQ(totals.protocol.findings[0].text,
            "Строка «Итого» не проверена: в расчете не указан ни один член крестьянского (фермерского) хозяйства");
  EXPECT_EQ(totals.digit, '3');
}

// The reports of the bundle schema hold one calculation a file: a second 2013 calculation, or an
// RV-3 beside an RSV-2, would go unread.
TEST_F(UncheckedContent, ACalculationFileHoldsOneReport) {
  Rsv2012Report report(2013);
  XmlTree t = report.Build();
  XmlElement& pack = t.At("ПачкаВходящихДокументов");
  const std::string root = pack.Children()[0].Name();
  const XmlElement copy = pack.At(root);
  pack.InsertAfter(root, root);
  pack.At(root + "[2]") = copy;
  const std::string folder = Folder();
  WriteBytes(folder + "/" + Rsv2012Report::kFileName, Rsv2012Report::FileBytes(t));
  const Outcome o = Check(folder + "/" + Rsv2012Report::kFileName);
  EXPECT_EQ(o.protocol.Count(Unexpected(root)), 1) << o.protocol.Dump();
  EXPECT_EQ(o.digit, '3');

  // The driver validates the file once for each root it holds.
  rsv2::SelfEmployedReport rsv2;
  const Outcome two = Check(Write(rsv2::kFileName, rsv2::InPack(rsv2.Root() + rv3::Rv3Report().Root())));
  EXPECT_EQ(two.protocol.Count(Unexpected("РАСЧЕТ_ПО_ВЗНОСАМ_ПО_ДОПОЛНИТЕЛЬНОМУ_ТАРИФУ_ЛЭВС")), 2)
      << two.protocol.Dump();
  EXPECT_EQ(two.protocol.findings.size(), 2u);
  EXPECT_EQ(two.digit, '3');
}

// Section 1 of an RSV-2 of 2014 is read under each row's line code, a later row of a line replacing
// an earlier one: a row of a line that no rule reads and a second row of a line are refused; a row
// without a line code is passed over, and its figures are reported unchecked.
TEST_F(UncheckedContent, RowsOfAnRsv2Of2014StandOnceUnderTheLinesTheRulesRead) {
  struct Case {
    const char* what;
    std::string row;
    std::string text;  // "" for a clean report
  } const cases[] = {
      {"a second row of line 150", "<КодСтроки>150</КодСтроки><СуммаСЧ>1</СуммаСЧ>", "Элемент 'СтрокаРаздела'"},
      {"a row without a line code", "<СуммаОПС>5</СуммаОПС>",
       "Строка раздела 1 не проверена: в строке не указан код строки"},
      {"a row of zeros without a line code", "<СуммаОПС>0.00</СуммаОПС>", ""},
      {"a row of line 160", "<КодСтроки>160</КодСтроки><СуммаОПС>5</СуммаОПС>",
       "Элемент 'КодСтроки': значение '160' нарушает ограничение enumeration"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rsv2::Farm2014Report r;
    r.rowsAfter = "<СтрокаРаздела>" + c.row + "</СтрокаРаздела>";
    const Outcome o = Check(Write(rsv2::kFileName, rsv2::UnderFile(r.Root())));
    if (c.text.empty()) {
      EXPECT_TRUE(o.protocol.findings.empty()) << o.protocol.Dump();
      EXPECT_EQ(o.digit, '1');
    } else {
      EXPECT_EQ(o.protocol.Count(c.text), 1) << o.protocol.Dump();
      EXPECT_EQ(o.digit, '3');
    }
  }
}

}  // namespace
}  // namespace rovlak::test
