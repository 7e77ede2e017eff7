// SPDX-License-Identifier: MIT
#include "html_report.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/viridis.hpp"
#include "output.hpp"
#include "outputs.hpp"
#include "pictures.hpp"
#include "text.hpp"

namespace varnelo::diff {
namespace {

// Each pair's pictures: the end of the file's name, and the picture's on the
// page.  writeThumbnails (pictures.hpp) writes them; a picture added there
// (an overlay of the changes on the reference) is shown once listed here.
struct Picture {
    const char *file, *label;
};
constexpr Picture kPictures[] = {{"reference", "reference"},
                                 {"test", "test"},
                                 {"heat", "heat map"},
                                 {"overlay", "overlay"}};

// Text from a file name or a message, safe anywhere in the page: markup
// characters as entities, control bytes spelled out.
std::string html(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char hexByte[8];
                    std::snprintf(hexByte, sizeof hexByte, "\\x%02x", c);
                    out += hexByte;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// The path as the system resolves it, for a directory that may not exist
// yet: its parent resolved and its name added.
std::string resolved(const std::string& path) {
    if (char* real = realpath(path.c_str(), nullptr)) {
        std::string out = real;
        std::free(real);
        return out;
    }
    const std::size_t slash = path.rfind('/');
    const std::string parent =
        slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (char* real = realpath(parent.c_str(), nullptr)) {
        std::string out = std::string(real) + "/" + path.substr(slash + 1);
        std::free(real);
        return out;
    }
    return path;
}

bool within(const std::string& path, const std::string& dir) {
    return path == dir ||
           (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
            (dir.back() == '/' || path[dir.size()] == '/'));
}

// Lower ranks first: what needs looking at heads the page.
int rank(PairStatus s) {
    switch (s) {
        case PairStatus::Unusable:
            return 0;
        case PairStatus::Failed:
            return 1;
        case PairStatus::Missing:
            return 2;
        case PairStatus::Extra:
            return 3;
        case PairStatus::Passed:
            return 4;
    }
    return 5;
}

std::string rgb(const std::uint8_t* c) {
    return cat("rgb(", std::to_string(c[0]), ",", std::to_string(c[1]), ",",
               std::to_string(c[2]), ")");
}

// The colour map as a CSS gradient, dark to bright.
std::string gradient() {
    std::string g = "linear-gradient(to right";
    for (int i = 0; i <= 8; ++i) g += ", " + rgb(image::kViridis[std::min(255, i * 32)]);
    return g + ")";
}

const char kStyle[] = R"(
:root { color-scheme: light; --ink: #1f2328; --muted: #59636e; --line: #d1d9e0;
  --passed: #1a7f37; --failed: #cf222e; --unusable: #9a6700; --side: #8250df; }
* { box-sizing: border-box; }
body { margin: 0; font: 15px/1.45 system-ui, -apple-system, "Segoe UI", sans-serif;
  color: var(--ink); background: #f6f8fa; }
header, main, nav { max-width: 1200px; margin: 0 auto; padding: 0 16px; }
header { padding-top: 20px; }
h1 { font-size: 22px; margin: 0 0 6px; }
code { font: 13px/1.4 ui-monospace, "SFMono-Regular", Menlo, Consolas, monospace;
  overflow-wrap: anywhere; }
.inputs { margin: 0; color: var(--muted); }
.inputs code { color: var(--ink); }
.counts { display: flex; flex-wrap: wrap; gap: 6px 16px; list-style: none; padding: 0;
  margin: 12px 0; font-weight: 600; }
.counts .failed { color: var(--failed); }
.counts .unusable { color: var(--unusable); }
.counts .missing, .counts .extra { color: var(--side); }
.counts .passed { color: var(--passed); }
.counts .n0 { color: var(--muted); font-weight: 400; }
.show { position: absolute; opacity: 0; pointer-events: none; }
nav { display: flex; gap: 8px; margin-bottom: 12px; }
nav label { border: 1px solid var(--line); border-radius: 16px; padding: 3px 12px;
  background: #fff; cursor: pointer; }
#show-all:checked ~ nav [for=show-all], #show-failing:checked ~ nav [for=show-failing] {
  background: var(--ink); color: #fff; border-color: var(--ink); }
.show:focus-visible ~ nav label { outline: 2px solid #0969da33; }
#show-failing:checked ~ main .passed { display: none; }
article { background: #fff; border: 1px solid var(--line); border-left-width: 5px;
  border-radius: 8px; padding: 12px 16px; margin: 0 0 14px; }
article.passed { border-left-color: var(--passed); }
article.failed { border-left-color: var(--failed); }
article.unusable { border-left-color: var(--unusable); }
article.missing, article.extra { border-left-color: var(--side); }
h2 { font-size: 15px; margin: 0; display: flex; gap: 10px; align-items: baseline; }
.status { font-size: 12px; font-weight: 700; letter-spacing: .04em; text-transform: uppercase;
  white-space: nowrap; }
.passed .status { color: var(--passed); }
.failed .status { color: var(--failed); }
.unusable .status { color: var(--unusable); }
.missing .status, .extra .status { color: var(--side); }
.note { color: var(--muted); margin: 6px 0 0; overflow-wrap: anywhere; }
.stats { display: flex; flex-wrap: wrap; gap: 4px 18px; margin: 8px 0 0; }
.stats div { display: flex; gap: 6px; }
.stats dt { color: var(--muted); }
.stats dd { margin: 0; font-variant-numeric: tabular-nums; }
.conditions { list-style: none; padding: 0; margin: 8px 0 0; }
.conditions li::before { content: "\2713  "; color: var(--passed); }
.conditions li.fails { color: var(--failed); font-weight: 600; }
.conditions li.fails::before { content: "\2717  "; color: var(--failed); }
.pictures { display: grid; grid-template-columns: repeat(4, minmax(0, 260px)); gap: 12px;
  margin-top: 10px; }
figure { margin: 0; }
figure a { display: block; background: #eaeef2; border-radius: 4px; }
figure img { display: block; width: 100%; height: auto; max-height: 320px;
  object-fit: contain; }
figcaption { font-size: 13px; color: var(--muted); margin-top: 3px; }
.legend { display: flex; align-items: center; gap: 6px; font-variant-numeric: tabular-nums; }
.legend i { flex: 1; height: 8px; border-radius: 4px; min-width: 24px; max-width: 140px; }
.small img { image-rendering: pixelated; }
.zoom { display: none; position: fixed; inset: 0; z-index: 1; background: #101418e6;
  align-items: center; justify-content: center; padding: 16px; }
.zoom:target { display: flex; }
.zoom { flex-direction: column; gap: 8px; color: #fff; text-decoration: none; }
.zoom img { width: 100%; min-height: 0; flex: 1; object-fit: contain; }
.zoom span { font-size: 14px; overflow-wrap: anywhere; text-align: center; }
@media (max-width: 600px) {
  header, main, nav { padding: 0 10px; }
  article { padding: 10px; }
  h2 { flex-direction: column; gap: 2px; }
  .pictures { grid-template-columns: repeat(2, minmax(0, 1fr)); gap: 6px; }
  figcaption { font-size: 12px; }
}
)";

}  // namespace

bool prepareReport(const Options& o, std::string& why) {
    const std::string dir = resolved(o.report);
    struct stat st;
    const bool exists = stat(o.report.c_str(), &st) == 0;
    if (exists && !S_ISDIR(st.st_mode)) {
        why = cat("--report ", o.report, " is not a directory");
        return false;
    }
    for (const std::string* input : {&o.reference, &o.test}) {
        struct stat in;
        if (stat(input->c_str(), &in) != 0 || !S_ISDIR(in.st_mode)) continue;
        if (within(dir, resolved(*input))) {
            why = cat("--report ", o.report, " lies in the input directory ", *input,
                      ": the report never writes among its inputs");
            return false;
        }
    }
    // One pair: none of the report's files may be an input, the mask too.
    for (const std::string& f : reportFiles(o, 1))
        for (const std::string* input : {&o.reference, &o.test, &o.mask})
            if (!input->empty() && replaces(f, *input)) {
                why = overwritesInput(o, f);
                return false;
            }
    if (!exists && mkdir(o.report.c_str(), 0777) != 0) {
        why = cat("cannot create the directory ", o.report, ": ", std::strerror(errno));
        return false;
    }
    return true;
}

std::string overwritesInput(const Options& o, const std::string& file) {
    return cat("--report ", o.report, " would write ", file,
               ", which is an input: an input is never overwritten");
}

std::vector<std::string> reportFiles(const Options& o, std::size_t entries) {
    std::vector<std::string> files = {o.report + "/index.html"};
    for (std::size_t i = 0; i < entries; ++i)
        for (const Picture& p : kPictures)
            files.push_back(cat(reportPicturePrefix(o, i), p.file, ".png"));
    return files;
}

std::string reportPicturePrefix(const Options& o, std::size_t index) {
    char number[24];
    std::snprintf(number, sizeof number, "%04zu-", index + 1);
    return o.report + "/" + number;
}

ReportEntry reportEntry(const Options& o, const std::string& path, const PairResult& r,
                        std::size_t index) {
    ReportEntry e;
    e.path = path;
    e.status = r.outcome();
    e.error = r.error;
    if (e.status == PairStatus::Unusable) return e;
    e.size = cat(std::to_string(r.reference.width), " x ",
                 std::to_string(r.reference.height), ", ", r.reference.format);
    if (r.test.format != r.reference.format) e.size += " and " + r.test.format;
    const Stats& s = *r.stats;
    e.stats.push_back({"pixels", std::to_string(s.pixels)});
    for (const std::string& name : Stats::names()) {
        if (name == "share" && !s.threshold) continue;
        double value = 0;
        bool defined = false;
        s.lookup(name, value, defined);
        e.stats.push_back({name, !defined        ? "-"
                                 : name == "nan" ? std::to_string(s.nan)
                                                 : number(value)});
    }
    for (const Verdict& v : r.verdicts)
        e.conditions.push_back({verdictText(v), v.passed});
    e.scale = r.scale;
    // The pictures stand only when every one of them was written.
    if (r.writeErrors.empty()) {
        const std::string prefix = reportPicturePrefix(o, index);
        e.pictures = prefix.substr(o.report.size() + 1);
    } else {
        e.error = r.writeErrors.front();
    }
    e.small = std::max(r.reference.width, r.reference.height) < 400;
    return e;
}

ReportEntry sideEntry(const std::string& path, PairStatus side) {
    ReportEntry e;
    e.path = path;
    e.status = side;
    e.error = sideNote(side);
    return e;
}

bool HtmlReport::write(std::string& why) const {
    std::vector<const ReportEntry*> order;
    for (const ReportEntry& e : entries_) order.push_back(&e);
    std::stable_sort(order.begin(), order.end(),
                     [](const ReportEntry* a, const ReportEntry* b) {
                         return rank(a->status) < rank(b->status);
                     });
    std::size_t counts[5] = {};
    for (const ReportEntry& e : entries_) ++counts[static_cast<int>(e.status)];
    const std::size_t failing = entries_.size() - counts[0];

    std::string h =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "img-src 'self' file:; style-src 'unsafe-inline'\">\n<title>varnelo diff: " +
        html(o_.reference) + " and " + html(o_.test) + "</title>\n<style>" + kStyle +
        "</style>\n</head>\n<body>\n<header>\n<h1>varnelo diff</h1>\n"
        "<p class=\"inputs\">reference <code>" +
        html(o_.reference) + "</code>, test <code>" + html(o_.test) +
        "</code>; measure " + o_.measure->name;
    if (o_.threshold) h += ", threshold " + number(*o_.threshold);
    h += "</p>\n<ul class=\"counts\">";
    for (int s = 0; s < 5; ++s)
        h += cat("<li class=\"", statusName(static_cast<PairStatus>(s)),
                 counts[s] ? "" : " n0", "\">", std::to_string(counts[s]), " ",
                 statusName(static_cast<PairStatus>(s)), "</li>");
    h += "</ul>\n</header>\n"
         "<input type=\"radio\" name=\"show\" id=\"show-all\" class=\"show\" checked>\n"
         "<input type=\"radio\" name=\"show\" id=\"show-failing\" class=\"show\">\n"
         "<nav><label for=\"show-all\">all " +
         std::to_string(entries_.size()) +
         "</label><label for=\"show-failing\">not passed " + std::to_string(failing) +
         "</label></nav>\n<main>\n";
    std::string zooms;
    const std::string legendGradient = gradient();
    for (std::size_t i = 0; i < order.size(); ++i) {
        const ReportEntry& e = *order[i];
        const std::string id = cat("p", std::to_string(i + 1));
        const char* status = statusName(e.status);
        h += cat("<article class=\"", status, e.small ? " small" : "", "\" id=\"", id,
                 "\">\n<h2><span class=\"status\">", status, "</span><code>",
                 html(e.path), "</code></h2>\n");
        if (!e.error.empty()) h += "<p class=\"note\">" + html(e.error) + "</p>\n";
        if (!e.size.empty()) h += "<p class=\"note\">" + html(e.size) + "</p>\n";
        if (!e.stats.empty()) {
            h += "<dl class=\"stats\">";
            for (const auto& [name, value] : e.stats)
                h += "<div><dt>" + name + "</dt><dd>" + value + "</dd></div>";
            h += "</dl>\n";
        }
        if (!e.conditions.empty()) {
            h += "<ul class=\"conditions\">";
            for (const auto& [text, passed] : e.conditions)
                h += cat("<li", passed ? "" : " class=\"fails\"", ">", html(text),
                         "</li>");
            h += "</ul>\n";
        }
        if (!e.pictures.empty()) {
            h += "<div class=\"pictures\">";
            for (const Picture& p : kPictures) {
                const std::string src = cat(e.pictures, p.file, ".png"), zoom = "z" + src;
                std::string caption = p.label;
                if (&p == &kPictures[2])
                    caption += cat("<span class=\"legend\">", number(e.scale.dark),
                                   " <i style=\"background:", legendGradient, "\"></i> ",
                                   number(e.scale.bright), "</span>");
                h += cat("<figure><a href=\"#", zoom, "\"><img src=\"", src, "\" alt=\"",
                         p.label, "\" loading=\"lazy\"></a><figcaption>", caption,
                         "</figcaption></figure>");
                zooms += cat("<a class=\"zoom", e.small ? " small" : "", "\" id=\"", zoom,
                             "\" href=\"#", id, "\"><img src=\"", src, "\" alt=\"",
                             p.label, " (enlarged)\" loading=\"lazy\"><span>", p.label,
                             ": ", html(e.path), "</span></a>\n");
            }
            h += "</div>\n";
        }
        h += "</article>\n";
    }
    h += "</main>\n" + zooms + "</body>\n</html>\n";

    const std::string target = o_.report + "/index.html";
    std::string temp = o_.report + "/.index.html.XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        why = cat("cannot write ", target, ": ", std::strerror(errno));
        return false;
    }
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    std::size_t written = 0;
    while (written < h.size()) {
        const ssize_t n = ::write(fd, h.data() + written, h.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    const int error = written == h.size() ? 0 : errno != 0 ? errno : EIO;
    const bool ok =
        close(fd) == 0 && error == 0 && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        why =
            cat("cannot write ", target, ": ", std::strerror(error != 0 ? error : errno));
        unlink(temp.c_str());
    }
    return ok;
}

}  // namespace varnelo::diff
