// bench-deps: orv_core
// Results-file decoding of records with many keys and of one large grid.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "core/results_file.h"

namespace {

void decode(benchmark::State& state, const orv::Record& record) {
  const std::vector<std::uint8_t> bytes = orv::results_file::encode(record);
  for (auto _ : state) {
    orv::Record back = orv::results_file::decode(bytes);
    benchmark::DoNotOptimize(back);
  }
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * state.iterations());
}

// A flat record of n text keys with float values.
void BM_decode_many_keys(benchmark::State& state) {
  std::vector<orv::Record::Entry> entries;
  for (int i = 0; i < static_cast<int>(state.range(0)); ++i) {
    entries.emplace_back(fmt::format("key_{}", i), 0.5 * i);
  }
  decode(state, orv::Record::from_entries(std::move(entries)));
}

// One 1000 × 1000 grid of doubles (8 MB of payload).
void BM_decode_large_grid(benchmark::State& state) {
  orv::Record r;
  orv::Array grid({1000, 1000}, 0.0);
  for (std::size_t i = 0; i < grid.size(); ++i) grid(i) = 1e-3 * static_cast<double>(i);
  r.set("F_total", std::move(grid));
  decode(state, r);
}

}  // namespace

BENCHMARK(BM_decode_many_keys)
    ->Arg(10'000)
    ->Arg(80'000)
    ->Arg(640'000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_large_grid)->Unit(benchmark::kMillisecond);
