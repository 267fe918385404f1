// Bubble points of an activity-coefficient model with a Redlich-Kwong or Hayden-O'Connell
// vapor and their derivatives with respect to binary parameters, liquid composition and the
// fixed T or P: the Jacobian rows of a parameter fit to VLE data of such a method.
#pragma once

#include <memory>
#include <vector>

#include "core/activity.hpp"
#include "core/bubble_derivs.hpp"
#include "core/cubic.hpp"
#include "core/gammaphi.hpp"

namespace brenvik {

// At a bubble point (liquid x, vapor y, T, P; n mole fractions each) the equations
//   F_i = y_i - x_i K_i = 0,  K_i = gamma_i(x, T) f_i(T, P) / (phi_i(y, T, P) P),  sum_i y_i = 1,
// with f the reference fugacities of fref (gammaphi.hpp), fix y and q (T of an isobaric point,
// P of an isothermal one). eval polishes y and q from the given estimate by Newton steps to
// |step| < 1e-12 (relative for q), then gives by the implicit function theorem dq (k + n) and
// dy (n, k + n) with respect to the k parameters (ParamRef of p6), the first n - 1 mole
// fractions of x (the last is 1 minus their sum) and the fixed P or T. d ln phi_i/d y_j: the
// Redlich-Kwong cubic (Cubic::eval_dn, vapor root) or the virial equation truncated after B;
// d ln f_i/dP is V_L/(R T) of the Poynting factor, the slope of ln f, which is linear in P.
// The constructor throws InvalidInput for Henry components and for the chemical theory of
// associating Hayden-O'Connell pairs, which it does not differentiate. eval returns false where
// Newton does not converge in 50 steps or a derivative is not finite. The system's arrays and
// par must outlive the object.
class VaporBubbleDerivs {
 public:
  VaporBubbleDerivs(const GammaPhiSystem &s, const ParamRef *par, int k);
  bool eval(bool isobaric, const double *x, double *y, double &T, double &P, double *dq,
            double *dy);

 private:
  void system(bool isobaric, const double *x, const double *y, double T, double P);
  GammaPhiSystem s_;
  ActivityDerivs act_;
  int n_, k_;
  const ParamRef *par_;
  std::unique_ptr<Cubic> rk_;
  std::vector<double> w_;
};

}  // namespace brenvik
