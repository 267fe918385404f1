// Cubic equations of state: Peng-Robinson (EOS_PR), Soave-Redlich-Kwong (EOS_SRK) and the
// original Redlich-Kwong (EOS_RK), with van der Waals one-fluid mixing and kij(T).
//
// Generic cubic P = RT/(V - b) - a/(V^2 + u b V + w b^2): PR u = 2, w = -1; SRK and RK u = 1,
// w = 0. In Z: Z^3 + c2 Z^2 + c1 Z + c0 = 0 with c2 = -(1 + B - uB), c1 = A + wB^2 - uB - uB^2,
// c0 = -(AB + wB^2 + wB^3), A = a P/(RT)^2, B = b P/(RT).
//   PR (Peng and Robinson 1976): Omega_a 0.45724, Omega_b 0.0778,
//     m = 0.37464 + 1.54226 w - 0.26992 w^2 for omega <= 0.49, and the 1978 form
//     0.379642 + 1.48503 w - 0.164423 w^2 + 0.016666 w^3 above;
//   SRK (Soave 1972): Omega_a 0.42748, Omega_b 0.08664, m = 0.48 + 1.574 w - 0.176 w^2;
//   alpha = (1 + m (1 - sqrt(T/Tc)))^2;
//   RK (Redlich and Kwong 1949): Omega_a 0.42748, Omega_b 0.08664, alpha = Tr^-0.5.
// The constants and alpha functions of each equation are one entry of the table
// in cubic_models.cpp.
// Mixing: a = sum_ij x_i x_j sa_i sa_j (1 - k_ij), k_ij = k0 + k1 T + k2/T on every pair
// including i = j; b = sum x_i b_i.
#pragma once

#include <cstddef>
#include <vector>

#include "core/common.hpp"
#include "core/cubic_models.hpp"

namespace brenvik {

struct CubicParams {
  int code;  // an entry of cubic_models(): EOS_PR, EOS_SRK or EOS_RK
  int n;
  const double *Tc, *Pc, *omega;  // K, Pa, -
  const double *kij;              // (3, n, n): kij = k0 + k1 T + k2 / T
};

// The constants of an entry of cubic_models(). Throws InvalidInput for a code not in the table.
EosConsts eos_consts(int code);

// Real roots Z > B of the generic cubic for A >= 0, B > 0, ascending; returns their number
// (1 to 3; there is always one, since the cubic is negative at Z = B and positive at 1 + B).
int cubic_roots(double A, double B, double u, double w, double *Z);

// One phase of a cubic EOS at fixed T. set_T once per temperature; eval allocates nothing.
class Cubic {
 public:
  explicit Cubic(const CubicParams &p);
  void set_T(double T);
  // Root 1: vapor (largest), 0: liquid (smallest). Returns Z and writes ln phi_i (n);
  // hdep [J/kmol], sdep [J/(kmol K)] and the derivatives of ln phi at constant
  // composition, d/dT [1/K] and d/dP [1/Pa], where the pointers are not null.
  double eval(const double *x, double P, int root, double *lnphi, double *hdep = nullptr,
              double *sdep = nullptr, double *dlnphi_dT = nullptr,
              double *dlnphi_dP = nullptr) const;
  // The root of lower Gibbs energy: writes ln phi_i and *phase: with several roots 0 for the
  // smallest (liquid) and 1 for the largest (vapor); with one root 0 (liquid-like) when it is
  // denser than the critical point of the equation, V/b < Zc/Omega_b, else 1. Returns Z; when
  // gres is not null it receives G_dep/RT = sum x_i ln phi_i of that root.
  double eval_stable(const double *x, double P, double *lnphi, int *phase,
                     double *gres = nullptr) const;
  // ln phi_i of one root (1 vapor, 0 liquid, -1 the root of lower Gibbs energy) and its
  // composition derivatives at constant T and P, J[i*n + j] = n_T d ln phi_i / d n_j (for
  // symmetric kij). Returns Z.
  double eval_dn(const double *x, double P, int root, double *lnphi, double *J) const;
  // The vapor of a gamma-phi method: ln phi_i of the largest root where that root is a vapor
  // (several roots, or one root at a temperature above the critical one of the equation for
  // this composition). Where the only root is the liquid's (P above the vapor spinodal P_s,
  // the largest pressure at which this vapor exists), the vapor keeps the fugacity
  // coefficients of its spinodal state (T, P_s): continuous with the vapor root at P_s, a
  // vapor's size, and constant in P beyond it (fugacities rise with P as an ideal gas's).
  // d/dT are then along the spinodal and d/dP zero. *spinodal (where not null) says which
  // case applied. Returns the Z of the state used.
  double eval_vapor(const double *x, double P, double *lnphi, double *dlnphi_dT = nullptr,
                    double *dlnphi_dP = nullptr, bool *spinodal = nullptr) const;
  // ln phi_i of one root (1 vapor, 0 liquid) and d ln phi_i / d k_ij at constant T, P and
  // composition for the constant term of k_ij (and of k_ji too where sym): dk (n). The T and
  // 1/T terms of k_ij scale it by T and 1/T. Returns Z.
  double eval_dkij(const double *x, double P, int root, int i, int j, bool sym, double *lnphi,
                   double *dk) const;
  const CubicParams &params() const { return p_; }
  double T() const { return T_; }

 private:
  struct Mix {
    double am, dam, bm, A, B, P;
  };
  void mix(const double *x, double P, Mix &m) const;
  double pick_root(const Mix &m, int root, int *phase) const;
  double finish(const double *x, const Mix &m, double Z, double *lnphi, double *hdep,
                double *sdep, double *dlnphi_dT, double *dlnphi_dP) const;

  CubicParams p_;
  const CubicModel *model_;
  EosConsts c_;
  // Critical point of the equation in eta = b/V: the spinodal condition a/(b R T) q(eta) = 1
  // has roots only for a/(b R T) q_max > 1; the vapor spinodal lies in (0, eta_c).
  double eta_c_ = 0.0, q_max_ = 0.0;
  double T_ = 0.0;
  // One buffer (offsets, so that copies stay valid): b (n), sqrt(ac) (n), alpha parameter (n),
  // a_ij (n*n), da_ij/dT (n*n), then scratch s (n) and sa, dsa (n each), then sqrt(a_i(T)) of
  // set_T, which a_ij = sa_i sa_j (1 - k_ij) scales (n); inline for up to seven components.
  mutable Scratch buf_;
  double *b() const { return buf_.data(); }
  double *sac() const { return buf_.data() + p_.n; }
  double *mk() const { return buf_.data() + 2 * p_.n; }
  double *aij() const { return buf_.data() + 3 * p_.n; }
  double *daij() const { return buf_.data() + 3 * p_.n + (std::size_t)p_.n * p_.n; }
  double *scr() const { return buf_.data() + 3 * p_.n + 2 * (std::size_t)p_.n * p_.n; }
  double *sa() const { return buf_.data() + 6 * p_.n + 2 * (std::size_t)p_.n * p_.n; }
};

}  // namespace brenvik
