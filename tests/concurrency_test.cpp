// SPDX-License-Identifier: MIT
// The library keeps no state: eight threads comparing their own records at
// once get what one thread gets alone.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support.hpp"

using test::bits;

namespace {

// Draws 3200 random jobs, runs each once on the main thread for its expected bits, then lets eight
// threads rerun their own block of 400 jobs twenty times and count the outcomes that differ. While
// the threads run, the jobs and expected outcomes are read and not written, and each thread writes
// to its own mismatch counter, so the test needs no lock. The counters are read after every thread
// has been joined.
struct Job {
    ColorFeature a, b;
    AltColorList list;
    float gray, reference;
};

// Results are held as bit patterns, so a NaN equals the same NaN and 0 differs from -0; comparing
// floats would get both wrong here.
struct Outcome {
    std::uint32_t v[9];
    bool operator==(const Outcome&) const = default;
};

Outcome run(const Job& j) {
    Outcome o{};
    ColorFeature converted{};
    Rgb2Cmyk_Max(j.a.red, j.b.green, j.a.blue, &converted, 1);
    o.v[0] = bits(converted.k);
    o.v[1] = bits(cmp_featLv2(&j.a, &j.b, &j.list));
    o.v[2] = bits(cmp_featLv3PointToLine(&j.a, &j.b, &j.list));
    float ratio = 0;
    o.v[3] = bits(Cmp_FeatLv3CMYK(&j.a, &j.b, &j.list, 1, &ratio));
    o.v[4] = bits(ratio);
    o.v[5] = bits(Cmp_FeatLv3CMYK(&j.a, &j.b, &j.list, 4, &ratio));
    o.v[6] = bits(ratio);
    // Cmp_FeatLv3Gray overwrites its first argument with the quotient, so it gets a copy and the
    // shared job stays as it was for the next round.
    float gray = j.gray;
    o.v[7] = bits(Cmp_FeatLv3Gray(&gray, &j.reference));
    o.v[8] = bits(gray);
    return o;
}

TEST(Concurrency, EightThreadsMatchTheSequentialRun) {
    constexpr int kThreads = 8, kJobs = 400, kRounds = 20;
    test::Random rnd{99};
    std::vector<Job> jobs(kThreads * kJobs);
    for (Job& j : jobs) {
        j.a = test::record(rnd.colour());
        j.b = test::record(rnd.colour());
        j.list = test::list({});
        j.list.count = rnd.countWithin();
        for (auto& c : j.list.colors) c = rnd.next();
        j.gray = static_cast<float>(rnd.next() % 256);
        j.reference = static_cast<float>(rnd.next() % 1000) / 999.0f;
    }
    std::vector<Outcome> expected;
    for (const Job& j : jobs) expected.push_back(run(j));

    std::vector<Outcome> actual(jobs.size());
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop changes t while the threads run.
    // Thread 2, for example, takes jobs 800 to 1199.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
                for (int i = t * kJobs; i < (t + 1) * kJobs; ++i)
                    if (!(run(jobs[static_cast<std::size_t>(i)]) ==
                          expected[static_cast<std::size_t>(i)]))
                        ++mismatches[static_cast<std::size_t>(t)];
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[static_cast<std::size_t>(t)], 0) << t;
}

}  // namespace
