// SPDX-License-Identifier: MIT
// The functions of libm the tool links: four that libpng calls for gamma
// correction and for writing numbers as text, neither of which the tool asks
// of it, and lround where the compiler does not inline it.  Mapping libm at
// start costs a small comparison a tenth of its time, so these take libm's
// own functions when first called: the same results, and no libm in a run
// that never calls them.
#include <dlfcn.h>
#include <gnu/lib-names.h>

#include <cstdio>
#include <cstdlib>

namespace {

template <class F>
F fromLibm(const char* name) {
    void* libm = dlopen(LIBM_SO, RTLD_NOW | RTLD_LOCAL);
    void* f = libm != nullptr ? dlsym(libm, name) : nullptr;
    if (f == nullptr) {
        std::fprintf(stderr, "varnelo: %s from %s: %s\n", name, LIBM_SO, dlerror());
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

}  // namespace

extern "C" {

double pow(double x, double y) {
    static const auto f = fromLibm<double (*)(double, double)>("pow");
    return f(x, y);
}

double floor(double x) {
    static const auto f = fromLibm<double (*)(double)>("floor");
    return f(x);
}

double frexp(double x, int* e) {
    static const auto f = fromLibm<double (*)(double, int*)>("frexp");
    return f(x, e);
}

double modf(double x, double* i) {
    static const auto f = fromLibm<double (*)(double, double*)>("modf");
    return f(x, i);
}

long lround(double x) {
    static const auto f = fromLibm<long (*)(double)>("lround");
    return f(x);
}

long lroundf(float x) {
    static const auto f = fromLibm<long (*)(float)>("lroundf");
    return f(x);
}
}
