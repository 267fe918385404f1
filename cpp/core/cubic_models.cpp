// The cubic equations of state and their alpha functions (see cubic.hpp for the generic
// cubic and the mixing rule).
#include "core/cubic_models.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/common.hpp"

namespace brenvik {

namespace {

// Soave's form (1972): sqrt(alpha) = 1 + m (1 - sqrt(T/Tc)), m a polynomial in omega.
void soave_sqrt_a(int n, double T, const double *Tc, const double *sac, const double *m,
                  double *sa, double *dsa) {
  for (int i = 0; i < n; ++i) {
    sa[i] = sac[i] * (1.0 + m[i] * (1.0 - std::sqrt(T / Tc[i])));
    dsa[i] = -sac[i] * m[i] / (2.0 * std::sqrt(T * Tc[i]));
  }
}

// d2/dT2 of Soave's form: sqrt(a_c) m / (4 T sqrt(T Tc)).
void soave_d2sqrt_a(int n, double T, const double *Tc, const double *sac, const double *m,
                    double *d2sa) {
  for (int i = 0; i < n; ++i) d2sa[i] = sac[i] * m[i] / (4.0 * T * std::sqrt(T * Tc[i]));
}

// Peng and Robinson 1976 below omega 0.49 (inclusive), the 1978 cubic form above.
double pr_m(double om) {
  return om <= 0.49 ? 0.37464 + 1.54226 * om - 0.26992 * om * om
                    : 0.379642 + 1.48503 * om - 0.164423 * om * om + 0.016666 * om * om * om;
}

// Soave 1972.
double srk_m(double om) { return 0.48 + 1.574 * om - 0.176 * om * om; }

// Redlich and Kwong 1949: alpha = Tr^-0.5, so sqrt(a) = sqrt(ac) Tr^-0.25; no parameter.
double rk_none(double) { return 0.0; }
void rk_sqrt_a(int n, double T, const double *Tc, const double *sac, const double *,
               double *sa, double *dsa) {
  for (int i = 0; i < n; ++i) {
    sa[i] = sac[i] * std::pow(T / Tc[i], -0.25);
    dsa[i] = -0.25 * sa[i] / T;
  }
}
// d2/dT2 of sqrt(ac) (T/Tc)^-0.25: (0.25 * 1.25) sqrt(a) / T^2.
void rk_d2sqrt_a(int n, double T, const double *Tc, const double *sac, const double *,
                 double *d2sa) {
  for (int i = 0; i < n; ++i) d2sa[i] = 0.3125 * sac[i] * std::pow(T / Tc[i], -0.25) / (T * T);
}

// Zc of the equation: 0.3074013 for Peng-Robinson, 1/3 for Soave and Redlich-Kwong.
const CubicModel CUBIC_MODELS[] = {
    {EOS_PR, "EOS_PR", "PENG-ROB", "PRS", "PRKBV", {2.0, -1.0, std::sqrt(8.0), 0.45724, 0.0778},
     0.3074013, {pr_m, soave_sqrt_a, soave_d2sqrt_a}},
    {EOS_SRK, "EOS_SRK", "RK-SOAVE", "RKS", "RKSKBV", {1.0, 0.0, 1.0, 0.42748, 0.08664},
     1.0 / 3.0, {srk_m, soave_sqrt_a, soave_d2sqrt_a}},
    {EOS_RK, "EOS_RK", nullptr, nullptr, nullptr, {1.0, 0.0, 1.0, 0.42748, 0.08664}, 1.0 / 3.0,
     {rk_none, rk_sqrt_a, rk_d2sqrt_a}},
};
const int N_CUBIC_MODELS = sizeof(CUBIC_MODELS) / sizeof(CUBIC_MODELS[0]);

}  // namespace

CubicModelList cubic_models() { return {CUBIC_MODELS, CUBIC_MODELS + N_CUBIC_MODELS}; }

const CubicModel *cubic_model(int code) {
  for (const CubicModel &m : CUBIC_MODELS)
    if (m.code == code) return &m;
  return nullptr;
}

const CubicModel *cubic_method(const char *name) {
  if (!name) return nullptr;
  for (const CubicModel &m : CUBIC_MODELS)
    if (m.method && std::strcmp(m.method, name) == 0) return &m;
  return nullptr;
}

std::vector<const CubicModel *> cubic_models_by_name() {
  std::vector<const CubicModel *> v;
  for (const CubicModel &m : cubic_models()) v.push_back(&m);
  std::sort(v.begin(), v.end(), [](const CubicModel *a, const CubicModel *b) {
    return std::strcmp(a->code_name, b->code_name) < 0;
  });
  return v;
}

std::string cubic_code_list(bool with_codes) {
  std::string s;
  for (int k = 0; k < N_CUBIC_MODELS; ++k) {
    if (k) s += k + 1 == N_CUBIC_MODELS ? " or " : ", ";
    s += CUBIC_MODELS[k].code_name;
    if (with_codes) s += " (" + std::to_string(CUBIC_MODELS[k].code) + ")";
  }
  return s;
}

}  // namespace brenvik
