# SPDX-License-Identifier: MIT
"""The package's vocabulary: the measures, the floor, and the old names of 1.0.

MEASURES is data/measures.tsv of the sources (the tests hold it to that):
name -> (bulk measure, compare type, larger is better, needs colour bytes).
"""

import functools
import warnings

import numpy as np

MEASURE_RGB, MEASURE_LINE, MEASURE_SCORE = 0, 1, 2

MEASURES = {
    "rgb": (MEASURE_RGB, 0, False, True),
    "line": (MEASURE_LINE, 0, False, True),
    "score0": (MEASURE_SCORE, 0, True, True),
    "score1": (MEASURE_SCORE, 1, True, True),
    "score2": (MEASURE_SCORE, 2, True, False),
    "score4": (MEASURE_SCORE, 4, True, False),
}

DEFAULT_COMPARE_TYPE = 1
DEFAULT_MEASURE = "rgb"


def measure_of(name):
    """The MEASURES row of a measure's name, else a ValueError listing them."""
    if not isinstance(name, str) or name not in MEASURES:
        raise ValueError("measure must be one of %s, not %r" % (", ".join(MEASURES), name))
    return MEASURES[name]


def floor_of(value):
    """floor as a bool: True or False; 0 and 1 of 1.0 warn, anything else is refused."""
    if isinstance(value, (bool, np.bool_)):
        return bool(value)
    if isinstance(value, (int, np.integer)) and value in (0, 1):
        warnings.warn("floor=%d: pass True or False" % value, DeprecationWarning, stacklevel=3)
        return bool(value)
    raise TypeError("floor must be True or False, not %r" % (value,))


def renamed(**old_names):
    """Takes each old keyword name (old=new) for the new one, with a DeprecationWarning."""
    def wrap(function):
        @functools.wraps(function)
        def call(*args, **kwargs):
            for old, new in old_names.items():
                if old in kwargs:
                    if new in kwargs:
                        raise TypeError("%s() takes %s= or its old name %s=, not both"
                                        % (function.__name__, new, old))
                    warnings.warn("%s(%s=...) is deprecated: use %s=" % (function.__name__, old,
                                                                         new),
                                  DeprecationWarning, stacklevel=2)
                    kwargs[new] = kwargs.pop(old)
            return function(*args, **kwargs)
        return call
    return wrap
