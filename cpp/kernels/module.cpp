// brenvik.thermo_kernels: the numerical core over numpy arrays, as the _k_* functions.
#define BRENVIK_IMPORT_ARRAY
#include "bind/arrays.hpp"
#include "bind/errors.hpp"
#include "bind/signature.hpp"
#include "core/common.hpp"
#include "core/cubic_models.hpp"
#include "kernels/kernels.hpp"

namespace nb = nanobind;

bool brenvik::bind::import_numpy() {
  import_array1(false);
  return true;
}

NB_MODULE(thermo_kernels, m) {
  m.doc() =
      "Numerical kernels of brenvik: plain-array functions _k_* that return values together with "
      "their analytic derivatives. Units: K, Pa, kmol, J.";
  if (!brenvik::bind::import_numpy()) throw nb::python_error();
  using namespace brenvik;
  // Made here, once: brenvik.thermodynamic binds this class (import fails without it).
  m.attr("ConvergenceError") = bind::make_convergence_error("brenvik.thermo_kernels");
  bind::install_translation(m.attr("ConvergenceError"));
  m.attr("CPIG_DIPPR") = (int)CPIG_DIPPR;
  m.attr("CPIG_POLY") = (int)CPIG_POLY;
  m.attr("DHVL_DIPPR") = (int)DHVL_DIPPR;
  m.attr("DHVL_WATSON") = (int)DHVL_WATSON;
  m.attr("DNL_DIPPR105") = (int)DNL_DIPPR105;
  m.attr("DNL_DIPPR116") = (int)DNL_DIPPR116;
  for (const CubicModel *c : cubic_models_by_name()) m.attr(c->code_name) = c->code;
  kernels::register_correlations(m);
  kernels::register_activity(m);
  kernels::register_cubic(m);
  kernels::register_gammaphi(m);
  kernels::register_activity_derivs(m);
  kernels::register_unifac(m);
  bind::sign_functions(m);  // inspect.signature of every kernel
}
