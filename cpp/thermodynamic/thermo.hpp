// Helpers shared by the source files of brenvik.thermodynamic.
#pragma once

#include <nanobind/nanobind.h>

#include "bind/arrays.hpp"

namespace brenvik::thermo {

namespace nb = nanobind;

// The module object (set once by the initialiser) and attribute lookup on it, e.g.
// module_attr("METHODS"); module functions defined in C++ call each other directly in C++,
// this is for constants and for names a caller may have replaced.
nb::module_ &module();
nb::object module_attr(const char *name);

// METHODS[pp.method] (KeyError for an unknown method) and the equation-of-state test.
int method_code(nb::handle pp);
bool is_eos(nb::handle pp);

// Registration of the functions of each area, called by the initialiser in source order.
void register_package(nb::module_ &m);     // PropertyPackage, VAPOR, DEBYE, hoc_pair_parameters, METHODS, GAMMA, TRANSPORT_PARAMS, ASPEN_BASE, _method, _is_eos
void register_properties(nb::module_ &m);  // fugacity_coefficients ... _dhv_ref, PREF, liquid_volume ... kvalues, pure_property

}  // namespace brenvik::thermo
