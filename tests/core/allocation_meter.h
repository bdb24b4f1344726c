// Counts the bytes the test program holds through operator new, to check memory bounds.
#pragma once

#include <cstddef>

namespace orv::test {

// Bytes allocated with operator new and not yet freed, over all threads.
std::size_t allocated_bytes();
// The most bytes held at once since the last reset_peak_allocation().
std::size_t peak_allocated_bytes();
void reset_peak_allocation();

}  // namespace orv::test
