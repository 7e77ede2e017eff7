// SPDX-License-Identifier: MIT
#include "png_writer.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "image.hpp"

namespace varnelo::image {
namespace {

std::uint8_t* bigEndian(std::uint32_t v, std::uint8_t* out) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    return out + 4;
}

// The temporary files being written, for the signal handler to remove:
// fixed buffers with a state each.  A signal may land on any thread, also
// while another thread creates, renames or removes its file; the handler
// waits out those few system calls (kBusy), so that no file is missed and
// none is removed once renamed.  The thread in such a step holds the
// signals off itself, so the handler never waits for its own thread.
// Pictures are written on many threads at once (a folder's pairs): a writer
// that finds no free slot waits for one, under a lock the handler never takes.
constexpr int kTempSlots = 64;
constexpr int kFree = 0, kBusy = 1, kCreated = 2;
char tempNames[kTempSlots][4096];
std::atomic<int> tempState[kTempSlots];
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");
std::mutex slotsMutex;
std::condition_variable slotFreed;
const int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void removeTempFiles(int signal) {
    for (int i = 0; i < kTempSlots; ++i) {
        int state;
        while ((state = tempState[i].load()) == kBusy) {
        }
        if (state == kCreated) unlink(tempNames[i]);
    }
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

void releaseTemp(int slot) {
    if (slot < 0) return;
    {
        const std::lock_guard<std::mutex> lock(slotsMutex);
        tempState[slot] = kFree;
    }
    slotFreed.notify_one();
}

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
    std::optional<SignalsHeld> held;
    {
        std::unique_lock<std::mutex> lock(slotsMutex);
        installHandlers();
        for (;;) {
            held.emplace();
            for (int i = 0; i < kTempSlots && slot < 0; ++i) {
                int free = kFree;
                if (tempState[i].compare_exchange_strong(free, kBusy)) slot = i;
            }
            if (slot >= 0) break;
            held.reset();
            slotFreed.wait(lock);
        }
    }
    std::memcpy(tempNames[slot], temp.c_str(), temp.size() + 1);
    const int fd = mkstemp(tempNames[slot]);
    if (fd < 0) {
        const int e = errno;
        releaseTemp(slot);
        slot = -1;
        errno = e;
        return -1;
    }
    temp = tempNames[slot];
    tempState[slot] = kCreated;
    // umask is read only by setting it, which races with another thread's
    // reading: read once.
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    fchmod(fd, old != nullptr ? old->st_mode & 07777 : 0666 & ~mask);
    return fd;
}

// Marks the slot busy for a step that renames or removes its file; the
// signals must be held off.
void beginStep(int slot) {
    if (slot >= 0) tempState[slot] = kBusy;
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
        beginStep(slot_);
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
    std::uint8_t header[13];
    bigEndian(height, bigEndian(width, header));
    const std::uint8_t rest[5] = {8, 2, 0, 0, 0};  // 8-bit RGB, not interlaced
    std::memcpy(header + 8, rest, 5);
    errno = 0;
    if (std::fwrite(kPngSignature, 1, 8, file_) != 8) {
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
        beginStep(slot_);
        ok = std::rename(temp_.c_str(), target_.c_str()) == 0;
        if (!ok) {
            error_ = std::strerror(errno);
            tempState[slot_] = kCreated;
        } else {
            releaseTemp(slot_);
            temp_.clear();
            slot_ = -1;
        }
    }
    if (!ok) abandon();
    return ok;
}

}  // namespace varnelo::image
