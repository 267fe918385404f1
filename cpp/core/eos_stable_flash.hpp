// The TP flash of a cubic equation of state that answers with the stable pair: the
// substitution flash (eos_flash.hpp), its answer checked where it could be wrong and replaced
// by the two phases of the multiphase flash (vlle_flash.hpp, every phase passing the
// tangent-plane test of Michelsen 1982) where that finds two. Two liquids are a pair as a
// vapor and a liquid are; the phases are named by molar volume (y the lighter, beta its
// fraction).
//   The check is made only where the answer could be wrong: a split whose lighter phase is
//   liquid-like, a split or a single phase beside which a liquid could form (the tangent-plane
//   distance of a pure-component liquid near zero), or no converged answer. Where the multiphase
//   flash finds three phases (or a phase of next to no amount, or does not converge), no pair
//   is the stable answer and the substitution's stands. With more than two components present
//   two liquids and a vapor share ranges of temperature, at whose edges the multiphase flash can
//   go either way from one state to the next: there a converged split of the substitution gives
//   way only to a pair of the multiphase flash that passed its last tangent-plane test, whose
//   phases are each stable (stability_eos) and whose Gibbs energy is lower; where the
//   substitution found no split, only two phases of the multiphase flash replace the caller's
//   Gibbs-energy minimisation. The multiphase flash sees the feed as mole fractions, so that
//   the answer does not depend on the scale of the amounts given.
#pragma once

#include "core/cubic.hpp"

namespace brenvik {

struct StableFlash {
  double beta = 0.0;     // fraction of the lighter phase y; exactly 0.0 or 1.0 for one phase
  int iterations = -1;   // < 0: no converged answer (the caller's Gibbs minimisation decides)
  bool liquids = false;  // two liquids from the multiphase flash: its lighter phase
                         // liquid-like (as flash_vlle names it "LL")
};

// The stable pair of the feed z (n, as flash_tp_eos takes it) at T [K], P [Pa] to tol within
// maxit substitutions. Writes x (the denser phase) and y (n); one phase gives x = y = the feed.
// Throws InvalidInput as flash_tp_eos.
StableFlash flash_tp_eos_stable(const CubicParams &p, const double *z, double T, double P,
                                double tol, int maxit, double *x, double *y);

// Could a second liquid form beside the feed z as one phase at T, P (a pure-component liquid
// corner near its tangent plane, the screen of flash_tp_eos_stable)? Where it could, only the
// flash tells whether the feed's stable answer holds a vapor.
bool liquid_beside(const CubicParams &p, const double *z, double T, double P);

// The vapor fraction of such an answer for the bubble and dew searches: 0 for two liquids (a
// feed that splits into two liquids has no vapor), else beta.
inline double vapor_fraction(const StableFlash &f) { return f.liquids ? 0.0 : f.beta; }

}  // namespace brenvik
