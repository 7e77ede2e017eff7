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
 * the same bits whichever path a call takes; the module does no arithmetic on
 * colours (a gray level's number is rounded to single precision, as ctypes
 * rounds it).
 */
#include "native.h"

ConvertFn convert_fn;
DistanceFn distance_fn[2]; /* by measure: RGB, line */
ScoreFn score_fn;
GrayFn gray_fn;
CompareRgbFn compare_rgb_fn;
NearestRgbFn nearest_rgb_fn;

/* Set once by setup(): the package's types and helpers. */
PyObject* record_type;
PyObject* alt_list_type;
PyObject* ndarray_type;
PyObject* empty_fn;
PyObject* float32_dtype;
PyObject* intp_dtype;
PyObject* measures;
PyObject* default_measure;
long long default_compare_type;
PyObject* loader; /* loader(bulk): loads a library and binds it here */

/* ---- Accelerated: a Python function with its common calls handled here ---- */

static PyObject* accelerated_call(PyObject* self, PyObject* const* args, size_t nargsf,
                                  PyObject* kwnames) {
    Accelerated* a = (Accelerated*)self;
    PyObject* result = NULL;
    int status;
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
    Accelerated* self = (Accelerated*)PyType_GenericAlloc(type, 0);
    if (!self) return NULL;
    self->vectorcall = accelerated_call;
    self->kind = kind;
    Py_INCREF(function);
    self->function = function;
    return (PyObject*)self;
}

static void accelerated_dealloc(PyObject* self) {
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
    PyObject* r = PyObject_GenericGetAttr(self, name);
    if (r || !PyErr_ExceptionMatches(PyExc_AttributeError)) return r;
    PyErr_Clear();
    return PyObject_GetAttr(function, name);
}

static PyObject* accelerated_wrapped(PyObject* self, void* closure) {
    (void)closure;
    PyObject* f = ((Accelerated*)self)->function;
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

static PyObject* accelerated_descr_get(PyObject* self, PyObject* obj, PyObject* type) {
    (void)obj, (void)type;
    Py_INCREF(self); /* a plain function's behaviour in a class body is not wanted */
    return self;
}

static PyMemberDef accelerated_members[] = {
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(Accelerated, vectorcall), READONLY,
     NULL},
    {NULL, 0, 0, 0, NULL},
};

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
    if (!address(compare, &c) || !address(search, &s)) return NULL;
    compare_rgb_fn = (CompareRgbFn)c;
    nearest_rgb_fn = (NearestRgbFn)s;
    Py_RETURN_NONE;
}

static PyObject* setup(PyObject* self, PyObject* args) {
    (void)self;
    PyObject* arg[9];
    if (!PyArg_ParseTuple(args, "OOOOOOO!ULO:setup", &arg[0], &arg[1], &arg[2], &arg[3],
                          &arg[4], &arg[5], &PyDict_Type, &arg[6], &arg[7],
                          &default_compare_type, &arg[8]))
        return NULL;
    PyObject** slots[9] = {&record_type, &alt_list_type,   &ndarray_type,
                           &empty_fn,    &float32_dtype,   &intp_dtype,
                           &measures,    &default_measure, &loader};
    for (int i = 0; i < 3; i++) {
        if (!PyType_Check(arg[i])) {
            PyErr_SetString(PyExc_TypeError,
                            "setup: the first three arguments are types");
            return NULL;
        }
    }
    for (int i = 0; i < 9; i++) {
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
    if (!type || PyModule_AddObject(m, "Accelerated", type) < 0) {
        Py_XDECREF(type);
        Py_DECREF(m);
        return NULL;
    }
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
