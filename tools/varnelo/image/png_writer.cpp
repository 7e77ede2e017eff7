// SPDX-License-Identifier: MIT
#include "png_writer.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace varnelo::image {
namespace {

std::uint8_t* bigEndian(std::uint32_t v, std::uint8_t* out) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    return out + 4;
}

// The temporary files being written, for the signal handler to remove:
// fixed buffers, each marked in use only once its name is complete.  Pictures
// are written on several threads at once: a slot is taken under a lock, and
// a writer waits for one to come free.
constexpr int kTempSlots = 64;
char tempNames[kTempSlots][4096];
volatile std::sig_atomic_t tempInUse[kTempSlots];
std::mutex slotsMutex;
std::condition_variable slotFreed;
const int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeTempFiles(int signal) {
    for (int i = 0; i < kTempSlots; ++i)
        if (tempInUse[i]) unlink(tempNames[i]);
    // SA_RESETHAND restored the default action: the signal ends the process
    // as soon as the handler returns, as it would have without it.
    raise(signal);
}

void installHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int s : kFatalSignals) {
        struct sigaction now {};
        sigaction(s, nullptr, &now);
        if (now.sa_handler == SIG_IGN)
            continue;  // ignored by whoever started us: stays so
        struct sigaction action {};
        action.sa_handler = removeTempFiles;
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        sigfillset(&action.sa_mask);
        sigaction(s, &action, nullptr);
    }
}

// The fatal signals held off while a temporary file is created and marked,
// or renamed and unmarked, so that a signal never finds it half done.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t fatal;
        sigemptyset(&fatal);
        for (int s : kFatalSignals) sigaddset(&fatal, s);
        pthread_sigmask(SIG_BLOCK, &fatal, &old_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

private:
    sigset_t old_;
};

// Creates `dir/.name.XXXXXX` beside `target` with O_EXCL (mkstemp), with
// the mode the target has or a new file would get; -1 with errno set.
int createTemp(const std::string& target, const struct stat* old, std::string& temp,
               int& slot) {
    const std::size_t slash = target.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    temp = target.substr(0, base) + "." + target.substr(base) + ".XXXXXX";
    slot = -1;
    if (temp.size() >= sizeof tempNames[0]) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::unique_lock<std::mutex> lock(slotsMutex);
    installHandlers();
    for (;;) {
        for (int i = 0; i < kTempSlots && slot < 0; ++i)
            if (!tempInUse[i]) slot = i;
        if (slot >= 0) break;
        slotFreed.wait(lock);
    }
    const SignalsHeld held;
    std::memcpy(tempNames[slot], temp.c_str(), temp.size() + 1);
    const int fd = mkstemp(tempNames[slot]);
    if (fd < 0) {
        slot = -1;
        return -1;
    }
    temp = tempNames[slot];
    tempInUse[slot] = 1;
    // umask can only be read by setting it: read once, under the lock.
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    const mode_t mode = old != nullptr ? old->st_mode & 07777 : 0666 & ~mask;
    fchmod(fd, mode);
    return fd;
}

void releaseTemp(int slot) {
    if (slot < 0) return;
    {
        const std::lock_guard<std::mutex> lock(slotsMutex);
        tempInUse[slot] = 0;
    }
    slotFreed.notify_one();
}

}  // namespace

PngWriter::~PngWriter() {
    if (file_ != nullptr) abandon();
}

void PngWriter::closeFile() {
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    file_ = nullptr;
}

void PngWriter::abandon() {
    encoder_.reset();
    closeFile();
    if (!temp_.empty()) {
        const SignalsHeld held;
        unlink(temp_.c_str());
        releaseTemp(slot_);
        temp_.clear();
        slot_ = -1;
    }
}

bool PngWriter::openFile(const std::string& path) {
    if (path == "-") {
        file_ = stdout;
        return true;
    }
    struct stat st;
    const bool exists = stat(path.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        file_ = std::fopen(path.c_str(), "wb");
        return file_ != nullptr;
    }
    // Through a symlink, the file it names is replaced, not the link.
    target_ = path;
    if (exists) {
        if (char* real = realpath(path.c_str(), nullptr)) {
            target_ = real;
            std::free(real);
        }
    }
    const int fd = createTemp(target_, exists ? &st : nullptr, temp_, slot_);
    if (fd < 0) {
        temp_.clear();
        return false;
    }
    file_ = fdopen(fd, "wb");
    if (file_ == nullptr) {
        const int e = errno;
        close(fd);
        abandon();
        errno = e;
    }
    return file_ != nullptr;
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
    if (std::fwrite(head, 1, 8, file_) == 8 &&
        (size == 0 || std::fwrite(data, 1, size, file_) == size) &&
        std::fwrite(crc, 1, 4, file_) == 4)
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
    if (!openFile(path)) {
        error_ = std::strerror(errno);
        return false;
    }
    static const std::uint8_t kSignature[8] = {0x89, 'P',  'N',  'G',
                                               '\r', '\n', 0x1a, '\n'};
    std::uint8_t header[13];
    bigEndian(height, bigEndian(width, header));
    const std::uint8_t rest[5] = {8, 2, 0, 0, 0};  // 8-bit RGB, not interlaced
    std::memcpy(header + 8, rest, 5);
    errno = 0;
    if (std::fwrite(kSignature, 1, 8, file_) != 8) {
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
    if (file_ == nullptr) return false;
    if (!encoder_->addRow(rgb)) {
        if (error_.empty()) error_ = encoder_->error();
        abandon();
        return false;
    }
    return true;
}

bool PngWriter::finish() {
    if (file_ == nullptr) return false;
    const bool ended = encoder_->finish() && chunk("IEND", nullptr, 0);
    if (!ended && error_.empty()) error_ = encoder_->error();
    encoder_.reset();
    const bool flushed = ended && std::fflush(file_) == 0 && !std::ferror(file_);
    if (ended && !flushed) error_ = std::strerror(errno);
    const bool closed = file_ == stdout || std::fclose(file_) == 0;
    if (file_ != stdout && ended && flushed && !closed) error_ = std::strerror(errno);
    file_ = nullptr;
    bool ok = ended && flushed && closed;
    if (ok && !temp_.empty()) {
        const SignalsHeld held;
        ok = std::rename(temp_.c_str(), target_.c_str()) == 0;
        if (!ok)
            error_ = std::strerror(errno);
        else {
            releaseTemp(slot_);
            temp_.clear();
            slot_ = -1;
        }
    }
    if (!ok) abandon();
    return ok;
}

}  // namespace varnelo::image
