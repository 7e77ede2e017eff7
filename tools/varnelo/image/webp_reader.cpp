// SPDX-License-Identifier: MIT
// WebP through libwebp: lossy and lossless still images, alpha composited
// over white as PNG's is.  libwebp decodes a whole image from the whole file
// at once (fed in pieces, it copies what it holds at every piece); the image
// buffer is sized after the size check and left uninitialised, so that only
// decoded rows cost memory.
#include <webp/decode.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "codec_library.hpp"
#include "image.hpp"

namespace varnelo::image {
namespace {

// clang-format off
#define VARNELO_WEBP_FUNCTIONS(X) \
    X(WebPDecode) X(WebPGetFeaturesInternal) X(WebPInitDecoderConfigInternal)
// clang-format on
VARNELO_CODEC_TABLE(WebpLibrary, VARNELO_WEBP_FUNCTIONS);

const char* plainStatus(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY:
            return "out of memory";
        case VP8_STATUS_UNSUPPORTED_FEATURE:
            return "a feature libwebp does not decode";
        case VP8_STATUS_NOT_ENOUGH_DATA:
        case VP8_STATUS_SUSPENDED:
            return "the file ends early";
        default:
            return "the compressed image data are corrupt";
    }
}

class WebpReader final : public Reader {
public:
    WebpReader(const WebpLibrary& lib, std::unique_ptr<Source> source)
        : lib_(lib), source_(std::move(source)) {}

    bool start(std::uint64_t maxPixels, std::string& why) {
        std::vector<std::uint8_t> head(kHead);
        const std::size_t got = source_->read(head.data(), kHead);
        WebPBitstreamFeatures f;
        const VP8StatusCode status =
            lib_.WebPGetFeaturesInternal(head.data(), got, &f, WEBP_DECODER_ABI_VERSION);
        if (status != VP8_STATUS_OK) {
            why = std::string("broken WebP: ") + (status == VP8_STATUS_NOT_ENOUGH_DATA
                                                      ? "the file ends in its header"
                                                      : "its header is damaged");
            return false;
        }
        if (f.has_animation) {
            why = "unsupported WebP: an animation (still images only)";
            return false;
        }
        if (!withinLimit(static_cast<std::uint32_t>(f.width),
                         static_cast<std::uint32_t>(f.height), maxPixels, why))
            return false;
        header_.width = static_cast<std::uint32_t>(f.width);
        header_.height = static_cast<std::uint32_t>(f.height);
        header_.model = Model::Rgb;
        alpha_ = f.has_alpha != 0;
        // The kind is known once the image's chunk is within the first bytes.
        header_.format = f.format == 1   ? "WebP lossy"
                         : f.format == 2 ? "WebP lossless"
                                         : "WebP";
        if (alpha_) header_.format += f.format == 0 ? " with alpha" : "+alpha";
        if (alpha_) header_.notes.push_back("alpha composited over white");
        // The extended header's flags: bit 5 says an ICC profile is stored.
        if (got >= 21 && std::memcmp(head.data() + 12, "VP8X", 4) == 0 &&
            (head[20] & 0x20) != 0)
            header_.notes.push_back("embedded ICC profile ignored");
        return true;
    }

    bool readRows(std::uint8_t* out, std::uint32_t rows) override {
        if (rows > header_.height - row_) {
            error_ = "read past the last row";
            return false;
        }
        if (!pixels_ && !decode()) return false;
        const std::size_t width = header_.width, in = width * (alpha_ ? 4 : 3);
        for (std::uint32_t r = 0; r < rows; ++r, ++row_, out += width * 3) {
            const std::uint8_t* p = pixels_.get() + in * row_;
            if (!alpha_) {
                std::memcpy(out, p, in);
                continue;
            }
            for (std::size_t x = 0; x < width; ++x, p += 4)
                for (std::size_t c = 0; c < 3; ++c)
                    out[x * 3 + c] =
                        static_cast<std::uint8_t>(overWhite(p[c], p[3], 255));
        }
        return true;
    }

private:
    // The RIFF and VP8X headers, and the image's own past an ICC profile.
    static constexpr std::size_t kHead = 64 * 1024;

    bool decode() {
        // The file as it is, however large its header says the image is.
        std::vector<std::uint8_t> file;
        const std::uint64_t size = source_->size();
        if (size > SIZE_MAX || !source_->seek(0)) {
            error_ = "broken WebP: the file cannot be read again";
            return false;
        }
        file.resize(static_cast<std::size_t>(size));
        if (source_->read(file.data(), file.size()) != file.size()) {
            error_ = "broken WebP: the file ends early";
            return false;
        }
        const std::size_t stride = std::size_t{header_.width} * (alpha_ ? 4 : 3);
        const std::size_t bytes = stride * header_.height;
        pixels_.reset(new (std::nothrow) std::uint8_t[bytes]);
        if (!pixels_) {
            error_ = "out of memory for a " + std::to_string(header_.width) + " x " +
                     std::to_string(header_.height) + " WebP image";
            return false;
        }
        WebPDecoderConfig config;
        if (!lib_.WebPInitDecoderConfigInternal(&config, WEBP_DECODER_ABI_VERSION)) {
            error_ = "libwebp refuses this build's decoder settings";
            return false;
        }
        config.output.colorspace = alpha_ ? MODE_RGBA : MODE_RGB;
        config.output.is_external_memory = 1;
        config.output.u.RGBA.rgba = pixels_.get();
        config.output.u.RGBA.stride = static_cast<int>(stride);
        config.output.u.RGBA.size = bytes;
        const VP8StatusCode status = lib_.WebPDecode(file.data(), file.size(), &config);
        if (status != VP8_STATUS_OK) {
            error_ = std::string("broken WebP: ") + plainStatus(status);
            return false;
        }
        return true;
    }

    const WebpLibrary& lib_;
    std::unique_ptr<Source> source_;
    bool alpha_ = false;
    std::unique_ptr<std::uint8_t[]> pixels_;
    std::uint32_t row_ = 0;
};

}  // namespace

std::unique_ptr<Reader> openWebp(std::unique_ptr<Source> source, std::uint64_t maxPixels,
                                 std::string& why) {
    const WebpLibrary* lib = bindCodec<WebpLibrary>(VARNELO_WEBP_SONAME, "WebP", why);
    if (lib == nullptr) return nullptr;
    auto reader = std::make_unique<WebpReader>(*lib, std::move(source));
    if (!reader->start(maxPixels, why)) return nullptr;
    return reader;
}

}  // namespace varnelo::image
