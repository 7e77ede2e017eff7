// SPDX-License-Identifier: MIT
// Every wrong argument returns its code and leaves every output untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "bulk_support.hpp"

namespace {

// Calls the bulk functions with bad arguments and expects the matching status code and untouched
// outputs. Each entry of kCases holds a name, the expected code and a lambda that makes the call
// on an Arrays object. BulkErrors runs every entry as a test of its own with fresh Arrays, checks
// the code, then scans the output buffer for changed bytes. A last test covers the opposite side:
// empty calls that must succeed, the status messages and the version number.
constexpr std::size_t kN = 8;
// 30: a list read from the outputs is valid.
constexpr std::uint8_t kFill = 30;

// Inputs and sentinel-filled outputs, one set per case.
struct Arrays {
    // 32 bytes hold 8 rows at stride 3 or 4.
    std::uint8_t rgb[4 * kN] = {};
    ColorFeature recs[kN] = {};
    // Two cases overwrite the count of this list to push it past the limit.
    AltColorList alts = test::list({0x10203000u});
    // Outputs, one buffer carved up so that cases can make them overlap.
    alignas(8) unsigned char out[4096];
    // The outputs start 1024 bytes apart, room for 256 floats each, so they stay clear of one
    // another unless a case offsets them on purpose. records() shares its start with values(), so
    // a case uses one or the other.
    float* values() { return reinterpret_cast<float*>(out); }
    float* ratios() { return reinterpret_cast<float*>(out + 1024); }
    std::size_t* indices() { return reinterpret_cast<std::size_t*>(out + 2048); }
    ColorFeature* records() { return reinterpret_cast<ColorFeature*>(out); }
    Arrays() { std::memset(out, kFill, sizeof out); }
    // Scans all 4096 bytes, so a write that misses its own output but lands elsewhere in the
    // buffer is noticed as well.
    bool untouched() const {
        for (unsigned char c : out)
            if (c != kFill) return false;
        return true;
    }
};

struct ErrorCase {
    // Becomes part of the test's name, so it must be unique in the table and use only letters,
    // digits and underscores.
    const char* name;
    int expected;
    // Takes the arrays by non-const reference so that a case can alter its inputs before the call.
    std::function<int(Arrays&)> call;
};

const std::size_t kRec = sizeof(ColorFeature);
// Half the range of size_t. With 64 bits it is 2^63 - 1: it fits by itself, but multiplied by 4 it
// does not.
const std::size_t kHuge = static_cast<std::size_t>(-1) / 2;

// In the two size cases for inks, a huge stride overflows the input's extent, while stride 0 keeps
// the input at 3 bytes so that only the output size, 4 floats for each of kHuge rows, can
// overflow. In the overlap case the input takes bytes 40 to 63 of the buffer, inside the 128 bytes
// of output.
const ErrorCase kCases[] = {
    {"convert_null_input", VARNELO_E_NULL,
     [](Arrays& x) { return varnelo_convert(nullptr, 3, kN, 1, x.records(), 1); }},
    {"convert_null_output", VARNELO_E_NULL,
     [](Arrays& x) { return varnelo_convert(x.rgb, 3, kN, 1, nullptr, 1); }},
    {"convert_stride_2", VARNELO_E_STRIDE,
     [](Arrays& x) { return varnelo_convert(x.rgb, 2, kN, 1, x.records(), 1); }},
    {"inks_stride_1", VARNELO_E_STRIDE,
     [](Arrays& x) { return varnelo_inks(x.rgb, 1, kN, 1, x.values(), 1); }},
    {"inks_extent_overflows", VARNELO_E_SIZE,
     [](Arrays& x) { return varnelo_inks(x.rgb, kHuge, kN, 1, x.values(), 1); }},
    {"inks_output_size_overflows", VARNELO_E_SIZE,
     [](Arrays& x) { return varnelo_inks(x.rgb, 0, kHuge, 1, x.values(), 1); }},
    {"inks_output_over_input", VARNELO_E_OVERLAP,
     [](Arrays& x) { return varnelo_inks(x.out + 40, 3, kN, 1, x.values(), 1); }},
    {"compare_unknown_measure", VARNELO_E_MEASURE,
     [](Arrays& x) {
         // The measures are 0, 1 and 2, so 3 is the first value past them.
         return varnelo_compare_rgb(3, 0, x.rgb, 3, x.rgb, 3, kN, 1, nullptr, x.values(),
                                    nullptr, 1);
     }},
    {"compare_negative_measure", VARNELO_E_MEASURE,
     [](Arrays& x) {
         return varnelo_compare_records(-1, 0, x.recs, kRec, x.recs, kRec, kN, nullptr,
                                        x.values(), nullptr, 1);
     }},
    {"compare_null_b", VARNELO_E_NULL,
     [](Arrays& x) {
         return varnelo_compare_rgb(0, 0, x.rgb, 3, nullptr, 3, kN, 1, nullptr,
                                    x.values(), nullptr, 1);
     }},
    {"compare_null_out", VARNELO_E_NULL,
     [](Arrays& x) {
         return varnelo_compare_records(2, 0, x.recs, kRec, x.recs, kRec, kN, nullptr,
                                        nullptr, x.ratios(), 1);
     }},
    {"compare_record_stride_short", VARNELO_E_STRIDE,
     [](Arrays& x) {
         // Four bytes short of a record, so neighbouring records would overlap.
         return varnelo_compare_records(0, 0, x.recs, kRec - 4, x.recs, kRec, kN, nullptr,
                                        x.values(), nullptr, 1);
     }},
    {"compare_31_alternatives", VARNELO_E_ALTERNATIVES,
     [](Arrays& x) {
         // One more than the 30 alternatives a list may hold.
         x.alts.count = 31;
         return varnelo_compare_rgb(1, 0, x.rgb, 3, x.rgb, 3, kN, 1, &x.alts, x.values(),
                                    nullptr, 1);
     }},
    {"compare_out_over_ratios", VARNELO_E_OVERLAP,
     [](Arrays& x) {
         // The ratios start at the last of the 8 values, so the two outputs share a single float.
         return varnelo_compare_records(2, 1, x.recs, kRec, x.recs, kRec, kN, nullptr,
                                        x.values(), x.values() + kN - 1, 1);
     }},
    {"compare_out_over_list", VARNELO_E_OVERLAP,
     [](Arrays& x) {
         // 200 results take bytes 0 to 799 and the list starts at byte 512. The rows passed hold
         // only 32 bytes, far fewer than 200 rows need, so the call has to be refused before it
         // reads any.
         auto* list = reinterpret_cast<AltColorList*>(x.out + 512);
         return varnelo_compare_rgb(0, 0, x.rgb, 3, x.rgb, 3, 200, 1, list, x.values(),
                                    nullptr, 1);
     }},
    {"compare_extent_overflows", VARNELO_E_SIZE,
     [](Arrays& x) {
         // Three rows are the fewest that overflow with 64 bits: 2 * kHuge is 2^64 - 2, which
         // still fits, and adding the last record goes past the end.
         return varnelo_compare_records(0, 0, x.recs, kHuge, x.recs, kRec, 3, nullptr,
                                        x.values(), nullptr, 1);
     }},
    {"nearest_k_zero", VARNELO_E_K,
     [](Arrays& x) {
         return varnelo_nearest_rgb(0, 0, x.rgb, 3, kN, x.rgb, 3, kN, 1, nullptr, 0,
                                    x.indices(), x.values(), 1);
     }},
    {"nearest_k_above_palette", VARNELO_E_K,
     [](Arrays& x) {
         // k is 9 for a palette of 8 colours.
         return varnelo_nearest_records(2, 0, x.recs, kRec, kN, x.recs, kRec, kN, nullptr,
                                        kN + 1, x.indices(), x.values(), 1);
     }},
    {"nearest_unknown_measure", VARNELO_E_MEASURE,
     [](Arrays& x) {
         return varnelo_nearest_rgb(7, 0, x.rgb, 3, kN, x.rgb, 3, kN, 1, nullptr, 1,
                                    x.indices(), x.values(), 1);
     }},
    {"nearest_null_palette", VARNELO_E_NULL,
     [](Arrays& x) {
         return varnelo_nearest_rgb(0, 0, x.rgb, 3, kN, nullptr, 3, kN, 1, nullptr, 1,
                                    x.indices(), x.values(), 1);
     }},
    {"nearest_null_indices", VARNELO_E_NULL,
     [](Arrays& x) {
         return varnelo_nearest_rgb(0, 0, x.rgb, 3, kN, x.rgb, 3, kN, 1, nullptr, 1,
                                    nullptr, x.values(), 1);
     }},
    {"nearest_palette_stride_short", VARNELO_E_STRIDE,
     [](Arrays& x) {
         return varnelo_nearest_rgb(0, 0, x.rgb, 3, kN, x.rgb, 2, kN, 1, nullptr, 1,
                                    x.indices(), x.values(), 1);
     }},
    {"nearest_32_alternatives", VARNELO_E_ALTERNATIVES,
     [](Arrays& x) {
         // 255 is far above the limit of 30.
         x.alts.count = 255;
         return varnelo_nearest_rgb(1, 0, x.rgb, 3, kN, x.rgb, 3, kN, 1, &x.alts, 1,
                                    x.indices(), x.values(), 1);
     }},
    {"nearest_values_over_indices", VARNELO_E_OVERLAP,
     [](Arrays& x) {
         // The values start one index into the 16 indices that 8 queries with k = 2 produce.
         return varnelo_nearest_rgb(0, 0, x.rgb, 3, kN, x.rgb, 3, kN, 1, nullptr, 2,
                                    x.indices(),
                                    reinterpret_cast<float*>(x.indices() + 1), 1);
     }},
    {"nearest_results_overflow", VARNELO_E_SIZE,
     [](Arrays& x) {
         // Stride 0 keeps both inputs small, so what overflows is the result count, kHuge queries
         // times 4.
         return varnelo_nearest_rgb(0, 0, x.rgb, 0, kHuge, x.rgb, 0, kN, 1, nullptr, 4,
                                    x.indices(), x.values(), 1);
     }},
    {"gray_null_reference", VARNELO_E_NULL,
     [](Arrays& x) {
         // The greys and the two outputs lie apart in the buffer, which leaves the null reference
         // as the only thing wrong.
         return varnelo_gray(x.ratios(), 4, nullptr, 4, kN, x.values(), x.values() + kN,
                             1);
     }},
    {"gray_stride_2", VARNELO_E_STRIDE,
     [](Arrays& x) {
         // The inputs are a local array outside the output buffer, so no overlap can be reported
         // in place of the stride.
         const float g[kN] = {};
         return varnelo_gray(g, 2, g, 4, kN, x.values(), x.values() + kN, 1);
     }},
    {"gray_output_in_place", VARNELO_E_OVERLAP,
     [](Arrays& x) {
         const float g[kN] = {};
         // The quotient would be written exactly over the greys it is computed from; that counts
         // as an overlap too.
         return varnelo_gray(x.values(), 4, g, 0, kN, x.values(), x.ratios(), 1);
     }},
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class BulkErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(BulkErrors, ReturnsItsCodeAndWritesNothing) {
    // Fresh arrays for each case, since a case may have changed the list of the one before.
    Arrays x;
    EXPECT_EQ(GetParam().call(x), GetParam().expected)
        << varnelo_status_message(GetParam().expected);
    EXPECT_TRUE(x.untouched());
}

// The suffix comes from the case's name, as in
// Cases/BulkErrors.ReturnsItsCodeAndWritesNothing/gray_stride_2, so a single case can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, BulkErrors, testing::ValuesIn(kCases),
                         [](const auto& c) { return std::string(c.param.name); });

// Null pointers with nothing to read or write are fine; every code has a
// message.
TEST(BulkArguments, EmptyCallsSucceedAndCodesAreDescribed) {
    // Stride 1 would be refused with rows to read; with a count of 0 it is accepted.
    EXPECT_EQ(varnelo_convert(nullptr, 1, 0, 1, nullptr, 0), VARNELO_OK);
    EXPECT_EQ(varnelo_compare_rgb(0, 0, nullptr, 0, nullptr, 0, 0, 1, nullptr, nullptr,
                                  nullptr, 0),
              VARNELO_OK);
    std::uint8_t rgb[3] = {1, 2, 3};
    // No queries but a palette of one colour, so k = 1 is in range and the null outputs have
    // nothing to receive.
    EXPECT_EQ(varnelo_nearest_rgb(0, 0, nullptr, 3, 0, rgb, 3, 1, 1, nullptr, 1, nullptr,
                                  nullptr, 0),
              VARNELO_OK);
    EXPECT_EQ(varnelo_gray(nullptr, 0, nullptr, 0, 0, nullptr, nullptr, 0), VARNELO_OK);
    // Relies on the codes being consecutive from VARNELO_OK to VARNELO_E_MEMORY. The text for -1,
    // which is not a code, stands for a missing message, so a new code inside the range without
    // its own text fails here.
    for (int s = VARNELO_OK; s <= VARNELO_E_MEMORY; ++s)
        EXPECT_STRNE(varnelo_status_message(s), varnelo_status_message(-1)) << s;
    // Two decimal digits each for minor and patch: version 1.2.3 would be 10203.
    EXPECT_EQ(varnelo_bulk_version(), VARNELO_VERSION_MAJOR * 10000 +
                                          VARNELO_VERSION_MINOR * 100 +
                                          VARNELO_VERSION_PATCH);
}

}  // namespace
