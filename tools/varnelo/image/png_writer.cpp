// SPDX-License-Identifier: MIT
#include "png_writer.hpp"

#include <fcntl.h>
#include <png.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace varnelo::image {
namespace {

constexpr std::uint64_t kFilteredRowBytes = 1 << 22;

void onError(png_structp png, png_const_charp message) {
    auto* out = static_cast<char*>(png_get_error_ptr(png));
    std::snprintf(out, 200, "%s", message);
    png_longjmp(png, 1);
}
void onWarning(png_structp, png_const_charp) {}

// libpng's own writer says only "Write Error": this one says why.
void writeData(png_structp png, png_bytep data, png_size_t size) {
    auto* f = static_cast<std::FILE*>(png_get_io_ptr(png));
    errno = 0;
    if (std::fwrite(data, 1, size, f) != size)
        png_error(png, std::strerror(errno != 0 ? errno : EIO));
}
void flushData(png_structp png) {
    std::fflush(static_cast<std::FILE*>(png_get_io_ptr(png)));
}

bool guardedHeader(png_structp png, png_infop info, std::FILE* f, png_uint_32 w,
                   png_uint_32 h) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, f, writeData, flushData);
    // Any width PNG allows: libpng's own limit stops at 10^6 a side.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    // Fast settings: heat maps are large and mostly smooth.
    png_set_compression_level(png, 3);
    // A filter costs libpng a row more, choosing between two three: a very
    // wide picture is written unfiltered, with one row of libpng's.
    png_set_filter(png, 0,
                   std::uint64_t{w} * 3 > kFilteredRowBytes
                       ? PNG_FILTER_NONE
                       : PNG_FILTER_SUB | PNG_FILTER_UP);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    return true;
}

bool guardedRow(png_structp png, const std::uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_row(png, row);
    return true;
}

bool guardedEnd(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_write_end(png, info);
    return true;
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
    auto* png = static_cast<png_structp>(png_);
    auto* info = static_cast<png_infop>(info_);
    if (png != nullptr) png_destroy_write_struct(&png, &info);
    png_ = info_ = nullptr;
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

bool PngWriter::open(const std::string& path, std::uint32_t width, std::uint32_t height) {
    if (!openFile(path)) {
        error_ = std::strerror(errno);
        return false;
    }
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, message_, onError, onWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    png_ = png;
    info_ = info;
    if (info == nullptr || !guardedHeader(png, info, file_, width, height)) {
        error_ = info == nullptr ? "out of memory" : message_;
        abandon();
        return false;
    }
    return true;
}

bool PngWriter::writeRow(const std::uint8_t* rgb) {
    if (file_ == nullptr) return false;
    if (!guardedRow(static_cast<png_structp>(png_), rgb) || std::ferror(file_)) {
        error_ = std::ferror(file_) ? std::strerror(errno) : message_;
        abandon();
        return false;
    }
    return true;
}

bool PngWriter::finish() {
    if (file_ == nullptr) return false;
    auto* png = static_cast<png_structp>(png_);
    auto* info = static_cast<png_infop>(info_);
    const bool ended = guardedEnd(png, info);
    png_destroy_write_struct(&png, &info);
    png_ = info_ = nullptr;
    const bool flushed = ended && std::fflush(file_) == 0 && !std::ferror(file_);
    if (!ended)
        error_ = message_;
    else if (!flushed)
        error_ = std::strerror(errno);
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
