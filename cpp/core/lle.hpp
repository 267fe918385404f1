// Two liquids: liquid-liquid splits of binaries (the lower convex hull of the liquid's Gibbs
// energy of mixing), the vapor-liquid-liquid point of a binary at a given pressure
// (heteroazeotrope), and tie lines of a liquid-liquid region traced by continuation.
//
// The liquid is the activity model with its reference fugacities (gamma-phi methods) or the
// liquid (smallest) root of the cubic equation of state; the vapor is the vapor model of the
// method or the largest root of the cubic. Only the phases of the package are used, so the
// results obey the same equations as the package's flashes; every answer is checked against
// the Gibbs-energy minimum (tangent-plane distance of the liquid and of the vapor on a grid).
// No Python here.
#pragma once

#include <memory>
#include <vector>

#include "core/activity.hpp"
#include "core/cubic.hpp"
#include "core/gammaphi.hpp"

namespace brenvik {

// The phase models of a package: a cubic equation of state (eos) or a gamma-phi system.
struct TwoLiquidSystem {
  int n = 0;
  bool eos = false;
  CubicParams cubic{};  // eos
  GammaPhiSystem gp{};  // activity-coefficient methods
};

// Fugacities of the liquid and the vapor at one (T, P), written as c_i = ln(f_i / (x_i P)).
// set_TP once per state; liquid and vapor allocate nothing for the ideal and cubic vapors.
class PhaseFugacity {
 public:
  explicit PhaseFugacity(const TwoLiquidSystem &s);
  void set_TP(double T, double P);
  // False where the phase does not exist at x: under an equation of state, a liquid where the
  // only root of the cubic is vapor-like (the vapor is always the largest root).
  bool liquid(const double *x, double *c);
  bool vapor(const double *y, double *c);
  // Molar volume [m3/kmol] of the liquid root of the cubic at x (equation-of-state methods).
  double liquid_volume_eos(const double *x);
  // Gibbs energy of the liquid, sum x_i (ln x_i + c_i) over the components present [RT]; NaN
  // where there is no liquid.
  double liquid_g(const double *x);
  int n() const { return s_.n; }
  double T() const { return T_; }
  double P() const { return P_; }
  const TwoLiquidSystem &system() const { return s_; }

 private:
  TwoLiquidSystem s_;
  double T_ = 0.0, P_ = 0.0;
  bool henry_ = false;
  std::unique_ptr<Cubic> cubic_;
  std::unique_ptr<Activity> act_;
  bool cubic_phase(const double *x, int root, double *c);
  std::vector<double> lnf_, f_, work_, gwork_;
};

// The liquid-liquid splits of the binary edge of components i and j at the state of f: the
// mole fraction of i in both liquids (a < b), from the lower convex hull of the liquid's Gibbs
// energy on a grid refined near the pure ends, each refined by Newton on equal fugacities
// (exact: the refinement converged). Empty where the liquid does not split. coarse: a grid of
// a quarter of the points (a quick look for a split, which may miss a narrow one).
struct BinarySplit {
  double a, b;
  bool exact;
};
std::vector<BinarySplit> binary_splits(PhaseFugacity &f, int i, int j, bool coarse = false);

// The vapor-liquid-liquid point of the binary edge i, j at P: T [K] and the full compositions
// (n entries, zero outside the pair) of the vapor and the two liquids (xa poorer in i).
struct ThreePhasePoint {
  double T = 0.0;
  std::vector<double> y, xa, xb;
};
// False where the pair has no vapor-liquid-liquid point at P that is a Gibbs-energy minimum.
bool heteroazeotrope(const TwoLiquidSystem &s, int i, int j, double P, ThreePhasePoint &out);

// Liquid-liquid flash of the feed z (n) at the state of f: two liquids xa, xb with xb_i = K_i
// xa_i, lnK (n) the start and the answer, beta the fraction of liquid b. Successive
// substitution with Rachford-Rice, then Newton on ln K. False for one liquid (trivial K) or no
// convergence.
bool ll_flash(PhaseFugacity &f, const double *z, double *lnK, double *xa, double *xb,
              double *beta);

// Tie lines of the liquid-liquid region at (T, P), from a binary edge that splits toward the
// plait point by continuation: count tie lines (xa, xb) evenly spaced along the path of their
// midpoints (one for a binary). Empty where no binary edge splits.
struct TieLine {
  std::vector<double> xa, xb;
};
std::vector<TieLine> tie_lines(const TwoLiquidSystem &s, double T, double P, int count);

}  // namespace brenvik
