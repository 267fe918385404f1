// Hayden-O'Connell (1975) second virial coefficients; see virial.hpp.
//
// Constants: the 1975 paper as restated in Prausnitz, Lichtenthaler and de Azevedo,
// "Molecular Thermodynamics of Fluid-Phase Equilibria" (3rd ed., 1999, appendix on virial
// coefficients) and the process-simulator manuals: polar free term 0.74, b0 = 1.26184
// sigma^3 [cm3/mol], and the high-association form of E for eta >= 4.5 (carboxylic acids).
// The paper's own program uses 0.75, 1.2618 and eta > 4.0, which differ from these by a
// fraction of a percent in B (and not at all for the acids, whose eta is 4.5).
//
// With u = 1/T*' = eps/(k T) - 1.6 omega' (T* = k T / eps):
//   free, nonpolar   B_Fnp = b0 (0.94 - 1.47 u - 0.85 u^2 + 1.015 u^3)
//   free, polar      B_Fp  = -b0 mu*' (0.74 - 3.0 u + 2.1 u^2 + 2.1 u^3)
//   metastable+bound B_MB  = b0 A exp(dH eps/(k T)), A = -0.3 - 0.05 mu*, dH = 1.99 + 0.2 mu*^2
//   chemical         B_C   = b0 E (1 - exp(1500 eta / T)),
//                    E = exp(eta (650/(eps/k + 300) - 4.27))       for eta < 4.5
//                    E = exp(eta (42800/(eps/k + 22400) - 4.27))   for eta >= 4.5
// with mu* = 7243.8 mu_i mu_j / (eps/k sigma^3) and mu*' = mu* (mu* < 0.04), 0 (0.04 <=
// mu* < 0.25), mu* - 0.25 (mu* >= 0.25). B = B_Fnp + B_Fp + B_MB + B_C.
#include "core/virial.hpp"

#include <algorithm>
#include <cmath>

#include "core/common.hpp"

namespace brenvik {

namespace {
// exp with its argument capped so that absurd temperatures give a large finite B
// instead of an infinity (the cap is far beyond any physical state: exp(700) ~ 1e304).
inline double capped_exp(double a) { return std::exp(std::min(a, 700.0)); }
}  // namespace

double hoc_pair_B(double T, double omega, double epsk, double sigma, double mu2, double eta,
                  double *dB_dT) {
  if (!(epsk > 0.0) || !(sigma > 0.0)) {
    if (dB_dT) *dB_dT = 0.0;
    return 0.0;
  }
  const double b0 = 1.26184 * sigma * sigma * sigma * 1e-3;  // cm3/mol -> m3/kmol
  const double u = epsk / T - 1.6 * omega;
  const double du = -epsk / (T * T);

  double mus = 7243.8 * mu2 / (epsk * sigma * sigma * sigma);
  double musp = mus < 0.04 ? mus : (mus < 0.25 ? 0.0 : mus - 0.25);

  const double fnp = 0.94 + u * (-1.47 + u * (-0.85 + u * 1.015));
  const double dfnp = -1.47 + u * (-1.7 + u * 3.045);
  const double fp = 0.74 + u * (-3.0 + u * (2.1 + u * 2.1));
  const double dfp = -3.0 + u * (4.2 + u * 6.3);
  double B = b0 * (fnp - musp * fp);
  double dB = b0 * (dfnp - musp * dfp) * du;

  // Metastable and bound pairs.
  const double A = -0.3 - 0.05 * mus;
  const double dH = 1.99 + 0.2 * mus * mus;
  const double emb = capped_exp(dH * epsk / T);
  const double bmb = b0 * A * emb;
  B += bmb;
  dB += bmb * (-dH * epsk / (T * T));

  // Chemical (association or solvation) term.
  if (eta != 0.0) {
    const double E = eta >= 4.5 ? std::exp(eta * (42800.0 / (epsk + 22400.0) - 4.27))
                                : std::exp(eta * (650.0 / (epsk + 300.0) - 4.27));
    const double ec = capped_exp(1500.0 * eta / T);
    B += b0 * E * (1.0 - ec);
    dB += b0 * E * ec * 1500.0 * eta / (T * T);
  }
  if (dB_dT) *dB_dT = dB;
  return B;
}

void hoc_B(int n, const double *hoc, double T, double *B, double *dB_dT) {
  const int nn = n * n;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const int ij = i * n + j;
      double d;
      B[ij] = hoc_pair_B(T, hoc[ij], hoc[nn + ij], hoc[2 * nn + ij], hoc[3 * nn + ij],
                         hoc[4 * nn + ij], &d);
      if (dB_dT) dB_dT[ij] = d;
    }
}

void virial_lnphi(int n, const double *B, const double *dB_dT, const double *y, double T,
                  double P, double *lnphi, double *dlnphi_dT) {
  double sy = 0.0;
  for (int i = 0; i < n; ++i) sy += y[i];
  const double inv = sy > 0.0 ? 1.0 / sy : 0.0;
  double Bm = 0.0, dBm = 0.0;
  // First pass: 2 sum_j y_j B_ij into lnphi (and its T derivative), B_mix.
  for (int i = 0; i < n; ++i) {
    double s = 0.0, ds = 0.0;
    for (int j = 0; j < n; ++j) {
      s += y[j] * B[i * n + j];
      if (dlnphi_dT) ds += y[j] * dB_dT[i * n + j];
    }
    s *= inv;
    ds *= inv;
    Bm += y[i] * inv * s;
    dBm += y[i] * inv * ds;
    lnphi[i] = 2.0 * s;
    if (dlnphi_dT) dlnphi_dT[i] = 2.0 * ds;
  }
  const double c = P / (R * T);
  for (int i = 0; i < n; ++i) {
    const double g = lnphi[i] - Bm;
    lnphi[i] = g * c;
    if (dlnphi_dT) dlnphi_dT[i] = (dlnphi_dT[i] - dBm) * c - g * c / T;
  }
}

}  // namespace brenvik
