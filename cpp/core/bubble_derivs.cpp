// Bubble points with their parameter, composition and T or P derivatives (ideal vapor).
#include "core/bubble_derivs.hpp"

#include <algorithm>
#include <cmath>

#include "core/activity.hpp"
#include "core/correlations.hpp"
#include "core/linalg.hpp"

namespace brenvik {

bool bubble_newton_step(int n, const double *x, const double *K, const double *M, double *Mc,
                        double *rhs, double *y, double &q, bool &converged) {
  const int m = n + 1;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    rhs[i] = -(y[i] - x[i] * K[i]);
    sum += y[i];
  }
  rhs[n] = -(sum - 1.0);
  std::copy(M, M + (std::size_t)m * m, Mc);
  if (!solve_dense(m, Mc, rhs)) return false;
  double t = 1.0;
  if (q + rhs[n] <= 0.5 * q) t = std::min(t, -0.5 * q / rhs[n]);
  for (int i = 0; i < n; ++i)
    if (y[i] + t * rhs[i] < 0.0) t = std::min(t, -0.9 * y[i] / rhs[i]);
  if (!std::isfinite(t)) return false;
  double step = std::fabs(rhs[n]) / q;
  for (int i = 0; i < n; ++i) {
    y[i] += t * rhs[i];
    step = std::max(step, std::fabs(rhs[i]));
  }
  q += t * rhs[n];
  converged = t == 1.0 && step < 1e-12;
  return true;
}

BubbleDerivs::BubbleDerivs(int method, int n, const double *p6, const double *plxant,
                           const ParamRef *par, int k)
    : act_(method, n, p6),
      n_(n),
      k_(k),
      plxant_(plxant),
      par_(par),
      w_(6 * (std::size_t)n * n * n + (std::size_t)n * n + 4 * (std::size_t)n +
         3 * (std::size_t)(k + n)) {}

bool BubbleDerivs::eval(bool isobaric, const double *x, double T, double P, double *q, double *y,
                        double *dq, double *dy) {
  const int n = n_, k = k_, nv = k + n;  // parameters, n - 1 mole fractions, the fixed variable
  const std::size_t nn = (std::size_t)n * n;
  const double *plxant = plxant_;
  const ParamRef *par = par_;
  double *dp = w_.data(), *dx = dp + 6 * nn * n, *lng = dx + nn, *lt = lng + n, *gf = lt + n,
         *dlnps = gf + n;
  double *g = dlnps + n, *dT = g + nv, *dls = dT + nv;  // d ln s/dv at constant T, dT/dv, d ln s/dv
  act_.eval(T, x, lng, lt, dp, dx);
  double s = 0.0;
  for (int i = 0; i < n; ++i) {
    const double ps = psat(T, plxant + 9 * (std::size_t)i, dlnps + i);
    gf[i] = std::exp(lng[i]) * ps;
    lt[i] += dlnps[i];  // d ln(gamma_i Psat_i)/dT
    s += x[i] * gf[i];
  }
  if (!(std::isfinite(s) && s > 0.0)) return false;
  double gT = 0.0;
  for (int i = 0; i < n; ++i) {
    y[i] = x[i] * gf[i] / s;
    gT += y[i] * lt[i];
  }
  if (!std::isfinite(gT) || (isobaric && gT == 0.0)) return false;
  // d ln gamma_i / dv at constant T; g = sum_i y_i (d ln gamma_i/dv) plus the direct x-terms of ln s
  auto dlng = [&](int i, int v) {
    if (v < k) {
      const ParamRef &r = par[v];
      double d = dp[(((std::size_t)i * 6 + r.plane) * n + r.i) * n + r.j];
      if (r.sym) d += dp[(((std::size_t)i * 6 + r.plane) * n + r.j) * n + r.i];
      return d;
    }
    if (v < k + n - 1) return dx[(std::size_t)i * n + (v - k)] - dx[(std::size_t)i * n + n - 1];
    return 0.0;
  };
  for (int v = 0; v < nv; ++v) {
    double a = 0.0;
    for (int i = 0; i < n; ++i) a += y[i] * dlng(i, v);
    if (v >= k && v < k + n - 1) a += (gf[v - k] - gf[n - 1]) / s;
    g[v] = a;
  }
  if (isobaric) {
    // ln s(T, x, theta) = ln P
    for (int v = 0; v < nv; ++v) {
      dT[v] = v < nv - 1 ? -g[v] / gT : 1.0 / (P * gT);
      dls[v] = v < nv - 1 ? 0.0 : 1.0 / P;
      dq[v] = dT[v];
    }
    *q = T;
  } else {
    for (int v = 0; v < nv; ++v) {
      dT[v] = v < nv - 1 ? 0.0 : 1.0;
      dls[v] = v < nv - 1 ? g[v] : gT;
      dq[v] = s * dls[v];
    }
    *q = s;
  }
  // y_i = x_i gamma_i Psat_i / s
  for (int i = 0; i < n; ++i)
    for (int v = 0; v < nv; ++v) {
      double d = y[i] * (dlng(i, v) + lt[i] * dT[v] - dls[v]);
      if (v >= k && v < k + n - 1) {
        const int m = v - k;
        if (i == m) d += gf[i] / s;
        if (i == n - 1) d -= gf[i] / s;
      }
      dy[(std::size_t)i * nv + v] = d;
    }
  return true;
}

}  // namespace brenvik
