// SPDX-License-Identifier: MIT
// ISA-L's igzip, loaded like the codec libraries when the first image large
// enough to gain from it is read or written: mapping it costs a small
// comparison more than the comparison itself.  Where the system lacks it,
// zlib does its work.
#pragma once

#ifdef VARNELO_HAVE_ISAL
#    include <isa-l/crc.h>
#    include <isa-l/igzip_lib.h>

#    include "codec_library.hpp"

namespace varnelo::image {

#    define VARNELO_ISAL_FUNCTIONS(f)                                                \
        f(isal_inflate_init) f(isal_inflate) f(crc32_gzip_refl) f(isal_deflate_init) \
            f(isal_deflate)
VARNELO_CODEC_TABLE(Isal, VARNELO_ISAL_FUNCTIONS);

// The library's functions, or null where it cannot be loaded.
inline const Isal* isal() {
    std::string why;
    return bindCodec<Isal>(VARNELO_ISAL_SONAME, "PNG", why);
}

}  // namespace varnelo::image
#endif
