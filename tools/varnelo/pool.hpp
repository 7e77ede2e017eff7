// SPDX-License-Identifier: MIT
// One pool of threads for the whole run, started once: the bands of one
// image, the percentiles and, in folder mode, the pairs themselves share it
// instead of each starting threads of its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace varnelo {

class Pool {
public:
    // The process's one pool; the first call sets its size (0: one thread per
    // processor, 1: no workers, everything on the caller).  Workers start on
    // first use and live to the end of the process.
    static Pool& instance(unsigned threads = 0);
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool();

    unsigned threads() const { return threads_; }  // the workers plus the caller

    // Calls job(i) for each i in [0, n) on up to `limit` threads (0: all) and
    // returns when every call has returned.  A job may call forEach itself:
    // the caller always works through its own calls, so nesting never waits
    // for a free worker.  Jobs must not throw.
    void forEach(std::size_t n, const std::function<void(std::size_t)>& job,
                 unsigned limit = 0);

private:
    struct Batch;
    explicit Pool(unsigned threads);
    void startWorkers(unsigned wanted);  // under the lock
    void work();
    // Runs calls of `b` until none is left unclaimed.
    static void drain(Batch& b);
    Batch* pick();  // under the lock: the oldest batch that takes a worker

    const unsigned threads_;
    std::mutex mutex_;
    std::condition_variable wake_, left_;
    std::deque<Batch*> batches_;
    std::vector<std::thread> workers_;
    bool stop_ = false;
};

}  // namespace varnelo
