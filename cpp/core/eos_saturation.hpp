// Bubble and dew points of a cubic equation of state: the phase boundary bracketed and
// bisected with the TP flash of the feed (which cannot converge to the trivial solution),
// seeded by the root of the incipient phase, then the temperature polished by secant steps on
// ln sum K z with the incipient phase from successive substitution (Newton steps of
// Michelsen and Mollerup close to a critical point).
//
// A bracket is accepted only where it encloses a genuine phase boundary: at its two-phase
// end the flash gives two phases whose incipient phase differs from the feed
// (max |ln(w_i/z_i)| > 1e-4), or the single-phase label changes there between distinct
// liquid and vapor roots of the feed's cubic (a pure component, an azeotropic feed, a feed
// whose traces give a two-phase band too narrow for the flash). Above a critical point or a
// cricondenbar the single-phase label of the flash (liquid-like or vapor-like) can change
// without any second phase, on a single root, and such a change is no bubble or dew point.
#pragma once

#include <cmath>
#include <functional>
#include <unordered_map>
#include <vector>

#include "core/cubic.hpp"

namespace brenvik {

// Flash results of one feed at one pressure, kept across the saturation searches of a
// caller: phase_envelope makes up to six searches per pressure, and those of one kind
// bisect the same boundary and walk the same temperatures. Keyed by the exact temperature;
// a state at another pressure drops the entries. A caller installs one for its thread with
// FlashMemo::Scope; the first EosFeedFlash claims it for its owner (the package) and feed,
// and an EosFeedFlash of another owner or feed leaves it alone.
struct FlashMemo {
  struct Split {
    double beta;
    std::vector<double> x, y;
    bool liquids = false;  // beta 0 from two liquids (no vapor), not from one liquid
  };
  const void *owner = nullptr;
  std::vector<double> z;
  double P = NAN;
  std::unordered_map<double, Split> flash;
  std::unordered_map<double, int> stability;
  // the entries of pressure P from now on (those of another pressure are dropped)
  void at_pressure(double P_);
  class Scope {
   public:
    explicit Scope(FlashMemo *m);
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

   private:
    FlashMemo *prev_;
  };
  static FlashMemo *current();
};

// The TP flash (flash_tp_eos_stable, the stable pair of flash_tp; default tol 1e-10 and maxit
// 500 of the caller) of one feed at many states, for the saturation searches. A single phase
// gives x = y = the feed; so do two liquids, with vapor fraction 0 (SaturationFlash::beta). The
// states of the last two calls, or those of an installed FlashMemo, are not flashed again.
// Where the flash finds no split of lower Gibbs energy, `fallback` gives beta, x and y (the
// caller's Gibbs-energy minimisation). Throws InvalidInput for T or P not finite and
// positive, and for a non-finite result.
class EosFeedFlash {
 public:
  using Fallback = std::function<void(double T, double P, double &beta, double *x, double *y)>;
  EosFeedFlash(const CubicParams &p, const double *zn, double tol, int maxit, const void *owner,
               Fallback fallback);
  const FlashMemo::Split &eval(double T, double P);
  // the fraction (0 or 1) the flash gives to one phase, from the feed's root (eos_flash_label)
  int label(double T, double P) const;
  // tangent-plane test of the feed: 1 unstable, 0 stable, -1 where it cannot tell
  int unstable(double T, double P);
  // two liquids at T, P (a vapor fraction 0 that is no single liquid)
  bool liquids(double T, double P) { return eval(T, P).liquids; }

 private:
  CubicParams p_;
  const double *zn_;
  int n_;
  double tol_;
  int maxit_;
  Fallback fallback_;
  FlashMemo *memo_ = nullptr;
  struct Kept {
    double T = NAN, P = NAN;
    FlashMemo::Split s;
  };
  Kept kept_[2];
  int next_ = 0;
  std::vector<double> trial_;  // the trial phase the stability test writes
};

// The saturation equations of a feed z and its incipient phase w (Michelsen 1980; Michelsen and
// Mollerup, ch. 12) in X = (theta_1..theta_m, ln T, ln P), theta_k = ln(w_k/z_k) over the m
// components present: theta_k + ln phi_k(w) - ln phi_k(z) = 0, sum z_k exp(theta_k) = 1 and
// X_s = S for one specified variable s. dew: the incipient phase is the liquid (smallest
// root, the feed the largest), else the vapor. Analytic Jacobian (composition, T and P
// derivatives of ln phi); no allocation per iteration.
class SaturationSystem {
 public:
  SaturationSystem(const CubicParams &p, const double *z);
  int m() const { return m_; }    // components present
  int N() const { return N_; }    // unknowns, m + 2
  int n() const { return n_; }
  double z(int k) const { return zf_[idx_[k]]; }
  int idx(int k) const { return idx_[k]; }
  const double *feed() const { return zf_.data(); }  // the feed, normalised (n)
  // Residuals and Jacobian at X; false where they are not finite.
  bool evaluate(const double *X, int s, double S, bool dew);
  // Newton on X with X_s = S to max |dX| < 1e-10 (steps scaled to max |dX| <= 0.5): the
  // iteration count, or -1 where it fails or ends on the trivial solution (max |theta| < 1e-6).
  int correct(double *X, int s, double S, bool dew, int maxit = 20);
  // Tangent dX/dS at a solution, scaled to max |t_k| = 1.
  bool tangent(const double *X, int s, bool dew, double *t);

 private:
  CubicParams p_;
  Cubic eos_;
  int n_, m_ = 0, N_ = 0;
  std::vector<int> idx_;
  std::vector<double> zf_, w_, lpw_, lpz_, dTw_, dPw_, dTz_, dPz_, Jn_, J_, F_, A_, b_;
};

// Does the cubic of the feed z (as given) have distinct liquid and vapor roots at T [K] and
// P [Pa], |ln(Z_V / Z_L)| > 1e-4? A single phase whose label changes between such roots
// changes phase (a pure component, an azeotropic feed); on a single root (above a critical
// point) the label changes continuously. lnphi is scratch (n).
bool distinct_roots(const CubicParams &p, const double *z, double T, double P, double *lnphi);

// The TP flash of one feed as the searches ask it; the caller's flash (with its fallbacks and
// the flashes it keeps) stands behind it.
class SaturationFlash {
 public:
  virtual ~SaturationFlash() = default;
  // vapor fraction of the flash at T [K], P [Pa]: exactly 0 or 1 for one phase, and 0 for two
  // liquids (no vapor: one phase of the liquid kind, so that a bubble point is where a vapor
  // first appears and a dew point where a liquid first appears)
  virtual double beta(double T, double P) = 0;
  // beta, x and y of the flash (x = y = the feed for one phase), valid until the next call
  virtual void split(double T, double P, double &beta, const double *&x, const double *&y) = 0;
  // the fraction (0 or 1) the flash gives where it finds one phase, from the feed's root
  // alone, or -1 where only the flash can tell
  virtual int label(double T, double P) const = 0;
  // tangent-plane test of the feed: 1 unstable, 0 stable, -1 where it does not apply
  virtual int unstable(double T, double P) = 0;
  // whether the flash's answer of vapor fraction 0 at T, P is two liquids rather than one
  virtual bool liquids(double, double) { return false; }
};

// The feed of a search: the cubic, the composition (n, as the flash normalises it), the
// number of components present (z_i > 0), and its flash.
struct SatFeed {
  CubicParams p;
  const double *zp;
  int n;
  int present;
  SaturationFlash *flash;
  CubicParams params() const { return p; }
};

struct SaturationPoint {
  bool found = false;         // false: no genuine boundary was bracketed
  double value = 0.0;         // T [K] or P [Pa]
  std::vector<double> w;      // incipient phase (vapor for kind 0, liquid for kind 1)
};

// Bubble (kind 0) or dew (kind 1) temperature at P from the start T0: 10 K steps to a
// bracket, bisection to 1e-6 K, secant polish to tol in at most maxit steps. The point is first
// solved by Newton from Wilson's K-values; where the steps from T0 provably bracket it (the
// flash asked only on the far side, the two-phase side shown by the feed's root or a negative
// tangent-plane distance), it is the answer without the bisection. Above the critical pressure
// a dew search whose first step meets the lower (retrograde) dew point brackets that one.
SaturationPoint saturation_t_eos(const SatFeed &f, double P, int kind, double T0, double tol,
                                 int maxit);
// Bubble (kind 0) or dew (kind 1) pressure at T from the start P0: steps by the factor 1.5 to
// a bracket, bisection in ln P to rtol; Newton first, as for the temperature.
SaturationPoint saturation_p_eos(const SatFeed &f, double T, int kind, double P0, double rtol);

}  // namespace brenvik
