// UNIFAC activity coefficients, original and modified (Dortmund), with the exact temperature
// derivative at constant composition. set_T evaluates the G^2 group interactions Psi and the
// pure-component group terms ln Gamma_k^(i) once per temperature; eval is then O(G^2 + n G)
// multiply-adds and G + n logarithms, and allocates nothing.
//
// Formulas: Fredenslund, Jones and Prausnitz, AIChE J. 21 (1975) 1086 (original UNIFAC);
// Weidlich and Gmehling, Ind. Eng. Chem. Res. 26 (1987) 1372 and Gmehling, Li and Schiller,
// Ind. Eng. Chem. Res. 32 (1993) 178 (modified UNIFAC (Dortmund): r^(3/4) in the first
// combinatorial term, Psi = exp(-(a + b T + c T^2)/T)).
#include <cmath>
#include <string>

#include "core/activity.hpp"
#include "core/common.hpp"
#include "core/errors.hpp"

namespace brenvik {

namespace {

// Residual group terms at surface fractions theta (G): ln Gamma_k and, where dlnG is not
// null, d ln Gamma_k / dT. S, y, dS: scratch (G each).
void group_terms(int G, const double *__restrict Q, const double *__restrict Psi,
                 const double *__restrict dPsi, const double *__restrict theta,
                 double *__restrict S, double *__restrict y, double *__restrict dS,
                 double *__restrict lnG, double *__restrict dlnG) {
  for (int k = 0; k < G; ++k) S[k] = dS[k] = 0.0;
  for (int m = 0; m < G; ++m) {
    const double tm = theta[m];
    if (tm == 0.0) continue;
    const double *Pm = Psi + (size_t)m * G, *dPm = dPsi + (size_t)m * G;
    for (int k = 0; k < G; ++k) S[k] += tm * Pm[k];
    if (dlnG)
      for (int k = 0; k < G; ++k) dS[k] += tm * dPm[k];
  }
  for (int m = 0; m < G; ++m) {
    y[m] = theta[m] / S[m];
    dS[m] /= S[m];  // now dS_m / S_m
  }
  for (int k = 0; k < G; ++k) {
    const double *Pk = Psi + (size_t)k * G, *dPk = dPsi + (size_t)k * G;
    double a = 0.0, da = 0.0;
    for (int m = 0; m < G; ++m) a += Pk[m] * y[m];
    lnG[k] = Q[k] * (1.0 - std::log(S[k]) - a);
    if (dlnG) {
      for (int m = 0; m < G; ++m) da += (dPk[m] - Pk[m] * dS[m]) * y[m];
      dlnG[k] = Q[k] * (-dS[k] - da);
    }
  }
}

}  // namespace

Unifac::Unifac(const ActivityData &d) : n_(d.n), g_(d.cols), dortmund_(false), abc_(nullptr) {
  const int n = n_, G = g_;
  if (n == 0) return;
  if (!d.comp || !d.groups || G <= 0)
    throw InvalidInput("UNIFAC needs the subgroup counts and the group tables");
  dortmund_ = d.groups[0] != 0.0;
  const double *R = d.groups + 1, *Q = R + G;
  abc_ = Q + G;
  for (int k = 0; k < G; ++k) {
    if (!finite_positive(R[k]))
      throw InvalidInput("UNIFAC subgroup column " + std::to_string(k) +
                         ": the volume R must be finite and positive");
    if (!std::isfinite(Q[k]) || Q[k] < 0.0)
      throw InvalidInput("UNIFAC subgroup column " + std::to_string(k) +
                         ": the area Q must be finite and non-negative");
  }
  if (!all_finite(3L * G * G, abc_))
    throw InvalidInput("UNIFAC interaction parameters must be finite");
  const size_t nG = (size_t)n * G, GG = (size_t)G * G;
  w_.assign(nG + 2 * (size_t)G + 3 * (size_t)n + 2 * GG + 2 * nG + 6 * (size_t)G, 0.0);
  double *nu = w_.data(), *Rw = nu + nG, *Qw = Rw + G, *r = Qw + G, *q = r + n, *r34 = q + n;
  for (int k = 0; k < G; ++k) {
    Rw[k] = R[k];
    Qw[k] = Q[k];
  }
  for (int i = 0; i < n; ++i) {
    double ri = 0.0, qi = 0.0;
    for (int k = 0; k < G; ++k) {
      const double v = d.comp[(size_t)i * G + k];
      if (!std::isfinite(v) || v < 0.0)
        throw InvalidInput("UNIFAC component " + std::to_string(i) +
                           ": subgroup counts must be finite and non-negative");
      nu[(size_t)i * G + k] = v;
      ri += v * R[k];
      qi += v * Q[k];
    }
    if (!(ri > 0.0) || !(qi > 0.0))
      throw InvalidInput("UNIFAC component " + std::to_string(i) +
                         " has no groups (or only groups of zero area)");
    r[i] = ri;
    q[i] = qi;
    r34[i] = std::pow(ri, 0.75);
  }
}

void Unifac::set_T(double T) {
  const int n = n_, G = g_;
  if (n == 0) return;
  const size_t nG = (size_t)n * G, GG = (size_t)G * G;
  double *nu = w_.data(), *Q = nu + nG + G, *Psi = nu + nG + 2 * (size_t)G + 3 * (size_t)n,
         *dPsi = Psi + GG, *lnGp = dPsi + GG, *dlnGp = lnGp + nG, *sc = dlnGp + nG;
  const double *A = abc_, *B = A + GG, *C = B + GG;
  const double iT = 1.0 / T;
  for (size_t mk = 0; mk < GG; ++mk) {
    // Psi = exp(-(A/T + B + C T)); d ln Psi/dT = A/T^2 - C
    const double p = std::exp(-(A[mk] * iT + B[mk] + C[mk] * T));
    Psi[mk] = p;
    dPsi[mk] = p * (A[mk] * iT * iT - C[mk]);
  }
  // Pure-component terms: theta of the groups in component i alone.
  double *theta = sc, *S = sc + G, *y = sc + 2 * G, *dS = sc + 3 * G;
  for (int i = 0; i < n; ++i) {
    const double *nui = nu + (size_t)i * G;
    double s = 0.0;
    for (int k = 0; k < G; ++k) s += Q[k] * nui[k];
    for (int k = 0; k < G; ++k) theta[k] = Q[k] * nui[k] / s;
    group_terms(G, Q, Psi, dPsi, theta, S, y, dS, lnGp + (size_t)i * G, dlnGp + (size_t)i * G);
  }
}

double Unifac::eval(const double *x, double *lng, double *dlng_dT) const {
  const int n = n_, G = g_;
  if (n == 0) return 0.0;
  const size_t nG = (size_t)n * G, GG = (size_t)G * G;
  const double *nu = w_.data(), *Q = nu + nG + G, *r = Q + G, *q = r + n, *r34 = q + n,
               *Psi = r34 + n, *dPsi = Psi + GG, *lnGp = dPsi + GG, *dlnGp = lnGp + nG;
  double *sc = w_.data() + (nG + 2 * (size_t)G + 3 * (size_t)n + 2 * GG + 2 * nG);
  double *theta = sc, *S = sc + G, *y = sc + 2 * G, *dS = sc + 3 * G, *lnG = sc + 4 * G,
         *dlnG = sc + 5 * G;
  // Combinatorial part.
  double sx = 0.0, sr = 0.0, sq = 0.0, sr34 = 0.0;
  for (int i = 0; i < n; ++i) {
    sx += x[i];
    sr += x[i] * r[i];
    sq += x[i] * q[i];
    sr34 += x[i] * r34[i];
  }
  for (int i = 0; i < n; ++i) {
    const double V = r[i] * sx / sr, F = q[i] * sx / sq;
    const double Vp = dortmund_ ? r34[i] * sx / sr34 : V;
    const double VF = V / F;
    lng[i] = 1.0 - Vp + std::log(Vp) - 5.0 * q[i] * (1.0 - VF + std::log(VF));
  }
  // Residual part: group surface fractions of the mixture.
  double st = 0.0;
  for (int k = 0; k < G; ++k) theta[k] = 0.0;
  for (int i = 0; i < n; ++i) {
    const double xi = x[i];
    if (xi == 0.0) continue;
    const double *nui = nu + (size_t)i * G;
    for (int k = 0; k < G; ++k) theta[k] += xi * nui[k];
  }
  for (int k = 0; k < G; ++k) {
    theta[k] *= Q[k];
    st += theta[k];
  }
  for (int k = 0; k < G; ++k) theta[k] /= st;
  group_terms(G, Q, Psi, dPsi, theta, S, y, dS, lnG, dlng_dT ? dlnG : nullptr);
  double ge = 0.0;
  for (int i = 0; i < n; ++i) {
    const double *nui = nu + (size_t)i * G, *lp = lnGp + (size_t)i * G,
                 *dlp = dlnGp + (size_t)i * G;
    double s = 0.0, ds = 0.0;
    for (int k = 0; k < G; ++k) {
      if (nui[k] == 0.0) continue;
      s += nui[k] * (lnG[k] - lp[k]);
      if (dlng_dT) ds += nui[k] * (dlnG[k] - dlp[k]);
    }
    lng[i] += s;
    if (dlng_dT) dlng_dT[i] = ds;
    ge += x[i] * lng[i];
  }
  return ge / sx;
}

}  // namespace brenvik
