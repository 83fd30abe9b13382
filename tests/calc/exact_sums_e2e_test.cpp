// Totals over many persons, packs and rows end to end through the library's CheckFile3: packages of
// the size of a mid-size employer whose figures, added up in binary in the order of the checks,
// drift off their decimal sum, with a difference exactly on a rule's bound. The packages are
// generated for each run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/Helpers.h"
#include "platform/format/format.h"
#include "platform/text/text.h"
#include "tests/calc/Rsv2014Package.h"
#include "tests/support/appfolder.h"
#include "tests/support/protocol_reader.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {
namespace {

// A pay in kopecks for every person of every pack, the same each time it is asked for.
using Pays = std::function<std::int64_t(std::size_t pack, std::size_t person)>;

// Pays around `monthly` kopecks, drawn for each person from a seed.
Pays RandomPays(std::uint64_t seed, std::int64_t monthly, std::int64_t spread) {
  return [=](std::size_t pack, std::size_t person) {
    std::mt19937_64 random(seed * 1000003 + pack * 100003 + person);
    return monthly + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(2 * spread)) - spread;
  };
}

// The figure as the reports write it, and as the general form shows it.
std::string Text(std::int64_t kopecks) { return Amount(kopecks); }
std::string Shown(std::int64_t kopecks) { return fmt::FloatToStr(static_cast<long double>(kopecks) / 100); }

class ExactSums : public ::testing::Test {
 protected:
  // The package's packs of `persons` each, paid `pays` a month; returns the exact sum of one month
  // of all persons in kopecks, and in `binary` the sum as a Double after each addition, in the
  // order the checks add it (pack by pack, person by person, every figure read from its text).
  std::int64_t Pay(Rsv2014Package& p, std::size_t packs, std::size_t persons, const Pays& pays, int months,
                   double& binary) {
    p.InitialPacks(packs, persons);
    std::int64_t exact = 0;
    binary = 0;
    for (std::size_t k = 0; k < packs; ++k) {
      p.Packs()[k].Pay([pays, k](std::size_t person, std::size_t) { return pays(k, person); });
      for (std::size_t i = 0; i < persons; ++i) {
        const std::int64_t figure = pays(k, i) * months;
        exact += figure;
        binary = binary + static_cast<double>(ParseAmount(Text(figure)));
      }
    }
    return exact;
  }

  Protocol Check(const Rsv2014Package& p) {
    const std::string folder = dir.File(std::to_string(++n_));
    std::filesystem::create_directory(folder);
    const std::string path = app.CheckFile3(p.WriteAll(folder), out.Path() + "/", "XML");
    EXPECT_FALSE(path.empty());
    std::filesystem::remove_all(folder);
    return ReadProtocol(text::FromCp1251(ReadFile(path)));
  }

  // The findings whose text begins with `head`, as "line:column text".
  static std::vector<std::string> Starting(const Protocol& p, const std::string& head) {
    std::vector<std::string> out;
    for (const Protocol::Finding& f : p.findings)
      if (f.text.starts_with(head)) out.push_back(f.line + ":" + f.column + " " + f.text);
    return out;
  }

  AppFolder app;
  TempDir dir, out;
  int n_ = 0;
};

const std::string kRule2 =
    "сумма строк 401 графы 4 подраздела 6.4 по всем разделам 6 по типу «ИСХОДНАЯ» с  кодом категории застрахованного "
    "лица ООИ или ВЖОИ или ВПОИ должны быть равны строке 200 графы 4 подраздела 2.1 с кодом тарифа 03(Указано в РСВ :";

// 2014, tariff 03 alone, 2 000 persons of category ООИ in 10 section-6 packs, their first month
// adding up to some 39.5 million: line 200 of the tariff-03 subsection exactly a rouble above the
// persons' rows 401 passes, a kopeck more files, and the text shows the sum's own decimals. Added
// up in binary the rows fall short of their decimal sum at the seventh decimal, and the bound
// filed.
TEST_F(ExactSums, TwoThousandPersonsAgainstTheTariff03Subsection) {
  for (std::uint64_t seed = 1;; ++seed) {
    Rsv2014Package p(2014);
    p.TariffCodes({"03"});
    double binary = 0;
    const std::int64_t sum = Pay(p, 10, 200, RandomPays(seed, 1976465, 100000), 1, binary);
    // A package whose binary sum lies below the decimal one by half a unit of the seventh decimal.
    if (!(binary < static_cast<double>(sum) / 100 - 6e-8)) continue;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", sum " + Shown(sum) + ", in binary " + fmt::FloatToStr(binary));
    ASSERT_EQ(p.Packs().front().CategoryList(), std::vector<std::string>{"ООИ"});
    for (const std::int64_t above : {100, 101}) {
      Rsv2014Package edited = p;
      edited.Set(edited.Row(0, "200", 4), Text(sum + above));
      const std::vector<std::string> filed = Starting(Check(edited), kRule2);
      if (above == 100) {
        EXPECT_EQ(filed, std::vector<std::string>{}) << "exactly a rouble above";
      } else {
        EXPECT_EQ(filed, std::vector<std::string>{"200:4 " + kRule2 + Shown(sum + above) + ", Расчитано: " +
                                                  Shown(sum) + ")"});
      }
    }
    break;
  }
}

// The payments of persons in the order the checks add them, chosen pay by pay so that the binary
// sum of their yearly totals drifts toward `drift` roubles above the decimal one, as the sum over
// 100 000 persons of an employer's year drifts by chance: here 2 000 persons do it, so that the
// package stays quick to check. Monthly pays in kopecks, by pack and person.
std::vector<std::vector<std::int64_t>> DriftingPays(std::size_t packs, std::size_t persons, std::int64_t monthly,
                                                    int months, long double drift) {
  std::vector<std::vector<std::int64_t>> pays(packs, std::vector<std::int64_t>(persons));
  double binary = 0;
  std::int64_t exact = 0;  // kopecks
  std::mt19937_64 random(6113);
  for (auto& pack : pays)
    for (std::int64_t& pay : pack) {
      const std::int64_t base = monthly + static_cast<std::int64_t>(random() % 1000000);
      long double best = 1e30L;
      for (std::int64_t j = 0; j < 100; ++j) {
        const double next = binary + static_cast<double>(ParseAmount(Amount((base + j) * months)));
        const long double off = std::fabs(static_cast<long double>(next) -
                                          static_cast<long double>(exact + (base + j) * months) / 100 - drift);
        if (off < best) best = off, pay = base + j;
      }
      binary = binary + static_cast<double>(ParseAmount(Amount(pay * months)));
      exact += pay * months;
    }
  return pays;
}

constexpr std::int64_t kMaximumBase = 71100000;  // of 2015, in kopecks

const std::string kRow400Column4 =
    "По всем разделам 6 по типу «ИСХОДНАЯ» по всем категориям ЗЛ  значение графы 4 строки 400 (410,420 и т.д.) "
    "подраздела 6.4,  должно быть меньше или равно значению, указанному в графе 3 строки 200 подраздела 2.1. по всем "
    "кодам тарифов(Указано в РСВ :";

// A year of 2015 over 2 000 persons in 10 packs, payments of 1.3·10^11 roubles, most of them above
// the maximum base: row 400 of the persons' subsections 6.4 equal to line 200 of section 2.1 passes
// the rule of a thousandth, and 0.01 above it files with the figures as written. Added up in
// binary the persons' rows lie two thousandths above line 200, and the rule filed.
TEST_F(ExactSums, ThePaymentsOfAYearAgainstLine200) {
  constexpr int kMonths = 12;  // the total block holds the year
  const auto pays = DriftingPays(10, 200, 541666666, kMonths, 0.002L);
  Rsv2014Package p(2015);
  p.CalcPeriod("2015", "0");
  p.InitialPacks(10, 200);
  std::int64_t sum = 0;
  double binary = 0;
  for (std::size_t k = 0; k < pays.size(); ++k) {
    Section6PackBuilder& pack = p.Packs()[k];
    const std::vector<std::int64_t> paid = pays[k];
    pack.Pay([paid](std::size_t person, std::size_t) { return paid[person]; });
    // The year's base is reached before the last quarter: its months lie above the maximum.
    pack.Change([](XmlTree& t) {
      for (XmlElement& d : t.Root().At("ПачкаВходящихДокументов").Children())
        for (XmlElement& b : d.Children()) {
          if (b.Name() != "СведенияОсуммеВыплатИвознагражденийВпользуЗЛ") continue;
          const std::int64_t all = std::llround(ParseAmount(b.At("СуммаВыплатИныхВознаграждений").Text()) * 100);
          const std::int64_t within = b.At("ТипСтроки").Text() == "ИТОГ" ? std::min(all, kMaximumBase) : 0;
          b.At("НеПревышающиеВсего").SetText(Amount(within));
          b.At("ПревышающиеПредельную").SetText(Amount(all - within));
        }
    });
    pack.Rebalance();
    for (const std::int64_t pay : paid) {
      sum += pay * kMonths;
      binary = binary + static_cast<double>(ParseAmount(Amount(pay * kMonths)));
    }
  }
  ASSERT_GT(static_cast<long double>(binary) - static_cast<long double>(sum) / 100, 0.0015L) << "the binary drift";
  SCOPED_TRACE("sum " + Shown(sum) + ", in binary " + fmt::FloatToStr(binary));
  for (const std::int64_t below : {0, 1}) {
    Rsv2014Package edited = p;
    edited.Set(edited.Row(0, "200", 3), Text(sum - below));
    const std::vector<std::string> filed = Starting(Check(edited), kRow400Column4);
    if (below == 0) {
      EXPECT_EQ(filed, std::vector<std::string>{}) << "equal";
    } else {
      EXPECT_EQ(filed, std::vector<std::string>{"400:4 " + kRow400Column4 + Shown(sum - below) + ", Расчитано: " +
                                                Shown(sum) + ")"});
    }
  }
}

}  // namespace
}  // namespace rovlak::test
