// Mixture critical points of a cubic equation of state (see critical.hpp for the method).
//
// Residual Helmholtz energy of the generic cubic (Michelsen and Mollerup, ch. 3) for amounts
// n (kmol) in the volume V (m3), B = sum n_i b_i, D = sum_ij n_i n_j a_ij:
//   F = A_res/(RT) = -n g - D/(RT) f,  g = ln(1 - B/V),
//   f = ln((V + d1 B)/(V + d2 B)) / (B (d1 - d2)),  d1 + d2 = u, d1 d2 = w,
// and ln f_i = ln(n_i R T/V) + dF/dn_i, so that
//   d ln f_i/d n_j = delta_ij/n_i - g_B (b_i + b_j) - n g_BB b_i b_j
//                    - (2 a_ij f + (D_i b_j + D_j b_i) f_B + D f_BB b_i b_j)/(RT),
// D_i = 2 sum_k n_k a_ik, with the partial derivatives of g and f in B at constant V.
#include "core/critical.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/common.hpp"
#include "core/eos_flash.hpp"

namespace brenvik {

namespace {

// Smallest eigenvalue and its unit eigenvector of the symmetric m x m matrix A (destroyed) by
// cyclic Jacobi rotations; V is scratch (m x m).
double smallest_eigen(int m, double *A, double *V, double *u) {
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) V[i * m + j] = i == j ? 1.0 : 0.0;
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0.0, diag = 0.0;
    for (int i = 0; i < m; ++i) {
      diag += A[i * m + i] * A[i * m + i];
      for (int j = i + 1; j < m; ++j) off += A[i * m + j] * A[i * m + j];
    }
    if (off <= 1e-32 * diag || off == 0.0) break;
    for (int p = 0; p < m; ++p)
      for (int q = p + 1; q < m; ++q) {
        const double apq = A[p * m + q];
        if (apq == 0.0) continue;
        const double theta = (A[q * m + q] - A[p * m + p]) / (2.0 * apq);
        const double t = std::copysign(1.0, theta) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < m; ++k) {  // A <- A J (columns p, q)
          const double akp = A[k * m + p], akq = A[k * m + q];
          A[k * m + p] = c * akp - s * akq;
          A[k * m + q] = s * akp + c * akq;
        }
        for (int k = 0; k < m; ++k) {  // A <- J^T A (rows p, q)
          const double apk = A[p * m + k], aqk = A[q * m + k];
          A[p * m + k] = c * apk - s * aqk;
          A[q * m + k] = s * apk + c * aqk;
        }
        for (int k = 0; k < m; ++k) {
          const double vkp = V[k * m + p], vkq = V[k * m + q];
          V[k * m + p] = c * vkp - s * vkq;
          V[k * m + q] = s * vkp + c * vkq;
        }
      }
  }
  int k = 0;
  for (int i = 1; i < m; ++i)
    if (A[i * m + i] < A[k * m + k]) k = i;
  for (int i = 0; i < m; ++i) u[i] = V[i * m + k];
  return A[k * m + k];
}

// The feed's components present, their b_i and a_ij(T), and the Helmholtz derivatives.
class Helmholtz {
 public:
  Helmholtz(const CubicParams &p, const double *z) : p_(p) {
    const CubicModel *model = cubic_model(p.code);
    if (!model) throw InvalidInput("unknown equation-of-state code " + std::to_string(p.code));
    model_ = model;
    c_ = model->consts;
    const double disc = std::sqrt(c_.u * c_.u - 4.0 * c_.w);
    d1_ = 0.5 * (c_.u + disc);
    d2_ = 0.5 * (c_.u - disc);
    const int n = p.n;
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
      if (!std::isfinite(z[i]) || z[i] < 0.0) throw InvalidInput("z must be finite and non-negative");
      s += z[i];
    }
    if (!(s > 0.0) || !std::isfinite(s)) throw InvalidInput("z must have a positive sum");
    bfull_.resize(n);
    sac_.resize(n);
    par_.resize(n);
    sa_.resize(n);
    dsa_.resize(n);
    for (int i = 0; i < n; ++i) {
      const double Tc = p.Tc[i], Pc = p.Pc[i];
      if (!finite_positive(Tc) || !finite_positive(Pc) || !std::isfinite(p.omega[i]))
        throw InvalidInput("critical constants of component " + std::to_string(i) +
                           " must be finite with Tc, Pc > 0");
      bfull_[i] = c_.omega_b * R * Tc / Pc;
      sac_[i] = std::sqrt(c_.omega_a * (R * Tc) * (R * Tc) / Pc);
      par_[i] = model->alpha.param(p.omega[i]);
      if (z[i] > 0.0) {
        idx_.push_back(i);
        z_.push_back(z[i] / s);
      }
    }
    m_ = (int)idx_.size();
    b_.resize(m_);
    for (int k = 0; k < m_; ++k) b_[k] = bfull_[idx_[k]];
    a_.assign((size_t)m_ * m_, 0.0);
    H_.assign((size_t)m_ * m_, 0.0);
    W_.assign((size_t)m_ * m_, 0.0);
    v_.assign(m_, 0.0);
    nv_.assign(m_, 0.0);
    Di_.assign(m_, 0.0);
    bm_ = 0.0;
    pcm_ = 0.0;
    for (int k = 0; k < m_; ++k) {
      bm_ += z_[k] * b_[k];
      tcm_ += z_[k] * p.Tc[idx_[k]];
    }
    (void)pcm_;
  }

  int m() const { return m_; }
  double bm() const { return bm_; }
  double tcm() const { return tcm_; }
  const std::vector<double> &z() const { return z_; }

  void set_T(double T) {
    if (T == T_) return;
    T_ = T;
    const int n = p_.n;
    model_->alpha.sqrt_a(n, T, p_.Tc, sac_.data(), par_.data(), sa_.data(), dsa_.data());
    const size_t nn = (size_t)n * n;
    for (int k = 0; k < m_; ++k)
      for (int l = 0; l < m_; ++l) {
        const int i = idx_[k], j = idx_[l];
        const size_t ij = (size_t)i * n + j;
        const double kij = p_.kij[ij] + p_.kij[nn + ij] * T + p_.kij[2 * nn + ij] / T;
        a_[(size_t)k * m_ + l] = sa_[i] * sa_[j] * (1.0 - kij);
      }
  }

  // d ln f_i / d n_j at T (set_T) and V for amounts nk (m entries) into H_.
  void hessian(const double *nk, double V) {
    const int m = m_;
    double ntot = 0.0, B = 0.0, D = 0.0;
    for (int i = 0; i < m; ++i) {
      ntot += nk[i];
      B += nk[i] * b_[i];
      double s = 0.0;
      for (int j = 0; j < m; ++j) s += nk[j] * a_[(size_t)i * m + j];
      Di_[i] = 2.0 * s;
      D += nk[i] * s;
    }
    const double RT = R * T_;
    const double VB = V - B;
    const double gB = -1.0 / VB, gBB = -1.0 / (VB * VB);
    const double E1 = V + d1_ * B, E2 = V + d2_ * B;
    const double Q = E1 * E2, QB = c_.u * V + 2.0 * c_.w * B;
    const double f = std::log(E1 / E2) / (B * (d1_ - d2_));
    const double fB = V / (B * Q) - f / B;
    const double fBB = -V * (Q + B * QB) / (B * Q * B * Q) - fB / B + f / (B * B);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < m; ++j) {
        const double bi = b_[i], bj = b_[j];
        double h = -gB * (bi + bj) - ntot * gBB * bi * bj -
                   (2.0 * a_[(size_t)i * m + j] * f + (Di_[i] * bj + Di_[j] * bi) * fB +
                    D * fBB * bi * bj) /
                       RT;
        if (i == j) h += 1.0 / nk[i];
        H_[(size_t)i * m + j] = h;
      }
  }

  // Q = diag(sqrt z) H diag(sqrt z) at (T, V) into H_.
  void scaled(double T, double V) {
    set_T(T);
    hessian(z_.data(), V);
    for (int i = 0; i < m_; ++i)
      for (int j = 0; j < m_; ++j) H_[(size_t)i * m_ + j] *= std::sqrt(z_[i] * z_[j]);
  }

  // Is Q at (T, V) positive definite (all eigenvalues above zero: the feed is stable against
  // small changes)? By Cholesky's factorisation, into W_.
  bool stable(double T, double V) {
    scaled(T, V);
    const int m = m_;
    W_ = H_;
    for (int j = 0; j < m; ++j) {
      double d = W_[(size_t)j * m + j];
      for (int k = 0; k < j; ++k) d -= W_[(size_t)j * m + k] * W_[(size_t)j * m + k];
      if (!(d > 0.0)) return false;
      d = std::sqrt(d);
      W_[(size_t)j * m + j] = d;
      for (int i = j + 1; i < m; ++i) {
        double v = W_[(size_t)i * m + j];
        for (int k = 0; k < j; ++k) v -= W_[(size_t)i * m + k] * W_[(size_t)j * m + k];
        W_[(size_t)i * m + j] = v / d;
      }
    }
    return true;
  }

  // det Q at (T, V) by Gaussian elimination with partial pivoting (Q kept in H_, the
  // factors in W_ with the pivot rows in piv_): zero where the smallest eigenvalue is.
  double det(double T, double V) {
    scaled(T, V);
    return factor();
  }

  // u: the unit eigenvector of the eigenvalue of Q next to zero, by inverse iteration on the
  // factors of the last det() (two solves from the previous u), oriented so that the step
  // packs the volume (sum dn_i b_i > 0) and C is continuous.
  void null_vector(double *u) {
    const int m = m_;
    for (int pass = 0; pass < 3; ++pass) {
      solve(u);
      double nrm = 0.0;
      for (int i = 0; i < m; ++i) nrm += u[i] * u[i];
      nrm = std::sqrt(nrm);
      if (!(nrm > 0.0) || !std::isfinite(nrm)) {  // an exactly singular pivot: Jacobi
        W_ = H_;
        std::vector<double> V((size_t)m * m);
        smallest_eigen(m, W_.data(), V.data(), u);
        break;
      }
      for (int i = 0; i < m; ++i) u[i] /= nrm;
    }
    double sb = 0.0;
    for (int i = 0; i < m; ++i) sb += std::sqrt(z_[i]) * u[i] * b_[i];
    if (sb < 0.0)
      for (int i = 0; i < m; ++i) u[i] = -u[i];
  }

  // C = d/ds (dn^T H(z + s dn) dn) at s = 0, dn_i = sqrt(z_i) u_i, by a fourth-order central
  // difference, at the temperature of the last det().
  double cubic_form(double V, const double *u) {
    const int m = m_;
    double eps = 1e-4;
    for (int i = 0; i < m; ++i) {
      v_[i] = std::sqrt(z_[i]) * u[i];
      if (std::fabs(u[i]) > 0.0) eps = std::min(eps, 0.2 * std::sqrt(z_[i]) / std::fabs(u[i]));
    }
    auto q = [&](double s) {
      for (int i = 0; i < m; ++i) nv_[i] = z_[i] + s * v_[i];
      hessian(nv_.data(), V);
      double r = 0.0;
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) r += v_[i] * H_[(size_t)i * m + j] * v_[j];
      return r;
    };
    return (8.0 * (q(eps) - q(-eps)) - (q(2.0 * eps) - q(-2.0 * eps))) / (12.0 * eps);
  }

  // LU factors of H_ into W_ (rows swapped as piv_ records); returns the determinant.
  double factor() {
    const int m = m_;
    W_ = H_;
    piv_.resize(m);
    double d = 1.0;
    for (int c = 0; c < m; ++c) {
      int p = c;
      for (int r = c + 1; r < m; ++r)
        if (std::fabs(W_[(size_t)r * m + c]) > std::fabs(W_[(size_t)p * m + c])) p = r;
      piv_[c] = p;
      if (p != c) {
        for (int k = 0; k < m; ++k) std::swap(W_[(size_t)c * m + k], W_[(size_t)p * m + k]);
        d = -d;
      }
      const double pv = W_[(size_t)c * m + c];
      d *= pv;
      if (pv == 0.0) continue;
      for (int r = c + 1; r < m; ++r) {
        const double f = W_[(size_t)r * m + c] / pv;
        W_[(size_t)r * m + c] = f;
        for (int k = c + 1; k < m; ++k) W_[(size_t)r * m + k] -= f * W_[(size_t)c * m + k];
      }
    }
    return d;
  }
  // x <- Q^-1 x with the factors of factor().
  void solve(double *x) const {
    const int m = m_;
    for (int c = 0; c < m; ++c) {
      if (piv_[c] != c) std::swap(x[c], x[piv_[c]]);
      for (int r = c + 1; r < m; ++r) x[r] -= W_[(size_t)r * m + c] * x[c];
    }
    for (int c = m - 1; c >= 0; --c) {
      double v = x[c];
      for (int k = c + 1; k < m; ++k) v -= W_[(size_t)c * m + k] * x[k];
      const double pv = W_[(size_t)c * m + c];
      x[c] = pv != 0.0 ? v / pv : (v != 0.0 ? INFINITY : 0.0);
    }
  }

  double pressure(double T, double V) {
    set_T(T);
    double a = 0.0;
    for (int i = 0; i < m_; ++i)
      for (int j = 0; j < m_; ++j) a += z_[i] * z_[j] * a_[(size_t)i * m_ + j];
    return R * T / (V - bm_) - a / ((V + d1_ * bm_) * (V + d2_ * bm_));
  }

 private:
  CubicParams p_;
  const CubicModel *model_;
  EosConsts c_;
  double d1_, d2_;
  std::vector<int> idx_, piv_;
  std::vector<double> z_, bfull_, sac_, par_, sa_, dsa_, b_, a_, H_, W_, v_, nv_, Di_;
  int m_ = 0;
  double bm_ = 0.0, tcm_ = 0.0, pcm_ = 0.0, T_ = -1.0;
};

constexpr double T_MAX = 1e4;
// the packing fractions b/V searched: from a dilute gas to near close packing
constexpr double ETA_MIN = 0.05, ETA_MAX = 0.98;

// The highest temperature below T_MAX at which the feed at volume V turns unstable (the
// smallest eigenvalue of Q reaches zero), searched from T0 in steps of `step` (a factor): the
// first state found not positive definite going down from a stable one brackets it, then
// Illinois steps on det Q. NaN where there is none. u receives the eigenvector there (and
// holds the start of the inverse iteration on entry).
double stability_limit(Helmholtz &h, double V, double T0, double step, double *u) {
  double Thi = std::min(T0, T_MAX);
  while (!h.stable(Thi, V)) {  // unstable: warm up to a stable state
    if (Thi >= T_MAX) return NAN;
    Thi = std::min(Thi / step, T_MAX);
  }
  double Tlo = Thi;
  for (int it = 0;; ++it) {  // cool down to the first unstable state
    if (it > 400 || Tlo < 1e-3) return NAN;
    Thi = Tlo;
    Tlo *= step;
    if (!h.stable(Tlo, V)) break;
  }
  double dhi = h.det(Thi, V), dlo = h.det(Tlo, V);
  // Illinois on [Tlo, Thi]: det Q changes sign there (one eigenvalue crosses zero)
  int side = 0;
  double T = Thi;
  for (int it = 0; it < 100 && Thi - Tlo > 1e-13 * Thi; ++it) {
    T = (Tlo * dhi - Thi * dlo) / (dhi - dlo);
    if (!(T > Tlo && T < Thi)) T = 0.5 * (Tlo + Thi);
    const double d = h.det(T, V);
    if (d == 0.0) break;
    if ((d > 0.0) != (dhi > 0.0)) {
      Tlo = T;
      dlo = d;
      if (side == -1) dhi *= 0.5;
      side = -1;
    } else {
      Thi = T;
      dhi = d;
      if (side == 1) dlo *= 0.5;
      side = 1;
    }
  }
  h.det(T, V);
  h.null_vector(u);
  return T;
}

}  // namespace

CriticalPoint critical_point_eos(const CubicParams &p, const double *z, double T_guess,
                                 double V_guess) {
  Helmholtz h(p, z);
  const int m = h.m();
  std::vector<double> u(m, 1.0 / std::sqrt((double)m));  // start of the inverse iteration
  const double bm = h.bm();
  double Tseed = T_guess > 0.0 ? 1.2 * T_guess : 1.5 * h.tcm();
  // C as a function of eta = b/V, at the stability limit of each volume
  double Tlast = NAN;
  auto C_of = [&](double eta) {
    const double V = bm / eta;
    const double T = std::isfinite(Tlast) ? stability_limit(h, V, 1.02 * Tlast, 0.98, u.data())
                                           : stability_limit(h, V, Tseed, 0.9, u.data());
    if (!std::isfinite(T)) return (double)NAN;
    Tlast = T;
    return h.cubic_form(V, u.data());
  };
  // a candidate at eta: (T, P, V), or T = NaN where it is none
  auto point_at = [&](double eta) {
    const double V = bm / eta;
    const double T = std::isfinite(Tlast) ? stability_limit(h, V, 1.02 * Tlast, 0.98, u.data())
                                           : stability_limit(h, V, Tseed, 0.9, u.data());
    CriticalPoint cp{T, NAN, V};
    if (std::isfinite(T)) cp.P = h.pressure(T, V);
    if (!std::isfinite(cp.P) || !(cp.P > 0.0)) cp.T = NAN;
    return cp;
  };
  // A point of the two conditions is a critical point of the fluid only where the feed is
  // stable there (tangent-plane test): others lie inside a two-phase region.
  std::vector<double> zn(p.n), w(p.n);
  {
    double sz = 0.0;
    for (int i = 0; i < p.n; ++i) sz += z[i];
    for (int i = 0; i < p.n; ++i) zn[i] = z[i] / sz;
  }
  auto stable = [&](const CriticalPoint &cp) {
    if (!std::isfinite(cp.T)) return false;
    return !stability_eos(p, zn.data(), cp.T, cp.P, w.data()).unstable;
  };
  // secant steps in eta from the seed (Heidemann and Khalil: V = 4 b)
  double e0 = V_guess > bm ? bm / V_guess : 0.25, e1 = e0 * 1.02;
  double c0 = C_of(e0), c1 = C_of(e1);
  for (int it = 0; it < 40 && std::isfinite(c0) && std::isfinite(c1); ++it) {
    if (c1 == 0.0 || std::fabs(e1 - e0) < 1e-10 * e1) {
      const CriticalPoint cp = point_at(e1);
      if (stable(cp)) return cp;
      break;
    }
    if (c1 == c0) break;
    double e2 = e1 - c1 * (e1 - e0) / (c1 - c0);
    e2 = std::clamp(e2, std::max(0.5 * e1, ETA_MIN), std::min(e1 + 0.5 * (1.0 - e1), ETA_MAX));
    e0 = e1;
    c0 = c1;
    e1 = e2;
    c1 = C_of(e1);
  }
  // where the secant steps do not settle on a stable point: every sign change of C on a scan
  // of eta, bisected; the stable point of highest temperature is taken
  CriticalPoint best{NAN, NAN, NAN};
  int found = 0;
  double eprev = NAN, cprev = NAN;
  for (double e = ETA_MIN; e <= ETA_MAX + 1e-12; e += 0.01) {
    Tlast = NAN;
    const double c = C_of(e);
    if (std::isfinite(c) && std::isfinite(cprev) && (c == 0.0 || (c > 0.0) != (cprev > 0.0))) {
      double ea = eprev, eb = e, ca = cprev;
      for (int it = 0; it < 200 && eb - ea > 1e-14 * eb; ++it) {
        const double em = 0.5 * (ea + eb);
        const double cm = C_of(em);
        if (!std::isfinite(cm)) break;
        if ((cm > 0.0) == (ca > 0.0)) {
          ea = em;
          ca = cm;
        } else {
          eb = em;
        }
      }
      const CriticalPoint cp = point_at(0.5 * (ea + eb));
      if (std::isfinite(cp.T)) {
        ++found;
        if (stable(cp) && !(cp.T <= best.T)) best = cp;
      }
      Tlast = NAN;
      C_of(e);  // the scan goes on from here
    }
    eprev = e;
    cprev = c;
  }
  if (std::isfinite(best.T)) return best;
  if (found)
    throw InvalidInput("critical_point: the feed has no stable critical point with T in (0, 10000 K) (the "
                       "criticality conditions hold only inside its two-phase region)");
  throw InvalidInput("critical_point: the feed has no critical point with T in (0, 10000 K)");
}

}  // namespace brenvik
