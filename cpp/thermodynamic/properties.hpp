// The property functions of brenvik.thermodynamic as C++ functions, for the other areas of
// the module (equilibrium, diagrams, batches) to call without a round trip through Python.
// Each takes its arguments in parameter order, nullptr for a parameter left at its default,
// and behaves exactly as the module function of the same name (same checks and messages).
#pragma once

#include <Python.h>

#include "thermodynamic/pkgread.hpp"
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

// What the pure-liquid reference enthalpy of the activity-coefficient methods needs, read in
// the order of its calculation: heats of vaporization, Henry flags, (Henry components:
// everything of fref), the vapor model, and the vapor pressures when the vapor terms apply.
struct DhRef {
  DhvlArrays d;
  GammaPhi g;  // g.h and g.v always; g.p6, g.plxant and g.sys when there are Henry components
  bool henry = false;
  bool vapor_terms = false;
  double P = 0.0;
};

// The package data of the enthalpy and entropy of the phases of a TP flash, read once for a
// flash or a search over many flashes. The flash itself needs the same arrays: e (cubic
// equation-of-state methods) or ref.g (activity-coefficient methods, all of it).
struct PhaseReads {
  npy_intp n = 0;
  int code = 0;
  bool eos = false;
  IgArrays ig;
  F64 dgf;
  EosArrays e;
  DhRef ref;
};
void read_phases(nb::handle pp, npy_intp n, int code, PhaseReads &r);

// H and S of the phases of a split without the GIL: the vapor y (beta > 0) into Hv, Sv and the
// liquid x (beta < 1) into Hl, Sl, the pure ideal-gas terms evaluated once for both; x and y in
// mole fractions as the phase functions read them; the S outputs may be null.
void split_hs(const PhaseReads &r, double T, double P, double beta, const double *x,
              const double *y, double *Hv, double *Sv, double *Hl, double *Sl);

// Enthalpy [J/kmol] and entropy [J/kmol-K] of a two-phase mixture at T [K], P [Pa]: beta times
// the vapor y plus (1 - beta) times the liquid x, a phase of zero amount not evaluated. Bit for
// bit the phase functions above weighted by the amounts. H or S may be null (not computed).
void split_enthalpy_entropy(PhaseReads &r, double T, double P, double beta, const double *x,
                            const double *y, double *H, double *S);
// The same from the package, with T and P as a caller gave them.
void split_enthalpy_entropy(nb::handle pp, nb::handle T, nb::handle P, double beta, nb::handle x,
                            nb::handle y, double *H, double *S);


// Phase enthalpy H [J/kmol] and entropy S [J/kmol-K] on plain arrays, the numbers of
// enthalpy_vapor/liquid and entropy_vapor/liquid (no Python: callable without the GIL). Either
// output may be null; dgf (DGFORM) is read only for S. Cubic equations of state: ideal gas plus
// the departures of one root; activity-coefficient methods: the vapor model's departures, or
// the liquid from its pure reference states with the excess enthalpy and entropy of the
// activity model (ac_liquid_hs needs r.g read whole for S).
void eos_phase_hs(npy_intp n, double T, const IgArrays &ig, const double *dgf, const EosArrays &e,
                  int code, const double *comp, double P, int root, double *H, double *S);
void ac_vapor_hs(npy_intp n, double T, const IgArrays &ig, const double *dgf, const VaporArgs &v,
                 const double *y, double P, double *H, double *S);
void ac_liquid_hs(npy_intp n, int m, double T, const IgArrays &ig, const double *dgf,
                  const DhRef &r, const double *p6, const double *x, double P, double *H,
                  double *S);


}  // namespace brenvik::thermo
