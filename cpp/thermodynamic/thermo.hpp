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

// `from <modname> import <name>` at call time: the module is imported (or taken from
// sys.modules) and a missing name raises the ImportError that statement raises.
nb::object import_from(const char *modname, const char *name);

// METHODS[pp.method] (KeyError for an unknown method) and the equation-of-state test.
int method_code(nb::handle pp);
bool is_eos(nb::handle pp);

// Registration of the functions of each area, called by the initialiser in source order.
void register_package(nb::module_ &m);     // PropertyPackage, VAPOR, DEBYE, hoc_pair_parameters, METHODS, GAMMA, TRANSPORT_PARAMS, ASPEN_BASE, _method, _is_eos
void register_properties(nb::module_ &m);  // fugacity_coefficients ... _dhv_ref, PREF, liquid_volume ... kvalues
void register_lookup(nb::module_ &m);      // pure_property (after the electrolyte constants)
void register_equilibrium(nb::module_ &m); // _electrolyte ... _saturation_p_eos
void register_vlle(nb::module_ &m);        // flash_vlle
void register_analysis(nb::module_ &m);    // txy ... phase_envelope
void register_envelope(nb::module_ &m);    // critical_point, trace_envelope
void register_lle(nb::module_ &m);         // heteroazeotropes, lle_tielines
void register_azeotrope_multi(nb::module_ &m);  // azeotropes_multicomponent
void register_expressions(nb::module_ &m); // psat_expr ... cubic_eos_expr
void register_batch(nb::module_ &m);       // _batch_* behind brenvik.batch (after all the public names)

// ---- used by module.cpp -------------------------------------------------------------------
// Binds the module object for module()/module_attr() (nullptr forgets it after a failed load).
void set_module(PyObject *m);

// ---- PropertyPackage argument groups, as the properties p6, vargs, hoc_params, hargs -------
// They read and fill the caches exactly as the Python-level properties do, without a round
// trip through attribute lookup of the property objects.
nb::object package_p6(nb::handle pp);
nb::object package_vargs(nb::handle pp);     // 10-tuple
nb::object package_hoc_params(nb::handle pp);
nb::object package_hargs(nb::handle pp);     // 4-tuple
bool package_has_hoc(nb::handle pp);

// Hayden and O'Connell (1975) pair potential parameters of n components into P (6, n, n),
// row-major [k, i, j]. Tc [K], Pc [Pa], rgyr [m], mup [(J m3)^0.5], eta (n, n).
void hoc_pair_parameters(int n, const double *Tc, const double *Pc, const double *rgyr,
                         const double *mup, const double *eta, double *P);

// One debye in (J m3)^0.5, the SI unit of MUP.
constexpr double DEBYE = 3.16227766e-25;

}  // namespace brenvik::thermo
