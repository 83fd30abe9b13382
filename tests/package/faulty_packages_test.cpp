// Packages with one fault each, checked as users check them: through CheckFile3 and through the
// program on the command line. A faulty package never reads clean, and every finding of the XML
// protocol reaches the exchange protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/format/format.h"
#include "platform/text/text.h"
#include "tests/calc/Rsv2014Package.h"
#include "tests/support/appfolder.h"
#include "tests/support/package_builder.h"
#include "tests/support/package_folder.h"
#include "tests/support/protocol_reader.h"
#include "tests/support/tempdir.h"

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

// The rule that the tests below hold every check to: a finding stands in the exchange protocol
// under its file, in the block of its section.
TEST(ExchangeRule, AFindingStandsInTheBlockOfItsSection) {
  struct Case {
    const char* section;
    const char* block;
  } const cases[] = {
      {"ПАКЕТ", "Проверки пакета"}, {"СТРУКТУРА", "Проверки структуры"}, {"СЗВ", "Проверка логики"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    Protocol p;
    p.findings.push_back({c.section, "30", "1", "Текст", "", "0", "0", "Ошибка при проверке"});
    for (const Case& other : cases) {
      ExchangeProtocol e;
      e.checks.push_back({"R.XML", other.block, "Ошибка при проверке:Текст", "30"});
      EXPECT_EQ(ExchangeDifference(p, e, "R.XML").empty(), &other == &c) << other.block;
    }
  }
}

class FaultyPackage : public ::testing::Test {
 protected:
  // The report through the library and through the program; both protocols agree on the findings,
  // and each finding stands once in each exchange protocol.
  Outcome Check(const std::string& report) {
    const CheckedBoth both = CheckBoth(app, report, library.File(""), program.File(std::to_string(++runs_)));
    EXPECT_EQ(both.wrong, "");
    return {both.protocol, both.exitCode, both.digit, both.exchange};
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

// A pack of a form that no step of the package takes up, beside SPV-1 packs or a DSV-3 register,
// is another form, as a calculation is: the package is not clean, whichever of its files is
// checked. The faulty SZV-6-4 pack checked alone shows its fault.
TEST_F(FaultyPackage, APackOfAnotherFormBesideAnExclusivePackage) {
  const std::string kHeaderAccrual = "Сумма начисленных взносов на страховую часть указанная в заголовке не совпадает";
  Szv64PackBuilder faulty;
  faulty.PackNumbers(2, 0).Set(std::string(Szv64PackBuilder::kInventory) + "/СуммаВзносовНаСтраховую/Начислено",
                               "99999.99");
  {
    PackageFolder alone;
    const Outcome o = Check(alone.Add(faulty));
    EXPECT_EQ(o.protocol.Count(kHeaderAccrual), 1) << o.protocol.Dump();
    EXPECT_EQ(o.exitCode, 1);
  }
  const Szv63PackBuilder corrective = Szv63PackBuilder().InfoType("КОРРЕКТИРУЮЩАЯ").PackNumbers(2, 0);
  const Szv61PackBuilder szv61 = Szv61PackBuilder().PackNumbers(2, 0);
  const Szv61PackBuilder spv1 = Szv61PackBuilder().FormKind("СПВ-1").PackNumbers(3, 0);
  const Dsv3RegisterBuilder dsv3 = Dsv3RegisterBuilder().PackNumbers(3, 0);
  struct Case {
    const char* what;
    const PackBuilder& other;
    bool register_;  // beside a DSV-3 register, else an SPV-1 pack
  } const cases[] = {
      {"a faulty SZV-6-4 pack beside an SPV-1 pack", faulty, false},
      {"a faulty SZV-6-4 pack beside a DSV-3 register", faulty, true},
      {"a corrective SZV-6-3 pack beside an SPV-1 pack", corrective, false},
      {"an SZV-6-1 pack beside a DSV-3 register", szv61, true},
  };
  for (const Case& c : cases) {
    PackageFolder folder;
    const std::string files[] = {folder.Add(c.other), c.register_ ? folder.Add(dsv3) : folder.Add(spv1)};
    for (const std::string& report : files) {
      SCOPED_TRACE(std::string(c.what) + ", checked: " + fs::path(report).filename().string());
      const Outcome o = Check(report);
      EXPECT_EQ(o.protocol.Count(c.register_ ? kDsv3Alone : kSpv1Alone), 1) << o.protocol.Dump();
      // Neither file is run, and the protocol says so of the report checked.
      EXPECT_EQ(o.protocol.Count("Файл " + fs::path(report).filename().string() + " не проверен в составе пакета"), 1)
          << o.protocol.Dump();
      EXPECT_EQ(o.exitCode, 1);
      EXPECT_EQ(o.digit, '3');
    }
  }
}

// A clean package of a 2015 calculation with an SPV-1 pack or a DSV-3 register beside it: the
// package is the calculation's whichever of its files is checked, and the file its section 2.5
// does not name is reported.
TEST_F(FaultyPackage, A2015CalculationBesideAnExclusivePackage) {
  for (const bool register_ : {false, true}) {
    Rsv2014Package package(2015);
    const std::string folder = folders.File(register_ ? "dsv3" : "spv1");
    fs::create_directories(folder);
    const std::string calc = package.WriteAll(folder);
    const std::string pack = folder + "/" + package.Packs()[0].FileName();
    const std::string other = register_ ? Dsv3RegisterBuilder().PackNumbers(9, 0).WriteTo(folder)
                                        : Szv61PackBuilder().FormKind("СПВ-1").PackNumbers(9, 0).WriteTo(folder);
    const std::string stray = "В пакете присутствует файл " + fs::path(other).filename().string() +
                              " не указанный в разделах 2.5.1 или 2.5.2";
    for (const std::string& report : {calc, pack, other}) {
      SCOPED_TRACE(fs::path(report).filename().string());
      const Outcome o = Check(report);
      EXPECT_EQ(o.protocol.Count(stray), 1) << o.protocol.Dump();
      EXPECT_EQ(o.protocol.findings.size(), 1u) << o.protocol.Dump();
      EXPECT_EQ(o.exitCode, 1);
      EXPECT_EQ(o.digit, '3');
    }
  }
}

// A report that no step of its package runs is named by a finding, so that a clean protocol
// always means that the report was checked.
TEST_F(FaultyPackage, AReportThatNoStepRunsIsNamed) {
  auto notChecked = [](const std::string& report) {
    return "Файл " + fs::path(report).filename().string() + " не проверен в составе пакета";
  };
  {
    SCOPED_TRACE("a corrective SZV-6-3 pack alone");
    PackageFolder folder;
    const std::string report = folder.Add(Szv63PackBuilder().InfoType("КОРРЕКТИРУЮЩАЯ"));
    const Outcome o = Check(report);
    EXPECT_EQ(o.protocol.Count(notChecked(report)), 1) << o.protocol.Dump();
    EXPECT_EQ(o.exitCode, 1);
  }
  {
    SCOPED_TRACE("a 2015 calculation beside another");
    Rsv2014Package first(2015), second(2015);
    second.PackNumbers(8, 0).Packs()[0].PackNumbers(9, 0).FirstPerson(5);
    const std::string folder = folders.File("two2015");
    fs::create_directories(folder);
    const std::string report = first.WriteAll(folder);
    second.WriteAll(folder);
    const Outcome o = Check(report);
    EXPECT_EQ(o.protocol.Count("В пакете должна присутствовать ровно одна форма РСВ-1 (раздел 1-5). Представлено в "
                               "пакете: 2"),
              1)
        << o.protocol.Dump();
    EXPECT_EQ(o.protocol.Count(notChecked(report)), 1) << o.protocol.Dump();
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.digit, '3');
  }
}

// A person repeated in two packs of a 2015 calculation, one of which a 2014 calculation of the
// same folder names too and so checks first: the 2015 calculation's run of that pack is the one
// that meets the person again, and its finding is filed, once, whichever file is checked.
TEST_F(FaultyPackage, AFindingOfTheSecondRunOfAPack) {
  const std::string kUnique = "Блоки должны быть уникальны по значению элемента Страховой номер";
  for (const bool with2014 : {false, true}) {
    SCOPED_TRACE(with2014 ? "with a 2014 calculation" : "alone");
    Rsv2014Package calc2015(2015), calc2014(2014);
    calc2015.InitialPacks(2, 3);
    calc2015.Packs()[1].FirstPerson(2);  // the third person of pack 2 again
    const std::string folder = folders.File(with2014 ? "with2014" : "alone");
    fs::create_directories(folder);
    std::vector<std::string> files = {calc2015.WriteAll(folder)};
    for (const Section6PackBuilder& p : calc2015.Packs()) files.push_back(folder + "/" + p.FileName());
    if (with2014) {
      // Of persons of its own, so that its run of the pack meets nobody twice.
      calc2014.Packs()[0].FirstPerson(10);
      calc2014.ListFile(Rsv2014Package::List::Initial, calc2015.Packs()[1].FileName());
      files.push_back(calc2014.WriteAll(folder));
    }
    for (const std::string& report : files) {
      SCOPED_TRACE(fs::path(report).filename().string());
      const Outcome o = Check(report);
      int unique = 0;
      for (const auto& f : o.protocol.findings)
        if (f.text == kUnique) {
          ++unique;
          EXPECT_EQ(f.file, calc2015.Packs()[1].FileName());
        }
      EXPECT_EQ(unique, 1) << o.protocol.Dump();
      EXPECT_EQ(o.exitCode, 1);
      EXPECT_EQ(o.digit, '3');
    }
  }
}

// Files whose names hold blanks, commas, quotes, "&" or a tab: the exchange protocol has one entry
// for each file, under its whole name, whichever file is checked.
TEST_F(FaultyPackage, FilesByTheirWholeNames) {
  {
    SCOPED_TRACE("a register");
    PackageFolder folder;
    const Outcome o = Check(folder.Write("отчет ДСВ-3 2014.xml", Dsv3RegisterBuilder().Bytes()));
    EXPECT_EQ(o.exchange.results, std::vector<std::string>{"ОТЧЕТ ДСВ-3 2014.XML"});
    EXPECT_EQ(o.exchange.documents, o.exchange.results);
  }
  // A 2015 calculation naming its packs in its section 2.5.
  Rsv2014Package package(2015);
  package.InitialPacks(3, 1);
  const std::vector<std::string> packs = {"ZYK PACK 2.XML", "ZYK-PACK,2.XML", "ZYK\tPACK 3.XML"};
  const std::string folder = folders.File("names");
  fs::create_directories(folder);
  for (std::size_t k = 0; k < packs.size(); ++k) {
    package.Packs()[k].WriteTo(folder, packs[k]);
    package.Set(package.List251() + "/СведенияОпачкеИсходных[" + std::to_string(k + 1) + "]/ИмяФайла", packs[k]);
  }
  const std::string calc = package.WriteTo(folder, "РАСЧЕТ & \"2015\", копия.xml");
  {
    SCOPED_TRACE("the calculation");
    const Outcome o = Check(calc);
    std::vector<std::string> all = packs;
    all.push_back("РАСЧЕТ & \"2015\", КОПИЯ.XML");
    EXPECT_EQ(o.exchange.results, all) << o.exchange.Dump();
    EXPECT_EQ(o.exchange.documents, all);
  }
  for (const std::string& pack : packs) {
    SCOPED_TRACE(pack);
    const Outcome o = Check(folder + "/" + pack);
    EXPECT_EQ(o.exchange.results, std::vector<std::string>{pack}) << o.exchange.Dump();
    EXPECT_EQ(o.exchange.documents, o.exchange.results);
  }
}

// The start of the check is the call's, however many packs the calculation names and however long
// they take.
TEST_F(FaultyPackage, TheStartOfTheCheckIsTheCalls) {
  Rsv2014Package package(2015);
  package.InitialPacks(30, 100);
  const std::string folder = folders.File("start");
  fs::create_directories(folder);
  const std::string calc = package.WriteAll(folder);
  // A first call loads the library and the database engine, so that the one measured begins at once.
  PackageFolder warmUp;
  CheckReport(app, warmUp.Add(Dsv3RegisterBuilder()), library.File(""));
  const double before = fmt::Now();
  const CheckedReport r = CheckReport(app, calc, library.File(""));
  const double took = fmt::Now() - before;
  EXPECT_EQ(r.exchangeDifference, "") << r.exchange.Dump();
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  ASSERT_EQ(std::sscanf(r.exchange.start.c_str(), "%d-%d-%dT%d:%d:%d", &y, &mo, &d, &h, &mi, &sec), 6)
      << r.exchange.start;
  const double start = fmt::EncodeDate(y, mo, d) + fmt::EncodeTime(h, mi, sec, 0);
  constexpr double kSecond = 1.0 / 86400;
  // The form keeps whole seconds. The call begins before its packs are read, which take most of
  // it (seconds, at 30 packs of 100 persons): a start taken after them lies near its end. The call
  // against itself, however loaded the machine: within its first half.
  EXPECT_GT(start, before - kSecond) << r.exchange.start;
  EXPECT_LT(start, before + kSecond + took / 2) << r.exchange.start << ", the call took " << took / kSecond << " s";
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

// A file of a clean package that is a link out of its folder, to the same bytes elsewhere: it is
// never read, and is named as such, once, at level 40, under its own name; never as a file the
// folder does not hold, nor what rests on its content as wrong. The link itself named as the report
// is named the same way, and the calculation that is one is named as not determined.
TEST_F(FaultyPackage, AFileThatIsALinkOutOfTheFolderIsNamedAsOne) {
  const std::string kOut = "Файл не может быть прочитан: ссылка ведет за пределы папки отчета.";
  Rsv2014Package package(2015);
  package.InitialPacks(2, 3);
  fs::create_directories(folders.File("built"));
  const std::string calc = fs::path(package.WriteAll(folders.File("built"))).filename().string();
  const std::string pack = package.Packs()[1].FileName();
  struct Case {
    const char* what;
    std::string link, checked;
    bool undetermined;  // the calculation named as not determined
  } const cases[] = {
      {"a pack, the calculation checked", pack, calc, false},
      {"a pack, the other pack checked", pack, package.Packs()[0].FileName(), false},
      {"a pack, itself checked", pack, pack, false},
      {"the calculation, a pack checked", calc, package.Packs()[0].FileName(), true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string folder = folders.File("linked" + std::to_string(++n)), elsewhere = folder + "-elsewhere";
    fs::copy(folders.File("built"), folder);
    fs::create_directories(elsewhere);
    fs::rename(folder + "/" + c.link, elsewhere + "/" + c.link);
    fs::create_symlink(elsewhere + "/" + c.link, folder + "/" + c.link);
    const Outcome o = Check(folder + "/" + c.checked);
    std::vector<std::string> found;
    for (const auto& f : o.protocol.findings) {
      found.push_back(f.level + " " + f.file + ": " + f.text.substr(0, f.text.find_last_not_of("\r\n") + 1));
      // The link is the reason: no number of the parser's beside it.
      if (f.text.starts_with(kOut)) {
        EXPECT_EQ(f.code, "") << f.text;
      }
    }
    // The package's findings come first.
    std::vector<std::string> expected{"40 " + c.link + ": " + kOut};
    if (c.undetermined)
      expected.insert(expected.begin(), "40 : Форма РСВ-1 (раздел 1-5) в пакете не определена: не прочитаны файлы " + c.link +
                         "; остальные файлы пакета не проверены");
    EXPECT_EQ(found, expected) << o.protocol.Dump();
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.digit, '3');
  }
}

// On a disc that tells letter case apart, a pack file beside another whose name differs in case alone
// is another file, and a second name of a pack (a hard link) is another name: each is named as a file
// the reports do not list, and said to be what it is, the same whichever file of the package is
// checked; a pack read by two names is one pack. A clean package with either one more name reads
// faulty through every file.
TEST_F(FaultyPackage, NamesThatDifferInCaseAloneOrNameOneFileAreToldApart) {
  {
    const std::string probe = folders.File("probe");
    fs::create_directories(probe);
    WriteBytes(probe + "/a", "a");
    if (fs::exists(probe + "/A")) GTEST_SKIP() << "the disc folds letter case";
  }
  const auto fileName = [](const std::string& path) { return fs::path(path).filename().string(); };
  // The findings of every file of the folder checked in turn: the same for each, and not clean.
  const auto checkEach = [&](const std::string& folder, const std::vector<std::string>& expected) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const Outcome o = Check(folder + "/" + name);
      std::vector<std::string> texts;
      for (const auto& f : o.protocol.findings) texts.push_back(f.level + " " + f.text);
      EXPECT_EQ(texts, expected) << o.protocol.Dump();
      EXPECT_EQ(o.exitCode, 1);
    }
  };
  const auto notListed = [](const std::string& name, const std::string& tail) {
    return "30 В пакете присутствует файл " + name + " не указанный в разделах 2.5.1 или 2.5.2" + tail;
  };
  {
    SCOPED_TRACE("a 2015 calculation's pack and another pack of its name in lower case");
    Rsv2014Package package(2015), other(2015);
    other.Packs()[0].FirstPerson(7);
    const std::string folder = folders.File("case");
    fs::create_directories(folder);
    package.WriteAll(folder);
    const std::string pack = package.Packs()[0].FileName(), lower = text::LowerCase(pack);
    WriteBytes(folder + "/" + lower, other.Packs()[0].Bytes());
    checkEach(folder, {notListed(lower, " (имя отличается от имени файла " + pack + " только регистром букв)")});
  }
  for (const bool lowerCase : {true, false}) {
    SCOPED_TRACE(lowerCase ? "a second name of a pack in lower case" : "a second name of a pack, another pack number");
    Rsv2014Package package(2015);
    const std::string folder = folders.File(lowerCase ? "link-lower" : "link-other");
    fs::create_directories(folder);
    package.WriteAll(folder);
    const std::string pack = package.Packs()[0].FileName();
    std::string second = text::LowerCase(pack);
    if (!lowerCase) second = text::ReplaceAll(pack, "DCK-00002", "DCK-00009");
    ASSERT_NE(second, pack);
    fs::create_hard_link(folder + "/" + pack, folder + "/" + second);
    checkEach(folder, {notListed(second, " (второе имя файла " + pack + ")")});
  }
  {
    SCOPED_TRACE("an inventory's pack with a second name in lower case");
    Szv61PackBuilder first, second;
    first.Period("2010", "1").PackNumbers(2, 0).Persons(2);
    second.Period("2010", "1").PackNumbers(3, 0).Persons(2).FirstPerson(2);
    InventoryBuilder inventory;
    inventory.Period("2010", "1").List(first).List(second);
    PackageFolder folder;
    folder.Add(inventory);
    const std::string pack = fileName(folder.Add(first));
    folder.Add(second);
    fs::create_hard_link(folder.Folder() + pack, folder.Folder() + text::LowerCase(pack));
    std::string path = folder.Folder();
    if (path.ends_with('/')) path.pop_back();
    checkEach(path, {"30 В пакете присутствует файл " + text::LowerCase(pack) + " не указанный в описи АДВ-6-2 (второе имя файла " +
                         pack + ")"});
  }
}

// A package whose calculation cannot be read names it so, whichever pack is checked: not well-formed,
// the calculation is named with its parse error and as not determined, never counted as none and
// its packs never as files its lists leave out; without a calculation beside a link out of the
// folder, the calculation is named as not determined beside the link.
TEST_F(FaultyPackage, ACalculationThatCannotBeReadIsNamedSo) {
  const std::string kOut = "Файл не может быть прочитан: ссылка ведет за пределы папки отчета.";
  enum class Shape { NotWellFormed, NoneBesideALink };
  for (const Shape shape : {Shape::NotWellFormed, Shape::NoneBesideALink}) {
    SCOPED_TRACE(shape == Shape::NotWellFormed ? "not well-formed" : "none, a link beside the pack");
    Rsv2014Package package(2015);
    package.InitialPacks(2, 3);
    const std::string folder = folders.File(shape == Shape::NotWellFormed ? "broken" : "none");
    fs::create_directories(folder);
    const std::string calc = package.WriteAll(folder);
    const std::string calcName = fs::path(calc).filename().string();
    std::string unread = calcName;
    if (shape == Shape::NotWellFormed) {
      std::string bytes = ReadFile(calc);
      WriteBytes(calc, bytes.substr(0, bytes.size() / 2));
    } else {
      // The link takes a name of the package that no file holds: the calculation's, with another number.
      fs::remove(calc);
      unread = calcName;
      unread.replace(unread.rfind("DCK-") + 4, 5, "00077");
      fs::create_symlink(folders.File("nowhere"), folder + "/" + unread);
    }
    for (const auto& pack : package.Packs()) {
      SCOPED_TRACE(pack.FileName());
      const Outcome o = Check(folder + "/" + pack.FileName());
      std::vector<std::string> found;
      for (const auto& f : o.protocol.findings)
        if (f.section == "ПАКЕТ" || f.file == unread)
          found.push_back(f.level + " " + f.file + ": " + f.text.substr(0, f.text.find_last_not_of("\r\n") + 1));
      // The package's finding first, then the file's own (its parse error, or the link's).
      ASSERT_EQ(found.size(), 2u) << o.protocol.Dump();
      EXPECT_EQ(found[1].rfind("40 " + unread + ": " + (shape == Shape::NotWellFormed ? "" : kOut), 0), 0u) << found[1];
      EXPECT_EQ(found[0], "40 : Форма РСВ-1 (раздел 1-5) в пакете не определена: не прочитаны файлы " + unread +
                              "; остальные файлы пакета не проверены");
      EXPECT_EQ(o.exitCode, 1);
    }
  }
}

// The same of a pack that an inventory lists: the inventory's check names it so, and finds nothing
// more than it finds beside the file itself.
TEST_F(FaultyPackage, APackAnInventoryListsThatIsALinkIsNamedAsOne) {
  Szv64PackBuilder pack;
  pack.PackNumbers(2, 0);
  InventoryBuilder inventory;
  inventory.List(pack);
  PackageFolder folder;
  TempDir elsewhere;
  const std::string written = folder.Add(pack), report = folder.Add(inventory);
  const Protocol clean = Check(report).protocol;
  fs::rename(written, elsewhere.File(pack.FileName()));
  fs::create_symlink(elsewhere.File(pack.FileName()), written);
  const Outcome o = Check(report);
  ASSERT_EQ(o.protocol.findings.size(), clean.findings.size() + 1) << o.protocol.Dump();
  int named = 0;
  for (const auto& f : o.protocol.findings)
    named += f.level == "40" && f.file == pack.FileName() &&
             f.text.starts_with("Файл не может быть прочитан: ссылка ведет за пределы папки отчета.");
  EXPECT_EQ(named, 1) << o.protocol.Dump();
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.digit, '3');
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

// A calculation with a fault far down, written with LF, CR LF or CR line ends or all three mixed:
// its finding gives the line and column a reader counts (CR LF, CR and LF each end one line, as XML
// reads them), whichever line ends the file has; an element the schema does not expect, and an end
// tag that does not close its element.
TEST_F(FaultyPackage, AFaultGivesTheLineAReaderCountsWhicheverLineEndsTheFileHas) {
  Rsv2014Package p(2015);
  const std::string built = folders.File("built");
  fs::create_directories(built);
  const std::string calc = fs::path(p.WriteAll(built)).filename().string();
  // The calculation in LF lines, the fault standing on a line of its own before section 2's end.
  std::string lf = text::ReplaceAll(ReadFile(built + "/" + calc), "\r\n", "\n");
  const std::size_t before = lf.rfind(text::ToCp1251("</Раздел2РасчетПоТарифуИдопТарифу>"));
  ASSERT_NE(before, std::string::npos);
  const std::size_t lineStart = lf.rfind('\n', before) + 1;
  const std::string line = std::to_string(std::count(lf.begin(), lf.begin() + static_cast<long>(lineStart), '\n') + 1);
  ASSERT_GT(std::stoi(line), 100);
  struct Fault {
    const char* what;
    std::string element;  // as the line shows it
    std::string text;     // the finding's
    std::string column;   // just after the start tag; just after the end tag that closes nothing
  } const faults[] = {
      {"an element not expected", "<Лишний>1</Лишний>", "Элемент 'Лишний' не ожидается в этом месте.", "9"},
      {"an end tag of another element", "<Лишний>1</Иной>", "", "17"},
  };
  struct Style {
    const char* what;
    std::vector<std::string> ends;  // line by line, by turns
  } const styles[] = {{"LF", {"\n"}}, {"CR LF", {"\r\n"}}, {"CR", {"\r"}}, {"mixed", {"\r", "\n", "\r\n", "\r"}}};
  for (const Fault& fault : faults) {
    const std::string faulty = lf.substr(0, lineStart) + text::ToCp1251(fault.element) + "\n" + lf.substr(lineStart);
    for (const Style& style : styles) {
      SCOPED_TRACE(std::string(fault.what) + ", " + style.what);
      std::string bytes;
      std::size_t n = 0;
      for (const char c : faulty) bytes += c == '\n' ? style.ends[n++ % style.ends.size()] : std::string(1, c);
      const std::string folder = folders.File(std::string(fault.what) + " " + style.what);
      fs::copy(built, folder);
      WriteBytes(folder + "/" + calc, bytes);
      const Outcome o = Check(folder + "/" + calc);
      const auto at = std::find_if(o.protocol.findings.begin(), o.protocol.findings.end(), [&](const auto& f) {
        return f.section == "СТРУКТУРА" && (fault.text.empty() ? f.level == "40" : f.text.rfind(fault.text, 0) == 0);
      });
      ASSERT_NE(at, o.protocol.findings.end()) << o.protocol.Dump();
      EXPECT_EQ(at->line + ":" + at->column, line + ":" + fault.column) << o.protocol.Dump();
      EXPECT_EQ(o.exitCode, 1);
    }
  }
}

}  // namespace
}  // namespace rovlak::test
