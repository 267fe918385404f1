// Liquid activity-coefficient models in Aspen Plus parameter conventions:
// ideal (method 0), NRTL (1), Wilson (5), UNIQUAC (6). p6 is the (6, n, n) parameter
// array of the package, row-major, entry [k, i, j] at p6[(k*n + i)*n + j].
#pragma once

#include <vector>

namespace brenvik {

// Activity model at a fixed temperature. Construct once per call, set_T once per
// temperature, then eval as often as needed: eval allocates nothing.
class Activity {
 public:
  Activity(int method, int n, const double *p6);  // throws InvalidInput on unknown method
  void set_T(double T);
  // ln gamma_i (n) and, where dlng_dT is not null, d ln gamma_i / dT at constant x (n).
  // x are amounts or mole fractions: only their ratios matter. Returns gE/(RT).
  double eval(const double *x, double *lng, double *dlng_dT) const;
  int n() const { return n_; }
  int method() const { return method_; }

 private:
  int method_, n_;
  const double *p6_;
  double T_ = 0.0;
  mutable std::vector<double> w_;  // temperature matrices and scratch, sized once
};

// One-shot convenience: ln gamma (and d/dT where not null) at T, x. Returns gE/(RT).
double lngamma(int method, int n, const double *p6, double T, const double *x, double *lng,
               double *dlng_dT);

}  // namespace brenvik
