// Critical points and traced phase envelopes of the equation-of-state methods: the binding of
// core/critical and core/envelope_trace (argument reading, the result dicts).
#include <Python.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/critical.hpp"
#include "core/envelope_trace.hpp"
#include "thermodynamic/pkgread.hpp"
#include "thermodynamic/pyfunc.hpp"

namespace brenvik::thermo {

namespace {

// Takes ownership of a new reference returned by a C API call; a null result means that call left
// a Python error set, which is rethrown.
nb::object own(PyObject *o) {
  if (!o) throw nb::python_error();
  return nb::steal(o);
}

// The cubic of an equation-of-state package; any other method is a ValueError naming it.
CubicParams eos_params(nb::handle pp, const char *fn, npy_intp n, EosArrays &arr) {
  // The method's str() goes into the error text, so the caller sees which method was rejected.
  const int code = method_code(pp);
  if (!eos_method(code)) {
    nb::object meth = getattr(pp, S.method);
    nb::object r = own(PyObject_Str(meth.ptr()));
    bind::raise_value(std::string(fn) +
                      " needs an equation-of-state method (PENG-ROB or RK-SOAVE); the package's method is " +
                      PyUnicode_AsUTF8(r.ptr()));
  }
  // The caller's arr is filled first and the cubic parameters for this method code are then built
  // from it; each caller keeps arr declared in its own scope across the core call.
  arr = read_eos(pp, n);
  return arr.params(code, n);
}

// A failed insert is rethrown as the pending Python error; d is returned so the call can be used
// as an expression.
nb::object dict_set(nb::object d, const char *k, nb::handle v) {
  if (PyDict_SetItemString(d.ptr(), k, v.ptr()) < 0) throw nb::python_error();
  return d;
}

// Builds a (T, P) tuple of two Python floats, used for the critical point, cricondenbar and
// cricondentherm.
nb::object pair(double a, double b) { return nb::make_tuple(pyfloat(a), pyfloat(b)); }

// critical_point(pp, z)
nb::object critical_point(PyObject *const *a) {
  nb::handle pp(a[0]);
  const npy_intp n = pkg_n(pp);
  EosArrays arr;
  const CubicParams cp = eos_params(pp, "critical_point", n, arr);
  AmountBuf buf;
  View<double> z = amounts(a[1], "z", n, buf);
  CriticalPoint c;
  {
    // Only the core computation runs without the GIL; the package was read and z converted before
    // this point.
    nb::gil_scoped_release nogil;
    c = critical_point_eos(cp, z.data);
  }
  nb::object d = own(PyDict_New());
  dict_set(d, "T", pyfloat(c.T));
  dict_set(d, "P", pyfloat(c.P));
  dict_set(d, "V", pyfloat(c.V));
  return d;
}

// An optional positive finite float argument, `def` where it is left out or None.
double optional_positive(PyObject *o, const char *name, double def) {
  // An omitted argument arrives as a null pointer, so a null and None both give the default.
  if (!o || o == Py_None) return def;
  return as_float(o, name);
}

// trace_envelope(pp, z, P_start=1e5, P_max=None, step=None)
nb::object trace_envelope(PyObject *const *a) {
  nb::handle pp(a[0]);
  const npy_intp n = pkg_n(pp);
  EosArrays arr;
  const CubicParams cp = eos_params(pp, "trace_envelope", n, arr);
  AmountBuf buf;
  View<double> z = amounts(a[1], "z", n, buf);
  EnvelopeOptions opt;
  // Arguments 2 to 4 may be null because the spec makes only pp and z required.
  opt.P_start = optional_positive(a[2], "P_start", 1e5);
  opt.P_max = optional_positive(a[3], "P_max", 1e9);
  opt.step = optional_positive(a[4], "step", 0.0);
  // Equal pressures are rejected as well: P_start 1e5 with P_max 1e5 raises.
  if (opt.P_max <= opt.P_start)
    bind::raise_value("P_max must exceed P_start, got P_max = " + format_g(opt.P_max, 6) +
                      " Pa and P_start = " + format_g(opt.P_start, 6) + " Pa");
  Envelope env;
  {
    nb::gil_scoped_release nogil;
    env = trace_envelope_eos(cp, z.data, opt);
  }
  // The T and P arrays have one entry per traced point; env.dew has one flag per point too, which
  // fixes each point's 'kind'.
  const npy_intp m = (npy_intp)env.T.size();
  double *pT, *pP;
  nb::object oT = f64_array(m, &pT), oP = f64_array(m, &pP);
  for (npy_intp k = 0; k < m; ++k) {
    pT[k] = env.T[k];
    pP[k] = env.P[k];
  }
  nb::object np = import_from("numpy", "array");
  nb::object kinds = own(PyList_New(m));
  nb::object sb = own(PyUnicode_FromString("bubble")), sd = own(PyUnicode_FromString("dew"));
  // PyList_SET_ITEM steals a reference, so each slot's share of the one shared 'bubble' or 'dew'
  // string is increfed first.
  for (npy_intp k = 0; k < m; ++k) {
    PyObject *s = env.dew[k] ? sd.ptr() : sb.ptr();
    Py_INCREF(s);
    PyList_SET_ITEM(kinds.ptr(), k, s);
  }
  // The incipient-phase compositions form an m by n array: env.w is copied in order, one row of n
  // values per point.
  npy_intp dims[2] = {m, n};
  nb::object ow = own(PyArray_SimpleNew(2, dims, NPY_DOUBLE));
  double *pw = (double *)PyArray_DATA((PyArrayObject *)ow.ptr());
  for (size_t k = 0; k < env.w.size(); ++k) pw[k] = env.w[k];
  nb::object d = own(PyDict_New());
  dict_set(d, "T", oT);
  dict_set(d, "P", oP);
  // The list of labels is passed through numpy.array, so 'kind' is a string array rather than a
  // list.
  dict_set(d, "kind", np(kinds));
  dict_set(d, "w", ow);
  // 'critical' is None when the trace reports no critical point; the cricondenbar and
  // cricondentherm entries are always set.
  dict_set(d, "critical", env.has_critical ? pair(env.Tcrit, env.Pcrit) : nb::none());
  dict_set(d, "cricondenbar", pair(env.Tbar, env.Pbar));
  dict_set(d, "cricondentherm", pair(env.Ttherm, env.Ptherm));
  return d;
}

// The count is the number of required leading arguments; the names after it are optional keywords.
FN_SPEC(sp_critical_point, "critical_point", 2, "pp", "z")
FN_SPEC(sp_trace_envelope, "trace_envelope", 2, "pp", "z", "P_start", "P_max", "step")

#define FN(impl, spec) FN_ENTRY(impl, spec)

PyMethodDef defs[] = {
    {"critical_point", FN(critical_point, sp_critical_point),
     "critical_point(pp, z)\n--\n\n"
     "Critical point of the mixture z under the package's cubic equation of state (Heidemann and Khalil 1980 in\n"
     "    Michelsen's formulation): {'T': K, 'P': Pa, 'V': m3/kmol}. ValueError for an activity-coefficient method and\n"
     "    where no critical point exists with T in (0, 10000 K)"},
    {"trace_envelope", FN(trace_envelope, sp_trace_envelope),
     "trace_envelope(pp, z, P_start=100000.0, P_max=None, step=None)\n--\n\n"
     "Phase envelope of the mixture z under the package's cubic equation of state, traced by continuation in\n"
     "    ln K, ln T, ln P (Michelsen 1980) from the dew point at P_start [Pa] through the critical point to the\n"
     "    bubble point, until the trace closes or leaves (0, P_max) (P_max None: 1e9 Pa); where it does not close, a\n"
     "    second branch from the bubble point at P_start follows in reverse. step: first step in the specified\n"
     "    variable (ln units, default 0.05).\n"
     "    Returns {'T', 'P' (arrays along the curve), 'kind' ('bubble' or 'dew'), 'w' (incipient phase, one row per\n"
     "    point), 'critical' (T, P) or None, 'cricondenbar' (T, P), 'cricondentherm' (T, P)}"},
};

#undef FN

}  // namespace

// Adds each entry of defs to the module, with the docstring given there.
void register_envelope(nb::module_ &m) {
  for (PyMethodDef &d : defs) add_function(m, d);
}

}  // namespace brenvik::thermo
