// Derivatives of a bubble point of a cubic equation of state (both phases from the equation)
// with respect to the kij coefficients, the liquid composition and the fixed T or P: the
// Jacobian rows of a kij fit to VLE data.
#pragma once

#include <vector>

#include "core/bubble_derivs.hpp"
#include "core/cubic.hpp"

namespace brenvik {

// At a solved bubble point (liquid x, vapor y, T, P; n mole fractions each), the equations
//   F_i = y_i - x_i phi_i^L(x, T, P) / phi_i^V(y, T, P) = 0,  sum_i y_i = 1
// fix y and q (T of an isobaric point, P of an isothermal one); by the implicit function theorem
// dq (k + n) = dq/dv and dy (n, k + n) = dy_i/dv for the variables v: the k kij coefficients
// (ParamRef plane 0, 1, 2 = the constant, T and 1/T terms of k_ij; sym: k_ji too), the first
// n - 1 mole fractions of x (the last is 1 minus their sum) and the fixed P or T. The liquid is
// the smallest root of the cubic, the vapor the largest. eval returns false where the system is
// singular or a derivative is not finite. eval allocates nothing; the pointers of the parameters
// and of par must outlive the object.
class EosBubbleDerivs {
 public:
  EosBubbleDerivs(const CubicParams &p, const ParamRef *par, int k);
  bool eval(bool isobaric, const double *x, const double *y, double T, double P, double *dq,
            double *dy);

 private:
  Cubic c_;
  int n_, k_;
  const ParamRef *par_;
  std::vector<double> w_;
};

}  // namespace brenvik
