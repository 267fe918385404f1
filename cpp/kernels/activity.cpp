// Kernels of the liquid activity-coefficient models (ideal, NRTL, Wilson, UNIQUAC).
#include <cmath>
#include <cstdio>
#include <string>

#include "bind/arrays.hpp"
#include "core/activity.hpp"
#include "core/common.hpp"
#include "kernels/kernels.hpp"

namespace brenvik::kernels {

namespace {

using bind::raise_value;

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

struct Result {
  nb::object lng, dlng;
  double ge;
};

// Checks x (n), T and p6 (6, n, n), evaluates the model without the GIL and refuses a
// non-finite answer (parameters that overflow the exponentials).
Result evaluate(const char *kernel, int method, nb::handle x_, nb::handle T_, nb::handle p6_) {
  auto x = bind::f64(x_, "x", {-1});
  npy_intp n = x.dims[0];
  if (n == 0) raise_value("argument 'x' is empty: a mixture needs at least one component");
  bind::check_composition(x, "x");
  double T = bind::scalar(T_, "T", true);
  auto p6 = bind::f64(p6_, "p6", {6, n, n});
  Result r;
  double *lng, *dlng;
  r.lng = bind::new_f64(n, &lng);
  r.dlng = bind::new_f64(n, &dlng);
  bool finite = true;
  {
    nb::gil_scoped_release nogil;
    Activity a(method, (int)n, p6.data);
    a.set_T(T);
    r.ge = a.eval(x.data, lng, dlng);
    finite = std::isfinite(r.ge);
    for (npy_intp i = 0; i < n; ++i) finite = finite && std::isfinite(lng[i]) && std::isfinite(dlng[i]);
  }
  if (!finite)
    raise_value(std::string(kernel) + ": argument 'p6' gives a non-finite ln gamma at T = " +
                num(T) + " K");
  return r;
}

nb::object k_nrtl(nb::handle x, nb::handle T, nb::handle p6) {
  Result r = evaluate("_k_nrtl", M_NRTL, x, T, p6);
  return nb::make_tuple(r.lng, r.dlng);
}

nb::object k_wilson(nb::handle x, nb::handle T, nb::handle p6) {
  Result r = evaluate("_k_wilson", M_WILSON, x, T, p6);
  return nb::make_tuple(r.lng, r.dlng);
}

nb::object k_uniquac(nb::handle x, nb::handle T, nb::handle p6) {
  Result r = evaluate("_k_uniquac", M_UNIQUAC, x, T, p6);
  return nb::make_tuple(r.lng, r.dlng);
}

nb::object k_lngamma(nb::handle x, nb::handle T, nb::handle m_, nb::handle p6) {
  long long m = bind::integer(m_, "m");
  if (m != M_IDEAL && m != M_NRTL && m != M_WILSON && m != M_UNIQUAC && m != EOS_PR &&
      m != EOS_SRK && m != EOS_RK)
    raise_value("argument 'm' must be a method code: 0 (ideal), 1 (NRTL), "
                "5 (Wilson), 6 (UNIQUAC) or an EOS code (NRTL form), got " + std::to_string(m));
  Result r = evaluate("_k_lngamma", (int)m, x, T, p6);
  return nb::make_tuple(r.lng, r.dlng, r.ge);
}

}  // namespace

void register_activity(nb::module_ &m) {
  m.def("_k_nrtl", &k_nrtl, nb::arg("x"), nb::arg("T"), nb::arg("p6"),
        "NRTL activity coefficients. p6 (6, n, n) holds the planes A..F: tau_ij = A + B/T + "
        "E ln T + F T, alpha_ij = C + D (T - 273.15), G_ij = exp(-alpha_ij tau_ij); the diagonal "
        "is not read (tau_ii = 0).\n"
        "x (n): amounts or mole fractions (only ratios matter); T [K].\n"
        "Returns (ln gamma (n), d ln gamma/dT (n) [1/K]) at constant x.\n"
        "Raises TypeError or ValueError naming a bad argument (shape, dtype, NaN, negative or "
        "all-zero x, T <= 0, empty mixture, parameters that overflow).");
  m.def("_k_wilson", &k_wilson, nb::arg("x"), nb::arg("T"), nb::arg("p6"),
        "Wilson activity coefficients. p6 (6, n, n): ln Lambda_ij = A + B/T + C ln T + D T + "
        "G/T^2 from planes 0..4; Lambda_ii = 1 (the diagonal is not read).\n"
        "x (n): amounts or mole fractions (only ratios matter); T [K].\n"
        "Returns (ln gamma (n), d ln gamma/dT (n) [1/K]) at constant x.\n"
        "Raises TypeError or ValueError naming a bad argument.");
  m.def("_k_uniquac", &k_uniquac, nb::arg("x"), nb::arg("T"), nb::arg("p6"),
        "UNIQUAC activity coefficients (z = 10). p6 (6, n, n): ln tau_ij = A + B/T + C ln T + "
        "D T + G/T^2 from planes 0..4 off the diagonal; r, q, q' on the diagonals of planes 0, "
        "1, 2 (r, q <= 0 count as 1, q' <= 0 as q).\n"
        "x (n): amounts or mole fractions (only ratios matter); T [K].\n"
        "Returns (ln gamma (n), d ln gamma/dT (n) [1/K]) at constant x.\n"
        "Raises TypeError or ValueError naming a bad argument.");
  m.def("_k_lngamma", &k_lngamma, nb::arg("x"), nb::arg("T"), nb::arg("m"), nb::arg("p6"),
        "Activity coefficients of the method m: 0 ideal, 1 NRTL, 5 Wilson, 6 UNIQUAC (p6 as for "
        "_k_nrtl, _k_wilson, _k_uniquac).\n"
        "x (n): amounts or mole fractions (only ratios matter); T [K].\n"
        "Returns (ln gamma (n), d ln gamma/dT (n) [1/K], gE/RT) with gE/RT = sum x_i ln gamma_i "
        "/ sum x_i.\n"
        "Raises ValueError for an unknown method code; TypeError or ValueError naming any other "
        "bad argument.");
}

}  // namespace brenvik::kernels
