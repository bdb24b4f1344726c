// Guards against unusable sweep and iteration-limit inputs, shared by the cycle solvers so that
// the same mistake gets the same message in every solver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/record.h"

namespace orv::solver_input_limits {

// Most points a sweep may have, on one axis and over the whole altitude × Mach grid.
inline constexpr std::size_t kMaxSweepPoints = 1'000'000;

// Largest magnitude an iteration limit may have.
inline constexpr double kMaxIterationLimit = 1'000'000.0;

// `value` of sweep input `key` (mach_start, ..., alt_step); raises ValueError when it is not
// a finite number.
double finite_sweep_input(const char* key, double value);

// The same for the record's `key`; a missing key raises KeyError.
double finite_sweep_input(const Record& p, const char* key);

// Raises ValueError when an axis of `n` points (as computed from start, end and step, before
// anything is allocated) is longer than kMaxSweepPoints. `axis_name` is "Mach" or "Altitude".
// The caller has already refused counts that are not positive.
void check_sweep_size(double n, const char* axis_name);

// Sweep values start, start + step, ... up to `end` widened by 1e-9 in the step's direction,
// for finite inputs and a step that is not zero (each solver has its own rule for a zero
// step); empty when that gives no value. An axis longer than kMaxSweepPoints raises
// ValueError (check_sweep_size) before anything is allocated.
std::vector<double> sweep_values(double start, double end, double step, const char* axis_name);

// Raises ValueError when `na` altitudes × `nm` Mach numbers exceed kMaxSweepPoints.
void check_grid_size(std::size_t na, std::size_t nm);

// Iteration limit `value` of input `key`, truncated toward zero; ValueError when it is NaN,
// infinite or of magnitude above kMaxIterationLimit. Zero and negative limits are kept.
std::int64_t iteration_limit(const char* key, double value);

// The same for the record's `key`; a missing key raises KeyError.
std::int64_t iteration_limit(const Record& p, const char* key);

}  // namespace orv::solver_input_limits
