// SPDX-License-Identifier: MIT
// PNG through libpng: every colour type and depth expanded to RGB or RGBA at
// 8 or 16 bits, then composited over white and reduced to 8-bit RGB.
// libpng reports errors by longjmp: the functions that call into it keep no
// C++ objects alive across the call.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>

#include "image.hpp"
#include "png_idat.hpp"

namespace varnelo::image {
namespace {

struct PngContext {
    Source* source = nullptr;
    char message[200] = {};
};

void onError(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(ctx->message, sizeof ctx->message, "%s", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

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

class PngReader final : public Reader {
public:
    PngReader(std::unique_ptr<Source> source) : source_(std::move(source)) {
        ctx_.source = source_.get();
    }
    ~PngReader() override {
        if (png_ != nullptr) png_destroy_read_struct(&png_, &info_, nullptr);
    }

    bool start(std::uint64_t maxPixels, bool threaded, std::string& why) {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx_, onError, onWarning);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
        if (png_ == nullptr || info_ == nullptr) {
            why = "out of memory";
            return false;
        }
        png_set_read_fn(png_, &ctx_, onRead);
        // The pixel limit below is the tool's; libpng's own stops at 10^6 a side.
        png_set_user_limits(png_, 0x7fffffff, 0x7fffffff);
        png_set_benign_errors(png_, 1);
        if (!guardedReadInfo(png_, info_)) {
            why = std::string("broken PNG: ") + ctx_.message;
            return false;
        }
        const png_uint_32 w = png_get_image_width(png_, info_);
        const png_uint_32 h = png_get_image_height(png_, info_);
        if (!withinLimit(w, h, maxPixels, why)) return false;
        const int colourType = png_get_color_type(png_, info_);
        const int fileDepth = png_get_bit_depth(png_, info_);
        const bool interlaced = png_get_interlace_type(png_, info_) != PNG_INTERLACE_NONE;
        const bool tRNS = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
        if (!guardedTransform(png_, info_, passes_, channels_, depth_)) {
            why = std::string("broken PNG: ") + ctx_.message;
            return false;
        }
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
        // Whole bytes a pixel, no palette, no colour key, not interlaced: the
        // image data can be read past libpng.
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
        }
        return true;
    }

    bool readRows(std::uint8_t* out, std::uint32_t rows) override {
        if (idat_) return readPlain(out, rows);
        for (std::uint32_t i = 0; i < rows; ++i) {
            const std::uint8_t* row = nextRow();
            if (row == nullptr) return false;
            convert(row, out + static_cast<std::size_t>(i) * header_.width * 3,
                    channels_);
        }
        return true;
    }

private:
    // Rows through IdatRows: 8-bit RGB unfiltered straight into `out`, the
    // rest into a row of their own and converted.
    bool readPlain(std::uint8_t* out, std::uint32_t rows) {
        const bool direct = fileChannels_ == 3 && depth_ == 8;
        const std::size_t outBytes = std::size_t{header_.width} * 3;
        if (!prior_) {
            prior_.reset(new (std::nothrow) std::uint8_t[fileRowBytes_]());
            if (!direct && prior_)
                buffer_.reset(new (std::nothrow) std::uint8_t[fileRowBytes_]);
            if (!prior_ || (!direct && !buffer_)) {
                error_ = "out of memory";
                return false;
            }
        }
        std::string why;
        for (std::uint32_t i = 0; i < rows; ++i) {
            if (row_ >= header_.height) {
                error_ = "read past the last row";
                return false;
            }
            std::uint8_t* o = out + outBytes * i;
            std::uint8_t* row = direct ? o : buffer_.get();
            const std::uint8_t* prior = direct && i > 0 ? o - outBytes : prior_.get();
            if (!idat_->next(row, prior, why) ||
                (++row_ == header_.height && !idat_->finish(why))) {
                error_ = "broken PNG: " + why;
                return false;
            }
            if (!direct) {
                convert(row, o, fileChannels_);
                buffer_.swap(prior_);
            }
        }
        if (direct && rows != 0)
            std::memcpy(prior_.get(), out + outBytes * (rows - 1), outBytes);
        return true;
    }

    // The next decoded row in libpng's layout: straight from the stream, or
    // from the whole image that an interlaced file has to be decoded into.
    const std::uint8_t* nextRow() {
        if (row_ >= header_.height) {
            error_ = "read past the last row";
            return nullptr;
        }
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
            ++row_;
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
        return buffer_.get() + rowBytes_ * row_++;
    }

    // A row of gray, gray+alpha, RGB or RGBA samples (1 to 4 channels) at
    // depth_ bits to 8-bit RGB.
    void convert(const std::uint8_t* in, std::uint8_t* out, int channelCount) const {
        const std::uint32_t max = depth_ == 16 ? 65535u : 255u;
        const std::size_t step = depth_ == 16 ? 2 : 1;
        const auto channels = static_cast<std::size_t>(channelCount);
        const bool alpha = channels % 2 == 0, gray = channels < 3;
        for (std::size_t x = 0; x < header_.width; ++x) {
            std::uint32_t s[4];
            for (std::size_t c = 0; c < channels; ++c) {
                const std::uint8_t* p = in + (x * channels + c) * step;
                s[c] = step == 2 ? (std::uint32_t{p[0]} << 8) | p[1] : p[0];
            }
            if (gray) {
                if (alpha) s[3] = s[1];
                s[1] = s[2] = s[0];
            }
            for (std::size_t c = 0; c < 3; ++c) {
                const std::uint32_t v = alpha ? overWhite(s[c], s[3], max) : s[c];
                out[x * 3 + c] = to8(v, max);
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
    std::uint32_t row_ = 0;
    std::unique_ptr<std::uint8_t[]> buffer_, prior_;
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
