// Pyomo expression builders of brenvik.thermodynamic: vapor pressure, ideal-gas enthalpy and
// entropy, activity coefficients and the cubic equation of state on a block.
//
// The builders write the formulas of the kernels (core/correlations, core/activity,
// core/cubic) as Python arithmetic on whatever the caller passes for T, x, y, P: Pyomo
// variables or expressions give Pyomo expressions that a solver can differentiate, plain
// numbers give plain numbers. Every operation goes through the number protocol
// (PyNumber_Add, ...) exactly as the same formula written in Python would, so Pyomo's own
// operator dispatch builds the trees. Pyomo is imported at each call, never when the module
// loads. Parameters read from the package enter as Python floats, and numpy scalars among
// the caller's arguments are turned into floats first: a numpy scalar on the left of a Pyomo
// object would make numpy broadcast over it instead of letting Pyomo build an expression.
#include <Python.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common.hpp"
#include "thermodynamic/pkgread.hpp"
#include "thermodynamic/pyfunc.hpp"

namespace brenvik::thermo {

namespace {

// ---------------------------------------------------------------------------------------
// Python arithmetic from C++.

// An operand: a Python float or any object with the number protocol (a Pyomo expression).
// Arithmetic of two operands is the Python operator; a C++ double becomes a Python float.
struct Ex {
  nb::object o;
  Ex() = default;
  Ex(nb::object x) : o(std::move(x)) {}
  Ex(double v) : o(nb::steal(PyFloat_FromDouble(v))) {
    if (!o.is_valid()) throw nb::python_error();
  }
  PyObject *ptr() const { return o.ptr(); }
};

inline Ex checked(PyObject *r) {
  if (!r) throw nb::python_error();
  return Ex(nb::steal(r));
}

inline Ex operator+(const Ex &a, const Ex &b) { return checked(PyNumber_Add(a.ptr(), b.ptr())); }
inline Ex operator-(const Ex &a, const Ex &b) { return checked(PyNumber_Subtract(a.ptr(), b.ptr())); }
inline Ex operator*(const Ex &a, const Ex &b) { return checked(PyNumber_Multiply(a.ptr(), b.ptr())); }
inline Ex operator/(const Ex &a, const Ex &b) { return checked(PyNumber_TrueDivide(a.ptr(), b.ptr())); }
inline Ex operator-(const Ex &a) { return checked(PyNumber_Negative(a.ptr())); }
inline Ex pw(const Ex &a, const Ex &b) { return checked(PyNumber_Power(a.ptr(), b.ptr(), Py_None)); }
// Comparisons build Pyomo's relational expressions (==, >=, <=).
inline Ex cmp(const Ex &a, const Ex &b, int op) {
  return checked(PyObject_RichCompare(a.ptr(), b.ptr(), op));
}

// A Python int: the start of Python's sum() (0) and integer exponents.
inline Ex int_(long v) { return checked(PyLong_FromLong(v)); }
inline Ex zero_int() { return int_(0); }

// Pyomo's elementary functions, imported from pyomo.environ at each call of a builder.
struct Fn {
  nb::object f;
  Ex operator()(const Ex &a) const { return checked(PyObject_CallOneArg(f.ptr(), a.ptr())); }
};

Fn pyomo_fn(const char *name) { return Fn{import_from("pyomo.environ", name)}; }

// An argument as it may meet a Pyomo object: numpy scalars (and 0-d arrays, and float
// subclasses) become Python floats; anything else is used as given.
Ex operand(PyObject *o) {
  if (PyFloat_CheckExact(o) || PyLong_CheckExact(o)) return Ex(nb::borrow(o));
  if (PyFloat_Check(o)) return Ex(PyFloat_AS_DOUBLE(o));
  if (PyArray_IsScalar(o, Generic) || (PyArray_Check(o) && PyArray_NDIM((PyArrayObject *)o) == 0))
    return checked(PyNumber_Float(o));
  return Ex(nb::borrow(o));
}

// seq[i] as an operand (lists and tuples directly, anything else through __getitem__).
Ex item(PyObject *seq, Py_ssize_t i) {
  if (PyList_CheckExact(seq) && i < PyList_GET_SIZE(seq))
    return operand(PyList_GET_ITEM(seq, i));
  if (PyTuple_CheckExact(seq) && i < PyTuple_GET_SIZE(seq))
    return operand(PyTuple_GET_ITEM(seq, i));
  nb::object key = nb::steal(PyLong_FromSsize_t(i));
  if (!key.is_valid()) throw nb::python_error();
  PyObject *v = PyObject_GetItem(seq, key.ptr());
  if (!v) throw nb::python_error();
  nb::object hold = nb::steal(v);
  return operand(v);
}

std::vector<Ex> items(PyObject *seq, npy_intp n) {
  std::vector<Ex> v;
  v.reserve(n);
  for (npy_intp i = 0; i < n; ++i) v.push_back(item(seq, i));
  return v;
}

// The amounts x (or mole fractions y) of a builder: a list, tuple or array must hold exactly
// one entry per component, and the entries that are plain numbers must be finite and not
// negative, with a positive sum where all are numbers (a Pyomo variable or expression is
// taken as it is; the solver keeps it in its bounds).
std::vector<Ex> amounts_of(PyObject *seq, npy_intp n, const char *name) {
  Py_ssize_t len = -1;
  if (PyList_Check(seq) || PyTuple_Check(seq)) {
    len = PySequence_Size(seq);
  } else if (PyArray_Check(seq)) {
    PyArrayObject *arr = (PyArrayObject *)seq;
    if (PyArray_NDIM(arr) != 1)
      bind::raise_value(std::string("argument '") + name + "' must be a 1-D sequence of one entry per component, got an array of " +
                        std::to_string(PyArray_NDIM(arr)) + " dimensions");
    len = (Py_ssize_t)PyArray_DIMS(arr)[0];
  }
  if (len >= 0 && len != n)
    bind::raise_value(std::string(name) + " has " + std::to_string((long long)len) +
                      (len == 1 ? " entry" : " entries") + ", the package has " + std::to_string((long long)n) +
                      (n == 1 ? " component" : " components"));
  std::vector<Ex> v = items(seq, n);
  bool all_numbers = true;
  double sum = 0.0;
  for (npy_intp i = 0; i < n; ++i) {
    PyObject *o = v[i].ptr();
    if (!(PyFloat_CheckExact(o) || PyLong_CheckExact(o))) {
      all_numbers = false;
      continue;
    }
    double d = PyFloat_CheckExact(o) ? PyFloat_AS_DOUBLE(o) : PyLong_AsDouble(o);
    if (d == -1.0 && PyErr_Occurred()) throw nb::python_error();
    if (!std::isfinite(d) || d < 0.0)
      bind::raise_value(std::string("argument '") + name + "' must hold finite non-negative amounts, entry " +
                        std::to_string((long long)i) + " is " + nb::str(v[i].o).c_str());
    sum += d;
  }
  if (all_numbers && !(sum > 0.0))
    bind::raise_value(std::string("argument '") + name + "' must have a positive sum");
  return v;
}

// The component index i of a pure-component builder, as a row index of the package's
// arrays: an integer, negative counting from the end, else numpy's IndexError.
npy_intp component_index(PyObject *i, npy_intp n) {
  nb::object idx = nb::steal(PyNumber_Index(i));
  if (!idx.is_valid()) throw nb::python_error();
  Py_ssize_t k = PyLong_AsSsize_t(idx.ptr());
  if (k == -1 && PyErr_Occurred()) throw nb::python_error();
  if (k < -n || k >= n) {
    std::string msg = "index " + std::to_string((long long)k) +
                      " is out of bounds for axis 0 with size " + std::to_string((long long)n);
    PyErr_SetString(PyExc_IndexError, msg.c_str());
    throw nb::python_error();
  }
  return k < 0 ? k + n : k;
}

nb::object list_of(const std::vector<Ex> &v) {
  nb::object out = nb::steal(PyList_New((Py_ssize_t)v.size()));
  if (!out.is_valid()) throw nb::python_error();
  for (size_t k = 0; k < v.size(); ++k) PyList_SET_ITEM(out.ptr(), (Py_ssize_t)k, v[k].o.inc_ref().ptr());
  return out;
}

// ---------------------------------------------------------------------------------------
// Vapor pressure and ideal-gas enthalpy and entropy.

// psat_expr(pp, i, T)
nb::object psat_expr(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  npy_intp i = component_index(a[1], n);
  Ex T = operand(a[2]);
  F64 plx = read_plxant(pp, n);
  const double *c = plx.p() + 9 * i;
  Fn log = pyomo_fn("log");
  // Extended Antoine, terms in this order; the range elements c[7], c[8] are not applied
  // (neither does the vapor-pressure kernel).
  Ex r = Ex(c[0]) + Ex(c[1]) / (T + Ex(c[2])) + Ex(c[3]) * T + Ex(c[4]) * log(T) +
         Ex(c[5]) * pw(T, Ex(c[6]));
  return r.o;
}

// DIPPR 107 (Aly and Lee 1981) entropy integrand antiderivative
//   f(t) = C1 ln t + C2 ((C3/t) / tanh(C3/t) - ln sinh(C3/t)) - C4 ((C5/t) tanh(C5/t) - ln cosh(C5/t)),
// once with Pyomo's functions (t = T) and once with plain ones (t = TREF). With C3 = 0 (a
// row with only C1, argon-like) the C2 bracket is 0/0 and ln 0: its part that depends on t
// is ln t, and the caller adds C2 ln(T/TREF) instead (the limit the Cp kernel takes).
template <class V, class L, class Th, class Sh, class Ch>
V dippr_s(const V &t, const double *C, L log, Th tanh, Sh sinh, Ch cosh) {
  const double C1 = C[0], C2 = C[1], C3 = C[2], C4 = C[3], C5 = C[4];
  V r = V(C1) * log(t);
  if (C3 != 0.0) {
    V u = V(C3) / t;
    r = r + V(C2) * (u / tanh(u) - log(sinh(u)));
  }
  V v = V(C5) / t;
  return r - V(C4) * (v * tanh(v) - log(cosh(v)));
}

struct IgRow {
  IgArrays a;
  const double *c;
  int kind;
  double dhf;
};

IgRow ig_row(nb::handle pp, npy_intp n, npy_intp i) {
  IgRow r{read_ig(pp, n), nullptr, 0, 0.0};
  r.c = r.a.c.p() + 11 * i;
  r.kind = (int)r.a.kind.p()[i];
  r.dhf = r.a.dhf.p()[i];
  return r;
}

// h_ig_expr(pp, i, T)
nb::object h_ig_expr(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  npy_intp i = component_index(a[1], n);
  Ex T = operand(a[2]);
  IgRow g = ig_row(pp, n, i);
  const double *c = g.c;
  if (g.kind == CPIG_DIPPR) {
    // H = DHFORM + integral of the DIPPR 107 Cp from TREF: C1 (T - TREF)
    // + C2 C3 (coth(C3/T) - coth(C3/TREF)) - C4 C5 (tanh(C5/T) - tanh(C5/TREF)).
    // C3 coth(C3/T) tends to T as C3 -> 0, so a row without C3 gives C2 (T - TREF).
    Fn tanh = pyomo_fn("tanh");
    const double C1 = c[0], C2 = c[1], C3 = c[2], C4 = c[3], C5 = c[4];
    Ex r = Ex(g.dhf) + Ex(C1) * (T - Ex(TREF));
    if (C3 != 0.0)
      r = r + Ex(C2 * C3) * (Ex(1.0) / tanh(Ex(C3) / T) - Ex(1.0 / std::tanh(C3 / TREF)));
    else
      r = r + Ex(C2) * (T - Ex(TREF));
    r = r - Ex(C4 * C5) * (tanh(Ex(C5) / T) - Ex(std::tanh(C5 / TREF)));
    return r.o;
  }
  // Polynomial Cp = sum_{k=0..5} c_k T^k, integrated term by term.
  Ex s = zero_int();
  for (int k = 0; k < 6; ++k)
    s = s + Ex(c[k] / (k + 1)) * (pw(T, int_(k + 1)) - Ex(std::pow(TREF, k + 1)));
  return (Ex(g.dhf) + s).o;
}

// s_ig_expr(pp, i, T)
nb::object s_ig_expr(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  npy_intp i = component_index(a[1], n);
  Ex T = operand(a[2]);
  IgRow g = ig_row(pp, n, i);
  F64 dgf = read_array<Arr::DGFORM>(pp, n);
  const double *c = g.c;
  // Entropy of formation at TREF from the formation enthalpy and Gibbs energy.
  const double s0 = (g.dhf - dgf.p()[i]) / TREF;
  Fn log = pyomo_fn("log");
  if (g.kind == CPIG_DIPPR) {
    Fn tanh = pyomo_fn("tanh"), sinh = pyomo_fn("sinh"), cosh = pyomo_fn("cosh");
    auto dlog = [](double v) { return std::log(v); };
    auto dtanh = [](double v) { return std::tanh(v); };
    auto dsinh = [](double v) { return std::sinh(v); };
    auto dcosh = [](double v) { return std::cosh(v); };
    Ex r = Ex(s0) + dippr_s<Ex>(T, c, log, tanh, sinh, cosh) -
           Ex(dippr_s<double>(TREF, c, dlog, dtanh, dsinh, dcosh));
    if (c[2] == 0.0) r = r + Ex(c[1]) * log(T / Ex(TREF));
    return r.o;
  }
  Ex s = zero_int();
  for (int k = 1; k < 6; ++k)
    s = s + Ex(c[k] / k) * (pw(T, int_(k)) - Ex(std::pow(TREF, k)));
  return (Ex(s0) + Ex(c[0]) * log(T / Ex(TREF)) + s).o;
}

// ---------------------------------------------------------------------------------------
// Activity coefficients.

// The matrix M_ij = exp(A + B/T + C ln T + D T + G/T^2) of Wilson (Lambda) and UNIQUAC (tau),
// 1 on the diagonal; p = pp.p6 (6, n, n). ln T is built once and shared by every entry.
std::vector<Ex> wilson_uniquac_matrix(const double *p, npy_intp n, const Ex &T, const Fn &exp,
                                      const Ex &lnT) {
  const size_t nn = (size_t)n * n;
  std::vector<Ex> M(nn);
  Ex T2 = pw(T, int_(2));
  for (npy_intp i = 0; i < n; ++i)
    for (npy_intp j = 0; j < n; ++j) {
      size_t ij = (size_t)i * n + j;
      if (i == j) {
        M[ij] = Ex(1.0);
        continue;
      }
      M[ij] = exp(Ex(p[ij]) + Ex(p[nn + ij]) / T + Ex(p[2 * nn + ij]) * lnT +
                  Ex(p[3 * nn + ij]) * T + Ex(p[4 * nn + ij]) / T2);
    }
  return M;
}

// Wilson (1964): S_i = sum_j x_j Lambda_ij,
// ln gamma_i = 1 - ln(S_i / sum x) - sum_k x_k Lambda_ki / S_k.
std::vector<Ex> wilson(const std::vector<Ex> &M, const std::vector<Ex> &x, npy_intp n,
                       const Ex &sx, const Fn &log) {
  std::vector<Ex> S(n), y(n), out(n);
  for (npy_intp i = 0; i < n; ++i) {
    Ex s = zero_int();
    for (npy_intp j = 0; j < n; ++j) s = s + x[j] * M[(size_t)i * n + j];
    S[i] = s;
  }
  for (npy_intp i = 0; i < n; ++i) {
    Ex t = zero_int();
    for (npy_intp k = 0; k < n; ++k) t = t + x[k] * M[(size_t)k * n + i] / S[k];
    out[i] = Ex(1.0) - log(S[i] / sx) - t;
  }
  return out;
}

// UNIQUAC (Abrams and Prausnitz 1975; Anderson and Prausnitz 1978 for q'), z = 10:
// combinatorial ln r_i - ln(sr/sx) + 5 q_i ln(q_i sr/(r_i sq)) + l_i - r_i sl/sr, residual
// q'_i (1 - ln(S_i/sq') - sum_k x_k q'_k tau_ik / S_k) with S_i = sum_k x_k q'_k tau_ki.
std::vector<Ex> uniquac(const double *p, const std::vector<Ex> &M, const std::vector<Ex> &x,
                        npy_intp n, const Ex &sx, const Fn &log) {
  const size_t nn = (size_t)n * n;
  std::vector<double> r(n), q(n), qp(n), l(n);
  for (npy_intp i = 0; i < n; ++i) {
    // Pure r, q, q' on the diagonals of planes 0, 1, 2; missing r, q count as 1 and a
    // missing q' falls back to q.
    double ri = p[(size_t)i * n + i], qi = p[nn + (size_t)i * n + i], qpi = p[2 * nn + (size_t)i * n + i];
    r[i] = ri > 0.0 ? ri : 1.0;
    q[i] = qi > 0.0 ? qi : 1.0;
    qp[i] = qpi > 0.0 ? qpi : q[i];
    l[i] = 5.0 * (r[i] - q[i]) - (r[i] - 1.0);
  }
  Ex sr = zero_int(), sq = zero_int(), sqp = zero_int(), sl = zero_int();
  for (npy_intp i = 0; i < n; ++i) sr = sr + x[i] * Ex(r[i]);
  for (npy_intp i = 0; i < n; ++i) sq = sq + x[i] * Ex(q[i]);
  for (npy_intp i = 0; i < n; ++i) sqp = sqp + x[i] * Ex(qp[i]);
  for (npy_intp i = 0; i < n; ++i) sl = sl + x[i] * Ex(l[i]);
  std::vector<Ex> t(n), S(n), out(n);
  for (npy_intp k = 0; k < n; ++k) t[k] = x[k] * Ex(qp[k]);  // x_k q'_k
  for (npy_intp i = 0; i < n; ++i) {
    Ex s = zero_int();
    for (npy_intp k = 0; k < n; ++k) s = s + t[k] * M[(size_t)k * n + i];
    S[i] = s;
  }
  Ex lsrsx = log(sr / sx);
  for (npy_intp i = 0; i < n; ++i) {
    Ex res = zero_int();
    for (npy_intp k = 0; k < n; ++k) res = res + t[k] * M[(size_t)i * n + k] / S[k];
    out[i] = Ex(std::log(r[i])) - lsrsx + Ex(5.0 * q[i]) * log(Ex(q[i]) * sr / (Ex(r[i]) * sq)) +
             Ex(l[i]) - Ex(r[i]) * sl / sr + Ex(qp[i]) * (Ex(1.0) - log(S[i] / sqp) - res);
  }
  return out;
}

// NRTL (Renon and Prausnitz 1968), Aspen Plus form: tau_ij = A + B/T + E ln T + F T,
// alpha_ij = C + D (T - 273.15), G_ij = exp(-alpha_ij tau_ij); S_i = sum_j x_j G_ji,
// eps_i = sum_j x_j tau_ji G_ji / S_i, ln gamma_i = eps_i + sum_j x_j G_ij / S_j (tau_ij - eps_j).
std::vector<Ex> nrtl(const double *p, const std::vector<Ex> &x, npy_intp n, const Ex &T,
                     const Fn &exp, const Ex &lnT) {
  const size_t nn = (size_t)n * n;
  const double *A = p, *B = p + nn, *C = p + 2 * nn, *D = p + 3 * nn, *E = p + 4 * nn,
               *F = p + 5 * nn;
  std::vector<Ex> tau(nn), G(nn);
  Ex dT = T - Ex(273.15);
  for (npy_intp i = 0; i < n; ++i)
    for (npy_intp j = 0; j < n; ++j) {
      size_t ij = (size_t)i * n + j;
      if (i == j) {
        tau[ij] = Ex(0.0);
        G[ij] = Ex(1.0);
        continue;
      }
      tau[ij] = Ex(A[ij]) + Ex(B[ij]) / T + Ex(E[ij]) * lnT + Ex(F[ij]) * T;
      G[ij] = exp(-(Ex(C[ij]) + Ex(D[ij]) * dT) * tau[ij]);
    }
  std::vector<Ex> S(n), eps(n), out(n);
  for (npy_intp i = 0; i < n; ++i) {
    Ex s = zero_int(), e = zero_int();
    for (npy_intp j = 0; j < n; ++j) s = s + x[j] * G[(size_t)j * n + i];
    for (npy_intp j = 0; j < n; ++j) e = e + x[j] * tau[(size_t)j * n + i] * G[(size_t)j * n + i];
    S[i] = s;
    eps[i] = e / s;
  }
  for (npy_intp i = 0; i < n; ++i) {
    Ex s = zero_int();
    for (npy_intp j = 0; j < n; ++j) {
      size_t ij = (size_t)i * n + j;
      s = s + x[j] * G[ij] / S[j] * (tau[ij] - eps[j]);
    }
    out[i] = eps[i] + s;
  }
  return out;
}

// The formulas of each activity model as Pyomo expressions, by the model's code; the
// methods without a model of their own (the equations of state) take NRTL.
struct GammaExpr {
  int code;
  std::vector<Ex> (*build)(nb::handle pp, npy_intp n, const std::vector<Ex> &x, const Ex &T,
                           const Ex &lnT, const Fn &exp, const Fn &log);
};

Ex sum_of(const std::vector<Ex> &x, npy_intp n) {
  Ex sx = zero_int();
  for (npy_intp i = 0; i < n; ++i) sx = sx + x[i];
  return sx;
}

const GammaExpr GAMMA_EXPRS[] = {
    {Nrtl::info.code,
     [](nb::handle pp, npy_intp n, const std::vector<Ex> &x, const Ex &T, const Ex &lnT,
        const Fn &exp, const Fn &) {
       F64 p = attr_f64(pp, S.nrtl, "pp.nrtl", {6, n, n});
       return nrtl(p.p(), x, n, T, exp, lnT);
     }},
    {Wilson::info.code,
     [](nb::handle pp, npy_intp n, const std::vector<Ex> &x, const Ex &T, const Ex &lnT,
        const Fn &exp, const Fn &log) {
       F64 p6 = read_p6(pp, n);
       std::vector<Ex> M = wilson_uniquac_matrix(p6.p(), n, T, exp, lnT);
       return wilson(M, x, n, sum_of(x, n), log);
     }},
    {Uniquac::info.code,
     [](nb::handle pp, npy_intp n, const std::vector<Ex> &x, const Ex &T, const Ex &lnT,
        const Fn &exp, const Fn &log) {
       F64 p6 = read_p6(pp, n);
       std::vector<Ex> M = wilson_uniquac_matrix(p6.p(), n, T, exp, lnT);
       return uniquac(p6.p(), M, x, n, sum_of(x, n), log);
     }},
};

// lngamma_expr(pp, x, T)
nb::object lngamma_expr(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  nb::object method = getattr(pp, S.method);
  const ActivityInfo *model = nullptr;
  for (const ActivityInfo &m : activity_models()) {
    int r = PyObject_RichCompareBool(method.ptr(), interned(m.method), Py_EQ);
    if (r < 0) throw nb::python_error();
    if (r == 1) {
      model = &m;
      break;
    }
  }
  Fn exp = pyomo_fn("exp"), log = pyomo_fn("log");
  // a model without parameters is the ideal liquid
  if (model && !model->params) return list_of(std::vector<Ex>((size_t)n, Ex(0.0)));
  std::vector<Ex> x = amounts_of(a[1], n, "x");
  Ex T = operand(a[2]);
  Ex lnT = log(T);
  const int code = model ? model->code : Nrtl::info.code;
  for (const GammaExpr &g : GAMMA_EXPRS)
    if (g.code == code) return list_of(g.build(pp, n, x, T, lnT, exp, log));
  throw std::logic_error("lngamma_expr: no expressions of the activity model " +
                         std::string(model->method));
}

// ---------------------------------------------------------------------------------------
// Cubic equation of state on a block.

// cubic_eos_expr(blk, pp, y, T, P, phase, Z0=None)
nb::object cubic_eos_expr(PyObject *const *a) {
  nb::handle blk(a[0]), pp(a[1]);
  npy_intp n = pkg_n(pp);
  int code = method_code(pp);
  // The equation of the method; any other method takes Soave's.
  const CubicModel *eos = cubic_model(code);
  if (!eos || !eos->method) eos = cubic_model(EOS_SRK);
  std::vector<Ex> y = amounts_of(a[2], n, "y");
  Ex T = operand(a[3]), P = operand(a[4]);
  // The vapor root only for phase == 'V' exactly (an equality test, not a prefix or case
  // match): every other value, 'v' and 'vapor' included, selects the liquid root.
  nb::object V = nb::steal(PyUnicode_FromString("V"));
  int vap = PyObject_RichCompareBool(a[5], V.ptr(), Py_EQ);
  if (vap < 0) throw nb::python_error();
  EosArrays e = read_eos(pp, n);
  nb::object Var = import_from("pyomo.environ", "Var");
  nb::object Constraint = import_from("pyomo.environ", "Constraint");
  Fn log = pyomo_fn("log"), sqrt = pyomo_fn("sqrt");

  // Peng and Robinson (1976; the 1978 m(omega) above omega = 0.49) or Soave (1972) in the
  // generic form P = RT/(V - b) - a/(V^2 + u b V + w b^2).
  const double u = eos->consts.u, w = eos->consts.w;
  const double Oa = eos->consts.omega_a, Ob = eos->consts.omega_b;
  std::vector<Ex> sa(n), dsa(n);
  std::vector<double> b(n);
  for (npy_intp i = 0; i < n; ++i) {
    const double Tc = e.Tc.p()[i], Pc = e.Pc.p()[i], om = e.om.p()[i];
    const double m = eos->alpha.param(om);
    const double ac = Oa * std::pow(R * Tc, 2) / Pc;
    b[i] = Ob * R * Tc / Pc;
    const double sac = std::sqrt(ac);
    sa[i] = Ex(sac) * (Ex(1.0) + Ex(m) * (Ex(1.0) - sqrt(T / Ex(Tc))));
    dsa[i] = Ex(-sac * m) / (Ex(2.0) * sqrt(T * Ex(Tc)));
  }
  // k_ij = k0 + k1 T + k2 / T on every pair, the diagonal included.
  const size_t nn = (size_t)n * n;
  const double *k0 = e.kij.p(), *k1 = k0 + nn, *k2 = k0 + 2 * nn;
  Ex T2 = pw(T, int_(2));
  std::vector<Ex> omk(nn), dk(nn);  // 1 - k_ij, dk_ij/dT
  for (size_t ij = 0; ij < nn; ++ij) {
    Ex k = Ex(k0[ij]) + Ex(k1[ij]) * T + Ex(k2[ij]) / T;
    omk[ij] = Ex(1.0) - k;
    dk[ij] = Ex(k1[ij]) - Ex(k2[ij]) / T2;
  }
  // van der Waals one-fluid mixing.
  std::vector<Ex> s(n);
  Ex am = zero_int(), dam = zero_int(), bm = zero_int();
  for (npy_intp i = 0; i < n; ++i) {
    Ex si = zero_int();
    for (npy_intp j = 0; j < n; ++j) si = si + y[j] * sa[i] * sa[j] * omk[(size_t)i * n + j];
    s[i] = si;
  }
  for (npy_intp i = 0; i < n; ++i) am = am + y[i] * s[i];
  for (npy_intp i = 0; i < n; ++i)
    for (npy_intp j = 0; j < n; ++j) {
      size_t ij = (size_t)i * n + j;
      dam = dam + y[i] * y[j] *
                      ((dsa[i] * sa[j] + sa[i] * dsa[j]) * omk[ij] - sa[i] * sa[j] * dk[ij]);
    }
  for (npy_intp i = 0; i < n; ++i) bm = bm + y[i] * Ex(b[i]);
  Ex RT = Ex(R) * T;
  Ex A = am * P / pw(RT, int_(2));
  Ex B = bm * P / RT;
  Ex B2 = pw(B, int_(2));
  Ex c2 = -(Ex(1.0) + B - Ex(u) * B);
  Ex c1 = A + Ex(w) * B2 - Ex(u) * B - Ex(u) * B2;
  Ex c0 = -(A * B + Ex(w) * B2 + Ex(w) * pw(B, int_(3)));

  // The compressibility factor and its constraints. The default liquid start 0.05 can lie
  // below B at moderate pressure (a liquid hexane at 20 bar has B near 0.09), where
  // ln(Z - B) is undefined: callers pass Z0, for example the root of the EOS kernel.
  Ex Z0;
  if (a[6] && a[6] != Py_None)
    Z0 = operand(a[6]);
  else
    Z0 = Ex(vap ? 1.0 : 0.05);
  nb::object kw = nb::steal(PyDict_New());
  if (!kw.is_valid()) throw nb::python_error();
  nb::object bounds = nb::steal(Py_BuildValue("(dd)", 1e-06, 10.0));
  if (!bounds.is_valid() || PyDict_SetItemString(kw.ptr(), "initialize", Z0.ptr()) < 0 ||
      PyDict_SetItemString(kw.ptr(), "bounds", bounds.ptr()) < 0)
    throw nb::python_error();
  nb::object empty = nb::steal(PyTuple_New(0));
  Ex Zvar = checked(PyObject_Call(Var.ptr(), empty.ptr(), kw.ptr()));
  if (PyObject_SetAttrString(blk.ptr(), "Z", Zvar.ptr()) < 0) throw nb::python_error();
  Ex Z = checked(PyObject_GetAttrString(blk.ptr(), "Z"));
  auto add_constraint = [&](const char *name, const Ex &rel) {
    nb::object ckw = nb::steal(PyDict_New());
    if (!ckw.is_valid() || PyDict_SetItemString(ckw.ptr(), "expr", rel.ptr()) < 0)
      throw nb::python_error();
    Ex con = checked(PyObject_Call(Constraint.ptr(), empty.ptr(), ckw.ptr()));
    if (PyObject_SetAttrString(blk.ptr(), name, con.ptr()) < 0) throw nb::python_error();
  };
  Ex Zsq = pw(Z, int_(2));
  add_constraint("cubic", cmp(pw(Z, int_(3)) + c2 * Zsq + c1 * Z + c0, int_(0), Py_EQ));
  // Root selection (Kamath, Biegler and Grossmann 2010): f' >= 0 at either root; f'' >= 0
  // at the vapor root, <= 0 at the liquid root.
  add_constraint("root1", cmp(int_(3) * Zsq + int_(2) * c2 * Z + c1, int_(0), Py_GE));
  add_constraint("root2", cmp(int_(6) * Z + int_(2) * c2, int_(0), vap ? Py_GE : Py_LE));
  add_constraint("ZB", cmp(Z - B, Ex(1e-08), Py_GE));

  // ln phi and the departures of the generic cubic, d = sqrt(u^2 - 4w).
  const double d = std::sqrt(u * u - 4.0 * w);
  Ex L = log((Ex(2.0) * Z + B * Ex(u + d)) / (Ex(2.0) * Z + B * Ex(u - d)));
  Ex Zm1 = Z - Ex(1.0);
  Ex lnZB = log(Z - B);
  Ex AB = A / (B * Ex(d));
  std::vector<Ex> lnphi(n);
  for (npy_intp i = 0; i < n; ++i) {
    Ex bi = Ex(b[i]) / bm;
    lnphi[i] = bi * Zm1 - lnZB + AB * (bi - Ex(2.0) * s[i] / am) * L;
  }
  Ex bmd = bm * Ex(d);
  Ex hdep = RT * Zm1 + (T * dam - am) / bmd * L;
  Ex sdep = Ex(R) * lnZB + dam / bmd * L;
  nb::object out = nb::steal(PyDict_New());
  if (!out.is_valid() || PyDict_SetItemString(out.ptr(), "lnphi", list_of(lnphi).ptr()) < 0 ||
      PyDict_SetItemString(out.ptr(), "hdep", hdep.ptr()) < 0 ||
      PyDict_SetItemString(out.ptr(), "sdep", sdep.ptr()) < 0)
    throw nb::python_error();
  return out;
}

FN_SPEC(sp_psat_expr, "psat_expr", 3, "pp", "i", "T")
FN_SPEC(sp_h_ig_expr, "h_ig_expr", 3, "pp", "i", "T")
FN_SPEC(sp_s_ig_expr, "s_ig_expr", 3, "pp", "i", "T")
FN_SPEC(sp_lngamma_expr, "lngamma_expr", 3, "pp", "x", "T")
FN_SPEC(sp_cubic_eos_expr, "cubic_eos_expr", 6, "blk", "pp", "y", "T", "P", "phase", "Z0")

#define FN(impl, spec) FN_ENTRY(impl, spec)

PyMethodDef defs[] = {
    {"psat_expr", FN(psat_expr, sp_psat_expr),
     "psat_expr(pp, i, T)\n--\n\nln Psat_i(T) as a Pyomo expression"},
    {"h_ig_expr", FN(h_ig_expr, sp_h_ig_expr),
     "h_ig_expr(pp, i, T)\n--\n\n"
     "Ideal-gas enthalpy of component i [J/kmol] (DHFORM + integral of Cp) as a Pyomo expression"},
    {"s_ig_expr", FN(s_ig_expr, sp_s_ig_expr),
     "s_ig_expr(pp, i, T)\n--\n\n"
     "Ideal-gas entropy of component i at PREF [J/kmol-K] as a Pyomo expression"},
    {"lngamma_expr", FN(lngamma_expr, sp_lngamma_expr),
     "lngamma_expr(pp, x, T)\n--\n\n"
     "ln gamma_i(x, T) as Pyomo expressions (list). x: indexable of Pyomo variables/expressions"},
    {"cubic_eos_expr", FN(cubic_eos_expr, sp_cubic_eos_expr),
     "cubic_eos_expr(blk, pp, y, T, P, phase, Z0=None)\n--\n\n"
     "\n"
     "    Cubic EOS (PR/SRK) of a phase on a Pyomo block: adds the variable blk.Z with the cubic equation and the root\n"
     "    selection constraints (vapor: second derivative of the cubic >= 0, liquid: <= 0, and first derivative >= 0;\n"
     "    Kamath et al., 2010). Returns dict(lnphi=[...], hdep, sdep) as expressions.\n"
     "    y: indexable of mole fractions, T, P: Pyomo expressions or numbers. phase: 'V' or 'L'.\n"
     "    "},
};

#undef FN

}  // namespace

void register_expressions(nb::module_ &m) {
  for (PyMethodDef &d : defs) add_function(m, d);
}

}  // namespace brenvik::thermo
