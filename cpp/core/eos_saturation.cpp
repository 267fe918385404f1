// Bubble and dew points of a cubic equation of state (see eos_saturation.hpp).
#include "core/eos_saturation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/eos_flash.hpp"
#include "core/eos_stable_flash.hpp"
#include "core/common.hpp"
#include "core/linalg.hpp"
#include "core/stability.hpp"

namespace brenvik {

namespace {
thread_local FlashMemo *t_memo = nullptr;

std::string num(double v) { return format_g(v, 10); }

}  // namespace

void FlashMemo::at_pressure(double P_) {
  if (P_ == P) return;
  flash.clear();
  stability.clear();
  P = P_;
}

FlashMemo::Scope::Scope(FlashMemo *m) : prev_(t_memo) { t_memo = m; }
FlashMemo::Scope::~Scope() { t_memo = prev_; }
FlashMemo *FlashMemo::current() { return t_memo; }

EosFeedFlash::EosFeedFlash(const CubicParams &p, const double *zn, double tol, int maxit,
                           const void *owner, Fallback fallback)
    : p_(p), zn_(zn), n_(p.n), tol_(tol), maxit_(maxit), fallback_(std::move(fallback)) {
  trial_.resize(n_);
  if (FlashMemo *m = FlashMemo::current()) {
    if (!m->owner) {
      m->owner = owner;
      m->z.assign(zn_, zn_ + n_);
    }
    if (m->owner == owner && m->z.size() == (size_t)n_ && std::equal(zn_, zn_ + n_, m->z.begin()))
      memo_ = m;
  }
}

const FlashMemo::Split &EosFeedFlash::eval(double T, double P) {
  if (!(std::isfinite(T) && T > 0.0)) throw InvalidInput("argument 'T' must be finite and positive, got " + num(T));
  if (!(std::isfinite(P) && P > 0.0)) throw InvalidInput("argument 'P' must be finite and positive, got " + num(P));
  const bool shared = memo_ != nullptr;
  if (shared) {
    memo_->at_pressure(P);
    auto it = memo_->flash.find(T);
    if (it != memo_->flash.end()) return it->second;
  }
  for (const Kept &k : kept_)
    if (k.T == T && k.P == P) return k.s;
  Kept &k = kept_[next_];
  next_ = 1 - next_;
  k.T = k.P = NAN;
  k.s.x.resize(n_);
  k.s.y.resize(n_);
  // the flash of flash_tp (the stable pair); two liquids hold no vapor: vapor fraction 0,
  // one phase of the liquid kind for the searches
  const StableFlash r = flash_tp_eos_stable(p_, zn_, T, P, tol_, maxit_, k.s.x.data(), k.s.y.data());
  double beta = vapor_fraction(r);
  if (r.iterations < 0) {
    fallback_(T, P, beta, k.s.x.data(), k.s.y.data());
  } else if (!(std::isfinite(r.beta) && all_finite(n_, k.s.x.data()) && all_finite(n_, k.s.y.data()))) {
    throw InvalidInput("flash_tp: non-finite result at T = " + num(T) + " K, P = " + num(P) + " Pa");
  } else if (beta == 0.0 || beta == 1.0) {
    std::copy(zn_, zn_ + n_, k.s.x.begin());  // one phase: the feed, as flash_tp gives it
    std::copy(zn_, zn_ + n_, k.s.y.begin());
  }
  k.s.beta = beta;
  k.s.liquids = r.iterations >= 0 && r.liquids;
  k.T = T;
  k.P = P;
  if (shared) return memo_->flash.emplace(T, k.s).first->second;
  return k.s;
}

int EosFeedFlash::label(double T, double P) const {
  if (!(std::isfinite(T) && T > 0.0) || !(std::isfinite(P) && P > 0.0)) return -1;
  return eos_flash_label(p_, zn_, T, P);
}

int EosFeedFlash::unstable(double T, double P) {
  if (!(std::isfinite(T) && T > 0.0) || !(std::isfinite(P) && P > 0.0)) return -1;
  const bool shared = memo_ != nullptr;
  if (shared) {
    memo_->at_pressure(P);
    auto it = memo_->stability.find(T);
    if (it != memo_->stability.end()) return it->second;
  }
  int u;
  try {
    u = stability_eos(p_, zn_, T, P, trial_.data()).unstable ? 1 : 0;
  } catch (const std::exception &) {
    u = -1;
  }
  if (shared) memo_->stability.emplace(T, u);
  return u;
}

// ---- The saturation equations in (ln(w/z), ln T, ln P) with Newton's method ----

SaturationSystem::SaturationSystem(const CubicParams &p, const double *z) : p_(p), eos_(p), n_(p.n) {
  double s = 0.0;
  for (int i = 0; i < n_; ++i) {
    if (!std::isfinite(z[i]) || z[i] < 0.0) throw InvalidInput("z must be finite and non-negative");
    s += z[i];
  }
  if (!(s > 0.0) || !std::isfinite(s)) throw InvalidInput("z must have a positive sum");
  zf_.assign(n_, 0.0);
  for (int i = 0; i < n_; ++i) {
    zf_[i] = z[i] / s;
    if (z[i] > 0.0) idx_.push_back(i);
  }
  m_ = (int)idx_.size();
  N_ = m_ + 2;
  w_.assign(n_, 0.0);
  lpw_.assign(n_, 0.0);
  lpz_.assign(n_, 0.0);
  dTw_.assign(n_, 0.0);
  dPw_.assign(n_, 0.0);
  dTz_.assign(n_, 0.0);
  dPz_.assign(n_, 0.0);
  Jn_.assign((size_t)n_ * n_, 0.0);
  J_.assign((size_t)N_ * N_, 0.0);
  F_.assign(N_, 0.0);
}

bool SaturationSystem::evaluate(const double *X, int s, double S, bool dew) {
  const double T = std::exp(X[m_]), P = std::exp(X[m_ + 1]);
  if (!finite_positive(T) || !finite_positive(P) || T > 1e5) return false;
  eos_.set_T(T);
  double sw = 0.0;
  std::fill(w_.begin(), w_.end(), 0.0);
  for (int k = 0; k < m_; ++k) {
    const double e = zf_[idx_[k]] * std::exp(X[k]);
    if (!std::isfinite(e)) return false;
    w_[idx_[k]] = e;
    sw += e;
  }
  for (int k = 0; k < m_; ++k) w_[idx_[k]] /= sw;
  const int rw = dew ? 0 : 1, rz = dew ? 1 : 0;
  eos_.eval(w_.data(), P, rw, lpw_.data(), nullptr, nullptr, dTw_.data(), dPw_.data());
  eos_.eval_dn(w_.data(), P, rw, lpw_.data(), Jn_.data());
  eos_.eval(zf_.data(), P, rz, lpz_.data(), nullptr, nullptr, dTz_.data(), dPz_.data());
  std::fill(J_.begin(), J_.end(), 0.0);
  const int N = N_;
  for (int k = 0; k < m_; ++k) {
    const int i = idx_[k];
    F_[k] = X[k] + lpw_[i] - lpz_[i];
    for (int l = 0; l < m_; ++l) {
      const int j = idx_[l];
      J_[(size_t)k * N + l] = (k == l ? 1.0 : 0.0) + Jn_[(size_t)i * n_ + j] * w_[j];
    }
    J_[(size_t)k * N + m_] = T * (dTw_[i] - dTz_[i]);
    J_[(size_t)k * N + m_ + 1] = P * (dPw_[i] - dPz_[i]);
  }
  F_[m_] = sw - 1.0;
  for (int l = 0; l < m_; ++l) J_[(size_t)m_ * N + l] = w_[idx_[l]] * sw;
  F_[m_ + 1] = X[s] - S;
  J_[(size_t)(m_ + 1) * N + s] = 1.0;
  for (double f : F_)
    if (!std::isfinite(f)) return false;
  return true;
}

int SaturationSystem::correct(double *X, int s, double S, bool dew, int maxit) {
  std::vector<double> &A = A_, &b = b_;
  A.resize((size_t)N_ * N_);
  b.resize(N_);
  X[s] = S;
  for (int it = 1; it <= maxit; ++it) {
    if (!evaluate(X, s, S, dew)) return -1;
    A = J_;
    double fmax = 0.0;
    for (int k = 0; k < N_; ++k) {
      b[k] = -F_[k];
      fmax = std::max(fmax, std::fabs(F_[k]));
    }
    if (!solve_dense(N_, A.data(), b.data())) return -1;
    double big = 0.0;
    for (int k = 0; k < N_; ++k) big = std::max(big, std::fabs(b[k]));
    if (!std::isfinite(big)) return -1;
    const double scale = big > 0.5 ? 0.5 / big : 1.0;
    for (int k = 0; k < N_; ++k) X[k] += scale * b[k];
    // small steps on small residuals: near a critical point the system is ill-conditioned (the
    // residual is down to rounding before the step is), and where a root of the cubic ends
    // (dZ/dT without bound) the steps are small while the residual is not
    if ((big < 1e-10 && fmax < 1e-9) || (fmax < 1e-13 && big < 1e-7)) {
      // trivial solution: the two phases are one
      double th = 0.0;
      for (int k = 0; k < m_; ++k) th = std::max(th, std::fabs(X[k]));
      return th < 1e-6 ? -1 : it;
    }
  }
  return -1;
}

bool SaturationSystem::tangent(const double *X, int s, bool dew, double *t) {
  if (!evaluate(X, s, X[s], dew)) return false;
  A_ = J_;
  for (int k = 0; k < N_; ++k) t[k] = 0.0;
  t[N_ - 1] = 1.0;
  if (!solve_dense(N_, A_.data(), t)) return false;
  double big = 0.0;
  for (int k = 0; k < N_; ++k) big = std::max(big, std::fabs(t[k]));
  if (!(big > 0.0) || !std::isfinite(big)) return false;
  for (int k = 0; k < N_; ++k) t[k] /= big;
  return true;
}

bool distinct_roots(const CubicParams &p, const double *z, double T, double P, double *lnphi) {
  Cubic cu(p);
  cu.set_T(T);
  const double zl = cu.eval(z, P, 0, lnphi);
  const double zv = cu.eval(z, P, 1, lnphi);
  return std::fabs(std::log(zv / zl)) > 1e-4;
}

namespace {

// Vapor fraction of the TP flash (the bracketing criterion).
double beta_at(const SatFeed &f, double T, double P) { return f.flash->beta(T, P); }

// Is the flash one phase with the vapor fraction beta_one (0 or 1)? Where the feed's own
// root carries the other label the answer is no without a flash: the flash gives that label
// to a single phase and a fraction between 0 and 1 to two phases. Past a cricondenbar half
// the bisection of a change of label is spent on such states.
// Two liquids read as vapor fraction 0 whatever the feed's own root, so at a bubble point a
// vapor-like feed is asked of the flash: the Wilson trials of the feed's stability test can
// miss a second liquid (water, n-hexane and n-octane between two liquids and their
// three-phase temperature), where the flash finds the two liquids.
bool single_at(const SatFeed &f, double T, double P, double beta_one) {
  const int label = f.flash->label(T, P);
  if (label >= 0 && (double)label != beta_one && beta_one == 1.0) return false;
  return beta_at(f, T, P) == beta_one;
}

// The phases of the flash at the two-phase end of a bracket: beta and the incipient phase
// (y for kind 0, x for 1).
struct Split {
  double beta;
  std::vector<double> w;
  const double *wp;
};

Split split_at(const SatFeed &f, double T, double P, int kind) {
  double beta;
  const double *x, *y;
  f.flash->split(T, P, beta, x, y);
  Split s;
  s.beta = beta;
  const double *src = kind == 0 ? y : x;
  s.w.assign(src, src + f.n);
  s.wp = s.w.data();
  return s;
}

// A genuine phase boundary at the two-phase end of a bracket: two phases whose incipient
// phase differs from the feed, or a change of the single-phase label between distinct
// liquid and vapor roots of the feed. The latter is the boundary of a pure component, of an
// azeotropic feed (which boils at one temperature, with no two-phase state in between) and
// of a feed with traces too small for the flash to resolve their two-phase band; above a
// critical point the label changes continuously, on a single root, and that is refused.
bool genuine(const SatFeed &f, const Split &s, double T, double P) {
  const int n = f.n;
  if (f.present == 1 || !(s.beta > 0.0 && s.beta < 1.0)) {
    std::vector<double> lp(n);
    return distinct_roots(f.params(), f.zp, T, P, lp.data());
  }
  double m = 0.0;
  for (int i = 0; i < n; ++i)
    if (f.zp[i] > 0.0) {
      const double d = std::fabs(std::log(std::max(s.wp[i], 1e-300) / f.zp[i]));
      if (std::isfinite(d)) m = std::max(m, d);
      else m = INFINITY;
    }
  return m > 1e-4;
}

bool two_phase(double beta) { return beta > 0.0 && beta < 1.0; }

// A step of the walk past a change of label: the tangent-plane test first, a few times
// cheaper than the flash; a state it finds unstable (or that it cannot judge) is asked of
// the flash, which decides.
bool walk_two(const SatFeed &f, double T, double P) {
  if (f.flash->unstable(T, P) == 0) return false;
  return two_phase(beta_at(f, T, P));
}

// The two-phase end of a bisected bracket holds one phase of the other label, and the cubic
// has a single root there: the label changed by its density convention, not at a boundary.
bool label_change(const SatFeed &f, const Split &s, double T, double P) {
  if (f.present < 2 || two_phase(s.beta)) return false;
  Cubic cu(f.params());
  cu.set_T(T);
  std::vector<double> lp(f.n);
  const double zl = cu.eval(f.zp, P, 0, lp.data());
  const double zv = cu.eval(f.zp, P, 1, lp.data());
  return zl == zv;
}

// From a label change between `one` and `two`, steps on beyond `two` (in T, or in ln P where
// `logstep`) until `step_two` finds two phases there, then bisects with the flash (`is_two`)
// between that point and the last one-phase point to `width`. On success `one` is the
// one-phase end and `two` the two-phase end of the new bracket.
template <class Step, class Two, class Inside, class Mid, class Dist>
bool beyond(double &one, double &two, double step, int nsteps, double width, Step step_two,
            Two is_two, Inside inside, Mid mid, Dist dist, bool logstep = false) {
  const double dir = two > one ? 1.0 : -1.0;
  double last = two;
  // in T the steps lie on the multiples of `step` (the first one strictly beyond `two`), the
  // same temperatures for every search that meets this change of label
  const double base = dir > 0 ? std::floor(two / step) * step : std::ceil(two / step) * step;
  for (int k = 1; k <= nsteps; ++k) {
    const double v = logstep ? two * std::exp(dir * step * k) : base + dir * step * k;
    if (!inside(v)) return false;
    if (step_two(v)) {
      double a = last, b = v;
      while (dist(a, b) > width) {
        const double m = mid(a, b);
        if (is_two(m))
          b = m;
        else
          a = m;
      }
      one = a;
      two = b;
      return true;
    }
    last = v;
  }
  return false;
}

// f = ln s of the successive substitution on the incipient phase w at T and P (bubble:
// w = K z / s with K = phi_L(z) / phi_V(w); dew: w = z / K / s with K = phi_L(w) / phi_V(z)),
// zero at the boundary and positive on its two-phase side. w is kept from call to call.
class Incipient {
 public:
  Incipient(const SatFeed &f, int kind)
      : cu_(f.params()), kind_(kind), n_(f.n), z_(f.zp), w_(n_), wn_(n_), lz_(n_), lw_(n_),
        u_(n_), F_(n_), J_((size_t)n_ * n_) {}
  std::vector<double> &w() { return w_; }
  // Passes of the substitution before Newton steps finish it: 500 for the polish, fewer
  // where only a first guess of the boundary is wanted (Newton converges in a few steps
  // where the substitution crawls, close to a critical point).
  void passes(int k) { passes_ = k; }
  // w from Wilson K-values at T, P.
  void wilson_start(double T, double P) {
    wilson_k(cu_.params(), T, P, wn_.data());
    double s = 0.0;
    for (int i = 0; i < n_; ++i) {
      w_[i] = kind_ == 0 ? z_[i] * wn_[i] : z_[i] / wn_[i];
      s += w_[i];
    }
    for (int i = 0; i < n_; ++i) w_[i] /= s;
  }
  // Is w a composition of its own (finite, away from the feed: max |ln(w_i/z_i)| > 1e-4)?
  bool distinct() const { return separation(w_) > 1e-4; }
  // max |ln(w_i/z_i)| over the components of the feed; NaN where it is not finite
  double separation(const std::vector<double> &w) const {
    double m = 0.0;
    for (int i = 0; i < n_; ++i) {
      if (!(z_[i] > 0.0)) continue;
      const double d = std::fabs(std::log(w[i] / z_[i]));
      if (!std::isfinite(d)) return NAN;
      m = std::max(m, d);
    }
    return m;
  }
  double operator()(double T, double P) {
    if (T != T_) {
      cu_.set_T(T);
      T_ = T;
    }
    // the feed's coefficients do not change with w
    cu_.eval(z_, P, kind_ == 0 ? 0 : 1, lz_.data());
    double s = 1.0, diff = 0.0;
    for (int pass = 0; pass < passes_; ++pass) {
      cu_.eval(w_.data(), P, kind_ == 0 ? 1 : 0, lw_.data());
      s = 0.0;
      for (int i = 0; i < n_; ++i) {
        wn_[i] = kind_ == 0 ? std::exp(lz_[i] - lw_[i]) * z_[i] : z_[i] / std::exp(lw_[i] - lz_[i]);
        s += wn_[i];
      }
      diff = 0.0;
      for (int i = 0; i < n_; ++i) {
        wn_[i] /= s;
        diff = std::max(diff, std::fabs(wn_[i] - w_[i]));
      }
      w_.swap(wn_);
      if (diff < 1e-13) break;
      if (!std::isfinite(diff)) break;  // no composition to iterate on
    }
    if (diff >= 1e-13 && std::isfinite(diff)) newton(P, s);
    return std::log(s);
  }

 private:
  // Close to a critical point the substitution converges ever more slowly (its ratio tends
  // to 1) and ends its 500 passes short of the fixed point. Newton steps on u = ln W,
  // F_i = u_i - ln z_i - ln phi_i(z) + ln phi_i(W / sum W) = 0 (the feed's and the incipient
  // phase's roots as in the substitution), Jacobian dF_i/du_j = delta_ij + w_j n dln phi_i/dn_j
  // (Michelsen and Mollerup), finish it from where it stopped; the result is kept only where
  // the residual falls below that of the substitution and the phase stays away from the feed.
  void newton(double P, double &s) {
    const int n = n_;
    for (int i = 0; i < n; ++i)
      if (!(z_[i] > 0.0) || !(w_[i] > 0.0)) return;
    const int root = kind_ == 0 ? 1 : 0;
    auto residual = [&](const double *u, double &sum) {
      sum = 0.0;
      for (int i = 0; i < n; ++i) sum += std::exp(u[i]);
      for (int i = 0; i < n; ++i) wn_[i] = std::exp(u[i]) / sum;
      cu_.eval_dn(wn_.data(), P, root, lw_.data(), J_.data());
      double err = 0.0;
      for (int i = 0; i < n; ++i) {
        F_[i] = u[i] - std::log(z_[i]) - lz_[i] + lw_[i];
        err = std::max(err, std::fabs(F_[i]));
      }
      return err;
    };
    for (int i = 0; i < n; ++i) u_[i] = std::log(w_[i] * s);
    double sum;
    const double err0 = residual(u_.data(), sum);
    double err = err0;
    std::vector<double> M((size_t)n * n), d(n), best(u_);
    double best_err = err0;
    for (int it = 0; it < 30 && err > 1e-14; ++it) {
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) M[i * n + j] = J_[i * n + j] * wn_[j] + (i == j ? 1.0 : 0.0);
        d[i] = -F_[i];
      }
      if (!solve_dense((int)n, M.data(), d.data())) break;
      for (int i = 0; i < n; ++i) u_[i] += d[i];
      err = residual(u_.data(), sum);
      if (!std::isfinite(err)) break;
      if (err < best_err) {
        best_err = err;
        best = u_;
      }
    }
    if (!(best_err < err0)) return;
    residual(best.data(), sum);
    double dev = 0.0;
    for (int i = 0; i < n; ++i) dev = std::max(dev, std::fabs(std::log(wn_[i] / z_[i])));
    if (!(dev > 1e-4) || !std::isfinite(sum)) return;
    std::copy(wn_.begin(), wn_.end(), w_.begin());
    s = sum;
  }
  Cubic cu_;
  int kind_;
  int n_;
  const double *z_;
  int passes_ = 500;
  double T_ = -1.0;
  std::vector<double> w_, wn_, lz_, lw_;
  std::vector<double> u_, F_, J_;
};

// The boundary inside a flash bracket, located by the incipient phase: g(v) = f at the
// state of v, negative on the one-phase end `one` and positive on the two-phase end `two`,
// solved by regula falsi (Illinois). Returns NaN where the incipient phase gives no clean
// sign change (a value is not finite, or the two ends disagree with the flash); the caller
// then bisects on the flash alone.
//
// Some way into the one-phase side the incipient phase has no solution of its own and the
// substitution falls onto the feed (at high pressure a bubble point's 10 K bracket already
// reaches that far). Such a point lies on the one-phase side of the root: it becomes the
// one-phase end, the next point is the midpoint, and the substitution starts again from the
// incipient phase of the two-phase end.
template <class G>
double incipient_root(Incipient &inc, double one, double two, double width, G g) {
  double gb = g(two);
  if (!(gb > 0.0) || !std::isfinite(gb) || !inc.distinct()) return NAN;
  std::vector<double> w_two = inc.w();
  double a = one, b = two;
  double ga = g(one);
  if (!std::isfinite(ga)) return NAN;
  bool have_a = inc.distinct();  // g(a) belongs to a phase of its own
  if (have_a && !(ga < 0.0)) return NAN;
  if (!have_a) inc.w() = w_two;
  int kept = 0, collapsed = have_a ? 0 : 1;
  for (int it = 0; it < 80; ++it) {
    double v = 0.5 * (a + b);
    if (have_a) {
      const double s = b - gb * (b - a) / (gb - ga);
      if (std::min(a, b) < s && s < std::max(a, b)) v = s;
    }
    const double gv = g(v);
    if (!std::isfinite(gv)) return NAN;
    if (!inc.distinct()) {
      // a root next to where the substitution falls onto the feed is no clean one: the
      // boundary lies at the edge of the incipient phase's reach (a retrograde boundary of
      // the other kind, or a state close to a critical point); the flash decides there
      if (++collapsed > 6) return NAN;
      a = v;
      have_a = false;
      kept = 0;
      inc.w() = w_two;
    } else if (gv == 0.0) {
      return v;
    } else if (gv > 0.0) {
      b = v;
      gb = gv;
      w_two = inc.w();
      if (kept == 1) ga *= 0.5;  // Illinois: halve the value of an end kept twice
      kept = 1;
    } else {
      a = v;
      ga = gv;
      have_a = true;
      if (kept == -1) gb *= 0.5;
      kept = -1;
    }
    if (std::fabs(b - a) < width) return have_a ? 0.5 * (a + b) : NAN;
  }
  return NAN;
}

// Narrows the flash bracket [one, two] (one: one phase of the far-side kind; two: not) to
// the width `width` by bisection with `single` (`mid` the midpoint, `dist` the width). The
// bisection is seeded with the root `guess` of the incipient phase where there is one: the
// flash is asked first at guess -/+ 0.4 width, and where it agrees the bracket is final.
template <class Single, class Mid, class Dist, class Shift>
void bisect(double &one, double &two, double width, double guess, Single single, Mid mid,
            Dist dist, Shift shift) {
  if (std::isfinite(guess)) {
    const double u = two > one ? 1.0 : -1.0;
    for (double k : {-0.4, 0.4}) {
      const double v = shift(guess, u * k * width);
      if (!(std::min(one, two) < v && v < std::max(one, two))) continue;
      if (single(v))
        one = v;
      else
        two = v;
    }
  }
  while (dist(two, one) > width) {
    const double m = mid(two, one);
    if (single(m))
      one = m;
    else
      two = m;
  }
}

// The point of the coarsest binary grid (the multiples of 2^e, e as large as possible) that
// lies strictly inside (a, b), for positive a and b. Bisecting a bracket of a boundary T* at
// these points (instead of at midpoints) visits only midpoints of the binary cells that
// hold T*, whatever the bracket: searches that meet the same boundary from other starts ask
// the flash at the same temperatures, and a FlashMemo answers them.
double binary_mid(double a, double b) {
  if (a > b) std::swap(a, b);
  if (!(a > 0.0) || !std::isfinite(b)) return 0.5 * (a + b);
  for (int e = std::ilogb(b) + 1; e > -1074; --e) {
    const double h = std::ldexp(1.0, e);
    double m = std::ceil(a / h) * h;
    if (m == a) m += h;
    if (m < b) return m;
  }
  return 0.5 * (a + b);
}

// The saturation point first, by Newton from Wilson's K-values at the temperature (or
// pressure) where they give the boundary, then the walk of the bracket search replayed with
// cheap proofs: a step on the two-phase side of the point is not of the far-side kind where the
// feed's own root carries the other label, or where the incipient phase of the point is a trial
// phase of negative tangent-plane distance there (the feed is unstable, the flash splits it);
// only the steps on the far side ask the flash. Close to the point the sign of ln sum K z of
// the point's incipient phase (zero at the point, positive on its two-phase side) stands for
// the two flashes that would confirm the bisected bracket. Where any of this fails the caller
// runs the full search, so the answer is the one of the bracket walk either way.
class QuickPoint {
 public:
  QuickPoint(const SatFeed &f, int kind)
      : f_(f), kind_(kind), n_(f.n), cu_(f.params()), K_(n_), lz_(n_), lw_(n_) {}

  // Newton on the saturation equations with T (fixP) or P specified, from Wilson's K-values
  // at their own boundary: the free variable, with the incipient phase in w_; NaN on failure.
  double solve(bool fixP, double T, double P) {
    if (f_.present < 2) return NAN;
    if (fixP)
      T = wilson_t(P);
    else
      P = wilson_p(T);
    if (!finite_positive(T) || !finite_positive(P)) return NAN;
    SaturationSystem sys(f_.params(), f_.zp);
    const int m = sys.m();
    const int s = fixP ? m + 1 : m, v = fixP ? m : m + 1;
    std::vector<double> X(m + 2);
    wilson_k(f_.p, T, P, K_.data());
    double Pss = P;
    const bool ss = presteps(fixP, T, Pss);
    for (int k = 0; k < 2; ++k) {
      // Newton from the substituted phase, else from Wilson's K-values themselves
      const bool from_ss = k == 0;
      if (from_ss && !ss) continue;
      for (int j = 0; j < m; ++j) {
        const int i = sys.idx(j);
        X[j] = from_ss ? std::log(w_[i] / f_.zp[i]) : (kind_ == 0 ? 1.0 : -1.0) * std::log(K_[i]);
      }
      X[m] = std::log(T);
      X[m + 1] = std::log(from_ss ? Pss : P);
      if (!all_finite(m + 2, X.data())) continue;
      if (sys.correct(X.data(), s, X[s], kind_ == 1, 30) >= 0) break;
      if (k == 1) return NAN;
    }
    double sep = 0.0, sw = 0.0;
    for (int k = 0; k < m; ++k) {
      sep = std::max(sep, std::fabs(X[k]));
      sw += sys.z(k) * std::exp(X[k]);
    }
    if (!(sep > 1e-4)) return NAN;
    w_.assign(n_, 0.0);
    for (int k = 0; k < m; ++k) w_[sys.idx(k)] = sys.z(k) * std::exp(X[k]) / sw;
    const double r = std::exp(X[v]);
    return all_finite(n_, w_.data()) && finite_positive(r) ? r : NAN;
  }
  const std::vector<double> &w() const { return w_; }
  // max |ln(w_i/z_i)| of the incipient phase: small close to a critical point, where the
  // flash can miss a split of nearly equal phases and only the flash says where it turns
  double separation() const {
    double sep = 0.0;
    for (int i = 0; i < n_; ++i)
      if (f_.zp[i] > 0.0) sep = std::max(sep, std::fabs(std::log(w_[i] / f_.zp[i])));
    return sep;
  }

  // A few passes of successive substitution on the incipient phase w_ from Wilson's K-values
  // in K_ at (T, P), the pressure of a pressure search (not fixP) moved with them (P sum K z
  // for a bubble point, P / sum z / K for a dew point): Newton starts closer. False where a
  // pass is not finite or the phase falls onto the feed.
  bool presteps(bool fixP, double T, double &P) {
    w_.assign(n_, 0.0);
    double s = 0.0;
    for (int i = 0; i < n_; ++i)
      if (f_.zp[i] > 0.0) {
        w_[i] = kind_ == 0 ? f_.zp[i] * K_[i] : f_.zp[i] / K_[i];
        s += w_[i];
      }
    for (double &v : w_) v /= s;
    set_T(T);
    for (int pass = 0; pass < 3; ++pass) {
      if (pass == 0 || !fixP) cu_.eval(f_.zp, P, kind_ == 0 ? 0 : 1, lz_.data());
      cu_.eval(w_.data(), P, kind_ == 0 ? 1 : 0, lw_.data());
      s = 0.0;
      for (int i = 0; i < n_; ++i)
        if (f_.zp[i] > 0.0) {
          w_[i] = f_.zp[i] * std::exp(lz_[i] - lw_[i]);
          s += w_[i];
        }
      if (!finite_positive(s)) return false;
      for (double &v : w_) v /= s;
      if (!fixP) P = kind_ == 0 ? P * s : P / s;
      if (!finite_positive(P)) return false;
    }
    double sep = 0.0;
    for (int i = 0; i < n_; ++i)
      if (f_.zp[i] > 0.0) sep = std::max(sep, std::fabs(std::log(w_[i] / f_.zp[i])));
    return sep > 1e-3 && std::isfinite(sep);
  }

  // Not of the far-side kind at (T, P): the feed's stable root carries the other label, or
  // the incipient phase is a trial phase of negative tangent-plane distance; else the flash.
  bool not_single(double T, double P) {
    set_T(T);
    int phase = -1;
    cu_.eval_stable(f_.zp, P, lz_.data(), &phase);
    const int far = kind_ == 0 ? 0 : 1;
    if (all_finite(n_, lz_.data())) {
      if (phase != far) return true;
      int pw = -1;
      cu_.eval_stable(w_.data(), P, lw_.data(), &pw);
      double tm = 0.0;
      for (int i = 0; i < n_; ++i)
        if (w_[i] > 0.0) tm += w_[i] * (std::log(w_[i] / f_.zp[i]) + lw_[i] - lz_[i]);
      if (tm < TPD_UNSTABLE) return true;
    }
    return !single_at(f_, T, P, far);
  }
  bool single(double T, double P) { return single_at(f_, T, P, kind_ == 0 ? 0.0 : 1.0); }

  // The tangent-plane test of the feed at (T, P) from the Wilson trial of the other kind than
  // the incipient phase (liquid-like z / K at a bubble point, vapor-like K z at a dew point),
  // successive substitution on the stable roots: false where a trial phase has a negative
  // distance, or where the test ends undecided. Below a bubble point a feed can split into
  // two liquids before any vapor appears; the boundary the flash finds is then that one.
  bool other_trial_stable(double T, double P) {
    set_T(T);
    wilson_k(f_.p, T, P, K_.data());
    cu_.eval_stable(f_.zp, P, lz_.data(), nullptr);
    if (!all_finite(n_, lz_.data())) return false;
    x_.assign(n_, 0.0);
    double s = 0.0;
    for (int i = 0; i < n_; ++i)
      if (f_.zp[i] > 0.0) {
        x_[i] = kind_ == 0 ? f_.zp[i] / K_[i] : f_.zp[i] * K_[i];
        s += x_[i];
      }
    for (double &v : x_) v /= s;
    for (int it = 0; it < 60; ++it) {
      cu_.eval_stable(x_.data(), P, lw_.data(), nullptr);
      double tm = 0.0, sw = 0.0, dev = 0.0;
      for (int i = 0; i < n_; ++i) {
        if (!(f_.zp[i] > 0.0)) continue;
        const double lW = std::log(f_.zp[i]) + lz_[i] - lw_[i];
        tm += x_[i] * (std::log(x_[i]) - lW);
        K_[i] = std::exp(lW);  // the next trial, unnormalised
        sw += K_[i];
        dev = std::max(dev, std::fabs(std::log(x_[i] / f_.zp[i])));
      }
      if (!std::isfinite(tm) || !finite_positive(sw)) return false;
      if (tm < TPD_UNSTABLE) return false;
      if (dev < 1e-3) return true;  // the trial falls onto the feed
      double step = 0.0;
      for (int i = 0; i < n_; ++i)
        if (f_.zp[i] > 0.0) {
          const double v = K_[i] / sw;
          step = std::max(step, std::fabs(v - x_[i]));
          x_[i] = v;
        }
      if (step < 1e-10) return true;  // a stationary point of non-negative distance
    }
    return false;
  }

  // ln sum K z of the incipient phase w_ at (T, P), the roots as in the saturation equations:
  // zero at the point, positive on its two-phase side. NaN where either root is not the one
  // of lower Gibbs energy: the point of a metastable root (a liquid feed whose vapor root is
  // the stable one) is no phase boundary.
  double ln_sum(double T, double P) {
    set_T(T);
    const double Zz = cu_.eval_stable(f_.zp, P, lz_.data(), nullptr);
    const double Zw = cu_.eval_stable(w_.data(), P, lw_.data(), nullptr);
    const double Z1 = cu_.eval(f_.zp, P, kind_ == 0 ? 0 : 1, lz_.data());
    const double Z2 = cu_.eval(w_.data(), P, kind_ == 0 ? 1 : 0, lw_.data());
    if (!(std::fabs(Z1 - Zz) <= 1e-12 * Z1 && std::fabs(Z2 - Zw) <= 1e-12 * Z2)) return NAN;
    double s = 0.0;
    for (int i = 0; i < n_; ++i)
      if (f_.zp[i] > 0.0) s += f_.zp[i] * std::exp(lz_[i] - lw_[i]);
    return std::log(s);
  }

 private:
  void set_T(double T) {
    if (T == T_) return;
    cu_.set_T(T);
    T_ = T;
  }
  // ln sum z K (bubble) or -ln sum z / K (dew) of Wilson's K-values, increasing in T
  double wilson_f(double T, double P) {
    wilson_k(f_.p, T, P, K_.data());
    double s = 0.0;
    for (int i = 0; i < n_; ++i)
      if (f_.zp[i] > 0.0) s += kind_ == 0 ? f_.zp[i] * K_[i] : f_.zp[i] / K_[i];
    return kind_ == 0 ? std::log(s) : -std::log(s);
  }
  // Wilson's boundary temperature at P: regula falsi (Illinois) in ln T on 5 K to 3000 K.
  double wilson_t(double P) {
    double a = std::log(5.0), b = std::log(3000.0);
    double fa = wilson_f(5.0, P), fb = wilson_f(3000.0, P);
    if (!(fa < 0.0 && fb > 0.0)) return NAN;
    int kept = 0;
    for (int it = 0; it < 100 && b - a > 1e-8; ++it) {
      const double c = b - fb * (b - a) / (fb - fa);
      const double fc = wilson_f(std::exp(c), P);
      if (!std::isfinite(fc)) return NAN;
      if (fc > 0.0) {
        b = c;
        fb = fc;
        if (kept == 1) fa *= 0.5;
        kept = 1;
      } else {
        a = c;
        fa = fc;
        if (kept == -1) fb *= 0.5;
        kept = -1;
      }
      if (fc == 0.0) return std::exp(c);
    }
    return std::exp(0.5 * (a + b));
  }
  // Wilson's boundary pressure at T (K is proportional to 1/P).
  double wilson_p(double T) {
    wilson_k(f_.p, T, 1.0, K_.data());
    double s = 0.0;
    for (int i = 0; i < n_; ++i)
      if (f_.zp[i] > 0.0) s += kind_ == 0 ? f_.zp[i] * K_[i] : f_.zp[i] / K_[i];
    return kind_ == 0 ? s : 1.0 / s;
  }

  const SatFeed &f_;
  int kind_, n_;
  Cubic cu_;
  double T_ = -1.0;
  std::vector<double> K_, lz_, lw_, w_, x_;
};

// The saturation point of the feed by Newton on the saturation equations (SaturationSystem),
// with T (fixP) or P specified at the two-phase end `two` of a bracket: from Wilson's
// K-values at their own boundary (as QuickPoint, so that both searches give the same point
// to the last bit), else from those at `two`, else from the incipient phase of the flash
// there. Returns the free variable (T or P) where Newton converges inside [lo, hi] on a
// phase distinct from the feed, with that phase in w (n); NaN otherwise.
double newton_point(const SatFeed &f, int kind, bool fixP, double T, double P, double lo,
                    double hi, std::vector<double> &w) {
  if (f.present < 2) return NAN;
  {
    QuickPoint q(f, kind);
    const double r = q.solve(fixP, T, P);
    if (r >= lo && r <= hi) {
      w = q.w();
      return r;
    }
  }
  SaturationSystem sys(f.params(), f.zp);
  const int m = sys.m(), n = f.n;
  const int s = fixP ? m + 1 : m, v = fixP ? m : m + 1;
  std::vector<double> X(m + 2), K(n);
  for (int start = 0; start < 2; ++start) {
    if (start == 0) {
      wilson_k(f.p, T, P, K.data());
      for (int k = 0; k < m; ++k) X[k] = (kind == 0 ? 1.0 : -1.0) * std::log(K[sys.idx(k)]);
    } else {
      double beta;
      const double *x, *y;
      f.flash->split(T, P, beta, x, y);
      if (!two_phase(beta)) break;
      const double *wf = kind == 0 ? y : x;
      for (int k = 0; k < m; ++k) X[k] = std::log(wf[sys.idx(k)] / sys.z(k));
    }
    if (!all_finite(m, X.data())) continue;
    X[m] = std::log(T);
    X[m + 1] = std::log(P);
    if (sys.correct(X.data(), s, X[s], kind == 1, 30) < 0) continue;
    const double r = std::exp(X[v]);
    double sep = 0.0;
    for (int k = 0; k < m; ++k) sep = std::max(sep, std::fabs(X[k]));
    if (!(r >= lo && r <= hi) || !(sep > 1e-4)) continue;
    double sw = 0.0;
    for (int k = 0; k < m; ++k) sw += sys.z(k) * std::exp(X[k]);
    w.assign(n, 0.0);
    for (int k = 0; k < m; ++k) w[sys.idx(k)] = sys.z(k) * std::exp(X[k]) / sw;
    return r;
  }
  return NAN;
}

// The lower (retrograde) dew point above the critical pressure of the feed: below it the feed is
// one dense phase on the only root of its cubic, which the flash labels liquid-like, and that is
// still the far side of a dew point (the two-phase side lies above it, the vapor fraction tends
// to 1 at the boundary). The first step of the walk brackets it: from a start in that dense
// phase with two phases 10 K above, or from a start with two phases and the dense phase 10 K
// below. A start further into the dense phase keeps the walk up to the upper dew point.
// found = false where neither holds, or where the boundary so bracketed is no dew point.
SaturationPoint retrograde_dew(const SatFeed &f, double P, double T0) {
  if (f.present < 2) return {};
  std::vector<double> lp(f.n);
  auto dense = [&](double T) {
    if (!(T >= 5.0) || f.flash->label(T, P) != 0) return false;
    if (distinct_roots(f.params(), f.zp, T, P, lp.data())) return false;
    return beta_at(f, T, P) == 0.0;
  };
  if (f.flash->label(T0, P) < 0) return {};
  double one, two;
  if (dense(T0) && two_phase(beta_at(f, T0 + 10.0, P))) {
    one = T0;
    two = T0 + 10.0;
  } else if (dense(T0 - 10.0) && two_phase(beta_at(f, T0, P))) {
    one = T0 - 10.0;
    two = T0;
  } else {
    return {};
  }
  std::vector<double> w_newton;
  const double T_newton = newton_point(f, 1, true, two, P, one, two, w_newton);
  bisect(one, two, 1e-06, T_newton, [&](double T) { return !two_phase(beta_at(f, T, P)); },
         binary_mid, [](double a, double b) { return std::fabs(a - b); },
         [](double v, double d) { return v + d; });
  Split s = split_at(f, two, P, 1);
  if (!(two_phase(s.beta) && s.beta > 0.5) || !genuine(f, s, two, P)) return {};
  if (std::isfinite(T_newton) && std::fabs(T_newton - two) <= 1e-5) return {true, T_newton, w_newton};
  return {true, two, s.w};
}

// The bubble (kind 0) or dew (kind 1) temperature at P by QuickPoint, where the 10 K walk from
// T0 provably brackets it; found = false otherwise.
SaturationPoint quick_t(const SatFeed &f, double P, int kind, double T0) {
  // only where the feed's root tells the label the flash gives (not with a flash that only a
  // call of flash_tp can tell, such as an electrolyte solver's)
  if (f.flash->label(T0, P) < 0) return {};
  QuickPoint q(f, kind);
  const double Ts = q.solve(true, T0, P);
  if (!std::isfinite(Ts) || !(q.separation() > 1e-3)) return {};
  const double side = kind == 0 ? -1.0 : 1.0;
  // the far side (one phase of the far-side kind) lies below a bubble point, above a dew point
  auto far_side = [&](double T) { return kind == 0 ? T < Ts : T > Ts; };
  double T = T0;
  bool have_one = false, have_two = false;
  for (int k = 0; k < 200; ++k) {
    if (!(std::fabs(T - Ts) > 1e-5)) return {};
    if (far_side(T)) {
      if (!q.single(T, P)) return {};
      have_one = true;
      T = T - side * 10.0;
    } else {
      if (!q.not_single(T, P)) return {};
      have_two = true;
      T = T + side * 10.0;
    }
    if ((have_one && have_two) || T < 5.0) break;
  }
  if (!have_one || !have_two) return {};
  // the two flashes of a bracket of 1e-6 K around the point
  const double d = 0.4e-6;
  if (!(q.ln_sum(Ts + side * d, P) < 0.0 && q.ln_sum(Ts - side * d, P) > 0.0)) return {};
  if (!q.other_trial_stable(Ts + side * d, P)) return {};
  // Where a second liquid could form beside the feed, the feed can split into two liquids on
  // both sides of the point (its stable answer holds no vapor there): the flash must find the
  // vapor on the two-phase side.
  if (kind == 0 && liquid_beside(f.p, f.zp, Ts + side * d, P) && q.single(Ts - side * d, P)) return {};
  return {true, Ts, q.w()};
}

// The bubble (kind 0) or dew (kind 1) pressure at T by QuickPoint, where the walk by the factor
// 1.5 from P0 provably brackets it; found = false otherwise.
SaturationPoint quick_p(const SatFeed &f, double T, int kind, double P0, double rtol) {
  if (!(rtol >= 1e-12 && rtol <= 1e-3) || f.flash->label(T, P0) < 0) return {};
  QuickPoint q(f, kind);
  const double Ps = q.solve(false, T, P0);
  if (!std::isfinite(Ps) || !(q.separation() > 1e-3)) return {};
  const double fac = kind == 0 ? 1.5 : 2.0 / 3.0;
  // the far side: above a bubble pressure, below a dew pressure
  auto far_side = [&](double P) { return kind == 0 ? P > Ps : P < Ps; };
  double P = P0;
  bool have_one = false, have_two = false;
  for (int k = 0; k < 200; ++k) {
    if (!(std::fabs(std::log(P / Ps)) > 10.0 * rtol)) return {};
    if (far_side(P)) {
      if (!q.single(T, P)) return {};
      have_one = true;
      P = P / fac;
    } else {
      if (!q.not_single(T, P)) return {};
      have_two = true;
      P = P * fac;
    }
    if ((have_one && have_two) || !(P > 1.0 && P < 1e9)) break;
  }
  if (!have_one || !have_two) return {};
  const double d = 0.4 * rtol, u = kind == 0 ? 1.0 : -1.0;
  if (!(q.ln_sum(T, Ps * std::exp(u * d)) < 0.0 && q.ln_sum(T, Ps * std::exp(-u * d)) > 0.0))
    return {};
  if (!q.other_trial_stable(T, Ps * std::exp(u * d))) return {};
  if (kind == 0 && liquid_beside(f.p, f.zp, T, Ps * std::exp(u * d)) && q.single(T, Ps * std::exp(-u * d)))
    return {};
  return {true, Ps, q.w()};
}

}  // namespace

// Bubble (kind 0) or dew (kind 1) temperature of the feed at P from the start T0.
SaturationPoint saturation_t_eos(const SatFeed &f, double P, int kind, double T0, double tol, int maxit) {
  if (kind == 1) {
    SaturationPoint r = retrograde_dew(f, P, T0);
    if (r.found) return r;
  }
  {
    SaturationPoint q = quick_t(f, P, kind, T0);
    if (q.found) return q;
  }
  const int n = f.n;
  const double beta_one = kind == 0 ? 0.0 : 1.0;
  const double side = kind == 0 ? -1.0 : 1.0;
  auto single = [&](double T) { return single_at(f, T, P, beta_one); };

  // Bracket: 10 K steps from T0 towards the boundary until one side is single-phase (of
  // the far-side kind) and its neighbour is not.
  double T = T0, T_one = NAN, T_two = NAN;
  bool have_one = false, have_two = false;
  for (int k = 0; k < 200; ++k) {
    if (single(T)) {
      T_one = T;
      have_one = true;
      T = T - side * 10.0;
    } else {
      T_two = T;
      have_two = true;
      T = T + side * 10.0;
    }
    if ((have_one && have_two) || T < 5.0) break;
  }
  if (!have_one || !have_two) return {};
  // Bisection to 1e-6 K on the flash, seeded with the root of the saturation equations by
  // Newton, else with the root of the incipient phase from successive substitution.
  Incipient inc(f, kind);
  std::vector<double> w_newton, w_seed;
  const double T_newton = newton_point(f, kind, true, T_two, P, std::min(T_one, T_two),
                                       std::max(T_one, T_two), w_newton);
  double guess = T_newton;
  if (!std::isfinite(guess)) {
    inc.wilson_start(T_two, P);
    inc.passes(40);
    guess = incipient_root(inc, T_one, T_two, 1e-7, [&](double T) { return inc(T, P); });
    inc.passes(500);
    // The incipient phase at that root starts the polish below: close to a critical point
    // the flash can end at a split of another kind (a vapor fraction near 1 at a bubble
    // point) whose phase w lies next to the feed.
    if (std::isfinite(guess)) w_seed = inc.w();
  }
  bisect(T_one, T_two, 1e-06, guess, single, binary_mid,
         [](double a, double b) { return std::fabs(a - b); },
         [](double v, double d) { return v + d; });

  Split s = split_at(f, T_two, P, kind);
  if (!genuine(f, s, T_two, P)) {
    // A change of the single-phase label alone: close below a cricondenbar the dew side can
    // be labelled liquid-like for a few kelvin above the dew point. The boundary, if any,
    // lies further on: walk on in 0.25 K steps (at least 20 K) and bisect on the appearance of
    // two phases. The two-phase band narrows to nothing at the cricondenbar; a band narrower
    // than the step can be missed there.
    if (!(label_change(f, s, T_two, P) &&
          beyond(T_one, T_two, 0.25, 81, 1e-06, [&](double T) { return walk_two(f, T, P); },
                 [&](double T) { return two_phase(beta_at(f, T, P)); },
                 [](double T) { return T >= 5.0; }, binary_mid,
                 [](double a, double b) { return std::fabs(a - b); })))
      return {};
    s = split_at(f, T_two, P, kind);
    if (!genuine(f, s, T_two, P)) return {};
  }
  // A feed that splits into two liquids below its bubble point boils where a vapor joins the
  // two liquids, at a three-phase temperature where the vapor fraction jumps from 0: no
  // equation of the feed as one liquid holds there, so the flash's bracket is bisected on to
  // 1e-10 K and the vapor of its two-phase end (in equilibrium with both liquids) is the answer.
  if (kind == 0 && f.flash->liquids(T_one, P)) {
    bisect(T_one, T_two, 1e-10, NAN, single, binary_mid,
           [](double a, double b) { return std::fabs(a - b); },
           [](double v, double d) { return v + d; });
    s = split_at(f, T_two, P, kind);
    return {true, T_two, s.w};
  }

  // Newton's root where the flash confirms it: the answer, exact to rounding.
  if (std::isfinite(T_newton) && std::fabs(T_newton - T_two) <= 1e-5)
    return {true, T_newton, w_newton};

  // Secant steps on f(T), each kept only while it stays finite and within 0.001 K of the
  // bisected two-phase bound; otherwise the midpoint of the bracket is the answer, with the
  // incipient phase converged there from its start w0.
  auto polish = [&](const std::vector<double> &w0) {
    inc.w() = w0;
    double T1 = T_two, T2 = T_one;
    double f1 = inc(T1, P);
    double f2 = inc(T2, P);
    bool off = false;
    for (int it = 0; it < maxit; ++it) {
      if (f2 == f1) break;
      const double T3 = T2 - f2 * (T2 - T1) / (f2 - f1);
      if (!std::isfinite(T3) || std::fabs(T3 - T_two) > 0.001) {
        off = true;
        break;
      }
      T1 = T2;
      f1 = f2;
      f2 = inc(T3, P);
      T2 = T3;
      if (std::fabs(T2 - T1) < tol) break;
    }
    double Tp = T2;
    if (off || !(std::fabs(Tp - T_two) <= 0.001) || !all_finite(n, inc.w().data())) {
      Tp = 0.5 * (T_two + T_one);
      inc.w() = w0;
      inc(Tp, P);
      if (!all_finite(n, inc.w().data())) inc.w() = w0;
    }
    return Tp;
  };
  // Start from the incipient phase of the seed where there is one, else from the flash's.
  // Close to a critical point the substitution can slide from either towards the feed (f
  // vanishes there too): where the answer from the seed lies closer to the feed than the
  // flash's own phase, the flash's phase is tried as well, and the answer whose phase lies
  // further from the feed is kept.
  std::vector<double> w_flash(s.wp, s.wp + n);
  double Tr;
  {
    Tr = polish(w_seed.empty() ? w_flash : w_seed);
    if (!w_seed.empty()) {
      const double d_seed = inc.separation(inc.w());
      if (!(d_seed >= inc.separation(w_flash))) {
        std::vector<double> w_first = inc.w();
        const double T_first = Tr;
        Tr = polish(w_flash);
        if (!(inc.separation(inc.w()) > d_seed)) {
          Tr = T_first;
          inc.w() = w_first;
        }
      }
    }
  }
  return {true, Tr, inc.w()};
}

// Bubble (kind 0) or dew (kind 1) pressure of the feed at T from the start P0.
SaturationPoint saturation_p_eos(const SatFeed &f, double T, int kind, double P0, double rtol) {
  {
    SaturationPoint q = quick_p(f, T, kind, P0, rtol);
    if (q.found) return q;
  }
  const double beta_one = kind == 0 ? 0.0 : 1.0;
  auto single = [&](double P) { return single_at(f, T, P, beta_one); };
  const double fac = kind == 0 ? 1.5 : 2.0 / 3.0;

  double P = P0, P_one = NAN, P_two = NAN;
  bool have_one = false, have_two = false;
  for (int k = 0; k < 200; ++k) {
    if (single(P)) {
      P_one = P;
      have_one = true;
      P = P / fac;
    } else {
      P_two = P;
      have_two = true;
      P = P * fac;
    }
    if ((have_one && have_two) || !(P > 1.0 && P < 1e9)) break;
  }
  if (!have_one || !have_two) return {};
  // Bisection in ln P on the flash, seeded with the root of the saturation equations by
  // Newton, else with the root of the incipient phase (in ln P).
  std::vector<double> w_newton;
  const double P_newton = newton_point(f, kind, false, T, P_two, std::min(P_one, P_two),
                                       std::max(P_one, P_two), w_newton);
  double guess = std::log(P_newton);
  if (!std::isfinite(guess)) {
    Incipient inc(f, kind);
    inc.wilson_start(T, P_two);
    guess = incipient_root(inc, std::log(P_one), std::log(P_two), 0.1 * rtol,
                           [&](double lp) { return inc(T, std::exp(lp)); });
  }
  bisect(P_one, P_two, rtol, std::exp(guess), single,
         [](double a, double b) { return std::sqrt(a * b); },
         [](double a, double b) { return std::fabs(std::log(a / b)); },
         [](double v, double d) { return v * std::exp(d); });
  Split s = split_at(f, T, P_two, kind);
  if (!genuine(f, s, T, P_two)) {
    // A change of the single-phase label alone (see saturation_eos): walk on in steps of
    // 0.25 % in P (up to 20 %) and bisect in ln P on the appearance of two phases.
    if (!(label_change(f, s, T, P_two) &&
          beyond(P_one, P_two, std::log(1.0025), 80, rtol,
                 [&](double P) { return walk_two(f, T, P); },
                 [&](double P) { return two_phase(beta_at(f, T, P)); },
                 [](double P) { return P > 1.0 && P < 1e9; },
                 [](double a, double b) { return std::sqrt(a * b); },
                 [](double a, double b) { return std::fabs(std::log(a / b)); }, true)))
      return {};
    s = split_at(f, T, P_two, kind);
    if (!genuine(f, s, T, P_two)) return {};
  }
  // Two liquids on the far side: the three-phase pressure (see saturation_t_eos), to 1e-13
  // relative at least.
  if (kind == 0 && f.flash->liquids(T, P_one)) {
    bisect(P_one, P_two, std::min(rtol, 1e-13), NAN, single,
           [](double a, double b) { return std::sqrt(a * b); },
           [](double a, double b) { return std::fabs(std::log(a / b)); },
           [](double v, double d) { return v * std::exp(d); });
    s = split_at(f, T, P_two, kind);
    return {true, P_two, s.w};
  }
  if (std::isfinite(P_newton) && std::fabs(std::log(P_newton / P_two)) <= 2.0 * rtol)
    return {true, P_newton, w_newton};
  return {true, P_two, s.w};
}

}  // namespace brenvik
