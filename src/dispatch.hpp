// SPDX-License-Identifier: MIT
// The one choice of vector width.  Every kernel is written once; on x86 the
// loops that gain from it are compiled a second time for AVX2 (twice the
// lanes of SSE2, the same IEEE operations, hence the same bits) and taken
// where wideLanes() says the processor has it, read once at the first call
// (a fact of the machine, not state).  Building with
// VARNELO_NO_WIDE (the CMake option of that name) keeps the baseline width,
// SSE2 or NEON, everywhere: the tests build the libraries so a second time.
// No fused multiply-add: FMA is not enabled, and contraction is off anyway.
#pragma once

// Inlined into the loops, where the compiler sees that the values written
// and those read are distinct, so the loops vectorise unconditionally.
#if defined(__GNUC__)
#    define VARNELO_INLINE [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#    define VARNELO_INLINE __forceinline
#else
#    define VARNELO_INLINE inline
#endif

// Out of line: a call that needs no loop needs no frame.
#if defined(__GNUC__)
#    define VARNELO_NOINLINE [[gnu::noinline]]
#elif defined(_MSC_VER)
#    define VARNELO_NOINLINE __declspec(noinline)
#else
#    define VARNELO_NOINLINE
#endif

#if !defined(VARNELO_NO_WIDE) && defined(__GNUC__) && \
    (defined(__x86_64__) || defined(__i386__))
#    define VARNELO_WIDE 1
#    define VARNELO_WIDE_TARGET [[gnu::target("avx2")]]
#    include <cpuid.h>
#    include <immintrin.h>

#    include <atomic>
#endif

namespace varnelo {

#if VARNELO_WIDE
// AVX2, with the system saving the 256-bit registers: what
// __builtin_cpu_supports("avx2") says, without libgcc's survey of every
// feature at every load, where each cpuid costs a virtual machine a trap to
// its host (a tenth of a millisecond, most of a small program's start).
inline bool processorHasAvx2() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid(1, a, b, c, d);
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
    unsigned low = 0, high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & 6) != 6) return false;  // XMM and YMM state
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_AVX2) != 0;
}

// Asked once: threads that ask together each find the same answer, so a
// relaxed atomic needs no guard (and the core no C++ runtime for one).
inline bool wideLanes() {
    static std::atomic<int> known{0};  // 0 not yet asked, 1 no, 2 yes
    int wide = known.load(std::memory_order_relaxed);
    if (wide == 0) {
        wide = processorHasAvx2() ? 2 : 1;
        known.store(wide, std::memory_order_relaxed);
    }
    return wide == 2;
}
#else
constexpr bool wideLanes() { return false; }
#endif

}  // namespace varnelo
