// CheckFile3 on large clean RSV-2 reports with many members, set against validating the same file
// with its schema alone.
// The commands: kUsage below, which --help prints.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "platform/text/text.h"
#include "tests/calc/Rsv2Reports.h"
#include "tests/support/appfolder.h"
#include "tests/support/bench_support.h"

namespace {

using rovlak::test::AppFolder;
namespace rsv2 = rovlak::test::rsv2;

enum class Kind { Farm, Format2014 };

std::string Text(Kind kind, int members) {
  if (kind == Kind::Farm) return rsv2::InPack(rsv2::FarmReport("2012", members).Root());
  return rsv2::UnderFile(rsv2::Farm2014Report(members, members).Root());
}

// A clean report of about `megabytes` MB in windows-1251: members in proportion to the size.
std::string Report(Kind kind, int megabytes) {
  const std::size_t sample = rovlak::text::ToCp1251(Text(kind, 100)).size();
  const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
  return rovlak::text::ToCp1251(Text(kind, static_cast<int>(100 * target / sample)));
}

const char* SchemaOf(Kind kind) { return kind == Kind::Farm ? "schema/РСВ.xsd" : "schema/РСВ-2_2014.XSD"; }

std::string PrepareReport(Kind kind, const std::string& dir, int megabytes) {
  return rovlak::test::WriteReport(dir, rsv2::kFileName, Report(kind, megabytes));
}

// A clean report has no finding.
void Run(benchmark::State& state, Kind kind) {
  AppFolder app;
  rovlak::test::TempDir reports;
  const std::string path = PrepareReport(kind, reports.Path(), static_cast<int>(state.range(0)));
  rovlak::test::TimeCheckFile3(state, app, path, rovlak::test::GaveNoFinding);
}

void BM_FarmHeads(benchmark::State& state) { Run(state, Kind::Farm); }
void BM_Format2014(benchmark::State& state) { Run(state, Kind::Format2014); }

BENCHMARK(BM_FarmHeads)->Arg(1)->Arg(5)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Format2014)->Arg(1)->Arg(5)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);

int Prepare(int argc, char** argv) {
  const Kind kind = std::strcmp(argv[3], "farm") == 0 ? Kind::Farm : Kind::Format2014;
  return rovlak::test::PrepareAppAndReport(argv[2], SchemaOf(kind), [&](const AppFolder&, const std::string& dir) {
    return PrepareReport(kind, dir, rovlak::test::IntArg(argc, argv, 4, 20));
  });
}

}  // namespace

// What --help prints before Google Benchmark's options.
constexpr const char* kUsage = R"(Usage:
  rsv2_bench                              Google Benchmark: 1, 5 and 20 MB of each kind in process
  rsv2_bench --prepare DIR KIND [MB]      KIND farm or 2014: leaves DIR/app (application folder)
                                          and DIR/report/<name>, prints the schema and the report
  rsv2_bench --check APP REPORT           one CheckFile3 call (mode XML), as a whole process)";

int main(int argc, char** argv) {
  return rovlak::test::BenchMain(argc, argv, kUsage, {{"--prepare", 2, Prepare}, rovlak::test::CheckCommand()});
}
