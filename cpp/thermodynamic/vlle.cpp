// The vapor-liquid-liquid flash of brenvik.thermodynamic: flash_vlle reads the package and the
// quantity given, calls the core's multiphase flash (core/vlle_flash.hpp) with the GIL released
// and builds the result dict. The batch calls the same core function (vlle_state below), so
// that both give the same numbers.
#include <Python.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/common.hpp"
#include "core/vlle_flash.hpp"
#include "thermodynamic/equilibrium.hpp"
#include "thermodynamic/pkgread.hpp"
#include "thermodynamic/properties.hpp"
#include "thermodynamic/pyfunc.hpp"
#include "thermodynamic/vlle.hpp"

namespace brenvik::thermo {

namespace {

using bind::raise_value;

// Formats a number for error and warning messages with 10 significant digits, so temperatures and
// pressures show enough precision to tell nearby states apart.
std::string num(double v) { return format_g(v, 10); }

}  // namespace

// Scans the four slots in the order T, H, S, beta, treating nullptr and None alike as absent. The
// returned index follows that order. T goes through float_T and its own checks. The others accept
// any object Python can turn into a float, and must then be finite.
int vlle_given(PyObject *const *given, double *value) {
  static const char *names[4] = {"T", "H", "S", "beta"};
  int which = -1, count = 0;
  for (int k = 0; k < 4; ++k)
    if (given[k] != nullptr && given[k] != Py_None) {
      ++count;
      which = k;
    }
  // Both no quantity and two or more quantities land here, e.g. T and beta given together gives
  // count 2.
  if (count != 1) raise_value("Give exactly one of T, H, S, beta");
  if (which == 0) {
    *value = float_T(given[0]);
  } else {
    // PyNumber_Float returns a new reference, or null with the Python error already set, which
    // python_error rethrows.
    nb::object f = nb::steal(PyNumber_Float(given[which]));
    if (!f.is_valid()) throw nb::python_error();
    *value = PyFloat_AS_DOUBLE(f.ptr());
    if (!std::isfinite(*value))
      raise_value(std::string("argument '") + names[which] + "' must be finite, got " + num(*value));
  }
  return which;
}

// Only these two statuses raise; a result that merely did not converge passes through and is
// reported by the caller.
void vlle_check(const VlleResult &r, double P) {
  if (r.status == VLLE_NO_T) raise_value("No temperature found for the specification");
  if (r.status == VLLE_NONFINITE)
    raise_value("flash_vlle: non-finite result at T = " + num(r.T) + " K, P = " + num(P) + " Pa");
}

// The y, x1 and x2 arrays arrive already filled by the core. Only the three phase fractions are
// copied here, in the order vapor, liquid 1, liquid 2.
nb::object vlle_dict(const VlleResult &r, nb::object y, nb::object x1, nb::object x2, double P) {
  double *f;
  nb::object fr = f64_array(3, &f);
  for (int k = 0; k < 3; ++k) f[k] = r.frac[k];
  nb::object d = nb::steal(PyDict_New());
  if (!d.is_valid()) throw nb::python_error();
  auto put = [&](const char *k, nb::handle v) {
    if (PyDict_SetItemString(d.ptr(), k, v.ptr()) < 0) throw nb::python_error();
  };
  put("phases", nb::str(r.phases));
  put("fractions", fr);
  put("y", y);
  put("x1", x1);
  put("x2", x2);
  put("H", pyfloat(r.H));
  put("S", pyfloat(r.S));
  // Negative when the flash did not converge (see flash_vlle).
  put("iterations", nb::steal(PyLong_FromLong(r.iterations)));
  put("T", pyfloat(r.T));
  put("P", pyfloat(P));
  return d;
}

// flash_vlle(pp, z, P, T=None, H=None, S=None, beta=None, tol=1e-10, maxit=500)
nb::object flash_vlle(PyObject *const *a) {
  nb::handle pp(a[0]);
  const npy_intp n = pkg_n(pp);
  View<double> zv = composition(a[1], "z", n);
  std::vector<double> z(n);
  double s = 0.0;
  // The feed is normalised into a private copy, e.g. z = [1, 3] sums to 4 and becomes [0.25,
  // 0.75].
  for (npy_intp i = 0; i < n; ++i) s += zv.data[i];
  if (!std::isfinite(s)) raise_value("argument 'z' must have a finite sum");
  for (npy_intp i = 0; i < n; ++i) z[i] = zv.data[i] / s;
  const double P = float_P(a[2]);
  double value = 0.0;
  // Slots 3 to 6 of the arguments are T, H, S and beta.
  const int given = vlle_given(a + 3, &value);
  const int code = method_code(pp);
  PhaseReads pr;
  read_phases(pp, n, code, pr);
  const double tol = flash_tol_arg(a[7]);
  const int maxit = flash_maxit_arg(a[8], pr.eos);
  double *y, *x1, *x2;
  // The output arrays are created while the GIL is held, because allocating Python objects needs
  // it. The core then writes into their buffers with the GIL released.
  nb::object yo = f64_array(n, &y), x1o = f64_array(n, &x1), x2o = f64_array(n, &x2);
  VlleResult r;
  {
    // The model is built before the release; only the core call runs without the GIL.
    PhaseModel m = pr.model();
    nb::gil_scoped_release nogil;
    r = flash_vlle(m, z.data(), P, given, value, tol, maxit, y, x1, x2);
  }
  // Raising needs the GIL, so the status is checked after the block has reacquired it.
  vlle_check(r, P);
  // The magnitude of a negative count is the iterations spent, e.g. -500 is reported as 500. The
  // last iterate is still returned.
  if (r.iterations < 0) {
    // Looked up at call time, so a replaced log is the one used.
    nb::object log = import_from("brenvik.diagnostics", "log");
    log.attr("warning")("flash_vlle: the flash of %s did not converge in %d iterations at T = %s K, "
                        "P = %s Pa (the last iterate is returned)",
                        getattr(pp, "method"), -r.iterations, r.T, P);
  }
  return vlle_dict(r, yo, x1o, x2o, P);
}

namespace {

FN_SPEC(sp_flash_vlle, "flash_vlle", 3, "pp", "z", "P", "T", "H", "S", "beta", "tol", "maxit")

#define FN(impl, spec) FN_ENTRY(impl, spec)

PyMethodDef defs_vlle[] = {
    {"flash_vlle", FN(flash_vlle, sp_flash_vlle),
     "flash_vlle(pp, z, P, T=None, H=None, S=None, beta=None, tol=1e-10, maxit=500)\n--\n\n"
     "Vapor-liquid-liquid flash at pressure P with one more quantity given: T, H [J/kmol], S "
     "[J/kmol-K] or beta (vapor fraction).\n"
     "    The Gibbs-energy minimum of up to three phases (a vapor and two liquids), each of them "
     "stable by the tangent-plane test.\n"
     "    Returns dict(phases ('V', 'L', 'VL', 'LL' or 'VLL'), fractions [vapor, liquid 1, liquid "
     "2], y, x1, x2, H, S, iterations, T, P);\n"
     "    liquid 1 has the larger molar volume; an absent phase has fraction 0 and the feed as its "
     "composition.\n"
     "    beta 0 (1) gives the bubble (dew) point, its incipient vapor (liquid) in y (x1, x2)."},
};

#undef FN

}  // namespace

void register_vlle(nb::module_ &m) {
  for (PyMethodDef &d : defs_vlle) add_function(m, d);
}

}  // namespace brenvik::thermo
