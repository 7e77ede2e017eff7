// SPDX-License-Identifier: MIT
// `varnelo compare --batch`: one comparison per line of a file or of
// standard input, answered as it is read (the tool can be a co-process).
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "compare.hpp"
#include "line_reader.hpp"
#include "output.hpp"
#include "status.hpp"
#include "text.hpp"

namespace varnelo {

namespace {

constexpr std::size_t kMaxLine = LineReader::kMaxLine;

void splitBlanks(std::string_view text, std::vector<std::string_view>& tokens) {
    tokens.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isBlank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isBlank(text[i])) ++i;
        if (i > start) tokens.push_back(text.substr(start, i - start));
    }
}

int cannotRead(const std::string& name, int error) {
    std::fprintf(stderr, "varnelo compare: cannot read %s: %s\n", name.c_str(),
                 std::strerror(error));
    return kUsageError;
}

void badLine(const std::string& name, long line, const std::string& why) {
    std::fprintf(stderr, "varnelo compare: %s:%ld: %s\n", name.c_str(), line,
                 why.c_str());
}

// Answers each line of `in`; the status of the whole batch.
int answerLines(LineReader& in, const std::string& name, bool floor, int type,
                bool json) {
    const bool flushEach = !outputIsRegularFile();
    if (!json && !emit(compareCsvHeader(type))) return writeFailure("compare");
    if (flushEach && !flushOutput()) return writeFailure("compare");
    std::string text;
    std::size_t length;
    long line = 0, bad = 0;
    Comparison c;
    std::vector<std::string_view> tokens;
    while (true) {
        const LineReader::Got got = in.next(text, length);
        if (got == LineReader::Got::kEnd) break;
        if (got == LineReader::Got::kError) return cannotRead(name, in.error());
        ++line;
        if (got == LineReader::Got::kTooLong) {
            badLine(name, line,
                    cat("line too long (", std::to_string(length), " bytes, at most ",
                        std::to_string(kMaxLine), ")"));
            ++bad;
            continue;
        }
        std::string_view rest = text;
        if (line == 1 && rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);
        splitBlanks(rest, tokens);
        if (tokens.empty()) continue;
        std::string why;
        bool ok = tokens.size() >= 2;
        if (!ok) {
            why = "missing colour B";
        } else {
            const std::vector<std::string_view> alts(tokens.begin() + 2, tokens.end());
            ok = readComparison(tokens[0], tokens[1], alts, c, why);
        }
        if (!ok) {
            badLine(name, line, why);
            ++bad;
            continue;
        }
        compare(c, floor, type);
        if (!emit(json ? compareJson(c, line) : compareCsv(c, line)))
            return writeFailure("compare");
        if (flushEach && !flushOutput()) return writeFailure("compare");
    }
    return bad != 0 ? kBadLines : kDone;
}

}  // namespace

int runBatch(const std::string& path, bool floor, int type, bool json) {
    const std::string name = inputName(path);
    int error = 0;
    const int fd = openInput(path, error);
    if (fd < 0) return cannotRead(name, error);
    LineReader in(fd);
    const int status = answerLines(in, name, floor, type, json);
    closeInput(path, fd);
    return status;
}

}  // namespace varnelo
