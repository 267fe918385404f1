// Stability test and TP flash of a cubic equation of state (see eos_flash.hpp).
#include "core/eos_flash.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

#include "core/common.hpp"
#include "core/linalg.hpp"
#include "core/rachford_rice.hpp"
#include "core/stability.hpp"

namespace brenvik {

void wilson_k(const CubicParams &p, double T, double P, double *K) {
  for (int i = 0; i < p.n; ++i)
    K[i] = p.Pc[i] / P * std::exp(5.373 * (1.0 + p.omega[i]) * (1.0 - p.Tc[i] / T));
}

namespace {

constexpr double TRIVIAL_LNK = 1e-5;  // max |ln K| below which a split is the trivial one

void check_state(const CubicParams &p, const double *z, double T, double P) {
  if (p.n <= 0) throw InvalidInput("empty mixture");
  if (!finite_positive(T)) throw InvalidInput("T must be finite and positive");
  if (!finite_positive(P)) throw InvalidInput("P must be finite and positive");
  double s = 0.0;
  for (int i = 0; i < p.n; ++i) {
    if (!std::isfinite(z[i]) || z[i] < 0.0)
      throw InvalidInput("feed amounts must be finite and non-negative");
    s += z[i];
  }
  if (!(s > 0.0)) throw InvalidInput("feed amounts must have a positive sum");
  if (!std::isfinite(s)) throw InvalidInput("the sum of the feed amounts overflows");
}

// The components present in the feed, with their parameters and the normalised feed.
struct Sub {
  int n = 0, nfull;
  std::vector<int> idx;
  std::vector<double> Tc, Pc, om, kij, z;
  CubicParams p;
  Sub(const CubicParams &f, const double *zf) : nfull(f.n) {
    double s = 0.0;
    for (int i = 0; i < f.n; ++i)
      if (zf[i] > 0.0) {
        idx.push_back(i);
        s += zf[i];
      }
    n = (int)idx.size();
    Tc.resize(n);
    Pc.resize(n);
    om.resize(n);
    z.resize(n);
    kij.resize(3 * (size_t)n * n);
    const size_t NN = (size_t)f.n * f.n, nn = (size_t)n * n;
    for (int a = 0; a < n; ++a) {
      const int i = idx[a];
      Tc[a] = f.Tc[i];
      Pc[a] = f.Pc[i];
      om[a] = f.omega[i];
      z[a] = zf[i] / s;
      for (int b = 0; b < n; ++b)
        for (int k = 0; k < 3; ++k)
          kij[k * nn + (size_t)a * n + b] = f.kij[k * NN + (size_t)i * f.n + idx[b]];
    }
    p = CubicParams{f.code, n, Tc.data(), Pc.data(), om.data(), kij.data()};
  }
  void expand(const double *v, double *out) const {
    for (int i = 0; i < nfull; ++i) out[i] = 0.0;
    for (int a = 0; a < n; ++a) out[idx[a]] = v[a];
  }
};

struct Work {
  int n;
  std::vector<double> buf;
  double *lnK, *K, *lnphiL, *lnphiV, *dold, *dnew, *save, *x, *y, *d, *v, *dv, *g, *xn, *yn;
  double *JL, *JV, *H;
  double zl = 0.0, zv = 0.0;  // Z of the liquid x and the vapor y last evaluated
  explicit Work(int n_) : n(n_), buf(15 * (size_t)n_ + 3 * (size_t)n_ * n_) {
    double *b = buf.data();
    for (double **p : {&lnK, &K, &lnphiL, &lnphiV, &dold, &dnew, &save, &x, &y, &d, &v, &dv, &g,
                       &xn, &yn}) {
      *p = b;
      b += n;
    }
    for (double **p : {&JL, &JV, &H}) {
      *p = b;
      b += (size_t)n * n;
    }
  }
};

// Newton minimisation of the Gibbs energy of the split over the vapor amounts v (l = z - v),
// Michelsen and Mollerup: gradient g_i = ln y_i + ln phi_V,i - ln x_i - ln phi_L,i, Hessian
// (delta_ij/y_i - 1 + n_V d ln phi_V,i/dn_j)/V + (delta_ij/x_i - 1 + n_L d ln phi_L,i/dn_j)/L,
// with the step shortened to stay inside 0 < v < z and halved until G falls. Starts from
// w.x, w.y, beta; on success leaves the converged split there with w.lnphiL, w.lnphiV.
// The amounts of the smaller phase are carried (in w.v; the liquid's where beta > 1/2): next
// to a dew point l = z - v would keep only the last digits of a difference of nearly equal
// numbers, and the steps stall there.
bool newton_split(const Cubic &cu, const double *z, double P, double tol, int maxit, Work &w,
                  double &beta, double &G, int &its) {
  const int n = w.n;
  auto evaluate = [&](const double *x, const double *y, double b, double &Gout) {
    w.zl = cu.eval_dn(x, P, 0, w.lnphiL, w.JL);
    w.zv = cu.eval_dn(y, P, 1, w.lnphiV, w.JV);
    double Gs = 0.0;
    for (int i = 0; i < n; ++i) {
      const double fy = std::log(y[i]) + w.lnphiV[i], fx = std::log(x[i]) + w.lnphiL[i];
      w.g[i] = fy - fx;
      Gs += b * y[i] * fy + (1.0 - b) * x[i] * fx;
    }
    Gout = Gs;
  };
  const bool liq = beta > 0.5;
  for (int i = 0; i < n; ++i) w.v[i] = liq ? (1.0 - beta) * w.x[i] : beta * w.y[i];
  evaluate(w.x, w.y, beta, G);
  its = 0;
  for (int it = 0; it < maxit; ++it) {
    double err = 0.0;
    for (int i = 0; i < n; ++i) err = std::max(err, std::fabs(w.g[i]));
    if (!std::isfinite(err)) return false;
    if (err < tol) return true;
    const double V = beta, Lq = 1.0 - beta;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const size_t ij = (size_t)i * n + j;
        w.H[ij] = (w.JV[ij] - 1.0) / V + (w.JL[ij] - 1.0) / Lq;
        if (i == j) w.H[ij] += 1.0 / (V * w.y[i]) + 1.0 / (Lq * w.x[i]);
      }
    for (int i = 0; i < n; ++i) w.dv[i] = -w.g[i];
    if (!cholesky_solve(n, w.H, w.dv)) return false;
    // the step of the carried amounts (the liquid's change opposite to the vapor's)
    if (liq)
      for (int i = 0; i < n; ++i) w.dv[i] = -w.dv[i];
    double alpha = 1.0;
    for (int i = 0; i < n; ++i) {
      const double pi = w.v[i], qi = z[i] - pi, d = w.dv[i];
      if (pi + d <= 0.0) alpha = std::min(alpha, 0.9 * pi / -d);
      if (qi - d <= 0.0) alpha = std::min(alpha, 0.9 * qi / d);
    }
    bool accepted = false;
    for (int ls = 0; ls < 8 && !accepted; ++ls, alpha *= 0.5) {
      double V2 = 0.0, L2 = 0.0;
      for (int i = 0; i < n; ++i) {
        const double pi = w.v[i] + alpha * w.dv[i], qi = z[i] - pi;
        w.yn[i] = liq ? qi : pi;
        w.xn[i] = liq ? pi : qi;
        V2 += w.yn[i];
        L2 += w.xn[i];
      }
      if (!(V2 > 0.0 && L2 > 0.0)) continue;
      for (int i = 0; i < n; ++i) {
        w.yn[i] /= V2;
        w.xn[i] /= L2;
      }
      double Gn;
      evaluate(w.xn, w.yn, V2, Gn);
      if (std::isfinite(Gn) && Gn <= G + 1e-13 * (1.0 + std::fabs(G))) {
        accepted = true;
        G = Gn;
        beta = V2;
        for (int i = 0; i < n; ++i) {
          w.v[i] = liq ? w.xn[i] * L2 : w.yn[i] * V2;
          w.x[i] = w.xn[i];
          w.y[i] = w.yn[i];
        }
      }
    }
    ++its;
    if (!accepted) return false;
  }
  return false;
}

enum SSStatus { SS_CONVERGED, SS_SINGLE, SS_TRIVIAL, SS_MAXIT };
struct SSOut {
  SSStatus status;
  int it;
  double beta, G;
};

// Successive substitution ln K = ln phi_L(x) - ln phi_V(y) from w.lnK, every fifth step
// extrapolated (kept only when it helps: a lower Gibbs energy of the split, which plain
// substitution guarantees, Michelsen 1982; outside 0 < beta < 1 a smaller step). Where
// Rachford-Rice has no root in [0, 1] the iteration goes on as a negative flash, so that a
// feed close to its bubble or dew point converges either to a small split or to a beta
// outside [0, 1] (SS_SINGLE: one phase). Close to the solution it hands over to Newton.
// Leaves x, y, beta of the last evaluated split.
SSOut successive_substitution(const Cubic &cu, const double *z, double P, double tol, int maxit,
                              Work &w) {
  const int n = w.n;
  double Gprev = std::numeric_limits<double>::infinity(), eprev = Gprev;
  bool pending = false, prev_neg = false;
  int nd = 0, since = 0, nneg = 0;
  double beta = -1.0, last01 = -1.0;
  double newton_at = 1e-3;  // switch to Newton below this max |Delta ln K|
  // reduced Gibbs energy of the current split (only where a decision needs it)
  auto gibbs = [&]() {
    double G = 0.0;
    for (int i = 0; i < n; ++i) {
      if (w.y[i] > 0.0) G += beta * w.y[i] * (std::log(w.y[i]) + w.lnphiV[i]);
      if (w.x[i] > 0.0) G += (1.0 - beta) * w.x[i] * (std::log(w.x[i]) + w.lnphiL[i]);
    }
    return G;
  };
  for (int it = 1; it <= maxit; ++it) {
    // |ln K| beyond 500 is numerically infinite; the clamp keeps K finite and positive
    for (int i = 0; i < n; ++i) w.K[i] = std::exp(std::clamp(w.lnK[i], -500.0, 500.0));
    const double b01 = rachford_rice(n, z, w.K, w.x, w.y, last01);
    bool neg = b01 == 0.0 || b01 == 1.0;
    if (neg) {
      // Far outside the two-phase region the negative flash converges slowly (its ratio
      // tends to 1); after a run of such steps the tangent-plane test decides instead.
      if (++nneg > 8 || !rachford_rice_window(n, z, w.K, beta, &beta, w.x, w.y))
        return {SS_SINGLE, it, b01, 0.0};
    } else {
      beta = last01 = b01;
      nneg = 0;
    }
    w.zl = cu.eval(w.x, P, 0, w.lnphiL);
    w.zv = cu.eval(w.y, P, 1, w.lnphiV);
    double err = 0.0, kmax = 0.0;
    for (int i = 0; i < n; ++i) {
      const double dk = w.lnphiL[i] - w.lnphiV[i] - w.lnK[i];
      err = std::max(err, std::fabs(dk));
    }
    if (pending) {
      bool worse;
      if (neg || prev_neg)
        worse = !(err < eprev);
      else
        worse = !(gibbs() <= Gprev);
      pending = false;
      if (worse) {
        // the extrapolated point is worse: back to the plain substitution
        std::copy(w.save, w.save + n, w.lnK);
        nd = 0;
        since = 0;
        continue;
      }
    }
    for (int i = 0; i < n; ++i) {
      const double nk = w.lnphiL[i] - w.lnphiV[i];
      w.dold[i] = w.dnew[i];
      w.dnew[i] = nk - w.lnK[i];
      w.lnK[i] = nk;
      kmax = std::max(kmax, std::fabs(nk));
    }
    if (!std::isfinite(err)) return {SS_MAXIT, it, neg ? b01 : beta, 0.0};
    if (kmax < TRIVIAL_LNK) return {SS_TRIVIAL, it, neg ? b01 : beta, 0.0};
    if (err < tol) {
      if (neg) return {SS_SINGLE, it, b01, 0.0};
      return {SS_CONVERGED, it, beta, gibbs()};
    }
    // Close to the solution: second-order steps (the substitution slows down near critical
    // points, where its convergence ratio tends to 1).
    if (!neg && err < newton_at) {
      double bn = beta, Gn = 0.0;
      int nit = 0;
      const bool ok = newton_split(cu, z, P, tol, 20, w, bn, Gn, nit);
      it += nit;
      double km = 0.0;
      for (int i = 0; i < n; ++i) km = std::max(km, std::fabs(std::log(w.y[i] / w.x[i])));
      if (ok) return {km < TRIVIAL_LNK ? SS_TRIVIAL : SS_CONVERGED, it, bn, Gn};
      // back to substitution from the last point reached
      for (int i = 0; i < n; ++i) w.lnK[i] = w.lnphiL[i] - w.lnphiV[i];
      beta = last01 = bn;
      newton_at *= 0.01;
      nd = 0;
      since = 0;
      continue;
    }
    ++nd;
    ++since;
    if (nd >= 2 && since >= 5) {
      std::copy(w.lnK, w.lnK + n, w.save);
      const double G = neg ? 0.0 : gibbs();
      if (dem_step(n, w.dold, w.dnew, w.lnK)) {
        Gprev = G;
        eprev = err;
        prev_neg = neg;
        pending = true;
        since = 0;
        nd = 0;
      }
    }
  }
  return {SS_MAXIT, maxit, beta, 0.0};
}

// Stability on the reduced system; d = ln z + ln phi(z) in w.d. Writes the vapor-like W/z
// into wv (reduced) and, for an unstable feed, start K-values into Kst (reduced).
StabilityResult stability_reduced(const Cubic &cu, const Sub &s, double T, double P, Work &w,
                                  double *wv, double *Kst) {
  const int n = s.n;
  std::vector<double> Kw(n), Y(n), X(n);
  wilson_k(s.p, T, P, Kw.data());
  CubicFugacity fm(cu.params(), T, P);
  TpdWork tw(n);
  StabilityResult r{0.0, false, 0};
  bool v_ok = false, l_ok = false;
  double tmv = 0.0, tml = 0.0;
  // vapor-like trial W = K z
  for (int i = 0; i < n; ++i) tw.lnW[i] = std::log(s.z[i]) + std::log(Kw[i]);
  TpdTrial v = tpd_trial(fm, 0, s.z.data(), w.d, tw);
  r.iterations += v.it;
  // W itself (not normalised) makes the start K: sum W = 1 - tm > 1 for an unstable feed,
  // so Rachford-Rice with K = W/z (or z/W for the liquid-like trial) has a two-phase root.
  for (int i = 0; i < n; ++i) {
    wv[i] = v.trivial ? 1.0 : tw.W[i] / s.z[i];
    Y[i] = tw.W[i];
  }
  if (!v.trivial) {
    tmv = v.tm;
    v_ok = tmv < TPD_UNSTABLE;
  }
  // liquid-like trial W = z / K
  for (int i = 0; i < n; ++i) tw.lnW[i] = std::log(s.z[i]) - std::log(Kw[i]);
  TpdTrial l = tpd_trial(fm, 0, s.z.data(), w.d, tw);
  r.iterations += l.it;
  for (int i = 0; i < n; ++i) X[i] = tw.W[i];
  if (!l.trivial) {
    tml = l.tm;
    l_ok = tml < TPD_UNSTABLE;
  }
  r.tm_min = std::min(tmv, tml);
  r.unstable = v_ok || l_ok;
  if (Kst && r.unstable) {
    for (int i = 0; i < n; ++i) {
      if (v_ok && l_ok)
        Kst[i] = Y[i] / X[i];
      else if (v_ok)
        Kst[i] = Y[i] / s.z[i];
      else
        Kst[i] = s.z[i] / X[i];
    }
  }
  return r;
}

}  // namespace

int eos_stable_phase(const CubicParams &p, const double *z, double T, double P, double *lnphi) {
  check_state(p, z, T, P);
  Cubic cu(p);
  cu.set_T(T);
  double sum = 0.0;
  for (int i = 0; i < p.n; ++i) sum += z[i];
  std::vector<double> x(z, z + p.n);
  for (double &v : x) v /= sum;
  int phase = 0;
  cu.eval_stable(x.data(), P, lnphi, &phase);
  return phase;
}

int eos_flash_label(const CubicParams &p, const double *z, double T, double P) {
  // the same reduced feed and root choice as flash_tp_eos, so the label is the one it gives
  try {
    check_state(p, z, T, P);
    Sub s(p, z);
    Cubic cu(s.p);
    cu.set_T(T);
    std::vector<double> lnphi(s.n);
    int phase = 0;
    cu.eval_stable(s.z.data(), P, lnphi.data(), &phase);
    double g0 = 0.0;
    for (int i = 0; i < s.n; ++i) g0 += s.z[i] * (std::log(s.z[i]) + lnphi[i]);
    if (!std::isfinite(g0)) return -1;
    return phase;
  } catch (const std::exception &) {
    return -1;
  }
}

FlashResult flash_tp_eos_from(const CubicParams &p, const double *z, double T, double P,
                              double tol, int maxit, double *K, double *x, double *y) {
  check_state(p, z, T, P);
  if (!(tol > 0.0) || !std::isfinite(tol)) throw InvalidInput("tol must be finite and positive");
  if (maxit < 1) throw InvalidInput("maxit must be at least 1");
  Sub s(p, z);
  const int n = s.n;
  bool usable = n > 1;
  for (int a = 0; a < n && usable; ++a) usable = finite_positive(K[s.idx[a]]);
  if (usable) {
    Cubic cu(s.p);
    cu.set_T(T);
    Work w(n);
    cu.eval_stable(s.z.data(), P, w.d, nullptr);
    double g0 = 0.0;
    for (int a = 0; a < n; ++a) {
      g0 += s.z[a] * (std::log(s.z[a]) + w.d[a]);
      w.lnK[a] = std::log(K[s.idx[a]]);
    }
    // The same acceptance as the cold starts of flash_tp_eos: a converged, non-trivial split
    // whose Gibbs energy is not above the feed's; the phases named by their volumes.
    if (std::isfinite(g0)) {
      const SSOut r = successive_substitution(cu, s.z.data(), P, tol, std::min(maxit, 60), w);
      if (r.status == SS_CONVERGED && r.G < g0 + 1e-14 * (1.0 + std::fabs(g0))) {
        const bool swap = w.zv < w.zl;
        s.expand(swap ? w.y : w.x, x);
        s.expand(swap ? w.x : w.y, y);
        for (int a = 0; a < n; ++a) K[s.idx[a]] = y[s.idx[a]] / x[s.idx[a]];
        return {swap ? 1.0 - r.beta : r.beta, r.it};
      }
    }
  }
  const FlashResult r = flash_tp_eos(p, z, T, P, tol, maxit, x, y);
  if (r.iterations >= 0 && r.beta > 0.0 && r.beta < 1.0)
    for (int i = 0; i < p.n; ++i)
      if (x[i] > 0.0) K[i] = y[i] / x[i];
  return r;
}

StabilityResult stability_eos(const CubicParams &p, const double *z, double T, double P,
                              double *w, double *K_start) {
  check_state(p, z, T, P);
  Sub s(p, z);
  Cubic cu(s.p);
  cu.set_T(T);
  Work wk(s.n);
  cu.eval_stable(s.z.data(), P, wk.d, nullptr);
  for (int i = 0; i < s.n; ++i) {
    wk.d[i] += std::log(s.z[i]);
    if (!std::isfinite(wk.d[i]))
      throw InvalidInput("the state is out of the range of the equation of state (non-finite "
                         "fugacity coefficients of the feed)");
  }
  std::vector<double> wv(s.n), Kst(s.n, 1.0);
  StabilityResult r = stability_reduced(cu, s, T, P, wk, wv.data(), Kst.data());
  s.expand(wv.data(), w);
  if (K_start) {
    for (int i = 0; i < p.n; ++i) K_start[i] = 1.0;
    for (int a = 0; a < s.n; ++a) K_start[s.idx[a]] = Kst[a];
  }
  return r;
}

FlashResult flash_tp_eos(const CubicParams &p, const double *z, double T, double P, double tol,
                         int maxit, double *x, double *y) {
  check_state(p, z, T, P);
  if (!(tol > 0.0) || !std::isfinite(tol)) throw InvalidInput("tol must be finite and positive");
  if (maxit < 1) throw InvalidInput("maxit must be at least 1");
  Sub s(p, z);
  const int n = s.n;
  Cubic cu(s.p);
  cu.set_T(T);
  Work w(n);
  int phase = 0;
  cu.eval_stable(s.z.data(), P, w.d, &phase);
  double g0 = 0.0;
  for (int i = 0; i < n; ++i) {
    g0 += s.z[i] * (std::log(s.z[i]) + w.d[i]);
    w.d[i] += std::log(s.z[i]);
  }
  if (!std::isfinite(g0))
    throw InvalidInput("the state is out of the range of the equation of state (non-finite "
                       "fugacity coefficients of the feed)");
  auto single = [&](int it) {
    // Both phases are the feed as mole fractions: a feed given as amounts is divided by its
    // sum; one normalised up to rounding is returned as it is.
    double zs = 0.0;
    for (int i = 0; i < p.n; ++i) zs += z[i];
    if (std::fabs(zs - 1.0) <= 4e-16 * p.n)
      for (int i = 0; i < p.n; ++i) x[i] = z[i];
    else
      s.expand(s.z.data(), x);
    for (int i = 0; i < p.n; ++i) y[i] = x[i];
    return FlashResult{phase == 1 ? 1.0 : 0.0, it};
  };
  auto two_phase = [&](const SSOut &r, int it) {
    // Close to a mixture critical point each phase has one root, the labels liquid and vapor
    // mean nothing to the equation, and the substitution can end at the split with its labels
    // swapped (a "vapor" next to the feed in the amount 1 - beta at a bubble point): the
    // phases are named by their volumes, the denser one liquid.
    if (w.zv < w.zl) {
      s.expand(w.y, x);
      s.expand(w.x, y);
      return FlashResult{1.0 - r.beta, it};
    }
    s.expand(w.x, x);
    s.expand(w.y, y);
    return FlashResult{r.beta, it};
  };
  // A converged split is kept when it is not trivial and its Gibbs energy is not above the
  // feed's (within rounding: close to a phase boundary the gain is of order beta times the
  // tangent-plane distance of the incipient phase, far below 1e-10).
  const double gslack = 1e-14 * (1.0 + std::fabs(g0));
  if (n == 1) return single(0);
  int total = 0;
  wilson_k(s.p, T, P, w.K);
  for (int i = 0; i < n; ++i) w.lnK[i] = std::log(w.K[i]);
  // The Wilson start gets a short budget: where it converges slowly (near a critical point,
  // or towards the trivial solution) the tangent-plane test is the quicker judge.
  SSOut r = successive_substitution(cu, s.z.data(), P, tol, std::min(maxit, 60), w);
  total += r.it;
  if (r.status == SS_CONVERGED && r.G < g0 + gslack) return two_phase(r, total);
  // No split from the Wilson start (a single phase, the trivial solution, or no convergence):
  // the tangent-plane test decides.
  std::vector<double> wv(n), Kst(n);
  StabilityResult st = stability_reduced(cu, s, T, P, w, wv.data(), Kst.data());
  total += st.iterations;
  if (!st.unstable) return single(std::max(total, 1));
  // Close to a critical point the trial phase is near the incipient phase of a feed at its
  // dew or bubble point (sum W = 1 - tm is only just above 1), which starts the substitution
  // at a split of beta near 0 or 1 where it crawls and G is not convex. Doubled ln K, the
  // other phase mirrored about the feed (y_i ~ z_i^2/x_i), start it near a real split.
  if (st.tm_min > -1e-3) {
    for (int i = 0; i < n; ++i) w.lnK[i] = 2.0 * std::log(Kst[i]);
    r = successive_substitution(cu, s.z.data(), P, tol, std::min(maxit, 100), w);
    total += r.it;
    if (r.status == SS_CONVERGED && r.G < g0 + gslack) return two_phase(r, total);
  }
  for (int i = 0; i < n; ++i) w.lnK[i] = std::log(Kst[i]);
  r = successive_substitution(cu, s.z.data(), P, tol, maxit, w);
  total += r.it;
  if (r.status == SS_CONVERGED && r.G < g0 + gslack) return two_phase(r, total);
  // A feed only marginally unstable (tm within rounding of zero, at the phase boundary) whose
  // substitution ends in one phase is one phase; otherwise the split was not found.
  if ((r.status == SS_SINGLE || r.status == SS_TRIVIAL) && st.tm_min > -1e-7)
    return single(std::max(total, 1));
  return {single(0).beta, -std::max(total, 1)};
}

}  // namespace brenvik
