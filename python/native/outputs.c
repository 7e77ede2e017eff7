/* SPDX-License-Identifier: MIT */
/* The arrays results go into: the caller's where fit, else new ones. */
#include "native.h"

static PyObject* shape_of(const Operand* op, Py_ssize_t extra) {
    int n = op ? op->lead_ndim : 0;
    PyObject* shape = PyTuple_New(n + (extra ? 1 : 0));
    if (!shape) return NULL;
    for (int i = 0; i < n + (extra ? 1 : 0); i++) {
        PyObject* size = PyLong_FromSsize_t(i < n ? op->lead[i] : extra);
        if (!size) {
            Py_DECREF(shape);
            return NULL;
        }
        PyTuple_SET_ITEM(shape, i, size);
    }
    return shape;
}

/* format NULL: a signed integer as wide as size_t, as NumPy writes intp. */
static int format_is(const Py_buffer* v, const char* format) {
    if (!v->format) return 0;
    if (format) return strcmp(v->format, format) == 0;
    return v->itemsize == (Py_ssize_t)sizeof(size_t) && v->format[0] && !v->format[1] &&
           strchr("ilqn", v->format[0]) != NULL;
}

static int same_shape(const Py_buffer* v, const Operand* op, Py_ssize_t extra) {
    int n = op ? op->lead_ndim : 0;
    if (v->ndim != n + (extra ? 1 : 0)) return 0;
    for (int i = 0; i < n; i++)
        if (v->shape[i] != op->lead[i]) return 0;
    return !extra || v->shape[n] == extra;
}

/* The caller's array if it is fit to be written in place, else a new one.
 * -1 on an error, 0 for a given array that is not fit (Python explains). */
int output(PyObject* given_array, const char* format, PyObject* dtype, const Operand* op,
           Py_ssize_t extra, Output* out) {
    memset(out, 0, sizeof *out);
    if (given(given_array)) {
        if (!PyObject_TypeCheck(given_array, (PyTypeObject*)ndarray_type)) return 0;
        if (PyObject_GetBuffer(given_array, &out->view, PyBUF_RECORDS) < 0) {
            PyErr_Clear();
            return 0;
        }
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
    out->array = PyObject_CallFunctionObjArgs(empty_fn, shape, dtype, NULL);
    Py_DECREF(shape);
    if (!out->array) return -1;
    if (PyObject_GetBuffer(out->array, &out->view, PyBUF_RECORDS) < 0) {
        Py_CLEAR(out->array);
        return -1;
    }
    return 1;
}

void drop_output(Output* out) {
    release(&out->view);
    Py_CLEAR(out->array);
}

static int overlaps(const Output* out, const char* start, const char* end) {
    const char* s = out->view.buf;
    const char* e = s + out->view.len;
    return out->view.len && start < end && s < end && start < e;
}

/* Whether a caller's output overlaps an input or another output. */
int outputs_overlap(Output* outs, int n, const Operand* ops, int nops) {
    for (int i = 0; i < n; i++) {
        if (!outs[i].array) continue;
        for (int j = 0; j < nops; j++) {
            if (ops[j].kind != OPERAND_ARRAY) continue;
            const char *start, *end;
            span(&ops[j], &start, &end);
            if (overlaps(&outs[i], start, end)) return 1;
        }
        for (int j = i + 1; j < n; j++) {
            if (!outs[j].array) continue;
            const char* s = outs[j].view.buf;
            if (overlaps(&outs[i], s, s + outs[j].view.len)) return 1;
        }
    }
    return 0;
}
