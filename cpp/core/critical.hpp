// Mixture critical points of a cubic equation of state: Heidemann and Khalil (AIChE J. 26
// (1980) 769) in Michelsen's formulation (Michelsen 1980, Fluid Phase Equilib. 4 1;
// Michelsen and Mollerup, Thermodynamic Models, ch. 12). At fixed T and total volume V of the
// feed n = z (1 kmol), Q_ij = sqrt(n_i n_j) d ln f_i/d n_j is the scaled Hessian of the
// Helmholtz energy; the feed is critical where
//   (1) the smallest eigenvalue lambda of Q is zero (limit of stability), and
//   (2) the cubic form C = d^3 A/(RT ds^3) along n + s dn, dn_i = sqrt(n_i) u_i (u the
//       eigenvector of lambda), is zero.
// For each volume the temperature of (1) is found from above (the highest temperature at
// which Q stops being positive definite, by Cholesky's factorisation, then det Q = 0), the
// eigenvector by inverse iteration; then the volume of (2) by secant steps in eta = b/v, with
// a scan of eta where the secant steps do not settle. A point of (1) and (2) counts only where
// the feed is stable there (tangent-plane test).
#pragma once

#include <vector>

#include "core/cubic.hpp"

namespace brenvik {

struct CriticalPoint {
  double T, P, V;  // K, Pa, m3/kmol
};

// Critical point of the feed z (n entries, non-negative, any positive sum; components with
// z_i = 0 are left out). T_guess, V_guess (K, m3/kmol) seed the search where positive.
// Throws InvalidInput for a bad feed and where no critical point is found with T in
// (0, 10 000 K).
CriticalPoint critical_point_eos(const CubicParams &p, const double *z, double T_guess = 0.0,
                                 double V_guess = 0.0);

}  // namespace brenvik
