// SPDX-License-Identifier: MIT
#include "png_idat.hpp"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "deflate_check.hpp"
#include "isal_library.hpp"
#include "png_unfilter.hpp"

namespace varnelo::image {
namespace {

constexpr std::uint64_t kThreadedBytes = 1 << 18;
// Below this many image bytes zlib inflates: ISA-L's and the check's tables
// for each block, and mapping ISA-L at all, cost more than its speed saves.
constexpr std::uint64_t kIsalBytes = 1 << 18;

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

// One zlib stream's inflater.  The caller sees to the chunks around it.
class Inflater {
public:
    virtual ~Inflater() = default;
    virtual void give(const std::uint8_t* in, std::uint32_t n) = 0;
    virtual std::uint32_t left() const = 0;  // of the input given
    // Into out[0, room): false for a stream the inflater refuses; `made`
    // bytes written.  Checks the zlib header and the Adler-32 at the end.
    virtual bool run(std::uint8_t* out, std::uint32_t room, std::uint32_t& made) = 0;
    virtual bool ended() const = 0;
    virtual std::uint32_t crc(std::uint32_t crc, const std::uint8_t* p,
                              std::size_t n) const = 0;
    // zlib itself vouches for what it reads; any other inflater's stream is
    // checked beside it (DeflateCheck), since it may take a stream zlib refuses.
    virtual bool needsCheck() const = 0;
};

// zlib: dearer by the byte, but without the tables that cost a small
// image more than its bytes.
class ZlibInflater final : public Inflater {
public:
    ~ZlibInflater() override {
        if (ready_) inflateEnd(&z_);
    }
    bool init() { return ready_ = inflateInit(&z_) == Z_OK; }
    void give(const std::uint8_t* in, std::uint32_t n) override {
        z_.next_in = const_cast<Bytef*>(in);
        z_.avail_in = n;
    }
    std::uint32_t left() const override { return z_.avail_in; }
    bool run(std::uint8_t* out, std::uint32_t room, std::uint32_t& made) override {
        z_.next_out = out;
        z_.avail_out = room;
        const int status = inflate(&z_, Z_NO_FLUSH);
        made = room - z_.avail_out;
        ended_ = ended_ || status == Z_STREAM_END;
        return status == Z_OK || status == Z_STREAM_END || status == Z_BUF_ERROR;
    }
    bool ended() const override { return ended_; }
    std::uint32_t crc(std::uint32_t crc, const std::uint8_t* p,
                      std::size_t n) const override {
        return static_cast<std::uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
    }
    bool needsCheck() const override { return false; }

private:
    z_stream z_{};
    bool ready_ = false, ended_ = false;
};

#ifdef VARNELO_HAVE_ISAL
class IsalInflater final : public Inflater {
public:
    explicit IsalInflater(const Isal& isal) : isal_(isal) {}
    bool init() {
        state_.reset(new (std::nothrow) inflate_state);
        if (!state_) return false;
        isal_.isal_inflate_init(state_.get());
        state_->crc_flag = ISAL_ZLIB;  // the header and the Adler-32 checked
        return true;
    }
    void give(const std::uint8_t* in, std::uint32_t n) override {
        state_->next_in = const_cast<std::uint8_t*>(in);
        state_->avail_in = n;
    }
    std::uint32_t left() const override { return state_->avail_in; }
    bool run(std::uint8_t* out, std::uint32_t room, std::uint32_t& made) override {
        state_->next_out = out;
        state_->avail_out = room;
        const bool ok = isal_.isal_inflate(state_.get()) == ISAL_DECOMP_OK;
        made = room - state_->avail_out;
        return ok;
    }
    bool ended() const override { return state_->block_state == ISAL_BLOCK_FINISH; }
    std::uint32_t crc(std::uint32_t crc, const std::uint8_t* p,
                      std::size_t n) const override {
        return isal_.crc32_gzip_refl(crc, p, n);
    }
    bool needsCheck() const override { return true; }

private:
    const Isal& isal_;
    std::unique_ptr<inflate_state> state_;
};
#endif

class StreamRows final : public IdatRows {
public:
    StreamRows(std::unique_ptr<Inflater> inflater, Source& source, std::size_t rowBytes,
               unsigned pixelBytes, std::uint32_t rows)
        : inflater_(std::move(inflater)),
          source_(source),
          rowBytes_(rowBytes),
          pixelBytes_(pixelBytes),
          left_(std::uint64_t{rows} * (rowBytes + 1)) {}
    ~StreamRows() override {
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
        if (inflater_->needsCheck()) {
            aside_.reset(new (std::nothrow) CheckAside);
            if (!aside_ || !aside_->start(kBlock)) return false;
            inBytes_ = kBlock;
        }
        try {
            thread_ = std::thread([this] { produce(); });
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    bool allocate() {
        // A small image's buffers no larger than it: less memory to map.
        inBytes_ =
            static_cast<std::size_t>(std::clamp<std::uint64_t>(left_, 4096, kBlock));
        stageBytes_ = static_cast<std::size_t>(std::min<std::uint64_t>(left_, kBlock));
        in_.reset(new (std::nothrow) std::uint8_t[inBytes_]);
        stage_.reset(new (std::nothrow) std::uint8_t[stageBytes_]);
        return in_ && stage_;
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
        return inflateInto(stage_.get(), stageBytes_, blockSize_);
    }

    // After the image's bytes: the stream ends without another byte of
    // output, nothing follows it in its chunk, and that chunk's CRC holds.
    bool finishStream() {
        std::uint8_t spare[64];
        while (!inflater_->ended()) {
            const std::uint32_t inBefore = inflater_->left();
            std::uint32_t made = 0;
            if (!inflater_->run(spare, sizeof spare, made) || made != 0) return false;
            if (inflater_->ended()) break;
            if (inflater_->left() == 0) {
                if (!refill()) return false;
            } else if (inflater_->left() == inBefore) {
                return false;
            }
        }
        return inflater_->left() == 0 && chunkLeft_ == 0 && checkCrc() &&
               (aside_ ? aside_->finish() : !inflater_->needsCheck() || check_.finish());
    }

    // At least one byte of the image inflated into out[0, room), added to
    // `end`.  The inflater may hold output or bits from input it has taken:
    // more input is read only once it makes no progress without.
    bool inflateInto(std::uint8_t* out, std::size_t room, std::size_t& end) {
        const auto space =
            static_cast<std::uint32_t>(std::min<std::uint64_t>({room, kBlock, left_}));
        if (space == 0) return false;
        for (;;) {
            const std::uint32_t inBefore = inflater_->left();
            std::uint32_t made = 0;
            if (!inflater_->run(out, space, made)) return false;
            if (made != 0) {
                end += made;
                left_ -= made;
                return true;
            }
            if (inflater_->ended()) return false;  // ends early
            if (inflater_->left() == 0) {
                if (!refill()) return false;
            } else if (inflater_->left() == inBefore) {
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
            crc_ = inflater_->crc(0, header + 4, 4);
            chunkLeft_ = length;
            inChunk_ = true;
        }
        const auto got =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunkLeft_, inBytes_));
        std::uint8_t* in = aside_ ? aside_->next() : in_.get();
        if (in == nullptr || source_.read(in, got) != got) return false;
        crc_ = inflater_->crc(crc_, in, got);
        chunkLeft_ -= got;
        if (aside_ ? !aside_->feed(got)
                   : inflater_->needsCheck() && !check_.feed(in, got))
            return false;
        inflater_->give(in, static_cast<std::uint32_t>(got));
        return true;
    }

    bool checkCrc() {
        std::uint8_t stored[4];
        inChunk_ = false;
        return source_.read(stored, 4) == 4 && be32(stored) == crc_;
    }

    std::unique_ptr<Inflater> inflater_;
    Source& source_;
    const std::size_t rowBytes_;
    const unsigned pixelBytes_;
    DeflateCheck check_;  // what zlib would say of the stream, here or aside
    std::unique_ptr<CheckAside> aside_;
    std::unique_ptr<std::uint8_t[]> in_, stage_;
    std::size_t inBytes_ = 0, stageBytes_ = 0;  // theirs, or the check's buffers' for in_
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

// The inflater for a stream of `bytes` image bytes: ISA-L for a large one
// where the system has it (`isalGains`), else zlib; null for libpng alone.  The
// environment's VARNELO_PNG_INFLATE (libpng, zlib or isal) overrides the
// choice, for tests and the fuzzer: each path must read what the others read.
std::unique_ptr<Inflater> inflaterFor(std::uint64_t bytes, bool isalGains) {
    const char* forced = std::getenv("VARNELO_PNG_INFLATE");
    const std::string_view want = forced != nullptr ? forced : "";
    if (want == "libpng") return nullptr;
#ifdef VARNELO_HAVE_ISAL
    if (want == "isal" || (want != "zlib" && isalGains && bytes >= kIsalBytes)) {
        if (const Isal* library = isal()) {
            auto inflater = std::make_unique<IsalInflater>(*library);
            return inflater->init() ? std::move(inflater) : nullptr;
        }
    }
#else
    (void)bytes;
    (void)isalGains;
#endif
    auto inflater = std::make_unique<ZlibInflater>();
    return inflater->init() ? std::move(inflater) : nullptr;
}

}  // namespace

std::unique_ptr<IdatRows> IdatRows::open(Source& source, std::size_t rowBytes,
                                         unsigned pixelBytes, std::uint32_t rows,
                                         bool threaded) {
    // libpng has read the first IDAT chunk's header; look at it and at the
    // zlib header behind it, then go back to either.
    const std::uint64_t at = source.tell();
    if (at < 8 || !source.seek(at - 8)) return nullptr;
    std::uint8_t head[10];
    const bool plain = source.read(head, 10) == 10 &&
                       std::memcmp(head + 4, "IDAT", 4) == 0 && be32(head) >= 2 &&
                       be32(head) <= 0x7fffffffu && head[8] == 0x78 &&
                       (head[8] * 256u + head[9]) % 31 == 0 && (head[9] & 0x20) == 0;
    const std::uint64_t bytes = std::uint64_t{rows} * rowBytes;
    // Without threads of its own the check walks the stream on the reader's
    // thread too.  Where the stream is hardly smaller than the image (noise,
    // 16-bit photographs: nearly every symbol a literal) that walk costs
    // about what ISA-L does, and zlib alone is the quicker.
    const std::uint64_t stream = source.size() > at - 8 ? source.size() - (at - 8) : 0;
    const bool isalGains = threaded || stream < (bytes + rows) / 5 * 4;
    std::unique_ptr<StreamRows> reader;
    if (plain) {
        if (auto inflater = inflaterFor(bytes, isalGains)) {
            reader.reset(new (std::nothrow) StreamRows(std::move(inflater), source,
                                                       rowBytes, pixelBytes, rows));
            if (reader && !reader->allocate()) reader.reset();
        }
    }
    // A larger image is inflated on threads of its own where it may be;
    // without them the check walks the stream between the inflater's reads,
    // and the two together still beat libpng.  (The source is in place
    // before a thread reads it.)
    const bool large = bytes >= kThreadedBytes;
    if (reader && (!source.seek(at - 8) || (large && threaded && !reader->startThread())))
        reader.reset();
    if (!reader && !source.seek(at)) return nullptr;
    return reader;
}

}  // namespace varnelo::image
