// SPDX-License-Identifier: MIT
// Decodes the bands of one image ahead of the comparison, on a thread of its
// own, into a ring of a few bands; or in place when threads are not wanted,
// or the bands are so large that the ring would hold only one.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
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
    bool threaded() const { return threaded_; }  // decoding on a thread of its own

private:
    // Up to three bands ahead, in no more bytes than three bands of a
    // million 4-byte pixels: a band of one very wide row is held once.
    static constexpr std::uint32_t kSlots = 3;
    static constexpr std::size_t kRingBytes = std::size_t{kSlots} << 22;
    void decode();
    std::uint32_t rowsOf(std::uint32_t band) const;

    image::Reader& reader_;
    const std::uint32_t bandRows_, bands_;
    const std::size_t bandBytes_;
    const std::uint32_t slotCount_;
    // Not zeroed: a band's pages are first touched by the decoder writing it.
    std::unique_ptr<std::uint8_t[]> slots_[kSlots];
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint32_t decoded_ = 0, consumed_ = 0;
    bool failed_ = false, stop_ = false, threaded_;
    std::thread thread_;
};

}  // namespace varnelo::diff
