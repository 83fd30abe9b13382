// Packages with one fault each, checked as users check them: through CheckFile3 and through the
// program on the command line. A faulty package never reads clean, and every finding of the XML
// protocol reaches the exchange protocol.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/text/text.h"
#include "tests/calc/Rsv2014Package.h"
#include "tests/support/appfolder.h"
#include "tests/support/package_builder.h"
#include "tests/support/package_folder.h"
#include "tests/support/protocol_reader.h"

namespace rovlak::test {
namespace {

namespace fs = std::filesystem;

const std::string kSpv1Alone = "При наличии в пакете файлов СПВ-1, другие формы в данном пакете не допускаются.";
const std::string kDsv3Alone = "При наличии в пакете файлов ДСВ-3, другие формы в данном пакете не допускаются.";
const std::string kS4 = "Для  хотя бы одного месяца в периоде, для которого указано значение \"ДОГОВОР\"";

struct Outcome {
  Protocol protocol;
  int exitCode = -1;         // of the program
  char digit = '-';          // the level digit of the program's protocol
  ExchangeProtocol exchange;  // the program's
};

class FaultyPackage : public ::testing::Test {
 protected:
  // The report through the library and through the program; both protocols agree on the findings.
  Outcome Check(const std::string& report) {
    Outcome o;
    const CheckedReport r = CheckReport(app, report, library.File(""));
    EXPECT_FALSE(r.path.empty());
    EXPECT_EQ(r.exchangeDifference, "") << r.protocol.Dump() << r.exchange.Dump();
    o.protocol = r.protocol;

    // The program finds its own database configuration, not the one this process's library set.
    const std::string out = program.File(std::to_string(++runs_));
    fs::create_directories(out);
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u FIREBIRD '" + app.Path("Check") + "' '" +
                                report + "' '" + out + "/' >/dev/null 2>'" + out + ".err'";
    const int status = std::system(command.c_str());
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_NE(o.exitCode, 2) << ReadFile(out + ".err");
    for (const auto& e : fs::directory_iterator(out)) {
      const std::string name = e.path().filename().string();
      const auto at = name.rfind("-PROTOCOL-");
      if (!name.ends_with(".log.xml") || at == std::string::npos) continue;
      o.digit = name[at + 10];
      EXPECT_EQ(ReadProtocol(text::FromCp1251(ReadFile(e.path().string()))).Dump(), o.protocol.Dump());
    }
    o.exchange = ExpectEveryFindingExchanged(o.protocol, report);
    return o;
  }

  static ExchangeProtocol ExpectEveryFindingExchanged(const Protocol& p, const std::string& report) {
    const fs::path at(report);
    ExchangeProtocol exchange = TakeExchangeProtocol(at.parent_path().string());
    EXPECT_EQ(ExchangeDifference(p, exchange, text::UpperCase(at.filename().string())), "")
        << p.Dump() << exchange.Dump();
    return exchange;
  }

  AppFolder app;
  TempDir library, program, folders;
  int runs_ = 0;
};

// A calculation of 2013 beside an SPV-1 pack or a DSV-3 register is another form, as one of 2010
// to 2012 is: the package is not clean, whichever of its files is checked.
TEST_F(FaultyPackage, A2013CalculationBesideAnExclusivePackage) {
  using Calc = CalculationBuilder;
  struct Case {
    const char* what;
    bool register_;        // a DSV-3 register, else an SPV-1 pack
    bool checkCalculation;  // the calculation is the report checked
  } const cases[] = {
      {"SPV-1, the calculation checked", false, true},
      {"SPV-1, the pack checked", false, false},
      {"DSV-3, the calculation checked", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PackageFolder folder;
    const std::string calc = folder.Add(Calc(Calc::k2013).PackNumbers(1, 0));
    const std::string other = c.register_ ? folder.Add(Dsv3RegisterBuilder().PackNumbers(2, 0))
                                          : folder.Add(Szv61PackBuilder().FormKind("СПВ-1").PackNumbers(2, 0));
    const Outcome o = Check(c.checkCalculation ? calc : other);
    EXPECT_EQ(o.protocol.Count(c.register_ ? kDsv3Alone : kSpv1Alone), 1) << o.protocol.Dump();
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.digit, '3');
  }
}

// A corrective pack that an inventory lists is not named in the summary; its findings still
// reach the exchange protocol, in an entry of its own.
TEST_F(FaultyPackage, FindingsOfACorrectivePackReachTheExchangeProtocol) {
  Szv64PackBuilder pack;
  pack.PackNumbers(2, 0).InfoType("КОРРЕКТИРУЮЩАЯ");
  pack.Set(pack.Record(1) + "/КодКатегории", "ВЖНР");
  InventoryBuilder inventory;
  inventory.List(pack);
  PackageFolder folder;
  folder.Add(pack);
  const Outcome o = Check(folder.Add(inventory));
  int ofThePack = 0;
  for (const auto& f : o.protocol.findings) ofThePack += f.file == pack.FileName() ? 1 : 0;
  EXPECT_GT(ofThePack, 0) << o.protocol.Dump();
  EXPECT_EQ(o.protocol.fileNames.find(pack.FileName()), std::string::npos) << o.protocol.fileNames;
  // After the files listed, in both lists of the exchange protocol.
  ASSERT_FALSE(o.exchange.results.empty());
  EXPECT_EQ(o.exchange.results.back(), pack.FileName());
  EXPECT_EQ(o.exchange.documents, o.exchange.results);
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.digit, '3');
}

// A section-6 pack that a 2014 calculation of the same folder names too is checked once, and its
// sums count for the 2015 calculation whose pack it is: nothing of that calculation is reported.
TEST_F(FaultyPackage, APackNamedByTwoCalculations) {
  Rsv2014Package calc2014(2014), calc2015(2015);
  const std::string folder = folders.File("two");
  fs::create_directories(folder);
  calc2014.ListFile(Rsv2014Package::List::Initial, calc2015.Packs()[0].FileName());
  const std::string name2015 = fs::path(calc2015.WriteAll(folder)).filename().string();
  const Outcome o = Check(calc2014.WriteAll(folder));
  EXPECT_EQ(o.protocol.Count("В пакете должна присутствовать ровно одна форма РСВ-1"), 1) << o.protocol.Dump();
  for (const auto& f : o.protocol.findings) EXPECT_NE(f.file, name2015) << o.protocol.Dump();
}

// A contract period of a section-6 person whose date does not read: such a date is the zero date,
// 30.12.1899, whose month is the third of its quarter. A period from it to May has no month, so
// the contract payments of April do not count; a period from April to it runs to June and takes
// them in (its end before its start is a finding of its own).
TEST_F(FaultyPackage, AContractPeriodWithADateThatDoesNotRead) {
  struct Case {
    const char* start;
    const char* end;
    bool s4;
    int exitCode;
  } const cases[] = {
      {"31.04.2015", "31.05.2015", true, 1},
      {"01.04.2015", "31.06.2015", false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " - " + c.end);
    Rsv2014Package package(2015);
    Section6PackBuilder& pack = package.Packs()[0];
    const std::string person = pack.Person(1);
    const std::string rows = person + "/СведенияОсуммеВыплатИвознагражденийВпользуЗЛ";
    pack.Set(person + "/СтажевыйПериод/ДатаНачалаПериода", c.start)
        .Set(person + "/СтажевыйПериод/ДатаКонцаПериода", c.end)
        .Change([person](XmlTree& t) {
          XmlElement& period = t.Root().At("ПачкаВходящихДокументов").At(person + "/СтажевыйПериод");
          period.Add("КоличествоЛьготныхСоставляющих", "1");
          XmlElement& block = period.Add("ЛьготныйСтаж");
          block.Add("НомерСтроки", "1");
          block.Add("ОсобенностиУчета").Add("ДекретДети", "ДОГОВОР");
        })
        // Of the pay of April and so of the total, 100 roubles under a civil contract.
        .Set(rows + "[1]/НеПревышающиеПоДоговорам", "100.00")
        .Set(rows + "[2]/НеПревышающиеПоДоговорам", "100.00");
    const std::string folder = folders.File(std::string("s4-") + c.start);
    fs::create_directories(folder);
    const Outcome o = Check(package.WriteAll(folder));
    EXPECT_EQ(o.protocol.Count(kS4), c.s4 ? 1 : 0) << o.protocol.Dump();
    EXPECT_EQ(o.exitCode, c.exitCode) << o.protocol.Dump();
    EXPECT_EQ(o.digit, c.exitCode == 1 ? '3' : '1');
  }
}

}  // namespace
}  // namespace rovlak::test
