// The 2015 calculation check on large reports (thousands of students and of additional accruals for
// earlier periods, beside a small list of section-6 packs), set against validating the same file
// with its schema alone.
// The commands: kUsage below, which --help prints.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "calc/rsv2014/Run.h"
#include "engine/core/Context.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"
#include "tests/calc/Rsv2014Package.h"
#include "tests/support/appfolder.h"
#include "tests/support/bench_support.h"

namespace {

namespace fs = std::filesystem;
using rovlak::test::AppFolder;
using rovlak::test::Rsv2014Package;

constexpr const char* kSchema = "schema/РСВ2015.xsd";
constexpr const char* kPackSchema = "schema/РСВ2014_Раздел6.XSD";

// A clean year's report of 2015 with sections 3 to 5 (four tariff codes, a pack of two persons of
// each one's category), `units` students and as many rows of section 4.
Rsv2014Package Package(std::size_t units) {
  Rsv2014Package p(2015);
  p.CalcPeriod("2015", "0")
      .InitialPacks(4, 2)
      .TariffCodes({"01", "06", "07", "12"})
      .EarlierAccruals(static_cast<int>(units))
      .Students(static_cast<int>(units));
  const char* categories[] = {"НР", "ОДИТ", "ПНЭД", "АСБ"};
  for (std::size_t k = 0; k < 4; ++k) p.Packs()[k].Categories({categories[k]});
  return p;
}

// Writes the calculation of about `megabytes` MB and its packs into dir; returns its path.
std::string Prepare(const std::string& dir, int megabytes) {
  const std::size_t units =
      rovlak::test::UnitsForSize(megabytes, [](std::size_t n) { return Package(n).Bytes().size(); });
  fs::create_directories(dir);
  return Package(units).WriteAll(dir);
}

// The first call's protocol holds no finding but the note that the balance checks are not built.
std::string OnlyTheNote(const std::string& protocol) {
  if (protocol.empty()) return "CheckFile3 gave no protocol";
  rovlak::xml::Document d;
  d.LoadXml(rovlak::text::FromCp1251(rovlak::test::ReadFile(protocol)));
  for (const auto& n : d.SelectNodes("//Протокол/Ошибка"))
    if (n.SelectSingleNode("Тип").Text() != "40") return "the report is not clean: " + n.Xml();
  return {};
}

void BM_CheckFile3(benchmark::State& state) {
  AppFolder app;
  rovlak::test::TempDir reports;
  rovlak::test::TimeCheckFile3(state, app, Prepare(reports.Path(), static_cast<int>(state.range(0))), OnlyTheNote);
}

void BM_SchemaAlone(benchmark::State& state) {
  rovlak::test::TempDir reports;
  const std::string path = Prepare(reports.Path(), static_cast<int>(state.range(0)));
  rovlak::test::TimeSchemaAlone(state, std::string(ROVLAK_APP_DIR) + "/" + kSchema, path);
}

// The content check on the parsed report, without the activity code's reference look-up and the
// pack files of section 2.5: the title, section 1 and sections 2.1 to 5.
void BM_ContentCheck(benchmark::State& state) {
  rovlak::test::TempDir reports;
  const std::string path = Prepare(reports.Path(), static_cast<int>(state.range(0)));
  rovlak::xml::Document doc;
  if (!doc.LoadFile(path)) state.SkipWithError("the report does not parse");
  namespace r = rovlak::calc::rsv2014;
  for (auto _ : state) {
    rovlak::CheckContext ctx;
    r::Run run(ctx, r::Profile2015(), path, rovlak::NamedFile(path), doc);
    r::SelectNodeSets(run);
    run.profile.readSection1(ctx, run.calc.Title, run.calc.FileName, run.section1);
    for (auto step : {r::Title, r::Section21, r::Sections22And23, r::Section24, r::Section3, r::Section4, r::Section5,
                      r::Balances})
      step(run);
  }
}

BENCHMARK(BM_ContentCheck)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckFile3)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchemaAlone)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);

int PrepareCommand(int argc, char** argv) {
  return rovlak::test::PrepareAppAndReport(argv[2], kSchema, [&](const AppFolder&, const std::string& reportDir) {
    return Prepare(reportDir, rovlak::test::IntArg(argc, argv, 3, 20));
  });
}

// The same package with one section-6 pack of as many persons as make it about `megabytes` MB (and
// no students nor section-4 rows): the pack is the bulk, and the calculation is checked with it.
Rsv2014Package PackPackage(std::size_t persons) {
  Rsv2014Package p(2015);
  p.CalcPeriod("2015", "0").InitialPacks(1, persons);
  return p;
}

int PreparePackCommand(int argc, char** argv) {
  return rovlak::test::PrepareAppAndReport(argv[2], kPackSchema, [&](const AppFolder&, const std::string& reportDir) {
    const std::size_t persons = rovlak::test::UnitsForSize(rovlak::test::IntArg(argc, argv, 3, 200), [](std::size_t n) {
      return PackPackage(n).Packs()[0].Bytes().size();
    });
    const Rsv2014Package p = PackPackage(persons);
    fs::create_directories(reportDir);
    p.WriteAll(reportDir);
    return reportDir + "/" + p.Packs()[0].FileName();
  });
}

}  // namespace

// What --help prints before Google Benchmark's options.
constexpr const char* kUsage = R"(Usage:
  rsv2015_bench                    Google Benchmark: CheckFile3 in a private application folder,
                                   the content check alone and the schema validation alone, on
                                   1 MB and 20 MB calculations
  rsv2015_bench --prepare DIR MB   DIR/app, a copy of the built application folder, and in
                                   DIR/report a clean calculation with its packs; prints the
                                   schema's and the calculation's path
  rsv2015_bench --prepare-pack DIR MB
                                   the same with one section-6 pack of about MB MB (200: about
                                   65 700 persons) as the bulk; prints the pack's schema and path
                                   (the pack is checked with its calculation)
  rsv2015_bench --check APP REPORT one CheckFile3 call (mode XML) as a whole process)";

int main(int argc, char** argv) {
  return rovlak::test::BenchMain(argc, argv, kUsage, {{"--prepare", 1, PrepareCommand}, {"--prepare-pack", 1, PreparePackCommand}, rovlak::test::CheckCommand()});
}
