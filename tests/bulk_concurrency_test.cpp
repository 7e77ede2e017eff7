// SPDX-License-Identifier: MIT
// Many callers at once, each call starting threads of its own: every caller
// gets what one caller alone gets.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "bulk_support.hpp"

namespace {

// Runs a bulk comparison and a nearest-colour search once alone, then three times from each of
// eight threads, with three workers asked for in every call, and counts the rounds whose outputs
// equal the first ones.
TEST(Concurrency, BulkCallsFromEightThreadsAtOnce) {
    test::Random rnd{31};
    const std::size_t n = 60000, q = 300, m = 1000;
    // The records are drawn without the inks that give NaN, because the outputs are compared with
    // == below and a NaN does not equal itself.
    const auto a = test::records(rnd, n, false), b = test::records(rnd, n, false);
    const auto queries = test::rgbRows(rnd, q, 3), palette = test::rgbRows(rnd, m, 3);
    const auto run = [&](std::vector<float>& out, std::vector<std::size_t>& idx,
                         std::vector<float>& vals) {
        out.assign(n, 0.0f);
        idx.assign(q * 2, 0);
        vals.assign(q * 2, 0.0f);
        int s = varnelo_compare_records(VARNELO_MEASURE_SCORE, 4, a.data(), sizeof a[0],
                                        b.data(), sizeof b[0], n, nullptr, out.data(),
                                        nullptr, 3);
        s |= varnelo_nearest_rgb(VARNELO_MEASURE_LINE, 0, queries.data(), 3, q,
                                 palette.data(), 3, m, 1, nullptr, 2, idx.data(),
                                 vals.data(), 3);
        return s;
    };
    std::vector<float> out, vals;
    std::vector<std::size_t> idx;
    ASSERT_EQ(run(out, idx, vals), VARNELO_OK);

    constexpr int kCallers = 8;
    // One int for each caller: separate elements may be written at the same time without a lock,
    // and the joins come before the reads.
    std::vector<int> same(kCallers, 0);
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t)
        callers.emplace_back([&, t] {
            // Outputs belong to one caller, while the inputs captured by run are shared and only
            // read.
            std::vector<float> o, v;
            std::vector<std::size_t> i;
            for (int round = 0; round < 3; ++round)
                same[static_cast<std::size_t>(t)] +=
                    run(o, i, v) == VARNELO_OK && o == out && i == idx && v == vals;
        });
    for (std::thread& c : callers) c.join();
    for (int t = 0; t < kCallers; ++t)
        EXPECT_EQ(same[static_cast<std::size_t>(t)], 3) << t;
}

}  // namespace
