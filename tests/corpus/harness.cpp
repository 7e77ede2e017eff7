// SPDX-License-Identifier: MIT
// Runs the golden corpus through the six exports of the library, loaded at
// run time and resolved by name as a host does (or, built with
// VARNELO_CORPUS_LINKED, linked with a static library), and prints one digest
// per export over every result bit.  The digests must be the same on every
// target and in every kind of build.
//
// Usage: varnelo_corpus [--library PATH] [--cycles N] [--expect FILE]
//                       [--dump | --show INDEX]
//   --library  the library to load (default: Varnelo.dll beside the program
//              on Windows, the path it was built with elsewhere)
//   --cycles   load, resolve, call and unload the library N times first
//   --expect   fail unless the digests equal the ones in FILE
//   --dump     print every case's results instead, one line each, so that two
//              targets' dumps can be compared line by line
//   --show     print the inputs and results of one case
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "corpus.hpp"

#ifdef _WIN32
#    include <fcntl.h>
#    include <io.h>
#endif
#if !defined(VARNELO_CORPUS_LINKED)
#    include "loader.hpp"
#endif

namespace {

// The exports, with the calling convention of the header.
using ConvertFn = void(VARNELO_CALL*)(std::uint8_t, std::uint8_t, std::uint8_t,
                                      ColorFeature*, std::int32_t);
// Hosts holding wider channel values pass them as they are.
using ConvertWideFn = void(VARNELO_CALL*)(std::uint32_t, std::uint32_t, std::uint32_t,
                                          ColorFeature*, std::int32_t);
using DistanceFn = float(VARNELO_CALL*)(const ColorFeature*, const ColorFeature*,
                                        const AltColorList*);
using CmykFn = float(VARNELO_CALL*)(const ColorFeature*, const ColorFeature*,
                                    const AltColorList*, std::int32_t, float*);
using GrayFn = float(VARNELO_CALL*)(float*, const float*);
using AnswerFn = std::int32_t(VARNELO_CALL*)(void);

#if defined(VARNELO_CORPUS_LINKED)
// Nothing to load: the functions are this program's own.
using Handle = const char*;
Handle openLibrary(const char* path) { return path; }
bool closeLibrary(Handle) { return true; }
const char* const kDefaultLibrary = "linked";
#elif defined(_WIN32)
const char* const kDefaultLibrary = "Varnelo.dll";
#else
const char* const kDefaultLibrary = VARNELO_LIBRARY_PATH;
#endif

[[noreturn]] void die(const char* what, const char* detail) {
    std::fprintf(stderr, "varnelo_corpus: %s%s\n", what, detail);
    std::exit(2);
}

struct Api {
    ConvertFn convert;
    ConvertWideFn convertWide;
    DistanceFn lv2, line;
    CmykFn cmyk;
    GrayFn gray;
    AnswerFn answer;
};

#if defined(VARNELO_CORPUS_LINKED)
Api resolveAll(Handle) {
    Api api;
    api.convert = &Rgb2Cmyk_Max;
    // Through void (*)(), which GCC's -Wcast-function-type lets pass.
    api.convertWide =
        reinterpret_cast<ConvertWideFn>(reinterpret_cast<void (*)()>(&Rgb2Cmyk_Max));
    api.lv2 = &cmp_featLv2;
    api.line = &cmp_featLv3PointToLine;
    api.cmyk = &Cmp_FeatLv3CMYK;
    api.gray = &Cmp_FeatLv3Gray;
    api.answer = &fnVarnelo;
    return api;
}
#else
template <class Fn>
Fn resolve(Handle h, const char* name) {
    void* p = symbol(h, name);
    if (p == nullptr) die("missing export ", name);
    return reinterpret_cast<Fn>(p);
}

Api resolveAll(Handle h) {
    Api api;
    api.convert = resolve<ConvertFn>(h, "Rgb2Cmyk_Max");
    api.convertWide = resolve<ConvertWideFn>(h, "Rgb2Cmyk_Max");
    api.lv2 = resolve<DistanceFn>(h, "cmp_featLv2");
    api.line = resolve<DistanceFn>(h, "cmp_featLv3PointToLine");
    api.cmyk = resolve<CmykFn>(h, "Cmp_FeatLv3CMYK");
    api.gray = resolve<GrayFn>(h, "Cmp_FeatLv3Gray");
    api.answer = resolve<AnswerFn>(h, "fnVarnelo");
    return api;
}
#endif

std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// FNV-1a, 64 bits, over little-endian bytes.
struct Digest {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    void byte(std::uint8_t b) { h = (h ^ b) * 0x100000001B3ULL; }
    void word(std::uint32_t w) {
        for (int i = 0; i < 32; i += 8) byte(static_cast<std::uint8_t>(w >> i));
    }
    void record(const ColorFeature& f) {
        word(bits(f.c));
        word(bits(f.m));
        word(bits(f.y));
        word(bits(f.k));
        const auto* p = reinterpret_cast<const std::uint8_t*>(&f);
        for (std::size_t i = 16; i < sizeof f; ++i) byte(p[i]);
    }
};

// The compare types every case also runs without a list, beside its own.
constexpr std::int32_t kFixedTypes[3] = {0, 1, 4};

struct Results {
    ColorFeature plain, clamped, wide;  // Rgb2Cmyk_Max: clamp 0, clamp, wide channels
    std::uint32_t lv2, lv2Alone, line, lineAlone;
    std::uint32_t score, ratio;                  // with the list and the case's type
    std::uint32_t scoreAlone[4], ratioAlone[4];  // no list: 0, 1, 4, the case's type
    std::uint32_t grayResult, grayOut;
    std::int32_t answer;
};

// A signalling NaN: no arithmetic result has this pattern, so it shows
// whether *inkRatio was written.
constexpr std::uint32_t kUnwritten = 0x7FA5A5A5;

struct Checker {
    unsigned long violations = 0;
    void fail(std::uint32_t index, const char* what) {
        if (violations++ < 20)
            std::fprintf(stderr, "varnelo_corpus: case %" PRIu32 ": %s\n", index, what);
    }
};

// Bytes of the record that Rgb2Cmyk_Max must leave alone.
bool untouchedKept(const ColorFeature& after, const std::uint8_t* before) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&after);
    for (std::size_t i = 16; i < sizeof after; ++i) {
        const bool written = (i >= 20 && i <= 22) || i == 44;
        if (!written && p[i] != before[i]) return false;
    }
    return true;
}

void prepare(const Api& api, corpus::Case& k) {
    if (k.convertA) api.convert(k.a.red, k.a.green, k.a.blue, &k.a, k.convertA - 1);
    if (k.convertB) api.convert(k.b.red, k.b.green, k.b.blue, &k.b, k.convertB - 1);
}

Results run(const Api& api, const corpus::Case& k, std::uint32_t index, Checker& check) {
    Results out;
    const auto narrow = [&](int i) {
        return static_cast<std::uint8_t>(k.wide[i] & 0xFFu);
    };
    std::memcpy(&out.plain, k.prefill, sizeof out.plain);
    api.convert(narrow(0), narrow(1), narrow(2), &out.plain, 0);
    std::memcpy(&out.clamped, k.prefill, sizeof out.clamped);
    api.convert(narrow(0), narrow(1), narrow(2), &out.clamped, k.clamp);
    std::memcpy(&out.wide, k.prefill, sizeof out.wide);
    api.convertWide(k.wide[0], k.wide[1], k.wide[2], &out.wide, k.clamp);
    if (!untouchedKept(out.plain, k.prefill) || !untouchedKept(out.clamped, k.prefill) ||
        !untouchedKept(out.wide, k.prefill))
        check.fail(index, "Rgb2Cmyk_Max wrote a byte it must keep");
    if (std::memcmp(&out.wide, &out.clamped, sizeof out.wide) != 0)
        check.fail(index, "Rgb2Cmyk_Max read more than the low 8 bits of a channel");

    const AltColorList* list = k.hasList ? &k.list : nullptr;
    out.lv2 = bits(api.lv2(&k.a, &k.b, list));
    out.lv2Alone = bits(api.lv2(&k.a, &k.b, nullptr));
    out.line = bits(api.line(&k.a, &k.b, list));
    out.lineAlone = bits(api.line(&k.a, &k.b, nullptr));

    float ratio;
    std::memcpy(&ratio, &kUnwritten, sizeof ratio);
    out.score = bits(api.cmyk(&k.a, &k.b, list, k.compareType, &ratio));
    out.ratio = bits(ratio);
    for (int t = 0; t < 4; ++t) {
        const std::int32_t type = t < 3 ? kFixedTypes[t] : k.compareType;
        std::memcpy(&ratio, &kUnwritten, sizeof ratio);
        out.scoreAlone[t] = bits(api.cmyk(&k.a, &k.b, nullptr, type, &ratio));
        out.ratioAlone[t] = bits(ratio);
        if (out.ratioAlone[t] == kUnwritten) check.fail(index, "*inkRatio not written");
    }
    if (out.ratio == kUnwritten) check.fail(index, "*inkRatio not written");

    float gray, ref;
    std::memcpy(&gray, &k.gray, sizeof gray);
    std::memcpy(&ref, &k.refDensity, sizeof ref);
    out.grayResult = bits(api.gray(&gray, &ref));
    out.grayOut = bits(gray);
    if (bits(ref) != k.refDensity) check.fail(index, "Cmp_FeatLv3Gray wrote *refDensity");

    out.answer = api.answer();
    if (out.answer != 42) check.fail(index, "fnVarnelo did not return 42");
    return out;
}

enum Export { kConvert, kLv2, kLine, kCmyk, kGray, kAnswer, kExports };
const char* const kExportNames[kExports] = {"Rgb2Cmyk_Max",           "cmp_featLv2",
                                            "cmp_featLv3PointToLine", "Cmp_FeatLv3CMYK",
                                            "Cmp_FeatLv3Gray",        "fnVarnelo"};

void add(Digest (&d)[kExports], const Results& r) {
    d[kConvert].record(r.plain);
    d[kConvert].record(r.clamped);
    d[kConvert].record(r.wide);
    d[kLv2].word(r.lv2);
    d[kLv2].word(r.lv2Alone);
    d[kLine].word(r.line);
    d[kLine].word(r.lineAlone);
    d[kCmyk].word(r.score);
    d[kCmyk].word(r.ratio);
    for (int t = 0; t < 4; ++t) {
        d[kCmyk].word(r.scoreAlone[t]);
        d[kCmyk].word(r.ratioAlone[t]);
    }
    d[kGray].word(r.grayResult);
    d[kGray].word(r.grayOut);
    d[kAnswer].word(static_cast<std::uint32_t>(r.answer));
}

void hex(std::string& s, const void* p, std::size_t n) {
    char buf[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", static_cast<const std::uint8_t*>(p)[i]);
        s += buf;
    }
}

void hexWords(std::string& s, std::initializer_list<std::uint32_t> words) {
    char buf[10];
    for (std::uint32_t w : words) {
        std::snprintf(buf, sizeof buf, " %08" PRIx32, w);
        s += buf;
    }
}

// One line: the case number, then the results in the order they are digested.
std::string dumpLine(std::uint32_t index, const Results& r) {
    std::string s = std::to_string(index);
    for (const ColorFeature* f : {&r.plain, &r.clamped, &r.wide}) {
        s += ' ';
        hex(s, f, sizeof *f);
    }
    hexWords(s, {r.lv2, r.lv2Alone, r.line, r.lineAlone, r.score, r.ratio});
    for (int t = 0; t < 4; ++t) hexWords(s, {r.scoreAlone[t], r.ratioAlone[t]});
    hexWords(s, {r.grayResult, r.grayOut, static_cast<std::uint32_t>(r.answer)});
    s += '\n';
    return s;
}

void show(std::uint32_t index, const corpus::Case& k, const Results& r) {
    std::string s;
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "case %" PRIu32 "\nchannels %08" PRIx32 " %08" PRIx32 " %08" PRIx32
                  " clamp %" PRId32 "\nprefill  ",
                  index, k.wide[0], k.wide[1], k.wide[2], k.clamp);
    s += buf;
    hex(s, k.prefill, sizeof k.prefill);
    s += "\nA        ";
    hex(s, &k.a, sizeof k.a);
    s += "\nB        ";
    hex(s, &k.b, sizeof k.b);
    s += k.hasList ? "\nlist     " : "\nlist     none, would be ";
    hex(s, &k.list, sizeof k.list);
    std::snprintf(buf, sizeof buf,
                  "\ncompareType %" PRId32 " gray %08" PRIx32 " refDensity %08" PRIx32
                  "\nresults  ",
                  k.compareType, k.gray, k.refDensity);
    s += buf;
    s += dumpLine(index, r);
    std::fputs(s.c_str(), stdout);
}

// The expected digests: the file without its '#' comment lines and without
// carriage returns (a checkout with CR LF compares the same).
std::string readExpected(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) die("cannot read ", path);
    std::string s, line;
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\r') continue;
        line += static_cast<char>(c);
        if (c != '\n') continue;
        if (line[0] != '#') s += line;
        line.clear();
    }
    if (!line.empty() && line[0] != '#') s += line;
    std::fclose(f);
    return s;
}

unsigned long number(const char* text) {
    char* end;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (*text == '\0' || *end != '\0') die("not a number: ", text);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the same bytes as everywhere else
#endif
    const char* library = kDefaultLibrary;
    const char* expect = nullptr;
    unsigned long cycles = 0;
    bool dump = false;
    long showIndex = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool more = i + 1 < argc;
        if (arg == "--library" && more) {
#if defined(VARNELO_CORPUS_LINKED)
            die("--library: this host is linked with the library", "");
#endif
            library = argv[++i];
        } else if (arg == "--cycles" && more) {
            cycles = number(argv[++i]);
        } else if (arg == "--expect" && more) {
            expect = argv[++i];
        } else if (arg == "--dump") {
            dump = true;
        } else if (arg == "--show" && more) {
            showIndex = static_cast<long>(number(argv[++i]));
        } else {
            die("usage: varnelo_corpus [--library PATH] [--cycles N] [--expect FILE] "
                "[--dump | --show INDEX]; unknown argument ",
                argv[i]);
        }
    }

    for (unsigned long i = 0; i < cycles; ++i) {
        Handle h = openLibrary(library);
        if (h == nullptr) die("cannot load ", library);
        if (resolveAll(h).answer() != 42) die("fnVarnelo did not return 42", "");
        if (!closeLibrary(h)) die("cannot unload ", library);
    }

    Handle h = openLibrary(library);
    if (h == nullptr) die("cannot load ", library);
    const Api api = resolveAll(h);

    Checker check;
    if (showIndex >= 0) {
        const auto i = static_cast<std::uint32_t>(showIndex);
        corpus::Case k = corpus::make(i);
        prepare(api, k);
        show(i, k, run(api, k, i, check));
        return check.violations == 0 ? 0 : 1;
    }
    Digest digests[kExports];
    for (std::uint32_t i = 0; i < corpus::kCases; ++i) {
        corpus::Case k = corpus::make(i);
        prepare(api, k);
        const Results r = run(api, k, i, check);
        if (dump) std::fputs(dumpLine(i, r).c_str(), stdout);
        add(digests, r);
    }
    if (!closeLibrary(h)) die("cannot unload ", library);
    if (dump) return check.violations == 0 ? 0 : 1;

    std::string text;
    char line[96];
    std::snprintf(line, sizeof line, "cases %" PRIu32 "\n", corpus::kCases);
    text += line;
    for (int e = 0; e < kExports; ++e) {
        std::snprintf(line, sizeof line, "%-22s %016" PRIx64 "\n", kExportNames[e],
                      digests[e].h);
        text += line;
    }
    std::fputs(text.c_str(), stdout);

    int rc = 0;
    if (check.violations != 0) {
        std::fprintf(stderr, "varnelo_corpus: %lu contract violations\n",
                     check.violations);
        rc = 1;
    }
    if (expect != nullptr) {
        if (readExpected(expect) == text) {
            std::printf("digests match %s\n", expect);
        } else {
            std::printf("DIGESTS DIFFER from %s, which expects:\n%s", expect,
                        readExpected(expect).c_str());
            rc = 1;
        }
    }
    return rc;
}
