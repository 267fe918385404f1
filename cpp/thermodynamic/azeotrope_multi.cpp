// Azeotropes of three or more components of brenvik.thermodynamic: Newton's method of the core
// (core/azeotrope_multi.hpp) on each sub-package of three or more components, started from the
// binary azeotropes mixed with the other components, the centre of the simplex and the ends of
// the residue curve through it. The bubble points are those of bubble_t, called in C++.
#include <Python.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/azeotrope_multi.hpp"
#include "thermodynamic/equilibrium.hpp"
#include "thermodynamic/pkgread.hpp"
#include "thermodynamic/pyfunc.hpp"

namespace brenvik::thermo {

namespace {

nb::object own(PyObject *o) {
  if (!o) throw nb::python_error();
  return nb::steal(o);
}

// bubble_t(pp, x, P, T) of one sub-package; a ValueError (no bubble point) is a failure
class PackageBubble final : public BubblePoint {
 public:
  PackageBubble(nb::handle pp, nb::handle P, npy_intp n) : pp_(pp), P_(P), n_(n) {}
  bool operator()(const double *x, double *y, double &T) override {
    double *d;
    nb::object xa = f64_array(n_, &d);
    std::memcpy(d, x, sizeof(double) * (size_t)n_);
    nb::object T0 = pyfloat(T);
    PyObject *a[MAXARG] = {pp_.ptr(), xa.ptr(), P_.ptr(), T0.ptr()};
    nb::object r;
    try {
      r = bubble_t(a);
    } catch (...) {
      if (bind::caught_matches(PyExc_ValueError)) return false;
      throw;
    }
    nb::object Tn = own(PySequence_GetItem(r.ptr(), 0)), w = own(PySequence_GetItem(r.ptr(), 1));
    double Tv = PyFloat_AsDouble(Tn.ptr());
    if (Tv == -1.0 && PyErr_Occurred()) throw nb::python_error();
    View<double> v = bind::f64(w, "y", {n_}, false);
    std::memcpy(y, v.data, sizeof(double) * (size_t)n_);
    T = Tv;
    return true;
  }

 private:
  nb::handle pp_, P_;
  npy_intp n_;
};

const char *kind_name(int kind) {
  switch (kind) {
    case -1: return "unstable node";
    case 1: return "stable node";
    case 0: return "saddle";
    default: return nullptr;
  }
}

// azeotropes_multicomponent(pp, P)
nb::object azeotropes_multicomponent(PyObject *const *a) {
  nb::handle pp(a[0]), P(a[1]);
  npy_intp n = pkg_n(pp);
  (void)float_P(P);
  nb::object out = own(PyList_New(0));
  if (n < 3) return out;
  if (n > 12) bind::raise_value("azeotropes_multicomponent: at most 12 components, got " + std::to_string((long long)n));
  nb::object comps_attr = own(PyObject_GetAttrString(pp.ptr(), "components"));
  nb::object components = own(PySequence_List(comps_attr.ptr()));
  // the binary azeotropes, as azeotropes(pp, P) finds them: (c1, c2, x1, T)
  nb::object binaries = own(PyObject_CallFunctionObjArgs(module_attr("azeotropes").ptr(), pp.ptr(),
                                                         P.ptr(), nullptr));
  nb::object subset = module_attr("subset"), residue = module_attr("residue_curve");
  std::vector<double> work;
  for (unsigned mask = 0; mask < (1u << n); ++mask) {
    std::vector<npy_intp> idx;
    for (npy_intp i = 0; i < n; ++i)
      if (mask & (1u << i)) idx.push_back(i);
    const npy_intp k = (npy_intp)idx.size();
    if (k < 3) continue;
    nb::object ids = own(PyList_New(0));
    for (npy_intp i : idx)
      if (PyList_Append(ids.ptr(), PyList_GET_ITEM(components.ptr(), i)) != 0) throw nb::python_error();
    nb::object sub = own(PyObject_CallFunctionObjArgs(subset.ptr(), pp.ptr(), ids.ptr(), nullptr));
    // starts: the centre, each binary azeotrope of two members mixed with the others (one
    // part in five and one in two), and the ends of the residue curve through the centre
    std::vector<std::vector<double>> starts;
    std::vector<double> centre((size_t)k, 1.0 / (double)k);
    starts.push_back(centre);
    for (Py_ssize_t q = 0; q < PyList_GET_SIZE(binaries.ptr()); ++q) {
      PyObject *row = PyList_GET_ITEM(binaries.ptr(), q);
      npy_intp p1 = -1, p2 = -1;
      for (npy_intp j = 0; j < k; ++j) {
        PyObject *c = PyList_GET_ITEM(ids.ptr(), j);
        int e1 = PyObject_RichCompareBool(c, PyTuple_GET_ITEM(row, 0), Py_EQ);
        int e2 = PyObject_RichCompareBool(c, PyTuple_GET_ITEM(row, 1), Py_EQ);
        if (e1 < 0 || e2 < 0) throw nb::python_error();
        if (e1) p1 = j;
        if (e2) p2 = j;
      }
      if (p1 < 0 || p2 < 0) continue;
      double x1 = PyFloat_AsDouble(PyTuple_GET_ITEM(row, 2));
      if (x1 == -1.0 && PyErr_Occurred()) throw nb::python_error();
      for (double t : {0.2, 0.5}) {
        std::vector<double> s((size_t)k, t / (double)(k - 2));
        s[(size_t)p1] = (1.0 - t) * x1;
        s[(size_t)p2] = (1.0 - t) * (1.0 - x1);
        starts.push_back(s);
      }
    }
    {
      double *c;
      nb::object xc = f64_array(k, &c);
      std::copy(centre.begin(), centre.end(), c);
      nb::object rc;
      try {
        rc = own(PyObject_CallFunctionObjArgs(residue.ptr(), sub.ptr(), xc.ptr(), P.ptr(), nullptr));
      } catch (...) {
        if (!bind::caught_matches(PyExc_Exception)) throw;
      }
      if (rc.is_valid()) {
        nb::object rows = own(PySequence_GetItem(rc.ptr(), 0));
        View<double> X = bind::f64(rows, "X", {-1, k}, false);
        for (npy_intp r : {(npy_intp)0, X.dims[0] - 1}) {
          if (r < 0) continue;
          std::vector<double> s(X.data + r * k, X.data + (r + 1) * k);
          // an end at an edge is a pure component or a binary azeotrope: moved inside
          for (double &v : s) v = 0.9 * v + 0.1 / (double)k;
          starts.push_back(s);
        }
      }
    }
    PackageBubble bubble(sub, P, k);
    work.assign((size_t)fixed_point_scratch((int)k), 0.0);
    std::vector<std::vector<double>> found;
    for (std::vector<double> &x : starts) {
      FixedPoint fp = residue_fixed_point((int)k, bubble, x.data(), 330.0, 1e-10, 50, 1e-4, work.data());
      if (!fp.converged) continue;
      bool seen = false;
      for (const std::vector<double> &f : found) {
        double d = 0.0;
        for (npy_intp j = 0; j < k; ++j) d = std::max(d, std::fabs(f[(size_t)j] - x[(size_t)j]));
        seen = seen || d < 1e-6;
      }
      if (seen) continue;
      found.push_back(x);
      double *xd;
      nb::object xa = f64_array(k, &xd);
      std::copy(x.begin(), x.end(), xd);
      const char *kn = kind_name(fp.kind);
      nb::object kind = kn ? own(PyUnicode_FromString(kn)) : nb::none();
      nb::object row = nb::make_tuple(own(PySequence_Tuple(ids.ptr())), xa, pyfloat(fp.T), kind);
      if (PyList_Append(out.ptr(), row.ptr()) != 0) throw nb::python_error();
    }
  }
  return out;
}

FN_SPEC(sp_azeotropes_multicomponent, "azeotropes_multicomponent", 2, "pp", "P")

PyMethodDef defs[] = {
    {"azeotropes_multicomponent", FN_ENTRY(azeotropes_multicomponent, sp_azeotropes_multicomponent),
     "azeotropes_multicomponent(pp, P)\n--\n\n"
     "Azeotropes of three or more components at pressure P [Pa]: list of (components, x, T [K], kind), the\n"
     "    fixed points y = x of the residue-curve equation found by Newton's method; kind 'saddle', 'stable node'\n"
     "    (the heavy end of residue curves), 'unstable node' (the light end) or None (not decided)"},
};

}  // namespace

void register_azeotrope_multi(nb::module_ &m) {
  for (PyMethodDef &d : defs) add_function(m, d);
}

}  // namespace brenvik::thermo
