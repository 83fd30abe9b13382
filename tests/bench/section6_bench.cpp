// CheckSection6Pack on section-6 packs of about 1 MB and 20 MB made by the pack builder (persons of
// one or two categories, each with a 6.6 correction, additional-tariff payments and a period of
// harmful work, other special conditions and long service), set against validating the same
// loaded document with its schema alone. The pack is parsed once, outside the timings, as its
// caller hands it over; every run is a fresh check call with the calendar loaded and the
// corrections of the persons indexed, as a calculation checker runs it.
// The commands: kUsage below, which --help prints.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "engine/core/Context.h"
#include "engine/core/LoadedFile.h"
#include "engine/core/ReferenceData.h"
#include "engine/core/ReferenceLookups.h"
#include "engine/filecheck/FileLevel.h"
#include "engine/validation/Validation.h"
#include "personal/PackChecks.h"
#include "personal/Stores.h"
#include "tests/support/appfolder.h"
#include "tests/support/bench_support.h"
#include "tests/support/pack_builder.h"
#include "tests/support/refdb.h"
#include "tests/support/tempdir.h"

namespace {

namespace fs = std::filesystem;
using rovlak::test::Section6PackBuilder;

Section6PackBuilder Rich(std::size_t persons) {
  Section6PackBuilder b;
  b.Rich().Categories({"НР", "ООИ"}).Persons(persons);
  return b;
}

// A builder of about `megabytes` MB, by the size of a pack of 100 persons.
Section6PackBuilder OfSize(double megabytes) {
  const double perPerson = static_cast<double>(Rich(100).Bytes().size()) / 100;
  return Rich(static_cast<std::size_t>(megabytes * 1024 * 1024 / perPerson) + 1);
}

// What every run shares: a library folder with the reference database and the built schemas, and
// the packs, written and parsed once.
struct Shared {
  Shared() {
    rovlak::test::BuildFreshReferenceDb(dir.File("db"));
    rovlak::test::CopyAppPart(dir.Path(), "schema");
    dm = std::make_unique<rovlak::TfmDM>(dir.Path());
  }

  struct Pack {
    Section6PackBuilder builder;
    std::unique_ptr<rovlak::LoadedFile> file;
  };

  Pack& PackOf(double megabytes) {
    Pack& p = packs[megabytes];
    if (!p.file) {
      p.builder = OfSize(megabytes);
      const std::string folder = dir.File(std::to_string(packs.size()));
      fs::create_directory(folder);
      p.file = std::make_unique<rovlak::LoadedFile>(p.builder.WriteTo(folder));
      p.file->Load();
    }
    return p;
  }

  // A check call's context as the calculation checker leaves it for its section-6 packs.
  std::unique_ptr<rovlak::CheckContext> Context(const Pack& p) {
    auto ctx = std::make_unique<rovlak::CheckContext>();
    ctx->AppDir = dir.Path() + "/";
    ctx->fmDM = dm.get();
    rovlak::LoadCalendar(*ctx, "002");
    rovlak::CalculationYear(*ctx)->SetAsInteger(std::stoi(p.builder.Year()));
    rovlak::CalculationQuarter(*ctx)->SetAsInteger(std::stoi(p.builder.Quarter()));
    rovlak::CalculationTariffs(*ctx)->SetAsString(p.builder.TariffCodes());
    rovlak::Section6Store totals(*ctx);
    for (const auto& person : p.builder.PersonList())
      totals.IndexCorrection(person.number, "2013", "4", person.surname, "CORRECTIVE.XML");
    return ctx;
  }

  rovlak::test::TempDir dir;
  std::unique_ptr<rovlak::TfmDM> dm;
  std::map<double, Pack> packs;
};

Shared& TheShared() {
  static Shared shared;
  return shared;
}

double MegabytesOf(const benchmark::State& state) { return state.range(0) == 0 ? 1.0 : 20.0; }

void BM_CheckSection6Pack(benchmark::State& state) {
  Shared& shared = TheShared();
  Shared::Pack& pack = shared.PackOf(MegabytesOf(state));
  const std::string name = pack.builder.FileName();
  for (auto _ : state) {
    state.PauseTiming();
    auto ctx = shared.Context(pack);
    state.ResumeTiming();
    rovlak::CheckSection6Pack(*ctx, "", name, *pack.file);
    state.PauseTiming();
    // A clean pack: anything filed means the run did not measure what it claims.
    const auto& registry = ctx->ResultRegistry;
    const int last = registry->Count() - 1;
    if (last >= 0 && registry->KeyAt(last).ToString() != "SUMMARY") {
      std::fprintf(stderr, "%s: %s\n", registry->KeyAt(last).ToString().c_str(),
                   registry->ItemAt(last)->Items(1)->Items("TXT")->AsString().c_str());
      state.SkipWithError("the pack gave findings");
      break;
    }
    ctx->fmDM = nullptr;
    ctx.reset();
    state.ResumeTiming();
  }
  state.counters["persons"] = static_cast<double>(pack.builder.PersonList().size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(pack.file->RealPath())));
}

void BM_ValidateAlone(benchmark::State& state) {
  Shared& shared = TheShared();
  Shared::Pack& pack = shared.PackOf(MegabytesOf(state));
  const std::string schema = shared.dir.Path() + "/schema/РСВ2014_Раздел6.XSD";
  for (auto _ : state) {
    rovlak::CheckContext ctx;
    if (!rovlak::ValidateAgainstSchema(ctx, "", pack.builder.FileName(), pack.file->Doc(), schema)) {
      state.SkipWithError("the pack failed its schema");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(pack.file->RealPath())));
}

// Parsing the pack, which its caller does before either.
void BM_ParseAlone(benchmark::State& state) {
  Shared& shared = TheShared();
  Shared::Pack& pack = shared.PackOf(MegabytesOf(state));
  for (auto _ : state) {
    rovlak::LoadedFile file(pack.file->RealPath());
    if (!file.Load()) {
      state.SkipWithError("the pack does not parse");
      break;
    }
  }
}
BENCHMARK(BM_ParseAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file-level text rules alone, which every pack check runs on its pack besides its schema.
void BM_FileLevelAlone(benchmark::State& state) {
  Shared& shared = TheShared();
  Shared::Pack& pack = shared.PackOf(MegabytesOf(state));
  for (auto _ : state) {
    rovlak::CheckContext ctx;
    rovlak::CheckFileLevel(ctx, "", pack.builder.FileName(), pack.file->TextDoc());
  }
}
BENCHMARK(BM_FileLevelAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_CheckSection6Pack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ValidateAlone)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int Write(int argc, char** argv) {
  const double megabytes = argc >= 4 ? std::stod(argv[3]) : 1.0;
  const auto start = std::chrono::steady_clock::now();
  const std::string path = OfSize(megabytes).WriteTo(argv[2]);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  std::printf("%s\n%.2f s to build and write %ju bytes\n", path.c_str(), took.count(),
              static_cast<std::uintmax_t>(fs::file_size(path)));
  return 0;
}

int Seeds(int, char** argv) {
  const std::string dir = argv[2];
  rovlak::test::Szv61PackBuilder().Persons(2).WriteTo(dir, "szv61-pack.xml");
  rovlak::test::Szv64PackBuilder().Persons(2).WriteTo(dir, "szv64-pack.xml");
  Rich(2).WriteTo(dir, "section6-pack.xml");
  return 0;
}

}  // namespace

// What --help prints before Google Benchmark's options.
constexpr const char* kUsage = R"(Usage:
  section6_bench                     Google Benchmark
  section6_bench --write DIR [MB]    writes such a pack of about MB megabytes (default 1) into DIR
                                     and prints its path and the time the builder took
  section6_bench --seeds DIR         writes small clean packs of the three pack types into DIR (the
                                     fuzz target's seed corpus holds them))";

int main(int argc, char** argv) {
  return rovlak::test::BenchMain(argc, argv, kUsage, {{"--write", 1, Write}, {"--seeds", 1, Seeds}});
}
