// SPDX-License-Identifier: MIT
// varnelo remap: every pixel of an image replaced by its nearest palette
// colour, written as an RGB PNG, with the count of pixels each colour took.
// The image is read band by band, decoded ahead on a thread of its own, and
// each band searched and written before the next: memory follows the band.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "diff/outputs.hpp"
#include "diff/prefetch.hpp"
#include "image/image.hpp"
#include "image/png_writer.hpp"
#include "output.hpp"
#include "palette_search.hpp"
#include "status.hpp"
#include "text.hpp"

namespace varnelo {

namespace {

const char kRemapHelp[] =
    "usage: varnelo remap IMAGE --palette FILE OUT.png [--measure M]\n"
    "                     [--alternative COLOR]... [--threads N] [--max-pixels N]\n"
    "                     [--json]\n"
    "\n"
    "Replaces every pixel of IMAGE (in the role of A) by the palette colour (in\n"
    "the role of B) nearest to it by the measure: the smallest distance or the\n"
    "largest score, equal values to the lower palette index.  Writes an 8-bit RGB\n"
    "PNG and prints how many pixels each palette colour took, most first.\n"
    "\n"
    "  --palette FILE  the palette, as varnelo nearest reads it\n"
    "  --measure M     rgb (default), line, score0, score1, score2 or score4\n"
    "  --alternative COLOR\n"
    "                  an alternative standing in for every pixel; up to 30\n"
    "  --threads N     threads for decoding and searching (0, the default: one\n"
    "                  per processor); the picture never depends on it\n"
    "  --max-pixels N  refuse larger images (default 100000000)\n"
    "  --json          the summary as one JSON object\n"
    "\n"
    "IMAGE is read as varnelo diff reads it (PNG, TIFF, JPEG or WebP; alpha over\n"
    "white; a CMYK image takes only score2 and score4).  OUT.png is written\n"
    "beside itself under a temporary name and renamed into place, so a failed or\n"
    "interrupted run leaves the old file or none; - is standard output (the\n"
    "summary then goes to standard error).  OUT.png may be neither IMAGE nor the\n"
    "palette.\n"
    "Status 2: a command line, image or palette that cannot be used; 3: the\n"
    "picture could not be written.\n";

struct Remap {
    PaletteSearch s;
    std::string image, out;
    std::uint64_t maxPixels = 100000000;
    bool json = false, swatches = false;
};

int unusable(const std::string& why) { return usageError("remap", why); }

// CMYK pixels as records, inks = sample / 255, as varnelo diff reads them.
void inkRecords(const std::uint8_t* pixels, std::size_t n, ColorFeature* out) {
    std::memset(out, 0, n * sizeof(ColorFeature));
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* s = pixels + i * 4;
        out[i].c = static_cast<float>(s[0]) / 255.0f;
        out[i].m = static_cast<float>(s[1]) / 255.0f;
        out[i].y = static_cast<float>(s[2]) / 255.0f;
        out[i].k = static_cast<float>(s[3]) / 255.0f;
    }
}

// The nearest palette index of each of n pixels.
class Mapper {
public:
    Mapper(const PaletteSearch& s, image::Model model) : s_(s), model_(model) {
        if (model_ != image::Model::Cmyk) return;
        palette_.resize(s.palette.size());
        status_ = varnelo_convert(s.palette.rgb(), 3, s.palette.size(), 1,
                                  palette_.data(), s.threads);
    }

    int map(const std::uint8_t* pixels, std::size_t n, std::size_t* indices) {
        values_.resize(n);
        const MeasureInfo& m = *s_.measure;
        if (status_ != VARNELO_OK) return status_;
        if (model_ == image::Model::Rgb)
            return varnelo_nearest_rgb(m.measure, m.compareType, pixels, 3, n,
                                       s_.palette.rgb(), 3, s_.palette.size(), 1,
                                       s_.alts(), 1, indices, values_.data(), s_.threads);
        records_.resize(n);
        inkRecords(pixels, n, records_.data());
        return varnelo_nearest_records(m.measure, m.compareType, records_.data(),
                                       sizeof(ColorFeature), n, palette_.data(),
                                       sizeof(ColorFeature), palette_.size(), s_.alts(),
                                       1, indices, values_.data(), s_.threads);
    }

private:
    const PaletteSearch& s_;
    image::Model model_;
    int status_ = VARNELO_OK;
    std::vector<ColorFeature> palette_, records_;
    std::vector<float> values_;
};

// Reads, maps and writes every band; false with `why` set on a failure
// (`written` false when it was the picture's).
bool remapImage(const Remap& r, image::Reader& reader, std::vector<std::uint64_t>& counts,
                bool& written, std::string& why) {
    const image::Header& h = reader.header();
    image::PngWriter writer;
    written = writer.open(r.out, h.width, h.height);
    if (!written) {
        why = cat("cannot write ", r.out, ": ", writer.error());
        return false;
    }
    const std::uint32_t bandRows =
        std::min(h.height, std::max<std::uint32_t>(1, (1u << 20) / h.width));
    diff::Prefetcher bands(reader, bandRows, r.s.threads != 1);
    Mapper mapper(r.s, h.model);
    std::vector<std::size_t> indices;
    std::vector<std::uint8_t> row(std::size_t{h.width} * 3);
    const std::uint8_t* colours = r.s.palette.rgb();
    for (std::uint32_t y = 0, band = 0; y < h.height; y += bandRows, ++band) {
        const std::uint8_t* pixels = bands.get(band);
        if (pixels == nullptr) {
            why = cat(r.image, ": ", reader.error());
            return false;
        }
        const std::uint32_t rows = std::min(bandRows, h.height - y);
        const std::size_t n = std::size_t{rows} * h.width;
        indices.resize(n);
        const int status = mapper.map(pixels, n, indices.data());
        if (status != VARNELO_OK) {
            why = cat("the search failed: ", varnelo_status_message(status));
            return false;
        }
        for (std::uint32_t k = 0; k < rows; ++k) {
            for (std::uint32_t x = 0; x < h.width; ++x) {
                const std::size_t i = indices[std::size_t{k} * h.width + x];
                ++counts[i];
                std::memcpy(&row[std::size_t{x} * 3], colours + i * 3, 3);
            }
            if (!writer.writeRow(row.data())) {
                written = false;
                why = cat("cannot write ", r.out, ": ", writer.error());
                return false;
            }
        }
    }
    written = writer.finish();
    if (!written) why = cat("cannot write ", r.out, ": ", writer.error());
    return written;
}

void summary(const Remap& r, const image::Header& h,
             const std::vector<std::uint64_t>& counts) {
    const Palette& p = r.s.palette;
    std::vector<std::size_t> used;
    for (std::size_t i = 0; i < counts.size(); ++i)
        if (counts[i] != 0) used.push_back(i);
    std::stable_sort(used.begin(), used.end(),
                     [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });
    const double pixels = static_cast<double>(std::uint64_t{h.width} * h.height);
    const std::size_t unused = p.size() - used.size();
    if (r.json) {
        std::string s =
            cat("{\"image\": ", jsonString(r.image),
                ", \"palette\": ", jsonString(r.s.palettePath),
                ", \"output\": ", jsonString(r.out),
                ", \"measure\": ", jsonString(r.s.measure->name),
                ", \"width\": ", std::to_string(h.width),
                ", \"height\": ", std::to_string(h.height), ", \"colors\": [");
        for (std::size_t j = 0; j < used.size(); ++j) {
            const std::size_t i = used[j];
            s += cat(j ? ", " : "", "{\"index\": ", std::to_string(i),
                     ", \"name\": ", jsonName(p.name(i)),
                     ", \"color\": ", jsonString(hex(p.colour(i))),
                     ", \"pixels\": ", std::to_string(counts[i]), "}");
        }
        emit(s + cat("], \"unused\": ", std::to_string(unused), "}\n"));
        return;
    }
    Table t(false);
    t.row("image", cat(r.image, " (", std::to_string(h.width), " x ",
                       std::to_string(h.height), ", ", h.format, ")"));
    for (const std::string& note : h.notes) t.row("note", note);
    t.row("palette", cat(inputName(r.s.palettePath), " (", std::to_string(p.size()),
                         p.size() == 1 ? " colour)" : " colours)"));
    t.row("measure", r.s.measure->name);
    t.row("output", r.out);
    t.print();
    Columns c(r.swatches);
    c.row({"pixels", "share", "index", "colour", "name"});
    for (std::size_t i : used) {
        const Rgb colour = p.colour(i);
        c.row({std::to_string(counts[i]),
               cat(fixed(100.0 * static_cast<double>(counts[i]) / pixels, 2), "%"),
               std::to_string(i), hex(colour), std::string(p.name(i))},
              &colour);
    }
    emit(cat("\n", c.text()));
    if (unused != 0)
        emit(cat(std::to_string(unused), unused == 1
                                             ? " palette colour took no pixel\n"
                                             : " palette colours took no pixel\n"));
}

int run(Remap& r) {
    std::string why;
    if (r.out != "-")
        for (const std::string* input : {&r.image, &r.s.palettePath})
            if (*input != "-" && diff::replaces(r.out, *input))
                return unusable(cat(r.out, " is ",
                                    input == &r.image ? "the image" : "the palette",
                                    ": an input is never overwritten"));
    if (!loadPalette(r.s, why)) return unusable(why);
    std::unique_ptr<image::Source> source = image::Source::file(r.image, why);
    std::unique_ptr<image::Reader> reader;
    if (source)
        reader = image::open(std::move(source), r.maxPixels, why, r.s.threads != 1);
    if (!reader) return unusable(cat(r.image, ": ", why));
    const image::Header h = reader->header();
    if (h.model == image::Model::Cmyk && r.s.measure->needsColourBytes)
        return unusable(cat("--measure ", r.s.measure->name,
                            " needs colour bytes, which ", r.image,
                            " (CMYK) has not: use ", measureNames(true)));
    // The picture on standard output: the summary goes to standard error.
    if (r.out == "-") emitToStandardError();
    std::vector<std::uint64_t> counts(r.s.palette.size());
    bool written = true;
    if (!remapImage(r, *reader, counts, written, why)) {
        std::fprintf(stderr, "varnelo remap: %s\n", why.c_str());
        return written ? kUsageError : kWriteFailed;
    }
    summary(r, h, counts);
    return kDone;
}

}  // namespace

int runRemap(int argc, char** argv) {
    Arguments args;
    std::string why;
    std::vector<OptionRule> rules = searchRules();
    rules.push_back({"--max-pixels", true});
    if (!splitArguments(argc, argv, rules, args, why))
        return usageError("remap", why, true);
    warnOldNames("remap", rules, args);
    if (args.common.help) {
        emit(kRemapHelp);
        return kDone;
    }
    Remap r;
    r.json = args.common.json;
    r.swatches = swatchesOn(args.common.noColor);
    for (const Option& o : args.options) {
        if (!readSearchOption(o, r.s, why)) return usageError("remap", why);
        if (o.name == "--max-pixels" &&
            (!parseCount(o.value, r.maxPixels) || r.maxPixels == 0))
            return usageError(
                "remap",
                cat("--max-pixels: expected a positive count, got ", quoted(o.value)));
    }
    if (!checkPositional(args.positional, {"IMAGE", "OUT.png"}, why))
        return usageError("remap", why, true);
    if (r.s.palettePath.empty())
        return usageError("remap", "missing --palette FILE", true);
    r.image = args.positional[0];
    r.out = args.positional[1];
    return run(r);
}

}  // namespace varnelo
