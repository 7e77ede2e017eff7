// SPDX-License-Identifier: MIT
// PNG through libpng: every colour type and depth expanded to RGB or RGBA at
// 8 or 16 bits, then composited over white and reduced to 8-bit RGB.
// libpng reports errors by longjmp: the functions that call into it keep no
// C++ objects alive across the call.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include "image.hpp"
#include "png_idat.hpp"

namespace varnelo::image {
namespace {

// A chunk's data, or what a compressed chunk inflates to, beyond this is
// refused: real metadata (ICC profiles, XMP) stays far below it, and a small
// file declaring a huge chunk then costs little.
constexpr png_alloc_size_t kChunkBytes = png_alloc_size_t{16} << 20;

struct PngContext {
    Source* source = nullptr;
    png_alloc_size_t maxAlloc = kChunkBytes;  // raised to the rows' needs by IHDR
    char message[200] = {};
};

void onError(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(ctx->message, sizeof ctx->message, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

// libpng's allocations: its rows follow the width, every other buffer is a
// chunk's and is held to kChunkBytes.  Refusing by png_error keeps libpng
// from reading on out of step with the chunks (a failed chunk buffer is
// only a warning to it).
png_voidp onMalloc(png_structp png, png_alloc_size_t n) {
    const auto* ctx = static_cast<const PngContext*>(png_get_mem_ptr(png));
    if (n > ctx->maxAlloc)
        png_error(png, "a chunk declares more data than an image holds");
    return std::malloc(n);
}

void onFree(png_structp, png_voidp p) { std::free(p); }

void onRead(png_structp png, png_bytep out, png_size_t n) {
    auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
    if (ctx->source->read(out, n) != n) png_error(png, "the file ends early");
}

bool guardedReadInfo(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    return true;
}

// Applies the expansions and reports channels and depth after them.
bool guardedTransform(png_structp png, png_infop info, int& passes, int& channels,
                      int& depth) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_expand(png);  // palette to RGB, gray below 8 bits to 8, tRNS to alpha
    png_set_gray_to_rgb(png);
    passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    channels = png_get_channels(png, info);
    depth = png_get_bit_depth(png, info);
    return true;
}

bool guardedReadRow(png_structp png, png_bytep row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

class PngReader final : public Reader {
public:
    PngReader(std::unique_ptr<Source> source) : source_(std::move(source)) {
        ctx_.source = source_.get();
    }
    ~PngReader() override { destroyLibpng(); }

    bool start(std::uint64_t maxPixels, bool threaded, std::string& why) {
        if (!readInfo(why)) return false;
        const png_uint_32 w = png_get_image_width(png_, info_);
        const png_uint_32 h = png_get_image_height(png_, info_);
        if (!withinLimit(w, h, maxPixels, why)) return false;
        const int colourType = png_get_color_type(png_, info_);
        const int fileDepth = png_get_bit_depth(png_, info_);
        const bool interlaced = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
        const bool tRNS = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
        // Deflate gives at most 1032 bytes for a byte it reads: a file too
        // small for the image's data is refused before rows are sized by it.
        const auto bits =
            static_cast<std::uint64_t>(png_get_channels(png_, info_) * fileDepth);
        const std::uint64_t least =
            std::uint64_t{h} * ((std::uint64_t{w} * bits + 7) / 8);
        if (least > source_->size() * 1032 + 1024) {
            why = "broken PNG: the file is too small for a " + std::to_string(w) + " x " +
                  std::to_string(h) + " image";
            return false;
        }
        // Whole bytes a pixel, no palette, no colour key, not interlaced: the
        // image data can be read past libpng, whose transforms are then left
        // unset, so that it sizes and clears no rows of its own.  So can a
        // palette's indexes, of any depth and with a tRNS chunk or not.
        if (!interlaced && colourType == PNG_COLOR_TYPE_PALETTE) {
            paletteColours(tRNS);
            fileDepth_ = fileDepth;
            fileRowBytes_ =
                (static_cast<std::size_t>(w) * static_cast<unsigned>(fileDepth) + 7) / 8;
            idat_ = IdatRows::open(*source_, fileRowBytes_, 1, h, threaded);
            channels_ = tRNS ? 4 : 3;
            depth_ = 8;
        }
        if (!interlaced && !tRNS && colourType != PNG_COLOR_TYPE_PALETTE &&
            fileDepth >= 8) {
            fileChannels_ = colourType == PNG_COLOR_TYPE_GRAY         ? 1
                            : colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                            : colourType == PNG_COLOR_TYPE_RGB        ? 3
                                                                      : 4;
            const unsigned pixelBytes =
                static_cast<unsigned>(fileChannels_ * fileDepth / 8);
            fileRowBytes_ = static_cast<std::size_t>(w) * pixelBytes;
            idat_ = IdatRows::open(*source_, fileRowBytes_, pixelBytes, h, threaded);
            // What the transforms would give: gray as RGB, alpha kept.
            channels_ = fileChannels_ < 3 ? fileChannels_ + 2 : fileChannels_;
            depth_ = fileDepth;
        }
        if (!idat_ && !expand(why)) return false;
        if ((channels_ != 3 && channels_ != 4) || (depth_ != 8 && depth_ != 16)) {
            why = "unsupported PNG layout";
            return false;
        }
        header_.width = w;
        header_.height = h;
        header_.model = Model::Rgb;
        const char* kind = "RGB";
        if (colourType == PNG_COLOR_TYPE_GRAY) kind = "gray";
        if (colourType == PNG_COLOR_TYPE_GRAY_ALPHA) kind = "gray+alpha";
        if (colourType == PNG_COLOR_TYPE_RGB_ALPHA) kind = "RGBA";
        if (colourType == PNG_COLOR_TYPE_PALETTE) kind = "palette";
        header_.format = "PNG " + std::to_string(fileDepth) + "-bit " + kind;
        if (tRNS) header_.format += "+tRNS";
        if (interlaced) header_.format += ", interlaced";
        if (channels_ == 4) header_.notes.push_back("alpha composited over white");
        if (depth_ == 16) header_.notes.push_back("16-bit samples rounded to 8 bits");
        if (png_get_valid(png_, info_, PNG_INFO_iCCP) != 0)
            header_.notes.push_back("embedded ICC profile ignored");
        rowBytes_ = static_cast<std::size_t>(w) * static_cast<std::size_t>(channels_) *
                    static_cast<std::size_t>(depth_ / 8);
        return true;
    }

    bool readRows(std::uint8_t* out, std::uint32_t rows) override {
        const std::size_t outBytes = std::size_t{header_.width} * 3;
        for (std::uint32_t i = 0; i < rows; ++i) {
            if (row_ >= header_.height) {
                error_ = "read past the last row";
                return false;
            }
            std::uint8_t* o = out + outBytes * i;
            if (idat_ && !plainRow(o, i > 0 ? o - outBytes : nullptr) && !fallBack())
                return false;
            if (!idat_ && !libpngRow(o)) return false;
            ++row_;
            if (idat_ && row_ == header_.height && !idat_->finish() && !fallBack())
                return false;
        }
        // The last row kept for the next call's first; none after the image's.
        if (idat_ && direct() && rows != 0 && row_ < header_.height)
            std::memcpy(prior_.get(), out + outBytes * (rows - 1), outBytes);
        return true;
    }

private:
    // libpng from the file's first byte to its first IDAT chunk.
    bool readInfo(std::string& why) {
        png_ = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &ctx_, onError, onWarning,
                                        &ctx_, onMalloc, onFree);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
        if (png_ == nullptr || info_ == nullptr) {
            why = "out of memory";
            return false;
        }
        png_set_read_fn(png_, &ctx_, onRead);
        // The pixel limit is the tool's; libpng's own stops at 10^6 a side.
        png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
        png_set_chunk_malloc_max(png_, kChunkBytes);
        png_set_benign_errors(png_, 1);
        ctx_.maxAlloc = kChunkBytes;
        if (!guardedReadInfo(png_, info_)) {
            why = std::string("broken PNG: ") + ctx_.message;
            return false;
        }
        // libpng's rows: up to 8 bytes a pixel after the expansions.
        const png_alloc_size_t rows =
            png_alloc_size_t{png_get_image_width(png_, info_)} * 16;
        ctx_.maxAlloc = std::max(kChunkBytes, rows + 4096);
        return true;
    }

    bool expand(std::string& why) {
        if (!guardedTransform(png_, info_, passes_, channels_, depth_)) {
            why = std::string("broken PNG: ") + ctx_.message;
            return false;
        }
        return true;
    }

    void destroyLibpng() {
        if (png_ != nullptr) png_destroy_read_struct(&png_, &info_, nullptr);
        png_ = nullptr;
        info_ = nullptr;
    }

    // The image data were not clean for the fast path: libpng reads the file
    // again from the start, past the rows delivered, and its verdict stands.
    bool fallBack() {
        idat_.reset();
        destroyLibpng();
        std::string why;
        if (!source_->seek(0) || !readInfo(why) || !expand(why)) {
            error_ = why.empty() ? "cannot be read from the start" : why;
            return false;
        }
        for (std::uint32_t y = 0; y < row_; ++y)
            if (!libpngRow(nullptr)) return false;
        return true;
    }

    bool direct() const { return fileChannels_ == 3 && depth_ == 8; }

    // One row through IdatRows: 8-bit RGB unfiltered straight into `out`
    // (against `above`, the row before it in the caller's block, where there
    // is one), the rest into a row of its own and converted.
    bool plainRow(std::uint8_t* out, const std::uint8_t* above) {
        if (!prior_) {
            // Zeros from calloc: a wide row's pages are touched only as read.
            prior_.reset(static_cast<std::uint8_t*>(std::calloc(fileRowBytes_, 1)));
            if (!direct() && prior_)
                plain_.reset(static_cast<std::uint8_t*>(std::malloc(fileRowBytes_)));
            if (!prior_ || (!direct() && !plain_)) return false;
        }
        if (direct()) return idat_->next(out, above != nullptr ? above : prior_.get());
        if (!idat_->next(plain_.get(), prior_.get())) return false;
        if (fileDepth_ != 0)
            paletteRow(plain_.get(), out);
        else
            convert(plain_.get(), out, fileChannels_);
        plain_.swap(prior_);
        return true;
    }

    // One row through libpng, converted into `out` (skipped where null).
    bool libpngRow(std::uint8_t* out) {
        const std::uint8_t* row = nextRow();
        if (row == nullptr) return false;
        if (out != nullptr) convert(row, out, channels_);
        return true;
    }

    // The next decoded row in libpng's layout: straight from the stream, or
    // from the whole image that an interlaced file has to be decoded into.
    const std::uint8_t* nextRow() {
        if (passes_ == 1) {
            if (!buffer_) buffer_.reset(new (std::nothrow) std::uint8_t[rowBytes_]);
            if (!buffer_) {
                error_ = "out of memory";
                return nullptr;
            }
            if (!guardedReadRow(png_, buffer_.get())) {
                error_ = std::string("broken PNG: ") + ctx_.message;
                return nullptr;
            }
            return buffer_.get();
        }
        if (!buffer_) {
            // Left uninitialised: a file that breaks off early touches only
            // the pages it filled, whatever its header declared.
            buffer_.reset(new (std::nothrow) std::uint8_t[rowBytes_ * header_.height]);
            if (!buffer_) {
                error_ = "out of memory for the interlaced image";
                return nullptr;
            }
            for (int pass = 0; pass < passes_; ++pass)
                for (std::uint32_t y = 0; y < header_.height; ++y)
                    if (!guardedReadRow(png_, buffer_.get() + rowBytes_ * y)) {
                        error_ = std::string("broken PNG: ") + ctx_.message;
                        return nullptr;
                    }
        }
        return buffer_.get() + rowBytes_ * row_;
    }

    // What each palette index becomes, as libpng expands it (an index past
    // the palette is black; past the tRNS chunk's entries, opaque) and then
    // composited over white.
    void paletteColours(bool tRNS) {
        png_colorp colours = nullptr;
        int count = 0;
        png_get_PLTE(png_, info_, &colours, &count);
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        if (tRNS) png_get_tRNS(png_, info_, &alphas, &alphaCount, nullptr);
        for (int i = 0; i < 256; ++i) {
            const std::uint32_t rgb[3] = {i < count ? colours[i].red : 0u,
                                          i < count ? colours[i].green : 0u,
                                          i < count ? colours[i].blue : 0u};
            const std::uint32_t a = i < alphaCount ? alphas[i] : 255u;
            for (int c = 0; c < 3; ++c)
                palette_[i * 3 + c] =
                    static_cast<std::uint8_t>(tRNS ? overWhite(rgb[c], a, 255) : rgb[c]);
        }
    }

    // A row of palette indexes (fileDepth_ bits each, the first in a byte's
    // high bits) to 8-bit RGB.
    void paletteRow(const std::uint8_t* in, std::uint8_t* out) const {
        const auto depth = static_cast<unsigned>(fileDepth_);
        const unsigned perByte = 8 / depth, mask = (1u << depth) - 1;
        for (std::size_t x = 0; x < header_.width; ++x) {
            const unsigned shift = 8 - depth * (static_cast<unsigned>(x % perByte) + 1);
            const unsigned byte = in[depth == 8 ? x : x / perByte];
            const unsigned index = depth == 8 ? byte : (byte >> shift) & mask;
            std::memcpy(out + x * 3, &palette_[index * 3], 3);
        }
    }

    // A row of gray, gray+alpha, RGB or RGBA samples (1 to 4 channels) at
    // depth_ bits to 8-bit RGB.
    void convert(const std::uint8_t* in, std::uint8_t* out, int channelCount) const {
        const bool wide = depth_ == 16;
        switch (channelCount) {
            case 1:
                return wide ? convertRow<65535, 1>(in, out) : convertRow<255, 1>(in, out);
            case 2:
                return wide ? convertRow<65535, 2>(in, out) : convertRow<255, 2>(in, out);
            case 3:
                return wide ? convertRow<65535, 3>(in, out) : convertRow<255, 3>(in, out);
            default:
                return wide ? convertRow<65535, 4>(in, out) : convertRow<255, 4>(in, out);
        }
    }

    // The same with the depth and the channels known where it is compiled:
    // the divisions by the maximum then become multiplications.
    template <std::uint32_t Max, std::size_t Channels>
    void convertRow(const std::uint8_t* in, std::uint8_t* out) const {
        constexpr std::size_t step = Max == 65535 ? 2 : 1;
        constexpr bool alpha = Channels % 2 == 0, gray = Channels < 3;
        for (std::size_t x = 0; x < header_.width; ++x) {
            std::uint32_t s[4];
            for (std::size_t c = 0; c < Channels; ++c) {
                const std::uint8_t* p = in + (x * Channels + c) * step;
                s[c] = step == 2 ? (std::uint32_t{p[0]} << 8) | p[1] : p[0];
            }
            if (gray) {
                if (alpha) s[3] = s[1];
                s[1] = s[2] = s[0];
            }
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint32_t v = alpha ? overWhite(s[c], s[3], Max) : s[c];
                out[x * 3 + c] = to8(v, Max);
            }
        }
    }

    std::unique_ptr<Source> source_;
    PngContext ctx_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    int passes_ = 1, channels_ = 3, depth_ = 8;
    std::size_t rowBytes_ = 0, fileRowBytes_ = 0;
    int fileChannels_ = 0;
    int fileDepth_ = 0;                   // a palette's indexes' depth, 0 for none
    std::uint8_t palette_[256 * 3] = {};  // what each index becomes
    std::uint32_t row_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_;             // libpng's rows
    std::unique_ptr<std::uint8_t, Free> plain_, prior_;  // the fast path's
    std::unique_ptr<IdatRows> idat_;
};

}  // namespace

std::unique_ptr<Reader> openPng(std::unique_ptr<Source> source, std::uint64_t maxPixels,
                                std::string& why, bool threaded) {
    auto reader = std::make_unique<PngReader>(std::move(source));
    if (!reader->start(maxPixels, threaded, why)) return nullptr;
    return reader;
}

}  // namespace varnelo::image
