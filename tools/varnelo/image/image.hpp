// SPDX-License-Identifier: MIT
// Images read row by row into 8-bit pixels: RGB (3 bytes a pixel) or CMYK
// ink samples (4 bytes a pixel).  Readers never print: what goes wrong comes
// back as one message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varnelo::image {

enum class Model { Rgb, Cmyk };

struct Header {
    std::uint32_t width = 0, height = 0;
    Model model = Model::Rgb;
    std::string format;              // e.g. "PNG 16-bit RGBA, interlaced"
    std::vector<std::string> notes;  // what was changed or ignored on reading
};

inline std::size_t bytesPerPixel(Model m) { return m == Model::Cmyk ? 4 : 3; }

// The eight bytes every PNG file starts with.
inline constexpr std::uint8_t kPngSignature[8] = {0x89, 'P',  'N',  'G',
                                                  '\r', '\n', 0x1a, '\n'};

// A CMYK pixel shown as RGB by the plain conversion (255 - c)(255 - k) / 255.
inline void plainRgb(const std::uint8_t cmyk[4], std::uint8_t rgb[3]) {
    for (int i = 0; i < 3; ++i)
        rgb[i] = static_cast<std::uint8_t>((255u - cmyk[i]) * (255u - cmyk[3]) / 255u);
}

class Reader {
public:
    virtual ~Reader() = default;
    const Header& header() const { return header_; }
    // Decodes the next `rows` rows into `out` (width * bytesPerPixel bytes a
    // row); false with error() set when the file turns out to be broken.
    virtual bool readRows(std::uint8_t* out, std::uint32_t rows) = 0;
    const std::string& error() const { return error_; }

protected:
    Header header_;
    std::string error_;
};

// Where the bytes come from: a file or a block of memory.
class Source {
public:
    static std::unique_ptr<Source> file(const std::string& path, std::string& why);
    static std::unique_ptr<Source> memory(const std::uint8_t* data, std::size_t size);
    virtual ~Source() = default;
    virtual std::size_t read(void* out, std::size_t n) = 0;  // short at the end
    virtual bool seek(std::uint64_t offset) = 0;
    virtual std::uint64_t tell() const = 0;
    virtual std::uint64_t size() const = 0;
};

enum class Format { Unknown, Png, Tiff, Jpeg, Webp };

// The format the first bytes of a file announce (up to 12 of them), whether
// or not this build reads it.
Format formatOf(const std::uint8_t* magic, std::size_t size);

// Opens a PNG, TIFF, JPEG or WebP image, recognised by its first bytes, and reads its
// header; refuses images of more than maxPixels pixels.  On failure returns
// null and `why` says what is wrong (without the file name).
// `threaded`: a reader may decode on a thread of its own.
std::unique_ptr<Reader> open(std::unique_ptr<Source> source, std::uint64_t maxPixels,
                             std::string& why, bool threaded = false);

std::unique_ptr<Reader> openPng(std::unique_ptr<Source> source, std::uint64_t maxPixels,
                                std::string& why, bool threaded);
std::unique_ptr<Reader> openTiff(std::unique_ptr<Source> source, std::uint64_t maxPixels,
                                 std::string& why);
std::unique_ptr<Reader> openJpeg(std::unique_ptr<Source> source, std::uint64_t maxPixels,
                                 std::string& why);
std::unique_ptr<Reader> openWebp(std::unique_ptr<Source> source, std::uint64_t maxPixels,
                                 std::string& why);

// The size check every reader applies, with the message it gives.
bool withinLimit(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels,
                 std::string& why);

// Samples of one pixel at the file's depth (maximum 255 or 65535), alpha
// composited over white and reduced to 8 bits:
//   composited = (c * a + M * (M - a) + M / 2) / M   (unassociated alpha)
//   8-bit      = (v * 255 + 32767) / 65535           (16-bit samples)
inline std::uint32_t overWhite(std::uint32_t c, std::uint32_t a, std::uint32_t max) {
    const std::uint64_t m = max;
    return static_cast<std::uint32_t>((std::uint64_t{c} * a + m * (m - a) + m / 2) / m);
}
inline std::uint8_t to8(std::uint32_t v, std::uint32_t max) {
    if (max == 255) return static_cast<std::uint8_t>(v);
    return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u);
}

}  // namespace varnelo::image
