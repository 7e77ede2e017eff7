// SPDX-License-Identifier: MIT
#include "options.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "arguments.hpp"
#include "colour_parse.hpp"
#include "stats.hpp"
#include "text.hpp"
#include "varnelo.h"
#include "varnelo_bulk.h"

namespace varnelo::diff {
namespace {

bool parseNumber(const std::string& text, double& out) {
    if (text.empty() || text[0] == ' ') return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out);
}

bool parseCount(const std::string& text, std::uint64_t& out) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size()) return false;
    out = v;
    return true;
}

bool parseCondition(const std::string& text, bool above, Options& o, std::string& why) {
    const std::string option = above ? "--fail-above" : "--fail-below";
    const std::size_t eq = text.find('=');
    double limit = 0;
    if (eq == std::string::npos || !parseNumber(text.substr(eq + 1), limit)) {
        why = option + ": expected STAT=NUMBER, got '" + text + "'";
        return false;
    }
    const std::string stat = text.substr(0, eq);
    bool known = false;
    for (const std::string& n : Stats::names()) known = known || n == stat;
    if (!known) {
        std::string list;
        for (const std::string& n : Stats::names())
            list += (list.empty() ? "" : ", ") + n;
        why = option + ": unknown statistic '" + stat + "' (one of " + list + ")";
        return false;
    }
    o.conditions.push_back({stat, above, limit});
    return true;
}

bool parseRegion(const std::string& text, Options& o, std::string& why) {
    std::uint64_t v[4];
    std::size_t at = 0;
    bool good = true;
    for (int i = 0; i < 4 && good; ++i) {
        const std::size_t comma = i < 3 ? text.find(',', at) : text.size();
        good = comma != std::string::npos &&
               parseCount(text.substr(at, comma - at), v[i]) && v[i] <= 0xffffffffu;
        at = comma + 1;
    }
    if (!good || v[2] == 0 || v[3] == 0) {
        why =
            "--ignore: expected X,Y,WIDTH,HEIGHT (whole numbers, the sizes above 0), got "
            "'" +
            text + "'";
        return false;
    }
    o.ignore.push_back(
        {static_cast<std::uint32_t>(v[0]), static_cast<std::uint32_t>(v[1]),
         static_cast<std::uint32_t>(v[2]), static_cast<std::uint32_t>(v[3])});
    return true;
}

}  // namespace

const char kDiffHelp[] =
    "usage: varnelo diff REFERENCE TEST [--measure M] [--alternative COLOR]...\n"
    "                    [--threshold X] [--fail-above STAT=X]...\n"
    "                    [--fail-below STAT=X]...\n"
    "                    [--heatmap OUT.png] [--side-by-side OUT.png]\n"
    "                    [--overlay OUT.png] [--heat-scale DARK,BRIGHT]\n"
    "                    [--antialiasing] [--ignore X,Y,W,H]... [--mask MASK]\n"
    "                    [--json] [--no-color] [--threads N] [--max-pixels N]\n"
    "                    [--report DIR]\n"
    "       varnelo diff REFDIR TESTDIR [the same options but --heatmap,\n"
    "                    --side-by-side and --overlay]\n"
    "\n"
    "Compares two images of the same size pixel by pixel: each pixel of REFERENCE\n"
    "is A, the pixel of TEST at the same place is B, and the measure is the\n"
    "library's value for that pair.  Prints the statistics over all pixels.\n"
    "Given two directories, compares every pair of images in them (see below).\n"
    "\n"
    "  --measure M     rgb (default) or line: a distance, 0 to 1, larger is worse;\n"
    "                  score0, score1, score2 or score4: Cmp_FeatLv3CMYK with that\n"
    "                  compare type, a score, smaller is worse\n"
    "  --alternative COLOR\n"
    "                  an alternative standing in for A (#rrggbb, #rgb or r,g,b);\n"
    "                  up to " VARNELO_EXPAND(VARNELO_MAX_ALTERNATIVES) " (--alt: deprecated)\n"
    "  --threshold X   also count the pixels beyond X (a distance above X, a score\n"
    "                  below X): the statistic 'share' is their share of the pixels\n"
    "  --fail-above STAT=X, --fail-below STAT=X\n"
    "                  exit 1 when STAT is above (below) X; STAT is one of mean,\n"
    "                  stddev, min, max, p50, p90, p95, p99, p99.9, share (needs\n"
    "                  --threshold), or a count of pixels: nan (NaN values),\n"
    "                  changed (bytes that differ) or beyond (beyond the\n"
    "                  threshold; needs --threshold).  A statistic without a\n"
    "                  value (every value NaN) fails its condition\n"
    "  --heatmap OUT   a PNG of the measure through the viridis colour map (dark\n"
    "                  close, bright yellow worst; NaN magenta), with a colour bar\n"
    "                  from 0 to the largest distance, or from the largest to the\n"
    "                  smallest score\n"
    "  --side-by-side OUT\n"
    "                  reference, test and heat map in one PNG; images wider than\n"
    "                  1600 pixels are reduced, the heat map to each block's worst\n"
    "                  value\n"
    "  --overlay OUT   the reference faded to light gray, full size, with the\n"
    "                  pixels beyond --threshold (without one: the changed\n"
    "                  pixels) in the heat map's colours\n"
    "                  A picture is written beside OUT under a temporary name and\n"
    "                  renamed into place, so a failed or interrupted run leaves\n"
    "                  the old file or none; a device or FIFO is written as it is,\n"
    "                  and - is standard output (the report then goes to standard\n"
    "                  error).  OUT may not be an input, nor two pictures one file\n"
    "  --heat-scale DARK,BRIGHT\n"
    "                  the values at the two ends of the colour map instead (values\n"
    "                  beyond an end take its colour): 0,0.1 shows small distances\n"
    "                  beside an outlier; 1,0.5 for scores\n"
    "  --antialiasing  leave out the pixels that differ and are anti-aliasing in\n"
    "                  either image (by the anti-aliased pixel and intensity slope\n"
    "                  detector, on brightness; CMYK through the plain conversion)\n"
    "  --ignore X,Y,W,H\n"
    "                  leave out the W x H pixels from X, Y (from 0 at the top left;\n"
    "                  clipped to the image); may be repeated\n"
    "  --mask MASK     an image of the same size: its black pixels are left out,\n"
    "                  every other compared (a transparent pixel, composited over\n"
    "                  white as every input is, is compared)\n"
    "                  A pixel left out is in no statistic; the report counts them\n"
    "                  as ignored (--ignore, --mask) or antialiased, and the\n"
    "                  pictures hatch them\n"
    "  --report DIR    an HTML report in DIR, made if it does not exist (not its\n"
    "                  parents): DIR/index.html with each pair's status,\n"
    "                  statistics and pictures (NNNN-reference.png, -test.png,\n"
    "                  -heat.png and -overlay.png beside it, named by the pair's\n"
    "                  number, reduced as side by side), failing pairs first; it\n"
    "                  opens from the file system and runs no script.  DIR may\n"
    "                  not be or lie in an input directory, nor hold an input\n"
    "                  under a name it writes\n"
    "  --json          one JSON object instead of the table (with directories,\n"
    "                  one a line: see below)\n"
    "  --no-color      accepted, as every command takes it (the report has no\n"
    "                  colour)\n"
    "  --threads N     threads for decoding and comparing (0, the default: one per\n"
    "                  processor); results never depend on it\n"
    "  --max-pixels N  refuse larger images (default 100000000; each pixel needs\n"
    "                  about 4 bytes, plus a band of rows)\n"
    "\n"
    "Inputs: PNG (gray, gray+alpha, RGB, RGBA, palette; 1 to 16 bits; interlaced),\n"
    "TIFF (gray, RGB, CMYK; 8 or 16 bits; contiguous or planar; strips or tiles),\n"
    "JPEG (gray, YCbCr, RGB, CMYK, YCCK; baseline, progressive or arithmetic)\n"
    "and WebP (lossy or lossless, with or without alpha; not animated).  Alpha is\n"
    "composited over white, 16-bit samples are rounded to 8 bits as\n"
    "(v * 255 + 32767) / 65535, embedded ICC profiles are ignored and EXIF\n"
    "orientation is not applied (a note says so).  RGB pixels are converted with\n"
    "the floor (clamp 1).  A CMYK pixel's inks are sample / 255 (a float division;\n"
    "a JPEG with Adobe's marker stores 255 - ink); it has no colour bytes, so a\n"
    "CMYK image takes only score2 and score4.\n"
    "\n"
    "Statistics: count (pixels with a number), nan (pixels whose value is NaN,\n"
    "left out of every other statistic), mean, standard deviation (of the\n"
    "population), min, max, nearest-rank percentiles (the value at rank\n"
    "ceil(p * count / 100) in ascending order), the histogram of 20 bins over\n"
    "0 to 1 (JSON), and the 10 worst pixels (x, y from 0 at the top left).\n"
    "changed counts the pixels whose bytes differ (every pixel when one image is\n"
    "RGB and the other CMYK); bounds is the box around the pixels beyond the\n"
    "threshold, or without one the changed pixels (in JSON always, in the table\n"
    "with --overlay or a condition on changed or beyond).\n"
    "\n"
    "Directories: the files of REFDIR and TESTDIR are paired by their paths\n"
    "relative to each, in every subdirectory.  Only files the tool reads, known\n"
    "by their first bytes, count; hidden files and directories and symlinked\n"
    "directories are skipped.  The pairs are compared in parallel, each with\n"
    "every option given.  One line a pair, in path order (by bytes), as soon as\n"
    "the pairs before it are done: its status (passed, FAILED, UNUSABLE, or\n"
    "MISSING: only in REFDIR, EXTRA: only in TESTDIR), its path, its mean and\n"
    "each failing condition; then a summary.  With --json, one JSON object a\n"
    "line: each pair's object with \"path\" and \"status\" added first (a pair not\n"
    "compared: \"path\", \"status\", \"error\" if unusable, \"passed\": false),\n"
    "then {\"summary\": {\"pairs\", \"passed\", \"failed\", \"unusable\", \"missing\",\n"
    "\"extra\"}}, each a count.\n"
    "\n"
    "Exit status: 0 every condition holds (or none is given), 1 a condition\n"
    "fails, 2 bad command line or unusable input, 3 a picture could not be\n"
    "written (the statistics are still printed).  With directories, the worst\n"
    "over the pairs in the order 0, 1 (a condition fails, a file is missing or\n"
    "extra), 2 (a pair cannot be compared), 3 (a picture or the report could\n"
    "not be written).\n";

bool parseOptions(int argc, char** argv, Options& o, std::string& why) {
    o.measure = &measures()[0];
    Arguments args;
    std::vector<OptionRule> rules = {
        {"--measure", true},          {"--alternative", true, true, "--alt"},
        {"--threshold", true},        {"--fail-above", true, true},
        {"--fail-below", true, true}, {"--heatmap", true},
        {"--side-by-side", true},     {"--heat-scale", true},
        {"--overlay", true},          {"--threads", true},
        {"--max-pixels", true},       {"--report", true},
    };
    // Pixels left out of the comparison.
    rules.insert(rules.end(),
                 {{"--antialiasing", false}, {"--ignore", true, true}, {"--mask", true}});
    if (!splitArguments(argc, argv, rules, args, why)) return false;
    warnOldNames("diff", rules, args);
    o.json = args.common.json;
    o.help = args.common.help;
    if (o.help) return true;
    for (const Option& option : args.options) {
        const std::string& arg = option.name;
        const std::string& value = option.value;
        if (arg == "--measure") {
            o.measure = findMeasure(value);
            if (o.measure == nullptr) {
                why = "unknown measure '" + value + "' (" + measureNames() + ")";
                return false;
            }
        } else if (arg == "--alternative") {
            Rgb colour;
            if (!parseColour(value, colour, why)) {
                why = "--alternative: " + why;
                return false;
            }
            o.alternatives.push_back(VARNELO_PACK(colour.r, colour.g, colour.b));
            o.alternativeText.push_back(value);
        } else if (arg == "--threshold") {
            double t;
            if (!parseNumber(value, t)) {
                why = "--threshold: bad number '" + value + "'";
                return false;
            }
            o.threshold = t;
        } else if (arg == "--fail-above" || arg == "--fail-below") {
            if (!parseCondition(value, arg == "--fail-above", o, why)) return false;
        } else if (arg == "--heatmap") {
            o.heatmap = value;
        } else if (arg == "--side-by-side") {
            o.sideBySide = value;
        } else if (arg == "--report") {
            if (value.empty()) {
                why = "--report: expected a directory";
                return false;
            }
            o.report = value;
        } else if (arg == "--overlay") {
            o.overlay = value;
        } else if (arg == "--heat-scale") {
            const std::size_t comma = value.find(',');
            double dark = 0, bright = 0;
            if (comma == std::string::npos ||
                !parseNumber(value.substr(0, comma), dark) ||
                !parseNumber(value.substr(comma + 1), bright) || dark == bright) {
                why = "--heat-scale: expected two different numbers DARK,BRIGHT, got '" +
                      value + "'";
                return false;
            }
            o.heatScale = std::make_pair(dark, bright);
        } else if (arg == "--threads") {
            std::uint64_t n;
            if (!parseCount(value, n) || n > 1024) {
                why =
                    "--threads: expected a count from 0 (every processor) to 1024, got "
                    "'" +
                    value + "'";
                return false;
            }
            o.threads = static_cast<unsigned>(n);
        } else if (arg == "--antialiasing") {
            o.antialiasing = true;
        } else if (arg == "--ignore") {
            if (!parseRegion(value, o, why)) return false;
        } else if (arg == "--mask") {
            o.mask = value;
        } else if (arg == "--max-pixels") {
            if (!parseCount(value, o.maxPixels) || o.maxPixels == 0) {
                why = "--max-pixels: expected a positive count, got '" + value + "'";
                return false;
            }
        }
    }
    if (!checkPositional(args.positional, {"REFERENCE", "TEST"}, why)) return false;
    o.reference = args.positional[0];
    o.test = args.positional[1];
    if (o.alternatives.size() > VARNELO_MAX_ALTERNATIVES) {
        why = "more than " + std::to_string(VARNELO_MAX_ALTERNATIVES) +
              " alternatives (" + std::to_string(o.alternatives.size()) +
              " --alternative)";
        return false;
    }
    for (const Condition& c : o.conditions)
        if ((c.stat == "share" || c.stat == "beyond") && !o.threshold) {
            why = "the statistic '" + c.stat + "' needs --threshold";
            return false;
        }
    return true;
}

}  // namespace varnelo::diff
