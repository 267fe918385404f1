// Properties of the phases of a split (phase.hpp).
#include "core/phase.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <vector>

#include "core/activity.hpp"
#include "core/common.hpp"
#include "core/correlations.hpp"
#include "core/eos_flash.hpp"
#include "core/eos_stable_flash.hpp"
#include "core/vlle_flash.hpp"

namespace brenvik {

void kvalues_eos(const CubicParams &p, double T, double P, const double *x, const double *y,
                 double *K, double *work) {
  Cubic c(p);
  c.set_T(T);
  c.eval(x, P, 0, K);
  c.eval(y, P, 1, work);
  for (int i = 0; i < p.n; ++i) K[i] = std::exp(K[i] - work[i]);
}

void kvalues_gammaphi(const GammaPhiSystem &s, double T, double P, const double *x,
                      const double *y, double *K, double *work) {
  const int n = s.n;
  double *lp = work, *f = lp + n, *d = f + n;
  Activity act(s.method, n, s.p6);
  act.set_T(T);
  act.eval(x, K, nullptr);
  phi_vapor(s.v, n, y, T, P, lp);
  fref(s, x, T, P, f, d);
  for (int i = 0; i < n; ++i) K[i] = std::exp(K[i] - lp[i]) * f[i] / P;
}

namespace {

// Heats of vaporization [J/kmol].
void dhvl_all(int n, double T, const DhvlData &a, double *out) {
  for (int i = 0; i < n; ++i) out[i] = dhvl(T, (int)a.kind[i], a.c + 5 * i, a.Tc[i]);
}

// The departures of vapor_departure at a fixed T, set up once for many evaluations.
class VaporDeparture {
 public:
  VaporDeparture(const VaporArgs &v, int n, double T) : v_(v), n_(n), T_(T) {
    if (v.code == VAP_RK) {
      rk_.emplace(CubicParams{EOS_RK, n, v.Tc, v.Pc, v.omega, v.kij});
      rk_->set_T(T);
    }
    w_.resize(3 * n);
  }
  // (H_dep [J/kmol], S_dep [J/(kmol K)]) of the vapor y at P.
  void eval(const double *y, double P, double *h, double *s) {
    if (v_.code == VAP_IDEAL) {
      *h = 0.0;
      *s = 0.0;
      return;
    }
    if (rk_) {
      rk_->eval(y, P, 1, w_.data(), h, s);
      return;
    }
    double *lp = w_.data(), *lpp = lp + n_, *lpm = lpp + n_;
    phi_vapor(v_, n_, y, T_, P, lp);
    phi_vapor(v_, n_, y, T_ + 0.005, P, lpp);
    phi_vapor(v_, n_, y, T_ - 0.005, P, lpm);
    double sd = 0.0;
    for (int i = 0; i < n_; ++i) sd += y[i] * ((lpp[i] - lpm[i]) / 0.01);
    double hd = -R * (T_ * T_) * sd;
    double g = R * T_ * dot(n_, y, lp);
    *h = hd;
    *s = (hd - g) / T_;
  }

 private:
  const VaporArgs &v_;
  int n_;
  double T_;
  std::optional<Cubic> rk_;
  std::vector<double> w_;
};

// Pure-liquid reference enthalpy minus ideal-gas enthalpy, on top of -dhv (already in dH):
// with a non-ideal vapor and a pressure, the departure of the saturated pure vapor and the
// Poynting term (V - T dV/dT)(P - Psat) of every solvent (dV/dT by central difference,
// 0.01 K each side).
void dh_ref_vapor_terms(int n, double T, double P, const VaporArgs &va, const int64_t *is_henry,
                        const double *plx, double *dH) {
  VaporDeparture dep(va, n, T);
  std::vector<double> e(n, 0.0);
  for (int i = 0; i < n; ++i) {
    if (is_henry[i]) continue;
    double ps = psat(T, plx + 9 * i);
    e[i] = 1.0;
    double hdep, sdep;
    dep.eval(e.data(), ps, &hdep, &sdep);
    e[i] = 0.0;
    int dk = (int)va.dnl_kind[i], hd = (int)va.has_dnl[i];
    const double *dc = va.dnl + 5 * i;
    double Tc = va.Tc[i], Pc = va.Pc[i], zra = va.zra[i];
    double V = vl_pure(T, Tc, Pc, zra, dk, dc, hd);
    double dV = (vl_pure(T + 0.01, Tc, Pc, zra, dk, dc, hd) - vl_pure(T - 0.01, Tc, Pc, zra, dk, dc, hd)) / 0.02;
    dH[i] += hdep + (V - T * dV) * (P - ps);
  }
}

// Pure ideal-gas enthalpies h = DHFORM + integral of Cp from TREF [J/kmol] and, where dgf is
// not null, the pure entropies s0 at PREF as s_ig_pure gives them, in one pass over the
// correlation.
void ig_h_s(int n, double T, const IgData &a, const double *dgf, double *h, double *s0) {
  for (int i = 0; i < n; ++i) {
    CpIg c = cpig(T, (int)a.kind[i], a.c + 11 * i);
    h[i] = a.dhf[i] + c.h;
    if (dgf) s0[i] = (a.dhf[i] - dgf[i]) / TREF + c.s;
  }
}

// The phase evaluators from the pure ideal-gas enthalpies h and entropies s0 at T (ig_h_s; s0
// read only for S), which a split shares between its phases.
void eos_phase_hs_ig(int n, double T, const double *h, const double *s0, const CubicParams &p,
                     const double *comp, double P, int root, double *H, double *S) {
  Scratch w(n);
  Cubic c(p);
  c.set_T(T);
  double hd = 0.0, sd = 0.0;
  c.eval(comp, P, root, w.data(), H ? &hd : nullptr, S ? &sd : nullptr);
  if (H) *H = dot(n, comp, h) + hd;
  if (S) *S = ig_mixture_s(n, comp, s0, P) + sd;
}

void ac_vapor_hs_ig(int n, double T, const double *h, const double *s0, const VaporArgs &v,
                    const double *y, double P, double *H, double *S) {
  double hd = 0.0, sd = 0.0;
  if (v.code != VAP_IDEAL) {
    VaporDeparture dep(v, n, T);
    dep.eval(y, P, &hd, &sd);
  }
  if (H) *H = dot(n, y, h) + hd;
  if (S) *S = ig_mixture_s(n, y, s0, P) + sd;
}

void ac_liquid_hs_ig(int n, int m, double T, const double *h, const double *s0,
                     const LiquidRef &r, const double *p6, const double *x, double P, double *H,
                     double *S) {
  Scratch w(5 * n);
  double *f = w.data(), *dlnf = f + n, *dH = dlnf + n, *lng = dH + n, *dlng = lng + n;
  if (S) fref(*r.sys, x, T, P, f, dlnf);
  dh_ref(n, T, x, r, P, dH);
  Activity act(m, n, p6);
  act.set_T(T);
  act.eval(x, lng, dlng);
  const double hE = -R * (T * T) * dot(n, x, dlng);
  if (H) {
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += x[i] * (h[i] + dH[i]);
    *H = s + hE;
  }
  if (S) {
    const double gE = R * T * dot(n, x, lng);
    double s = 0.0;
    for (int i = 0; i < n; ++i) s += x[i] * (s0[i] - R * std::log(f[i] / PREF) + dH[i] / T);
    *S = s + ideal_mixing(n, x) + (hE - gE) / T;
  }
}

}  // namespace

double ig_mixture_s(int n, const double *comp, const double *s0, double P) {
  return dot(n, comp, s0) + ideal_mixing(n, comp) - R * std::log(P / PREF);
}

void vapor_departure(const VaporArgs &v, int n, double T, const double *y, double P, double *h,
                     double *s) {
  VaporDeparture dep(v, n, T);
  dep.eval(y, P, h, s);
}

void s_ig_pure(int n, double T, const IgData &a, const double *dgf, double *s0) {
  for (int i = 0; i < n; ++i)
    s0[i] = (a.dhf[i] - dgf[i]) / TREF + cpig(T, (int)a.kind[i], a.c + 11 * i).s;
}

double ideal_mixing(int n, const double *x) {
  double s = 0.0;
  for (int i = 0; i < n; ++i)
    if (x[i] > 0.0) s += x[i] * std::log(x[i]);
  return -R * s;
}

void dhv_ref(int n, double T, const DhvlData &d, const int64_t *is_henry, bool henry,
             const GammaPhiSystem *sys, const double *x, double *out) {
  dhvl_all(n, T, d, out);
  if (!henry) return;
  std::vector<double> f(2 * n);
  fref(*sys, x, T, PREF, f.data(), f.data() + n);
  const double *dlnf = f.data() + n;
  for (int i = 0; i < n; ++i)
    if (is_henry[i] == 1) out[i] = R * (T * T) * dlnf[i];
}

void dh_ref(int n, double T, const double *x, const LiquidRef &r, double P, double *dH) {
  dhv_ref(n, T, r.d, r.is_henry, r.henry, r.sys, x, dH);
  for (int i = 0; i < n; ++i) dH[i] = -dH[i];
  if (r.vapor_terms) dh_ref_vapor_terms(n, T, P, *r.vapor, r.is_henry, r.plxant, dH);
}

void eos_phase_hs(int n, double T, const IgData &ig, const double *dgf, const CubicParams &p,
                  const double *comp, double P, int root, double *H, double *S) {
  Scratch w(2 * n);
  ig_h_s(n, T, ig, S ? dgf : nullptr, w.data(), w.data() + n);
  eos_phase_hs_ig(n, T, w.data(), w.data() + n, p, comp, P, root, H, S);
}

void ac_vapor_hs(int n, double T, const IgData &ig, const double *dgf, const VaporArgs &v,
                 const double *y, double P, double *H, double *S) {
  Scratch w(2 * n);
  ig_h_s(n, T, ig, S ? dgf : nullptr, w.data(), w.data() + n);
  ac_vapor_hs_ig(n, T, w.data(), w.data() + n, v, y, P, H, S);
}

void ac_liquid_hs(int n, int m, double T, const IgData &ig, const double *dgf, const LiquidRef &r,
                  const double *p6, const double *x, double P, double *H, double *S) {
  Scratch w(2 * n);
  ig_h_s(n, T, ig, S ? dgf : nullptr, w.data(), w.data() + n);
  ac_liquid_hs_ig(n, m, T, w.data(), w.data() + n, r, p6, x, P, H, S);
}

void split_hs(const PhaseModel &m, double T, double P, double beta, const double *x,
              const double *y, double *Hv, double *Sv, double *Hl, double *Sl) {
  const int n = m.n;
  const bool want_s = Sv || Sl;
  Scratch w(2 * n);
  double *h = w.data(), *s0 = h + n;
  ig_h_s(n, T, m.ig, want_s ? m.dgf : nullptr, h, s0);
  for (int root : {1, 0}) {
    if (root == 1 ? !(beta > 0.0) : !(beta < 1.0)) continue;
    const double *comp = root == 1 ? y : x;
    double *H = root == 1 ? Hv : Hl, *S = root == 1 ? Sv : Sl;
    if (m.eos)
      eos_phase_hs_ig(n, T, h, s0, m.cubic, comp, P, root, H, S);
    else if (root == 1)
      ac_vapor_hs_ig(n, T, h, s0, *m.ref.vapor, comp, P, H, S);
    else
      ac_liquid_hs_ig(n, m.code, T, h, s0, m.ref, m.p6, comp, P, H, S);
  }
}

namespace {

// A phase composition as the phase functions read it (amounts): divided by its sum unless that
// is exactly 1; nullptr for a sum that is not positive and finite.
const double *as_fractions(int n, const double *c, double *buf) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += c[i];
  if (s == 1.0) return c;
  if (!(std::isfinite(s) && s > 0.0)) return nullptr;
  for (int i = 0; i < n; ++i) buf[i] = c[i] / s;
  return buf;
}

}  // namespace

FlashSplit flash_split(const PhaseModel &m, const double *z, double T, double P, double tol,
                       int maxit, double *x, double *y, bool check_liquid) {
  const int n = m.n;
  FlashSplit f{0.0, 0, FS_OK};
  if (m.eos) {
    // the stable pair, two liquids included (eos_stable_flash.hpp)
    const StableFlash r = flash_tp_eos_stable(m.cubic, z, T, P, tol, maxit, x, y);
    if (r.iterations < 0) {
      f.status = FS_NO_SPLIT;
      return f;
    }
    f.beta = r.beta;
    f.iterations = r.iterations;
  } else {
    f.beta = flash_tp(*m.ref.sys, z, T, P, tol, maxit, x, y, &f.iterations,
                      check_liquid ? &f.second_liquid : nullptr);
    if (f.iterations < 0) {
      // no converged split from the substitution: the stability-based flash of a vapor and
      // one liquid, where it converges; the last iterate (and its warning) only where it does
      // not
      std::vector<double> px(n), py(n);
      const GammaPhiPair pr =
          gammaphi_vl_pair(*m.ref.sys, z, T, P, tol, maxit, px.data(), py.data());
      if (pr.converged) {
        std::copy(px.begin(), px.end(), x);
        std::copy(py.begin(), py.end(), y);
        f.beta = pr.beta;
        f.iterations = -f.iterations + pr.iterations;
      }
    }
  }
  if (!(std::isfinite(f.beta) && all_finite(n, x) && all_finite(n, y))) {
    f.status = FS_NONFINITE_SPLIT;
    return f;
  }
  // A single phase is the feed itself: x and y equal the normalised feed bit for bit (the
  // flashes normalise again, which can move the last digit).
  if (f.beta == 0.0 || f.beta == 1.0) {
    std::copy(z, z + n, x);
    std::copy(z, z + n, y);
  }
  return f;
}

SplitHS split_enthalpy_entropy(const PhaseModel &m, double T, double P, double beta,
                               const double *xin, const double *yin, bool want_S, double *work) {
  const int n = m.n;
  const bool vap = beta > 0.0, liq = beta < 1.0;
  SplitHS r;
  const double *x = liq ? as_fractions(n, xin, work) : nullptr;
  const double *y = vap ? as_fractions(n, yin, work + n) : nullptr;
  if (liq && !x) {
    r.status = FS_BAD_X;
    return r;
  }
  if (vap && !y) {
    r.status = FS_BAD_Y;
    return r;
  }
  split_hs(m, T, P, beta, x, y, &r.Hv, want_S ? &r.Sv : nullptr, &r.Hl, want_S ? &r.Sl : nullptr);
  if (vap && !std::isfinite(r.Hv)) r.status = FS_NONFINITE_HV;
  else if (liq && !std::isfinite(r.Hl)) r.status = FS_NONFINITE_HL;
  else if (want_S && vap && !std::isfinite(r.Sv)) r.status = FS_NONFINITE_SV;
  else if (want_S && liq && !std::isfinite(r.Sl)) r.status = FS_NONFINITE_SL;
  r.H = (vap ? beta * r.Hv : 0.0) + (liq ? (1.0 - beta) * r.Hl : 0.0);
  if (want_S) r.S = (vap ? beta * r.Sv : 0.0) + (liq ? (1.0 - beta) * r.Sl : 0.0);
  return r;
}

FlashState flash_state(const PhaseModel &m, const double *z, double T, double P, double tol,
                       int maxit, double *x, double *y, double *work, bool check_liquid) {
  FlashState st{flash_split(m, z, T, P, tol, maxit, x, y, check_liquid), SplitHS{}};
  if (st.split.status == FS_OK)
    st.hs = split_enthalpy_entropy(m, T, P, st.split.beta, x, y, true, work);
  return st;
}

}  // namespace brenvik
