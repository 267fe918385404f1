#include "core/eos_flash_dhdt.hpp"

#include <cmath>

#include "core/common.hpp"
#include "core/correlations.hpp"
#include "core/cubic.hpp"
#include "core/linalg.hpp"

namespace brenvik {

namespace {

// d h/dT of one phase (root 1 vapor, 0 liquid) at fixed composition: the ideal-gas heat
// capacity of the correlation plus a central difference of the departure enthalpy over
// +-1e-4 T, which leaves a relative error near 1e-10 for a smooth phase. c is left at T - d.
double phase_cp(const PhaseModel &m, Cubic &c, double T, double P, const double *comp, int root,
                double *lnphi) {
  double cp = 0.0;
  for (int i = 0; i < m.n; ++i)
    if (comp[i] != 0.0) cp += comp[i] * cpig(T, (int)m.ig.kind[i], m.ig.c + 11 * i).cp;
  const double d = 1e-4 * T;
  double hp = 0.0, hm = 0.0;
  c.set_T(T + d);
  c.eval(comp, P, root, lnphi, &hp);
  c.set_T(T - d);
  c.eval(comp, P, root, lnphi, &hm);
  return cp + (hp - hm) / (2.0 * d);
}

}  // namespace

double eos_flash_dhdt(const PhaseModel &m, double T, double P, double beta, const double *x,
                      const double *y) {
  const int n = m.n;
  Cubic c(m.cubic);
  Scratch w(4 * n + 3 * n * n);
  double *lnphi = w.data(), *gv = lnphi + n, *gl = gv + n, *rhs = gl + n;
  double cp = 0.0;
  if (beta > 0.0) cp += beta * phase_cp(m, c, T, P, y, 1, lnphi);
  if (beta < 1.0) cp += (1.0 - beta) * phase_cp(m, c, T, P, x, 0, lnphi);
  if (!(beta > 0.0 && beta < 1.0)) return cp;
  // Two phases: v_i = beta y_i moles of vapor per mole of feed, l_i = z_i - v_i. At fixed P
  // the conditions ln(y_i phi_i^V) = ln(x_i phi_i^L) give
  //   sum_j [ (delta_ij / y_i - 1 + Jv_ij) / beta + (delta_ij / x_i - 1 + Jl_ij) / (1 - beta) ]
  //     dv_j/dT = -(d ln phi_i^V/dT - d ln phi_i^L/dT)
  // with J_ij = n d ln phi_i / d n_j of each phase; a component absent from either phase
  // keeps dv_i/dT = 0 (its row is the identity).
  double *Jv = rhs + n, *Jl = Jv + n * n, *A = Jl + n * n;
  c.set_T(T);
  c.eval(y, P, 1, lnphi, nullptr, nullptr, gv);
  c.eval_dn(y, P, 1, lnphi, Jv);
  c.eval(x, P, 0, lnphi, nullptr, nullptr, gl);
  c.eval_dn(x, P, 0, lnphi, Jl);
  auto present = [&](int i) { return x[i] > 0.0 && y[i] > 0.0; };
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      double v = 0.0;
      if (present(i) && present(j))
        v = (Jv[i * n + j] - 1.0) / beta + (Jl[i * n + j] - 1.0) / (1.0 - beta);
      if (i == j) v += present(i) ? 1.0 / (beta * y[i]) + 1.0 / ((1.0 - beta) * x[i]) : 1.0;
      A[i * n + j] = v;
    }
    rhs[i] = present(i) ? -(gv[i] - gl[i]) : 0.0;
  }
  if (!solve_dense(n, A, rhs)) return std::nan("");
  double lat = 0.0;
  for (int i = 0; i < n; ++i)
    if (present(i)) lat += -R * T * T * (gv[i] - gl[i]) * rhs[i];
  return cp + lat;
}

}  // namespace brenvik
