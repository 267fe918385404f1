// PropertyPackage: component data and binary parameters of one property method as numpy
// arrays for the kernels, its kernel argument groups (p6, vargs, hoc_params, hargs), Henry
// components, the Hayden-O'Connell pair parameters, and the method tables of the module.
//
// The class is a plain Python class (base object, attributes in the instance __dict__) made
// with type(name, (object,), namespace); its members are implemented here. Members whose
// documentation string is part of the interface are CPython method descriptors (their
// __doc__ is the docstring itself); the others are nanobind functions bound as methods.
#include "thermodynamic/thermo.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace brenvik::thermo {

namespace {

// ---------------------------------------------------------------------------------------
// Small C-API helpers. Every failure becomes nb::python_error with the Python error set.

[[noreturn]] void fail() { throw nb::python_error(); }

PyObject *intern(const char *s) {
  PyObject *o = PyUnicode_InternFromString(s);
  if (!o) fail();
  return o;  // kept for the life of the process
}

struct Names {
  PyObject *components, *method, *vapor, *sources, *n, *MW, *TC, *PC, *OMEGA, *TCE, *PCE,
      *OMEGAE, *RKTZRA, *VCRKT, *DHFORM, *DGFORM, *VC, *MUP, *RGYR, *HOCETA, *plxant,
      *cpig_kind, *cpig, *dhvl_kind, *dhvl, *dnl_kind, *dnl, *nrtl, *wilson, *uniquac, *GMUQR,
      *GMUQQ, *GMUQQ1, *transport, *TB, *kij, *henry_comps, *henry_params, *is_henry, *henry,
      *has_henry, *_kzero, *_hoc, *set_henry, *_p6, *p6, *has_hoc, *hoc_params;
  // keys of the input dicts
  PyObject *TCEOS, *PCEOS, *OMEGAEOS, *ZC, *PLXANT, *CPIGDP, *CPIG, *DHVLDP, *DHVLWT, *DNLDIP,
      *ij, *ji, *trange, *L[8], *E, *G, *t035, *upper, *get, *items, *IDEAL, *RK, *HOC, *WILSON,
      *UNIQUAC, *METHODS, *ASPEN_BASE, *VAPOR, *suffix_rk, *suffix_hoc;
  PyObject *transport_names[5];
  PyObject *zero, *point3, *ten_k;
};
Names N;
bool g_names_ready = false;

void init_names() {
  if (g_names_ready) return;
#define NAME(x) N.x = intern(#x)
  NAME(components); NAME(method); NAME(vapor); NAME(sources); NAME(n); NAME(MW); NAME(TC);
  NAME(PC); NAME(OMEGA); NAME(TCE); NAME(PCE); NAME(OMEGAE); NAME(RKTZRA); NAME(VCRKT);
  NAME(DHFORM); NAME(DGFORM); NAME(VC); NAME(MUP); NAME(RGYR); NAME(HOCETA); NAME(plxant);
  NAME(cpig_kind); NAME(cpig); NAME(dhvl_kind); NAME(dhvl); NAME(dnl_kind); NAME(dnl);
  NAME(nrtl); NAME(wilson); NAME(uniquac); NAME(GMUQR); NAME(GMUQQ); NAME(GMUQQ1);
  NAME(transport); NAME(TB); NAME(kij); NAME(henry_comps); NAME(henry_params); NAME(is_henry);
  NAME(henry); NAME(has_henry); NAME(_kzero); NAME(_hoc);
  NAME(set_henry); NAME(_p6); NAME(p6); NAME(has_hoc); NAME(hoc_params);
  NAME(TCEOS); NAME(PCEOS); NAME(OMEGAEOS); NAME(ZC); NAME(PLXANT); NAME(CPIGDP); NAME(CPIG);
  NAME(DHVLDP); NAME(DHVLWT); NAME(DNLDIP); NAME(ij); NAME(ji); NAME(trange); NAME(E); NAME(G);
  NAME(upper); NAME(get); NAME(items); NAME(IDEAL); NAME(RK); NAME(HOC); NAME(WILSON);
  NAME(UNIQUAC); NAME(METHODS); NAME(ASPEN_BASE); NAME(VAPOR);
#undef NAME
  const char *letters[8] = {"A", "B", "C", "D", "E", "F", "G", "H"};
  for (int k = 0; k < 8; ++k) N.L[k] = intern(letters[k]);
  N.t035 = intern("t^0.35");
  N.suffix_rk = intern("-RK");
  N.suffix_hoc = intern("-HOC");
  const char *tp[5] = {"MULDIP", "MUVDIP", "KLDIP", "KVDIP", "SIGDIP"};
  for (int k = 0; k < 5; ++k) N.transport_names[k] = intern(tp[k]);
  N.zero = PyFloat_FromDouble(0.0);
  N.point3 = PyFloat_FromDouble(0.3);
  N.ten_k = PyFloat_FromDouble(10000.0);
  if (!N.zero || !N.point3 || !N.ten_k) fail();
  g_names_ready = true;
}

// Form codes as the kernel module defines them (read once at load).
long g_cpig_dippr, g_cpig_poly, g_dhvl_dippr, g_dhvl_watson, g_dnl_105, g_dnl_116, g_eos_pr,
    g_eos_srk;

nb::object own(PyObject *o) {
  if (!o) fail();
  return nb::steal(o);
}

nb::object getattr_(nb::handle o, PyObject *name) { return own(PyObject_GetAttr(o.ptr(), name)); }

// getattr(o, name, None) semantics: a null object when the attribute is missing.
nb::object getattr_opt(nb::handle o, PyObject *name) {
  PyObject *v = PyObject_GetAttr(o.ptr(), name);
  if (v) return nb::steal(v);
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) fail();
  PyErr_Clear();
  return nb::object();
}

void setattr_(nb::handle o, PyObject *name, nb::handle v) {
  if (PyObject_SetAttr(o.ptr(), name, v.ptr()) != 0) fail();
}

// d[key]: KeyError naming the key for a dict.
nb::object getitem(nb::handle d, nb::handle key) {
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
nb::object get_opt(nb::handle d, nb::handle key) {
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
nb::object dget(nb::handle d, nb::handle key, nb::handle dflt) {
  if (PyDict_Check(d.ptr())) {
    PyObject *v = PyDict_GetItemWithError(d.ptr(), key.ptr());
    if (v) return nb::borrow(v);
    if (PyErr_Occurred()) fail();
    return nb::borrow(dflt);
  }
  return own(PyObject_CallMethodObjArgs(d.ptr(), N.get, key.ptr(), dflt.ptr(), nullptr));
}

double to_float(nb::handle v) {
  if (PyFloat_CheckExact(v.ptr())) return PyFloat_AS_DOUBLE(v.ptr());
  nb::object f = own(PyNumber_Float(v.ptr()));
  return PyFloat_AS_DOUBLE(f.ptr());
}

// `a, b = o` with the errors of Python's unpacking.
void unpack2(nb::handle o, nb::object &a, nb::object &b) {
  if (PyTuple_CheckExact(o.ptr()) && PyTuple_GET_SIZE(o.ptr()) == 2) {
    a = nb::borrow(PyTuple_GET_ITEM(o.ptr(), 0));
    b = nb::borrow(PyTuple_GET_ITEM(o.ptr(), 1));
    return;
  }
  PyObject *it = PyObject_GetIter(o.ptr());
  if (!it) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %s object",
                   Py_TYPE(o.ptr())->tp_name);
    }
    fail();
  }
  nb::object iter = nb::steal(it);
  nb::object items[3];
  int got = 0;
  for (; got < 3; ++got) {
    PyObject *x = PyIter_Next(it);
    if (!x) {
      if (PyErr_Occurred()) fail();
      break;
    }
    items[got] = nb::steal(x);
  }
  if (got < 2) {
    PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", got);
    fail();
  }
  if (got > 2) {
    PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
    fail();
  }
  a = items[0];
  b = items[1];
}

// The (key, value) items of a mapping (None = empty), as strong references.
std::vector<std::pair<nb::object, nb::object>> items_of(nb::handle m) {
  std::vector<std::pair<nb::object, nb::object>> out;
  if (m.is_none()) return out;
  if (PyDict_Check(m.ptr())) {
    Py_ssize_t pos = 0;
    PyObject *k, *v;
    out.reserve((size_t)PyDict_Size(m.ptr()));
    while (PyDict_Next(m.ptr(), &pos, &k, &v)) out.emplace_back(nb::borrow(k), nb::borrow(v));
    return out;
  }
  nb::object its = own(PyObject_CallMethodNoArgs(m.ptr(), N.items));
  nb::object iter = own(PyObject_GetIter(its.ptr()));
  while (PyObject *x = PyIter_Next(iter.ptr())) {
    nb::object item = nb::steal(x);
    nb::object k, v;
    unpack2(item, k, v);
    out.emplace_back(k, v);
  }
  if (PyErr_Occurred()) fail();
  return out;
}

// Elements of a sequence (list(x) semantics) as strong references.
std::vector<nb::object> list_of(nb::handle seq) {
  nb::object fast = own(PySequence_Fast(seq.ptr(), "expected an iterable of numbers"));
  Py_ssize_t len = PySequence_Fast_GET_SIZE(fast.ptr());
  PyObject **it = PySequence_Fast_ITEMS(fast.ptr());
  std::vector<nb::object> out;
  out.reserve((size_t)len);
  for (Py_ssize_t i = 0; i < len; ++i) out.push_back(nb::borrow(it[i]));
  return out;
}

// ---- numpy ------------------------------------------------------------------------------

nb::object zeros(std::initializer_list<npy_intp> dims, int typenum = NPY_DOUBLE) {
  npy_intp d[4];
  int nd = 0;
  for (npy_intp v : dims) d[nd++] = v;
  return own(PyArray_ZEROS(nd, d, typenum, 0));
}
double *fdata(nb::handle a) { return (double *)PyArray_DATA((PyArrayObject *)a.ptr()); }
int64_t *idata(nb::handle a) { return (int64_t *)PyArray_DATA((PyArrayObject *)a.ptr()); }

// A writable float64 array of exactly the given (3-D) shape, in any memory layout (written
// through its strides), else TypeError/ValueError.
struct Strided3 {
  char *base;
  npy_intp s0, s1, s2;
  double &operator()(npy_intp k, npy_intp i, npy_intp j) const {
    return *(double *)(base + k * s0 + i * s1 + j * s2);
  }
};

Strided3 writable_f64(nb::handle a, const char *name, std::initializer_list<npy_intp> shape) {
  PyObject *o = a.ptr();
  if (!PyArray_Check(o) || PyArray_TYPE((PyArrayObject *)o) != NPY_DOUBLE ||
      !PyArray_ISWRITEABLE((PyArrayObject *)o) || !PyArray_ISALIGNED((PyArrayObject *)o))
    bind::raise_type(std::string("attribute '") + name +
                     "' must be a writable float64 array (it is written in place)");
  PyArrayObject *arr = (PyArrayObject *)o;
  bool ok = PyArray_NDIM(arr) == (int)shape.size() && shape.size() == 3;
  int k = 0;
  if (ok)
    for (npy_intp v : shape) ok = ok && PyArray_DIMS(arr)[k++] == v;
  if (!ok) bind::raise_value(std::string("attribute '") + name + "' has the wrong shape");
  const npy_intp *st = PyArray_STRIDES(arr);
  return Strided3{(char *)PyArray_DATA(arr), st[0], st[1], st[2]};
}

// Package size n from the attribute `n`.
npy_intp pkg_n(nb::handle self) {
  nb::object n = getattr_(self, N.n);
  Py_ssize_t v = PyNumber_AsSsize_t(n.ptr(), PyExc_OverflowError);
  if (v == -1 && PyErr_Occurred()) fail();
  if (v < 0) bind::raise_value("attribute 'n' must not be negative");
  return (npy_intp)v;
}

// Component position from an index-map value (Python sequence-index semantics, range checked).
npy_intp position(nb::handle v, npy_intp n) {
  Py_ssize_t i = PyNumber_AsSsize_t(v.ptr(), PyExc_IndexError);
  if (i == -1 && PyErr_Occurred()) fail();
  if (i < -n || i >= n) {
    PyErr_Format(PyExc_IndexError, "index %zd is out of bounds for axis with size %zd", i,
                 (Py_ssize_t)n);
    fail();
  }
  return i < 0 ? i + n : i;
}

// {cid: position} by enumeration of the component list (a repeated ID keeps its last position).
nb::object index_map(nb::handle comps) {
  nb::object idx = own(PyDict_New());
  nb::object fast = own(PySequence_Fast(comps.ptr(), "components must be iterable"));
  Py_ssize_t len = PySequence_Fast_GET_SIZE(fast.ptr());
  for (Py_ssize_t i = 0; i < len; ++i) {
    nb::object pos = own(PyLong_FromSsize_t(i));
    if (PyDict_SetItem(idx.ptr(), PySequence_Fast_GET_ITEM(fast.ptr(), i), pos.ptr()) != 0)
      fail();
  }
  return idx;
}

// Positions of both members of a pair key in the index map; false when one is unknown.
bool pair_positions(nb::handle idx, nb::handle key, npy_intp n, npy_intp &i, npy_intp &j,
                    nb::object *a_out = nullptr, nb::object *b_out = nullptr) {
  nb::object a, b;
  unpack2(key, a, b);
  nb::object ia = get_opt(idx, a);
  if (!ia.is_valid()) return false;
  nb::object ib = get_opt(idx, b);
  if (!ib.is_valid()) return false;
  i = position(ia, n);
  j = position(ib, n);
  if (a_out) *a_out = a;
  if (b_out) *b_out = b;
  return true;
}

// Leading entries of a row from a coefficient list (at most `width`), rest untouched.
void fill_row(double *row, npy_intp width, nb::handle seq, const char *what, nb::handle cid) {
  std::vector<nb::object> v = list_of(seq);
  if ((npy_intp)v.size() > width) {
    nb::object r = own(PyObject_Repr(cid.ptr()));
    PyErr_Format(PyExc_ValueError, "%s of component %U has %zd coefficients, at most %zd fit",
                 what, r.ptr(), (Py_ssize_t)v.size(), (Py_ssize_t)width);
    fail();
  }
  for (size_t k = 0; k < v.size(); ++k) row[k] = to_float(v[k]);
}

// First `width` values of list(seq) followed by zeros.
void fill_padded(double *row, npy_intp width, nb::handle seq) {
  std::vector<nb::object> v = list_of(seq);
  for (npy_intp k = 0; k < width; ++k) row[k] = k < (npy_intp)v.size() ? to_float(v[k]) : 0.0;
}

// ---------------------------------------------------------------------------------------
// Validation at construction: what would otherwise become a NaN or a silently ideal solution
// much later is refused (or reported) here, naming the component or pair and the parameter.

std::string repr_of(nb::handle o) {
  PyObject *r = PyObject_Repr(o.ptr());
  if (!r) fail();
  nb::object keep = nb::steal(r);
  const char *t = PyUnicode_AsUTF8(r);
  if (!t) fail();
  return t;
}

std::string num_text(double v) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

// log.warning(fmt, *args) of brenvik.diagnostics, imported when a warning is issued.
void log_warning(const char *fmt, std::initializer_list<nb::handle> args) {
  nb::object log = import_from("brenvik.diagnostics", "log");
  nb::object meth = own(PyObject_GetAttrString(log.ptr(), "warning"));
  nb::object tup = own(PyTuple_New((Py_ssize_t)args.size() + 1));
  PyTuple_SET_ITEM(tup.ptr(), 0, own(PyUnicode_FromString(fmt)).release().ptr());
  Py_ssize_t k = 1;
  for (nb::handle a : args) PyTuple_SET_ITEM(tup.ptr(), k++, nb::borrow(a).release().ptr());
  own(PyObject_Call(meth.ptr(), tup.ptr(), nullptr));
}

// Physical range of a pure-component constant.
enum Range { ANY, POSITIVE, NON_NEGATIVE, ZRA, RGYR_M };

void check_constant(double v, Range r, nb::handle cid, const char *param) {
  const char *need = nullptr;
  switch (r) {
    case ANY: if (!std::isfinite(v)) need = "finite"; break;
    case POSITIVE: if (!(std::isfinite(v) && v > 0.0)) need = "finite and positive"; break;
    case NON_NEGATIVE: if (!(std::isfinite(v) && v >= 0.0)) need = "finite and non-negative"; break;
    // Rackett parameter (or critical compressibility factor): 0 < Z_RA < 1
    case ZRA: if (!(std::isfinite(v) && v > 0.0 && v < 1.0)) need = "between 0 and 1"; break;
    // radius of gyration in m: molecules span about 1e-10 to 1e-9 m; 1e-8 m and more is
    // another unit (Angstrom) or a typo
    case RGYR_M: if (!(std::isfinite(v) && v >= 0.0 && v < 1e-8)) need = "in m, between 0 and 1e-8"; break;
  }
  if (need)
    bind::raise_value("component " + repr_of(cid) + ": " + param + " must be " + need + ", got " +
                      num_text(v));
}

// Coefficients of a correlation row: all finite.
void check_row(const double *row, npy_intp width, nb::handle cid, const char *param) {
  for (npy_intp k = 0; k < width; ++k)
    if (!std::isfinite(row[k]))
      bind::raise_value("component " + repr_of(cid) + ": " + param + " coefficient " +
                        std::to_string((long long)k + 1) + " is not finite (" + num_text(row[k]) + ")");
}

// The binary-parameter dicts {(a, b): {'ij': {letter: value}, 'ji': {...}}} of one section:
// a key that is not a pair is a ValueError naming it, and so is a coefficient that is not a
// finite number; a pair naming a component that is not in the package, a direction other
// than 'ij'/'ji' (and `extra`) and an unknown coefficient letter are reported once each
// through the diagnostics logger (the package is built without them).
bool is_pair_key(nb::handle key) {
  return PyTuple_Check(key.ptr()) && PyTuple_GET_SIZE(key.ptr()) == 2;
}

void require_pair_key(const char *section, nb::handle key) {
  if (!is_pair_key(key))
    bind::raise_value(std::string(section) + ": the key " + repr_of(key) +
                      " is not a pair (a two-element tuple of component IDs)");
}

// Is k one of the names `allowed`? Dict keys written as literals are interned strings, so
// an identity test against the interned names settles nearly every key; anything else is
// compared as text.
bool key_in(PyObject *k, const char *const *allowed) {
  static PyObject *interned[16] = {};
  static const char *const *for_list[16] = {};
  static int nlists = 0;
  int slot = -1;
  for (int q = 0; q < nlists; ++q)
    if (for_list[q] == allowed) slot = q;
  if (slot < 0 && nlists < 16) {
    slot = nlists++;
    for_list[slot] = allowed;
    // one tuple of interned names per list, kept for the life of the process
    Py_ssize_t cnt = 0;
    while (allowed[cnt]) ++cnt;
    PyObject *t = PyTuple_New(cnt);
    if (!t) fail();
    for (Py_ssize_t q = 0; q < cnt; ++q) PyTuple_SET_ITEM(t, q, intern(allowed[q]));
    interned[slot] = t;
  }
  if (slot >= 0) {
    PyObject *t = interned[slot];
    for (Py_ssize_t q = 0; q < PyTuple_GET_SIZE(t); ++q)
      if (PyTuple_GET_ITEM(t, q) == k) return true;
  }
  if (!PyUnicode_Check(k)) return false;
  for (const char *const *a = allowed; *a; ++a)
    if (PyUnicode_CompareWithASCIIString(k, *a) == 0) return true;
  return false;
}

void check_direction(const char *section, nb::handle key, PyObject *dirname, nb::handle d,
                     const char *const *letters) {
  if (!PyDict_Check(d.ptr())) return;  // other mappings are read as they are
  Py_ssize_t pos = 0;
  PyObject *k, *v;
  while (PyDict_Next(d.ptr(), &pos, &k, &v)) {
    if (!key_in(k, letters)) {
      nb::object sec = own(PyUnicode_FromString(section));
      log_warning("%s: pair %r, %r: unknown coefficient %r is ignored", {sec, key, dirname, k});
      continue;
    }
    double x = to_float(v);
    if (!std::isfinite(x))
      bind::raise_value(std::string(section) + ": pair " + repr_of(key) + ", " + repr_of(dirname) +
                        ": coefficient " + repr_of(k) + " is not finite (" + num_text(x) + ")");
  }
}

// The pair `key` names a component that is not in the package: reported, the pair is ignored.
void warn_unknown_member(const char *section, nb::handle key, nb::handle idx) {
  for (int m = 0; m < 2; ++m) {
    PyObject *c = PyTuple_GET_ITEM(key.ptr(), m);
    int known = PyDict_Contains(idx.ptr(), c);
    if (known < 0) fail();
    if (!known) {
      nb::object sec = own(PyUnicode_FromString(section));
      log_warning("%s: pair %r names %r, which is not a component of the package; the pair is ignored",
                  {sec, key, nb::handle(c)});
      return;
    }
  }
}

// Directions and coefficients of one pair entry (dicts only; other mappings are read as they are).
void check_entry(const char *section, nb::handle key, PyObject *par, const char *const *letters,
                 const char *const *directions) {
  {
    if (!PyDict_Check(par)) return;  // a number (hoceta) or another mapping
    Py_ssize_t p2 = 0;
    PyObject *dk, *dv;
    while (PyDict_Next(par, &p2, &dk, &dv)) {
      if (key_in(dk, directions)) {
        if (PyUnicode_CompareWithASCIIString(dk, "ij") == 0 || PyUnicode_CompareWithASCIIString(dk, "ji") == 0)
          check_direction(section, key, dk, dv, letters);
        continue;
      }
      nb::object sec = own(PyUnicode_FromString(section));
      log_warning("%s: pair %r: unknown key %r is ignored", {sec, key, dk});
    }
  }
}

void check_pairs(const char *section, nb::handle params, nb::handle idx, const char *const *letters,
                 const char *const *directions) {
  if (params.is_none() || !PyDict_Check(params.ptr())) return;
  Py_ssize_t pos = 0;
  PyObject *key, *par;
  nb::object keep = nb::borrow(params);
  while (PyDict_Next(params.ptr(), &pos, &key, &par)) {
    require_pair_key(section, key);
    warn_unknown_member(section, key, idx);
    check_entry(section, key, par, letters, directions);
  }
}

// d.get(key, dflt), counting the keys found (a dict with more keys than were found holds
// keys that are not coefficient letters).
nb::object dget_counted(nb::handle d, nb::handle key, nb::handle dflt, Py_ssize_t &found) {
  if (PyDict_Check(d.ptr())) {
    PyObject *v = PyDict_GetItemWithError(d.ptr(), key.ptr());
    if (v) {
      ++found;
      return nb::borrow(v);
    }
    if (PyErr_Occurred()) fail();
    return nb::borrow(dflt);
  }
  return dget(d, key, dflt);
}

bool has_other_keys(nb::handle d, Py_ssize_t found) {
  return PyDict_Check(d.ptr()) && PyDict_GET_SIZE(d.ptr()) > found;
}

// A coefficient read by a builder loop: finite, else a ValueError naming section, pair,
// direction and letter.
double coefficient(nb::handle v, const char *section, nb::handle key, const char *dir, PyObject *letter) {
  double x = to_float(v);
  if (!std::isfinite(x))
    bind::raise_value(std::string(section) + ": pair " + repr_of(key) + ", '" + dir + "': coefficient " +
                      repr_of(letter) + " is not finite (" + num_text(x) + ")");
  return x;
}

constexpr const char *NRTL_LETTERS[] = {"A", "B", "C", "D", "E", "F", nullptr};
constexpr const char *P6_LETTERS[] = {"A", "B", "C", "D", "G", nullptr};
constexpr const char *KIJ_LETTERS[] = {"A", "B", "C", nullptr};
constexpr const char *ETA_LETTERS[] = {"A", nullptr};
constexpr const char *HENRY_LETTERS[] = {"A", "B", "C", "D", "E", "G", nullptr};
// "source": where a parameter report took the entry from (from_report hands report entries over as
// they are); it carries no number.
constexpr const char *DIRS[] = {"ij", "ji", "source", nullptr};
constexpr const char *ETA_DIRS[] = {"ij", "ji", "source", nullptr};
constexpr const char *HENRY_DIRS[] = {"ij", "trange", "source", nullptr};

// ---------------------------------------------------------------------------------------
// _p6: Wilson / UNIQUAC matrix (6, n, n) from {(a, b): {'ij': {A, B, C, D, G}, 'ji': {...}}}.
nb::object build_p6(nb::handle params, nb::handle idx, npy_intp n) {
  nb::object P = zeros({6, n, n});
  double *p = fdata(P);
  static const int letter_of[5] = {0, 1, 2, 3, 6};  // A, B, C, D, G
  for (auto &[key, par] : items_of(params)) {
    npy_intp i, j;
    nb::object a, b;
    if (!pair_positions(idx, key, n, i, j, &a, &b)) continue;
    int same = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_NE);
    if (same < 0) fail();
    if (!same) continue;
    nb::object pij = getitem(par, nb::handle(N.ij));
    nb::object pji = getitem(par, nb::handle(N.ji));
    for (int k = 0; k < 5; ++k) {
      nb::handle L(N.L[letter_of[k]]);
      p[(k * n + i) * n + j] = to_float(dget(pij, L, N.zero));
      p[(k * n + j) * n + i] = to_float(dget(pji, L, N.zero));
    }
  }
  return P;
}

// ---------------------------------------------------------------------------------------
// set_henry

void set_henry_impl(nb::handle self, nb::handle comps, nb::handle params) {
  npy_intp n = pkg_n(self);
  nb::object components = getattr_(self, N.components);
  nb::object idx = index_map(components);
  // 2. Henry components in the order of the package; one ID given as a plain string is that
  // one component, not the list of its letters
  nb::object wanted = PyUnicode_Check(comps.ptr()) ? own(PyList_New(0)) : own(PySequence_List(comps.ptr()));
  if (PyUnicode_Check(comps.ptr()) && PyList_Append(wanted.ptr(), comps.ptr()) != 0) fail();
  check_pairs("henry", params, idx, HENRY_LETTERS, HENRY_DIRS);
  nb::object hc = own(PyList_New(0));
  {
    nb::object fast = own(PySequence_Fast(components.ptr(), "components must be iterable"));
    for (Py_ssize_t k = 0; k < PySequence_Fast_GET_SIZE(fast.ptr()); ++k) {
      PyObject *c = PySequence_Fast_GET_ITEM(fast.ptr(), k);
      int in = PySequence_Contains(wanted.ptr(), c);
      if (in < 0) fail();
      if (in) {
        int dup = PySequence_Contains(hc.ptr(), c);
        if (dup < 0) fail();
        if (!dup && PyList_Append(hc.ptr(), c) != 0) fail();
      }
    }
  }
  setattr_(self, N.henry_comps, hc);
  // 3. entries naming two components of the package
  nb::object hp = own(PyDict_New());
  for (auto &[key, par] : items_of(params)) {
    nb::object a, b;
    unpack2(key, a, b);
    if (get_opt(idx, a).is_valid() && get_opt(idx, b).is_valid())
      if (PyDict_SetItem(hp.ptr(), key.ptr(), par.ptr()) != 0) fail();
  }
  setattr_(self, N.henry_params, hp);
  // 4. flags
  nb::object is_h = zeros({n}, NPY_INT64);
  int64_t *ih = idata(is_h);
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(hc.ptr()); ++k)
    ih[position(getitem(idx, PyList_GET_ITEM(hc.ptr(), k)), n)] = 1;
  setattr_(self, N.is_henry, is_h);
  // 5.
  nb::object H = zeros({n, n, 7});
  nb::object has = zeros({n, n}, NPY_INT64);
  setattr_(self, N.henry, H);
  setattr_(self, N.has_henry, has);
  double *h = fdata(H);
  int64_t *hh = idata(has);
  // 6. parameters of (Henry solute, non-Henry solvent) pairs
  for (auto &[key, par] : items_of(hp)) {
    npy_intp i, A;
    if (!pair_positions(idx, key, n, i, A)) continue;
    if (!(ih[i] == 1 && ih[A] == 0)) continue;
    nb::object c = getitem(par, nb::handle(N.ij));
    nb::object tr = get_opt(par, nb::handle(N.trange));
    double Tl = 0.0, Tu = 0.0;
    if (tr.is_valid()) {
      int truth = PyObject_IsTrue(tr.ptr());
      if (truth < 0) fail();
      if (truth) {
        nb::object lo, hi;
        unpack2(tr, lo, hi);
        Tl = to_float(lo);
        Tu = to_float(hi);
      }
    }
    double row[7];
    for (int k = 0; k < 4; ++k) row[k] = to_float(dget(c, N.L[k], N.zero));  // A, B, C, D
    row[4] = to_float(dget(c, N.G, dget(c, N.E, N.zero)));                   // G, else E
    row[5] = Tl;
    row[6] = Tu;
    std::memcpy(h + (i * n + A) * 7, row, sizeof row);
    hh[i * n + A] = 1;
  }
  // 7. Henry components without parameters with any solvent
  nb::object log;
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(hc.ptr()); ++k) {
    PyObject *cid = PyList_GET_ITEM(hc.ptr(), k);
    npy_intp i = position(getitem(idx, cid), n);
    bool any = false;
    for (npy_intp A = 0; A < n; ++A) any = any || hh[i * n + A] == 1;
    if (any) continue;
    nb::object keep = nb::borrow(cid);
    if (!log.is_valid()) {
      log = import_from("brenvik.diagnostics", "log");
    }
    nb::object fmt = own(PyUnicode_FromString("Henry component %s: no Henry parameters with any solvent"));
    own(PyObject_CallMethod(log.ptr(), "warning", "OO", fmt.ptr(), keep.ptr()));
  }
}

// ---------------------------------------------------------------------------------------
// The constructor.

void pp_init(nb::handle self, nb::handle components, nb::handle method, nb::handle pure,
             nb::handle nrtl, nb::handle sources, nb::handle kij, nb::handle henry,
             nb::handle henry_comps, nb::handle hoceta, nb::handle wilson, nb::handle uniquac) {
  // 1.
  nb::object comps = own(PySequence_List(components.ptr()));
  setattr_(self, N.components, comps);
  // 2. method name: upper case, vapor suffixes -RK and -HOC (base names through ASPEN_BASE)
  if (!PyUnicode_Check(method.ptr()))
    bind::raise_type(std::string("method must be a str, got ") + Py_TYPE(method.ptr())->tp_name);
  nb::object name = own(PyObject_CallMethodNoArgs(method.ptr(), N.upper));
  if (!PyUnicode_Check(name.ptr()))
    bind::raise_type(std::string("method must be a str, got ") + Py_TYPE(method.ptr())->tp_name);
  nb::module_ &m = module();
  nb::object methods = getattr_(m, N.METHODS);
  nb::object aspen_base = getattr_(m, N.ASPEN_BASE);
  nb::object vapor = nb::borrow(N.IDEAL);
  PyObject *suffixes[2] = {N.suffix_rk, N.suffix_hoc};
  PyObject *vapors[2] = {N.RK, N.HOC};
  for (int s = 0; s < 2; ++s) {
    Py_ssize_t len = PyUnicode_GET_LENGTH(name.ptr());
    Py_ssize_t slen = PyUnicode_GET_LENGTH(suffixes[s]);
    nb::object base = own(PyUnicode_Substring(name.ptr(), 0, len > slen ? len - slen : 0));
    nb::object tr = get_opt(aspen_base, base);
    if (tr.is_valid()) base = tr;
    Py_ssize_t ends = PyUnicode_Tailmatch(name.ptr(), suffixes[s], 0, PY_SSIZE_T_MAX, 1);
    if (ends < 0) fail();
    if (!ends) continue;
    int known = PySequence_Contains(methods.ptr(), base.ptr());
    if (known < 0) fail();
    if (known) {
      name = base;
      vapor = nb::borrow(vapors[s]);
    }
  }
  setattr_(self, N.vapor, vapor);
  // 3.
  setattr_(self, N.method, name);
  {
    int known = PySequence_Contains(methods.ptr(), name.ptr());
    if (known < 0) fail();
    if (!known) {
      nb::object sep = own(PyUnicode_FromString(", "));
      nb::object keys = own(PySequence_List(methods.ptr()));
      nb::object avail = own(PyUnicode_Join(sep.ptr(), keys.ptr()));
      PyErr_Format(PyExc_ValueError, "Property method %U is not implemented. Available: %U",
                   name.ptr(), avail.ptr());
      fail();
    }
  }
  // 4.
  int truthy = PyObject_IsTrue(sources.ptr());
  if (truthy < 0) fail();
  setattr_(self, N.sources, truthy ? nb::borrow(sources) : own(PyDict_New()));
  const npy_intp n = PyList_GET_SIZE(comps.ptr());
  setattr_(self, N.n, own(PyLong_FromSsize_t(n)));
  std::vector<nb::object> cid_keep((size_t)n);
  for (npy_intp i = 0; i < n; ++i) cid_keep[i] = nb::borrow(PyList_GET_ITEM(comps.ptr(), i));
  auto cid = [&](npy_intp i) -> nb::handle { return cid_keep[(size_t)i]; };
  // every array is indexed by component position: an ID given twice has no single position
  nb::object idx = index_map(comps);
  if (PyDict_Size(idx.ptr()) != (Py_ssize_t)n) {
    nb::object seen = own(PySet_New(nullptr));
    for (npy_intp i = 0; i < n; ++i) {
      int has = PySet_Contains(seen.ptr(), cid(i).ptr());
      if (has < 0) fail();
      if (has) bind::raise_value("components: duplicate component ID " + repr_of(cid(i)));
      if (PySet_Add(seen.ptr(), cid(i).ptr()) != 0) fail();
    }
  }
  // pure[c], and a required key of it: a KeyError that names the component and the key
  auto pure_of = [&](npy_intp i) -> nb::object {
    if (PyDict_Check(pure.ptr())) {
      PyObject *v = PyDict_GetItemWithError(pure.ptr(), cid(i).ptr());
      if (v) return nb::borrow(v);
      if (PyErr_Occurred()) fail();
      throw nb::key_error(("pure: no data for component " + repr_of(cid(i))).c_str());
    }
    return getitem(pure, cid(i));
  };
  auto need = [&](nb::handle di, PyObject *key, npy_intp i) -> nb::object {
    if (PyDict_Check(di.ptr())) {
      PyObject *v = PyDict_GetItemWithError(di.ptr(), key);
      if (v) return nb::borrow(v);
      if (PyErr_Occurred()) fail();
      throw nb::key_error(("component " + repr_of(cid(i)) + ": required parameter " +
                           PyUnicode_AsUTF8(key) + " is missing")
                              .c_str());
    }
    return getitem(di, key);
  };

  // pure[c] of each component, looked up on first use (the MW loop), in component order
  std::vector<nb::object> d((size_t)n);
  // value_of(pure[c], i) of each component as a float in the range r of parameter `param`
  auto vec = [&](Range r, const char *param, auto &&value_of) {
    nb::object a = zeros({n});
    double *p = fdata(a);
    for (npy_intp i = 0; i < n; ++i) {
      if (!d[i].is_valid()) d[i] = pure_of(i);
      p[i] = to_float(value_of(d[i], i));
      check_constant(p[i], r, cid(i), param);
    }
    return a;
  };
  auto required = [&](PyObject *key, Range r) {
    return vec(r, PyUnicode_AsUTF8(key), [&](nb::handle di, npy_intp i) { return need(di, key, i); });
  };
  auto optional = [&](PyObject *key, nb::handle dflt, Range r) {
    return vec(r, PyUnicode_AsUTF8(key), [&](nb::handle di, npy_intp) { return dget(di, key, dflt); });
  };
  // 5.
  setattr_(self, N.MW, required(N.MW, POSITIVE));
  setattr_(self, N.TC, required(N.TC, POSITIVE));
  setattr_(self, N.PC, required(N.PC, POSITIVE));
  setattr_(self, N.OMEGA, required(N.OMEGA, ANY));
  // 6. equation-of-state overrides; the plain constant is looked up first (it stays required)
  auto overridden = [&](PyObject *key, PyObject *plain, Range r) {
    return vec(r, PyUnicode_AsUTF8(key),
               [&](nb::handle di, npy_intp i) { return dget(di, key, need(di, plain, i)); });
  };
  setattr_(self, N.TCE, overridden(N.TCEOS, N.TC, POSITIVE));
  setattr_(self, N.PCE, overridden(N.PCEOS, N.PC, POSITIVE));
  setattr_(self, N.OMEGAE, overridden(N.OMEGAEOS, N.OMEGA, ANY));
  // 7. optional constants with their chained defaults
  nb::object f027 = own(PyFloat_FromDouble(0.27)), f01 = own(PyFloat_FromDouble(0.1));
  setattr_(self, N.RKTZRA, vec(ZRA, "RKTZRA (or ZC)", [&](nb::handle di, npy_intp) {
             return dget(di, N.RKTZRA, dget(di, N.ZC, f027));
           }));
  setattr_(self, N.VCRKT, vec(POSITIVE, "VCRKT (or VC)", [&](nb::handle di, npy_intp) {
             return dget(di, N.VCRKT, dget(di, N.VC, f01));
           }));
  setattr_(self, N.DHFORM, optional(N.DHFORM, N.zero, ANY));
  setattr_(self, N.DGFORM, optional(N.DGFORM, N.zero, ANY));
  setattr_(self, N.VC, vec(POSITIVE, "VC (or VCRKT)", [&](nb::handle di, npy_intp) {
             return dget(di, N.VC, dget(di, N.VCRKT, f01));
           }));
  setattr_(self, N.MUP, optional(N.MUP, N.zero, NON_NEGATIVE));
  setattr_(self, N.RGYR, optional(N.RGYR, N.zero, RGYR_M));
  // binary parameters: keys that are pairs, finite coefficients; unknown components, letters
  // and directions reported
  check_pairs("hoceta", hoceta, idx, ETA_LETTERS, ETA_DIRS);
  check_pairs("wilson", wilson, idx, P6_LETTERS, DIRS);
  check_pairs("uniquac", uniquac, idx, P6_LETTERS, DIRS);
  // 8. HOCETA, symmetric
  {
    nb::object H = zeros({n, n});
    double *h = fdata(H);
    for (auto &[key, eta] : items_of(hoceta)) {
      npy_intp i, j;
      if (!pair_positions(idx, key, n, i, j)) continue;
      double v = PyDict_Check(eta.ptr())
                     ? to_float(dget(getitem(eta, nb::handle(N.ij)), N.L[0], N.zero))
                     : to_float(eta);
      if (!std::isfinite(v))
        bind::raise_value("hoceta: pair " + repr_of(key) + " is not finite (" + num_text(v) + ")");
      h[i * n + j] = v;
      h[j * n + i] = v;
    }
    setattr_(self, N.HOCETA, H);
  }
  // 9.
  nb::object plx = zeros({n, 9}), cpk = zeros({n}, NPY_INT64), cp = zeros({n, 11}),
             dhk = zeros({n}, NPY_INT64), dh = zeros({n, 5}), dnk = zeros({n}, NPY_INT64),
             dn = zeros({n, 5});
  setattr_(self, N.plxant, plx);
  setattr_(self, N.cpig_kind, cpk);
  setattr_(self, N.cpig, cp);
  setattr_(self, N.dhvl_kind, dhk);
  setattr_(self, N.dhvl, dh);
  setattr_(self, N.dnl_kind, dnk);
  setattr_(self, N.dnl, dn);
  // 10. correlation rows
  for (npy_intp i = 0; i < n; ++i) {
    nb::handle di = d[i];
    fill_padded(fdata(plx) + 9 * i, 9, need(di, N.PLXANT, i));
    check_row(fdata(plx) + 9 * i, 9, cid(i), "PLXANT");
    if (nb::object c = get_opt(di, N.CPIGDP); c.is_valid()) {
      idata(cpk)[i] = g_cpig_dippr;
      fill_row(fdata(cp) + 11 * i, 11, c, "CPIGDP", cid(i));
      check_row(fdata(cp) + 11 * i, 11, cid(i), "CPIGDP");
    } else {
      idata(cpk)[i] = g_cpig_poly;
      fill_row(fdata(cp) + 11 * i, 11, need(di, N.CPIG, i), "CPIG", cid(i));
      check_row(fdata(cp) + 11 * i, 11, cid(i), "CPIG");
    }
    if (nb::object c = get_opt(di, N.DHVLDP); c.is_valid()) {
      idata(dhk)[i] = g_dhvl_dippr;
      fill_row(fdata(dh) + 5 * i, 5, c, "DHVLDP", cid(i));
      check_row(fdata(dh) + 5 * i, 5, cid(i), "DHVLDP");
    } else if (nb::object c2 = get_opt(di, N.DHVLWT); c2.is_valid()) {
      idata(dhk)[i] = g_dhvl_watson;
      fill_row(fdata(dh) + 5 * i, 5, c2, "DHVLWT", cid(i));
      check_row(fdata(dh) + 5 * i, 5, cid(i), "DHVLWT");
    }
    if (nb::object c = get_opt(di, N.DNLDIP); c.is_valid()) {
      nb::object coeffs, form;
      unpack2(c, coeffs, form);
      int r116 = PySequence_Contains(form.ptr(), N.t035);
      if (r116 < 0) fail();
      idata(dnk)[i] = r116 ? g_dnl_116 : g_dnl_105;
      fill_row(fdata(dn) + 5 * i, 5, coeffs, "DNLDIP", cid(i));
      check_row(fdata(dn) + 5 * i, 5, cid(i), "DNLDIP");
    }
  }
  // 11. NRTL: alpha 0.3 by default, a missing reverse alpha takes the forward one
  {
    nb::object A = zeros({6, n, n});
    double *p = fdata(A);
    for (npy_intp k = 0; k < n * n; ++k) p[2 * n * n + k] = 0.3;
    setattr_(self, N.nrtl, A);
    for (auto &[key, par] : items_of(nrtl)) {
      npy_intp i, j;
      require_pair_key("nrtl", key);
      if (!pair_positions(idx, key, n, i, j)) {
        warn_unknown_member("nrtl", key, idx);
        continue;
      }
      nb::object pij = getitem(par, nb::handle(N.ij));
      nb::object pji = getitem(par, nb::handle(N.ji));
      Py_ssize_t fij = 0, fji = 0;
      for (int k = 0; k < 6; ++k) {
        p[(k * n + i) * n + j] = coefficient(dget_counted(pij, N.L[k], N.zero, fij), "nrtl", key, "ij", N.L[k]);
        p[(k * n + j) * n + i] = coefficient(dget_counted(pji, N.L[k], N.zero, fji), "nrtl", key, "ji", N.L[k]);
      }
      nb::object alpha = dget(pij, N.L[2], N.point3);
      p[(2 * n + i) * n + j] = to_float(alpha);
      p[(2 * n + j) * n + i] = to_float(dget(pji, N.L[2], alpha));
      if (has_other_keys(par, 2) || has_other_keys(pij, fij) || has_other_keys(pji, fji))
        check_entry("nrtl", key, par.ptr(), NRTL_LETTERS, DIRS);
    }
    for (npy_intp k = 0; k < 6; ++k)
      for (npy_intp i = 0; i < n; ++i) p[(k * n + i) * n + i] = 0.0;
  }
  // 12. through self._p6, so that a subclass that overrides it is used
  setattr_(self, N.wilson,
           own(PyObject_CallMethodObjArgs(self.ptr(), N._p6, wilson.ptr(), idx.ptr(), nullptr)));
  setattr_(self, N.uniquac,
           own(PyObject_CallMethodObjArgs(self.ptr(), N._p6, uniquac.ptr(), idx.ptr(), nullptr)));
  // 13. UNIQUAC r, q, q' (q' falls back to q when absent or 0)
  setattr_(self, N.GMUQR, optional(N.GMUQR, N.zero, NON_NEGATIVE));
  setattr_(self, N.GMUQQ, optional(N.GMUQQ, N.zero, NON_NEGATIVE));
  setattr_(self, N.GMUQQ1, vec(NON_NEGATIVE, "GMUQQ1", [&](nb::handle di, npy_intp) {
             nb::object q1 = dget(di, N.GMUQQ1, N.zero);
             int t = PyObject_IsTrue(q1.ptr());
             if (t < 0) fail();
             return t ? q1 : dget(di, N.GMUQQ, N.zero);
           }));
  // 14. DIPPR transport coefficients, kept for callers
  {
    nb::object tr = own(PyDict_New());
    for (PyObject *tname : N.transport_names) {
      nb::object a = zeros({n, 8});
      for (npy_intp i = 0; i < n; ++i)
        if (nb::object c = get_opt(d[i], tname); c.is_valid()) fill_padded(fdata(a) + 8 * i, 8, c);
      if (PyDict_SetItem(tr.ptr(), tname, a.ptr()) != 0) fail();
    }
    setattr_(self, N.transport, tr);
  }
  // 15.
  setattr_(self, N.TB, optional(N.TB, N.zero, NON_NEGATIVE));
  // 16. kij: the reverse direction falls back to the forward value
  {
    nb::object K = zeros({3, n, n});
    double *p = fdata(K);
    for (auto &[key, par] : items_of(kij)) {
      npy_intp i, j;
      require_pair_key("kij", key);
      if (!pair_positions(idx, key, n, i, j)) {
        warn_unknown_member("kij", key, idx);
        continue;
      }
      nb::object pij = getitem(par, nb::handle(N.ij));
      nb::object pji = getitem(par, nb::handle(N.ji));
      Py_ssize_t fij = 0, fji = 0;
      for (int k = 0; k < 3; ++k) {
        nb::object fwd = dget_counted(pij, N.L[k], N.zero, fij);
        p[(k * n + i) * n + j] = coefficient(fwd, "kij", key, "ij", N.L[k]);
        p[(k * n + j) * n + i] = coefficient(dget_counted(pji, N.L[k], fwd, fji), "kij", key, "ji", N.L[k]);
      }
      if (has_other_keys(par, 2) || has_other_keys(pij, fij) || has_other_keys(pji, fji))
        check_entry("kij", key, par.ptr(), KIJ_LETTERS, DIRS);
    }
    setattr_(self, N.kij, K);
  }
  // 17.
  auto or_new = [&](nb::handle v, bool list) {
    int t = PyObject_IsTrue(v.ptr());
    if (t < 0) fail();
    return t ? nb::borrow(v) : own(list ? PyList_New(0) : PyDict_New());
  };
  // self.set_henry(henry_comps or [], henry or {}): a subclass may override it
  nb::object hc = or_new(henry_comps, true), hp = or_new(henry, false);
  own(PyObject_CallMethodObjArgs(self.ptr(), N.set_henry, hc.ptr(), hp.ptr(), nullptr));
}

// ---------------------------------------------------------------------------------------
// Hand-written argument binding for the CPython-level functions (fastcall + keywords).
// Their documentation strings start with the text signature ("name(params)\n--\n\n"), which
// CPython strips from __doc__ and exposes as __text_signature__ for inspect.signature.

bool bind_args(const char *fname, const char *const *names, int npar, int nreq, int self_count,
               PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames, PyObject **out,
               PyObject *extra_kwargs) {
  for (int k = 0; k < npar; ++k) out[k] = nullptr;
  if (nargs > npar) {
    PyErr_Format(PyExc_TypeError, "%s() takes %d positional argument%s but %zd %s given", fname,
                 npar + self_count, npar + self_count == 1 ? "" : "s", nargs + self_count,
                 nargs + self_count == 1 ? "was" : "were");
    return false;
  }
  for (Py_ssize_t k = 0; k < nargs; ++k) out[k] = args[k];
  Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject *key = PyTuple_GET_ITEM(kwnames, k);
    int found = -1;
    for (int p = 0; p < npar; ++p)
      if (PyUnicode_CompareWithASCIIString(key, names[p]) == 0) found = p;
    if (found < 0) {
      if (extra_kwargs) {
        if (PyDict_SetItem(extra_kwargs, key, args[nargs + k]) != 0) return false;
        continue;
      }
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", fname, key);
      return false;
    }
    if (out[found]) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", fname,
                   names[found]);
      return false;
    }
    out[found] = args[nargs + k];
  }
  std::string missing;
  int nmiss = 0;
  for (int p = 0; p < nreq; ++p)
    if (!out[p]) {
      missing += (nmiss ? ", '" : "'") + std::string(names[p]) + "'";
      ++nmiss;
    }
  if (nmiss) {
    PyErr_Format(PyExc_TypeError, "%s() missing %d required positional argument%s: %s", fname,
                 nmiss, nmiss == 1 ? "" : "s", missing.c_str());
    return false;
  }
  for (int p = nreq; p < npar; ++p)
    if (!out[p]) out[p] = Py_None;
  return true;
}

// Runs f() and turns C++ exceptions into the Python error of a CPython-level function.
template <class F>
PyObject *guarded(F &&f) {
  try {
    return f();
  } catch (nb::python_error &e) {
    e.restore();
  } catch (const nb::builtin_exception &e) {
    PyObject *t = PyExc_RuntimeError;
    switch (e.type()) {
      case nb::exception_type::value_error: t = PyExc_ValueError; break;
      case nb::exception_type::type_error: t = PyExc_TypeError; break;
      case nb::exception_type::key_error: t = PyExc_KeyError; break;
      case nb::exception_type::index_error: t = PyExc_IndexError; break;
      case nb::exception_type::import_error: t = PyExc_ImportError; break;
      case nb::exception_type::attribute_error: t = PyExc_AttributeError; break;
      default: break;
    }
    PyErr_SetString(t, e.what());
  } catch (const std::invalid_argument &e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const std::exception &e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return nullptr;
}

const char *const SET_HENRY_DOC =
    "set_henry($self, comps, params)\n--\n\n"
    "\n"
    "        Henry components (activity-coefficient methods): their liquid fugacity is x gamma* H "
    "with the Henry's constant\n"
    "        of the mixture, ln(H_i / gamma_i^inf) = sum_A w_A ln(H_iA / gamma_iA^inf), w_A = x_A "
    "Vc_A^(2/3) / sum (over the\n"
    "        solvents with parameters), and ln H_iA linear in T outside the temperature range of "
    "the parameters (Aspen Plus)\n"
    "        ";

PyObject *py_set_henry(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                       PyObject *kwnames) {
  static const char *const names[] = {"comps", "params"};
  PyObject *a[2];
  if (!bind_args("set_henry", names, 2, 2, 1, args, nargs, kwnames, a, nullptr)) return nullptr;
  return guarded([&]() -> PyObject * {
    set_henry_impl(self, a[0], a[1]);
    Py_RETURN_NONE;
  });
}

// The constructor as a CPython method descriptor: inspect.signature(PropertyPackage) reads its
// text signature, and a misspelt keyword is named in the TypeError as for a Python __init__.
const char *const INIT_DOC =
    "__init__($self, components, method, pure, nrtl=None, sources=None, kij=None, henry=None, "
    "henry_comps=None, hoceta=None, wilson=None, uniquac=None)\n--\n\n"
    "Build the package from component data and binary parameters (see the class docstring).";

PyObject *py_init(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const char *const names[] = {"components", "method", "pure",        "nrtl",
                                      "sources",    "kij",    "henry",       "henry_comps",
                                      "hoceta",     "wilson", "uniquac"};
  PyObject *a[11];
  if (!bind_args("PropertyPackage.__init__", names, 11, 3, 1, args, nargs, kwnames, a, nullptr))
    return nullptr;
  for (PyObject *&v : a)
    if (!v) v = Py_None;
  return guarded([&]() -> PyObject * {
    pp_init(self, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
    Py_RETURN_NONE;
  });
}

// PropertyPackage(method='NRTL', components=['ETHANOL', 'WATER']); the plain object repr for an
// instance whose attributes are not set.
PyObject *py_repr(PyObject *self, PyObject *) {
  PyObject *m = PyObject_GetAttrString(self, "method");
  PyObject *c = m ? PyObject_GetAttrString(self, "components") : nullptr;
  if (!m || !c) {
    Py_XDECREF(m);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
    PyErr_Clear();
    return PyBaseObject_Type.tp_repr(self);
  }
  PyObject *r = PyUnicode_FromFormat("%s(method=%R, components=%R)", Py_TYPE(self)->tp_name, m, c);
  Py_DECREF(m);
  Py_DECREF(c);
  return r;
}

PyMethodDef g_init_def = {"__init__", (PyCFunction)(void (*)(void))py_init,
                          METH_FASTCALL | METH_KEYWORDS, INIT_DOC};
PyMethodDef g_repr_def = {"__repr__", (PyCFunction)py_repr, METH_NOARGS,
                          "__repr__($self, /)\n--\n\nThe method and the components of the package."};

const char *const HOC_DOC =
    "hoc_pair_parameters(Tc, Pc, rgyr, mup, eta)\n--\n\n"
    "\n"
    "    Hayden-O'Connell (1975) potential parameters of all pairs, as reproduced from Aspen Plus "
    "V14 (Pc in bar in sigma;\n"
    "    the eta-reduced eps/k of each component also in the free term; cross pairs from the pure "
    "eps/k and sigma).\n"
    "    Returns (6, n, n): omega', eps/k [K], sigma [A], mu_i mu_j [Debye^2], eta, 0\n"
    "    ";

nb::object hoc_pairs_py(nb::handle Tc, nb::handle Pc, nb::handle rgyr, nb::handle mup,
                        nb::handle eta) {
  bind::View<double> tc = bind::f64(Tc, "Tc", {-1}, false);
  npy_intp n = tc.dims[0];
  bind::View<double> pc = bind::f64(Pc, "Pc", {n}, false);
  bind::View<double> rg = bind::f64(rgyr, "rgyr", {n}, false);
  bind::View<double> mu = bind::f64(mup, "mup", {n}, false);
  bind::View<double> et = bind::f64(eta, "eta", {n, n}, false);
  nb::object P = zeros({6, n, n});
  hoc_pair_parameters((int)n, tc.data, pc.data, rg.data, mu.data, et.data, fdata(P));
  return P;
}

PyObject *py_hoc_pair_parameters(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                                 PyObject *kwnames) {
  static const char *const names[] = {"Tc", "Pc", "rgyr", "mup", "eta"};
  PyObject *a[5];
  if (!bind_args("hoc_pair_parameters", names, 5, 5, 0, args, nargs, kwnames, a, nullptr))
    return nullptr;
  return guarded([&]() -> PyObject * { return hoc_pairs_py(a[0], a[1], a[2], a[3], a[4]).release().ptr(); });
}

PyMethodDef g_set_henry_def = {"set_henry", (PyCFunction)(void (*)(void))py_set_henry,
                               METH_FASTCALL | METH_KEYWORDS, SET_HENRY_DOC};
PyMethodDef g_hoc_def = {"hoc_pair_parameters", (PyCFunction)(void (*)(void))py_hoc_pair_parameters,
                         METH_FASTCALL | METH_KEYWORDS, HOC_DOC};

// ---------------------------------------------------------------------------------------
// Method switching and loading from an Aspen Plus parameter report.

// `from modname import name`, run where the function runs (ImportError for a missing name).
nb::object import_attr(const char *modname, const char *name) { return import_from(modname, name); }

void warn(nb::handle log, const char *fmt, nb::handle arg) {
  nb::object f = own(PyUnicode_FromString(fmt));
  if (arg.is_valid())
    own(PyObject_CallMethod(log.ptr(), "warning", "OO", f.ptr(), arg.ptr()));
  else
    own(PyObject_CallMethod(log.ptr(), "warning", "O", f.ptr()));
}

// "Property method X is not implemented. Available: ..." for a name that is not in METHODS.
void check_method_name(nb::handle methods, nb::handle name) {
  int known = PySequence_Contains(methods.ptr(), name.ptr());
  if (known < 0) fail();
  if (known) return;
  nb::object sep = own(PyUnicode_FromString(", "));
  nb::object keys = own(PySequence_List(methods.ptr()));
  nb::object avail = own(PyUnicode_Join(sep.ptr(), keys.ptr()));
  nb::object text = own(PyObject_Str(name.ptr()));
  PyErr_Format(PyExc_ValueError, "Property method %U is not implemented. Available: %U",
               text.ptr(), avail.ptr());
  fail();
}

bool str_is(nb::handle s, const char *text) {
  return PyUnicode_Check(s.ptr()) && PyUnicode_CompareWithASCIIString(s.ptr(), text) == 0;
}

nb::object aspen_method_impl(nb::handle self) {
  nb::object vapor = getattr_opt(self, N.vapor);
  if (!vapor.is_valid()) vapor = nb::borrow(N.IDEAL);
  nb::object method = getattr_(self, N.method);
  int ideal = PyObject_RichCompareBool(vapor.ptr(), N.IDEAL, Py_EQ);
  if (ideal < 0) fail();
  nb::object gamma = module_attr("GAMMA");
  int act = PySequence_Contains(gamma.ptr(), method.ptr());
  if (act < 0) fail();
  if (ideal || !act) return method;
  nb::object base = str_is(method, "WILSON")    ? own(PyUnicode_FromString("WILS"))
                    : str_is(method, "UNIQUAC") ? own(PyUnicode_FromString("UNIQ"))
                                                : method;
  return own(PyUnicode_FromFormat("%S-%S", base.ptr(), vapor.ptr()));
}

// Any entry of the planes `planes` of a (k, n, n) array that is non-zero; off_diagonal: each
// plane multiplied by (1 - identity) first.
bool any_nonzero(nb::handle arr, const char *name, std::initializer_list<int> planes,
                 bool off_diagonal) {
  bind::View<double> v = bind::f64(arr, name, {-1, -1, -1}, false);
  npy_intp n1 = v.dims[1], n2 = v.dims[2];
  for (int k : planes) {
    if (k >= v.dims[0]) continue;
    for (npy_intp i = 0; i < n1; ++i)
      for (npy_intp j = 0; j < n2; ++j) {
        double x = v[(k * n1 + i) * n2 + j];
        if (off_diagonal && i == j) x *= 0.0;
        if (x != 0.0) return true;
      }
  }
  return false;
}

nb::object with_method_impl(nb::handle self, nb::handle method) {
  nb::object deepcopy = import_attr("copy", "deepcopy");
  nb::object log = import_attr("brenvik.diagnostics", "log");
  if (!PyUnicode_Check(method.ptr()))
    bind::raise_type(std::string("method must be a str, got ") + Py_TYPE(method.ptr())->tp_name);
  nb::object m = own(PyObject_CallMethodNoArgs(method.ptr(), N.upper));
  nb::object methods = module_attr("METHODS");
  check_method_name(methods, m);
  nb::object cp = own(PyObject_CallOneArg(deepcopy.ptr(), self.ptr()));
  setattr_(cp, N.method, m);
  if (str_is(m, "NRTL") && !any_nonzero(getattr_(cp, N.nrtl), "nrtl", {0, 1, 4, 5}, false))
    warn(log, "%s: no NRTL binary parameters (ideal liquid)", m);
  bool wil = str_is(m, "WILSON"), uni = str_is(m, "UNIQUAC");
  if (wil || uni) {
    if (!getattr_opt(cp, N.wilson).is_valid()) {
      npy_intp n = pkg_n(cp);
      setattr_(cp, N.wilson, zeros({6, n, n}));
      setattr_(cp, N.uniquac, zeros({6, n, n}));
    }
    if (!any_nonzero(getattr_(cp, N.p6), "p6", {0, 1, 2, 3, 4}, true))
      warn(log, "%s: no binary parameters (ideal liquid)", m);
  }
  if (uni) {
    nb::object r = getattr_opt(cp, N.GMUQR);
    bool all_pos = r.is_valid();
    if (all_pos) {
      bind::View<double> v = bind::f64(r, "GMUQR", {-1}, false);
      for (npy_intp i = 0; i < v.dims[0]; ++i) all_pos = all_pos && v[i] > 0.0;
    }
    if (!all_pos) warn(log, "UNIQUAC: no r, q of some components (GMUQR, GMUQQ): r = q = 1 used",
                       nb::handle());
  }
  nb::object code = getitem(methods, m);
  long c = PyLong_AsLong(code.ptr());
  if (c == -1 && PyErr_Occurred()) fail();
  if ((c == g_eos_pr || c == g_eos_srk) && !any_nonzero(getattr_(cp, N.kij), "kij", {0, 1, 2}, false))
    warn(log, "%s: no kij binary parameters (kij = 0)", m);
  return cp;
}

nb::object pystr(const char *s) { return own(PyUnicode_FromString(s)); }

nb::object pair(nb::handle a, nb::handle b) { return own(PyTuple_Pack(2, a.ptr(), b.ptr())); }

void dset(nb::handle d, nb::handle k, nb::handle v) {
  if (PyObject_SetItem(d.ptr(), k.ptr(), v.ptr()) != 0) fail();
}

// (Tl, Tu) of a report entry: t["trange"], (0.0, 10000.0) when empty or None.
void report_range(nb::handle t, nb::object &lo, nb::object &hi) {
  nb::object tr = getitem(t, pystr("trange"));
  int truth = PyObject_IsTrue(tr.ptr());
  if (truth < 0) fail();
  if (truth) {
    unpack2(tr, lo, hi);
  } else {
    lo = nb::borrow(N.zero);
    hi = nb::borrow(N.ten_k);
  }
}

// first `k` coefficients padded with 0.0, as a new list
nb::object padded_list(nb::handle coeffs, Py_ssize_t k) {
  std::vector<nb::object> v = list_of(coeffs);
  nb::object out = own(PyList_New(0));
  for (Py_ssize_t i = 0; i < k; ++i)
    if (PyList_Append(out.ptr(), i < (Py_ssize_t)v.size() ? v[i].ptr() : N.zero) != 0) fail();
  return out;
}

nb::object from_report_impl(nb::handle cls, nb::handle components, nb::handle method,
                            nb::handle report, nb::handle henry_comps) {
  static const char *const scalars[] = {"MW", "TC", "PC", "OMEGA", "DHFORM", "DGFORM", "TB", "VC",
                                        "ZC", "RKTZRA", "VCRKT", "MUP", "RGYR", "GMUQR", "GMUQQ",
                                        "GMUQQ1"};
  nb::object pure = own(PyDict_New()), sources = own(PyDict_New());
  if (!PyUnicode_Check(method.ptr()))
    bind::raise_type(std::string("method must be a str, got ") + Py_TYPE(method.ptr())->tp_name);
  nb::object m_up = own(PyObject_CallMethodNoArgs(method.ptr(), N.upper));
  const char *suffix = str_is(m_up, "PENG-ROB") ? "PRS" : str_is(m_up, "RK-SOAVE") ? "RKS" : nullptr;
  nb::object s_pure = pystr("pure"), s_scalar = pystr("scalar"), s_tdep = pystr("tdep"),
             s_coeffs = pystr("coeffs"), s_source = pystr("source"), s_form = pystr("form");
  nb::object iter = own(PyObject_GetIter(components.ptr()));
  while (PyObject *x = PyIter_Next(iter.ptr())) {
    nb::object c = nb::steal(x);
    nb::object r = getitem(getitem(report, s_pure), c);
    nb::object d = own(PyDict_New());
    nb::object sc = getitem(r, s_scalar);
    for (const char *name : scalars) {
      nb::object key = pystr(name);
      nb::object e = get_opt(sc, key);
      if (!e.is_valid()) continue;
      dset(d, key, own(PySequence_GetItem(e.ptr(), 0)));
      dset(sources, pair(c, key), own(PySequence_GetItem(e.ptr(), 2)));
    }
    if (suffix) {
      const char *eos[3][2] = {{"TC", "TCEOS"}, {"PC", "PCEOS"}, {"OMG", "OMEGAEOS"}};
      for (auto &p : eos) {
        nb::object src = own(PyUnicode_FromFormat("%s%s", p[0], suffix));
        nb::object e = get_opt(sc, src);
        if (!e.is_valid()) continue;
        nb::object dst = pystr(p[1]);
        dset(d, dst, own(PySequence_GetItem(e.ptr(), 0)));
        dset(sources, pair(c, dst), own(PySequence_GetItem(e.ptr(), 2)));
      }
    }
    nb::object td = getitem(r, s_tdep);
    for (const char *name : {"PLXANT", "CPIGDP", "CPIG", "DHVLDP", "DHVLWT"}) {
      nb::object key = pystr(name);
      nb::object te = get_opt(td, key);
      if (!te.is_valid()) continue;
      nb::object coeffs = getitem(te, s_coeffs);
      nb::object lst;
      bool plx = std::strcmp(name, "PLXANT") == 0, cpd = std::strcmp(name, "CPIGDP") == 0;
      if (plx || cpd) {
        lst = padded_list(coeffs, plx ? 7 : 5);
        nb::object lo, hi;
        report_range(te, lo, hi);
        if (PyList_Append(lst.ptr(), lo.ptr()) != 0 || PyList_Append(lst.ptr(), hi.ptr()) != 0)
          fail();
      } else {
        lst = own(PySequence_List(coeffs.ptr()));
      }
      dset(d, key, lst);
      dset(sources, pair(c, key), getitem(te, s_source));
    }
    if (nb::object te = get_opt(td, N.DNLDIP); te.is_valid())
      dset(d, N.DNLDIP, pair(getitem(te, s_coeffs), getitem(te, s_form)));
    for (PyObject *tname : N.transport_names) {
      nb::object te = get_opt(td, tname);
      if (!te.is_valid()) continue;
      nb::object form_of = import_attr("brenvik.transport", "form_of");
      nb::object lst = padded_list(getitem(te, s_coeffs), 5);
      nb::object lo, hi;
      report_range(te, lo, hi);
      nb::object code = own(PyObject_CallFunctionObjArgs(form_of.ptr(), tname,
                                                         getitem(te, s_form).ptr(), nullptr));
      for (PyObject *o : {lo.ptr(), hi.ptr(), code.ptr()})
        if (PyList_Append(lst.ptr(), o) != 0) fail();
      dset(d, nb::handle(tname), lst);
      dset(sources, pair(c, nb::handle(tname)), getitem(te, s_source));
    }
    dset(pure, c, d);
  }
  if (PyErr_Occurred()) fail();
  nb::object binary = getitem(report, pystr("binary"));
  auto section = [&](const char *name, const char *tag) {
    nb::object empty = own(PyDict_New());
    nb::object sec = dget(binary, pystr(name), empty);
    nb::object t = pystr(tag);
    for (auto &[key, par] : items_of(sec)) dset(sources, pair(key, t), getitem(par, s_source));
    return sec;
  };
  nb::object nrtl = section("NRTL", "NRTL");
  nb::object kij = section(str_is(m_up, "PENG-ROB") ? "PRKBV" : "RKSKBV", "KIJ");
  nb::object henry = section("HENRY", "HENRY");
  nb::object hc = nb::borrow(henry_comps);
  if (hc.is_none()) {
    nb::object solutes = own(PySet_New(nullptr));
    for (auto &[key, par] : items_of(henry)) {
      nb::object k0 = own(PySequence_GetItem(key.ptr(), 0));
      if (PySet_Add(solutes.ptr(), k0.ptr()) != 0) fail();
    }
    hc = own(PySequence_List(solutes.ptr()));
    if (PyList_Sort(hc.ptr()) != 0) fail();
  }
  nb::object hoceta = section("HOCETA", "HOCETA");
  nb::object wilson = section("WILSON", "WILSON");
  nb::object uniquac = section("UNIQ", "UNIQ");
  return own(PyObject_CallFunctionObjArgs(cls.ptr(), components.ptr(), method.ptr(), pure.ptr(),
                                          nrtl.ptr(), sources.ptr(), kij.ptr(), henry.ptr(),
                                          hc.ptr(), hoceta.ptr(), wilson.ptr(), uniquac.ptr(),
                                          nullptr));
}

nb::object from_aspen_impl(nb::handle cls, nb::handle components, nb::handle method,
                           nb::handle henry_comps, nb::handle kwargs) {
  nb::object get_parameters = import_attr("brenvik.aspen_link", "get_parameters");
  nb::object kw = own(PyDict_New());
  if (PyDict_GetItemString(kwargs.ptr(), "henry")) {
    PyErr_SetString(PyExc_TypeError,
                    "from_aspen() got multiple values for keyword argument 'henry'");
    fail();
  }
  if (PyDict_SetItemString(kw.ptr(), "henry", henry_comps.ptr()) != 0) fail();
  if (PyDict_Update(kw.ptr(), kwargs.ptr()) != 0) fail();
  nb::object args = own(PyTuple_Pack(2, components.ptr(), method.ptr()));
  nb::object report = own(PyObject_Call(get_parameters.ptr(), args.ptr(), kw.ptr()));
  nb::object ids = own(PySequence_List(components.ptr()));
  nb::object hc = henry_comps.is_none() ? own(PyList_New(0)) : own(PySequence_List(henry_comps.ptr()));
  nb::object fr = own(PyObject_GetAttrString(cls.ptr(), "from_report"));
  nb::object a2 = own(PyTuple_Pack(3, ids.ptr(), method.ptr(), report.ptr()));
  nb::object k2 = own(PyDict_New());
  if (PyDict_SetItemString(k2.ptr(), "henry_comps", hc.ptr()) != 0) fail();
  return own(PyObject_Call(fr.ptr(), a2.ptr(), k2.ptr()));
}

PyObject *py_with_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                         PyObject *kwnames) {
  static const char *const names[] = {"method"};
  PyObject *a[1];
  if (!bind_args("with_method", names, 1, 1, 1, args, nargs, kwnames, a, nullptr)) return nullptr;
  return guarded([&]() -> PyObject * { return with_method_impl(self, a[0]).release().ptr(); });
}

PyObject *py_from_report(PyObject *cls, PyObject *const *args, Py_ssize_t nargs,
                         PyObject *kwnames) {
  static const char *const names[] = {"components", "method", "report", "henry_comps"};
  PyObject *a[4];
  if (!bind_args("from_report", names, 4, 3, 1, args, nargs, kwnames, a, nullptr)) return nullptr;
  return guarded([&]() -> PyObject * {
    return from_report_impl(cls, a[0], a[1], a[2], a[3]).release().ptr();
  });
}

PyObject *py_from_aspen(PyObject *cls, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
  static const char *const names[] = {"components", "method", "henry_comps"};
  PyObject *a[3];
  nb::object extra = nb::steal(PyDict_New());
  if (!extra.is_valid()) return nullptr;
  if (!bind_args("from_aspen", names, 3, 2, 1, args, nargs, kwnames, a, extra.ptr()))
    return nullptr;
  return guarded([&]() -> PyObject * {
    return from_aspen_impl(cls, a[0], a[1], a[2], extra).release().ptr();
  });
}

PyMethodDef g_with_method_def = {
    "with_method", (PyCFunction)(void (*)(void))py_with_method, METH_FASTCALL | METH_KEYWORDS,
    "with_method($self, method)\n--\n\n"
    "Copy with another property method and the same parameters (missing binary parameters are "
    "reported)"};
PyMethodDef g_from_report_def = {"from_report", (PyCFunction)(void (*)(void))py_from_report,
                                 METH_FASTCALL | METH_KEYWORDS,
                                 "from_report($cls, components, method, report, henry_comps=None)\n--\n\n"
                                 "From the dict of aspen_link.parse_param_report"};
PyMethodDef g_from_aspen_def = {
    "from_aspen", (PyCFunction)(void (*)(void))py_from_aspen, METH_FASTCALL | METH_KEYWORDS,
    "from_aspen($cls, components, method, henry_comps=None, **kwargs)\n--\n\n"
    "Read the parameters from the Aspen Plus engine. components: {cid: databank alias}"};

// ---------------------------------------------------------------------------------------

const char *const CLASS_DOC =
    "\n"
    "    Component data and binary parameters of one property method, held as arrays for the "
    "kernels.\n"
    "    components: list of component IDs. method: 'IDEAL' or 'NRTL' (equations of state are "
    "added in a later step).\n"
    "    pure: {cid: {'MW': .., 'TC': .., 'PC': .., 'OMEGA': .., 'DHFORM': .., 'DGFORM': ..,\n"
    "                 'PLXANT': [9], 'CPIGDP' or 'CPIG': [...], 'DHVLDP' or 'DHVLWT': [...], "
    "'DNLDIP': ([...], form)}}\n"
    "    nrtl: {(i, j): {'ij': {A..F}, 'ji': {A..F}}} with the Aspen Plus convention tau_ij = A_ij "
    "+ B_ij/T + E_ij ln T + F_ij T,\n"
    "          alpha_ij = C_ij + D_ij (T - 273.15)\n"
    "    wilson, uniquac: {(i, j): {'ij': {A, B, C, D, G}, 'ji': {...}}} with ln A_ij (Wilson) or "
    "ln tau_ij (UNIQUAC)\n"
    "          = A + B/T + C ln T + D T + G/T^2 (Aspen Plus WILSON, UNIQ); UNIQUAC also needs "
    "GMUQR, GMUQQ (GMUQQ1) of pure\n"
    "    sources: {(cid or pair, parameter): source} for traceability\n"
    "    henry: {(solute, solvent): {'ij': {A, B, C, D, G}, 'trange': (Tl, Tu)}} with ln H = A + "
    "B/T + C ln T + D T + G/T^2\n"
    "           [Pa] (Aspen Plus HENRY, elements 1-4 and 7); henry_comps: the Henry components "
    "(supercritical solutes)\n"
    "    ";

nb::object make_property(nb::object fget, const char *doc) {
  nb::object d = own(PyUnicode_FromString(doc));
  return own(PyObject_CallFunctionObjArgs((PyObject *)&PyProperty_Type, fget.ptr(), Py_None,
                                          Py_None, d.ptr(), nullptr));
}

long code_of(nb::module_ &m, const char *name) {
  long v = PyLong_AsLong(m.attr(name).ptr());
  if (v == -1 && PyErr_Occurred()) fail();
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Hayden and O'Connell, Ind. Eng. Chem. Process Des. Dev. 14 (1975) 209: nonpolar acentric
// factor from the radius of gyration, size and energy of each component with the polar
// correction above 1.45 debye, and the pair rules, with Pc in bar in the size correlation.
void hoc_pair_parameters(int n, const double *Tc, const double *Pc, const double *rgyr,
                         const double *mup, const double *eta, double *P) {
  std::vector<double> w(n), eps(n), sg(n), mu(n);
  for (int i = 0; i < n; ++i) {
    double R = rgyr[i] * 1e10;  // Angstrom
    mu[i] = mup[i] / DEBYE;     // debye
    w[i] = 0.006026 * R + 0.02087 * R * R - 0.001366 * R * R * R;
    double sig0 = (2.44 - w[i]) * std::pow(1.0133 * Tc[i] / (Pc[i] / 1e5), 1.0 / 3.0);
    double e0 = Tc[i] * (0.748 + 0.91 * w[i] - 0.4 * eta[(size_t)i * n + i] / (2.0 + 20.0 * w[i]));
    eps[i] = e0;
    sg[i] = sig0;
    if (mu[i] >= 1.45) {
      double m2 = mu[i] * mu[i];
      double s3 = sig0 * sig0 * sig0;
      double xi = 17941000.0 * m2 * m2 /
                  ((2.882 - 1.882 * w[i] / (0.03 + w[i])) * Tc[i] * (s3 * s3) * e0);
      double c1 = (16.0 + 400.0 * w[i]) / (10.0 + 400.0 * w[i]);
      double c2 = 3.0 / (10.0 + 400.0 * w[i]);
      eps[i] = e0 * (1.0 - xi * c1 * (1.0 - xi * c1));
      sg[i] = sig0 * std::pow(1.0 + xi * c2, 1.0 / 3.0);
    }
  }
  const size_t nn = (size_t)n * n;
  std::fill(P, P + 6 * nn, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      size_t ij = (size_t)i * n + j;
      if (i == j) {
        P[ij] = w[i];
        P[nn + ij] = eps[i];
        P[2 * nn + ij] = sg[i];
      } else {
        double wij = 0.5 * (w[i] + w[j]);
        double eij = 0.7 * std::sqrt(eps[i] * eps[j]) + 0.6 / (1.0 / eps[i] + 1.0 / eps[j]);
        double sij = std::sqrt(sg[i] * sg[j]);
        double s3 = sij * sij * sij, s6 = s3 * s3;
        double xi = 0.0;
        // a polar component (at least 2 debye) with one of exactly zero dipole moment
        if (mu[i] >= 2.0 && mu[j] == 0.0)
          xi = mu[i] * mu[i] * std::pow(eps[j], 2.0 / 3.0) * std::pow(sg[j], 4) / (eij * s6);
        if (mu[j] >= 2.0 && mu[i] == 0.0)
          xi = mu[j] * mu[j] * std::pow(eps[i], 2.0 / 3.0) * std::pow(sg[i], 4) / (eij * s6);
        double c1 = (16.0 + 400.0 * wij) / (10.0 + 400.0 * wij);
        double c2 = 3.0 / (10.0 + 400.0 * wij);
        P[ij] = wij;
        P[nn + ij] = eij * (1.0 + xi * c1);
        P[2 * nn + ij] = sij * std::pow(1.0 - xi * c2, 1.0 / 3.0);
      }
      P[3 * nn + ij] = mu[i] * mu[j];
      P[4 * nn + ij] = eta[ij];
    }
}

// ---------------------------------------------------------------------------------------
// Argument groups

nb::object package_p6(nb::handle pp) {
  init_names();
  nb::object method = getattr_(pp, N.method);
  auto is = [&](PyObject *s) {
    if (method.ptr() == s) return true;
    if (!PyUnicode_Check(method.ptr())) {
      int r = PyObject_RichCompareBool(method.ptr(), s, Py_EQ);
      if (r < 0) fail();
      return r == 1;
    }
    return PyUnicode_Compare(method.ptr(), s) == 0;
  };
  if (is(N.WILSON)) return getattr_(pp, N.wilson);
  if (is(N.UNIQUAC)) {
    npy_intp n = pkg_n(pp);
    nb::object U = getattr_(pp, N.uniquac);
    Strided3 u = writable_f64(U, "uniquac", {6, n, n});
    bind::View<double> r = bind::f64(getattr_(pp, N.GMUQR), "GMUQR", {n}, false);
    bind::View<double> q = bind::f64(getattr_(pp, N.GMUQQ), "GMUQQ", {n}, false);
    bind::View<double> q1 = bind::f64(getattr_(pp, N.GMUQQ1), "GMUQQ1", {n}, false);
    for (npy_intp i = 0; i < n; ++i) {
      u(0, i, i) = r[i];
      u(1, i, i) = q[i];
      u(2, i, i) = q1[i];
    }
    return U;
  }
  return getattr_(pp, N.nrtl);
}

// A cached array is reused when its second dimension is n and it is a numpy array of the
// whole shape (k, n, n). Anything else is rebuilt: a shallow copy restricted to fewer
// components (the sub-packages of the pair analyses) carries the parent's cache, and a
// (2, 2, 3) slice of a ternary's (3, 3, 3) cache has the right second dimension but is not a
// (3, 2, 2) argument of the kernels.
static bool cache_fits(nb::handle c, npy_intp k, npy_intp n) {
  if (!c.is_valid() || c.is_none() || !PyArray_Check(c.ptr())) return false;
  PyArrayObject *a = (PyArrayObject *)c.ptr();
  return PyArray_NDIM(a) == 3 && PyArray_DIMS(a)[0] == k && PyArray_DIMS(a)[1] == n &&
         PyArray_DIMS(a)[2] == n;
}

// The class PropertyPackage (set at load). On an instance of the class itself the argument
// groups call each other's functions directly; on an instance of a subclass they read the
// properties, so that overrides are used.
static PyObject *g_class = nullptr;
static bool plain_instance(nb::handle pp) { return (PyObject *)Py_TYPE(pp.ptr()) == g_class; }

bool package_has_hoc(nb::handle pp) {
  init_names();
  nb::object r = getattr_opt(pp, N.RGYR);
  if (!r.is_valid()) return false;
  bind::View<double> v = bind::f64(r, "RGYR", {-1}, false);
  for (npy_intp i = 0; i < v.dims[0]; ++i)
    if (!(v[i] > 0.0)) return false;
  return true;
}

nb::object package_hoc_params(nb::handle pp) {
  init_names();
  npy_intp n = pkg_n(pp);
  nb::object cached = getattr_opt(pp, N._hoc);
  if (cache_fits(cached, 6, n)) return cached;
  nb::object P = zeros({6, n, n});
  if (!getattr_opt(pp, N.RGYR).is_valid()) {
    setattr_(pp, N.MUP, zeros({n}));
    setattr_(pp, N.RGYR, zeros({n}));
    setattr_(pp, N.HOCETA, zeros({n, n}));
  }
  bool has;
  if (plain_instance(pp)) {
    has = package_has_hoc(pp);
  } else {
    int t = PyObject_IsTrue(getattr_(pp, N.has_hoc).ptr());
    if (t < 0) fail();
    has = t == 1;
  }
  if (has) {
    nb::object v = hoc_pairs_py(getattr_(pp, N.TC), getattr_(pp, N.PC), getattr_(pp, N.RGYR),
                                getattr_(pp, N.MUP), getattr_(pp, N.HOCETA));
    if (PyArray_DIMS((PyArrayObject *)v.ptr())[0 + 1] != n)
      bind::raise_value("the Hayden-O'Connell inputs do not have n components");
    std::memcpy(fdata(P), fdata(v), sizeof(double) * 6 * n * n);
  }
  setattr_(pp, N._hoc, P);
  return P;
}

nb::object package_vargs(nb::handle pp) {
  init_names();
  npy_intp n = pkg_n(pp);
  nb::object kz = getattr_opt(pp, N._kzero);
  if (!cache_fits(kz, 3, n)) {
    kz = zeros({3, n, n});
    setattr_(pp, N._kzero, kz);
  }
  nb::object vapor = getattr_opt(pp, N.vapor);
  if (!vapor.is_valid()) vapor = nb::borrow(N.IDEAL);
  nb::object code = getitem(getattr_(module(), N.VAPOR), vapor);
  nb::object dnl = getattr_(pp, N.dnl);
  bind::View<double> dv = bind::f64(dnl, "dnl", {n, -1}, false);
  nb::object flags = zeros({n}, NPY_INT64);
  int64_t *f = idata(flags);
  npy_intp w = dv.dims[1];
  for (npy_intp i = 0; i < n; ++i)
    for (npy_intp k = 0; k < w; ++k)
      if (dv[i * w + k] != 0.0) {
        f[i] = 1;
        break;
      }
  nb::object hoc = plain_instance(pp) ? package_hoc_params(pp) : getattr_(pp, N.hoc_params);
  PyObject *items[10] = {code.ptr(),
                         nullptr, nullptr, nullptr, kz.ptr(), nullptr, nullptr, dnl.ptr(),
                         flags.ptr(), hoc.ptr()};
  nb::object tc = getattr_(pp, N.TC), pc = getattr_(pp, N.PC), om = getattr_(pp, N.OMEGA),
             zra = getattr_(pp, N.RKTZRA), dk = getattr_(pp, N.dnl_kind);
  items[1] = tc.ptr();
  items[2] = pc.ptr();
  items[3] = om.ptr();
  items[5] = zra.ptr();
  items[6] = dk.ptr();
  PyObject *t = PyTuple_New(10);
  if (!t) fail();
  for (int k = 0; k < 10; ++k) PyTuple_SET_ITEM(t, k, Py_NewRef(items[k]));
  return nb::steal(t);
}

nb::object package_hargs(nb::handle pp) {
  init_names();
  if (!getattr_opt(pp, N.is_henry).is_valid()) {
    nb::object c = own(PyList_New(0)), p = own(PyDict_New());
    own(PyObject_CallMethodObjArgs(pp.ptr(), N.set_henry, c.ptr(), p.ptr(), nullptr));
  }
  nb::object ih = getattr_(pp, N.is_henry), h = getattr_(pp, N.henry),
             hh = getattr_(pp, N.has_henry), vc = getattr_(pp, N.VC);
  bind::View<double> v = bind::f64(vc, "VC", {-1}, false);
  double *out;
  nb::object vc23 = bind::new_f64(v.dims[0], &out);
  for (npy_intp i = 0; i < v.dims[0]; ++i) out[i] = std::pow(v[i], 2.0 / 3.0);
  return nb::make_tuple(ih, h, hh, vc23);
}

// ---------------------------------------------------------------------------------------

void register_package(nb::module_ &m) {
  init_names();
  g_cpig_dippr = code_of(m, "CPIG_DIPPR");
  g_cpig_poly = code_of(m, "CPIG_POLY");
  g_dhvl_dippr = code_of(m, "DHVL_DIPPR");
  g_dhvl_watson = code_of(m, "DHVL_WATSON");
  g_dnl_105 = code_of(m, "DNL_DIPPR105");
  g_dnl_116 = code_of(m, "DNL_DIPPR116");
  g_eos_pr = code_of(m, "EOS_PR");
  g_eos_srk = code_of(m, "EOS_SRK");

  nb::str modname("brenvik.thermodynamic");
  nb::dict ns;
  ns["__module__"] = modname;
  ns["__qualname__"] = "PropertyPackage";
  ns["__doc__"] = CLASS_DOC;
  ns["elec"] = nb::none();
  ns["_p6"] = nb::cpp_function(
      [](nb::handle self, nb::handle params, nb::handle idx) {
        return build_p6(params, idx, pkg_n(self));
      },
      nb::is_method(), nb::name("_p6"), nb::arg("params").none(), nb::arg("idx").none(),
      "Wilson/UNIQUAC matrix (6, n, n), entry [k, i, j] = letter k (A, B, C, D, G) of the pair "
      "(i, j); plane 5 zero.");
  ns["p6"] = make_property(
      nb::cpp_function([](nb::handle self) { return package_p6(self); }, nb::is_method(),
                       nb::name("p6")),
      "Binary parameters of the activity-coefficient model of the method, as the kernels take "
      "them");
  ns["vargs"] = make_property(
      nb::cpp_function([](nb::handle self) { return package_vargs(self); }, nb::is_method(),
                       nb::name("vargs")),
      "Vapor-phase model arrays for the gamma-phi kernels (code, Tc, Pc, omega, kij = 0, Rackett "
      "ZRA, DNLDIP)");
  ns["has_hoc"] = make_property(
      nb::cpp_function([](nb::handle self) { return package_has_hoc(self); }, nb::is_method(),
                       nb::name("has_hoc")),
      "Hayden-O'Connell parameters available (radius of gyration of every component)");
  ns["hoc_params"] = make_property(
      nb::cpp_function([](nb::handle self) { return package_hoc_params(self); }, nb::is_method(),
                       nb::name("hoc_params")),
      "Pair parameters of Hayden-O'Connell (6, n, n): omega', eps/k [K], sigma [A], mu_i mu_j "
      "[D2], eta, 0");
  ns["hargs"] = make_property(
      nb::cpp_function([](nb::handle self) { return package_hargs(self); }, nb::is_method(),
                       nb::name("hargs")),
      "Arrays of the Henry components for the kernels");
  ns["aspen_method"] = make_property(
      nb::cpp_function([](nb::handle self) { return aspen_method_impl(self); }, nb::is_method(),
                       nb::name("aspen_method")),
      "Aspen Plus name of the property method (e.g. NRTL-RK)");

  nb::object bases = nb::make_tuple(nb::handle((PyObject *)&PyBaseObject_Type));
  nb::object cls = own(PyObject_CallFunctionObjArgs((PyObject *)&PyType_Type,
                                                    nb::str("PropertyPackage").ptr(), bases.ptr(),
                                                    ns.ptr(), nullptr));
  // The constructor and repr, and the members whose docstring is part of the interface: CPython
  // descriptors, exact __doc__, text signatures for inspect.
  nb::object init = own(PyDescr_NewMethod((PyTypeObject *)cls.ptr(), &g_init_def));
  if (PyObject_SetAttrString(cls.ptr(), "__init__", init.ptr()) != 0) fail();
  nb::object rp = own(PyDescr_NewMethod((PyTypeObject *)cls.ptr(), &g_repr_def));
  if (PyObject_SetAttrString(cls.ptr(), "__repr__", rp.ptr()) != 0) fail();
  nb::object sh = own(PyDescr_NewMethod((PyTypeObject *)cls.ptr(), &g_set_henry_def));
  if (PyObject_SetAttrString(cls.ptr(), "set_henry", sh.ptr()) != 0) fail();
  nb::object wm = own(PyDescr_NewMethod((PyTypeObject *)cls.ptr(), &g_with_method_def));
  if (PyObject_SetAttrString(cls.ptr(), "with_method", wm.ptr()) != 0) fail();
  nb::object fr = own(PyDescr_NewClassMethod((PyTypeObject *)cls.ptr(), &g_from_report_def));
  if (PyObject_SetAttrString(cls.ptr(), "from_report", fr.ptr()) != 0) fail();
  nb::object fa = own(PyDescr_NewClassMethod((PyTypeObject *)cls.ptr(), &g_from_aspen_def));
  if (PyObject_SetAttrString(cls.ptr(), "from_aspen", fa.ptr()) != 0) fail();
  m.attr("PropertyPackage") = cls;
  g_class = Py_NewRef(cls.ptr());  // kept for the life of the process

  nb::dict vapor;
  vapor["IDEAL"] = 0;
  vapor["RK"] = 1;
  vapor["HOC"] = 2;
  m.attr("VAPOR") = vapor;
  m.attr("DEBYE") = DEBYE;
  m.attr("hoc_pair_parameters") = own(PyCFunction_NewEx(&g_hoc_def, nullptr, modname.ptr()));
  nb::dict methods;
  methods["IDEAL"] = 0;
  methods["NRTL"] = 1;
  methods["WILSON"] = 5;
  methods["UNIQUAC"] = 6;
  methods["PENG-ROB"] = m.attr("EOS_PR");
  methods["RK-SOAVE"] = m.attr("EOS_SRK");
  m.attr("METHODS") = methods;
  m.attr("GAMMA") = nb::make_tuple("NRTL", "WILSON", "UNIQUAC");
  m.attr("TRANSPORT_PARAMS") = nb::make_tuple("MULDIP", "MUVDIP", "KLDIP", "KVDIP", "SIGDIP");
  nb::dict base;
  base["WILS"] = "WILSON";
  base["UNIQ"] = "UNIQUAC";
  m.attr("ASPEN_BASE") = base;
  m.def("_method", [](nb::handle pp) { return method_code(pp); }, nb::arg("pp").none(),
        "METHODS[pp.method]: the integer method code handed to the kernels.");
  m.def("_is_eos", [](nb::handle pp) { return is_eos(pp); }, nb::arg("pp").none(),
        "True for the cubic equation-of-state methods (PENG-ROB, RK-SOAVE).");
}

}  // namespace brenvik::thermo
