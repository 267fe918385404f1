#include "core/eos_flash_dhdt.hpp"

#include <cmath>

#include "core/common.hpp"
#include "core/correlations.hpp"
#include "core/cubic.hpp"
#include "core/cubic_models.hpp"
#include "core/linalg.hpp"

namespace brenvik {

namespace {

// The pure-component terms of a_m(T) and b_m of the cubic at T: b_i, sqrt(a_i) and its first
// and second temperature derivatives (Soave's alpha function or Redlich and Kwong's), and
// k_ij(T) = k0 + k1 T + k2 / T with its first and second derivatives. work: 4 n + 3 n^2.
struct MixTerms {
  int n;
  double *b, *sa, *dsa, *d2sa, *k, *dk, *d2k;
  MixTerms(const CubicParams &p, const CubicModel &cm, double T, double *work) : n(p.n) {
    b = work;
    sa = b + n;
    dsa = sa + n;
    d2sa = dsa + n;
    k = d2sa + n;
    dk = k + (size_t)n * n;
    d2k = dk + (size_t)n * n;
    const EosConsts &c = cm.consts;
    double *sac = k, *par = k + n;  // borrowed until k is written below
    for (int i = 0; i < n; ++i) {
      b[i] = c.omega_b * R * p.Tc[i] / p.Pc[i];
      sac[i] = std::sqrt(c.omega_a * (R * p.Tc[i]) * (R * p.Tc[i]) / p.Pc[i]);
      par[i] = cm.alpha.param(p.omega[i]);
    }
    cm.alpha.sqrt_a(n, T, p.Tc, sac, par, sa, dsa);
    cm.alpha.d2sqrt_a(n, T, p.Tc, sac, par, d2sa);
    const size_t nn = (size_t)n * n;
    const double *k0 = p.kij, *k1 = p.kij + nn, *k2 = p.kij + 2 * nn;
    for (size_t ij = 0; ij < nn; ++ij) {
      k[ij] = k0[ij] + k1[ij] * T + k2[ij] / T;
      dk[ij] = k1[ij] - k2[ij] / (T * T);
      d2k[ij] = 2.0 * k2[ij] / (T * T * T);
    }
  }
};

// d h/dT of one phase (root 1 vapor, 0 liquid) at fixed P and composition: the ideal-gas heat
// capacity of the correlation plus the temperature derivative of the departure enthalpy
//   h_dep = R T (Z - 1) + (T a_m' - a_m) / (b_m d) L,  L = ln((2Z + B(u + d)) / (2Z + B(u - d))),
//   dh_dep/dT = R (Z - 1) + R T Z' + T a_m'' / (b_m d) L + (T a_m' - a_m) / (b_m d) L',
// with Z' = -(F_A A' + F_B B') / F_Z from the cubic F(Z, A, B) = 0, A' = P a_m' / (R T)^2 -
// 2 A / T, B' = -B / T, and a_m'' from the second derivatives of sqrt(a_i) and k_ij.
double phase_cp(const PhaseModel &m, const Cubic &c, const MixTerms &t, double T, double P,
                const double *comp, int root, double *lnphi) {
  const int n = m.n;
  double cp = 0.0;
  for (int i = 0; i < n; ++i)
    if (comp[i] != 0.0) cp += comp[i] * cpig(T, (int)m.ig.kind[i], m.ig.c + 11 * i).cp;
  double am = 0.0, dam = 0.0, d2am = 0.0, bm = 0.0;
  for (int i = 0; i < n; ++i) {
    if (comp[i] == 0.0) continue;
    bm += comp[i] * t.b[i];
    for (int j = 0; j < n; ++j) {
      if (comp[j] == 0.0) continue;
      const size_t ij = (size_t)i * n + j;
      const double xx = comp[i] * comp[j], g = 1.0 - t.k[ij];
      const double ss = t.sa[i] * t.sa[j], ds = t.dsa[i] * t.sa[j] + t.sa[i] * t.dsa[j];
      const double d2s = t.d2sa[i] * t.sa[j] + 2.0 * t.dsa[i] * t.dsa[j] + t.sa[i] * t.d2sa[j];
      am += xx * ss * g;
      dam += xx * (ds * g - ss * t.dk[ij]);
      d2am += xx * (d2s * g - 2.0 * ds * t.dk[ij] - ss * t.d2k[ij]);
    }
  }
  const double Z = c.eval(comp, P, root, lnphi);
  const EosConsts &k = eos_consts(m.cubic.code);
  const double u = k.u, w = k.w, d = k.d, RT = R * T;
  const double A = am * P / (RT * RT), B = bm * P / RT;
  const double c2 = -(1.0 + B - u * B), c1 = A + w * B * B - u * B - u * B * B;
  const double FZ = (3.0 * Z + 2.0 * c2) * Z + c1, FA = Z - B,
               FB = (u - 1.0) * Z * Z + (2.0 * w * B - u - 2.0 * u * B) * Z -
                    (A + 2.0 * w * B + 3.0 * w * B * B);
  const double dA = P * dam / (RT * RT) - 2.0 * A / T, dB = -B / T;
  const double dZ = -(FA * dA + FB * dB) / FZ;
  const double D1 = 2.0 * Z + B * (u + d), D2 = 2.0 * Z + B * (u - d);
  const double L = std::log(D1 / D2);
  const double dL = (2.0 * dZ + (u + d) * dB) / D1 - (2.0 * dZ + (u - d) * dB) / D2;
  return cp + R * (Z - 1.0) + RT * dZ + T * d2am / (bm * d) * L +
         (T * dam - am) / (bm * d) * dL;
}

}  // namespace

double eos_flash_dhdt(const PhaseModel &m, double T, double P, double beta, const double *x,
                      const double *y) {
  const int n = m.n;
  Cubic c(m.cubic);
  c.set_T(T);
  Scratch w(8 * n + 6 * n * n);
  double *lnphi = w.data(), *gv = lnphi + n, *gl = gv + n, *rhs = gl + n;
  const MixTerms terms(m.cubic, *cubic_model(m.cubic.code), T, rhs + n + 3 * n * n);
  double cp = 0.0;
  if (beta > 0.0) cp += beta * phase_cp(m, c, terms, T, P, y, 1, lnphi);
  if (beta < 1.0) cp += (1.0 - beta) * phase_cp(m, c, terms, T, P, x, 0, lnphi);
  if (!(beta > 0.0 && beta < 1.0)) return cp;
  // Two phases: v_i = beta y_i moles of vapor per mole of feed, l_i = z_i - v_i. At fixed P
  // the conditions ln(y_i phi_i^V) = ln(x_i phi_i^L) give
  //   sum_j [ (delta_ij / y_i - 1 + Jv_ij) / beta + (delta_ij / x_i - 1 + Jl_ij) / (1 - beta) ]
  //     dv_j/dT = -(d ln phi_i^V/dT - d ln phi_i^L/dT)
  // with J_ij = n d ln phi_i / d n_j of each phase; a component absent from either phase
  // keeps dv_i/dT = 0 (its row is the identity).
  double *Jv = rhs + n, *Jl = Jv + n * n, *A = Jl + n * n;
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
