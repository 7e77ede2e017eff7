// SPDX-License-Identifier: MIT
#include "png_writer.hpp"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "image.hpp"

namespace varnelo::image {
namespace {

std::uint8_t* bigEndian(std::uint32_t v, std::uint8_t* out) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    return out + 4;
}

}  // namespace

PngWriter::~PngWriter() { abandon(); }

void PngWriter::abandon() {
    encoder_.reset();
    out_.abandon();
}

bool PngWriter::chunk(const char* type, const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    bigEndian(static_cast<std::uint32_t>(size), head);
    std::memcpy(head + 4, type, 4);
    uLong sum = crc32(0, head + 4, 4);
    // Not for no data: zlib takes a null pointer as a request for the start.
    if (size != 0) sum = crc32(sum, data, static_cast<uInt>(size));
    std::uint8_t crc[4];
    bigEndian(static_cast<std::uint32_t>(sum), crc);
    errno = 0;
    // fwrite is not to be given a null pointer either, even for no bytes.
    if (std::fwrite(head, 1, 8, out_.file()) == 8 &&
        (size == 0 || std::fwrite(data, 1, size, out_.file()) == size) &&
        std::fwrite(crc, 1, 4, out_.file()) == 4)
        return true;
    error_ = std::strerror(errno != 0 ? errno : EIO);
    return false;
}

bool PngWriter::open(const std::string& path, std::uint32_t width, std::uint32_t height) {
    // Any size PNG allows.
    if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu) {
        error_ = "a picture of " + std::to_string(width) + " x " +
                 std::to_string(height) + " pixels cannot be a PNG";
        return false;
    }
    if (!out_.open(path)) {
        error_ = std::strerror(errno);
        return false;
    }
    std::uint8_t header[13];
    bigEndian(height, bigEndian(width, header));
    const std::uint8_t rest[5] = {8, 2, 0, 0, 0};  // 8-bit RGB, not interlaced
    std::memcpy(header + 8, rest, 5);
    errno = 0;
    if (std::fwrite(kPngSignature, 1, 8, out_.file()) != 8) {
        error_ = std::strerror(errno != 0 ? errno : EIO);
        abandon();
        return false;
    }
    if (!chunk("IHDR", header, sizeof header)) {
        abandon();
        return false;
    }
    encoder_ = std::make_unique<PngEncoder>(
        width, height, [this](const std::uint8_t* data, std::size_t size) {
            return chunk("IDAT", data, size);
        });
    return true;
}

bool PngWriter::writeRow(const std::uint8_t* rgb) {
    if (out_.file() == nullptr) return false;
    if (!encoder_->addRow(rgb)) {
        if (error_.empty()) error_ = encoder_->error();
        abandon();
        return false;
    }
    return true;
}

bool PngWriter::finish() {
    if (out_.file() == nullptr) return false;
    const bool ended = encoder_->finish() && chunk("IEND", nullptr, 0);
    if (!ended && error_.empty()) error_ = encoder_->error();
    encoder_.reset();
    if (!ended) {
        abandon();
        return false;
    }
    return out_.commit(error_);
}

}  // namespace varnelo::image
