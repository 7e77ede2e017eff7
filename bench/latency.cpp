// SPDX-License-Identifier: MIT
// Latency of one call without a list, next to the literal baseline's: each
// call's A and B are chosen by the previous call's result, so no two calls
// overlap and each takes the whole chain of operations its arithmetic must
// perform in order.  The benchmark's figures are lower, since there the
// processor runs independent calls side by side.
//
//   varnelo_latency      prints one table row per call
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "inputs.hpp"
#include "literal.hpp"

namespace {

using Distance = float (*)(const ColorFeature*, const ColorFeature*, const AltColorList*);
using Cmyk = float (*)(const ColorFeature*, const ColorFeature*, const AltColorList*,
                       int32_t, float*);

const bench::Inputs& inputs() {
    static const bench::Inputs in;
    return in;
}

// Nanoseconds per call of call(i), i taken from the previous result.
template <class Call>
double chained(Call call) {
    constexpr int kCalls = 10000000;
    unsigned i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < kCalls; ++k) {
        const float r = call(i);
        std::uint32_t bits;
        std::memcpy(&bits, &r, sizeof bits);
        i = (i + 1 + (bits & 1u)) & (bench::Inputs::kPairs - 1);
    }
    const std::chrono::duration<double, std::nano> t =
        std::chrono::steady_clock::now() - start;
    return t.count() / kCalls;
}

// The fastest of five runs of each, alternating.
template <class Library, class Literal>
void row(const char* name, Library library, Literal literal) {
    double best[2] = {1e300, 1e300};
    for (int run = 0; run < 5; ++run) {
        const double a = chained(library), b = chained(literal);
        best[0] = a < best[0] ? a : best[0];
        best[1] = b < best[1] ? b : best[1];
    }
    std::printf("| %s | %.1f | %.1f | %.2f |\n", name, best[0], best[1],
                best[0] / best[1]);
}

void distance(const char* name, Distance library, Distance literal) {
    const bench::Inputs& in = inputs();
    const auto call = [&in](Distance d) {
        return [&in, d](unsigned i) { return d(&in.a[i], &in.b[i], nullptr); };
    };
    row(name, call(library), call(literal));
}

void cmyk(const char* name, int32_t type) {
    const bench::Inputs& in = inputs();
    const auto call = [&in, type](Cmyk f) {
        return [&in, type, f](unsigned i) {
            float ratio;
            return f(&in.a[i], &in.b[i], nullptr, type, &ratio);
        };
    };
    row(name, call(Cmp_FeatLv3CMYK), call(lit_Cmp_FeatLv3CMYK));
}

}  // namespace

int main() {
    std::printf(
        "| call, no list, chained | library ns | literal ns | library/literal |\n"
        "|---|--:|--:|--:|\n");
    distance("cmp_featLv2", cmp_featLv2, lit_cmp_featLv2);
    distance("cmp_featLv3PointToLine", cmp_featLv3PointToLine,
             lit_cmp_featLv3PointToLine);
    cmyk("Cmp_FeatLv3CMYK.t0", 0);
    cmyk("Cmp_FeatLv3CMYK.t1", 1);
    cmyk("Cmp_FeatLv3CMYK.t2", 2);
    cmyk("Cmp_FeatLv3CMYK.t4", 4);
    return 0;
}
