// SPDX-License-Identifier: MIT
// Writes an 8-bit RGB PNG row by row (png_encode.hpp) through an OutputFile, so never
// leaving a partial picture where a user's file was; finish() renames it into place.
// Errors come back as a message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "output_file.hpp"
#include "png_encode.hpp"

namespace varnelo::image {

class PngWriter {
public:
    PngWriter() = default;
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    ~PngWriter();
    bool open(const std::string& path, std::uint32_t width, std::uint32_t height);
    bool writeRow(const std::uint8_t* rgb);
    bool finish();  // flushes, closes and renames into place; false if anything failed
    const std::string& error() const { return error_; }

private:
    void abandon();
    bool chunk(const char* type, const std::uint8_t* data, std::size_t size);
    OutputFile out_;
    std::string error_;
    std::unique_ptr<PngEncoder> encoder_;
};

}  // namespace varnelo::image
