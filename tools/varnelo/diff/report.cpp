// SPDX-License-Identifier: MIT
#include "report.hpp"

#include <algorithm>
#include <cmath>

#include "output.hpp"
#include "text.hpp"

namespace varnelo::diff {
namespace {

std::string pixelText(const std::array<std::uint8_t, 4>& p, image::Model model) {
    if (model == image::Model::Cmyk)
        return cat("cmyk ", std::to_string(p[0]), ",", std::to_string(p[1]), ",",
                   std::to_string(p[2]), ",", std::to_string(p[3]));
    return hex(Rgb{p[0], p[1], p[2]});
}

// The table shows where the images differ when the run asks about it, so
// that other runs print what they always did.
bool showsChanges(const Options& o) {
    bool asked = !o.overlay.empty();
    for (const Condition& c : o.conditions)
        asked = asked || c.stat == "changed" || c.stat == "beyond";
    return asked;
}

std::string boundsText(const Stats& s) {
    const std::optional<Box> b = s.changes.bounds();
    const std::string of = s.threshold ? "beyond the threshold" : "changed";
    if (!b) return "none (no pixel " + of + ")";
    auto range = [](std::uint32_t from, std::uint32_t size) {
        return std::to_string(from) + ".." + std::to_string(from + size - 1);
    };
    return cat("x ", range(b->x, b->width), ", y ", range(b->y, b->height), " (",
               std::to_string(b->width), " x ", std::to_string(b->height),
               ", the pixels ", of, ")");
}

std::string boundsJson(const Stats& s) {
    const std::optional<Box> b = s.changes.bounds();
    if (!b) return "null";
    return "{\"x\": " + std::to_string(b->x) + ", \"y\": " + std::to_string(b->y) +
           ", \"width\": " + std::to_string(b->width) +
           ", \"height\": " + std::to_string(b->height) + "}";
}

std::string imageJson(const std::string& path, const image::Header& h) {
    std::string s =
        "{\"file\": " + jsonString(path) + ", \"format\": " + jsonString(h.format) +
        ", \"model\": " + (h.model == image::Model::Cmyk ? "\"cmyk\"" : "\"rgb\"") +
        ", \"width\": " + std::to_string(h.width) +
        ", \"height\": " + std::to_string(h.height) + ", \"notes\": [";
    for (std::size_t i = 0; i < h.notes.size(); ++i)
        s += (i ? ", " : "") + jsonString(h.notes[i]);
    return s + "]}";
}

}  // namespace

std::string jsonReport(const Options& o, const image::Header& rh, const image::Header& th,
                       const Stats& s, const image::HeatScale& scale,
                       const std::vector<Verdict>& verdicts, bool passed) {
    const MeasureInfo& m = *o.measure;
    const bool any = s.count != 0;
    auto stat = [&](double v) { return any ? jsonNumber(v) : std::string("null"); };
    std::string j = "{\"reference\": " + imageJson(o.reference, rh) +
                    ", \"test\": " + imageJson(o.test, th) +
                    ", \"measure\": " + jsonString(m.name) +
                    ", \"function\": " + jsonString(libraryFunction(m)) +
                    ", \"kind\": " + (!m.largerIsBetter ? "\"distance\"" : "\"score\"") +
                    ", \"worse\": " + (!m.largerIsBetter ? "\"larger\"" : "\"smaller\"") +
                    ", \"alternatives\": [";
    for (std::size_t i = 0; i < o.alternatives.size(); ++i) {
        const std::uint32_t c = o.alternatives[i];
        j += cat(i ? ", " : "",
                 jsonString(hex(Rgb{c >> 24, (c >> 16) & 255, (c >> 8) & 255})));
    }
    j += "], \"pixels\": " + std::to_string(s.pixels) +
         ", \"count\": " + std::to_string(s.count) +
         ", \"nan\": " + std::to_string(s.nan) +
         ", \"ignored\": " + std::to_string(s.ignored) +
         ", \"antialiased\": " + std::to_string(s.antialiased) +
         ", \"mean\": " + stat(s.mean) + ", \"stddev\": " + stat(s.stddev) +
         ", \"min\": " + stat(s.min) + ", \"max\": " + stat(s.max) +
         ", \"percentiles\": {";
    for (std::size_t i = 0; i < s.percentiles.size(); ++i)
        j += std::string(i ? ", " : "") + jsonString(s.percentiles[i].name + 1) + ": " +
             stat(s.percentiles[i].value);
    j += "}, \"threshold\": " + (s.threshold ? jsonNumber(*s.threshold) : "null") +
         ", \"beyond\": " + (s.threshold ? std::to_string(s.beyond) : "null") +
         ", \"share\": " + (s.threshold && any ? jsonNumber(s.share()) : "null") +
         ", \"changed\": " + std::to_string(s.changes.changed()) +
         ", \"bounds\": " + boundsJson(s) +
         ", \"histogram\": {\"low\": 0, \"high\": 1, \"bins\": [";
    for (int i = 0; i < Stats::kBins; ++i)
        j += std::string(i ? ", " : "") +
             std::to_string(s.bins[static_cast<std::size_t>(i)]);
    j += "], \"below\": " + std::to_string(s.below) +
         ", \"above\": " + std::to_string(s.above) + "}, \"worst\": [";
    for (std::size_t i = 0; i < s.worst.size(); ++i) {
        const WorstPixel& w = s.worst[i];
        j += std::string(i ? ", " : "") + "{\"x\": " + std::to_string(w.x) +
             ", \"y\": " + std::to_string(w.y) + ", \"value\": " + jsonNumber(w.value) +
             ", \"reference\": " + jsonString(pixelText(w.reference, rh.model)) +
             ", \"test\": " + jsonString(pixelText(w.test, th.model)) + "}";
    }
    j += "], \"heatmapScale\": {\"dark\": " + jsonNumber(scale.dark) +
         ", \"bright\": " + jsonNumber(scale.bright) + "}, \"conditions\": [";
    for (std::size_t i = 0; i < verdicts.size(); ++i) {
        const Verdict& v = verdicts[i];
        j += std::string(i ? ", " : "") + "{\"stat\": " + jsonString(v.condition->stat) +
             ", \"fails\": " + (v.condition->above ? "\"above\"" : "\"below\"") +
             ", \"limit\": " + jsonNumber(v.condition->limit) +
             ", \"value\": " + (v.defined ? jsonNumber(v.value) : "null") +
             ", \"passed\": " + (v.passed ? "true" : "false") + "}";
    }
    j += std::string("], \"passed\": ") + (passed ? "true" : "false") + "}";
    return j;
}

namespace {

void printTable(const Options& o, const image::Header& rh, const image::Header& th,
                const Stats& s, const image::HeatScale& scale,
                const std::vector<Verdict>& verdicts, bool passed) {
    const MeasureInfo& m = *o.measure;
    std::vector<std::pair<std::string, std::string>> rows;
    auto size = [](const image::Header& h) {
        return h.format + ", " + std::to_string(h.width) + " x " +
               std::to_string(h.height);
    };
    rows.push_back({"reference", o.reference + "  (" + size(rh) + ")"});
    rows.push_back({"test", o.test + "  (" + size(th) + ")"});
    for (const std::string& n : rh.notes)
        rows.push_back({"note", o.reference + ": " + n});
    for (const std::string& n : th.notes) rows.push_back({"note", o.test + ": " + n});
    rows.push_back({"measure", std::string(m.name) + " (" + libraryFunction(m) + "), a " +
                                   (!m.largerIsBetter ? "distance: larger is worse"
                                                      : "score: smaller is worse")});
    for (const std::string& a : o.alternativeText) rows.push_back({"alternative", a});
    rows.push_back({"pixels", std::to_string(s.pixels)});
    rows.push_back({"count", std::to_string(s.count)});
    rows.push_back({"nan", std::to_string(s.nan)});
    if (!o.ignore.empty() || !o.mask.empty())
        rows.push_back(
            {"ignored", std::to_string(s.ignored) + " (left out: --ignore, --mask)"});
    if (o.antialiasing)
        rows.push_back({"antialiased", std::to_string(s.antialiased) + " (left out)"});
    if (showsChanges(o)) rows.push_back({"changed", std::to_string(s.changes.changed())});
    const bool any = s.count != 0;
    auto stat = [&](double v) { return any ? number(v) : std::string("-"); };
    rows.push_back({"mean", stat(s.mean)});
    rows.push_back({"stddev", stat(s.stddev)});
    rows.push_back({"min", stat(s.min)});
    rows.push_back({"max", stat(s.max)});
    for (const Percentile& p : s.percentiles) rows.push_back({p.name, stat(p.value)});
    if (s.threshold) {
        rows.push_back(
            {"threshold",
             number(*s.threshold) + (!m.largerIsBetter ? " (counting values above)"
                                                       : " (counting values below)")});
        rows.push_back({"beyond", std::to_string(s.beyond)});
        rows.push_back({"share", stat(s.share())});
    }
    if (showsChanges(o)) rows.push_back({"bounds", boundsText(s)});
    if (!o.heatmap.empty() || !o.sideBySide.empty() || !o.overlay.empty())
        rows.push_back({"heat map", "dark " + number(scale.dark) + " to bright " +
                                        number(scale.bright)});
    for (const Verdict& v : verdicts)
        rows.push_back(
            {"condition", verdictText(v) + (v.passed ? ": passed" : ": FAILED")});
    rows.push_back({"result", passed ? "passed" : "FAILED"});

    Table table(false);
    for (auto& r : rows) table.row(std::move(r.first), std::move(r.second));
    table.print();
    if (s.worst.empty()) return;
    std::string text =
        cat("\nworst pixels (", !m.largerIsBetter ? "largest distance" : "smallest score",
            " first)\n");
    std::vector<std::array<std::string, 5>> cells = {
        {"x", "y", "value", "reference", "test"}};
    for (const WorstPixel& w : s.worst)
        cells.push_back({std::to_string(w.x), std::to_string(w.y), number(w.value),
                         pixelText(w.reference, rh.model), pixelText(w.test, th.model)});
    std::array<std::size_t, 5> widths{};
    for (const auto& c : cells)
        for (std::size_t i = 0; i < 5; ++i) widths[i] = std::max(widths[i], c[i].size());
    // x and y aligned to the right, the rest to the left.
    auto cell = [&](const std::string& value, std::size_t i, bool right) {
        const std::string fill(widths[i] - value.size(), ' ');
        return right ? fill + value : value + fill;
    };
    for (const auto& c : cells)
        text += cat("  ", cell(c[0], 0, true), "  ", cell(c[1], 1, true), "  ",
                    cell(c[2], 2, false), "  ", cell(c[3], 3, false), "  ", c[4], "\n");
    emit(text);
}

}  // namespace

std::vector<Verdict> judge(const Options& o, const Stats& s) {
    std::vector<Verdict> out;
    for (const Condition& c : o.conditions) {
        double v = 0;
        bool defined = false;
        s.lookup(c.stat, v, defined);
        const bool passed = defined && (c.above ? !(v > c.limit) : !(v < c.limit));
        out.push_back({&c, v, defined, passed});
    }
    return out;
}

std::string verdictText(const Verdict& v) {
    return cat(v.condition->stat, " = ", v.defined ? number(v.value) : "-", ", fails ",
               v.condition->above ? "above " : "below ", number(v.condition->limit));
}

void report(const Options& o, const image::Header& reference, const image::Header& test,
            const Stats& stats, const image::HeatScale& scale,
            const std::vector<Verdict>& verdicts, bool passed) {
    if (o.json)
        emit(jsonReport(o, reference, test, stats, scale, verdicts, passed) + "\n");
    else
        printTable(o, reference, test, stats, scale, verdicts, passed);
}

}  // namespace varnelo::diff
