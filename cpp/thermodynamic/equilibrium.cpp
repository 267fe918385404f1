// Phase equilibrium of brenvik.thermodynamic: the TP flash with its electrolyte hooks and
// Gibbs-minimisation fallback, bubble and dew temperatures and pressures, and the flash with
// a second specification.
#include "thermodynamic/equilibrium.hpp"
#include "thermodynamic/pkgread.hpp"
#include "thermodynamic/properties.hpp"
#include "thermodynamic/pyfunc.hpp"

namespace brenvik::thermo {

void register_equilibrium(nb::module_ &) {}

}  // namespace brenvik::thermo
