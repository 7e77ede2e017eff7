// SPDX-License-Identifier: MIT
// The library loads and unloads cleanly, many times in one process.
#include <gtest/gtest.h>

#include "varnelo.h"

#ifdef _WIN32
#    include <windows.h>
namespace {
using Handle = HMODULE;
Handle open(const char* path) { return LoadLibraryA(path); }
void* symbol(Handle h, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(h, name));
}
bool close(Handle h) { return FreeLibrary(h) != 0; }
}  // namespace
#else
#    include <dlfcn.h>
namespace {
using Handle = void*;
Handle open(const char* path) { return dlopen(path, RTLD_NOW | RTLD_LOCAL); }
void* symbol(Handle h, const char* name) { return dlsym(h, name); }
bool close(Handle h) { return dlclose(h) == 0; }
}  // namespace
#endif

namespace {

TEST(Loading, OpenResolveCallCloseAThousandTimes) {
    const char* const names[] = {"Rgb2Cmyk_Max",           "cmp_featLv2",
                                 "cmp_featLv3PointToLine", "Cmp_FeatLv3CMYK",
                                 "Cmp_FeatLv3Gray",        "fnVarnelo"};
    for (int i = 0; i < 1000; ++i) {
        Handle h = open(VARNELO_LIBRARY_PATH);
        ASSERT_NE(h, nullptr) << "load " << i;
        for (const char* name : names) ASSERT_NE(symbol(h, name), nullptr) << name;
        using Fn = int32_t (*)(void);
        const auto fn = reinterpret_cast<Fn>(symbol(h, "fnVarnelo"));
        ASSERT_EQ(fn(), 42);
        ASSERT_TRUE(close(h)) << "unload " << i;
    }
}

}  // namespace
