// SPDX-License-Identifier: MIT
// The little the tool needs from the operating system, on POSIX and Windows.
#pragma once

#include <cstddef>

namespace varnelo {

// Binary standard streams (no CR before LF on Windows) and no SIGPIPE, so
// that a write to a closed pipe fails like any other write.
void prepareStandardStreams();

int inputDescriptor();   // standard input
int outputDescriptor();  // standard output
// false with errno set when fd is not an open file (a closed standard input).
bool isOpen(int fd);
bool isRegularFile(int fd);
bool isDirectory(int fd);
bool isTerminal(int fd);

// -1 with errno set when the file cannot be opened for reading.
int openForReading(const char* path);
// Reads what is available, up to `size` bytes: 0 at the end, -1 with errno
// set on an error.
long readSome(int fd, char* buffer, std::size_t size);
void closeFile(int fd);

// Freed blocks of up to a few tens of megabytes kept for the next ones
// rather than handed back at once: handing back a block costs every
// processor that ran one of the process's threads an interrupt, and a
// fresh block costs a page fault a page.  The peak is what it was.
void keepFreedMemory();

// Zeroed memory whose pages are touched only where written (null when there
// is none): a sparse table costs the pages it uses.  Freed by freeZeroed
// with the same size.
void* allocateZeroed(std::size_t bytes);
void freeZeroed(void* data, std::size_t bytes);

// Memory for a large array written once through, not zeroed (null when
// there is none): where the system allows, backed by huge pages, so that one
// page fault brings 2 MB rather than 4 kB.  Its pages still come only as
// they are written.  Freed by FreeLarge.
void* allocateLarge(std::size_t bytes);
struct FreeLarge {
    void operator()(void* data) const;
};

}  // namespace varnelo
