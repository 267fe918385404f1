// Cubic equations of state (see cubic.hpp for the models and their sources).
#include "core/cubic.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/common.hpp"

namespace brenvik {

// The table entry of a code; the message lists the table.
static const CubicModel &model_of(int code) {
  const CubicModel *m = cubic_model(code);
  if (!m)
    throw InvalidInput("unknown equation-of-state code " + std::to_string(code) + " (expected " +
                       cubic_code_list(false) + ")");
  return *m;
}

EosConsts eos_consts(int code) { return model_of(code).consts; }

namespace {

inline double cubic_f(double Z, double c2, double c1, double c0) {
  return ((Z + c2) * Z + c1) * Z + c0;
}
inline double cubic_fp(double Z, double c2, double c1) { return (3.0 * Z + 2.0 * c2) * Z + c1; }

// Newton from a point where the iteration is monotone (see cubic_roots); stops when the
// sign of f changes by rounding or the step no longer moves Z.
double newton_monotone(double Z, double c2, double c1, double c0, bool from_left) {
  for (int it = 0; it < 300; ++it) {
    double f = cubic_f(Z, c2, c1, c0);
    if (f == 0.0 || (from_left ? f > 0.0 : f < 0.0)) break;
    double fp = cubic_fp(Z, c2, c1);
    if (!(from_left ? fp > 0.0 : fp > 0.0)) break;
    double Zn = Z - f / fp;
    if (Zn == Z || (from_left ? Zn < Z : Zn > Z)) break;
    Z = Zn;
  }
  return Z;
}

double polish(double Z, double c2, double c1, double c0) {
  for (int it = 0; it < 3; ++it) {
    double fp = cubic_fp(Z, c2, c1);
    if (fp == 0.0) break;
    double Zn = Z - cubic_f(Z, c2, c1, c0) / fp;
    if (!std::isfinite(Zn)) break;
    if (Zn == Z) break;
    Z = Zn;
  }
  return Z;
}

// Partial derivatives of F(Z, A, B) = Z^3 + c2 Z^2 + c1 Z + c0 of the generic cubic, for
// the implicit derivatives of its root: dZ = -(F_A dA + F_B dB) / F_Z.
struct CubicPartials {
  double FZ, FA, FB;
};

CubicPartials cubic_partials(double Z, double A, double B, double u, double w) {
  const double c2 = -(1.0 + B - u * B);
  const double c1 = A + w * B * B - u * B - u * B * B;
  return {(3.0 * Z + 2.0 * c2) * Z + c1, Z - B,
          (u - 1.0) * Z * Z + (2.0 * w * B - u - 2.0 * u * B) * Z -
              (A + 2.0 * w * B + 3.0 * w * B * B)};
}

// The spinodal in eta = b/V: with Pi = P b/(R T) = eta/(1 - eta) - alpha eta^2/D(eta),
// alpha = a/(b R T) and D = 1 + u eta + w eta^2, dPi/deta = (1 - alpha q(eta))/(1 - eta)^2 with
// q = eta (2 + u eta)(1 - eta)^2/D^2. q rises from 0 at eta = 0 to its maximum at the critical
// eta_c and falls to 0 at eta = 1, so an isotherm has a van der Waals loop where alpha q_max > 1,
// its vapor spinodal the root of alpha q = 1 below eta_c.
inline double spinodal_q(double e, double u, double w) {
  const double D = 1.0 + u * e + w * e * e;
  return e * (2.0 + u * e) * (1.0 - e) * (1.0 - e) / (D * D);
}
inline double spinodal_dlnq(double e, double u, double w) {
  const double D = 1.0 + u * e + w * e * e;
  return 1.0 / e + u / (2.0 + u * e) - 2.0 / (1.0 - e) - 2.0 * (u + 2.0 * w * e) / D;
}

}  // namespace

// Roots Z > B. The cubic is -B^2 (1 + u + w) < 0 at Z = B and positive at Z = 1 + B (every
// physical root has Z - B < 1 because the attractive term is positive), so one root above B
// always exists. Left of the inflection point Zi = -c2/3 the cubic is concave, right of it
// convex, which makes Newton monotone from B towards the smallest root above B when
// f(Zi) >= 0 and Zi > B, and from 1 + B towards the largest root otherwise. The other two
// roots come from the deflated quadratic, polished by Newton on the full cubic.
int cubic_roots(double A, double B, double u, double w, double *out) {
  const double c2 = -(1.0 + B - u * B);
  const double c1 = A + w * B * B - u * B - u * B * B;
  const double c0 = -(A * B + w * B * B + w * B * B * B);
  const double Zi = -c2 / 3.0;
  double r;
  if (Zi > B && cubic_f(Zi, c2, c1, c0) >= 0.0)
    r = newton_monotone(B, c2, c1, c0, true);
  else
    r = newton_monotone(1.0 + B, c2, c1, c0, false);
  int k = 0;
  double roots[3];
  if (r > B) roots[k++] = r;
  const double p = c2 + r, q = c1 + p * r;
  const double disc = p * p - 4.0 * q;
  if (disc >= 0.0) {
    double t = -0.5 * (p + std::copysign(std::sqrt(disc), p));
    double cand[2] = {t, t != 0.0 ? q / t : 0.0};
    for (double c : cand) {
      c = polish(c, c2, c1, c0);
      if (!(c > B) || !std::isfinite(c)) continue;
      bool dup = false;
      for (int j = 0; j < k; ++j)
        if (std::fabs(c - roots[j]) <= 1e-13 * std::max(1.0, c)) dup = true;
      if (!dup) roots[k++] = c;
    }
  }
  if (k == 0) roots[k++] = r > B ? r : B * (1.0 + 1e-15);  // not reached for A >= 0, B > 0
  for (int a = 1; a < k; ++a)  // at most three: insertion sort
    for (int j = a; j > 0 && roots[j] < roots[j - 1]; --j) std::swap(roots[j], roots[j - 1]);
  for (int j = 0; j < k; ++j) out[j] = roots[j];
  return k;
}

Cubic::Cubic(const CubicParams &p) : p_(p), model_(&model_of(p.code)), c_(model_->consts) {
  const int n = p.n;
  if (n <= 0) throw InvalidInput("empty mixture");
  // eta_c: d ln q/d eta = 0, decreasing from +inf at 0 to -inf at 1 (bisection, once per
  // equation: Peng-Robinson, or Soave and Redlich-Kwong, which share u and w)
  auto critical = [](double u, double w) {
    double lo = 0.0, hi = 1.0;
    for (int it = 0; it < 200 && hi - lo > 1e-16; ++it) {
      const double e = 0.5 * (lo + hi);
      (spinodal_dlnq(e, u, w) > 0.0 ? lo : hi) = e;
    }
    const double e = 0.5 * (lo + hi);
    return std::pair<double, double>(e, spinodal_q(e, u, w));
  };
  static const std::pair<double, double> pr = critical(2.0, -1.0), rk = critical(1.0, 0.0);
  const std::pair<double, double> &cr = p.code == EOS_PR ? pr : rk;
  eta_c_ = cr.first;
  q_max_ = cr.second;
  buf_.assign(7 * (size_t)n + 2 * (size_t)n * n, 0.0);
  double *b_ = b(), *sac_ = sac(), *m_ = mk();
  for (int i = 0; i < n; ++i) {
    const double Tc = p.Tc[i], Pc = p.Pc[i], om = p.omega[i];
    if (!finite_positive(Tc) || !finite_positive(Pc) || !std::isfinite(om))
      throw InvalidInput("critical constants of component " + std::to_string(i) +
                         " must be finite with Tc, Pc > 0");
    b_[i] = c_.omega_b * R * Tc / Pc;
    sac_[i] = std::sqrt(c_.omega_a * (R * Tc) * (R * Tc) / Pc);
    m_[i] = model_->alpha.param(om);
  }
}

void Cubic::set_T(double T) {
  T_ = T;
  const int n = p_.n;
  double *sa = scr() + n, *dsa = scr() + 2 * n;
  const double *sac_ = sac(), *m_ = mk();
  double *a_ = aij(), *da_ = daij();
  model_->alpha.sqrt_a(n, T, p_.Tc, sac_, m_, sa, dsa);
  std::copy(sa, sa + n, this->sa());
  const size_t nn = (size_t)n * n;
  const double *k0 = p_.kij, *k1 = p_.kij + nn, *k2 = p_.kij + 2 * nn;
  const double invT = 1.0 / T, invT2 = invT * invT;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const size_t ij = (size_t)i * n + j;
      const double k = k0[ij] + k1[ij] * T + k2[ij] * invT;
      const double dk = k1[ij] - k2[ij] * invT2;
      a_[ij] = sa[i] * sa[j] * (1.0 - k);
      da_[ij] = (dsa[i] * sa[j] + sa[i] * dsa[j]) * (1.0 - k) - sa[i] * sa[j] * dk;
    }
}

// s_i = sum_j x_j a_ij (kept in the scratch), a_m, da_m/dT, b_m, A and B.
void Cubic::mix(const double *x, double P, Mix &m) const {
  const int n = p_.n;
  double *s = scr();
  const double *b_ = b();
  double am = 0.0, dam = 0.0, bm = 0.0;
  for (int i = 0; i < n; ++i) {
    const double *ai = aij() + (size_t)i * n, *dai = daij() + (size_t)i * n;
    double si = 0.0, dsi = 0.0;
    for (int j = 0; j < n; ++j) {
      si += x[j] * ai[j];
      dsi += x[j] * dai[j];
    }
    s[i] = si;
    am += x[i] * si;
    dam += x[i] * dsi;
    bm += x[i] * b_[i];
  }
  const double RT = R * T_;
  m.am = am;
  m.dam = dam;
  m.bm = bm;
  m.P = P;
  m.A = am * P / (RT * RT);
  m.B = bm * P / RT;
}

// G_dep/RT of a root: sum_i x_i ln phi_i = Z - 1 - ln(Z - B) - A/(B d) L.
static inline double gres_of(double Z, double A, double B, const EosConsts &c) {
  const double L = std::log((2.0 * Z + B * (c.u + c.d)) / (2.0 * Z + B * (c.u - c.d)));
  return Z - 1.0 - std::log(Z - B) - A / (B * c.d) * L;
}

double Cubic::pick_root(const Mix &m, int root, int *phase) const {
  double Z[3];
  const int k = cubic_roots(m.A, m.B, c_.u, c_.w, Z);
  double z;
  int which;  // 0 smallest, 1 largest
  if (root == 1)
    which = 1;
  else if (root == 0)
    which = 0;
  else if (k == 1)
    which = -1;
  else
    which = gres_of(Z[0], m.A, m.B, c_) <= gres_of(Z[k - 1], m.A, m.B, c_) ? 0 : 1;
  z = which == 1 ? Z[k - 1] : Z[0];
  if (phase) {
    if (k > 1 && which >= 0) {
      *phase = which;
    } else {
      // One real root: liquid-like when denser than the critical point of the equation,
      // V/b < Zc/Omega_b.
      *phase = z < m.B * model_->zc / c_.omega_b ? 0 : 1;
    }
  }
  return z;
}

double Cubic::finish(const double *x, const Mix &m, double Z, double *lnphi, double *hdep,
                     double *sdep, double *dlnphi_dT, double *dlnphi_dP) const {
  (void)x;
  const int n = p_.n;
  const double *s = scr(), *b_ = b();
  const double u = c_.u, d = c_.d, T = T_, RT = R * T;
  const double A = m.A, B = m.B, bm = m.bm, am = m.am;
  const double D1 = 2.0 * Z + B * (u + d), D2 = 2.0 * Z + B * (u - d);
  const double L = std::log(D1 / D2);
  const double lnZB = std::log(Z - B);
  const double E = 1.0 / (bm * RT * d);  // A/(B d) = am E
  for (int i = 0; i < n; ++i) {
    const double bi = b_[i] / bm;
    lnphi[i] = bi * (Z - 1.0) - lnZB + E * (am * bi - 2.0 * s[i]) * L;
  }
  if (hdep) *hdep = RT * (Z - 1.0) + (T * m.dam - am) / (bm * d) * L;
  if (sdep) *sdep = R * lnZB + m.dam / (bm * d) * L;
  if (dlnphi_dT || dlnphi_dP) {
    const auto [FZ, FA, FB] = cubic_partials(Z, A, B, u, c_.w);
    auto dL = [&](double dZ, double dB) {
      return (2.0 * dZ + (u + d) * dB) / D1 - (2.0 * dZ + (u - d) * dB) / D2;
    };
    if (dlnphi_dP) {
      const double dA = A / m.P, dB = B / m.P;
      const double dZ = -(FA * dA + FB * dB) / FZ;
      const double dLP = dL(dZ, dB);
      const double common = -(dZ - dB) / (Z - B);
      for (int i = 0; i < n; ++i) {
        const double bi = b_[i] / bm;
        dlnphi_dP[i] = bi * dZ + common + E * (am * bi - 2.0 * s[i]) * dLP;
      }
    }
    if (dlnphi_dT) {
      const double dA = m.P * m.dam / (RT * RT) - 2.0 * A / T, dB = -B / T;
      const double dZ = -(FA * dA + FB * dB) / FZ;
      const double dLT = dL(dZ, dB);
      const double common = -(dZ - dB) / (Z - B);
      const double *dai = daij();
      for (int i = 0; i < n; ++i) {
        const double bi = b_[i] / bm;
        double dsi = 0.0;
        for (int j = 0; j < n; ++j) dsi += x[j] * dai[(size_t)i * n + j];
        const double Q = am * bi - 2.0 * s[i], dQ = m.dam * bi - 2.0 * dsi;
        // d/dT of E Q L with dE/dT = -E/T
        dlnphi_dT[i] = bi * dZ + common + E * (dQ * L + Q * dLT - Q * L / T);
      }
    }
  }
  return Z;
}

double Cubic::eval(const double *x, double P, int root, double *lnphi, double *hdep,
                   double *sdep, double *dlnphi_dT, double *dlnphi_dP) const {
  Mix m;
  mix(x, P, m);
  const double Z = pick_root(m, root ? 1 : 0, nullptr);
  return finish(x, m, Z, lnphi, hdep, sdep, dlnphi_dT, dlnphi_dP);
}

double Cubic::eval_vapor(const double *x, double P, double *lnphi, double *dlnphi_dT,
                         double *dlnphi_dP, bool *spinodal) const {
  Mix m;
  mix(x, P, m);
  double Zr[3];
  const int k = cubic_roots(m.A, m.B, c_.u, c_.w, Zr);
  const double Zv = Zr[k - 1];
  const double T = T_, RT = R * T;
  const double al = m.am / (m.bm * RT);
  // One root, on the liquid side of a loop: no vapor of this composition exists at T, P.
  const bool beyond = k == 1 && al * q_max_ > 1.0 && m.B / Zv > eta_c_;
  if (spinodal) *spinodal = beyond;
  if (!beyond) return finish(x, m, Zv, lnphi, nullptr, nullptr, dlnphi_dT, dlnphi_dP);

  const double u = c_.u, w = c_.w, d = c_.d;
  // Vapor spinodal: ln q(eta) = -ln alpha on (0, eta_c), where ln q increases (Newton, kept
  // inside the bracket by bisection).
  const double target = -std::log(al);
  double lo = 0.0, hi = eta_c_, e = 0.5 * eta_c_;
  for (int it = 0; it < 200; ++it) {
    const double f = std::log(spinodal_q(e, u, w)) - target;
    if (f == 0.0) break;
    (f > 0.0 ? hi : lo) = e;
    double en = e - f / spinodal_dlnq(e, u, w);
    if (!(en > lo && en < hi)) en = 0.5 * (lo + hi);
    if (std::fabs(en - e) <= 4e-16 * e) {
      e = en;
      break;
    }
    e = en;
  }
  const double D = 1.0 + u * e + w * e * e;
  const double Pi = e / (1.0 - e) - al * e * e / D;  // P_s b/(R T) = B at the spinodal
  Mix ms = m;
  ms.P = Pi * RT / m.bm;
  ms.B = Pi;
  ms.A = al * Pi;
  const double Zs = Pi / e;
  finish(x, ms, Zs, lnphi, nullptr, nullptr, nullptr, nullptr);
  if (dlnphi_dP)
    for (int i = 0; i < p_.n; ++i) dlnphi_dP[i] = 0.0;
  if (!dlnphi_dT) return Zs;

  // d/dT along the spinodal (x fixed): alpha q(eta) = 1 gives eta', and dPi/deta = 0 there,
  // so Pi' = dPi/dalpha alpha'. ln phi_i = b_i/b (Z - 1) - ln(Z - B) + E Q_i L with
  // Z = Pi/eta, Z - B = Pi (1 - eta)/eta, L = ln((2 + (u + d) eta)/(2 + (u - d) eta)),
  // E = 1/(b R T d), Q_i = a b_i/b - 2 s_i.
  const int n = p_.n;
  const double *s = scr(), *b_ = b(), *dai = daij();
  const double dal = (m.dam - m.am / T) / (m.bm * RT);
  const double de = -dal / (al * spinodal_dlnq(e, u, w));
  const double dPi = -(e * e / D) * dal;
  const double dZ = dPi / e - Pi * de / (e * e);
  const double dlnZB = dPi / Pi - de / (1.0 - e) - de / e;
  const double L = std::log((2.0 + (u + d) * e) / (2.0 + (u - d) * e));
  const double dL = de * ((u + d) / (2.0 + (u + d) * e) - (u - d) / (2.0 + (u - d) * e));
  const double E = 1.0 / (m.bm * RT * d);
  for (int i = 0; i < n; ++i) {
    const double bi = b_[i] / m.bm;
    double dsi = 0.0;
    for (int j = 0; j < n; ++j) dsi += x[j] * dai[(size_t)i * n + j];
    const double Q = m.am * bi - 2.0 * s[i], dQ = m.dam * bi - 2.0 * dsi;
    dlnphi_dT[i] = bi * dZ - dlnZB + E * ((dQ - Q / T) * L + Q * dL);
  }
  return Zs;
}

double Cubic::eval_stable(const double *x, double P, double *lnphi, int *phase,
                          double *gres) const {
  Mix m;
  mix(x, P, m);
  int ph = 0;
  const double Z = pick_root(m, -1, &ph);
  if (phase) *phase = ph;
  if (gres) *gres = gres_of(Z, m.A, m.B, c_);
  return finish(x, m, Z, lnphi, nullptr, nullptr, nullptr, nullptr);
}

// Composition derivatives (Michelsen and Mollerup, Thermodynamic Models, ch. 3, written for
// the generic cubic): with n_T d/dn_j of the intensive quantities
//   B_j = P/(RT) (b_j - b), A_j = P/(RT)^2 (2 s_j - 2 a), Z_j from the cubic,
//   L_j = (2 Z_j + (u + d) B_j)/D1 - (2 Z_j + (u - d) B_j)/D2,
// and ln phi_i = (b_i/b)(Z - 1) - ln(Z - B) + E Q_i L with E = 1/(b RT d), Q_i = a b_i/b - 2 s_i.
double Cubic::eval_dn(const double *x, double P, int root, double *lnphi, double *J) const {
  Mix m;
  mix(x, P, m);
  const double Z = pick_root(m, root < 0 ? -1 : root ? 1 : 0, nullptr);
  finish(x, m, Z, lnphi, nullptr, nullptr, nullptr, nullptr);
  const int n = p_.n;
  const double *s = scr(), *b_ = b(), *a_ = aij();
  const double u = c_.u, w = c_.w, d = c_.d, RT = R * T_;
  const double A = m.A, B = m.B, bm = m.bm, am = m.am;
  const double D1 = 2.0 * Z + B * (u + d), D2 = 2.0 * Z + B * (u - d);
  const double L = std::log(D1 / D2);
  const double E = 1.0 / (bm * RT * d);
  const auto [FZ, FA, FB] = cubic_partials(Z, A, B, u, w);
  const double pa = P / (RT * RT), pb = P / RT;
  double *Zj = scr() + n, *Lj = scr() + 2 * n;  // sa, dsa are not needed after set_T
  for (int j = 0; j < n; ++j) {
    const double Bj = pb * (b_[j] - bm), Aj = pa * (2.0 * s[j] - 2.0 * am);
    Zj[j] = -(FA * Aj + FB * Bj) / FZ;
    Lj[j] = (2.0 * Zj[j] + (u + d) * Bj) / D1 - (2.0 * Zj[j] + (u - d) * Bj) / D2;
  }
  for (int i = 0; i < n; ++i) {
    const double bi = b_[i] / bm;
    const double Qi = am * bi - 2.0 * s[i];
    const double *ai = a_ + (size_t)i * n;
    for (int j = 0; j < n; ++j) {
      const double dbj = (b_[j] - bm) / bm;  // n_T (d b/d n_j)/b
      const double Bj = pb * (b_[j] - bm);
      const double dQ = (2.0 * s[j] - 2.0 * am) * bi - am * bi * dbj - 2.0 * (ai[j] - s[i]);
      J[(size_t)i * n + j] = -bi * dbj * (Z - 1.0) + bi * Zj[j] - (Zj[j] - Bj) / (Z - B) +
                             E * (-dbj * Qi * L + dQ * L + Qi * Lj[j]);
    }
  }
  return Z;
}

// d ln phi / d k_ij: only a_ij (and a_ji) move, by -sa_i sa_j, so s_m = sum_l x_l a_ml, a, A and
// through the cubic Z change, b and B do not: d ln phi_m = b_m/b dZ - dZ/(Z - B) + E (da b_m/b -
// 2 ds_m) L + E Q_m dL.
double Cubic::eval_dkij(const double *x, double P, int root, int i, int j, bool sym,
                        double *lnphi, double *dk) const {
  Mix m;
  mix(x, P, m);
  const double Z = pick_root(m, root ? 1 : 0, nullptr);
  finish(x, m, Z, lnphi, nullptr, nullptr, nullptr, nullptr);
  const int n = p_.n;
  const double *s = scr(), *b_ = b();
  const double u = c_.u, d = c_.d, RT = R * T_;
  const double A = m.A, B = m.B, bm = m.bm, am = m.am;
  const double D1 = 2.0 * Z + B * (u + d), D2 = 2.0 * Z + B * (u - d);
  const double L = std::log(D1 / D2);
  const double E = 1.0 / (bm * RT * d);
  const double c = -sa()[i] * sa()[j];
  const double dam = x[i] * x[j] * c * (sym ? 2.0 : 1.0);
  const auto [FZ, FA, FB] = cubic_partials(Z, A, B, u, c_.w);
  (void)FB;
  const double dZ = -FA * (P * dam / (RT * RT)) / FZ;
  const double dL = 2.0 * dZ / D1 - 2.0 * dZ / D2;
  for (int q = 0; q < n; ++q) {
    const double bi = b_[q] / bm;
    double ds = 0.0;
    if (q == i) ds += x[j] * c;
    if (sym && q == j) ds += x[i] * c;
    const double Q = am * bi - 2.0 * s[q];
    dk[q] = bi * dZ - dZ / (Z - B) + E * ((dam * bi - 2.0 * ds) * L + Q * dL);
  }
  return Z;
}

}  // namespace brenvik
