// The TP flash of a cubic equation of state with the stable pair (eos_stable_flash.hpp).
#include "core/eos_stable_flash.hpp"

#include "core/common.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/eos_flash.hpp"
#include "core/stability.hpp"
#include "core/vlle_flash.hpp"

namespace brenvik {

namespace {

// Is the lighter phase y liquid-like at T, P: its root of lower Gibbs energy labelled liquid
// (Cubic::eval_stable: the smaller of several roots, or a single root denser than the critical
// point of the equation)? The multiphase flash names its phases the same way (a vapor only where
// the lightest phase is vapor-like), so a pair it gives reads as two liquids exactly where
// flash_vlle says "LL".
bool liquid_like(const CubicParams &p, const double *y, double T, double P) {
  Cubic cu(p);
  cu.set_T(T);
  Scratch l(p.n);
  int phase = 0;
  cu.eval_stable(y, P, l.data(), &phase);
  return phase == 0;
}

// Could a liquid lie below the tangent plane of the phase ref (at its vapor root, or for a
// single phase at its root of lower Gibbs energy)? The tangent-plane distance of each pure
// component j at the liquid root of its cubic, tm_j = ln phi_j(pure j) - ln(ref_j phi_j(ref))
// (Michelsen 1982), compares the fugacity of liquid j with that of j in ref: a liquid rich in j
// lies near that corner. Components that dominate the liquid `own` (own_j > 0.5: the liquid
// rich in them is that one) and those above their critical temperature (no liquid is rich in
// them) are left out. A corner within SECOND_LIQUID of the plane asks for the multiphase
// flash. buf: 3 n doubles.
constexpr double SECOND_LIQUID = 0.25;
// Calls at(j) for each corner j within SECOND_LIQUID of the plane, until one returns true
// (then true).
template <class At>
bool near_corners(const CubicParams &p, const double *ref, bool single, const double *own, double T,
                  double P, double *buf, At at) {
  const int n = p.n;
  double *lpr = buf, *lp = buf + n, *e = buf + 2 * n;
  Cubic cu(p);
  cu.set_T(T);
  if (single) {
    int phase = 0;
    cu.eval_stable(ref, P, lpr, &phase);
    if (phase == 1) own = nullptr;  // a vapor: no liquid of its own
  } else {
    cu.eval(ref, P, 1, lpr);
  }
  std::fill(e, e + n, 0.0);
  for (int j = 0; j < n; ++j) {
    if (!(ref[j] > 0.0) || (own && own[j] > 0.5)) continue;
    if (T > p.Tc[j]) continue;
    e[j] = 1.0;
    cu.eval(e, P, 0, lp);
    e[j] = 0.0;
    const double tm = lp[j] - std::log(ref[j]) - lpr[j];
    if (tm < SECOND_LIQUID && at(j)) return true;
  }
  return false;
}

bool liquid_possible(const CubicParams &p, const double *ref, bool single, const double *own,
                     double T, double P, double *buf) {
  return near_corners(p, ref, single, own, T, P, buf, [](int) { return true; });
}

// sum x_i (ln x_i + ln phi_i(x)) of the phase x at its root of lower Gibbs energy, in units
// of RT (the basis of EosPair::G). lp: n doubles.
double phase_gibbs(Cubic &cu, const double *x, double P, double *lp) {
  int phase = 0;
  cu.eval_stable(x, P, lp, &phase);
  double g = 0.0;
  for (int i = 0; i < cu.params().n; ++i)
    if (x[i] > 0.0) g += x[i] * (std::log(x[i]) + lp[i]);
  return g;
}

// Does the pair px, py of the multiphase flash replace the converged split x, y (vapor fraction
// beta) of the substitution: lower in Gibbs energy, and each of its phases passes the
// tangent-plane test of the flash (stability_eos)? buf: 3 n doubles.
bool pair_replaces(const CubicParams &p, double T, double P, double beta, const double *x,
                   const double *y, const EosPair &pr, const double *px, const double *py,
                   double *buf) {
  Cubic cu(p);
  cu.set_T(T);
  const double G = beta * phase_gibbs(cu, y, P, buf) + (1.0 - beta) * phase_gibbs(cu, x, P, buf);
  if (!(pr.G < G - 1e-10 * std::max(1.0, std::fabs(G)))) return false;
  for (const double *c : {px, py})
    if (stability_eos(p, c, T, P, buf).unstable) return false;
  return true;
}

// Trial liquids against the tangent plane of a phase x (at the root `kind` of CubicFugacity),
// over the components present: d_i = ln x_i + ln phi_i(x), each trial started from a nearly pure
// component and minimised at the liquid root (Michelsen 1982). ok() is false where x has fewer
// than two components or its ln phi is not finite.
class CornerTrials {
 public:
  CornerTrials(const CubicParams &p, const double *x, double T, double P, int kind)
      : full_(p, T, P), red_(full_, x), m_((int)red_.index().size()), s_(3 * m_), w_(m_) {
    xr_ = s_.data();
    d_ = xr_ + m_;
    double *lp = d_ + m_;
    for (int a = 0; a < m_; ++a) xr_[a] = x[red_.index()[a]];
    ok_ = m_ >= 2 && red_.lnphi(kind, xr_, lp);
    if (ok_)
      for (int a = 0; a < m_; ++a) d_[a] = std::log(xr_[a]) + lp[a];
  }
  int m() const { return m_; }
  bool ok() const { return ok_; }
  // the trial from nearly pure component j (full index); trivial where j is not present
  TpdTrial from(int j) {
    const std::vector<int> &idx = red_.index();
    const int a = (int)(std::find(idx.begin(), idx.end(), j) - idx.begin());
    if (a == m_) return TpdTrial{0.0, true, 0};
    for (int b = 0; b < m_; ++b) w_.lnW[b] = std::log(b == a ? 0.99 : 0.01 / (m_ - 1));
    return tpd_trial(red_, 1, xr_, d_, w_, true);
  }

 private:
  CubicFugacity full_;
  ReducedFugacity red_;
  int m_;
  Scratch s_;
  TpdWork w_;
  double *xr_ = nullptr, *d_ = nullptr;
  bool ok_ = false;
};

// Does a liquid lie below the tangent plane of the denser phase x of a split x, y? A tangent-plane
// minimisation at the liquid root from each pure-component liquid corner that the screen above
// flags (within SECOND_LIQUID of the plane of y at its vapor root, components that make up most
// of x left out), a few times cheaper than the multiphase flash: with more than two components,
// a split goes to the multiphase flash only where one of them ends below the plane (or where the
// test cannot tell). Without it, every near-critical split of a gas (its lighter phase
// liquid-like) would run the multiphase flash.
bool second_liquid_below(const CubicParams &p, const double *x, const double *y, double T, double P,
                         double *buf) {
  CornerTrials trials(p, x, T, P, 1);
  if (trials.m() < 2) return false;
  if (!trials.ok()) return true;  // undecided: the multiphase flash decides
  return near_corners(p, y, false, x, T, P, buf, [&](int j) {
    const TpdTrial t = trials.from(j);
    return !std::isfinite(t.tm) || (!t.trivial && t.tm < -1e-8);
  });
}

// Does a second liquid richer still in the component j that makes up most of the liquid feed z
// lie below the feed's tangent plane? The corner screen leaves such a j out (the liquid rich in
// it is the feed itself), yet a liquid of mostly CO2 with hydrocarbons can split into a purer
// CO2 liquid and one richer in the hydrocarbons. Such a split needs a strongly positive
// deviation of j: the pure liquid j lies closer to the tangent plane than half of what an ideal
// solution gives, tm_j < -ln(z_j) / 2, i.e. ln gamma_j > -ln(z_j) / 2. Only there the trial
// from nearly pure j decides.
bool dominant_liquid_below(const CubicParams &p, const double *z, double T, double P) {
  const int n = p.n;
  int j = -1;
  for (int i = 0; i < n; ++i)
    if (z[i] > 0.5) j = i;
  if (j < 0 || !(T < p.Tc[j])) return false;
  Scratch sc(3 * n);
  double *lz = sc.data(), *lj = lz + n, *e = lj + n;
  Cubic cu(p);
  cu.set_T(T);
  int phase = 0;
  cu.eval_stable(z, P, lz, &phase);
  if (phase != 0) return false;
  std::fill(e, e + n, 0.0);
  e[j] = 1.0;
  cu.eval(e, P, 0, lj);
  if (!(lj[j] - std::log(z[j]) - lz[j] < -0.5 * std::log(z[j]))) return false;
  CornerTrials trials(p, z, T, P, 0);
  if (!trials.ok()) return false;
  const TpdTrial t = trials.from(j);
  return std::isfinite(t.tm) && !t.trivial && t.tm < -1e-8;
}

}  // namespace

StableFlash flash_tp_eos_stable(const CubicParams &p, const double *z, double T, double P,
                                double tol, int maxit, double *x, double *y) {
  const int n = p.n;
  const FlashResult r = flash_tp_eos(p, z, T, P, tol, maxit, x, y);
  StableFlash f;
  f.beta = r.beta;
  f.iterations = r.iterations;
  const bool single = r.beta == 0.0 || r.beta == 1.0;
  const bool split = r.iterations >= 0 && !single;
  // With more than two components present, two liquids and a vapor share ranges of
  // temperature where the multiphase flash can go either way from one state to the next: there
  // a split found by the substitution gives way only to a pair surely lower (below), and where
  // it found none only a split of the multiphase flash replaces the caller's Gibbs-energy
  // minimisation.
  int present = 0;
  for (int i = 0; i < n; ++i) present += z[i] > 0.0;
  const bool many = present > 2;
  Scratch scratch(3 * n);
  double *buf = scratch.data();
  // A converged split of a vapor and a liquid is the answer as it stands unless a second
  // liquid could form beside it; a converged single phase unless a liquid could form beside it.
  if (split && !liquid_like(p, y, T, P) && !liquid_possible(p, y, false, x, T, P, buf))
    return f;
  if (r.iterations >= 0 && single && !liquid_possible(p, x, true, x, T, P, buf) &&
      !dominant_liquid_below(p, x, T, P))
    return f;
  if (many && split && !second_liquid_below(p, x, y, T, P, buf)) return f;
  // The multiphase flash decides: a split in doubt (its lighter phase liquid-like: the
  // substitution may have stopped at a pair of two liquids that is not the lowest one, as
  // methane-hydrogen sulfide below its three-phase temperature), a phase beside which a liquid
  // could form, or no converged answer. Where it finds three phases no pair is the stable
  // answer and the substitution's stands (as the bubble and dew searches see it there).
  // the feed as mole fractions: the answer does not depend on the scale of the amounts given
  std::vector<double> px(n), py(n), zn(z, z + n);
  double sz = 0.0;
  for (int i = 0; i < n; ++i) sz += zn[i];
  for (int i = 0; i < n; ++i) zn[i] /= sz;
  const EosPair pr = eos_stable_pair(p, zn.data(), T, P, tol, maxit, px.data(), py.data(), true);
  // an answer with a phase of next to no amount (where the multiphase flash stops at the edge
  // of a three-phase region) decides nothing
  const bool two = pr.two && pr.least > 1e-10;
  if (!pr.converged || pr.phases == 3 || !(pr.least > 1e-10) || (split && !two)) return f;
  if (many && r.iterations < 0 && !two) return f;
  // With more than two components, a converged split of the substitution gives way only to a
  // pair that is surely the lower one: the multiphase flash's last tangent-plane test passed,
  // each of its phases stable on its own, and its Gibbs energy below the split's.
  if (many && split &&
      !(pr.stable && pair_replaces(p, T, P, f.beta, x, y, pr, px.data(), py.data(), buf)))
    return f;
  const int before = std::max(r.iterations, -r.iterations);
  if (two) {
    std::copy(px.begin(), px.end(), x);
    std::copy(py.begin(), py.end(), y);
    f.beta = pr.beta;
    f.iterations = before + pr.iterations;
    f.liquids = liquid_like(p, y, T, P);
    return f;
  }
  // One phase passes every trial: where the substitution found no split, that phase, as the
  // substitution labels a single phase (x = y = the feed are already written)
  if (r.iterations < 0) {
    const int label = eos_flash_label(p, z, T, P);
    if (label < 0) return f;
    f.beta = (double)label;
    f.iterations = before + pr.iterations;
  }
  return f;
}

bool liquid_beside(const CubicParams &p, const double *z, double T, double P) {
  Scratch buf(3 * p.n);
  return liquid_possible(p, z, true, z, T, P, buf.data());
}

}  // namespace brenvik
