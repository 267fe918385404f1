// Derivatives of ln gamma with respect to the binary parameters and to composition (NRTL,
// Wilson, UNIQUAC), the Jacobian rows of a parameter fit. Each is the chain rule through the
// pair matrices of the model: d ln gamma_i / d(tau_ab, G_ab) for NRTL (Renon and Prausnitz 1968),
// d ln gamma_i / d Lambda_ab for Wilson (1964), d ln gamma_i / d tau_ab of the residual part for
// UNIQUAC (Abrams and Prausnitz 1975), then d(tau, G, Lambda)/d coefficient of the Aspen Plus
// temperature forms.
#include <cmath>
#include <cstring>
#include <string>

#include "core/activity.hpp"
#include "core/common.hpp"
#include "core/cubic_models.hpp"

namespace brenvik {

namespace {

inline std::size_t at4(int n, int i, int k, int a, int b) {
  return (((std::size_t)i * 6 + k) * n + a) * n + b;
}

// NRTL: S_j = sum_k x_k G_kj, eps_j = sum_k x_k G_kj tau_kj / S_j, y_j = x_j / S_j,
// ln gamma_i = eps_i + sum_j y_j G_ij (tau_ij - eps_j).
void nrtl_derivs(int n, const double *p6, double T, const double *x, double *dp, double *dx,
                 double *w) {
  const std::size_t nn = (std::size_t)n * n;
  double *tau = w, *G = tau + nn, *alpha = G + nn, *S = alpha + nn, *eps = S + n,
         *y = eps + n;
  const double iT = 1.0 / T, lnT = std::log(T);
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      const std::size_t ab = (std::size_t)a * n + b;
      if (a == b) {
        tau[ab] = alpha[ab] = 0.0;
        G[ab] = 1.0;
        continue;
      }
      tau[ab] = p6[ab] + p6[nn + ab] * iT + p6[4 * nn + ab] * lnT + p6[5 * nn + ab] * T;
      alpha[ab] = p6[2 * nn + ab] + p6[3 * nn + ab] * (T - 273.15);
      G[ab] = std::exp(-alpha[ab] * tau[ab]);
    }
  for (int j = 0; j < n; ++j) {
    double s = 0.0, c = 0.0;
    for (int k = 0; k < n; ++k) {
      s += x[k] * G[(std::size_t)k * n + j];
      c += x[k] * G[(std::size_t)k * n + j] * tau[(std::size_t)k * n + j];
    }
    S[j] = s;
    eps[j] = c / s;
    y[j] = x[j] / s;
  }
  // d ln gamma_i / d tau_ab at fixed G (dt) and d / d G_ab at fixed tau (dg), then through
  // G_ab = exp(-alpha_ab tau_ab) onto the coefficients.
  const double ftau[6] = {1.0, iT, 0.0, 0.0, lnT, T};
  const double falpha[6] = {0.0, 0.0, 1.0, T - 273.15, 0.0, 0.0};
  for (int i = 0; i < n; ++i)
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b) {
        if (a == b) continue;
        const std::size_t ab = (std::size_t)a * n + b, ib = (std::size_t)i * n + b;
        const double h = tau[ab] - eps[b], xa_S = x[a] / S[b];
        double dg = -y[b] * xa_S * G[ib] * (tau[ib] - eps[b]) - y[b] * G[ib] * xa_S * h;
        double dt = -y[b] * G[ib] * xa_S * G[ab];
        if (i == b) {
          dg += xa_S * h;
          dt += xa_S * G[ab];
        }
        if (i == a) {
          dg += y[b] * h;
          dt += y[b] * G[ab];
        }
        const double d_tau = dt - alpha[ab] * G[ab] * dg;  // total, through G
        const double d_alpha = -tau[ab] * G[ab] * dg;
        for (int k = 0; k < 6; ++k) dp[at4(n, i, k, a, b)] = d_tau * ftau[k] + d_alpha * falpha[k];
      }
  if (!dx) return;
  for (int i = 0; i < n; ++i)
    for (int m = 0; m < n; ++m) {
      const std::size_t mi = (std::size_t)m * n + i, im = (std::size_t)i * n + m;
      double s = G[mi] * (tau[mi] - eps[i]) / S[i] + G[im] * (tau[im] - eps[m]) / S[m];
      for (int j = 0; j < n; ++j) {
        const std::size_t ij = (std::size_t)i * n + j, mj = (std::size_t)m * n + j;
        s -= y[j] * G[ij] * G[mj] / S[j] * ((tau[ij] - eps[j]) + (tau[mj] - eps[j]));
      }
      dx[im] = s;
    }
}

// Lambda_ab (Wilson) or tau_ab (UNIQUAC) = exp(A + B/T + C ln T + D T + G/T^2), 1 on the diagonal.
void exp_pairs(const double *p6, int n, double T, double *M) {
  const std::size_t nn = (std::size_t)n * n;
  const double iT = 1.0 / T, lnT = std::log(T);
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      const std::size_t ab = (std::size_t)a * n + b;
      M[ab] = a == b ? 1.0
                     : std::exp(p6[ab] + p6[nn + ab] * iT + p6[2 * nn + ab] * lnT +
                                p6[3 * nn + ab] * T + p6[4 * nn + ab] * iT * iT);
    }
}

// d M_ab / d coefficient k, divided by M_ab.
void exp_factors(double T, double f[6]) {
  const double iT = 1.0 / T;
  f[0] = 1.0;
  f[1] = iT;
  f[2] = std::log(T);
  f[3] = T;
  f[4] = iT * iT;
  f[5] = 0.0;
}

// Wilson: S_i = sum_j x_j L_ij, ln gamma_i = 1 - ln(S_i / sum x) - sum_k x_k L_ki / S_k.
void wilson_derivs(int n, const double *p6, double T, const double *x, double *dp, double *dx,
                   double *w) {
  const std::size_t nn = (std::size_t)n * n;
  double *L = w, *S = L + nn;
  exp_pairs(p6, n, T, L);
  double sx = 0.0;
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int j = 0; j < n; ++j) s += x[j] * L[(std::size_t)i * n + j];
    S[i] = s;
    sx += x[i];
  }
  double f[6];
  exp_factors(T, f);
  for (int i = 0; i < n; ++i)
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b) {
        if (a == b) continue;
        const std::size_t ab = (std::size_t)a * n + b;
        double d = x[a] * x[b] * L[(std::size_t)a * n + i] / (S[a] * S[a]);
        if (i == a) d -= x[b] / S[a];
        if (i == b) d -= x[a] / S[a];
        d *= L[ab];  // d / d ln Lambda_ab
        for (int k = 0; k < 6; ++k) dp[at4(n, i, k, a, b)] = d * f[k];
      }
  if (!dx) return;
  for (int i = 0; i < n; ++i)
    for (int m = 0; m < n; ++m) {
      double s = 1.0 / sx - L[(std::size_t)i * n + m] / S[i] - L[(std::size_t)m * n + i] / S[m];
      for (int k = 0; k < n; ++k)
        s += x[k] * L[(std::size_t)k * n + i] * L[(std::size_t)k * n + m] / (S[k] * S[k]);
      dx[(std::size_t)i * n + m] = s;
    }
}

// UNIQUAC (z = 10): combinatorial ln r_i - ln(sr/sx) + 5 q_i ln(q_i sr/(r_i sq)) + l_i - r_i sl/sr;
// residual q'_i (1 - ln(S_i/sq') - sum_k y_k tau_ik), t_k = x_k q'_k, S_i = sum_k t_k tau_ki,
// y_k = t_k / S_k. r, q, q' as the model reads them from the diagonals.
void uniquac_derivs(int n, const double *p6, double T, const double *x, double *dp, double *dx,
                    double *w) {
  const std::size_t nn = (std::size_t)n * n;
  double *M = w, *r = M + nn, *q = r + n, *qp = q + n, *l = qp + n, *t = l + n, *S = t + n,
         *y = S + n;
  exp_pairs(p6, n, T, M);
  double sx = 0.0, sr = 0.0, sq = 0.0, sqp = 0.0, sl = 0.0;
  for (int i = 0; i < n; ++i) {
    const double ri = p6[(std::size_t)i * n + i], qi = p6[nn + (std::size_t)i * n + i],
                 qpi = p6[2 * nn + (std::size_t)i * n + i];
    r[i] = ri > 0.0 ? ri : 1.0;
    q[i] = qi > 0.0 ? qi : 1.0;
    qp[i] = qpi > 0.0 ? qpi : q[i];
    l[i] = 5.0 * (r[i] - q[i]) - (r[i] - 1.0);
    t[i] = x[i] * qp[i];
    sx += x[i];
    sr += x[i] * r[i];
    sq += x[i] * q[i];
    sqp += x[i] * qp[i];
    sl += x[i] * l[i];
  }
  for (int i = 0; i < n; ++i) {
    double s = 0.0;
    for (int k = 0; k < n; ++k) s += t[k] * M[(std::size_t)k * n + i];
    S[i] = s;
  }
  for (int k = 0; k < n; ++k) y[k] = t[k] / S[k];
  double f[6];
  exp_factors(T, f);
  for (int i = 0; i < n; ++i)
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b) {
        if (a == b) continue;
        const std::size_t ab = (std::size_t)a * n + b;
        double d = -y[b] * t[a] * M[(std::size_t)i * n + b] / S[b];
        if (i == b) d += t[a] / S[b];
        if (i == a) d += y[b];
        d *= -qp[i] * M[ab];  // d / d ln tau_ab
        for (int k = 0; k < 6; ++k) dp[at4(n, i, k, a, b)] = d * f[k];
      }
  if (!dx) return;
  for (int i = 0; i < n; ++i)
    for (int m = 0; m < n; ++m) {
      const double comb = -r[m] / sr + 1.0 / sx + 5.0 * q[i] * (r[m] / sr - q[m] / sq) -
                          r[i] * (l[m] / sr - sl * r[m] / (sr * sr));
      double da = M[(std::size_t)i * n + m] / S[m];
      for (int k = 0; k < n; ++k)
        da -= y[k] * M[(std::size_t)m * n + k] * M[(std::size_t)i * n + k] / S[k];
      const double res = qp[i] * qp[m] * (-M[(std::size_t)m * n + i] / S[i] + 1.0 / sqp - da);
      dx[(std::size_t)i * n + m] = comb + res;
    }
}

}  // namespace

ActivityDerivs::ActivityDerivs(int method, int n, const double *p6)
    : act_(method, n, p6), n_(n), p6_(p6), w_(3 * (std::size_t)n * n + 7 * (std::size_t)n) {
  const int m = act_.method();
  if (m != IdealLiquid::info.code && m != Nrtl::info.code && m != Wilson::info.code &&
      m != Uniquac::info.code)
    throw InvalidInput(std::string("no parameter derivatives of the ") + activity_model(m)->label +
                       " model");
}

void ActivityDerivs::eval(double T, const double *x, double *lng, double *dlng_dT,
                          double *dlng_dp, double *dlng_dx) {
  act_.set_T(T);  // checks T
  act_.eval(x, lng, dlng_dT);
  const int n = n_;
  const std::size_t nn = (std::size_t)n * n;
  std::memset(dlng_dp, 0, sizeof(double) * 6 * nn * (std::size_t)n);
  if (dlng_dx) std::memset(dlng_dx, 0, sizeof(double) * nn);
  const int m = act_.method();
  if (m == Nrtl::info.code)
    nrtl_derivs(n, p6_, T, x, dlng_dp, dlng_dx, w_.data());
  else if (m == Wilson::info.code)
    wilson_derivs(n, p6_, T, x, dlng_dp, dlng_dx, w_.data());
  else if (m == Uniquac::info.code)
    uniquac_derivs(n, p6_, T, x, dlng_dp, dlng_dx, w_.data());
}

void lngamma_derivs(int method, int n, const double *p6, double T, const double *x, double *lng,
                    double *dlng_dT, double *dlng_dp, double *dlng_dx) {
  ActivityDerivs d(method, n, p6);
  d.eval(T, x, lng, dlng_dT, dlng_dp, dlng_dx);
}

}  // namespace brenvik
