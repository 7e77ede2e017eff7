// SPDX-License-Identifier: MIT
// `varnelo compare --batch`: one comparison per line of a file or of
// standard input, answered as it is read (the tool can be a co-process).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.hpp"
#include "compare.hpp"
#include "output.hpp"
#include "platform.hpp"
#include "status.hpp"
#include "text.hpp"

namespace varnelo {

namespace {

constexpr std::size_t kMaxLine = VARNELO_TOOL_MAX_LINE;

// Lines of a file descriptor, read as they arrive (no waiting for a full
// buffer), each kept up to kMaxLine bytes; the rest of a longer line is
// skipped, only counted.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    enum class Got { kLine, kTooLong, kEnd, kError };

    // The next line, without its newline; `length` is its full length.
    Got next(std::string& line, std::size_t& length) {
        line.clear();
        length = 0;
        bool any = false;
        while (true) {
            if (pos_ == end_) {
                if (!fill()) {
                    if (error_ != 0) return Got::kError;
                    if (!any) return Got::kEnd;
                    break;  // a last line without its newline
                }
            }
            any = true;
            const char* start = buffer_ + pos_;
            const void* newline = std::memchr(start, '\n', end_ - pos_);
            const std::size_t n =
                newline
                    ? static_cast<std::size_t>(static_cast<const char*>(newline) - start)
                    : end_ - pos_;
            if (line.size() < kMaxLine)
                line.append(start, std::min(n, kMaxLine - line.size()));
            length += n;
            pos_ += n;
            if (newline) {
                ++pos_;
                break;
            }
        }
        return length > kMaxLine ? Got::kTooLong : Got::kLine;
    }

    int error() const { return error_; }

private:
    bool fill() {
        if (ended_) return false;  // a terminal's end of file is not read twice
        const long n = readSome(fd_, buffer_, sizeof buffer_);
        if (n < 0) error_ = errno != 0 ? errno : EIO;
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        pos_ = 0;
        end_ = static_cast<std::size_t>(n);
        return true;
    }

    int fd_;
    int error_ = 0;
    bool ended_ = false;
    std::size_t pos_ = 0, end_ = 0;
    char buffer_[1 << 16];
};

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
    const bool standardInput = path == "-";
    const std::string name = standardInput ? "<stdin>" : path;
    const int fd = standardInput ? inputDescriptor() : openForReading(path.c_str());
    if (fd < 0) return cannotRead(name, errno);
    const int problem = !isOpen(fd) ? errno : isDirectory(fd) ? EISDIR : 0;
    int status = problem != 0 ? cannotRead(name, problem) : kDone;
    if (problem == 0) {
        LineReader in(fd);
        status = answerLines(in, name, floor, type, json);
    }
    if (!standardInput) closeFile(fd);
    return status;
}

}  // namespace varnelo
