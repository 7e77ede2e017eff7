// SPDX-License-Identifier: MIT
// Decodes the bands of one image ahead of the comparison, on a thread of its
// own, into a ring of a few bands; or in place when threads are not wanted.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "image/image.hpp"

namespace varnelo::diff {

class Prefetcher {
public:
    Prefetcher(image::Reader& reader, std::uint32_t bandRows, bool threaded);
    Prefetcher(const Prefetcher&) = delete;
    Prefetcher& operator=(const Prefetcher&) = delete;
    ~Prefetcher();

    // Band `band` (asked for in order, from 0), bandRows rows or the rest;
    // null when the file is broken (reader.error() says how).  The band
    // before it may be overwritten from then on.
    const std::uint8_t* get(std::uint32_t band);

private:
    static constexpr std::uint32_t kSlots = 3;
    void decode();
    std::uint32_t rowsOf(std::uint32_t band) const;
    std::uint32_t slotCount() const { return std::min(kSlots, bands_); }

    image::Reader& reader_;
    const std::uint32_t bandRows_, bands_;
    const std::size_t bandBytes_;
    std::vector<std::uint8_t> slots_[kSlots];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint32_t decoded_ = 0, consumed_ = 0;
    bool failed_ = false, stop_ = false, threaded_;
    std::thread thread_;
};

}  // namespace varnelo::diff
