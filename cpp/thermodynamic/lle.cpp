// Two liquids in brenvik.thermodynamic: heteroazeotropes (the vapor-liquid-liquid points of
// the binary pairs at a pressure) and the tie lines of a liquid-liquid region. The numerics
// are the core's (core/lle.hpp), run with the GIL released; this file reads the package and
// builds the results. Liquids are ordered by molar volume, the larger first: the cubic's
// liquid root for an equation of state, the Rackett mixture volume otherwise.
#include "thermodynamic/lle.hpp"

#include <Python.h>

#include <string>
#include <vector>

#include "core/lle.hpp"
#include "thermodynamic/pkgread.hpp"
#include "thermodynamic/properties.hpp"
#include "thermodynamic/pyfunc.hpp"

namespace brenvik::thermo {

namespace {

// The phase models of a package, with the arrays behind them held.
struct System {
  EosArrays e;
  GammaPhi g;
  TwoLiquidSystem s;
  System(nb::handle pp, npy_intp n) {
    int code = method_code(pp);
    s.n = (int)n;
    s.eos = eos_method(code);
    if (s.eos) {
      e = read_eos(pp, n);
      s.cubic = e.params(code, n);
    } else {
      read_gammaphi(pp, n, code, g);
      s.gp = g.sys;
    }
  }
};

nb::object vector_of(const double *x, npy_intp n) {
  double *d;
  nb::object a = f64_array(n, &d);
  for (npy_intp k = 0; k < n; ++k) d[k] = x[k];
  return a;
}

// True where xb is the liquid of larger molar volume (the pair is then swapped). Where no
// volume can be had (no Rackett data) the order is kept.
bool larger_second(nb::handle pp, const System &sys, double T, double P, const double *xa,
                   const double *xb) {
  const npy_intp n = sys.s.n;
  double va, vb;
  if (sys.s.eos) {
    PhaseFugacity f(sys.s);
    f.set_TP(T, P);
    va = f.liquid_volume_eos(xa);
    vb = f.liquid_volume_eos(xb);
  } else {
    try {
      nb::object To = pyfloat(T);
      nb::object oa = vector_of(xa, n), ob = vector_of(xb, n);
      PyObject *a1[MAXARG] = {pp.ptr(), To.ptr(), oa.ptr()};
      PyObject *a2[MAXARG] = {pp.ptr(), To.ptr(), ob.ptr()};
      va = PyFloat_AsDouble(liquid_volume(a1).ptr());
      vb = PyFloat_AsDouble(liquid_volume(a2).ptr());
      if (PyErr_Occurred()) throw nb::python_error();
    } catch (...) {
      if (!bind::caught_matches(PyExc_Exception)) throw;
      return false;
    }
  }
  return vb > va;
}

// heteroazeotropes(pp, P)
nb::object heteroazeotropes(PyObject *const *a) {
  nb::handle pp(a[0]);
  const double P = float_P(a[1]);
  const npy_intp n = pkg_n(pp);
  static PyObject *s_components = PyUnicode_InternFromString("components");
  nb::object components = getattr(pp, s_components);
  System sys(pp, n);
  nb::object out = nb::steal(PyList_New(0));
  if (!out.is_valid()) throw nb::python_error();
  for (npy_intp i = 0; i < n; ++i) {
    for (npy_intp j = i + 1; j < n; ++j) {
      ThreePhasePoint pt;
      bool found = false;
      {
        nb::gil_scoped_release nogil;
        try {
          found = heteroazeotrope(sys.s, (int)i, (int)j, P, pt);
        } catch (const std::exception &) {
          found = false;  // a state out of the models' range: no point for this pair
        }
      }
      if (!found) continue;
      const double *x1 = pt.xa.data(), *x2 = pt.xb.data();
      if (larger_second(pp, sys, pt.T, P, x1, x2)) std::swap(x1, x2);
      double y[2] = {pt.y[i], pt.y[j]}, l1[2] = {x1[i], x1[j]}, l2[2] = {x2[i], x2[j]};
      nb::dict d;
      nb::object ci = nb::steal(PySequence_GetItem(components.ptr(), (Py_ssize_t)i));
      nb::object cj = nb::steal(PySequence_GetItem(components.ptr(), (Py_ssize_t)j));
      if (!ci.is_valid() || !cj.is_valid()) throw nb::python_error();
      d["components"] = nb::make_tuple(ci, cj);
      d["T"] = pyfloat(pt.T);
      d["y"] = vector_of(y, 2);
      d["x1"] = vector_of(l1, 2);
      d["x2"] = vector_of(l2, 2);
      if (PyList_Append(out.ptr(), d.ptr()) < 0) throw nb::python_error();
    }
  }
  return out;
}

// lle_tielines(pp, T, P, n=11)
nb::object lle_tielines(PyObject *const *a) {
  nb::handle pp(a[0]);
  const double T = float_T(a[1]), P = float_P(a[2]);
  long long count = a[3] ? bind::integer(a[3], "n") : 11;
  if (count < 1) bind::raise_value("argument 'n' must be at least 1, got " + std::to_string(count));
  const npy_intp n = pkg_n(pp);
  System sys(pp, n);
  std::vector<TieLine> tl;
  {
    nb::gil_scoped_release nogil;
    tl = tie_lines(sys.s, T, P, (int)std::min(count, 100000LL));
  }
  if (tl.empty())
    bind::raise_value("lle_tielines: no liquid-liquid region at T = " + format_g(T, 6) + " K, P = " +
                      format_g(P, 6) + " Pa (no binary of the package splits into two liquids)");
  // one order for all: the phase of the first tie line with the larger molar volume first
  bool swap = larger_second(pp, sys, T, P, tl[0].xa.data(), tl[0].xb.data());
  nb::object out = nb::steal(PyList_New(0));
  if (!out.is_valid()) throw nb::python_error();
  for (const TieLine &t : tl) {
    nb::object xa = vector_of(t.xa.data(), n), xb = vector_of(t.xb.data(), n);
    nb::object row = swap ? nb::make_tuple(xb, xa) : nb::make_tuple(xa, xb);
    if (PyList_Append(out.ptr(), row.ptr()) < 0) throw nb::python_error();
  }
  return out;
}

FN_SPEC(sp_heteroazeotropes, "heteroazeotropes", 2, "pp", "P")
FN_SPEC(sp_lle_tielines, "lle_tielines", 3, "pp", "T", "P", "n")

#define FN(impl, spec) FN_ENTRY(impl, spec)

PyMethodDef defs[] = {
    {"heteroazeotropes", FN(heteroazeotropes, sp_heteroazeotropes),
     "heteroazeotropes(pp, P)\n--\n\n"
     "Vapor-liquid-liquid points of the binary pairs at pressure P [Pa]: a list of dicts {\"components\": (c1, c2),\n"
     "    \"T\" [K], \"y\", \"x1\", \"x2\"} (mole fractions of the pair in the vapor and the two liquids, liquid 1 of\n"
     "    larger molar volume), pairs in the order of azeotropes; a pair without one (or whose point is not the\n"
     "    Gibbs-energy minimum) is left out"},
    {"lle_tielines", FN(lle_tielines, sp_lle_tielines),
     "lle_tielines(pp, T, P, n=11)\n--\n\n"
     "Tie lines of the liquid-liquid region at T [K], P [Pa]: a list of n pairs (x1, x2) of liquid compositions\n"
     "    (liquid 1 of larger molar volume), from the first binary edge that splits toward the plait point, traced\n"
     "    by continuation (one tie line for a binary). Liquids only (the activity model, or the liquid root of the\n"
     "    equation of state); raises ValueError where no binary of the package splits at (T, P)"},
};

#undef FN

}  // namespace

bool binary_liquid_splits(nb::handle sub, double x1, double T, double P) {
  System sys(sub, pkg_n(sub));
  if (sys.s.n != 2) return false;
  std::vector<BinarySplit> sp;
  {
    nb::gil_scoped_release nogil;
    try {
      PhaseFugacity f(sys.s);
      f.set_TP(T, P);
      sp = binary_splits(f, 0, 1);
    } catch (const std::exception &) {
      sp.clear();
    }
  }
  for (const BinarySplit &s : sp)
    if (x1 > s.a && x1 < s.b) return true;
  return false;
}

void register_lle(nb::module_ &m) {
  for (PyMethodDef &d : defs) add_function(m, d);
}

}  // namespace brenvik::thermo
