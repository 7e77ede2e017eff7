// SPDX-License-Identifier: MIT
// The tool's thread pool: every call made once, nested calls that finish
// however many workers are busy, and a limit that holds.
#include "pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

using varnelo::Pool;

TEST(Pool, EveryCallOnceNestedTooAndWithinTheLimit) {
    Pool& pool = Pool::instance(6);
    ASSERT_EQ(pool.threads(), 6u);
    for (std::size_t n : {0u, 1u, 2u, 7u, 1000u}) {
        std::vector<std::atomic<int>> calls(n);
        pool.forEach(n, [&](std::size_t i) { ++calls[i]; });
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(calls[i], 1) << n << " " << i;
    }
    // Outer jobs that each wait for inner ones: more outer jobs than threads,
    // so inner batches often find every worker busy.
    std::vector<std::atomic<int>> inner(40 * 50);
    pool.forEach(40, [&](std::size_t o) {
        pool.forEach(50, [&](std::size_t i) { ++inner[o * 50 + i]; });
    });
    for (std::size_t i = 0; i < inner.size(); ++i) EXPECT_EQ(inner[i], 1) << i;
    std::mutex m;
    std::set<std::thread::id> seen;
    pool.forEach(
        2000,
        [&](std::size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(20));
            std::lock_guard<std::mutex> lock(m);
            seen.insert(std::this_thread::get_id());
        },
        2);
    EXPECT_LE(seen.size(), 2u);
}

}  // namespace
