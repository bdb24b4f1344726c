// Replaces the global operator new and delete of the test program with counting ones.
#include "allocation_meter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Meters the heap by routing the replaced operator new and delete through counted_new and
// counted_delete, which keep the bytes now held in `live` and the highest total in `peak`. Both
// are atomic because any thread may allocate.
std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};

void* counted_new(std::size_t n) {
  // malloc(0) may return null, which would pass for a failure.
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  // The usable size can exceed n; counted_delete subtracts the same measure, so the totals
  // balance.
  const std::size_t now = live += ::malloc_usable_size(p);
  std::size_t seen = peak.load();
  // A failed exchange reloads `seen`: with now 150, if another thread stores 180 first, the loop
  // ends and 180 stays.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
  return p;
}

void counted_delete(void* p) noexcept {
  if (p == nullptr) return;
  // The size must be read before the block is freed.
  live -= ::malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return counted_new(n); }
void* operator new[](std::size_t n) { return counted_new(n); }
// The nothrow forms too (std::stable_sort's buffer uses them), so every new pairs with our delete.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_new(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_delete(p); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }

namespace orv::test {

std::size_t allocated_bytes() { return live.load(); }
std::size_t peak_allocated_bytes() { return peak.load(); }
void reset_peak_allocation() { peak.store(live.load()); }

}  // namespace orv::test
