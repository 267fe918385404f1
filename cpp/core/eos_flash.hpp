// Phase stability and the TP flash of a cubic equation of state (phi-phi equilibrium).
//   Stability: Michelsen's tangent-plane distance (Fluid Phase Equilib. 9 (1982) 1) with
//     vapor-like and liquid-like trial phases from Wilson K-values, successive substitution
//     accelerated by dominant-eigenvalue extrapolation, then second-order steps in
//     alpha = 2 sqrt(W) where the substitution is slow.
//   Flash: successive substitution on ln K with Rachford-Rice (continued as a negative flash,
//     Whitson and Michelsen 1989, across bubble and dew points) and dominant-eigenvalue
//     acceleration (Crowe and Nishio 1975; Michelsen 1982, Fluid Phase Equilib. 9 21), then
//     Newton steps on the Gibbs energy (Michelsen and Mollerup), started from Wilson K-values
//     and, where that does not give a split of lower Gibbs energy, from the trial phase of the
//     stability test (for a weakly unstable feed, tm > -1e-3, first with its ln K doubled).
// The feed is normalised internally; components absent from the feed are left out of the
// iterations (their x, y and w are 0). The liquid takes the smallest root of the cubic and the
// vapor the largest; a single phase is labelled by its root of lower Gibbs energy.
#pragma once

#include "core/cubic.hpp"

namespace brenvik {

// Wilson K-values: K_i = Pc_i/P exp(5.373 (1 + omega_i)(1 - Tc_i/T)).
void wilson_k(const CubicParams &p, double T, double P, double *K);

// ln phi of the feed (normalised) at its root of lower Gibbs energy; returns 0 (liquid-like)
// or 1 (vapor-like), as Cubic::eval_stable labels the root.
int eos_stable_phase(const CubicParams &p, const double *z, double T, double P, double *lnphi);

// The vapor fraction flash_tp_eos returns where it finds one phase: 0 or 1, the label of the
// feed's root of lower Gibbs energy on the components present. A flash that finds two phases
// returns a fraction between them, so where this label is not the one asked for, the
// flash cannot give it. -1 where the state is out of range (the flash throws there).
int eos_flash_label(const CubicParams &p, const double *z, double T, double P);

struct StabilityResult {
  double tm_min;  // smallest tangent-plane distance of the two trials (0 for a trivial one)
  bool unstable;  // tm_min < -1e-10 at a non-trivial stationary point
  int iterations;
};
// Tangent-plane stability test of the feed z. Writes w_i = W_i/z_i of the vapor-like trial
// (0 for z_i = 0). Where K_start is not null and the feed is unstable it receives K-values
// (y/x) that start a flash from the trial phase with the lower tangent-plane distance.
StabilityResult stability_eos(const CubicParams &p, const double *z, double T, double P,
                              double *w, double *K_start = nullptr);

struct FlashResult {
  double beta;     // vapor fraction; exactly 0.0 or 1.0 for a single phase
  int iterations;  // < 0: no converged split of lower Gibbs energy was found
};
// TP flash to max |ln(x_i phi_L,i) - ln(y_i phi_V,i)| < tol within maxit substitutions per
// start. Writes x, y (n); a single phase gives x = y = z (as given).
FlashResult flash_tp_eos(const CubicParams &p, const double *z, double T, double P, double tol,
                         int maxit, double *x, double *y);

// flash_tp_eos started from the K-values K (n, y/x of a nearby state, such as the last
// temperature of a search): successive substitution from K, kept where it converges to a
// non-trivial split of lower Gibbs energy than the feed; otherwise flash_tp_eos with its own
// starts decides. K receives the K-values of a two-phase answer (left as it is for one phase).
FlashResult flash_tp_eos_from(const CubicParams &p, const double *z, double T, double P,
                              double tol, int maxit, double *K, double *x, double *y);

}  // namespace brenvik
