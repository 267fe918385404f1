// Bubble-point derivatives of a cubic equation of state by the implicit function theorem.
#include "core/eos_bubble_derivs.hpp"

#include <algorithm>
#include <cmath>

#include "core/linalg.hpp"

namespace brenvik {

EosBubbleDerivs::EosBubbleDerivs(const CubicParams &p, const ParamRef *par, int k)
    : c_(p), n_(p.n), k_(k), par_(par) {
  const std::size_t n = (std::size_t)p.n, m = n + 1;
  // ln phi, d/dT, d/dP of both phases (6n), J of both (2 n^2), K (n), dk (n),
  // d(ln phi^L - ln phi^V)/d theta (n k), the matrix, its copy and the right-hand side
  w_.assign(8 * n + 2 * n * n + n * (std::size_t)k + 2 * m * m + m, 0.0);
}

void EosBubbleDerivs::system(bool isobaric, const double *x, const double *y, double T,
                             double P) {
  const int n = n_, m = n + 1;
  const std::size_t nn = (std::size_t)n * n;
  double *lL = w_.data(), *lV = lL + n, *tL = lV + n, *tV = tL + n, *pL = tV + n, *pV = pL + n;
  double *JL = pV + n, *JV = JL + nn, *K = JV + nn, *dk = K + n, *dth = dk + n;
  double *M = dth + (std::size_t)n * k_;
  // ln phi^V of the amounts y: of y/S, with d/dy_j = J_ij/S (homogeneous of degree 0)
  double S = 0.0;
  for (int i = 0; i < n; ++i) S += y[i];
  for (int i = 0; i < n; ++i) dk[i] = y[i] / S;
  c_.set_T(T);
  c_.eval(x, P, 0, lL, nullptr, nullptr, tL, pL);
  c_.eval(dk, P, 1, lV, nullptr, nullptr, tV, pV);
  c_.eval_dn(x, P, 0, lL, JL);
  c_.eval_dn(dk, P, 1, lV, JV);
  for (int i = 0; i < n; ++i) K[i] = std::exp(lL[i] - lV[i]);
  // the unknowns (y_1..y_n, q); the last row is sum y = 1
  std::fill(M, M + (std::size_t)m * m, 0.0);
  for (int i = 0; i < n; ++i) {
    double *row = M + (std::size_t)i * m;
    const double z = x[i] * K[i];
    for (int j = 0; j < n; ++j) row[j] = (i == j ? 1.0 : 0.0) + z * JV[(std::size_t)i * n + j] / S;
    row[n] = isobaric ? -z * (tL[i] - tV[i]) : -z * (pL[i] - pV[i]);
    M[(std::size_t)n * m + i] = 1.0;
  }
}

bool EosBubbleDerivs::eval(bool isobaric, const double *x, double *y, double &T, double &P,
                           double *dq, double *dy) {
  const int n = n_, k = k_, nv = k + n, m = n + 1;
  const std::size_t nn = (std::size_t)n * n;
  double *lL = w_.data(), *lV = lL + n, *tL = lV + n, *tV = tL + n, *pL = tV + n, *pV = pL + n;
  double *JL = pV + n, *JV = JL + nn, *K = JV + nn, *dk = K + n, *dth = dk + n;
  double *M = dth + (std::size_t)n * k, *Mc = M + (std::size_t)m * m, *rhs = Mc + (std::size_t)m * m;
  (void)JV;
  bool done = false;
  for (int it = 0; it < 50 && !done; ++it) {
    system(isobaric, x, y, T, P);
    if (!bubble_newton_step(n, x, K, M, Mc, rhs, y, isobaric ? T : P, done)) return false;
  }
  if (!done) return false;
  system(isobaric, x, y, T, P);
  for (int v = 0; v < k; ++v) {
    const ParamRef &r = par_[v];
    const double f = r.plane == 0 ? 1.0 : r.plane == 1 ? T : 1.0 / T;
    c_.eval_dkij(x, P, 0, r.i, r.j, r.sym, lL, dk);
    for (int i = 0; i < n; ++i) dth[(std::size_t)i * k + v] = f * dk[i];
    c_.eval_dkij(y, P, 1, r.i, r.j, r.sym, lV, dk);
    for (int i = 0; i < n; ++i) dth[(std::size_t)i * k + v] -= f * dk[i];
  }
  // z_i = x_i K_i (= y_i at the solution) scales the derivatives of ln K
  auto z = [&](int i) { return x[i] * K[i]; };
  for (int v = 0; v < nv; ++v) {
    // rhs = -dF/dv
    for (int i = 0; i < n; ++i) {
      double d;
      if (v < k) {
        d = -z(i) * dth[(std::size_t)i * k + v];
      } else if (v < k + n - 1) {
        const int a = v - k;
        d = -((i == a ? 1.0 : 0.0) - (i == n - 1 ? 1.0 : 0.0)) * K[i] -
            z(i) * (JL[(std::size_t)i * n + a] - JL[(std::size_t)i * n + n - 1]);
      } else {
        d = isobaric ? -z(i) * (pL[i] - pV[i]) : -z(i) * (tL[i] - tV[i]);
      }
      rhs[i] = -d;
    }
    rhs[n] = 0.0;
    std::copy(M, M + (std::size_t)m * m, Mc);
    if (!solve_dense(m, Mc, rhs)) return false;
    for (int i = 0; i < n; ++i) {
      if (!std::isfinite(rhs[i])) return false;
      dy[(std::size_t)i * nv + v] = rhs[i];
    }
    if (!std::isfinite(rhs[n])) return false;
    dq[v] = rhs[n];
  }
  return true;
}

}  // namespace brenvik
