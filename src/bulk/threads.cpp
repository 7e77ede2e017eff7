// SPDX-License-Identifier: MIT
#include "threads.hpp"

#include <atomic>
#include <new>

#if defined(_WIN32)
#    include <windows.h>
#elif defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#    define VARNELO_NO_THREADS 1
#else
#    include <thread>
#endif

namespace varnelo::bulk {
namespace {

// The rows are taken in blocks, by whichever worker is free first: on a
// busy machine a slow thread holds up no more than its last block.
struct Work {
    PartFn fn;
    const void* context;
    std::size_t rows, block, blocks;
    // The only state the workers change in common: each increment hands a block number to exactly
    // one of them.
    std::atomic<std::size_t> next{0};
    void run(unsigned worker) {
        for (std::size_t b = next++; b < blocks; b = next++) {
            const std::size_t begin = b * block;
            // Comparing the rows left with block keeps the end within rows: of 1000 rows in blocks
            // of 64, the last starts at 960 and ends at 1000.
            fn(context, begin, rows - begin < block ? rows : begin + block, worker);
        }
    }
};

struct Part {
    Work* work;
    unsigned index;
    bool started;
    void run() const { work->run(index); }
};

unsigned processors() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<unsigned>(info.dwNumberOfProcessors);
#elif defined(VARNELO_NO_THREADS)
    return 1;
#else
    // May be 0 where the count is unknown; partsFor turns that into 1.
    return std::thread::hardware_concurrency();
#endif
}

#if defined(_WIN32)
DWORD WINAPI startPart(LPVOID p) {
    static_cast<const Part*>(p)->run();
    return 0;
}

struct Worker {
    HANDLE handle = nullptr;
    bool start(Part& part) {
        handle = CreateThread(nullptr, 0, startPart, &part, 0, nullptr);
        return handle != nullptr;
    }
    // Only for a worker whose start succeeded; the handle is closed here and nowhere else.
    void join() {
        WaitForSingleObject(handle, INFINITE);
        CloseHandle(handle);
    }
};
#elif !defined(VARNELO_NO_THREADS)
struct Worker {
    std::thread thread;
    bool start(Part& part) {
        try {
            thread = std::thread([&part] { part.run(); });
            return true;
        } catch (...) {  // std::system_error: no thread to be had now
            return false;
        }
    }
    void join() { thread.join(); }
};
#endif

}  // namespace

unsigned partsFor(std::size_t rows, std::size_t minRows, unsigned threads) {
#if defined(VARNELO_NO_THREADS)
    (void)rows, (void)minRows, (void)threads;
    return 1;
#else
    if (threads == 0) threads = processors();
    // Past this, more threads only cost their stacks.
    constexpr unsigned kMostThreads = 512;
    if (threads > kMostThreads) threads = kMostThreads;
    // Rounded down, so no worker averages fewer than minRows: 1000 rows at 300 each allow 3. Too
    // few rows for one worker give 0, raised to 1 below.
    const std::size_t most = rows / (minRows == 0 ? 1 : minRows);
    if (most < threads) threads = static_cast<unsigned>(most);
    return threads == 0 ? 1 : threads;
#endif
}

void runParts(std::size_t rows, unsigned parts, PartFn fn, const void* context) {
    // With no rows fn is still called once, on an empty range.
    if (parts <= 1 || rows == 0) {
        fn(context, 0, rows, 0);
        return;
    }
#if defined(VARNELO_NO_THREADS)
    fn(context, 0, rows, 0);
#else
    // About eight blocks per worker.
    constexpr std::size_t kPerWorker = 8, kLine = 64;
    // Rounded up, then to whole lines if above 64: 10000 rows on 4 workers give 313, then 320,
    // hence 32 blocks.
    std::size_t block =
        (rows + std::size_t{parts} * kPerWorker - 1) / (parts * kPerWorker);
    if (block > kLine) block = (block + kLine - 1) / kLine * kLine;
    Work work{fn, context, rows, block, (rows + block - 1) / block};
    Part* part = new (std::nothrow) Part[parts];
    Worker* worker = part == nullptr ? nullptr : new (std::nothrow) Worker[parts];
    if (worker == nullptr) {  // no room to keep threads in: all on the caller
        delete[] part;
        work.run(0);
        return;
    }
    for (unsigned i = 0; i < parts; ++i) part[i] = {&work, i, false};
    // Written while the new thread may already run, which is harmless because run reads only work
    // and index.
    for (unsigned i = 1; i < parts; ++i) part[i].started = worker[i].start(part[i]);
    // Returns once no block is left to take, so those of workers that failed to start are done
    // too.
    part[0].run();
    // Threads still use work, on this stack frame, and part, so all must end before the arrays are
    // freed.
    for (unsigned i = 1; i < parts; ++i)
        if (part[i].started) worker[i].join();
    delete[] worker;
    delete[] part;
#endif
}

}  // namespace varnelo::bulk
