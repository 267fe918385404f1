// Gamma-phi phase equilibrium of the activity-coefficient methods: vapor models (ideal,
// Redlich-Kwong, Hayden-O'Connell), Henry components, liquid reference fugacities, the TP
// flash and bubble and dew temperatures. The argument groups mirror the package's
// `hargs` and `vargs` tuples.
#pragma once

#include <cstdint>
#include <memory>

namespace brenvik {

// Henry components: is_henry (n), henry (n, n, 7) = [A, B, C, D, G, Tl, Tu] of solute i in
// solvent j with ln H [Pa] = A + B/T + C ln T + D T + G/T^2, has_henry (n, n), vc23 = Vc^(2/3) (n).
struct HenryArgs {
  const int64_t *is_henry;
  const double *henry;
  const int64_t *has_henry;
  const double *vc23;
};

// Vapor model: code VAP_IDEAL, VAP_RK or VAP_HOC, pure Tc [K], Pc [Pa], omega, a zero kij
// (3, n, n), Rackett ZRA, liquid density kind, coefficients (n, 5) and flags, and the
// Hayden-O'Connell pair parameters hoc (6, n, n).
struct VaporArgs {
  int code;
  const double *Tc, *Pc, *omega, *kij;
  const double *zra;
  const int64_t *dnl_kind;
  const double *dnl;
  const int64_t *has_dnl;
  const double *hoc;
};

struct GammaPhiSystem {
  int n;
  int method;           // activity model: 0, 1, 5, 6
  const double *p6;     // (6, n, n)
  const double *plxant; // (n, 9)
  HenryArgs h;
  VaporArgs v;
};

// ln phi_i of the vapor y at T, P (zeros for the ideal gas), and d ln phi_i/dT at constant
// y and P where dlnphi_dT is not null. Redlich-Kwong: the cubic with the plain Tc, Pc,
// omega and the zero kij of v; Hayden-O'Connell: the virial equation truncated after B, with
// the chemical theory of dimerisation for the pairs with eta >= 4.5 (virial.hpp).
void phi_vapor(const VaporArgs &v, int n, const double *y, double T, double P, double *lnphi,
               double *dlnphi_dT = nullptr);

// Liquid reference fugacities f_i [Pa] and d ln f_i / dT [1/K] at liquid composition x
// (only the Henry components depend on x). Ordinary components: Psat, with a non-ideal
// vapor times the saturated pure-vapor fugacity coefficient and the Poynting factor
// exp(V_L (P - Psat)/(R T)); the derivative is the total one (along saturation for the
// saturated-vapor term). Henry components: H_i / gamma_i^inf of the solvent mixture
// (henry.hpp), so that gamma_i f_i = gamma_i* H_i; a Henry component without parameters
// with any solvent falls back to its plain vapor pressure.
void fref(const GammaPhiSystem &s, const double *x, double T, double P, double *f,
          double *dlnf_dT);

// The phases of an activity-coefficient method at a fixed T and P, one composition at a time
// (nothing allocated per call): ln(gamma_i f_i / P) of a liquid x and ln phi_i of the vapor
// y, so that x_i exp(.) P is the fugacity of either. False where a value is not finite.
class GammaPhiPhases {
 public:
  GammaPhiPhases(const GammaPhiSystem &s, double T, double P);
  ~GammaPhiPhases();
  GammaPhiPhases(const GammaPhiPhases &) = delete;
  GammaPhiPhases &operator=(const GammaPhiPhases &) = delete;
  bool liquid(const double *x, double *lnphi);
  bool vapor(const double *y, double *lnphi);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// TP flash: successive substitution on K_i = gamma_i(x) f_i(x) / (phi_i(y) P) with
// Rachford-Rice and Anderson acceleration, converged when ln K changes by less than tol, or,
// for one phase whose incipient phase cycles (a Redlich-Kwong vapor switching roots), after 25
// single-phase substitutions in a row with sum z K (sum z / K) below 0.999 and a positive
// tangent-plane distance of a trial phase rich in each component.
// Writes x, y (n). Returns beta (exactly 0.0 or 1.0 for one phase, with x = y = z) and the
// iteration count in *iterations (-maxit when not converged; the last iterate is returned,
// always finite).
// Where second_liquid is not null, it says whether the liquid of the answer (beta < 1) is
// unstable to a second liquid (liquid_splits of stability.hpp).
double flash_tp(const GammaPhiSystem &s, const double *z, double T, double P, double tol,
                int maxit, double *x, double *y, int *iterations, bool *second_liquid = nullptr);

// Bubble (kind 0) and dew (kind 1) temperature at P from the start T0; writes the incipient
// phase composition w. Newton in 1/T on F = ln sum z K (bubble) or -ln sum z/K (dew) with
// the analytic dF/dT, the incipient composition converged at each temperature, steps of at
// most 25 % and bisection once the root is bracketed; converged when the step is below
// tol T. Throws NotConverged when no saturation temperature is found within maxit steps.
double saturation_t(const GammaPhiSystem &s, int kind, const double *z, double P, double T0,
                    double tol, int maxit, double *w);

// The bubble pressure of an activity-coefficient method at T for the normalised liquid x, by
// successive substitution on the modified Raoult law P y_i = x_i gamma_i f_i / phi_i from
// 100000 Pa (one pass with an ideal vapor, at most 100 otherwise); writes y (n). `bad`: the
// pressure or y is not finite and positive. No Python: callable without the GIL.
struct BubblePResult {
  double P = 0.0;
  double change = 0.0;  // of P in the last pass [Pa]
  int passes = 0;
  bool converged = false;
  bool bad = false;
};
BubblePResult bubble_p_gammaphi(const GammaPhiSystem &s, const double *x, double T, double *y);

// The dew pressure of an activity-coefficient method at T for the normalised vapor y, by
// successive substitution on P = 1 / sum y_i / (gamma_i f_i / phi_i), the liquid x_i =
// y_i P / (gamma_i f_i / phi_i) normalised, from x = y and the coefficients at 100000 Pa in
// the first pass; at most maxit passes, converged where x changes by less than tol (and, with
// a non-ideal vapor, P agrees with the pressure of the coefficients to 1e-10). Writes x (n).
// `zero_sum`: sum y / K is zero; `bad`: P or x is not finite and positive.
struct DewPResult {
  double P = 1.0;
  double change = 0.0;  // of x in the last pass
  int passes = 0;
  bool converged = false;
  bool zero_sum = false;
  bool bad = false;
};
DewPResult dew_p_gammaphi(const GammaPhiSystem &s, const double *y, double T, double tol,
                          int maxit, double *x);

}  // namespace brenvik
