/* SPDX-License-Identifier: MIT */
/*
 * varnelo._native: the package's comparisons and nearest-colour search, called
 * without ctypes for the forms most calls take: colour tuples and strings,
 * ColorFeature records, uint8 arrays with one row stride, and small palettes.
 *
 * Each public function is an Accelerated object wrapping the package's Python
 * function.  It handles what it can and passes every other call, unchanged, to
 * that function: anything unusual, and every call that is wrong, so the Python
 * code alone decides what is refused and words the messages.  The kernels are
 * the ones ctypes loaded (their addresses are bound here), so the results are
 * the same bits whichever path a call takes; this file does no arithmetic on
 * colours (a gray level's number is rounded to single precision, as ctypes
 * rounds it).
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <string.h>
#include <structmember.h>

#include "varnelo_bulk.h"

/* The addresses arrive from Python as plain integers, so the compiler cannot check these types
   against the libraries. Parameters and calling convention must match the exported functions
   exactly, or a call corrupts its arguments. Here the record is the output and the last argument
   is the floor flag. */
typedef void(VARNELO_CALL* ConvertFn)(uint8_t, uint8_t, uint8_t, ColorFeature*, int32_t);
typedef float(VARNELO_CALL* DistanceFn)(const ColorFeature*, const ColorFeature*,
                                        const AltColorList*);
/* Returns the score and writes the ratio through the last pointer. */
typedef float(VARNELO_CALL* ScoreFn)(const ColorFeature*, const ColorFeature*,
                                     const AltColorList*, int32_t, float*);
typedef float(VARNELO_CALL* GrayFn)(float*, const float*);
/* In order: measure, compare type, first rows and stride, second rows and stride, row count, a
   flag passed as 1 here, alternatives, results, ratios (NULL unless scoring) and threads. Strides
   are in bytes. */
typedef int(VARNELO_CALL* CompareRgbFn)(int, int32_t, const uint8_t*, size_t,
                                        const uint8_t*, size_t, size_t, int32_t,
                                        const AltColorList*, float*, float*, unsigned);
/* Queries and palette each come as data, stride and count. After the alternatives come k, then the
   index output before the value output, then threads. */
typedef int(VARNELO_CALL* NearestRgbFn)(int, int32_t, const uint8_t*, size_t, size_t,
                                        const uint8_t*, size_t, size_t, int32_t,
                                        const AltColorList*, size_t, size_t*, float*,
                                        unsigned);

/* The per-call functions, NULL until bind_per_call() stores all five. bound() tests convert_fn
   alone on behalf of the group. */
static ConvertFn convert_fn;
/* Indexed directly by KIND_RGB and KIND_LINE, so those two constants have to be 0 and 1. */
static DistanceFn distance_fn[2]; /* by measure: RGB, line */
static ScoreFn score_fn;
static GrayFn gray_fn;
/* The bulk pair, stored together by bind_bulk(); bound() tests this one for both. */
static CompareRgbFn compare_rgb_fn;
static NearestRgbFn nearest_rgb_fn;

/* Set once by setup(): the package's types and helpers. */
static PyObject* record_type;
static PyObject* alt_list_type;
static PyObject* ndarray_type;
/* Called as empty_fn(shape, dtype) to make a result array. */
static PyObject* empty_fn;
static PyObject* float32_dtype;
static PyObject* intp_dtype;
/* A dict from measure name to a tuple whose first two items are the library's measure code and the
   compare type. */
static PyObject* measures;
static PyObject* default_measure;
static long long default_compare_type;
static PyObject* loader; /* loader(bulk): loads a library and binds it here */

/* The first two kinds are the library's own measure codes and go to compare_rgb_fn as they are;
   KIND_SCORE is translated first. accelerated_new() checks a range from KIND_RGB to KIND_GRAY, so
   a new kind belongs between those ends. */
enum {
    KIND_RGB = VARNELO_MEASURE_RGB,
    KIND_LINE = VARNELO_MEASURE_LINE,
    KIND_SCORE,
    KIND_NEAREST,
    KIND_CONVERT,
    KIND_GRAY
};

/* The call is left to the Python function. */
#define DECLINE 0
/* With DONE, *result holds a new reference. A negative status means an exception is set and the
   Python function is not tried. */
#define DONE 1

/* Below this much work the GIL is kept (releasing it costs more) and one
 * thread is asked for: the library keeps such calls on one thread anyway, and
 * is spared finding the processor count, which costs more than the call. */
#define SMALL_WORK 4096
/* The longest palette list read here; longer ones become arrays in Python. */
#define SMALL_PALETTE 256

/* ---- single colours ---- */

static int byte_of(PyObject* item, uint8_t* out) {
    if (!PyLong_CheckExact(item)) return 0; /* bool, NumPy integers: Python's */
    int overflow = 0;
    long value = PyLong_AsLongAndOverflow(item, &overflow);
    /* On overflow value is -1 and no exception is raised, so a decline here needs no clearing. */
    if (overflow || value < 0 || value > 255) return 0;
    *out = (uint8_t)value;
    return 1;
}

static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/* Other white space, such as a newline, is not trimmed; it then fails as a digit and the text goes
   to Python. */
static int is_blank(char c) { return c == ' ' || c == '\t'; }

/* One decimal channel of "R,G,B", blanks around it allowed. */
static int decimal_channel(const char* s, Py_ssize_t n, uint8_t* out) {
    while (n > 0 && is_blank(s[0])) s++, n--;
    while (n > 0 && is_blank(s[n - 1])) n--;
    /* An empty channel, as the middle one of "1,,3", whose length is 2 - 1 - 1 = 0. */
    if (n == 0) return 0;
    unsigned value = 0;
    for (Py_ssize_t i = 0; i < n; i++) {
        if (s[i] < '0' || s[i] > '9') return 0;
        value = value * 10 + (unsigned)(s[i] - '0');
        /* Refusing inside the loop bounds value at 2559, whatever the number of digits. */
        if (value > 255) return 0; /* Python words the error */
    }
    *out = (uint8_t)value;
    return 1;
}

/* The colour grammar of docs/colours.md: "#RRGGBB", "RRGGBB", "#RGB", "R,G,B". */
static int parse_text(PyObject* text, uint8_t rgb[3]) {
    Py_ssize_t n;
    const char* s = PyUnicode_AsUTF8AndSize(text, &n);
    if (!s) {
        PyErr_Clear();
        return 0;
    }
    /* Non-ASCII text is left to Python whole, so the code below can treat each byte as one
       character. */
    for (Py_ssize_t i = 0; i < n; i++)
        if ((unsigned char)s[i] >= 0x80) return 0;
    while (n > 0 && is_blank(s[0])) s++, n--;
    while (n > 0 && is_blank(s[n - 1])) n--;
    Py_ssize_t commas[3], found = 0;
    for (Py_ssize_t i = 0; i < n && found < 3; i++)
        if (s[i] == ',') commas[found++] = i;
    if (found) {
        /* One comma or three is no triple. A text with commas is never tried as hexadecimal. */
        if (found != 2) return 0;
        return decimal_channel(s, commas[0], &rgb[0]) &&
               decimal_channel(s + commas[0] + 1, commas[1] - commas[0] - 1, &rgb[1]) &&
               decimal_channel(s + commas[1] + 1, n - commas[1] - 1, &rgb[2]);
    }
    int digits[6];
    if (n == 4 && s[0] == '#') {
        for (int i = 0; i < 3; i++)
            if ((digits[i] = hex_digit(s[1 + i])) < 0) return 0;
        /* Doubles each digit: "#F80" gives 15, 8, 0 and so 255, 136, 0, the same as "#FF8800". */
        for (int i = 0; i < 3; i++) rgb[i] = (uint8_t)(digits[i] * 17);
        return 1;
    }
    if (n == 7 && s[0] == '#') s++, n--;
    if (n != 6) return 0;
    for (int i = 0; i < 6; i++)
        if ((digits[i] = hex_digit(s[i])) < 0) return 0;
    /* Two digits make a byte, high one first: "80" is 8 * 16 + 0 = 128. */
    for (int i = 0; i < 3; i++)
        rgb[i] = (uint8_t)(digits[2 * i] * 16 + digits[2 * i + 1]);
    return 1;
}

/* A string, or an exact tuple or list of three Python ints 0 to 255. */
static int single_colour(PyObject* x, uint8_t rgb[3]) {
    /* Subclasses of str are accepted here, while tuples, lists and ints must be of the exact type.
       On failure rgb may be partly written, so callers must not use it after a 0. */
    if (PyUnicode_Check(x)) return parse_text(x, rgb);
    if (!(PyTuple_CheckExact(x) || PyList_CheckExact(x)) ||
        PySequence_Fast_GET_SIZE(x) != 3)
        return 0;
    for (int i = 0; i < 3; i++)
        if (!byte_of(PySequence_Fast_GET_ITEM(x, i), &rgb[i])) return 0;
    return 1;
}

/* ---- operands ---- */

enum { OPERAND_SINGLE, OPERAND_RECORD, OPERAND_ARRAY };

/* One input in a form the kernels can read. The kind decides which fields count: a single colour
   uses rgb, a record uses view.buf, and an array uses data, stride, count and the lead fields. */
typedef struct {
    int kind;
    uint8_t rgb[3];
    Py_buffer view; /* held while view.obj is set */
    const uint8_t* data;
    /* Bytes from one row to the next, which may be more than 3. */
    size_t stride;
    size_t count;
    int lead_ndim;
    /* The array's axes without the final 3, pointing into view.shape. Results take this shape, so
       view must be held until they are made. It stays NULL for a palette read from a list. */
    const Py_ssize_t* lead;
} Operand;

static void release(Py_buffer* view) {
    /* PyBuffer_Release sets obj to NULL, so a second call on the same view does nothing, and
       neither does a call on a zeroed one. */
    if (view->obj) PyBuffer_Release(view);
}

/* Fills a ctypes object's buffer view if x is an instance of type. */
static int ctypes_buffer(PyObject* x, PyObject* type, Py_ssize_t size, Py_buffer* view) {
    if (!PyObject_TypeCheck(x, (PyTypeObject*)type)) return 0;
    /* PyBUF_SIMPLE asks for plain contiguous bytes, and the view then keeps the object alive while
       its memory is read or written. */
    if (PyObject_GetBuffer(x, view, PyBUF_SIMPLE) < 0) {
        PyErr_Clear();
        return 0;
    }
    if (view->len < size) {
        PyBuffer_Release(view);
        return 0;
    }
    return 1;
}

/* The lead axes of a uint8 array (..., 3) as rows one stride apart. */
static int array_rows(Operand* op) {
    Py_buffer* v = &op->view;
    /* Needs native unsigned bytes with the three channels side by side. An array sliced so that
       its channels are apart, or in reverse order, fails the stride test. */
    if (!v->format || strcmp(v->format, "B") != 0 || v->ndim < 1 ||
        v->shape[v->ndim - 1] != 3 || v->strides[v->ndim - 1] != 1)
        return 0;
    if (v->ndim == 1) { /* one colour, as Python takes it */
        /* The colour is copied, so the operand no longer depends on the array's memory, although
           the view stays held until release. */
        memcpy(op->rgb, v->buf, 3);
        op->kind = OPERAND_SINGLE;
        return 1;
    }
    int last = v->ndim - 2;
    Py_ssize_t expected = v->strides[last], count = 1;
    for (int i = last; i >= 0; i--) {
        /* A padded image passes if its outer stride matches: 5 pixels of 4 bytes need an outer
           stride of 20. Row padding beyond that breaks the single stride, and the call is
           declined. */
        if (v->shape[i] > 1 && v->strides[i] != expected) return 0;
        expected *= v->shape[i];
        count *= v->shape[i];
    }
    Py_ssize_t stride = v->strides[last];
    if (count > 1 && stride < 3) return 0; /* broadcast or reversed rows: Python's */
    op->kind = OPERAND_ARRAY;
    op->data = v->buf;
    /* With at most one row the stride is never stepped, so whatever the array reports, even 0 or a
       negative value, is replaced by 3. */
    op->stride = count > 1 ? (size_t)stride : 3;
    op->count = (size_t)count;
    op->lead_ndim = last + 1;
    op->lead = v->shape;
    return 1;
}

static int read_operand(PyObject* x, Operand* op, int records) {
    memset(op, 0, sizeof *op);
    /* Colours are tried first because they take no buffer. The kinds that follow do, and each
       failed attempt ends with none held. */
    if (single_colour(x, op->rgb)) {
        op->kind = OPERAND_SINGLE;
        return 1;
    }
    if (records && ctypes_buffer(x, record_type, sizeof(ColorFeature), &op->view)) {
        op->kind = OPERAND_RECORD;
        return 1;
    }
    /* An exact type test: subclasses of ndarray may behave differently, so they go to Python. The
       read-only request below lets arrays that are not writable serve as inputs. */
    if (Py_TYPE(x) != (PyTypeObject*)ndarray_type) return 0;
    if (PyObject_GetBuffer(x, &op->view, PyBUF_RECORDS_RO) < 0) {
        PyErr_Clear();
        return 0;
    }
    if (array_rows(op)) return 1;
    release(&op->view);
    return 0;
}

static void span(const Operand* op, const char** start, const char** end) {
    *start = (const char*)op->data;
    *end = op->count ? *start + (op->count - 1) * op->stride + 3 : *start;
}

/* ---- other arguments ---- */

typedef struct {
    /* Filled here when the caller passes a tuple or list; pointer then refers to this member. */
    AltColorList list;
    /* Held when the caller passes the package's own struct; pointer then refers to the caller's
       memory, without a copy. */
    Py_buffer view;
    const AltColorList* pointer; /* NULL: none */
} Alternatives;

static int read_alternatives(PyObject* x, Alternatives* alts) {
    memset(alts, 0, sizeof *alts);
    if (!x || x == Py_None) return 1;
    if (ctypes_buffer(x, alt_list_type, sizeof(AltColorList), &alts->view)) {
        alts->pointer = alts->view.buf;
        return 1;
    }
    if (!(PyTuple_CheckExact(x) || PyList_CheckExact(x))) return 0;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(x);
    /* Tested before the loop, since list.colors is written by index. The cast of n to uint8_t
       further down also relies on this limit fitting a byte. */
    if (n > VARNELO_MAX_ALTERNATIVES) return 0;
    for (Py_ssize_t i = 0; i < n; i++) {
        uint8_t rgb[3];
        if (!single_colour(PySequence_Fast_GET_ITEM(x, i), rgb)) return 0;
        alts->list.colors[i] = VARNELO_PACK(rgb[0], rgb[1], rgb[2]);
    }
    alts->list.count = (uint8_t)n;
    if (n) alts->pointer = &alts->list;
    return 1;
}

static int integer_in(PyObject* x, long long low, long long high, long long* out) {
    /* bool is a subclass of int and fails this exact test, so True is not taken for 1. On any
       failure the output keeps its value, which lets callers preset a default. */
    if (!PyLong_CheckExact(x)) return 0;
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(x, &overflow);
    if (overflow || value < low || value > high) return 0;
    *out = value;
    return 1;
}

static int read_threads(PyObject* x, unsigned* threads) {
    long long value = 0;
    /* The upper limit makes the cast to unsigned lossless. An omitted argument gives 0, which is
       passed on to the library for large calls. */
    if (x && !integer_in(x, 0, UINT32_MAX, &value)) return 0;
    *threads = (unsigned)value;
    return 1;
}

/* Binds the library a call needs the first time; a failure is Python's to report. */
static int bound(int bulk) {
    /* Once bound, this test is the whole cost. The loader runs Python code that calls back into
       bind_per_call() or bind_bulk() to fill the pointers. */
    if (bulk ? compare_rgb_fn != NULL : convert_fn != NULL) return 1;
    if (!loader) return 0;
    PyObject* r = PyObject_CallFunction(loader, "i", bulk);
    if (!r) {
        PyErr_Clear();
        return 0;
    }
    Py_DECREF(r);
    return bulk ? compare_rgb_fn != NULL : convert_fn != NULL;
}

/* Arguments by position or name; 0 if the call has any other (old names too). */
static int take_arguments(PyObject* const* args, size_t nargsf, PyObject* kwnames,
                          const char* const* names, int positional, PyObject** slots) {
    /* PyVectorcall_NARGS strips the flag bit that nargsf may carry; using nargsf directly would
       give a wrong count. */
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    int count = 0;
    while (names[count]) slots[count] = NULL, count++;
    /* Names beyond the first "positional" ones can be given by keyword only. */
    if (nargs > positional) return 0;
    for (Py_ssize_t i = 0; i < nargs; i++) slots[i] = args[i];
    Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t j = 0; j < nkw; j++) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, j);
        int found = 0;
        for (int i = 0; i < count && !found; i++) {
            if (PyUnicode_CompareWithASCIIString(key, names[i]) == 0) {
                if (slots[i]) return 0;
                /* Keyword values follow the positional ones in args. For f(q, p, k=3), nargs is 2
                   and the value of k is args[2]. The slots hold borrowed references, which the
                   caller of the function keeps alive. */
                slots[i] = args[nargs + j];
                found = 1;
            }
        }
        if (!found) return 0;
    }
    return 1;
}

/* For optional arguments where None means the same as leaving it out. */
static int given(PyObject* x) { return x && x != Py_None; }

/* ---- results ---- */

static PyObject* shape_of(const Operand* op, Py_ssize_t extra) {
    /* A NULL op stands for no lead axes, and extra 0 for no final axis. Queries of shape (4, 5, 3)
       with extra 2 give (4, 5, 2); a single query gives (2,); a single pair gives (). */
    int n = op ? op->lead_ndim : 0;
    PyObject* shape = PyTuple_New(n + (extra ? 1 : 0));
    if (!shape) return NULL;
    for (int i = 0; i < n + (extra ? 1 : 0); i++) {
        PyObject* size = PyLong_FromSsize_t(i < n ? op->lead[i] : extra);
        if (!size) {
            Py_DECREF(shape);
            return NULL;
        }
        /* Takes over the reference to size, so only the tuple needs releasing if a later item
           fails. */
        PyTuple_SET_ITEM(shape, i, size);
    }
    return shape;
}

/* format NULL: a signed integer as wide as size_t, as NumPy writes intp. */
static int format_is(const Py_buffer* v, const char* format) {
    if (!v->format) return 0;
    /* An exact match: a byte-swapped array has a prefix in its format, such as ">f", and is
       declined. */
    if (format) return strcmp(v->format, format) == 0;
    /* The letter for this width differs by platform, so the size decides and the letter only has
       to be a signed integer. The test of format[0] matters because strchr would also find the
       terminating zero. */
    return v->itemsize == (Py_ssize_t)sizeof(size_t) && v->format[0] && !v->format[1] &&
           strchr("ilqn", v->format[0]) != NULL;
}

typedef struct {
    /* The caller's own array or a new one; either way this struct owns one reference, which
       drop_output() gives up. */
    PyObject* array; /* a new reference */
    Py_buffer view;
} Output;

static int same_shape(const Py_buffer* v, const Operand* op, Py_ssize_t extra) {
    int n = op ? op->lead_ndim : 0;
    /* The axes must agree exactly; an output that would only broadcast to the result is declined. */
    if (v->ndim != n + (extra ? 1 : 0)) return 0;
    for (int i = 0; i < n; i++)
        if (v->shape[i] != op->lead[i]) return 0;
    return !extra || v->shape[n] == extra;
}

/* The caller's array if it is fit to be written in place, else a new one.
 * -1 on an error, 0 for a given array that is not fit (Python explains). */
static int output(PyObject* given_array, const char* format, PyObject* dtype,
                  const Operand* op, Py_ssize_t extra, Output* out) {
    memset(out, 0, sizeof *out);
    if (given(given_array)) {
        if (!PyObject_TypeCheck(given_array, (PyTypeObject*)ndarray_type)) return 0;
        /* PyBUF_RECORDS asks for writable memory, so a read-only array fails here and Python words
           the refusal. */
        if (PyObject_GetBuffer(given_array, &out->view, PyBUF_RECORDS) < 0) {
            PyErr_Clear();
            return 0;
        }
        /* The kernels get only a start address for outputs, so the values must lie in C order
           without gaps. */
        if (!format_is(&out->view, format) || !same_shape(&out->view, op, extra) ||
            !PyBuffer_IsContiguous(&out->view, 'C')) {
            PyBuffer_Release(&out->view);
            return 0;
        }
        Py_INCREF(given_array);
        out->array = given_array;
        return 1;
    }
    PyObject* shape = shape_of(op, extra);
    if (!shape) return -1;
    /* The new array's contents are not set yet; it is returned only after the kernel reports
       success. Failures from here on are real errors, such as lack of memory, and are raised
       rather than declined. */
    out->array = PyObject_CallFunctionObjArgs(empty_fn, shape, dtype, NULL);
    Py_DECREF(shape);
    if (!out->array) return -1;
    if (PyObject_GetBuffer(out->array, &out->view, PyBUF_RECORDS) < 0) {
        Py_CLEAR(out->array);
        return -1;
    }
    return 1;
}

static void drop_output(Output* out) {
    /* Works on a zeroed Output too, so cleanup can call it for outputs that were never made. */
    release(&out->view);
    Py_CLEAR(out->array);
}

static int overlaps(const Output* out, const char* start, const char* end) {
    const char* s = out->view.buf;
    const char* e = s + out->view.len;
    /* Ranges are half-open, so ones that merely touch do not overlap: bytes 0 to 40 and 40 to 52
       are apart. An empty range overlaps nothing. */
    return out->view.len && start < end && s < end && start < e;
}

/* Whether a caller's output overlaps an input or another output. */
static int outputs_overlap(Output* outs, int n, const Operand* ops, int nops) {
    for (int i = 0; i < n; i++) {
        if (!outs[i].array) continue;
        for (int j = 0; j < nops; j++) {
            /* Single colours were copied into the operand, so writing an output cannot change
               them. */
            if (ops[j].kind != OPERAND_ARRAY) continue;
            const char *start, *end;
            /* The span includes any bytes between rows, so an output lying only in those gaps also
               counts as overlapping and the call is declined. */
            span(&ops[j], &start, &end);
            if (overlaps(&outs[i], start, end)) return 1;
        }
        /* Starting at i + 1 compares each pair of outputs once and never an output with itself. */
        for (int j = i + 1; j < n; j++) {
            if (!outs[j].array) continue;
            const char* s = outs[j].view.buf;
            if (overlaps(&outs[i], s, s + outs[j].view.len)) return 1;
        }
    }
    return 0;
}

/* ---- the calls ---- */

static const ColorFeature* record_of(Operand* op, ColorFeature* scratch) {
    /* The result points either into the held view or at scratch, so both must outlive its use. The
       other branch calls convert_fn, hence bound(0) has to succeed before this is reached. */
    if (op->kind == OPERAND_RECORD) return op->view.buf;
    convert_fn(op->rgb[0], op->rgb[1], op->rgb[2], scratch, 1);
    return scratch;
}

static PyObject* one_pair(int kind, Operand* a, Operand* b, const AltColorList* alts,
                          int32_t compare_type) {
    ColorFeature ra, rb;
    const ColorFeature* pa = record_of(a, &ra);
    const ColorFeature* pb = record_of(b, &rb);
    /* Only the two distance kinds index this table; KIND_SCORE is handled below. */
    if (kind != KIND_SCORE) return PyFloat_FromDouble(distance_fn[kind](pa, pb, alts));
    float ratio = 0.0f;
    float score = score_fn(pa, pb, alts, compare_type, &ratio);
    return Py_BuildValue("(dd)", (double)score, (double)ratio);
}

/* A single colour gets stride 0, so the kernel reads the same three bytes for each row and one
   colour is compared with a whole array. The pointer refers into op, which must stay in place
   during the call. */
static void point_at(Operand* op, const uint8_t** data, size_t* stride) {
    if (op->kind == OPERAND_ARRAY) {
        *data = op->data;
        *stride = op->stride;
    } else {
        *data = op->rgb;
        *stride = 0;
    }
}

static int pairwise(int kind, PyObject* const* args, size_t nargsf, PyObject* kwnames,
                    PyObject** result) {
    static const char* const distance_names[] = {"a",       "b",   "alternatives",
                                                 "threads", "out", NULL};
    static const char* const score_names[] = {
        "a", "b", "alternatives", "compare_type", "threads", "out", "ratios_out", NULL};
    /* The three comparisons share this path: read the arguments, then either compare one pair with
       the per-call functions or run the bulk kernel over rows. Anything that does not fit leaves
       status at DECLINE, and no output has been written by then. */
    int score = kind == KIND_SCORE;
    PyObject* slot[7];
    if (!take_arguments(args, nargsf, kwnames, score ? score_names : distance_names,
                        score ? 5 : 4, slot))
        return DECLINE;
    /* These lie past the positional limit in both name tables, so they come by keyword only. */
    PyObject *out_arg = score ? slot[5] : slot[4], *ratios_arg = score ? slot[6] : NULL;
    if (!slot[0] || !slot[1]) return DECLINE;
    long long compare_type = default_compare_type;
    if (score && slot[3] && !integer_in(slot[3], INT32_MIN, INT32_MAX, &compare_type))
        return DECLINE;
    unsigned threads;
    if (!read_threads(score ? slot[4] : slot[3], &threads)) return DECLINE;
    /* Ratios without a place for the scores are left to Python. */
    if (given(ratios_arg) && !given(out_arg)) return DECLINE;

    int status = DECLINE;
    Operand op[2];
    Alternatives alts;
    Output outs[2];
    /* Done before the first goto, because the cleanup at the end reads both outputs whichever way
       it is reached. */
    memset(outs, 0, sizeof outs);
    memset(op, 0, sizeof op);
    /* A plain return is enough: read_operand() holds no buffer when it fails. From here on each
       exit goes to the label that releases just what has been taken. */
    if (!read_operand(slot[0], &op[0], 1)) return DECLINE;
    if (!read_operand(slot[1], &op[1], 1)) goto done_a;
    if (!read_alternatives(slot[2], &alts)) goto done_b;
    int arrays = (op[0].kind == OPERAND_ARRAY) + (op[1].kind == OPERAND_ARRAY);
    /* No rows and no output array: the result is a Python float or a pair of them. With an output
       given, a single pair goes through the bulk kernel instead, as one row. */
    if (!arrays && !given(out_arg)) {
        if (bound(0)) {
            *result = one_pair(kind, &op[0], &op[1], alts.pointer, (int32_t)compare_type);
            status = *result ? DONE : -1;
        }
        goto done;
    }
    /* The bulk kernel takes colour bytes, not records, so a record beside an array or with an
       output is declined. */
    if (op[0].kind == OPERAND_RECORD || op[1].kind == OPERAND_RECORD) goto done;
    /* The operand that gives the results their shape; NULL for two single colours, which gives an
       output of shape (). */
    const Operand* lead = op[0].kind == OPERAND_ARRAY ? &op[0] : arrays ? &op[1] : NULL;
    if (arrays == 2) {
        /* Equal row counts are not enough: (2, 6, 3) and (3, 4, 3) both have 12 rows but different
           lead axes. Broadcasting is left to Python. */
        if (op[0].lead_ndim != op[1].lead_ndim) goto done;
        for (int i = 0; i < op[0].lead_ndim; i++)
            if (op[0].lead[i] != op[1].lead[i]) goto done;
    }
    if (!bound(1)) goto done;
    int fit = output(out_arg, "f", float32_dtype, lead, 0, &outs[0]);
    if (fit > 0 && score) fit = output(ratios_arg, "f", float32_dtype, lead, 0, &outs[1]);
    if (fit <= 0) {
        /* Carries over directly, since 0 is DECLINE and -1 is the error status. */
        status = fit;
        goto done;
    }
    if (outputs_overlap(outs, 2, op, 2)) goto done;
    size_t count = lead ? lead->count : 1;
    const uint8_t *pa, *pb;
    size_t sa, sb;
    point_at(&op[0], &pa, &sa);
    point_at(&op[1], &pb, &sb);
    float* ratios = score ? outs[1].view.buf : NULL;
    int small = count < SMALL_WORK;
    /* No Python object may be touched until the GIL is taken back. The held views and the copied
       colours keep every pointer passed below valid meanwhile. */
    PyThreadState* saved = small ? NULL : PyEval_SaveThread();
    int code = compare_rgb_fn(score ? VARNELO_MEASURE_SCORE : kind, (int32_t)compare_type,
                              pa, sa, pb, sb, count, 1, alts.pointer, outs[0].view.buf,
                              ratios, small ? 1 : threads);
    if (saved) PyEval_RestoreThread(saved);
    if (code != VARNELO_OK) goto done; /* nothing written; Python reports it */
    if (score) {
        *result = PyTuple_Pack(2, outs[0].array, outs[1].array);
        /* The tuple took its own references, so the cleanup below may drop both outputs. */
        status = *result ? DONE : -1;
    } else {
        *result = outs[0].array;
        /* The reference moves to the result; without this drop_output() would give it up a second
           time. */
        outs[0].array = NULL;
        status = DONE;
    }
/* The labels undo the steps in reverse, each falling through to the next. Code after this one may
   use only what was set before the first jump here, and alts is still unset on the way to done_b. */
done:
    drop_output(&outs[0]);
    drop_output(&outs[1]);
    release(&alts.view);
done_b:
    release(&op[1].view);
done_a:
    release(&op[0].view);
    return status;
}

/* A palette: a uint8 array (m, 3) or a short list of colours. */
static int read_palette(PyObject* x, Operand* op, uint8_t* scratch) {
    if (PyTuple_CheckExact(x) || PyList_CheckExact(x)) {
        Py_ssize_t m = PySequence_Fast_GET_SIZE(x);
        /* scratch holds 3 * 256 = 768 bytes, so the length must be tested before any colour is
           written. An empty palette has no nearest colour to give. */
        if (m == 0 || m > SMALL_PALETTE) return 0;
        /* NumPy refuses strings mixed with triples; so does Python's path. */
        int strings = PyUnicode_Check(PySequence_Fast_GET_ITEM(x, 0));
        for (Py_ssize_t i = 0; i < m; i++) {
            PyObject* item = PySequence_Fast_GET_ITEM(x, i);
            if (PyUnicode_Check(item) != strings || !single_colour(item, scratch + 3 * i))
                return 0;
        }
        /* This leaves view.obj NULL, so the usual release() has nothing to do. The operand borrows
           scratch, which must live as long as it does. */
        memset(op, 0, sizeof *op);
        op->kind = OPERAND_ARRAY;
        op->data = scratch;
        op->stride = 3;
        op->count = (size_t)m;
        return 1;
    }
    if (!read_operand(x, op, 0)) return 0;
    /* A one-dimensional array was read as a single colour and fails here, as does one with two or
       more lead axes. The view was taken successfully, so it is released before declining. */
    if (op->kind != OPERAND_ARRAY || op->lead_ndim != 1 || op->count == 0) {
        release(&op->view);
        return 0;
    }
    return 1;
}

static int nearest(PyObject* const* args, size_t nargsf, PyObject* kwnames,
                   PyObject** result) {
    static const char* const names[] = {"queries", "palette",      "k",
                                        "measure", "alternatives", "threads",
                                        "out",     "indices_out",  NULL};
    PyObject* slot[8];
    if (!take_arguments(args, nargsf, kwnames, names, 6, slot) || !slot[0] || !slot[1])
        return DECLINE;
    PyObject* name = slot[3] ? slot[3] : default_measure;
    /* An explicit None is not a string and is declined; only leaving the measure out selects the
       default. */
    if (!PyUnicode_CheckExact(name)) return DECLINE;
    /* The row is a borrowed reference. An unknown name gives NULL without an exception, and any
       other failure is cleared, so both end as a plain decline. */
    PyObject* row = PyDict_GetItemWithError(measures, name);
    if (!row) {
        PyErr_Clear();
        return DECLINE;
    }
    long long code, compare_type;
    if (!PyTuple_CheckExact(row) || PyTuple_GET_SIZE(row) < 2 ||
        !integer_in(PyTuple_GET_ITEM(row, 0), 0, 2, &code) ||
        !integer_in(PyTuple_GET_ITEM(row, 1), INT32_MIN, INT32_MAX, &compare_type))
        return DECLINE;
    unsigned threads;
    if (!read_threads(slot[5], &threads)) return DECLINE;

    int status = DECLINE;
    uint8_t scratch[3 * SMALL_PALETTE];
    Operand op[2];
    Alternatives alts;
    Output outs[2];
    memset(outs, 0, sizeof outs);
    /* Records are not accepted as queries or palettes, hence the 0. */
    if (!read_operand(slot[0], &op[0], 0)) return DECLINE;
    if (!read_palette(slot[1], &op[1], scratch)) goto done_q;
    if (!read_alternatives(slot[4], &alts)) goto done_p;
    long long k = 1;
    /* Each query gets k results, so k may not exceed the palette size. A bad value goes to Python
       for its message. */
    if (slot[2] && !integer_in(slot[2], 1, (long long)op[1].count, &k)) goto done;
    if (!bound(1)) goto done;
    const Operand* lead = op[0].kind == OPERAND_ARRAY ? &op[0] : NULL;
    /* k is at least 1, so a final axis of length k is always present, even for k = 1. */
    int fit = output(slot[6], "f", float32_dtype, lead, (Py_ssize_t)k, &outs[0]);
    if (fit > 0) fit = output(slot[7], NULL, intp_dtype, lead, (Py_ssize_t)k, &outs[1]);
    if (fit <= 0) {
        status = fit;
        goto done;
    }
    if (outputs_overlap(outs, 2, op, 2)) goto done;
    const uint8_t* pq;
    size_t sq, nq = lead ? lead->count : 1;
    point_at(&op[0], &pq, &sq);
    /* Work is queries times palette colours: 100 queries against 40 colours make 4000 and keep the
       GIL, while 41 colours make 4100 and release it. */
    int small = nq * op[1].count < SMALL_WORK;
    PyThreadState* saved = small ? NULL : PyEval_SaveThread();
    /* The kernel takes the indices (outs[1]) before the values (outs[0]), and the returned tuple
       has the same order, although the "out" argument names the values. */
    int rc = nearest_rgb_fn((int)code, (int32_t)compare_type, pq, sq, nq, op[1].data,
                            op[1].stride, op[1].count, 1, alts.pointer, (size_t)k,
                            outs[1].view.buf, outs[0].view.buf, small ? 1 : threads);
    if (saved) PyEval_RestoreThread(saved);
    if (rc != VARNELO_OK) goto done;
    *result = PyTuple_Pack(2, outs[1].array, outs[0].array);
    status = *result ? DONE : -1;
done:
    drop_output(&outs[0]);
    drop_output(&outs[1]);
    release(&alts.view);
done_p:
    release(&op[1].view);
done_q:
    release(&op[0].view);
    return status;
}

static int convert(PyObject* const* args, size_t nargsf, PyObject* kwnames,
                   PyObject** result) {
    static const char* const names[] = {"red", "green", "blue", "floor", "record", NULL};
    PyObject* slot[5];
    if (!take_arguments(args, nargsf, kwnames, names, 5, slot) || !slot[0])
        return DECLINE;
    uint8_t rgb[3];
    /* Two forms: one colour in the first argument, as "#FF8000", or three separate ints, as 255,
       128, 0. Giving only one of green and blue matches neither and is declined. */
    if (!given(slot[1]) && !given(slot[2])) {
        if (!single_colour(slot[0], rgb)) return DECLINE;
    } else if (!byte_of(slot[0], &rgb[0]) || !given(slot[1]) ||
               !byte_of(slot[1], &rgb[1]) || !given(slot[2]) ||
               !byte_of(slot[2], &rgb[2])) {
        return DECLINE;
    }
    /* Only the two bool objects pass, so None or 1 goes to Python. Leaving it out acts as True. */
    if (slot[3] && slot[3] != Py_True && slot[3] != Py_False) return DECLINE;
    if (!bound(0)) return DECLINE;
    Py_buffer view = {0};
    PyObject* record = given(slot[4]) ? slot[4] : NULL;
    if (record) {
        /* Makes both branches own one reference, so the code below can drop it or return it
           without asking where the record came from. */
        Py_INCREF(record);
    } else if (!(record = PyObject_CallNoArgs(record_type))) {
        return -1;
    }
    if (!ctypes_buffer(record, record_type, sizeof(ColorFeature), &view)) {
        Py_DECREF(record);
        return DECLINE;
    }
    /* Writes in place: a record the caller passed is filled and the same object is returned. */
    convert_fn(rgb[0], rgb[1], rgb[2], view.buf, slot[3] == Py_False ? 0 : 1);
    PyBuffer_Release(&view);
    *result = record;
    return DONE;
}

/* A Python float or int as single precision, as ctypes.c_float takes it. */
static int single_of(PyObject* x, float* out) {
    if (!PyFloat_CheckExact(x) && !PyLong_CheckExact(x)) return 0;
    double value = PyFloat_AsDouble(x);
    /* PyFloat_AsDouble returns -1.0 both for an error and for the number -1.0, so the exception
       has to be checked as well. An int too large for a double ends here. */
    if (value == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return 0;
    }
    *out = (float)value;
    return 1;
}

static int gray(PyObject* const* args, size_t nargsf, PyObject* kwnames,
                PyObject** result) {
    static const char* const names[] = {"level", "reference",      "threads",
                                        "out",   "shortfalls_out", NULL};
    PyObject* slot[5];
    /* Array outputs are declined, but an explicit None for either is the same as leaving it out. */
    if (!take_arguments(args, nargsf, kwnames, names, 3, slot) || !slot[0] || !slot[1] ||
        given(slot[3]) || given(slot[4]))
        return DECLINE;
    float level, reference;
    unsigned threads;
    /* The thread count is read only so that a bad one is declined; gray_fn takes none. */
    if (!single_of(slot[0], &level) || !single_of(slot[1], &reference) ||
        !read_threads(slot[2], &threads))
        return DECLINE;
    /* Written as a negated range because every comparison with NaN is false; testing level < 0 ||
       level > 255 would let it through. */
    if (!(level >= 0.0f && level <= 255.0f)) return DECLINE; /* NaN too */
    if (!bound(0)) return DECLINE;
    /* The level goes by a non-const pointer and is read again after the call, so the result shows
       the variable as gray_fn leaves it. */
    float shortfall = gray_fn(&level, &reference);
    *result = Py_BuildValue("(dd)", (double)level, (double)shortfall);
    return *result ? DONE : -1;
}

/* ---- Accelerated: a Python function with its common calls handled here ---- */

typedef struct {
    PyObject ob_base; /* PyObject_HEAD */
    /* The interpreter finds this pointer through the offset given in accelerated_members, so each
       instance must have it set before its first call. */
    vectorcallfunc vectorcall;
    int kind;
    /* An owned reference to the Python function that takes declined calls. */
    PyObject* function;
} Accelerated;

static PyObject* accelerated_call(PyObject* self, PyObject* const* args, size_t nargsf,
                                  PyObject* kwnames) {
    Accelerated* a = (Accelerated*)self;
    PyObject* result = NULL;
    int status;
    /* The default covers the three pairwise kinds; accelerated_new() has already refused numbers
       outside the enum. */
    switch (a->kind) {
        case KIND_NEAREST:
            status = nearest(args, nargsf, kwnames, &result);
            break;
        case KIND_CONVERT:
            status = convert(args, nargsf, kwnames, &result);
            break;
        case KIND_GRAY:
            status = gray(args, nargsf, kwnames, &result);
            break;
        default:
            status = pairwise(a->kind, args, nargsf, kwnames, &result);
    }
    if (status == DONE) return result;
    if (status < 0) return NULL;
    /* Reached only on a decline, which must leave no exception set. The arguments are passed on
       exactly as received, since the attempts above only read the vector. */
    return PyObject_Vectorcall(a->function, args, nargsf, kwnames);
}

static PyObject* accelerated_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    int kind;
    PyObject* function;
    if (kwargs && PyDict_GET_SIZE(kwargs)) {
        PyErr_SetString(PyExc_TypeError, "Accelerated(kind, function) takes no keywords");
        return NULL;
    }
    if (!PyArg_ParseTuple(args, "iO:Accelerated", &kind, &function)) return NULL;
    if (kind < KIND_RGB || kind > KIND_GRAY || !PyCallable_Check(function)) {
        PyErr_SetString(PyExc_ValueError, "Accelerated: an unknown kind or no function");
        return NULL;
    }
    /* Returns zeroed memory and, for a heap type, takes the reference to the type that
       accelerated_dealloc() gives back. */
    Accelerated* self = (Accelerated*)PyType_GenericAlloc(type, 0);
    if (!self) return NULL;
    self->vectorcall = accelerated_call;
    self->kind = kind;
    Py_INCREF(function);
    self->function = function;
    return (PyObject*)self;
}

static void accelerated_dealloc(PyObject* self) {
    /* Read before the memory is freed, as the type is still needed afterwards. */
    PyTypeObject* type = Py_TYPE(self);
    Py_XDECREF(((Accelerated*)self)->function);
    PyObject_Free(self);
    Py_DECREF(type); /* a heap type: each instance holds it */
}

/* Attributes a reader or a tool asks a function for are the Python function's;
 * the type's own __doc__, __module__ and __name__ would hide them. */
static PyObject* accelerated_getattro(PyObject* self, PyObject* name) {
    static const char* const forwarded[] = {"__doc__", "__module__", "__name__",
                                            "__qualname__", NULL};
    PyObject* function = ((Accelerated*)self)->function;
    for (int i = 0; forwarded[i]; i++)
        if (PyUnicode_CompareWithASCIIString(name, forwarded[i]) == 0)
            return PyObject_GetAttr(function, name);
    /* The type's own attributes come first, such as __wrapped__ and __reduce__. Only an
       AttributeError leads on to the function's attributes; any other error is passed up. */
    PyObject* r = PyObject_GenericGetAttr(self, name);
    if (r || !PyErr_ExceptionMatches(PyExc_AttributeError)) return r;
    PyErr_Clear();
    return PyObject_GetAttr(function, name);
}

static PyObject* accelerated_wrapped(PyObject* self, void* closure) {
    (void)closure;
    PyObject* f = ((Accelerated*)self)->function;
    /* A getter must return a new reference; inspect.signature() follows __wrapped__ to show the
       function's real parameters. */
    Py_INCREF(f);
    return f;
}

/* A descriptor too: help() reads __doc__ past tp_getattro. */
static PyObject* accelerated_doc(PyObject* self, void* closure) {
    (void)closure;
    return PyObject_GetAttrString(((Accelerated*)self)->function, "__doc__");
}

static PyObject* accelerated_repr(PyObject* self) {
    return PyObject_Repr(((Accelerated*)self)->function);
}

/* Pickled by name, as a function is, so that tasks carry it to workers. */
static PyObject* accelerated_reduce(PyObject* self, PyObject* unused) {
    (void)unused;
    /* A string from __reduce__ tells pickle to store a global name. Pickle looks that name up in
       __module__, which is forwarded from the function, and requires it to be this very object, so
       the package must publish the wrapper under the function's name. */
    return PyObject_GetAttrString(((Accelerated*)self)->function, "__qualname__");
}

static PyGetSetDef accelerated_getset[] = {
    {"__wrapped__", accelerated_wrapped, NULL, NULL, NULL},
    {"__doc__", accelerated_doc, NULL, NULL, NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyMethodDef accelerated_methods[] = {
    {"__reduce__", accelerated_reduce, METH_NOARGS, NULL},
    {NULL, NULL, 0, NULL},
};

/* Returns the object itself instead of a bound method, so when it is stored on a class and called
   through an instance, no extra first argument is added. */
static PyObject* accelerated_descr_get(PyObject* self, PyObject* obj, PyObject* type) {
    (void)obj, (void)type;
    Py_INCREF(self); /* a plain function's behaviour in a class body is not wanted */
    return self;
}

/* For a type made from a spec, this specially named member is how the vectorcall offset is set. */
static PyMemberDef accelerated_members[] = {
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(Accelerated, vectorcall), READONLY,
     NULL},
    {NULL, 0, 0, 0, NULL},
};

/* PyVectorcall_Call turns a call made with a tuple and dict into a vectorcall, so both ways of
   calling reach accelerated_call(). */
static PyType_Slot accelerated_slots[] = {
    {Py_tp_new, accelerated_new},
    {Py_tp_dealloc, accelerated_dealloc},
    {Py_tp_getattro, accelerated_getattro},
    {Py_tp_getset, accelerated_getset},
    {Py_tp_methods, accelerated_methods},
    {Py_tp_members, accelerated_members},
    {Py_tp_repr, accelerated_repr},
    {Py_tp_call, PyVectorcall_Call},
    {Py_tp_descr_get, accelerated_descr_get},
    {0, NULL},
};

/* Without the garbage collection flag, instances have no collector header, which is why the
   dealloc uses PyObject_Free. Adding the flag would need a traverse function and a different free.
   Without the base type flag, Python code cannot subclass it. */
static PyType_Spec accelerated_spec = {
    "varnelo._native.Accelerated",
    sizeof(Accelerated),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL,
    accelerated_slots,
};

/* ---- module functions ---- */

static int address(PyObject* x, void** out) {
    *out = PyLong_AsVoidPtr(x);
    /* NULL comes back both for a failed conversion and for address 0; only the second still needs
       an exception. */
    if (!*out && !PyErr_Occurred())
        PyErr_SetString(PyExc_ValueError, "bind: a function's address is 0");
    return *out != NULL;
}

static PyObject* bind_per_call(PyObject* self, PyObject* args) {
    (void)self;
    PyObject *convert_address, *rgb, *line, *score, *gray_address;
    void *c, *r, *l, *s, *g;
    if (!PyArg_ParseTuple(args, "OOOOO:bind_per_call", &convert_address, &rgb, &line,
                          &score, &gray_address))
        return NULL;
    /* All five are converted before any is stored, so a bad address leaves the pointers as they
       were and a set convert_fn means the whole group is set. */
    if (!address(convert_address, &c) || !address(rgb, &r) || !address(line, &l) ||
        !address(score, &s) || !address(gray_address, &g))
        return NULL;
    gray_fn = (GrayFn)g;
    convert_fn = (ConvertFn)c;
    distance_fn[KIND_RGB] = (DistanceFn)r;
    distance_fn[KIND_LINE] = (DistanceFn)l;
    score_fn = (ScoreFn)s;
    Py_RETURN_NONE;
}

static PyObject* bind_bulk(PyObject* self, PyObject* args) {
    (void)self;
    PyObject *compare, *search;
    void *c, *s;
    if (!PyArg_ParseTuple(args, "OO:bind_bulk", &compare, &search)) return NULL;
    /* Both are checked first here too, since compare_rgb_fn alone tells bound() that the pair is
       ready. */
    if (!address(compare, &c) || !address(search, &s)) return NULL;
    compare_rgb_fn = (CompareRgbFn)c;
    nearest_rgb_fn = (NearestRgbFn)s;
    Py_RETURN_NONE;
}

/* Must run before an Accelerated object is called: the argument readers use these types and the
   measures dict without checking them for NULL. */
static PyObject* setup(PyObject* self, PyObject* args) {
    (void)self;
    PyObject* arg[9];
    if (!PyArg_ParseTuple(args, "OOOOOOO!ULO:setup", &arg[0], &arg[1], &arg[2], &arg[3],
                          &arg[4], &arg[5], &PyDict_Type, &arg[6], &arg[7],
                          &default_compare_type, &arg[8]))
        return NULL;
    /* In the same order as arg[]; the compare type is not an object and is stored by the parser
       itself. */
    PyObject** slots[9] = {&record_type, &alt_list_type,   &ndarray_type,
                           &empty_fn,    &float32_dtype,   &intp_dtype,
                           &measures,    &default_measure, &loader};
    /* These three are cast to PyTypeObject* in later type tests, so anything else is refused
       before it is stored. */
    for (int i = 0; i < 3; i++) {
        if (!PyType_Check(arg[i])) {
            PyErr_SetString(PyExc_TypeError,
                            "setup: the first three arguments are types");
            return NULL;
        }
    }
    for (int i = 0; i < 9; i++) {
        /* The parsed references are borrowed, so each is taken before it is stored. Py_XSETREF
           drops the old value only after the new one is in place, which also makes a repeated
           setup() work. */
        Py_INCREF(arg[i]);
        Py_XSETREF(*slots[i], arg[i]);
    }
    Py_RETURN_NONE;
}

static PyMethodDef module_methods[] = {
    {"setup", setup, METH_VARARGS,
     "setup(ColorFeature, AltColorList, ndarray, empty, float32, intp, measures, "
     "default_measure, default_compare_type, loader)"},
    {"bind_per_call", bind_per_call, METH_VARARGS,
     "bind_per_call(Rgb2Cmyk_Max, cmp_featLv2, cmp_featLv3PointToLine, Cmp_FeatLv3CMYK, "
     "Cmp_FeatLv3Gray): "
     "the addresses of libVarnelo's functions"},
    {"bind_bulk", bind_bulk, METH_VARARGS,
     "bind_bulk(varnelo_compare_rgb, varnelo_nearest_rgb): the addresses of "
     "libVarneloBulk's functions"},
    {NULL, NULL, 0, NULL},
};

/* The size of -1 says the module keeps its state in C globals, so it does not support separate
   copies per interpreter. */
static struct PyModuleDef module = {
    PyModuleDef_HEAD_INIT,
    "varnelo._native",
    "The package's common calls in C; varnelo's functions are these.",
    -1,
    module_methods,
    NULL,
    NULL,
    NULL,
    NULL,
};

PyMODINIT_FUNC PyInit__native(void) {
    PyObject* m = PyModule_Create(&module);
    if (!m) return NULL;
    PyObject* type = PyType_FromSpec(&accelerated_spec);
    /* PyModule_AddObject takes over the reference only on success, so on failure the type is still
       ours to drop. After success the module owns it, and the later error path releases the module
       alone. */
    if (!type || PyModule_AddObject(m, "Accelerated", type) < 0) {
        Py_XDECREF(type);
        Py_DECREF(m);
        return NULL;
    }
    /* Python code passes these numbers as the first argument of Accelerated(kind, function). */
    if (PyModule_AddIntConstant(m, "RGB", KIND_RGB) < 0 ||
        PyModule_AddIntConstant(m, "LINE", KIND_LINE) < 0 ||
        PyModule_AddIntConstant(m, "SCORE", KIND_SCORE) < 0 ||
        PyModule_AddIntConstant(m, "NEAREST", KIND_NEAREST) < 0 ||
        PyModule_AddIntConstant(m, "CONVERT", KIND_CONVERT) < 0 ||
        PyModule_AddIntConstant(m, "GRAY", KIND_GRAY) < 0) {
        Py_DECREF(m);
        return NULL;
    }
    return m;
}
