// What the benchmarks share: the process's memory figures and running the python3-xlsxwriter
// comparison script of the workbook benchmark.
#pragma once

#include <charconv>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace orv::bench {

// A "Vm..." line of /proc/self/status (VmRSS, VmHWM) [MB], or -1.
inline double proc_status_mb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) != 0) continue;
    const auto digits = line.find_first_of("0123456789");
    if (digits == std::string::npos) break;
    long kb = 0;
    std::from_chars(line.data() + digits, line.data() + line.size(), kb);
    return static_cast<double>(kb) / 1024.0;
  }
  return -1.0;
}

// Starts the peak resident size (VmHWM) afresh from the current size.
inline void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The best of `repeats` writes of the cells of `workbook` by python3-xlsxwriter [s], through
// bench/xlsxwriter_same_cells.py; nothing when the script fails.
inline std::optional<double> xlsxwriter_seconds(const std::string& workbook, int repeats) {
  const std::string command = std::string(ORV_BENCH_PYTHON3) + " '" + ORV_BENCH_DIR +
                              "/xlsxwriter_same_cells.py' '" + workbook + "' " +
                              std::to_string(repeats);
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (::pclose(pipe) != 0) return std::nullopt;
  double seconds = 0.0;
  const auto [end, ec] = std::from_chars(out.data(), out.data() + out.size(), seconds);
  if (ec != std::errc() || end == out.data()) return std::nullopt;
  return seconds;
}

}  // namespace orv::bench
