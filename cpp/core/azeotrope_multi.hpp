// Azeotropes of three or more components: the fixed points of the residue-curve equation of
// simple distillation, dx/dxi = x - y(x) (Doherty and Perkins 1978), where the vapor of the
// boiling liquid has the liquid's composition. They are found by Newton's method on
// F(x) = y(x) - x over the first n - 1 mole fractions, with a Jacobian of forward differences
// (each column one more bubble point), a step kept inside the composition simplex and halved
// while it does not reduce the residual.
#pragma once

namespace brenvik {

// The bubble point of liquid x (n mole fractions summing to 1): writes the vapor y and the
// temperature T (T holds the start on entry). False when there is none.
class BubblePoint {
 public:
  virtual bool operator()(const double *x, double *y, double &T) = 0;

 protected:
  ~BubblePoint() = default;
};

// Scratch doubles that residue_fixed_point needs for n components (allocated once by the
// caller, reused for every start).
inline int fixed_point_scratch(int n) { return (n - 1) * (n - 1) + 6 * n; }

struct FixedPoint {
  bool converged;   // max |y_i - x_i| < tol at every component above x_min
  double T;         // bubble temperature at x
  int iterations;   // Newton steps taken
  int kind;         // the residue curves near the point: -1 all leave it (an unstable node,
                    // the light end), +1 all end there (a stable node, the heavy end), 0 a
                    // saddle; from the signs of the eigenvalues of dF/dx (ternary: its
                    // determinant and trace), 2 when they are not all real or not decided
};

// Newton's method from x (n entries, overwritten by the result), T0 the start of the first
// bubble point. A point that approaches an edge of the simplex (a component below x_min) is
// given up (converged false): it is an azeotrope of fewer components. work: at least
// fixed_point_scratch(n) doubles.
FixedPoint residue_fixed_point(int n, BubblePoint &bubble, double *x, double T0, double tol,
                               int maxit, double x_min, double *work);

}  // namespace brenvik
