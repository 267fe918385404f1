// Kernel of the derivatives of ln gamma with respect to the binary parameters and to
// composition (_k_lngamma_derivs), the Jacobian rows of brenvik.regression.
#include <climits>
#include <cmath>
#include <string>

#include "bind/arrays.hpp"
#include "core/activity.hpp"
#include "core/common.hpp"
#include "core/cubic_models.hpp"
#include "kernels/kernels.hpp"

namespace brenvik::kernels {

namespace {

using bind::raise_value;

nb::object k_lngamma_derivs(nb::handle x_, nb::handle T_, nb::handle m_, nb::handle p6_) {
  long long m = bind::integer(m_, "m");
  const bool known =
      m >= INT_MIN && m <= INT_MAX && (activity_model((int)m) || cubic_model((int)m));
  if (!known)
    raise_value("argument 'm' must be a method code: " + activity_code_list(" (", ")", ", ") +
                " or an EOS code (NRTL form), got " + std::to_string(m));
  auto x = bind::f64(x_, "x", {-1});
  npy_intp n = x.dims[0];
  if (n == 0) raise_value("argument 'x' is empty: a mixture needs at least one component");
  bind::check_composition(x, "x");
  double T = bind::scalar(T_, "T", true);
  auto p6 = bind::f64(p6_, "p6", {6, n, n});
  double *lng, *dT, *dp, *dx;
  nb::object lng_o = bind::new_f64(n, &lng), dT_o = bind::new_f64(n, &dT);
  nb::object dp_o = bind::new_f64(n * 6 * n * n, &dp), dx_o = bind::new_f64_2d(n, n, &dx);
  bool finite = true;
  {
    nb::gil_scoped_release nogil;
    lngamma_derivs((int)m, (int)n, p6.data, T, x.data, lng, dT, dp, dx);
    for (npy_intp i = 0; i < n; ++i) finite = finite && std::isfinite(lng[i]) && std::isfinite(dT[i]);
    for (npy_intp i = 0; i < n * 6 * n * n; ++i) finite = finite && std::isfinite(dp[i]);
    for (npy_intp i = 0; i < n * n; ++i) finite = finite && std::isfinite(dx[i]);
  }
  if (!finite)
    raise_value("_k_lngamma_derivs: argument 'p6' gives a non-finite ln gamma or derivative at T = " +
                format_g(T, 6) + " K");
  return nb::make_tuple(lng_o, dT_o, dp_o.attr("reshape")(n, 6, n, n), dx_o);
}

}  // namespace

void register_activity_derivs(nb::module_ &m) {
  m.def("_k_lngamma_derivs", &k_lngamma_derivs, nb::arg("x"), nb::arg("T"), nb::arg("m"),
        nb::arg("p6"),
        "Activity coefficients of the method m (as _k_lngamma) with their derivatives with "
        "respect to the binary parameters and to composition.\n"
        "x (n): amounts or mole fractions (only ratios matter); T [K]; p6 (6, n, n).\n"
        "Returns (ln gamma (n), d ln gamma/dT (n) [1/K], d ln gamma_i/d p6[k, a, b] (n, 6, n, n), "
        "d ln gamma_i/d x_m (n, n) with x read as amounts). Parameter derivatives are zero on the "
        "diagonal and on planes the model does not read (the UNIQUAC r, q, q' are constants).\n"
        "Raises ValueError for an unknown method code or a model without parameter derivatives; "
        "TypeError or ValueError naming any other bad argument.");
}

}  // namespace brenvik::kernels
