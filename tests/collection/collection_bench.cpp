// Insert and look up text keys: a lookup is a binary search, so its cost grows with log(n).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "collection/MultiArray.h"

using namespace rovlak;

namespace {

// The number before the dash scatters the keys and the index after it makes each one unique: 1
// gives "0007919-1" and 2 gives "0015838-2". The product must fit an int, which holds for indexes
// up to 271181.
std::vector<std::string> MakeKeys(int n) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(n));
  char buf[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%07d-%d", (i * 7919) % 10000019, i);
    keys.emplace_back(buf);
  }
  // The fixed seed gives each run the same order, so timings can be compared.
  std::shuffle(keys.begin(), keys.end(), std::mt19937(42));
  return keys;
}

void BM_InsertTextKeys(benchmark::State& state) {
  const auto keys = MakeKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Built and released inside the timed loop, so freeing the tree is part of the measured cost.
    auto a = NewMultiArray();
    for (const auto& k : keys) a->Items(k)->SetAsInteger(1);
    benchmark::DoNotOptimize(a->Count());
  }
  // One iteration inserts the whole key set, hence the product; the lookups below count one item
  // each.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InsertTextKeys)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LookupTextKeys(benchmark::State& state) {
  const auto keys = MakeKeys(static_cast<int>(state.range(0)));
  auto a = NewMultiArray();
  // Filled before the loop and so not timed.
  for (const auto& k : keys) a->Items(k)->SetAsInteger(1);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a->Items(keys[i])->AsInteger());
    if (++i == keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LookupTextKeys)->Arg(10)->Arg(100)->Arg(1000)->Arg(100000);

// The look that reads and inserts nothing.
void BM_ExistTextKeys(benchmark::State& state) {
  const auto keys = MakeKeys(static_cast<int>(state.range(0)));
  auto a = NewMultiArray();
  // Items creates a missing child, so the bare call is enough to store the key.
  for (const auto& k : keys) a->Items(k);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(a->Exist(keys[i]));
    if (++i == keys.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExistTextKeys)->Arg(10)->Arg(100)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
