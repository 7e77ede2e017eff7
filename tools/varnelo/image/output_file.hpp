// SPDX-License-Identifier: MIT
// A file the tool writes, never leaving a partial one where a user's file was.
// A regular file (or a name not yet taken) is written to a temporary file beside
// it, renamed into place by commit(); a failed run, or one ended by SIGINT,
// SIGTERM or SIGHUP, removes the temporary file and leaves the old file or none.
// Anything else (a device, a FIFO, "-" for standard output) is written directly
// and never removed.
#pragma once

#include <cstdio>
#include <string>

namespace varnelo::image {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();  // abandons a file not committed
    // False with errno set when it cannot be created.
    bool open(const std::string& path);
    std::FILE* file() const { return file_; }  // null when not open
    // Flushes, closes and renames into place; false with `error` set (and the
    // temporary file removed) if anything failed.
    bool commit(std::string& error);
    // Closes and removes the temporary file, if any.
    void abandon();

private:
    void closeFile();
    std::string target_, temp_;  // temp_ empty: the target is written directly
    int slot_ = -1;              // of temp_ among the files a signal removes
    std::FILE* file_ = nullptr;
};

}  // namespace varnelo::image
