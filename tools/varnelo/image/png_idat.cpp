// SPDX-License-Identifier: MIT
#include "png_idat.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#ifdef VARNELO_HAVE_ISAL
#    include <isa-l/crc.h>
#    include <isa-l/igzip_lib.h>
#endif

#include "deflate_check.hpp"
#include "png_unfilter.hpp"

namespace varnelo::image {
#ifndef VARNELO_HAVE_ISAL

std::unique_ptr<IdatRows> IdatRows::open(Source&, std::size_t, unsigned, std::uint32_t,
                                         bool) {
    return nullptr;
}

#else

namespace {

constexpr std::uint64_t kThreadedBytes = 1 << 18;

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
           (std::uint32_t{p[2]} << 8) | p[3];
}

// The stream walked by DeflateCheck on a thread of its own, a few pieces
// behind the inflater, so that the check takes no time from it.  The pieces
// are read into the check's own buffers, which the inflater reads from too:
// a buffer is read into again once the check is done with it.  Each side
// wakes the other only when it waits and there is a batch for it: a wake-up
// costs more than a piece takes.
class CheckAside {
public:
    ~CheckAside() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        work_.notify_one();
        thread_.join();
    }

    bool start(std::size_t bytes) {
        for (auto& buffer : buffers_) {
            buffer.reset(new (std::nothrow) std::uint8_t[bytes]);
            if (!buffer) return false;
        }
        try {
            thread_ = std::thread([this] { walk(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // The buffer to read the next bytes into; null once the check failed.
    std::uint8_t* next() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (fed_ - walked_ == kBuffers) {
            producerWaiting_ = true;
            room_.wait(lock,
                       [&] { return fed_ - walked_ <= kBuffers - kBatch || failed_; });
            producerWaiting_ = false;
        }
        return failed_ ? nullptr : buffers_[fed_ % kBuffers].get();
    }

    // The `n` bytes read into next()'s buffer handed over; false once the
    // check failed.
    bool feed(std::size_t n) {
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (failed_) return false;
            sizes_[fed_ % kBuffers] = n;
            ++fed_;
            wake = checkWaiting_ && fed_ - walked_ >= kBatch;
        }
        if (wake) work_.notify_one();
        return true;
    }

    // After the last bytes: the verdict.
    bool finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = true;
        }
        work_.notify_one();
        thread_.join();
        return verdict_;
    }

private:
    static constexpr std::uint64_t kBuffers = 6, kBatch = 2;

    void walk() {
        for (;;) {
            const std::uint8_t* data;
            std::size_t n;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                if (!(stop_ || ended_ || fed_ - walked_ >= kBatch) && fed_ == walked_) {
                    checkWaiting_ = true;
                    work_.wait(lock, [&] {
                        return stop_ || ended_ || fed_ - walked_ >= kBatch;
                    });
                    checkWaiting_ = false;
                }
                if (stop_) return;
                if (fed_ == walked_) {  // ended, every piece walked
                    verdict_ = check_.finish();
                    return;
                }
                data = buffers_[walked_ % kBuffers].get();
                n = sizes_[walked_ % kBuffers];
            }
            const bool ok = check_.feed(data, n);
            bool wake;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++walked_;
                failed_ = !ok;
                wake = producerWaiting_ && (!ok || fed_ - walked_ <= kBuffers - kBatch);
            }
            if (wake) room_.notify_one();
            if (!ok) return;
        }
    }

    DeflateCheck check_;
    std::unique_ptr<std::uint8_t[]> buffers_[kBuffers];
    std::size_t sizes_[kBuffers] = {};
    std::uint64_t fed_ = 0, walked_ = 0;  // pieces handed over, and walked
    bool ended_ = false, stop_ = false, failed_ = false, verdict_ = false;
    bool checkWaiting_ = false, producerWaiting_ = false;
    std::mutex mutex_;
    std::condition_variable work_, room_;
    std::thread thread_;
};

class IsalRows final : public IdatRows {
public:
    IsalRows(Source& source, std::size_t rowBytes, unsigned pixelBytes,
             std::uint32_t rows)
        : source_(source),
          rowBytes_(rowBytes),
          pixelBytes_(pixelBytes),
          left_(std::uint64_t{rows} * (rowBytes + 1)) {}
    ~IsalRows() override {
        if (!thread_.joinable()) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    // Inflating on a thread of its own, a few blocks ahead of the rows.
    // With the stream's check on a third; false where either cannot start.
    bool startThread() {
        for (auto& block : ring_) {
            block.reset(new (std::nothrow) std::uint8_t[kBlock]);
            if (!block) return false;
        }
        aside_.reset(new (std::nothrow) CheckAside);
        if (!aside_ || !aside_->start(kBlock)) return false;
        try {
            thread_ = std::thread([this] { produce(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    bool allocate() {
        state_.reset(new (std::nothrow) inflate_state);
        in_.reset(new (std::nothrow) std::uint8_t[kBlock]);
        stage_.reset(new (std::nothrow) std::uint8_t[kBlock]);
        if (!state_ || !in_ || !stage_) return false;
        isal_inflate_init(state_.get());
        state_->crc_flag = ISAL_ZLIB;  // the inflater checks the header and the Adler-32
        return true;
    }

    // The row unfiltered piece by piece where its bytes lie, in the
    // producer's blocks or in stage_: no copy of a whole row is needed.
    bool next(std::uint8_t* row, const std::uint8_t* prior) override {
        std::size_t n = 0;
        const std::uint8_t* type = piece(1, n);
        if (type == nullptr) return false;
        const int filter = *type;
        for (std::size_t done = 0; done < rowBytes_; done += n) {
            const std::uint8_t* raw = piece(rowBytes_ - done, n);
            if (raw == nullptr ||
                !unfilterPiece(filter, raw, prior, row, done, n, pixelBytes_))
                return false;
        }
        return true;
    }

    bool finish() override {
        if (!thread_.joinable()) return finishStream();
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return done_; });
        return clean_;
    }

private:
    static constexpr std::size_t kBlock = 1 << 18;
    static constexpr unsigned kRing = 4;

    // The producer: the image's bytes in blocks, then the rest of the stream.
    void produce() {
        while (left_ != 0) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock,
                              [&] { return stop_ || produced_ - consumed_ < kRing; });
                if (stop_) return;
            }
            std::uint8_t* block = ring_[produced_ % kRing].get();
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(left_, kBlock));
            std::size_t got = 0;
            bool ok = true;
            while (ok && got < want) ok = inflateInto(block + got, want - got, got);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                sizes_[produced_ % kRing] = got;
                ++produced_;
                if (!ok) done_ = true;
            }
            changed_.notify_all();
            if (!ok) return;
        }
        const bool clean = finishStream();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            clean_ = clean;
            done_ = true;
        }
        changed_.notify_all();
    }

    // Up to `most` of the image's next bytes, `n` of them (at least one),
    // where they lie in the block at hand; null when the stream fails.
    const std::uint8_t* piece(std::size_t most, std::size_t& n) {
        if (taken_ == blockSize_ && !(thread_.joinable() ? awaitBlock() : inflateBlock()))
            return nullptr;
        n = std::min(most, blockSize_ - taken_);
        const std::uint8_t* at = block_ + taken_;
        taken_ += n;
        return at;
    }

    // The producer's next block, the one taken handed back.
    bool awaitBlock() {
        std::unique_lock<std::mutex> lock(mutex_);
        if (holding_) {
            ++consumed_;
            holding_ = false;
            changed_.notify_all();
        }
        changed_.wait(lock, [&] { return produced_ > consumed_ || done_; });
        if (produced_ == consumed_) return false;
        block_ = ring_[consumed_ % kRing].get();
        blockSize_ = sizes_[consumed_ % kRing];
        taken_ = 0;
        holding_ = true;
        return true;
    }

    // Without the producer: the next bytes inflated into stage_.
    bool inflateBlock() {
        block_ = stage_.get();
        blockSize_ = taken_ = 0;
        return inflateInto(stage_.get(), kBlock, blockSize_);
    }

    // After the image's bytes: the stream ends without another byte of
    // output, nothing follows it in its chunk, and that chunk's CRC holds.
    bool finishStream() {
        std::uint8_t spare[64];
        while (state_->block_state != ISAL_BLOCK_FINISH) {
            state_->next_out = spare;
            state_->avail_out = sizeof spare;
            const std::uint32_t inBefore = state_->avail_in;
            if (isal_inflate(state_.get()) != ISAL_DECOMP_OK) return false;
            if (state_->avail_out != sizeof spare) return false;
            if (state_->block_state == ISAL_BLOCK_FINISH) break;
            if (state_->avail_in == 0) {
                if (!refill()) return false;
            } else if (state_->avail_in == inBefore) {
                return false;
            }
        }
        return state_->avail_in == 0 && chunkLeft_ == 0 && checkCrc() &&
               (aside_ ? aside_->finish() : check_.finish());
    }

    // At least one byte of the image inflated into out[0, room), added to
    // `end`.  The inflater may hold output or bits from input it has taken:
    // more input is read only once it makes no progress without.
    bool inflateInto(std::uint8_t* out, std::size_t room, std::size_t& end) {
        const auto space =
            static_cast<std::uint32_t>(std::min<std::uint64_t>({room, kBlock, left_}));
        if (space == 0) return false;
        for (;;) {
            state_->next_out = out;
            state_->avail_out = space;
            const std::uint32_t inBefore = state_->avail_in;
            if (isal_inflate(state_.get()) != ISAL_DECOMP_OK) return false;
            const std::uint32_t made = space - state_->avail_out;
            if (made != 0) {
                end += made;
                left_ -= made;
                return true;
            }
            if (state_->block_state == ISAL_BLOCK_FINISH) return false;  // ends early
            if (state_->avail_in == 0) {
                if (!refill()) return false;
            } else if (state_->avail_in == inBefore) {
                return false;
            }
        }
    }

    // More compressed data: the rest of this chunk or the next IDAT chunk's.
    bool refill() {
        while (chunkLeft_ == 0) {
            if (inChunk_ && !checkCrc()) return false;
            std::uint8_t header[8];
            if (source_.read(header, 8) != 8) return false;
            const std::uint32_t length = be32(header);
            if (length > 0x7fffffffu || std::memcmp(header + 4, "IDAT", 4) != 0)
                return false;
            crc_ = crc32_gzip_refl(0, header + 4, 4);
            chunkLeft_ = length;
            inChunk_ = true;
        }
        const auto got =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunkLeft_, kBlock));
        std::uint8_t* in = aside_ ? aside_->next() : in_.get();
        if (in == nullptr || source_.read(in, got) != got) return false;
        crc_ = crc32_gzip_refl(crc_, in, got);
        chunkLeft_ -= got;
        if (!(aside_ ? aside_->feed(got) : check_.feed(in, got))) return false;
        state_->next_in = in;
        state_->avail_in = static_cast<std::uint32_t>(got);
        return true;
    }

    bool checkCrc() {
        std::uint8_t stored[4];
        inChunk_ = false;
        return source_.read(stored, 4) == 4 && be32(stored) == crc_;
    }

    Source& source_;
    const std::size_t rowBytes_;
    const unsigned pixelBytes_;
    std::unique_ptr<inflate_state> state_;
    DeflateCheck check_;  // what zlib would say of the stream, here or aside
    std::unique_ptr<CheckAside> aside_;
    std::unique_ptr<std::uint8_t[]> in_, stage_;
    std::uint64_t chunkLeft_ = 0;
    std::uint32_t crc_ = 0;
    bool inChunk_ = false;
    std::uint64_t left_;  // the image's bytes not yet inflated

    // Shared with the producer under mutex_.
    std::unique_ptr<std::uint8_t[]> ring_[kRing];
    std::size_t sizes_[kRing] = {};
    std::uint64_t produced_ = 0, consumed_ = 0;
    bool done_ = false, clean_ = false, stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    // The consumer's own: the block at hand (a ring block, or stage_).
    const std::uint8_t* block_ = nullptr;
    std::size_t blockSize_ = 0, taken_ = 0;
    bool holding_ = false;
};

}  // namespace

std::unique_ptr<IdatRows> IdatRows::open(Source& source, std::size_t rowBytes,
                                         unsigned pixelBytes, std::uint32_t rows,
                                         bool threaded) {
    if (std::getenv("VARNELO_PNG_LIBPNG") != nullptr) return nullptr;  // debugging aid
    // libpng has read the first IDAT chunk's header; look at it and at the
    // zlib header behind it, then go back to either.
    const std::uint64_t at = source.tell();
    if (at < 8 || !source.seek(at - 8)) return nullptr;
    std::uint8_t head[10];
    const bool plain = source.read(head, 10) == 10 &&
                       std::memcmp(head + 4, "IDAT", 4) == 0 && be32(head) >= 2 &&
                       be32(head) <= 0x7fffffffu && head[8] == 0x78 &&
                       (head[8] * 256u + head[9]) % 31 == 0 && (head[9] & 0x20) == 0;
    std::unique_ptr<IsalRows> reader;
    if (plain) {
        reader.reset(new (std::nothrow) IsalRows(source, rowBytes, pixelBytes, rows));
        if (reader && !reader->allocate()) reader.reset();
    }
    // A larger image is inflated on threads of its own where it may be;
    // without them the check walks the stream between the inflater's reads,
    // and the two together still beat libpng.  (The source is in place
    // before a thread reads it.)
    const bool large = std::uint64_t{rows} * rowBytes >= kThreadedBytes;
    if (reader && (!source.seek(at - 8) || (large && threaded && !reader->startThread())))
        reader.reset();
    if (!reader && !source.seek(at)) return nullptr;
    return reader;
}

#endif

}  // namespace varnelo::image
