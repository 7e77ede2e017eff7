// SPDX-License-Identifier: MIT
#include "output_file.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

namespace varnelo::image {
namespace {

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

OutputFile::~OutputFile() { abandon(); }

void OutputFile::closeFile() {
    if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    file_ = nullptr;
}

void OutputFile::abandon() {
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

bool OutputFile::open(const std::string& path) {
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

bool OutputFile::commit(std::string& error) {
    if (file_ == nullptr) return false;
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    if (!flushed) error = std::strerror(errno != 0 ? errno : EIO);
    const bool closed = file_ == stdout || std::fclose(file_) == 0;
    if (file_ != stdout && flushed && !closed) error = std::strerror(errno);
    file_ = nullptr;
    bool ok = flushed && closed;
    if (ok && !temp_.empty()) {
        const SignalsHeld held;
        beginStep(slot_);
        ok = std::rename(temp_.c_str(), target_.c_str()) == 0;
        if (!ok) {
            error = std::strerror(errno);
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
