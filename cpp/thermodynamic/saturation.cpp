// Bubble and dew temperatures and pressures of brenvik.thermodynamic, and the Wilson
// estimate of a saturation temperature.
#include "thermodynamic/equilibrium.hpp"
#include "thermodynamic/pkgread.hpp"
#include "thermodynamic/properties.hpp"
#include "thermodynamic/pyfunc.hpp"

namespace brenvik::thermo {

void register_saturation_t(nb::module_ &) {}
void register_saturation_p(nb::module_ &) {}

}  // namespace brenvik::thermo
