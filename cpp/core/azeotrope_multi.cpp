// Fixed points of the residue-curve equation by Newton's method (see the header).
#include "core/azeotrope_multi.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/linalg.hpp"

namespace brenvik {

namespace {

// max |F_i| over the n - 1 first residuals; F has n - 1 entries
double residual_norm(int m, const double *F) {
  double r = 0.0;
  for (int i = 0; i < m; ++i) r = std::max(r, std::fabs(F[i]));
  return r;
}

// F = y(x) - x (first n - 1 entries) at x, T updated; false when the bubble point fails
bool residual(int n, BubblePoint &bubble, const double *x, double *y, double &T, double *F) {
  if (!bubble(x, y, T) || !std::isfinite(T)) return false;
  for (int i = 0; i + 1 < n; ++i) {
    F[i] = y[i] - x[i];
    if (!std::isfinite(F[i])) return false;
  }
  return true;
}

// -1, +1 or 0 from the eigenvalues of the (m x m) Jacobian J of F = y - x: the residue
// curves follow dx/dxi = -F, so eigenvalues of J all positive make the point attract them
// (a stable node), all negative repel them (an unstable node)
int classify(int m, const double *J) {
  if (m == 1) return J[0] > 0.0 ? 1 : (J[0] < 0.0 ? -1 : 2);
  if (m == 2) {
    double tr = J[0] + J[3], det = J[0] * J[3] - J[1] * J[2];
    if (det < 0.0) return 0;
    if (tr * tr < 4.0 * det || det == 0.0) return 2;  // complex or a zero eigenvalue
    return tr > 0.0 ? 1 : -1;
  }
  return 2;
}

// J (m x m, row-major) = dF/du at x by forward differences: column k moves x_k by h and x_n
// by -h (the sum stays 1), h turned away from the bound of x_n
bool jacobian(int n, BubblePoint &bubble, const double *x, double T, const double *F, double *J,
              double *xt, double *yt, double *Ft) {
  const int m = n - 1;
  for (int k = 0; k < m; ++k) {
    double h = 1e-6;
    if (x[n - 1] < 2.0 * h) h = -h;
    std::memcpy(xt, x, sizeof(double) * n);
    xt[k] += h;
    xt[n - 1] -= h;
    double Tk = T;
    if (!residual(n, bubble, xt, yt, Tk, Ft)) return false;
    for (int i = 0; i < m; ++i) J[i * m + k] = (Ft[i] - F[i]) / h;
  }
  return true;
}

}  // namespace

FixedPoint residue_fixed_point(int n, BubblePoint &bubble, double *x, double T0, double tol,
                               int maxit, double x_min, double *work) {
  const int m = n - 1;
  double *J = work;          // m x m
  double *F = J + m * m;     // m
  double *y = F + n;         // n
  double *xt = y + n;        // n: trial and perturbed compositions
  double *Ft = xt + n;       // n
  double *dx = Ft + n;       // n
  double *yt = dx + n;       // n
  FixedPoint out{false, T0, 0, 2};
  double T = T0;
  if (!residual(n, bubble, x, y, T, F)) return out;
  double r = residual_norm(m, F);
  for (int it = 0; it < maxit; ++it) {
    out.T = T;
    out.iterations = it;
    if (r < tol) break;
    if (!jacobian(n, bubble, x, T, F, J, xt, yt, Ft)) return out;
    for (int i = 0; i < m; ++i) dx[i] = -F[i];
    if (!solve_dense(m, J, dx)) return out;  // J is overwritten
    double last = 0.0;
    for (int i = 0; i < m; ++i) last -= dx[i];
    dx[m] = last;
    // the largest fraction of the step that keeps every x_i above half its value, at most a
    // move of 0.2 in any mole fraction
    double lam = 1.0;
    for (int i = 0; i < n; ++i) {
      if (dx[i] < 0.0) lam = std::min(lam, 0.5 * x[i] / -dx[i]);
      if (std::fabs(dx[i]) > 0.2) lam = std::min(lam, 0.2 / std::fabs(dx[i]));
    }
    bool moved = false;
    for (int half = 0; half < 20; ++half, lam *= 0.5) {
      double s = 0.0;
      for (int i = 0; i < n; ++i) {
        xt[i] = x[i] + lam * dx[i];
        s += xt[i];
      }
      for (int i = 0; i < n; ++i) xt[i] /= s;
      double Tt = T;
      if (!residual(n, bubble, xt, yt, Tt, Ft)) continue;
      double rt = residual_norm(m, Ft);
      if (rt < r || half == 19) {
        std::memcpy(x, xt, sizeof(double) * n);
        std::memcpy(F, Ft, sizeof(double) * m);
        std::memcpy(y, yt, sizeof(double) * n);
        T = Tt;
        r = rt;
        moved = true;
        break;
      }
    }
    out.T = T;
    out.iterations = it + 1;
    if (!moved) return out;
    for (int i = 0; i < n; ++i)
      if (x[i] < x_min) return out;  // drifting to an edge: an azeotrope of fewer components
  }
  if (!(r < tol)) return out;
  for (int i = 0; i < n; ++i)
    if (x[i] < x_min) return out;
  out.converged = true;
  out.T = T;
  out.kind = jacobian(n, bubble, x, T, F, J, xt, yt, Ft) ? classify(m, J) : 2;
  return out;
}

}  // namespace brenvik
