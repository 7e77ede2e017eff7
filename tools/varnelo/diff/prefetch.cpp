// SPDX-License-Identifier: MIT
#include "prefetch.hpp"

#include <algorithm>
#include <system_error>

namespace varnelo::diff {

Prefetcher::Prefetcher(image::Reader& reader, std::uint32_t bandRows, bool threaded)
    : reader_(reader),
      bandRows_(bandRows),
      bands_((reader.header().height + bandRows - 1) / bandRows),
      bandBytes_(std::size_t{bandRows} * reader.header().width *
                 image::bytesPerPixel(reader.header().model)),
      // No more bands in the ring than the image has: its buffers never
      // hold more rows than the image.
      slotCount_(static_cast<std::uint32_t>(std::min<std::size_t>(
          {kSlots, bands_, std::max<std::size_t>(1, kRingBytes / bandBytes_)}))),
      threaded_(threaded && slotCount_ > 1) {
    for (std::uint32_t i = 0; i < (threaded_ ? slotCount_ : 1); ++i)
        slots_[i].reset(new std::uint8_t[bandBytes_]);
    if (!threaded_) return;
    try {
        thread_ = std::thread([this] { decode(); });
    } catch (const std::system_error&) {  // no thread to be had: decode in place
        threaded_ = false;
    }
}

Prefetcher::~Prefetcher() {
    if (!threaded_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::uint32_t Prefetcher::rowsOf(std::uint32_t band) const {
    const std::uint32_t height = reader_.header().height;
    return std::min(bandRows_, height - band * bandRows_);
}

void Prefetcher::decode() {
    for (std::uint32_t band = 0; band < bands_; ++band) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || band < consumed_ + slotCount_; });
            if (stop_) return;
        }
        const bool ok = reader_.readRows(slots_[band % slotCount_].get(), rowsOf(band));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (ok)
                decoded_ = band + 1;
            else
                failed_ = true;
        }
        changed_.notify_all();
        if (!ok) return;
    }
}

const std::uint8_t* Prefetcher::get(std::uint32_t band) {
    if (!threaded_)
        return reader_.readRows(slots_[0].get(), rowsOf(band)) ? slots_[0].get()
                                                               : nullptr;
    std::unique_lock<std::mutex> lock(mutex_);
    consumed_ = band;
    changed_.notify_all();
    changed_.wait(lock, [&] { return failed_ || decoded_ > band; });
    return decoded_ > band ? slots_[band % slotCount_].get() : nullptr;
}

}  // namespace varnelo::diff
