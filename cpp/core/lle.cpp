// Two liquids; see lle.hpp.
//
// Binary splits: the lower convex hull (Andrew's monotone chain) of g(x) = sum x_i (ln x_i +
// c_i) over a grid that is uniform in the middle and logarithmic toward both pure ends (mutual
// solubilities of 1e-4 and below are common: hydrocarbons in water), then Newton on
// ln(x_i f_i) equal in both liquids in the logit of the mole fraction.
// Heteroazeotrope: the temperature at which the two liquids of the split boil, found by
// bracketing and bisection on F(T) = ln sum_i xa_i K_i with the split and the incipient vapor
// converged at every T, then Newton on the four equal-fugacity equations in (T, xa, xb, y).
// Tie lines: the liquid-liquid flash (Rachford-Rice with successive substitution, then Newton
// on ln K) of feeds stepped from the midpoint of each tie line toward the components absent
// from the starting edge, with the step halved where the feed leaves the region.
#include "core/lle.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/common.hpp"
#include "core/eos_flash.hpp"
#include "core/linalg.hpp"
#include "core/rachford_rice.hpp"

namespace brenvik {

namespace {

inline double logit(double x) { return std::log(x / (1.0 - x)); }
inline double expit(double u) { return u >= 0.0 ? 1.0 / (1.0 + std::exp(-u)) : std::exp(u) / (1.0 + std::exp(u)); }

// The binary composition x1 e_i + (1 - x1) e_j (the other entries zero).
void edge_point(int n, int i, int j, double x1, double *x) {
  for (int k = 0; k < n; ++k) x[k] = 0.0;
  x[i] = x1;
  x[j] = 1.0 - x1;
}

// The grids of x1 on a binary edge: logarithmic from 1e-8 to 0.02 toward both ends, uniform
// in between, ascending; the coarse one (a quarter of the points) only looks for a split.
std::vector<double> make_grid(int nl, int nu) {
  std::vector<double> v;
  for (int k = 0; k < nl; ++k) v.push_back(1e-8 * std::pow(0.02 / 1e-8, (double)k / nl));
  for (int k = 0; k <= nu; ++k) v.push_back(0.02 + 0.96 * (double)k / nu);
  for (int k = nl - 1; k >= 0; --k) v.push_back(1.0 - 1e-8 * std::pow(0.02 / 1e-8, (double)k / nl));
  return v;
}

const std::vector<double> &edge_grid(bool coarse = false) {
  static const std::vector<double> fine = make_grid(48, 240), rough = make_grid(12, 60);
  return coarse ? rough : fine;
}

// Newton on equal fugacities of two liquids of the edge i, j in the logits of x_i; a and b
// start and answer. True when converged to distinct liquids.
bool refine_split(PhaseFugacity &f, int i, int j, double &a, double &b) {
  const int n = f.n();
  std::vector<double> xa(n), xb(n), ca(n), cb(n);
  double u[2] = {logit(a), logit(b)};
  auto resid = [&](const double *v, double *F) {
    edge_point(n, i, j, expit(v[0]), xa.data());
    edge_point(n, i, j, expit(v[1]), xb.data());
    if (!f.liquid(xa.data(), ca.data()) || !f.liquid(xb.data(), cb.data())) return false;
    const int idx[2] = {i, j};
    for (int k = 0; k < 2; ++k) {
      int c = idx[k];
      F[k] = std::log(xa[c]) + ca[c] - std::log(xb[c]) - cb[c];
    }
    return std::isfinite(F[0]) && std::isfinite(F[1]);
  };
  double F[2];
  if (!resid(u, F)) return false;
  for (int it = 0; it < 60; ++it) {
    double nF = std::max(std::fabs(F[0]), std::fabs(F[1]));
    if (nF < 1e-12) break;
    double J[4], Fp[2];
    for (int c = 0; c < 2; ++c) {
      double v[2] = {u[0], u[1]};
      double h = 1e-7 * std::max(1.0, std::fabs(u[c]));
      v[c] += h;
      if (!resid(v, Fp)) return false;
      J[0 * 2 + c] = (Fp[0] - F[0]) / h;
      J[1 * 2 + c] = (Fp[1] - F[1]) / h;
    }
    double det = J[0] * J[3] - J[1] * J[2];
    if (!(std::fabs(det) > 0.0) || !std::isfinite(det)) return false;
    double d0 = -(J[3] * F[0] - J[1] * F[1]) / det;
    double d1 = -(-J[2] * F[0] + J[0] * F[1]) / det;
    double cap = std::max(std::fabs(d0), std::fabs(d1));
    if (cap > 2.0) {
      d0 *= 2.0 / cap;
      d1 *= 2.0 / cap;
    }
    // damped: the residual norm must fall
    double lam = 1.0;
    double nv[2], Fn[2];
    bool ok = false;
    for (int h = 0; h < 30; ++h, lam *= 0.5) {
      nv[0] = u[0] + lam * d0;
      nv[1] = u[1] + lam * d1;
      if (resid(nv, Fn) && std::max(std::fabs(Fn[0]), std::fabs(Fn[1])) < nF * (1.0 - 1e-4 * lam)) {
        ok = true;
        break;
      }
    }
    if (!ok) return false;
    u[0] = nv[0];
    u[1] = nv[1];
    F[0] = Fn[0];
    F[1] = Fn[1];
  }
  if (!(std::max(std::fabs(F[0]), std::fabs(F[1])) < 1e-9)) return false;
  double na = expit(u[0]), nb = expit(u[1]);
  // trivial (one liquid), or a sliver at the end of the liquid root of a cubic
  if (std::fabs(u[0] - u[1]) < 1e-2 || std::fabs(na - nb) < 1e-3) return false;
  a = std::min(na, nb);
  b = std::max(na, nb);
  return true;
}

// The largest split of the edge (by its extent), or false.
bool widest_split(PhaseFugacity &f, int i, int j, BinarySplit &out, bool coarse = false) {
  std::vector<BinarySplit> s = binary_splits(f, i, j, coarse);
  if (s.empty()) return false;
  out = *std::max_element(s.begin(), s.end(), [](const BinarySplit &p, const BinarySplit &q) {
    return p.b - p.a < q.b - q.a;
  });
  return true;
}

// The incipient vapor of the liquid x at the state of f by successive substitution
// y = x K / sum x K; returns ln sum x K (NaN when the vapor does not settle or is the liquid
// itself). y (n) is the start and the answer.
double boil(PhaseFugacity &f, const double *x, double *y, std::vector<double> &cl,
            std::vector<double> &cv) {
  const int n = f.n();
  if (!f.liquid(x, cl.data())) return NAN;
  double s = 0.0;
  for (int it = 0; it < 300; ++it) {
    if (!f.vapor(y, cv.data())) return NAN;
    s = 0.0;
    double change = 0.0;
    for (int k = 0; k < n; ++k) s += x[k] > 0.0 ? x[k] * std::exp(cl[k] - cv[k]) : 0.0;
    if (!std::isfinite(s) || !(s > 0.0)) return NAN;
    for (int k = 0; k < n; ++k) {
      double v = x[k] > 0.0 ? x[k] * std::exp(cl[k] - cv[k]) / s : 0.0;
      change = std::max(change, std::fabs(v - y[k]));
      y[k] = v;
    }
    if (change < 1e-14) {
      double dk = 0.0;
      for (int k = 0; k < n; ++k)
        if (x[k] > 0.0) dk = std::max(dk, std::fabs(cl[k] - cv[k]));
      // the vapor root at the liquid's composition is the liquid's own: no vapor
      if (f.system().eos && dk < 1e-6) return NAN;
      return std::log(s);
    }
  }
  return NAN;
}

// min over the edge grid of the tangent-plane distance of the liquid and of the vapor from
// the plane of the fugacities lnf (ln(f_i/P)) of the pair.
double edge_tpd_min(PhaseFugacity &f, int i, int j, const double *lnf) {
  const int n = f.n();
  std::vector<double> x(n), c(n);
  double m = std::numeric_limits<double>::infinity();
  for (double x1 : edge_grid()) {
    edge_point(n, i, j, x1, x.data());
    for (int ph = 0; ph < 2; ++ph) {
      if (!(ph == 0 ? f.liquid(x.data(), c.data()) : f.vapor(x.data(), c.data()))) continue;
      double t = 0.0;
      for (int k : {i, j}) t += x[k] * (std::log(x[k]) + c[k] - lnf[k]);
      if (std::isfinite(t)) m = std::min(m, t);
    }
  }
  return m;
}

}  // namespace

PhaseFugacity::PhaseFugacity(const TwoLiquidSystem &s) : s_(s) {
  const int n = s.n;
  lnf_.assign(n, 0.0);
  f_.assign(n, 0.0);
  work_.assign(n, 0.0);
  gwork_.assign(n, 0.0);
  if (s.eos) {
    cubic_ = std::make_unique<Cubic>(s.cubic);
  } else {
    act_ = std::make_unique<Activity>(s.gp.method, n, s.gp.p6);
    for (int k = 0; k < n; ++k)
      if (s.gp.h.is_henry && s.gp.h.is_henry[k]) henry_ = true;
  }
}

void PhaseFugacity::set_TP(double T, double P) {
  if (!(finite_positive(T) && finite_positive(P)))
    throw InvalidInput("T and P must be finite and positive");
  T_ = T;
  P_ = P;
  if (cubic_) {
    cubic_->set_T(T);
    return;
  }
  act_->set_T(T);
  if (!henry_) {
    // the reference fugacities of ordinary components do not depend on x
    std::vector<double> x(s_.n, 1.0 / s_.n);
    fref(s_.gp, x.data(), T, P, f_.data(), nullptr);
    for (int k = 0; k < s_.n; ++k) lnf_[k] = std::log(f_[k]) - std::log(P);
  }
}

// The cubic's root `root` (0 liquid, 1 vapor) where it is a phase of that kind: one of
// several roots, or a single root labelled so by its density (Cubic::eval_stable).
bool PhaseFugacity::cubic_phase(const double *x, int root, double *c) {
  double Z = cubic_->eval(x, P_, root, c);
  double Zo = cubic_->eval(x, P_, 1 - root, work_.data());
  if (Z != Zo) return std::isfinite(Z);
  int label = -1;
  cubic_->eval_stable(x, P_, work_.data(), &label);
  return label == root;
}

bool PhaseFugacity::liquid(const double *x, double *c) {
  const int n = s_.n;
  if (cubic_) return cubic_phase(x, 0, c);
  act_->eval(x, c, nullptr);
  if (henry_) {
    fref(s_.gp, x, T_, P_, f_.data(), nullptr);
    for (int k = 0; k < n; ++k) lnf_[k] = std::log(f_[k]) - std::log(P_);
  }
  for (int k = 0; k < n; ++k) c[k] += lnf_[k];
  return true;
}

bool PhaseFugacity::vapor(const double *y, double *c) {
  // the largest root, whatever its density: near the critical point of a component the
  // vapor of a three-phase point can be denser than the equation's critical point
  if (cubic_) return std::isfinite(cubic_->eval(y, P_, 1, c));
  phi_vapor(s_.gp.v, s_.n, y, T_, P_, c);
  return true;
}

double PhaseFugacity::liquid_volume_eos(const double *x) {
  if (!cubic_) return NAN;
  double Z = cubic_->eval(x, P_, 0, work_.data());
  return Z * R * T_ / P_;
}

double PhaseFugacity::liquid_g(const double *x) {
  if (!liquid(x, gwork_.data())) return NAN;
  double g = 0.0;
  for (int k = 0; k < s_.n; ++k)
    if (x[k] > 0.0) g += x[k] * (std::log(x[k]) + gwork_[k]);
  return g;
}

std::vector<BinarySplit> binary_splits(PhaseFugacity &f, int i, int j, bool coarse) {
  const int n = f.n();
  const std::vector<double> &xs = edge_grid(coarse);
  const size_t m = xs.size();
  std::vector<double> g(m), x(n);
  for (size_t k = 0; k < m; ++k) {
    edge_point(n, i, j, xs[k], x.data());
    g[k] = f.liquid_g(x.data());
  }
  // lower convex hull, left to right
  std::vector<size_t> h;
  for (size_t k = 0; k < m; ++k) {
    if (!std::isfinite(g[k])) continue;
    while (h.size() >= 2) {
      size_t p = h[h.size() - 2], q = h.back();
      double cross = (xs[q] - xs[p]) * (g[k] - g[p]) - (g[q] - g[p]) * (xs[k] - xs[p]);
      if (cross <= 0.0)
        h.pop_back();
      else
        break;
    }
    h.push_back(k);
  }
  std::vector<BinarySplit> out;
  for (size_t e = 0; e + 1 < h.size(); ++e) {
    size_t p = h[e], q = h[e + 1];
    if (q - p < 2) continue;
    double above = 0.0;
    for (size_t k = p + 1; k < q; ++k) {
      double chord = g[p] + (g[q] - g[p]) * (xs[k] - xs[p]) / (xs[q] - xs[p]);
      above = std::max(above, g[k] - chord);
    }
    if (!(above > 1e-10)) continue;  // a straight stretch within rounding: no split
    BinarySplit s{xs[p], xs[q], false};
    double a = s.a, b = s.b;
    if (refine_split(f, i, j, a, b)) s = {a, b, true};
    out.push_back(s);
  }
  return out;
}

bool heteroazeotrope(const TwoLiquidSystem &s, int i, int j, double P, ThreePhasePoint &out) {
  const int n = s.n;
  PhaseFugacity f(s);
  std::vector<double> xa(n), xb(n), y(n), cl(n), cv(n);
  BinarySplit sp{};
  // F(T) = ln sum xa K of the split at T, its vapor started from y; NaN where the liquid does
  // not split or the vapor does not settle. Uses the split `sp` as the start of its Newton.
  auto F = [&](double T, bool fresh) -> double {
    f.set_TP(T, P);
    bool have = false;
    if (!fresh && sp.exact) {
      double a = sp.a, b = sp.b;
      if (refine_split(f, i, j, a, b)) {
        sp = {a, b, true};
        have = true;
      }
    }
    if (!have) {
      BinarySplit w;
      if (!widest_split(f, i, j, w) || !w.exact) return NAN;
      sp = w;
    }
    edge_point(n, i, j, sp.a, xa.data());
    edge_point(n, i, j, sp.b, xb.data());
    // The incipient vapor depends only on the common fugacities of the two liquids, so it
    // may be started from anything; it must be a third phase, not a liquid (under an equation
    // of state the largest root near a liquid's composition may be that liquid).
    auto distinct = [&] {
      double da = 0.0, db = 0.0;
      for (int k = 0; k < n; ++k) {
        da = std::max(da, std::fabs(y[k] - xa[k]));
        db = std::max(db, std::fabs(y[k] - xb[k]));
      }
      return da > 1e-6 && db > 1e-6;
    };
    double v = fresh ? NAN : boil(f, xa.data(), y.data(), cl, cv);
    if (!std::isnan(v) && distinct()) return v;
    // starts: the liquid a itself (gamma-phi: its K-values are not one); under an equation of
    // state Wilson's K-values times each liquid, then the lighter component nearly pure
    const int starts = s.eos ? 3 : 1;
    for (int st = 0; st < starts; ++st) {
      if (!s.eos) {
        y = xa;
      } else if (st < 2) {
        wilson_k(s.cubic, T, P, cv.data());
        y = st == 0 ? xa : xb;
        double sy = 0.0;
        for (int k = 0; k < n; ++k) sy += y[k] *= cv[k];
        for (int k = 0; k < n; ++k) y[k] /= sy;
      } else {
        wilson_k(s.cubic, T, P, cv.data());
        edge_point(n, i, j, cv[i] > cv[j] ? 1.0 - 1e-4 : 1e-4, y.data());
      }
      v = boil(f, xa.data(), y.data(), cl, cv);
      if (!std::isnan(v) && distinct()) return v;
    }
    return NAN;
  };
  // A temperature at which the liquid splits: 300 K, then outward in steps of 5 K.
  double T0 = NAN, F0 = NAN;
  for (int k = 0; k <= 220 && std::isnan(T0); ++k) {
    double T = 300.0 + (k % 2 ? -1.0 : 1.0) * 5.0 * ((k + 1) / 2);
    if (T < 20.0 || T > 1500.0) continue;
    // a coarse look first: most temperatures of most pairs have no split
    f.set_TP(T, P);
    BinarySplit w;
    if (!widest_split(f, i, j, w, true)) continue;
    double v = F(T, true);
    if (!std::isnan(v)) {
      T0 = T;
      F0 = v;
    }
  }
  if (std::isnan(T0)) return false;
  // Bracket: F < 0 (the liquids do not boil) below the three-phase temperature.
  double dir = F0 < 0.0 ? 1.0 : -1.0, step = 5.0;
  double Ta = T0, Fa = F0, Tb = NAN, Fb = NAN;
  BinarySplit spa = sp;
  std::vector<double> ya = y;
  for (int k = 0; k < 100; ++k) {
    double T = Ta + dir * step;
    if (T < 20.0 || T > 2000.0) return false;
    sp = spa;
    y = ya;
    double v = F(T, false);
    if (std::isnan(v)) {
      // the split ends (or the vapor is lost) within the step: shorter steps up to that end
      if (step < 1e-3) return false;
      step *= 0.25;
      continue;
    }
    if ((v < 0.0) != (Fa < 0.0)) {
      Tb = T;
      Fb = v;
      break;
    }
    Ta = T;
    Fa = v;
    spa = sp;
    ya = y;
    step = std::min(step * 1.5, 40.0);
  }
  if (std::isnan(Tb)) return false;
  // bisection with secant steps (Illinois) on F between Ta and Tb
  double T = Tb;
  for (int it = 0; it < 200 && std::fabs(Tb - Ta) > 1e-11 * T; ++it) {
    double Tn = Tb - Fb * (Tb - Ta) / (Fb - Fa);
    if (!(Tn > std::min(Ta, Tb) && Tn < std::max(Ta, Tb))) Tn = 0.5 * (Ta + Tb);
    sp = spa;
    y = ya;
    double v = F(Tn, false);
    if (std::isnan(v)) {
      Tn = 0.5 * (Ta + Tb);
      v = F(Tn, true);
      if (std::isnan(v)) return false;
    }
    if ((v < 0.0) == (Fb < 0.0)) {
      Fa *= 0.5;
    } else {
      Ta = Tb;
      Fa = Fb;
    }
    Tb = Tn;
    Fb = v;
    spa = sp;
    ya = y;
    T = Tn;
    if (v == 0.0) break;
  }
  // Newton in (T, logit xa_i, logit xb_i, logit y_i) on the four equal-fugacity equations.
  double u[4] = {T, logit(sp.a), logit(sp.b), logit(y[i])};
  std::vector<double> ca(n), cb(n);
  auto resid = [&](const double *v, double *R4) {
    f.set_TP(v[0], P);
    edge_point(n, i, j, expit(v[1]), xa.data());
    edge_point(n, i, j, expit(v[2]), xb.data());
    edge_point(n, i, j, expit(v[3]), y.data());
    if (!f.liquid(xa.data(), ca.data()) || !f.liquid(xb.data(), cb.data()) || !f.vapor(y.data(), cv.data()))
      return false;
    int r = 0;
    for (int k : {i, j}) {
      double lv = std::log(y[k]) + cv[k];
      R4[r++] = std::log(xa[k]) + ca[k] - lv;
      R4[r++] = std::log(xb[k]) + cb[k] - lv;
    }
    for (int k = 0; k < 4; ++k)
      if (!std::isfinite(R4[k])) return false;
    return true;
  };
  double R4[4];
  if (!resid(u, R4)) return false;
  auto norm = [](const double *r) {
    double m = 0.0;
    for (int k = 0; k < 4; ++k) m = std::max(m, std::fabs(r[k]));
    return m;
  };
  for (int it = 0; it < 20 && norm(R4) > 1e-13; ++it) {
    double J[16], Rp[4], d[4];
    for (int c = 0; c < 4; ++c) {
      double v[4] = {u[0], u[1], u[2], u[3]};
      double h = c == 0 ? 1e-6 * u[0] : 1e-7 * std::max(1.0, std::fabs(u[c]));
      v[c] += h;
      if (!resid(v, Rp)) return false;
      for (int r = 0; r < 4; ++r) J[r * 4 + c] = (Rp[r] - R4[r]) / h;
    }
    for (int r = 0; r < 4; ++r) d[r] = -R4[r];
    if (!solve_dense(4, J, d)) break;
    double v[4], Rn[4], n0 = norm(R4);
    bool ok = false;
    double lam = 1.0;
    for (int h = 0; h < 20; ++h, lam *= 0.5) {
      for (int k = 0; k < 4; ++k) v[k] = u[k] + lam * d[k];
      if (v[0] > 0.0 && resid(v, Rn) && norm(Rn) < n0) {
        ok = true;
        break;
      }
    }
    if (!ok) break;
    std::copy(v, v + 4, u);
    std::copy(Rn, Rn + 4, R4);
  }
  if (!resid(u, R4) || norm(R4) > 1e-8) return false;
  T = u[0];
  const double a1 = expit(u[1]), b1 = expit(u[2]), y1 = expit(u[3]);
  // three distinct phases
  if (std::fabs(u[1] - u[2]) < 1e-4 || std::fabs(u[1] - u[3]) < 1e-5 || std::fabs(u[2] - u[3]) < 1e-5)
    return false;
  // the Gibbs-energy minimum: no liquid or vapor of the pair lies below the common tangent
  std::vector<double> lnf(n, 0.0);
  for (int k : {i, j}) lnf[k] = std::log(y[k]) + cv[k];
  if (edge_tpd_min(f, i, j, lnf.data()) < -1e-8) return false;
  out.T = T;
  out.y.assign(n, 0.0);
  out.xa.assign(n, 0.0);
  out.xb.assign(n, 0.0);
  edge_point(n, i, j, y1, out.y.data());
  edge_point(n, i, j, std::min(a1, b1), out.xa.data());
  edge_point(n, i, j, std::max(a1, b1), out.xb.data());
  return true;
}

bool ll_flash(PhaseFugacity &f, const double *z, double *lnK, double *xa, double *xb,
              double *beta) {
  const int n = f.n();
  std::vector<double> K(n), ca(n), cb(n), r(n), r1(n), rr(n), l1(n), J((size_t)n * n), xa1(n), xb1(n);
  double b = 0.5;
  // residual lnK - (c_a - c_b) at lnK (writes xa, xb, b); false for one liquid
  auto resid = [&](const double *lk, double *res, double *pa, double *pb, double &bb) {
    for (int k = 0; k < n; ++k) K[k] = std::exp(std::max(-300.0, std::min(300.0, lk[k])));
    bb = rachford_rice(n, z, K.data(), pa, pb, bb);
    if (!(bb > 0.0 && bb < 1.0)) return false;
    if (!f.liquid(pa, ca.data()) || !f.liquid(pb, cb.data())) return false;
    for (int k = 0; k < n; ++k) res[k] = z[k] > 0.0 ? lk[k] - (ca[k] - cb[k]) : 0.0;
    return all_finite(n, res);
  };
  auto norm = [&](const double *v) {
    double m = 0.0;
    for (int k = 0; k < n; ++k) m = std::max(m, std::fabs(v[k]));
    return m;
  };
  bool converged = false;
  for (int it = 0; it < 300; ++it) {
    if (!resid(lnK, r.data(), xa, xb, b)) return false;
    double nr = norm(r.data());
    if (nr < 1e-11) {
      converged = true;
      break;
    }
    if (it < 8) {  // successive substitution
      for (int k = 0; k < n; ++k) lnK[k] -= r[k];
      continue;
    }
    // Newton on ln K with a forward-difference Jacobian
    for (int c = 0; c < n; ++c) {
      std::copy(lnK, lnK + n, l1.begin());
      double h = 1e-7 * std::max(1.0, std::fabs(lnK[c]));
      l1[c] += h;
      double bb = b;
      if (!resid(l1.data(), r1.data(), xa1.data(), xb1.data(), bb)) return false;
      for (int k = 0; k < n; ++k) J[(size_t)k * n + c] = (r1[k] - r[k]) / h;
    }
    for (int k = 0; k < n; ++k) r1[k] = -r[k];
    if (!solve_dense(n, J.data(), r1.data())) {
      for (int k = 0; k < n; ++k) lnK[k] -= r[k];
      continue;
    }
    double lam = 1.0;
    bool ok = false;
    for (int h = 0; h < 20; ++h, lam *= 0.5) {
      for (int k = 0; k < n; ++k) l1[k] = lnK[k] + lam * r1[k];
      double bb = b;
      if (resid(l1.data(), rr.data(), xa1.data(), xb1.data(), bb) && norm(rr.data()) < nr) {
        ok = true;
        break;
      }
    }
    if (!ok) {
      for (int k = 0; k < n; ++k) lnK[k] -= r[k];
      continue;
    }
    std::copy(l1.begin(), l1.end(), lnK);
  }
  if (!converged) return false;
  double big = 0.0;
  for (int k = 0; k < n; ++k)
    if (z[k] > 0.0) big = std::max(big, std::fabs(lnK[k]));
  if (big < 1e-4) return false;  // trivial: both liquids the same
  *beta = b;
  return true;
}

std::vector<TieLine> tie_lines(const TwoLiquidSystem &s, double T, double P, int count) {
  const int n = s.n;
  PhaseFugacity f(s);
  f.set_TP(T, P);
  std::vector<TieLine> out;
  int ei = -1, ej = -1;
  BinarySplit sp{};
  for (int i = 0; i < n && ei < 0; ++i)
    for (int j = i + 1; j < n && ei < 0; ++j)
      if (widest_split(f, i, j, sp)) {
        ei = i;
        ej = j;
      }
  if (ei < 0) return out;
  TieLine edge;
  edge.xa.assign(n, 0.0);
  edge.xb.assign(n, 0.0);
  edge_point(n, ei, ej, sp.a, edge.xa.data());
  edge_point(n, ei, ej, sp.b, edge.xb.data());
  if (n == 2 || count <= 1) {
    out.push_back(edge);
    return out;
  }
  // direction of the feeds: toward the equal mixture of the components off the edge
  std::vector<double> target(n, 1.0 / (n - 2));
  target[ei] = target[ej] = 0.0;
  std::vector<TieLine> path{edge};
  std::vector<std::vector<double>> lnKs;
  std::vector<double> lnK(n), xa(n), xb(n), z(n), mid(n), L{0.0};
  for (int k = 0; k < n; ++k) {
    double a = edge.xa[k], b = edge.xb[k];
    // a component absent from the edge: the same small K as the edge's mean (starts the flash)
    lnK[k] = a > 0.0 && b > 0.0 ? std::log(b / a) : 0.0;
  }
  lnKs.push_back(lnK);
  double h = 0.02;
  int flashes = 0;
  while (h > 2e-5 && flashes < 600) {
    const TieLine &last = path.back();
    double dn = 0.0;
    for (int k = 0; k < n; ++k) {
      mid[k] = 0.5 * (last.xa[k] + last.xb[k]);
      dn += (target[k] - mid[k]) * (target[k] - mid[k]);
    }
    dn = std::sqrt(dn);
    if (dn < 1e-9) break;
    double sz = 0.0;
    for (int k = 0; k < n; ++k) {
      z[k] = std::max(0.0, mid[k] + h * (target[k] - mid[k]) / dn);
      sz += z[k];
    }
    for (int k = 0; k < n; ++k) z[k] /= sz;
    lnK = lnKs.back();
    double beta;
    ++flashes;
    bool ok = ll_flash(f, z.data(), lnK.data(), xa.data(), xb.data(), &beta);
    double jump = 0.0, len = 0.0;
    if (ok) {
      for (int k = 0; k < n; ++k) {
        jump = std::max(jump, std::max(std::fabs(xa[k] - last.xa[k]), std::fabs(xb[k] - last.xb[k])));
        len = std::max(len, std::fabs(xa[k] - xb[k]));
      }
    }
    if (!ok || jump > 0.08) {
      h *= 0.5;
      continue;
    }
    path.push_back({xa, xb});
    lnKs.push_back(lnK);
    double dl = 0.0;
    for (int k = 0; k < n; ++k) {
      double m1 = 0.5 * (xa[k] + xb[k]);
      dl += (m1 - mid[k]) * (m1 - mid[k]);
    }
    L.push_back(L.back() + std::sqrt(dl));
    if (len < 2e-3) break;  // at the plait point
    h = std::min(h * 1.5, 0.04);
  }
  // count tie lines evenly spaced along the path of the midpoints: each a flash of the feed
  // on that path, started from the nearest traced tie line
  const double Lend = L.back();
  out.push_back(edge);
  for (int c = 1; c < count; ++c) {
    double t = Lend * c / (count - 1);
    if (c == count - 1 || path.size() < 2) {
      out.push_back(path.back());
      continue;
    }
    size_t k = 0;
    while (k + 2 < L.size() && L[k + 1] < t) ++k;
    double w = L[k + 1] > L[k] ? (t - L[k]) / (L[k + 1] - L[k]) : 0.0;
    w = std::min(1.0, std::max(0.0, w));
    for (int q = 0; q < n; ++q) {
      double m0 = 0.5 * (path[k].xa[q] + path[k].xb[q]);
      double m1 = 0.5 * (path[k + 1].xa[q] + path[k + 1].xb[q]);
      z[q] = (1.0 - w) * m0 + w * m1;
    }
    lnK = lnKs[w < 0.5 ? k : k + 1];
    double beta;
    if (ll_flash(f, z.data(), lnK.data(), xa.data(), xb.data(), &beta))
      out.push_back({xa, xb});
    else
      out.push_back(path[w < 0.5 ? k : k + 1]);
  }
  return out;
}

}  // namespace brenvik
