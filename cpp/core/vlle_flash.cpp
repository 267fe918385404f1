// The multiphase (vapor-liquid-liquid) flash; see vlle_flash.hpp.
#include "core/vlle_flash.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "core/common.hpp"
#include "core/errors.hpp"
#include "core/eos_flash.hpp"
#include "core/linalg.hpp"
#include "core/stability.hpp"

namespace brenvik {

namespace {

constexpr int MAXP = 3;
constexpr double LNK_MAX = 500.0;
constexpr double SAME_PHASE = 1e-4;  // max |ln(x_a/x_b)| of two phases taken as one
// The substitution hands over to Newton's method once ln K changes by less than this.
constexpr double NEWTON_START = 1e-5;
constexpr int NEWTON_MAXIT = 12;

// The phases of an equilibrium on the components present (n of them).
struct Phases {
  int n, m = 0;
  int kind[MAXP] = {0, 0, 0};
  double beta[MAXP] = {0, 0, 0};
  std::vector<double> X, L;  // compositions and ln phi, MAXP x n each
  explicit Phases(int n_) : n(n_), X(MAXP * (size_t)n_), L(MAXP * (size_t)n_) {}
  double *x(int k) { return X.data() + (size_t)k * n; }
  double *lp(int k) { return L.data() + (size_t)k * n; }
  void remove(int k) {
    for (int j = k; j + 1 < m; ++j) {
      kind[j] = kind[j + 1];
      beta[j] = beta[j + 1];
      std::copy(x(j + 1), x(j + 1) + n, x(j));
      std::copy(lp(j + 1), lp(j + 1) + n, lp(j));
    }
    --m;
  }
  double gibbs() {
    double G = 0.0;
    for (int k = 0; k < m; ++k) {
      if (!(beta[k] > 0.0)) continue;
      double g = 0.0;
      for (int i = 0; i < n; ++i)
        if (x(k)[i] > 0.0) g += x(k)[i] * (std::log(x(k)[i]) + lp(k)[i]);
      G += beta[k] * g;
    }
    return G;
  }
};

double max_log_ratio(int n, const double *a, const double *b) {
  double d = 0.0;
  for (int i = 0; i < n; ++i)
    d = std::max(d, std::fabs(std::log(std::max(a[i], 1e-300) / std::max(b[i], 1e-300))));
  return d;
}

// Michelsen's multiphase Rachford-Rice: min Q(beta) = sum_k beta_k - sum_i z_i ln E_i, E_i =
// sum_k beta_k K_ki, over beta >= 0 (convex), Newton with an active set from beta. K (m x n).
// Writes E (n); Et: scratch (n).
void rr_multi(int n, int m, const double *z, const double *K, double *beta, double *E,
              double *Et) {
  double g[MAXP], H[MAXP * MAXP], d[MAXP], bt[MAXP];
  auto eval_E = [&](const double *b, double *e) {
    for (int i = 0; i < n; ++i) {
      double s = 0.0;
      for (int k = 0; k < m; ++k) s += b[k] * K[(size_t)k * n + i];
      e[i] = s;
    }
  };
  auto Q = [&](const double *b, const double *e) {
    double q = 0.0;
    for (int k = 0; k < m; ++k) q += b[k];
    for (int i = 0; i < n; ++i) q -= z[i] * std::log(e[i]);
    return q;
  };
  eval_E(beta, E);
  double q = Q(beta, E);
  for (int it = 0; it < 200; ++it) {
    for (int k = 0; k < m; ++k) {
      double s = 0.0;
      for (int i = 0; i < n; ++i) s += z[i] * K[(size_t)k * n + i] / E[i];
      g[k] = 1.0 - s;
    }
    int F[MAXP], nf = 0;
    double gmax = 0.0;
    for (int k = 0; k < m; ++k)
      if (beta[k] > 0.0 || g[k] < 0.0) {
        F[nf++] = k;
        gmax = std::max(gmax, std::fabs(g[k]));
      }
    if (gmax < 1e-14) return;
    for (int a = 0; a < nf; ++a)
      for (int b = 0; b < nf; ++b) {
        double s = 0.0;
        const double *Ka = K + (size_t)F[a] * n, *Kb = K + (size_t)F[b] * n;
        for (int i = 0; i < n; ++i) s += z[i] * Ka[i] * Kb[i] / (E[i] * E[i]);
        H[a * nf + b] = s;
      }
    for (int a = 0; a < nf; ++a) d[a] = -g[F[a]];
    // singular where the phases are more than the components (Q is then linear along the
    // null direction and its minimum lies on a bound): steepest descent there
    if (!solve_dense(nf, H, d))
      for (int a = 0; a < nf; ++a) d[a] = -g[F[a]];
    double amax = 1.0;
    int hit = -1;
    for (int a = 0; a < nf; ++a)
      if (d[a] < 0.0 && beta[F[a]] + d[a] < 0.0) {
        const double al = -beta[F[a]] / d[a];
        if (al < amax) {
          amax = al;
          hit = a;
        }
      }
    double alpha = amax;
    bool moved = false;
    for (int ls = 0; ls < 40; ++ls, alpha *= 0.5) {
      for (int k = 0; k < m; ++k) bt[k] = beta[k];
      for (int a = 0; a < nf; ++a) bt[F[a]] = std::max(0.0, beta[F[a]] + alpha * d[a]);
      if (alpha == amax && hit >= 0) bt[F[hit]] = 0.0;
      eval_E(bt, Et);
      bool pos = true;
      for (int i = 0; i < n; ++i) pos = pos && Et[i] > 0.0;
      if (!pos) continue;
      const double qn = Q(bt, Et);
      if (qn <= q + 1e-15 * std::fabs(q)) {
        q = qn;
        std::copy(bt, bt + m, beta);
        std::copy(Et, Et + n, E);
        moved = true;
        break;
      }
    }
    if (!moved) return;
  }
}

class Solver {
 public:
  Solver(FugacityModel &fm, const double *z, double tol, int maxit, int maxp = MAXP)
      : maxp_(maxp), fm_(fm), n_(fm.n()), z_(z), tol_(tol), maxit_(maxit), ph_(n_), tw_(n_),
        buf_(16 * (size_t)n_ * MAXP + 8 * (size_t)n_) {}

  // Whether the substitution ends with Newton's method (set before solve).
  void use_newton() {
    const size_t n = n_, nv = (MAXP - 1) * n;
    nw_.assign(MAXP * n * n + nv * nv + 2 * nv + 2 * MAXP * n + MAXP, 0.0);
    newton_ = true;
  }

  // The equilibrium: the phases in ph_; false where the substitution did not converge.
  bool solve() {
    const int n = n_;
    // start: the feed as the kind of lower Gibbs energy
    double gbest = std::numeric_limits<double>::infinity();
    double *lt = tmp(0);
    for (int k = 0; k < fm_.kinds(); ++k) {
      if (fm_.phase_kind(k) != k || !fm_.lnphi(k, z_, lt)) continue;
      double g = 0.0;
      for (int i = 0; i < n; ++i) g += z_[i] * (std::log(z_[i]) + lt[i]);
      if (g < gbest) {
        gbest = g;
        ph_.kind[0] = k;
      }
    }
    if (!std::isfinite(gbest))
      throw InvalidInput("the state is out of the range of the model (non-finite fugacity "
                         "coefficients of the feed)");
    ph_.m = 1;
    ph_.beta[0] = 1.0;
    std::copy(z_, z_ + n, ph_.x(0));
    fm_.lnphi(ph_.kind[0], z_, ph_.lp(0));
    bool converged = true;
    if (n == 1) return true;
    for (int stage = 0; stage < 10; ++stage) {
      if (ph_.m > n || ph_.m > maxp_) {
        // more phases than components: at a given T and P one of them goes (the phase rule);
        // the set of lower Gibbs energy without each of the older phases in turn is kept
        converged = replace_phase();
      } else if (ph_.m > 1) {
        converged = substitute();
        if (tidy() && ph_.m > 1) continue;
      }
      if (stage == 9) break;
      if (!add_phase()) {
        stable_ = true;
        break;
      }
    }
    return converged;
  }

  Phases &phases() { return ph_; }
  // Whether the last tangent-plane test of the answer found no trial phase below the plane
  // (false where the stages ran out before it).
  bool stable() const { return stable_; }

  // The phases with the newest one and all but one of the older ones, the one left out of
  // the set of lowest Gibbs energy after substitution.
  bool replace_phase() {
    const Phases all = ph_;
    Phases best = ph_;
    double gbest = std::numeric_limits<double>::infinity();
    bool conv = false;
    for (int k = 0; k + 1 < all.m; ++k) {
      ph_ = all;
      ph_.remove(k);
      // the amounts of the phases kept, renormalised; the newest starts at zero
      double s = 0.0;
      for (int j = 0; j < ph_.m; ++j) s += ph_.beta[j];
      for (int j = 0; j < ph_.m; ++j) ph_.beta[j] = s > 0.0 ? ph_.beta[j] / s : 1.0 / ph_.m;
      bool c = ph_.m > 1 ? substitute() : true;
      tidy();
      const double G = ph_.gibbs();
      if (G < gbest) {
        gbest = G;
        best = ph_;
        conv = c;
      }
    }
    ph_ = best;
    return conv;
  }
  int iterations() const { return its_; }

 private:
  double *tmp(int k) { return buf_.data() + (size_t)k * n_ * MAXP; }

  // Removes phases of zero amount and merges two phases of one kind that have become one;
  // true where a phase went.
  bool tidy() {
    bool changed = false;
    for (int k = ph_.m - 1; k >= 0 && ph_.m > 1; --k)
      if (!(ph_.beta[k] > 0.0)) {
        ph_.remove(k);
        changed = true;
      }
    for (int a = 0; a < ph_.m; ++a)
      for (int b = ph_.m - 1; b > a; --b)
        if (ph_.kind[a] == ph_.kind[b] && max_log_ratio(n_, ph_.x(a), ph_.x(b)) < SAME_PHASE) {
          const double ba = ph_.beta[a], bb = ph_.beta[b];
          for (int i = 0; i < n_; ++i) ph_.x(a)[i] = (ba * ph_.x(a)[i] + bb * ph_.x(b)[i]) / (ba + bb);
          ph_.beta[a] = ba + bb;
          ph_.remove(b);
          fm_.lnphi(ph_.kind[a], ph_.x(a), ph_.lp(a));
          changed = true;
        }
    // renormalise the amounts
    double s = 0.0;
    for (int k = 0; k < ph_.m; ++k) s += ph_.beta[k];
    for (int k = 0; k < ph_.m; ++k) ph_.beta[k] /= s;
    if (ph_.m == 1) {
      std::copy(z_, z_ + n_, ph_.x(0));
      fm_.lnphi(ph_.kind[0], z_, ph_.lp(0));
    }
    return changed;
  }

  // The phase compositions and ln phi from ln K (rows 1.. of the m phases) and beta.
  bool phases_from_lnK(const double *lnK, double *K, double *E) {
    const int n = n_, m = ph_.m;
    for (int i = 0; i < n; ++i) K[i] = 1.0;
    for (int k = 1; k < m; ++k)
      for (int i = 0; i < n; ++i)
        K[(size_t)k * n + i] = std::exp(std::clamp(lnK[(size_t)k * n + i], -LNK_MAX, LNK_MAX));
    rr_multi(n, m, z_, K, ph_.beta, E, tmp(9));
    bool ok = true;
    for (int k = 0; k < m; ++k) {
      double *x = ph_.x(k), s = 0.0;
      for (int i = 0; i < n; ++i) s += (x[i] = z_[i] * K[(size_t)k * n + i] / E[i]);
      for (int i = 0; i < n; ++i) x[i] /= s;
      ok = fm_.lnphi(ph_.kind[k], x, ph_.lp(k)) && ok;
    }
    return ok;
  }

  // Successive substitution for the current set of phases, from their ln phi.
  bool substitute() {
    const int n = n_, m = ph_.m, nk = m * n;
    double *lnK = tmp(0), *K = tmp(1), *dold = tmp(2), *dnew = tmp(3), *save = tmp(4);
    double *E = tmp(5);
    for (int k = 0; k < m; ++k)
      for (int i = 0; i < n; ++i) lnK[(size_t)k * n + i] = ph_.lp(0)[i] - ph_.lp(k)[i];
    std::fill(dold, dold + nk, 0.0);
    std::fill(dnew, dnew + nk, 0.0);
    int nd = 0, since = 0;
    bool pending = false;
    double eprev = 0.0, newton_at = NEWTON_START;
    for (int it = 1; it <= maxit_; ++it) {
      ++its_;
      if (!phases_from_lnK(lnK, K, E)) return false;
      double err = 0.0;
      for (int k = 1; k < m; ++k)
        for (int i = 0; i < n; ++i) {
          const double nl = ph_.lp(0)[i] - ph_.lp(k)[i];
          err = std::max(err, std::fabs(nl - lnK[(size_t)k * n + i]));
        }
      if (!std::isfinite(err)) return false;
      if (pending) {
        pending = false;
        if (!(err < eprev)) {
          std::copy(save, save + nk, lnK);
          nd = since = 0;
          continue;
        }
      }
      for (int k = 1; k < m; ++k)
        for (int i = 0; i < n; ++i) {
          const size_t ki = (size_t)k * n + i;
          const double nl = ph_.lp(0)[i] - ph_.lp(k)[i];
          dold[ki] = dnew[ki];
          dnew[ki] = nl - lnK[ki];
          lnK[ki] = nl;
        }
      if (err < tol_) {
        phases_from_lnK(lnK, K, E);
        // the last digits: the substitution stops within tol of the answer
        if (newton_) newton();
        return true;
      }
      // and, where the substitution creeps (err no longer falling), every 25 steps
      if (newton_ && (err < newton_at || (it % 25 == 0 && err < 1e-3))) {
        phases_from_lnK(lnK, K, E);
        if (newton() || newton_from_mirror()) return true;
        // not yet in Newton's region (a phase on its way out, a step cut short): the
        // substitution goes on, and hands over again ten times closer
        newton_at = err * 0.1;
        continue;
      }
      // phases of one kind that run together: the set of phases is wrong
      for (int a = 0; a < m; ++a)
        for (int b = a + 1; b < m; ++b)
          if (ph_.kind[a] == ph_.kind[b] && max_log_ratio(n, ph_.x(a), ph_.x(b)) < SAME_PHASE)
            return true;
      ++nd;
      ++since;
      if (nd >= 2 && since >= 5) {
        std::copy(lnK, lnK + nk, save);
        if (dem_step(nk, dold, dnew, lnK)) {
          pending = true;
          eprev = err;
          since = nd = 0;
        }
      }
    }
    return false;
  }

  // Newton's method on the Gibbs energy of the current phases (Michelsen and Mollerup,
  // Thermodynamic Models: Fundamentals and Computational Aspects, ch. 10), in the amounts n_ki
  // of every phase but the one richest in component i (r(i); a trace in the eliminated phase
  // would make the Hessian singular to rounding): gradient ln f_ki - ln f_r(i)i, Hessian
  // sum_p c_p,ki A_p,ij c_p,lj with c_p,ki = [p = k] - [p = r(i)] and A_p,ij = (delta_ij /
  // x_pi - 1 + n d ln phi_pi / dn_j) / beta_p, from the analytic composition derivatives of
  // the model. Converged when a full step changes no amount by more than a fraction tol (the
  // next residual is then of order tol^2). False, with the phases as they were, where the
  // Hessian is not positive definite, a step leaves the positive amounts or does not lower
  // the residual: the substitution goes on from there.
  bool newton() {
    const int n = n_, m = ph_.m;
    if (m < 2) return false;
    const int nv = (m - 1) * n;
    const size_t nn = (size_t)n * n;
    double *J = nw_.data(), *H = J + MAXP * nn, *g = H + (size_t)nv * nv, *N = g + nv,
           *save = N + MAXP * n, *bsave = save + MAXP * n, *sc = bsave + MAXP;
    // r(i) and the phase of each unknown (a, i), index a n + i
    int ref[64], *rf = n <= 64 ? ref : nullptr;
    std::vector<int> big;
    if (!rf) {
      big.resize(n);
      rf = big.data();
    }
    for (int k = 0; k < m; ++k) {
      bsave[k] = ph_.beta[k];
      std::copy(ph_.x(k), ph_.x(k) + n, save + (size_t)k * n);
      for (int i = 0; i < n; ++i) N[(size_t)k * n + i] = ph_.beta[k] * ph_.x(k)[i];
    }
    for (int i = 0; i < n; ++i) {
      rf[i] = 0;
      for (int k = 1; k < m; ++k)
        if (N[(size_t)k * n + i] > N[(size_t)rf[i] * n + i]) rf[i] = k;
    }
    // the a-th phase other than r(i)
    auto phase_of = [&](int a, int i) { return a < rf[i] ? a : a + 1; };
    auto restore = [&] {
      for (int k = 0; k < m; ++k) {
        ph_.beta[k] = bsave[k];
        std::copy(save + (size_t)k * n, save + (size_t)(k + 1) * n, ph_.x(k));
        fm_.lnphi(ph_.kind[k], ph_.x(k), ph_.lp(k));
      }
      return false;
    };
    double gprev = std::numeric_limits<double>::infinity(), step = 1.0;
    for (int it = 0; it < NEWTON_MAXIT; ++it) {
      for (int k = 0; k < m; ++k)
        if (!fm_.lnphi_dn(ph_.kind[k], ph_.x(k), ph_.lp(k), J + k * nn)) return restore();
      double gmax = 0.0;
      for (int a = 0; a + 1 < m; ++a)
        for (int i = 0; i < n; ++i) {
          const int k = phase_of(a, i), r = rf[i];
          const double gi = std::log(ph_.x(k)[i]) + ph_.lp(k)[i] - std::log(ph_.x(r)[i]) -
                            ph_.lp(r)[i];
          g[a * n + i] = -gi;
          gmax = std::max(gmax, std::fabs(gi));
        }
      if (!std::isfinite(gmax)) return restore();
      if (step < tol_ || gmax < 1e-15) return true;
      // rounding: the residual no longer falls
      if (!(gmax < gprev)) return gprev < tol_ ? true : restore();
      gprev = gmax;
      std::fill(H, H + (size_t)nv * nv, 0.0);
      for (int p = 0; p < m; ++p) {
        const double *Jp = J + p * nn, *x = ph_.x(p);
        const double ib = 1.0 / ph_.beta[p];
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) {
            const double A = ((i == j ? 1.0 / x[i] : 0.0) - 1.0 + Jp[(size_t)i * n + j]) * ib;
            for (int a = 0; a + 1 < m; ++a) {
              const double ca = (phase_of(a, i) == p) - (rf[i] == p);
              if (ca == 0.0) continue;
              for (int b = 0; b + 1 < m; ++b) {
                const double cb = (phase_of(b, j) == p) - (rf[j] == p);
                if (cb != 0.0) H[(size_t)(a * n + i) * nv + b * n + j] += ca * cb * A;
              }
            }
          }
      }
      // positive definite at a minimum of the Gibbs energy of these phases; scaled to a unit
      // diagonal first (a trace component's 1 / x_ki is many orders above the rest)
      for (int a = 0; a < nv; ++a) sc[a] = 1.0 / std::sqrt(H[(size_t)a * nv + a]);
      for (int a = 0; a < nv; ++a) {
        g[a] *= sc[a];
        for (int b = 0; b < nv; ++b) H[(size_t)a * nv + b] *= sc[a] * sc[b];
      }
      if (!cholesky_solve(nv, H, g)) return restore();
      for (int a = 0; a < nv; ++a) g[a] *= sc[a];
      ++its_;
      step = 0.0;
      for (int i = 0; i < n; ++i) {
        double *Nr = N + (size_t)rf[i] * n;
        double dr = 0.0;
        for (int a = 0; a + 1 < m; ++a) {
          double *Nk = N + (size_t)phase_of(a, i) * n;
          const double d = g[a * n + i];
          if (!(Nk[i] + d > 0.0)) return restore();
          step = std::max(step, std::fabs(d) / Nk[i]);
          Nk[i] += d;
          dr -= d;
        }
        if (!(Nr[i] + dr > 0.0)) return restore();
        step = std::max(step, std::fabs(dr) / Nr[i]);
        Nr[i] += dr;
      }
      for (int k = 0; k < m; ++k) {
        double b = 0.0;
        for (int i = 0; i < n; ++i) b += N[(size_t)k * n + i];
        ph_.beta[k] = b;
        for (int i = 0; i < n; ++i) ph_.x(k)[i] = N[(size_t)k * n + i] / b;
      }
    }
    return restore();
  }

  // Two phases of which one is still incipient (its amount below 1e-2, as found by the
  // tangent-plane test): next to a plait point the substitution leaves such a start at a rate
  // that goes to zero, while the tie line runs through the feed, on the other side of it, to
  // about z + (z - W) w / (1 - w) for the incipient phase W at amount w. Newton's method from
  // w = 0.5, 0.2, 0.8 in turn; false, with the phases as they were, where it converges from
  // none of them.
  bool newton_from_mirror() {
    const int n = n_;
    if (ph_.m != 2) return false;
    const int s = ph_.beta[0] < ph_.beta[1] ? 0 : 1, b = 1 - s;
    if (!(ph_.beta[s] < 1e-2)) return false;
    double *keep = tmp(12), *xb = tmp(13);
    const double bs = ph_.beta[s], bb = ph_.beta[b];
    std::copy(ph_.x(0), ph_.x(0) + n, keep);
    std::copy(ph_.x(1), ph_.x(1) + n, keep + n);
    std::copy(ph_.x(s), ph_.x(s) + n, xb + n);  // W
    for (double w : {0.5, 0.2, 0.8}) {
      double sum = 0.0;
      bool pos = true;
      for (int i = 0; i < n; ++i) {
        xb[i] = (z_[i] - w * xb[n + i]) / (1.0 - w);
        pos = pos && xb[i] > 0.0;
        sum += xb[i];
      }
      if (!pos) continue;
      for (int i = 0; i < n; ++i) ph_.x(b)[i] = xb[i] / sum;
      std::copy(xb + n, xb + 2 * n, ph_.x(s));
      ph_.beta[s] = w;
      ph_.beta[b] = 1.0 - w;
      bool ok = fm_.lnphi(ph_.kind[b], ph_.x(b), ph_.lp(b)) && fm_.lnphi(ph_.kind[s], ph_.x(s), ph_.lp(s));
      if (ok && newton()) return true;
    }
    ph_.beta[s] = bs;
    ph_.beta[b] = bb;
    std::copy(keep, keep + n, ph_.x(0));
    std::copy(keep + n, keep + 2 * n, ph_.x(1));
    for (int k = 0; k < 2; ++k) fm_.lnphi(ph_.kind[k], ph_.x(k), ph_.lp(k));
    return false;
  }

  // The tangent-plane test of the current equilibrium (against its largest phase); adds the
  // trial phase of most negative distance. False where the equilibrium is stable (or full).
  bool add_phase() {
    const int n = n_;
    // one phase beyond maxp_ is tried (replace_phase then keeps the best maxp_ of them)
    if (ph_.m >= std::min(maxp_ + 1, MAXP)) return false;
    int ref = 0;
    for (int k = 1; k < ph_.m; ++k)
      if (ph_.beta[k] > ph_.beta[ref]) ref = k;
    const double *xr = ph_.x(ref);
    double *d = tmp(6), *best = tmp(7), *lt = tmp(8);
    for (int i = 0; i < n; ++i) d[i] = std::log(xr[i]) + ph_.lp(ref)[i];
    // The check of the cubic TP flash adds a phase only for a distance clearly below zero, as
    // that flash itself calls a feed one phase at tm > -1e-7: at a phase boundary the trials
    // meet the incipient phase at a distance within rounding of zero, on either side of it
    // for feeds one bit apart.
    double tbest = maxp_ < MAXP && wilson_ ? -1e-7 : TPD_UNSTABLE;
    int kbest = -1;
    const int kinds = fm_.kinds();
    for (int kind = 0; kind < kinds; ++kind) {
      if (!fm_.is_trial(kind)) continue;
      const int pk = fm_.phase_kind(kind);
      int count = 0;
      for (int k = 0; k < ph_.m; ++k) count += ph_.kind[k] == pk;
      if (count >= fm_.max_of_kind(pk)) continue;
      // a trial that reaches the tested phase is the trivial solution where it is evaluated
      // as that phase is (every cubic trial: at the tested phase's composition, the other root
      // has a distance of at least zero)
      const bool same = pk == ph_.kind[ref];
      auto trial = [&](auto &&start) {
        // the first trial of negative distance is taken (the substitution that follows finds
        // the phase; a better start is not worth the further trials)
        if (kbest >= 0) return;
        start(tw_.lnW);
        for (int i = 0; i < n; ++i)
          if (!std::isfinite(tw_.lnW[i])) return;
        TpdTrial t = tpd_trial(fm_, kind, xr, d, tw_, same);
        if (t.trivial || !(t.tm < tbest)) return;
        double sW = 0.0;
        for (int i = 0; i < n; ++i) sW += tw_.W[i];
        for (int i = 0; i < n; ++i) lt[i] = tw_.W[i] / sW;
        for (int k = 0; k < ph_.m; ++k)
          if (ph_.kind[k] == pk && max_log_ratio(n, lt, ph_.x(k)) < SAME_PHASE) return;
        tbest = t.tm;
        kbest = pk;
        std::copy(lt, lt + n, best);
      };
      // one substitution step from the tested phase (Raoult-like K for another kind)
      trial([&](double *lnW) {
        fm_.lnphi(kind, xr, lnW);
        for (int i = 0; i < n; ++i) lnW[i] = d[i] - lnW[i];
      });
      // the check of the cubic TP flash (two phases at most, paid on every single-phase
      // answer) has already had the Wilson trials at the root of lower Gibbs energy: from here
      // on, only trial liquids rich in each component, at the liquid root
      const bool light = maxp_ < MAXP && wilson_;
      if (light && kind != 1) continue;
      // Wilson-like trials of an equation of state: vapor-like and liquid-like
      if (wilson_ && !light) {
        trial([&](double *lnW) {
          for (int i = 0; i < n; ++i) lnW[i] = std::log(xr[i]) + std::log(wilson_[i]);
        });
        trial([&](double *lnW) {
          for (int i = 0; i < n; ++i) lnW[i] = std::log(xr[i]) - std::log(wilson_[i]);
        });
      }
      // a trial rich in each component in turn, and (equations of state) trials on the way
      // there from the tested phase: a minimum of the distance can lie behind a barrier that
      // the substitution from either end does not cross (methane-hydrogen sulfide at 190 K,
      // Michelsen's example)
      for (int j = 0; j < n && fm_.rich_trials(kind); ++j) {
        trial([&](double *lnW) {
          for (int i = 0; i < n; ++i) lnW[i] = std::log(i == j ? 1.0 - 1e-3 : 1e-3 / (n - 1));
        });
        if (!light && wilson_)
          for (double t : {0.05, 0.2, 0.5})
            trial([&](double *lnW) {
              for (int i = 0; i < n; ++i) lnW[i] = std::log((1.0 - t) * xr[i] + (i == j ? t : 0.0));
            });
      }
    }
    if (kbest < 0) return false;
    const int k = ph_.m++;
    ph_.kind[k] = kbest;
    ph_.beta[k] = 0.0;
    std::copy(best, best + n, ph_.x(k));
    fm_.lnphi(kbest, best, ph_.lp(k));
    return true;
  }

 public:
  const double *wilson_ = nullptr;  // Wilson K-values of the components present (EOS)

 private:
  int maxp_;
  FugacityModel &fm_;
  int n_;
  const double *z_;
  double tol_;
  int maxit_;
  Phases ph_;
  TpdWork tw_;
  std::vector<double> buf_;
  int its_ = 0;
  bool stable_ = false;
  bool newton_ = false;
  std::vector<double> nw_;  // Newton's scratch
};

// The flash at T: equilibrium, names of the phases, H and S.
VlleResult flash_at_T(const PhaseModel &m, const double *z, double T, double P, double tol,
                      int maxit, double *y, double *x1, double *x2) {
  if (!finite_positive(T)) throw InvalidInput("T must be finite and positive");
  if (!finite_positive(P)) throw InvalidInput("P must be finite and positive");
  const int N = m.n;
  std::unique_ptr<FugacityModel> full;
  if (m.eos)
    full = std::make_unique<CubicFugacity>(m.cubic, T, P);
  else
    full = std::make_unique<GammaPhiFugacity>(*m.ref.sys, T, P);
  ReducedFugacity red(*full, z);
  const std::vector<int> &idx = red.index();
  const int n = (int)idx.size();
  std::vector<double> zr(n), Kw;
  for (int a = 0; a < n; ++a) zr[a] = z[idx[a]];
  Solver sv(red, zr.data(), tol, maxit);
  sv.use_newton();
  if (m.eos) {
    std::vector<double> Kf(N);
    wilson_k(m.cubic, T, P, Kf.data());
    Kw.resize(n);
    for (int a = 0; a < n; ++a) Kw[a] = Kf[idx[a]];
    sv.wilson_ = Kw.data();
  }
  const bool converged = sv.solve();
  Phases &ph = sv.phases();
  VlleResult r;
  r.T = T;
  r.iterations = converged ? sv.iterations() : -std::max(1, sv.iterations());
  // names: the vapor (at most one: with an equation of state the lightest phase where it is
  // vapor-like, or any three-phase answer's lightest), then the liquids by molar volume
  int vap = -1;
  double vol[MAXP];
  for (int k = 0; k < ph.m; ++k) vol[k] = red.volume(ph.kind[k], ph.x(k));
  if (m.eos) {
    int light = 0;
    for (int k = 1; k < ph.m; ++k)
      if (vol[k] > vol[light]) light = k;
    if (ph.m == MAXP || red.is_vapor(ph.kind[light], ph.x(light))) vap = light;
  } else {
    for (int k = 0; k < ph.m; ++k)
      if (ph.kind[k] == 1) vap = k;
  }
  int liq[2] = {-1, -1}, nl = 0;
  for (int k = 0; k < ph.m; ++k)
    if (k != vap) liq[nl++] = k;
  if (nl == 2 && vol[liq[1]] > vol[liq[0]]) std::swap(liq[0], liq[1]);
  int len = 0;
  if (vap >= 0) r.phases[len++] = 'V';
  for (int a = 0; a < nl; ++a) r.phases[len++] = 'L';
  r.phases[len] = '\0';
  double *out[3] = {y, x1, x2};
  const int who[3] = {vap, liq[0], liq[1]};
  for (int s = 0; s < 3; ++s) {
    if (who[s] < 0) {
      std::copy(z, z + N, out[s]);
      r.frac[s] = 0.0;
    } else {
      red.expand(ph.x(who[s]), out[s]);
      r.frac[s] = ph.beta[who[s]];
    }
  }
  if (ph.m == 1) r.frac[vap >= 0 ? 0 : 1] = 1.0;
  // H and S of the phases present
  double H = 0.0, S = 0.0;
  for (int s = 0; s < 3; ++s) {
    if (who[s] < 0 || !(r.frac[s] > 0.0)) continue;
    double h = 0.0, e = 0.0;
    const double *c = out[s];
    if (m.eos) {
      const int root = red.is_vapor(0, ph.x(who[s])) ? 1 : 0;
      eos_phase_hs(N, T, m.ig, m.dgf, m.cubic, c, P, root, &h, &e);
    } else if (s == 0) {
      ac_vapor_hs(N, T, m.ig, m.dgf, *m.ref.vapor, c, P, &h, &e);
    } else {
      ac_liquid_hs(N, m.code, T, m.ig, m.dgf, m.ref, m.p6, c, P, &h, &e);
    }
    H += r.frac[s] * h;
    S += r.frac[s] * e;
  }
  r.H = H;
  r.S = S;
  bool finite = std::isfinite(H) && std::isfinite(S);
  for (int s = 0; s < 3; ++s) finite = finite && std::isfinite(r.frac[s]) && all_finite(N, out[s]);
  if (!finite) r.status = VLLE_NONFINITE;
  return r;
}

// The last bracket of solve_T: f(lo) < 0 < f(hi) (ok false where f was exactly zero).
struct Bracket {
  bool ok = false;
  double lo = 0.0, hi = 0.0, flo = 0.0, fhi = 0.0;
};

// T with f(T) = 0 for f increasing in T (f may jump): a window of growing steps from T0, then
// the Illinois variant of regula falsi down to xtol, or to a T with |f| <= ftol.
template <class F>
bool solve_T(F &&f, double T0, double xtol, double *T, Bracket *br = nullptr, double ftol = 0.0) {
  double step = 20.0, lo = T0 - step, hi = T0 + step;
  double flo = f(lo), fhi = f(hi);
  int pass = 0;
  while (!(flo * fhi <= 0.0)) {
    if (++pass > 60) return false;
    if (flo > 0.0) {
      hi = lo;
      fhi = flo;
      lo = std::max(lo - step, 10.0);
      flo = f(lo);
      if (lo == 10.0 && flo > 0.0) return false;
    } else {
      lo = hi;
      flo = fhi;
      hi = hi + step;
      if (hi > 10000.0) return false;
      fhi = f(hi);
    }
    step *= 1.6;
  }
  if (flo == 0.0) {
    *T = lo;
    return true;
  }
  if (fhi == 0.0) {
    *T = hi;
    return true;
  }
  int side = 0;
  double width = hi - lo;
  for (int it = 0; it < 200 && hi - lo > xtol; ++it) {
    double t = (lo * fhi - hi * flo) / (fhi - flo);
    if (!(t > lo && t < hi)) t = 0.5 * (lo + hi);
    // keep the interval shrinking at a jump: a bisection where three steps have not halved it
    if (it % 3 == 2) {
      if (hi - lo > 0.5 * width) t = 0.5 * (lo + hi);
      width = hi - lo;
    }
    const double ft = f(t);
    if (std::fabs(ft) <= ftol) {
      *T = t;
      return true;
    }
    if ((ft < 0.0) == (flo < 0.0)) {
      lo = t;
      flo = ft;
      if (side == -1) fhi *= 0.5;
      side = -1;
    } else {
      hi = t;
      fhi = ft;
      if (side == 1) flo *= 0.5;
      side = 1;
    }
  }
  *T = std::fabs(flo) < std::fabs(fhi) ? lo : hi;
  if (br) {
    // the ends as first found: f(lo) < 0 < f(hi) (the Illinois halving scales only the copies
    // used for the next guess)
    const bool neg_lo = flo < 0.0;
    br->ok = true;
    br->lo = neg_lo ? lo : hi;
    br->hi = neg_lo ? hi : lo;
  }
  return true;
}

// One phase of an answer: vapor (kind 1) or liquid (0), its amount and composition.
struct Part {
  int kind;
  double amount;
  const double *x;
};

// Where the given H, S or vapor fraction lies in a jump of that quantity at one temperature
// (a binary's vapor-liquid-liquid line, a pure component's boiling point): the state at that
// temperature is the mixture of the two states on either side of it, a / b in the proportion
// (1 - w) / w, in which the phases of one kind and composition are one phase. Writes the
// phases into r and y, x1, x2 (liquid 1 of larger molar volume; not the buffers of a and b);
// false where the two states have more than three phases between them.
bool mix_states(const PhaseModel &m, double P, const VlleResult &a, const double *const *ca,
                const VlleResult &b, const double *const *cb, double w, VlleResult &r,
                double *y, double *x1, double *x2) {
  const int N = m.n;
  Part parts[6];
  int np = 0;
  for (int side = 0; side < 2; ++side) {
    const VlleResult &s = side == 0 ? a : b;
    const double *const *c = side == 0 ? ca : cb;
    const double f = side == 0 ? 1.0 - w : w;
    for (int k = 0; k < 3; ++k)
      if (s.frac[k] > 0.0 && f > 0.0) parts[np++] = Part{k == 0 ? 1 : 0, f * s.frac[k], c[k]};
  }
  // phases of one kind and composition: one phase, at the mean composition of the two
  Scratch mixed(6 * N);
  double *mx = mixed.data();
  Part out[3];
  int no = 0;
  for (int p = 0; p < np; ++p) {
    int into = -1;
    for (int q = 0; q < no; ++q)
      if (out[q].kind == parts[p].kind && max_log_ratio(N, out[q].x, parts[p].x) < SAME_PHASE)
        into = q;
    if (into < 0) {
      if (no == 3) return false;
      out[no++] = parts[p];
      continue;
    }
    double *d = mx + (size_t)p * N;
    const double na = out[into].amount, nb = parts[p].amount;
    for (int i = 0; i < N; ++i) d[i] = (na * out[into].x[i] + nb * parts[p].x[i]) / (na + nb);
    out[into] = Part{parts[p].kind, na + nb, d};
  }
  int vap = -1, liq[2] = {-1, -1}, nl = 0;
  for (int q = 0; q < no; ++q) {
    if (out[q].kind == 1) {
      if (vap >= 0) return false;
      vap = q;
    } else {
      liq[nl++] = q;
    }
  }
  if (nl == 2) {
    double v[2];
    if (m.eos) {
      CubicFugacity cf(m.cubic, r.T, P);
      for (int l = 0; l < 2; ++l) v[l] = cf.volume(0, out[liq[l]].x);
    } else {
      GammaPhiFugacity gf(*m.ref.sys, r.T, P);
      for (int l = 0; l < 2; ++l) v[l] = gf.volume(0, out[liq[l]].x);
    }
    if (v[1] > v[0]) std::swap(liq[0], liq[1]);
  }
  double *dest[3] = {y, x1, x2};
  const int who[3] = {vap, liq[0], liq[1]};
  double total = 0.0;
  for (int s = 0; s < 3; ++s) total += who[s] >= 0 ? out[who[s]].amount : 0.0;
  for (int s = 0; s < 3; ++s) {
    r.frac[s] = who[s] >= 0 ? out[who[s]].amount / total : 0.0;
    if (who[s] >= 0) std::copy(out[who[s]].x, out[who[s]].x + N, dest[s]);
  }
  int len = 0;
  if (vap >= 0) r.phases[len++] = 'V';
  for (int l = 0; l < nl; ++l) r.phases[len++] = 'L';
  r.phases[len] = '\0';
  return true;
}

// The answer where the quantity given (q of an answer: H, S or the vapor fraction) was not met
// at the end of the T-search, in the bracket br: the bracket is narrowed to neighbouring
// floating-point temperatures; where q still jumps across it (by more than 1e-6 of scale), the given value
// lies on the jump, and the answer is the mixture of the states at its two ends (mix_states),
// in the proportion that gives the value: at a binary's vapor-liquid-liquid line the three
// phases with the fractions of the energy and mass balances. Otherwise r becomes the answer at
// the end of the bracket nearer the value.
template <class Q>
void on_the_line(const PhaseModel &m, const double *z, double P, double tol, int maxit,
                 double value, Q &&q, double scale, const Bracket &br, VlleResult &r, double *y,
                 double *x1, double *x2) {
  const int N = m.n;
  std::vector<double> buf(9 * (size_t)N);
  double *cl[3], *ch[3], *cm[3];
  for (int k = 0; k < 3; ++k) {
    cl[k] = buf.data() + (size_t)k * N;
    ch[k] = buf.data() + (size_t)(3 + k) * N;
    cm[k] = buf.data() + (size_t)(6 + k) * N;
  }
  auto at = [&](double t, double **c) { return flash_at_T(m, z, t, P, tol, maxit, c[0], c[1], c[2]); };
  double lo = br.lo, hi = br.hi;
  VlleResult rl = at(lo, cl), rh = at(hi, ch);
  auto use = [&](const VlleResult &a, double *const *c) {
    r = a;
    std::copy(c[0], c[0] + N, y);
    std::copy(c[1], c[1] + N, x1);
    std::copy(c[2], c[2] + N, x2);
  };
  if (!(q(rl) < value && q(rh) > value)) return;  // not a bracket of the value (a non-finite q)
  // down to neighbouring numbers: the place of a jump is then the same for every value on it
  for (int it = 0; it < 80 && hi > std::nextafter(lo, hi + 1.0); ++it) {
    const double t = 0.5 * (lo + hi);
    const VlleResult rm = at(t, cm);
    const double f = q(rm) - value;
    if (f == 0.0) return use(rm, cm);
    if (f < 0.0) {
      lo = t;
      rl = rm;
      std::swap_ranges(cl, cl + 3, cm);
    } else {
      hi = t;
      rh = rm;
      std::swap_ranges(ch, ch + 3, cm);
    }
  }
  const double jump = q(rh) - q(rl);
  if (jump > 1e-6 * scale && rl.status == VLLE_OK && rh.status == VLLE_OK) {
    const double w = (value - q(rl)) / jump;
    VlleResult mix = rl;
    mix.T = lo;
    if (mix_states(m, P, rl, cl, rh, ch, w, mix, y, x1, x2)) {
      mix.H = (1.0 - w) * rl.H + w * rh.H;
      mix.S = (1.0 - w) * rl.S + w * rh.S;
      const bool conv = rl.iterations >= 0 && rh.iterations >= 0;
      const int its = std::abs(rl.iterations) + std::abs(rh.iterations);
      mix.iterations = conv ? its : -std::max(1, its);
      r = mix;
      return;
    }
  }
  if (value - q(rl) < q(rh) - value)
    use(rl, cl);
  else
    use(rh, ch);
}

}  // namespace

VlleResult flash_vlle(const PhaseModel &m, const double *z, double P, int given, double value,
                      double tol, int maxit, double *y, double *x1, double *x2) {
  if (!(tol > 0.0) || !std::isfinite(tol)) throw InvalidInput("tol must be finite and positive");
  if (maxit < 1) throw InvalidInput("maxit must be at least 1");
  if (!finite_positive(P)) throw InvalidInput("P must be finite and positive");
  if (given == VLLE_T) return flash_at_T(m, z, value, P, tol, maxit, y, x1, x2);
  if (!std::isfinite(value)) throw InvalidInput("the given T, H, S or vapor fraction must be finite");
  auto at = [&](double T) { return flash_at_T(m, z, T, P, tol, maxit, y, x1, x2); };
  double T = 0.0;
  bool found;
  Bracket br;
  // the quantity given, of an answer
  auto q = [&](const VlleResult &r) {
    return given == VLLE_H ? r.H : given == VLLE_S ? r.S : r.frac[0];
  };
  if (given == VLLE_H || given == VLLE_S) {
    // H (S) to 1e-13 of its scale: T to about 1e-10 K where the heat capacity is finite
    const double ftol = 1e-13 * std::max(std::fabs(value), given == VLLE_H ? R * 300.0 : R);
    found = solve_T([&](double t) { return q(at(t)) - value; }, 350.0, 1e-8, &T, &br, ftol);
  } else {
    // the vapor fraction grows with T; at 0 (1) the bubble (dew) point: the boundary of the
    // states with (without) a vapor, approached from the side where the vapor is present
    // (where the liquid is present)
    const double b = std::min(std::max(value, 0.0), 1.0);
    auto g = [&](double t) {
      const double v = at(t).frac[0];
      if (b == 0.0) return v > 0.0 ? 1.0 : -1.0;
      if (b == 1.0) return v < 1.0 ? -1.0 : 1.0;
      return v - b;
    };
    found = solve_T(g, 350.0, 1e-9, &T, &br);
    if (found && (b == 0.0 || b == 1.0)) {
      // the side that has both the vapor and a liquid
      VlleResult r = at(T);
      if ((b == 0.0 && !(r.frac[0] > 0.0)) || (b == 1.0 && !(r.frac[0] < 1.0))) T += b == 0.0 ? 1e-9 : -1e-9;
    }
  }
  if (!found) {
    VlleResult r;
    r.status = VLLE_NO_T;
    return r;
  }
  VlleResult r = at(T);
  const bool inner = given != VLLE_BETA || (value > 0.0 && value < 1.0);
  const double scale = given == VLLE_H ? std::max(std::fabs(value), R * T)
                       : given == VLLE_S ? std::max(std::fabs(value), R) : 1.0;
  if (inner && br.ok && r.status == VLLE_OK && !(std::fabs(q(r) - value) <= 1e-9 * scale))
    on_the_line(m, z, P, tol, maxit, value, q, scale, br, r, y, x1, x2);
  if (given == VLLE_BETA && (value <= 0.0 || value >= 1.0)) {
    // the boundary itself: the vapor fraction exactly 0 (1), the phases as found beside it
    const double b = value <= 0.0 ? 0.0 : 1.0;
    const double rest = 1.0 - r.frac[0];
    if (b == 0.0 && rest > 0.0) {
      r.frac[1] /= rest;
      r.frac[2] /= rest;
    } else if (b == 1.0) {
      r.frac[1] = r.frac[2] = 0.0;
    }
    r.frac[0] = b;
  }
  return r;
}

EosPair eos_stable_pair(const CubicParams &p, const double *z, double T, double P, double tol,
                        int maxit, double *x, double *y, bool all_trials) {
  CubicFugacity full(p, T, P);
  ReducedFugacity red(full, z);
  const std::vector<int> &idx = red.index();
  const int n = (int)idx.size();
  std::vector<double> zr(n), Kf(p.n), Kw(n);
  for (int a = 0; a < n; ++a) zr[a] = z[idx[a]];
  wilson_k(p, T, P, Kf.data());
  for (int a = 0; a < n; ++a) Kw[a] = Kf[idx[a]];
  // all_trials: the multiphase flash itself (every trial, up to three phases)
  Solver sv(red, zr.data(), tol, maxit, all_trials ? MAXP : 2);
  sv.wilson_ = Kw.data();
  EosPair r;
  r.converged = sv.solve();
  r.iterations = sv.iterations();
  Phases &ph = sv.phases();
  r.phases = ph.m;
  r.stable = sv.stable();
  r.least = 1.0;
  for (int k = 0; k < ph.m; ++k) r.least = std::min(r.least, ph.beta[k]);
  if (ph.m != 2) return r;
  const int light = red.volume(0, ph.x(0)) >= red.volume(0, ph.x(1)) ? 0 : 1;
  red.expand(ph.x(light), y);
  red.expand(ph.x(1 - light), x);
  r.two = true;
  r.beta = ph.beta[light];
  r.G = ph.gibbs();
  return r;
}

bool eos_split_unstable(const CubicParams &p, const double *z, double T, double P,
                        const double *x, const double *y) {
  CubicFugacity full(p, T, P);
  ReducedFugacity red(full, z);
  const std::vector<int> &idx = red.index();
  const int n = (int)idx.size();
  std::vector<double> buf(4 * (size_t)n);
  double *xr = buf.data(), *yr = xr + n, *d = yr + n, *lt = d + n;
  for (int a = 0; a < n; ++a) {
    xr[a] = x[idx[a]];
    yr[a] = y[idx[a]];
    if (!(xr[a] > 0.0 && yr[a] > 0.0)) return false;
  }
  if (!red.lnphi(0, yr, d)) return false;
  for (int i = 0; i < n; ++i) d[i] += std::log(yr[i]);
  TpdWork tw(n);
  // the lighter phase's composition at the liquid root, the denser one's at the vapor root
  for (int kind : {1, 2}) {
    const double *from = kind == 1 ? yr : xr;
    red.lnphi(kind, from, lt);
    for (int i = 0; i < n; ++i) tw.lnW[i] = d[i] - lt[i];
    TpdTrial t = tpd_trial(red, kind, yr, d, tw, true);
    if (t.trivial || !(t.tm < TPD_UNSTABLE)) continue;
    double sW = 0.0;
    for (int i = 0; i < n; ++i) sW += tw.W[i];
    for (int i = 0; i < n; ++i) lt[i] = tw.W[i] / sW;
    if (max_log_ratio(n, lt, xr) > SAME_PHASE && max_log_ratio(n, lt, yr) > SAME_PHASE) return true;
  }
  return false;
}

namespace {

// An activity method with at most one liquid: the phases of the TP flash.
class OneLiquid : public FugacityModel {
 public:
  explicit OneLiquid(FugacityModel &m) : m_(m) {}
  int n() const override { return m_.n(); }
  int kinds() const override { return m_.kinds(); }
  int max_of_kind(int) const override { return 1; }
  bool rich_trials(int kind) const override { return m_.rich_trials(kind); }
  bool lnphi(int kind, const double *x, double *lnphi) override { return m_.lnphi(kind, x, lnphi); }
  double volume(int kind, const double *x) override { return m_.volume(kind, x); }
  bool is_vapor(int kind, const double *x) override { return m_.is_vapor(kind, x); }

 private:
  FugacityModel &m_;
};

}  // namespace

GammaPhiPair gammaphi_vl_pair(const GammaPhiSystem &s, const double *z, double T, double P,
                              double tol, int maxit, double *x, double *y) {
  GammaPhiFugacity full(s, T, P);
  OneLiquid one(full);
  ReducedFugacity red(one, z);
  const std::vector<int> &idx = red.index();
  const int n = (int)idx.size();
  std::vector<double> zr(n);
  for (int a = 0; a < n; ++a) zr[a] = z[idx[a]];
  Solver sv(red, zr.data(), tol, maxit, 2);
  GammaPhiPair r;
  r.converged = sv.solve();
  r.iterations = sv.iterations();
  Phases &ph = sv.phases();
  if (ph.m == 1) {
    r.beta = ph.kind[0] == 1 ? 1.0 : 0.0;
    std::copy(z, z + s.n, x);
    std::copy(z, z + s.n, y);
    return r;
  }
  const int v = ph.kind[0] == 1 ? 0 : 1;
  red.expand(ph.x(v), y);
  red.expand(ph.x(1 - v), x);
  r.beta = ph.beta[v];
  return r;
}

}  // namespace brenvik
