# SPDX-License-Identifier: MIT
"""Single colours: parsing, channel checks, packing and alternative lists."""

import operator
import re

import numpy as np

from ._library import MAX_ALTERNATIVES, AltColorList
from ._words import renamed

FORMS = "#RRGGBB, #RGB, RRGGBB or R,G,B"
# docs/colours.md: blanks are spaces and tabs; #RGB needs its hash.
_BLANKS = " \t"
_HEX = re.compile(r"#?([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})")
_SHORT_HEX = re.compile(r"#([0-9a-fA-F])([0-9a-fA-F])([0-9a-fA-F])")
_CHANNEL = re.compile(r"[0-9]+")


def parse_color(text):
    """Reads "#RRGGBB", "RRGGBB", "#RGB" or "R,G,B" and returns (red, green, blue).

    Spaces and tabs may stand around the colour and around each comma.
    """
    core = text.strip(_BLANKS)
    if "," in core:
        parts = [part.strip(_BLANKS) for part in core.split(",")]
        if len(parts) == 3 and all(_CHANNEL.fullmatch(part) for part in parts):
            for part in parts:
                if int(part) > 255:
                    raise ValueError("channel %r above 255 in colour %r" % (part, core))
            return tuple(int(part) for part in parts)
    else:
        match = _HEX.fullmatch(core)
        if match:
            return tuple(int(part, 16) for part in match.groups())
        match = _SHORT_HEX.fullmatch(core)
        if match:  # as CSS writes it: #f80 is #ff8800
            return tuple(int(part * 2, 16) for part in match.groups())
    raise ValueError("%r is not a colour (expected %s)" % (core, FORMS))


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


def _alt_colours(alternatives):
    """The alternatives as a list of (red, green, blue), refusing the ambiguous."""
    name = "alternatives"
    if isinstance(alternatives, str):
        return [channels(alternatives, name)]  # one colour, not its characters
    if isinstance(alternatives, (int, np.integer)):
        raise TypeError(
            "alternatives: %r is a number, not a list of colours; a packed word becomes "
            "one with alternatives=[varnelo.unpack(word)]" % (alternatives,)
        )
    if isinstance(alternatives, np.ndarray):
        if alternatives.ndim != 2 or alternatives.shape[1] != 3:
            raise ValueError("alternatives: an array of alternatives has shape (n, 3), not %s"
                             % (alternatives.shape,))
        return [channels(row, name) for row in alternatives]
    try:
        items = list(alternatives)
    except TypeError:
        raise TypeError("alternatives: %r is not a list of colours" % (alternatives,)) from None
    if items and all(isinstance(i, (int, np.integer)) for i in items):
        raise TypeError(
            "alternatives: %r is a list of numbers, not of colours; one colour is written "
            "alternatives=[(r, g, b)], a packed word alternatives=[varnelo.unpack(word)]"
            % (alternatives,)
        )
    return [channels(item, name) for item in items]


@renamed(alts="alternatives")
def alt_list(alternatives=()):
    """An AltColorList holding the given colours (at most 30).

    `alternatives` is a list of colours, an (n, 3) integer array, one colour
    string, or an AltColorList, returned as it is.
    """
    if isinstance(alternatives, AltColorList):
        return alternatives
    colours = [] if alternatives is None else _alt_colours(alternatives)
    if len(colours) > MAX_ALTERNATIVES:
        raise ValueError(
            "alternatives: more than %d alternatives (%d)" % (MAX_ALTERNATIVES, len(colours))
        )
    result = AltColorList()
    for i, (red, green, blue) in enumerate(colours):
        result.colors[i] = (red << 24) | (green << 16) | (blue << 8)
    result.count = len(colours)
    return result
