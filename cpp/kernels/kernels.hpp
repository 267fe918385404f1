// Registration of the kernel families on the module brenvik.thermo_kernels.
#pragma once

#include <nanobind/nanobind.h>

namespace brenvik::kernels {
namespace nb = nanobind;
void register_correlations(nb::module_ &m);  // _k_psat, _k_psat_all, _k_cpig, _k_cpig_ds, _k_h_ig, _k_dhvl, _k_dnl, _k_vl_pure
// argument 'm' of the ln gamma kernels, checked (activity.cpp)
int method_code_arg(nb::handle m_);
void register_activity(nb::module_ &m);      // _k_nrtl, _k_wilson, _k_uniquac, _k_lngamma
void register_cubic(nb::module_ &m);         // _k_cubic_pure, _k_cubic_roots, _k_eos, _k_eos_stable_phase, _k_stability_eos, _k_flash_tp_eos, _k_rachford_rice
void register_gammaphi(nb::module_ &m);      // _k_henry, _k_lngamma_inf, _k_hoc_B, _k_phi_hoc, _k_phi_vap, _k_fref, _k_flash_tp, _k_bubble_t, _k_dew_t
void register_activity_derivs(nb::module_ &m);  // _k_lngamma_derivs, _k_bubble_derivs, _k_eos_bubble_derivs, _k_vapor_bubble_derivs
void register_unifac(nb::module_ &m);        // _k_unifac
}  // namespace brenvik::kernels
