// Properties of the phases of a split: K-values of the two kinds of method, and the enthalpy
// [J/kmol] and entropy [J/(kmol K)] of a phase. The ideal-gas part comes from the heat-capacity
// correlation and the formation data (DHFORM, DGFORM at TREF, PREF); a cubic equation of state
// adds the departures of one root; the activity-coefficient methods add the departures of their
// vapor model to the vapor, and build the liquid from its pure reference states (minus the heat
// of vaporization, or R T^2 d ln f/dT for a Henry component; with a non-ideal vapor and a
// pressure, the saturated pure vapor's departure and the Poynting term) plus the excess
// enthalpy -R T^2 sum x d ln gamma/dT and entropy (hE - gE)/T of the activity model.
#pragma once

#include <cstdint>

#include "core/cubic.hpp"
#include "core/gammaphi.hpp"

namespace brenvik {

// K_i = phi_i^L(x) / phi_i^V(y) of a cubic equation of state at T [K], P [Pa]: the liquid
// root at x, the vapor root at y. work: n doubles.
void kvalues_eos(const CubicParams &p, double T, double P, const double *x, const double *y,
                 double *K, double *work);

// K_i = gamma_i(x) f_i(x) / (phi_i^V(y) P) of an activity-coefficient method (the activity
// model, reference fugacities and vapor model of s) at T [K], P [Pa]. work: 3 n doubles.
void kvalues_gammaphi(const GammaPhiSystem &s, double T, double P, const double *x,
                      const double *y, double *K, double *work);

// Ideal-gas heat capacity (kind (n), coefficients (n, 11)) and DHFORM (n).
struct IgData {
  const int64_t *kind;
  const double *c;
  const double *dhf;
};

// Heat of vaporization correlation: kind (n), coefficients (n, 5), Tc (n).
struct DhvlData {
  const int64_t *kind;
  const double *c;
  const double *Tc;
};

// The pure-liquid reference states of an activity-coefficient method: heats of vaporization,
// the Henry flags (is_henry, n), the vapor model, and where they apply the Henry components
// (sys: everything of fref; only where henry) and the vapor terms at P (plxant (n, 9)).
struct LiquidRef {
  DhvlData d;
  const int64_t *is_henry;
  const VaporArgs *vapor;
  const double *plxant;
  const GammaPhiSystem *sys;
  bool henry, vapor_terms;
  double P;
};

// Everything the phases of a TP flash need: the equation of state (eos) or the activity model
// p6 with the liquid reference (ref) and its vapor model (ref.vapor); code the method.
struct PhaseModel {
  int n, code;
  bool eos;
  IgData ig;
  const double *dgf;  // DGFORM (n): read only for S
  CubicParams cubic;
  const double *p6;
  LiquidRef ref;
};

// Departures (H_dep [J/kmol], S_dep [J/(kmol K)]) of the vapor model of an activity-coefficient
// method at a fixed T: none (ideal gas), Redlich-Kwong (largest root of the cubic, as _k_eos root 1; zero kij) or
// Hayden-O'Connell (truncated virial; H from a central difference of ln phi in T, 0.005 K each
// side).
void vapor_departure(const VaporArgs &v, int n, double T, const double *y, double P, double *h,
                     double *s);

// Pure ideal-gas entropies s0 at T and PREF: (DHFORM - DGFORM)/TREF plus the integral of Cp/T.
void s_ig_pure(int n, double T, const IgData &ig, const double *dgf, double *s0);
// -R sum x ln x over the non-zero mole fractions.
double ideal_mixing(int n, const double *x);
// Ideal-gas mixture entropy at T, P from the pure entropies s0 at PREF [J/(kmol K)].
double ig_mixture_s(int n, const double *comp, const double *s0, double P);

// Heats of vaporization of the solvents; R T^2 d ln f_ref/dT (at PREF) for the Henry components
// (sys needed only where henry).
void dhv_ref(int n, double T, const DhvlData &d, const int64_t *is_henry, bool henry,
             const GammaPhiSystem *sys, const double *x, double *out);
// dH_i = H_i(pure liquid reference, T, P) - H_i(ideal gas, T).
void dh_ref(int n, double T, const double *x, const LiquidRef &r, double P, double *dH);

// The phase functions on plain arrays: H and S (either may be null; dgf read only for S).
void eos_phase_hs(int n, double T, const IgData &ig, const double *dgf, const CubicParams &p,
                  const double *comp, double P, int root, double *H, double *S);
void ac_vapor_hs(int n, double T, const IgData &ig, const double *dgf, const VaporArgs &v,
                 const double *y, double P, double *H, double *S);
void ac_liquid_hs(int n, int m, double T, const IgData &ig, const double *dgf, const LiquidRef &r,
                  const double *p6, const double *x, double P, double *H, double *S);

// H and S of the phases of a split: the vapor y (beta > 0) into Hv, Sv and the liquid x
// (beta < 1) into Hl, Sl, the pure ideal-gas terms evaluated once for both; the S outputs may
// be null. x and y are mole fractions.
void split_hs(const PhaseModel &m, double T, double P, double beta, const double *x,
              const double *y, double *Hv, double *Sv, double *Hl, double *Sl);

// The state of a TP flash: the split, then the enthalpy and entropy of its phases. Shared by the
// scalar flash and the batch, so that both give the same numbers. The status names the first
// fault found (FS_OK where there is none).
enum FlashStateStatus : int {
  FS_OK = 0,
  FS_NO_SPLIT,         // no converged EOS answer (substitution, then multiphase flash): the
                       // Gibbs minimisation decides
  FS_NONFINITE_SPLIT,  // beta, x or y not finite
  FS_BAD_X,            // a phase composition without a positive, finite sum
  FS_BAD_Y,
  FS_NONFINITE_HV,     // a phase enthalpy or entropy not finite
  FS_NONFINITE_HL,
  FS_NONFINITE_SV,
  FS_NONFINITE_SL,
};

struct FlashSplit {
  double beta;     // exactly 0.0 or 1.0 for one phase, then x = y = z bit for bit
  int iterations;  // < 0: not converged (gamma-phi: the last iterate)
  int status;      // FS_OK, FS_NO_SPLIT or FS_NONFINITE_SPLIT
  bool second_liquid = false;  // gamma-phi, where asked: the liquid would split
};
// The split of the normalised feed z at T [K], P [Pa]: the cubic equation-of-state flash or the
// gamma-phi flash (m.ref.sys) to tol within maxit iterations. Writes x, y (n). check_liquid:
// test the gamma-phi liquid for a second liquid (FlashSplit::second_liquid).
FlashSplit flash_split(const PhaseModel &m, const double *z, double T, double P, double tol,
                       int maxit, double *x, double *y, bool check_liquid = false);

struct SplitHS {
  double Hv = 0.0, Sv = 0.0, Hl = 0.0, Sl = 0.0;  // per phase (a phase of zero amount: 0)
  double H = 0.0, S = 0.0;  // beta times the vapor plus (1 - beta) times the liquid
  int status = FS_OK;
};
// Enthalpy [J/kmol] and entropy [J/(kmol K)] of a split: each phase composition read as
// amounts (divided by its sum unless that is exactly 1), a phase of zero amount not evaluated;
// S only where want_S. work: 2 n doubles.
SplitHS split_enthalpy_entropy(const PhaseModel &m, double T, double P, double beta,
                               const double *x, const double *y, bool want_S, double *work);

struct FlashState {
  FlashSplit split;
  SplitHS hs;  // where split.status is FS_OK
};
// flash_split, then split_enthalpy_entropy of its phases with S (work: 2 n doubles).
FlashState flash_state(const PhaseModel &m, const double *z, double T, double P, double tol,
                       int maxit, double *x, double *y, double *work, bool check_liquid = false);

}  // namespace brenvik
