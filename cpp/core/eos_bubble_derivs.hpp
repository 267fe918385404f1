// Derivatives of a bubble point of a cubic equation of state (both phases from the equation)
// with respect to the kij coefficients, the liquid composition and the fixed T or P: the
// Jacobian rows of a kij fit to VLE data.
#pragma once

#include <vector>

#include "core/bubble_derivs.hpp"
#include "core/cubic.hpp"

namespace brenvik {

// At a bubble point (liquid x, vapor y, T, P; n mole fractions each), the equations
//   F_i = y_i - x_i phi_i^L(x, T, P) / phi_i^V(y, T, P) = 0,  sum_i y_i = 1
// fix y and q (T of an isobaric point, P of an isothermal one). eval first polishes y and q from
// the given estimate (a bubble point of the saturation search) by Newton steps on these equations
// to |step| < 1e-12 (relative for q), then gives by the implicit function theorem
// dq (k + n) = dq/dv and dy (n, k + n) = dy_i/dv for the variables v: the k kij coefficients
// (ParamRef plane 0, 1, 2 = the constant, T and 1/T terms of k_ij = k_ji), the first n - 1 mole
// fractions of x (the last is 1 minus their sum) and the fixed P or T. The liquid is the
// smallest root of the cubic, the vapor the largest. eval returns false where Newton does not
// converge in 50 steps, the system is singular or a derivative is not finite. eval allocates
// nothing; the pointers of the parameters and of par must outlive the object.
class EosBubbleDerivs {
 public:
  EosBubbleDerivs(const CubicParams &p, const ParamRef *par, int k);
  // y (n), T, P: the estimate in, the bubble point out
  bool eval(bool isobaric, const double *x, double *y, double &T, double &P, double *dq,
            double *dy);

 private:
  Cubic c_;
  int n_, k_;
  const ParamRef *par_;
  std::vector<double> w_;
  // ln phi, d/dT, d/dP and J of both phases, K and the matrix of the unknowns (y, q) at x, y
  void system(bool isobaric, const double *x, const double *y, double T, double P);
};

}  // namespace brenvik
