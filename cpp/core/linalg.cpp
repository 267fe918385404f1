// Small dense linear algebra of the numerical core (see linalg.hpp).
#include "core/linalg.hpp"

#include <cmath>
#include <utility>

namespace brenvik {

bool solve_dense(int n, double *A, double *b) {
  bool regular = true;
  for (int c = 0; c < n; ++c) {
    int piv = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(A[r * n + c]) > std::fabs(A[piv * n + c])) piv = r;
    if (piv != c) {
      for (int k = 0; k < n; ++k) std::swap(A[c * n + k], A[piv * n + k]);
      std::swap(b[c], b[piv]);
    }
    const double d = A[c * n + c];
    if (!(std::fabs(d) > 0.0)) {
      regular = false;
      continue;
    }
    for (int r = c + 1; r < n; ++r) {
      const double f = A[r * n + c] / d;
      if (f == 0.0) continue;
      for (int k = c; k < n; ++k) A[r * n + k] -= f * A[c * n + k];
      b[r] -= f * b[c];
    }
  }
  for (int c = n - 1; c >= 0; --c) {
    double v = b[c];
    for (int k = c + 1; k < n; ++k) v -= A[c * n + k] * b[k];
    b[c] = std::fabs(A[c * n + c]) > 0.0 ? v / A[c * n + c] : 0.0;
  }
  return regular;
}

// Dominant-eigenvalue extrapolation of a linearly converging fixed-point iteration: with the
// last two steps d1 (older) and d2 (newer), lambda = d2.d2 / d1.d2 and the limit is
// v + d2 lambda/(1 - lambda). Returns false when lambda is not a contraction ratio.
bool dem_step(int n, const double *d1, const double *d2, double *v) {
  double num = 0.0, den = 0.0;
  for (int i = 0; i < n; ++i) {
    num += d2[i] * d2[i];
    den += d1[i] * d2[i];
  }
  if (!(den > 0.0)) return false;
  const double lam = num / den;
  if (!(lam > 0.0 && lam < 0.999)) return false;
  const double f = lam / (1.0 - lam);
  for (int i = 0; i < n; ++i) v[i] += f * d2[i];
  return true;
}

// Cholesky solution of H x = r in place (H symmetric positive definite, row-major, n x n);
// false when H is not positive definite.
bool cholesky_solve(int n, double *H, double *r) {
  for (int j = 0; j < n; ++j) {
    double *Hj = H + (size_t)j * n;
    double dsum = Hj[j];
    for (int k = 0; k < j; ++k) dsum -= Hj[k] * Hj[k];
    if (!(dsum > 0.0)) return false;
    const double ljj = std::sqrt(dsum);
    Hj[j] = ljj;
    for (int i = j + 1; i < n; ++i) {
      double *Hi = H + (size_t)i * n;
      double v = Hi[j];
      for (int k = 0; k < j; ++k) v -= Hi[k] * Hj[k];
      Hi[j] = v / ljj;
    }
  }
  for (int i = 0; i < n; ++i) {
    const double *Hi = H + (size_t)i * n;
    double v = r[i];
    for (int k = 0; k < i; ++k) v -= Hi[k] * r[k];
    r[i] = v / Hi[i];
  }
  for (int i = n - 1; i >= 0; --i) {
    double v = r[i];
    for (int k = i + 1; k < n; ++k) v -= H[(size_t)k * n + i] * r[k];
    r[i] = v / H[(size_t)i * n + i];
  }
  return true;
}

}  // namespace brenvik
