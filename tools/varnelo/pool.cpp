// SPDX-License-Identifier: MIT
#include "pool.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace varnelo {

struct Pool::Batch {
    const std::function<void(std::size_t)>* job;
    std::size_t n;
    unsigned helpers;                  // workers that may join
    unsigned active = 0;               // workers inside, under the lock
    std::atomic<std::size_t> next{0};  // the next call to claim
};

Pool& Pool::instance(unsigned threads) {
    static Pool pool(threads != 0 ? threads
                                  : std::max(1u, std::thread::hardware_concurrency()));
    return pool;
}

Pool::Pool(unsigned threads) : threads_(threads) {}

Pool::~Pool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void Pool::startWorkers(unsigned wanted) {
    // Only as many as a batch has asked for: a small image's run starts few.
    while (workers_.size() < std::min(wanted, threads_ - 1)) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {  // fewer threads to be had: fewer workers
            break;
        }
    }
}

void Pool::drain(Batch& b) {
    for (std::size_t i; (i = b.next.fetch_add(1)) < b.n;) (*b.job)(i);
}

Pool::Batch* Pool::pick() {
    for (Batch* b : batches_)
        if (b->active < b->helpers && b->next.load() < b->n) return b;
    return nullptr;
}

void Pool::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        Batch* b = nullptr;
        wake_.wait(lock, [&] { return stop_ || (b = pick()) != nullptr; });
        if (stop_) return;
        ++b->active;
        lock.unlock();
        drain(*b);
        lock.lock();
        // The caller returns, and its batch ends, only once no worker is inside.
        if (--b->active == 0) left_.notify_all();
    }
}

void Pool::forEach(std::size_t n, const std::function<void(std::size_t)>& job,
                   unsigned limit) {
    const unsigned helpers = std::min(limit == 0 ? threads_ : limit, threads_) - 1;
    if (n <= 1 || helpers == 0) {
        for (std::size_t i = 0; i < n; ++i) job(i);
        return;
    }
    Batch b{&job, n, static_cast<unsigned>(std::min<std::size_t>(helpers, n - 1))};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        startWorkers(b.helpers);
        batches_.push_back(&b);
    }
    // As many woken as may join: the others sleep on.
    for (unsigned i = 0; i < b.helpers; ++i) wake_.notify_one();
    drain(b);
    // Every call is claimed; those on workers end before their worker leaves.
    std::unique_lock<std::mutex> lock(mutex_);
    batches_.erase(std::find(batches_.begin(), batches_.end(), &b));
    left_.wait(lock, [&] { return b.active == 0; });
}

}  // namespace varnelo
