// SPDX-License-Identifier: MIT
#include "line_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform.hpp"

namespace varnelo {

// Splits a file descriptor or a block of memory into lines. next() takes bytes from the window
// between pos_ and end_, and calls fill() for one more read when that window is empty. A memory
// reader starts with the whole block as its window and ended_ already set, so fill() turns back
// before it touches fd_ or buffer_. openInput() and closeInput() go in pairs around a descriptor
// reader, since the reader itself does not close what it reads.
LineReader::LineReader(std::string_view bytes, bool skipLongLines)
    : skipLongLines_(skipLongLines),
      ended_(true),
      memory_(bytes.data()),
      end_(bytes.size()) {}

LineReader::Got LineReader::next(std::string& line, std::size_t& length) {
    line.clear();
    length = 0;
    bool any = false;
    const char* base = memory_ != nullptr ? memory_ : buffer_;
    while (true) {
        if (pos_ == end_) {
            if (!fill()) {
                if (error_ != 0) return Got::kError;
                if (!any) return Got::kEnd;
                break;  // a last line without its newline
            }
        }
        any = true;
        const char* start = base + pos_;
        const void* newline = std::memchr(start, '\n', end_ - pos_);
        const std::size_t n =
            newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - start)
                    : end_ - pos_;
        // With 65530 bytes kept and 20 more arriving, only 6 are appended, yet `length` still
        // grows by all 20.
        if (line.size() < kMaxLine)
            line.append(start, std::min(n, kMaxLine - line.size()));
        length += n;
        pos_ += n;
        if (newline) {
            ++pos_;
            break;
        }
        // Reached only when the window ran out without a newline. The rest of the line stays
        // unread, so another call would start in the middle of it.
        if (!skipLongLines_ && length > kMaxLine) return Got::kTooLong;
    }
    return length > kMaxLine ? Got::kTooLong : Got::kLine;
}

bool LineReader::fill() {
    if (ended_) return false;  // a terminal's end of file is not read twice
    const long n = readSome(fd_, buffer_, sizeof buffer_);
    if (n < 0) error_ = errno != 0 ? errno : EIO;
    if (n <= 0) {
        ended_ = true;
        return false;
    }
    pos_ = 0;
    end_ = static_cast<std::size_t>(n);
    return true;
}

int openInput(const std::string& path, int& error) {
    const bool standardInput = path == "-";
    const int fd = standardInput ? inputDescriptor() : openForReading(path.c_str());
    if (fd < 0) {
        error = errno;
        return -1;
    }
    // isOpen() is asked first, so only an open descriptor is tested as a directory. errno is
    // stored before closeInput() can change it.
    error = !isOpen(fd) ? errno : isDirectory(fd) ? EISDIR : 0;
    if (error == 0) return fd;
    closeInput(path, fd);
    return -1;
}

void closeInput(const std::string& path, int fd) {
    if (path != "-") closeFile(fd);
}

std::string inputName(const std::string& path) { return path == "-" ? "<stdin>" : path; }

}  // namespace varnelo
