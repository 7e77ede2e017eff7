// SPDX-License-Identifier: MIT
// Writes an 8-bit RGB PNG row by row.  Errors (a full disk, a directory that
// is not there) come back as a message; a failed file is removed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace varnelo::image {

class PngWriter {
public:
    PngWriter() = default;
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;
    ~PngWriter();
    bool open(const std::string& path, std::uint32_t width, std::uint32_t height);
    bool writeRow(const std::uint8_t* rgb);
    bool finish();  // flushes and closes; false if anything failed
    const std::string& error() const { return error_; }

private:
    void abandon();
    std::string path_, error_;
    std::FILE* file_ = nullptr;
    void* png_ = nullptr;
    void* info_ = nullptr;
    char message_[200] = {};
};

}  // namespace varnelo::image
