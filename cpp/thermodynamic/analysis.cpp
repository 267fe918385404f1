// Diagrams and mixture analysis of brenvik.thermodynamic: Txy and Pxy diagrams, sub-packages,
// Gibbs energy of mixing, binary azeotropes, residue curves and the phase envelope.
//
// Everything here is built on the bubble and dew points and the property functions, called
// as C++ functions (equilibrium.hpp, properties.hpp) with argument arrays of their own, so
// that a diagram of a few hundred points costs no attribute lookup per point. Python enters
// only for SciPy's brentq (the azeotrope root), copy.copy (sub-packages) and the diagnostics
// logger, each imported when it is needed.
#include <Python.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/eos_saturation.hpp"
#include "thermodynamic/equilibrium.hpp"
#include "thermodynamic/lle.hpp"
#include "thermodynamic/pkgread.hpp"
#include "thermodynamic/properties.hpp"
#include "thermodynamic/pyfunc.hpp"

namespace brenvik::thermo {

namespace {

// ---------------------------------------------------------------------------------------
// Small pieces.

nb::object own(PyObject *o) {
  if (!o) throw nb::python_error();
  return nb::steal(o);
}

double to_double(nb::handle o) {
  double v = PyFloat_AsDouble(o.ptr());
  if (v == -1.0 && PyErr_Occurred()) throw nb::python_error();
  return v;
}

// A count argument (n, nmax): an integer; `name` is the parameter.
long long count_arg(PyObject *o, const char *name, long long def) {
  if (!o) return def;
  return bind::integer(o, name);
}

// n evenly spaced values from start to stop inclusive, exactly as numpy.linspace computes
// them (i * step + start, the last one set to stop).
void linspace(double start, double stop, npy_intp n, double *out) {
  if (n <= 0) return;
  if (n == 1) {
    out[0] = start;
    return;
  }
  double step = (stop - start) / (double)(n - 1);
  for (npy_intp i = 0; i < n; ++i) out[i] = (double)i * step + start;
  out[n - 1] = stop;
}

nb::object vector_array(const double *x, npy_intp n) {
  double *d;
  nb::object a = f64_array(n, &d);
  std::memcpy(d, x, sizeof(double) * (size_t)n);
  return a;
}

nb::object binary_feed(double x1) {
  double x[2] = {x1, 1.0 - x1};
  return vector_array(x, 2);
}

// Is the C++ exception being handled one that `except Exception` catches in Python (every
// error of a calculation, but not KeyboardInterrupt or SystemExit)?
bool caught_as_exception() { return bind::caught_matches(PyExc_Exception); }

// Is it a ValueError (the way a bubble point or a root search reports failure)?
bool caught_as_value_error() { return bind::caught_matches(PyExc_ValueError); }

// The (T, w) pair of a saturation function, unpacked into exactly two values.
struct Sat {
  nb::object T, w;
};

Sat unpack2(const nb::object &r) {
  nb::object seq = own(PySequence_Fast(r.ptr(), "cannot unpack non-iterable result"));
  Py_ssize_t k = PySequence_Fast_GET_SIZE(seq.ptr());
  if (k != 2)
    bind::raise_value(k > 2 ? std::string("too many values to unpack (expected 2)")
                            : "not enough values to unpack (expected 2, got " + std::to_string(k) + ")");
  return {nb::borrow(PySequence_Fast_GET_ITEM(seq.ptr(), 0)),
          nb::borrow(PySequence_Fast_GET_ITEM(seq.ptr(), 1))};
}

// f(pp, comp, X, start) of a saturation function with its other parameters at their defaults.
Sat saturation(Impl f, nb::handle pp, nb::handle comp, nb::handle X, nb::handle start) {
  PyObject *a[MAXARG] = {pp.ptr(), comp.ptr(), X.ptr(), start.ptr()};
  return unpack2(f(a));
}

// Element 0 of a composition result.
double first(const nb::object &w) {
  View<double> v;
  if (quick_view<double, NPY_DOUBLE>(w.ptr(), {-1}, v) && v.dims[0] > 0) return v.data[0];
  return to_double(own(PySequence_GetItem(w.ptr(), 0)));
}

// A composition result as n doubles; false when it has another length.
bool read_vector(const nb::object &w, npy_intp n, double *out) {
  View<double> v;
  if (!quick_view<double, NPY_DOUBLE>(w.ptr(), {-1}, v)) v = bind::f64(w, "w", {-1}, false);
  if (v.dims[0] != n) return false;
  std::memcpy(out, v.data, sizeof(double) * (size_t)n);
  return true;
}

// ---------------------------------------------------------------------------------------
// Txy and Pxy diagrams: the bubble line of a binary over x1, each point started from the one
// before. A failure of any point ends the diagram with its exception.

// A function of binaries says so before it reads any other argument.
void need_binary(nb::handle pp, const char *fname) {
  npy_intp nc = pkg_n(pp);
  if (nc != 2)
    bind::raise_value(std::string(fname) + " needs a binary package, this one has " +
                      std::to_string((long long)nc) + " components");
}

nb::object bubble_line(PyObject *const *a, Impl f, double start, const char *fname) {
  nb::handle pp(a[0]), X(a[1]);
  need_binary(pp, fname);
  long long n = count_arg(a[2], "n", 21);
  if (n < 0) bind::raise_value("argument 'n' must not be negative, got " + std::to_string(n));
  double *xs, *out, *y1;
  nb::object oxs = f64_array((npy_intp)n, &xs);
  linspace(0.0, 1.0, (npy_intp)n, xs);
  nb::object oout = f64_array((npy_intp)n, &out), oy = f64_array((npy_intp)n, &y1);
  nb::object s0 = pyfloat(start);
  for (npy_intp k = 0; k < (npy_intp)n; ++k) {
    Sat s = saturation(f, pp, binary_feed(xs[k]), X, s0);
    out[k] = to_double(s.T);
    y1[k] = first(s.w);
    s0 = s.T;
  }
  return nb::make_tuple(oxs, oout, oy);
}

// txy(pp, P, n=21)
nb::object txy(PyObject *const *a) { return bubble_line(a, bubble_t, 350.0, "txy"); }

// pxy(pp, T, n=21)
nb::object pxy(PyObject *const *a) { return bubble_line(a, bubble_p, 100000.0, "pxy"); }

// ---------------------------------------------------------------------------------------
// Sub-packages. Which axes of an array run over the components is a property of the
// attribute (its row of the attribute table, or its activity model), not of its shape: a
// (9, 9) plxant of nine components or a (6, 6, 6) cache of
// six would look like pair matrices to a shape rule. The cached argument arrays (_kzero,
// _hoc) are dropped, so that the sub-package rebuilds them for its own components and order.

const char *const CACHES[] = {"_kzero", "_hoc"};

template <size_t N>
bool named(PyObject *key, const char *const (&names)[N]) {
  if (!PyUnicode_Check(key)) return false;
  for (const char *s : names)
    if (PyUnicode_CompareWithASCIIString(key, s) == 0) return true;
  return false;
}

std::string shape_text(PyArrayObject *v) {
  std::string s = "(";
  for (int k = 0; k < PyArray_NDIM(v); ++k) {
    if (k) s += ", ";
    s += std::to_string((long long)PyArray_DIMS(v)[k]);
  }
  if (PyArray_NDIM(v) == 1) s += ",";
  return s + ")";
}

// v restricted to idx along the given axes (each must have extent n); a new array.
nb::object restrict_axes(PyObject *key, PyObject *v, const nb::object &idx, npy_intp n,
                         std::initializer_list<int> axes) {
  PyArrayObject *arr = (PyArrayObject *)v;
  for (int ax : axes)
    if (PyArray_NDIM(arr) <= ax || PyArray_DIMS(arr)[ax] != n) {
      const char *k = PyUnicode_Check(key) ? PyUnicode_AsUTF8(key) : "?";
      bind::raise_value(std::string("subset: pp.") + (k ? k : "?") + " has shape " + shape_text(arr) +
                        ", its component axes do not match the package's " + std::to_string((long long)n) +
                        " components");
    }
  nb::object out = nb::borrow(v);
  for (int ax : axes)
    out = own(PyArray_TakeFrom((PyArrayObject *)out.ptr(), idx.ptr(), ax, nullptr, NPY_RAISE));
  return out;
}

// subset(pp, comps)
nb::object subset(PyObject *const *a) {
  nb::handle pp(a[0]);
  static PyObject *s_components = PyUnicode_InternFromString("components");
  static PyObject *s_index = PyUnicode_InternFromString("index");
  static PyObject *s_elec = PyUnicode_InternFromString("elec");
  static PyObject *s_transport = PyUnicode_InternFromString("transport");
  static PyObject *s_henry_comps = PyUnicode_InternFromString("henry_comps");
  static PyObject *s_henry_params = PyUnicode_InternFromString("henry_params");
  static PyObject *s_packages = PyUnicode_InternFromString("packages");

  nb::object components = getattr(pp, s_components);
  nb::object keep = own(PySequence_List(a[1]));
  Py_ssize_t m = PyList_GET_SIZE(keep.ptr());
  npy_intp dm[1] = {(npy_intp)m};
  nb::object idx = own(PyArray_SimpleNew(1, dm, NPY_INTP));
  npy_intp *ip = (npy_intp *)PyArray_DATA((PyArrayObject *)idx.ptr());
  for (Py_ssize_t k = 0; k < m; ++k) {
    nb::object i = own(PyObject_CallMethodOneArg(components.ptr(), s_index,
                                                 PyList_GET_ITEM(keep.ptr(), k)));
    ip[k] = (npy_intp)PyLong_AsSsize_t(i.ptr());
    if (ip[k] == -1 && PyErr_Occurred()) throw nb::python_error();
    for (Py_ssize_t j = 0; j < k; ++j)
      if (ip[j] == ip[k]) {
        nb::object r = own(PyObject_Repr(PyList_GET_ITEM(keep.ptr(), k)));
        bind::raise_value(std::string("subset: component ") + PyUnicode_AsUTF8(r.ptr()) +
                          " is named more than once in comps");
      }
  }
  long long n = bind::integer(getattr(pp, S.n), "pp.n");

  (void)package_hargs(pp);  // creates the Henry attributes on a package that lacks them
  nb::object copy = import_from("copy", "copy");
  nb::object sub = own(PyObject_CallOneArg(copy.ptr(), pp.ptr()));
  if (PyObject_SetAttr(sub.ptr(), s_elec, Py_None) < 0) throw nb::python_error();

  nb::object d = own(PyObject_GenericGetDict(pp.ptr(), nullptr));
  nb::object items = own(PyDict_Items(d.ptr()));  // a snapshot: pp's dict is not changed
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items.ptr()); ++k) {
    PyObject *kv = PyList_GET_ITEM(items.ptr(), k);
    PyObject *key = PyTuple_GET_ITEM(kv, 0), *v = PyTuple_GET_ITEM(kv, 1);
    nb::object nv;
    if (named(key, CACHES)) {
      if (PyObject_DelAttr(sub.ptr(), key) < 0) throw nb::python_error();
      continue;
    }
    if (PyUnicode_Check(key) && PyUnicode_Compare(key, s_transport) == 0 && PyDict_Check(v)) {
      // DIPPR transport coefficients, one (n, 8) array per parameter name
      nv = own(PyDict_New());
      PyObject *tk, *tv;
      Py_ssize_t pos = 0;
      while (PyDict_Next(v, &pos, &tk, &tv)) {
        nb::object r = PyArray_Check(tv) ? restrict_axes(key, tv, idx, (npy_intp)n, {0}) : nb::borrow(tv);
        if (PyDict_SetItem(nv.ptr(), tk, r.ptr()) < 0) throw nb::python_error();
      }
    } else if (!PyArray_Check(v)) {
      continue;
    } else if (const ArrayAttr *row = array_attr_of(key); row && row->axes == Axes::COMP) {
      nv = restrict_axes(key, v, idx, (npy_intp)n, {0});
    } else if (row && row->axes == Axes::PAIR) {
      nv = restrict_axes(key, v, idx, (npy_intp)n, {0, 1});
    } else if (row && row->axes == Axes::PLANES) {
      nv = restrict_axes(key, v, idx, (npy_intp)n, {1, 2});
    } else if (activity_attr(key, false)) {
      nv = restrict_axes(key, v, idx, (npy_intp)n, {0});
    } else if (activity_attr(key, true)) {
      nv = restrict_axes(key, v, idx, (npy_intp)n, {1, 2});
    } else {
      continue;  // an array this module does not know stays shared with pp
    }
    if (PyObject_SetAttr(sub.ptr(), key, nv.ptr()) < 0) throw nb::python_error();
  }

  if (PyObject_SetAttr(sub.ptr(), s_components, keep.ptr()) < 0) throw nb::python_error();
  nb::object nsub = own(PyLong_FromSsize_t(m));
  if (PyObject_SetAttr(sub.ptr(), S.n, nsub.ptr()) < 0) throw nb::python_error();

  nb::object hc = getattr(pp, s_henry_comps);
  nb::object hc_it = own(PyObject_GetIter(hc.ptr()));
  nb::object new_hc = own(PyList_New(0));
  while (PyObject *c = PyIter_Next(hc_it.ptr())) {
    nb::object co = nb::steal(c);
    int in = PySequence_Contains(keep.ptr(), c);
    if (in < 0) throw nb::python_error();
    if (in && PyList_Append(new_hc.ptr(), c) < 0) throw nb::python_error();
  }
  if (PyErr_Occurred()) throw nb::python_error();
  if (PyObject_SetAttr(sub.ptr(), s_henry_comps, new_hc.ptr()) < 0) throw nb::python_error();

  nb::object hp = getattr(pp, s_henry_params);
  nb::object hp_items = own(PyMapping_Items(hp.ptr()));
  nb::object new_hp = own(PyDict_New());
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(hp_items.ptr()); ++k) {
    PyObject *kv = PyList_GET_ITEM(hp_items.ptr(), k);
    PyObject *key = PyTuple_GET_ITEM(kv, 0);
    nb::object pair = own(PySequence_Fast(key, "henry_params keys must be (solute, solvent) pairs"));
    if (PySequence_Fast_GET_SIZE(pair.ptr()) != 2)
      bind::raise_value("henry_params keys must be (solute, solvent) pairs");
    int a0 = PySequence_Contains(keep.ptr(), PySequence_Fast_GET_ITEM(pair.ptr(), 0));
    if (a0 < 0) throw nb::python_error();
    int a1 = a0 ? PySequence_Contains(keep.ptr(), PySequence_Fast_GET_ITEM(pair.ptr(), 1)) : 0;
    if (a1 < 0) throw nb::python_error();
    if (a0 && a1 && PyDict_SetItem(new_hp.ptr(), key, PyTuple_GET_ITEM(kv, 1)) < 0)
      throw nb::python_error();
  }
  if (PyObject_SetAttr(sub.ptr(), s_henry_params, new_hp.ptr()) < 0) throw nb::python_error();
  if (PyObject_SetAttr(sub.ptr(), s_packages, Py_None) < 0) throw nb::python_error();
  return sub;
}

// ---------------------------------------------------------------------------------------
// Gibbs energy of mixing of a liquid binary, Delta G_mix / RT = sum x_i ln(x_i gamma_i), or
// with an equation of state sum x_i (ln x_i + ln phi_i - ln phi_i,pure) of the liquid root.

// gibbs_mixing(pp, T, P, n=51)
nb::object gibbs_mixing(PyObject *const *a) {
  nb::handle pp(a[0]);
  PyObject *T = a[1], *P = a[2];
  need_binary(pp, "gibbs_mixing");
  long long n = count_arg(a[3], "n", 51);
  if (n < 0) bind::raise_value("argument 'n' must not be negative, got " + std::to_string(n));
  // T and P are numbers, finite and positive, whichever method uses them (an activity
  // coefficient does not depend on P)
  (void)float_T(T);
  (void)float_P(P);
  nb::object liquid = own(PyUnicode_FromString("L"));
  double pure[2] = {0.0, 0.0};
  if (is_eos(pp)) {
    for (int i = 0; i < 2; ++i) {
      double e[2] = {i == 0 ? 1.0 : 0.0, i == 1 ? 1.0 : 0.0};
      nb::object x = vector_array(e, 2);
      PyObject *args[MAXARG] = {pp.ptr(), x.ptr(), T, P, liquid.ptr()};
      nb::object r = fugacity_coefficients(args);
      double lp[2];
      if (!read_vector(own(PySequence_GetItem(r.ptr(), 0)), 2, lp))
        bind::raise_value("gibbs_mixing: ln phi of the pure liquid has the wrong length");
      pure[i] = lp[i];
    }
  }
  double *xs, *g;
  nb::object oxs = f64_array((npy_intp)n, &xs), og = f64_array((npy_intp)n, &g);
  linspace(0.0001, 0.9999, (npy_intp)n, xs);
  for (npy_intp k = 0; k < (npy_intp)n; ++k) {
    double x[2] = {xs[k], 1.0 - xs[k]};
    nb::object ox = vector_array(x, 2);
    double l[2];
    bool eos = is_eos(pp);
    nb::object r;
    if (eos) {
      PyObject *args[MAXARG] = {pp.ptr(), ox.ptr(), T, P, liquid.ptr()};
      r = own(PySequence_GetItem(fugacity_coefficients(args).ptr(), 0));
    } else {
      PyObject *args[MAXARG] = {pp.ptr(), ox.ptr(), T};
      r = lngamma_fn(args);
    }
    if (!read_vector(r, 2, l)) bind::raise_value("gibbs_mixing: ln gamma has the wrong length");
    double s = 0.0;
    for (int i = 0; i < 2; ++i) s += x[i] * (std::log(x[i]) + l[i] - (eos ? pure[i] : 0.0));
    g[k] = s;
  }
  return nb::make_tuple(oxs, og);
}

// ---------------------------------------------------------------------------------------
// Binary azeotropes: every pair's Txy scan, the sign changes of y1 - x1 inside it, and the
// root of y1 - x1 on the bubble line by Brent's method.

// The residual y1 - x1 of one candidate interval, a Python callable for brentq.
struct AzeoResidual {
  PyObject *sub, *P, *T0;
};

PyObject *azeo_residual(PyObject *self, PyObject *arg) {
  try {
    auto *c = (AzeoResidual *)PyCapsule_GetPointer(self, nullptr);
    if (!c) return nullptr;
    double x1 = to_double(arg);
    Sat s = saturation(bubble_t, c->sub, binary_feed(x1), c->P, c->T0);
    return PyFloat_FromDouble(first(s.w) - x1);
  } catch (...) {
    set_python_error();
    return nullptr;
  }
}

PyMethodDef azeo_residual_def = {"azeotrope_residual", (PyCFunction)azeo_residual, METH_O,
                                 "y1 - x1 on the bubble line of a binary"};

// azeotropes(pp, P, n=41)
nb::object azeotropes(PyObject *const *a) {
  nb::handle pp(a[0]);
  PyObject *P = a[1];
  PyObject *nobj = a[2];
  // Checked here, not left to the Txy scans: a scan that fails drops its pair without a word,
  // and a bad n or P would drop every pair.
  long long nn = count_arg(nobj, "n", 41);
  if (nn < 0) bind::raise_value("argument 'n' must not be negative, got " + std::to_string(nn));
  (void)float_P(P);
  nb::object n_obj = nobj ? nb::borrow(nobj) : own(PyLong_FromLongLong(nn));
  static PyObject *s_components = PyUnicode_InternFromString("components");
  nb::object components = getattr(pp, s_components);
  long long nc = bind::integer(getattr(pp, S.n), "pp.n");
  nb::object out = own(PyList_New(0));
  nb::object brentq, kw;
  for (long long i = 0; i < nc; ++i) {
    for (long long j = i + 1; j < nc; ++j) {
      nb::object ci = own(PySequence_GetItem(components.ptr(), (Py_ssize_t)i));
      nb::object cj = own(PySequence_GetItem(components.ptr(), (Py_ssize_t)j));
      nb::object pair = own(PyList_New(2));
      PyList_SET_ITEM(pair.ptr(), 0, Py_NewRef(ci.ptr()));
      PyList_SET_ITEM(pair.ptr(), 1, Py_NewRef(cj.ptr()));
      PyObject *sa[MAXARG] = {pp.ptr(), pair.ptr()};
      nb::object sub = subset(sa);
      nb::object scan;
      try {
        PyObject *ta[MAXARG] = {sub.ptr(), P, n_obj.ptr()};
        scan = txy(ta);
      } catch (...) {
        if (!caught_as_exception()) throw;
        continue;  // no Txy diagram of this pair: no azeotrope to report
      }
      nb::object oxs = nb::borrow(PyTuple_GET_ITEM(scan.ptr(), 0));
      nb::object oTs = nb::borrow(PyTuple_GET_ITEM(scan.ptr(), 1));
      nb::object oys = nb::borrow(PyTuple_GET_ITEM(scan.ptr(), 2));
      const double *xs = (const double *)PyArray_DATA((PyArrayObject *)oxs.ptr());
      const double *Ts = (const double *)PyArray_DATA((PyArrayObject *)oTs.ptr());
      const double *ys = (const double *)PyArray_DATA((PyArrayObject *)oys.ptr());
      // The first and the last interval are never examined: next to a pure component
      // y1 - x1 is small and its sign is decided by rounding.
      for (long long k = 1; k <= nn - 3; ++k) {
        double d0 = ys[k] - xs[k], d1 = ys[k + 1] - xs[k + 1];
        if (!(d0 * d1 < 0.0 && std::fabs(d0) < 0.5)) continue;
        if (!brentq.is_valid()) {
          brentq = import_from("scipy.optimize", "brentq");
          kw = own(PyDict_New());
          nb::object xtol = pyfloat(1e-10);
          if (PyDict_SetItemString(kw.ptr(), "xtol", xtol.ptr()) < 0) throw nb::python_error();
        }
        nb::object T0 = pyfloat(Ts[k]);
        AzeoResidual ctx{sub.ptr(), P, T0.ptr()};
        nb::object cap = own(PyCapsule_New(&ctx, nullptr, nullptr));
        nb::object f = own(PyCFunction_New(&azeo_residual_def, cap.ptr()));
        nb::object lo = pyfloat(xs[k]), hi = pyfloat(xs[k + 1]);
        nb::object args = nb::make_tuple(f, lo, hi);
        nb::object x1;
        try {
          x1 = own(PyObject_Call(brentq.ptr(), args.ptr(), kw.ptr()));
        } catch (...) {
          if (caught_as_value_error()) continue;  // no root in this interval
          throw;
        }
        double xv = to_double(x1);
        Sat s = saturation(bubble_t, sub, binary_feed(xv), P, T0);
        // a liquid that splits into two liquids does not boil as one: a metastable point is no
        // azeotrope (the pair's vapor-liquid-liquid point is that of heteroazeotropes)
        if (binary_liquid_splits(sub, xv, to_double(s.T), float_P(P))) {
          nb::object log = import_from("brenvik.diagnostics", "log");
          nb::object r2 = own(PyObject_CallMethod(
              log.ptr(), "warning", "sOOOO",
              "azeotropes: the liquid of %s and %s at x1 = %.6g, T = %.6g K splits into two liquids: "
              "not an azeotrope (heteroazeotropes gives the vapor-liquid-liquid point)",
              ci.ptr(), cj.ptr(), x1.ptr(), s.T.ptr()));
          continue;
        }
        nb::object row = nb::make_tuple(ci, cj, x1, s.T);
        if (PyList_Append(out.ptr(), row.ptr()) < 0) throw nb::python_error();
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// Residue curves of simple distillation, dx/dxi = x - y, by Heun's method with steps of
// constant length in composition space, integrated from x0 in both directions.

struct ResidueStep {
  bool more;      // x_next is valid
  bool failed;    // the bubble point at x failed (T is then meaningless)
  double T;       // bubble temperature at x (or the start value when it failed)
};

class ResidueCurve {
 public:
  ResidueCurve(nb::handle pp, nb::handle P, double h, npy_intp n)
      : pp_(pp), P_(P), h_(h), n_(n), y_(n), d1_(n), xp_(n), y1_(n) {}

  // One step from x (n entries) in direction sgn, the bubble point started from T0; writes
  // the next composition into xn.
  ResidueStep step(const double *x, double sgn, double T0, double *xn) {
    Sat s;
    double T;
    try {
      s = saturation(bubble_t, pp_, vector_array(x, n_), P_, pyfloat(T0));
      T = to_double(s.T);
    } catch (...) {
      if (caught_as_value_error()) return {false, true, T0};
      throw;
    }
    if (!std::isfinite(T) || !read_vector(s.w, n_, y_.data()) || !all_finite(y_.data()))
      return {false, true, T0};
    double n1 = 0.0;
    for (npy_intp i = 0; i < n_; ++i) {
      d1_[i] = sgn * (x[i] - y_[i]);
      n1 += d1_[i] * d1_[i];
    }
    n1 = std::sqrt(n1);
    if (n1 < 1e-7) return {false, false, T};  // a stationary point: a node of the map
    // predictor: h along the unit direction at x
    double sum = 0.0;
    for (npy_intp i = 0; i < n_; ++i) {
      xp_[i] = std::max(x[i] + h_ * d1_[i] / n1, 0.0);
      sum += xp_[i];
    }
    for (npy_intp i = 0; i < n_; ++i) xp_[i] /= sum;
    try {
      s = saturation(bubble_t, pp_, vector_array(xp_.data(), n_), P_, pyfloat(T));
      if (!read_vector(s.w, n_, y1_.data())) return {false, false, T};
    } catch (...) {
      if (caught_as_value_error()) return {false, false, T};
      throw;
    }
    double n2 = 0.0;
    for (npy_intp i = 0; i < n_; ++i) {
      double d2 = sgn * (xp_[i] - y1_[i]);
      y1_[i] = d2;  // y1_ now holds d2
      n2 += d2 * d2;
    }
    n2 = std::sqrt(n2);
    if (n2 < 1e-7) return {false, false, T};
    // corrector: h times the mean of the two unit directions
    double lo = 0.0;
    bool finite = true;
    for (npy_intp i = 0; i < n_; ++i) {
      xn[i] = x[i] + 0.5 * h_ * (d1_[i] / n1 + y1_[i] / n2);
      if (!std::isfinite(xn[i])) finite = false;
      if (i == 0 || xn[i] < lo) lo = xn[i];
    }
    if (!finite || lo < -1e-9) return {false, false, T};  // left the composition simplex
    sum = 0.0;
    for (npy_intp i = 0; i < n_; ++i) {
      xn[i] = std::max(xn[i], 0.0);
      sum += xn[i];
    }
    for (npy_intp i = 0; i < n_; ++i) xn[i] /= sum;
    return {true, false, T};
  }

 private:
  bool all_finite(const double *v) const { return brenvik::all_finite(n_, v); }
  nb::handle pp_, P_;
  double h_;
  npy_intp n_;
  std::vector<double> y_, d1_, xp_, y1_;
};

// residue_curve(pp, x0, P, h=0.01, nmax=600)
nb::object residue_curve(PyObject *const *a) {
  nb::handle pp(a[0]), P(a[2]);
  npy_intp n = pkg_n(pp);
  View<double> xin = composition(a[1], "x0", n);
  double h = a[3] ? bind::scalar(a[3], "h", true) : 0.01;
  long long nmax = count_arg(a[4], "nmax", 600);
  (void)float_P(P);  // a bad P would otherwise end both branches at x0 as a failed bubble point
  std::vector<double> x0(n);
  double s0 = 0.0;
  for (npy_intp i = 0; i < n; ++i) s0 += xin.data[i];
  for (npy_intp i = 0; i < n; ++i) x0[i] = xin.data[i] / s0;

  ResidueCurve rc(pp, P, h, n);
  // Branch rows (flattened compositions) and temperatures; NaN marks a failed bubble point.
  std::vector<double> bx[2], bT[2];
  std::vector<double> x(n), xn(n);
  const double sgns[2] = {-1.0, 1.0};
  for (int b = 0; b < 2; ++b) {
    x = x0;
    double T = 350.0;
    for (long long it = 0; it < nmax; ++it) {
      ResidueStep r = rc.step(x.data(), sgns[b], T, xn.data());
      bx[b].insert(bx[b].end(), x.begin(), x.end());
      bT[b].push_back(r.failed ? NAN : r.T);
      if (!r.more) break;
      double change = 0.0;
      for (npy_intp i = 0; i < n; ++i) change = std::max(change, std::fabs(xn[i] - x[i]));
      if (change < 1e-9) break;
      x.swap(xn);
      T = r.T;
    }
  }
  // light end (the -1 branch reversed, ending at x0), then the +1 branch after x0
  size_t m0 = bT[0].size(), m1 = bT[1].size();
  size_t m = m0 + (m1 > 0 ? m1 - 1 : 0);
  if (m == 0) {
    double *p;
    return nb::make_tuple(f64_array(0, &p), f64_array(0, &p));
  }
  double *X, *Tout;
  nb::object oX = bind::new_f64_2d((npy_intp)m, n, &X);
  nb::object oT = f64_array((npy_intp)m, &Tout);
  size_t r = 0;
  for (size_t k = m0; k-- > 0; ++r) {
    std::memcpy(X + r * n, bx[0].data() + k * n, sizeof(double) * n);
    Tout[r] = bT[0][k];
  }
  for (size_t k = 1; k < m1; ++k, ++r) {
    std::memcpy(X + r * n, bx[1].data() + k * n, sizeof(double) * n);
    Tout[r] = bT[1][k];
  }
  size_t failed = 0;
  for (size_t k = 0; k < m; ++k) failed += std::isnan(Tout[k]) ? 1 : 0;
  if (failed) {
    nb::object log = import_from("brenvik.diagnostics", "log");
    nb::object fmt = own(PyUnicode_FromString(
        "residue_curve: no bubble point at %d of %d points of the curve at P = %s Pa; their T is NaN"));
    nb::object nf = own(PyLong_FromSize_t(failed)), nm = own(PyLong_FromSize_t(m));
    nb::object r2 = own(PyObject_CallMethod(log.ptr(), "warning", "OOOO", fmt.ptr(), nf.ptr(), nm.ptr(), P.ptr()));
  }
  return nb::make_tuple(oX, oT);
}

// ---------------------------------------------------------------------------------------
// Phase envelope: bubble and dew temperatures at a list of pressures, each started from the
// point found at the pressure before, from the Wilson K-value estimate, or from 300 K.

// phase_envelope(pp, z, pressures)
nb::object phase_envelope(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  View<double> zin = composition(a[1], "z", n);
  std::vector<double> zv(zin.data, zin.data + n);
  double sz = 0.0;
  for (double v : zv) sz += v;
  int present = 0;
  for (double &v : zv) {
    v /= sz;
    present += v > 1e-6 ? 1 : 0;
  }
  bool mixture = present > 1;
  nb::object z = vector_array(zv.data(), n);
  nb::object it = own(PyObject_GetIter(a[2]));
  nb::object out = own(PyList_New(0));
  nb::object last[2];  // the last bubble and dew temperatures found (Python floats)
  nb::object kinds[2] = {own(PyLong_FromLong(0)), own(PyLong_FromLong(1))};
  nb::object fallback = pyfloat(300.0);
  const Impl fns[2] = {bubble_t, dew_t};
  // The starts of one pressure meet the same boundary (or, above the cricondenbar, the same
  // change of the single-phase label): their flashes are shared.
  FlashMemo memo;
  FlashMemo::Scope shared(&memo);
  const int code = method_code(pp);
  std::vector<double> lnphi(n);
  auto coinciding_kept = [&](double Tb, double Td, nb::handle P) {
    if (!eos_method(code)) return true;
    const double Pv = float_P(P);
    const CubicParams cp = read_eos(pp, n).params(code, n);
    return distinct_roots(cp, zv.data(), Tb, Pv, lnphi.data()) &&
           distinct_roots(cp, zv.data(), Td, Pv, lnphi.data());
  };
  while (PyObject *pi = PyIter_Next(it.ptr())) {
    nb::object P = nb::steal(pi);
    double T[2];
    bool found[2] = {false, false};
    for (int kind = 0; kind < 2; ++kind) {
      PyObject *wa[MAXARG] = {pp.ptr(), z.ptr(), P.ptr(), kinds[kind].ptr()};
      nb::object wil = wilson_t(wa);  // evaluated for every pressure and kind
      nb::handle starts[3] = {last[kind].is_valid() ? nb::handle(last[kind]) : nb::handle(Py_None), wil,
                              fallback};
      for (nb::handle T0 : starts) {
        if (T0.is_none()) continue;
        double t;
        try {
          PyObject *sa[MAXARG] = {pp.ptr(), z.ptr(), P.ptr(), T0.ptr()};
          nb::object r = fns[kind](sa);
          t = to_double(own(PySequence_GetItem(r.ptr(), 0)));
        } catch (...) {
          if (!caught_as_exception()) throw;
          continue;
        }
        if (std::isfinite(t)) {
          T[kind] = t;
          found[kind] = true;
          break;
        }
      }
      if (found[kind]) last[kind] = pyfloat(T[kind]);
    }
    if (found[0] && found[1]) {
      // a dew point below the bubble point, or (for a mixture) the two on top of each other
      // where that is no boundary: under an equation of state the trivial solution, on a
      // single root of the cubic. An azeotropic feed boils at one temperature between
      // distinct roots, and an activity method's bubble and dew points are both boundaries.
      if (T[1] < T[0] - 1e-6 || (mixture && T[1] - T[0] < 0.001 && !coinciding_kept(T[0], T[1], P)))
        found[0] = found[1] = false;
    }
    nb::object Pf = own(PyNumber_Float(P.ptr()));
    nb::object row = nb::make_tuple(Pf, found[0] ? pyfloat(T[0]) : nb::none(),
                                    found[1] ? pyfloat(T[1]) : nb::none());
    if (PyList_Append(out.ptr(), row.ptr()) < 0) throw nb::python_error();
  }
  if (PyErr_Occurred()) throw nb::python_error();
  return out;
}

// ---------------------------------------------------------------------------------------
// Registration.

FN_SPEC(sp_txy, "txy", 2, "pp", "P", "n")
FN_SPEC(sp_pxy, "pxy", 2, "pp", "T", "n")
FN_SPEC(sp_subset, "subset", 2, "pp", "comps")
FN_SPEC(sp_gibbs_mixing, "gibbs_mixing", 3, "pp", "T", "P", "n")
FN_SPEC(sp_azeotropes, "azeotropes", 2, "pp", "P", "n")
FN_SPEC(sp_residue_curve, "residue_curve", 3, "pp", "x0", "P", "h", "nmax")
FN_SPEC(sp_phase_envelope, "phase_envelope", 3, "pp", "z", "pressures")

#define FN(impl, spec) FN_ENTRY(impl, spec)

PyMethodDef defs[] = {
    {"txy", FN(txy, sp_txy),
     "txy(pp, P, n=21)\n--\n\nTxy diagram at pressure P: arrays x1, T_bubble, y1"},
    {"pxy", FN(pxy, sp_pxy),
     "pxy(pp, T, n=21)\n--\n\nPxy diagram of a binary at temperature T: arrays x1, P_bubble, y1"},
    {"subset", FN(subset, sp_subset),
     "subset(pp, comps)\n--\n\nProperty package of some of the components (same method and parameters)"},
    {"gibbs_mixing", FN(gibbs_mixing, sp_gibbs_mixing),
     "gibbs_mixing(pp, T, P, n=51)\n--\n\n"
     "Gibbs energy of mixing of a liquid binary, Delta G_mix / RT against x1 (non-convex: liquid-liquid split)"},
    {"azeotropes", FN(azeotropes, sp_azeotropes),
     "azeotropes(pp, P, n=41)\n--\n\n"
     "Binary azeotropes at pressure P: list of (component 1, component 2, x1, T [K]) from the sign changes of "
     "y1 - x1"},
    {"residue_curve", FN(residue_curve, sp_residue_curve),
     "residue_curve(pp, x0, P, h=0.01, nmax=600)\n--\n\n"
     "\n"
     "    Residue curve through x0 at pressure P (simple distillation, dx/dxi = x - y), integrated in both directions with\n"
     "    steps of constant length h (Heun). Returns the compositions (rows) and the bubble temperatures, from the light end\n"
     "    to the heavy end.\n"
     "    "},
    {"phase_envelope", FN(phase_envelope, sp_phase_envelope),
     "phase_envelope(pp, z, pressures)\n--\n\n"
     "Bubble and dew temperatures [(P, Tb, Td)] of a mixture at the given pressures; None where there is none (a\n"
     "    mixture with supercritical gases has no bubble point at low pressure; above the cricondenbar none). Each point\n"
     "    starts from the one before or from the Wilson K-values"},
};

#undef FN

}  // namespace

void register_analysis(nb::module_ &m) {
  for (PyMethodDef &d : defs) add_function(m, d);
}

}  // namespace brenvik::thermo
