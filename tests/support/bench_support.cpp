/*
 * Times report checks under Google Benchmark and supplies the command line around them. The timing
 * loops run a check or a bare schema validation once per iteration and then give throughput from
 * the report's size, so the report must still be on disc when the loop ends. BenchMain first tries
 * the program's own commands, then help, and only then hands the arguments to Google Benchmark.
 */
#include "tests/support/bench_support.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>

#include "platform/xml/xml.h"
#include "tests/support/appfolder.h"

namespace rovlak::test {

namespace fs = std::filesystem;

namespace {
void SetBytesOf(benchmark::State& state, const std::string& report) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(report)));
}
}  // namespace

std::string GaveProtocol(const std::string& protocol) {
  return protocol.empty() ? "CheckFile3 gave no protocol" : std::string();
}

std::string GaveNoFinding(const std::string& protocol) {
  // An empty path lacks the marker too, so a call that gave no protocol is also judged a fault.
  return protocol.find("-PROTOCOL-1-") == std::string::npos ? "the report is not clean: " + protocol : std::string();
}

void TimeCheckFile3(benchmark::State& state, AppFolder& app, const std::string& report, const FirstCallCheck& first) {
  const std::string dir = fs::path(report).parent_path().string();
  // Skipping before the loop makes it run no iterations.
  if (const std::string fault = first(app.CheckFile3(report, "", "XML")); !fault.empty())
    state.SkipWithError(fault.c_str());
  RemoveProtocols(dir);
  for (auto _ : state) {
    benchmark::DoNotOptimize(app.CheckFile3(report, "", "XML"));
    state.PauseTiming();
    RemoveProtocols(dir);
    state.ResumeTiming();
  }
  SetBytesOf(state, report);
}

void TimeSchemaAlone(benchmark::State& state, const std::string& schemaPath, const std::string& report) {
  const xml::Schema schema(schemaPath);
  for (auto _ : state) {
    xml::Document doc;
    if (!doc.LoadFile(report)) state.SkipWithError("the report does not parse");
    const auto errors = xml::Validate(schema, doc);
    if (!errors.empty()) state.SkipWithError(errors.front().reason.c_str());
  }
  SetBytesOf(state, report);
}

std::size_t UnitsForSize(int megabytes, const std::function<std::size_t(std::size_t units)>& bytesOf) {
  const std::size_t small = bytesOf(100);
  // Works by the growth so that the fixed part is not spread over the units: 50000 bytes for 100
  // and 90000 for 200 give 400 a unit, and 1 MB needs 100 + 998576 / 400 = 2596. The growth must
  // be at least 100 bytes, or the division below is by zero.
  const std::size_t perUnit = (bytesOf(200) - small) / 100;
  const std::size_t target = static_cast<std::size_t>(megabytes) << 20;
  return target > small ? 100 + (target - small) / perUnit : 100;
}

std::string WriteReport(const std::string& dir, const std::string& name, const std::string& bytes) {
  const std::string path = dir + "/" + name;
  WriteBytes(path, bytes);
  return path;
}

// Text that is no number gives 0, not the fallback.
int IntArg(int argc, char** argv, int i, int fallback) { return argc > i ? std::atoi(argv[i]) : fallback; }

int PrepareAppAndReport(const char* dir, const std::string& schema,
                        const std::function<std::string(const AppFolder& app, const std::string& reportDir)>& write) {
  const std::string root = fs::absolute(dir).string();
  fs::create_directories(root + "/app");
  CopyAppFolder(root + "/app");
  // Opened as an existing folder, so it is left in place for later runs.
  const AppFolder app(root + "/app");
  const std::string report = write(app, root + "/report");
  std::printf("%s\n%s\n", app.Path(schema).c_str(), report.c_str());
  return 0;
}

BenchCommand CheckCommand() {
  return {"--check", 2, [](int, char** argv) { return CheckOnce(argv[2], argv[3]); }};
}

int BenchMain(int argc, char** argv, const char* usage, const std::vector<BenchCommand>& commands) try {
  // argv[0] and the name make the 2; with too few arguments a command is passed over and left to
  // the option parsing below.
  for (const BenchCommand& c : commands)
    if (argc >= 2 + c.args && std::strcmp(argv[1], c.name) == 0) return c.run(argc, argv);
  for (int i = 1; i < argc; ++i) {
    const bool help = std::strcmp(argv[i], "--help") == 0;
    if (!help && std::strcmp(argv[i], "-h") != 0) continue;
    std::printf("%s\n", usage);
    if (!help) return 0;
    std::printf("\nGoogle Benchmark's options:\n");
    std::fflush(stdout);
    break;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "%s: %s\n", fs::path(argv[0]).filename().c_str(), e.what());
  return 2;
}

}  // namespace rovlak::test
