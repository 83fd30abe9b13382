// What the benchmark programs share: the timed CheckFile3 loop, the yardstick of schema validation
// alone, and the command line around Google Benchmark ("--prepare" with an application folder,
// "--check" as a whole process).
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace benchmark {
class State;
}

namespace rovlak::test {

class AppFolder;

// Judges the protocol path of a first call: "" when the report is as the benchmark expects, else why
// not.
using FirstCallCheck = std::function<std::string(const std::string& protocol)>;
std::string GaveProtocol(const std::string& protocol);
std::string GaveNoFinding(const std::string& protocol);

// CheckFile3 (mode XML) on report, once per iteration, the protocols it writes removed outside the
// timing; the bytes processed are the report's. The first call, not timed, loads the library and
// starts the database client; a fault `first` finds in it skips the benchmark.
void TimeCheckFile3(benchmark::State& state, AppFolder& app, const std::string& report,
                    const FirstCallCheck& first = GaveProtocol);

// Parsing the report and validating it by the schema at schemaPath, nothing else.
void TimeSchemaAlone(benchmark::State& state, const std::string& schemaPath, const std::string& report);

// How many units (persons, documents) make a file of about `megabytes` MB, by the growth from 100
// units to 200.
std::size_t UnitsForSize(int megabytes, const std::function<std::size_t(std::size_t units)>& bytesOf);

// Writes the report into dir (created when missing) under name; returns its path.
std::string WriteReport(const std::string& dir, const std::string& name, const std::string& bytes);

// argv[i] as a number, fallback when there are fewer arguments.
int IntArg(int argc, char** argv, int i, int fallback);

// A command of a benchmark program: argv[1] is name, followed by at least `args` arguments.
struct BenchCommand {
  const char* name;
  int args;
  std::function<int(int argc, char** argv)> run;
};

// "--prepare DIR ...": DIR/app, a copy of the built application folder, and the report that write
// leaves in the folder it is handed (DIR/report) and returns the path of; prints the path of the
// schema (relative to the application folder) and of the report, for the comparison with schema
// validation alone.
int PrepareAppAndReport(const char* dir, const std::string& schema,
                        const std::function<std::string(const AppFolder& app, const std::string& reportDir)>& write);

// "--check APP REPORT": one CheckFile3 call (mode XML), as a whole process.
BenchCommand CheckCommand();

// Runs the command that argv names, or else Google Benchmark with the arguments. "--help" prints
// usage, the program's own commands, before Google Benchmark's options; "-h" usage alone.
int BenchMain(int argc, char** argv, const char* usage, const std::vector<BenchCommand>& commands);

}  // namespace rovlak::test
