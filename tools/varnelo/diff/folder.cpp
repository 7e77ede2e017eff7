// SPDX-License-Identifier: MIT
#include "folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "arguments.hpp"
#include "exit_status.hpp"
#include "html_report.hpp"
#include "image/image.hpp"
#include "output.hpp"
#include "outputs.hpp"
#include "pair.hpp"
#include "pool.hpp"
#include "report.hpp"
#include "text.hpp"

namespace varnelo::diff {
namespace {

// 0: not there, 1: a directory, 2: anything else.
int kindOf(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 1 : 2;
}

// The relative paths under one directory: every regular file, and those of
// them the tool reads, by their first bytes.
struct Tree {
    std::set<std::string> files, images;
    std::set<std::pair<dev_t, ino_t>> identities;  // of the files, links followed
};

// Pixels that the pairs compared at once hold between them, about 4 bytes
// each.
constexpr std::uint64_t kPixelsInFlight = std::uint64_t{1} << 26;

bool readable(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    std::uint8_t magic[12];
    const ssize_t got = read(fd, magic, sizeof magic);
    close(fd);
    return got > 0 && image::formatOf(magic, static_cast<std::size_t>(got)) !=
                          image::Format::Unknown;
}

// Hidden files and directories are left out, and so are symlinked
// directories (a link to a file is read as the file): the walk never loops.
bool walk(const std::string& root, Tree& out, std::string& why) {
    std::vector<std::string> pending = {""};
    while (!pending.empty()) {
        const std::string rel = pending.back();
        pending.pop_back();
        const std::string dir = rel.empty() ? root : root + "/" + rel;
        DIR* d = opendir(dir.c_str());
        if (d == nullptr) {
            why = cat("cannot read the directory ", dir, ": ", std::strerror(errno));
            return false;
        }
        while (const dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            const std::string path = rel.empty() ? e->d_name : rel + "/" + e->d_name;
            const std::string full = root + "/" + path;
            struct stat st;
            if (lstat(full.c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode)) {
                pending.push_back(path);
                continue;
            }
            if (S_ISLNK(st.st_mode) &&
                (stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode)))
                continue;
            if (!S_ISREG(st.st_mode)) continue;  // a FIFO or a device is never opened
            out.files.insert(path);
            out.identities.insert({st.st_dev, st.st_ino});
            if (readable(full)) out.images.insert(path);
        }
        closedir(d);
    }
    return true;
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

struct Entry {
    std::string path;
    PairStatus side;  // Passed for a pair to compare, else Missing or Extra
};

// A path as a terminal shows it safely: quoted when it holds a control byte.
std::string shown(const std::string& path) {
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return quoted(path);
    return path;
}

struct Outcome {
    PairStatus kind = PairStatus::Passed;
    int status = kPassed;
    std::string text;  // the line, or the JSON object, with its newline
    std::vector<std::string> errors;
};

std::string failures(const std::vector<Verdict>& verdicts) {
    std::string out;
    for (const Verdict& v : verdicts)
        if (!v.passed) out += "; " + verdictText(v);
    return out;
}

std::string lineOf(PairStatus s, const std::string& path, std::size_t width,
                   const std::string& detail) {
    std::string status = statusName(s);
    if (s != PairStatus::Passed)
        std::transform(status.begin(), status.end(), status.begin(),
                       [](char c) { return static_cast<char>(c - 'a' + 'A'); });
    const std::string name = shown(path);
    return cat(status, std::string(10 - status.size(), ' '), name,
               std::string(name.size() < width ? width - name.size() : 0, ' '), "  ",
               detail, "\n");
}

Outcome compareEntry(const Options& o, const Entry& e, std::size_t index,
                     std::size_t width, PixelBudget& budget, ReportEntry* entry) {
    Outcome out;
    auto jsonHead = [&](PairStatus s) {
        return cat("{\"path\": ", jsonString(e.path), ", \"status\": \"", statusName(s),
                   "\"");
    };
    out.kind = e.side;
    if (e.side != PairStatus::Passed) {
        out.status = kFailed;
        out.text = o.json ? jsonHead(e.side) + ", \"passed\": false}\n"
                          : lineOf(e.side, e.path, width, sideNote(e.side));
        if (entry) *entry = sideEntry(e.path, e.side);
        return out;
    }
    Options po = o;
    po.reference = o.reference + "/" + e.path;
    po.test = o.test + "/" + e.path;
    const PairResult r =
        comparePair(po, o.report.empty() ? "" : reportPicturePrefix(o, index), &budget);
    out.status = r.status();
    out.errors = r.writeErrors;
    const PairStatus s = out.kind = r.outcome();
    if (s == PairStatus::Unusable) {
        out.text = o.json ? cat(jsonHead(s), ", \"error\": ", jsonString(r.error),
                                ", \"passed\": false}\n")
                          : lineOf(s, e.path, width, r.error);
    } else if (o.json) {
        const std::string j =
            jsonReport(po, r.reference, r.test, *r.stats, r.scale, r.verdicts, r.passed);
        out.text = cat(jsonHead(s), ", ", j.substr(1), "\n");
    } else {
        out.text = lineOf(s, e.path, width,
                          cat("mean ", r.stats->count ? number(r.stats->mean) : "-",
                              failures(r.verdicts)));
    }
    if (entry) *entry = reportEntry(po, e.path, r, index);
    return out;
}

}  // namespace

Inputs inputKind(const Options& o, std::string& why) {
    const int reference = kindOf(o.reference), test = kindOf(o.test);
    if (reference != 1 && test != 1) return Inputs::Files;
    if (reference == 1 && test == 1) return Inputs::Directories;
    const std::string& dir = reference == 1 ? o.reference : o.test;
    const std::string& other = reference == 1 ? o.test : o.reference;
    why = cat(dir, ": is a directory and ", other,
              (reference == 1 ? test : reference) == 0 ? " does not exist" : " is not",
              " (give two images or two directories)");
    return Inputs::Mixed;
}

int runFolders(const Options& given) {
    Options o = given;
    o.reference = withoutTrailingSlashes(o.reference);
    o.test = withoutTrailingSlashes(o.test);
    std::string why;
    if (!o.heatmap.empty() || !o.sideBySide.empty() || !o.overlay.empty())
        return usageError("diff",
                          "--heatmap, --side-by-side and --overlay take one pair of "
                          "images: with directories, --report DIR writes every pair's "
                          "pictures");
    Tree reference, test;
    if (!walk(o.reference, reference, why) || !walk(o.test, test, why))
        return usageError("diff", why);
    std::set<std::string> paths = reference.images;
    paths.insert(test.images.begin(), test.images.end());
    if (paths.empty())
        return usageError("diff", cat("no images in ", o.reference, " nor in ", o.test));

    std::vector<Entry> entries;
    std::size_t width = 0;
    for (const std::string& p : paths) {
        const bool r = reference.files.count(p) != 0, t = test.files.count(p) != 0;
        entries.push_back({p, r && t ? PairStatus::Passed
                              : r    ? PairStatus::Missing
                                     : PairStatus::Extra});
        width = std::max(width, shown(p).size());
    }
    width = std::min<std::size_t>(width, 48);
    if (!o.report.empty()) {
        if (!prepareReport(o, why)) return usageError("diff", why);
        // An input reached through a link, or the mask, may still be a file
        // of the report.
        for (const std::string& f : reportFiles(o, entries.size())) {
            struct stat st;
            if ((stat(f.c_str(), &st) == 0 &&
                 (reference.identities.count({st.st_dev, st.st_ino}) != 0 ||
                  test.identities.count({st.st_dev, st.st_ino}) != 0)) ||
                (!o.mask.empty() && replaces(f, o.mask)))
                return usageError("diff", overwritesInput(o, f));
        }
    }
    reference = test = Tree{};
    PixelBudget budget(kPixelsInFlight);

    // Each pair's result waits for the pairs before it, then goes out.
    std::vector<Outcome> outcomes(entries.size());
    std::vector<bool> done(entries.size());
    std::vector<ReportEntry> reportEntries(o.report.empty() ? 0 : entries.size());
    std::mutex printing;
    std::atomic<bool> outputLost{false};
    std::size_t next = 0;
    std::size_t counts[5] = {};
    int status = kPassed;
    // The threads shared out among the pairs: with as many pairs as threads,
    // each pair on one, which beats every pair on all of them.
    Pool& pool = Pool::instance(o.threads);
    const std::size_t compared = static_cast<std::size_t>(
        std::count_if(entries.begin(), entries.end(),
                      [](const Entry& e) { return e.side == PairStatus::Passed; }));
    o.threads = static_cast<unsigned>(
        std::max<std::size_t>(1, pool.threads() / std::max<std::size_t>(1, compared)));
    pool.forEach(entries.size(), [&](std::size_t i) {
        // Once standard output is gone, what is left is not compared.
        Outcome out = outputLost
                          ? Outcome{}
                          : compareEntry(o, entries[i], i, width, budget,
                                         o.report.empty() ? nullptr : &reportEntries[i]);
        const std::lock_guard<std::mutex> lock(printing);
        outcomes[i] = std::move(out);
        done[i] = true;
        for (; next < entries.size() && done[next]; ++next) {
            Outcome& n = outcomes[next];
            if (!emit(n.text)) outputLost = true;
            for (const std::string& e : n.errors)
                std::fputs(cat("varnelo diff: ", e, "\n").c_str(), stderr);
            status = std::max(status, n.status);
            ++counts[static_cast<int>(n.kind)];
            n = Outcome{};
        }
    });
    if (outputLost) return kNotWritten;
    const std::size_t pairs = counts[0] + counts[1] + counts[2];
    if (o.json) {
        emit(cat("{\"summary\": {\"pairs\": ", std::to_string(pairs), ", \"passed\": ",
                 std::to_string(counts[0]), ", \"failed\": ", std::to_string(counts[1]),
                 ", \"unusable\": ", std::to_string(counts[2]),
                 ", \"missing\": ", std::to_string(counts[3]),
                 ", \"extra\": ", std::to_string(counts[4]), "}}\n"));
    } else {
        emit(cat("\n", std::to_string(pairs),
                 pairs == 1 ? " pair: " : " pairs: ", std::to_string(counts[0]),
                 " passed, ", std::to_string(counts[1]), " failed, ",
                 std::to_string(counts[2]), " unusable; ", std::to_string(counts[3]),
                 " missing, ", std::to_string(counts[4]), " extra\n"));
    }
    if (!o.report.empty()) {
        HtmlReport html(o);
        for (ReportEntry& e : reportEntries) html.add(std::move(e));
        if (!html.write(why)) {
            std::fputs(cat("varnelo diff: ", why, "\n").c_str(), stderr);
            status = kNotWritten;
        }
    }
    return status;
}

}  // namespace varnelo::diff
