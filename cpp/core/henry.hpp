// Henry components of the activity-coefficient methods.
//
// The liquid fugacity of a Henry component i is x_i gamma_i* H_i (unsymmetric convention,
// gamma_i* = gamma_i / gamma_i^inf), with the Henry's constant of the mixed solvent from
//   ln(H_i / gamma_i^inf) = sum_A w_A ln(H_iA / gamma_iA^inf),
//   w_A = x_A Vc_A^(2/3) / sum_B x_B Vc_B^(2/3)   (A, B: solvents with parameters for i),
// and of one solvent ln H_iA = A + B/T + C ln T + D T + G/T^2 [Pa] inside the parameters'
// temperature range (Tl, Tu), continued linearly in T outside it.
#pragma once

#include <cstdint>

namespace brenvik {

class Activity;

// ln H [Pa] of one (solute, solvent) pair from c = [A, B, C, D, G, Tl, Tu], with
// d ln H/dT where dlnH_dT is not null. Outside (Tl, Tu) ln H continues as the straight
// line in T with the value and slope at the nearer bound, so value and slope are
// continuous. A bound that is 0 is absent (Tl = Tu = 0: no range, the formula at every T).
double henry_lnH(double T, const double *c, double *dlnH_dT = nullptr);

// ln gamma of every component infinitely diluted in every pure component at the
// temperature already set on act: L[i*n + j] = ln gamma_i at x = pure j (diagonal 0),
// dL likewise d/dT (may be null). Uses x_scratch (n entries).
void lngamma_inf(const Activity &act, double *L, double *dL, double *x_scratch,
                 double *lng_scratch, double *dlng_scratch);

// Solvent weights of the Henry mixing rule for solute i at liquid composition x: writes
// w[A] for every A (0 for components that are not solvents with parameters for i) and
// returns the number of solvents with parameters. When no solvent with parameters is
// present in x (all their x_A are 0), the weights are Vc_A^(2/3) alone, normalised; when
// those are all 0 as well, the solvents with parameters weigh equally.
int henry_weights(int n, int i, const int64_t *is_henry, const int64_t *has_henry,
                  const double *vc23, const double *x, double *w);

}  // namespace brenvik
