// SPDX-License-Identifier: MIT
// The library frame: the liveness export and a loader hook that does nothing.
#include "varnelo.h"

extern "C" VARNELO_API int32_t VARNELO_CALL fnVarnelo(void) { return 42; }

#ifdef _WIN32
#    include <windows.h>

// Attach and detach set nothing up: the library has no state.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
