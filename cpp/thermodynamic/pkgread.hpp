// Reading a PropertyPackage from C++: interned attribute names, array attributes checked once
// for dtype and shape (a well-formed array is read in place, anything else converted or
// refused with a message naming it), the kernel argument groups p6, vargs and hargs, and the
// argument conversions (compositions, T, P) shared by every area of brenvik.thermodynamic.
#pragma once

#include <Python.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "bind/arrays.hpp"
#include "core/common.hpp"
#include "core/cubic.hpp"
#include "core/gammaphi.hpp"
#include "thermodynamic/attributes.hpp"
#include "thermodynamic/models.hpp"
#include "thermodynamic/thermo.hpp"

namespace brenvik::thermo {

using bind::View;

// Interned attribute names, created once by init_readers() when the module loads: every array
// of the attribute table (attributes.hpp) under its own name, and the other attributes that the
// readers use.
struct ReadNames {
#define BRENVIK_ARR_NAME(name, elem, shape, axes) PyObject *name;
  BRENVIK_PACKAGE_ARRAYS(BRENVIK_ARR_NAME)
#undef BRENVIK_ARR_NAME
  PyObject *n, *p6, *hargs, *vargs, *method, *vapor, *nrtl, *wilson, *_kzero, *_hoc;
};

// A float64 (or int64) array attribute of the package, checked for its shape; the object
// is held so that the buffer outlives a GIL release.
struct F64 {
  nb::object src;
  View<double> v;
  const double *p() const { return v.data; }
};

struct I64 {
  nb::object src;
  View<int64_t> v;
  const int64_t *p() const { return v.data; }
};

// Package arrays are nearly always C-contiguous aligned arrays of the right dtype: that case is
// recognised inline here; anything else goes through the full check (and conversion) of
// bind::f64 / bind::i64 with its messages.
template <class T, int TYPENUM>
inline bool quick_view(PyObject *o, std::initializer_list<npy_intp> shape, View<T> &v) {
  if (!PyArray_CheckExact(o)) return false;
  PyArrayObject *a = (PyArrayObject *)o;
  if (PyArray_TYPE(a) != TYPENUM || !PyArray_IS_C_CONTIGUOUS(a) || !PyArray_ISALIGNED(a))
    return false;
  int nd = PyArray_NDIM(a);
  if (nd != (int)shape.size() || nd > 3) return false;
  const npy_intp *d = PyArray_DIMS(a);
  int k = 0;
  for (npy_intp want : shape) {
    if (want >= 0 && d[k] != want) return false;
    v.dims[k] = d[k];
    ++k;
  }
  v.ndim = nd;
  v.data = (const T *)PyArray_DATA(a);
  return true;
}

// Items of an argument-group tuple (vargs, hargs).
struct Group {
  nb::object seq;  // a list or tuple (PySequence_Fast)
  PyObject *item(Py_ssize_t i) const { return PySequence_Fast_GET_ITEM(seq.ptr(), i); }
};

// pp.vargs: the vapor model of the activity-coefficient methods. `full` reads the liquid
// density items too (the Poynting term and the saturated vapor need them; ln phi does not).
struct Vargs {
  Group g;
  std::vector<nb::object> hold;  // direct path: the arrays behind the views
  std::vector<int64_t> flags;    // direct path: has-density flags
  int code = 0;
  View<double> Tc, Pc, om, kij, zra, dnl, hoc;
  View<int64_t> dk, hd;
  VaporArgs args{};
};

// pp.hargs: the Henry components. `only_flags` reads element 0 alone.
struct Hargs {
  Group g;
  std::vector<nb::object> hold;  // direct path: the arrays behind the views
  std::vector<double> vc23buf;   // direct path: VC^(2/3)
  View<int64_t> ish, has;
  View<double> henry, vc23;
  HenryArgs args{};
  bool any() const {
    for (npy_intp i = 0; i < ish.dims[0]; ++i)
      if (ish.data[i] != 0) return true;
    return false;
  }
};

// Everything the reference fugacities need (fref at any P).
struct GammaPhi {
  F64 p6, plxant;
  Hargs h;
  Vargs v;
  GammaPhiSystem sys{};
};

// The cubic-equation arrays of an equation-of-state method.
struct EosArrays {
  F64 Tc, Pc, om, kij;
  CubicParams params(int code, npy_intp n) const {
    return CubicParams{code, (int)n, Tc.p(), Pc.p(), om.p(), kij.p()};
  }
};

// Ideal-gas heat-capacity correlation and formation data.
struct IgArrays {
  I64 kind;
  F64 c, dhf;
};

// Heat of vaporization correlation.
struct DhvlArrays {
  I64 kind;
  F64 c, Tc;
};

// Rackett liquid-volume data.
struct RackettArrays {
  F64 vc, Tc, Pc, zra;
};

extern ReadNames S;

// Interns the attribute names; called once by the module initialiser.
void init_readers();

nb::object getattr(nb::handle obj, PyObject *name);
// A plain data attribute of the package (instance dict first for PropertyPackage itself).
nb::object data_attr(nb::handle pp, PyObject *name);
// Is pp an instance of PropertyPackage itself (not a subclass or a duck-typed package)?
bool plain_package(nb::handle pp);
nb::object instance_dict(nb::handle pp);
nb::object dict_item(const nb::object &d, PyObject *key);
bool str_is(PyObject *o, const char *s);


// Number of components (pp.n); an empty mixture is refused.
npy_intp pkg_n(nb::handle pp);

View<double> pkg_f64(nb::handle obj, const char *label, std::initializer_list<npy_intp> shape);
View<int64_t> pkg_i64(nb::handle obj, const char *label, std::initializer_list<npy_intp> shape);
F64 attr_f64(nb::handle pp, PyObject *name, const char *label, std::initializer_list<npy_intp> shape);
I64 attr_i64(nb::handle pp, PyObject *name, const char *label, std::initializer_list<npy_intp> shape);
// An array of the attribute table, checked for the shape and element type that its row gives
// it: an object already read (table_f64, table_i64) or read from the package (read_array,
// read_int_array). The row is chosen at compile time.
// The interned name of an array of the table.
PyObject *array_name(Arr a);

template <Arr A, class V, class Check>
V check_table(nb::handle obj, npy_intp n, Check check) {
  constexpr ArrayAttr d = ARRAYS[(int)A];
  if constexpr (d.shape == Shape::N) return check(obj, d.label, {n});
  else if constexpr (d.shape == Shape::N_5) return check(obj, d.label, {n, 5});
  else if constexpr (d.shape == Shape::N_9) return check(obj, d.label, {n, 9});
  else if constexpr (d.shape == Shape::N_11) return check(obj, d.label, {n, 11});
  else if constexpr (d.shape == Shape::N_N) return check(obj, d.label, {n, n});
  else if constexpr (d.shape == Shape::N_N_7) return check(obj, d.label, {n, n, 7});
  else return check(obj, d.label, {3, n, n});
}
template <Arr A>
View<double> table_f64(nb::handle obj, npy_intp n) {
  static_assert(ARRAYS[(int)A].elem == Elem::F64, "an integer array read as float");
  return check_table<A, View<double>>(obj, n, pkg_f64);
}
template <Arr A>
View<int64_t> table_i64(nb::handle obj, npy_intp n) {
  static_assert(ARRAYS[(int)A].elem == Elem::I64, "a float array read as integer");
  return check_table<A, View<int64_t>>(obj, n, pkg_i64);
}
template <Arr A>
F64 read_array(nb::handle pp, npy_intp n) {
  F64 r;
  r.src = data_attr(pp, array_name(A));
  r.v = table_f64<A>(r.src, n);
  return r;
}
template <Arr A>
I64 read_int_array(nb::handle pp, npy_intp n) {
  I64 r;
  r.src = data_attr(pp, array_name(A));
  r.v = table_i64<A>(r.src, n);
  return r;
}
// The interned name of an array of the table.

// A composition argument: a 1-D sequence of n finite, non-negative amounts with a positive sum.
View<double> composition(nb::handle obj, const char *name, npy_intp n);
// The same, read as amounts and returned as mole fractions: divided by their sum unless that
// is exactly 1 (so normalised input is used bit for bit as given); a sum that overflows is a
// ValueError naming the argument.
View<double> amounts(nb::handle obj, const char *name, npy_intp n);
// The same with the normalised copy in a caller's buffer (no allocation for up to 32
// components): the view is valid while the buffer lives.
struct AmountBuf {
  double small[32];
  std::vector<double> big;
  double *get(npy_intp n) {
    if (n <= 32) return small;
    big.resize((size_t)n);
    return big.data();
  }
};
View<double> amounts(nb::handle obj, const char *name, npy_intp n, AmountBuf &buf);

// A result that is not finite is a ValueError, never a number: `fn` names the function,
// `what` the quantity; per-component results name the component (pp.components[i]).
void finite_result(const char *fn, const char *what, double v, double T);
void finite_results(nb::handle pp, const char *fn, const char *what, const double *v, npy_intp n,
                    double T);
// The same for quantities that must also be positive (vapor pressures, fugacities, volumes).
void positive_result(const char *fn, const char *what, double v, double T);
void positive_results(nb::handle pp, const char *fn, const char *what, const double *v, npy_intp n,
                      double T);
// repr of pp.components[i], or "#i" when the package has no readable component list.
std::string component_label(nb::handle pp, npy_intp i);

// _is_eos: the cubic equation-of-state methods.
bool eos_method(int code);

// T and P that reach the kernels as they were given: a real number (the kernels' own check).
double temperature(nb::handle T);
double pressure(nb::handle P);
// T and P converted with float() first: whatever float() takes, then finite and positive.
double as_float(nb::handle obj, const char *name);
double float_T(nb::handle T);
double float_P(nb::handle P);
// An iteration limit: an integer from 1 to `most`, `def` where the argument is left out.
int iteration_limit(PyObject *o, const char *name, int def, long long most = 100000000);

// The argument groups, read as their properties give them (caches filled as on any read).
nb::object group_attr(nb::handle pp, PyObject *name);
Group read_group(nb::handle pp, PyObject *name, const char *label, Py_ssize_t size);
Vargs read_vargs(nb::handle pp, npy_intp n, bool full);
Hargs read_hargs(nb::handle pp, npy_intp n, bool only_flags);
F64 read_p6(nb::handle pp, npy_intp n);
F64 read_plxant(nb::handle pp, npy_intp n);
void read_gammaphi(nb::handle pp, npy_intp n, int method, GammaPhi &g);
EosArrays read_eos(nb::handle pp, npy_intp n);
IgArrays read_ig(nb::handle pp, npy_intp n);
DhvlArrays read_dhvl(nb::handle pp, npy_intp n);
RackettArrays read_rackett(nb::handle pp, npy_intp n);

// The root a phase text selects: 1 where phase.upper() starts with 'V' (vapor), 0 where it
// starts with 'L' (liquid); any other phase is an error naming the argument.
int phase_root(nb::handle phase);

// A TypeError that is also `also` (a class named `cls`, made once), for an argument of the
// wrong type where the same call raised `also` before.
[[noreturn]] void raise_type_also(PyObject *also, const char *cls, const std::string &msg);

// New Python float; new 1-D float64 array of n entries with its data pointer.
nb::object pyfloat(double v);
nb::object f64_array(npy_intp n, double **data);

}  // namespace brenvik::thermo
