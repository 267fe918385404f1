// Henry's constants of the activity-coefficient methods; see henry.hpp.
#include "core/henry.hpp"

#include <cmath>

#include "core/activity.hpp"

namespace brenvik {

namespace {
// ln H = A + B/T + C ln T + D T + G/T^2 and its slope, without range handling.
inline double lnH_formula(double T, const double *c, double *d) {
  const double it = 1.0 / T;
  *d = -c[1] * it * it + c[2] * it + c[3] - 2.0 * c[4] * it * it * it;
  return c[0] + c[1] * it + c[2] * std::log(T) + c[3] * T + c[4] * it * it;
}
}  // namespace

double henry_lnH(double T, const double *c, double *dlnH_dT) {
  const double Tl = c[5], Tu = c[6];
  double Tb = 0.0;  // bound the line starts from, 0 inside the range
  if (Tl > 0.0 && T < Tl)
    Tb = Tl;
  else if (Tu > 0.0 && T > Tu && Tu >= Tl)
    Tb = Tu;
  double d;
  if (Tb == 0.0) {
    double v = lnH_formula(T, c, &d);
    if (dlnH_dT) *dlnH_dT = d;
    return v;
  }
  double v = lnH_formula(Tb, c, &d);
  if (dlnH_dT) *dlnH_dT = d;
  return v + d * (T - Tb);
}

void lngamma_inf(const Activity &act, double *L, double *dL, double *x, double *lng,
                 double *dlng) {
  const int n = act.n();
  for (int j = 0; j < n; ++j) {
    for (int k = 0; k < n; ++k) x[k] = 0.0;
    x[j] = 1.0;
    act.eval(x, lng, dL ? dlng : nullptr);
    for (int i = 0; i < n; ++i) {
      L[i * n + j] = i == j ? 0.0 : lng[i];
      if (dL) dL[i * n + j] = i == j ? 0.0 : dlng[i];
    }
  }
}

int henry_weights(int n, int i, const int64_t *is_henry, const int64_t *has_henry,
                  const double *vc23, const double *x, double *w) {
  int count = 0;
  double s = 0.0;
  for (int a = 0; a < n; ++a) {
    const bool solvent = has_henry[i * n + a] != 0 && is_henry[a] == 0 && a != i;
    w[a] = solvent ? x[a] * vc23[a] : 0.0;
    if (solvent) {
      ++count;
      s += w[a];
    }
  }
  if (count == 0) return 0;
  if (!(s > 0.0)) {
    // No solvent with parameters in this liquid: weigh them by Vc^(2/3) alone.
    s = 0.0;
    for (int a = 0; a < n; ++a) {
      const bool solvent = has_henry[i * n + a] != 0 && is_henry[a] == 0 && a != i;
      w[a] = solvent ? vc23[a] : 0.0;
      s += w[a];
    }
    if (!(s > 0.0)) {
      for (int a = 0; a < n; ++a) {
        const bool solvent = has_henry[i * n + a] != 0 && is_henry[a] == 0 && a != i;
        w[a] = solvent ? 1.0 : 0.0;
      }
      s = count;
    }
  }
  const double inv = 1.0 / s;
  for (int a = 0; a < n; ++a) w[a] *= inv;
  return count;
}

}  // namespace brenvik
