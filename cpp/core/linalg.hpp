// Small dense linear algebra of the numerical core.
#pragma once

namespace brenvik {

// Solves A x = b in place by Gaussian elimination with partial pivoting: A (n x n, row-major)
// is overwritten by its elimination, b by x. A pivot that is zero (or not a number) leaves its
// column out and gives 0 for that unknown; the return value is then false (singular).
bool solve_dense(int n, double *A, double *b);

// Dominant-eigenvalue extrapolation of a linearly converging fixed-point iteration (Crowe and
// Nishio 1975): from the last two steps d1 (older) and d2 (newer), v += d2 lambda/(1 - lambda)
// with lambda = d2.d2 / d1.d2; false (v unchanged) when lambda is not a contraction ratio.
bool dem_step(int n, const double *d1, const double *d2, double *v);

// Cholesky solution of H x = r in place (H symmetric positive definite, row-major, n x n,
// overwritten); false when H is not positive definite.
bool cholesky_solve(int n, double *H, double *r);

}  // namespace brenvik
