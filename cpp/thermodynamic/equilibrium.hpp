// The phase-equilibrium functions of brenvik.thermodynamic as C++ functions, for the diagram
// and batch areas to call without a round trip through Python. Each takes its arguments in
// parameter order, nullptr for a parameter left at its default, and behaves exactly as the
// module function of the same name.
#pragma once

#include <Python.h>

#include "thermodynamic/thermo.hpp"

namespace brenvik::thermo {

nb::object flash_tp(PyObject *const *a);   // pp, z, T, P, tol=1e-10, maxit=500
nb::object bubble_t(PyObject *const *a);   // pp, x, P, T0=350.0, tol=1e-09, maxit=100
nb::object dew_t(PyObject *const *a);      // pp, y, P, T0=350.0, tol=1e-09, maxit=100
nb::object wilson_t(PyObject *const *a);   // pp, z, P, kind
nb::object flash(PyObject *const *a);      // pp, z, P, T=None, H=None, S=None, beta=None, T0=None
nb::object bubble_p(PyObject *const *a);   // pp, x, T, P0=100000.0
nb::object dew_p(PyObject *const *a);      // pp, y, T, P0=100000.0, tol=1e-12, maxit=200

}  // namespace brenvik::thermo
