// Shared constants and codes of the numerical core (its error types: core/errors.hpp).
// No Python here.
// Units: K, Pa, kmol, J (energies J/kmol, entropies J/(kmol K), volumes m3/kmol).
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.hpp"

namespace brenvik {

constexpr double R = 8314.46261815324;  // J/(kmol K), CODATA 2018 exact
constexpr double TREF = 298.15;         // K, reference temperature of H and S
constexpr double PREF = 101325.0;       // Pa, reference pressure of S

// Cubic equation-of-state codes (also method selectors, so distinct from the activity codes).
enum EosCode : int { EOS_PR = 20, EOS_RK = 21, EOS_SRK = 22 };

// Correlation form codes; 0 means "no correlation given".
enum FormCode : int {
  CPIG_POLY = 100,     // Aspen Plus CPIG polynomial
  CPIG_DIPPR = 107,    // DIPPR equation 107 (Aly-Lee)
  DHVL_WATSON = 104,   // Watson (Aspen Plus DHVLWT)
  DHVL_DIPPR = 106,    // DIPPR equation 106
  DNL_DIPPR105 = 105,  // DIPPR equation 105 (Rackett-like)
  DNL_DIPPR116 = 116,  // DIPPR equation 116
};

// Vapor models of the activity-coefficient methods.
enum VaporCode : int { VAP_IDEAL = 0, VAP_RK = 1, VAP_HOC = 2 };

inline bool finite_positive(double v) { return std::isfinite(v) && v > 0.0; }

// sum a_i b_i over n entries, in index order.
inline double dot(long n, const double *a, const double *b) {
  double s = 0.0;
  for (long i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

// A number as printf's %.<digits>g writes it (the messages' own precision).
inline std::string format_g(double v, int digits) {
  char b[40];
  std::snprintf(b, sizeof b, "%.*g", digits, v);
  return b;
}

// Every one of the n values is finite.
inline bool all_finite(long n, const double *v) {
  for (long i = 0; i < n; ++i)
    if (!std::isfinite(v[i])) return false;
  return true;
}

// Working storage of m doubles, sized once (by a model when it is built, by a phase evaluator
// when it starts): inline up to 160 values (NRTL needs 4 n^2 + 5 n: five components), so that
// one call on a usual mixture allocates nothing, also per state of a batch; on the heap beyond.
// Copies own their own storage.
class Scratch {
 public:
  Scratch() = default;
  explicit Scratch(int m) { resize((size_t)m); }
  Scratch(const Scratch &o) { copy_from(o); }
  Scratch &operator=(const Scratch &o) {
    if (this != &o) copy_from(o);
    return *this;
  }
  // n values, left as they are
  void resize(size_t n) {
    n_ = n;
    if (n > INLINE) {
      big_.resize(n);
      p_ = big_.data();
    } else {
      p_ = small_;
    }
  }
  void assign(size_t n, double v) {
    resize(n);
    for (size_t k = 0; k < n; ++k) p_[k] = v;
  }
  double *data() { return p_; }
  const double *data() const { return p_; }
  size_t size() const { return n_; }

 private:
  static constexpr size_t INLINE = 160;
  void copy_from(const Scratch &o) {
    resize(o.n_);
    if (n_) std::memcpy(p_, o.p_, n_ * sizeof(double));
  }
  double small_[INLINE];
  std::vector<double> big_;
  double *p_ = small_;
  size_t n_ = 0;
};

}  // namespace brenvik
