// Diagrams and mixture analysis of brenvik.thermodynamic: Txy and Pxy diagrams, sub-packages,
// Gibbs energy of mixing, binary azeotropes, residue curves and the phase envelope.
#include "thermodynamic/equilibrium.hpp"
#include "thermodynamic/pkgread.hpp"
#include "thermodynamic/properties.hpp"
#include "thermodynamic/pyfunc.hpp"

namespace brenvik::thermo {

void register_analysis(nb::module_ &) {}

}  // namespace brenvik::thermo
