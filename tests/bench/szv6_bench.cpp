// CheckFile3 on large personal-accounting packs whose persons need no database look-ups beyond one
// classifier address (no special-conditions blocks), set against validating the same file with
// its schema alone. The package check finds the pack in the report's folder and runs its check.
// The commands: kUsage below, which --help prints.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "tests/support/appfolder.h"
#include "tests/support/bench_support.h"
#include "tests/support/pack_builder.h"
#include "tests/support/package_builder.h"

namespace {

using rovlak::test::AppFolder;

enum class Kind { Spv1, Szv63, Szv64 };

struct KindInfo {
  const char* name;
  const char* schema;
  // What the first call must give: a lone SZV-6-3 or SZV-6-4 pack meets the package rule that asks
  // for a calculation or an inventory beside it.
  rovlak::test::FirstCallCheck first;
};
const KindInfo kKinds[] = {{"spv1", "schema/Szv_6.xsd", rovlak::test::GaveNoFinding},
                           {"szv63", "schema/СВЕДЕНИЯ_О_СУММЕ_ВЫПЛАТ_И_ВОЗНАГРАЖДЕНИЙ.xsd", rovlak::test::GaveProtocol},
                           {"szv64", "schema/Szv_6_4.XSD", rovlak::test::GaveProtocol}};

// How a pack is written: its layout, and whether every record after the inventory ends with an
// element its schema does not know (one blocking schema error per record).
struct Shape {
  rovlak::test::XmlLayout layout = rovlak::test::XmlLayout::kIndented;
  bool faulty = false;
};

template <class Builder>
std::string BytesOf(Builder& b, const Shape& shape) {
  if (shape.faulty) {
    b.Change([](rovlak::test::XmlTree& t) {
      auto& records = t.Root().At("ПачкаВходящихДокументов").Children();
      for (std::size_t i = 1; i < records.size(); ++i) records[i].Add("Примечание", "ЛИШНЕЕ");
    });
  }
  return b.Tree().Bytes(shape.layout);
}

std::string Bytes(Kind kind, std::size_t persons, const Shape& shape = {}) {
  if (kind == Kind::Szv63) {
    rovlak::test::Szv63PackBuilder b;
    b.Persons(persons);
    return BytesOf(b, shape);
  }
  if (kind == Kind::Szv64) {
    rovlak::test::Szv64PackBuilder b;
    b.Persons(persons);
    return BytesOf(b, shape);
  }
  rovlak::test::Szv61PackBuilder b;
  b.FormKind("СПВ-1").Persons(persons);
  return BytesOf(b, shape);
}

std::string FileName(Kind kind) {
  if (kind == Kind::Szv63) return rovlak::test::Szv63PackBuilder().FileName();
  if (kind == Kind::Szv64) return rovlak::test::Szv64PackBuilder().FileName();
  return rovlak::test::Szv61PackBuilder().FileName();
}

// A pack of about `megabytes` MB under dir; returns its path. A pack with line breaks holds the
// records of the one-line pack of that size, so that the two compare.
std::string PreparePack(Kind kind, const std::string& dir, int megabytes, const Shape& shape = {}) {
  Shape sizing = shape;
  if (sizing.layout == rovlak::test::XmlLayout::kLineBreaks) sizing.layout = rovlak::test::XmlLayout::kOneLine;
  const std::size_t persons =
      rovlak::test::UnitsForSize(megabytes, [&](std::size_t n) { return Bytes(kind, n, sizing).size(); });
  return rovlak::test::WriteReport(dir, FileName(kind), Bytes(kind, persons, shape));
}

void CheckFile3(benchmark::State& state, Kind kind) {
  AppFolder app;
  rovlak::test::TempDir reports;
  const std::string path = PreparePack(kind, reports.Path(), static_cast<int>(state.range(0)));
  rovlak::test::TimeCheckFile3(state, app, path, kKinds[static_cast<int>(kind)].first);
}

// Parse and validate, nothing else: the yardstick.
void SchemaAlone(benchmark::State& state, Kind kind) {
  rovlak::test::TempDir reports;
  const std::string path = PreparePack(kind, reports.Path(), static_cast<int>(state.range(0)));
  rovlak::test::TimeSchemaAlone(state, std::string(ROVLAK_APP_DIR) + "/" + kKinds[static_cast<int>(kind)].schema, path);
}

BENCHMARK_CAPTURE(CheckFile3, spv1, Kind::Spv1)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SchemaAlone, spv1, Kind::Spv1)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CheckFile3, szv63, Kind::Szv63)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SchemaAlone, szv63, Kind::Szv63)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CheckFile3, szv64, Kind::Szv64)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SchemaAlone, szv64, Kind::Szv64)->Arg(1)->Arg(20)->ArgName("MB")->Unit(benchmark::kMillisecond);

int Prepare(int argc, char** argv) {
  int kind = -1;
  for (int k = 0; k < static_cast<int>(std::size(kKinds)); ++k)
    if (std::strcmp(argv[3], kKinds[k].name) == 0) kind = k;
  if (kind < 0) return 2;
  Shape shape;
  if (argc > 5) {
    const std::string layout = argv[5];
    if (layout == "oneline") shape.layout = rovlak::test::XmlLayout::kOneLine;
    else if (layout == "lines") shape.layout = rovlak::test::XmlLayout::kLineBreaks;
    else if (layout != "indented") return 2;
  }
  if (argc > 6) {
    if (std::strcmp(argv[6], "faulty") != 0) return 2;
    shape.faulty = true;
  }
  return rovlak::test::PrepareAppAndReport(argv[2], kKinds[kind].schema, [&](const AppFolder&, const std::string& dir) {
    return PreparePack(static_cast<Kind>(kind), dir, rovlak::test::IntArg(argc, argv, 4, 20), shape);
  });
}

}  // namespace

// What --help prints before Google Benchmark's options.
constexpr const char* kUsage = R"(Usage:
  szv6_bench                              Google Benchmark in a private application folder:
                                          CheckFile3 and schema validation alone, 1 and 20 MB
  szv6_bench --prepare DIR KIND [MB] [LAYOUT] [faulty]
                                          KIND spv1, szv63 or szv64: leaves DIR/app (application
                                          folder) and DIR/report/<name>, a pack of about MB MB,
                                          and prints the schema and the report; LAYOUT indented (the
                                          default), oneline, or lines (the records of the one-line
                                          pack, a line break after every end tag); "faulty" gives
                                          every record one schema error
  szv6_bench --check APP REPORT           one CheckFile3 call (mode XML), as a whole process)";

int main(int argc, char** argv) {
  return rovlak::test::BenchMain(argc, argv, kUsage, {{"--prepare", 2, Prepare}, rovlak::test::CheckCommand()});
}
