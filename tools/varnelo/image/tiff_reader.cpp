// SPDX-License-Identifier: MIT
// TIFF through libtiff: gray, RGB (either with an alpha sample) and CMYK
// (separated, 4 samples), 8 or 16 bits, contiguous or planar, in strips or
// tiles, in any compression this libtiff decodes.  Rows are decoded one
// strip or one row of tiles at a time.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "codec_library.hpp"
#include "image.hpp"

namespace varnelo::image {
namespace {

// clang-format off
#define VARNELO_TIFF_FUNCTIONS(X) \
    X(TIFFClientOpenExt) X(TIFFClose) X(TIFFComputeStrip) X(TIFFComputeTile) \
    X(TIFFGetField) X(TIFFGetFieldDefaulted) X(TIFFGetStrileOffsetWithErr) \
    X(TIFFIsCODECConfigured) X(TIFFIsTiled) X(TIFFNumberOfStrips) X(TIFFNumberOfTiles) \
    X(TIFFOpenOptionsAlloc) X(TIFFOpenOptionsFree) X(TIFFOpenOptionsSetErrorHandlerExtR) \
    X(TIFFOpenOptionsSetMaxSingleMemAlloc) X(TIFFOpenOptionsSetWarningHandlerExtR) \
    X(TIFFReadEncodedStrip) X(TIFFReadEncodedTile) X(TIFFSetErrorHandler) \
    X(TIFFSetWarningHandler) X(TIFFTileSize) X(TIFFTileSize64)
// clang-format on
VARNELO_CODEC_TABLE(TiffLibrary, VARNELO_TIFF_FUNCTIONS);

struct TiffContext {
    Source* source = nullptr;
    std::string message;
};

int onError(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* ctx = static_cast<TiffContext*>(user);
    if (ctx->message.empty()) {
        char buf[200];
        std::vsnprintf(buf, sizeof buf, format, args);
        ctx->message = buf;
        (void)module;
    }
    return 1;  // handled: nothing printed
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The most bytes one byte of data decodes to, for the compressions that
// bound it (0 for the others): a file too small for its image is refused at
// once.  Uncompressed strips are checked one by one.
std::uint64_t mostDecodedPerByte(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_PACKBITS:
            return 64;  // 128 bytes from a run of 2
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            return 1032;  // 258 bytes from 2 bits
        case COMPRESSION_LZW:
            return 4096 * 8 / 9;  // a 4096-byte string from 9 bits
        default:
            return 0;
    }
}

// libtiff's messages speak of its internals (scanlines, seeks, decoder
// states, directory sanity checks): what they mean for the file instead.
// `part` is "strip" or "tile" while image data are read, else null.
std::string plainMessage(const std::string& m, const char* part) {
    const auto has = [&](const char* s) { return m.find(s) != std::string::npos; };
    const auto open = m.find('"'), close = m.find('"', open + 1);
    const std::string field =
        close != std::string::npos ? m.substr(open + 1, close - open - 1) : "";
    if (has("missing required") && !field.empty())
        return "the " + field + " field is missing";
    if (!field.empty()) return "the " + field + " field is damaged";
    if (has("directory") || has("IFD"))
        return "its directory is damaged or outside the file";
    if (part != nullptr) {
        if (has("Read error")) return "the file ends early";
        if (has("Seek error") || has("byte count"))
            return std::string("a ") + part + " lies outside the file";
        return "the compressed image data are corrupt";
    }
    return m.compare(0, 7, "image: ") == 0 ? m.substr(7) : m;
}

tmsize_t onRead(thandle_t h, void* out, tmsize_t n) {
    auto* ctx = static_cast<TiffContext*>(h);
    return static_cast<tmsize_t>(ctx->source->read(out, static_cast<std::size_t>(n)));
}
tmsize_t onWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t onSeek(thandle_t h, toff_t offset, int whence) {
    auto* ctx = static_cast<TiffContext*>(h);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = ctx->source->tell();
    if (whence == SEEK_END) base = ctx->source->size();
    const std::uint64_t target = base + offset;
    if (target < base || !ctx->source->seek(target)) return static_cast<toff_t>(-1);
    return target;
}
int onClose(thandle_t) { return 0; }
toff_t onSize(thandle_t h) { return static_cast<TiffContext*>(h)->source->size(); }
int onMap(thandle_t, void**, toff_t*) { return 0; }
void onUnmap(thandle_t, void*, toff_t) {}

class TiffReader final : public Reader {
public:
    TiffReader(const TiffLibrary& lib, std::unique_ptr<Source> source)
        : lib_(&lib), source_(std::move(source)) {
        ctx_.source = source_.get();
    }
    ~TiffReader() override {
        if (tif_ != nullptr) lib_->TIFFClose(tif_);
    }

    bool start(std::uint64_t maxPixels, std::string& why) {
        TIFFOpenOptions* options = lib_->TIFFOpenOptionsAlloc();
        if (options == nullptr) {
            why = "out of memory";
            return false;
        }
        lib_->TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &ctx_);
        lib_->TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &ctx_);
        // No single allocation beyond what the pixel limit allows, 16-bit RGBA.
        const std::uint64_t cap = maxPixels * 8 + (1u << 20);
        lib_->TIFFOpenOptionsSetMaxSingleMemAlloc(
            options, cap > 0x7fffffffu ? 0x7fffffff : static_cast<tmsize_t>(cap));
        tif_ = lib_->TIFFClientOpenExt("image", "rm", &ctx_, onRead, onWrite, onSeek,
                                       onClose, onSize, onMap, onUnmap, options);
        lib_->TIFFOpenOptionsFree(options);
        if (tif_ == nullptr) return fail(why, "broken TIFF");
        return readHeader(maxPixels, why);
    }

    bool readRows(std::uint8_t* out, std::uint32_t rows) override {
        const std::size_t outRow =
            std::size_t{header_.width} * bytesPerPixel(header_.model);
        for (std::uint32_t i = 0; i < rows; ++i) {
            if (row_ >= header_.height) {
                error_ = "read past the last row";
                return false;
            }
            if (row_ >= bandStart_ + bandRows_ && !loadBand()) return false;
            convert(row_ - bandStart_, out + outRow * i);
            ++row_;
        }
        return true;
    }

private:
    bool fail(std::string& why, const char* what) {
        why = what;
        if (!ctx_.message.empty()) why += ": " + plainMessage(ctx_.message, nullptr);
        return false;
    }

    bool readHeader(std::uint64_t maxPixels, std::string& why) {
        std::uint32_t w = 0, h = 0;
        std::uint16_t bits = 1, spp = 1, photometric = 0, planar = PLANARCONFIG_CONTIG,
                      format = SAMPLEFORMAT_UINT, inkset = INKSET_CMYK, extraCount = 0;
        std::uint16_t* extra = nullptr;
        if (!lib_->TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &w) ||
            !lib_->TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &h))
            return fail(why, "TIFF without image dimensions");
        if (!lib_->TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric))
            return fail(why, "TIFF without a photometric interpretation");
        lib_->TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits);
        lib_->TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &spp);
        lib_->TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
        lib_->TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &format);
        lib_->TIFFGetFieldDefaulted(tif_, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
        if (photometric == PHOTOMETRIC_SEPARATED)
            lib_->TIFFGetFieldDefaulted(tif_, TIFFTAG_INKSET, &inkset);
        if (!withinLimit(w, h, maxPixels, why)) return false;
        if (bits != 8 && bits != 16) {
            why = "unsupported TIFF bit depth " + std::to_string(bits) + " (8 or 16)";
            return false;
        }
        if (format != SAMPLEFORMAT_UINT) {
            why = "unsupported TIFF sample format " + std::to_string(format) +
                  " (unsigned integers only)";
            return false;
        }
        std::uint16_t colours = 0;
        const char* kind = "";
        switch (photometric) {
            case PHOTOMETRIC_MINISBLACK:
            case PHOTOMETRIC_MINISWHITE:
                colours = 1;
                kind = "gray";
                break;
            case PHOTOMETRIC_RGB:
                colours = 3;
                kind = "RGB";
                break;
            case PHOTOMETRIC_SEPARATED:
                colours = 4;
                kind = "CMYK";
                if (inkset != INKSET_CMYK || spp != 4) {
                    why =
                        "unsupported TIFF separation (only CMYK, 4 samples, no extra "
                        "samples)";
                    return false;
                }
                break;
            default:
                why = "unsupported TIFF photometric interpretation " +
                      std::to_string(photometric) + " (gray, RGB or CMYK)";
                return false;
        }
        if (spp < colours || spp > colours + 8) {
            why = "unsupported TIFF: " + std::to_string(spp) + " samples a pixel for " +
                  kind;
            return false;
        }
        alpha_ = 0;
        if (spp > colours && extraCount > 0 && extra != nullptr) {
            if (extra[0] == EXTRASAMPLE_UNASSALPHA) alpha_ = 1;
            if (extra[0] == EXTRASAMPLE_ASSOCALPHA) alpha_ = 2;
        }
        if (lib_->TIFFIsTiled(tif_)) {
            std::uint32_t tw = 0, th = 0;
            lib_->TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tw);
            lib_->TIFFGetField(tif_, TIFFTAG_TILELENGTH, &th);
            if (tw == 0 || th == 0 || std::uint64_t{tw} * th > maxPixels)
                return fail(why, "TIFF with unusable tile dimensions");
            tileWidth_ = tw;
            bandHeight_ = th;
        } else {
            std::uint32_t rps = h;
            lib_->TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rps);
            bandHeight_ = rps == 0 || rps > h ? h : rps;
        }
        header_.width = w;
        header_.height = h;
        header_.model = colours == 4 ? Model::Cmyk : Model::Rgb;
        header_.format = "TIFF " + std::to_string(bits) + "-bit " + kind;
        if (alpha_ != 0)
            header_.format += alpha_ == 1 ? "+alpha" : "+premultiplied alpha";
        header_.format += planar == PLANARCONFIG_SEPARATE ? ", planar" : ", contiguous";
        if (tileWidth_ != 0) header_.format += ", tiled";
        if (alpha_ != 0) header_.notes.push_back("alpha composited over white");
        if (spp > colours + (alpha_ != 0 ? 1 : 0))
            header_.notes.push_back("extra samples ignored");
        if (bits == 16) header_.notes.push_back("16-bit samples rounded to 8 bits");
        std::uint32_t profileSize = 0;
        void* profile = nullptr;
        if (lib_->TIFFGetField(tif_, TIFFTAG_ICCPROFILE, &profileSize, &profile))
            header_.notes.push_back("embedded ICC profile ignored");
        photometric_ = photometric;
        colours_ = colours;
        spp_ = spp;
        bytes_ = bits / 8;
        planar_ = planar == PLANARCONFIG_SEPARATE;
        planes_ = planar_ ? spp : 1;
        // One band: bandHeight_ rows of every plane, in the file's layout.
        planeRowBytes_ = std::size_t{w} * (planar_ ? 1 : spp) * bytes_;
        planeBytes_ = planeRowBytes_ * std::min(bandHeight_, h);
        std::uint16_t compression = COMPRESSION_NONE;
        lib_->TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
        if (!lib_->TIFFIsCODECConfigured(compression)) {
            why = "unsupported TIFF compression " + std::to_string(compression);
            return false;
        }
        const std::uint64_t ratio = mostDecodedPerByte(compression);
        if (ratio != 0 && std::uint64_t{planeRowBytes_} * h * planes_ >
                              source_->size() * ratio + 1024) {
            why = "broken TIFF: the file is too small for a " + std::to_string(w) +
                  " x " + std::to_string(h) + " image";
            return false;
        }
        return compression != COMPRESSION_NONE || uncompressedInFile(why);
    }

    // Uncompressed strips and tiles must lie within the file: checked before
    // a buffer is sized by what the header claims.  (libtiff reads larger
    // compressed ones no further than the file goes.)
    bool uncompressedInFile(std::string& why) {
        const bool tiled = tileWidth_ != 0;
        const std::uint32_t count =
            tiled ? lib_->TIFFNumberOfTiles(tif_) : lib_->TIFFNumberOfStrips(tif_);
        const std::uint32_t perPlane = (header_.height + bandHeight_ - 1) / bandHeight_;
        const std::uint64_t tileBytes = tiled ? lib_->TIFFTileSize64(tif_) : 0;
        const std::uint64_t fileSize = source_->size();
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t start = i % perPlane * bandHeight_;
            const std::uint64_t need =
                tiled ? tileBytes
                      : std::uint64_t{planeRowBytes_} *
                            std::min(bandHeight_,
                                     header_.height - std::min(start, header_.height));
            int broken = 0;
            const std::uint64_t at = lib_->TIFFGetStrileOffsetWithErr(tif_, i, &broken);
            if (broken != 0 || at > fileSize || need > fileSize - at) {
                why = tiled ? "broken TIFF: a tile lies outside the file"
                            : "broken TIFF: a strip lies outside the file";
                return false;
            }
        }
        return true;
    }

    bool loadBand() {
        const std::uint32_t start = row_ - row_ % bandHeight_;
        const std::uint32_t rows = std::min(bandHeight_, header_.height - start);
        // Uninitialised, so that a declared size costs nothing until read.
        if (!band_) band_.reset(new (std::nothrow) std::uint8_t[planeBytes_ * planes_]);
        if (!band_) {
            error_ = "out of memory for a strip";
            return false;
        }
        for (std::uint16_t p = 0; p < planes_; ++p) {
            std::uint8_t* plane = band_.get() + planeBytes_ * p;
            const bool ok = tileWidth_ == 0 ? loadStrip(start, rows, p, plane)
                                            : loadTiles(start, rows, p, plane);
            if (!ok) {
                error_ = "broken TIFF: ";
                error_ +=
                    ctx_.message.empty()
                        ? "the file ends early"
                        : plainMessage(ctx_.message, tileWidth_ != 0 ? "tile" : "strip");
                return false;
            }
        }
        bandStart_ = start;
        bandRows_ = rows;
        return true;
    }

    bool loadStrip(std::uint32_t start, std::uint32_t rows, std::uint16_t plane,
                   std::uint8_t* out) {
        const tstrip_t strip = lib_->TIFFComputeStrip(tif_, start, plane);
        const std::size_t want = planeRowBytes_ * rows;
        const tmsize_t got =
            lib_->TIFFReadEncodedStrip(tif_, strip, out, static_cast<tmsize_t>(want));
        return got >= 0 && static_cast<std::size_t>(got) == want;
    }

    bool loadTiles(std::uint32_t start, std::uint32_t rows, std::uint16_t plane,
                   std::uint8_t* out) {
        const tmsize_t tileBytes = lib_->TIFFTileSize(tif_);
        const std::size_t pixelBytes = std::size_t{planar_ ? 1u : spp_} * bytes_;
        const std::size_t tileRow = std::size_t{tileWidth_} * pixelBytes;
        if (tileBytes <= 0 || static_cast<std::size_t>(tileBytes) < tileRow * bandHeight_)
            return false;
        if (tile_.size() != static_cast<std::size_t>(tileBytes))
            tile_.resize(static_cast<std::size_t>(tileBytes));
        for (std::uint32_t x = 0; x < header_.width; x += tileWidth_) {
            const ttile_t t = lib_->TIFFComputeTile(tif_, x, start, 0, plane);
            if (lib_->TIFFReadEncodedTile(tif_, t, tile_.data(), tileBytes) != tileBytes)
                return false;
            const std::size_t cols = std::min(tileWidth_, header_.width - x);
            for (std::uint32_t r = 0; r < rows; ++r)
                std::memcpy(out + planeRowBytes_ * r + x * pixelBytes,
                            tile_.data() + tileRow * r, cols * pixelBytes);
        }
        return true;
    }

    std::uint32_t sample(std::uint32_t r, std::uint32_t x, std::uint16_t s) const {
        const std::uint8_t* p = planar_ ? band_.get() + planeBytes_ * s +
                                              planeRowBytes_ * r + std::size_t{x} * bytes_
                                        : band_.get() + planeRowBytes_ * r +
                                              (std::size_t{x} * spp_ + s) * bytes_;
        if (bytes_ == 1) return p[0];
        std::uint16_t v;
        std::memcpy(&v, p, 2);  // libtiff gives host order
        return v;
    }

    void convert(std::uint32_t r, std::uint8_t* out) const {
        const std::uint32_t max = bytes_ == 2 ? 65535u : 255u;
        const std::size_t n = bytesPerPixel(header_.model);
        for (std::uint32_t x = 0; x < header_.width; ++x) {
            if (colours_ == 4) {
                for (std::uint16_t s = 0; s < 4; ++s)
                    out[x * n + s] = to8(sample(r, x, s), max);
                continue;
            }
            const std::uint32_t a = alpha_ != 0 ? sample(r, x, colours_) : max;
            for (std::uint16_t c = 0; c < 3; ++c) {
                std::uint32_t v = sample(r, x, colours_ == 1 ? 0 : c);
                if (photometric_ == PHOTOMETRIC_MINISWHITE) v = max - v;
                if (alpha_ == 1) v = overWhite(v, a, max);
                if (alpha_ == 2) v = std::min(max, v + (max - a));
                out[x * n + c] = to8(v, max);
            }
        }
    }

    const TiffLibrary* lib_;
    std::unique_ptr<Source> source_;
    TiffContext ctx_;
    TIFF* tif_ = nullptr;
    std::uint16_t photometric_ = 0, colours_ = 3, spp_ = 3, bytes_ = 1, planes_ = 1;
    int alpha_ = 0;  // 1 unassociated, 2 associated (premultiplied)
    bool planar_ = false;
    std::uint32_t tileWidth_ = 0, bandHeight_ = 1, bandStart_ = 0, bandRows_ = 0,
                  row_ = 0;
    std::size_t planeRowBytes_ = 0, planeBytes_ = 0;
    std::unique_ptr<std::uint8_t[]> band_;
    std::vector<std::uint8_t> tile_;
};

}  // namespace

std::unique_ptr<Reader> openTiff(std::unique_ptr<Source> source, std::uint64_t maxPixels,
                                 std::string& why) {
    const TiffLibrary* lib = bindCodec<TiffLibrary>(VARNELO_TIFF_SONAME, "TIFF", why);
    if (lib == nullptr) return nullptr;
    // Errors of a file not yet open go to libtiff's global handlers: silence them.
    static const bool silenced = [lib] {
        lib->TIFFSetErrorHandler(nullptr);
        lib->TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)silenced;
    auto reader = std::make_unique<TiffReader>(*lib, std::move(source));
    if (!reader->start(maxPixels, why)) return nullptr;
    return reader;
}

}  // namespace varnelo::image
