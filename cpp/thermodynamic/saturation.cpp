// Bubble and dew temperatures and pressures of brenvik.thermodynamic, and the Wilson
// estimate of a saturation temperature: arguments, the calls into the core, results and
// messages.
//
// Activity-coefficient methods call the gamma-phi core directly: the bubble and dew
// temperatures are its Newton solver (core/gammaphi.hpp saturation_t), the bubble pressure
// core/gammaphi.hpp bubble_p_gammaphi, the dew pressure a short successive-substitution loop
// on the modified Raoult law P y_i = x_i gamma_i f_i / phi_i. Cubic equations of state run the
// search of core/eos_saturation.hpp on the feed's TP flash (FeedFlash).
#include <Python.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/activity.hpp"
#include "core/common.hpp"
#include "core/cubic.hpp"
#include "core/eos_flash.hpp"
#include "core/eos_saturation.hpp"
#include "core/gammaphi.hpp"
#include "thermodynamic/equilibrium.hpp"
#include "thermodynamic/pkgread.hpp"
#include "thermodynamic/properties.hpp"
#include "thermodynamic/pyfunc.hpp"

namespace brenvik::thermo {

namespace {

// ---------------------------------------------------------------------------------------
// Arguments.

// A composition argument divided by its sum, as a new float array.
struct Feed {
  nb::object arr;
  double *p = nullptr;
  npy_intp n = 0;
};

Feed normalised(nb::handle obj, const char *name, npy_intp n) {
  View<double> v = composition(obj, name, n);
  Feed f;
  f.n = n;
  f.arr = f64_array(n, &f.p);
  double s = 0.0;
  for (npy_intp i = 0; i < n; ++i) s += v.data[i];
  for (npy_intp i = 0; i < n; ++i) f.p[i] = v.data[i] / s;
  return f;
}

// A composition taken as given (the private solvers): checked, not scaled.
Feed as_given(nb::handle obj, const char *name, npy_intp n) {
  View<double> v = composition(obj, name, n);
  Feed f;
  f.n = n;
  f.arr = f64_array(n, &f.p);
  std::copy(v.data, v.data + n, f.p);
  return f;
}

double real_arg(PyObject *o, double def, const char *name) { return o ? as_float(o, name) : def; }

// kind == 0: bubble point; anything else: dew point.
int kind_arg(PyObject *o) {
  if (!o) bind::raise_type("kind is required");
  nb::object zero = nb::steal(PyLong_FromLong(0));
  int eq = PyObject_RichCompareBool(o, zero.ptr(), Py_EQ);
  if (eq < 0) throw nb::python_error();
  return eq ? 0 : 1;
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// log.warning(fmt, *args) of brenvik.diagnostics, imported at call time.
template <class... A>
void warn(const char *fmt, A &&...args) {
  nb::object log = import_from("brenvik.diagnostics", "log");
  log.attr("warning")(fmt, std::forward<A>(args)...);
}

// ---------------------------------------------------------------------------------------
// Gamma-phi saturation temperature: the core's Newton solver.

nb::object saturation_t_gp(nb::handle pp, int code, int kind, const Feed &z, double P, double T0,
                           double tol, int maxit) {
  GammaPhi g;
  read_gammaphi(pp, z.n, code, g);
  double *w;
  nb::object wo = f64_array(z.n, &w);
  double T;
  {
    nb::gil_scoped_release nogil;
    T = saturation_t(g.sys, kind, z.p, P, T0, tol, maxit, w);
  }
  if (!std::isfinite(T) || !(T > 0.0) || !all_finite(z.n, w))
    bind::raise_value(std::string("no ") + (kind == 0 ? "bubble" : "dew") +
                      " temperature: the solver ended at a non-finite state (P = " +
                      std::to_string(P) + " Pa)");
  return nb::make_tuple(T, wo);
}

// ---------------------------------------------------------------------------------------
// Equation-of-state saturation: bracketing and bisection on the TP flash.

// The cubic of the package and the feed, for the incipient-phase iterations and the root
// test of a pure component.
struct EosFeed {
  nb::handle pp;
  Feed z;
  EosArrays e;
  int code;
  int present = 0;  // components with z_i > 0
  std::unique_ptr<FeedFlash> flash;  // the TP flash of this feed, read once
  EosFeed(nb::handle pp_, Feed z_, int code_) : pp(pp_), z(std::move(z_)), code(code_) {
    e = read_eos(pp, z.n);
    for (npy_intp i = 0; i < z.n; ++i) present += z.p[i] > 0.0;
    flash = std::make_unique<FeedFlash>(pp, z.arr);
  }
  CubicParams params() const { return e.params(code, z.n); }
};

// The feed's flash as the core searches ask it: the core's EosFeedFlash where the package
// has one (no Python on the way), or flash_tp itself where only that can tell (an
// electrolyte solver), which takes the GIL back.
class BindingFlash final : public SaturationFlash {
 public:
  explicit BindingFlash(const EosFeed &f) : f_(f), core_(f.flash->direct()) {}
  double beta(double T, double P) override {
    if (core_) return core_->eval(T, P).beta;
    nb::gil_scoped_acquire gil;
    return f_.flash->beta(T, P);
  }
  void split(double T, double P, double &beta, const double *&x, const double *&y) override {
    if (core_) {
      const FlashMemo::Split &s = core_->eval(T, P);
      beta = s.beta;
      x = s.x.data();
      y = s.y.data();
      return;
    }
    nb::gil_scoped_acquire gil;
    nb::object To = pyfloat(T), Po = pyfloat(P);
    PyObject *a[6] = {f_.pp.ptr(), f_.z.arr.ptr(), To.ptr(), Po.ptr(), nullptr, nullptr};
    nb::object r = flash_tp(a);
    beta = nb::cast<double>(r["beta"]);
    View<double> vx = bind::f64(r["x"], "flash x", {f_.z.n}), vy = bind::f64(r["y"], "flash y", {f_.z.n});
    x_.assign(vx.data, vx.data + f_.z.n);
    y_.assign(vy.data, vy.data + f_.z.n);
    x = x_.data();
    y = y_.data();
  }
  int label(double T, double P) const override { return core_ ? core_->label(T, P) : -1; }
  int unstable(double T, double P) override { return core_ ? core_->unstable(T, P) : -1; }
  bool liquids(double T, double P) override { return core_ && core_->liquids(T, P); }

 private:
  const EosFeed &f_;
  EosFeedFlash *core_;
  std::vector<double> x_, y_;
};

[[noreturn]] void no_point_t(int kind, double T0) {
  bind::raise_value(std::string("No ") + (kind == 0 ? "bubble" : "dew") + " point found near " +
                    fixed(T0, 1) + " K");
}

[[noreturn]] void no_point_p(int kind, double T) {
  bind::raise_value(std::string("No ") + (kind == 0 ? "bubble" : "dew") + " pressure found at " +
                    fixed(T, 2) + " K");
}

// A new float array holding v (n).
nb::object array_of(const std::vector<double> &v, npy_intp n) {
  double *p;
  nb::object o = f64_array(n, &p);
  std::copy(v.begin(), v.begin() + n, p);
  return o;
}

// Bubble (kind 0) or dew (kind 1) temperature of the feed at P from the start T0.
nb::object saturation_eos(const EosFeed &f, double P, int kind, double T0, double tol, int maxit) {
  BindingFlash flash(f);
  const SatFeed sf{f.params(), f.z.p, (int)f.z.n, f.present, &flash};
  SaturationPoint r;
  {
    nb::gil_scoped_release nogil;
    r = saturation_t_eos(sf, P, kind, T0, tol, maxit);
  }
  if (!r.found) no_point_t(kind, T0);
  return nb::make_tuple(r.value, array_of(r.w, f.z.n));
}

// Bubble (kind 0) or dew (kind 1) pressure of the feed at T from the start P0.
nb::object saturation_p_eos(const EosFeed &f, double T, int kind, double P0, double rtol) {
  BindingFlash flash(f);
  const SatFeed sf{f.params(), f.z.p, (int)f.z.n, f.present, &flash};
  SaturationPoint r;
  {
    nb::gil_scoped_release nogil;
    r = brenvik::saturation_p_eos(sf, T, kind, P0, rtol);
  }
  if (!r.found) no_point_p(kind, T);
  return nb::make_tuple(r.value, array_of(r.w, f.z.n));
}

// ---------------------------------------------------------------------------------------
// Gamma-phi bubble and dew pressures: successive substitution on the modified Raoult law.

[[noreturn]] void no_pressure(const char *what, double T, double P) {
  bind::raise_value(std::string(what) + ": no finite positive pressure at T = " +
                    std::to_string(T) + " K (P = " + std::to_string(P) +
                    " Pa; the fugacities underflow, overflow or are not finite)");
}

nb::object bubble_p_gp(nb::handle pp, int code, const Feed &x, double T) {
  const npy_intp n = x.n;
  GammaPhi g;
  read_gammaphi(pp, n, code, g);
  double *y;
  nb::object yo = f64_array(n, &y);
  BubblePResult r;
  {
    nb::gil_scoped_release nogil;
    r = bubble_p_gammaphi(g.sys, x.p, T, y);
  }
  const double P = r.P, change = r.change;
  const bool converged = r.converged, bad = r.bad;
  const int done = r.passes, passes = g.v.code != VAP_IDEAL ? 100 : 1;
  if (bad) no_pressure("bubble_p", T, P);
  if (!converged && passes > 1)
    warn("bubble_p: no convergence in %d passes at T = %g K (P = %g Pa, last change %g Pa); "
         "the last estimate is returned",
         done, T, P, change);
  return nb::make_tuple(P, yo);
}

nb::object dew_p_gp(nb::handle pp, int code, const Feed &y, double T, double tol, int maxit) {
  const npy_intp n = y.n;
  GammaPhi g;
  read_gammaphi(pp, n, code, g);
  double *x;
  nb::object xo = f64_array(n, &x);
  DewPResult r;
  {
    nb::gil_scoped_release nogil;
    r = dew_p_gammaphi(g.sys, y.p, T, tol, maxit, x);
  }
  if (r.zero_sum) {
    PyErr_SetString(PyExc_ZeroDivisionError, "float division");
    throw nb::python_error();
  }
  if (r.bad) no_pressure("dew_p", T, r.P);
  if (!r.converged)
    warn("dew_p: no convergence in %d passes at T = %g K (P = %g Pa, last change of x %g); "
         "the last estimate is returned",
         r.passes, T, r.P, r.change);
  return nb::make_tuple(r.P, xo);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The module functions.

// bubble_t(pp, x, P, T0=350.0, tol=1e-09, maxit=100) and dew_t(pp, y, P, ...)
static nb::object sat_t(PyObject *const *a, int kind) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  Feed z = normalised(a[1], kind == 0 ? "x" : "y", n);
  int code = method_code(pp);
  double P = float_P(a[2]);
  double T0 = real_arg(a[3], 350.0, "T0");
  double tol = real_arg(a[4], 1e-09, "tol");
  int maxit = iteration_limit(a[5], "maxit", 100);
  if (eos_method(code)) {
    EosFeed f(pp, std::move(z), code);
    return saturation_eos(f, P, kind, T0, tol, maxit);
  }
  return saturation_t_gp(pp, code, kind, z, P, T0, tol, maxit);
}

nb::object bubble_t(PyObject *const *a) { return sat_t(a, 0); }
nb::object dew_t(PyObject *const *a) { return sat_t(a, 1); }

// _saturation_eos(pp, z, P, kind, T0, tol=1e-09, maxit=100)
static nb::object saturation_eos_fn(PyObject *const *a) {
  nb::handle pp(a[0]);
  int code = method_code(pp);
  if (!eos_method(code)) bind::raise_value("_saturation_eos needs an equation-of-state method");
  npy_intp n = pkg_n(pp);
  Feed z = as_given(a[1], "z", n);
  double P = float_P(a[2]);
  int kind = kind_arg(a[3]);
  double T0 = as_float(a[4], "T0");
  double tol = real_arg(a[5], 1e-09, "tol");
  int maxit = iteration_limit(a[6], "maxit", 100);
  EosFeed f(pp, std::move(z), code);
  return saturation_eos(f, P, kind, T0, tol, maxit);
}

// The kind of wilson_t: 0 (bubble) or 1 (dew) as Python compares (1.0 and True are 1);
// anything else is a ValueError rather than a dew point.
static int wilson_kind(PyObject *o) {
  int kind = kind_arg(o);
  if (kind == 0) return 0;
  nb::object one = nb::steal(PyLong_FromLong(1));
  int eq = PyObject_RichCompareBool(o, one.ptr(), Py_EQ);
  if (eq < 0) throw nb::python_error();
  if (!eq) {
    nb::object r = nb::steal(PyObject_Repr(o));
    const char *t = r.is_valid() ? PyUnicode_AsUTF8(r.ptr()) : nullptr;
    if (!t) throw nb::python_error();
    bind::raise_value(std::string("argument 'kind' must be 0 (bubble point) or 1 (dew point), got ") + t);
  }
  return 1;
}

// wilson_t(pp, z, P, kind)
nb::object wilson_t(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  Feed z = normalised(a[1], "z", n);
  double P = float_P(a[2]);
  int kind = wilson_kind(a[3]);
  F64 Tc = read_array<Arr::TC>(pp, n), Pc = read_array<Arr::PC>(pp, n),
      om = read_array<Arr::OMEGA>(pp, n);
  // ln z_i and the two parts of ln K_i = ln(Pc_i/P) + 5.373 (1 + w_i) - 5.373 (1 + w_i) Tc_i/T
  // of the present components
  std::vector<double> c0, c1;
  for (npy_intp i = 0; i < n; ++i) {
    if (!(z.p[i] > 0.0)) continue;
    const double a5 = 5.373 * (1.0 + om.p()[i]);
    const double lnz = std::log(z.p[i]), lpc = std::log(Pc.p()[i] / P) + a5;
    if (!std::isfinite(lpc) || !std::isfinite(a5 * Tc.p()[i]))
      bind::raise_value("wilson_t: TC, PC and OMEGA of the present components must be finite, PC positive");
    c0.push_back(kind == 0 ? lnz + lpc : lnz - lpc);
    c1.push_back(kind == 0 ? -a5 * Tc.p()[i] : a5 * Tc.p()[i]);
  }
  // f(T) = ln sum z K (bubble) or -ln sum z / K (dew), summed as log-sum-exp so that the
  // ends of the range give finite values of the right sign
  auto fval = [c0, c1, kind](double T) {
    double m = -INFINITY;
    for (size_t i = 0; i < c0.size(); ++i) m = std::max(m, c0[i] + c1[i] / T);
    double s = 0.0;
    for (size_t i = 0; i < c0.size(); ++i) s += std::exp(c0[i] + c1[i] / T - m);
    const double l = m + std::log(s);
    return kind == 0 ? l : -l;
  };
  if (fval(5.0) > 0.0 || fval(3000.0) < 0.0) return nb::none();
  nb::object brentq = import_from("scipy.optimize", "brentq");
  nb::object fn = nb::cpp_function([fval](double T) { return fval(T); });
  return brentq(fn, 5.0, 3000.0, nb::arg("xtol") = 1e-06);
}

// The equation-of-state branch of bubble_p (kind 0) and dew_p (kind 1), from the start P0.
static nb::object eos_saturation_p(nb::handle pp, Feed &&z, int code, double T, int kind,
                                   PyObject *P0obj) {
  double P0 = real_arg(P0obj, 100000.0, "P0");
  EosFeed f(pp, std::move(z), code);
  return saturation_p_eos(f, T, kind, P0, 1e-09);
}

// bubble_p(pp, x, T, P0=100000.0)
nb::object bubble_p(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  Feed x = normalised(a[1], "x", n);
  int code = method_code(pp);
  double T = float_T(a[2]);
  if (eos_method(code)) return eos_saturation_p(pp, std::move(x), code, T, 0, a[3]);
  return bubble_p_gp(pp, code, x, T);
}

// dew_p(pp, y, T, P0=100000.0, tol=1e-12, maxit=200)
nb::object dew_p(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  Feed y = normalised(a[1], "y", n);
  int code = method_code(pp);
  double T = float_T(a[2]);
  if (eos_method(code)) return eos_saturation_p(pp, std::move(y), code, T, 1, a[3]);
  double tol = real_arg(a[4], 1e-12, "tol");
  int maxit = iteration_limit(a[5], "maxit", 200);
  return dew_p_gp(pp, code, y, T, tol, maxit);
}

// _saturation_p_eos(pp, z, T, kind, P0=100000.0, rtol=1e-09)
static nb::object saturation_p_eos_fn(PyObject *const *a) {
  nb::handle pp(a[0]);
  int code = method_code(pp);
  if (!eos_method(code)) bind::raise_value("_saturation_p_eos needs an equation-of-state method");
  npy_intp n = pkg_n(pp);
  Feed z = as_given(a[1], "z", n);
  double T = float_T(a[2]);
  int kind = kind_arg(a[3]);
  double P0 = real_arg(a[4], 100000.0, "P0");
  double rtol = real_arg(a[5], 1e-09, "rtol");
  EosFeed f(pp, std::move(z), code);
  return saturation_p_eos(f, T, kind, P0, rtol);
}

// ---------------------------------------------------------------------------------------
// Registration.

namespace {

FN_SPEC(sp_bubble_t, "bubble_t", 3, "pp", "x", "P", "T0", "tol", "maxit")
FN_SPEC(sp_dew_t, "dew_t", 3, "pp", "y", "P", "T0", "tol", "maxit")
FN_SPEC(sp_saturation_eos, "_saturation_eos", 5, "pp", "z", "P", "kind", "T0", "tol", "maxit")
FN_SPEC(sp_wilson_t, "wilson_t", 4, "pp", "z", "P", "kind")
FN_SPEC(sp_bubble_p, "bubble_p", 3, "pp", "x", "T", "P0")
FN_SPEC(sp_dew_p, "dew_p", 3, "pp", "y", "T", "P0", "tol", "maxit")
FN_SPEC(sp_saturation_p_eos, "_saturation_p_eos", 4, "pp", "z", "T", "kind", "P0", "rtol")

#define FN(impl, spec) FN_ENTRY(impl, spec)

PyMethodDef defs_t[] = {
    {"bubble_t", FN(bubble_t, sp_bubble_t),
     "bubble_t(pp, x, P, T0=350.0, tol=1e-09, maxit=100)\n--\n\n"
     "Bubble temperature and the incipient vapor composition"},
    {"dew_t", FN(dew_t, sp_dew_t),
     "dew_t(pp, y, P, T0=350.0, tol=1e-09, maxit=100)\n--\n\n"
     "Dew temperature and the incipient liquid composition"},
    {"_saturation_eos", FN(saturation_eos_fn, sp_saturation_eos),
     "_saturation_eos(pp, z, P, kind, T0, tol=1e-09, maxit=100)\n--\n\n"
     "\n"
     "    Bubble (kind 0) or dew (kind 1) temperature with a cubic EOS. The phase boundary is bracketed and bisected with the\n"
     "    TP flash (robust against the trivial solution), then polished by secant iteration on ln sum K z with the\n"
     "    incipient phase from successive substitution.\n"
     "    Returns T and the incipient phase composition.\n"
     "    "},
    {"wilson_t", FN(wilson_t, sp_wilson_t),
     "wilson_t(pp, z, P, kind)\n--\n\n"
     "Bubble (kind 0) or dew (kind 1) temperature of the Wilson K-values, K = Pc/P exp(5.373 (1 + w)(1 - Tc/T)): a\n"
     "    first guess of the saturation temperature (also of mixtures with supercritical gases such as H2, N2)"},
};

PyMethodDef defs_p[] = {
    {"bubble_p", FN(bubble_p, sp_bubble_p),
     "bubble_p(pp, x, T, P0=100000.0)\n--\n\n"
     "Bubble pressure [Pa] and the incipient vapor composition"},
    {"dew_p", FN(dew_p, sp_dew_p),
     "dew_p(pp, y, T, P0=100000.0, tol=1e-12, maxit=200)\n--\n\n"
     "Dew pressure [Pa] and the incipient liquid composition"},
    {"_saturation_p_eos", FN(saturation_p_eos_fn, sp_saturation_p_eos),
     "_saturation_p_eos(pp, z, T, kind, P0=100000.0, rtol=1e-09)\n--\n\n"
     "Bubble (kind 0) or dew (kind 1) pressure with a cubic EOS: bracketing and bisection in ln P on the TP flash"},
};

#undef FN

}  // namespace

void register_saturation_t(nb::module_ &m) {
  for (PyMethodDef &d : defs_t) add_function(m, d);
}

void register_saturation_p(nb::module_ &m) {
  for (PyMethodDef &d : defs_p) add_function(m, d);
}

}  // namespace brenvik::thermo
