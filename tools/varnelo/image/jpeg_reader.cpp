// SPDX-License-Identifier: MIT
// JPEG through libjpeg: gray, YCbCr and RGB to RGB, CMYK and YCCK to ink
// samples as a CMYK TIFF gives them; baseline, progressive or arithmetic
// coded, at libjpeg's default settings (integer IDCT, smooth upsampling).
// Rows are decoded straight into the caller's.  libjpeg reports errors by
// error_exit, which would end the process: ours longjmps back, and the
// functions that call into libjpeg keep no C++ objects alive across it.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "codec_library.hpp"
#include "image.hpp"

namespace varnelo::image {
namespace {

// clang-format off
#define VARNELO_JPEG_FUNCTIONS(X) \
    X(jpeg_CreateDecompress) X(jpeg_destroy_decompress) X(jpeg_has_multiple_scans) \
    X(jpeg_read_header) X(jpeg_read_scanlines) X(jpeg_resync_to_restart) \
    X(jpeg_save_markers) X(jpeg_start_decompress) X(jpeg_std_error)
// clang-format on
VARNELO_CODEC_TABLE(JpegLibrary, VARNELO_JPEG_FUNCTIONS);

// Real files have about ten scans; each scan is a pass over the image's
// coefficients, so a small file of many scans would cost like a huge one.
constexpr int kMostScans = 500;
// A multi-scan image's coefficients are held whole (128 bytes a block of
// 8 x 8 samples), sized by the header before any data are read.  Every block
// costs at least a bit of its first scan, so a file needs a byte for each 8
// blocks: a smaller one cannot hold the image it declares.
constexpr std::uint64_t kBlocksPerByte = 8;
constexpr std::size_t kChunk = 64 * 1024;

struct JpegContext {
    jpeg_decompress_struct info;
    jpeg_error_mgr errors;
    jpeg_source_mgr input;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    Source* source = nullptr;
    char message[JMSG_LENGTH_MAX] = {};
    JOCTET chunk[kChunk];
};

JpegContext& context(j_common_ptr info) {
    return *static_cast<JpegContext*>(info->client_data);
}

[[noreturn]] void fail(j_common_ptr info, const char* message) {
    JpegContext& c = context(info);
    if (c.message[0] == '\0') std::snprintf(c.message, sizeof c.message, "%s", message);
    std::longjmp(c.jump, 1);
}

[[noreturn]] void onError(j_common_ptr info) {
    if (info->err->msg_code == JERR_EMPTY_IMAGE) fail(info, "the image has no pixels");
    char message[JMSG_LENGTH_MAX];
    info->err->format_message(info, message);
    // Said once by "broken JPEG: " before it.
    static const char kCorrupt[] = "Corrupt JPEG data: ";
    const bool corrupt = std::strncmp(message, kCorrupt, sizeof kCorrupt - 1) == 0;
    fail(info, corrupt ? message + sizeof kCorrupt - 1 : message);
}

// Warnings that mean the pixels would be guessed (corrupt or missing data,
// an unknown colour transform) fail the read; the rest leave pixels as the
// file has them.
void onMessage(j_common_ptr info, int level) {
    if (level >= 0) return;  // trace messages
    const int code = info->err->msg_code;
    if (code == JWRN_EXTRANEOUS_DATA || code == JWRN_JFIF_MAJOR || code == JWRN_BOGUS_ICC)
        return;
    onError(info);
}

void onProgress(j_common_ptr info) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number > kMostScans) {
        char message[64];
        std::snprintf(message, sizeof message,
                      "more than %d scans, more than a real image has", kMostScans);
        fail(info, message);
    }
}

void onInit(j_decompress_ptr) {}
void onTerm(j_decompress_ptr) {}

boolean onFill(j_decompress_ptr info) {
    JpegContext& c = context(reinterpret_cast<j_common_ptr>(info));
    const std::size_t got = c.source->read(c.chunk, kChunk);
    if (got == 0) fail(reinterpret_cast<j_common_ptr>(info), "the file ends early");
    c.input.next_input_byte = c.chunk;
    c.input.bytes_in_buffer = got;
    return TRUE;
}

void onSkip(j_decompress_ptr info, long count) {
    JpegContext& c = context(reinterpret_cast<j_common_ptr>(info));
    if (count <= 0) return;
    const auto n = static_cast<std::uint64_t>(count);
    if (n <= c.input.bytes_in_buffer) {
        c.input.next_input_byte += n;
        c.input.bytes_in_buffer -= n;
        return;
    }
    const std::uint64_t beyond = n - c.input.bytes_in_buffer;
    c.input.bytes_in_buffer = 0;
    if (!c.source->seek(c.source->tell() + beyond))
        fail(reinterpret_cast<j_common_ptr>(info), "the file ends early");
}

bool guardedCreate(const JpegLibrary& lib, JpegContext& c) {
    c.info.err = lib.jpeg_std_error(&c.errors);
    c.errors.error_exit = onError;
    c.errors.emit_message = onMessage;
    c.info.client_data = &c;  // kept by jpeg_CreateDecompress, which clears the rest
    if (setjmp(c.jump)) return false;
    lib.jpeg_CreateDecompress(&c.info, JPEG_LIB_VERSION, sizeof c.info);
    return true;
}

bool guardedHeader(const JpegLibrary& lib, JpegContext& c) {
    if (setjmp(c.jump)) return false;
    c.input.init_source = onInit;
    c.input.fill_input_buffer = onFill;
    c.input.skip_input_data = onSkip;
    c.input.resync_to_restart = lib.jpeg_resync_to_restart;
    c.input.term_source = onTerm;
    c.info.src = &c.input;
    c.progress.progress_monitor = onProgress;
    c.info.progress = &c.progress;
    // The first bytes of the markers that carry notes: ICC and EXIF.
    lib.jpeg_save_markers(&c.info, JPEG_APP0 + 1, 1024);
    lib.jpeg_save_markers(&c.info, JPEG_APP0 + 2, 14);
    lib.jpeg_read_header(&c.info, TRUE);
    return true;
}

bool guardedStart(const JpegLibrary& lib, JpegContext& c, bool& multipleScans) {
    if (setjmp(c.jump)) return false;
    multipleScans = lib.jpeg_has_multiple_scans(&c.info) != 0;
    return true;
}

bool guardedDecompress(const JpegLibrary& lib, JpegContext& c) {
    if (setjmp(c.jump)) return false;
    lib.jpeg_start_decompress(&c.info);
    return true;
}

bool guardedRows(const JpegLibrary& lib, JpegContext& c, JSAMPARRAY rows,
                 JDIMENSION count) {
    if (setjmp(c.jump)) return false;
    JDIMENSION done = 0;
    while (done < count) {
        const JDIMENSION got =
            lib.jpeg_read_scanlines(&c.info, rows + done, count - done);
        if (got == 0)
            fail(reinterpret_cast<j_common_ptr>(&c.info), "the file ends early");
        done += got;
    }
    return true;
}

// The EXIF orientation (1 to 8) in an APP1 marker's first bytes, 0 if none.
unsigned exifOrientation(const jpeg_saved_marker_ptr m) {
    const JOCTET* d = m->data;
    const std::size_t n = m->data_length;
    if (n < 14 || std::memcmp(d, "Exif\0\0", 6) != 0) return 0;
    const JOCTET* tiff = d + 6;
    const std::size_t size = n - 6;
    const bool little = tiff[0] == 'I';
    const auto u16 = [&](std::size_t at) {
        return little ? unsigned{tiff[at]} | unsigned{tiff[at + 1]} << 8
                      : unsigned{tiff[at]} << 8 | unsigned{tiff[at + 1]};
    };
    const auto u32 = [&](std::size_t at) -> std::size_t {
        return little ? std::size_t{u16(at)} | std::size_t{u16(at + 2)} << 16
                      : std::size_t{u16(at)} << 16 | u16(at + 2);
    };
    const std::size_t ifd = u32(4);
    if (ifd > size - 2) return 0;
    const unsigned entries = u16(ifd);
    for (unsigned i = 0; i < entries; ++i) {
        const std::size_t at = ifd + 2 + std::size_t{i} * 12;
        if (at + 12 > size) return 0;
        if (u16(at) == 0x0112) return u16(at + 8);
    }
    return 0;
}

// "4:2:0" and the like for a colour image whose other components are not
// subsampled, else each component's factors ("2x2,1x1,1x1").
std::string sampling(const jpeg_decompress_struct& info) {
    const jpeg_component_info* c = info.comp_info;
    bool plain = true;
    for (int i = 1; i < info.num_components; ++i)
        plain = plain && c[i].h_samp_factor == 1 && c[i].v_samp_factor == 1;
    if (plain) {
        static const struct {
            int h, v;
            const char* name;
        } kNames[] = {{1, 1, "4:4:4"}, {2, 1, "4:2:2"}, {2, 2, "4:2:0"},
                      {1, 2, "4:4:0"}, {4, 1, "4:1:1"}, {4, 2, "4:1:0"}};
        for (const auto& k : kNames)
            if (k.h == c[0].h_samp_factor && k.v == c[0].v_samp_factor) return k.name;
    }
    std::string s;
    for (int i = 0; i < info.num_components; ++i) {
        if (i > 0) s += ',';
        s += std::to_string(c[i].h_samp_factor);
        s += 'x';
        s += std::to_string(c[i].v_samp_factor);
    }
    return s;
}

class JpegReader final : public Reader {
public:
    JpegReader(const JpegLibrary& lib, std::unique_ptr<Source> source)
        : lib_(lib), source_(std::move(source)), c_(std::make_unique<JpegContext>()) {
        c_->source = source_.get();
    }
    ~JpegReader() override {
        if (created_) lib_.jpeg_destroy_decompress(&c_->info);
    }

    bool start(std::uint64_t maxPixels, std::string& why) {
        created_ = guardedCreate(lib_, *c_);
        if (!created_ || !guardedHeader(lib_, *c_)) return broken(why);
        jpeg_decompress_struct& info = c_->info;
        if (!withinLimit(info.image_width, info.image_height, maxPixels, why))
            return false;
        const char* kind = nullptr;
        bool inks = false;
        switch (info.jpeg_color_space) {
            case JCS_GRAYSCALE:
                kind = "gray";
                break;
            case JCS_YCbCr:
                kind = "YCbCr";
                break;
            case JCS_RGB:
                kind = "RGB";
                break;
            case JCS_CMYK:
                kind = "CMYK";
                inks = true;
                break;
            case JCS_YCCK:
                kind = "YCCK";
                inks = true;
                break;
            default:
                why = "unsupported JPEG: " + std::to_string(info.num_components) +
                      " components in no colour space libjpeg knows";
                return false;
        }
        bool multipleScans = false;
        if (!guardedStart(lib_, *c_, multipleScans)) return broken(why);
        if (multipleScans) {
            std::uint64_t blocks = 0;
            for (int i = 0; i < info.num_components; ++i)
                blocks += std::uint64_t{info.comp_info[i].width_in_blocks} *
                          info.comp_info[i].height_in_blocks;
            if (blocks > source_->size() * kBlocksPerByte + 8192) {
                why = "broken JPEG: the file is too small for a " +
                      std::to_string(info.image_width) + " x " +
                      std::to_string(info.image_height) + " image in several scans";
                return false;
            }
            // The coefficients and what libjpeg needs besides, as a backstop.
            info.mem->max_memory_to_use = static_cast<long>(
                std::min<std::uint64_t>(blocks * 128 + (std::uint64_t{64} << 20),
                                        std::numeric_limits<long>::max()));
        }
        info.out_color_space = inks ? JCS_CMYK : JCS_RGB;
        // Adobe's CMYK and YCCK store 255 for no ink; without its marker a
        // file's samples are inks as they stand.
        invert_ = inks && info.saw_Adobe_marker;
        const bool progressive = info.progressive_mode != 0;
        const bool arithmetic = info.arith_code != 0;
        if (!guardedDecompress(lib_, *c_)) return broken(why);
        if (info.output_components != (inks ? 4 : 3)) {
            why = "unsupported JPEG layout";
            return false;
        }
        header_.width = info.output_width;
        header_.height = info.output_height;
        header_.model = inks ? Model::Cmyk : Model::Rgb;
        header_.format = "JPEG " + std::to_string(info.data_precision) + "-bit " + kind;
        const std::string factors = info.num_components > 1 ? sampling(info) : "";
        if (!factors.empty() &&
            (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_YCCK ||
             factors != "4:4:4")) {
            header_.format += ' ';
            header_.format += factors;
        }
        if (progressive) header_.format += ", progressive";
        if (arithmetic) header_.format += ", arithmetic";
        for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
            if (m->marker == JPEG_APP0 + 2 && m->data_length >= 12 &&
                std::memcmp(m->data, "ICC_PROFILE", 12) == 0 && !icc_) {
                icc_ = true;
                header_.notes.push_back("embedded ICC profile ignored");
            }
            const unsigned orientation =
                m->marker == JPEG_APP0 + 1 ? exifOrientation(m) : 0;
            if (orientation > 1 && orientation <= 8)
                header_.notes.push_back("EXIF orientation " +
                                        std::to_string(orientation) +
                                        " not applied: pixels compared as stored");
        }
        return true;
    }

    bool readRows(std::uint8_t* out, std::uint32_t rows) override {
        if (!error_.empty()) return false;  // libjpeg is not to be called after its error
        if (rows > header_.height - row_) {
            error_ = "read past the last row";
            return false;
        }
        const std::size_t rowBytes =
            std::size_t{header_.width} * bytesPerPixel(header_.model);
        pointers_.resize(rows);
        for (std::uint32_t i = 0; i < rows; ++i) pointers_[i] = out + rowBytes * i;
        if (!guardedRows(lib_, *c_, pointers_.data(), rows)) {
            error_ = std::string("broken JPEG: ") + c_->message;
            return false;
        }
        if (invert_)
            for (std::size_t i = 0; i < rowBytes * rows; ++i)
                out[i] = static_cast<std::uint8_t>(255 - out[i]);
        row_ += rows;
        return true;
    }

private:
    bool broken(std::string& why) const {
        why = std::string("broken JPEG: ") + c_->message;
        return false;
    }

    const JpegLibrary& lib_;
    std::unique_ptr<Source> source_;
    std::unique_ptr<JpegContext> c_;
    bool created_ = false, invert_ = false, icc_ = false;
    std::uint32_t row_ = 0;
    std::vector<JSAMPROW> pointers_;
};

}  // namespace

std::unique_ptr<Reader> openJpeg(std::unique_ptr<Source> source, std::uint64_t maxPixels,
                                 std::string& why) {
    const JpegLibrary* lib = bindCodec<JpegLibrary>(VARNELO_JPEG_SONAME, "JPEG", why);
    if (lib == nullptr) return nullptr;
    auto reader = std::make_unique<JpegReader>(*lib, std::move(source));
    if (!reader->start(maxPixels, why)) return nullptr;
    return reader;
}

}  // namespace varnelo::image
