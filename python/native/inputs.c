/* SPDX-License-Identifier: MIT */
/* What the compiled module reads: colours, operands and the other arguments. */
#include "native.h"

/* ---- single colours ---- */

int byte_of(PyObject* item, uint8_t* out) {
    if (!PyLong_CheckExact(item)) return 0; /* bool, NumPy integers: Python's */
    int overflow = 0;
    long value = PyLong_AsLongAndOverflow(item, &overflow);
    /* PyLong_AsLongAndOverflow reports a huge int through overflow instead of raising, so
       declining it leaves no exception behind. The output byte is written only for values 0 to
       255. */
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

static int is_blank(char c) { return c == ' ' || c == '\t'; }

/* One decimal channel of "R,G,B", blanks around it allowed. */
static int decimal_channel(const char* s, Py_ssize_t n, uint8_t* out) {
    while (n > 0 && is_blank(s[0])) s++, n--;
    while (n > 0 && is_blank(s[n - 1])) n--;
    if (n == 0) return 0;
    unsigned value = 0;
    for (Py_ssize_t i = 0; i < n; i++) {
        if (s[i] < '0' || s[i] > '9') return 0;
        value = value * 10 + (unsigned)(s[i] - '0');
        /* Testing after each digit keeps value at or below 255 * 10 + 9 = 2559 before it is
           refused, so a long run of digits cannot wrap round. Leading zeros pass: "007" gives 7. */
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
        /* A lone surrogate, for one, has no UTF-8 form. The error is cleared because a declined
           call goes on to the Python function, which must start with no exception set. */
        PyErr_Clear();
        return 0;
    }
    for (Py_ssize_t i = 0; i < n; i++)
        if ((unsigned char)s[i] >= 0x80) return 0;
    while (n > 0 && is_blank(s[0])) s++, n--;
    while (n > 0 && is_blank(s[n - 1])) n--;
    /* Room for three, though a valid triple has two: stopping at the third comma stays inside the
       array and still tells "1,2,3,4" from "1,2,3". */
    Py_ssize_t commas[3], found = 0;
    for (Py_ssize_t i = 0; i < n && found < 3; i++)
        if (s[i] == ',') commas[found++] = i;
    if (found) {
        if (found != 2) return 0;
        return decimal_channel(s, commas[0], &rgb[0]) &&
               decimal_channel(s + commas[0] + 1, commas[1] - commas[0] - 1, &rgb[1]) &&
               decimal_channel(s + commas[1] + 1, n - commas[1] - 1, &rgb[2]);
    }
    int digits[6];
    if (n == 4 && s[0] == '#') {
        for (int i = 0; i < 3; i++)
            if ((digits[i] = hex_digit(s[1 + i])) < 0) return 0;
        /* One digit fills both halves of a byte: 'A' is 10, and 10 * 17 = 170, which is 0xAA. */
        for (int i = 0; i < 3; i++) rgb[i] = (uint8_t)(digits[i] * 17);
        return 1;
    }
    if (n == 7 && s[0] == '#') s++, n--;
    /* The '#' is dropped only from a text of seven characters. "#12345" therefore arrives here
       with six and fails in the loop below, where hex_digit('#') is -1. */
    if (n != 6) return 0;
    for (int i = 0; i < 6; i++)
        if ((digits[i] = hex_digit(s[i])) < 0) return 0;
    for (int i = 0; i < 3; i++)
        rgb[i] = (uint8_t)(digits[2 * i] * 16 + digits[2 * i + 1]);
    return 1;
}

/* A string, or an exact tuple or list of three Python ints 0 to 255. */
int single_colour(PyObject* x, uint8_t rgb[3]) {
    if (PyUnicode_Check(x)) return parse_text(x, rgb);
    if (!(PyTuple_CheckExact(x) || PyList_CheckExact(x)) ||
        PySequence_Fast_GET_SIZE(x) != 3)
        return 0;
    for (int i = 0; i < 3; i++)
        if (!byte_of(PySequence_Fast_GET_ITEM(x, i), &rgb[i])) return 0;
    return 1;
}

/* ---- operands ---- */

void release(Py_buffer* view) {
    if (view->obj) PyBuffer_Release(view);
}

/* Fills a ctypes object's buffer view if x is an instance of type. */
int ctypes_buffer(PyObject* x, PyObject* type, Py_ssize_t size, Py_buffer* view) {
    if (!PyObject_TypeCheck(x, (PyTypeObject*)type)) return 0;
    if (PyObject_GetBuffer(x, view, PyBUF_SIMPLE) < 0) {
        PyErr_Clear();
        return 0;
    }
    /* Callers read a whole struct of this size through view->buf, so a shorter buffer is declined.
       On every 0 return the view is no longer held and the caller has nothing to release. */
    if (view->len < size) {
        PyBuffer_Release(view);
        return 0;
    }
    return 1;
}

/* The lead axes of a uint8 array (..., 3) as rows one stride apart. */
static int array_rows(Operand* op) {
    Py_buffer* v = &op->view;
    if (!v->format || strcmp(v->format, "B") != 0 || v->ndim < 1 ||
        v->shape[v->ndim - 1] != 3 || v->strides[v->ndim - 1] != 1)
        return 0;
    if (v->ndim == 1) { /* one colour, as Python takes it */
        memcpy(op->rgb, v->buf, 3);
        op->kind = OPERAND_SINGLE;
        return 1;
    }
    int last = v->ndim - 2;
    /* Walks outwards from the innermost lead axis, checking that each axis steps over exactly the
       ones inside it. Shape (4, 5, 3) with strides (15, 3, 1): expected goes 3, 15, 60 and count
       1, 5, 20, so it becomes 20 rows 3 bytes apart. Axes of length 1 are never stepped along, so
       their stride is ignored. */
    Py_ssize_t expected = v->strides[last], count = 1;
    for (int i = last; i >= 0; i--) {
        if (v->shape[i] > 1 && v->strides[i] != expected) return 0;
        expected *= v->shape[i];
        count *= v->shape[i];
    }
    Py_ssize_t stride = v->strides[last];
    if (count > 1 && stride < 3) return 0; /* broadcast or reversed rows: Python's */
    op->kind = OPERAND_ARRAY;
    op->data = v->buf;
    op->stride = count > 1 ? (size_t)stride : 3;
    op->count = (size_t)count;
    op->lead_ndim = last + 1;
    /* Borrowed from the view, so lead is valid only until the operand is released. */
    op->lead = v->shape;
    return 1;
}

int read_operand(PyObject* x, Operand* op, int records) {
    /* Zeroing leaves view.obj NULL, which lets release() be called on an operand that never took a
       buffer. */
    memset(op, 0, sizeof *op);
    if (single_colour(x, op->rgb)) {
        op->kind = OPERAND_SINGLE;
        return 1;
    }
    if (records && ctypes_buffer(x, record_type, sizeof(ColorFeature), &op->view)) {
        op->kind = OPERAND_RECORD;
        return 1;
    }
    if (Py_TYPE(x) != (PyTypeObject*)ndarray_type) return 0;
    if (PyObject_GetBuffer(x, &op->view, PyBUF_RECORDS_RO) < 0) {
        PyErr_Clear();
        return 0;
    }
    if (array_rows(op)) return 1;
    release(&op->view);
    return 0;
}

/* Gives the half-open byte range the rows touch: 4 rows with stride 4 cover 3 * 4 + 3 = 15 bytes.
   No rows give an empty range. */
void span(const Operand* op, const char** start, const char** end) {
    *start = (const char*)op->data;
    *end = op->count ? *start + (op->count - 1) * op->stride + 3 : *start;
}

/* ---- other arguments ---- */

int read_alternatives(PyObject* x, Alternatives* alts) {
    memset(alts, 0, sizeof *alts);
    if (!x || x == Py_None) return 1;
    if (ctypes_buffer(x, alt_list_type, sizeof(AltColorList), &alts->view)) {
        alts->pointer = alts->view.buf;
        return 1;
    }
    if (!(PyTuple_CheckExact(x) || PyList_CheckExact(x))) return 0;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(x);
    if (n > VARNELO_MAX_ALTERNATIVES) return 0;
    for (Py_ssize_t i = 0; i < n; i++) {
        uint8_t rgb[3];
        if (!single_colour(PySequence_Fast_GET_ITEM(x, i), rgb)) return 0;
        alts->list.colors[i] = VARNELO_PACK(rgb[0], rgb[1], rgb[2]);
    }
    alts->list.count = (uint8_t)n;
    /* An empty sequence leaves pointer NULL, the same as None. Otherwise pointer refers into the
       struct itself, so an Alternatives must not be copied or moved after this. */
    if (n) alts->pointer = &alts->list;
    return 1;
}

int integer_in(PyObject* x, long long low, long long high, long long* out) {
    if (!PyLong_CheckExact(x)) return 0;
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(x, &overflow);
    if (overflow || value < low || value > high) return 0;
    *out = value;
    return 1;
}

int read_threads(PyObject* x, unsigned* threads) {
    long long value = 0;
    /* Only an omitted argument counts as 0 here. An explicit None is not an exact int, so the call
       is declined. */
    if (x && !integer_in(x, 0, UINT32_MAX, &value)) return 0;
    *threads = (unsigned)value;
    return 1;
}

/* Binds the library a call needs the first time; a failure is Python's to report. */
int bound(int bulk) {
    if (bulk ? compare_rgb_fn != NULL : convert_fn != NULL) return 1;
    if (!loader) return 0;
    PyObject* r = PyObject_CallFunction(loader, "i", bulk);
    if (!r) {
        PyErr_Clear();
        return 0;
    }
    Py_DECREF(r);
    /* Looked up again because the loader may return normally without having bound anything. */
    return bulk ? compare_rgb_fn != NULL : convert_fn != NULL;
}

/* Arguments by position or name; 0 if the call has any other (old names too). */
int take_arguments(PyObject* const* args, size_t nargsf, PyObject* kwnames,
                   const char* const* names, int positional, PyObject** slots) {
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    int count = 0;
    while (names[count]) slots[count] = NULL, count++;
    if (nargs > positional) return 0;
    for (Py_ssize_t i = 0; i < nargs; i++) slots[i] = args[i];
    Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
    for (Py_ssize_t j = 0; j < nkw; j++) {
        PyObject* key = PyTuple_GET_ITEM(kwnames, j);
        int found = 0;
        for (int i = 0; i < count && !found; i++) {
            if (PyUnicode_CompareWithASCIIString(key, names[i]) == 0) {
                /* The same argument by position and by name, as in f(x, a=y); Python raises the
                   TypeError. */
                if (slots[i]) return 0;
                slots[i] = args[nargs + j];
                found = 1;
            }
        }
        if (!found) return 0;
    }
    return 1;
}

int given(PyObject* x) { return x && x != Py_None; }
