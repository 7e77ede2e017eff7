#include "chunk.hpp"

// On x86-64 the loops are also built for AVX2, chosen at run time where the
// processor has it: twice the square roots and divisions per instruction,
// each the same IEEE operation, so the same bits.  No fused multiply-add:
// FMA is not enabled, and contraction is off anyway.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#    define VARNELO_BULK_AVX2 1
#endif

namespace varnelo::bulk {
namespace {

#if defined(__GNUC__)
#    define VARNELO_LOOP [[gnu::always_inline]] inline
#else
#    define VARNELO_LOOP inline
#endif

VARNELO_LOOP void rgbValues(const Chunk& x, std::size_t n, float* out) {
    for (std::size_t j = 0; j < n; ++j)
        out[j] = rgbValue(x.a.colour(j), x.b.colour(j), nullptr);
}

VARNELO_LOOP void lineValues(const Chunk& x, std::size_t n, float* out) {
    for (std::size_t j = 0; j < n; ++j)
        out[j] = lineValue(x.a.colour(j), x.b.colour(j), nullptr);
}

template <std::int32_t kType>
VARNELO_LOOP void scoreValues(const Chunk& x, std::size_t n, float* out, float* ratios) {
    for (std::size_t j = 0; j < n; ++j)
        out[j] = scoreValue(x.a.record(j), x.b.record(j), nullptr, kType, ratios[j]);
}

VARNELO_LOOP void values(int measure, std::int32_t compareType, const Chunk& x,
                         std::size_t n, float* out, float* ratios) {
    if (measure == VARNELO_MEASURE_RGB) return rgbValues(x, n, out);
    if (measure == VARNELO_MEASURE_LINE) return lineValues(x, n, out);
    switch (compareType) {
        case 0:
            return scoreValues<0>(x, n, out, ratios);
        case 1:
            return scoreValues<1>(x, n, out, ratios);
        case 4:
            return scoreValues<4>(x, n, out, ratios);
        default:
            return scoreValues<2>(x, n, out, ratios);
    }
}

void portableValues(int measure, std::int32_t compareType, const Chunk& x, std::size_t n,
                    float* out, float* ratios) {
    values(measure, compareType, x, n, out, ratios);
}

#if defined(VARNELO_BULK_AVX2)
[[gnu::target("avx2")]] void avx2Values(int measure, std::int32_t compareType,
                                        const Chunk& x, std::size_t n, float* out,
                                        float* ratios) {
    values(measure, compareType, x, n, out, ratios);
}
#endif

}  // namespace

void chunkValues(int measure, std::int32_t compareType, const Chunk& x, std::size_t n,
                 float* out, float* ratios) {
#if defined(VARNELO_BULK_AVX2)
    if (__builtin_cpu_supports("avx2"))
        return avx2Values(measure, compareType, x, n, out, ratios);
#endif
    portableValues(measure, compareType, x, n, out, ratios);
}

}  // namespace varnelo::bulk
