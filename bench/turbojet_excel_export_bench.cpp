// bench-deps: orv_export orv_solvers
// The workbook of a 1000 × 1000 turbojet run (the solver's defaults, 0 to 19980 m and Mach 0.2
// to 1.199): summary and station sheets of up to a million rows each, with the export's peak
// memory. The run takes some seconds before the measured export, which takes about two minutes
// and writes some 0.8 GB to the temporary folder ($TMPDIR): pick a disk with room.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "export/turbojet_excel_export.h"
#include "solvers/default_inputs.h"
#include "solvers/turbojet_engine_calculations.h"

namespace {

orv::Record turbojet_1000x1000() {
  orv::Record p = orv::solver_defaults::turbojet();
  p.set("alt_start", 0.0);
  p.set("alt_step", 20.0);
  p.set("alt_end", 19980.0);
  p.set("mach_start", 0.2);
  p.set("mach_step", 0.001);
  p.set("mach_end", 1.199);
  return orv::turbojet_engine_calculations::run_analysis(p, [](const std::string&) {});
}

void BM_turbojet_workbook_1000x1000(benchmark::State& state) {
  const orv::Record r = turbojet_1000x1000();
  const std::string path =
      (std::filesystem::temp_directory_path() / "orv_bench_turbojet_1000.xlsx").string();
  const double rss_before = orv::bench::proc_status_mb("VmRSS");
  orv::bench::reset_peak_memory();
  for (auto _ : state) {
    orv::turbojet_excel_export::export_results_to_excel(path, r, {});
  }
  state.counters["points"] = static_cast<double>(r.array("F_total").size());
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1048576.0;
  state.counters["rss_before_MB"] = rss_before;
  state.counters["peak_rss_MB"] = orv::bench::proc_status_mb("VmHWM");
  std::remove(path.c_str());
}
BENCHMARK(BM_turbojet_workbook_1000x1000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
