// SPDX-License-Identifier: MIT
#include "png_writer.hpp"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace varnelo::image {
namespace {

void onError(png_structp png, png_const_charp message) {
    auto* out = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(out, 200, "%s", message);
    png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

bool guardedHeader(png_structp png, png_infop info, std::FILE* f, png_uint_32 w,
                   png_uint_32 h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, f);
    // Fast settings: heat maps are large and mostly smooth.
    png_set_compression_level(png, 3);
    png_set_filter(png, 0, PNG_FILTER_SUB | PNG_FILTER_UP);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    return true;
}

bool guardedRow(png_structp png, const std::uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, row);
    return true;
}

bool guardedEnd(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
}

}  // namespace

PngWriter::~PngWriter() {
    if (file_ != nullptr) abandon();
}

void PngWriter::abandon() {
    auto* png = static_cast<png_structp>(png_);
    auto* info = static_cast<png_infop>(info_);
    if (png != nullptr) png_destroy_write_struct(&png, &info);
    png_ = info_ = nullptr;
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    std::remove(path_.c_str());
}

bool PngWriter::open(const std::string& path, std::uint32_t width, std::uint32_t height) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        error_ = std::strerror(errno);
        return false;
    }
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, message_, onError, onWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    png_ = png;
    info_ = info;
    if (info == nullptr || !guardedHeader(png, info, file_, width, height)) {
        error_ = info == nullptr ? "out of memory" : message_;
        abandon();
        return false;
    }
    return true;
}

bool PngWriter::writeRow(const std::uint8_t* rgb) {
    if (file_ == nullptr) return false;
    if (!guardedRow(static_cast<png_structp>(png_), rgb) || std::ferror(file_)) {
        error_ = std::ferror(file_) ? std::strerror(errno) : message_;
        abandon();
        return false;
    }
    return true;
}

bool PngWriter::finish() {
    if (file_ == nullptr) return false;
    auto* png = static_cast<png_structp>(png_);
    auto* info = static_cast<png_infop>(info_);
    const bool ended = guardedEnd(png, info);
    png_destroy_write_struct(&png, &info);
    png_ = info_ = nullptr;
    const bool flushed = ended && std::fflush(file_) == 0 && !std::ferror(file_);
    if (!ended)
        error_ = message_;
    else if (!flushed)
        error_ = std::strerror(errno);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (ended && flushed && !closed) error_ = std::strerror(errno);
    if (!(ended && flushed && closed)) {
        std::remove(path_.c_str());
        return false;
    }
    return true;
}

}  // namespace varnelo::image
