// The temperature derivative at fixed pressure of the enthalpy of an equation-of-state flash,
// the slope that the Newton iteration of the flash at given P and H (or S) follows.
#pragma once

#include "core/phase.hpp"

namespace brenvik {

// dH/dT [J/(kmol K)] at fixed P of the equilibrium split (beta, x, y) of the feed at T [K],
// P [Pa] under the cubic equation of state of m (m.eos): the amount-weighted heat capacities of
// the phases at fixed composition plus, for two phases, the heat carried by the vapor amounts
// moving with T, sum_i (hbar_i^V - hbar_i^L) dv_i/dT. dv/dT follows from differentiating the
// equal-fugacity conditions at fixed P (Michelsen and Mollerup, Thermodynamic Models:
// Fundamentals and Computational Aspects, 2nd ed., 2007, ch. 10); the partial molar enthalpies
// differ by -R T^2 (d ln phi_i^V/dT - d ln phi_i^L/dT). Since dH = T dS at fixed P along the
// equilibrium states, dS/dT is this divided by T. Returns NaN where a phase is out of the
// range of the equation.
double eos_flash_dhdt(const PhaseModel &m, double T, double P, double beta, const double *x,
                      const double *y);

}  // namespace brenvik
