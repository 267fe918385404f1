// Pure-component temperature correlations (Aspen Plus SI: K, Pa, kmol, J), each with its
// exact first derivative in T. The formulas are the ones the equation-oriented builders
// write, so a value here and the expression there agree to rounding.
#include "core/correlations.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/common.hpp"

namespace brenvik {

namespace {

// Small-argument-safe pieces of the DIPPR 107 (Aly and Lee 1981) heat capacity.
// u/sinh(u), even in u, 1 at u = 0, no overflow for large |u|.
inline double u_over_sinh(double u) {
  double a = std::fabs(u);
  if (a < 1e-4) return 1.0 - a * a / 6.0;
  if (a > 30.0) {
    double e = std::exp(-a);
    return 2.0 * a * e / (1.0 - e * e);
  }
  return a / std::sinh(a);
}

// u/cosh(u), no overflow for large |u|.
inline double u_over_cosh(double u) {
  double a = std::fabs(u);
  if (a > 30.0) {
    double e = std::exp(-a);
    return 2.0 * u * e / (1.0 + e * e);
  }
  return u / std::cosh(u);
}

// u coth(u), 1 at u = 0.
inline double u_coth(double u) {
  double a = std::fabs(u);
  if (a < 1e-4) return 1.0 + a * a / 3.0;
  return a / std::tanh(a);
}

// ln(sinh|u| / |u|), 0 at u = 0, no overflow for large |u|.
inline double ln_sinhc(double u) {
  double a = std::fabs(u);
  if (a < 1e-4) return a * a / 6.0;
  if (a > 30.0) return a - M_LN2 - std::log(a) + std::log1p(-std::exp(-2.0 * a));
  return std::log(std::sinh(a) / a);
}

// ln cosh(u) without overflow.
inline double ln_cosh(double u) {
  double a = std::fabs(u);
  return a - M_LN2 + std::log1p(std::exp(-2.0 * a));
}

// The DIPPR 107 terms at TREF depend on C3 and C5 alone: u coth u, ln(sinh u / u) at
// u = C3/TREF and tanh v, v tanh v, ln cosh v at v = C5/TREF. A property evaluation asks
// for the same few components over and over, so the last ones are kept per thread in a
// small direct-mapped table; a hit returns the very numbers a fresh evaluation gives.
struct Dippr107Ref {
  double C3, C5;
  double uc, ls, th, vt, lc;
  bool valid;
};

const Dippr107Ref &dippr107_ref(double C3, double C5) {
  constexpr unsigned SLOTS = 32;
  thread_local Dippr107Ref table[SLOTS] = {};
  std::uint64_t a, b;
  std::memcpy(&a, &C3, sizeof a);
  std::memcpy(&b, &C5, sizeof b);
  std::uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xBF58476D1CE4E5B9ull;
  Dippr107Ref &e = table[(h >> 59) & (SLOTS - 1)];
  if (e.valid && e.C3 == C3 && e.C5 == C5 && std::signbit(e.C3) == std::signbit(C3) &&
      std::signbit(e.C5) == std::signbit(C5))
    return e;
  const double ur = C3 / TREF, vr = C5 / TREF;
  e.C3 = C3;
  e.C5 = C5;
  e.uc = u_coth(ur);
  e.ls = ln_sinhc(ur);
  e.th = std::tanh(vr);
  e.vt = vr * std::tanh(vr);
  e.lc = ln_cosh(vr);
  // a NaN key never compares equal, so it is recomputed on every call
  e.valid = true;
  return e;
}

}  // namespace

double psat(double T, const double *c, double *dlnp_dT) {
  // Extended Antoine; the range elements c[7], c[8] are deliberately not applied, as in
  // the equation-oriented builder of ln Psat.
  double d = T + c[2];
  // DIPPR 101 sets usually have exponent 1, 2 or 6: exact products instead of pow.
  double tp = 0.0;
  if (c[5] != 0.0) {
    const double e = c[6];
    const double T2 = T * T;
    tp = c[5] * (e == 2.0 ? T2 : e == 1.0 ? T : e == 6.0 ? T2 * T2 * T2 : std::pow(T, e));
  }
  double lnp = c[0] + c[1] / d + c[3] * T + c[4] * std::log(T) + tp;
  if (dlnp_dT) *dlnp_dT = -c[1] / (d * d) + c[3] + c[4] / T + c[6] * tp / T;
  return std::exp(lnp);
}

CpIg cpig(double T, int kind, const double *c) {
  CpIg r;
  if (kind == CPIG_DIPPR) {
    // DIPPR 107: Cp = C1 + C2 ((C3/T)/sinh(C3/T))^2 + C4 ((C5/T)/cosh(C5/T))^2.
    // Integrals from TREF: H = C1 (T - TREF) + C2 C3 [coth(C3/T)] - C4 C5 [tanh(C5/T)],
    // S = C1 ln(T/TREF) + C2 [u coth u - ln sinh u] - C4 [v tanh v - ln cosh v];
    // C3 coth(C3/T) is written T (u coth u) and ln sinh u as ln u + ln(sinh u / u) so that
    // C3 -> 0 tends smoothly to a constant C2 contribution.
    const double C1 = c[0], C2 = c[1], C3 = c[2], C4 = c[3], C5 = c[4];
    double u = C3 / T, v = C5 / T;
    const Dippr107Ref &ref = dippr107_ref(C3, C5);
    double fs = u_over_sinh(u), fc = u_over_cosh(v);
    double f = fs * fs, g = fc * fc;
    double tv = std::tanh(v);
    double uc = u_coth(u), vt = v * tv;
    r.cp = C1 + C2 * f + C4 * g;
    // d/dT of (u/sinh u)^2 with u = C3/T: 2 f (u coth u - 1)/T; likewise for cosh.
    r.dcp_dT = (2.0 * C2 * f * (uc - 1.0) + 2.0 * C4 * g * (vt - 1.0)) / T;
    r.h = C1 * (T - TREF) + C2 * (T * uc - TREF * ref.uc) - C4 * C5 * (tv - ref.th);
    double lnT = std::log(T / TREF);
    // ln u_T - ln u_ref = ln(TREF/T) = -lnT.
    double s2 = (uc - ref.uc) - (-lnT + ln_sinhc(u) - ref.ls);
    double s4 = (vt - ref.vt) - (ln_cosh(v) - ref.lc);
    r.s = C1 * lnT + C2 * s2 - C4 * s4;
  } else {
    // Polynomial Cp = sum_{k=0..5} c_k T^k (the six coefficients the builder integrates).
    double cp = 0.0, dcp = 0.0, h = 0.0, s = c[0] * std::log(T / TREF);
    double tk = 1.0, rk = 1.0;  // T^k, TREF^k
    for (int k = 0; k < 6; ++k) {
      cp += c[k] * tk;
      if (k > 0) {
        dcp += k * c[k] * tk / T;
        s += c[k] / k * (tk - rk);
      }
      double tk1 = tk * T, rk1 = rk * TREF;
      h += c[k] / (k + 1) * (tk1 - rk1);
      tk = tk1;
      rk = rk1;
    }
    r.cp = cp;
    r.dcp_dT = dcp;
    r.h = h;
    r.s = s;
  }
  return r;
}

namespace {

// Watson equation (Aspen Plus DHVLWT: dH1 at T1, exponent a + b (1 - Tr)) at T < Tc, with
// its T derivative.
inline double watson_raw(double T, double Tc, double dH1, double T1, double a, double b,
                         double *d) {
  double tau = 1.0 - T / Tc;
  double ratio = tau / (1.0 - T1 / Tc);
  double E = a + b * tau;
  double lr = std::log(ratio);
  double h = dH1 * std::exp(E * lr);
  if (d) *d = h * (-b / Tc * lr - E / (Tc - T));
  return h;
}

}  // namespace

double dhvl(double T, int kind, const double *c, double Tc, double *d_dT) {
  if (kind == 0) {
    if (d_dT) *d_dT = 0.0;
    return 0.0;
  }
  if (kind != DHVL_DIPPR && kind != DHVL_WATSON)
    throw InvalidInput("unknown heat-of-vaporization form code " + std::to_string(kind));
  if (!finite_positive(Tc)) throw InvalidInput("Tc must be positive");
  if (T >= Tc) {
    if (d_dT) *d_dT = 0.0;
    return 0.0;
  }
  if (kind == DHVL_DIPPR) {
    // DIPPR 106: dH = C1 (1 - Tr)^(C2 + C3 Tr + C4 Tr^2 + C5 Tr^3), Tr = T/Tc.
    double Tr = T / Tc, tau = 1.0 - Tr;
    double E = c[1] + Tr * (c[2] + Tr * (c[3] + Tr * c[4]));
    double dE = c[2] + Tr * (2.0 * c[3] + Tr * 3.0 * c[4]);  // dE/dTr
    double lt = std::log(tau);
    double h = c[0] * std::exp(E * lt);
    if (d_dT) *d_dT = h * (dE * lt - E / tau) / Tc;
    return h;
  }
  // Watson: elements dH1, T1, a, b, Tmin. A stored a of 0 stands for the usual Watson
  // exponent 0.38 (a zero-padded parameter row cannot tell "missing" from 0, and an
  // exponent of 0 would make dH constant); b defaults to 0 by the zero padding itself.
  // Tmin of 0 means no lower bound; below Tmin dH is linear in T with the slope at Tmin.
  double dH1 = c[0], T1 = c[1], a = c[2] == 0.0 ? 0.38 : c[2], b = c[3], Tmin = c[4];
  if (!(T1 < Tc) || !std::isfinite(T1)) throw InvalidInput("Watson T1 must lie below Tc");
  if (Tmin > 0.0 && T < Tmin) {
    if (!(Tmin < Tc)) throw InvalidInput("Watson Tmin must lie below Tc");
    double s;
    double h0 = watson_raw(Tmin, Tc, dH1, T1, a, b, &s);
    if (d_dT) *d_dT = s;
    return h0 + s * (T - Tmin);
  }
  return watson_raw(T, Tc, dH1, T1, a, b, d_dT);
}

double dnl(double T, int kind, const double *c, double Tc, double *d_dT) {
  if (kind == DNL_DIPPR105) {
    // DIPPR 105: rho = C1 / C2^(1 + (1 - T/C3)^C4), C3 the critical temperature of the
    // fit. At and above C3 the bracket is held at 0: rho = C1/C2, continuous, slope 0.
    double C1 = c[0], C2 = c[1], C3 = c[2], C4 = c[3];
    if (!(C2 > 0.0)) throw InvalidInput("DIPPR 105 density needs C2 > 0");
    if (!(C3 > 0.0)) throw InvalidInput("DIPPR 105 density needs C3 > 0");
    double lc2 = std::log(C2);
    double t = 1.0 - T / C3;
    if (t <= 0.0) {
      if (d_dT) *d_dT = 0.0;
      return C1 / C2;
    }
    double tp = std::pow(t, C4);
    double rho = C1 * std::exp(-lc2 * (1.0 + tp));
    if (d_dT) *d_dT = rho * lc2 * C4 * tp / (t * C3);
    return rho;
  }
  if (kind == DNL_DIPPR116) {
    // DIPPR 116: rho = C1 + C2 tau^0.35 + C3 tau^(2/3) + C4 tau + C5 tau^(4/3),
    // tau = 1 - T/Tc; tau held at 0 at and above Tc (rho = C1, the critical density).
    if (!finite_positive(Tc)) throw InvalidInput("Tc must be positive");
    double tau = 1.0 - T / Tc;
    if (tau <= 0.0) {
      if (d_dT) *d_dT = 0.0;
      return c[0];
    }
    double t035 = std::pow(tau, 0.35), t13 = std::cbrt(tau), t23 = t13 * t13;
    double rho = c[0] + c[1] * t035 + c[2] * t23 + c[3] * tau + c[4] * tau * t13;
    if (d_dT) {
      double drt = 0.35 * c[1] * t035 / tau + (2.0 / 3.0) * c[2] / t13 + c[3] +
                   (4.0 / 3.0) * c[4] * t13;
      *d_dT = -drt / Tc;
    }
    return rho;
  }
  throw InvalidInput("unknown liquid-density form code " + std::to_string(kind));
}

double vl_pure(double T, double Tc, double Pc, double zra, int kind, const double *c,
               int has_density, double *dV_dT) {
  if (has_density) {
    double drho;
    double rho = dnl(T, kind, c, Tc, dV_dT ? &drho : nullptr);
    if (!(rho > 0.0) || !std::isfinite(rho))
      throw InvalidInput("liquid density correlation gives a non-positive density at T = " +
                         std::to_string(T) + " K");
    if (dV_dT) *dV_dT = -drho / (rho * rho);
    return 1.0 / rho;
  }
  // Rackett (Spencer and Danner 1972): V = R Tc/Pc ZRA^(1 + (1 - Tr)^(2/7)), Tr capped at 1.
  if (!finite_positive(Tc)) throw InvalidInput("Tc must be positive");
  if (!finite_positive(Pc)) throw InvalidInput("Pc must be positive");
  if (!finite_positive(zra)) throw InvalidInput("Rackett ZRA must be positive");
  double Tr = T / Tc;
  double base = R * Tc / Pc;
  if (Tr >= 1.0) {
    if (dV_dT) *dV_dT = 0.0;
    return base * zra;
  }
  double t = 1.0 - Tr;
  double t27 = std::pow(t, 2.0 / 7.0);
  double lz = std::log(zra);
  double V = base * std::exp(lz * (1.0 + t27));
  if (dV_dT) *dV_dT = -V * lz * (2.0 / 7.0) * t27 / (t * Tc);
  return V;
}

}  // namespace brenvik
