// Cubic equations of state: Peng-Robinson (EOS_PR), Soave-Redlich-Kwong (EOS_SRK) and the
// original Redlich-Kwong (EOS_RK), with van der Waals one-fluid mixing and kij(T).
#pragma once

#include <vector>

namespace brenvik {

struct CubicParams {
  int code;  // EOS_PR, EOS_SRK or EOS_RK
  int n;
  const double *Tc, *Pc, *omega;  // K, Pa, -
  const double *kij;              // (3, n, n): kij = k0 + k1 T + k2 / T
};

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
  const CubicParams &params() const { return p_; }

 private:
  CubicParams p_;
  double T_ = 0.0;
  mutable std::vector<double> w_;
};

// Rachford-Rice: vapor fraction of feed z with equilibrium ratios K (all > 0).
// Returns beta in [0, 1]: exactly 0.0 when the feed is at or below its bubble point
// (sum z K <= 1), exactly 1.0 at or above its dew point (sum z / K <= 1), and the root of
// sum z_i (K_i - 1) / (1 + beta (K_i - 1)) = 0 otherwise. Writes x and y normalised to 1
// (x = y = z for a single phase). Never fails for finite positive K.
double rachford_rice(int n, const double *z, const double *K, double *x, double *y);

}  // namespace brenvik
