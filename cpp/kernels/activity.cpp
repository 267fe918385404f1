// Kernels of the liquid activity-coefficient models (ideal, NRTL, Wilson, UNIQUAC): one per
// model of the table that names a kernel, and _k_lngamma over every method code.
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "bind/arrays.hpp"
#include "core/activity.hpp"
#include "core/common.hpp"
#include "core/cubic_models.hpp"
#include "kernels/kernels.hpp"

namespace brenvik::kernels {

// The method code of _k_lngamma and _k_lngamma_derivs: an activity model, or an equation of
// state (whose liquid these kernels read in the NRTL form).
int method_code_arg(nb::handle m_) {
  long long m = bind::integer(m_, "m");
  const bool known =
      m >= INT_MIN && m <= INT_MAX && (activity_model((int)m) || cubic_model((int)m));
  if (!known)
    bind::raise_value("argument 'm' must be a method code: " +
                      activity_code_list(" (", ")", ", ") +
                      " or an EOS code (NRTL form), got " + std::to_string(m));
  return (int)m;
}

namespace {

using bind::raise_value;

std::string num(double v) { return format_g(v, 6); }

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

nb::object k_lngamma(nb::handle x, nb::handle T, nb::handle m_, nb::handle p6) {
  const int m = method_code_arg(m_);
  Result r = evaluate("_k_lngamma", (int)m, x, T, p6);
  return nb::make_tuple(r.lng, r.dlng, r.ge);
}

}  // namespace

void register_activity(nb::module_ &m) {
  // The kernel of each model that has one, e.g. _k_nrtl(x, T, p6) -> (ln gamma, d ln gamma/dT).
  for (const ActivityInfo &a : activity_models()) {
    if (!a.kernel) continue;
    const ActivityInfo *info = &a;
    m.def(
        a.kernel,
        [info](nb::handle x, nb::handle T, nb::handle p6) {
          Result r = evaluate(info->kernel, info->code, x, T, p6);
          return nb::make_tuple(r.lng, r.dlng);
        },
        nb::arg("x"), nb::arg("T"), nb::arg("p6"), a.kernel_doc);
  }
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
