// Two liquids in brenvik.thermodynamic (lle.cpp): what the other areas call.
#pragma once

#include "thermodynamic/thermo.hpp"

namespace brenvik::thermo {

// Does the liquid x1 of the binary package sub split into two liquids at T [K], P [Pa] (x1
// strictly between the two liquids of the binary's liquid-liquid split)?
bool binary_liquid_splits(nb::handle sub, double x1, double T, double P);

}  // namespace brenvik::thermo
