// SPDX-License-Identifier: MIT
// Loading a library by name at run time, as hosts do, on both systems.
#pragma once

#ifdef _WIN32
#    include <windows.h>
#else
#    include <dlfcn.h>
#endif

#ifdef _WIN32
using Handle = HMODULE;
inline Handle openLibrary(const char* path) { return LoadLibraryA(path); }
inline void* symbol(Handle h, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(h, name));
}
inline bool closeLibrary(Handle h) { return FreeLibrary(h) != 0; }
#else
using Handle = void*;
inline Handle openLibrary(const char* path) {
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
inline void* symbol(Handle h, const char* name) { return dlsym(h, name); }
inline bool closeLibrary(Handle h) { return dlclose(h) == 0; }
#endif
