// Kernel of the UNIFAC group-contribution model: _k_unifac over plain arrays of subgroup
// counts, subgroup constants and subgroup-pair interaction parameters.
#include <cmath>
#include <string>
#include <vector>

#include "bind/arrays.hpp"
#include "core/activity.hpp"
#include "core/common.hpp"
#include "kernels/kernels.hpp"

namespace brenvik::kernels {

namespace {

using bind::raise_value;

nb::object k_unifac(nb::handle x_, nb::handle T_, nb::handle nu_, nb::handle R_, nb::handle Q_,
                    nb::handle A_, nb::handle B_, nb::handle C_, nb::handle dortmund_) {
  auto x = bind::f64(x_, "x", {-1});
  const npy_intp n = x.dims[0];
  if (n == 0) raise_value("argument 'x' is empty: a mixture needs at least one component");
  bind::check_composition(x, "x");
  const double T = bind::scalar(T_, "T", true);
  auto nu = bind::f64(nu_, "nu", {n, -1});
  const npy_intp G = nu.dims[1];
  if (G == 0) raise_value("argument 'nu' has no subgroups: every component needs at least one");
  auto R = bind::f64(R_, "R", {G});
  auto Q = bind::f64(Q_, "Q", {G});
  auto A = bind::f64(A_, "A", {G, G});
  auto B = bind::f64(B_, "B", {G, G});
  auto C = bind::f64(C_, "C", {G, G});
  const int truth = PyObject_IsTrue(dortmund_.ptr());
  if (truth < 0) throw nb::python_error();
  // The group tables in the layout the model reads: variant, R, Q, A, B, C.
  const size_t GG = (size_t)G * G;
  std::vector<double> groups(1 + 2 * (size_t)G + 3 * GG);
  groups[0] = truth ? 1.0 : 0.0;
  for (npy_intp k = 0; k < G; ++k) {
    groups[1 + k] = R[k];
    groups[1 + G + k] = Q[k];
  }
  double *abc = groups.data() + 1 + 2 * G;
  for (size_t k = 0; k < GG; ++k) {
    abc[k] = A[k];
    abc[GG + k] = B[k];
    abc[2 * GG + k] = C[k];
  }
  double *lng, *dlng;
  nb::object out = bind::new_f64(n, &lng);
  nb::object dout = bind::new_f64(n, &dlng);
  bool finite = true;
  {
    nb::gil_scoped_release nogil;
    ActivityData d;
    d.n = (int)n;
    d.comp = nu.data;
    d.cols = (int)G;
    d.groups = groups.data();
    Activity a(Unifac::info.code, d);
    a.set_T(T);
    const double ge = a.eval(x.data, lng, dlng);
    finite = std::isfinite(ge) && all_finite((long)n, lng) && all_finite((long)n, dlng);
  }
  if (!finite)
    raise_value("_k_unifac: the interaction parameters give a non-finite ln gamma at T = " +
                format_g(T, 6) + " K");
  return nb::make_tuple(out, dout);
}

}  // namespace

void register_unifac(nb::module_ &m) {
  m.def(Unifac::info.kernel, &k_unifac, nb::arg("x"), nb::arg("T"), nb::arg("nu"), nb::arg("R"),
        nb::arg("Q"), nb::arg("A"), nb::arg("B"), nb::arg("C"), nb::arg("dortmund"),
        Unifac::info.kernel_doc);
}

}  // namespace brenvik::kernels
