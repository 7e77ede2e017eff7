// SPDX-License-Identifier: MIT
// Codec libraries loaded when a file of theirs is first opened, so that a run
// that reads none maps none (libtiff alone brings eight more with it).  Each
// reader lists the functions it calls in an X-macro; VARNELO_CODEC_TABLE
// declares a table of them and bindCodec fills it from the library the build
// names (its soname), once for the process.
#pragma once

#include <string>

namespace varnelo::image {

// The library `soname`, loaded for the process; null with `why` set
// ("reading JPEG needs libjpeg.so.62: cannot open shared object file...")
// when it cannot be.
void* loadCodec(const char* soname, const char* format, std::string& why);
// A function of a loaded library; null with `why` set when it has none.
void* codecSymbol(void* library, const char* name, const char* soname, std::string& why);

// A table of the functions in `list`, filled from `soname`: null with `why`
// set when the library or one of its functions is missing.  Thread safe.
template <class Table>
const Table* bindCodec(const char* soname, const char* format, std::string& why) {
    static const struct Bound {
        Table table;
        bool ok = false;
        std::string why;
        Bound(const char* soname, const char* format) {
            void* library = loadCodec(soname, format, why);
            ok = library != nullptr && table.bind(library, soname, why);
        }
    } bound(soname, format);
    if (!bound.ok) why = bound.why;
    return bound.ok ? &bound.table : nullptr;
}

}  // namespace varnelo::image

// clang-format off
#define VARNELO_CODEC_MEMBER(f) decltype(&::f) f = nullptr;
#define VARNELO_CODEC_SYMBOL(f) \
    if (void* p = codecSymbol(library, #f, soname, why); p != nullptr) \
        f = reinterpret_cast<decltype(f)>(p); \
    else \
        return false;
#define VARNELO_CODEC_TABLE(name, list) \
    struct name { \
        list(VARNELO_CODEC_MEMBER) \
        bool bind(void* library, const char* soname, std::string& why) { \
            list(VARNELO_CODEC_SYMBOL) \
            return true; \
        } \
    }
// clang-format on
