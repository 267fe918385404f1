// Reading a PropertyPackage from C++ (see pkgread.hpp).
#include "thermodynamic/pkgread.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "thermodynamic/pyfunc.hpp"

namespace brenvik::thermo {

// ---------------------------------------------------------------------------------------
// Reading the package.


ReadNames S{};
static PyObject *g_array_names[(int)Arr::COUNT];

PyObject *array_name(Arr a) { return g_array_names[(int)a]; }

const ArrayAttr *array_attr_of(PyObject *name) {
  for (int k = 0; k < (int)Arr::COUNT; ++k)
    if (g_array_names[k] == name) return &ARRAYS[k];
  if (!PyUnicode_Check(name)) return nullptr;
  for (const ArrayAttr &a : ARRAYS)
    if (PyUnicode_CompareWithASCIIString(name, a.name) == 0) return &a;
  return nullptr;
}

void init_readers() {
  auto in = [](const char *s) {
    PyObject *o = PyUnicode_InternFromString(s);
    if (!o) throw nb::python_error();
    return o;
  };
#define BRENVIK_ARR_NAME(name, elem, shape, axes) S.name = in(#name);
  BRENVIK_PACKAGE_ARRAYS(BRENVIK_ARR_NAME)
#undef BRENVIK_ARR_NAME
  for (int k = 0; k < (int)Arr::COUNT; ++k) g_array_names[k] = in(ARRAYS[k].name);
  S.n = in("n");
  S.p6 = in("p6");
  S.hargs = in("hargs");
  S.vargs = in("vargs");
  S.method = in("method");
  S.vapor = in("vapor");
  S.nrtl = in("nrtl");
  S.wilson = in("wilson");
  S._kzero = in("_kzero");
  S._hoc = in("_hoc");
}


nb::object getattr(nb::handle obj, PyObject *name) {
  PyObject *r = PyObject_GetAttr(obj.ptr(), name);
  if (!r) throw nb::python_error();
  return nb::steal(r);
}

// Number of components (pp.n); an empty mixture is refused.
npy_intp pkg_n(nb::handle pp) {
  nb::object o = data_attr(pp, S.n);
  long long n = bind::integer(o, "pp.n");
  if (n <= 0) bind::raise_value("the package has no components (pp.n = " + std::to_string(n) + ")");
  return (npy_intp)n;
}

View<double> pkg_f64(nb::handle obj, const char *label, std::initializer_list<npy_intp> shape) {
  View<double> v;
  if (quick_view<double, NPY_DOUBLE>(obj.ptr(), shape, v)) return v;
  return bind::f64(obj, label, shape, false);
}

View<int64_t> pkg_i64(nb::handle obj, const char *label, std::initializer_list<npy_intp> shape) {
  View<int64_t> v;
  if (quick_view<int64_t, NPY_INT64>(obj.ptr(), shape, v)) return v;
  return bind::i64(obj, label, shape);
}

// A plain data attribute of the package: for an instance of PropertyPackage itself it lives in
// the instance dict (the class defines no descriptor of that name), read there directly.
nb::object data_attr(nb::handle pp, PyObject *name) {
  if (plain_package(pp)) {
    PyObject *d = PyObject_GenericGetDict(pp.ptr(), nullptr);
    if (d) {
      PyObject *r = PyDict_GetItemWithError(d, name);
      Py_DECREF(d);
      if (r) return nb::borrow(r);
    }
    if (PyErr_Occurred()) throw nb::python_error();
  }
  return getattr(pp, name);
}

F64 attr_f64(nb::handle pp, PyObject *name, const char *label, std::initializer_list<npy_intp> shape) {
  F64 a;
  a.src = data_attr(pp, name);
  a.v = pkg_f64(a.src, label, shape);
  return a;
}
I64 attr_i64(nb::handle pp, PyObject *name, const char *label, std::initializer_list<npy_intp> shape) {
  I64 a;
  a.src = data_attr(pp, name);
  a.v = pkg_i64(a.src, label, shape);
  return a;
}



// A composition argument: a 1-D sequence of n finite, non-negative amounts with a positive sum.
View<double> composition(nb::handle obj, const char *name, npy_intp n) {
  View<double> v;
  if (!quick_view<double, NPY_DOUBLE>(obj.ptr(), {-1}, v)) v = bind::f64(obj, name, {-1}, false);
  if (v.dims[0] != n)
    bind::raise_value(std::string(name) + " has " + std::to_string((long long)v.dims[0]) +
                      (v.dims[0] == 1 ? " entry" : " entries") + ", the package has " +
                      std::to_string((long long)n) + (n == 1 ? " component" : " components"));
  bind::check_composition(v, name);
  return v;
}

// Sum of the amounts: exactly 1 (use as given), or finite (divide), else a ValueError.
static double amount_sum(const View<double> &v, const char *name, npy_intp n) {
  double s = 0.0;
  for (npy_intp i = 0; i < n; ++i) s += v.data[i];
  if (!std::isfinite(s))
    bind::raise_value(std::string("argument '") + name +
                      "': the sum of the amounts overflows (not a finite number)");
  return s;
}

View<double> amounts(nb::handle obj, const char *name, npy_intp n) {
  View<double> v = composition(obj, name, n);
  double s = amount_sum(v, name, n);
  if (s == 1.0) return v;
  double *p;
  nb::object keep = bind::new_f64(n, &p);
  for (npy_intp i = 0; i < n; ++i) p[i] = v.data[i] / s;
  npy_intp d[1] = {n};
  return View<double>(p, d, 1, std::move(keep));
}

View<double> amounts(nb::handle obj, const char *name, npy_intp n, AmountBuf &buf) {
  View<double> v = composition(obj, name, n);
  double s = amount_sum(v, name, n);
  if (s == 1.0) return v;
  double *p = buf.get(n);
  for (npy_intp i = 0; i < n; ++i) p[i] = v.data[i] / s;
  v.data = p;  // v.keep still holds a converted input, if any; the data is the buffer's
  return v;
}

std::string component_label(nb::handle pp, npy_intp i) {
  PyObject *c = PyObject_GetAttrString(pp.ptr(), "components");
  std::string out = "#" + std::to_string((long long)i);
  if (!c) {
    PyErr_Clear();
    return out;
  }
  PyObject *item = PySequence_GetItem(c, i);
  Py_DECREF(c);
  if (!item) {
    PyErr_Clear();
    return out;
  }
  PyObject *r = PyObject_Repr(item);
  Py_DECREF(item);
  if (!r) {
    PyErr_Clear();
    return out;
  }
  const char *t = PyUnicode_AsUTF8(r);
  if (t) out = t;
  else PyErr_Clear();
  Py_DECREF(r);
  return out;
}

static std::string num(double v) { return format_g(v, 17); }

[[noreturn]] static void bad_result(const std::string &fn, const std::string &what, double v,
                                    double T, const char *why) {
  bind::raise_value(fn + ": " + what + " is " + (std::isfinite(v) ? num(v) : std::string(std::isnan(v) ? "nan" : "inf")) +
                    " at T = " + num(T) + " K (" + why +
                    "; the parameters of the package or the state are out of range)");
}

void finite_result(const char *fn, const char *what, double v, double T) {
  if (!std::isfinite(v)) bad_result(fn, what, v, T, "not finite");
}

void finite_results(nb::handle pp, const char *fn, const char *what, const double *v, npy_intp n,
                    double T) {
  for (npy_intp i = 0; i < n; ++i)
    if (!std::isfinite(v[i]))
      bad_result(fn, std::string(what) + " of component " + component_label(pp, i), v[i], T,
                 "not finite");
}

void positive_result(const char *fn, const char *what, double v, double T) {
  if (!(std::isfinite(v) && v > 0.0))
    bad_result(fn, what, v, T, std::isfinite(v) ? "not positive" : "not finite");
}

void positive_results(nb::handle pp, const char *fn, const char *what, const double *v, npy_intp n,
                      double T) {
  for (npy_intp i = 0; i < n; ++i)
    if (!(std::isfinite(v[i]) && v[i] > 0.0))
      bad_result(fn, std::string(what) + " of component " + component_label(pp, i), v[i], T,
                 std::isfinite(v[i]) ? "not positive" : "not finite");
}

// _is_eos: the cubic equation-of-state methods.
bool eos_method(int code) { return cubic_method_code(code); }

// T and P that reach the kernels as they were given: a real number (the kernels' own check).
double temperature(nb::handle T) { return bind::scalar(T, "T", true); }
double pressure(nb::handle P) { return bind::scalar(P, "P", true); }

// What a value that is not a number is, for a message: its type, and the shape of an array.
static std::string described(PyObject *o) {
  std::string t = Py_TYPE(o)->tp_name;
  if (!PyArray_Check(o)) return t;
  PyArrayObject *a = (PyArrayObject *)o;
  const int nd = PyArray_NDIM(a);
  std::string shape;  // as Python writes the tuple: (1,) or (2, 3)
  for (int k = 0; k < nd; ++k)
    shape += (k ? ", " : "") + std::to_string((long long)PyArray_DIMS(a)[k]);
  return t + " of shape (" + shape + (nd == 1 ? ",)" : ")");
}

// T and P converted with float() before they reach a kernel: whatever float() takes (numeric
// text, numpy scalars and 0-d arrays included); the kernels' check (finite, positive) applies
// to the converted value. What float() refuses keeps float()'s exception type, with a message
// that names the argument: None, complex numbers and arrays of one or more entries are
// TypeErrors (an array is never taken for its single entry), text that is no number a
// ValueError.
double as_float(nb::handle obj, const char *name) {
  if (PyFloat_CheckExact(obj.ptr())) return bind::scalar(obj, name, true);
  nb::object f = nb::steal(PyNumber_Float(obj.ptr()));
  if (!f.is_valid()) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      bind::raise_type(std::string("argument '") + name + "' must be a real number, got " +
                       described(obj.ptr()));
    }
    if (PyErr_ExceptionMatches(PyExc_ValueError) || PyErr_ExceptionMatches(PyExc_OverflowError)) {
      // float()'s own text after the name of the argument, the type kept
      PyObject *type, *value, *tb;
      PyErr_Fetch(&type, &value, &tb);
      PyErr_NormalizeException(&type, &value, &tb);
      nb::object t = nb::steal(type), v = nb::steal(value), b = nb::steal(tb);
      nb::object text = nb::steal(v.is_valid() ? PyObject_Str(v.ptr()) : nullptr);
      if (!text.is_valid()) throw nb::python_error();
      nb::object msg = nb::steal(PyUnicode_FromFormat("argument '%s': %U", name, text.ptr()));
      if (!msg.is_valid()) throw nb::python_error();
      PyErr_SetObject(t.ptr(), msg.ptr());
    }
    throw nb::python_error();
  }
  return bind::scalar(f, name, true);
}
double float_T(nb::handle T) { return as_float(T, "T"); }
double float_P(nb::handle P) { return as_float(P, "P"); }

int iteration_limit(PyObject *o, const char *name, int def, long long most) {
  if (!o) return def;
  long long v = bind::integer(o, name);
  if (v < 1 || v > most)
    bind::raise_value(std::string("argument '") + name + "' must be between 1 and " +
                      (most == 100000000 ? std::string("1e8") : std::to_string(most)) + ", got " +
                      std::to_string(v));
  return (int)v;
}

// The argument groups p6, vargs and hargs are properties of PropertyPackage. For an instance
// of that class itself the property's own function is called directly (the same code with
// the same caches, without the descriptor and dispatch round trip); for anything else
// (subclasses, duck-typed packages) the attribute is looked up.
bool plain_package(nb::handle pp) {
  static PyObject *cls = nullptr;
  if (!cls) {
    nb::object c = module_attr("PropertyPackage");
    cls = c.release().ptr();  // kept for the life of the process
  }
  return (PyObject *)Py_TYPE(pp.ptr()) == cls;
}

nb::object group_attr(nb::handle pp, PyObject *name) {
  if (plain_package(pp)) {
    if (name == S.vargs) return package_vargs(pp);
    if (name == S.hargs) return package_hargs(pp);
    if (name == S.p6) return package_p6(pp);
  }
  return getattr(pp, name);
}

Group read_group(nb::handle pp, PyObject *name, const char *label, Py_ssize_t size) {
  nb::object o = group_attr(pp, name);
  PyObject *f = PySequence_Fast(o.ptr(), "");
  if (!f) {
    PyErr_Clear();
    bind::raise_type(std::string(label) + " must be a tuple of " + std::to_string((long long)size) +
                     " items, got " + Py_TYPE(o.ptr())->tp_name);
  }
  Group g{nb::steal(f)};
  Py_ssize_t k = PySequence_Fast_GET_SIZE(f);
  if (k != size)
    bind::raise_value(std::string(label) + " must hold " + std::to_string((long long)size) +
                      " items, got " + std::to_string((long long)k));
  return g;
}

// Direct reads of the argument groups. Once a package's caches exist (_kzero and _hoc of
// vargs, the Henry attributes of hargs), reading vargs or hargs changes nothing on the package
// and their items are plain functions of its attributes: the vapor code of `vapor`, the
// has-density flags of `dnl`, VC^(2/3). For an instance of PropertyPackage itself whose
// caches are in place those items are taken from the instance dict here, without building
// the tuples; in every other case (first use, subclasses, anything unusual) the property is
// read, which fills the caches as described for it.
nb::object instance_dict(nb::handle pp) {
  if (!plain_package(pp)) return nb::object();
  PyObject *d = PyObject_GenericGetDict(pp.ptr(), nullptr);
  if (!d) {
    PyErr_Clear();
    return nb::object();
  }
  return nb::steal(d);
}

nb::object dict_item(const nb::object &d, PyObject *key) {
  PyObject *r = PyDict_GetItemWithError(d.ptr(), key);
  if (!r) {
    if (PyErr_Occurred()) throw nb::python_error();
    return nb::object();
  }
  return nb::borrow(r);
}

bool str_is(PyObject *o, const char *s) {
  return PyUnicode_CheckExact(o) && PyUnicode_CompareWithASCIIString(o, s) == 0;
}

bool fast_vargs(nb::handle pp, npy_intp n, bool full, Vargs &v) {
  nb::object d = instance_dict(pp);
  if (!d.is_valid()) return false;
  nb::object kz = dict_item(d, S._kzero), hoc = dict_item(d, S._hoc), vap = dict_item(d, S.vapor);
  if (!kz.is_valid() || !hoc.is_valid() || !vap.is_valid()) return false;
  View<double> kzv, hocv;
  if (!quick_view<double, NPY_DOUBLE>(kz.ptr(), {3, n, n}, kzv) ||
      !quick_view<double, NPY_DOUBLE>(hoc.ptr(), {6, n, n}, hocv))
    return false;
  int code;
  if (str_is(vap.ptr(), "IDEAL"))
    code = VAP_IDEAL;
  else if (str_is(vap.ptr(), "RK"))
    code = VAP_RK;
  else if (str_is(vap.ptr(), "HOC"))
    code = VAP_HOC;
  else
    return false;
  nb::object tc = dict_item(d, S.TC), pc = dict_item(d, S.PC), om = dict_item(d, S.OMEGA),
             zra = dict_item(d, S.RKTZRA), dk = dict_item(d, S.dnl_kind), dnl = dict_item(d, S.dnl);
  if (!tc.is_valid() || !pc.is_valid() || !om.is_valid() || !zra.is_valid() || !dk.is_valid() ||
      !dnl.is_valid())
    return false;
  v.code = code;
  v.args.code = code;
  v.Tc = table_f64<Arr::TC>(tc, n);
  v.Pc = table_f64<Arr::PC>(pc, n);
  v.om = table_f64<Arr::OMEGA>(om, n);
  v.kij = kzv;
  v.hoc = hocv;
  v.args.Tc = v.Tc.data;
  v.args.Pc = v.Pc.data;
  v.args.omega = v.om.data;
  v.args.kij = v.kij.data;
  v.args.hoc = v.hoc.data;
  if (full) {
    v.zra = table_f64<Arr::RKTZRA>(zra, n);
    v.dk = table_i64<Arr::dnl_kind>(dk, n);
    v.dnl = table_f64<Arr::dnl>(dnl, n);
    v.flags.assign(n, 0);
    for (npy_intp i = 0; i < n; ++i)
      for (int k = 0; k < 5; ++k)
        if (v.dnl.data[5 * i + k] != 0.0) {
          v.flags[i] = 1;
          break;
        }
    v.args.zra = v.zra.data;
    v.args.dnl_kind = v.dk.data;
    v.args.dnl = v.dnl.data;
    v.args.has_dnl = v.flags.data();
  }
  // strong references: the arrays must outlive a GIL release even if the package changes
  v.hold = {kz, hoc, tc, pc, om, zra, dk, dnl};
  return true;
}

Vargs read_vargs(nb::handle pp, npy_intp n, bool full) {
  Vargs v;
  if (fast_vargs(pp, n, full, v)) return v;
  v.g = read_group(pp, S.vargs, "pp.vargs", 10);
  long long code = bind::integer(v.g.item(0), "vargs[0]");
  v.code = (int)code;
  if ((long long)v.code != code) bind::raise_value("vargs[0] is out of range");
  v.args.code = v.code;
  if (v.code == VAP_IDEAL && !full) return v;
  v.Tc = pkg_f64(v.g.item(1), "vargs[1] (TC)", {n});
  v.Pc = pkg_f64(v.g.item(2), "vargs[2] (PC)", {n});
  v.om = pkg_f64(v.g.item(3), "vargs[3] (OMEGA)", {n});
  v.kij = pkg_f64(v.g.item(4), "vargs[4] (kij)", {3, n, n});
  v.hoc = pkg_f64(v.g.item(9), "vargs[9] (hoc_params)", {6, n, n});
  v.args.Tc = v.Tc.data;
  v.args.Pc = v.Pc.data;
  v.args.omega = v.om.data;
  v.args.kij = v.kij.data;
  v.args.hoc = v.hoc.data;
  if (full) {
    v.zra = pkg_f64(v.g.item(5), "vargs[5] (RKTZRA)", {n});
    v.dk = pkg_i64(v.g.item(6), "vargs[6] (dnl_kind)", {n});
    v.dnl = pkg_f64(v.g.item(7), "vargs[7] (dnl)", {n, 5});
    v.hd = pkg_i64(v.g.item(8), "vargs[8] (has density)", {n});
    v.args.zra = v.zra.data;
    v.args.dnl_kind = v.dk.data;
    v.args.dnl = v.dnl.data;
    v.args.has_dnl = v.hd.data;
  }
  return v;
}

bool fast_hargs(nb::handle pp, npy_intp n, bool only_flags, Hargs &h) {
  nb::object d = instance_dict(pp);
  if (!d.is_valid()) return false;
  nb::object ih = dict_item(d, S.is_henry), he = dict_item(d, S.henry), hh = dict_item(d, S.has_henry),
             vc = dict_item(d, S.VC);
  if (!ih.is_valid() || !he.is_valid() || !hh.is_valid() || !vc.is_valid()) return false;
  h.ish = table_i64<Arr::is_henry>(ih, n);
  h.args.is_henry = h.ish.data;
  if (!only_flags) {
    h.henry = table_f64<Arr::henry>(he, n);
    h.has = table_i64<Arr::has_henry>(hh, n);
    View<double> v = table_f64<Arr::VC>(vc, n);
    h.vc23buf.resize(n);
    for (npy_intp i = 0; i < n; ++i) h.vc23buf[i] = std::pow(v.data[i], 2.0 / 3.0);
    h.args.henry = h.henry.data;
    h.args.has_henry = h.has.data;
    h.args.vc23 = h.vc23buf.data();
  }
  h.hold = {ih, he, hh};
  return true;
}

Hargs read_hargs(nb::handle pp, npy_intp n, bool only_flags) {
  Hargs h;
  if (fast_hargs(pp, n, only_flags, h)) return h;
  h.g = read_group(pp, S.hargs, "pp.hargs", 4);
  h.ish = pkg_i64(h.g.item(0), "hargs[0] (is_henry)", {n});
  h.args.is_henry = h.ish.data;
  if (only_flags) return h;
  h.henry = pkg_f64(h.g.item(1), "hargs[1] (henry)", {n, n, 7});
  h.has = pkg_i64(h.g.item(2), "hargs[2] (has_henry)", {n, n});
  h.vc23 = pkg_f64(h.g.item(3), "hargs[3] (VC^2/3)", {n});
  h.args.henry = h.henry.data;
  h.args.has_henry = h.has.data;
  h.args.vc23 = h.vc23.data;
  return h;
}

F64 read_p6(nb::handle pp, npy_intp n) {
  F64 a;
  // p6 is the parameter array of the model as it is (`nrtl` for the other methods); a model
  // with per-component data on the diagonals (UNIQUAC r, q, q') goes through pp.p6, which
  // writes them there first
  nb::object d = instance_dict(pp);
  if (d.is_valid()) {
    nb::object m = dict_item(d, S.method);
    if (m.is_valid() && PyUnicode_CheckExact(m.ptr())) {
      const ActivityInfo *model = activity_of_name(m.ptr());
      if (!model || !model->on_diagonal)
        a.src = dict_item(d, interned(model && model->params ? model->params : Nrtl::info.params));
    }
  }
  if (!a.src.is_valid()) a.src = group_attr(pp, S.p6);
  a.v = pkg_f64(a.src, "pp.p6", {6, n, n});
  return a;
}
namespace {
// The plxant that the unit check of the running public call read from its package's instance
// dict (held), so that the call's own read of it needs no second lookup; dropped when the call
// returns (end_call). A call on another thread (while this one has released the GIL) may take
// the slot over: a read then looks the attribute up as usual.
struct PlxantSlot {
  PyObject *pp = nullptr;
  PyObject *value = nullptr;
} g_plx;
}  // namespace

void end_call() {
  g_plx.pp = nullptr;
  Py_CLEAR(g_plx.value);
}

F64 read_plxant(nb::handle pp, npy_intp n) {
  if (g_plx.value && g_plx.pp == pp.ptr()) {
    F64 r;
    r.src = nb::borrow(g_plx.value);
    r.v = table_f64<Arr::plxant>(r.src, n);
    return r;
  }
  return read_array<Arr::plxant>(pp, n);
}

void read_gammaphi(nb::handle pp, npy_intp n, int method, GammaPhi &g) {
  g.p6 = read_p6(pp, n);
  g.plxant = read_plxant(pp, n);
  g.h = read_hargs(pp, n, false);
  g.v = read_vargs(pp, n, true);
  g.sys.n = (int)n;
  g.sys.method = method;
  g.sys.p6 = g.p6.p();
  g.sys.plxant = g.plxant.p();
  g.sys.h = g.h.args;
  g.sys.v = g.v.args;
}

EosArrays read_eos(nb::handle pp, npy_intp n) {
  EosArrays e;
  e.Tc = read_array<Arr::TCE>(pp, n);
  e.Pc = read_array<Arr::PCE>(pp, n);
  e.om = read_array<Arr::OMEGAE>(pp, n);
  e.kij = read_array<Arr::kij>(pp, n);
  return e;
}

IgArrays read_ig(nb::handle pp, npy_intp n) {
  IgArrays a;
  a.kind = read_int_array<Arr::cpig_kind>(pp, n);
  a.c = read_array<Arr::cpig>(pp, n);
  a.dhf = read_array<Arr::DHFORM>(pp, n);
  return a;
}

DhvlArrays read_dhvl(nb::handle pp, npy_intp n) {
  DhvlArrays a;
  a.kind = read_int_array<Arr::dhvl_kind>(pp, n);
  a.c = read_array<Arr::dhvl>(pp, n);
  a.Tc = read_array<Arr::TC>(pp, n);
  return a;
}

RackettArrays read_rackett(nb::handle pp, npy_intp n) {
  RackettArrays a;
  a.vc = read_array<Arr::VCRKT>(pp, n);
  a.Tc = read_array<Arr::TC>(pp, n);
  a.Pc = read_array<Arr::PC>(pp, n);
  a.zra = read_array<Arr::RKTZRA>(pp, n);
  return a;
}

// A TypeError that is also an `also` (IndexError, AttributeError): an argument of the wrong
// type where the same call raised `also` before, so that callers catching either keep
// working. One class per `also`, created on first use and kept for the life of the process.
[[noreturn]] void raise_type_also(PyObject *also, const char *cls, const std::string &msg) {
  static PyObject *made[4][2] = {};
  PyObject *type = nullptr;
  for (auto &m : made)
    if (m[0] == also) type = m[1];
  if (!type) {
    nb::object bases = nb::steal(PyTuple_Pack(2, PyExc_TypeError, also));
    if (!bases.is_valid()) throw nb::python_error();
    type = PyErr_NewException(cls, bases.ptr(), nullptr);
    if (!type) throw nb::python_error();
    for (auto &m : made)
      if (!m[0]) {
        m[0] = also;
        m[1] = type;
        break;
      }
  }
  PyErr_SetString(type, msg.c_str());
  throw nb::python_error();
}

[[noreturn]] static void bad_phase(PyObject *o) {
  nb::object r = nb::steal(PyObject_Repr(o));
  const char *t = r.is_valid() ? PyUnicode_AsUTF8(r.ptr()) : nullptr;
  if (!t) throw nb::python_error();
  bind::raise_value(std::string("argument 'phase' must be 'V' (vapor) or 'L' (liquid), got ") + t);
}

// The root a phase text selects: phase.upper().startswith('V') is the vapor (1), 'L' the
// liquid (0); any other text is a ValueError and a phase without upper() (not text) a
// TypeError that is also the AttributeError of the missing method.
int phase_root(nb::handle phase) {
  PyObject *o = phase.ptr();
  if (PyUnicode_CheckExact(o) && PyUnicode_GET_LENGTH(o) > 0) {
    Py_UCS4 c = PyUnicode_READ_CHAR(o, 0);
    if (c == 'v' || c == 'V') return 1;
    if (c == 'l' || c == 'L') return 0;
    if (c < 128) bad_phase(o);
  }
  // Anything else goes the Python way (non-ASCII upper-casing, str subclasses, errors): an
  // object that is not text fails in upper() (AttributeError) or in startswith() with text
  // (TypeError, as bytes do).
  auto not_text = [o](PyObject *exc) {
    if (PyUnicode_Check(o) || !PyErr_ExceptionMatches(exc)) throw nb::python_error();
    PyErr_Clear();
    raise_type_also(PyExc_AttributeError, "brenvik.thermodynamic.PhaseTypeError",
                    std::string("argument 'phase' must be the text 'V' (vapor) or 'L' (liquid), got ") +
                        Py_TYPE(o)->tp_name);
  };
  nb::object up = nb::steal(PyObject_CallMethod(o, "upper", nullptr));
  if (!up.is_valid()) not_text(PyExc_AttributeError);
  for (const char *p : {"V", "L"}) {
    nb::object r = nb::steal(PyObject_CallMethod(up.ptr(), "startswith", "s", p));
    if (!r.is_valid()) not_text(PyExc_TypeError);
    int t = PyObject_IsTrue(r.ptr());
    if (t < 0) throw nb::python_error();
    if (t) return *p == 'V' ? 1 : 0;
  }
  bad_phase(o);
}

// ---------------------------------------------------------------------------------------
// Likely unit mistakes: T in degrees Celsius (far below every component's vapor-pressure range)
// and P in bar or atm (below 10 Pa). The results stay as they are; the caller is told once per
// package. Which packages have been told is kept here, by weak reference, not on the package:
// the functions do not change a package, and a copy, a pickled copy or a subset is a package of
// its own that is told once in its turn. A package that cannot be weakly referenced is told at
// every call.

namespace {

struct Told {
  PyObject *ref;  // weak reference to the package (owned)
  unsigned what;  // bits of the warnings given
};
std::vector<Told> told;

// The referent of a weak reference (a new reference), or null where it has died.
PyObject *referent(PyObject *ref) {
#if PY_VERSION_HEX >= 0x030D0000
  PyObject *o = nullptr;
  if (PyWeakref_GetRef(ref, &o) < 0) PyErr_Clear();
  return o;
#else
  PyObject *o = PyWeakref_GetObject(ref);
  if (!o || o == Py_None) {
    PyErr_Clear();
    return nullptr;
  }
  Py_INCREF(o);
  return o;
#endif
}

// Whether warning `bit` is still to be given for pp; marks it given. Entries of packages that
// have died are dropped on the way (the list holds only packages that were warned).
bool first_time(PyObject *pp, unsigned bit) {
  Told *hit = nullptr;
  size_t k = 0;
  for (size_t j = 0; j < told.size(); ++j) {
    PyObject *o = referent(told[j].ref);
    if (!o) {
      Py_DECREF(told[j].ref);
      continue;
    }
    told[k++] = told[j];
    if (o == pp) hit = &told[k - 1];
    Py_DECREF(o);
  }
  told.resize(k);
  if (hit) {
    if (hit->what & bit) return false;
    hit->what |= bit;
    return true;
  }
  PyObject *ref = PyWeakref_NewRef(pp, nullptr);
  if (!ref) {
    PyErr_Clear();
    return true;
  }
  told.push_back(Told{ref, bit});
  return true;
}

// A number the caller gave as a Python or numpy number (text, None, arrays and Pyomo objects
// are left to the function).
bool plain_number(PyObject *o, double *v) {
  if (PyFloat_Check(o)) {
    *v = PyFloat_AS_DOUBLE(o);
    return true;
  }
  if (PyLong_CheckExact(o) || PyArray_IsScalar(o, Integer) || PyArray_IsScalar(o, Floating)) {
    *v = PyFloat_AsDouble(o);
    if (*v == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      return false;
    }
    return true;
  }
  return false;
}

// The lowest lower limit of PLXANT (element 8) over the components, from the package's own
// array as its instance dict holds it; NaN where there is none to read.
double lowest_plxant_limit(PyObject *pp) {
  PyObject *d = PyObject_GenericGetDict(pp, nullptr);
  if (!d) {
    PyErr_Clear();
    return NAN;
  }
  PyObject *o = PyDict_GetItemWithError(d, S.plxant);  // borrowed; d keeps it alive
  if (o && plain_package(pp)) {  // the attribute as data_attr reads it
    Py_XSETREF(g_plx.value, Py_NewRef(o));
    g_plx.pp = pp;
  }
  double lo = NAN;
  if (o && PyArray_Check(o)) {
    PyArrayObject *a = (PyArrayObject *)o;
    if (PyArray_TYPE(a) == NPY_DOUBLE && PyArray_NDIM(a) == 2 && PyArray_DIMS(a)[1] == 9 &&
        PyArray_DIMS(a)[0] > 0) {
      const char *p = (const char *)PyArray_DATA(a) + 7 * PyArray_STRIDES(a)[1];
      const npy_intp step = PyArray_STRIDES(a)[0];
      lo = INFINITY;
      for (npy_intp i = 0; i < PyArray_DIMS(a)[0] && !std::isnan(lo); ++i) {
        const double t = *(const double *)(p + i * step);
        lo = std::isnan(t) ? t : std::min(lo, t);
      }
    }
  }
  if (!o) PyErr_Clear();
  Py_DECREF(d);
  return lo;
}

void warn(const char *format, const char *fn, double v, const double *w) {
  nb::object log = import_from("brenvik.diagnostics", "log");
  nb::object r = w ? log.attr("warning")(format, fn, v, *w) : log.attr("warning")(format, fn, v);
}

}  // namespace

void unit_check(const char *fn, PyObject *pp, PyObject *T, PyObject *P) {
  constexpr unsigned T_BIT = 1, P_BIT = 2;
  double v;
  if (T && plain_number(T, &v) && v > 0.0) {
    double lo = lowest_plxant_limit(pp);  // NaN (no warning) where a limit is missing or NaN
    if (v < lo - 50.0 && first_time(pp, T_BIT))
      warn("%s: T = %g K lies more than 50 K below the lower limit of the vapor-pressure correlation "
           "(PLXANT) of every component (the lowest is %g K): T is in K, not in degrees Celsius "
           "(said once per package)",
           fn, v, &lo);
  }
  if (P && plain_number(P, &v) && v > 0.0 && v < 10.0 && first_time(pp, P_BIT))
    warn("%s: P = %g Pa lies below 10 Pa: P is in Pa, not in bar or atm (said once per package)", fn,
         v, nullptr);
}

nb::object pyfloat(double v) { return nb::steal(PyFloat_FromDouble(v)); }

nb::object f64_array(npy_intp n, double **data) { return bind::new_f64(n, data); }

}  // namespace brenvik::thermo
