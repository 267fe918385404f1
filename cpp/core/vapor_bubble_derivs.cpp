// Bubble-point derivatives of gamma-phi methods with a non-ideal vapor (implicit function
// theorem on the modified Raoult law).
#include "core/vapor_bubble_derivs.hpp"

#include <algorithm>
#include <cmath>

#include "core/common.hpp"
#include "core/errors.hpp"
#include "core/linalg.hpp"
#include "core/virial.hpp"

namespace brenvik {

namespace {
// scratch layout: vectors of n, then the n x n blocks, then the matrix, its copy and the rhs
enum Vec { LNG, LGT, LNF, LFT, LFP, LPH, LPT, LPP, K, YN, SB, NVEC };
}  // namespace

VaporBubbleDerivs::VaporBubbleDerivs(const GammaPhiSystem &s, const ParamRef *par, int k)
    : s_(s), act_(s.method, s.n, s.p6), n_(s.n), k_(k), par_(par) {
  const int n = s.n;
  for (int i = 0; i < n; ++i)
    if (s.h.is_henry[i]) throw InvalidInput("Henry components are not differentiated");
  if (s.v.code == VAP_HOC && hoc_has_chemical(n, s.v.hoc))
    throw InvalidInput("the chemical theory of associating Hayden-O'Connell pairs is not "
                       "differentiated");
  if (s.v.code == VAP_RK) {
    CubicParams p{EOS_RK, n, s.v.Tc, s.v.Pc, s.v.omega, s.v.kij};
    rk_ = std::make_unique<Cubic>(p);
  }
  const std::size_t nn = (std::size_t)n * n, m = (std::size_t)n + 1;
  // vectors; dlng_dp (6 n^3), dlng_dx, J of the vapor, B, dB/dT (n^2 each); matrix, copy, rhs
  w_.assign(NVEC * (std::size_t)n + 6 * nn * n + 4 * nn + 2 * m * m + m, 0.0);
}

void VaporBubbleDerivs::system(bool isobaric, const double *x, const double *y, double T,
                               double P) {
  const int n = n_, m = n + 1;
  const std::size_t nn = (std::size_t)n * n;
  double *v0 = w_.data();
  auto V = [&](int which) { return v0 + (std::size_t)which * n; };
  double *dp = v0 + (std::size_t)NVEC * n, *dx = dp + 6 * nn * n, *J = dx + nn, *B = J + nn,
         *dB = B + nn, *M = dB + nn;
  double *lng = V(LNG), *lgt = V(LGT), *lnf = V(LNF), *lft = V(LFT), *lfp = V(LFP);
  double *lph = V(LPH), *lpt = V(LPT), *lpp = V(LPP), *Kv = V(K), *yn = V(YN), *sb = V(SB);
  act_.eval(T, x, lng, lgt, dp, dx);
  // reference fugacities: ln f and d/dT at P, the slope in P from a second pressure
  fref(s_, x, T, P, lnf, lft);
  fref(s_, x, T, 2.0 * P, lfp, nullptr);
  for (int i = 0; i < n; ++i) {
    lnf[i] = std::log(lnf[i]);
    lfp[i] = (std::log(lfp[i]) - lnf[i]) / P;
  }
  // the vapor at y/S, d ln phi_i/d y_j = J_ij/S (homogeneous of degree 0 in the amounts)
  double S = 0.0;
  for (int i = 0; i < n; ++i) S += y[i];
  for (int i = 0; i < n; ++i) yn[i] = y[i] / S;
  if (rk_) {
    rk_->set_T(T);
    rk_->eval_vapor(yn, P, lph, lpt, lpp);
    rk_->eval_dn(yn, P, 1, sb, J);
  } else if (s_.v.code == VAP_HOC) {
    // ln phi_i = (2 s_i - B_m) P/(R T), s_i = sum_j y_j B_ij: linear in P, and
    // N d ln phi_i/d N_j = 2 (B_ij - s_i - s_j + B_m) P/(R T)
    hoc_B(n, s_.v.hoc, T, B, dB);
    virial_lnphi(n, B, dB, yn, T, P, lph, lpt);
    double Bm = 0.0;
    for (int i = 0; i < n; ++i) {
      double a = 0.0;
      for (int j = 0; j < n; ++j) a += yn[j] * B[(std::size_t)i * n + j];
      sb[i] = a;
      Bm += yn[i] * a;
    }
    const double c = 2.0 * P / (R * T);
    for (int i = 0; i < n; ++i) {
      lpp[i] = lph[i] / P;
      for (int j = 0; j < n; ++j)
        J[(std::size_t)i * n + j] = c * (B[(std::size_t)i * n + j] - sb[i] - sb[j] + Bm);
    }
  } else {
    std::fill(lph, lph + n, 0.0);
    std::fill(lpt, lpt + n, 0.0);
    std::fill(lpp, lpp + n, 0.0);
    std::fill(J, J + nn, 0.0);
  }
  for (int i = 0; i < n; ++i) Kv[i] = std::exp(lng[i] + lnf[i] - lph[i]) / P;
  std::fill(M, M + (std::size_t)m * m, 0.0);
  for (int i = 0; i < n; ++i) {
    double *row = M + (std::size_t)i * m;
    const double z = x[i] * Kv[i];
    for (int j = 0; j < n; ++j) row[j] = (i == j ? 1.0 : 0.0) + z * J[(std::size_t)i * n + j] / S;
    row[n] = isobaric ? -z * (lgt[i] + lft[i] - lpt[i]) : -z * (lfp[i] - lpp[i] - 1.0 / P);
    M[(std::size_t)n * m + i] = 1.0;
  }
}

bool VaporBubbleDerivs::eval(bool isobaric, const double *x, double *y, double &T, double &P,
                             double *dq, double *dy) {
  const int n = n_, k = k_, nv = k + n, m = n + 1;
  const std::size_t nn = (std::size_t)n * n;
  double *v0 = w_.data();
  auto V = [&](int which) { return v0 + (std::size_t)which * n; };
  double *dp = v0 + (std::size_t)NVEC * n, *dx = dp + 6 * nn * n, *M = dx + 4 * nn;
  double *Mc = M + (std::size_t)m * m, *rhs = Mc + (std::size_t)m * m;
  double *lgt = V(LGT), *lft = V(LFT), *lfp = V(LFP), *lpt = V(LPT), *lpp = V(LPP), *Kv = V(K);
  bool done = false;
  for (int it = 0; it < 50 && !done; ++it) {
    system(isobaric, x, y, T, P);
    if (!bubble_newton_step(n, x, Kv, M, Mc, rhs, y, isobaric ? T : P, done)) return false;
  }
  if (!done) return false;
  system(isobaric, x, y, T, P);
  for (int v = 0; v < nv; ++v) {
    for (int i = 0; i < n; ++i) {
      const double z = x[i] * Kv[i];
      double d;  // dF_i/dv
      if (v < k) {
        const ParamRef &r = par_[v];
        double g = dp[(((std::size_t)i * 6 + r.plane) * n + r.i) * n + r.j];
        if (r.sym) g += dp[(((std::size_t)i * 6 + r.plane) * n + r.j) * n + r.i];
        d = -z * g;
      } else if (v < k + n - 1) {
        const int a = v - k;
        d = -((i == a ? 1.0 : 0.0) - (i == n - 1 ? 1.0 : 0.0)) * Kv[i] -
            z * (dx[(std::size_t)i * n + a] - dx[(std::size_t)i * n + n - 1]);
      } else {
        d = isobaric ? -z * (lfp[i] - lpp[i] - 1.0 / P) : -z * (lgt[i] + lft[i] - lpt[i]);
      }
      rhs[i] = -d;
    }
    rhs[n] = 0.0;
    std::copy(M, M + (std::size_t)m * m, Mc);
    if (!solve_dense(m, Mc, rhs)) return false;
    for (int i = 0; i <= n; ++i)
      if (!std::isfinite(rhs[i])) return false;
    for (int i = 0; i < n; ++i) dy[(std::size_t)i * nv + v] = rhs[i];
    dq[v] = rhs[n];
  }
  return true;
}

}  // namespace brenvik
