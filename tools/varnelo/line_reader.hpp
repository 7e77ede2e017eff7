// SPDX-License-Identifier: MIT
// Lines of a file descriptor or of a block of memory, read as they arrive
// (no waiting for a full buffer, so the tool can be a co-process), each kept
// up to kMaxLine bytes: a hostile file never needs more memory than that.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnelo {

// The longest line read; a longer one is reported, never held whole.
#define VARNELO_TOOL_MAX_LINE 65536

class LineReader {
public:
    static constexpr std::size_t kMaxLine = VARNELO_TOOL_MAX_LINE;

    // `skipLongLines`: a longer line is read to its end and only counted, so
    // the next line follows; otherwise reading stops as soon as a line passes
    // kMaxLine (a file with no newline at all is never read to its end).
    explicit LineReader(int fd, bool skipLongLines = true)
        : fd_(fd), skipLongLines_(skipLongLines) {}
    explicit LineReader(std::string_view bytes, bool skipLongLines = true);

    enum class Got { kLine, kTooLong, kEnd, kError };

    // The next line, without its newline; `length` is its full length (or,
    // for a long line not skipped, how much of it was seen).
    Got next(std::string& line, std::size_t& length);
    // Whether bytes already read wait in the buffer: the next line may be had
    // without waiting for the file.
    bool buffered() const { return pos_ < end_; }
    int error() const { return error_; }

private:
    bool fill();

    int fd_ = -1;
    bool skipLongLines_;
    int error_ = 0;
    bool ended_ = false;
    const char* memory_ = nullptr;  // the bytes of a memory reader
    std::size_t pos_ = 0, end_ = 0;
    char buffer_[1 << 16];
};

// An input file for a LineReader: "-" is standard input.  -1 with `error`
// set (an errno) when it cannot be read, a directory among them.
int openInput(const std::string& path, int& error);
void closeInput(const std::string& path, int fd);
// How messages name the input: "<stdin>" for "-".
std::string inputName(const std::string& path);

}  // namespace varnelo
