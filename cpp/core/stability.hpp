// Phase stability by the tangent-plane distance (Michelsen, Fluid Phase Equilib. 9 (1982) 1):
// a phase of composition z (d_i = ln z_i + ln phi_i(z)) is unstable where a trial phase W has
// tm(W) = 1 + sum W_i (ln W_i + ln phi_i(W) - d_i - 1) < 0. Each trial is minimised by
// successive substitution ln W = d - ln phi(W / sum W), accelerated by dominant-eigenvalue
// extrapolation, then, where the substitution is slow, by second-order steps in alpha =
// 2 sqrt(W) whose Hessian delta_ij + sqrt(W_i W_j) n d ln phi_i/dn_j / sum W is exact at a
// stationary point.
//
// The phases come from a FugacityModel: the cubic equations of state (one kind of phase, the
// root of lower Gibbs energy) and the activity-coefficient methods (two kinds, liquid and
// vapor). The same test serves the TP flash of the cubic equations, the multiphase flash and
// the check of a gamma-phi liquid for a second liquid.
#pragma once

#include <memory>
#include <vector>

#include "core/activity.hpp"
#include "core/cubic.hpp"
#include "core/gammaphi.hpp"

namespace brenvik {

constexpr double TPD_TRIVIAL = 1e-5;    // max |ln(W_i / (z_i sum W))| of the trivial solution
constexpr double TPD_UNSTABLE = -1e-10;  // tm below which the phase is unstable

// ln phi_i of the phases of one model at a fixed T and P, all kinds on one scale: the
// fugacity is f_i = x_i phi_i P for every kind, so that phases of different kinds compare.
class FugacityModel {
 public:
  virtual ~FugacityModel() = default;
  virtual int n() const = 0;
  virtual int kinds() const = 0;
  // ln phi (n) of kind k at the mole fractions x; false where it is not finite.
  virtual bool lnphi(int kind, const double *x, double *lnphi) = 0;
  // ln phi and J_ij = n_T d ln phi_i / d n_j (row-major n x n). The default takes central
  // differences of lnphi in the amounts.
  virtual bool lnphi_dn(int kind, const double *x, double *lnphi, double *J);
  // A molar volume (or a number proportional to it at this T and P) of kind k at x: it names
  // the phases (vapor, the lighter and the denser liquid).
  virtual double volume(int kind, const double *x) = 0;
  // Whether a phase of kind k at x is a vapor.
  virtual bool is_vapor(int kind, const double *x) = 0;
  // The kind of phase a trial of kind k becomes (a trial may be evaluated otherwise than the
  // phase it finds, as at one root of a cubic), whether kind k serves as a trial, and the
  // largest number of phases of kind k in an equilibrium.
  virtual int phase_kind(int kind) const { return kind; }
  virtual bool is_trial(int) const { return true; }
  virtual int max_of_kind(int) const { return 3; }
  // Whether trials rich in each component serve kind k (a vapor of an activity method is
  // found from the tested phase alone, as at a bubble or dew point).
  virtual bool rich_trials(int) const { return true; }

 protected:
  std::vector<double> fd_;  // scratch of the differences
};

// A cubic equation of state at T, P. Its phases take the root of lower Gibbs energy (kind 0);
// its trial phases keep one root, the liquid's (kind 1, the smallest) or the vapor's (kind 2,
// the largest): next to a change of root the tangent-plane distance of the root of lower
// Gibbs energy has a kink that the substitution does not cross, while that of one root is
// smooth, and never below the other (a negative distance at one root is one at the root of
// lower Gibbs energy).
class CubicFugacity : public FugacityModel {
 public:
  CubicFugacity(const CubicParams &p, double T, double P) : cu_(p), P_(P) { cu_.set_T(T); }
  int n() const override { return cu_.params().n; }
  int kinds() const override { return 3; }
  int phase_kind(int) const override { return 0; }
  bool is_trial(int kind) const override { return kind != 0; }
  bool lnphi(int kind, const double *x, double *lnphi) override;
  bool lnphi_dn(int kind, const double *x, double *lnphi, double *J) override;
  double volume(int kind, const double *x) override;
  bool is_vapor(int kind, const double *x) override;
  const Cubic &cubic() const { return cu_; }

 private:
  Cubic cu_;
  double P_;
  std::vector<double> scr_;
};

// An activity-coefficient method at T, P: kind 0 the liquid, ln phi = ln(gamma_i f_i / P),
// kind 1 the vapor of its vapor model. Liquid volumes are ideal mixtures of the pure liquids.
class GammaPhiFugacity : public FugacityModel {
 public:
  GammaPhiFugacity(const GammaPhiSystem &s, double T, double P);
  int n() const override { return s_.n; }
  int kinds() const override { return 2; }
  int max_of_kind(int kind) const override { return kind == 1 ? 1 : 2; }
  bool rich_trials(int kind) const override { return kind == 0; }
  bool lnphi(int kind, const double *x, double *lnphi) override;
  // Analytic for the liquid of NRTL, Wilson, UNIQUAC and the ideal liquid without Henry
  // components (their reference fugacities do not depend on x, so J is n d ln gamma/dn) and
  // for the ideal gas (zero); differences otherwise.
  bool lnphi_dn(int kind, const double *x, double *lnphi, double *J) override;
  double volume(int kind, const double *x) override;
  bool is_vapor(int kind, const double *) override { return kind == 1; }

 private:
  const GammaPhiSystem &s_;
  GammaPhiPhases ph_;
  std::vector<double> vl_;  // pure-liquid molar volumes
  double T_;
  int analytic_ = -1;                    // the liquid's J analytic: unknown (-1), no, yes
  std::unique_ptr<ActivityDerivs> ad_;   // made at the first call
  std::vector<double> adw_;              // its lng and dlng_dp (not read)
};

// The components with a positive amount in z, as a model of their own (n of them).
class ReducedFugacity : public FugacityModel {
 public:
  ReducedFugacity(FugacityModel &full, const double *z);
  int n() const override { return (int)idx_.size(); }
  int kinds() const override { return full_.kinds(); }
  int phase_kind(int kind) const override { return full_.phase_kind(kind); }
  bool is_trial(int kind) const override { return full_.is_trial(kind); }
  int max_of_kind(int kind) const override { return full_.max_of_kind(kind); }
  bool rich_trials(int kind) const override { return full_.rich_trials(kind); }
  bool lnphi(int kind, const double *x, double *lnphi) override;
  bool lnphi_dn(int kind, const double *x, double *lnphi, double *J) override;
  double volume(int kind, const double *x) override;
  bool is_vapor(int kind, const double *x) override;
  const std::vector<int> &index() const { return idx_; }
  // The reduced vector v written into the full out (zeros elsewhere).
  void expand(const double *v, double *out) const;

 private:
  void fill(const double *x);
  FugacityModel &full_;
  std::vector<int> idx_;
  std::vector<double> xf_, lf_, Jf_;
};

// Scratch of the trial minimisation (n components); allocated once per test.
struct TpdWork {
  int n;
  std::vector<double> buf;
  double *lnW, *W, *y, *lnphi, *dold, *dnew, *save, *a, *g, *da, *Wt, *Yt, *J, *H;
  explicit TpdWork(int n_);
};

struct TpdTrial {
  double tm;     // tangent-plane distance at the end (0 for the trivial solution)
  bool trivial;  // the trial went to the composition z
  int it;
};

// Minimises the tangent-plane distance of one trial phase of kind `kind` from ln W in
// w.lnW, against d (n) of the phase z (all z_i > 0). Leaves ln W in w.lnW and W in w.W.
// same_kind: the trial is of the kind of the phase tested, so that reaching z is the trivial
// solution (a trial of another kind at z is a genuine stationary point).
TpdTrial tpd_trial(FugacityModel &m, int kind, const double *z, const double *d, TpdWork &w,
                   bool same_kind = true);

// Whether the liquid x (n mole fractions) of an activity model at its temperature is unstable
// to a second liquid: trial liquids rich in each component present, by substitution on ln W =
// ln x + ln gamma(x) - ln gamma(W / sum W). A trial at any point with tm < -1e-10 proves the
// split (min over the amount of tm(beta Y) is 1 - exp(-tpd(Y))); a trial that comes within
// 0.5 in ln of x (on its way to the trivial solution), or settles, or takes 30 steps is given
// up: a split closer than that to x, next to a plait point, is not reported. A screen for a warning: its answer changes
// no result. Henry reference fugacities are left out (ln gamma only). scratch: 6 n doubles.
bool liquid_splits(const Activity &act, const double *x, double *scratch);

}  // namespace brenvik
