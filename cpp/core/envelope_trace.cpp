// Phase-envelope continuation of a cubic equation of state (see envelope_trace.hpp).
#include "core/envelope_trace.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/common.hpp"
#include "core/critical.hpp"
#include "core/eos_flash.hpp"
#include "core/eos_saturation.hpp"
#include "core/linalg.hpp"

namespace brenvik {

namespace {

constexpr int MAX_POINTS = 2000;
constexpr double H_MAX = 0.25;    // largest step in the specified variable (ln units)
constexpr double H_MIN = 1e-7;
constexpr double CRIT_ZONE = 0.12;  // |theta| of the reference below which the step jumps over

struct Point {
  std::vector<double> X, t;
  bool dew;
  int branch;
};

// The saturation point at P of Wilson K-values (dew: incipient liquid), then Newton on the whole
// system with ln P specified; false where it does not converge.
bool start_point(const CubicParams &p, SaturationSystem &tr, double P, bool dew, std::vector<double> &X) {
  const int m = tr.m(), n = tr.n();
  std::vector<double> K(n);
  // ln sum z_i K_i^(+-1) falls (bubble) or rises (dew) with T: bisection in ln T
  auto g = [&](double T) {
    wilson_k(p, T, P, K.data());
    double s = 0.0;
    for (int k = 0; k < m; ++k) s += dew ? tr.z(k) / K[tr.idx(k)] : tr.z(k) * K[tr.idx(k)];
    return dew ? std::log(s) : -std::log(s);
  };
  double lo = 1.0, hi = 1e4;
  if (!(g(hi) <= 0.0 && g(lo) >= 0.0)) return false;
  for (int it = 0; it < 100; ++it) {
    const double mid = std::sqrt(lo * hi);
    (g(mid) > 0.0 ? lo : hi) = mid;
  }
  const double T0 = std::sqrt(lo * hi);
  wilson_k(p, T0, P, K.data());
  std::vector<double> Xs(m + 2);
  for (int attempt = 0; attempt < 3; ++attempt) {
    for (int k = 0; k < m; ++k) Xs[k] = (dew ? -1.0 : 1.0) * std::log(K[tr.idx(k)]);
    Xs[m] = std::log(T0) + (dew ? 0.05 : -0.05) * attempt;  // then a warmer (colder) start
    Xs[m + 1] = std::log(P);
    if (tr.correct(Xs.data(), m + 1, Xs[m + 1], dew, 60) > 0) {
      X = Xs;
      return true;
    }
  }
  return false;
}

// One branch of the trace from the converged point X (dew: incipient liquid), upwards in P,
// appended to pts; crit_after receives the index of the first point past a critical point.
// Returns true where the branch closed at P_start.
bool run_branch(SaturationSystem &tr, std::vector<double> X, bool dew, double lnPs, double lnPmax, double h,
                int branch, std::vector<Point> &pts, int &crit_after) {
  const int m = tr.m(), N = tr.N();
  const int iT = m, iP = m + 1;
  std::vector<double> t(N), tprev(N), Xs(N);
  int s = iP;
  if (!tr.tangent(X.data(), s, dew, t.data())) return false;
  if (t[iP] < 0.0)
    for (double &v : t) v = -v;  // upwards in P
  pts.push_back({X, t, dew, branch});
  double zone = CRIT_ZONE;
  const size_t first = pts.size();
  while (pts.size() - first < (size_t)MAX_POINTS) {
    // specified variable: the fastest-changing one
    s = 0;
    for (int k = 1; k < N; ++k)
      if (std::fabs(t[k]) > std::fabs(t[s])) s = k;
    double dS = h * (t[s] > 0.0 ? 1.0 : -1.0);
    // all theta change sign together at the critical point: close to it (the largest theta
    // small and falling) jump over it in that theta, from th to -th
    int ref = 0;
    for (int k = 1; k < m; ++k)
      if (std::fabs(X[k]) > std::fabs(X[ref])) ref = k;
    const double th = X[ref];
    bool jump = false;
    if (std::fabs(th) < zone && t[ref] * th < 0.0 &&
        std::fabs(th) < 2.5 * h * std::fabs(t[ref]) / std::fabs(t[s])) {
      s = ref;
      dS = -2.0 * th;
      jump = true;
    }
    Xs = X;
    for (int k = 0; k < N; ++k) Xs[k] += dS / t[s] * t[k];
    const bool dew_next = jump ? !dew : dew;
    // the end: landing on P_start on the way down
    bool last = false;
    if (!jump && Xs[iP] < lnPs && t[iP] < 0.0) {
      Xs = X;
      const double d = (lnPs - X[iP]) / t[iP];
      for (int k = 0; k < N; ++k) Xs[k] += d * t[k];
      s = iP;
      last = true;
    }
    const double predT = Xs[iT], predP = Xs[iP];
    const int its = tr.correct(Xs.data(), s, Xs[s], dew_next);
    bool ok = its > 0;
    // the corrector stays next to the predictor (not on another part of the curve)
    if (ok && !jump) ok = std::fabs(Xs[iT] - predT) < 0.02 && std::fabs(Xs[iP] - predP) < 0.05;
    if (ok && !jump) ok = (Xs[ref] > 0.0) == (th > 0.0);  // no crossing unseen
    // a jump lands close by on the other side, not on a remote part of the envelope
    if (ok && jump) ok = std::fabs(Xs[iT] - X[iT]) < 0.1 && std::fabs(Xs[iP] - X[iP]) < 0.3;
    if (!ok) {
      if (jump) {
        zone = 0.5 * std::fabs(th);  // closer before the next jump
        continue;
      }
      h *= 0.5;
      if (h < H_MIN) return false;
      continue;
    }
    tprev = t;
    if (!tr.tangent(Xs.data(), s, dew_next, t.data())) return false;
    double dot = 0.0;
    for (int k = 0; k < N; ++k) dot += t[k] * tprev[k];
    if (dot < 0.0)
      for (double &v : t) v = -v;
    if (Xs[iP] > lnPmax) return false;  // left (0, P_max)
    X = Xs;
    if (jump && crit_after < 0) crit_after = (int)pts.size();
    dew = dew_next;
    if (jump) zone = CRIT_ZONE;
    pts.push_back({X, t, dew, branch});
    if (last || X[iP] < lnPs - 1e-9) return true;
    if (std::exp(X[iT]) > 1e4 || std::exp(X[iT]) < 1.0) return false;
    if (its <= 3)
      h = std::min(h * 1.6, H_MAX);
    else if (its >= 7)
      h *= 0.6;
  }
  return false;
}

}  // namespace

Envelope trace_envelope_eos(const CubicParams &p, const double *z, const EnvelopeOptions &opt) {
  SaturationSystem tr(p, z);
  if (tr.m() < 2) throw InvalidInput("z: a phase envelope needs at least two components present");
  const int m = tr.m(), N = tr.N(), n = tr.n();
  const int iT = m, iP = m + 1;
  const double lnPs = std::log(opt.P_start), lnPmax = std::log(opt.P_max);
  const double h0 = opt.step > 0.0 ? std::min(opt.step, H_MAX) : 0.05;
  std::vector<double> X(N);
  std::vector<Point> pts;
  int crit_after = -1;
  // from the dew point at P_start; where that branch does not close, a second one from the
  // bubble point at P_start, drawn in reverse after it
  const bool have_dew = start_point(p, tr, opt.P_start, true, X);
  bool closed = have_dew && run_branch(tr, X, true, lnPs, lnPmax, h0, 0, pts, crit_after);
  if (!closed) {
    std::vector<Point> up;
    int crit_up = -1;
    if (start_point(p, tr, opt.P_start, false, X)) {
      run_branch(tr, X, false, lnPs, lnPmax, h0, 1, up, crit_up);
      const size_t off = pts.size();
      for (size_t q = up.size(); q-- > 0;) {
        for (double &v : up[q].t) v = -v;
        pts.push_back(std::move(up[q]));
      }
      // the first point past the crossing, in the order of the reversed branch
      if (crit_after < 0 && crit_up > 0) crit_after = (int)(off + (up.size() - crit_up));
    }
  }
  if (pts.empty())
    throw NotConverged("trace_envelope: no dew or bubble point found at P_start = " +
                       format_g(opt.P_start, 6) + " Pa");

  Envelope env;
  const size_t np = pts.size();
  env.T.resize(np);
  env.P.resize(np);
  env.dew.resize(np);
  env.w.assign(np * n, 0.0);
  for (size_t q = 0; q < np; ++q) {
    env.T[q] = std::exp(pts[q].X[iT]);
    env.P[q] = std::exp(pts[q].X[iP]);
    env.dew[q] = pts[q].dew ? 1 : 0;
    double sw = 0.0;
    for (int k = 0; k < m; ++k) sw += tr.z(k) * std::exp(pts[q].X[k]);
    for (int k = 0; k < m; ++k) env.w[q * n + tr.idx(k)] = tr.z(k) * std::exp(pts[q].X[k]) / sw;
  }

  // critical point: Heidemann and Khalil, seeded by the trace where theta_ref crosses zero
  if (crit_after > 0 && crit_after < (int)np) {
    const Point &a = pts[crit_after - 1], &b = pts[crit_after];
    int ref = 0;
    for (int k = 1; k < m; ++k)
      if (std::fabs(a.X[k]) > std::fabs(a.X[ref])) ref = k;
    const double f = a.X[ref] / (a.X[ref] - b.X[ref]);
    const double Te = std::exp(a.X[iT] + f * (b.X[iT] - a.X[iT]));
    const double Pe = std::exp(a.X[iP] + f * (b.X[iP] - a.X[iP]));
    env.has_critical = true;
    env.Tcrit = Te;
    env.Pcrit = Pe;
    try {
      // the volume of the feed there seeds the volume of the search
      Cubic eos(p);
      eos.set_T(Te);
      std::vector<double> lnphi(n);
      const double Ve = eos.eval(tr.feed(), Pe, 1, lnphi.data()) * R * Te / Pe;
      const CriticalPoint c = critical_point_eos(p, z, Te, Ve);
      if (std::fabs(c.T - Te) < 0.02 * Te && std::fabs(std::log(c.P / Pe)) < 0.05) {
        env.Tcrit = c.T;
        env.Pcrit = c.P;
      }
    } catch (const InvalidInput &) {
      // keep the estimate of the trace
    }
  }

  // extremum of X_v along the curve by secant steps on g = dX_v/dX_u = t_v/t_u = 0 (with u
  // specified), from each sign change of t_v between points; the largest X_v is kept
  auto extremum = [&](int v, int u, double &Tout, double &Pout) {
    double best = -INFINITY;
    size_t qbest = 0;
    for (size_t q = 0; q < np; ++q)
      if (pts[q].X[v] > best) {
        best = pts[q].X[v];
        qbest = q;
      }
    Tout = env.T[qbest];
    Pout = env.P[qbest];
    std::vector<double> Xe(N), te(N);
    for (size_t q = 0; q + 1 < np; ++q) {
      const Point &a = pts[q], &b = pts[q + 1];
      if (!(a.t[v] > 0.0 && b.t[v] <= 0.0) && !(a.t[v] >= 0.0 && b.t[v] < 0.0)) continue;
      if (a.dew != b.dew || a.branch != b.branch) continue;
      double u0 = a.X[u], g0 = a.t[v] / a.t[u], u1 = b.X[u], g1 = b.t[v] / b.t[u];
      if (!std::isfinite(g0) || !std::isfinite(g1)) continue;
      Xe = a.X;
      bool ok = true;
      for (int it = 0; it < 30; ++it) {
        if (g1 == g0) break;
        const double lo = std::min(a.X[u], b.X[u]), hi = std::max(a.X[u], b.X[u]);
        const double pad = 0.5 * (hi - lo);
        const double u2 = std::clamp(u1 - g1 * (u1 - u0) / (g1 - g0), lo - pad, hi + pad);
        // a start between the two points, interpolated
        const double f = (u2 - a.X[u]) / (b.X[u] - a.X[u]);
        for (int k = 0; k < N; ++k) Xe[k] = a.X[k] + f * (b.X[k] - a.X[k]);
        if (tr.correct(Xe.data(), u, u2, a.dew) < 0 || !tr.tangent(Xe.data(), u, a.dew, te.data())) {
          ok = false;
          break;
        }
        u0 = u1;
        g0 = g1;
        u1 = u2;
        g1 = te[v] / te[u];
        if (std::fabs(u1 - u0) < 1e-13) break;
      }
      if (ok && Xe[v] >= best - 1e-9) {
        best = Xe[v];
        Tout = std::exp(Xe[iT]);
        Pout = std::exp(Xe[iP]);
      }
    }
  };
  if (np > 0) {
    extremum(iP, iT, env.Tbar, env.Pbar);
    extremum(iT, iP, env.Ttherm, env.Ptherm);
  }
  // a critical point above all traced pressures or temperatures is itself the extremum
  if (env.has_critical) {
    if (env.Pcrit > env.Pbar) {
      env.Pbar = env.Pcrit;
      env.Tbar = env.Tcrit;
    }
    if (env.Tcrit > env.Ttherm) {
      env.Ttherm = env.Tcrit;
      env.Ptherm = env.Pcrit;
    }
  }
  return env;
}

}  // namespace brenvik
