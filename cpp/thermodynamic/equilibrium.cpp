// Phase equilibrium of brenvik.thermodynamic: the TP flash with its electrolyte hooks and
// Gibbs-minimisation fallback, and the flash with a second specification. Bubble and dew
// points are in saturation.cpp.
#include "thermodynamic/equilibrium.hpp"
#include "thermodynamic/pkgread.hpp"
#include "thermodynamic/properties.hpp"
#include "thermodynamic/pyfunc.hpp"

namespace brenvik::thermo {

void register_equilibrium(nb::module_ &m) {
  register_saturation_t(m);
  register_saturation_p(m);
}

}  // namespace brenvik::thermo
