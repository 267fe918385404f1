// Liquid activity-coefficient models in Aspen Plus parameter conventions:
// ideal (method 0), NRTL (1), Wilson (5), UNIQUAC (6). p6 is the (6, n, n) parameter
// array of the package, row-major, entry [k, i, j] at p6[(k*n + i)*n + j].
//
// The formulas are those of the equation-oriented builder of ln gamma:
// - NRTL (Renon and Prausnitz 1968): tau_ij = A + B/T + E ln T + F T, alpha_ij = C + D (T - 273.15),
//   G_ij = exp(-alpha_ij tau_ij) with tau_ii = 0, G_ii = 1 (planes A..F = 0..5).
// - Wilson (1964): ln Lambda_ij = A + B/T + C ln T + D T + G/T^2 (planes 0..4), Lambda_ii = 1.
// - UNIQUAC (Abrams and Prausnitz 1975, Anderson's q'): ln tau_ij as for Wilson, z = 10;
//   r, q, q' on the diagonals of planes 0, 1, 2 (r, q <= 0 mean 1; q' <= 0 means q).
// The diagonal of p6 never enters a binary term. Compositions may be amounts: only the
// ratios of x matter.
#pragma once

#include <cstddef>
#include <vector>

namespace brenvik {

// Activity model at a fixed temperature. Construct once per call, set_T once per
// temperature, then eval as often as needed: eval allocates nothing. The object keeps the
// p6 pointer (read by set_T), so p6 must outlive it. eval writes scratch held in the object:
// one object must not be evaluated from two threads at once.
class Activity {
 public:
  Activity(int method, int n, const double *p6);  // throws InvalidInput on unknown method
  void set_T(double T);                           // throws InvalidInput unless T is finite, > 0
  // ln gamma_i (n) and, where dlng_dT is not null, d ln gamma_i / dT at constant x (n).
  // x are amounts or mole fractions: only their ratios matter. Returns gE/(RT) per mole of
  // mixture, sum_i x_i ln gamma_i / sum_i x_i.
  double eval(const double *x, double *lng, double *dlng_dT) const;
  int n() const { return n_; }
  int method() const { return method_; }
  double T() const { return T_; }

 private:
  int method_, n_;
  const double *p6_;
  double T_ = 0.0;
  mutable std::vector<double> w_;  // temperature matrices and scratch, sized once

  // Offsets into w_ (in doubles).
  std::size_t m0_ = 0, m1_ = 0, m2_ = 0, m3_ = 0;  // n*n matrices
  std::size_t pc_ = 0;                             // UNIQUAC pure data: r, q, q', l, ln r, ln(q/r) (6 n)
  std::size_t sc_ = 0;                             // scratch, 6 n

  double eval_nrtl(const double *x, double *lng, double *dlng_dT) const;
  double eval_wilson(const double *x, double *lng, double *dlng_dT) const;
  double eval_uniquac(const double *x, double *lng, double *dlng_dT) const;
};

// One-shot convenience: ln gamma (and d/dT where not null) at T, x. Returns gE/(RT).
double lngamma(int method, int n, const double *p6, double T, const double *x, double *lng,
               double *dlng_dT);

}  // namespace brenvik
