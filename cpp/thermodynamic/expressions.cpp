// Pyomo expression builders of brenvik.thermodynamic: vapor pressure, ideal-gas enthalpy and
// entropy, activity coefficients and the cubic equation of state on a block.
#include "thermodynamic/pkgread.hpp"
#include "thermodynamic/pyfunc.hpp"

namespace brenvik::thermo {

void register_expressions(nb::module_ &) {}

}  // namespace brenvik::thermo
