// SPDX-License-Identifier: MIT
// Byte sources for the readers, and the recognition of a file's format.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image.hpp"

namespace varnelo::image {
namespace {

class FileSource final : public Source {
public:
    explicit FileSource(std::FILE* f, std::uint64_t size) : f_(f), size_(size) {}
    ~FileSource() override { std::fclose(f_); }
    std::size_t read(void* out, std::size_t n) override {
        const std::size_t got = std::fread(out, 1, n, f_);
        pos_ += got;
        return got;
    }
    bool seek(std::uint64_t offset) override {
        if (offset > size_) return false;
        if (fseeko(f_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
        pos_ = offset;
        return true;
    }
    std::uint64_t tell() const override { return pos_; }
    std::uint64_t size() const override { return size_; }

private:
    std::FILE* f_;
    std::uint64_t size_, pos_ = 0;
};

class MemorySource final : public Source {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t read(void* out, std::size_t n) override {
        const std::size_t got = std::min(n, size_ - pos_);
        if (got != 0) std::memcpy(out, data_ + pos_, got);
        pos_ += got;
        return got;
    }
    bool seek(std::uint64_t offset) override {
        if (offset > size_) return false;
        pos_ = static_cast<std::size_t>(offset);
        return true;
    }
    std::uint64_t tell() const override { return pos_; }
    std::uint64_t size() const override { return size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_, pos_ = 0;
};

}  // namespace

std::unique_ptr<Source> Source::file(const std::string& path, std::string& why) {
    // Opened without blocking, so that a FIFO or a device is refused rather
    // than waited on; the checks are on the descriptor opened, not the name.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    const char* refused = nullptr;
    if (fstat(fd, &st) != 0)
        refused = std::strerror(errno);
    else if (S_ISDIR(st.st_mode))
        refused = "is a directory, not an image";
    else if (!S_ISREG(st.st_mode))  // TIFF needs to seek, and a size to check offsets
        refused = "is not a regular file";
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        refused = std::strerror(errno);
    std::FILE* f = refused == nullptr ? fdopen(fd, "rb") : nullptr;
    if (f == nullptr) {
        why = refused != nullptr ? refused : std::strerror(errno);
        close(fd);
        return nullptr;
    }
    return std::make_unique<FileSource>(f, static_cast<std::uint64_t>(st.st_size));
}

std::unique_ptr<Source> Source::memory(const std::uint8_t* data, std::size_t size) {
    return std::make_unique<MemorySource>(data, size);
}

bool withinLimit(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels,
                 std::string& why) {
    if (width == 0 || height == 0) {
        why = "has no pixels (" + std::to_string(width) + " x " + std::to_string(height) +
              ")";
        return false;
    }
    const std::uint64_t pixels = width * height;  // both below 2^32: no overflow
    if (pixels > maxPixels) {
        why = std::to_string(width) + " x " + std::to_string(height) + " = " +
              std::to_string(pixels) + " pixels is above the limit of " +
              std::to_string(maxPixels) + " (--max-pixels N raises it)";
        return false;
    }
    return true;
}

Format formatOf(const std::uint8_t* magic, std::size_t got) {
    if (got >= 8 && std::memcmp(magic, kPngSignature, 8) == 0) return Format::Png;
    if (got >= 4 && ((magic[0] == 'I' && magic[1] == 'I' && magic[3] == 0 &&
                      (magic[2] == 42 || magic[2] == 43)) ||
                     (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 &&
                      (magic[3] == 42 || magic[3] == 43))))
        return Format::Tiff;
    if (got >= 3 && magic[0] == 0xff && magic[1] == 0xd8 && magic[2] == 0xff)
        return Format::Jpeg;
    if (got >= 12 && std::memcmp(magic, "RIFF", 4) == 0 &&
        std::memcmp(magic + 8, "WEBP", 4) == 0)
        return Format::Webp;
    return Format::Unknown;
}

std::unique_ptr<Reader> open(std::unique_ptr<Source> source, std::uint64_t maxPixels,
                             std::string& why, bool threaded) {
    std::uint8_t magic[12] = {};
    const std::size_t got = source->read(magic, sizeof magic);
    if (!source->seek(0)) {
        why = "cannot be read from the start";
        return nullptr;
    }
    const Format format = formatOf(magic, got);
    if (format == Format::Png)
        return openPng(std::move(source), maxPixels, why, threaded);
    if (format == Format::Tiff) return openTiff(std::move(source), maxPixels, why);
    const bool jpeg = format == Format::Jpeg, webp = format == Format::Webp;
#ifdef VARNELO_HAVE_JPEG
    if (jpeg) return openJpeg(std::move(source), maxPixels, why);
#endif
#ifdef VARNELO_HAVE_WEBP
    if (webp) return openWebp(std::move(source), maxPixels, why);
#endif
    if (jpeg || webp)
        why = std::string("is a ") + (jpeg ? "JPEG" : "WebP") +
              " image, which this build does not read (built without " +
              (jpeg ? "libjpeg" : "libwebp") + ")";
    else
        why = got == 0 ? "is empty, not an image"
                       : "is not a PNG, TIFF, JPEG or WebP image";
    return nullptr;
}

}  // namespace varnelo::image
