// SPDX-License-Identifier: MIT
// Writes an 8-bit RGB PNG row by row (png_encode.hpp), never leaving a partial picture
// where a user's file was.  A regular file (or a name not yet taken) is written to a
// temporary file beside it, renamed into place by finish(); a failed run, or one ended by
// SIGINT, SIGTERM or SIGHUP, removes the temporary file and leaves the old file or none.
// Anything else (a device, a FIFO, "-" for standard output) is written directly and never
// removed.  Errors come back as a message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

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
    bool openFile(const std::string& path);
    void abandon();
    void closeFile();
    bool chunk(const char* type, const std::uint8_t* data, std::size_t size);
    std::string target_, temp_;  // temp_ empty: the target is written directly
    int slot_ = -1;              // of temp_ among the files a signal removes
    std::string error_;
    std::FILE* file_ = nullptr;
    std::unique_ptr<PngEncoder> encoder_;
};

}  // namespace varnelo::image
