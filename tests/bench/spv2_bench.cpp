// CheckFile3 on large SPV-2 registers (documents without special-conditions blocks), set against
// validating the same file with its schema alone.
//
//   spv2_bench                       Google Benchmark in a private application folder: CheckFile3
//                                    and schema validation alone, 1 MB and 20 MB
//   spv2_bench --prepare DIR [MB]    leaves DIR/app (application folder) and DIR/report/<name>, a
//                                    clean register of about MB MB, and prints the schema and report
//   spv2_bench --check APP REPORT    one CheckFile3 call (mode XML), as a whole process
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/xml/xml.h"
#include "tests/support/appfolder.h"
#include "tests/support/pack_builder.h"

namespace {

namespace fs = std::filesystem;
using rovlak::test::AppFolder;
using rovlak::test::Spv2RegisterBuilder;

// A clean register of about `megabytes` MB under dir; returns its path.
std::string PrepareRegister(const std::string& dir, int megabytes) {
  fs::create_directories(dir);
  const std::size_t small = Spv2RegisterBuilder().Persons(100).Bytes().size();
  const std::size_t perDocument = (Spv2RegisterBuilder().Persons(200).Bytes().size() - small) / 100;
  const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
  Spv2RegisterBuilder b;
  b.Persons(target > small ? 100 + (target - small) / perDocument : 100);
  return b.WriteTo(dir);
}

using rovlak::test::RemoveProtocols;

void BM_Spv2CheckFile3(benchmark::State& state) {
  AppFolder app;
  rovlak::test::TempDir reports;
  const std::string path = PrepareRegister(reports.Path(), static_cast<int>(state.range(0)));
  // The first call loads the library and starts the database client.
  if (app.CheckFile3(path, "", "XML").empty()) state.SkipWithError("CheckFile3 gave no protocol");
  RemoveProtocols(reports.Path());
  for (auto _ : state) {
    benchmark::DoNotOptimize(app.CheckFile3(path, "", "XML"));
    state.PauseTiming();
    RemoveProtocols(reports.Path());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}
BENCHMARK(BM_Spv2CheckFile3)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);

// Parse and validate, nothing else: the yardstick.
void BM_Spv2SchemaAlone(benchmark::State& state) {
  AppFolder app;
  rovlak::test::TempDir reports;
  const std::string path = PrepareRegister(reports.Path(), static_cast<int>(state.range(0)));
  const rovlak::xml::Schema schema(app.Path("schema/Spv_2.xsd"));
  for (auto _ : state) {
    rovlak::xml::Document doc;
    if (!doc.LoadFile(path)) state.SkipWithError("the register does not parse");
    if (!rovlak::xml::Validate(schema, doc).empty()) state.SkipWithError("the register fails its schema");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}
BENCHMARK(BM_Spv2SchemaAlone)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--prepare") == 0) {
    const std::string dir = fs::absolute(argv[2]).string();
    const int megabytes = argc >= 4 ? std::atoi(argv[3]) : 20;
    fs::create_directories(dir + "/app");
    rovlak::test::CopyAppFolder(dir + "/app");
    const AppFolder app(dir + "/app");
    const std::string report = PrepareRegister(dir + "/report", megabytes);
    std::printf("%s\n%s\n", app.Path("schema/Spv_2.xsd").c_str(), report.c_str());
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--check") == 0) return rovlak::test::CheckOnce(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
