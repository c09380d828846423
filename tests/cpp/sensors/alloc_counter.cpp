/*
 * Replaces the program's global operator new and delete with malloc and free, adding one to a
 * per-thread count for each new made while that thread's flag is set.
 */
#include "alloc_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local long g_allocations = 0;
thread_local bool g_counting = false;
}  // namespace

namespace sensors_test {
long& allocation_count() { return g_allocations; }
bool& allocation_counting() { return g_counting; }
}  // namespace sensors_test

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    if (g_counting) ++g_allocations;
    // malloc(0) may return null, which would be thrown as bad_alloc, so zero bytes become one.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
