// CheckFile3 on large clean 2010-2011 calculations with thousands of disabled workers' rows in
// section 4, set against validating the same file with its schema alone.
// The commands: kUsage below, which --help prints.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/text/text.h"
#include "tests/calc/Rsv2010Report.h"
#include "tests/support/appfolder.h"
#include "tests/support/bench_support.h"

namespace {

using rovlak::test::AppFolder;
using rovlak::test::Rsv2010Report;

constexpr const char* kWorker = "<СведенияОработникеИнвалиде><СуммыВыплатИвознаграждений>"
                                "<СуммаВсегоСначалаРасчетногоПериода>1000</СуммаВсегоСначалаРасчетногоПериода>"
                                "<СуммаПоследние1месяц>100</СуммаПоследние1месяц>"
                                "<СуммаПоследние2месяц>100</СуммаПоследние2месяц>"
                                "<СуммаПоследние3месяц>100</СуммаПоследние3месяц>"
                                "</СуммыВыплатИвознаграждений></СведенияОработникеИнвалиде>\r\n";

// A clean full-name report of about `megabytes` MB in windows-1251 with every section: its
// disabled workers each earn 1000 / 100 / 100 / 100, and section 3 pays them in total. The
// builder writes one worker; the others are copies of the same row.
std::string Report(int megabytes) {
  const std::size_t rowBytes = rovlak::text::ToCp1251(kWorker).size();
  const std::size_t workers = (static_cast<std::size_t>(megabytes) << 20) / rowBytes;
  const double n = static_cast<double>(workers);
  Rsv2010Report report;
  report.disabled = rovlak::test::Bases2010{{1000 * n, 100 * n, 100 * n, 100 * n}, {0, 0, 0, 0}};
  report.envd = rovlak::test::Bases2010{};
  report.disabledWorkers = 1;
  report.disabledOrg = rovlak::test::DisabledOrg2010{};
  report.section5 = true;
  std::string text = Rsv2010Report::FileBytes(report.Build());
  const std::string open = rovlak::text::ToCp1251("<СведенияОработникеИнвалиде>");
  const std::string close = rovlak::text::ToCp1251("</СведенияОработникеИнвалиде>");
  const std::size_t from = text.find(open);
  const std::size_t to = text.find(close, from) + close.size();
  std::string rows;
  rows.reserve(workers * rowBytes);
  const std::string row = rovlak::text::ToCp1251(kWorker);
  for (std::size_t w = 0; w < workers; ++w) rows += row;
  return text.replace(from, to - from, rows);
}

std::string PrepareReport(const std::string& dir, int megabytes) {
  return rovlak::test::WriteReport(dir, Rsv2010Report::kFileName, Report(megabytes));
}

// The package rules ask for the personal records that the folder lacks (level 30); no other
// finding may come.
std::string OnlyPackageFindings(const std::string& first) {
  const std::string protocol = rovlak::text::FromCp1251(rovlak::test::ReadFile(first));
  if (first.empty() || protocol.find("<Раздел>РСВ1</Раздел>") != std::string::npos ||
      protocol.find("<Раздел>СТРУКТУРА</Раздел>") != std::string::npos)
    return "the report is not clean: " + first;
  return {};
}

void BM_Check(benchmark::State& state) {
  AppFolder app;
  rovlak::test::TempDir reports;
  const std::string path = PrepareReport(reports.Path(), static_cast<int>(state.range(0)));
  rovlak::test::TimeCheckFile3(state, app, path, OnlyPackageFindings);
}

void BM_SchemaAlone(benchmark::State& state) {
  rovlak::test::TempDir reports;
  const std::string path = PrepareReport(reports.Path(), static_cast<int>(state.range(0)));
  rovlak::test::TimeSchemaAlone(state, std::string(ROVLAK_APP_DIR) + "/schema/РСВ.xsd", path);
}

BENCHMARK(BM_Check)->Arg(1)->Arg(5)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SchemaAlone)->Arg(1)->Arg(5)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);

int Prepare(int argc, char** argv) {
  return rovlak::test::PrepareAppAndReport(argv[2], "schema/РСВ.xsd", [&](const AppFolder&, const std::string& dir) {
    return PrepareReport(dir, rovlak::test::IntArg(argc, argv, 3, 20));
  });
}

}  // namespace

// What --help prints before Google Benchmark's options.
constexpr const char* kUsage = R"(Usage:
  rsv2010_bench                          Google Benchmark: the check and the schema alone, 1, 5
                                         and 20 MB, in process
  rsv2010_bench --prepare DIR [MB]       leaves DIR/app (application folder) and DIR/report/<name>,
                                         prints the schema and the report
  rsv2010_bench --check APP REPORT       one CheckFile3 call (mode XML), as a whole process)";

int main(int argc, char** argv) {
  return rovlak::test::BenchMain(argc, argv, kUsage, {{"--prepare", 1, Prepare}, rovlak::test::CheckCommand()});
}
