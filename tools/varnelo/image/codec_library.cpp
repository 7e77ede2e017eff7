// SPDX-License-Identifier: MIT
#include "codec_library.hpp"

#include <dlfcn.h>

namespace varnelo::image {

void* loadCodec(const char* soname, const char* format, std::string& why) {
    // Never closed: the tables point into it until the process ends.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        // dlerror names the library: "libjpeg.so.62: cannot open shared object file..."
        why = std::string("reading ") + format + " needs " +
              (error != nullptr ? error : soname);
    }
    return library;
}

void* codecSymbol(void* library, const char* name, const char* soname, std::string& why) {
    void* p = dlsym(library, name);
    if (p == nullptr) why = std::string(soname) + " has no " + name + " (too old?)";
    return p;
}

}  // namespace varnelo::image
