// SPDX-License-Identifier: MIT
// --report DIR: a self-contained HTML page, DIR/index.html, with each pair's
// status, statistics and pictures (PNG files beside it, named by the pair's
// number alone, never by an input's name).  It needs no server and no
// network: it opens from the file system, and runs no script.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "image/heatmap.hpp"
#include "options.hpp"
#include "pair.hpp"

namespace varnelo::diff {

struct ReportEntry {
    std::string path;  // relative to the directories, or the test file of one pair
    PairStatus status = PairStatus::Passed;
    std::string error;  // why the pair could not be compared
    std::string size;   // and the formats
    std::vector<std::pair<std::string, std::string>> stats;  // name, value
    std::vector<std::pair<std::string, bool>> conditions;    // text, passed
    std::string pictures;  // the prefix of its pictures' names in DIR; empty: none
    bool small = false;    // pictures shown enlarged: drawn as blocks, not blurred
    image::HeatScale scale;
};

// Checks that DIR can take the report without touching an input, and
// creates it (not its parents) when it does not exist; false with `why` set.
bool prepareReport(const Options& o, std::string& why);

// Every file a report of `entries` entries writes, and the message refusing
// one that is an input.
std::vector<std::string> reportFiles(const Options& o, std::size_t entries);
std::string overwritesInput(const Options& o, const std::string& file);

// Where the pictures of entry `index` go: DIR/NNNN- (pictures.hpp adds the rest).
std::string reportPicturePrefix(const Options& o, std::size_t index);

// `o` is the pair's own: o.reference and o.test are its files.
ReportEntry reportEntry(const Options& o, const std::string& path, const PairResult& r,
                        std::size_t index);
ReportEntry sideEntry(const std::string& path, PairStatus side);

class HtmlReport {
public:
    explicit HtmlReport(const Options& o) : o_(o) {}
    void add(ReportEntry e) { entries_.push_back(std::move(e)); }
    // Writes DIR/index.html under a temporary name and renames it into place.
    bool write(std::string& why) const;

private:
    const Options& o_;
    std::vector<ReportEntry> entries_;
};

}  // namespace varnelo::diff
