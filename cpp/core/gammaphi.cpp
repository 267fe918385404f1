// Gamma-phi phase equilibrium of the activity-coefficient methods; see gammaphi.hpp.
//
// K_i = gamma_i(x) f_i(x) / (phi_i(y) P), with
//  - gamma from the activity model (Activity),
//  - f the liquid reference fugacity: for an ordinary component its vapor pressure, with a
//    non-ideal vapor times the fugacity coefficient of the saturated pure vapor and the
//    Poynting factor exp(V_L (P - Psat)/(R T)); for a Henry component H_i / gamma_i^inf of
//    the mixed solvent (henry.hpp), so that gamma_i f_i = gamma_i* H_i,
//  - phi of the vapor model: ideal gas, Redlich-Kwong (1949) or Hayden-O'Connell (1975, with
//    the chemical theory of dimerisation for carboxylic acids, virial.hpp).
// Everything that depends on T and P only is evaluated once per temperature (Work::set_T,
// Work::set_P); the iterations touch only composition-dependent terms and allocate nothing
// (scratch comes from a per-thread pool). The TP flash is successive substitution on ln K
// with Anderson acceleration; bubble and dew temperatures are Newton in 1/T with the
// incipient phase converged at each temperature.
#include "core/gammaphi.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/activity.hpp"
#include "core/common.hpp"
#include "core/correlations.hpp"
#include "core/cubic.hpp"
#include "core/henry.hpp"
#include "core/rachford_rice.hpp"
#include "core/stability.hpp"
#include "core/virial.hpp"

namespace brenvik {

namespace {

// ln K is kept within +-LNK_CAP so that exp never overflows in the Rachford-Rice sums
// (only reached at absurd temperatures, where a vapor pressure correlation explodes).
constexpr double LNK_CAP = 300.0;

inline double clamp_lnk(double v) {
  if (v != v) return 0.0;  // NaN: neutral; cannot occur for finite inputs
  return std::min(LNK_CAP, std::max(-LNK_CAP, v));
}

// Vapor-model state at one temperature.
class Vapor {
 public:
  Vapor(const VaporArgs &v, int n) : v_(v), n_(n) {
    if (v.code == VAP_RK) {
      CubicParams p{EOS_RK, n, v.Tc, v.Pc, v.omega, v.kij};
      rk_ = std::make_unique<Cubic>(p);
    }
    if (v.code == VAP_HOC) {
      chem_ = hoc_has_chemical(n, v.hoc);
      B_.assign((size_t)(chem_ ? 7 : 2) * n * n + (chem_ ? 8 * (size_t)n : 0), 0.0);
    }
    if (v.code != VAP_IDEAL && v.code != VAP_RK && v.code != VAP_HOC)
      throw InvalidInput("unknown vapor model code " + std::to_string(v.code) +
                         " (0 ideal, 1 Redlich-Kwong, 2 Hayden-O'Connell)");
  }
  void set_T(double T) {
    T_ = T;
    if (rk_) rk_->set_T(T);
    if (v_.code == VAP_HOC) {
      const size_t nn = (size_t)n_ * n_;
      double *b = B_.data();
      hoc_B(n_, v_.hoc, T, b, b + nn, chem_ ? b + 2 * nn : nullptr, chem_ ? b + 3 * nn : nullptr);
    }
  }
  bool ideal() const { return v_.code == VAP_IDEAL; }
  // ln phi (n) of the vapor y at the current T and P, d/dT where dT is not null.
  void lnphi(const double *y, double P, double *lnphi, double *dT) const {
    if (v_.code == VAP_IDEAL) {
      for (int i = 0; i < n_; ++i) {
        lnphi[i] = 0.0;
        if (dT) dT[i] = 0.0;
      }
    } else if (v_.code == VAP_RK) {
      rk_->eval_vapor(y, P, lnphi, dT, nullptr);
    } else {
      const size_t nn = (size_t)n_ * n_;
      const double *b = B_.data();
      if (chem_)
        hoc_lnphi(n_, b, b + nn, b + 2 * nn, b + 3 * nn, y, T_, P, lnphi, dT, B_.data() + 4 * nn);
      else
        virial_lnphi(n_, b, b + nn, y, T_, P, lnphi, dT);
    }
  }
  // ln phi of pure i as saturated vapor at Ps, with its total derivative along the
  // saturation line, d/dT + d/dP dPs/dT (dlnps = d ln Ps/dT). e is scratch (n).
  double lnphi_sat(int i, double Ps, double dlnps, double *e, double *t1, double *t2,
                   double *t3, double *dtotal) const {
    if (v_.code == VAP_HOC) {
      const size_t nn = (size_t)n_ * n_, ii = (size_t)i * n_ + i;
      const double *b = B_.data();
      double dT = 0.0, dP = 0.0;
      const double v = hoc_lnphi_pure(b[ii], b[nn + ii], chem_ ? b[2 * nn + ii] : 0.0,
                                      chem_ ? b[3 * nn + ii] : 0.0, T_, Ps, &dT, &dP);
      *dtotal = dT + dP * Ps * dlnps;
      return v;
    }
    if (v_.code == VAP_RK) {
      for (int k = 0; k < n_; ++k) e[k] = 0.0;
      e[i] = 1.0;
      rk_->eval_vapor(e, Ps, t1, t2, t3);
      *dtotal = t2[i] + t3[i] * Ps * dlnps;
      return t1[i];
    }
    *dtotal = 0.0;
    return 0.0;
  }

 private:
  const VaporArgs &v_;
  int n_;
  double T_ = 0.0;
  std::unique_ptr<Cubic> rk_;
  bool chem_ = false;
  // HOC: B, dB/dT, and with the chemical theory BD, dBD/dT and the scratch of hoc_lnphi.
  mutable std::vector<double> B_;
};

// All state of one gamma-phi calculation: models, per-temperature constants and scratch.
class Work {
 public:
  explicit Work(const GammaPhiSystem &s)
      : s_(s), n_(s.n), act_(s.method, s.n, s.p6), vap_(s.v, s.n) {
    const int n = n_;
    if (n <= 0) throw InvalidInput("empty mixture");
    // Scratch from a per-thread pool (no allocation after the first call of a thread with
    // this many components); a nested Work on the same thread takes its own storage.
    thread_local std::vector<double> pool;
    thread_local bool pool_busy = false;
    int henry_params = 0;
    for (int i = 0; i < n; ++i)
      if (s.h.is_henry[i] != 0)
        for (int a = 0; a < n; ++a)
          if (a != i && s.h.has_henry[i * n + a] != 0 && s.h.is_henry[a] == 0) {
            any_henry_ = true;
            henry_params = 1;
          }
    const size_t need = (size_t)(NVEC + 1) * n + (henry_params ? 4 * (size_t)n * n : 0);
    std::vector<double> *store = &own_;
    if (!pool_busy) {
      store = &pool;
      pool_busy = true;
      busy_ = &pool_busy;
    }
    if (store->size() < need) store->resize(need);
    double *p = store->data();
    for (int k = 0; k < NVEC; ++k) v_[k] = p + (size_t)k * n;
    // Kind of each component: 0 ordinary, 1 Henry with parameters, 2 Henry without (its
    // vapor pressure), kept as doubles in the scratch.
    hmode_ = p + (size_t)NVEC * n;
    for (int i = 0; i < n; ++i) {
      hmode_[i] = 0.0;
      if (s.h.is_henry[i] == 0) continue;
      hmode_[i] = 2.0;
      for (int a = 0; a < n; ++a)
        if (a != i && s.h.has_henry[i * n + a] != 0 && s.h.is_henry[a] == 0) hmode_[i] = 1.0;
    }
    if (any_henry_) {
      double *q = p + (size_t)(NVEC + 1) * n;
      g_ = q;
      dg_ = q + n * n;
      L_ = q + 2 * n * n;
      dL_ = q + 3 * n * n;
    }
  }
  ~Work() {
    if (busy_) *busy_ = false;
  }
  Work(const Work &) = delete;
  Work &operator=(const Work &) = delete;

  int n() const { return n_; }
  const Activity &act() const { return act_; }
  const Vapor &vap() const { return vap_; }
  double T() const { return T_; }
  double P() const { return P_; }
  double *vec(int k) { return v_[k]; }

  // Constants of temperature T: activity model, vapor pressures, vapor model, Henry terms.
  void set_T(double T) {
    T_ = T;
    act_.set_T(T);
    vap_.set_T(T);
    const int n = n_;
    double *ps = v_[PS], *dlnps = v_[DLNPS];
    for (int i = 0; i < n; ++i) {
      double d = 0.0;
      ps[i] = psat(T, s_.plxant + 9 * i, &d);
      dlnps[i] = d;
    }
    if (any_henry_) {
      lngamma_inf(act_, L_, dL_, v_[S1], v_[S2], v_[S3]);
      for (int i = 0; i < n; ++i) {
        if (hmode_[i] != 1.0) continue;
        for (int a = 0; a < n; ++a) {
          const int ia = i * n + a;
          if (a == i || s_.h.has_henry[ia] == 0 || s_.h.is_henry[a] != 0) {
            g_[ia] = dg_[ia] = 0.0;
            continue;
          }
          double d;
          const double lnH = henry_lnH(T, s_.h.henry + 7 * (size_t)ia, &d);
          g_[ia] = lnH - L_[ia];
          dg_[ia] = d - dL_[ia];
        }
      }
    }
  }

  // Pressure-dependent part of the reference fugacities of the ordinary components
  // (set_T first): ln f0 and d ln f0/dT.
  void set_P(double P) {
    P_ = P;
    lnP_ = std::log(P);
    const int n = n_;
    const double *ps = v_[PS], *dlnps = v_[DLNPS];
    double *lnf0 = v_[LNF0], *dlnf0 = v_[DLNF0];
    const double RT = R * T_;
    for (int i = 0; i < n; ++i) {
      const double lnps = ps[i] > 0.0 ? std::log(ps[i]) : -LNK_CAP;
      lnf0[i] = lnps;
      dlnf0[i] = dlnps[i];
      if (hmode_[i] != 0.0 || vap_.ideal() || !(ps[i] > 0.0) || !std::isfinite(ps[i])) continue;
      // The corrections are evaluated at the vapor pressure capped at Pc: above the critical
      // temperature the vapor pressure is an extrapolation of the correlation and would make
      // phi_sat and the Poynting factor unbounded (value continuous at Psat = Pc).
      double pse = ps[i], dlnpse = dlnps[i];
      if (s_.v.Pc[i] > 0.0 && pse > s_.v.Pc[i]) {
        pse = s_.v.Pc[i];
        dlnpse = 0.0;
      }
      // Saturated pure vapor.
      double dsat;
      const double lsat =
          vap_.lnphi_sat(i, pse, dlnpse, v_[S1], v_[S2], v_[S3], v_[S4], &dsat);
      if (std::isfinite(lsat) && std::isfinite(dsat)) {
        lnf0[i] += lsat;
        dlnf0[i] += dsat;
      }
      // Poynting factor of the pure liquid from Psat to P.
      // A component without usable liquid-volume data (no density correlation and no
      // Rackett parameter) gets no Poynting correction rather than no answer.
      double dV = 0.0, V = 0.0;
      try {
        V = vl_pure(T_, s_.v.Tc[i], s_.v.Pc[i], s_.v.zra[i], (int)s_.v.dnl_kind[i],
                    s_.v.dnl + 5 * (size_t)i, (int)s_.v.has_dnl[i], &dV);
      } catch (const InvalidInput &) {
        V = 0.0;
      }
      if (std::isfinite(V) && V > 0.0 && std::isfinite(dV)) {
        const double dp = P - pse;
        const double poy = V * dp / RT;
        lnf0[i] += poy;
        dlnf0[i] += (dV * dp - V * pse * dlnpse) / RT - poy / T_;
      }
    }
  }

  // ln f (n) and d ln f/dT (may be null) at liquid composition x (set_T, set_P first).
  void lnfref(const double *x, double *lnf, double *dlnf) {
    const int n = n_;
    const double *lnf0 = v_[LNF0], *dlnf0 = v_[DLNF0];
    double *w = v_[W];
    for (int i = 0; i < n; ++i) {
      if (hmode_[i] != 1.0) {
        lnf[i] = lnf0[i];
        if (dlnf) dlnf[i] = dlnf0[i];
        continue;
      }
      henry_weights(n, i, s_.h.is_henry, s_.h.has_henry, s_.h.vc23, x, w);
      double a = 0.0, d = 0.0;
      for (int k = 0; k < n; ++k)
        if (w[k] != 0.0) {
          a += w[k] * g_[i * n + k];
          d += w[k] * dg_[i * n + k];
        }
      lnf[i] = a;
      if (dlnf) dlnf[i] = d;
    }
  }

  // ln K (n) at liquid x and vapor y; with derivatives d ln K/dT where dlnK is not null.
  // Uses LNG, DLNG, LNF, DLNF, LNPHI, DLNPHI.
  void lnK(const double *x, const double *y, double *lnk, double *dlnk) {
    const int n = n_;
    double *lng = v_[LNG];
    double *dlng = dlnk ? v_[DLNG] : nullptr;
    act_.eval(x, lng, dlng);
    // Without Henry components the reference fugacities do not depend on x, and an ideal
    // vapor has ln phi = 0: use the per-temperature terms directly.
    const double *lnf = v_[LNF0], *dlnf = v_[DLNF0];
    if (any_henry_) {
      lnfref(x, v_[LNF], dlnk ? v_[DLNF] : nullptr);
      lnf = v_[LNF];
      dlnf = v_[DLNF];
    }
    const double lnP = lnP_;
    if (vap_.ideal()) {
      for (int i = 0; i < n; ++i) {
        if (!std::isfinite(lng[i]))
          throw InvalidInput("the activity model gives a non-finite ln gamma (check p6)");
        const double raw = lng[i] + lnf[i] - lnP;
        lnk[i] = clamp_lnk(raw);
        // held at the cap, ln K does not change with T (a slope there sends Newton crawling)
        if (dlnk) dlnk[i] = lnk[i] == raw ? dlng[i] + dlnf[i] : 0.0;
      }
      return;
    }
    double *lph = v_[LNPHI], *dlph = dlnk ? v_[DLNPHI] : nullptr;
    vap_.lnphi(y, P_, lph, dlph);
    for (int i = 0; i < n; ++i) {
      if (!std::isfinite(lng[i]) || !std::isfinite(lph[i]))
        throw InvalidInput(std::isfinite(lng[i])
                               ? "the vapor model gives a non-finite ln phi"
                               : "the activity model gives a non-finite ln gamma (check p6)");
      const double raw = lng[i] + lnf[i] - lph[i] - lnP;
      lnk[i] = clamp_lnk(raw);
      if (dlnk) dlnk[i] = lnk[i] == raw ? dlng[i] + dlnf[i] - dlph[i] : 0.0;
    }
  }

  // ln(gamma_i f_i / P) of the liquid x and ln phi_i of the vapor y (unclamped); false where
  // not finite.
  bool lnphi_liquid(const double *x, double *out) {
    const int n = n_;
    double *lng = v_[LNG];
    act_.eval(x, lng, nullptr);
    const double *lnf = v_[LNF0];
    if (any_henry_) {
      lnfref(x, v_[LNF], nullptr);
      lnf = v_[LNF];
    }
    bool ok = true;
    for (int i = 0; i < n; ++i) {
      out[i] = lng[i] + lnf[i] - lnP_;
      ok = ok && std::isfinite(out[i]);
    }
    return ok;
  }
  bool lnphi_vapor(const double *y, double *out) {
    vap_.lnphi(y, P_, out, nullptr);
    return all_finite(n_, out);
  }

  bool x_dependent_K() const { return s_.method != IdealLiquid::info.code || any_henry_; }

  // Scratch vector slots.
  enum Slot {
    PS, DLNPS, LNF0, DLNF0, W, LNG, DLNG, LNF, DLNF, LNPHI, DLNPHI, S1, S2, S3, S4,
    K, LNK, LNKN, D0, D1, A, B, FP, GP, FC, H0, H1, H2, H3, H4, H5, C0, NVEC
  };

 private:
  const GammaPhiSystem &s_;
  int n_;
  Activity act_;
  Vapor vap_;
  double *hmode_ = nullptr;  // 0 ordinary, 1 Henry with parameters, 2 Henry without
  bool any_henry_ = false;
  std::vector<double> own_;
  bool *busy_ = nullptr;
  double lnP_ = 0.0;
  double *v_[NVEC];  // all set by the constructor
  double *g_ = nullptr, *dg_ = nullptr, *L_ = nullptr, *dL_ = nullptr;
  double T_ = 0.0, P_ = 0.0;
};

// Anderson acceleration (Anderson 1965; Walker and Ni, SIAM J. Numer. Anal. 49 (2011) 1715)
// of a fixed-point iteration u -> G(u), depth up to 3: u_next = G(u) - sum_j gamma_j dG_j,
// gamma the least-squares fit of the residual f = G(u) - u by the last differences dF_j of
// residuals (normal equations, regularised, solved by Cramer's rule; a singular fit drops the
// oldest differences, down to the plain substitution step). Works on 8 scratch vectors.
class Anderson {
 public:
  static constexpr int DEPTH = 3;  // the fit in next() is written out for 3 x 3
  Anderson(int n, double *const *scratch) : n_(n) {
    fp_ = scratch[0];
    gp_ = scratch[1];
    for (int k = 0; k < DEPTH; ++k) {
      dF_[k] = scratch[2 + k];
      dG_[k] = scratch[2 + DEPTH + k];
    }
  }
  // f = g - u (residual of the current point), g = G(u); writes the next point.
  void next(const double *f, const double *g, double *unext) {
    const int n = n_;
    if (started_) {
      double *a = dF_[head_], *b = dG_[head_];
      for (int i = 0; i < n; ++i) {
        a[i] = f[i] - fp_[i];
        b[i] = g[i] - gp_[i];
      }
      head_ = (head_ + 1) % DEPTH;
      nhist_ = std::min(nhist_ + 1, DEPTH);
    }
    started_ = true;
    for (int i = 0; i < n; ++i) {
      fp_[i] = f[i];
      gp_[i] = g[i];
    }
    int m = std::min(nhist_, n);
    if (m == 0) {
      for (int i = 0; i < n; ++i) unext[i] = g[i];
      return;
    }
    const double *hF[DEPTH], *hG[DEPTH];
    for (int p = 0; p < m; ++p) {
      const int k = (head_ - 1 - p + 2 * DEPTH) % DEPTH;
      hF[p] = dF_[k];
      hG[p] = dG_[k];
    }
    // Gram matrix of the residual differences and the right-hand side.
    double M[DEPTH][DEPTH], r[DEPTH];
    double tr = 0.0;
    for (int p = 0; p < m; ++p) {
      const double *ap = hF[p];
      double rv = 0.0;
      for (int i = 0; i < n; ++i) rv += ap[i] * f[i];
      r[p] = rv;
      for (int q = 0; q <= p; ++q) {
        const double *aq = hF[q];
        double v = 0.0;
        for (int i = 0; i < n; ++i) v += ap[i] * aq[i];
        M[p][q] = M[q][p] = v;
      }
      tr += M[p][p];
    }
    const double reg = 1e-12 * tr + 1e-300;
    // At most 3 x 3: the leading minors det_k of A = M + reg I give the pivots of its
    // L D L^T, d_k = det_k / det_(k-1), without a chain of divisions; a pivot that is not
    // clearly positive, d_k <= 1e-14 A_kk, keeps only the k newer differences before it.
    // The fit itself is the adjugate over the determinant (one division).
    double A[DEPTH][DEPTH] = {};
    for (int p = 0; p < m; ++p)
      for (int q = 0; q < m; ++q) A[p][q] = M[p][q] + (p == q ? reg : 0.0);
    const double det1 = A[0][0];
    const double det2 = A[0][0] * A[1][1] - A[0][1] * A[0][1];
    // Cofactors of the first row of the 3 x 3 block.
    const double c00 = A[1][1] * A[2][2] - A[1][2] * A[1][2];
    const double c01 = A[0][2] * A[1][2] - A[0][1] * A[2][2];
    const double c02 = A[0][1] * A[1][2] - A[0][2] * A[1][1];
    const double det3 = A[0][0] * c00 + A[0][1] * c01 + A[0][2] * c02;
    if (!(det1 > 1e-14 * A[0][0]))
      m = 0;
    else if (m > 1 && !(det2 > 1e-14 * A[1][1] * det1))
      m = 1;
    else if (m > 2 && !(det3 > 1e-14 * A[2][2] * det2))
      m = 2;
    double gam[DEPTH] = {};
    if (m == 1) {
      gam[0] = r[0] / det1;
    } else if (m == 2) {
      const double inv = 1.0 / det2;
      gam[0] = (A[1][1] * r[0] - A[0][1] * r[1]) * inv;
      gam[1] = (A[0][0] * r[1] - A[0][1] * r[0]) * inv;
    } else if (m == 3) {
      const double inv = 1.0 / det3;
      const double c11 = A[0][0] * A[2][2] - A[0][2] * A[0][2];
      const double c12 = A[0][1] * A[0][2] - A[0][0] * A[1][2];
      gam[0] = (c00 * r[0] + c01 * r[1] + c02 * r[2]) * inv;
      gam[1] = (c01 * r[0] + c11 * r[1] + c12 * r[2]) * inv;
      gam[2] = (c02 * r[0] + c12 * r[1] + det2 * r[2]) * inv;
    }
    for (int i = 0; i < n; ++i) unext[i] = g[i];
    for (int p = 0; p < m; ++p) {
      const double gp = gam[p];
      const double *b = hG[p];
      for (int i = 0; i < n; ++i) unext[i] -= gp * b[i];
    }
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(unext[i])) unext[i] = g[i];
  }
  void restart() {
    nhist_ = head_ = 0;
    started_ = false;
  }

 private:
  int n_;
  double *fp_, *gp_, *dF_[DEPTH], *dG_[DEPTH];
  int nhist_ = 0, head_ = 0;
  bool started_ = false;
};

void check_TP(double T, double P) {
  if (!finite_positive(T)) throw InvalidInput("temperature must be finite and positive");
  if (!finite_positive(P)) throw InvalidInput("pressure must be finite and positive");
}

// Feed normalised to unit sum into out; throws on a bad feed.
void normalise(int n, const double *z, double *out) {
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    if (!(z[i] >= 0.0) || !std::isfinite(z[i]))
      throw InvalidInput("composition must hold finite non-negative amounts");
    s += z[i];
  }
  if (!(s > 0.0)) throw InvalidInput("composition must have a positive sum");
  if (!std::isfinite(s)) throw InvalidInput("the sum of the composition amounts overflows");
  for (int i = 0; i < n; ++i) out[i] = z[i] / s;
}

}  // namespace

void phi_vapor(const VaporArgs &v, int n, const double *y, double T, double P, double *lnphi,
               double *dlnphi_dT) {
  check_TP(T, P);
  if (v.code == VAP_IDEAL) {
    for (int i = 0; i < n; ++i) {
      lnphi[i] = 0.0;
      if (dlnphi_dT) dlnphi_dT[i] = 0.0;
    }
    return;
  }
  Vapor vap(v, n);
  vap.set_T(T);
  vap.lnphi(y, P, lnphi, dlnphi_dT);
}

void fref(const GammaPhiSystem &s, const double *x, double T, double P, double *f,
          double *dlnf_dT) {
  check_TP(T, P);
  Work w(s);
  w.set_T(T);
  w.set_P(P);
  double *lnf = w.vec(Work::LNF), *d = w.vec(Work::DLNF);
  w.lnfref(x, lnf, d);
  for (int i = 0; i < s.n; ++i) {
    f[i] = std::exp(lnf[i]);
    if (dlnf_dT) dlnf_dT[i] = d[i];
  }
}

struct GammaPhiPhases::Impl {
  Work w;
  explicit Impl(const GammaPhiSystem &s) : w(s) {}
};

GammaPhiPhases::GammaPhiPhases(const GammaPhiSystem &s, double T, double P) {
  check_TP(T, P);
  impl_ = std::make_unique<Impl>(s);
  impl_->w.set_T(T);
  impl_->w.set_P(P);
}
GammaPhiPhases::~GammaPhiPhases() = default;
bool GammaPhiPhases::liquid(const double *x, double *lnphi) { return impl_->w.lnphi_liquid(x, lnphi); }
bool GammaPhiPhases::vapor(const double *y, double *lnphi) { return impl_->w.lnphi_vapor(y, lnphi); }

double flash_tp(const GammaPhiSystem &s, const double *z_in, double T, double P, double tol,
                int maxit, double *x, double *y, int *iterations, bool *second_liquid) {
  check_TP(T, P);
  if (!(tol > 0.0) || !std::isfinite(tol)) throw InvalidInput("tol must be finite and positive");
  if (maxit < 1) throw InvalidInput("maxit must be at least 1");
  Work w(s);
  const int n = s.n;
  double *z = w.vec(Work::A);
  normalise(n, z_in, z);
  w.set_T(T);
  w.set_P(P);
  double *K = w.vec(Work::K), *lnk = w.vec(Work::LNK), *lnkn = w.vec(Work::LNKN);

  // Successive substitution u -> G(u) on u = ln K (G: Rachford-Rice, then ln K at the new
  // phases) with Anderson acceleration; converged when max |G(u) - u| < tol.
  double *f = w.vec(Work::FC);
  double *hs[8] = {w.vec(Work::FP), w.vec(Work::GP), w.vec(Work::H0), w.vec(Work::H1),
                   w.vec(Work::H2), w.vec(Work::H3), w.vec(Work::H4), w.vec(Work::H5)};
  Anderson acc(n, hs);

  // Start: K of the feed as liquid and as vapor.
  w.lnK(z, z, lnk, nullptr);
  bool converged = false;
  constexpr double RR_EXACT = 1e-15;
  double beta = 0.0, err = INFINITY, tol_b = RR_EXACT;
  // A feed that stays one phase, on the same side, with sum z K (or sum z / K) clearly below
  // 1 for SINGLE_RUN substitutions in a row is one phase even where ln K of its incipient
  // phase do not settle: they cycle where the vapor's ln phi change steeply with the
  // incipient composition (a Redlich-Kwong vapor next to its spinodal), and no fixed point
  // exists. Every trial phase w visited has the tangent-plane distance
  // sum w ln(w/(z K)) >= -ln sum z K > 0.
  constexpr int SINGLE_RUN = 25;
  constexpr double SINGLE_S = 0.999;
  int run = 0;
  double side = -1.0;
  // Before a feed is called one phase that way, the tangent-plane distance of a trial phase
  // rich in each component in turn (the incipient phase: vapor for a liquid feed) must be
  // positive, so that a split the substitution has not reached is still caught.
  auto trials_stable = [&](bool liquid_feed) {
    double *wt = w.vec(Work::S1), *lk = w.vec(Work::S2);
    for (int j = 0; j < n; ++j) {
      if (!(z[j] > 0.0)) continue;
      for (int i = 0; i < n; ++i) wt[i] = (i == j ? 1.0 - 1e-6 : 0.0) + 1e-6 * z[i];
      if (liquid_feed)
        w.lnK(z, wt, lk, nullptr);
      else
        w.lnK(wt, z, lk, nullptr);
      double tpd = 0.0;
      for (int i = 0; i < n; ++i)
        if (wt[i] > 0.0) tpd += wt[i] * (std::log(wt[i] / z[i]) + (liquid_feed ? -lk[i] : lk[i]));
      if (!(tpd > 0.0)) return false;
    }
    return true;
  };
  int it = 0;
  for (it = 1; it <= maxit; ++it) {
    for (int i = 0; i < n; ++i) K[i] = std::exp(lnk[i]);
    // Rachford-Rice only as accurate as the next ln K can use: its error enters G(u) at
    // about its own size, against an outer error that at best squares per iteration (and
    // never coarser than 1e-4, so that the first Anderson differences stay clean).
    tol_b = std::min(1e-4, std::max(RR_EXACT, 1e-2 * err * err));
    beta = rachford_rice_loose(n, z, K, it > 1 ? beta : -1.0, tol_b, x, y);
    // A single phase: the other phase is the incipient one, so that its K are right.
    if (beta <= 0.0 || beta >= 1.0) {
      double sum = 0.0;
      double *t = beta <= 0.0 ? y : x;
      for (int i = 0; i < n; ++i) {
        t[i] = beta <= 0.0 ? z[i] * K[i] : z[i] / K[i];
        sum += t[i];
      }
      for (int i = 0; i < n; ++i) t[i] /= sum;
      const double sd = beta <= 0.0 ? 0.0 : 1.0;
      run = sum <= SINGLE_S ? (sd == side ? run + 1 : 1) : 0;
      side = sd;
    } else {
      run = 0;
    }
    w.lnK(x, y, lnkn, nullptr);  // G(u)
    err = 0.0;
    for (int i = 0; i < n; ++i) {
      f[i] = lnkn[i] - lnk[i];
      err = std::max(err, std::fabs(f[i]));
    }
    if (err < tol || (run >= SINGLE_RUN && trials_stable(side == 0.0))) {
      converged = true;
      break;
    }
    if (run >= SINGLE_RUN) run = 0;
    acc.next(f, lnkn, lnk);
    for (int i = 0; i < n; ++i) lnk[i] = clamp_lnk(lnk[i]);
  }
  // x, y and beta are those of the last Rachford-Rice solve, whose K differ from the
  // converged ones by less than tol in ln K; solved to the end (a Newton step or two from
  // its beta) where it was inexact, so that the material balance holds to rounding.
  if (tol_b > RR_EXACT && beta > 0.0 && beta < 1.0) beta = rachford_rice_loose(n, z, K, beta, RR_EXACT, x, y);
  if (beta <= 0.0 || beta >= 1.0) {
    beta = beta <= 0.0 ? 0.0 : 1.0;
    for (int i = 0; i < n; ++i) x[i] = y[i] = z[i];
  }
  *iterations = converged ? it : -maxit;
  // the activity model is already at T; S1 ... LNK (six consecutive slots) are free now
  if (second_liquid) *second_liquid = beta < 1.0 && liquid_splits(w.act(), x, w.vec(Work::S1));
  return beta;
}

// Where a saturation search stopped, for the message of its failure: the last temperature
// and the normalised feed, "(last T = 412.5 K, x = [0.3, 0.7])".
static std::string stopped_at(double T, const char *feed, const double *z, int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", T);
  std::string s = std::string("(last T = ") + buf + " K, " + feed + " = [";
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%.6g", z[i]);
    s += (i ? ", " : "") + std::string(buf);
  }
  return s + "])";
}

double saturation_t(const GammaPhiSystem &s, int kind, const double *z_in, double P, double T0,
                    double tol, int maxit, double *wout) {
  check_TP(T0, P);
  if (kind != 0 && kind != 1) throw InvalidInput("kind must be 0 (bubble) or 1 (dew)");
  if (!(tol > 0.0) || !std::isfinite(tol)) throw InvalidInput("tol must be finite and positive");
  if (maxit < 1) throw InvalidInput("maxit must be at least 1");
  Work w(s);
  const int n = s.n;
  double *z = w.vec(Work::A), *c = w.vec(Work::B);  // feed, incipient phase
  double *lnk = w.vec(Work::LNK), *dlnk = w.vec(Work::LNKN), *cn = w.vec(Work::K);
  normalise(n, z_in, z);
  for (int i = 0; i < n; ++i) c[i] = z[i];
  // The incipient composition needs an inner loop only where K depends on it.
  const bool inner = kind == 0 ? !w.vap().ideal() : w.x_dependent_K();
  const char *what = kind == 0 ? "bubble" : "dew";

  // F(T) = ln sum z K (bubble) or -ln sum z / K (dew): increasing in T, zero at the
  // saturation temperature. Updates the incipient composition c; writes dF/dT with c
  // frozen.
  bool first = true;
  double *res = w.vec(Work::FC);
  double *hs[8] = {w.vec(Work::FP), w.vec(Work::GP), w.vec(Work::H0), w.vec(Work::H1),
                   w.vec(Work::H2), w.vec(Work::H3), w.vec(Work::H4), w.vec(Work::H5)};
  Anderson acc(n, hs);
  double Flast = 1.0, ctol = 1e-13;
  bool last_unsettled = false;  // the last evaluation's incipient phase did not settle
  auto eval = [&](double T, double *dF) -> double {
    w.set_T(T);
    w.set_P(P);
    const int cap = inner ? 200 : 1;
    // Far from the root the incipient phase need not be exact: converge it to a fraction
    // of the distance |F|, and to 1e-13 near the root (where Newton is about to stop).
    ctol = std::fabs(Flast) < 1e-3 ? 1e-13 : std::min(1e-6, 1e-3 * std::fabs(Flast));
    acc.restart();
    double F = 0.0;
    bool unsettled = false;
    double *c0 = w.vec(Work::C0);
    for (int i = 0; i < n; ++i) c0[i] = c[i];
    for (int pass = 0; pass < cap; ++pass) {
      if (kind == 0)
        w.lnK(z, c, lnk, dlnk);
      else
        w.lnK(c, z, lnk, dlnk);
      // Log-sum-exp over the present components, so no overflow whatever the K.
      const double sg = kind == 0 ? 1.0 : -1.0;
      double m = -std::numeric_limits<double>::infinity();
      for (int i = 0; i < n; ++i)
        if (z[i] > 0.0) m = std::max(m, sg * lnk[i]);
      double sum = 0.0;
      for (int i = 0; i < n; ++i) {
        cn[i] = z[i] > 0.0 ? z[i] * std::exp(sg * lnk[i] - m) : 0.0;
        sum += cn[i];
      }
      F = sg * (m + std::log(sum));
      double diff = 0.0, d = 0.0;
      for (int i = 0; i < n; ++i) {
        cn[i] /= sum;
        d += cn[i] * dlnk[i];
      }
      *dF = d;
      if (first && inner) {
        // The feed is a poor first guess of the incipient phase: take the first estimate
        // as it is before measuring the change.
        diff = 1.0;
        first = false;
      } else {
        for (int i = 0; i < n; ++i) diff = std::max(diff, std::fabs(cn[i] - c[i]));
      }
      if (diff < ctol || pass + 1 == cap) {
        unsettled = inner && diff > 1e-6;
        for (int i = 0; i < n; ++i) c[i] = cn[i];
        break;
      }
      // Next incipient composition: Anderson step on the substitution c -> cn, kept only
      // where it stays a composition.
      for (int i = 0; i < n; ++i) res[i] = cn[i] - c[i];
      acc.next(res, cn, c);
      double sc = 0.0;
      bool pos = true;
      for (int i = 0; i < n; ++i) {
        if (c[i] < 0.0 || (z[i] > 0.0) != (c[i] > 0.0)) pos = false;
        sc += c[i];
      }
      if (!pos || !(sc > 0.0)) {
        for (int i = 0; i < n; ++i) c[i] = cn[i];
        acc.restart();
      } else {
        for (int i = 0; i < n; ++i) c[i] /= sc;
      }
    }
    last_unsettled = unsettled;
    if (unsettled) {
      // The incipient phase did not settle (the accelerated substitution can wander where it
      // starts far from its fixed point): its F tells nothing sure of the side of the
      // boundary, and taking it as a bound made the answer hinge on the last bit of T. It
      // only steers the next step; the search goes on from the incipient phase it started
      // with.
      for (int i = 0; i < n; ++i) c[i] = c0[i];
      return F;
    }
    Flast = F;
    return F;
  };

  constexpr double TMIN = 1.0, TMAX = 1e5;
  // Newton in 1/T with a bracket converges in a few dozen steps or bisects the bracket to
  // nothing within about 60 more: beyond SAT_MAXIT steps more iterations cannot help, so a
  // larger maxit is capped rather than spent.
  constexpr int SAT_MAXIT = 1000;
  const int nit = std::min(maxit, SAT_MAXIT);
  double T = T0, lo = 0.0, hi = std::numeric_limits<double>::infinity();
  bool stalled = false;
  int refuted = 0;  // one-phase bounds dropped (see below)
  // Newton step in 1/T (ln K is close to linear in 1/T), at most 25 % of T.
  auto newton_step = [](double T, double F, double dF) {
    double Tn;
    if (dF > 0.0 && std::isfinite(dF)) {
      const double u = 1.0 / T + F / (T * T * dF);
      Tn = u > 0.0 ? 1.0 / u : 1.25 * T;
    } else {
      Tn = F < 0.0 ? 1.25 * T : 0.8 * T;
    }
    return std::min(1.25 * T, std::max(0.8 * T, Tn));
  };
  for (int it = 0; it < nit; ++it) {
    double dF = 0.0;
    const double F = eval(T, &dF);
    if (!std::isfinite(F)) {
      // Outside the range of the correlations: back towards the bracket or T0.
      const double Tn = (lo > 0.0 && std::isfinite(hi)) ? 0.5 * (lo + hi)
                        : lo > 0.0                      ? 0.5 * (lo + T)
                        : std::isfinite(hi)             ? 0.5 * (hi + T)
                                                        : 0.5 * (T + T0);
      if (std::fabs(Tn - T) < 1e-12 * T) {
        stalled = true;
        break;
      }
      T = Tn;
      continue;
    }
    if (last_unsettled) {
      // No bound and no convergence from an unsettled incipient phase: a Newton step kept
      // inside the bracket, if there is one.
      double Tn = newton_step(T, F, dF);
      if (lo > 0.0 && std::isfinite(hi) && (Tn <= lo || Tn >= hi)) Tn = 0.5 * (lo + hi);
      if (std::fabs(Tn - T) < 1e-12 * T) {
        stalled = true;
        break;
      }
      T = Tn;
      continue;
    }
    if (F == 0.0) {
      for (int i = 0; i < n; ++i) wout[i] = c[i];
      return T;
    }
    if (F < 0.0)
      lo = std::max(lo, T);
    else
      hi = std::min(hi, T);
    double Tn = newton_step(T, F, dF);
    // Converged: a Newton step below tol T at a point where F is close to zero (a small
    // step far from the root, as at the edge of a correlation's range, does not count).
    if (std::fabs(Tn - T) <= tol * T && std::fabs(F) <= 1e-6) {
      if (!inner || ctol <= 1e-13) {
        for (int i = 0; i < n; ++i) wout[i] = c[i];
        return Tn;
      }
      Flast = 0.0;  // once more with the incipient phase converged to the end
    }
    const double Tnewton = Tn;
    // Bisection when the step leaves the bracket (landing on a bound is fine: that bound
    // may be the root itself).
    if (lo > 0.0 && std::isfinite(hi) && (Tn < lo || Tn > hi)) Tn = 0.5 * (lo + hi);
    if (Tn < TMIN || Tn > TMAX) {
      stalled = true;
      break;
    }
    // A bracket bisected to rounding with F still away from zero: F jumps there. The
    // substitution on the incipient phase can have more than one fixed point (a liquid rich
    // in one component or in another where the liquids are immiscible), and which one it
    // reaches depends on where it starts, so a last-bit change of the feed can switch it. A
    // converged incipient phase on the two-phase side (F > 0 for a bubble point, F < 0 for
    // a dew point) proves the feed unstable there, whereas the other side only says that
    // this one phase does not form: where a two-phase answer meets the one-phase bound, the
    // bound belongs to another incipient phase and is dropped, and Newton goes on with the
    // phase that forms first.
    if (lo > 0.0 && std::isfinite(hi) && hi - lo <= 1e-14 * hi) {
      const bool two_side = kind == 0 ? F > 0.0 : F < 0.0;
      if (!two_side || ++refuted > 4) {
        stalled = true;
        break;
      }
      if (kind == 0)
        lo = 0.0;
      else
        hi = std::numeric_limits<double>::infinity();
      Tn = Tnewton;
    }
    T = Tn;
  }
  const std::string where = stopped_at(T, kind == 0 ? "x" : "y", z, n);
  if (!stalled)
    throw NotConverged(std::string(what) + " temperature not converged in " + std::to_string(nit) +
                       " iterations at P = " + std::to_string(P) + " Pa from T0 = " +
                       std::to_string(T0) + " K " + where);
  throw NotConverged(std::string("no ") + what + " temperature found at P = " +
                     std::to_string(P) + " Pa from T0 = " + std::to_string(T0) + " K " + where);
}

// ---------------------------------------------------------------------------------------
// Bubble pressure of an activity-coefficient method (see gammaphi.hpp).

BubblePResult bubble_p_gammaphi(const GammaPhiSystem &s, const double *x, double T, double *y) {
  const int n = s.n;
  std::copy(x, x + n, y);
  const int passes = s.v.code != VAP_IDEAL ? 100 : 1;
  BubblePResult r;
  double &P = r.P, &change = r.change;
  std::vector<double> lng(n), f(n), dlnf(n), lphi(n), xk(n);
  Activity act(s.method, n, s.p6);
  act.set_T(T);
  act.eval(x, lng.data(), nullptr);  // x is fixed
  for (int k = 0; k < passes; ++k) {
    const double Pe = P != 0.0 ? P : 100000.0;
    fref(s, x, T, Pe, f.data(), dlnf.data());
    phi_vapor(s.v, n, y, T, Pe, lphi.data());
    double Pn = 0.0;
    for (int i = 0; i < n; ++i) {
      xk[i] = x[i] * std::exp(lng[i] - lphi[i]) * f[i];
      Pn += xk[i];
    }
    ++r.passes;
    if (!std::isfinite(Pn) || !(Pn > 0.0)) {
      P = Pn;
      r.bad = true;
      break;
    }
    for (int i = 0; i < n; ++i) y[i] = xk[i] / Pn;
    change = std::fabs(Pn - P);
    r.converged = change < 1e-10 * Pn;
    P = Pn;
    if (r.converged) break;
  }
  if (!r.bad) {
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(y[i])) r.bad = true;
  }
  return r;
}

// ---------------------------------------------------------------------------------------
// Dew pressure of an activity-coefficient method (see gammaphi.hpp).

DewPResult dew_p_gammaphi(const GammaPhiSystem &s, const double *y, double T, double tol,
                          int maxit, double *x) {
  const int n = s.n;
  std::copy(y, y + n, x);
  DewPResult r;
  double &P = r.P, &change = r.change;
  P = 1.0;
  bool first = true;
  const bool ideal = s.v.code == VAP_IDEAL;
  std::vector<double> lng(n), f(n), dlnf(n), lphi(n), Kp(n), xn(n);
  Activity act(s.method, n, s.p6);
  act.set_T(T);
  for (int k = 0; k < maxit; ++k) {
    const double Pe = first ? 100000.0 : P;
    first = false;
    act.eval(x, lng.data(), nullptr);
    phi_vapor(s.v, n, y, T, Pe, lphi.data());
    fref(s, x, T, Pe, f.data(), dlnf.data());
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      Kp[i] = std::exp(lng[i] - lphi[i]) * f[i];
      sum += y[i] / Kp[i];
    }
    ++r.passes;
    if (sum == 0.0) {
      r.zero_sum = true;
      break;
    }
    P = 1.0 / sum;
    if (!std::isfinite(P) || !(P > 0.0)) {
      r.bad = true;
      break;
    }
    double sx = 0.0;
    for (int i = 0; i < n; ++i) {
      xn[i] = y[i] * P / Kp[i];
      sx += xn[i];
    }
    change = 0.0;
    for (int i = 0; i < n; ++i) {
      xn[i] /= sx;
      change = std::max(change, std::fabs(xn[i] - x[i]));
    }
    // With a non-ideal vapor the coefficients were evaluated at Pe: the pass counts as
    // converged only where P agrees with it too (a pure component's x never changes, and
    // its first pass at 1e5 Pa would otherwise end the loop).
    r.converged = change < tol && (ideal || std::fabs(P - Pe) <= 1e-10 * P);
    std::copy(xn.begin(), xn.end(), x);
    if (r.converged) break;
  }
  if (!r.zero_sum && !r.bad) {
    for (int i = 0; i < n; ++i)
      if (!std::isfinite(x[i])) r.bad = true;
  }
  return r;
}

}  // namespace brenvik
