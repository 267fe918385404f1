// Pure-component temperature correlations in Aspen Plus SI (K, Pa, kmol, J).
#pragma once

namespace brenvik {

// Extended Antoine (Aspen Plus PLXANT, 9 elements c[0..8]):
// ln P[Pa] = c0 + c1/(T + c2) + c3 T + c4 ln T + c5 T^c6 (c7, c8: range, not applied).
// Returns P [Pa]; writes d ln P / dT [1/K] when dlnp_dT is not null.
double psat(double T, const double *c, double *dlnp_dT = nullptr);

// Ideal-gas heat capacity (kind CPIG_DIPPR: DIPPR 107 with c[0..4]; any other kind: the
// polynomial sum_{k=0..5} c_k T^k) with its integrals from TREF.
struct CpIg {
  double cp;      // J/(kmol K)
  double dcp_dT;  // J/(kmol K^2)
  double h;       // integral of cp dT from TREF to T [J/kmol]
  double s;       // integral of cp/T dT from TREF to T [J/(kmol K)]
};
CpIg cpig(double T, int kind, const double *c);

// Heat of vaporization [J/kmol] (DHVL_DIPPR: DIPPR 106; DHVL_WATSON: Watson; kind 0: 0).
double dhvl(double T, int kind, const double *c, double Tc, double *d_dT = nullptr);

// Liquid molar density [kmol/m3] (DNL_DIPPR105 or DNL_DIPPR116 with the component's Tc).
double dnl(double T, int kind, const double *c, double Tc, double *d_dT = nullptr);

// Pure-liquid molar volume [m3/kmol]: 1/density where a density correlation is given
// (has_density != 0), else the Rackett equation with Z_RA.
double vl_pure(double T, double Tc, double Pc, double zra, int kind, const double *c,
               int has_density, double *dV_dT = nullptr);

}  // namespace brenvik
