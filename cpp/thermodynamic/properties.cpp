// Mixture and pure-component properties of brenvik.thermodynamic: fugacity and activity
// coefficients, vapor pressures, reference fugacities, K-values, enthalpies, entropies,
// liquid volumes and the by-name lookup of pure-component properties.
//
// Each function reads the package's arrays once (the argument groups p6, vargs and hargs as
// their properties give them, so that the caches and the UNIQUAC diagonal are filled as on
// any other read; see "Direct reads" below), checks every array at the boundary, then calls
// the core with the GIL released. The functions are plain CPython functions (vectorcall) rather than nanobind
// functions: their __doc__ is exactly the documentation string, and the text signature
// in front of it gives inspect.signature the parameter names and defaults.
#include <Python.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/activity.hpp"
#include "core/common.hpp"
#include "core/correlations.hpp"
#include "core/cubic.hpp"
#include "core/gammaphi.hpp"
#include "core/phase.hpp"
#include "thermodynamic/pkgread.hpp"
#include "thermodynamic/properties.hpp"
#include "thermodynamic/pyfunc.hpp"

namespace brenvik::thermo {

namespace {

// ---------------------------------------------------------------------------------------
// Numerical pieces on plain arrays (no Python; called with the GIL released).

// Rackett equation with the mixing rules of Spencer and Danner (1973): Z_RA and Tc/Pc
// mole-fraction averages; Tc of the mixture by Chueh and Prausnitz (1967) with volume
// fractions of VCRKT and 1 - kij = 8 sqrt(Vci Vcj) / (Vci^1/3 + Vcj^1/3)^3.
double rackett_mixture(npy_intp n, double T, const double *x, const RackettArrays &a) {
  const double *vc = a.vc.p(), *Tc = a.Tc.p();
  double sv = dot(n, x, vc);
  if (!(sv > 0.0)) bind::raise_value("liquid_volume: the mole-fraction average of VCRKT is not positive");
  double Tcm = 0.0;
  for (npy_intp i = 0; i < n; ++i) {
    double phi_i = x[i] * vc[i] / sv;
    if (phi_i == 0.0) continue;
    double ci = std::pow(vc[i], 1.0 / 3.0);
    for (npy_intp j = 0; j < n; ++j) {
      double phi_j = x[j] * vc[j] / sv;
      if (phi_j == 0.0) continue;
      double cs = ci + std::pow(vc[j], 1.0 / 3.0);
      double one_k = 8.0 * std::sqrt(vc[i] * vc[j]) / (cs * cs * cs);
      Tcm += phi_i * phi_j * (std::sqrt(Tc[i] * Tc[j]) * one_k);
    }
  }
  double Tr = std::min(T / Tcm, 1.0);
  double tp = 0.0, z = 0.0;
  for (npy_intp i = 0; i < n; ++i) {
    tp += x[i] * (Tc[i] / a.Pc.p()[i]);
    z += x[i] * a.zra.p()[i];
  }
  return R * tp * std::pow(z, 1.0 + std::pow(1.0 - Tr, 2.0 / 7.0));
}

// P where the calculation needs it: None (or P left out) is a TypeError that says so; anything
// else goes through float() as before.
double required_P(nb::handle P, const char *fn, const char *why) {
  if (P.ptr() == nullptr || P.is_none())
    bind::raise_type(std::string(fn) + ": P is required" + (why ? std::string(" for ") + why : std::string()) +
                     " (got None)");
  return float_P(P);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The module functions.

// fugacity_coefficients(pp, x, T, P, phase='V')
nb::object fugacity_coefficients(PyObject *const *a) {
  nb::handle pp(a[0]);
  int code = method_code(pp);
  if (!eos_method(code)) bind::raise_value("fugacity_coefficients needs an equation-of-state method");
  npy_intp n = pkg_n(pp);
  AmountBuf xbuf;
  View<double> x = amounts(a[1], "x", n, xbuf);
  double T = float_T(a[2]), P = float_P(a[3]);
  EosArrays e = read_eos(pp, n);
  int root = a[4] ? phase_root(a[4]) : 1;
  double *lnphi;
  nb::object out = f64_array(n, &lnphi);
  double Z, h, s;
  {
    nb::gil_scoped_release nogil;
    Cubic c(e.params(code, n));
    c.set_T(T);
    Z = c.eval(x.data, P, root, lnphi, &h, &s);
  }
  finite_results(pp, "fugacity_coefficients", "ln phi", lnphi, n, T);
  finite_result("fugacity_coefficients", "Z", Z, T);
  finite_result("fugacity_coefficients", "H_dep", h, T);
  finite_result("fugacity_coefficients", "S_dep", s, T);
  return nb::make_tuple(out, Z, h, s);
}

// psat(pp, T)
nb::object psat_fn(PyObject *const *a) {
  nb::handle pp(a[0]);
  double T = float_T(a[1]);
  npy_intp n = pkg_n(pp);
  F64 plx = read_plxant(pp, n);
  double *p;
  nb::object out = f64_array(n, &p);
  for (npy_intp i = 0; i < n; ++i) p[i] = psat(T, plx.p() + 9 * i);
  positive_results(pp, "psat", "the vapor pressure", p, n, T);
  return out;
}

// fref(pp, x, T, P=101325.0)
nb::object fref_fn(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  AmountBuf xbuf;
  View<double> x = amounts(a[1], "x", n, xbuf);
  double T = float_T(a[2]);
  double P = a[3] ? float_P(a[3]) : PREF;
  int m = method_code(pp);
  // the reference fugacities of the liquid belong to the gamma-phi methods, as in _k_fref
  if (eos_method(m)) bind::raise_value("fref needs an activity-coefficient method");
  GammaPhi g;
  read_gammaphi(pp, n, m, g);
  double *f, *d;
  nb::object fo = f64_array(n, &f), dof = f64_array(n, &d);
  {
    nb::gil_scoped_release nogil;
    fref(g.sys, x.data, T, P, f, d);
  }
  positive_results(pp, "fref", "the reference fugacity", f, n, T);
  finite_results(pp, "fref", "d ln f/dT", d, n, T);
  return nb::make_tuple(fo, dof);
}

// phi_vapor(pp, y, T, P)
nb::object phi_vapor_fn(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  AmountBuf ybuf;
  View<double> y = amounts(a[1], "y", n, ybuf);
  double T = float_T(a[2]), P = float_P(a[3]);
  Vargs v = read_vargs(pp, n, false);
  double *lp;
  nb::object out = f64_array(n, &lp);
  {
    nb::gil_scoped_release nogil;
    phi_vapor(v.args, (int)n, y.data, T, P, lp);
  }
  finite_results(pp, "phi_vapor", "ln phi", lp, n, T);
  return out;
}

// lngamma(pp, x, T)
nb::object lngamma_fn(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  AmountBuf xbuf;
  View<double> x = amounts(a[1], "x", n, xbuf);
  double T = float_T(a[2]);
  int m = method_code(pp);
  F64 p6 = read_p6(pp, n);
  double *lng;
  nb::object out = f64_array(n, &lng);
  {
    nb::gil_scoped_release nogil;
    Activity act(m, (int)n, p6.p());
    act.set_T(T);
    act.eval(x.data, lng, nullptr);
  }
  finite_results(pp, "lngamma", "ln gamma", lng, n, T);
  return out;
}


// kvalues(pp, T, P, x, y=None)
nb::object kvalues(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  double T = float_T(a[1]);
  int m = method_code(pp);
  // The EOS path hands P to the fugacity coefficients (float(P)); the gamma-phi path also
  // divides by P as given, which text cannot be.
  double P = float_P(a[2]);
  if (!eos_method(m) && (PyUnicode_Check(a[2]) || PyBytes_Check(a[2]) || PyByteArray_Check(a[2])))
    bind::raise_type(std::string("argument 'P' must be a number, got ") + Py_TYPE(a[2])->tp_name);
  AmountBuf xbuf;
  View<double> x = amounts(a[3], "x", n, xbuf);
  bool has_y = a[4] && a[4] != Py_None;
  AmountBuf ybuf;
  View<double> y = has_y ? amounts(a[4], "y", n, ybuf) : x;
  double *K;
  nb::object out = f64_array(n, &K);
  if (eos_method(m)) {
    EosArrays e = read_eos(pp, n);
    {
      nb::gil_scoped_release nogil;
      std::vector<double> lv(n);
      kvalues_eos(e.params(m, n), T, P, x.data, y.data, K, lv.data());
    }
    finite_results(pp, "kvalues", "K", K, n, T);
    return out;
  }
  GammaPhi g;
  read_gammaphi(pp, n, m, g);
  {
    nb::gil_scoped_release nogil;
    std::vector<double> w(3 * n);
    kvalues_gammaphi(g.sys, T, P, x.data, y.data, K, w.data());
  }
  finite_results(pp, "kvalues", "K", K, n, T);
  return out;
}

// ---------------------------------------------------------------------------------------
// Phase enthalpies and entropies: the core's phase functions (phase.hpp) on the package's arrays.

IgData ig_data(const IgArrays &a) { return IgData{a.kind.p(), a.c.p(), a.dhf.p()}; }

LiquidRef DhRef::core() const {
  return LiquidRef{DhvlData{d.kind.p(), d.c.p(), d.Tc.p()}, g.h.ish.data, &g.v.args, g.plxant.p(),
                   &g.sys, henry, vapor_terms, P};
}

PhaseModel PhaseReads::model() const {
  PhaseModel m{};
  m.n = (int)n;
  m.code = code;
  m.eos = eos;
  m.ig = ig_data(ig);
  m.dgf = dgf.p();
  if (eos) {
    m.cubic = e.params(code, n);
  } else {
    m.p6 = ref.g.p6.p();
    m.ref = ref.core();
  }
  return m;
}

// The equation-of-state branch of enthalpy_liquid (root 0) and enthalpy_vapor (root 1):
// P is required.
nb::object eos_enthalpy(const char *fname, nb::handle pp, npy_intp n, int m, const IgArrays &ig,
                        double T, const double *comp, nb::handle Pobj, int root) {
  double P = required_P(Pobj, fname, "an equation-of-state method");
  EosArrays e = read_eos(pp, n);
  double H;
  {
    nb::gil_scoped_release nogil;
    eos_phase_hs((int)n, T, ig_data(ig), nullptr, e.params(m, n), comp, P, root, &H, nullptr);
  }
  finite_result(fname, "the enthalpy", H, T);
  return pyfloat(H);
}

// enthalpy_vapor(pp, T, y, P=None)
nb::object enthalpy_vapor(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  double T = float_T(a[1]);
  AmountBuf ybuf;
  View<double> y = amounts(a[2], "y", n, ybuf);
  nb::handle Pobj = a[3] ? nb::handle(a[3]) : nb::handle(Py_None);
  IgArrays ig = read_ig(pp, n);
  double H;
  int m = method_code(pp);
  if (eos_method(m)) return eos_enthalpy("enthalpy_vapor", pp, n, m, ig, T, y.data, Pobj, 1);
  Vargs v = read_vargs(pp, n, false);
  double P = v.code != VAP_IDEAL ? required_P(Pobj, "enthalpy_vapor", "a non-ideal vapor") : 0.0;
  {
    nb::gil_scoped_release nogil;
    ac_vapor_hs((int)n, T, ig_data(ig), nullptr, v.args, y.data, P, &H, nullptr);
  }
  finite_result("enthalpy_vapor", "the enthalpy", H, T);
  return pyfloat(H);
}

// _vapor_departure(pp, y, T, P)
nb::object vapor_departure(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  Vargs v = read_vargs(pp, n, false);
  if (v.code == VAP_IDEAL) return nb::make_tuple(0.0, 0.0);
  View<double> y = composition(a[1], "y", n);
  double T = float_T(a[2]), P = float_P(a[3]);
  double h, s;
  {
    nb::gil_scoped_release nogil;
    vapor_departure(v.args, (int)n, T, y.data, P, &h, &s);
  }
  return nb::make_tuple(h, s);
}

void read_dh_ref(nb::handle pp, npy_intp n, int method, nb::handle xobj, View<double> &x, nb::handle Pobj,
                 DhRef &r) {
  r.d = read_dhvl(pp, n);
  r.g.h = read_hargs(pp, n, true);
  r.henry = r.g.h.any();
  if (r.henry) {
    if (!x.data) x = composition(xobj, "x", n);
    read_gammaphi(pp, n, method < 0 ? method_code(pp) : method, r.g);
  } else {
    r.g.v = read_vargs(pp, n, true);
  }
  r.vapor_terms = r.g.v.code != VAP_IDEAL && Pobj.ptr() != Py_None;
  if (r.vapor_terms) {
    r.P = pressure(Pobj);
    if (!r.henry) r.g.plxant = read_plxant(pp, n);
  }
}

// enthalpy_liquid(pp, T, x, P=None)
nb::object enthalpy_liquid(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  double T = float_T(a[1]);
  AmountBuf xbuf;
  View<double> x = amounts(a[2], "x", n, xbuf);
  nb::handle Pobj = a[3] ? nb::handle(a[3]) : nb::handle(Py_None);
  IgArrays ig = read_ig(pp, n);
  double H;
  int m = method_code(pp);
  if (eos_method(m)) return eos_enthalpy("enthalpy_liquid", pp, n, m, ig, T, x.data, Pobj, 0);
  DhRef r;
  read_dh_ref(pp, n, m, a[2], x, Pobj, r);
  F64 p6 = r.henry ? r.g.p6 : read_p6(pp, n);
  {
    nb::gil_scoped_release nogil;
    ac_liquid_hs((int)n, m, T, ig_data(ig), nullptr, r.core(), p6.p(), x.data, r.P, &H, nullptr);
  }
  finite_result("enthalpy_liquid", "the enthalpy", H, T);
  return pyfloat(H);
}

// _dh_ref(pp, T, x, P)
nb::object dh_ref_fn(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  double T = temperature(a[1]);
  View<double> x;  // read only where the Henry components need it
  DhRef r;
  read_dh_ref(pp, n, -1, a[2], x, nb::handle(a[3]), r);
  double *dH;
  nb::object out = f64_array(n, &dH);
  {
    nb::gil_scoped_release nogil;
    dh_ref((int)n, T, x.data, r.core(), r.P, dH);
  }
  return out;
}

// _dhv_ref(pp, T, x)
nb::object dhv_ref_fn(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  double T = temperature(a[1]);
  DhvlArrays d = read_dhvl(pp, n);
  GammaPhi g;
  g.h = read_hargs(pp, n, true);
  bool henry = g.h.any();
  View<double> x;
  if (henry) {
    x = composition(a[2], "x", n);
    read_gammaphi(pp, n, method_code(pp), g);
  }
  double *out;
  nb::object o = f64_array(n, &out);
  {
    nb::gil_scoped_release nogil;
    dhv_ref((int)n, T, DhvlData{d.kind.p(), d.c.p(), d.Tc.p()}, g.h.ish.data, henry, &g.sys,
            x.data, out);
  }
  return o;
}

// liquid_volume(pp, T, x)
nb::object liquid_volume(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  double T = float_T(a[1]);
  AmountBuf xbuf;
  View<double> x = amounts(a[2], "x", n, xbuf);
  RackettArrays r = read_rackett(pp, n);
  double V = rackett_mixture(n, T, x.data, r);
  positive_result("liquid_volume", "the liquid volume", V, T);
  return pyfloat(V);
}

// _s_ig(pp, T, x, P)
nb::object s_ig_fn(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  double T = temperature(a[1]);
  IgArrays ig = read_ig(pp, n);
  F64 dgf = read_array<Arr::DGFORM>(pp, n);
  View<double> x = composition(a[2], "x", n);
  double P = pressure(a[3]);
  double *s0;
  nb::object so = f64_array(n, &s0);
  s_ig_pure((int)n, T, ig_data(ig), dgf.p(), s0);
  double S = ig_mixture_s((int)n, x.data, s0, P);
  return nb::make_tuple(so, S);
}

// entropy_vapor(pp, T, y, P)
nb::object entropy_vapor(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  double T = float_T(a[1]);
  double P = required_P(a[3], "entropy_vapor", nullptr);
  IgArrays ig = read_ig(pp, n);
  F64 dgf = read_array<Arr::DGFORM>(pp, n);
  AmountBuf ybuf;
  View<double> y = amounts(a[2], "y", n, ybuf);
  double Sv;
  int m = method_code(pp);
  if (eos_method(m)) {
    EosArrays e = read_eos(pp, n);
    nb::gil_scoped_release nogil;
    eos_phase_hs((int)n, T, ig_data(ig), dgf.p(), e.params(m, n), y.data, P, 1, nullptr, &Sv);
  } else {
    Vargs v = read_vargs(pp, n, false);
    nb::gil_scoped_release nogil;
    ac_vapor_hs((int)n, T, ig_data(ig), dgf.p(), v.args, y.data, P, nullptr, &Sv);
  }
  finite_result("entropy_vapor", "the entropy", Sv, T);
  return pyfloat(Sv);
}

// entropy_liquid(pp, T, x, P)
nb::object entropy_liquid(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  double T = float_T(a[1]), P = required_P(a[3], "entropy_liquid", nullptr);
  AmountBuf xbuf;
  View<double> x = amounts(a[2], "x", n, xbuf);
  IgArrays ig = read_ig(pp, n);
  F64 dgf = read_array<Arr::DGFORM>(pp, n);
  double Sl;
  int m = method_code(pp);
  if (eos_method(m)) {
    EosArrays e = read_eos(pp, n);
    {
      nb::gil_scoped_release nogil;
      eos_phase_hs((int)n, T, ig_data(ig), dgf.p(), e.params(m, n), x.data, P, 0, nullptr, &Sl);
    }
    finite_result("entropy_liquid", "the entropy", Sl, T);
    return pyfloat(Sl);
  }
  DhRef r;
  read_gammaphi(pp, n, m, r.g);
  r.d = read_dhvl(pp, n);
  r.henry = r.g.h.any();
  r.vapor_terms = r.g.v.code != VAP_IDEAL;
  r.P = P;
  {
    nb::gil_scoped_release nogil;
    ac_liquid_hs((int)n, m, T, ig_data(ig), dgf.p(), r.core(), r.g.p6.p(), x.data, P, nullptr, &Sl);
  }
  finite_result("entropy_liquid", "the entropy", Sl, T);
  return pyfloat(Sl);
}

// The package data of the enthalpy and entropy of flash phases, read in the order of the
// phase functions (the ideal-gas correlation, DGFORM, then the equation of state or the
// gamma-phi groups and the heats of vaporization).
void read_phases(nb::handle pp, npy_intp n, int code, PhaseReads &r) {
  r.n = n;
  r.code = code;
  r.eos = eos_method(code);
  r.ig = read_ig(pp, n);
  r.dgf = read_array<Arr::DGFORM>(pp, n);
  if (r.eos) {
    r.e = read_eos(pp, n);
    return;
  }
  read_gammaphi(pp, n, code, r.ref.g);
  r.ref.d = read_dhvl(pp, n);
  r.ref.henry = r.ref.g.h.any();
  r.ref.vapor_terms = r.ref.g.v.code != VAP_IDEAL;
}

// The error of the first fault of a split's enthalpy and entropy, as the phase functions raise it.
void raise_split_fault(const SplitHS &r, double T) {
  switch (r.status) {
    case FS_BAD_X:
      bind::raise_value("argument 'x' must have a positive, finite sum");
    case FS_BAD_Y:
      bind::raise_value("argument 'y' must have a positive, finite sum");
    case FS_NONFINITE_HV:
      finite_result("enthalpy_vapor", "the enthalpy", r.Hv, T);
      break;
    case FS_NONFINITE_HL:
      finite_result("enthalpy_liquid", "the enthalpy", r.Hl, T);
      break;
    case FS_NONFINITE_SV:
      finite_result("entropy_vapor", "the entropy", r.Sv, T);
      break;
    case FS_NONFINITE_SL:
      finite_result("entropy_liquid", "the entropy", r.Sl, T);
      break;
    default:
      break;
  }
}

// Enthalpy and entropy of a two-phase mixture, for the TP flash and its searches: the core's
// phase functions, which enthalpy_vapor, entropy_vapor, enthalpy_liquid and entropy_liquid call
// too (so the same numbers, bit for bit), with what H and S of a phase share evaluated once.
void split_enthalpy_entropy(PhaseReads &pr, double T, double P, double beta, const double *x,
                            const double *y, double *Hout, double *Sout) {
  SplitHS r;
  std::vector<double> w(2 * pr.n);
  {
    nb::gil_scoped_release nogil;
    r = split_enthalpy_entropy(pr.model(), T, P, beta, x, y, Sout != nullptr, w.data());
  }
  raise_split_fault(r, T);
  if (Hout) *Hout = r.H;
  if (Sout) *Sout = r.S;
}

void split_enthalpy_entropy(nb::handle pp, nb::handle Tobj, nb::handle Pobj, double beta,
                            nb::handle xobj, nb::handle yobj, double *Hout, double *Sout) {
  npy_intp n = pkg_n(pp);
  double T = float_T(Tobj);
  double P = required_P(Pobj, "flash_tp", nullptr);
  View<double> x, y;
  AmountBuf xbuf, ybuf;
  if (beta > 0.0) y = amounts(yobj, "y", n, ybuf);
  if (beta < 1.0) x = amounts(xobj, "x", n, xbuf);
  PhaseReads pr;
  read_phases(pp, n, method_code(pp), pr);
  split_enthalpy_entropy(pr, T, P, beta, x.data, y.data, Hout, Sout);
}

// pure_property(pp, i, prop, T)
nb::object pure_property(PyObject *const *a) {
  nb::handle pp(a[0]);
  double T = float_T(a[3]);
  PyObject *prop = a[2];
  enum { PSAT, RHO_L, DHVL, CP_IG, H_IG, NONE } which = NONE;
  static const char *names[] = {"psat", "rho_l", "dhvl", "cp_ig", "h_ig"};
  // a name written as a literal in the caller's code is the interned text itself
  static PyObject *const objs[] = {interned(names[0]), interned(names[1]), interned(names[2]),
                                   interned(names[3]), interned(names[4])};
  for (int k = 0; k < 5; ++k)
    if (prop == objs[k]) {
      which = (decltype(which))k;
      break;
    }
  for (int k = 0; k < 5 && which == NONE; ++k) {
    if (PyUnicode_CheckExact(prop)) {
      if (PyUnicode_CompareWithASCIIString(prop, names[k]) == 0) which = (decltype(which))k;
      continue;
    }
    // anything else is compared as Python compares it (prop == name), its own __eq__ included
    nb::object name = nb::steal(PyUnicode_FromString(names[k]));
    if (!name.is_valid()) throw nb::python_error();
    int eq = PyObject_RichCompareBool(prop, name.ptr(), Py_EQ);
    if (eq < 0) throw nb::python_error();
    if (eq) which = (decltype(which))k;
  }
  if (which == NONE) {
    // the message is the text followed by the name as a Python concatenation: the whole name
    // (embedded NULs, any code point); a name that cannot follow text is a TypeError that says
    // what the argument must be
    nb::object head = nb::steal(PyUnicode_FromString("unknown pure-component property "));
    if (!head.is_valid()) throw nb::python_error();
    nb::object msg = nb::steal(PyNumber_Add(head.ptr(), prop));
    if (!msg.is_valid()) {
      if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
      PyErr_Clear();
      bind::raise_type(std::string("argument 'prop' must be the name of a property ('psat', 'rho_l', "
                                   "'dhvl', 'cp_ig' or 'h_ig'), got ") +
                       Py_TYPE(prop)->tp_name);
    }
    PyErr_SetObject(PyExc_ValueError, msg.ptr());
    throw nb::python_error();
  }
  // an index out of range (any index of an empty package) is an IndexError, as for an array
  npy_intp n = (npy_intp)bind::integer(data_attr(pp, S.n), "pp.n");
  PyObject *io = a[1];
  if (PyBool_Check(io) || !PyIndex_Check(io)) {
    // not an integer: a TypeError that is also the IndexError an array lookup gave before;
    // a component ID gets its position
    std::string msg = std::string("argument 'i' must be an integer, the position of the component in "
                                  "pp.components, got ") + Py_TYPE(io)->tp_name;
    if (PyUnicode_Check(io)) {
      PyObject *c = PyObject_GetAttrString(pp.ptr(), "components");
      Py_ssize_t at = c ? PySequence_Index(c, io) : -1;
      Py_XDECREF(c);
      if (at < 0) PyErr_Clear();
      else msg += " (" + component_label(pp, at) + " is at position " + std::to_string((long long)at) + ")";
    }
    raise_type_also(PyExc_IndexError, "brenvik.thermodynamic.IndexTypeError", msg);
  }
  Py_ssize_t i = PyNumber_AsSsize_t(io, PyExc_IndexError);
  if (i == -1 && PyErr_Occurred()) throw nb::python_error();
  if (i < -n || i >= n)
    throw nb::index_error(("index " + std::to_string((long long)i) + " is out of bounds for axis 0 with size " +
                           std::to_string((long long)n))
                              .c_str());
  if (i < 0) i += n;
  double v = 0.0;
  switch (which) {
    case PSAT: {
      F64 plx = read_plxant(pp, n);
      v = psat(T, plx.p() + 9 * i);
      break;
    }
    case RHO_L: {
      F64 mw = read_array<Arr::MW>(pp, n);
      std::vector<double> x(n, 0.0);
      x[i] = 1.0;
      RackettArrays r = read_rackett(pp, n);
      v = mw.p()[i] / rackett_mixture(n, T, x.data(), r);
      break;
    }
    case DHVL: {
      DhvlArrays d = read_dhvl(pp, n);
      v = dhvl(T, (int)d.kind.p()[i], d.c.p() + 5 * i, d.Tc.p()[i]);
      break;
    }
    case CP_IG: {
      IgArrays ig = read_ig(pp, n);
      v = cpig(T, (int)ig.kind.p()[i], ig.c.p() + 11 * i).cp;
      break;
    }
    case H_IG: {
      IgArrays ig = read_ig(pp, n);
      v = ig.dhf.p()[i] + cpig(T, (int)ig.kind.p()[i], ig.c.p() + 11 * i).h;
      break;
    }
    default:
      break;
  }
  static const char *what[] = {"the vapor pressure", "the liquid density", "the heat of vaporization",
                               "the ideal-gas heat capacity", "the ideal-gas enthalpy"};
  if (which == PSAT || which == RHO_L)
    positive_result("pure_property", what[which], v, T);
  else
    finite_result("pure_property", what[which], v, T);
  return pyfloat(v);
}

// ---------------------------------------------------------------------------------------
// Registration.

namespace {


FN_SPEC(sp_fugacity_coefficients, "fugacity_coefficients", 4, "pp", "x", "T", "P", "phase")
FN_SPEC(sp_psat, "psat", 2, "pp", "T")
FN_SPEC(sp_fref, "fref", 3, "pp", "x", "T", "P")
FN_SPEC(sp_phi_vapor, "phi_vapor", 4, "pp", "y", "T", "P")
FN_SPEC(sp_lngamma, "lngamma", 3, "pp", "x", "T")
FN_SPEC(sp_enthalpy_vapor, "enthalpy_vapor", 3, "pp", "T", "y", "P")
FN_SPEC(sp_vapor_departure, "_vapor_departure", 4, "pp", "y", "T", "P")
FN_SPEC(sp_enthalpy_liquid, "enthalpy_liquid", 3, "pp", "T", "x", "P")
FN_SPEC(sp_dh_ref, "_dh_ref", 4, "pp", "T", "x", "P")
FN_SPEC(sp_dhv_ref, "_dhv_ref", 3, "pp", "T", "x")
FN_SPEC(sp_liquid_volume, "liquid_volume", 3, "pp", "T", "x")
FN_SPEC(sp_s_ig, "_s_ig", 4, "pp", "T", "x", "P")
FN_SPEC(sp_entropy_vapor, "entropy_vapor", 4, "pp", "T", "y", "P")
FN_SPEC(sp_entropy_liquid, "entropy_liquid", 4, "pp", "T", "x", "P")
FN_SPEC(sp_kvalues, "kvalues", 4, "pp", "T", "P", "x", "y")
FN_SPEC(sp_pure_property, "pure_property", 4, "pp", "i", "prop", "T")


#define FN(impl, spec) FN_ENTRY(impl, spec)

// Each documentation string starts with the text signature ("name(params)\n--\n\n"), which
// CPython strips from __doc__ and exposes as __text_signature__.
PyMethodDef defs[] = {
    {"fugacity_coefficients", FN(fugacity_coefficients, sp_fugacity_coefficients),
     "fugacity_coefficients(pp, x, T, P, phase='V')\n--\n\n"
     "ln phi of a phase (cubic EOS methods). Returns (lnphi, Z, H_dep, S_dep)"},
    {"psat", FN(psat_fn, sp_psat), "psat(pp, T)\n--\n\nVapor pressures [Pa]"},
    {"fref", FN(fref_fn, sp_fref),
     "fref(pp, x, T, P=101325.0)\n--\n\n"
     "\n"
     "    Reference fugacities of the liquid [Pa] (activity-coefficient methods): vapor pressures (with the saturated-vapor\n"
     "    fugacity coefficients and the Poynting correction at P for a non-ideal vapor), and the Henry's constant term of the\n"
     "    Henry components (composition dependent), with d ln f / dT\n"
     "    "},
    {"phi_vapor", FN(phi_vapor_fn, sp_phi_vapor),
     "phi_vapor(pp, y, T, P)\n--\n\n"
     "ln phi of the vapor (activity-coefficient methods; 0 for an ideal gas)"},
    {"lngamma", FN(lngamma_fn, sp_lngamma), "lngamma(pp, x, T)\n--\n\nln activity coefficients"},
    {"enthalpy_vapor", FN(enthalpy_vapor, sp_enthalpy_vapor),
     "enthalpy_vapor(pp, T, y, P=None)\n--\n\n"
     "\n"
     "    Molar enthalpy of a vapor mixture [J/kmol]: ideal gas (activity-coefficient methods) or ideal gas + departure\n"
     "    (EOS methods; P needed)\n"
     "    "},
    {"_vapor_departure", FN(vapor_departure, sp_vapor_departure),
     "_vapor_departure(pp, y, T, P)\n--\n\n"
     "Enthalpy and entropy departures [J/kmol, J/kmol-K] of the vapor model of an activity-coefficient method"},
    {"enthalpy_liquid", FN(enthalpy_liquid, sp_enthalpy_liquid),
     "enthalpy_liquid(pp, T, x, P=None)\n--\n\n"
     "\n"
     "    Molar enthalpy of a liquid mixture [J/kmol]: ideal-gas enthalpy - heat of vaporization + excess enthalpy\n"
     "    (activity-coefficient methods), or ideal gas + departure of the liquid root (EOS methods; P needed)\n"
     "    "},
    {"_dh_ref", FN(dh_ref_fn, sp_dh_ref),
     "_dh_ref(pp, T, x, P)\n--\n\n"
     "\n"
     "    Enthalpy of the pure-liquid reference state relative to the ideal gas [J/kmol]: - DHVL (Henry components:\n"
     "    - R T^2 d ln f_ref / dT); with a non-ideal vapor also the departure of the saturated vapor and the Poynting term\n"
     "    (V - T dV/dT)(P - Psat)\n"
     "    "},
    {"_dhv_ref", FN(dhv_ref_fn, sp_dhv_ref),
     "_dhv_ref(pp, T, x)\n--\n\n"
     "Heats of vaporization of the solvents (DHVL); for Henry components R T^2 d ln f_ref / dT"},
    {"liquid_volume", FN(liquid_volume, sp_liquid_volume),
     "liquid_volume(pp, T, x)\n--\n\n"
     "\n"
     "    Liquid molar volume [m3/kmol] by the Rackett equation with the mixing rules of Aspen Plus (Spencer-Danner; Tc of\n"
     "    the mixture by Chueh-Prausnitz with volume fractions of VCRKT and the default interaction\n"
     "    1 - kij = 8 sqrt(Vci Vcj) / (Vci^1/3 + Vcj^1/3)^3)\n"
     "    "},
    {"_s_ig", FN(s_ig_fn, sp_s_ig),
     "_s_ig(pp, T, x, P)\n--\n\n"
     "Ideal-gas mixture entropy [J/kmol-K] (formation entropy at TREF from DHFORM and DGFORM, as Aspen Plus)"},
    {"entropy_vapor", FN(entropy_vapor, sp_entropy_vapor),
     "entropy_vapor(pp, T, y, P)\n--\n\nMolar entropy of a vapor mixture [J/kmol-K]"},
    {"entropy_liquid", FN(entropy_liquid, sp_entropy_liquid),
     "entropy_liquid(pp, T, x, P)\n--\n\n"
     "\n"
     "    Molar entropy of a liquid mixture [J/kmol-K]: EOS liquid root, or (activity-coefficient methods) the ideal gas at\n"
     "    the vapor pressure condensed (- DHVL/T) plus the excess entropy (pressure effect on the liquid neglected)\n"
     "    "},
    {"kvalues", FN(kvalues, sp_kvalues),
     "kvalues(pp, T, P, x, y=None)\n--\n\n"
     "Equilibrium ratios K = y/x at T, P for liquid x (and vapor y for EOS methods; y = x if not given)"},
    {"pure_property", FN(pure_property, sp_pure_property),
     "pure_property(pp, i, prop, T)\n--\n\n"
     "Pure-component property at T: 'psat' [Pa], 'rho_l' [kg/m3], 'dhvl' [J/kmol], 'cp_ig' [J/kmol-K], "
     "'h_ig' [J/kmol]"},
};

#undef FN

}  // namespace

void register_properties(nb::module_ &m) {
  // Source order: the functions of fugacity, activity and enthalpy, PREF, then the volume,
  // entropy and K-value functions; the pure-component lookup comes later (register_lookup).
  size_t k = 0;
  for (; k < std::size(defs) && std::strcmp(defs[k].ml_name, "liquid_volume") != 0; ++k)
    add_function(m, defs[k]);
  m.attr("PREF") = PREF;
  for (; k < std::size(defs) && std::strcmp(defs[k].ml_name, "pure_property") != 0; ++k)
    add_function(m, defs[k]);
}

void register_lookup(nb::module_ &m) {
  for (PyMethodDef &d : defs)
    if (std::strcmp(d.ml_name, "pure_property") == 0) add_function(m, d);
}

}  // namespace brenvik::thermo
