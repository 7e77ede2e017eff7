// SPDX-License-Identifier: MIT
// Differential check of the library against the literal baseline: random
// records (converted colours and arbitrary ink bit patterns: NaNs of either
// sign, infinities, zeros, denormals), random lists (counts up to 255), every
// compare type, and an inkRatio that may point into A, B or the list.  Every
// result, every written byte and every byte left alone must agree.
//
//   varnelo_differential [--colour-step N] [cases] [seed] [threads]
//     every N-th colour converted (default 1: all 2^24), `cases` random
//     comparison cases (default 1000000) from `seed` (default 1) on `threads`
//     threads (default 0: all cores).  The tests run a short form.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#ifdef VARNELO_HAVE_THREADS
#    include <functional>
#    include <thread>
#endif

#include "inputs.hpp"
#include "literal.hpp"

namespace {

using test::Random;

using test::bits;
using test::fromBits;

// A fraction as a host might hand it over, well-formed or not.
float anyFraction(Random& rnd) {
    // Two groups below surround a limit: the bit patterns of kConvFloor and kRatioFloor in
    // literal.cpp, each with its two neighbours, so that a floor applied on the wrong side of its
    // limit shows.
    static const std::uint32_t kSpecial[] = {
        0x00000000, 0x80000000, 0x7F800000, 0xFF800000, 0x7FC00000, 0xFFC00000,
        0x7FA00001, 0xFF812345, 0x00000001, 0x007FFFFF, 0x80000001, 0x7F7FFFFF,
        0x3B83126F, 0x3B83126E, 0x3B831270, 0x3C23D70A, 0x3C23D709, 0x3C23D70B,
        0x3F800000, 0x3F7FFFFF, 0x3F800001, 0xBF800000, 0x42C80000, 0x0DA24260,
        0x7149F2CA, 0xB3800000};
    switch (rnd.next() % 4) {
        case 0:
            return fromBits(rnd.next());
        case 1:
            return fromBits(kSpecial[rnd.next() % (sizeof kSpecial / sizeof *kSpecial)]);
        default:
            return static_cast<float>(rnd.next() % 1000001) / 1000000.0f;
    }
}

// Gives 0 and 255 an extra one in eight each, so that black, which makes the baseline's line
// distance divide by zero, is not rare.
std::uint8_t anyChannel(Random& rnd) {
    switch (rnd.next() % 8) {
        case 0:
            return 0;
        case 1:
            return 255;
        default:
            return rnd.byte();
    }
}

// Starts from random bytes and then overwrites the colour, so that fields not set below, such as
// best, hold garbage. other may be null; if given, it must be filled already.
void fillRecord(Random& rnd, ColorFeature& f, const ColorFeature* other) {
    for (unsigned char& byte : reinterpret_cast<unsigned char(&)[sizeof f]>(f))
        byte = rnd.byte();
    std::uint8_t r = anyChannel(rnd), g = anyChannel(rnd), b = anyChannel(rnd);
    if (other != nullptr && rnd.next() % 4 == 0) {
        // On or near the other colour's line through black.
        const unsigned scale = 1 + rnd.next() % 4, down = 1 + rnd.next() % 4;
        // Multiplies before dividing, so 100 with scale 3 and down 2 becomes 150; 200 with 4 and 1
        // would be 800 and is cut to 255, which can move the colour off the exact line.
        r = static_cast<std::uint8_t>(std::min(255u, other->red * scale / down));
        g = static_cast<std::uint8_t>(std::min(255u, other->green * scale / down));
        b = static_cast<std::uint8_t>(std::min(255u, other->blue * scale / down));
    }
    // About half the records get the floor, a quarter are converted without it and so may hold a
    // fraction of 0, and a quarter get fractions unrelated to their channels.
    switch (rnd.next() % 4) {
        case 0:
        case 1:
            Rgb2Cmyk_Max(r, g, b, &f, 1);
            break;
        case 2:
            Rgb2Cmyk_Max(r, g, b, &f, 0);
            break;
        default:
            f.red = r;
            f.green = g;
            f.blue = b;
            f.c = anyFraction(rnd);
            f.m = anyFraction(rnd);
            f.y = anyFraction(rnd);
            f.k = anyFraction(rnd);
            break;
    }
    if (other != nullptr && rnd.next() % 16 == 0) {
        // Copies c, m, y and k in one go, which relies on their lying side by side in that order.
        // Coming after the switch, it replaces whichever fractions were chosen there.
        std::memcpy(&f.c, &other->c, 4 * sizeof(float));
        f.red = other->red;
        f.green = other->green;
        f.blue = other->blue;
    }
}

PackedColor pack(unsigned r, unsigned g, unsigned b, unsigned low) {
    return test::pack({r, g, b}, low);
}

// The records and list of one case, and room for inkRatio.  Both sides get
// their own copy, so that writes through an aliased inkRatio compare too.
struct Arena {
    ColorFeature a, b;
    AltColorList list;
    float ratio;
};

// Offsets rather than addresses, so that one choice of aliasing applies alike to the library's
// copy and the baseline's.
struct Pointers {
    std::size_t a, b, list, ratio;  // byte offsets into the arena
    bool hasList;
};

// Results are kept as bits: as floats, a NaN would differ from itself and -0 would equal 0.
struct Outcome {
    std::uint32_t lv2, line, cmyk;
    Arena after;
};

template <class Lv2, class Line, class Cmyk>
Outcome run(const Arena& start, const Pointers& p, int32_t type, Lv2 lv2, Line line,
            Cmyk cmyk) {
    Outcome o;
    std::memcpy(&o.after, &start, sizeof start);
    unsigned char* base = reinterpret_cast<unsigned char*>(&o.after);
    const auto* a = reinterpret_cast<const ColorFeature*>(base + p.a);
    const auto* b = reinterpret_cast<const ColorFeature*>(base + p.b);
    const auto* l =
        p.hasList ? reinterpret_cast<const AltColorList*>(base + p.list) : nullptr;
    o.lv2 = bits(lv2(a, b, l));
    o.line = bits(line(a, b, l));
    // Comes last because it writes through the ratio pointer, which may lie in a, b or the list;
    // the two calls above thus see the input as it was drawn.
    o.cmyk = bits(cmyk(a, b, l, type, reinterpret_cast<float*>(base + p.ratio)));
    return o;
}

struct Tally {
    std::uint64_t cases = 0, aliased = 0, failures = 0;
};

// Draws and checks count cases. The random stream depends on both seed and first, so to meet a
// mismatch again, keep the seed, the number of cases and the number of threads: 1000000 cases on 4
// threads start at 0, 250000, 500000 and 750000, and another split gives other streams.
void check(std::uint64_t first, std::uint64_t count, std::uint64_t seed, Tally& tally) {
    Random rnd{0x9E3779B97F4A7C15ull * (seed + 1) ^ (first + 1) * 0xD1B54A32D192ED03ull};
    for (std::uint64_t n = 0; n < count; ++n) {
        Arena arena;
        fillRecord(rnd, arena.a, nullptr);
        fillRecord(rnd, arena.b, &arena.a);
        for (unsigned char& byte :
             reinterpret_cast<unsigned char(&)[sizeof arena.list]>(arena.list))
            byte = rnd.byte();
        const unsigned pick = rnd.next() % 16;
        arena.list.count = pick == 0   ? rnd.byte()
                           : pick == 1 ? rnd.countAbove()
                                       : rnd.countWithin();
        // Now and then a list of one hue in many intensities: their lines
        // through black coincide, so their distances tie up to rounding.
        const bool oneHue = rnd.next() % 8 == 0;
        const unsigned hr = 1 + rnd.next() % 16, hg = rnd.next() % 16,
                       hb = rnd.next() % 16;
        for (PackedColor& c : arena.list.colors) {
            if (oneHue) {
                // f runs from 1 to 15, so the largest channel is 16 * 15 = 240 and needs no cap.
                // Whole multiples keep the hue exact: 4, 2, 0 becomes 12, 6, 0 for f = 3 and 40,
                // 20, 0 for f = 10.
                const unsigned f = 1 + rnd.next() % (255 / 16);
                c = pack(hr * f, hg * f, hb * f, rnd.byte());
                continue;
            }
            switch (rnd.next() % 8) {
                case 0:
                    c = pack(arena.b.red, arena.b.green, arena.b.blue, rnd.byte());
                    break;
                case 1: {
                    // s of 1, 2 or 3 gives half of B's colour, B itself or one and a half times
                    // it, rounded down: a red of 101 becomes 50, 101 or 151.
                    const unsigned s = 1 + rnd.next() % 3;
                    c = pack(std::min(255u, arena.b.red * s / 2u),
                             std::min(255u, arena.b.green * s / 2u),
                             std::min(255u, arena.b.blue * s / 2u), rnd.byte());
                    break;
                }
                case 2:
                    c = pack(anyChannel(rnd), anyChannel(rnd), anyChannel(rnd),
                             rnd.byte());
                    break;
                default:
                    c = rnd.next();
                    break;
            }
        }
        arena.ratio = anyFraction(rnd);

        Pointers p{offsetof(Arena, a), offsetof(Arena, b), offsetof(Arena, list),
                   offsetof(Arena, ratio), rnd.next() % 8 != 0};
        // Both pointers now name B's record. This has to precede the choice of p.ratio, which
        // builds on p.a.
        if (rnd.next() % 16 == 0) p.a = p.b;
        if (rnd.next() % 4 == 0) {
            // inkRatio inside A, B or the list, on any 4-byte boundary.
            switch (rnd.next() % 3) {
                case 0:
                    // A draw of 5 puts inkRatio 20 bytes into the record; steps of 4 keep it
                    // aligned for a float.
                    p.ratio = p.a + 4 * (rnd.next() % 12);
                    break;
                case 1:
                    p.ratio = p.b + 4 * (rnd.next() % 12);
                    break;
                default:
                    p.ratio = p.list + 4 * (rnd.next() % 32);
                    break;
            }
            ++tally.aliased;
        }
        // The baseline treats 0, 1 and 4 specially and scores any other value by the ratio alone,
        // so negative and extreme types must behave like 2 or 3.
        static const int32_t kTypes[] = {0, 1, 2, 3, 4, 5, -1, INT32_MIN, INT32_MAX};
        const int32_t type = rnd.next() % 10 == 0
                                 ? static_cast<int32_t>(rnd.next())
                                 : kTypes[rnd.next() % (sizeof kTypes / sizeof *kTypes)];

        const Outcome lib =
            run(arena, p, type, cmp_featLv2, cmp_featLv3PointToLine, Cmp_FeatLv3CMYK);
        const Outcome lit = run(arena, p, type, lit_cmp_featLv2,
                                lit_cmp_featLv3PointToLine, lit_Cmp_FeatLv3CMYK);
        ++tally.cases;
        if (lib.lv2 != lit.lv2 || lib.line != lit.line || lib.cmyk != lit.cmyk ||
            std::memcmp(&lib.after, &lit.after, sizeof lib.after) != 0) {
            // Each failure is counted, but a worker prints at most its first five.
            if (tally.failures++ < 5)
                std::printf(
                    "mismatch at case %llu (type %d, count %u, ratio at %zu): "
                    "lv2 %08x/%08x line %08x/%08x cmyk %08x/%08x memory %s\n",
                    static_cast<unsigned long long>(first + n), type, arena.list.count,
                    p.ratio, lib.lv2, lit.lv2, lib.line, lit.line, lib.cmyk, lit.cmyk,
                    std::memcmp(&lib.after, &lit.after, sizeof lib.after) ? "differs"
                                                                          : "same");
        }
    }
}

// Every step-th colour (and white), with and without the floor, into a
// record full of garbage.
std::uint64_t checkConversion(std::uint32_t step, std::uint64_t& checked) {
    std::uint64_t failures = 0;
    // The bound lets exactly one value reach or pass 0xFFFFFF, and the min below turns it into
    // white. With step 256 the last values are 0xFFFF00 and 0x1000000, the latter cut to 0xFFFFFF.
    // A step of 0 would not end; main rejects it.
    for (std::uint64_t next = 0; next < (1u << 24) + step - 1; next += step) {
        const auto rgb =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(next, 0xFFFFFF));
        ++checked;
        for (int32_t clamp : {0, 1}) {
            ColorFeature x, y;
            // Both records start with the same garbage, so a byte that neither side writes
            // compares equal and a stray write by one side stands out.
            std::memset(&x, 0xA5, sizeof x);
            std::memset(&y, 0xA5, sizeof y);
            const auto r = static_cast<std::uint8_t>(rgb >> 16);
            const auto g = static_cast<std::uint8_t>(rgb >> 8);
            const auto b = static_cast<std::uint8_t>(rgb);
            Rgb2Cmyk_Max(r, g, b, &x, clamp);
            lit_Rgb2Cmyk_Max(r, g, b, &y, clamp);
            if (std::memcmp(&x, &y, sizeof x) != 0 && failures++ < 5)
                std::printf("Rgb2Cmyk_Max mismatch at %06x clamp %d\n", rgb, clamp);
        }
    }
    return failures;
}

[[noreturn]] void usage(const char* problem, const char* arg) {
    std::fprintf(
        stderr,
        "varnelo_differential: %s: %s\n"
        "usage: varnelo_differential [--colour-step N] [cases] [seed] [threads]\n",
        problem, arg);
    std::exit(2);
}

std::uint64_t number(const char* text, std::uint64_t max) {
    char* end;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    // The first character is tested because strtoull would skip leading blanks and accept a minus
    // sign, wrapping -1 to a huge value. The test also turns down an empty string.
    if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || v > max)
        usage("not a number in range", text);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t step = 1;
    int firstArg = 1;
    if (argc > 1 && std::strcmp(argv[1], "--colour-step") == 0) {
        if (argc < 3) usage("missing value", argv[1]);
        step = static_cast<std::uint32_t>(number(argv[2], 1u << 24));
        if (step == 0) usage("a step of at least 1 is needed", argv[2]);
        firstArg = 3;
    }
    const char* const* args = argv + firstArg;
    const int given = argc - firstArg;
    if (given > 3) usage("too many arguments", args[3]);
    const std::uint64_t cases = given > 0 ? number(args[0], UINT64_MAX) : 1000000;
    const std::uint64_t seed = given > 1 ? number(args[1], UINT64_MAX) : 1;
    unsigned threads = given > 2 ? static_cast<unsigned>(number(args[2], 1024)) : 0;

    std::uint64_t colours = 0;
    const std::uint64_t conversionFailures = checkConversion(step, colours);
    std::printf("Rgb2Cmyk_Max: %llu colours x 2, %llu mismatches\n",
                static_cast<unsigned long long>(colours),
                static_cast<unsigned long long>(conversionFailures));

    Tally total;
#ifdef VARNELO_HAVE_THREADS
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // Sized once, before any worker starts, since the workers hold references to its elements.
    std::vector<Tally> tallies(threads);
    std::vector<std::thread> pool;
    // Rounded up, so the last workers may get less or nothing: 5 cases on 4 threads give shares of
    // 2, 2, 1 and 0. The test of first below keeps cases - first from wrapping.
    const std::uint64_t share = (cases + threads - 1) / threads;
    for (unsigned t = 0; t < threads; ++t) {
        const std::uint64_t first = t * share;
        const std::uint64_t count = first >= cases ? 0 : std::min(share, cases - first);
        pool.emplace_back(check, first, count, seed, std::ref(tallies[t]));
    }
    for (unsigned t = 0; t < threads; ++t) {
        // The tally may be read only after the join, when its worker has finished writing.
        pool[t].join();
        total.cases += tallies[t].cases;
        total.aliased += tallies[t].aliased;
        total.failures += tallies[t].failures;
    }
#else
    (void)threads;  // one thread only
    check(0, cases, seed, total);
#endif
    std::printf(
        "comparisons: %llu cases (%llu with inkRatio inside an input), "
        "%llu mismatches\n",
        static_cast<unsigned long long>(total.cases),
        static_cast<unsigned long long>(total.aliased),
        static_cast<unsigned long long>(total.failures));
    return total.failures == 0 && conversionFailures == 0 ? 0 : 1;
}
