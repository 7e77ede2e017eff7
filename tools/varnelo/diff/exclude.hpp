// SPDX-License-Identifier: MIT
// Pixels left out of the comparison, their values set to image::leftOutValue
// as the rows are measured: the --ignore regions and the black pixels of the
// --mask (both "ignored"), and with --antialiasing the pixels that differ and
// are anti-aliasing in either image ("antialiased"; a pixel both ignored and
// anti-aliased counts as ignored).
//
// The detector looks two rows past a pixel, so with it the last two rows of
// a band wait for the next band before they are judged and counted: the
// exclusion keeps copies of them, and of the two rows before them that the
// detector looks back at, never whole images.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "antialias.hpp"
#include "image/image.hpp"
#include "options.hpp"

namespace varnelo::diff {

// False with `why` set when an --ignore region lies wholly outside the images.
bool checkRegions(const Options& o, std::uint32_t width, std::uint32_t height,
                  std::string& why);

class Exclusion {
public:
    Exclusion(const Options& o, const image::Header& reference, const image::Header& test,
              image::Model mask);
    Exclusion(const Exclusion&) = delete;
    Exclusion& operator=(const Exclusion&) = delete;
    bool any() const { return !regions_.empty() || masked_ || antialiasing_; }

    // The band of rows [y, y + rows) of both images and of the mask (null
    // without one), there until the next band arrives.
    void arrive(std::uint32_t y, std::uint32_t rows, const std::uint8_t* reference,
                const std::uint8_t* test, const std::uint8_t* mask);
    // Rows [counted(), ready()) can be counted now; rows of earlier bands
    // among them are held() here.
    std::uint32_t counted() const { return counted_; }
    std::uint32_t ready() const { return ready_; }
    const std::uint8_t* held(bool test) const { return held_[test].data(); }
    // `values` are the whole image's.  Marks the ignored pixels of rows
    // [from, to) of this band, once measured.
    void ignore(std::uint32_t from, std::uint32_t to, float* values);
    // Marks the anti-aliased pixels of rows [from, to): ready, and their
    // ignored pixels marked.  Calls on rows apart may run at once.
    void judge(std::uint32_t from, std::uint32_t to, float* values);
    // Rows [counted(), `to`) counted; the rest of the band is held for the next.
    void countedTo(std::uint32_t to);

    std::atomic<std::uint64_t> ignored{0}, antialiased{0};

private:
    // Row r of image i as it was read, from the band or held.
    const std::uint8_t* rawRow(int i, std::uint32_t r) const;

    std::uint32_t width_, height_;
    image::Model models_[2], mask_;
    std::vector<Region> regions_;  // clipped to the images
    bool masked_, antialiasing_;
    std::uint32_t y_ = 0, rows_ = 0, counted_ = 0, ready_ = 0;
    const std::uint8_t* band_[2] = {nullptr, nullptr};
    const std::uint8_t* maskBand_ = nullptr;
    // The rows the detector sees: copies of up to four rows before the band,
    // then the band (CMYK converted).
    RgbRows seen_[2];
    std::vector<std::uint8_t> before_[2], converted_[2];
    std::vector<std::uint8_t> held_[2];  // rows [counted_, y_) as read
};

}  // namespace varnelo::diff
