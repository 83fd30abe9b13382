// CheckFile3 on large SPV-2 registers (documents without special-conditions blocks), set against
// validating the same file with its schema alone.
// The commands: kUsage below, which --help prints.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "tests/support/appfolder.h"
#include "tests/support/bench_support.h"
#include "tests/support/pack_builder.h"

namespace {

namespace fs = std::filesystem;
using rovlak::test::AppFolder;
using rovlak::test::Spv2RegisterBuilder;

// A clean register of about `megabytes` MB under dir; returns its path.
std::string PrepareRegister(const std::string& dir, int megabytes) {
  fs::create_directories(dir);
  Spv2RegisterBuilder b;
  b.Persons(rovlak::test::UnitsForSize(megabytes,
                                       [](std::size_t n) { return Spv2RegisterBuilder().Persons(n).Bytes().size(); }));
  return b.WriteTo(dir);
}

void BM_Spv2CheckFile3(benchmark::State& state) {
  AppFolder app;
  rovlak::test::TempDir reports;
  rovlak::test::TimeCheckFile3(state, app, PrepareRegister(reports.Path(), static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Spv2CheckFile3)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);

// Parse and validate, nothing else: the yardstick.
void BM_Spv2SchemaAlone(benchmark::State& state) {
  rovlak::test::TempDir reports;
  const std::string path = PrepareRegister(reports.Path(), static_cast<int>(state.range(0)));
  rovlak::test::TimeSchemaAlone(state, std::string(ROVLAK_APP_DIR) + "/schema/Spv_2.xsd", path);
}
BENCHMARK(BM_Spv2SchemaAlone)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);

int Prepare(int argc, char** argv) {
  return rovlak::test::PrepareAppAndReport(argv[2], "schema/Spv_2.xsd", [&](const AppFolder&, const std::string& dir) {
    return PrepareRegister(dir, rovlak::test::IntArg(argc, argv, 3, 20));
  });
}

}  // namespace

// What --help prints before Google Benchmark's options.
constexpr const char* kUsage = R"(Usage:
  spv2_bench                       Google Benchmark in a private application folder: CheckFile3
                                   and schema validation alone, 1 MB and 20 MB
  spv2_bench --prepare DIR [MB]    leaves DIR/app (application folder) and DIR/report/<name>, a
                                   clean register of about MB MB, and prints the schema and report
  spv2_bench --check APP REPORT    one CheckFile3 call (mode XML), as a whole process)";

int main(int argc, char** argv) {
  return rovlak::test::BenchMain(argc, argv, kUsage, {{"--prepare", 1, Prepare}, rovlak::test::CheckCommand()});
}
