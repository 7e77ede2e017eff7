// SPDX-License-Identifier: MIT
#include "png_encode.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "isal_library.hpp"
#include "pool.hpp"

namespace varnelo::image {
namespace {

constexpr int kLevel = 3;  // fast: heat maps are large and mostly smooth
// Raw bytes a block: large enough that the dictionary's reset costs little.
constexpr std::size_t kBlockBytes = std::size_t{1} << 18;
// Wider rows are not held in blocks: a filter would cost a row more too.
constexpr std::size_t kWideRowBytes = std::size_t{1} << 22;
constexpr std::size_t kPiece = std::size_t{1} << 16;  // of the one stream's output
constexpr std::size_t kIsalBlockBytes = std::size_t{1} << 16;  // to use ISA-L
constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x5e};  // deflate, 32k window, fast

unsigned magnitude(int d) {
    return static_cast<unsigned>(std::abs(static_cast<int>(static_cast<std::int8_t>(d))));
}

// A row filtered Sub or Up, whichever leaves the smaller sum of magnitudes
// (the bytes taken as signed); `prior` null for the first row.
void filterRow(const std::uint8_t* row, const std::uint8_t* prior, std::size_t n,
               std::uint8_t* out) {
    const auto left = [&](std::size_t i) -> int { return i >= 3 ? row[i - 3] : 0; };
    const auto above = [&](std::size_t i) -> int {
        return prior != nullptr ? prior[i] : 0;
    };
    std::uint64_t sub = 0, up = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sub += magnitude(row[i] - left(i));
        up += magnitude(row[i] - above(i));
    }
    const bool byUp = up < sub;
    out[0] = byUp ? 2 : 1;
    for (std::size_t i = 0; i < n; ++i)
        out[1 + i] = static_cast<std::uint8_t>(row[i] - (byUp ? above(i) : left(i)));
}

// Deflates `in` after the `at` bytes already in `out`, ending with a full
// flush, or as the stream's end when `last`; a zlib status.  ISA-L's igzip
// where the system has it: several times zlib's speed, for a few per cent more.
#ifdef VARNELO_HAVE_ISAL
int isalDeflateBlock(const Isal& isal, const std::uint8_t* in, std::size_t n, bool last,
                     std::vector<std::uint8_t>& out, std::size_t at) {
    isal_zstream z{};
    isal.isal_deflate_init(&z);
    std::vector<std::uint8_t> level(ISAL_DEF_LVL1_DEFAULT);
    z.level = 1;
    z.level_buf = level.data();
    z.level_buf_size = static_cast<std::uint32_t>(level.size());
    z.gzip_flag = IGZIP_DEFLATE;
    z.flush = FULL_FLUSH;
    z.end_of_stream = last ? 1 : 0;
    z.next_in = const_cast<std::uint8_t*>(in);
    z.avail_in = static_cast<std::uint32_t>(n);
    out.resize(at + n + n / 8 + 1024);
    do {
        if (z.total_out + at == out.size()) out.resize(out.size() * 2);
        z.next_out = out.data() + at + z.total_out;
        z.avail_out = static_cast<std::uint32_t>(out.size() - at - z.total_out);
        if (isal.isal_deflate(&z) != COMP_OK) return Z_STREAM_ERROR;
    } while (z.avail_out == 0);
    const bool done = z.avail_in == 0 && (!last || z.internal_state.state == ZSTATE_END);
    out.resize(at + z.total_out);
    return done ? Z_OK : Z_BUF_ERROR;
}
#endif

int deflateBlock(const std::uint8_t* in, std::size_t n, bool last,
                 std::vector<std::uint8_t>& out, std::size_t at) {
#ifdef VARNELO_HAVE_ISAL
    // A small picture is not worth mapping the library for.
    if (const Isal* library = n >= kIsalBlockBytes ? isal() : nullptr)
        return isalDeflateBlock(*library, in, n, last, out, at);
#endif
    z_stream z{};
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return Z_MEM_ERROR;
    out.resize(at + deflateBound(&z, static_cast<uLong>(n)) + 16);
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = static_cast<uInt>(n);
    int s;
    do {
        if (z.total_out + at == out.size()) out.resize(out.size() * 2);
        z.next_out = out.data() + at + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - at - z.total_out);
        s = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
    } while (s == Z_OK && z.avail_out == 0);
    const bool done = last ? s == Z_STREAM_END : s == Z_OK && z.avail_in == 0;
    out.resize(at + z.total_out);
    deflateEnd(&z);
    return done ? Z_OK : s == Z_OK ? Z_BUF_ERROR : s;
}

std::string zlibError(int status) {
    return status == Z_MEM_ERROR ? "out of memory" : "compression failed";
}

}  // namespace

struct PngEncoder::Stream {
    z_stream z{};
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kPiece);
    ~Stream() { deflateEnd(&z); }
};

PngEncoder::PngEncoder(std::uint32_t width, std::uint32_t height, Sink sink)
    : rowBytes_(std::size_t{width} * 3), height_(height), sink_(std::move(sink)) {
    if (rowBytes_ > kWideRowBytes) {
        stream_ = std::make_unique<Stream>();
        if (deflateInit(&stream_->z, kLevel) != Z_OK) error_ = "out of memory";
        return;
    }
    blockRows_ = std::max<std::size_t>(1, kBlockBytes / rowBytes_);
    batchRows_ = blockRows_ * Pool::instance().threads();
}

PngEncoder::~PngEncoder() = default;

bool PngEncoder::addRow(const std::uint8_t* rgb) {
    if (!error_.empty()) return false;
    if (rowsIn_ == height_) {
        error_ = "more rows than the picture has";
        return false;
    }
    ++rowsIn_;
    if (stream_) return streamRow(rgb);
    pending_.insert(pending_.end(), rgb, rgb + rowBytes_);
    if (pending_.size() / rowBytes_ == batchRows_ || rowsIn_ == height_)
        return flushBlocks();
    return true;
}

bool PngEncoder::flushBlocks() {
    const std::size_t rows = pending_.size() / rowBytes_,
                      blocks = (rows + blockRows_ - 1) / blockRows_;
    const bool final = rowsIn_ == height_;
    struct Block {
        std::vector<std::uint8_t> data;
        std::uint32_t adler = 1;
        std::size_t raw = 0;
        int status = Z_OK;
    };
    std::vector<Block> done(blocks);
    Pool::instance().forEach(blocks, [&](std::size_t b) {
        const std::size_t first = b * blockRows_,
                          end = std::min(rows, first + blockRows_);
        const std::uint8_t* prior = first > 0       ? &pending_[(first - 1) * rowBytes_]
                                    : last_.empty() ? nullptr
                                                    : last_.data();
        std::vector<std::uint8_t> filtered((end - first) * (1 + rowBytes_));
        for (std::size_t r = first; r < end; ++r) {
            const std::uint8_t* row = &pending_[r * rowBytes_];
            filterRow(row, prior, rowBytes_, &filtered[(r - first) * (1 + rowBytes_)]);
            prior = row;
        }
        Block& d = done[b];
        d.raw = filtered.size();
        d.adler = static_cast<std::uint32_t>(
            adler32(1, filtered.data(), static_cast<uInt>(filtered.size())));
        const bool opening = !headerOut_ && b == 0;
        if (opening) d.data.assign(kZlibHeader, kZlibHeader + 2);
        d.status = deflateBlock(filtered.data(), filtered.size(),
                                final && b + 1 == blocks, d.data, opening ? 2 : 0);
    });
    headerOut_ = true;
    last_.assign(pending_.end() - static_cast<std::ptrdiff_t>(rowBytes_), pending_.end());
    pending_.clear();
    for (std::size_t b = 0; b < blocks; ++b) {
        Block& d = done[b];
        if (d.status != Z_OK) {
            error_ = zlibError(d.status);
            return false;
        }
        adler_ = static_cast<std::uint32_t>(
            adler32_combine(adler_, d.adler, static_cast<z_off_t>(d.raw)));
        if (final && b + 1 == blocks)
            for (int shift = 24; shift >= 0; shift -= 8)
                d.data.push_back(static_cast<std::uint8_t>(adler_ >> shift));
        if (!sink_(d.data.data(), d.data.size())) return false;
    }
    return true;
}

bool PngEncoder::streamRow(const std::uint8_t* rgb) {
    z_stream& z = stream_->z;
    static const std::uint8_t kNone = 0;
    const bool final = rowsIn_ == height_;
    for (int part = 0; part < 2; ++part) {
        z.next_in = const_cast<Bytef*>(part == 0 ? &kNone : rgb);
        z.avail_in = static_cast<uInt>(part == 0 ? 1 : rowBytes_);
        const int flush = final && part == 1 ? Z_FINISH : Z_NO_FLUSH;
        int s;
        do {
            z.next_out = stream_->out.data();
            z.avail_out = static_cast<uInt>(kPiece);
            s = deflate(&z, flush);
            const std::size_t made = kPiece - z.avail_out;
            if (s == Z_STREAM_ERROR) {
                error_ = zlibError(s);
                return false;
            }
            if (made != 0 && !sink_(stream_->out.data(), made)) return false;
        } while (z.avail_out == 0 || (flush == Z_FINISH && s != Z_STREAM_END));
    }
    return true;
}

bool PngEncoder::finish() {
    if (!error_.empty()) return false;
    if (rowsIn_ != height_) {
        error_ = "fewer rows than the picture has";
        return false;
    }
    return true;
}

}  // namespace varnelo::image
