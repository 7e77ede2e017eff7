# SPDX-License-Identifier: MIT
"""The two shared libraries, their records and their function signatures.

libVarnelo holds the six per-call functions, libVarneloBulk the array ones.
Each is looked for in this order:

1. the file named by VARNELO_LIBRARY (VARNELO_BULK_LIBRARY for the bulk one);
2. the bulk library next to the libVarnelo just loaded from 1;
3. a copy inside this package, where `pip install` puts them;
4. the build directory ../build of a source checkout, for development;
5. the system's library search path.

ctypes releases the GIL around every call into them.  Where the package's
compiled module is built, each library loaded is also bound to it: its calls
then reach the same functions without ctypes.
"""

import ctypes
import ctypes.util
import numbers
import os
import sys
import threading

try:
    from . import _native
except ImportError:  # sources not built by pip: ctypes alone serves
    _native = None

MAX_ALTERNATIVES = 30


class ColorFeature(ctypes.Structure):
    """One colour as ink fractions and colour bytes (48 bytes, as in varnelo.h)."""

    _fields_ = [
        ("c", ctypes.c_float),  # cyan ink fraction, nominally 0 to 1
        ("m", ctypes.c_float),  # magenta
        ("y", ctypes.c_float),  # yellow
        ("k", ctypes.c_float),  # black
        ("reserved0", ctypes.c_uint8 * 4),  # the host's; never read or written
        ("blue", ctypes.c_uint8),
        ("green", ctypes.c_uint8),
        ("red", ctypes.c_uint8),
        ("reserved1", ctypes.c_uint8),
        ("reserved2", ctypes.c_uint32),
        ("best", ctypes.c_float),  # a comparison's working value
        ("reserved3", ctypes.c_uint32 * 3),
        ("maxChannel", ctypes.c_uint8),  # largest of red, green, blue
        ("padding", ctypes.c_uint8 * 3),
    ]

    def __repr__(self):
        return (
            "ColorFeature(c=%.9g, m=%.9g, y=%.9g, k=%.9g, red=%d, green=%d, blue=%d, "
            "maxChannel=%d)"
            % (self.c, self.m, self.y, self.k, self.red, self.green, self.blue, self.maxChannel)
        )


class AltColorList(ctypes.Structure):
    """Up to 30 packed colours (0xRRGGBBxx) that may stand in for A (128 bytes)."""

    _fields_ = [
        ("header", ctypes.c_uint32),  # the host's; never read
        ("colors", ctypes.c_uint32 * MAX_ALTERNATIVES),
        ("count", ctypes.c_uint8),
        ("padding", ctypes.c_uint8 * 3),
    ]

    def __setattr__(self, name, value):
        # count is one byte: ctypes would store 256 as 0 without a word.
        if name == "count":
            if isinstance(value, bool) or not isinstance(value, numbers.Integral):
                raise TypeError("count must be an integer, not %s" % type(value).__name__)
            if not 0 <= value <= MAX_ALTERNATIVES:
                raise ValueError("count %d outside 0 to %d" % (value, MAX_ALTERNATIVES))
        super().__setattr__(name, value)


# The layouts are shared byte for byte with the library.
assert ctypes.sizeof(ColorFeature) == 48 and ctypes.alignment(ColorFeature) == 4
assert ctypes.sizeof(AltColorList) == 128 and ctypes.alignment(AltColorList) == 4

_HERE = os.path.dirname(os.path.abspath(__file__))
_DEVELOPMENT_BUILD = os.path.join(os.path.dirname(os.path.dirname(_HERE)), "build")

_lock = threading.Lock()
_library = None
_bulk = None


def library_names(stem="Varnelo"):
    """The file names a library goes by on this platform, preferred first."""
    if sys.platform == "win32":
        return [stem + ".dll"]
    if sys.platform == "darwin":
        return ["lib%s.1.dylib" % stem, "lib%s.dylib" % stem]
    return ["lib%s.so.1" % stem, "lib%s.so" % stem]


_cf = ctypes.POINTER(ColorFeature)
_acl = ctypes.POINTER(AltColorList)
_fp = ctypes.POINTER(ctypes.c_float)
_u8p = ctypes.c_void_p  # byte buffers come from NumPy as addresses
_size = ctypes.c_size_t
_i32 = ctypes.c_int32
_uint = ctypes.c_uint

_SIGNATURES = {
    "Rgb2Cmyk_Max": (None, [ctypes.c_uint8] * 3 + [_cf, _i32]),
    "cmp_featLv2": (ctypes.c_float, [_cf, _cf, _acl]),
    "cmp_featLv3PointToLine": (ctypes.c_float, [_cf, _cf, _acl]),
    "Cmp_FeatLv3CMYK": (ctypes.c_float, [_cf, _cf, _acl, _i32, _fp]),
    "Cmp_FeatLv3Gray": (ctypes.c_float, [_fp, _fp]),
    "fnVarnelo": (_i32, []),
}

_BULK_SIGNATURES = {
    "varnelo_status_message": (ctypes.c_char_p, [ctypes.c_int]),
    "varnelo_bulk_version": (ctypes.c_int, []),
    "varnelo_convert": (ctypes.c_int, [_u8p, _size, _size, _i32, ctypes.c_void_p, _uint]),
    "varnelo_inks": (ctypes.c_int, [_u8p, _size, _size, _i32, ctypes.c_void_p, _uint]),
    "varnelo_compare_rgb": (
        ctypes.c_int,
        [ctypes.c_int, _i32, _u8p, _size, _u8p, _size, _size, _i32, _acl,
         ctypes.c_void_p, ctypes.c_void_p, _uint],
    ),
    "varnelo_compare_records": (
        ctypes.c_int,
        [ctypes.c_int, _i32, ctypes.c_void_p, _size, ctypes.c_void_p, _size, _size, _acl,
         ctypes.c_void_p, ctypes.c_void_p, _uint],
    ),
    "varnelo_nearest_rgb": (
        ctypes.c_int,
        [ctypes.c_int, _i32, _u8p, _size, _size, _u8p, _size, _size, _i32, _acl, _size,
         ctypes.c_void_p, ctypes.c_void_p, _uint],
    ),
    "varnelo_nearest_records": (
        ctypes.c_int,
        [ctypes.c_int, _i32, ctypes.c_void_p, _size, _size, ctypes.c_void_p, _size, _size,
         _acl, _size, ctypes.c_void_p, ctypes.c_void_p, _uint],
    ),
    "varnelo_gray": (
        ctypes.c_int,
        [ctypes.c_void_p, _size, ctypes.c_void_p, _size, _size, ctypes.c_void_p,
         ctypes.c_void_p, _uint],
    ),
}


# What the compiled module calls, in the order its bind functions take them.
_NATIVE_PER_CALL = ("Rgb2Cmyk_Max", "cmp_featLv2", "cmp_featLv3PointToLine", "Cmp_FeatLv3CMYK",
                    "Cmp_FeatLv3Gray")
_NATIVE_BULK = ("varnelo_compare_rgb", "varnelo_nearest_rgb")


def _bind(lib, names, bind):
    if _native is not None:
        bind(*(ctypes.cast(getattr(lib, name), ctypes.c_void_p).value for name in names))
    return lib


def bind_native(bulk):
    """Loads a library (the bulk one if bulk) for the compiled module's first call."""
    (load_bulk if bulk else load)()


# Palettes kept for many searches, in bulk libraries that have them.
_PALETTE_SIGNATURES = {
    "varnelo_palette_rgb": (ctypes.c_int, [_u8p, _size, _size, ctypes.POINTER(ctypes.c_void_p)]),
    "varnelo_palette_nearest": (
        ctypes.c_int,
        [ctypes.c_void_p, ctypes.c_int, _i32, _u8p, _size, _size, _i32, _acl, _size,
         ctypes.c_void_p, ctypes.c_void_p, _uint],
    ),
    "varnelo_palette_free": (None, [ctypes.c_void_p]),
}


def has_palettes(bulk):
    """Whether a bulk library keeps palettes (varnelo_palette_*)."""
    return all(hasattr(bulk, name) for name in _PALETTE_SIGNATURES)


def _declare(lib, signatures):
    if signatures is _BULK_SIGNATURES and has_palettes(lib):
        signatures = dict(signatures, **_PALETTE_SIGNATURES)
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


def _open(stem, path, near, signatures):
    """Loads one library: `path` if given, else the usual places in order."""
    if path is not None:
        return _declare(ctypes.CDLL(os.fspath(path)), signatures)
    for directory in near + [_HERE, _DEVELOPMENT_BUILD]:
        for name in library_names(stem):
            candidate = os.path.join(directory, name)
            if os.path.exists(candidate):
                return _declare(ctypes.CDLL(candidate), signatures)
    for name in library_names(stem) + [ctypes.util.find_library(stem)]:
        if name:
            try:
                return _declare(ctypes.CDLL(name), signatures)
            except OSError:
                pass
    raise OSError(
        "cannot find the %s library: install the package with pip, or set %s to its path"
        % (stem, "VARNELO_LIBRARY" if stem == "Varnelo" else "VARNELO_BULK_LIBRARY")
    )


def load(path=None):
    """Loads libVarnelo (from `path` if given) and returns the ctypes handle.

    Later calls return the library already loaded, unless a path is given.
    """
    global _library
    with _lock:
        if path is None and _library is not None:
            return _library
        if path is None:
            path = os.environ.get("VARNELO_LIBRARY") or None
        _library = _open("Varnelo", path, [], _SIGNATURES)
        return _bind(_library, _NATIVE_PER_CALL, _native and _native.bind_per_call)


def load_bulk(path=None):
    """Loads libVarneloBulk (from `path` if given) and returns the ctypes handle."""
    global _bulk
    with _lock:
        if path is None and _bulk is not None:
            return _bulk
        near = []
        if path is None:
            path = os.environ.get("VARNELO_BULK_LIBRARY") or None
            per_call = os.environ.get("VARNELO_LIBRARY")
            if per_call:
                near.append(os.path.dirname(os.path.abspath(per_call)))
        _bulk = _open("VarneloBulk", path, near, _BULK_SIGNATURES)
        return _bind(_bulk, _NATIVE_BULK, _native and _native.bind_bulk)


def check(status, function):
    """Turns a bulk function's status code into an exception."""
    if status == 0:
        return
    message = load_bulk().varnelo_status_message(status).decode("utf-8", "replace")
    error = MemoryError if status == 8 else ValueError
    raise error("%s: %s (status %d)" % (function, message, status))


def bulk_version():
    """The bulk library's version as a "MAJOR.MINOR.PATCH" string."""
    number = load_bulk().varnelo_bulk_version()
    return "%d.%d.%d" % (number // 10000, number // 100 % 100, number % 100)
