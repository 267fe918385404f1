// Hayden-O'Connell second virial coefficients and the fugacity coefficients of a vapor
// described by the virial equation truncated after B.
//
// Hayden, J. G.; O'Connell, J. P. "A generalized method for predicting second virial
// coefficients", Ind. Eng. Chem. Process Des. Dev. 14 (1975) 209-216.
//
// The pair parameters come as the (6, n, n) array hoc, entry [k, i, j] at
// hoc[(k*n + i)*n + j]: k = 0 omega' (nonpolar acentric factor), 1 eps/k [K], 2 sigma
// [Angstrom], 3 mu_i mu_j [debye^2], 4 eta (association i = j, solvation i != j), 5 unused.
#pragma once

namespace brenvik {

// B [m3/kmol] of one pair and dB/dT [m3/(kmol K)] (written where dB_dT is not null).
// A pair without size or energy parameters (eps/k <= 0 or sigma <= 0) has B = 0.
double hoc_pair_B(double T, double omega, double epsk, double sigma, double mu2, double eta,
                  double *dB_dT = nullptr);

// B (n, n) and dB/dT (n, n), row-major, of all pairs of the parameter array hoc (6, n, n).
// dB_dT may be null.
void hoc_B(int n, const double *hoc, double T, double *B, double *dB_dT);

// ln phi_i of the vapor y at T, P from the virial equation truncated after B:
// ln phi_i = (2 sum_j y_j B_ij - B_mix) P / (R T), B_mix = sum_ij y_i y_j B_ij, from B and
// dB/dT already evaluated at T (n x n). Writes d ln phi_i/dT at constant y and P where
// dlnphi_dT is not null (dB_dT must then be given). y are fractions or amounts (only
// their ratios matter).
void virial_lnphi(int n, const double *B, const double *dB_dT, const double *y, double T,
                  double P, double *lnphi, double *dlnphi_dT);

}  // namespace brenvik
