// What the source files of PropertyPackage (package*.cpp) share: the interned attribute and
// key names, small C-API helpers (every failure becomes nb::python_error with the Python error
// set), the readers of the input dicts, the input checks, and the pieces each file hands to
// the registration in package.cpp. Internal to those files; the rest of the module reads a
// package through pkgread.hpp.
#pragma once

#include <Python.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "thermodynamic/attributes.hpp"
#include "thermodynamic/models.hpp"
#include "thermodynamic/pyfunc.hpp"
#include "thermodynamic/thermo.hpp"

namespace brenvik::thermo::pkg {

// ---- names (package.cpp) -------------------------------------------------------------------

struct Names {
  // the arrays of the attribute table (attributes.hpp), each under its own name
#define BRENVIK_ARR_NAME(name, elem, shape, axes) PyObject *name;
  BRENVIK_PACKAGE_ARRAYS(BRENVIK_ARR_NAME)
#undef BRENVIK_ARR_NAME
  PyObject *components, *method, *vapor, *sources, *n, *nrtl, *wilson, *uniquac, *GMUQR, *GMUQQ,
      *GMUQQ1, *transport, *henry_comps, *henry_params, *_kzero, *_hoc, *set_henry, *_p6, *p6,
      *has_hoc, *hoc_params;
  // keys of the input dicts
  PyObject *TCEOS, *PCEOS, *OMEGAEOS, *ZC, *PLXANT, *CPIGDP, *CPIG, *DHVLDP, *DHVLWT, *DNLDIP,
      *ij, *ji, *trange, *L[8], *E, *G, *upper, *get, *items, *IDEAL, *RK, *HOC, *WILSON,
      *UNIQUAC, *METHODS, *ASPEN_BASE, *VAPOR, *suffix_rk, *suffix_hoc;
  PyObject *transport_names[5];
  PyObject *zero, *point3, *ten_k;
};
extern Names N;
extern bool g_names_ready;
void init_names_once();
inline void init_names() {
  if (!g_names_ready) init_names_once();
}
PyObject *intern(const char *s);

// Form codes as the kernel module defines them (read once at load).
extern long g_cpig_dippr, g_cpig_poly, g_dhvl_dippr, g_dhvl_watson, g_dnl_105, g_dnl_116;

// ---- C-API helpers (package.cpp; the smallest inline) ---------------------------------------

[[noreturn]] inline void fail() { throw nb::python_error(); }

inline nb::object own(PyObject *o) {
  if (!o) fail();
  return nb::steal(o);
}

inline nb::object getattr_(nb::handle o, PyObject *name) {
  return own(PyObject_GetAttr(o.ptr(), name));
}

// getattr(o, name, None) semantics: a null object when the attribute is missing.
nb::object getattr_opt(nb::handle o, PyObject *name);

inline void setattr_(nb::handle o, PyObject *name, nb::handle v) {
  if (PyObject_SetAttr(o.ptr(), name, v.ptr()) != 0) fail();
}

// d[key]: KeyError naming the key for a dict.
inline nb::object getitem(nb::handle d, nb::handle key) {
  if (PyDict_CheckExact(d.ptr())) {
    PyObject *v = PyDict_GetItemWithError(d.ptr(), key.ptr());
    if (v) return nb::borrow(v);
    if (PyErr_Occurred()) fail();
    PyObject *args = PyTuple_Pack(1, key.ptr());  // KeyError(key), as dict.__getitem__ raises it
    if (args) {
      PyErr_SetObject(PyExc_KeyError, args);
      Py_DECREF(args);
    }
    fail();
  }
  return own(PyObject_GetItem(d.ptr(), key.ptr()));
}

// `key in d`, then d[key]: a null object when absent.
inline nb::object get_opt(nb::handle d, nb::handle key) {
  if (PyDict_Check(d.ptr())) {
    PyObject *v = PyDict_GetItemWithError(d.ptr(), key.ptr());
    if (v) return nb::borrow(v);
    if (PyErr_Occurred()) fail();
    return nb::object();
  }
  int has = PySequence_Contains(d.ptr(), key.ptr());
  if (has < 0) fail();
  if (!has) return nb::object();
  return own(PyObject_GetItem(d.ptr(), key.ptr()));
}

// d.get(key, dflt)
inline nb::object dget(nb::handle d, nb::handle key, nb::handle dflt) {
  if (PyDict_Check(d.ptr())) {
    PyObject *v = PyDict_GetItemWithError(d.ptr(), key.ptr());
    if (v) return nb::borrow(v);
    if (PyErr_Occurred()) fail();
    return nb::borrow(dflt);
  }
  return own(PyObject_CallMethodObjArgs(d.ptr(), N.get, key.ptr(), dflt.ptr(), nullptr));
}

inline double to_float(nb::handle v) {
  if (PyFloat_CheckExact(v.ptr())) return PyFloat_AS_DOUBLE(v.ptr());
  nb::object f = own(PyNumber_Float(v.ptr()));
  return PyFloat_AS_DOUBLE(f.ptr());
}

void unpack2(nb::handle o, nb::object &a, nb::object &b);      // a, b = o
std::vector<std::pair<nb::object, nb::object>> items_of(nb::handle m);  // None = empty
std::vector<nb::object> list_of(nb::handle seq);

// ---- numpy -------------------------------------------------------------------------------

inline nb::object zeros(std::initializer_list<npy_intp> dims, int typenum = NPY_DOUBLE) {
  npy_intp d[4];
  int nd = 0;
  for (npy_intp v : dims) d[nd++] = v;
  return own(PyArray_ZEROS(nd, d, typenum, 0));
}
inline double *fdata(nb::handle a) { return (double *)PyArray_DATA((PyArrayObject *)a.ptr()); }
inline int64_t *idata(nb::handle a) { return (int64_t *)PyArray_DATA((PyArrayObject *)a.ptr()); }

// A writable float64 array of exactly the given (3-D) shape, in any memory layout (written
// through its strides), else TypeError/ValueError.
struct Strided3 {
  char *base;
  npy_intp s0, s1, s2;
  double &operator()(npy_intp k, npy_intp i, npy_intp j) const {
    return *(double *)(base + k * s0 + i * s1 + j * s2);
  }
};
Strided3 writable_f64(nb::handle a, const char *name, std::initializer_list<npy_intp> shape);  // package_args.cpp

// ---- components and pairs (package.cpp) ------------------------------------------------------

npy_intp pkg_n(nb::handle self);               // package size from the attribute `n`
npy_intp position(nb::handle v, npy_intp n);   // index-map value, range checked
nb::object index_map(nb::handle comps);        // {cid: position}
// Positions of both members of a pair key in the index map; false when one is unknown.
bool pair_positions(nb::handle idx, nb::handle key, npy_intp n, npy_intp &i, npy_intp &j,
                    nb::object *a_out = nullptr, nb::object *b_out = nullptr);

// ---- exception types of the package (package.cpp) ---------------------------------------------

// brenvik.thermodynamic.MethodTypeError (TypeError, AttributeError): a property method that is
// not a str. Upper-casing a non-string raises AttributeError, so callers catching either work.
extern PyObject *g_method_type_error;
// brenvik.thermodynamic.PairKeyError (KeyError, ValueError): a binary-parameter entry without a
// direction ('ij', 'ji') that is read; its text is the message itself (not a quoted key).
extern PyObject *g_pair_key_error;
[[noreturn]] void raise_method_type(nb::handle method);

// ---- input checks (package_checks.cpp) -------------------------------------------------------

std::string repr_of(nb::handle o);
std::string num_text(double v);

// Physical range of a pure-component constant.
enum Range { ANY, POSITIVE, NON_NEGATIVE, ZRA, RGYR_M };
void check_constant(double v, Range r, nb::handle cid, const char *param);
// Coefficients of a correlation row: all finite.
void check_row(const double *row, npy_intp width, nb::handle cid, const char *param);
// A key that is not a pair is a ValueError naming it; a pair naming a component that is not in
// the package is reported (the pair is ignored).
void require_pair_key(const char *section, nb::handle key);
void warn_unknown_member(const char *section, nb::handle key, nb::handle idx);
// Directions and coefficients of one pair entry; all entries of one binary section.
void check_entry(const char *section, nb::handle key, PyObject *par, const char *const *letters,
                 const char *const *directions);
void check_pairs(const char *section, nb::handle params, nb::handle idx, const char *const *letters,
                 const char *const *directions);
// The keys of one binary section: pairs; distinct: of two different components; unordered:
// (a, b) and (b, a) fill the same entries, so at most one of them is given. ValueError naming
// the pair otherwise.
void check_pair_keys(const char *section, nb::handle params, bool distinct, bool unordered);
// par[dir] of the entry of pair `key`; a missing one is a PairKeyError naming the pair, the
// direction and the keys the entry has (a misspelt 'IJ' shows there).
nb::object pair_direction(const char *section, nb::handle key, nb::handle par, PyObject *dir);
// Both directions of every pair of `params` whose members are both components (what the
// Wilson/UNIQUAC builder reads).
void require_directions(const char *section, nb::handle params, nb::handle idx);
// float(v) of a number read from the input; the TypeError or ValueError of a value that is not
// a number names `what` ("nrtl: pair ('A', 'B'), 'ij': coefficient 'B") and the value.
[[noreturn]] void not_a_number(nb::handle v, const std::string &what);
template <class What>
double number(nb::handle v, What &&what) {
  if (PyFloat_CheckExact(v.ptr())) return PyFloat_AS_DOUBLE(v.ptr());
  PyObject *f = PyNumber_Float(v.ptr());
  if (!f) not_a_number(v, what());
  double x = PyFloat_AS_DOUBLE(f);
  Py_DECREF(f);
  return x;
}
std::string coefficient_place(const char *section, nb::handle key, nb::handle dir, nb::handle letter);

inline constexpr const char *NRTL_LETTERS[] = {"A", "B", "C", "D", "E", "F", nullptr};
inline constexpr const char *P6_LETTERS[] = {"A", "B", "C", "D", "G", nullptr};
inline constexpr const char *KIJ_LETTERS[] = {"A", "B", "C", nullptr};
inline constexpr const char *ETA_LETTERS[] = {"A", nullptr};
inline constexpr const char *HENRY_LETTERS[] = {"A", "B", "C", "D", "E", "G", nullptr};
// "source": where a parameter report took the entry from (from_report hands report entries over as
// they are); it carries no number.
inline constexpr const char *DIRS[] = {"ij", "ji", "source", nullptr};
inline constexpr const char *ETA_DIRS[] = {"ij", "ji", "source", nullptr};
inline constexpr const char *HENRY_DIRS[] = {"ij", "trange", "source", nullptr};

// ---- CPython-level members (fastcall + keywords) ---------------------------------------------

// Binds the arguments of a member whose documentation string starts with its text signature
// ("name(params)\n--\n\n"); self_count: 1 for a method (counted in the messages), 0 otherwise.
bool bind_args(const char *fname, const char *const *names, int npar, int nreq, int self_count,
               PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames, PyObject **out,
               PyObject *extra_kwargs);

// Runs f() and turns C++ exceptions into the Python error of a CPython-level function (the
// translation of the module functions, pyfunc.hpp).
template <class F>
PyObject *guarded(F &&f) {
  try {
    return f();
  } catch (...) {
    set_python_error();
    return nullptr;
  }
}

// ---- members defined in the other files, registered by package.cpp ---------------------------

// package_args.cpp
nb::object build_p6(nb::handle params, nb::handle idx, npy_intp n);
extern PyMethodDef g_hoc_def;
extern PyObject *g_class;  // the class PropertyPackage (set at load)

// package_henry.cpp
extern PyMethodDef g_set_henry_def;

// package_methods.cpp
nb::object aspen_method_impl(nb::handle self);
extern PyMethodDef g_with_method_def, g_from_report_def, g_from_aspen_def, g_to_report_def;

}  // namespace brenvik::thermo::pkg
