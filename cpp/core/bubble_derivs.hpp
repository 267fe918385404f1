// Bubble points of an activity-coefficient model with an ideal vapor (reference fugacity = the
// vapor pressure) and their derivatives with respect to binary parameters, liquid composition and
// the fixed variable: the Jacobian rows of a parameter fit to VLE data.
#pragma once

#include <vector>

#include "core/activity.hpp"

namespace brenvik {

// One fitted coefficient: p6[plane, i, j] (and p6[plane, j, i] too where sym).
struct ParamRef {
  int plane, i, j;
  bool sym;
};

// At the liquid x (n mole fractions, summing to 1):
// - isobaric: T is the bubble temperature at P (already solved); q = T;
// - isothermal: q = P = sum_i x_i gamma_i Psat_i(T) (P is not read).
// y (n): the vapor, x_i gamma_i Psat_i / sum. The variables v are the k parameters, the first n - 1
// mole fractions (the last one is 1 minus their sum) and the fixed variable (P of an isobaric point,
// T of an isothermal one): dq (k + n) = dq/dv, dy (n, k + n) = dy_i/dv. The derivatives follow by
// the implicit function theorem on ln sum_i x_i gamma_i Psat_i = ln P. eval returns false where the
// sum or its T-derivative is not finite and positive. The object holds the model and the scratch
// (eval allocates nothing) and keeps the pointers, which must outlive it.
// One damped Newton step of a bubble point polished on its equations y_i = x_i K_i and
// sum y = 1, in y and q (T or P): M ((n + 1)^2) is their Jacobian at the current state, Mc and
// rhs (n + 1) scratch. The step is shortened to keep q positive and y non-negative. False where
// the Jacobian is singular or the step not finite; converged where a full step moved y by less
// than 1e-12 and q by less than 1e-12 relative.
bool bubble_newton_step(int n, const double *x, const double *K, const double *M, double *Mc,
                        double *rhs, double *y, double &q, bool &converged);

class BubbleDerivs {
 public:
  BubbleDerivs(int method, int n, const double *p6, const double *plxant, const ParamRef *par,
               int k);
  bool eval(bool isobaric, const double *x, double T, double P, double *q, double *y, double *dq,
            double *dy);

 private:
  ActivityDerivs act_;
  int n_, k_;
  const double *plxant_;
  const ParamRef *par_;
  std::vector<double> w_;
};

}  // namespace brenvik
