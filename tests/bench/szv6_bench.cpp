// CheckFile3 on large personal-accounting packs whose persons need no database look-ups beyond one
// classifier address (no special-conditions blocks), set against validating the same file with
// its schema alone. The package check finds the pack in the report's folder and runs its check.
//
//   szv6_bench                              Google Benchmark in a private application folder:
//                                           CheckFile3 and schema validation alone, 1 and 20 MB
//   szv6_bench --prepare DIR KIND [MB]      KIND spv1: leaves DIR/app (application folder) and
//                                           DIR/report/<name>, a clean pack of about MB MB, and
//                                           prints the schema and the report
//   szv6_bench --check APP REPORT           one CheckFile3 call (mode XML), as a whole process
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/xml/xml.h"
#include "tests/support/appfolder.h"
#include "tests/support/pack_builder.h"

namespace {

namespace fs = std::filesystem;
using rovlak::test::AppFolder;

enum class Kind { Spv1 };

struct KindInfo {
  const char* name;
  const char* schema;
};
const KindInfo kKinds[] = {{"spv1", "schema/Szv_6.xsd"}};

std::string Bytes(Kind, std::size_t persons) {
  rovlak::test::Szv61PackBuilder b;
  b.FormKind("СПВ-1").Persons(persons);
  return b.Bytes();
}

std::string FileName(Kind) { return rovlak::test::Szv61PackBuilder().FileName(); }

// A clean pack of about `megabytes` MB under dir; returns its path.
std::string PreparePack(Kind kind, const std::string& dir, int megabytes) {
  fs::create_directories(dir);
  const std::size_t small = Bytes(kind, 100).size();
  const std::size_t perPerson = (Bytes(kind, 200).size() - small) / 100;
  const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
  const std::string path = dir + "/" + FileName(kind);
  rovlak::test::WriteBytes(path, Bytes(kind, target > small ? 100 + (target - small) / perPerson : 100));
  return path;
}

using rovlak::test::RemoveProtocols;

void CheckFile3(benchmark::State& state, Kind kind) {
  AppFolder app;
  rovlak::test::TempDir reports;
  const std::string path = PreparePack(kind, reports.Path(), static_cast<int>(state.range(0)));
  // The first call loads the library and starts the database client; a clean pack has no finding.
  const std::string first = app.CheckFile3(path, "", "XML");
  if (first.find("-PROTOCOL-1-") == std::string::npos) state.SkipWithError(("the pack is not clean: " + first).c_str());
  RemoveProtocols(reports.Path());
  for (auto _ : state) {
    benchmark::DoNotOptimize(app.CheckFile3(path, "", "XML"));
    state.PauseTiming();
    RemoveProtocols(reports.Path());
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

// Parse and validate, nothing else: the yardstick.
void SchemaAlone(benchmark::State& state, Kind kind) {
  AppFolder app;
  rovlak::test::TempDir reports;
  const std::string path = PreparePack(kind, reports.Path(), static_cast<int>(state.range(0)));
  const rovlak::xml::Schema schema(app.Path(kKinds[static_cast<int>(kind)].schema));
  for (auto _ : state) {
    rovlak::xml::Document doc;
    if (!doc.LoadFile(path)) state.SkipWithError("the pack does not parse");
    if (!rovlak::xml::Validate(schema, doc).empty()) state.SkipWithError("the pack fails its schema");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

BENCHMARK_CAPTURE(CheckFile3, spv1, Kind::Spv1)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SchemaAlone, spv1, Kind::Spv1)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--prepare") == 0) {
    const std::string dir = fs::absolute(argv[2]).string();
    int kind = -1;
    for (int k = 0; k < static_cast<int>(std::size(kKinds)); ++k)
      if (std::strcmp(argv[3], kKinds[k].name) == 0) kind = k;
    if (kind < 0) return 2;
    const int megabytes = argc >= 5 ? std::atoi(argv[4]) : 20;
    fs::create_directories(dir + "/app");
    rovlak::test::CopyAppFolder(dir + "/app");
    const AppFolder app(dir + "/app");
    const std::string report = PreparePack(static_cast<Kind>(kind), dir + "/report", megabytes);
    std::printf("%s\n%s\n", app.Path(kKinds[kind].schema).c_str(), report.c_str());
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--check") == 0) return rovlak::test::CheckOnce(argv[2], argv[3]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
