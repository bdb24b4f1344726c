// bench-deps: orv_export
// A 100 × 100 turbofan workbook (summary and eight station sheets, every point with a row),
// side by side with python3-xlsxwriter writing the same cells: the counters give our best time,
// xlsxwriter's best (bench/xlsxwriter_same_cells.py) and how many times faster we are.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>

#include "bench_support.h"
#include "export/turbofan_excel_export.h"
#include "solvers/engine_layout.h"

namespace {

// Fills a made-up turbofan record from the engine layout's key table, times its export to one
// workbook, then has xlsxwriter timed on the same path. The ratio sets its time against the
// shortest export, not the average. The workbook must stay on disk until the size counter and the
// xlsxwriter run are done with it.
orv::Record turbofan_record(std::size_t n) {
  namespace el = orv::engine_layout;
  orv::Record r;
  std::vector<double> sweep(n);
  for (std::size_t i = 0; i < n; ++i) sweep[i] = 0.01 * static_cast<double>(i) + 0.1;
  std::size_t k = 0;
  for (const auto& key : el::kTurbofan.keys) {
    const std::string name(key.name);
    // Counts every key, also one whose form stores nothing below, so a grid's values follow its
    // key's place in the table.
    ++k;
    if (key.form == el::Form::axis) {
      r.set(name, orv::Array::vector(sweep));
    } else if (key.form == el::Form::grid || key.form == el::Form::station_grid) {
      orv::Shape shape = {n, n};
      if (key.form == el::Form::station_grid) shape.push_back(el::kTurbofan.num_slots);
      orv::Array g(shape, 0.0);
      auto cells = g.data();
      // Values differ from cell to cell: for k = 1 they run 1001, 1000.5, 1000.333 and so on.
      for (std::size_t c = 0; c < cells.size(); ++c) cells[c] = 1000.0 * k + 1.0 / (1.0 + c);
      r.set(name, g);
    } else if (key.form == el::Form::flag_grid) {
      r.set(name, orv::BoolArray({n, n}, true));
    }
  }
  return r;
}

void BM_turbofan_workbook_100x100(benchmark::State& state) {
  const orv::Record r = turbofan_record(100);
  const std::string path =
      (std::filesystem::temp_directory_path() / "orv_bench_turbofan.xlsx").string();
  // Starting at infinity lets the first iteration set the best time.
  double best = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    orv::turbofan_excel_export::export_results_to_excel(path, r, {});
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
  state.counters["best_s"] = best;
  if (const auto theirs = orv::bench::xlsxwriter_seconds(path, 3)) {
    state.counters["xlsxwriter_s"] = *theirs;
    // Above 1 means xlsxwriter took longer: 6 s against 2 s gives 3.
    state.counters["times_faster"] = *theirs / best;
  } else {
    std::cerr << "python3-xlsxwriter did not run (scripts/install-deps installs it)\n";
  }
  std::remove(path.c_str());
}
BENCHMARK(BM_turbofan_workbook_100x100)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
