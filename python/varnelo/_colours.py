# SPDX-License-Identifier: MIT
"""Single colours: parsing, channel checks, packing and alternative lists."""

import operator
import re

import numpy as np

from ._library import MAX_ALTERNATIVES, AltColorList

_HEX = re.compile(r"#?([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})")
_SHORT_HEX = re.compile(r"#([0-9a-fA-F])([0-9a-fA-F])([0-9a-fA-F])")
_TRIPLE = re.compile(r"([0-9]+)[ \t]*,[ \t]*([0-9]+)[ \t]*,[ \t]*([0-9]+)")


def parse_color(text):
    """Reads "#RRGGBB", "RRGGBB", "#RGB" or "R,G,B" and returns (red, green, blue).

    Blanks around the colour are ignored, whatever its form.
    """
    core = text.strip(" \t")
    match = _HEX.fullmatch(core)
    if match:
        return tuple(int(part, 16) for part in match.groups())
    match = _SHORT_HEX.fullmatch(core)
    if match:  # as CSS writes it: #f80 is #ff8800
        return tuple(int(part * 2, 16) for part in match.groups())
    match = _TRIPLE.fullmatch(core)
    if match:
        channels = tuple(int(part) for part in match.groups())
        for channel in channels:
            if channel > 255:
                raise ValueError("channel %d above 255 in colour %r" % (channel, text))
        return channels
    raise ValueError("bad colour %r (expected #RRGGBB, RRGGBB, #RGB or R,G,B)" % (text,))


def channel(value, name="colour"):
    """One channel as a Python int: any integer type, 0 to 255."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError("%s: channel %r is a truth value, not an integer" % (name, value))
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError(
            "%s: channel %r is not an integer (%s)" % (name, value, type(value).__name__)
        ) from None
    if not 0 <= number <= 255:
        raise ValueError("%s: channel %d outside 0 to 255" % (name, number))
    return number


def channels(colour, name="colour"):
    """(red, green, blue) of a string or a sequence of three integers."""
    if isinstance(colour, (bytes, bytearray)):
        raise TypeError("%s: %r is bytes, not a colour string: decode it first" % (name, colour))
    if isinstance(colour, str):
        try:
            return parse_color(colour)
        except ValueError as e:
            raise ValueError("%s: %s" % (name, e)) from None
    try:
        red, green, blue = colour
    except (TypeError, ValueError):
        raise TypeError(
            "%s: a colour is (red, green, blue) or a string, not %r" % (name, colour)
        ) from None
    return tuple(channel(c, name) for c in (red, green, blue))


def pack(red, green, blue):
    """The PackedColor word 0xRRGGBB00 of a colour."""
    red, green, blue = channels((red, green, blue))
    return (red << 24) | (green << 16) | (blue << 8)


def unpack(word):
    """(red, green, blue) of a PackedColor word; its low byte is ignored."""
    word = operator.index(word)
    if not 0 <= word <= 0xFFFFFFFF:
        raise ValueError("packed colour %#x outside 32 bits" % word)
    return (word >> 24) & 0xFF, (word >> 16) & 0xFF, (word >> 8) & 0xFF


def _alt_colours(alts):
    """The alternatives as a list of (red, green, blue), refusing the ambiguous."""
    if isinstance(alts, str):
        return [channels(alts, "alts")]  # one colour, not its characters
    if isinstance(alts, (int, np.integer)):
        raise TypeError(
            "alts: %r is a number, not a list of colours; a packed word becomes one "
            "with alts=[varnelo.unpack(word)]" % (alts,)
        )
    if isinstance(alts, np.ndarray):
        if alts.ndim != 2 or alts.shape[1] != 3:
            raise ValueError(
                "alts: an array of alternatives has shape (n, 3), not %s" % (alts.shape,)
            )
        return [channels(row, "alts") for row in alts]
    try:
        items = list(alts)
    except TypeError:
        raise TypeError("alts: %r is not a list of colours" % (alts,)) from None
    if items and all(isinstance(i, (int, np.integer)) for i in items):
        raise TypeError(
            "alts: %r is a list of numbers, not of colours; one colour is written "
            "alts=[(r, g, b)], a packed word alts=[varnelo.unpack(word)]" % (alts,)
        )
    return [channels(item, "alts") for item in items]


def alt_list(alts=()):
    """An AltColorList holding the given colours (at most 30).

    `alts` is a list of colours, an (n, 3) integer array, one colour string,
    or an AltColorList, returned as it is.
    """
    if isinstance(alts, AltColorList):
        return alts
    colours = [] if alts is None else _alt_colours(alts)
    if len(colours) > MAX_ALTERNATIVES:
        raise ValueError(
            "alts: more than %d alternatives (%d)" % (MAX_ALTERNATIVES, len(colours))
        )
    result = AltColorList()
    for i, (red, green, blue) in enumerate(colours):
        result.colors[i] = (red << 24) | (green << 16) | (blue << 8)
    result.count = len(colours)
    return result
