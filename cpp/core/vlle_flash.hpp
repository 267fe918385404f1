// The multiphase flash: up to three phases (a vapor and two liquids) at the Gibbs-energy
// minimum, for the cubic equations of state (every phase at its root of lower Gibbs energy)
// and the activity-coefficient methods (liquids of the activity model, the vapor of the
// vapor model).
//   Phases are added where the tangent-plane test (stability.hpp) of the current equilibrium
//   finds a trial phase of negative distance, and removed where their amount goes to zero or
//   two of one kind merge. For a fixed set of phases, successive substitution on ln K_ki =
//   ln phi_0i - ln phi_ki with the multiphase Rachford-Rice problem in the convex form of
//   Michelsen (Comput. Chem. Eng. 18 (1994) 545; the approach of Gupta, Bishnoi and Kalogerakis,
//   Fluid Phase Equilib. 63 (1991) 65, with the stability test deciding the phases present):
//   min Q(beta) = sum beta_k - sum z_i ln sum_k beta_k K_ki over beta >= 0, by Newton with an
//   active set, accelerated by dominant-eigenvalue extrapolation, then Newton on the Gibbs
//   energy in the amounts of the phases (analytic composition derivatives of ln phi where
//   the model has them) for the last digits.
#pragma once

#include "core/phase.hpp"

namespace brenvik {

enum VlleGiven : int { VLLE_T = 0, VLLE_H = 1, VLLE_S = 2, VLLE_BETA = 3 };

enum VlleStatus : int {
  VLLE_OK = 0,
  VLLE_NONFINITE,  // the model gave non-finite values at the answer
  VLLE_NO_T,       // no temperature gives the H, S or vapor fraction asked for
};

struct VlleResult {
  char phases[4] = "";            // "V", "L", "VL", "LL" or "VLL"
  double frac[3] = {0, 0, 0};     // vapor, liquid 1 (larger molar volume), liquid 2
  double H = 0.0, S = 0.0;        // of the feed [J/kmol], [J/(kmol K)]
  double T = 0.0;
  int iterations = 0;             // negative: the substitution did not converge
  int status = VLLE_OK;
};

// The flash of the normalised feed z at P and one more given quantity (given, value: T [K], H
// [J/kmol], S [J/(kmol K)] or the vapor fraction). Writes the phase compositions y, x1, x2 (n
// each; an absent phase has the feed's). tol: on ln K; maxit: substitutions per set of
// phases. Throws InvalidInput on a bad state.
VlleResult flash_vlle(const PhaseModel &m, const double *z, double P, int given, double value,
                      double tol, int maxit, double *y, double *x1, double *x2);

// The stable pair of a cubic equation of state at T, P for the TP flash: the multiphase flash
// held to two phases (of three candidates, the two of lower Gibbs energy). With two, writes
// the denser phase into x, the lighter into y and its fraction into beta. all_trials: every
// trial phase of the multiphase flash and up to three phases (phases then says how many; with
// three, two is false).
struct EosPair {
  bool two = false, converged = false;
  double beta = 0.0, G = 0.0;
  int iterations = 0;
  int phases = 0;
  double least = 1.0;  // the smallest amount of a phase found
  bool stable = false; // the answer passed a last tangent-plane test of every trial
};
EosPair eos_stable_pair(const CubicParams &p, const double *z, double T, double P, double tol,
                        int maxit, double *x, double *y, bool all_trials = false);

// Whether a converged split x, y of the feed z is unstable (a check of two trials: the lighter
// phase's composition at the liquid root, the denser one's at the vapor root).
bool eos_split_unstable(const CubicParams &p, const double *z, double T, double P,
                        const double *x, const double *y);

// The vapor-liquid answer of an activity method (one liquid at most) where the substitution of
// the TP flash did not converge: the multiphase flash held to a vapor and one liquid. beta is
// exactly 0 or 1 for one phase (x = y = z).
struct GammaPhiPair {
  bool converged = false;
  double beta = 0.0;
  int iterations = 0;
};
GammaPhiPair gammaphi_vl_pair(const GammaPhiSystem &s, const double *z, double T, double P,
                              double tol, int maxit, double *x, double *y);

}  // namespace brenvik
