/* SPDX-License-Identifier: MIT */
/* The calls the compiled module takes, each into the kernels once. */
#include "native.h"

/* Gives the kernels a record for either kind of single operand. A colour is converted into scratch
   with the floor on, so scratch has to live as long as the returned pointer is used. */
static const ColorFeature* record_of(Operand* op, ColorFeature* scratch) {
    if (op->kind == OPERAND_RECORD) return op->view.buf;
    convert_fn(op->rgb[0], op->rgb[1], op->rgb[2], scratch, 1);
    return scratch;
}

static PyObject* one_pair(int kind, Operand* a, Operand* b, const AltColorList* alts,
                          int32_t compare_type) {
    ColorFeature ra, rb;
    const ColorFeature* pa = record_of(a, &ra);
    const ColorFeature* pb = record_of(b, &rb);
    /* The distance table is indexed by kind, and the score has a different signature, so
       KIND_SCORE must not reach this lookup. */
    if (kind != KIND_SCORE) return PyFloat_FromDouble(distance_fn[kind](pa, pb, alts));
    float ratio = 0.0f;
    float score = score_fn(pa, pb, alts, compare_type, &ratio);
    return Py_BuildValue("(dd)", (double)score, (double)ratio);
}

/* What a call holds until it returns; zeroed first, so unused parts are skipped. */
typedef struct {
    Operand op[2];
    Alternatives alts;
    /* pairwise puts its values in the first and its ratios in the second; nearest puts values
       first and indices second. */
    Output outs[2];
} Held;

static void release_all(Held* held) {
    for (int i = 0; i < 2; i++) {
        drop_output(&held->outs[i]);
        release(&held->op[i].view);
    }
    release(&held->alts.view);
}

/* A single colour becomes an array that repeats its one row, through stride 0. The pointer then
   leads into the operand itself, which must outlive the kernel call. */
static void point_at(Operand* op, const uint8_t** data, size_t* stride) {
    if (op->kind == OPERAND_ARRAY) {
        *data = op->data;
        *stride = op->stride;
    } else {
        *data = op->rgb;
        *stride = 0;
    }
}

/* Ends in one of three ways: DONE with *result set, -1 with a Python exception set, or DECLINE,
   which leaves the call to the Python path. Two single operands without an output array go through
   one_pair; everything else goes through the bulk kernel. */
int pairwise(int kind, PyObject* const* args, size_t nargsf, PyObject* kwnames,
             PyObject** result) {
    static const char* const distance_names[] = {"a",       "b",   "alternatives",
                                                 "threads", "out", NULL};
    static const char* const score_names[] = {
        "a", "b", "alternatives", "compare_type", "threads", "out", "ratios_out", NULL};
    int score = kind == KIND_SCORE;
    PyObject* slot[7];
    if (!take_arguments(args, nargsf, kwnames, score ? score_names : distance_names,
                        score ? 5 : 4, slot))
        return DECLINE;
    /* Slot numbers follow the name lists: compare_type takes place 3 in the score list, which
       moves threads from 3 to 4 and out from 4 to 5. */
    PyObject *out_arg = score ? slot[5] : slot[4], *ratios_arg = score ? slot[6] : NULL;
    if (!slot[0] || !slot[1]) return DECLINE;
    long long compare_type = default_compare_type;
    /* The range check makes the later casts to int32_t lossless. */
    if (score && slot[3] && !integer_in(slot[3], INT32_MIN, INT32_MAX, &compare_type))
        return DECLINE;
    unsigned threads;
    if (!read_threads(score ? slot[4] : slot[3], &threads)) return DECLINE;
    if (given(ratios_arg) && !given(out_arg)) return DECLINE;

    /* Any jump to done before a result exists therefore declines. */
    int status = DECLINE;
    Held held = {0};
    Operand* op = held.op;
    Output* outs = held.outs;
    if (!read_operand(slot[0], &op[0], 1)) return DECLINE;
    if (!read_operand(slot[1], &op[1], 1)) goto done;
    if (!read_alternatives(slot[2], &held.alts)) goto done;
    int arrays = (op[0].kind == OPERAND_ARRAY) + (op[1].kind == OPERAND_ARRAY);
    /* The per-pair functions are used only after bound(0) succeeds, the bulk ones only after
       bound(1). */
    if (!arrays && !given(out_arg)) {
        if (bound(0)) {
            *result =
                one_pair(kind, &op[0], &op[1], held.alts.pointer, (int32_t)compare_type);
            status = *result ? DONE : -1;
        }
        goto done;
    }
    /* The bulk kernel called below reads RGB rows, so a record beside an array, or a record with
       out, is declined. */
    if (op[0].kind == OPERAND_RECORD || op[1].kind == OPERAND_RECORD) goto done;
    /* The operand whose leading shape the outputs take. It is NULL when two single colours come
       with an output array, and the count is then 1. */
    const Operand* lead = op[0].kind == OPERAND_ARRAY ? &op[0] : arrays ? &op[1] : NULL;
    if (arrays == 2) {
        /* Leading shapes have to match axis by axis; nothing is broadcast here. Shapes (2, 5, 3)
           and (10, 3) both hold ten colours and are still declined. */
        if (op[0].lead_ndim != op[1].lead_ndim) goto done;
        for (int i = 0; i < op[0].lead_ndim; i++)
            if (op[0].lead[i] != op[1].lead[i]) goto done;
    }
    if (!bound(1)) goto done;
    int fit = output(out_arg, "f", float32_dtype, lead, 0, &outs[0]);
    /* The ratios array is prepared only once the first output is in order; a result of 0 or below
       from either becomes the status as it stands. */
    if (fit > 0 && score) fit = output(ratios_arg, "f", float32_dtype, lead, 0, &outs[1]);
    if (fit <= 0) {
        status = fit;
        goto done;
    }
    /* The kernel reads inputs while it writes outputs, so shared memory could change rows that are
       still to be read. */
    if (outputs_overlap(outs, 2, op, 2)) goto done;
    size_t count = lead ? lead->count : 1;
    const uint8_t *pa, *pb;
    size_t sa, sb;
    point_at(&op[0], &pa, &sa);
    point_at(&op[1], &pb, &sb);
    float* ratios = score ? outs[1].view.buf : NULL;
    int small = count < SMALL_WORK;
    /* Larger work lets go of the interpreter lock so that other Python threads can run. No Python
       object may be touched until it is taken back; the views in held keep the buffers in place
       meanwhile. */
    PyThreadState* saved = small ? NULL : PyEval_SaveThread();
    /* A distance kind is passed on unchanged as the measure, so its value has to equal the
       matching VARNELO_MEASURE_* constant. */
    int code = compare_rgb_fn(score ? VARNELO_MEASURE_SCORE : kind, (int32_t)compare_type,
                              pa, sa, pb, sb, count, 1, held.alts.pointer,
                              outs[0].view.buf, ratios, small ? 1 : threads);
    if (saved) PyEval_RestoreThread(saved);
    if (code != VARNELO_OK) goto done; /* nothing written; Python reports it */
    if (score) {
        *result = PyTuple_Pack(2, outs[0].array, outs[1].array);
        /* The tuple takes references of its own, so release_all can still drop the ones in outs. */
        status = *result ? DONE : -1;
    } else {
        *result = outs[0].array;
        /* The reference moves to *result; clearing the field keeps release_all from dropping it. */
        outs[0].array = NULL;
        status = DONE;
    }
done:
    release_all(&held);
    return status;
}

/* A palette: a uint8 array (m, 3) or a short list of colours. */
static int read_palette(PyObject* x, Operand* op, uint8_t* scratch) {
    if (PyTuple_CheckExact(x) || PyList_CheckExact(x)) {
        Py_ssize_t m = PySequence_Fast_GET_SIZE(x);
        /* The caller's scratch has room for exactly SMALL_PALETTE colours, so this limit also
           bounds the writes below. */
        if (m == 0 || m > SMALL_PALETTE) return 0;
        /* NumPy refuses strings mixed with triples; so does Python's path. */
        int strings = PyUnicode_Check(PySequence_Fast_GET_ITEM(x, 0));
        for (Py_ssize_t i = 0; i < m; i++) {
            PyObject* item = PySequence_Fast_GET_ITEM(x, i);
            if (PyUnicode_Check(item) != strings || !single_colour(item, scratch + 3 * i))
                return 0;
        }
        /* The view stays zeroed because a list has no buffer to release, and data borrows the
           caller's scratch. */
        memset(op, 0, sizeof *op);
        op->kind = OPERAND_ARRAY;
        op->data = scratch;
        op->stride = 3;
        op->count = (size_t)m;
        return 1;
    }
    if (!read_operand(x, op, 0)) return 0;
    /* Only a plain table of rows with at least one colour will do; k could not be met by an empty
       palette. */
    if (op->kind != OPERAND_ARRAY || op->lead_ndim != 1 || op->count == 0) {
        release(&op->view);
        return 0;
    }
    return 1;
}

/* Follows the same steps as pairwise, but first turns the measure's name into a code and a compare
   type through the measures dictionary. */
int nearest(PyObject* const* args, size_t nargsf, PyObject* kwnames, PyObject** result) {
    static const char* const names[] = {"queries", "palette",      "k",
                                        "measure", "alternatives", "threads",
                                        "out",     "indices_out",  NULL};
    PyObject* slot[8];
    if (!take_arguments(args, nargsf, kwnames, names, 6, slot) || !slot[0] || !slot[1])
        return DECLINE;
    PyObject* name = slot[3] ? slot[3] : default_measure;
    if (!PyUnicode_CheckExact(name)) return DECLINE;
    PyObject* row = PyDict_GetItemWithError(measures, name);
    if (!row) {
        /* A declined call must leave no exception behind, and the lookup may have set one. */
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
    Held held = {0};
    Operand* op = held.op;
    Output* outs = held.outs;
    if (!read_operand(slot[0], &op[0], 0)) return DECLINE;
    if (!read_palette(slot[1], &op[1], scratch)) goto done;
    if (!read_alternatives(slot[4], &held.alts)) goto done;
    long long k = 1;
    /* An absent k means 1. The upper bound is the palette's size, so a k of 6 for 5 colours is
       declined before any output is prepared. */
    if (slot[2] && !integer_in(slot[2], 1, (long long)op[1].count, &k)) goto done;
    if (!bound(1)) goto done;
    const Operand* lead = op[0].kind == OPERAND_ARRAY ? &op[0] : NULL;
    /* Both outputs need k entries per query, since the kernel writes entry j of query q at q * k +
       j. */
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
    /* Work is counted in pairs: 10 queries against 200 colours weigh 2000. */
    int small = nq * op[1].count < SMALL_WORK;
    PyThreadState* saved = small ? NULL : PyEval_SaveThread();
    int rc = nearest_rgb_fn((int)code, (int32_t)compare_type, pq, sq, nq, op[1].data,
                            op[1].stride, op[1].count, 1, held.alts.pointer, (size_t)k,
                            outs[1].view.buf, outs[0].view.buf, small ? 1 : threads);
    if (saved) PyEval_RestoreThread(saved);
    if (rc != VARNELO_OK) goto done;
    *result = PyTuple_Pack(2, outs[1].array, outs[0].array);
    /* The tuple lists indices before values, the reverse of their order in outs. */
    status = *result ? DONE : -1;
done:
    release_all(&held);
    return status;
}

int convert(PyObject* const* args, size_t nargsf, PyObject* kwnames, PyObject** result) {
    static const char* const names[] = {"red", "green", "blue", "floor", "record", NULL};
    PyObject* slot[5];
    if (!take_arguments(args, nargsf, kwnames, names, 5, slot) || !slot[0])
        return DECLINE;
    uint8_t rgb[3];
    /* With neither green nor blue, the first argument is a whole colour. Once either is given, all
       three must be single bytes, so red and green without blue is declined. */
    if (!given(slot[1]) && !given(slot[2])) {
        if (!single_colour(slot[0], rgb)) return DECLINE;
    } else if (!byte_of(slot[0], &rgb[0]) || !given(slot[1]) ||
               !byte_of(slot[1], &rgb[1]) || !given(slot[2]) ||
               !byte_of(slot[2], &rgb[2])) {
        return DECLINE;
    }
    /* Only the two bool objects are accepted; a floor of 1 or 0 is declined. */
    if (slot[3] && slot[3] != Py_True && slot[3] != Py_False) return DECLINE;
    if (!bound(0)) return DECLINE;
    Py_buffer view = {0};
    PyObject* record = given(slot[4]) ? slot[4] : NULL;
    if (record) {
        /* Both branches leave this function owning one reference, which is either returned to the
           caller or dropped if the buffer is refused. */
        Py_INCREF(record);
    } else if (!(record = PyObject_CallNoArgs(record_type))) {
        return -1;
    }
    if (!ctypes_buffer(record, record_type, sizeof(ColorFeature), &view)) {
        Py_DECREF(record);
        return DECLINE;
    }
    /* The floor applies unless False was passed, so leaving it out means 1. */
    convert_fn(rgb[0], rgb[1], rgb[2], view.buf, slot[3] == Py_False ? 0 : 1);
    PyBuffer_Release(&view);
    *result = record;
    return DONE;
}

/* A Python float or int as single precision, as ctypes.c_float takes it. */
static int single_of(PyObject* x, float* out) {
    if (!PyFloat_CheckExact(x) && !PyLong_CheckExact(x)) return 0;
    double value = PyFloat_AsDouble(x);
    /* -1.0 is also an ordinary value, so only a pending exception marks a failure, such as an int
       too large for a double. */
    if (value == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return 0;
    }
    *out = (float)value;
    return 1;
}

/* Handles single numbers only; any output array declines. threads is read just so that a bad value
   declines, since one level needs no threads. */
int gray(PyObject* const* args, size_t nargsf, PyObject* kwnames, PyObject** result) {
    static const char* const names[] = {"level", "reference",      "threads",
                                        "out",   "shortfalls_out", NULL};
    PyObject* slot[5];
    if (!take_arguments(args, nargsf, kwnames, names, 3, slot) || !slot[0] || !slot[1] ||
        given(slot[3]) || given(slot[4]))
        return DECLINE;
    float level, reference;
    unsigned threads;
    if (!single_of(slot[0], &level) || !single_of(slot[1], &reference) ||
        !read_threads(slot[2], &threads))
        return DECLINE;
    /* Written as a negated range because each comparison with NaN is false. */
    if (!(level >= 0.0f && level <= 255.0f)) return DECLINE; /* NaN too */
    if (!bound(0)) return DECLINE;
    /* gray_fn replaces level with the quotient, so the tuple must be built after this call. */
    float shortfall = gray_fn(&level, &reference);
    *result = Py_BuildValue("(dd)", (double)level, (double)shortfall);
    return *result ? DONE : -1;
}
