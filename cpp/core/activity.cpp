// Activity-coefficient models: NRTL, Wilson, UNIQUAC (and the ideal liquid), with exact
// temperature derivatives at constant composition. set_T evaluates every temperature
// function once (n^2 exponentials); eval is then O(n^2) multiply-adds, plus n logarithms
// for Wilson and UNIQUAC, and allocates nothing.
#include "core/activity.hpp"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "core/common.hpp"
#include "core/cubic_models.hpp"

namespace brenvik {

namespace {

// The model bodies are templates on the number of components (N > 0 fixes it at compile
// time so that small mixtures get fully unrolled loops; N = 0 reads it at run time) and on
// whether the temperature derivative is wanted. Scratch lives on the stack for fixed N and in
// the object's buffer otherwise.
#define BRENVIK_SCRATCH(count)                       \
  double local_[N > 0 ? (count) * N : 1];            \
  double *__restrict sc = N > 0 ? local_ : scratch;  \
  (void)local_;

// NRTL: S_i = sum_j x_j G_ji, eps_i = sum_j x_j tau_ji G_ji / S_i,
// ln gamma_i = eps_i + sum_j (x_j / S_j) G_ij (tau_ij - eps_j).
template <int N, bool D>
double nrtl(int nrt, const double *__restrict G, const double *__restrict tG,
            const double *__restrict dG, const double *__restrict dtG, double *scratch,
            const double *__restrict x, double *__restrict lng, double *__restrict dlng) {
  const int n = N > 0 ? N : nrt;
  BRENVIK_SCRATCH(5)
  double *__restrict S = sc, *__restrict eps = sc + n, *__restrict y = sc + 2 * n,
                     *__restrict dS = sc + 3 * n, *__restrict deps = sc + 4 * n;
  for (int i = 0; i < n; ++i) {
    S[i] = eps[i] = 0.0;
    if (D) dS[i] = deps[i] = 0.0;
  }
  double sx = 0.0;
  for (int j = 0; j < n; ++j) {
    const double xj = x[j];
    sx += xj;
    const double *Gj = G + (std::size_t)j * n, *tGj = tG + (std::size_t)j * n;
    for (int i = 0; i < n; ++i) {
      S[i] += xj * Gj[i];
      eps[i] += xj * tGj[i];
    }
    if (D) {
      const double *dGj = dG + (std::size_t)j * n, *dtGj = dtG + (std::size_t)j * n;
      for (int i = 0; i < n; ++i) {
        dS[i] += xj * dGj[i];
        deps[i] += xj * dtGj[i];
      }
    }
  }
  for (int i = 0; i < n; ++i) {
    const double iS = 1.0 / S[i];
    eps[i] *= iS;
    y[i] = x[i] * iS;
    if (D) {
      deps[i] = (deps[i] - eps[i] * dS[i]) * iS;
      dS[i] *= iS;  // now dS_i / S_i
    }
  }
  double ge = 0.0;
  for (int i = 0; i < n; ++i) {
    const double *Gi = G + (std::size_t)i * n, *tGi = tG + (std::size_t)i * n;
    double s = eps[i];
    for (int j = 0; j < n; ++j) s += y[j] * (tGi[j] - Gi[j] * eps[j]);
    lng[i] = s;
    ge += x[i] * s;
    if (D) {
      const double *dGi = dG + (std::size_t)i * n, *dtGi = dtG + (std::size_t)i * n;
      double ds = deps[i];
      for (int j = 0; j < n; ++j) {
        const double h = tGi[j] - Gi[j] * eps[j];
        ds += y[j] * (dtGi[j] - dGi[j] * eps[j] - Gi[j] * deps[j] - h * dS[j]);
      }
      dlng[i] = ds;
    }
  }
  return ge / sx;
}

// Wilson: S_i = sum_j x_j L_ij, ln gamma_i = 1 - ln(S_i / sum x) - sum_k (x_k / S_k) L_ki.
template <int N, bool D>
double wilson(int nrt, const double *__restrict M, const double *__restrict dM, double *scratch,
              const double *__restrict x, double *__restrict lng, double *__restrict dlng) {
  const int n = N > 0 ? N : nrt;
  BRENVIK_SCRATCH(4)
  double *__restrict S = sc, *__restrict acc = sc + n, *__restrict dS = sc + 2 * n,
                     *__restrict dacc = sc + 3 * n;
  double sx = 0.0;
  for (int i = 0; i < n; ++i) {
    const double *Mi = M + (std::size_t)i * n;
    double s = 0.0;
    for (int j = 0; j < n; ++j) s += x[j] * Mi[j];
    S[i] = s;
    sx += x[i];
    if (D) {
      const double *dMi = dM + (std::size_t)i * n;
      double t = 0.0;
      for (int j = 0; j < n; ++j) t += x[j] * dMi[j];
      dS[i] = t / s;  // dS_i / S_i
      dacc[i] = 0.0;
    }
    acc[i] = 0.0;
  }
  for (int k = 0; k < n; ++k) {
    const double yk = x[k] / S[k];
    const double *Mk = M + (std::size_t)k * n;
    for (int i = 0; i < n; ++i) acc[i] += yk * Mk[i];
    if (D) {
      const double *dMk = dM + (std::size_t)k * n;
      const double rk = dS[k];
      for (int i = 0; i < n; ++i) dacc[i] += yk * (dMk[i] - Mk[i] * rk);
    }
  }
  double ge = 0.0;
  const double isx = 1.0 / sx;
  for (int i = 0; i < n; ++i) {
    lng[i] = 1.0 - std::log(S[i] * isx) - acc[i];
    ge += x[i] * lng[i];
    if (D) dlng[i] = -dS[i] - dacc[i];
  }
  return ge * isx;
}

// UNIQUAC: combinatorial ln r_i - ln(sr/sx) + 5 q_i ln(q_i sr/(r_i sq)) + l_i - r_i sl/sr,
// residual q'_i (1 - ln(S_i/sq') - sum_k x_k q'_k tau_ik / S_k), S_i = sum_k x_k q'_k tau_ki.
// pc holds r, q, q', l, ln r, ln(q/r) (n each).
template <int N, bool D>
double uniquac(int nrt, const double *__restrict M, const double *__restrict dM,
               const double *__restrict pc, double *scratch, const double *__restrict x,
               double *__restrict lng, double *__restrict dlng) {
  const int n = N > 0 ? N : nrt;
  const double *r = pc, *q = pc + n, *qp = pc + 2 * n, *l = pc + 3 * n, *lnr = pc + 4 * n,
               *lnqr = pc + 5 * n;
  BRENVIK_SCRATCH(4)
  double *__restrict S = sc, *__restrict t = sc + n, *__restrict y = sc + 2 * n,
                     *__restrict dS = sc + 3 * n;
  double sx = 0.0, sr = 0.0, sq = 0.0, sqp = 0.0, sl = 0.0;
  for (int i = 0; i < n; ++i) {
    const double xi = x[i];
    sx += xi;
    sr += xi * r[i];
    sq += xi * q[i];
    sqp += xi * qp[i];
    sl += xi * l[i];
    t[i] = xi * qp[i];
    S[i] = 0.0;
    if (D) dS[i] = 0.0;
  }
  for (int k = 0; k < n; ++k) {
    const double tk = t[k];
    const double *Mk = M + (std::size_t)k * n;
    for (int i = 0; i < n; ++i) S[i] += tk * Mk[i];
    if (D) {
      const double *dMk = dM + (std::size_t)k * n;
      for (int i = 0; i < n; ++i) dS[i] += tk * dMk[i];
    }
  }
  for (int k = 0; k < n; ++k) {
    const double iS = 1.0 / S[k];
    y[k] = t[k] * iS;
    if (D) dS[k] *= iS;  // dS_k / S_k
  }
  const double lsrsx = std::log(sr / sx), lsrsq = std::log(sr / sq), isr = 1.0 / sr;
  const double isqp = 1.0 / sqp;
  double ge = 0.0;
  for (int i = 0; i < n; ++i) {
    const double *Mi = M + (std::size_t)i * n;
    double a = 0.0;
    for (int k = 0; k < n; ++k) a += y[k] * Mi[k];
    const double comb =
        lnr[i] - lsrsx + 5.0 * q[i] * (lnqr[i] + lsrsq) + l[i] - r[i] * sl * isr;
    lng[i] = comb + qp[i] * (1.0 - std::log(S[i] * isqp) - a);
    ge += x[i] * lng[i];
    if (D) {
      const double *dMi = dM + (std::size_t)i * n;
      double da = 0.0;
      for (int k = 0; k < n; ++k) da += y[k] * (dMi[k] - Mi[k] * dS[k]);
      dlng[i] = qp[i] * (-dS[i] - da);
    }
  }
  return ge / sx;
}

#undef BRENVIK_SCRATCH

// Dispatch to a fixed-size instance for 2 to 4 components, the dynamic one otherwise.
#define BRENVIK_DISPATCH(fn, ...)                                              \
  do {                                                                         \
    const bool d_ = dlng_dT != nullptr;                                        \
    switch (n_) {                                                              \
      case 2:                                                                  \
        return d_ ? fn<2, true>(__VA_ARGS__) : fn<2, false>(__VA_ARGS__);      \
      case 3:                                                                  \
        return d_ ? fn<3, true>(__VA_ARGS__) : fn<3, false>(__VA_ARGS__);      \
      case 4:                                                                  \
        return d_ ? fn<4, true>(__VA_ARGS__) : fn<4, false>(__VA_ARGS__);      \
      default:                                                                 \
        return d_ ? fn<0, true>(__VA_ARGS__) : fn<0, false>(__VA_ARGS__);      \
    }                                                                          \
  } while (0)

}  // namespace

// ---------------------------------------------------------------------------------------
// The table and the factory

namespace {

template <class... M>
struct InfoTable {
  static constexpr ActivityInfo table[] = {M::info...};
};
template <class V>
struct TableOf;
template <class... M>
struct TableOf<std::variant<M...>> : InfoTable<M...> {};
using Table = TableOf<ActivityModels>;
constexpr int N_ALL = (int)std::variant_size_v<ActivityModels>;
// The property methods lead the table; the models without one follow.
constexpr int count_methods() {
  int k = 0;
  while (k < N_ALL && Table::table[k].method) ++k;
  for (int j = k; j < N_ALL; ++j)
    if (Table::table[j].method) return -1;
  return k;
}
constexpr int N_MODELS = count_methods();
static_assert(N_MODELS > 0, "the property-method models must come first in ActivityModels");

// The model of a code (checked by the caller) built from its data.
template <std::size_t I = 0>
ActivityModels make_model(int code, const ActivityData &d) {
  if constexpr (I + 1 == std::variant_size_v<ActivityModels>) {
    return ActivityModels(std::in_place_index<I>, d);
  } else {
    if (std::variant_alternative_t<I, ActivityModels>::info.code == code)
      return ActivityModels(std::in_place_index<I>, d);
    return make_model<I + 1>(code, d);
  }
}

// The equation-of-state codes select the NRTL form over the package's nrtl array, as the
// expression builder of the activity coefficients does for any method that is not ideal,
// Wilson or UNIQUAC.
int activity_form(int method) { return cubic_model(method) ? Nrtl::info.code : method; }

ActivityModels checked_model(int code, const ActivityData &d) {
  if (!activity_any_model(code))
    throw InvalidInput("unknown activity-coefficient method code " + std::to_string(code) + " (" +
                       activity_code_list(" ", "", ", ") + "; the EOS codes take NRTL)");
  if (d.n < 0) throw InvalidInput("negative number of components");
  return make_model(code, d);
}

// The pair models read p6.
void need_pairs(const ActivityData &d) {
  if (d.n > 0 && !d.p6) throw InvalidInput("activity model without parameters");
}

}  // namespace

ActivityInfoList activity_models() { return {Table::table, Table::table + N_MODELS}; }

const ActivityInfo *activity_model(int code) {
  for (const ActivityInfo &a : activity_models())
    if (a.code == code) return &a;
  return nullptr;
}

const ActivityInfo *activity_any_model(int code) {
  for (int k = 0; k < N_ALL; ++k)
    if (Table::table[k].code == code) return &Table::table[k];
  return nullptr;
}

const ActivityInfo *activity_method(const char *name) {
  if (!name) return nullptr;
  for (const ActivityInfo &a : activity_models())
    if (std::strcmp(a.method, name) == 0) return &a;
  return nullptr;
}

std::string activity_code_list(const char *open, const char *close, const char *last_sep) {
  std::string s;
  for (int k = 0; k < N_MODELS; ++k) {
    if (k) s += k + 1 == N_MODELS ? last_sep : ", ";
    s += std::to_string(Table::table[k].code) + open + Table::table[k].label + close;
  }
  return s;
}

Activity::Activity(int method, int n, const double *p6) : Activity(method, ActivityData{n, p6}) {}

Activity::Activity(int method, const ActivityData &d)
    : method_(activity_form(method)), n_(d.n), model_(checked_model(method_, d)) {}

void Activity::set_T(double T) {
  if (!finite_positive(T)) throw InvalidInput("temperature must be finite and positive");
  T_ = T;
  std::visit([T](auto &m) { m.set_T(T); }, model_);
}

double lngamma(int method, int n, const double *p6, double T, const double *x, double *lng,
               double *dlng_dT) {
  Activity a(method, n, p6);
  a.set_T(T);
  return a.eval(x, lng, dlng_dT);
}

// ---------------------------------------------------------------------------------------
// The ideal liquid

double IdealLiquid::eval(const double *, double *lng, double *dlng_dT) const {
  for (int i = 0; i < n_; ++i) {
    lng[i] = 0.0;
    if (dlng_dT) dlng_dT[i] = 0.0;
  }
  return 0.0;
}

// ---------------------------------------------------------------------------------------
// NRTL

Nrtl::Nrtl(const ActivityData &d) : n_(d.n), p6_(d.p6) {
  need_pairs(d);
  w_.assign(4 * (size_t)n_ * n_ + 5 * (size_t)n_, 0.0);
}

void Nrtl::set_T(double T) {
  const int n = n_;
  const size_t nn = (size_t)n * n;
  const double *p = p6_;
  const double iT = 1.0 / T, lnT = std::log(T);
  double *G = w_.data(), *tG = G + nn, *dG = G + 2 * nn, *dtG = G + 3 * nn;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      size_t ij = (size_t)i * n + j;
      if (i == j) {
        G[ij] = 1.0;
        tG[ij] = dG[ij] = dtG[ij] = 0.0;
        continue;
      }
      double A = p[ij], B = p[nn + ij], C = p[2 * nn + ij], D = p[3 * nn + ij],
             E = p[4 * nn + ij], F = p[5 * nn + ij];
      double tau = A + B * iT + E * lnT + F * T;
      double dtau = -B * iT * iT + E * iT + F;
      double alpha = C + D * (T - 273.15);
      double g = std::exp(-alpha * tau);
      double dg = -(D * tau + alpha * dtau) * g;
      G[ij] = g;
      tG[ij] = tau * g;
      dG[ij] = dg;
      dtG[ij] = dtau * g + tau * dg;
    }
}

double Nrtl::eval(const double *x, double *lng, double *dlng_dT) const {
  const size_t nn = (size_t)n_ * n_;
  const double *w = w_.data();
  BRENVIK_DISPATCH(nrtl, n_, w, w + nn, w + 2 * nn, w + 3 * nn, w_.data() + 4 * nn, x, lng,
                   dlng_dT);
}

// ---------------------------------------------------------------------------------------
// Wilson and UNIQUAC share the temperature matrix

namespace {

// Wilson Lambda_ij or UNIQUAC tau_ij: exp(A + B/T + C ln T + D T + G/T^2) into M, dM/dT
// into dM; 1 and 0 on the diagonal.
void exp_matrix(const double *p, int n, double T, double *M, double *dM) {
  const size_t nn = (size_t)n * n;
  const double iT = 1.0 / T, lnT = std::log(T);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      size_t ij = (size_t)i * n + j;
      if (i == j) {
        M[ij] = 1.0;
        dM[ij] = 0.0;
        continue;
      }
      double A = p[ij], B = p[nn + ij], C = p[2 * nn + ij], D = p[3 * nn + ij],
             Gc = p[4 * nn + ij];
      double m = std::exp(A + B * iT + C * lnT + D * T + Gc * iT * iT);
      M[ij] = m;
      dM[ij] = m * (-B * iT * iT + C * iT + D - 2.0 * Gc * iT * iT * iT);
    }
}

}  // namespace

Wilson::Wilson(const ActivityData &d) : n_(d.n), p6_(d.p6) {
  need_pairs(d);
  w_.assign(2 * (size_t)n_ * n_ + 4 * (size_t)n_, 0.0);
}

void Wilson::set_T(double T) {
  const size_t nn = (size_t)n_ * n_;
  exp_matrix(p6_, n_, T, w_.data(), w_.data() + nn);
}

double Wilson::eval(const double *x, double *lng, double *dlng_dT) const {
  const size_t nn = (size_t)n_ * n_;
  const double *w = w_.data();
  BRENVIK_DISPATCH(wilson, n_, w, w + nn, w_.data() + 2 * nn, x, lng, dlng_dT);
}

Uniquac::Uniquac(const ActivityData &d) : n_(d.n), p6_(d.p6) {
  need_pairs(d);
  const int n = n_;
  const size_t nn = (size_t)n * n;
  w_.assign(2 * nn + 10 * (size_t)n, 0.0);
  if (n == 0) return;
  const double *p6 = d.p6;
  // Pure-component r, q, q' from the diagonals; missing (<= 0) r and q count as 1 and a
  // missing q' falls back to q. l_i = (z/2)(r_i - q_i) - (r_i - 1) with z = 10.
  double *r = w_.data() + 2 * nn, *q = r + n, *qp = q + n, *l = qp + n, *lnr = l + n,
         *lnqr = lnr + n;
  for (int i = 0; i < n; ++i) {
    double ri = p6[(0 * (size_t)n + i) * n + i];
    double qi = p6[(1 * (size_t)n + i) * n + i];
    double qpi = p6[(2 * (size_t)n + i) * n + i];
    r[i] = ri > 0.0 ? ri : 1.0;
    q[i] = qi > 0.0 ? qi : 1.0;
    qp[i] = qpi > 0.0 ? qpi : q[i];
    l[i] = 5.0 * (r[i] - q[i]) - (r[i] - 1.0);
    lnr[i] = std::log(r[i]);
    lnqr[i] = std::log(q[i]) - lnr[i];
  }
}

void Uniquac::set_T(double T) {
  const size_t nn = (size_t)n_ * n_;
  exp_matrix(p6_, n_, T, w_.data(), w_.data() + nn);
}

double Uniquac::eval(const double *x, double *lng, double *dlng_dT) const {
  const size_t nn = (size_t)n_ * n_;
  const double *w = w_.data();
  BRENVIK_DISPATCH(uniquac, n_, w, w + nn, w + 2 * nn, w_.data() + 2 * nn + 6 * (size_t)n_, x, lng,
                   dlng_dT);
}

#undef BRENVIK_DISPATCH

}  // namespace brenvik
