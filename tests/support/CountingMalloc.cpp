// The counting allocation functions behind CountingMalloc.h: each forwards to the C
// library's own and counts the call when the calling thread counts.
#include "tests/support/CountingMalloc.h"

#include <cstddef>

extern "C" {
// glibc's own entry points. Calling malloc from the replacement below would only call itself
// again.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {
// Kept per thread, so allocations on other threads do not disturb a measurement.
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
void Count() {
    if (t_counting)
        ++t_allocations;
}
} // namespace

extern "C" {
void* malloc(std::size_t n) {
    Count();
    return __libc_malloc(n);
}
void* calloc(std::size_t a, std::size_t b) {
    Count();
    return __libc_calloc(a, b);
}
// Counts one call, even if the block grows in place.
void* realloc(void* p, std::size_t n) {
    Count();
    return __libc_realloc(p, n);
}
// Failure is reported by the return value, 0 meaning success.
int posix_memalign(void** p, std::size_t align, std::size_t n) {
    Count();
    *p = __libc_memalign(align, n);
    return *p ? 0 : 12;
}
void* aligned_alloc(std::size_t align, std::size_t n) {
    Count();
    return __libc_memalign(align, n);
}
void* memalign(std::size_t align, std::size_t n) {
    Count();
    return __libc_memalign(align, n);
}
}

void StartCountingAllocations() {
    // Each start begins from zero and discards an earlier count.
    t_allocations = 0;
    t_counting = true;
}

long StopCountingAllocations() {
    // Only the counting ends; the total stays until the next start.
    t_counting = false;
    return t_allocations;
}
