/* SPDX-License-Identifier: MIT */
/*
 * The compiled module's parts: the libraries' functions as bound, the
 * package's types, and what the parts share.
 */
#ifndef VARNELO_NATIVE_H
#define VARNELO_NATIVE_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <string.h>
#include <structmember.h>

#include "varnelo_bulk.h"

typedef void(VARNELO_CALL* ConvertFn)(uint8_t, uint8_t, uint8_t, ColorFeature*, int32_t);
typedef float(VARNELO_CALL* DistanceFn)(const ColorFeature*, const ColorFeature*,
                                        const AltColorList*);
typedef float(VARNELO_CALL* ScoreFn)(const ColorFeature*, const ColorFeature*,
                                     const AltColorList*, int32_t, float*);
typedef float(VARNELO_CALL* GrayFn)(float*, const float*);
typedef int(VARNELO_CALL* CompareRgbFn)(int, int32_t, const uint8_t*, size_t,
                                        const uint8_t*, size_t, size_t, int32_t,
                                        const AltColorList*, float*, float*, unsigned);
typedef int(VARNELO_CALL* NearestRgbFn)(int, int32_t, const uint8_t*, size_t, size_t,
                                        const uint8_t*, size_t, size_t, int32_t,
                                        const AltColorList*, size_t, size_t*, float*,
                                        unsigned);

extern ConvertFn convert_fn;
extern DistanceFn distance_fn[2]; /* by measure: RGB, line */
extern ScoreFn score_fn;
extern GrayFn gray_fn;
extern CompareRgbFn compare_rgb_fn;
extern NearestRgbFn nearest_rgb_fn;

/* Set once by setup(): the package's types and helpers. */
extern PyObject* record_type;
extern PyObject* alt_list_type;
extern PyObject* ndarray_type;
extern PyObject* empty_fn;
extern PyObject* float32_dtype;
extern PyObject* intp_dtype;
extern PyObject* measures;
extern PyObject* default_measure;
extern long long default_compare_type;
extern PyObject* loader; /* loader(bulk): loads a library and binds it here */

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
#define DONE 1

/* Below this much work the GIL is kept (releasing it costs more) and one
 * thread is asked for: the library keeps such calls on one thread anyway, and
 * is spared finding the processor count, which costs more than the call. */
#define SMALL_WORK 4096
/* The longest palette list read here; longer ones become arrays in Python. */
#define SMALL_PALETTE 256

enum { OPERAND_SINGLE, OPERAND_RECORD, OPERAND_ARRAY };

typedef struct {
    int kind;
    uint8_t rgb[3];
    Py_buffer view; /* held while view.obj is set */
    const uint8_t* data;
    size_t stride;
    size_t count;
    int lead_ndim;
    const Py_ssize_t* lead;
} Operand;

typedef struct {
    AltColorList list;
    Py_buffer view;
    const AltColorList* pointer; /* NULL: none */
} Alternatives;

typedef struct {
    PyObject* array; /* a new reference */
    Py_buffer view;
} Output;

typedef struct {
    PyObject ob_base; /* PyObject_HEAD */
    vectorcallfunc vectorcall;
    int kind;
    PyObject* function;
} Accelerated;

/* inputs.c */
int byte_of(PyObject* item, uint8_t* out);
int single_colour(PyObject* x, uint8_t rgb[3]);
void release(Py_buffer* view);
int ctypes_buffer(PyObject* x, PyObject* type, Py_ssize_t size, Py_buffer* view);
int read_operand(PyObject* x, Operand* op, int records);
void span(const Operand* op, const char** start, const char** end);
int read_alternatives(PyObject* x, Alternatives* alts);
int integer_in(PyObject* x, long long low, long long high, long long* out);
int read_threads(PyObject* x, unsigned* threads);
int bound(int bulk);
int take_arguments(PyObject* const* args, size_t nargsf, PyObject* kwnames,
                   const char* const* names, int positional, PyObject** slots);
int given(PyObject* x);
/* outputs.c */
int output(PyObject* given_array, const char* format, PyObject* dtype, const Operand* op,
           Py_ssize_t extra, Output* out);
void drop_output(Output* out);
int outputs_overlap(Output* outs, int n, const Operand* ops, int nops);
/* calls.c: DONE, DECLINE or -1 on an error */
int pairwise(int kind, PyObject* const* args, size_t nargsf, PyObject* kwnames,
             PyObject** result);
int nearest(PyObject* const* args, size_t nargsf, PyObject* kwnames, PyObject** result);
int convert(PyObject* const* args, size_t nargsf, PyObject* kwnames, PyObject** result);
int gray(PyObject* const* args, size_t nargsf, PyObject* kwnames, PyObject** result);

#endif /* VARNELO_NATIVE_H */
