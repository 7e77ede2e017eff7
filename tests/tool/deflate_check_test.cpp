// SPDX-License-Identifier: MIT
// DeflateCheck says of a stream what zlib says: zlib's own streams of every
// level and strategy are taken, and each damaged copy of them (bits flipped,
// cut short) is taken or refused as zlib's inflate takes or refuses it,
// whatever pieces the stream arrives in.
#include "deflate_check.hpp"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The data a stream holds: incompressible, text-like, smooth, runs, and,
// long enough that most of the stream lies past the first window, where the
// walk is fastest, rows of a noisy photograph and bytes of a skewed spread
// (rare bytes take codes longer than a lookup's bits).
Bytes data(int kind, std::size_t n, std::mt19937& random) {
    if (kind >= 4) n *= 8;
    Bytes d(n);
    for (std::size_t i = 0; i < n; ++i) {
        switch (kind) {
            case 0:
                d[i] = static_cast<std::uint8_t>(random());
                break;
            case 1:
                d[i] = static_cast<std::uint8_t>("the quick brown fox "[random() % 20]);
                break;
            case 2:
                d[i] = static_cast<std::uint8_t>(i / 7 + random() % 3);
                break;
            case 4:
                d[i] = static_cast<std::uint8_t>((i % 3000) / 12 + i / 90000 +
                                                 random() % (1 + i / 100000 % 9));
                break;
            case 5: {
                // Geometric: byte k about twice as rare as byte k - 1.
                const std::uint32_t r = static_cast<std::uint32_t>(random()) | 1;
                d[i] = static_cast<std::uint8_t>(
                    i % 7 == 0 ? d[i - std::min<std::size_t>(i, 300)]
                               : __builtin_ctz(r) * 9);
                break;
            }
            default:
                d[i] = static_cast<std::uint8_t>(i / 5000);
                break;
        }
    }
    return d;
}

Bytes compress(const Bytes& in, int level, int strategy) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy);
    Bytes out(deflateBound(&z, in.size()));
    z.next_in = const_cast<std::uint8_t*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// zlib's verdict on the deflate data after the two-byte header, the
// Adler-32 aside (the inflater checks it).
bool zlibTakes(const Bytes& stream) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<std::uint8_t*>(stream.data() + 2);
    z.avail_in = static_cast<uInt>(stream.size() - 2);
    std::uint8_t out[1 << 16];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = out;
        z.avail_out = sizeof out;
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_BUF_ERROR && z.avail_out != 0) break;  // no more input
        if (rc == Z_BUF_ERROR) rc = Z_OK;
    }
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

bool checkTakes(const Bytes& stream, std::mt19937& random) {
    varnelo::image::DeflateCheck check;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t n =
            std::min<std::size_t>(stream.size() - at, 1 + random() % 40000);
        if (!check.feed(stream.data() + at, n)) return false;
        at += n;
    }
    return check.finish();
}

// Bits appended to a stream, LSB first; Huffman codes most significant bit
// first.
struct Bits {
    Bytes& out;
    unsigned used = 8;  // bits used of the last byte
    void put(unsigned value, unsigned count) {
        for (unsigned i = 0; i < count; ++i, ++used) {
            if (used == 8) {
                out.push_back(0);
                used = 0;
            }
            out.back() =
                static_cast<std::uint8_t>(out.back() | ((value >> i) & 1) << used);
        }
    }
    void huffman(unsigned code, unsigned length) {
        while (length-- > 0) put(code >> length, 1);
    }
};

// A dynamic block's header: literals 0-253 of 8 bits, 254-257 of 9, and one
// distance code of `distance` bits (0: none).  The code length code: 8 of
// one bit (0), 9 of two (10), 0 and 1 of three (110, 111).
void dynamicHeader(Bits& bits, unsigned distance) {
    bits.put(2, 2);
    bits.put(258 - 257, 5);
    bits.put(0, 5);
    bits.put(18 - 4, 4);
    // In the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1.
    for (unsigned length :
         {0u, 0u, 0u, 3u, 1u, 0u, 2u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 3u})
        bits.put(length, 3);
    for (int i = 0; i < 254; ++i) bits.huffman(0, 1);
    for (int i = 0; i < 4; ++i) bits.huffman(2, 2);
    bits.huffman(distance == 0 ? 6 : 7, 3);
}

// More than a window of literals in a block with a distance code of one
// bit, then a final block of `kind`: a fixed block with 286 as if it were
// a length (a distance code after it) among its literals, or a dynamic
// block without distance codes and with a length (and the code the last
// block's distance code had after it) among its literals or none.
enum class Last { Fixed286, NoDistanceLength, NoDistanceLiterals };
Bytes pastWindow(Last kind) {
    Bytes out = {0x78, 0x9c};
    Bits bits{out};
    bits.put(0, 1);
    dynamicHeader(bits, 1);
    for (unsigned i = 0; i < 33000; ++i) bits.huffman('a' + i % 26, 8);
    bits.huffman(510, 9);  // 256
    bits.put(1, 1);
    if (kind == Last::Fixed286) {
        bits.put(1, 2);
        for (int i = 0; i < 80; ++i) {
            bits.huffman(0x30 + 'a', 8);
            if (i == 40) bits.huffman(0xC0 + 286 - 280, 8);
            if (i == 40) bits.huffman(0, 5);
        }
        bits.huffman(0, 7);
        return out;
    }
    dynamicHeader(bits, 0);
    for (int i = 0; i < 80; ++i) {
        bits.huffman('a', 8);
        if (i == 40 && kind == Last::NoDistanceLength)
            bits.huffman(511 << 1, 10);  // 257, 0
    }
    bits.huffman(510, 9);  // 256
    return out;
}

}  // namespace

int main() {
    std::mt19937 random(20);
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE,
                              Z_FIXED};
    int failures = 0, streams = 0, damaged = 0, refused = 0;
    for (int kind = 0; kind < 6; ++kind)
        for (int level : {0, 1, 6, 9})
            for (int strategy : strategies) {
                const Bytes d = data(kind, 1000 + random() % 120000, random);
                const Bytes stream = compress(d, level, strategy);
                ++streams;
                if (!checkTakes(stream, random)) {
                    std::printf("refuses zlib's stream: data %d, level %d, strategy %d\n",
                                kind, level, strategy);
                    ++failures;
                }
                for (int k = 0; k < 60; ++k) {
                    Bytes bad = stream;
                    if (k % 10 == 9) {
                        bad.resize(2 + random() % (bad.size() - 2));
                    } else {
                        // Most blocks' headers lie near the start of a small stream.
                        const std::size_t span =
                            k % 2 == 0 ? std::min<std::size_t>(bad.size(), 64)
                                       : bad.size();
                        for (int flips = 1 + k % 3; flips > 0; --flips) {
                            const std::size_t at = 2 + random() % (span - 2);
                            bad[at] ^= static_cast<std::uint8_t>(1u << random() % 8);
                        }
                    }
                    const bool zlib = zlibTakes(bad), check = checkTakes(bad, random);
                    ++damaged;
                    refused += zlib ? 0 : 1;
                    if (zlib != check) {
                        std::printf(
                            "%s a damaged stream zlib %s: data %d, level %d, strategy "
                            "%d, copy %d\n",
                            check ? "takes" : "refuses", zlib ? "takes" : "refuses", kind,
                            level, strategy, k);
                        ++failures;
                    }
                }
            }
    for (Last kind : {Last::Fixed286, Last::NoDistanceLength, Last::NoDistanceLiterals}) {
        const Bytes stream = pastWindow(kind);
        const bool zlib = zlibTakes(stream), check = checkTakes(stream, random);
        ++streams;
        if (zlib != (kind == Last::NoDistanceLiterals) || check != zlib) {
            std::printf("past the window, case %d: zlib %s, the check %s\n",
                        static_cast<int>(kind), zlib ? "takes" : "refuses",
                        check ? "takes" : "refuses");
            ++failures;
        }
    }
    std::printf(
        "%d streams and %d damaged copies (%d refused by zlib): %d disagreements\n",
        streams, damaged, refused, failures);
    return failures == 0 ? 0 : 1;
}
