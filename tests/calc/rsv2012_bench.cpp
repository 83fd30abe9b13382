// The 2012-2013 calculation check on large reports (thousands of disabled workers with their
// certificates and of students), set against validating the same file with its schema alone.
// The commands: kUsage below, which --help prints.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "calc/rsv2012/Run.h"
#include "engine/core/Context.h"
#include "platform/text/text.h"
#include "platform/xml/xml.h"
#include "tests/calc/Rsv2012Report.h"
#include "tests/support/appfolder.h"
#include "tests/support/bench_support.h"

namespace {

namespace fs = std::filesystem;
using rovlak::test::AppFolder;
using rovlak::test::RemoveProtocols;
using rovlak::test::Rsv2012Report;

// A clean 2013 calculation with every section and `units` disabled workers and as many students.
std::string Report(int units) {
  Rsv2012Report report(2013);
  rovlak::test::Rsv2012Subsection disabled;
  disabled.code = "03";
  disabled.base240 = {9000000, 1000000, 1000000, 1000000};
  disabled.base241 = {6000000, 500000, 500000, 500000};
  report.subsections.push_back(disabled);
  report.tariff22.emplace();
  report.tariff23.emplace();
  report.everySection3 = true;
  report.section4 = true;
  report.disabledWorkers = units;
  report.students = units;
  return report.Build().Bytes(rovlak::test::XmlLayout::kLineBreaks);
}

// About `megabytes` MB: the size grows by the same bytes with each unit.
std::string ReportOf(int megabytes) {
  const std::size_t base = Report(1).size();
  const std::size_t perUnit = Report(1001).size() - base;
  const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
  return Report(1 + static_cast<int>(target > base ? (target - base) / perUnit * 1000 : 0));
}

std::string Prepare(const std::string& dir, int megabytes) {
  return rovlak::test::WriteReport(dir, Rsv2012Report::kFileName, ReportOf(megabytes));
}

void BM_CheckFile3(benchmark::State& state) {
  AppFolder app;
  rovlak::test::TempDir reports;
  rovlak::test::TimeCheckFile3(state, app, Prepare(reports.Path(), static_cast<int>(state.range(0))));
}

void BM_SchemaAlone(benchmark::State& state) {
  rovlak::test::TempDir reports;
  const std::string path = Prepare(reports.Path(), static_cast<int>(state.range(0)));
  rovlak::test::TimeSchemaAlone(state, std::string(ROVLAK_APP_DIR) + "/schema/РСВ.xsd", path);
}

// The content check alone on the parsed report (without the reference look-ups).
void BM_ContentCheck(benchmark::State& state) {
  rovlak::test::TempDir reports;
  const std::string path = Prepare(reports.Path(), static_cast<int>(state.range(0)));
  rovlak::xml::Document doc;
  if (!doc.LoadFile(path)) state.SkipWithError("the report does not parse");
  for (auto _ : state) {
    rovlak::CheckContext ctx;
    rovlak::calc::rsv2012::Run run(ctx, rovlak::calc::rsv2012::Profile2013(), path, rovlak::NamedFile(path), doc);
    rovlak::calc::rsv2012::SelectSections(run);
    rovlak::calc::rsv2012::RunBlocks(run);
  }
}

BENCHMARK(BM_ContentCheck)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckFile3)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchemaAlone)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);

int PrepareCommand(int argc, char** argv) {
  std::puts(Prepare(argv[2], rovlak::test::IntArg(argc, argv, 3, 20)).c_str());
  return 0;
}

// One CheckFile3 call, and the findings outside the package rules.
int Check(int, char** argv) {
  AppFolder app(argv[2]);
  const std::string protocol = app.CheckFile3(argv[3], "", "XML");
  if (protocol.empty()) return 1;
  rovlak::xml::Document d;
  d.LoadXml(rovlak::text::FromCp1251(rovlak::test::ReadFile(protocol)));
  for (const auto& n : d.SelectNodes("//Протокол/Ошибка"))
    if (n.SelectSingleNode("Раздел").Text() != "ПАКЕТ") std::puts(n.Xml().c_str());
  RemoveProtocols(fs::path(argv[3]).parent_path().string());
  return 0;
}

}  // namespace

// What --help prints before Google Benchmark's options.
constexpr const char* kUsage = R"(Usage:
  rsv2012_bench                    Google Benchmark: CheckFile3 in a private application folder and
                                   the schema validation alone, on 1 MB and 20 MB reports
  rsv2012_bench --prepare DIR MB   writes DIR/<name>, a clean 2013 calculation, and prints its path
  rsv2012_bench --check APP REPORT one CheckFile3 call (mode XML) as a whole process; prints the
                                   findings outside the package rules (none for a prepared report))";

int main(int argc, char** argv) {
  return rovlak::test::BenchMain(argc, argv, kUsage, {{"--prepare", 1, PrepareCommand}, {"--check", 2, Check}});
}
