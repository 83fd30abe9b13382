// CheckFile3 on large clean RSV-2 reports with many members, set against validating the same file
// with its schema alone.
//
//   rsv2_bench                              Google Benchmark: 1, 5 and 20 MB of each kind in process
//   rsv2_bench --prepare DIR KIND [MB]      KIND farm or 2014: leaves DIR/app (application folder)
//                                           and DIR/report/<name>, prints the schema and the report
//   rsv2_bench --check APP REPORT           one CheckFile3 call (mode XML), as a whole process
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text/text.h"
#include "tests/calc/Rsv2Reports.h"
#include "tests/support/appfolder.h"

namespace {

namespace fs = std::filesystem;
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
  fs::create_directories(dir);
  const std::string path = dir + "/" + rsv2::kFileName;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << Report(kind, megabytes);
  return path;
}

void RemoveProtocols(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename() != rsv2::kFileName) fs::remove(e.path());
}

void Run(benchmark::State& state, Kind kind) {
  AppFolder app;
  rovlak::test::TempDir reports;
  const std::string path = PrepareReport(kind, reports.Path(), static_cast<int>(state.range(0)));
  // The first call loads the library and starts the database client; a clean report has no finding.
  const std::string first = app.CheckFile3(path, "", "XML");
  if (first.empty() || first.find("-PROTOCOL-1-") == std::string::npos)
    state.SkipWithError(("the report is not clean: " + first).c_str());
  RemoveProtocols(reports.Path());
  for (auto _ : state) {
    benchmark::DoNotOptimize(app.CheckFile3(path, "", "XML"));
    state.PauseTiming();
    RemoveProtocols(reports.Path());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

void BM_FarmHeads(benchmark::State& state) { Run(state, Kind::Farm); }
void BM_Format2014(benchmark::State& state) { Run(state, Kind::Format2014); }

BENCHMARK(BM_FarmHeads)->Arg(1)->Arg(5)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Format2014)->Arg(1)->Arg(5)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--prepare") == 0) {
    const std::string dir = fs::absolute(argv[2]).string();
    const Kind kind = std::strcmp(argv[3], "farm") == 0 ? Kind::Farm : Kind::Format2014;
    const int megabytes = argc >= 5 ? std::atoi(argv[4]) : 20;
    fs::create_directories(dir + "/app");
    rovlak::test::CopyAppFolder(dir + "/app");
    const AppFolder app(dir + "/app");
    const std::string report = PrepareReport(kind, dir + "/report", megabytes);
    std::printf("%s\n%s\n", app.Path(SchemaOf(kind)).c_str(), report.c_str());
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--check") == 0) return rovlak::test::CheckOnce(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
