// bench-deps: orv_shell PkgConfig::XLSXWRITER PkgConfig::MINIZIP
// The 3-D data visualizer's reading of workbooks into tables: many sheets that span every row
// with two cells, or every row and column, one long column of numbers, and workbooks at the
// limits: a million numbers, a million uses of shared texts, a part of 32 MiB of empty
// elements, one comment of 30 MiB; with the peak memory of the reading.
#include <benchmark/benchmark.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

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

// A workbook of one sheet whose worksheet part holds `rows` and whose shared strings part
// holds `strings`, written part by part.
std::string write_parts(const std::string& name, const std::string& rows,
                        const std::string& strings) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"_rels/.rels", "<Relationships><Relationship Id=\"r1\" Type=\"" + rel +
                          "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<workbook " + ns +
                              " xmlns:r=\"urn:r\"><sheets><sheet name=\"Data\" r:id=\"r2\"/>"
                              "</sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship Id=\"r2\" Type=\"" + rel +
           "worksheet\" Target=\"sheet.xml\"/><Relationship Id=\"r3\" Type=\"" + rel +
           "sharedStrings\" Target=\"strings.xml\"/></Relationships>"},
      {"xl/sheet.xml", "<worksheet " + ns + "><sheetData>" + rows + "</sheetData></worksheet>"},
      {"xl/strings.xml", "<sst " + ns + ">" + strings + "</sst>"},
  };
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  for (const auto& [part, data] : parts) {
    zipOpenNewFileInZip64(z, part.c_str(), nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                          Z_DEFAULT_COMPRESSION, 1);
    zipWriteInFileInZip(z, data.data(), static_cast<unsigned>(data.size()));
    zipCloseFileInZip(z);
  }
  zipClose(z, nullptr);
  return path;
}

// 1000 rows of 1000 cells; `cell(r, c)` gives each.
template <class Cell>
std::string grid(Cell&& cell) {
  std::string rows;
  for (int r = 0; r < 1000; ++r) {
    rows += "<row>";
    for (int c = 0; c < 1000; ++c) rows += cell(r, c);
    rows += "</row>";
  }
  return rows;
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

// A million numbers of up to 17 digits, as many as the limits allow.
void BM_read_million_numbers(benchmark::State& state) {
  const std::string path = write_parts(
      "orv_bench_numbers.xlsx",
      grid([](int r, int c) { return fmt::format("<c><v>{}</v></c>", 1e-3 * (r * 1000 + c)); }),
      "");
  read(state, path);
}

// A million cells that use 1000 shared texts of 32 bytes: 32 MB of texts counted per use.
void BM_read_million_shared_texts(benchmark::State& state) {
  std::string strings;
  for (int i = 0; i < 1000; ++i)
    strings += fmt::format("<si><t>shared text number {:014}</t></si>", i);
  const std::string rows =
      grid([](int r, int c) { return fmt::format("<c t=\"s\"><v>{}</v></c>", (r + c) % 1000); });
  read(state, write_parts("orv_bench_texts.xlsx", rows, strings));
}

// A worksheet part of nearly 32 MiB of empty elements.
void BM_read_part_of_empty_elements(benchmark::State& state) {
  std::string rows;
  for (std::size_t i = 0; i < ((std::size_t(32) << 20) - 4096) / 4; ++i) rows += "<a/>";
  const std::string path = write_parts("orv_bench_markup.xlsx", std::exchange(rows, {}), "");
  read(state, path);
}

// A worksheet part that is one comment of 30 MiB after its cells: a single token of 480
// pieces of 64 KiB.
void BM_read_long_comment(benchmark::State& state) {
  const std::string rows = "<row><c><v>1</v></c></row><!--" + std::string(30 << 20, 'x') + "-->";
  read(state, write_parts("orv_bench_comment.xlsx", rows, ""));
}

}  // namespace

BENCHMARK(BM_read_tall_sheets)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_wide_tall_sheets)->Unit(benchmark::kMillisecond);
// As many rows as fit in the parts' limit of unpacked bytes.
BENCHMARK(BM_read_column_of_numbers)->Arg(400'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_million_numbers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_million_shared_texts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_part_of_empty_elements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_read_long_comment)->Unit(benchmark::kMillisecond);
