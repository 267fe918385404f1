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
//
// Each model is one small type below: its entry of the table (ActivityInfo: code, names,
// where its parameters live), a constructor from ActivityData that checks what it reads,
// set_T and eval. ActivityModels lists them; the table, the method codes and names of the
// kernels, the property methods and the messages are read from it. Adding a model: its type
// here, its formulas in activity.cpp (or a file of its own), its name in ActivityModels.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

#include "core/common.hpp"

namespace brenvik {

// What the models read. Pair models read the (6, n, n) planes p6; a group-contribution
// model reads per-component records (n rows of `cols` doubles, e.g. group counts) and the
// tables it needs through `comp` and `groups`. The pointers must outlive the model.
struct ActivityData {
  int n = 0;
  const double *p6 = nullptr;      // (6, n, n) pair planes, [k, i, j] at p6[(k*n + i)*n + j]
  const double *comp = nullptr;    // (n, cols) per-component records
  int cols = 0;
  const double *groups = nullptr;  // model-specific group tables
};

// One entry of the table of activity models.
struct ActivityInfo {
  int code;            // method selector shared with the Python layer (fixed there)
  const char *method;  // property-method name ("NRTL")
  const char *label;   // name in messages ("Wilson")
  const char *params;  // package attribute of its (6, n, n) parameters, nullptr for none
  // package attributes with one row per component (nullptr-terminated), or nullptr
  const char *const *component;
  // the `component` data are written onto the diagonals of planes 0, 1, ... of `params`
  // before a kernel reads them (UNIQUAC r, q, q')
  bool on_diagonal;
  const char *aspen;   // Aspen Plus base name where it differs from `method`, or nullptr
  const char *kernel;  // name of its own kernel in brenvik.thermo_kernels, or nullptr
  const char *kernel_doc;
};

// The ideal liquid: ln gamma = 0.
struct IdealLiquid {
  static constexpr ActivityInfo info{0,       "IDEAL", "ideal", nullptr, nullptr,
                                     false,   nullptr, nullptr, nullptr};
  explicit IdealLiquid(const ActivityData &d) : n_(d.n) {}
  void set_T(double) {}
  double eval(const double *x, double *lng, double *dlng_dT) const;
  int n_;
};

// NRTL. The object keeps the p6 pointer (read by set_T).
struct Nrtl {
  static constexpr ActivityInfo info{
      1, "NRTL", "NRTL", "nrtl", nullptr, false, nullptr, "_k_nrtl",
      "NRTL activity coefficients. p6 (6, n, n) holds the planes A..F: tau_ij = A + B/T + "
      "E ln T + F T, alpha_ij = C + D (T - 273.15), G_ij = exp(-alpha_ij tau_ij); the diagonal "
      "is not read (tau_ii = 0).\n"
      "x (n): amounts or mole fractions (only ratios matter); T [K].\n"
      "Returns (ln gamma (n), d ln gamma/dT (n) [1/K]) at constant x.\n"
      "Raises TypeError or ValueError naming a bad argument (shape, dtype, NaN, negative or "
      "all-zero x, T <= 0, empty mixture, parameters that overflow)."};
  explicit Nrtl(const ActivityData &d);
  void set_T(double T);
  double eval(const double *x, double *lng, double *dlng_dT) const;
  int n_;
  const double *p6_;
  // G, tau G, dG/dT, d(tau G)/dT (n*n each), then scratch (5 n)
  mutable Scratch w_;
};

// Wilson. The object keeps the p6 pointer (read by set_T).
struct Wilson {
  static constexpr ActivityInfo info{
      5, "WILSON", "Wilson", "wilson", nullptr, false, "WILS", "_k_wilson",
      "Wilson activity coefficients. p6 (6, n, n): ln Lambda_ij = A + B/T + C ln T + D T + "
      "G/T^2 from planes 0..4; Lambda_ii = 1 (the diagonal is not read).\n"
      "x (n): amounts or mole fractions (only ratios matter); T [K].\n"
      "Returns (ln gamma (n), d ln gamma/dT (n) [1/K]) at constant x.\n"
      "Raises TypeError or ValueError naming a bad argument."};
  explicit Wilson(const ActivityData &d);
  void set_T(double T);
  double eval(const double *x, double *lng, double *dlng_dT) const;
  int n_;
  const double *p6_;
  mutable Scratch w_;  // Lambda, dLambda/dT (n*n each), then scratch (4 n)
};

// UNIQUAC. The object keeps the p6 pointer (read by set_T).
inline constexpr const char *UNIQUAC_PURE[] = {"GMUQR", "GMUQQ", "GMUQQ1", nullptr};
struct Uniquac {
  static constexpr ActivityInfo info{
      6, "UNIQUAC", "UNIQUAC", "uniquac", UNIQUAC_PURE, true, "UNIQ", "_k_uniquac",
      "UNIQUAC activity coefficients (z = 10). p6 (6, n, n): ln tau_ij = A + B/T + C ln T + "
      "D T + G/T^2 from planes 0..4 off the diagonal; r, q, q' on the diagonals of planes 0, "
      "1, 2 (r, q <= 0 count as 1, q' <= 0 as q).\n"
      "x (n): amounts or mole fractions (only ratios matter); T [K].\n"
      "Returns (ln gamma (n), d ln gamma/dT (n) [1/K]) at constant x.\n"
      "Raises TypeError or ValueError naming a bad argument."};
  explicit Uniquac(const ActivityData &d);
  void set_T(double T);
  double eval(const double *x, double *lng, double *dlng_dT) const;
  int n_;
  const double *p6_;
  // tau, dtau/dT (n*n each), r, q, q', l, ln r, ln(q/r) (n each), then scratch (4 n)
  mutable Scratch w_;
};

// UNIFAC, a group-contribution model (no property method of its own: `method` is nullptr).
// Original UNIFAC (Fredenslund, Jones and Prausnitz 1975; the revisions up to Hansen et al.
// 1991 and Wittig et al. 2003) and modified UNIFAC (Dortmund) (Weidlich and Gmehling 1987;
// Gmehling et al. 1993, 1998, 2002; Jakob et al. 2006). What it reads from ActivityData:
//   comp   (n, G): nu_ki, the number of subgroups k in component i, with G = cols;
//   groups: [variant (0 original, 1 Dortmund), R (G), Q (G), A (G, G), B (G, G), C (G, G)]
//           with Psi_mk = exp(-(A_mk + B_mk T + C_mk T^2) / T) (original UNIFAC: B = C = 0).
// Combinatorial part: ln gamma_C = 1 - V'_i + ln V'_i - 5 q_i (1 - V_i/F_i + ln(V_i/F_i)),
// V_i = r_i / sum_j x_j r_j, F_i = q_i / sum_j x_j q_j, V'_i = V_i (original) or
// r_i^(3/4) / sum_j x_j r_j^(3/4) (Dortmund). Residual part: sum_k nu_ki (ln Gamma_k -
// ln Gamma_k^(i)), ln Gamma_k = Q_k (1 - ln S_k - sum_m theta_m Psi_km / S_m),
// S_k = sum_m theta_m Psi_mk, theta the surface fractions of the groups in the mixture (in
// pure i for Gamma^(i)). Only the residual part depends on T.
struct Unifac {
  static constexpr ActivityInfo info{
      30, nullptr, "UNIFAC", nullptr, nullptr, false, nullptr, "_k_unifac",
      "UNIFAC activity coefficients (original, or modified UNIFAC (Dortmund) when dortmund is "
      "true). nu (n, G): number of subgroups k in component i; R, Q (G): subgroup volume and "
      "area; A, B, C (G, G): interaction parameters of the subgroup pair (m, k), Psi_mk = "
      "exp(-(A + B T + C T^2)/T), zero within one main group.\n"
      "x (n): amounts or mole fractions (only ratios matter); T [K].\n"
      "Returns (ln gamma (n), d ln gamma/dT (n) [1/K]) at constant x.\n"
      "Raises TypeError or ValueError naming a bad argument (shape, NaN, negative counts, a "
      "component without groups, R <= 0 or Q < 0)."};
  explicit Unifac(const ActivityData &d);
  void set_T(double T);
  double eval(const double *x, double *lng, double *dlng_dT) const;
  int n_, g_;
  bool dortmund_;
  const double *abc_;  // A, B, C (G*G each)
  // nu (n G), R, Q (G each), r, q, r^(3/4) (n each), Psi, dPsi/dT (G G each),
  // ln Gamma^(i)_k and its T-derivative (n G each), then scratch (6 G)
  mutable std::vector<double> w_;
};

// The models, in the order of the table (and of the messages that list the codes). The
// property methods come first; models without one (UNIFAC) follow them.
using ActivityModels = std::variant<IdealLiquid, Nrtl, Wilson, Uniquac, Unifac>;

// The table of the property methods: for (const ActivityInfo &a : activity_models()).
struct ActivityInfoList {
  const ActivityInfo *first, *last;
  const ActivityInfo *begin() const { return first; }
  const ActivityInfo *end() const { return last; }
};
ActivityInfoList activity_models();
// The entry of a code or of a property-method name, or nullptr.
const ActivityInfo *activity_model(int code);
const ActivityInfo *activity_method(const char *name);
// The entry of any model of ActivityModels (UNIFAC too), or nullptr.
const ActivityInfo *activity_any_model(int code);
// The codes and labels of the table, "0 (ideal), 1 (NRTL), 5 (Wilson) or 6 (UNIQUAC)" for
// activity_code_list(" (", ")", " or ").
std::string activity_code_list(const char *open, const char *close, const char *last_sep);

// Activity model at a fixed temperature. Construct once per call, set_T once per
// temperature, then eval as often as needed: eval allocates nothing. The object keeps the
// data pointers (read by set_T), so they must outlive it. eval writes scratch held in the
// object: one object must not be evaluated from two threads at once.
class Activity {
 public:
  // Throws InvalidInput on an unknown method; the equation-of-state codes take NRTL.
  Activity(int method, int n, const double *p6);
  Activity(int method, const ActivityData &d);
  void set_T(double T);  // throws InvalidInput unless T is finite, > 0
  // ln gamma_i (n) and, where dlng_dT is not null, d ln gamma_i / dT at constant x (n).
  // x are amounts or mole fractions: only their ratios matter. Returns gE/(RT) per mole of
  // mixture, sum_i x_i ln gamma_i / sum_i x_i.
  double eval(const double *x, double *lng, double *dlng_dT) const {
    return std::visit([&](const auto &m) { return m.eval(x, lng, dlng_dT); }, model_);
  }
  int n() const { return n_; }
  int method() const { return method_; }
  double T() const { return T_; }

 private:
  int method_, n_;
  double T_ = 0.0;
  ActivityModels model_;
};

// One-shot convenience: ln gamma (and d/dT where not null) at T, x. Returns gE/(RT).
double lngamma(int method, int n, const double *p6, double T, const double *x, double *lng,
               double *dlng_dT);

}  // namespace brenvik

namespace brenvik {

// ln gamma with its derivatives with respect to the binary parameters and to composition, for
// fitting parameters to data. At T and x (amounts or mole fractions), writes
// - lng (n) and dlng_dT (n), as Activity::eval;
// - dlng_dp (n, 6, n, n): entry [i, k, a, b] = d ln gamma_i / d p6[k, a, b] for a != b (zero on
//   the diagonal and on planes a model does not read). NRTL: tau planes A, B, E, F and alpha
//   planes C, D of each ordered pair; Wilson and UNIQUAC: planes A, B, C, D, G of ln Lambda_ab
//   or ln tau_ab. The pure r, q, q' of UNIQUAC on the diagonals are not differentiated;
// - dlng_dx (n, n): entry [i, m] = d ln gamma_i / d x_m, x read as amounts (so that
//   sum_m x_m dlng_dx[i, m] = 0), where dlng_dx is not null.
// The ideal liquid gives zeros; the equation-of-state codes take the NRTL form, as Activity does.
// Exact analytic derivatives. ActivityDerivs holds the model and the scratch, so that eval
// allocates nothing (it throws InvalidInput for a model without parameter derivatives, and eval
// for a T that is not finite and positive); lngamma_derivs is the one-shot form.
class ActivityDerivs {
 public:
  ActivityDerivs(int method, int n, const double *p6);
  void eval(double T, const double *x, double *lng, double *dlng_dT, double *dlng_dp,
            double *dlng_dx);
  int n() const { return n_; }

 private:
  Activity act_;
  int n_;
  const double *p6_;
  std::vector<double> w_;
};
void lngamma_derivs(int method, int n, const double *p6, double T, const double *x, double *lng,
                    double *dlng_dT, double *dlng_dp, double *dlng_dx);

}  // namespace brenvik
