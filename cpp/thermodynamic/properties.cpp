#include "thermodynamic/thermo.hpp"

namespace brenvik::thermo {
void register_properties(nb::module_ &) {}
}  // namespace brenvik::thermo
