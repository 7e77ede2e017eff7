// SPDX-License-Identifier: MIT
// varnelo nearest: the k best colours of a palette file for colours from the
// command line or one per line of a batch file, through the bulk library's
// nearest-colour search (ties to the lower index, NaN scores last).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "commands.hpp"
#include "line_reader.hpp"
#include "output.hpp"
#include "palette_search.hpp"
#include "status.hpp"
#include "text.hpp"

namespace varnelo {

namespace {

// Finds the k nearest palette colours for each query and prints them as a table, CSV or JSON.
// runNearest() checks the arguments, loads the palette and then either answers all command-line
// colours in one search or hands over to runBatch(), which reads, searches and writes block by
// block. Both go through answer(), which fills a flat Answers that the three formatters index by
// query and rank. The palette has to be loaded before k is accepted, because k may not exceed its
// size.
const char kNearestHelp[] =
    "usage: varnelo nearest --palette FILE COLOR... [--k N] [--measure M]\n"
    "                       [--alternative COLOR]... [--json] [--no-color]\n"
    "       varnelo nearest --palette FILE --batch FILE [--k N] [--measure M]\n"
    "                       [--alternative COLOR]... [--json]\n"
    "\n"
    "For each COLOR (in the role of A), the k best colours of the palette (in\n"
    "the role of B): the smallest distances, or the largest scores, best first.\n"
    "Equal values go to the lower palette index; a NaN score ranks last.\n"
    "\n"
    "  --palette FILE  the palette (- for standard input): one colour a line,\n"
    "                  optionally named (#ff8800 orange, 255 136 0 orange,\n"
    "                  orange,#ff8800), or a GIMP palette (.gpl); at most\n"
    "                  1000000 colours (see docs/palettes.md)\n"
    "  --k N           how many colours for each query (default 1)\n"
    "  --measure M     rgb (default) or line: a distance; score0, score1, score2\n"
    "                  or score4: Cmp_FeatLv3CMYK with that compare type\n"
    "  --alternative COLOR\n"
    "                  an alternative standing in for every query; up to "
    VARNELO_EXPAND(VARNELO_MAX_ALTERNATIVES) "\n"
    "  --threads N     threads for the search (0, the default: one per processor)\n"
    "  --batch FILE    one query colour a line of FILE (- for standard input),\n"
    "                  blank lines skipped; writes CSV, one row a result\n"
    "                  (line,query,rank,index,name,color,value), or with --json\n"
    "                  one JSON object a line, answered as lines arrive.  A bad\n"
    "                  line is reported as FILE:LINE and the run goes on (status\n"
    "                  1); a line longer than " VARNELO_EXPAND(VARNELO_TOOL_MAX_LINE)
    " bytes is a bad line\n"
    "  --json          JSON instead of the table\n"
    "  --no-color      no colour swatches (also: NO_COLOR set, or not a terminal)\n"
    "\n"
    "Colours are " VARNELO_COLOUR_FORMS ", converted with the floor (clamp 1).\n"
    "A palette that cannot be read or used: status 2, one message naming the file\n"
    "and line.\n";

// One colour to look up. `line` stays 0 for colours from the command line, and in a batch it
// carries the number that the output rows repeat.
struct Query {
    Rgb colour;
    long line = 0;  // of the batch file
};

// The settings shared by all queries of a run. `k` must lie between 1 and the palette's size
// before answer() or blockSize() uses it.
struct Search {
    PaletteSearch s;
    std::size_t k = 1;
    bool json = false, swatches = false;
};

// The results of one block of queries.
struct Answers {
    // Both vectors share one layout: rank j of query q, both counted from 0, sits at q * k + j.
    // With k = 3, the second-best colour of the third query is entry 2 * 3 + 1 = 7.
    std::vector<std::size_t> indices;
    std::vector<float> values;
};

// Packs the queries into three bytes each, runs one search over the whole palette and leaves
// indices and values in `out`. On failure it returns false with `why` set, and `out` is not to be
// read.
bool answer(const Search& n, const std::vector<Query>& queries, Answers& out,
            std::string& why) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(queries.size() * 3);
    for (const Query& q : queries)
        for (unsigned v : {q.colour.r, q.colour.g, q.colour.b})
            rgb.push_back(static_cast<std::uint8_t>(v));
    // The search writes through bare pointers, so both vectors need their full size before the
    // call. runBatch() passes the same Answers for each block, and resizing fits it to a shorter
    // last block too.
    out.indices.resize(queries.size() * n.k);
    out.values.resize(queries.size() * n.k);
    const PaletteSearch& s = n.s;
    const int status = varnelo_nearest_rgb(
        s.measure->measure, s.measure->compareType, rgb.data(), 3, queries.size(),
        s.palette.rgb(), 3, s.palette.size(), 1, s.alts(), n.k, out.indices.data(),
        out.values.data(), s.threads);
    if (status != VARNELO_OK)
        why = cat("the search failed: ", varnelo_status_message(status));
    return status == VARNELO_OK;
}

// The JSON array for query `q` of the block, best first. Ranks are printed from 1 while palette
// indices stay counted from 0. The value goes through jsonNumber() because a NaN score has no bare
// form in JSON.
std::string jsonResults(const Search& n, const Answers& a, std::size_t q) {
    std::string s = "[";
    for (std::size_t j = 0; j < n.k; ++j) {
        const std::size_t i = a.indices[q * n.k + j];
        s += cat(j ? ", " : "", "{\"rank\": ", std::to_string(j + 1),
                 ", \"index\": ", std::to_string(i),
                 ", \"name\": ", jsonName(n.s.palette.name(i)),
                 ", \"color\": ", jsonString(hex(n.s.palette.colour(i))),
                 ", \"value\": ", jsonNumber(a.values[q * n.k + j]), "}");
    }
    return s + "]";
}

// One CSV row for each of the k results, with the batch line number and the query repeated so that
// each row can be read alone. The name is free text from the palette file, so it is the field that
// goes through csvField().
std::string csvRows(const Search& n, const Answers& a, std::size_t q, long line,
                    Rgb query) {
    std::string s;
    for (std::size_t j = 0; j < n.k; ++j) {
        const std::size_t i = a.indices[q * n.k + j];
        s += cat(std::to_string(line), ",", hex(query), ",", std::to_string(j + 1), ",",
                 std::to_string(i), ",", csvField(n.s.palette.name(i)), ",",
                 hex(n.s.palette.colour(i)), ",", number(a.values[q * n.k + j]), "\n");
    }
    return s;
}

// The query line and the results are laid out as two separate Columns and then joined. The last
// heading is the measure's name, which tells the reader whether the values are distances or
// scores.
std::string table(const Search& n, const Answers& a, std::size_t q, Rgb query) {
    Columns head(n.swatches), t(n.swatches);
    head.row({"query", hex(query), triple(query)}, &query);
    t.row({"rank", "index", "colour", "name", n.s.measure->name});
    for (std::size_t j = 0; j < n.k; ++j) {
        const std::size_t i = a.indices[q * n.k + j];
        const Rgb c = n.s.palette.colour(i);
        t.row({std::to_string(j + 1), std::to_string(i), hex(c),
               std::string(n.s.palette.name(i)), number(a.values[q * n.k + j])},
              &c);
    }
    return head.text() + t.text();
}

// For input that cannot be read or searched: prints one message and gives the status the caller
// returns, without going through usageError().
int unusable(const std::string& why) {
    std::fprintf(stderr, "varnelo nearest: %s\n", why.c_str());
    return kUsageError;
}

// Queries per call: a block's results stay near a million entries.
std::size_t blockSize(std::size_t k) {
    // k = 1 gives the cap of 4096 queries, k = 1000 gives 1048576 / 1000 = 1048, and k = 1000000
    // gives 1. `k` must not be 0 here, which runNearest() has checked by then.
    return std::max<std::size_t>(1,
                                 std::min<std::size_t>(4096, (std::size_t{1} << 20) / k));
}

// Answers a batch file block by block and returns the exit status. A bad line only marks the
// status and the run goes on; a read error, a failed search or a failed write ends it.
int runBatch(const Search& n, const std::string& path) {
    const std::string name = inputName(path);
    int error = 0;
    const int fd = openInput(path, error);
    if (fd < 0) return unusable(cat("cannot read ", name, ": ", std::strerror(error)));
    // Long lines are skipped here, the reader's default, so that the line after one is still read
    // from its own start and numbered correctly.
    LineReader in(fd);
    const bool flushEach = !outputIsRegularFile();
    int status = kDone;
    // The CSV header is written before the first read, so a reader on a pipe sees it without
    // sending a query, and an empty batch still yields a header.
    if ((!n.json && !emit("line,query,rank,index,name,color,value\n")) ||
        (flushEach && !flushOutput()))
        status = kWriteFailed;
    std::vector<Query> block;
    Answers answers;
    std::string text, why;
    std::size_t length;
    long line = 0;
    bool ended = false;
    // kBadLines is not among the stopping conditions, which is what lets the run continue after a
    // bad line.
    while (status != kWriteFailed && status != kUsageError && !ended) {
        // The lines already read, up to a block: a co-process is answered as
        // soon as its line arrives, a file in blocks.
        block.clear();
        // The first next() may wait for input; further lines are taken only while bytes are
        // already buffered. A `continue` in this loop jumps to the condition at its foot, so a
        // blank or bad line with nothing behind it leaves the loop, possibly with an empty block.
        do {
            const LineReader::Got got = in.next(text, length);
            // Queries gathered before the end are still answered below; `ended` stops the outer
            // loop only afterwards.
            if (got == LineReader::Got::kEnd) {
                ended = true;
                break;
            }
            // As at the end of the file, the lines read before the error are still searched and
            // written before the outer loop sees the status.
            if (got == LineReader::Got::kError) {
                status =
                    unusable(cat("cannot read ", name, ": ", std::strerror(in.error())));
                break;
            }
            // Counted before the line is judged, so blank, overlong and bad lines keep their
            // numbers and messages match what an editor shows.
            ++line;
            std::string_view colour = text;
            // A UTF-8 byte order mark can only open the file, so it is dropped from the first line
            // alone; left in place it would become part of the colour.
            if (line == 1 && colour.substr(0, 3) == "\xEF\xBB\xBF")
                colour.remove_prefix(3);
            Query q;
            q.line = line;
            bool ok = got == LineReader::Got::kLine;
            if (!ok)
                why = cat("line too long (", std::to_string(length), " bytes, at most ",
                          std::to_string(LineReader::kMaxLine), ")");
            else if (colour.find_first_not_of(" \t\r\v\f") == std::string_view::npos)
                continue;
            else
                ok = parseColour(colour, q.colour, why);
            if (!ok) {
                std::fprintf(stderr, "varnelo nearest: %s:%ld: %s\n", name.c_str(), line,
                             why.c_str());
                // Stays set for the rest of the run unless a more serious status replaces it, so
                // one bad line among many good ones still shows in the exit status.
                status = kBadLines;
                continue;
            }
            block.push_back(q);
        } while (block.size() < blockSize(n.k) && in.buffered());
        // Goes back to the outer condition, which ends the run if the end or an error was met and
        // otherwise waits for the next line.
        if (block.empty()) continue;
        if (!answer(n, block, answers, why)) {
            status = unusable(why);
            break;
        }
        std::string out;
        for (std::size_t q = 0; q < block.size(); ++q)
            out += n.json ? cat("{\"line\": ", std::to_string(block[q].line),
                                ", \"query\": ", jsonString(hex(block[q].colour)),
                                ", \"nearest\": ", jsonResults(n, answers, q), "}\n")
                          : csvRows(n, answers, q, block[q].line, block[q].colour);
        // The whole block is written at once. Output to anything but a regular file is flushed as
        // well, since a process waiting for its answer before sending more would otherwise wait
        // forever.
        if (!emit(out) || (flushEach && !flushOutput())) status = kWriteFailed;
    }
    closeInput(path, fd);
    return status == kWriteFailed ? writeFailure("nearest") : status;
}

}  // namespace

// Checks go from cheap to costly: options first, then which of them fit together, then the query
// colours, and only then the palette file. Help is answered before any of these, so it needs no
// palette.
int runNearest(int argc, char** argv) {
    Arguments args;
    std::string why;
    std::vector<OptionRule> rules = searchRules();
    rules.push_back({"--k", true});
    rules.push_back({"--batch", true});
    if (!splitArguments(argc, argv, rules, args, why))
        return usageError("nearest", why, true);
    warnOldNames("nearest", rules, args);
    if (args.common.help) {
        emit(kNearestHelp);
        return kDone;
    }
    Search n;
    n.json = args.common.json;
    n.swatches = swatchesOn(args.common.noColor);
    std::string batch;
    // Kept in 64 bits until it is known to be no larger than the palette, so the later cast to
    // size_t loses nothing.
    std::uint64_t k = 1;
    for (const Option& o : args.options) {
        if (!readSearchOption(o, n.s, why)) return usageError("nearest", why);
        if (o.name == "--batch") batch = o.value;
        if (o.name == "--k" && (!parseCount(o.value, k) || k == 0))
            return usageError(
                "nearest", cat("--k: expected a positive count, got ", quoted(o.value)));
    }
    const bool batched = !batch.empty();
    if (batched && !args.positional.empty())
        return usageError("nearest", cat("unexpected argument ",
                                         quoted(args.positional[0]), " with --batch"));
    if (n.s.palettePath.empty())
        return usageError("nearest", "missing --palette FILE", true);
    if (!batched && args.positional.empty())
        return usageError("nearest", "missing argument COLOR", true);
    // Both would draw on the same stream, and the palette, read first and to its end, would leave
    // no queries.
    if (batched && batch == "-" && n.s.palettePath == "-")
        return usageError("nearest",
                          "the palette and the batch cannot both be standard input");
    // The colours are parsed before the palette is loaded, so a mistyped one is reported without
    // reading a large file or waiting on standard input.
    std::vector<Query> queries;
    for (const std::string& p : args.positional) {
        Query q;
        if (!parseColour(p, q.colour, why)) return usageError("nearest", why);
        queries.push_back(q);
    }
    if (!loadPalette(n.s, why))
        return usageError("nearest", why, why.rfind("missing", 0) == 0);
    // answer() asks for exactly k results per query and the formatters read all k, so a palette of
    // 5 colours must refuse --k 6.
    if (k > n.s.palette.size())
        return usageError("nearest", cat("--k ", std::to_string(k), " is more than the ",
                                         std::to_string(n.s.palette.size()),
                                         " colours of ", inputName(n.s.palettePath)));
    n.k = static_cast<std::size_t>(k);
    if (batched) return runBatch(n, batch);

    Answers answers;
    // The command-line colours are searched in a single call; blockSize() limits batches only.
    if (!answer(n, queries, answers, why)) return unusable(why);
    // One JSON object covers the whole run here, with the settings stated once, unlike the batch
    // form with its object per line.
    if (n.json) {
        std::string s = cat("{\"palette\": ", jsonString(n.s.palettePath),
                            ", \"measure\": ", jsonString(n.s.measure->name),
                            ", \"k\": ", std::to_string(n.k), ", \"alternatives\": [");
        for (std::size_t i = 0; i < n.s.alternativeColours.size(); ++i)
            s += cat(i ? ", " : "", jsonString(hex(n.s.alternativeColours[i])));
        s += "], \"queries\": [";
        for (std::size_t q = 0; q < queries.size(); ++q)
            s += cat(q ? ", " : "", "{\"query\": ", jsonString(hex(queries[q].colour)),
                     ", \"nearest\": ", jsonResults(n, answers, q), "}");
        emit(s + "]}\n");
        return kDone;
    }
    for (std::size_t q = 0; q < queries.size(); ++q)
        emit(cat(q ? "\n" : "", table(n, answers, q, queries[q].colour)));
    return kDone;
}

}  // namespace varnelo
