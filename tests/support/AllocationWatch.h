#pragma once

// Watches the size of every heap allocation through AddressSanitizer's allocator hooks, in builds
// with AddressSanitizer; elsewhere it sees nothing and says so (isActive is false).

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
 #define TONEWRIGHT_ALLOCATION_WATCH 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer)
  #define TONEWRIGHT_ALLOCATION_WATCH 1
 #endif
#endif

#if TONEWRIGHT_ALLOCATION_WATCH
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, size_t),
                                                           void (*freeHook) (const volatile void*));
extern "C" void __sanitizer_print_stack_trace();
#endif

namespace allocationwatch
{
inline std::atomic<size_t> largest { 0 }; // since the last reset
inline std::atomic<size_t> limit { 0 };   // 0: none; above it the program aborts

inline void onMalloc (const volatile void*, size_t size)
{
    auto seen = largest.load (std::memory_order_relaxed);

    while (size > seen && ! largest.compare_exchange_weak (seen, size, std::memory_order_relaxed))
    {
    }

    const auto bound = limit.load (std::memory_order_relaxed);

    if (bound != 0 && size > bound)
    {
        // No allocation in here: the message goes straight to the file descriptor.
        char text[160];
        const int length = std::snprintf (text, sizeof (text), "\n==allocation of %zu bytes, above the bound of %zu bytes\n", size, bound);
        [[maybe_unused]] const auto written = ::write (2, text, (size_t) length);
#if TONEWRIGHT_ALLOCATION_WATCH
        __sanitizer_print_stack_trace();
#endif
        std::abort();
    }
}

inline void onFree (const volatile void*) {}

/** Installs the hooks once; false when this build cannot watch. */
inline bool isActive()
{
#if TONEWRIGHT_ALLOCATION_WATCH
    static const bool installed = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree) != 0;
    return installed;
#else
    return false;
#endif
}

inline void reset()
{
    largest.store (0);
}
} // namespace allocationwatch
