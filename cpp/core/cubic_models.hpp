// The cubic equations of state of the core, one entry each: the constants of the generic
// cubic and the alpha function. Adding an equation (a new alpha function) means one entry in
// the table of cubic_models.cpp; the kernels, the property methods and the module constants
// read the table.
#pragma once

#include <string>
#include <vector>

namespace brenvik {

// Constants of one equation: u, w of the generic cubic, d = sqrt(u^2 - 4w), Omega_a, Omega_b.
struct EosConsts {
  double u, w, d, omega_a, omega_b;
};

// An alpha function as a pair of plain functions: `param` gives the per-component parameter
// from the acentric factor (once per mixture), `sqrt_a` writes sqrt(a_i(T)) = sqrt(a_c,i)
// sqrt(alpha_i(T)) and its temperature derivative for n components (once per temperature);
// `d2sqrt_a` the second temperature derivative of sqrt(a_i(T)) (the heat capacity of a phase).
struct AlphaFunction {
  double (*param)(double omega);
  void (*sqrt_a)(int n, double T, const double *Tc, const double *sac, const double *par,
                 double *sa, double *dsa);
  void (*d2sqrt_a)(int n, double T, const double *Tc, const double *sac, const double *par,
                   double *d2sa);
};

struct CubicModel {
  int code;              // method selector shared with the Python layer
  const char *code_name; // module constant holding the code, e.g. "EOS_PR"
  const char *method;    // property-method name, or nullptr where the equation is no method
  const char *report;    // suffix of the databank reports of the method ("PRS"), or nullptr
  const char *kij_section;  // report section of the kij of the method, or nullptr
  EosConsts consts;
  double zc;  // critical compressibility of the equation (labels a single root)
  AlphaFunction alpha;
};

// The table, in the order in which messages list the equations: for (auto &c : cubic_models()).
struct CubicModelList {
  const CubicModel *first, *last;
  const CubicModel *begin() const { return first; }
  const CubicModel *end() const { return last; }
};
CubicModelList cubic_models();

// The entry of a code, or nullptr.
const CubicModel *cubic_model(int code);
// The entry of a property-method name (e.g. "PENG-ROB"), or nullptr.
const CubicModel *cubic_method(const char *name);
// True for the codes of the cubic equations that are property methods.
inline bool cubic_method_code(int code) {
  const CubicModel *m = cubic_model(code);
  return m && m->method;
}
// The entries in the alphabetical order of their code names, as the module constants are bound.
std::vector<const CubicModel *> cubic_models_by_name();
// "EOS_PR (20), EOS_SRK (22) or EOS_RK (21)" (with_codes) or "EOS_PR, EOS_SRK or EOS_RK".
std::string cubic_code_list(bool with_codes);

}  // namespace brenvik
