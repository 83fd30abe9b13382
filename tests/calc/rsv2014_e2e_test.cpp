// The 2014 and 2015 calculations through the library's CheckFile3, in a folder holding their
// packages as the generator writes them.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text/text.h"
#include "platform/xml/xml.h"
#include "tests/calc/Rsv2014Package.h"
#include "tests/support/appfolder.h"
#include "tests/support/protocol_reader.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {
namespace {

using List = Rsv2014Package::List;

class Rsv2014EndToEnd : public ::testing::Test {
 protected:
  Protocol Check(const Rsv2014Package& p) {
    const std::string folder = dir.File(std::to_string(++n_));
    std::filesystem::create_directory(folder);
    lastFolder_ = folder;
    protocolPath_ = app.CheckFile3(p.WriteAll(folder), out.Path() + "/", "XML");
    EXPECT_FALSE(protocolPath_.empty());
    return ReadProtocol(text::FromCp1251(ReadFile(protocolPath_)));
  }
  // The findings of the last protocol as "section line:column text".
  std::vector<std::string> Placed() {
    xml::Document d;
    EXPECT_TRUE(d.LoadXml(text::FromCp1251(ReadFile(protocolPath_))));
    std::vector<std::string> out;
    for (const xml::Node& n : d.SelectNodes("//Протокол/Ошибка"))
      out.push_back(n.SelectSingleNode("Раздел").Text() + " " + n.SelectSingleNode("Строка").Text() + ":" +
                    n.SelectSingleNode("Графа").Text() + " " + n.SelectSingleNode("Текст").Text());
    return out;
  }
  // The exchange-format protocol written beside the report.
  xml::Document Exchange() {
    xml::Document d;
    for (const auto& e : std::filesystem::directory_iterator(lastFolder_))
      if (e.path().filename().string().starts_with("ZYK8-")) {
        EXPECT_TRUE(d.LoadXml(text::FromCp1251(ReadFile(e.path().string()))));
      }
    return d;
  }

  AppFolder app;
  TempDir dir, out;
  int n_ = 0;
  std::string lastFolder_, protocolPath_;
};

// A clean package of either format gives no finding at all.
TEST_F(Rsv2014EndToEnd, CleanPackagesGiveNoFinding) {
  struct Case {
    int format;
    const char* year;
    const char* period;
  };
  // The 2014 format carries the reports of 2014 and of the first quarter of 2015.
  for (const Case& c : {Case{2014, "2014", "0"}, Case{2014, "2015", "3"}, Case{2015, "2015", "6"}}) {
    SCOPED_TRACE(std::to_string(c.format) + " " + c.year);
    Rsv2014Package p(c.format);
    p.CalcPeriod(c.year, c.period);
    p.InitialPacks(2, 3).TariffCodes({"01", "52", "53"}).EarlierAccruals().Students(2);
    const Protocol protocol = Check(p);
    EXPECT_TRUE(protocol.findings.empty()) << protocol.Dump();
  }
}

// The 2015 check runs inside its package: the title facts reach the exchange protocol, and one
// changed accrual gives its one finding at its line and column.
TEST_F(Rsv2014EndToEnd, The2015CheckRunsInItsPackage) {
  Rsv2014Package p(2015);
  p.TariffCodes({"01", "52", "53"});
  Check(p);
  EXPECT_EQ(Placed(), std::vector<std::string>{});
  const xml::Document exchange = Exchange();
  EXPECT_EQ(exchange.SelectSingleNode("//*[local-name()='ОтчетныйГод']").Text(), "2015");
  EXPECT_EQ(exchange.SelectSingleNode("//*[local-name()='ОтчетныйПериод']").Text(), "6");
  EXPECT_EQ(exchange.SelectSingleNode("//*[local-name()='РегистрационныйНомер']").Text(), "002-001-000001");
  EXPECT_EQ(exchange.SelectSingleNode("//*[local-name()='КоличествоЗЛ']").Text(), "3");

  // 22 % of six months of 15 500,50: 20 460,66. Section 1 carries the change along, so that the
  // accrual alone disagrees.
  ASSERT_EQ(p.Figures(1, "205")[0], 2046066);
  p.Set(p.Row(1, "205", 3), "20460.68");
  p.Set(p.Section1("110", 3), "61382.00");
  p.Set(p.Section1("130", 3), "61382.00");
  p.Set(p.Section1("150", 3), "0.02");
  Check(p);
  EXPECT_EQ(Placed(), std::vector<std::string>{"РСВ1 205:3 Стр.205гр.3 должна быть равна стр.204гр.3*тариф (Указано в "
                                               "РСВ :20460,68, Расчитано: 20460,66)"});
}

// Sections 2.2, 2.3 and 2.4 (two bases, two classes each) derived from the packs' subsections 6.7.
TEST_F(Rsv2014EndToEnd, AdditionalTariffsPassInTheirPackage) {
  Rsv2014Package p(2015);
  p.InitialPacks(3, 2).AdditionalTariffs({"", "О4", "В3.1"});
  Check(p);
  EXPECT_EQ(Placed(), std::vector<std::string>{});
}

// The lists of section 2.5 say which files belong to the package: a pack they name in any letter
// case does, another pack of the folder does not.
TEST_F(Rsv2014EndToEnd, TheListsNameTheFilesOfThePackage) {
  Rsv2014Package p(2015);
  const std::string name = p.Packs()[0].FileName();
  p.Set(p.List251() + "/СведенияОпачкеИсходных/ИмяФайла", text::LowerCase(name));
  Section6PackBuilder unlisted;
  unlisted.Period("2015", "6").PackNumbers(9, 0);
  p.File(unlisted.FileName(), unlisted.Bytes());
  Check(p);
  // The calculation's text rules report the name in small letters on their own.
  EXPECT_EQ(Placed(), (std::vector<std::string>{
                          "ПАКЕТ : В пакете присутствует файл " + unlisted.FileName() +
                              " не указанный в разделах 2.5.1 или 2.5.2",
                          "СТРУКТУРА 0:0 Все символьные элементы должны вводиться заглавными буквами",
                      }));
}

// Reduced tariffs with their section 3, earlier accruals in section 4 and line 120, students.
TEST_F(Rsv2014EndToEnd, Sections3To5PassInTheirPackage) {
  Rsv2014Package p(2015);
  p.CalcPeriod("2015", "0").InitialPacks(4, 2).TariffCodes({"01", "06", "07", "12"}).EarlierAccruals().Students(5);
  const char* categories[] = {"НР", "ОДИТ", "ПНЭД", "АСБ"};
  for (std::size_t k = 0; k < 4; ++k) p.Packs()[k].Categories({categories[k]});
  Check(p);
  EXPECT_EQ(Placed(), std::vector<std::string>{});
}

// The 2014 form's reduced tariffs 03 and 09 with their subsections 3.1, 3.2 and 3.4 beside tariff
// 01; a share of 3.1 off its members gives its one finding. An organisation that fills 3.1 or 3.2
// employs persons of the disabled persons' categories only, so the subsections of 01 and 09 are
// empty.
TEST_F(Rsv2014EndToEnd, DisabledPersonsAndMassMediaPassInTheirPackage) {
  Rsv2014Package p(2014);
  p.InitialPacks(2, 2).TariffCodes({"01", "03", "09"});
  for (Section6PackBuilder& pack : p.Packs()) pack.Categories({"ООИ"});
  Check(p);
  EXPECT_EQ(Placed(), std::vector<std::string>{});

  // 45 of 50 members are 90 per cent.
  p.Set(p.Section3("Раздел3_1_ДляОбщественныхОрганизацийИнвалидов") + "/УдельныйВесЧисленности/УдельныйВес_Всего",
        "88.5");
  Check(p);
  EXPECT_EQ(Placed(), std::vector<std::string>{
                          "РСВ1 323:3 Значение строки 323 графы 3 должно быть равно отношению строк 322 и 321 по данной "
                          "графе, умноженному на 100% (Указано в РСВ :88,50000, Расчитано: 90,00000)"});
}

// A folder with a 2014 and a 2015 calculation, each with its own pack of the same three persons:
// the package holds two calculations, and each is checked from stores of its own. The 2014 one
// names the 2015 one's pack too: the pack is checked once, and its sums count for both.
TEST_F(Rsv2014EndToEnd, TwoCalculationsInOneFolderShareAPack) {
  Rsv2014Package calc2014(2014), calc2015(2015);
  const std::string folder = dir.File("both");
  std::filesystem::create_directory(folder);
  const std::string shared = calc2015.Packs()[0].FileName();
  calc2014.ListFile(List::Initial, shared);
  const std::string report2015 = calc2015.WriteAll(folder);
  const std::string report = calc2014.WriteAll(folder);
  protocolPath_ = app.CheckFile3(report, out.Path() + "/", "XML");
  ASSERT_FALSE(protocolPath_.empty());
  const Protocol protocol = ReadProtocol(text::FromCp1251(ReadFile(protocolPath_)));
  EXPECT_EQ(protocol.Count("В пакете должна присутствовать ровно одна форма РСВ-1 (раздел 1-5). Представлено в пакете: 2"),
            1)
      << protocol.Dump();
  // Nothing of the 2015 calculation's: the pack's sums count for it, whichever calculation ran it
  // first (the 2014 one has its own findings for the pack it names besides its own).
  const std::string name2015 = std::filesystem::path(report2015).filename().string();
  for (const auto& f : protocol.findings) EXPECT_NE(f.file, name2015) << protocol.Dump();
  // The content of each is checked in full.
  EXPECT_EQ(protocol.Count("Проверка содержимого документа данного типа не поддерживается программой"), 0);
}

// A 2015-format report of 2014 with tariff 03: its line 200 stands against the payments of the
// disabled persons' categories in the packs.
TEST_F(Rsv2014EndToEnd, Tariff03OfAReportOf2014) {
  Rsv2014Package p(2015);
  p.CalcPeriod("2014", "0").InitialPacks(2, 3).TariffCodes({"01", "03"});
  p.Packs()[0].Categories({"НР"});
  p.Packs()[1].Categories({"ООИ"});
  Check(p);
  EXPECT_EQ(Placed(), std::vector<std::string>{});
}

// The title's average headcount keeps its decimals in every rule that reads it: half a person, or
// 12.5, is no headcount of 0 (the title's own rule, line 110 against it) and, with tariff 03 alone,
// matches a line 331 of 12.5.
TEST_F(Rsv2014EndToEnd, AnAverageHeadcountWithDecimals) {
  for (int format : {2014, 2015}) {
    for (const char* headcount : {"0.5", "12.5"}) {
      SCOPED_TRACE(std::to_string(format) + " " + headcount);
      Rsv2014Package p(format);
      p.Set(p.Root() + "/СреднесписочнаяЧисленность", headcount);
      Check(p);
      EXPECT_EQ(Placed(), std::vector<std::string>{});
    }
  }
  Rsv2014Package p(2014);
  p.InitialPacks(1, 3).TariffCodes({"03"});
  p.Packs()[0].Categories({"ООИ"});
  const std::string s32 = p.Section3("Раздел3_2_ДляОрганизацийУставныйКапиталСостоитИзВкладовОбщОргИнвалидов");
  p.Set(p.Root() + "/СреднесписочнаяЧисленность", "12.5");
  p.Set(s32 + "/СреднесписочнаяЧисленность/КоличествоЗЛ_Всего", "12.5");
  p.Set(s32 + "/СреднесписочнаяЧисленностьИнвалидов/КоличествоЗЛ_Всего", "10");
  p.Set(s32 + "/УдельныйВесЧисленности/УдельныйВес_Всего", "80");
  Check(p);
  EXPECT_EQ(Placed(), std::vector<std::string>{});
  // A line 331 a hundredth away files.
  p.Set(s32 + "/СреднесписочнаяЧисленность/КоличествоЗЛ_Всего", "12.51");
  Check(p);
  EXPECT_EQ(Placed(), std::vector<std::string>{
                          "РСВ1 331:3 Графа 3 строки 331 должна соответствовать данным ячейки «Среднесписочная "
                          "численность» Титульного листа (при коде тарифа 03) при условии что стр.332 не равна «0»"});
}

// The amount at `path` (from ПачкаВходящихДокументов) moved by `kopecks`.
std::function<void(XmlTree&)> Shift(std::string path, std::int64_t kopecks) {
  return [path, kopecks](XmlTree& t) {
    XmlElement& e = t.Root().At("ПачкаВходящихДокументов").At(path);
    e.SetText(Amount(std::llround(std::stold(e.Text()) * 100) + kopecks));
  };
}

// The balance checks of a 2014 calculation in its package: one figure changed in a block gives
// that block's findings (by section, line and column). A pack changed on disk alone leaves the
// calculation derived from the pack as it was.
TEST_F(Rsv2014EndToEnd, The2014BalanceChecksInTheirPackage) {
  struct Case {
    const char* what;
    std::function<void(Rsv2014Package&)> change;
    std::vector<std::string> places;
  };
  const auto onDisk = [](std::function<void(Section6PackBuilder&)> edit) {
    return [edit](Rsv2014Package& p) {
      Section6PackBuilder pack = p.Packs()[0];
      edit(pack);
      p.File(pack.FileName(), pack.Bytes());
    };
  };
  const std::string total64 = "/СведенияОсуммеВыплатИвознагражденийВпользуЗЛ/";
  const Case cases[] = {
      {"the title's persons", [](Rsv2014Package& p) { p.Set(p.Root() + "/КоличествоЗЛ", "4"); }, {"РСВ1 0:0"}},
      {"twelve persons declared as none",
       [](Rsv2014Package& p) {
         p.InitialPacks(2, 6).AdditionalTariffs({""});
         p.Set(p.List251() + "/ИтогоСведенияПоПачкам/КоличествоЗЛвПачке", "0");
       },
       {"РСВ1 0:5", "РСВ1 0:0"}},
      {"payments above the maximum base in a pack",
       onDisk([&](Section6PackBuilder& b) {
         b.Change(Shift(b.Person(1) + total64 + "СуммаВыплатИныхВознаграждений", 100));
         b.Change(Shift(b.Person(1) + total64 + "ПревышающиеПредельную", 100));
       }),
       {"РСВ1 400:4", "РСВ1 400:7"}},
      {"payments at the additional tariff in a pack",
       onDisk([](Section6PackBuilder& b) {
         b.Change(Shift(b.Person(1) + "/СведенияОсуммеВыплатИвознагражденийПоДопТарифу/СуммаВыплатПоДопТарифу27-1", 100));
       }),
       {"РСВ1 223:3"}},
      {"medical accruals of the last month",
       [](Rsv2014Package& p) {
         p.Change(Shift(p.Section1("113", 8), 100));
         p.Change(Shift(p.Section1("114", 8), 100));
       },
       {"РСВ1 113:8"}},
      {"the closing balance", [](Rsv2014Package& p) { p.Change(Shift(p.Section1("150", 3), 1)); }, {"РСВ1 150:3"}},
      // The corrective pack it names is missing (0:0); its total row stands against 6.6 and section 4.
      {"list 2.5.2 against subsection 6.6 and section 4",
       [](Rsv2014Package& p) {
         p.ListFile(List::Corrective, "NONE.XML");
         p.Set(p.Section2() + "/Раздел_2_5/ПереченьПачекКорректирующихСведенийПУ/ИтогоСведенияПоПачкамКорректирующих/"
                              "ДоначисленоНаНакопительнуюЧасть",
               "1.00");
       },
       {"РСВ1 0:0", "РСВ1 0:4", "РСВ1 0:6"}},
      {"temporarily staying foreigners without lines 200 and 210 apart",
       onDisk([](Section6PackBuilder& b) { b.Categories({"ВПНР"}); }),
       {"РСВ1 200:4", "РСВ1 200:5", "РСВ1 200:6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rsv2014Package p(2014);
    p.AdditionalTariffs({""});
    c.change(p);
    const Protocol protocol = Check(p);
    std::vector<std::string> places;
    for (const std::string& f : Placed()) places.push_back(f.substr(0, f.find(' ', f.find(' ') + 1)));
    EXPECT_EQ(places, c.places) << protocol.Dump();
    if (std::string(c.what) == "medical accruals of the last month") {
      ASSERT_EQ(protocol.findings.size(), 1u);
      EXPECT_EQ(protocol.findings[0].level, "30");
      EXPECT_EQ(protocol.findings[0].text,
                "Значение показателя по графе 8 строки 113 равно сумме значений строк 215 графы 6 подраздела 2.1 "
                "расчета по всем кодам тарифов(Указано в РСВ :2372,58, Расчитано: 2371,58)");
    }
  }
}

// A code, year or count beyond 32 bits never stops a check: a period code or a year of 20 digits
// (it breaks only the calculation's pattern) is compared with the packs' as the whole number it
// writes, and the packs are checked to their end and balanced; 10^10 insured persons (the schema
// admits them) are that many, not none. The code used to stop the packs' check, nine balance rules
// followed on their missing sums, and the count read 0.
TEST_F(Rsv2014EndToEnd, CodesYearsAndCountsBeyond32Bits) {
  const std::string kPeriod = "Элементы «Отчетный период» и «Календарный год» на титульном листе должны равняться";
  for (const char* element : {"КодОтчетногоПериода", "КалендарныйГод"}) {
    SCOPED_TRACE(element);
    Rsv2014Package p(2015);
    p.InitialPacks(2, 3);
    p.Set(p.Root() + "/" + element, "10000000000000000000");
    const Protocol protocol = Check(p);
    EXPECT_EQ(protocol.Count("Проверка файла прервана"), 0) << protocol.Dump();
    EXPECT_EQ(protocol.Count(kPeriod), 2) << "one for each pack";
    EXPECT_EQ(protocol.Count("Значение «итого», указанное в графе"), 0) << protocol.Dump();
  }
  Rsv2014Package p(2015);
  p.Set(p.Root() + "/КоличествоЗЛ", "10000000000");
  const Protocol protocol = Check(p);
  EXPECT_EQ(protocol.Count("Элемент «Количество застрахованных лиц» должен быть больше"), 0) << protocol.Dump();
  EXPECT_EQ(protocol.Count("Элемент «Количество застрахованных лиц» должен быть равен"), 1) << protocol.Dump();
}

// A section-6 pack that another process keeps swapping while the package is checked again and
// again: between its copy and a link to a file out of the folder, or between its copy and a FIFO.
// What stands out of the folder is never quoted, and every finding says what it found.
TEST_F(Rsv2014EndToEnd, APackSwappedDuringTheChecksIsNeverReadOutOfTheFolder) {
  const std::string elsewhere = dir.File("elsewhere");
  std::filesystem::create_directory(elsewhere);
  const std::string secret = elsewhere + "/secret.xml";
  WriteBytes(secret, "<a>OUTSIDE-THE-FOLDER<b></a>\r\n");
  enum Swap { Link, Fifo };
  for (const Swap swap : {Link, Fifo}) {
    SCOPED_TRACE(swap == Link ? "link" : "FIFO");
    Rsv2014Package p(2015);
    const std::string folder = dir.File(swap == Link ? "link" : "fifo");
    std::filesystem::create_directory(folder);
    const std::string calc = p.WriteAll(folder);
    const std::string pack = folder + "/" + p.Packs()[0].FileName();
    const std::string copy = ReadFile(pack), spare = folder + "/.spare";
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
      for (int n = 0; !stop; ++n) {
        if (n % 2 == 0) WriteBytes(spare, copy);
        else if (swap == Link) std::filesystem::create_symlink(secret, spare);
        else ::mkfifo(spare.c_str(), 0600);
        std::filesystem::rename(spare, pack);
      }
    });
    int withFindings = 0;
    for (int n = 0; n < 100; ++n) {
      const CheckedReport r = CheckReport(app, calc, out.Path() + "/");
      ASSERT_FALSE(r.path.empty());
      const std::string xml = ReadFile(r.path);
      std::filesystem::remove(r.path);
      EXPECT_EQ(xml.find("OUTSIDE-THE-FOLDER"), std::string::npos) << text::FromCp1251(xml);
      for (const ExchangeProtocol::Check& c : r.exchange.checks)
        EXPECT_EQ(c.description.find("OUTSIDE-THE-FOLDER"), std::string::npos) << c.description;
      for (const Protocol::Finding& f : r.protocol.findings) EXPECT_FALSE(f.text.empty()) << r.protocol.Dump();
      if (!r.protocol.findings.empty()) ++withFindings;
      if (HasFailure()) break;
    }
    stop = true;
    swapper.join();
    EXPECT_GT(withFindings, 0) << "the checks never met the swapped pack";
  }
}

// A pack checked as the report is the bulk of its package: it is read once, through one open, and
// the calculation's check of its list 2.5 reads that same tree (a second reading held a second tree
// of the largest file as long as the first).
TEST_F(Rsv2014EndToEnd, APackCheckedAsTheReportIsReadOnce) {
  Rsv2014Package p(2015);
  const std::string folder = dir.File("once");
  std::filesystem::create_directory(folder);
  p.WriteAll(folder);
  const std::string pack = folder + "/" + p.Packs()[0].FileName();
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  // Closes are watched too: the queue merges an event with an identical one before it.
  ASSERT_GE(::inotify_add_watch(watch, pack.c_str(), IN_OPEN | IN_CLOSE), 0);
  protocolPath_ = app.CheckFile3(pack, out.Path() + "/", "XML");
  ASSERT_FALSE(protocolPath_.empty());
  const Protocol protocol = ReadProtocol(text::FromCp1251(ReadFile(protocolPath_)));
  EXPECT_TRUE(protocol.findings.empty()) << protocol.Dump();
  int opens = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(sizeof(inotify_event)) +
                                       reinterpret_cast<const inotify_event*>(events + at)->len)
      opens += (reinterpret_cast<const inotify_event*>(events + at)->mask & IN_OPEN) != 0;
  ::close(watch);
  EXPECT_EQ(opens, 1);
}

}  // namespace
}  // namespace rovlak::test
