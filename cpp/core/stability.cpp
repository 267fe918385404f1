// Tangent-plane stability test over a FugacityModel (see stability.hpp).
#include "core/stability.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/common.hpp"
#include "core/correlations.hpp"
#include "core/errors.hpp"
#include "core/linalg.hpp"

namespace brenvik {

bool FugacityModel::lnphi_dn(int kind, const double *x, double *lnphi, double *J) {
  // central differences in the amount of each component (forward where it is too small to
  // take away), the mixture kept at one mole
  const int nn = n();
  fd_.resize(4 * (size_t)nn);
  double *xp = fd_.data(), *lp = xp + nn, *lm = lp + nn, *xm = lm + nn;
  bool ok = this->lnphi(kind, x, lnphi);
  for (int j = 0; j < nn; ++j) {
    const double h = std::max(1e-7 * x[j], 1e-10);
    for (int i = 0; i < nn; ++i) xp[i] = (x[i] + (i == j ? h : 0.0)) / (1.0 + h);
    ok = this->lnphi(kind, xp, lp) && ok;
    const bool central = x[j] > 2.0 * h;
    if (central) {
      for (int i = 0; i < nn; ++i) xm[i] = (x[i] - (i == j ? h : 0.0)) / (1.0 - h);
      ok = this->lnphi(kind, xm, lm) && ok;
    }
    for (int i = 0; i < nn; ++i)
      J[(size_t)i * nn + j] = central ? (lp[i] - lm[i]) / (2.0 * h) : (lp[i] - lnphi[i]) / h;
  }
  return ok;
}

bool CubicFugacity::lnphi(int kind, const double *x, double *lnphi) {
  const double Z = kind == 0 ? cu_.eval_stable(x, P_, lnphi, nullptr)
                             : cu_.eval(x, P_, kind == 2 ? 1 : 0, lnphi);
  return std::isfinite(Z) && all_finite(n(), lnphi);
}

bool CubicFugacity::lnphi_dn(int kind, const double *x, double *lnphi, double *J) {
  const double Z = cu_.eval_dn(x, P_, kind == 0 ? -1 : kind == 2 ? 1 : 0, lnphi, J);
  return std::isfinite(Z) && all_finite(n(), lnphi);
}

double CubicFugacity::volume(int, const double *x) {
  scr_.resize(n());
  return cu_.eval_stable(x, P_, scr_.data(), nullptr);
}

bool CubicFugacity::is_vapor(int, const double *x) {
  scr_.resize(n());
  int phase = 0;
  cu_.eval_stable(x, P_, scr_.data(), &phase);
  return phase == 1;
}

GammaPhiFugacity::GammaPhiFugacity(const GammaPhiSystem &s, double T, double P)
    : s_(s), ph_(s, T, P), vl_(s.n, 0.0), T_(T) {
  for (int i = 0; i < s.n; ++i) {
    double v = 0.0;
    try {
      v = vl_pure(T, s.v.Tc[i], s.v.Pc[i], s.v.zra[i], (int)s.v.dnl_kind[i], s.v.dnl + 5 * (size_t)i,
                  (int)s.v.has_dnl[i]);
    } catch (const InvalidInput &) {
      v = 0.0;
    }
    // without liquid-volume data, a Rackett-like guess from the critical point
    if (!(std::isfinite(v) && v > 0.0)) v = 0.29 * R * s.v.Tc[i] / s.v.Pc[i];
    if (!(std::isfinite(v) && v > 0.0)) v = 0.1;
    vl_[i] = v;
  }
}

bool GammaPhiFugacity::lnphi(int kind, const double *x, double *lnphi) {
  return kind == 1 ? ph_.vapor(x, lnphi) : ph_.liquid(x, lnphi);
}

bool GammaPhiFugacity::lnphi_dn(int kind, const double *x, double *lnphi, double *J) {
  const int n = s_.n;
  if (kind == 1) {
    if (s_.v.code != VAP_IDEAL) return FugacityModel::lnphi_dn(kind, x, lnphi, J);
    std::fill(J, J + (size_t)n * n, 0.0);
    return ph_.vapor(x, lnphi);
  }
  if (analytic_ < 0) {
    analytic_ = 1;
    for (int i = 0; i < n; ++i)
      if (s_.h.is_henry[i] != 0) analytic_ = 0;
    if (analytic_) {
      try {
        ad_ = std::make_unique<ActivityDerivs>(s_.method, n, s_.p6);
        adw_.resize((size_t)n + 6 * (size_t)n * n * n);
      } catch (const InvalidInput &) {
        analytic_ = 0;
      }
    }
  }
  if (!analytic_) return FugacityModel::lnphi_dn(kind, x, lnphi, J);
  // J_ij = n_T d ln gamma_i / d n_j: d ln gamma_i / d x_j with x read as amounts, times their sum
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += x[i];
  ad_->eval(T_, x, adw_.data(), nullptr, adw_.data() + n, J);
  for (size_t k = 0; k < (size_t)n * n; ++k) J[k] *= s;
  return ph_.liquid(x, lnphi) && all_finite(n * n, J);
}

double GammaPhiFugacity::volume(int kind, const double *x) {
  if (kind == 1) return std::numeric_limits<double>::max();
  double v = 0.0, s = 0.0;
  for (int i = 0; i < s_.n; ++i) {
    v += x[i] * vl_[i];
    s += x[i];
  }
  return v / s;
}

ReducedFugacity::ReducedFugacity(FugacityModel &full, const double *z) : full_(full) {
  for (int i = 0; i < full.n(); ++i)
    if (z[i] > 0.0) idx_.push_back(i);
  const size_t N = full.n();
  xf_.assign(N, 0.0);
  lf_.assign(N, 0.0);
  Jf_.assign(N * N, 0.0);
}

void ReducedFugacity::fill(const double *x) {
  for (size_t a = 0; a < idx_.size(); ++a) xf_[idx_[a]] = x[a];
}

void ReducedFugacity::expand(const double *v, double *out) const {
  for (int i = 0; i < full_.n(); ++i) out[i] = 0.0;
  for (size_t a = 0; a < idx_.size(); ++a) out[idx_[a]] = v[a];
}

bool ReducedFugacity::lnphi(int kind, const double *x, double *lnphi) {
  fill(x);
  const bool ok = full_.lnphi(kind, xf_.data(), lf_.data());
  for (size_t a = 0; a < idx_.size(); ++a) lnphi[a] = lf_[idx_[a]];
  return ok;
}

bool ReducedFugacity::lnphi_dn(int kind, const double *x, double *lnphi, double *J) {
  fill(x);
  const bool ok = full_.lnphi_dn(kind, xf_.data(), lf_.data(), Jf_.data());
  const size_t m = idx_.size(), N = full_.n();
  for (size_t a = 0; a < m; ++a) {
    lnphi[a] = lf_[idx_[a]];
    for (size_t b = 0; b < m; ++b) J[a * m + b] = Jf_[(size_t)idx_[a] * N + idx_[b]];
  }
  return ok;
}

double ReducedFugacity::volume(int kind, const double *x) {
  fill(x);
  return full_.volume(kind, xf_.data());
}

bool ReducedFugacity::is_vapor(int kind, const double *x) {
  fill(x);
  return full_.is_vapor(kind, xf_.data());
}

TpdWork::TpdWork(int n_) : n(n_), buf(12 * (size_t)n_ + 2 * (size_t)n_ * n_) {
  double *b = buf.data();
  for (double **p : {&lnW, &W, &y, &lnphi, &dold, &dnew, &save, &a, &g, &da, &Wt, &Yt}) {
    *p = b;
    b += n;
  }
  J = b;
  H = b + (size_t)n * n;
}

namespace {

// Second-order minimisation of the tangent-plane distance in alpha_i = 2 sqrt(W_i) (Michelsen
// 1982): gradient g_i = sqrt(W_i) (ln W_i + ln phi_i(W) - d_i), Hessian approximated by
// delta_ij + sqrt(W_i W_j) n_T d ln phi_i/dn_j / sum W, which is exact at a stationary point;
// each step is halved until tm falls. From ln W in w.lnW; leaves the last accepted W there.
// Returns false when it gets stuck (then substitution goes on). z null: no trivial solution
// (a trial of another kind than the phase tested).
bool tpd_newton(FugacityModel &m, int kind, const double *d, int maxit, TpdWork &w, double &tm,
                int &its, bool &trivial, const double *z) {
  const int n = w.n;
  double *a = w.a, *g = w.g, *da = w.da, *Wt = w.Wt, *Yt = w.Yt;
  auto evaluate = [&](const double *W, double &tmo, double &err) {
    double sW = 0.0;
    for (int i = 0; i < n; ++i) sW += W[i];
    for (int i = 0; i < n; ++i) Yt[i] = W[i] / sW;
    m.lnphi_dn(kind, Yt, w.lnphi, w.J);
    tmo = 1.0;
    err = 0.0;
    for (int i = 0; i < n; ++i) {
      const double Gi = std::log(W[i]) + w.lnphi[i] - d[i];
      tmo += W[i] * (Gi - 1.0);
      g[i] = std::sqrt(W[i]) * Gi;
      err = std::max(err, std::fabs(Gi));
    }
    return sW;
  };
  for (int i = 0; i < n; ++i) {
    w.W[i] = std::exp(std::clamp(w.lnW[i], -500.0, 500.0));
    a[i] = 2.0 * std::sqrt(w.W[i]);
  }
  double err;
  double sW = evaluate(w.W, tm, err);
  its = 0;
  trivial = false;
  for (int it = 0; it < maxit; ++it) {
    if (!std::isfinite(err) || !std::isfinite(tm)) return false;
    if (err < 1e-10) return true;
    if (z) {
      double dev = 0.0;
      for (int i = 0; i < n; ++i) dev = std::max(dev, std::fabs(std::log(Yt[i] / z[i])));
      if (dev < TPD_TRIVIAL) {
        trivial = true;
        return true;
      }
    }
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const size_t ij = (size_t)i * n + j;
        w.H[ij] = std::sqrt(w.W[i] * w.W[j]) * w.J[ij] / sW + (i == j ? 1.0 : 0.0);
      }
    for (int i = 0; i < n; ++i) da[i] = -g[i];
    if (!cholesky_solve(n, w.H, da)) return false;
    double step = 1.0;
    bool accepted = false;
    for (int ls = 0; ls < 10 && !accepted; ++ls, step *= 0.5) {
      for (int i = 0; i < n; ++i) {
        const double ai = a[i] + step * da[i];
        Wt[i] = ai > 0.0 ? 0.25 * ai * ai : 0.0;
      }
      bool pos = true;
      for (int i = 0; i < n; ++i) pos = pos && Wt[i] > 0.0;
      if (!pos) continue;
      std::copy(Wt, Wt + n, w.save);  // evaluate overwrites Yt only
      double tmn, errn;
      const double sWn = evaluate(w.save, tmn, errn);
      if (std::isfinite(tmn) && tmn <= tm + 1e-14 * (1.0 + std::fabs(tm))) {
        accepted = true;
        tm = tmn;
        err = errn;
        sW = sWn;
        for (int i = 0; i < n; ++i) {
          w.W[i] = w.save[i];
          w.lnW[i] = std::log(w.W[i]);
          a[i] = 2.0 * std::sqrt(w.W[i]);
        }
      }
    }
    ++its;
    if (!accepted) return false;
  }
  return false;
}

}  // namespace

TpdTrial tpd_trial(FugacityModel &m, int kind, const double *z, const double *d, TpdWork &w,
                   bool same_kind) {
  const int n = w.n;
  const double *zt = same_kind ? z : nullptr;
  double tmprev = std::numeric_limits<double>::infinity(), tm = 0.0;
  bool pending = false;
  int nd = 0, since = 0, it = 0, extra = 0;
  bool tried_newton = false;
  for (it = 1; it <= 300; ++it) {
    double sW = 0.0;
    for (int i = 0; i < n; ++i) sW += (w.W[i] = std::exp(std::clamp(w.lnW[i], -500.0, 500.0)));
    for (int i = 0; i < n; ++i) w.y[i] = w.W[i] / sW;
    m.lnphi(kind, w.y, w.lnphi);
    tm = 1.0;
    double dev = 0.0;
    for (int i = 0; i < n; ++i) {
      tm += w.W[i] * (w.lnW[i] + w.lnphi[i] - d[i] - 1.0);
      if (zt) dev = std::max(dev, std::fabs(std::log(w.y[i] / z[i])));
    }
    if (zt && dev < TPD_TRIVIAL) return {0.0, true, it + extra};
    if (pending && !(tm <= tmprev)) {
      std::copy(w.save, w.save + n, w.lnW);
      pending = false;
      nd = 0;
      since = 0;
      continue;
    }
    pending = false;
    double err = 0.0;
    for (int i = 0; i < n; ++i) {
      const double nw = d[i] - w.lnphi[i];
      const double dk = nw - w.lnW[i];
      err = std::max(err, std::fabs(dk));
      w.dold[i] = w.dnew[i];
      w.dnew[i] = dk;
      w.lnW[i] = nw;
    }
    if (err < 1e-10 || !std::isfinite(err)) break;
    if (!tried_newton && it >= 8) {
      // The substitution is slow here (near a critical point or a trivial solution).
      tried_newton = true;
      std::copy(w.lnW, w.lnW + n, w.dold);  // the substitution point, kept in case of trouble
      double tmn = tm;
      int nit = 0;
      bool triv = false;
      const bool ok = tpd_newton(m, kind, d, 40, w, tmn, nit, triv, zt);
      extra += nit;
      if (ok && triv) return {0.0, true, it + extra};
      if (ok) return {tmn, false, it + extra};
      if (!std::isfinite(tmn)) std::copy(w.dold, w.dold + n, w.lnW);
      nd = 0;
      since = 0;
      tmprev = std::numeric_limits<double>::infinity();
      continue;
    }
    tmprev = tm;
    ++nd;
    ++since;
    if (nd >= 2 && since >= 5) {
      std::copy(w.lnW, w.lnW + n, w.save);
      if (dem_step(n, w.dold, w.dnew, w.lnW)) {
        pending = true;
        since = 0;
        nd = 0;
      }
    }
  }
  if (!std::isfinite(tm)) return {0.0, true, it + extra};
  return {tm, false, std::min(it, 300) + extra};
}

bool liquid_splits(const Activity &act, const double *x, double *scratch) {
  const int n = act.n();
  if (act.method() == IdealLiquid::info.code) return false;
  double *d = scratch, *lnW = d + n, *W = lnW + n, *Y = W + n, *lg = Y + n;
  int present = 0;
  act.eval(x, lg, nullptr);
  for (int i = 0; i < n; ++i) {
    if (x[i] > 0.0) ++present;
    d[i] = x[i] > 0.0 ? std::log(x[i]) + lg[i] : 0.0;
  }
  if (present < 2 || !all_finite(n, d)) return false;
  for (int j = 0; j < n; ++j) {
    if (!(x[j] > 0.0)) continue;
    for (int i = 0; i < n; ++i)
      lnW[i] = x[i] > 0.0 ? std::log(i == j ? 1.0 - 1e-3 : 1e-3 / (present - 1)) : 0.0;
    for (int it = 0; it < 30; ++it) {
      double sW = 0.0;
      for (int i = 0; i < n; ++i) sW += (W[i] = x[i] > 0.0 ? std::exp(std::clamp(lnW[i], -500.0, 500.0)) : 0.0);
      double dev = 0.0;
      for (int i = 0; i < n; ++i) {
        Y[i] = W[i] / sW;
        if (x[i] > 0.0) dev = std::max(dev, std::fabs(std::log(Y[i] / x[i])));
      }
      if (dev < 0.5) break;
      act.eval(Y, lg, nullptr);
      double tm = 1.0, change = 0.0;
      for (int i = 0; i < n; ++i) {
        if (!(x[i] > 0.0)) continue;
        tm += W[i] * (lnW[i] + lg[i] - d[i] - 1.0);
        const double nw = d[i] - lg[i];
        change = std::max(change, std::fabs(nw - lnW[i]));
        lnW[i] = nw;
      }
      if (!std::isfinite(tm)) break;
      if (tm < TPD_UNSTABLE) return true;
      if (change < 1e-8) break;
    }
  }
  return false;
}

}  // namespace brenvik
