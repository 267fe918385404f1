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
// A pair without size or energy parameters (eps/k <= 0 or sigma <= 0) has B = 0. Where BD is
// not null it receives the association part of B (metastable + bound + chemical terms), and
// dBD its T derivative; BF and dBF likewise the free (physical) part, so that B = BF + BD.
double hoc_pair_B(double T, double omega, double epsk, double sigma, double mu2, double eta,
                  double *dB_dT = nullptr, double *BD = nullptr, double *dBD = nullptr,
                  double *BF = nullptr, double *dBF = nullptr);

// B (n, n) and dB/dT (n, n), row-major, of all pairs of the parameter array hoc (6, n, n).
// dB_dT may be null. Where BD is not null it receives, for the strongly associating pairs
// (eta >= ETA_CHEMICAL), the association part of B that the chemical theory treats as
// dimerisation, and 0 for the other pairs; dBD likewise its T derivative. B and dB_dT then
// hold the physical rest B - BD of those pairs, taken directly from the free part (at low T
// the association part exceeds it by tens of orders of magnitude: B - BD would be rounding).
void hoc_B(int n, const double *hoc, double T, double *B, double *dB_dT, double *BD = nullptr,
           double *dBD = nullptr);

// Pairs with eta at least this (carboxylic acids, 4.5) dimerise by the chemical theory.
constexpr double ETA_CHEMICAL = 4.5;

// True when some pair of hoc (6, n, n) has eta >= ETA_CHEMICAL.
bool hoc_has_chemical(int n, const double *hoc);

// ln phi_i of the vapor y at T, P from the virial equation truncated after B:
// ln phi_i = (2 sum_j y_j B_ij - B_mix) P / (R T), B_mix = sum_ij y_i y_j B_ij, from B and
// dB/dT already evaluated at T (n x n). Writes d ln phi_i/dT at constant y and P where
// dlnphi_dT is not null (dB_dT must then be given). y are fractions or amounts (only
// their ratios matter). Where the term of component i would fall below -1 (its partial
// molar volume R T/P + 2 sum_j y_j B_ij - B_mix negative: no vapor volume, a compressed
// liquid's pressure) it is held at -1: ln phi finite, continuous in P, and the vapor
// fugacity of every component non-decreasing in P.
void virial_lnphi(int n, const double *B, const double *dB_dT, const double *y, double T,
                  double P, double *lnphi, double *dlnphi_dT);

// Hayden-O'Connell vapor with the chemical theory of dimerisation for the strongly
// associating pairs (Nothnagel, Abrams and Prausnitz, Ind. Eng. Chem. Process Des. Dev. 12
// (1973) 25; Hayden and O'Connell 1975): the association part BD_ij of B becomes the
// dimerisation constant of the true species, K_ij = -(2 - delta_ij) BD_ij / (R T) [1/Pa],
// ideal-gas equilibrium z_ij = K_ij P z_i z_j among monomers and dimers; the physical rest
// B - BD enters the truncated virial over the apparent composition. Then
// ln phi_i = ln(z_i / y_i) + (2 sum_j y_j B'_ij - B'_mix) P/(R T), which reduces to the
// truncated virial with the full B as P -> 0 (the physical term of each component held at
// -1 at most, as in virial_lnphi). B' (the physical rest), dB', BD, dBD (n x n) at T from
// hoc_B with BD;
// work needs 3 n*n + 8 n doubles. d ln phi/dT at constant y, P where dlnphi_dT is not null.
void hoc_lnphi(int n, const double *B, const double *dB_dT, const double *BD,
               const double *dBD_dT, const double *y, double T, double P, double *lnphi,
               double *dlnphi_dT, double *work);

// Pure component i at T, P (chemical theory where its own pair associates): ln phi and its
// derivatives d/dT at constant P and d/dP at constant T, from B' (the physical rest, as
// hoc_B gives it with BD), dB', BD, dBD.
double hoc_lnphi_pure(double B, double dB_dT, double BD, double dBD_dT, double T, double P,
                      double *dT, double *dP);

}  // namespace brenvik
