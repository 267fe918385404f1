// Argument checks shared by the two extension modules: every array that crosses into C++
// is checked once here (type, dtype, dimensions, contiguity, length) and a bad one raises
// TypeError or ValueError naming the argument. The numpy C API is used directly so that
// a well-formed float64 array costs a few nanoseconds and is never copied.
#pragma once

#include <nanobind/nanobind.h>

#define PY_ARRAY_UNIQUE_SYMBOL BRENVIK_ARRAY_API
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#ifndef BRENVIK_IMPORT_ARRAY
#define NO_IMPORT_ARRAY
#endif
#include <numpy/arrayobject.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

namespace brenvik::bind {

namespace nb = nanobind;

// Call once from the module initialiser of each extension (it defines BRENVIK_IMPORT_ARRAY).
bool import_numpy();

[[noreturn]] void raise_type(const std::string &msg);
[[noreturn]] void raise_value(const std::string &msg);

// A read-only view of a C-contiguous array; `keep` owns a converted copy where one was needed.
template <class T>
struct View {
  const T *data = nullptr;
  npy_intp dims[3] = {0, 0, 0};
  int ndim = 0;
  nb::object keep;
  View() = default;
  // Every field set in the initialiser list: a View is built on each argument of each call,
  // and a zero fill of the defaults first can cost a slow rep stos (code built for size).
  View(const T *d, const npy_intp *shape, int nd, nb::object k)
      : data(d),
        dims{nd > 0 ? shape[0] : 0, nd > 1 ? shape[1] : 0, nd > 2 ? shape[2] : 0},
        ndim(nd),
        keep(std::move(k)) {}
  const T &operator[](npy_intp i) const { return data[i]; }
  npy_intp size() const {
    npy_intp s = 1;
    for (int k = 0; k < ndim; ++k) s *= dims[k];
    return s;
  }
};

// Shape spec: -1 = any length (the actual one is returned in View::dims).
// A float64 C-contiguous ndarray is taken as it is; lists and other numeric arrays are
// converted with safe casting (int -> float), anything else raises TypeError.
// finite: all entries must be finite (NaN/inf raise ValueError naming the argument).
View<double> f64(nb::handle obj, const char *name, std::initializer_list<npy_intp> shape,
                 bool finite = true);
View<int64_t> i64(nb::handle obj, const char *name, std::initializer_list<npy_intp> shape);

// Scalars. `positive`: must be finite and > 0 (temperatures, pressures).
double scalar(nb::handle obj, const char *name, bool positive);
long long integer(nb::handle obj, const char *name);

// Composition check: finite, non-negative, positive sum.
void check_composition(const View<double> &x, const char *name);

// New 1-D / 2-D float64 arrays (owned Python objects) and their data pointers.
nb::object new_f64(npy_intp n, double **data);
nb::object new_f64_2d(npy_intp n0, npy_intp n1, double **data);

}  // namespace brenvik::bind
