// SPDX-License-Identifier: MIT
#include "platform.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#    include <io.h>
#else
#    include <sys/mman.h>
#    include <unistd.h>
#endif

namespace varnelo {

#ifdef _WIN32

void prepareStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

int inputDescriptor() { return _fileno(stdin); }
int outputDescriptor() { return _fileno(stdout); }

namespace {
bool hasType(int fd, unsigned type) {
    struct _stat st;
    return _fstat(fd, &st) == 0 && (st.st_mode & _S_IFMT) == type;
}
}  // namespace

bool isOpen(int fd) {
    struct _stat st;
    return _fstat(fd, &st) == 0;
}
bool isRegularFile(int fd) { return hasType(fd, _S_IFREG); }
bool isDirectory(int fd) { return hasType(fd, _S_IFDIR); }
bool isTerminal(int fd) { return _isatty(fd) != 0; }

int openForReading(const char* path) { return _open(path, _O_RDONLY | _O_BINARY); }

long readSome(int fd, char* buffer, std::size_t size) {
    const unsigned chunk = size > 1u << 30 ? 1u << 30 : static_cast<unsigned>(size);
    return _read(fd, buffer, chunk);
}

void closeFile(int fd) { _close(fd); }

#else

void prepareStandardStreams() { std::signal(SIGPIPE, SIG_IGN); }

int inputDescriptor() { return STDIN_FILENO; }
int outputDescriptor() { return fileno(stdout); }

bool isOpen(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0;
}

bool isRegularFile(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

bool isTerminal(int fd) { return isatty(fd) != 0; }

int openForReading(const char* path) { return open(path, O_RDONLY); }

long readSome(int fd, char* buffer, std::size_t size) {
    ssize_t n;
    do n = read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

void closeFile(int fd) { close(fd); }

#endif

void adviseHugePages(void* data, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t kHuge = std::uintptr_t{1} << 21;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (start + kHuge - 1) & ~(kHuge - 1),
                         to = (start + bytes) & ~(kHuge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace varnelo
