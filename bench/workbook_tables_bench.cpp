// bench-deps: orv_shell PkgConfig::XLSXWRITER
// The 3-D data visualizer's reading of workbooks into tables: many sheets that span every row
// with two cells, or every row and column, and one long column of numbers; with the peak
// memory of the reading.
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_support.h"
#include "shell/data_tables.h"

namespace {

// Writes `sheets` sheets, each with a text in A1 and a number at (last_row, last_col).
std::string write_corners(const std::string& name, int sheets, int last_row, int last_col) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  lxw_workbook* wb = workbook_new(path.c_str());
  for (int s = 0; s < sheets; ++s) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, fmt::format("S{}", s).c_str());
    worksheet_write_string(ws, 0, 0, "x", nullptr);
    worksheet_write_number(ws, last_row, last_col, 1.0, nullptr);
  }
  workbook_close(wb);
  return path;
}

// One sheet of `rows` rows of one number each, under a header.
std::string write_column(const std::string& name, int rows) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  lxw_workbook* wb = workbook_new(path.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Data");
  worksheet_write_string(ws, 0, 0, "x", nullptr);
  for (int r = 1; r <= rows; ++r) worksheet_write_number(ws, r, 0, 0.5 * r, nullptr);
  workbook_close(wb);
  return path;
}

void read(benchmark::State& state, const std::string& path) {
  double peak_mb = 0;
  for (auto _ : state) {
    orv::bench::reset_peak_memory();
    const double before_mb = orv::bench::proc_status_mb("VmRSS");
    orv::data_tables::Workbook book = orv::data_tables::read_workbook(path);
    benchmark::DoNotOptimize(book);
    peak_mb = std::max(peak_mb, orv::bench::proc_status_mb("VmHWM") - before_mb);
  }
  state.counters["peak_MB"] = peak_mb;
  std::remove(path.c_str());
}

void BM_read_tall_sheets(benchmark::State& state) {
  const int sheets = static_cast<int>(state.range(0));
  read(state, write_corners(fmt::format("orv_bench_tall_{}.xlsx", sheets), sheets, 1048575, 0));
}

void BM_read_wide_tall_sheets(benchmark::State& state) {
  read(state, write_corners("orv_bench_wide.xlsx", 256, 1048575, 16383));
}

void BM_read_column_of_numbers(benchmark::State& state) {
  read(state, write_column("orv_bench_column.xlsx", static_cast<int>(state.range(0))));
}

}  // namespace

BENCHMARK(BM_read_tall_sheets)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_wide_tall_sheets)->Unit(benchmark::kMillisecond);
// As many rows as fit in the parts' limit of unpacked bytes.
BENCHMARK(BM_read_column_of_numbers)->Arg(400'000)->Unit(benchmark::kMillisecond);
