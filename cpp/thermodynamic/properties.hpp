// The property functions of brenvik.thermodynamic as C++ functions, for the other areas of
// the module (equilibrium, diagrams, batches) to call without a round trip through Python.
// Each takes its arguments in parameter order, nullptr for a parameter left at its default,
// and behaves exactly as the module function of the same name (same checks and messages).
#pragma once

#include <Python.h>

#include "thermodynamic/thermo.hpp"

namespace brenvik::thermo {

nb::object fugacity_coefficients(PyObject *const *a);  // pp, x, T, P, phase='V'
nb::object psat_fn(PyObject *const *a);                // pp, T
nb::object fref_fn(PyObject *const *a);                // pp, x, T, P=101325.0
nb::object phi_vapor_fn(PyObject *const *a);           // pp, y, T, P
nb::object lngamma_fn(PyObject *const *a);             // pp, x, T
nb::object kvalues(PyObject *const *a);                // pp, T, P, x, y=None
nb::object enthalpy_vapor(PyObject *const *a);         // pp, T, y, P=None
nb::object enthalpy_liquid(PyObject *const *a);        // pp, T, x, P=None
nb::object liquid_volume(PyObject *const *a);          // pp, T, x
nb::object entropy_vapor(PyObject *const *a);          // pp, T, y, P
nb::object entropy_liquid(PyObject *const *a);         // pp, T, x, P

// Enthalpy [J/kmol] and entropy [J/kmol-K] of a two-phase mixture at T, P: beta times the vapor
// y plus (1 - beta) times the liquid x, a phase of zero amount not evaluated. Bit for bit the
// phase functions above weighted by the amounts, with the package read once (for the TP flash
// and its searches). T and P as the caller gave them; H or S may be null (not computed).
void split_enthalpy_entropy(nb::handle pp, nb::handle T, nb::handle P, double beta, nb::handle x,
                            nb::handle y, double *H, double *S);

}  // namespace brenvik::thermo
