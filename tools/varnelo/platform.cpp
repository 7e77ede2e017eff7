// SPDX-License-Identifier: MIT
#include "platform.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#    include <io.h>
#else
#    include <sys/mman.h>
#    include <unistd.h>
#    ifdef __GLIBC__
#        include <malloc.h>
#    endif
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

void keepFreedMemory() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

void* allocateZeroed(std::size_t bytes) {
#ifdef MAP_ANONYMOUS
    // Straight from the system: freed blocks kept for reuse (keepFreedMemory)
    // would have to be cleared.
    void* data =
        mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return data == MAP_FAILED ? nullptr : data;
#else
    return std::calloc(1, bytes);
#endif
}

void freeZeroed(void* data, std::size_t bytes) {
#ifdef MAP_ANONYMOUS
    if (data != nullptr) munmap(data, bytes);
#else
    (void)bytes;
    std::free(data);
#endif
}

void* allocateLarge(std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::size_t kHuge = std::size_t{1} << 21;
    if (bytes >= kHuge) {
        void* data = nullptr;
        if (posix_memalign(&data, kHuge, bytes) != 0) return nullptr;
        madvise(data, bytes & ~(kHuge - 1), MADV_HUGEPAGE);
        return data;
    }
#endif
    return std::malloc(bytes);
}

void FreeLarge::operator()(void* data) const { std::free(data); }

}  // namespace varnelo
