#include "threads.hpp"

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

struct Part {
    PartFn fn;
    const void* context;
    std::size_t begin, end;
    unsigned index;
    bool started;
    void run() const { fn(context, begin, end, index); }
};

unsigned processors() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return static_cast<unsigned>(info.dwNumberOfProcessors);
#elif defined(VARNELO_NO_THREADS)
    return 1;
#else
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
    const std::size_t most = rows / (minRows == 0 ? 1 : minRows);
    if (most < threads) threads = static_cast<unsigned>(most);
    return threads == 0 ? 1 : threads;
#endif
}

void runParts(std::size_t rows, unsigned parts, PartFn fn, const void* context) {
    if (parts <= 1 || rows == 0) {
        fn(context, 0, rows, 0);
        return;
    }
#if defined(VARNELO_NO_THREADS)
    fn(context, 0, rows, 0);
#else
    // Part i holds rows [i * rows / parts, (i + 1) * rows / parts).
    const std::size_t each = rows / parts, extra = rows % parts;
    const auto boundary = [&](unsigned i) { return i * each + (i < extra ? i : extra); };
    Part* part = new (std::nothrow) Part[parts];
    Worker* worker = part == nullptr ? nullptr : new (std::nothrow) Worker[parts];
    if (worker == nullptr) {  // no room to keep threads in: all on the caller
        delete[] part;
        fn(context, 0, rows, 0);
        return;
    }
    for (unsigned i = 0; i < parts; ++i)
        part[i] = {fn, context, boundary(i), boundary(i + 1), i, false};
    for (unsigned i = 1; i < parts; ++i) part[i].started = worker[i].start(part[i]);
    part[0].run();
    for (unsigned i = 1; i < parts; ++i)
        if (!part[i].started) part[i].run();
    for (unsigned i = 1; i < parts; ++i)
        if (part[i].started) worker[i].join();
    delete[] worker;
    delete[] part;
#endif
}

}  // namespace varnelo::bulk
