// Phase equilibrium of brenvik.thermodynamic: the TP flash with its electrolyte hooks and
// Gibbs-minimisation fallback, and the flash at a given pressure and one more quantity (T, H, S
// or vapor fraction). Bubble and dew points are in saturation.cpp.
//
// The TP flash calls the core directly with the GIL released: the gamma-phi flash of the
// activity-coefficient methods (gammaphi.hpp) or the phi-phi flash of the cubic equations of
// state (eos_flash.hpp). Where the successive substitution of the latter finds no split, the
// Gibbs energy of the split is minimised over the vapor mole numbers with SciPy's L-BFGS-B and
// the analytic gradient of Michelsen and Mollerup (Thermodynamic Models: Fundamentals and
// Computational Aspects, 2nd ed., 2007, ch. 10), whose objective is the core's GibbsSplit.
// The split and the enthalpy and entropy of its phases are the core's flash state (phase.hpp),
// which the batch calls too.
#include <Python.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/common.hpp"
#include "core/cubic.hpp"
#include "core/eos_flash.hpp"
#include "core/eos_flash_dhdt.hpp"
#include "core/gammaphi.hpp"
#include "core/gibbs_split.hpp"
#include "core/phase.hpp"
#include "thermodynamic/equilibrium.hpp"
#include "thermodynamic/pkgread.hpp"
#include "thermodynamic/properties.hpp"
#include "thermodynamic/pyfunc.hpp"

namespace brenvik::thermo {

namespace {

using bind::raise_value;

// Interned attribute and key names, created once when the functions are registered.
struct Names {
  PyObject *elec, *water, *warned, *off, *components, *method, *flash_tp, *flash, *beta, *x,
      *y, *H, *S, *iterations, *T, *P, *fun, *nit, *success, *message;
};
Names N{};

void init_names() {
  auto in = [](const char *s) {
    PyObject *o = PyUnicode_InternFromString(s);
    if (!o) throw nb::python_error();
    return o;
  };
  N.elec = in("elec");
  N.water = in("water");
  N.warned = in("warned");
  N.off = in("off");
  N.components = in("components");
  N.method = in("method");
  N.flash_tp = in("flash_tp");
  N.flash = in("flash");
  N.beta = in("beta");
  N.x = in("x");
  N.y = in("y");
  N.H = in("H");
  N.S = in("S");
  N.iterations = in("iterations");
  N.T = in("T");
  N.P = in("P");
  N.fun = in("fun");
  N.nit = in("nit");
  N.success = in("success");
  N.message = in("message");
}

// getattr(o, name, None) without raising and clearing an AttributeError (an invalid object
// for an absent attribute).
nb::object opt_attr(nb::handle o, PyObject *name) {
  PyObject *r = nullptr;
#if PY_VERSION_HEX >= 0x030D0000
  int k = PyObject_GetOptionalAttr(o.ptr(), name, &r);
#else
  int k = _PyObject_LookupAttr(o.ptr(), name, &r);
#endif
  if (k < 0) throw nb::python_error();
  return k ? nb::steal(r) : nb::object();
}

bool truthy(nb::handle o) {
  int t = PyObject_IsTrue(o.ptr());
  if (t < 0) throw nb::python_error();
  return t == 1;
}

// Absent or None.
bool absent(const nb::object &o) { return !o.is_valid() || o.is_none(); }

double to_double(nb::handle o) {
  double v = PyFloat_AsDouble(o.ptr());
  if (v == -1.0 && PyErr_Occurred()) throw nb::python_error();
  return v;
}

nb::object item(nb::handle mapping, PyObject *key) {
  PyObject *r = PyObject_GetItem(mapping.ptr(), key);
  if (!r) throw nb::python_error();
  return nb::steal(r);
}

std::string num(double v) { return format_g(v, 10); }

// log.warning(format, *args) of brenvik.diagnostics, imported at call time.
template <class... A>
void warn(const char *fmt, A &&...args) {
  nb::object log = import_from("brenvik.diagnostics", "log");
  log.attr("warning")(fmt, std::forward<A>(args)...);
}

// ---------------------------------------------------------------------------------------
// Electrolyte hooks. The solver object (pp.elec) lies outside this package; it is used through
// its attributes water and warned and its methods flash_tp and flash.

nb::object elec_state() { return module_attr("_ELEC"); }

// _electrolyte(pp, z)
nb::object electrolyte_of(nb::handle pp, nb::handle z) {
  nb::object el = opt_attr(pp, N.elec);
  if (absent(el)) return nb::none();
  nb::object off = opt_attr(elec_state(), N.off);
  if (off.is_valid() && truthy(off)) return nb::none();
  nb::object water = opt_attr(el, N.water);
  if (absent(water)) return el;
  nb::object comps = getattr(pp, N.components);
  int has = PySequence_Contains(comps.ptr(), water.ptr());
  if (has < 0) throw nb::python_error();
  if (!has) return el;
  View<double> zv = bind::f64(z, "z", {-1}, false);
  Py_ssize_t i = PyNumber_AsSsize_t(comps.attr("index")(water).ptr(), PyExc_IndexError);
  if (i == -1 && PyErr_Occurred()) throw nb::python_error();
  if (i < 0) i += zv.dims[0];
  if (i < 0 || i >= zv.dims[0])
    throw nb::index_error(("index " + std::to_string((long long)i) +
                           " is out of bounds for axis 0 with size " +
                           std::to_string((long long)zv.dims[0]))
                              .c_str());
  double s = 0.0;
  for (npy_intp k = 0; k < zv.dims[0]; ++k) s += zv.data[k];
  double lim = to_double(module_attr("ELEC_MIN_WATER")) * std::max(s, 1e-300);
  if (zv.data[i] < lim) return nb::none();
  return el;
}

// Runs a callable without arguments (a C++ lambda giving an nb::object), leaving its failure,
// Python or C++, as the Python error indicator; returns the new reference or nullptr.
template <class F>
PyObject *call_catching(F &&f) {
  try {
    return f().release().ptr();
  } catch (...) {
    set_python_error();
    return nullptr;
  }
}

// _elec_call(pp, fn, plain): fn() under np.errstate(over, invalid, divide = 'ignore'); where
// it fails with one of the numerical exception types, the flash of the property method
// (plain()) with the electrolyte liquid switched off on this thread, reported once per solver.
template <class Fn, class Plain>
nb::object elec_call(nb::handle pp, Fn &&fn, Plain &&plain) {
  nb::object np = module_attr("np");
  nb::dict kw;
  kw["over"] = "ignore";
  kw["invalid"] = "ignore";
  kw["divide"] = "ignore";
  nb::object es = nb::steal(PyObject_Call(np.attr("errstate").ptr(), nb::tuple().ptr(), kw.ptr()));
  if (!es.is_valid()) throw nb::python_error();
  es.attr("__enter__")();
  PyObject *r = call_catching(fn);
  if (r) {
    nb::object res = nb::steal(r);
    es.attr("__exit__")(nb::none(), nb::none(), nb::none());
    return res;
  }
  PyObject *t, *v, *tb;
  PyErr_Fetch(&t, &v, &tb);
  PyErr_NormalizeException(&t, &v, &tb);
  if (tb && v) PyException_SetTraceback(v, tb);
  nb::object et = nb::steal(t), ev = nb::steal(v), etb = nb::steal(tb);
  nb::object ex = nb::steal(PyObject_CallMethod(es.ptr(), "__exit__", "OOO", et.ptr(),
                                                ev.is_valid() ? ev.ptr() : Py_None,
                                                etb.is_valid() ? etb.ptr() : Py_None));
  if (!ex.is_valid()) throw nb::python_error();
  nb::object linalg_error = np.attr("linalg").attr("LinAlgError");
  PyObject *kinds = PyTuple_Pack(5, linalg_error.ptr(), PyExc_ValueError, PyExc_FloatingPointError,
                                 PyExc_ZeroDivisionError, PyExc_OverflowError);
  if (!kinds) throw nb::python_error();
  int match = PyErr_GivenExceptionMatches(et.ptr(), kinds);
  Py_DECREF(kinds);
  if (!match) {
    PyErr_Restore(et.release().ptr(), ev.release().ptr(), etb.release().ptr());
    throw nb::python_error();
  }
  nb::object el = getattr(pp, N.elec);
  nb::object w = opt_attr(el, N.warned);
  if (!(w.is_valid() && truthy(w))) {
    if (PyObject_SetAttr(getattr(pp, N.elec).ptr(), N.warned, Py_True) < 0) throw nb::python_error();
    warn("Electrolyte flash failed (%s): the flash of %s is used where it fails (no ions there)",
         ev.is_valid() ? nb::handle(ev) : nb::handle(Py_None), getattr(pp, N.method));
  }
  nb::object st = elec_state();
  if (PyObject_SetAttr(st.ptr(), N.off, Py_True) < 0) throw nb::python_error();
  PyObject *p = call_catching(plain);
  if (!p) {
    // the fallback's own failure propagates; off is set back first
    PyObject *t2, *v2, *tb2;
    PyErr_Fetch(&t2, &v2, &tb2);
    int rc = PyObject_SetAttr(st.ptr(), N.off, Py_False);
    if (rc < 0) {
      Py_XDECREF(t2);
      Py_XDECREF(v2);
      Py_XDECREF(tb2);
      throw nb::python_error();
    }
    PyErr_Restore(t2, v2, tb2);
    throw nb::python_error();
  }
  nb::object res = nb::steal(p);
  if (PyObject_SetAttr(st.ptr(), N.off, Py_False) < 0) throw nb::python_error();
  return res;
}

// ---------------------------------------------------------------------------------------
// The TP flash.

// The feed normalised to unit sum, as a new float array.
struct Feed {
  nb::object arr;
  double *z = nullptr;
  npy_intp n = 0;
};

Feed make_feed(nb::handle zobj, npy_intp n) {
  View<double> v = composition(zobj, "z", n);
  double s = 0.0;
  for (npy_intp i = 0; i < n; ++i) s += v.data[i];
  if (!std::isfinite(s)) raise_value("argument 'z' must have a finite sum");
  Feed f;
  f.n = n;
  f.arr = f64_array(n, &f.z);
  for (npy_intp i = 0; i < n; ++i) f.z[i] = v.data[i] / s;
  return f;
}

// _electrolyte for flash_tp and flash: where the package has a solver, the feed is checked
// first as any other (n finite, non-negative amounts with a positive, finite sum), so that a bad
// feed is a ValueError and never reaches the solver.
nb::object electrolyte_checked(nb::handle pp, nb::handle z) {
  if (absent(opt_attr(pp, N.elec))) return nb::none();
  make_feed(z, pkg_n(pp));
  return electrolyte_of(pp, z);
}

const double *array_data(const nb::object &a) {
  return (const double *)PyArray_DATA((PyArrayObject *)a.ptr());
}

// The phases of a TP flash.
struct Split {
  double beta = 0.0;
  nb::object x, y;
  int it = 0;
};

double flash_tol(nb::handle o) { return o ? bind::scalar(o, "tol", true) : 1e-10; }

int flash_maxit(nb::handle o, bool eos) {
  return iteration_limit(o.ptr(), "maxit", 500, eos ? 1000000 : 100000000);
}

[[noreturn]] void nonfinite_split(const char *what, double T, double P) {
  raise_value(std::string(what) + ": non-finite result at T = " + num(T) + " K, P = " + num(P) +
              " Pa");
}

Split gibbs_flash(nb::handle pp, npy_intp n, int code, const double *z, double T, double P);

// The split as flash_tp reports it from the core's flash_split (written into s.x, s.y): the
// Gibbs minimisation where the EOS substitution found none, the error of a non-finite split,
// the warning of a gamma-phi flash that did not converge.
Split take_split(nb::handle pp, const PhaseReads &pr, const Feed &f, double T, double P,
                 const FlashSplit &fs, Split s) {
  if (fs.status == FS_NO_SPLIT) return gibbs_flash(pp, pr.n, pr.code, f.z, T, P);
  if (fs.status == FS_NONFINITE_SPLIT) nonfinite_split("flash_tp", T, P);
  s.beta = fs.beta;
  s.it = fs.iterations;
  if (!pr.eos && s.it < 0)
    warn("flash_tp: the flash of %s did not converge in %d iterations at T = %s K, P = %s Pa "
         "(the last iterate is returned)",
         getattr(pp, N.method), -s.it, T, P);
  return s;
}

// beta, x, y and the iteration count of the TP flash of a normalised feed.
Split split_tp(nb::handle pp, const PhaseReads &pr, const Feed &f, double T, double P,
               nb::handle tol_o, nb::handle maxit_o) {
  const npy_intp n = pr.n;
  double tol = flash_tol(tol_o);
  int maxit = flash_maxit(maxit_o, pr.eos);
  Split s;
  double *x, *y;
  s.x = f64_array(n, &x);
  s.y = f64_array(n, &y);
  FlashSplit fs;
  {
    nb::gil_scoped_release nogil;
    fs = flash_split(pr.model(), f.z, T, P, tol, maxit, x, y);
  }
  return take_split(pp, pr, f, T, P, fs, std::move(s));
}

nb::object result_dict(const Split &s, double H, double S, double T, double P) {
  nb::object d = nb::steal(PyDict_New());
  if (!d.is_valid()) throw nb::python_error();
  auto put = [&](PyObject *k, nb::handle v) {
    if (PyDict_SetItem(d.ptr(), k, v.ptr()) < 0) throw nb::python_error();
  };
  put(N.beta, pyfloat(s.beta));
  put(N.x, s.x);
  put(N.y, s.y);
  put(N.H, pyfloat(H));
  put(N.S, pyfloat(S));
  put(N.iterations, nb::steal(PyLong_FromLong(s.it)));
  put(N.T, pyfloat(T));
  put(N.P, pyfloat(P));
  return d;
}

// flash_tp after the electrolyte test: feed, then the core's flash state (split, enthalpy and
// entropy), which the batch calls too; the Gibbs minimisation where the EOS substitution finds
// no split.
nb::object flash_tp_plain(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  Feed f = make_feed(a[1], n);
  int code = method_code(pp);
  double T = float_T(a[2]), P = float_P(a[3]);
  PhaseReads pr;
  read_phases(pp, n, code, pr);
  double tol = flash_tol(a[4]);
  int maxit = flash_maxit(a[5], pr.eos);
  Split s0;
  double *x, *y;
  s0.x = f64_array(n, &x);
  s0.y = f64_array(n, &y);
  FlashState st;
  {
    std::vector<double> w(2 * n);
    nb::gil_scoped_release nogil;
    st = flash_state(pr.model(), f.z, T, P, tol, maxit, x, y, w.data(), true);
  }
  // an activity model's liquid (or single liquid) that would split: the answer stays the
  // two-phase one, with a warning
  if (st.split.second_liquid)
    warn("flash_tp: the liquid of %s splits into two liquids at T = %s K, P = %s Pa; flash_vlle "
         "gives the split",
         getattr(pp, N.method), T, P);
  Split s = take_split(pp, pr, f, T, P, st.split, std::move(s0));
  double H = 0.0, S = 0.0;
  if (st.split.status == FS_NO_SPLIT) {
    split_enthalpy_entropy(pr, T, P, s.beta, array_data(s.x), array_data(s.y), &H, &S);
  } else {
    raise_split_fault(st.hs, T);
    H = st.hs.H;
    S = st.hs.S;
  }
  return result_dict(s, H, S, T, P);
}

// ---------------------------------------------------------------------------------------
// Gibbs-energy minimisation of the split (equation-of-state methods).

// The phases of the split at v, or the error of a state out of the range of the equation.
void split_phases(GibbsSplit &gs, const double *v, double P) {
  if (!gs.phases(v))
    raise_value("_gibbs_flash_eos: the state T = " + num(gs.T()) + " K, P = " + num(P) +
                " Pa is out of the range of the equation of state (non-finite result)");
}

Split gibbs_flash(nb::handle pp, npy_intp n, int code, const double *z, double T, double P) {
  nb::object minimize = import_from("scipy.optimize", "minimize");
  EosArrays e = read_eos(pp, n);
  CubicParams prm = e.params(code, n);
  std::vector<double> w(n), Kst(n), lpz(n);
  int ph = 0;
  StabilityResult st{};
  {
    nb::gil_scoped_release nogil;
    st = stability_eos(prm, z, T, P, w.data(), Kst.data());
    ph = eos_stable_phase(prm, z, T, P, lpz.data());
  }
  double g0 = gibbs_feed((int)n, z, lpz.data());
  if (!std::isfinite(g0)) nonfinite_split("_gibbs_flash_eos", T, P);
  GibbsStarts starts((int)n, z, w.data(), Kst.data(), st.unstable);
  GibbsSplit gs(prm, T, z, P);
  GibbsSplit *gp = &gs;
  // (G, gradient) for the minimiser
  nb::object g = nb::cpp_function([gp, n, P](nb::handle vobj) {
    View<double> v = bind::f64(vobj, "v", {n}, false);
    split_phases(*gp, v.data, P);
    double *grad;
    nb::object go = f64_array(n, &grad);
    double G = gp->value(v.data, grad);
    return nb::make_tuple(G, go);
  });
  nb::list bounds;
  for (npy_intp i = 0; i < n; ++i)
    bounds.append(z[i] > 0.0 ? nb::make_tuple(1e-14 * z[i], 0.999999999999 * z[i])
                             : nb::make_tuple(0.0, 0.0));
  nb::dict options;
  options["ftol"] = 1e-15;
  options["gtol"] = 1e-11;
  options["maxiter"] = 2000;
  nb::object best;
  double best_fun = 0.0;
  for (double beta0 : {0.5, 0.1, 0.9, 0.01, 0.99}) {
    double *v0;
    nb::object start = f64_array(n, &v0);
    starts.start(beta0, v0);
    nb::object r = minimize(g, start, nb::arg("jac") = true, nb::arg("method") = "L-BFGS-B",
                            nb::arg("bounds") = bounds, nb::arg("options") = options);
    double f = to_double(getattr(r, N.fun));
    if (!best.is_valid() || f < best_fun) {
      best = r;
      best_fun = f;
    }
  }
  View<double> v = bind::f64(getattr(best, N.x), "v", {n}, false);
  double beta = 0.0;
  for (npy_intp i = 0; i < n; ++i) beta += v.data[i];
  split_phases(gs, v.data, P);
  long nit = PyLong_AsLong(getattr(best, N.nit).ptr());
  if (nit == -1 && PyErr_Occurred()) throw nb::python_error();
  const double dmax = gs.phase_difference();
  Split s;
  double *x, *y;
  s.x = f64_array(n, &x);
  s.y = f64_array(n, &y);
  s.it = (int)nit;
  if (best_fun < g0 - 1e-10 && beta > 1e-10 && beta < 0.9999999999 && dmax > 1e-4) {
    // Where the cubic has one root at both compositions, G is symmetric in the labels and the
    // minimiser may end at the mirror image of the split (the denser phase as "vapor"): the
    // phases are named by their volumes.
    bool mirrored = gs.Z_vapor() < gs.Z_liquid();
    std::copy(gs.x(), gs.x() + n, mirrored ? y : x);
    std::copy(gs.y(), gs.y() + n, mirrored ? x : y);
    double sl = 0.0;
    for (npy_intp i = 0; i < n; ++i) sl += gs.l()[i];
    s.beta = mirrored ? sl : beta;
  } else {
    std::copy(z, z + n, x);
    std::copy(z, z + n, y);
    s.beta = (double)ph;
  }
  // L-BFGS-B often reports an abnormal end of its line search once it sits on the minimum to
  // rounding (ftol 1e-15), where its converged points still differ in ln f by a few 1e-6: a
  // failure is reported only where the best point is not stationary, a gradient (difference of
  // ln f of the phases) above 1e-5 in a component off its bounds.
  if (!truthy(getattr(best, N.success))) {
    const double gmax = gs.free_gradient(v.data);
    if (gmax > 1e-5)
      warn("_gibbs_flash_eos: the minimisation did not converge at T = %s K, P = %s Pa (%s); its "
           "best point is used",
           T, P, getattr(best, N.message));
  }
  return s;
}

// ---------------------------------------------------------------------------------------
// The flash at given P and T, H, S or vapor fraction.

constexpr double T_FLOOR = 10.0;      // K: the bracket of _solve_T never goes below
constexpr double T_CEILING = 10000.0;  // K: nor above

// One message for every search that ends without a temperature (callers match on it).
[[noreturn]] void no_temperature() { raise_value("No temperature found for the specification"); }

// The bracket of _solve_T for fun(T) - target, a function increasing in T: a window of growing
// steps walks from T0 towards the sign change (one new evaluation per pass), inside
// [10 K, 10 000 K]. Writes lo, hi with f(lo) f(hi) <= 0 and the values there.
template <class F>
void bracket_T(F &&f, double T0, double step, double &lo, double &hi, double &flo, double &fhi) {
  lo = std::max(T0 - step, T_FLOOR);
  hi = T0 + step;
  flo = f(lo);
  fhi = f(hi);
  for (int pass = 0; pass < 60; ++pass) {
    if (flo * fhi <= 0.0) return;
    if (flo > 0.0) {
      if (lo <= T_FLOOR) break;  // the root would lie below 10 K
      hi = lo;
      fhi = flo;
      lo = std::max(lo - step, T_FLOOR);
      flo = f(lo);
    } else {
      if (hi >= T_CEILING) break;  // nor above 10 000 K
      lo = hi;
      flo = fhi;
      hi = std::min(hi + step, T_CEILING);
      fhi = f(hi);
    }
    step *= 1.6;
  }
  no_temperature();
}

// The value minus the target, not a number raising the error of _solve_T.
double checked(double v, double T) {
  if (std::isnan(v)) raise_value("_solve_T: the function is not a number at T = " + num(T) + " K");
  return v;
}

// T with fun(T) = target for a function increasing in T: the bracket of bracket_T, then Brent's
// method (SciPy brentq, imported at call time) on it.
template <class F>
double solve_T(F &&fun, double target, double T0, double step, double tol) {
  auto f = [&](double T) { return checked(fun(T) - target, T); };
  double lo, hi, flo, fhi;
  bracket_T(f, T0, step, lo, hi, flo, fhi);
  nb::object brentq = import_from("scipy.optimize", "brentq");
  nb::object g = nb::cpp_function([&f](double T) { return f(T); });
  return to_double(brentq(g, lo, hi, nb::arg("xtol") = tol));
}

// The same root by a safeguarded Newton iteration: fd(T, &d) returns the value minus the
// target and its slope d. Newton's steps start at T0 itself (each step at most halving or
// doubling T, inside [10 K, 10 000 K]) until two values of opposite sign bracket the root;
// where they do not within a few steps (a slope that is not positive, a value that cannot be
// computed), the bracket walk of bracket_T from T0 gives the bracket instead. Inside the
// bracket, a Newton step that leaves it, or that would not halve the step before last (a kink
// at a bubble or dew point, a jump where a feed boils at one temperature), is replaced by
// bisection (Press et al., Numerical Recipes, 3rd ed., 2007, sec. 9.4). Ends when a step is
// below tol: the sign change then lies within tol of the answer, as with Brent's method; or
// after two Newton steps in a row (the second below 1e3 tol) whose sizes show quadratic
// convergence, |dx_k| (|dx_k| / |dx_k-1|^2) |dx_k| below tol / 1000, so that the next step
// would be smaller still (one flash fewer, the answer as close).
template <class FD>
double newton_T(FD &&fd, double T0, double step, double tol) {
  double d = 0.0;
  auto f = [&](double T) { return checked(fd(T, &d), T); };
  double lo = 0.0, hi = 0.0, flo = 0.0, fhi = 0.0;
  bool have_lo = false, have_hi = false;
  // the walk evaluates nothing outside [10 K, 10 000 K], so neither does this
  double T = std::clamp(T0, T_FLOOR, T_CEILING), start = std::nan(""), last = 0.0;
  if (!std::isfinite(T0)) T = std::nan("");
  for (int k = 0; k < 12 && !std::isnan(T); ++k) {
    double v;
    try {
      v = f(T);
    } catch (const nb::python_error &) {
      break;  // a state the walk may avoid: it decides
    } catch (const std::exception &) {
      break;
    }
    if (v == 0.0) return T;
    if (v > 0.0) {
      if (!have_hi || T < hi) hi = T, fhi = v, have_hi = true;
    } else if (!have_lo || T > lo) {
      lo = T, flo = v, have_lo = true;
    }
    const double Tn = T - v / d;
    if (have_lo && have_hi) {
      start = std::isfinite(Tn) && d > 0.0 && Tn > lo && Tn < hi ? Tn : lo + (hi - lo) * flo / (flo - fhi);
      break;
    }
    if (!(std::isfinite(Tn) && d > 0.0)) break;
    // converged from one side: the test of quadratic convergence of the bracketed steps below
    const double step_k = std::fabs(Tn - T);
    if (last > 0.0 && step_k <= 1e3 * tol && step_k * step_k * step_k <= 1e-3 * tol * last * last &&
        Tn >= T_FLOOR && Tn <= T_CEILING)
      return Tn;
    last = step_k;
    const double a = std::max(0.5 * T, T_FLOOR), b = std::min(2.0 * T, T_CEILING);
    if (!(a < b)) break;
    const double next = std::clamp(Tn, a, b);
    if (next == T) break;  // pinned at an end of the window
    T = next;
  }
  if (std::isnan(start)) {
    bracket_T([&](double t) { return checked(fd(t, nullptr), t); }, T0, step, lo, hi, flo, fhi);
    if (flo == 0.0) return lo;
    if (fhi == 0.0) return hi;
    start = lo + (hi - lo) * flo / (flo - fhi);  // the chord through the bracket
  }
  const double sgn = fhi > 0.0 ? 1.0 : -1.0;  // the side of hi
  T = start;
  double dxold = hi - lo, dx = dxold;
  double last_newton = 0.0;  // the size of the step before, where it was Newton's, else 0
  for (int it = 0; it < 200; ++it) {
    const double v = f(T);
    if (v == 0.0) return T;
    (v * sgn > 0.0 ? hi : lo) = T;
    double Tn = T - v / d;
    const bool newton = std::isfinite(Tn) && d * sgn > 0.0 && Tn > lo && Tn < hi &&
                        std::fabs(2.0 * v) <= std::fabs(dxold * d);
    if (!newton) Tn = 0.5 * (lo + hi);
    dxold = dx;
    dx = Tn - T;
    T = Tn;
    const double a = std::fabs(dx);
    if (a <= tol) return T;
    if (newton && last_newton > 0.0 && a <= 1e3 * tol && a * a * a <= 1e-3 * tol * last_newton * last_newton)
      return T;
    last_newton = newton ? a : 0.0;
  }
  return T;
}

// What the searches of flash need: the package, its feed normalised as flash_tp(pp, z, ...)
// normalises the feed flash passes it (so each value below is the one flash_tp gives), and P.
struct Search {
  nb::handle pp;
  npy_intp n;
  Feed z;   // the feed flash hands to flash_tp
  Feed zz;  // the feed flash_tp makes of it
  nb::handle Pobj;
  double P;
  mutable PhaseReads pr;  // read once for the whole search

  Split split(double T) const { return split_tp(pp, pr, zz, T, P, nb::handle(), nb::handle()); }
  // flash_tp(pp, z, T, P)['H'] (which 0) or ['S'] (which 1).
  double value(double T, int which) const {
    Split s = split(T);
    double v = 0.0;
    split_enthalpy_entropy(pr, T, P, s.beta, array_data(s.x), array_data(s.y),
                           which == 0 ? &v : nullptr, which == 1 ? &v : nullptr);
    return v;
  }
  // The same for the Newton search of an equation of state, with its derivative in T at fixed
  // P where slope is not null. The TP flash of a temperature more than 0.05 K from the last one
  // starts from the K-values of the last two-phase split of the search (flash_tp_eos_from),
  // which converges in a few steps where the cold starts take the Wilson K-values and a
  // stability test. Closer to the last one (the final Newton steps) the flash is flash_tp's own:
  // each flash meets its tolerance in its own way (the split of a cold start to tol 1e-10 may
  // differ from a warm one by 1e-11 in beta), and the answer is to meet the target with the
  // values that flash_tp reports at it.
  mutable std::vector<double> K, wx, wy;  // K-values of the last split; its phases
  mutable double lastT = std::nan("");
  double value_eos(double T, int which, double *slope) const {
    const npy_intp n_ = pr.n;
    if (K.empty()) {
      K.assign(n_, 0.0);  // none yet: the cold starts
      wx.resize(n_);
      wy.resize(n_);
    }
    const PhaseModel m = pr.model();
    const double tol = flash_tol(nb::handle());
    const int maxit = flash_maxit(nb::handle(), true);
    const bool near = std::fabs(T - lastT) <= 0.05;
    lastT = T;
    FlashResult r;
    {
      nb::gil_scoped_release nogil;
      if (near) {
        r = flash_tp_eos(m.cubic, zz.z, T, P, tol, maxit, wx.data(), wy.data());
        if (r.iterations >= 0 && r.beta > 0.0 && r.beta < 1.0)
          for (npy_intp i = 0; i < n_; ++i)
            if (wx[i] > 0.0) K[i] = wy[i] / wx[i];
      } else {
        r = flash_tp_eos_from(m.cubic, zz.z, T, P, tol, maxit, K.data(), wx.data(), wy.data());
      }
    }
    double beta = r.beta;
    if (r.iterations < 0) {  // no split from the substitution: the Gibbs minimisation, as flash_tp
      Split g = gibbs_flash(pp, n_, pr.code, zz.z, T, P);
      beta = g.beta;
      std::copy(array_data(g.x), array_data(g.x) + n_, wx.data());
      std::copy(array_data(g.y), array_data(g.y) + n_, wy.data());
    } else {
      if (!(std::isfinite(beta) && all_finite(n_, wx.data()) && all_finite(n_, wy.data())))
        nonfinite_split("flash_tp", T, P);
      if (beta == 0.0 || beta == 1.0) {
        std::copy(zz.z, zz.z + n_, wx.data());
        std::copy(zz.z, zz.z + n_, wy.data());
      }
    }
    double v = 0.0;
    split_enthalpy_entropy(pr, T, P, beta, wx.data(), wy.data(), which == 0 ? &v : nullptr,
                           which == 1 ? &v : nullptr);
    if (slope) {
      double d = eos_flash_dhdt(m, T, P, beta, wx.data(), wy.data());
      *slope = which == 0 ? d : d / T;
    }
    return v;
  }
  nb::object flash_tp_at(double T) const {
    nb::object To = pyfloat(T);
    PyObject *b[6] = {pp.ptr(), z.arr.ptr(), To.ptr(), Pobj.ptr(), nullptr, nullptr};
    return flash_tp(b);
  }
  // A feed that boils at one temperature (a pure component, an azeotrope) split by the lever
  // rule at T between its liquid and its vapor: the amount of vapor that gives the
  // target (which 0: H, 1: S, 2: beta itself).
  nb::object lever(double T, int which, double target, int iterations) const {
    double Hl, Sl, Hv, Sv;
    split_enthalpy_entropy(pr, T, P, 0.0, zz.z, zz.z, &Hl, &Sl);
    split_enthalpy_entropy(pr, T, P, 1.0, zz.z, zz.z, &Hv, &Sv);
    double b = which == 0 ? (target - Hl) / (Hv - Hl)
             : which == 1 ? (target - Sl) / (Sv - Sl)
                          : target;
    if (!std::isfinite(b)) no_temperature();
    b = std::min(std::max(b, 0.0), 1.0);
    Split s;
    double *x, *y;
    s.x = f64_array(n, &x);
    s.y = f64_array(n, &y);
    std::copy(zz.z, zz.z + n, x);
    std::copy(zz.z, zz.z + n, y);
    s.beta = b;
    s.it = iterations;
    return result_dict(s, b * Hv + (1.0 - b) * Hl, b * Sv + (1.0 - b) * Sl, T, P);
  }
};

// flash with H (which 0) or S (which 1) given.
nb::object flash_h_or_s(const Search &sr, int which, double target, double T0) {
  constexpr double tol = 1e-8;
  double T = sr.pr.eos ? newton_T([&](double t, double *d) { return sr.value_eos(t, which, d) - target; },
                                  T0, 20.0, tol)
                       : solve_T([&](double t) { return sr.value(t, which); }, target, T0, 20.0, tol);
  nb::object r = sr.flash_tp_at(T);
  double beta = to_double(item(r, N.beta));
  if (beta > 0.0 && beta < 1.0) return r;
  if (sr.pr.eos) {
    // One phase where the value meets the target to within what the slope gives over a few
    // tolerances: Newton's iteration ended on a smooth stretch, neither on a jump nor at the
    // temperature where the feed boils, and the checks below would only confirm it.
    const double v = to_double(item(r, which == 0 ? N.H : N.S));
    const double d = eos_flash_dhdt(sr.pr.model(), T, sr.P, beta, array_data(item(r, N.x)),
                                    array_data(item(r, N.y)));
    if (std::fabs(v - target) <= 10.0 * tol * std::fabs(which == 0 ? d : d / T)) return r;
  }
  // One phase at the answer. Where the value jumps there (a feed that boils at one temperature:
  // no two-phase range, H and S rise by the heat of vaporization at once), Brent's method ends on
  // the jump: the sign change lies within the tolerance of T.
  double d = 2.0 * (tol + 4.0 * 2.220446049250313e-16 * T);
  Split lo = sr.split(T - d), hi = sr.split(T + d);
  int it = PyLong_AsLong(item(r, N.iterations).ptr());
  if (it == -1 && PyErr_Occurred()) throw nb::python_error();
  if (lo.beta == 0.0 && hi.beta == 1.0) return sr.lever(T, which, target, it);
  // A two-phase side: the function is continuous there (a bubble or dew point next to T, the
  // slope changes but nothing jumps), T is the answer.
  auto one_phase = [](double b) { return b == 0.0 || b == 1.0; };
  if (!one_phase(lo.beta) || !one_phase(hi.beta)) return r;
  // One phase on both sides: smooth, unless the value jumps between two phases of one kind (a
  // change of root the flash does not see as boiling), where no temperature meets the
  // target value. Over a smooth stretch the change across [T - d, T + d] is about that across
  // [T + d, T + 3d]; a jump makes it far larger.
  double fl = sr.value(T - d, which), fh = sr.value(T + d, which), f3 = sr.value(T + 3.0 * d, which);
  double jump = std::fabs(fh - fl);
  if (jump > 100.0 * std::fabs(f3 - fh) && jump > 1e-9 * std::fabs(target) + 1e-6) no_temperature();
  return r;
}

// flash with beta given.
nb::object flash_beta(const Search &sr, double beta, nb::handle T0obj) {
  PyObject *b[6] = {sr.pp.ptr(), sr.z.arr.ptr(), sr.Pobj.ptr(), T0obj.ptr(), nullptr, nullptr};
  auto sat_T = [&](bool dew) {
    nb::object r = dew ? dew_t(b) : bubble_t(b);
    PyObject *t = PySequence_GetItem(r.ptr(), 0);
    if (!t) throw nb::python_error();
    return to_double(nb::steal(t));
  };
  double T;
  if (beta <= 0.0) {
    T = sat_T(false);
  } else if (beta >= 1.0) {
    T = sat_T(true);
  } else {
    double Tb = sat_T(false), Td = sat_T(true);
    // the vapor fraction of flash_tp as the bubble and dew searches read it: two liquids
    // (under an equation of state) hold no vapor
    FeedFlash feed(sr.pp, sr.z.arr);
    auto vf = [&](double t) { return feed.beta(t, sr.P); };
    auto g = [&](double t) { return vf(t) - beta; };
    double bb = vf(Tb), bd = vf(Td);
    auto one_phase = [](double b) { return b == 0.0 || b == 1.0; };
    if (std::fabs(Td - Tb) <= 1e-4 && one_phase(bb) && one_phase(bd) &&
        (bb - beta) * (bd - beta) > 0.0) {
      // Bubble and dew point coincide (a pure component, an azeotrope): no temperature gives a
      // vapor fraction between 0 and 1, the feed boils at once; the lever rule at that point.
      T = 0.5 * (Tb + Td);
      nb::object r = sr.flash_tp_at(T);
      int it = PyLong_AsLong(item(r, N.iterations).ptr());
      if (it == -1 && PyErr_Occurred()) throw nb::python_error();
      return sr.lever(T, 2, beta, it);
    }
    nb::object brentq = import_from("scipy.optimize", "brentq");
    nb::object gf = nb::cpp_function([&g](double t) { return g(t); });
    constexpr double xtol = 1e-10;
    T = to_double(brentq(gf, Tb, Td, nb::arg("xtol") = xtol));
    nb::object r = sr.flash_tp_at(T);
    if (std::fabs(to_double(item(r, N.beta)) - beta) <= 1e-6) return r;
    // The vapor fraction misses the target: either beta(T) is so steep that xtol cannot resolve
    // it (a feed next to an azeotrope boils over a few microkelvin, d beta/dT ~ 1e5 per K), or
    // Brent's method ended on a jump (a liquid that splits into two liquids, where the two-phase
    // flash changes its answer at once), where no temperature gives that beta. Brent's final
    // bracket lies within xtol + 4 eps T of T, so [T - d, T + d] holds it; halving that interval
    // four times about the sign change shrinks the change of beta across it about 16-fold where
    // beta is continuous and leaves a jump as it is.
    double d = 2.0 * (xtol + 4.0 * 2.220446049250313e-16 * T);
    double a = T - d, b = T + d, ga = g(a), gb = g(b);
    if (ga * gb > 0.0) no_temperature();
    const double across = std::fabs(gb - ga);
    for (int k = 0; k < 4; ++k) {
      double m = 0.5 * (a + b), gm = g(m);
      if (ga * gm <= 0.0) {
        b = m;
        gb = gm;
      } else {
        a = m;
        ga = gm;
      }
    }
    if (!(std::fabs(gb - ga) <= 0.25 * across)) no_temperature();
    return r;
  }
  // At a bubble (dew) point the flash lands on either side of the boundary. Where (under an
  // equation of state) the vapor fraction jumps there (a feed that splits into two liquids
  // below its bubble point: at the three-phase temperature it goes from 0 to well above), the
  // phases and H, S are those of the state just beside the point on the side asked for,
  // without a vapor (with only vapor).
  if (beta <= 0.0 || beta >= 1.0) {
    const double want = beta <= 0.0 ? 0.0 : 1.0, dir = beta <= 0.0 ? -1.0 : 1.0;
    FeedFlash feed(sr.pp, sr.z.arr);
    if (feed.direct() && std::fabs(feed.beta(T, sr.P) - want) > 1e-3)
      for (double d : {2e-6, 1e-5}) {
        const double Ts = T + dir * d * std::max(1.0, T / 100.0);
        if (feed.beta(Ts, sr.P) == want) {
          T = Ts;
          break;
        }
      }
  }
  nb::object r = sr.flash_tp_at(T);
  if (beta <= 0.0 || beta >= 1.0)
    if (PyObject_SetItem(r.ptr(), N.beta, pyfloat(std::min(std::max(beta, 0.0), 1.0)).ptr()) < 0)
      throw nb::python_error();
  return r;
}

double finite_spec(nb::handle o, const char *name) {
  nb::object f = nb::steal(PyNumber_Float(o.ptr()));
  if (!f.is_valid()) throw nb::python_error();
  double v = PyFloat_AS_DOUBLE(f.ptr());
  if (!std::isfinite(v)) raise_value(std::string("argument '") + name + "' must be finite, got " + num(v));
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The module functions.

// _electrolyte(pp, z)
nb::object electrolyte(PyObject *const *a) { return electrolyte_of(a[0], a[1]); }

// _elec_call(pp, fn, plain)
nb::object elec_call_fn(PyObject *const *a) {
  PyObject *fn = a[1], *plain = a[2];
  auto call = [](PyObject *f) {
    PyObject *r = PyObject_CallNoArgs(f);
    if (!r) throw nb::python_error();
    return nb::steal(r);
  };
  return elec_call(a[0], [&] { return call(fn); }, [&] { return call(plain); });
}

// flash_tp(pp, z, T, P, tol=1e-10, maxit=500)
nb::object flash_tp(PyObject *const *a) {
  nb::handle pp(a[0]);
  nb::object el = electrolyte_checked(pp, a[1]);
  if (!el.is_none()) {
    return elec_call(
        pp, [&] { return el.attr(N.flash_tp)(pp, nb::handle(a[1]), nb::handle(a[2]), nb::handle(a[3])); },
        [&] { return flash_tp(a); });
  }
  return flash_tp_plain(a);
}

double flash_tp_beta(nb::handle pp, nb::handle z, double T, double P) {
  nb::object el = electrolyte_checked(pp, z);
  if (!el.is_none()) {
    nb::object To = pyfloat(T), Po = pyfloat(P);
    PyObject *a[6] = {pp.ptr(), z.ptr(), To.ptr(), Po.ptr(), nullptr, nullptr};
    return to_double(item(flash_tp(a), N.beta));
  }
  npy_intp n = pkg_n(pp);
  Feed f = make_feed(z, n);
  int code = method_code(pp);
  if (!(std::isfinite(T) && T > 0.0)) raise_value("argument 'T' must be finite and positive, got " + num(T));
  if (!(std::isfinite(P) && P > 0.0)) raise_value("argument 'P' must be finite and positive, got " + num(P));
  PhaseReads pr;
  pr.n = n;
  pr.code = code;
  pr.eos = eos_method(code);
  if (pr.eos)
    pr.e = read_eos(pp, n);
  else
    read_gammaphi(pp, n, code, pr.ref.g);
  return split_tp(pp, pr, f, T, P, nb::handle(), nb::handle()).beta;
}

FeedFlash::FeedFlash(nb::handle pp, nb::handle z) : pp_(pp), z_(nb::borrow(z)) {
  // A package with an electrolyte solver, or an activity method, goes through flash_tp_beta.
  if (!absent(opt_attr(pp, N.elec))) return;
  n_ = pkg_n(pp);
  Feed f = make_feed(z, n_);
  code_ = method_code(pp);
  if (!eos_method(code_)) return;
  zarr_ = f.arr;
  e_ = read_eos(pp, n_);
  const double *zn = f.z;
  auto gibbs = [this, zn](double T, double P, double &beta, double *x, double *y) {
    nb::gil_scoped_acquire gil;
    Split g = gibbs_flash(pp_, n_, code_, zn, T, P);
    beta = g.beta;
    View<double> gx = bind::f64(g.x, "x", {n_}), gy = bind::f64(g.y, "y", {n_});
    std::copy(gx.data, gx.data + n_, x);
    std::copy(gy.data, gy.data + n_, y);
  };
  core_ = std::make_unique<EosFeedFlash>(e_.params(code_, n_), zn, flash_tol(nb::handle()),
                                         flash_maxit(nb::handle(), true), pp.ptr(), gibbs);
}

double FeedFlash::beta(double T, double P) {
  if (!core_) return flash_tp_beta(pp_, z_, T, P);
  const FlashMemo::Split *s;
  {
    nb::gil_scoped_release nogil;
    s = &core_->eval(T, P);
  }
  return s->beta;
}

double flash_tol_arg(PyObject *o) { return flash_tol(o); }
int flash_maxit_arg(PyObject *o, bool eos) { return flash_maxit(o, eos); }

// _gibbs_flash_eos(pp, z, T, P)
nb::object gibbs_flash_eos(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  View<double> z = composition(a[1], "z", n);
  double T = float_T(a[2]), P = float_P(a[3]);
  int code = method_code(pp);
  if (!eos_method(code)) raise_value("_gibbs_flash_eos needs an equation-of-state method");
  Split s = gibbs_flash(pp, n, code, z.data, T, P);
  return nb::make_tuple(s.beta, s.x, s.y, s.it);
}

// flash(pp, z, P, T=None, H=None, S=None, beta=None, T0=None)
nb::object flash(PyObject *const *a) {
  nb::handle pp(a[0]);
  auto given = [&](int i) { return a[i] != nullptr && a[i] != Py_None; };
  auto arg = [&](int i) { return a[i] ? nb::handle(a[i]) : nb::handle(Py_None); };
  nb::object el = electrolyte_checked(pp, a[1]);
  if (!el.is_none()) {
    return elec_call(
        pp,
        [&] {
          return el.attr(N.flash)(pp, nb::handle(a[1]), nb::handle(a[2]), nb::arg("T") = arg(3),
                                  nb::arg("H") = arg(4), nb::arg("S") = arg(5),
                                  nb::arg("beta") = arg(6), nb::arg("T0") = arg(7));
        },
        [&] { return flash(a); });
  }
  Search sr;
  sr.pp = pp;
  sr.n = pkg_n(pp);
  sr.z = make_feed(a[1], sr.n);
  if (given(3)) {
    PyObject *b[6] = {a[0], sr.z.arr.ptr(), a[3], a[2], nullptr, nullptr};
    return flash_tp(b);
  }
  nb::object T0obj = given(7) && truthy(a[7]) ? nb::borrow(a[7]) : pyfloat(350.0);
  if (!given(4) && !given(5) && !given(6)) raise_value("Give one of T, H, S, beta");
  int code = method_code(pp);
  sr.zz = make_feed(sr.z.arr, sr.n);
  sr.Pobj = a[2];
  sr.P = float_P(a[2]);
  read_phases(pp, sr.n, code, sr.pr);
  if (given(4) || given(5)) {
    int which = given(4) ? 0 : 1;
    double target = finite_spec(a[4 + which], which == 0 ? "H" : "S");
    return flash_h_or_s(sr, which, target, as_float(T0obj, "T0"));
  }
  return flash_beta(sr, finite_spec(a[6], "beta"), T0obj);
}

// _solve_T(fun, target, T0, step=20.0, tol=1e-08)
nb::object solve_T_fn(PyObject *const *a) {
  nb::handle fun(a[0]);
  double target = finite_spec(a[1], "target");
  double T0 = as_float(a[2], "T0");
  double step = a[3] ? bind::scalar(a[3], "step", true) : 20.0;
  double tol = a[4] ? bind::scalar(a[4], "tol", true) : 1e-8;
  auto f = [&](double T) {
    nb::object To = pyfloat(T);
    PyObject *r = PyObject_CallOneArg(fun.ptr(), To.ptr());
    if (!r) throw nb::python_error();
    return to_double(nb::steal(r));
  };
  return pyfloat(solve_T(f, target, T0, step, tol));
}

// _flash_dhdt(pp, z, T, P)
nb::object flash_dhdt(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  Feed f = make_feed(a[1], n);
  int code = method_code(pp);
  if (!eos_method(code)) raise_value("_flash_dhdt needs an equation-of-state method");
  double T = float_T(a[2]), P = float_P(a[3]);
  PhaseReads pr;
  read_phases(pp, n, code, pr);
  Split s = split_tp(pp, pr, f, T, P, nb::handle(), nb::handle());
  double d = eos_flash_dhdt(pr.model(), T, P, s.beta, array_data(s.x), array_data(s.y));
  return nb::make_tuple(d, d / T);
}

// ---------------------------------------------------------------------------------------
// Registration.

namespace {

FN_SPEC(sp_electrolyte, "_electrolyte", 2, "pp", "z")
FN_SPEC(sp_elec_call, "_elec_call", 3, "pp", "fn", "plain")
FN_SPEC(sp_flash_tp, "flash_tp", 4, "pp", "z", "T", "P", "tol", "maxit")
FN_SPEC(sp_gibbs_flash_eos, "_gibbs_flash_eos", 4, "pp", "z", "T", "P")

FN_SPEC(sp_flash, "flash", 3, "pp", "z", "P", "T", "H", "S", "beta", "T0")
FN_SPEC(sp_solve_T, "_solve_T", 3, "fun", "target", "T0", "step", "tol")
FN_SPEC(sp_flash_dhdt, "_flash_dhdt", 4, "pp", "z", "T", "P")

#define FN(impl, spec) FN_ENTRY(impl, spec)

PyMethodDef defs_tp[] = {
    {"_electrolyte", FN(electrolyte, sp_electrolyte),
     "_electrolyte(pp, z)\n--\n\n"
     "The electrolyte liquid (elecsolve) of pp for the composition z, or None: no chemistry, its "
     "fallback running,\n"
     "    or no water (no solvent: no ions; the liquid of the property method)"},
    {"_elec_call", FN(elec_call_fn, sp_elec_call),
     "_elec_call(pp, fn, plain)\n--\n\n"
     "An electrolyte flash, or the flash of the property method when it fails (reported once per "
     "chemistry)"},
    {"flash_tp", FN(flash_tp, sp_flash_tp),
     "flash_tp(pp, z, T, P, tol=1e-10, maxit=500)\n--\n\n"
     "Two-phase TP flash. Returns dict(beta, x, y, H [J/kmol], iterations).\n"
     "    beta is 0 (liquid) or 1 (vapor) for a single phase."},
    {"_gibbs_flash_eos", FN(gibbs_flash_eos, sp_gibbs_flash_eos),
     "_gibbs_flash_eos(pp, z, T, P)\n--\n\n"
     "\n"
     "    Two-phase TP flash by minimization of the Gibbs energy over the vapor moles v (l = z - v), "
     "with the analytic\n"
     "    gradient d(G/RT)/dv_i = ln y_i + ln phi_V,i - ln x_i - ln phi_L,i (Michelsen and Mollerup), "
     "from the vapor-like trial\n"
     "    phase of the stability analysis. Used when successive substitution fails; the split is kept "
     "if it lowers the\n"
     "    Gibbs energy of the single phase. Returns (beta, x, y, iterations) as _k_flash_tp_eos.\n"
     "    "},
};

PyMethodDef defs_spec[] = {
    {"flash", FN(flash, sp_flash),
     "flash(pp, z, P, T=None, H=None, S=None, beta=None, T0=None)\n--\n\n"
     "Two-phase flash at pressure P with one more specification: T, H [J/kmol], S [J/kmol-K] or "
     "beta (vapor fraction).\n"
     "    Returns the dict of flash_tp at the solution."},
    {"_solve_T", FN(solve_T_fn, sp_solve_T),
     "_solve_T(fun, target, T0, step=20.0, tol=1e-08)\n--\n\n"
     "T with fun(T) = target for a function increasing in T (bracketing, then Brent)"},
    {"_flash_dhdt", FN(flash_dhdt, sp_flash_dhdt),
     "_flash_dhdt(pp, z, T, P)\n--\n\n"
     "(dH/dT [J/kmol-K], dS/dT [J/kmol-K2]) at fixed P of flash_tp(pp, z, T, P) under an "
     "equation of state"},
};

#undef FN

}  // namespace

void register_equilibrium(nb::module_ &m) {
  init_names();
  for (PyMethodDef &d : defs_tp) add_function(m, d);
  register_saturation_t(m);
  for (PyMethodDef &d : defs_spec) add_function(m, d);
  register_saturation_p(m);
}

}  // namespace brenvik::thermo
