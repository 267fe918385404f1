// The vapor-liquid-liquid flash of brenvik.thermodynamic (vlle.cpp), for the batch to share.
#pragma once

#include <Python.h>

#include "core/vlle_flash.hpp"
#include "thermodynamic/thermo.hpp"

namespace brenvik::thermo {

nb::object flash_vlle(PyObject *const *a);  // pp, z, P, T=None, H=None, S=None, beta=None, tol, maxit

// The quantity given among (T, H, S, beta) (nullptr or None: not given): its index (VlleGiven)
// and its value; a ValueError unless exactly one is given and finite.
int vlle_given(PyObject *const *given, double *value);
// The ValueError of a result without an answer (no temperature, non-finite values).
void vlle_check(const VlleResult &r, double P);
// The result dict of flash_vlle.
nb::object vlle_dict(const VlleResult &r, nb::object y, nb::object x1, nb::object x2, double P);

void register_vlle(nb::module_ &m);

}  // namespace brenvik::thermo
