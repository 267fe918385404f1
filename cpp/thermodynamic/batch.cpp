// Batches of brenvik.thermodynamic: the TP flash, bubble temperatures and pressures, K-values
// and activity coefficients over arrays of states, as the private functions _batch_* behind
// the Python face brenvik.batch.
//
// Each batch reads the package once, then runs the states in C++ with the GIL released, split
// over `threads` std::threads that take contiguous blocks of states from a shared counter. A state calls the same core functions in
// the same order as the scalar module function (gammaphi.hpp, eos_flash.hpp, the phase
// enthalpies and entropies of properties.hpp), so its numbers are the scalar ones bit for
// bit. A state the fast path cannot finish (a bad input, a core exception, a non-finite
// number, a cubic-EOS split that needs the SciPy Gibbs minimisation, a package with an
// electrolyte solver, a cubic-EOS saturation point) is run afterwards, with the GIL held,
// through the scalar C++ entry point itself: its answer, or its error message as the state's
// status. A failing state never stops the batch.
//
// Inputs arrive shaped by the Python face: compositions (M, n) and scalars (M,), M either 1
// (the same for every state) or the number of states N.
#include <Python.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/activity.hpp"
#include "core/common.hpp"
#include "core/cubic.hpp"
#include "core/eos_flash.hpp"
#include "core/gammaphi.hpp"
#include "core/phase.hpp"
#include "core/vlle_flash.hpp"
#include "thermodynamic/equilibrium.hpp"
#include "thermodynamic/pkgread.hpp"
#include "thermodynamic/properties.hpp"
#include "thermodynamic/pyfunc.hpp"
#include "thermodynamic/vlle.hpp"

namespace brenvik::thermo {

namespace {

using bind::raise_value;

// State outcomes of the fast path.
enum : uint8_t { OK = 0, NOT_CONVERGED = 1, DEFER = 2 };

// An input broadcast over the states: row k is data + k * stride (stride 0 for one row).
struct Rows {
  View<double> v;
  npy_intp len = 0, width = 1, stride = 0;
  const double *row(npy_intp k) const { return v.data + k * stride; }
  double at(npy_intp k) const { return v.data[k * stride]; }
};

Rows comp_rows(nb::handle o, const char *name, npy_intp n) {
  Rows r;
  r.v = bind::f64(o, name, {-1, -1}, false);
  if (r.v.dims[1] != n)
    raise_value(std::string(name) + " has " + std::to_string((long long)r.v.dims[1]) +
                (r.v.dims[1] == 1 ? " entry" : " entries") + ", the package has " +
                std::to_string((long long)n) + (n == 1 ? " component" : " components"));
  r.len = r.v.dims[0];
  r.width = n;
  return r;
}

Rows scalar_rows(nb::handle o, const char *name) {
  Rows r;
  r.v = bind::f64(o, name, {-1}, false);
  r.len = r.v.dims[0];
  return r;
}

// The number of states of inputs of lengths 1 or N; sets the strides.
npy_intp states(std::initializer_list<Rows *> in) {
  npy_intp N = 1;
  for (Rows *r : in) N = std::max(N, r->len);
  for (Rows *r : in) {
    if (r->len != 1 && r->len != N) raise_value("the inputs of a batch do not broadcast");
    r->stride = r->len == 1 ? 0 : r->width;
  }
  return N;
}

int thread_count(nb::handle o) {
  long long t = bind::integer(o, "threads");
  if (t < 1 || t > 1024) raise_value("argument 'threads' must be between 1 and 1024, got " + std::to_string(t));
  return (int)t;
}

// work(begin, end) over [0, N) on `threads` threads (the caller's thread is one of them),
// with the GIL released. The threads take blocks of states in turn from a shared counter, about
// sixteen per thread: a thread whose core is shared with other processes, or whose states are
// the slower ones, takes fewer blocks, where halves fixed in advance would leave the other
// thread idle at the end. A block runs as one work call (its scratch allocated once).
// A block whose scratch cannot even be allocated leaves its states to the scalar pass.
template <class W>
void run_states(npy_intp N, int threads, std::vector<uint8_t> &code, W &&work) {
  auto guarded = [&](npy_intp b, npy_intp e) {
    try {
      work(b, e);
    } catch (...) {
      for (npy_intp k = b; k < e; ++k) code[k] = DEFER;
    }
  };
  nb::gil_scoped_release nogil;
  npy_intp t = std::min<npy_intp>(threads, std::max<npy_intp>(N, 1));
  if (t <= 1) {
    guarded(0, N);
    return;
  }
  const npy_intp block = std::max<npy_intp>(64, N / (16 * t));
  std::atomic<npy_intp> next{0};
  auto take = [&] {
    for (;;) {
      const npy_intp b = next.fetch_add(block, std::memory_order_relaxed);
      if (b >= N) return;
      guarded(b, std::min(N, b + block));
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(t - 1);
  for (npy_intp k = 0; k + 1 < t; ++k) {
    try {
      pool.emplace_back(take);
    } catch (...) {  // no thread to be had: the others take its blocks
      break;
    }
  }
  take();
  for (std::thread &th : pool) th.join();
}

bool positive(double v) { return std::isfinite(v) && v > 0.0; }

// A composition as the scalar functions check it (finite, non-negative, positive finite sum);
// returns the sum, or 0 where the scalar function would refuse it.
double amount_sum(const double *v, npy_intp n) {
  double s = 0.0;
  for (npy_intp i = 0; i < n; ++i) {
    if (!std::isfinite(v[i]) || v[i] < 0.0) return 0.0;
    s += v[i];
  }
  return s > 0.0 && std::isfinite(s) ? s : 0.0;
}

// The argument as the property functions read it (amounts(): divided by its sum unless that is
// exactly 1); nullptr where they would refuse it.
const double *as_amounts(const double *v, npy_intp n, double *scratch) {
  double s = amount_sum(v, n);
  if (s == 0.0) return nullptr;
  if (s == 1.0) return v;
  for (npy_intp i = 0; i < n; ++i) scratch[i] = v[i] / s;
  return scratch;
}

// The argument as the equilibrium functions read it: always divided by its sum.
bool normalise(const double *v, npy_intp n, double *out) {
  double s = amount_sum(v, n);
  if (s == 0.0) return false;
  for (npy_intp i = 0; i < n; ++i) out[i] = v[i] / s;
  return true;
}

// The message of the Python exception being handled (call inside a catch block).
nb::object error_text() {
  set_python_error();
  PyObject *t, *v, *tb;
  PyErr_Fetch(&t, &v, &tb);
  PyErr_NormalizeException(&t, &v, &tb);
  nb::object et = nb::steal(t), ev = nb::steal(v), etb = nb::steal(tb);
  PyObject *s = ev.is_valid() ? PyObject_Str(ev.ptr()) : nullptr;
  if (!s) {
    PyErr_Clear();
    s = PyUnicode_FromString(et.is_valid() ? ((PyTypeObject *)et.ptr())->tp_name : "error");
  }
  if (!s) throw nb::python_error();
  return nb::steal(s);
}

// Output arrays.
nb::object vec(npy_intp N, double **p) { return bind::new_f64(N, p); }
nb::object mat(npy_intp N, npy_intp n, double **p) { return bind::new_f64_2d(N, n, p); }

nb::object int_vec(npy_intp N, int64_t **p) {
  npy_intp d[1] = {N};
  PyObject *a = PyArray_SimpleNew(1, d, NPY_INT64);
  if (!a) throw nb::python_error();
  *p = (int64_t *)PyArray_DATA((PyArrayObject *)a);
  return nb::steal(a);
}

// The status array (dtype object): "converged", "not converged" or the state's error message.
struct Status {
  std::vector<uint8_t> code;
  std::vector<nb::object> message;  // set for the deferred states that failed
  explicit Status(npy_intp N) : code(N, OK), message(N) {}
  nb::object array() const {
    static PyObject *s_ok = PyUnicode_InternFromString("converged");
    static PyObject *s_nc = PyUnicode_InternFromString("not converged");
    npy_intp N = (npy_intp)code.size(), d[1] = {N};
    PyObject *a = PyArray_SimpleNew(1, d, NPY_OBJECT);
    if (!a) throw nb::python_error();
    PyObject **p = (PyObject **)PyArray_DATA((PyArrayObject *)a);
    for (npy_intp k = 0; k < N; ++k) {
      PyObject *o = message[k].is_valid() ? message[k].ptr() : code[k] == NOT_CONVERGED ? s_nc : s_ok;
      Py_INCREF(o);
      p[k] = o;
    }
    return nb::steal(a);
  }
  // The states left to the scalar function (DEFER), one by one with the GIL held: fill(k)
  // writes the outputs of state k from the scalar call and returns its code; where the call
  // raises, its message is kept and fail(k) writes NaN.
  template <class Fill, class Fail>
  void finish_deferred(Fill fill, Fail fail) {
    for (npy_intp k = 0; k < (npy_intp)code.size(); ++k) {
      if (code[k] != DEFER) continue;
      try {
        code[k] = fill(k);
      } catch (...) {
        message[k] = error_text();
        fail(k);
      }
    }
  }
};

nb::object row_array(const double *v, npy_intp n) {
  double *p;
  nb::object o = f64_array(n, &p);
  std::copy(v, v + n, p);
  return o;
}

void fill_nan(double *v, npy_intp n) { std::fill(v, v + n, NAN); }

nb::object result(std::initializer_list<std::pair<const char *, nb::handle>> items) {
  nb::dict d;
  for (auto &kv : items) d[kv.first] = kv.second;
  return d;
}

double float_of(nb::handle o) {
  double v = PyFloat_AsDouble(o.ptr());
  if (v == -1.0 && PyErr_Occurred()) throw nb::python_error();
  return v;
}

// Copies a 1-D float sequence of n entries into out.
void copy_row(nb::handle o, npy_intp n, double *out, const char *what) {
  View<double> v = bind::f64(o, what, {n}, false);
  std::copy(v.data, v.data + n, out);
}

bool has_electrolyte(nb::handle pp) {
  PyObject *el = PyObject_GetAttrString(pp.ptr(), "elec");
  if (!el) {
    PyErr_Clear();
    return false;
  }
  bool on = el != Py_None;
  Py_DECREF(el);
  return on;
}

// ---------------------------------------------------------------------------------------
// TP flash.

nb::object batch_flash_tp(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  int code = method_code(pp);
  bool eos = eos_method(code);
  Rows z = comp_rows(a[1], "z", n), T = scalar_rows(a[2], "T"), P = scalar_rows(a[3], "P");
  double tol = flash_tol_arg(a[4]);
  int maxit = flash_maxit_arg(a[5], eos);
  int threads = thread_count(a[6]);
  npy_intp N = states({&z, &T, &P});

  double *beta, *X, *Y, *H, *S, *To, *Po;
  int64_t *it;
  nb::object beta_o = vec(N, &beta), x_o = mat(N, n, &X), y_o = mat(N, n, &Y), H_o = vec(N, &H),
             S_o = vec(N, &S), it_o = int_vec(N, &it), T_o = vec(N, &To), P_o = vec(N, &Po);
  Status st(N);

  bool elec = has_electrolyte(pp);
  PhaseReads ph;
  if (!elec) read_phases(pp, n, code, ph);

  const PhaseModel pm = elec ? PhaseModel{} : ph.model();
  auto work = [&](npy_intp b, npy_intp end) {
    std::vector<double> buf(3 * n);
    double *zz = buf.data(), *ws = zz + n;
    for (npy_intp k = b; k < end; ++k) {
      const double t = T.at(k), p = P.at(k);
      To[k] = t;
      Po[k] = p;
      double *x = X + k * n, *y = Y + k * n;
      if (elec || !positive(t) || !positive(p) || !normalise(z.row(k), n, zz)) {
        st.code[k] = DEFER;
        continue;
      }
      try {
        // the flash state of flash_tp: the split, then H and S of its phases; a state the scalar
        // function would finish otherwise (the Gibbs minimisation) or refuse goes to it
        const FlashState fs = flash_state(pm, zz, t, p, tol, maxit, x, y, ws);
        if (fs.split.status != FS_OK || fs.hs.status != FS_OK) throw InvalidInput("");
        H[k] = fs.hs.H;
        S[k] = fs.hs.S;
        if (!std::isfinite(H[k]) || !std::isfinite(S[k])) throw InvalidInput("");
        beta[k] = fs.split.beta;
        it[k] = fs.split.iterations;
        st.code[k] = it[k] < 0 ? NOT_CONVERGED : OK;
      } catch (...) {
        st.code[k] = DEFER;
      }
    }
  };
  run_states(N, threads, st.code, work);

  // The rest through the scalar function, with the GIL.
  st.finish_deferred(
      [&](npy_intp k) {
        nb::object zr = row_array(z.row(k), n), t = pyfloat(To[k]), p = pyfloat(Po[k]);
        PyObject *args[6] = {pp.ptr(), zr.ptr(), t.ptr(), p.ptr(), a[4], a[5]};
        nb::object r = flash_tp(args);
        beta[k] = float_of(r["beta"]);
        copy_row(r["x"], n, X + k * n, "flash_tp x");
        copy_row(r["y"], n, Y + k * n, "flash_tp y");
        H[k] = float_of(r["H"]);
        S[k] = float_of(r["S"]);
        long long its = PyMapping_HasKeyString(r.ptr(), "iterations")
                            ? bind::integer(r["iterations"], "iterations")
                            : 0;
        it[k] = its;
        return its < 0 ? NOT_CONVERGED : OK;
      },
      [&](npy_intp k) {
        beta[k] = H[k] = S[k] = NAN;
        fill_nan(X + k * n, n);
        fill_nan(Y + k * n, n);
        it[k] = 0;
      });
  return result({{"beta", beta_o}, {"x", x_o}, {"y", y_o}, {"H", H_o}, {"S", S_o},
                 {"iterations", it_o}, {"T", T_o}, {"P", P_o}, {"status", st.array()}});
}

// ---------------------------------------------------------------------------------------
// Vapor-liquid-liquid flash: the core's flash_vlle per state, as the scalar flash_vlle calls
// it; given is the index of the quantity given (T, H, S, beta) and value its values.

nb::object batch_flash_vlle(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  int code = method_code(pp);
  bool eos = eos_method(code);
  Rows z = comp_rows(a[1], "z", n), P = scalar_rows(a[2], "P");
  long long given = bind::integer(a[3], "given");
  if (given < 0 || given > 3) raise_value("argument 'given' must be 0 (T), 1 (H), 2 (S) or 3 (beta)");
  Rows V = scalar_rows(a[4], "value");
  double tol = flash_tol_arg(a[5]);
  int maxit = flash_maxit_arg(a[6], eos);
  int threads = thread_count(a[7]);
  npy_intp N = states({&z, &P, &V});

  double *F, *Y, *X1, *X2, *H, *S, *To, *Po;
  int64_t *it;
  nb::object F_o = mat(N, 3, &F), y_o = mat(N, n, &Y), x1_o = mat(N, n, &X1),
             x2_o = mat(N, n, &X2), H_o = vec(N, &H), S_o = vec(N, &S), it_o = int_vec(N, &it),
             T_o = vec(N, &To), P_o = vec(N, &Po);
  std::vector<char> label(4 * (size_t)N, '\0');
  Status st(N);
  PhaseReads ph;
  read_phases(pp, n, code, ph);
  const PhaseModel pm = ph.model();
  auto work = [&](npy_intp b, npy_intp end) {
    std::vector<double> zz(n);
    for (npy_intp k = b; k < end; ++k) {
      const double p = P.at(k), v = V.at(k);
      Po[k] = p;
      if (!positive(p) || !std::isfinite(v) || (given == VLLE_T && !positive(v)) ||
          !normalise(z.row(k), n, zz.data())) {
        st.code[k] = DEFER;
        continue;
      }
      try {
        const VlleResult r = flash_vlle(pm, zz.data(), p, (int)given, v, tol, maxit, Y + k * n,
                                        X1 + k * n, X2 + k * n);
        if (r.status != VLLE_OK) throw InvalidInput("");
        std::copy(r.phases, r.phases + 4, label.data() + 4 * k);
        std::copy(r.frac, r.frac + 3, F + 3 * k);
        H[k] = r.H;
        S[k] = r.S;
        To[k] = r.T;
        it[k] = r.iterations;
        st.code[k] = r.iterations < 0 ? NOT_CONVERGED : OK;
      } catch (...) {
        st.code[k] = DEFER;
      }
    }
  };
  run_states(N, threads, st.code, work);
  std::vector<nb::object> names(N);
  st.finish_deferred(
      [&](npy_intp k) {
        nb::object zr = row_array(z.row(k), n), p = pyfloat(Po[k]), v = pyfloat(V.at(k));
        PyObject *args[9] = {pp.ptr(), zr.ptr(), p.ptr(), nullptr, nullptr, nullptr, nullptr,
                             a[5], a[6]};
        args[3 + given] = v.ptr();
        nb::object r = flash_vlle(args);
        names[k] = r["phases"];
        copy_row(r["fractions"], 3, F + 3 * k, "flash_vlle fractions");
        copy_row(r["y"], n, Y + k * n, "flash_vlle y");
        copy_row(r["x1"], n, X1 + k * n, "flash_vlle x1");
        copy_row(r["x2"], n, X2 + k * n, "flash_vlle x2");
        H[k] = float_of(r["H"]);
        S[k] = float_of(r["S"]);
        To[k] = float_of(r["T"]);
        it[k] = bind::integer(r["iterations"], "iterations");
        return it[k] < 0 ? NOT_CONVERGED : OK;
      },
      [&](npy_intp k) {
        H[k] = S[k] = To[k] = NAN;
        fill_nan(F + 3 * k, 3);
        fill_nan(Y + k * n, n);
        fill_nan(X1 + k * n, n);
        fill_nan(X2 + k * n, n);
        it[k] = 0;
        names[k] = nb::str("");
      });
  npy_intp d[1] = {N};
  PyObject *lab = PyArray_SimpleNew(1, d, NPY_OBJECT);
  if (!lab) throw nb::python_error();
  nb::object lab_o = nb::steal(lab);
  PyObject **lp = (PyObject **)PyArray_DATA((PyArrayObject *)lab);
  for (npy_intp k = 0; k < N; ++k) {
    nb::object s = names[k].is_valid() ? names[k] : nb::str(label.data() + 4 * k);
    lp[k] = s.release().ptr();
  }
  return result({{"phases", lab_o}, {"fractions", F_o}, {"y", y_o}, {"x1", x1_o}, {"x2", x2_o},
                 {"H", H_o}, {"S", S_o}, {"iterations", it_o}, {"T", T_o}, {"P", P_o},
                 {"status", st.array()}});
}

// ---------------------------------------------------------------------------------------
// Bubble temperature and pressure.

// One saturation quantity (`key`: "T" or "P") and the incipient vapor y per state. On the
// worker threads fast(k, row, zz, v, y) computes state k from its composition row (zz: a
// buffer for the normalised one) and returns its code (DEFER where the scalar function has
// to answer, also for a result it does not trust); slow(k, row) is that scalar function
// with the GIL held, returning its (v, y).
template <class Fast, class Slow>
nb::object saturation_batch(npy_intp N, npy_intp n, const Rows &comp, int threads, const char *key,
                            const char *what, Fast fast, Slow slow) {
  double *V, *Y;
  nb::object v_o = vec(N, &V), y_o = mat(N, n, &Y);
  Status st(N);
  auto work = [&](npy_intp b, npy_intp end) {
    std::vector<double> zz(n);
    for (npy_intp k = b; k < end; ++k) {
      try {
        st.code[k] = fast(k, comp.row(k), zz.data(), V[k], Y + k * n);
      } catch (...) {
        st.code[k] = DEFER;
      }
    }
  };
  run_states(N, threads, st.code, work);

  st.finish_deferred(
      [&](npy_intp k) {
        nb::object r = slow(k, row_array(comp.row(k), n));
        V[k] = float_of(r[0]);
        copy_row(r[1], n, Y + k * n, what);
        return OK;
      },
      [&](npy_intp k) {
        V[k] = NAN;
        fill_nan(Y + k * n, n);
      });
  return result({{key, v_o}, {"y", y_o}, {"status", st.array()}});
}

nb::object batch_bubble_t(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  int code = method_code(pp);
  bool eos = eos_method(code);
  Rows x = comp_rows(a[1], "x", n), P = scalar_rows(a[2], "P"), T0 = scalar_rows(a[3], "T0");
  double tol = a[4] ? as_float(a[4], "tol") : 1e-09;
  int maxit = iteration_limit(a[5], "maxit", 100);
  int threads = thread_count(a[6]);
  npy_intp N = states({&x, &P, &T0});
  GammaPhi g;
  if (!eos) read_gammaphi(pp, n, code, g);
  return saturation_batch(
      N, n, x, threads, "T", "bubble_t y",
      [&](npy_intp k, const double *row, double *zz, double &t, double *y) -> uint8_t {
        const double p = P.at(k), t0 = T0.at(k);
        if (eos || !positive(p) || !positive(t0) || !normalise(row, n, zz)) return DEFER;
        t = saturation_t(g.sys, 0, zz, p, t0, tol, maxit, y);
        return positive(t) && all_finite(n, y) ? OK : DEFER;
      },
      [&](npy_intp k, const nb::object &xr) {
        nb::object p = pyfloat(P.at(k)), t0 = pyfloat(T0.at(k));
        PyObject *args[6] = {pp.ptr(), xr.ptr(), p.ptr(), t0.ptr(), a[4], a[5]};
        return bubble_t(args);
      });
}

nb::object batch_bubble_p(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  int code = method_code(pp);
  bool eos = eos_method(code);
  Rows x = comp_rows(a[1], "x", n), T = scalar_rows(a[2], "T"), P0 = scalar_rows(a[3], "P0");
  int threads = thread_count(a[4]);
  npy_intp N = states({&x, &T, &P0});
  GammaPhi g;
  if (!eos) read_gammaphi(pp, n, code, g);
  return saturation_batch(
      N, n, x, threads, "P", "bubble_p y",
      [&](npy_intp k, const double *row, double *zz, double &p, double *y) -> uint8_t {
        const double t = T.at(k);
        if (eos || !positive(t) || !normalise(row, n, zz)) return DEFER;
        BubblePResult r = bubble_p_gammaphi(g.sys, zz, t, y);
        if (r.bad) return DEFER;
        p = r.P;
        // one pass is the answer with an ideal vapor
        return r.converged || g.v.code == VAP_IDEAL ? OK : NOT_CONVERGED;
      },
      [&](npy_intp k, const nb::object &xr) {
        nb::object t = pyfloat(T.at(k)), p0 = pyfloat(P0.at(k));
        PyObject *args[4] = {pp.ptr(), xr.ptr(), t.ptr(), p0.ptr()};
        return bubble_p(args);
      });
}

// ---------------------------------------------------------------------------------------
// K-values and activity coefficients.

nb::object batch_kvalues(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  int code = method_code(pp);
  bool eos = eos_method(code);
  Rows T = scalar_rows(a[1], "T"), P = scalar_rows(a[2], "P"), x = comp_rows(a[3], "x", n);
  bool has_y = a[4] && a[4] != Py_None;
  Rows y = has_y ? comp_rows(a[4], "y", n) : x;
  int threads = thread_count(a[5]);
  npy_intp N = has_y ? states({&T, &P, &x, &y}) : states({&T, &P, &x});
  if (!has_y) y = x;

  double *K;
  nb::object K_o = mat(N, n, &K);
  Status st(N);
  GammaPhi g;
  EosArrays e;
  if (eos)
    e = read_eos(pp, n);
  else
    read_gammaphi(pp, n, code, g);

  auto work = [&](npy_intp b, npy_intp end) {
    std::vector<double> buf(5 * n);
    double *xs = buf.data(), *ys = xs + n, *lp = ys + n;  // lp: 3 n of scratch
    for (npy_intp k = b; k < end; ++k) {
      const double t = T.at(k), p = P.at(k);
      double *Kk = K + k * n;
      const double *xa = as_amounts(x.row(k), n, xs);
      const double *ya = has_y ? as_amounts(y.row(k), n, ys) : xa;
      if (!positive(t) || !positive(p) || !xa || !ya) {
        st.code[k] = DEFER;
        continue;
      }
      try {
        if (eos)
          kvalues_eos(e.params(code, n), t, p, xa, ya, Kk, lp);
        else
          kvalues_gammaphi(g.sys, t, p, xa, ya, Kk, lp);
        if (!all_finite(n, Kk)) throw InvalidInput("");
      } catch (...) {
        st.code[k] = DEFER;
      }
    }
  };
  run_states(N, threads, st.code, work);

  st.finish_deferred(
      [&](npy_intp k) {
        nb::object t = pyfloat(T.at(k)), p = pyfloat(P.at(k)), xr = row_array(x.row(k), n);
        nb::object yr = has_y ? row_array(y.row(k), n) : nb::none();
        PyObject *args[5] = {pp.ptr(), t.ptr(), p.ptr(), xr.ptr(), yr.ptr()};
        copy_row(kvalues(args), n, K + k * n, "kvalues");
        return OK;
      },
      [&](npy_intp k) { fill_nan(K + k * n, n); });
  return result({{"K", K_o}, {"status", st.array()}});
}

nb::object batch_lngamma(PyObject *const *a) {
  nb::handle pp(a[0]);
  npy_intp n = pkg_n(pp);
  int code = method_code(pp);
  Rows x = comp_rows(a[1], "x", n), T = scalar_rows(a[2], "T");
  int threads = thread_count(a[3]);
  npy_intp N = states({&x, &T});
  double *L;
  nb::object L_o = mat(N, n, &L);
  Status st(N);
  F64 p6 = read_p6(pp, n);

  auto work = [&](npy_intp b, npy_intp end) {
    std::vector<double> xs(n);
    for (npy_intp k = b; k < end; ++k) {
      const double t = T.at(k);
      double *Lk = L + k * n;
      const double *xa = as_amounts(x.row(k), n, xs.data());
      if (!positive(t) || !xa) {
        st.code[k] = DEFER;
        continue;
      }
      try {
        Activity act(code, (int)n, p6.p());
        act.set_T(t);
        act.eval(xa, Lk, nullptr);
        if (!all_finite(n, Lk)) throw InvalidInput("");
      } catch (...) {
        st.code[k] = DEFER;
      }
    }
  };
  run_states(N, threads, st.code, work);

  st.finish_deferred(
      [&](npy_intp k) {
        nb::object xr = row_array(x.row(k), n), t = pyfloat(T.at(k));
        PyObject *args[3] = {pp.ptr(), xr.ptr(), t.ptr()};
        copy_row(lngamma_fn(args), n, L + k * n, "lngamma");
        return OK;
      },
      [&](npy_intp k) { fill_nan(L + k * n, n); });
  return result({{"lngamma", L_o}, {"status", st.array()}});
}

FN_SPEC(sp_flash_tp, "_batch_flash_tp", 7, "pp", "z", "T", "P", "tol", "maxit", "threads")
FN_SPEC(sp_bubble_t, "_batch_bubble_t", 7, "pp", "x", "P", "T0", "tol", "maxit", "threads")
FN_SPEC(sp_bubble_p, "_batch_bubble_p", 5, "pp", "x", "T", "P0", "threads")
FN_SPEC(sp_kvalues, "_batch_kvalues", 6, "pp", "T", "P", "x", "y", "threads")
FN_SPEC(sp_lngamma, "_batch_lngamma", 4, "pp", "x", "T", "threads")
FN_SPEC(sp_flash_vlle, "_batch_flash_vlle", 8, "pp", "z", "P", "given", "value", "tol", "maxit",
        "threads")

#define FN(impl, spec) FN_ENTRY(impl, spec)

PyMethodDef defs[] = {
    {"_batch_flash_tp", FN(batch_flash_tp, sp_flash_tp),
     "_batch_flash_tp(pp, z, T, P, tol, maxit, threads)\n--\n\n"
     "flash_tp over states: z (M, n), T and P (M,), M 1 or N (brenvik.batch.flash_tp)"},
    {"_batch_bubble_t", FN(batch_bubble_t, sp_bubble_t),
     "_batch_bubble_t(pp, x, P, T0, tol, maxit, threads)\n--\n\n"
     "bubble_t over states (brenvik.batch.bubble_t)"},
    {"_batch_bubble_p", FN(batch_bubble_p, sp_bubble_p),
     "_batch_bubble_p(pp, x, T, P0, threads)\n--\n\n"
     "bubble_p over states (brenvik.batch.bubble_p)"},
    {"_batch_kvalues", FN(batch_kvalues, sp_kvalues),
     "_batch_kvalues(pp, T, P, x, y, threads)\n--\n\n"
     "kvalues over states (brenvik.batch.kvalues)"},
    {"_batch_lngamma", FN(batch_lngamma, sp_lngamma),
     "_batch_lngamma(pp, x, T, threads)\n--\n\n"
     "lngamma over states (brenvik.batch.lngamma)"},
    {"_batch_flash_vlle", FN(batch_flash_vlle, sp_flash_vlle),
     "_batch_flash_vlle(pp, z, P, given, value, tol, maxit, threads)\n--\n\n"
     "flash_vlle over states: given 0 T, 1 H, 2 S, 3 beta with value (M,) (brenvik.batch.flash_vlle)"},
};

#undef FN

}  // namespace

void register_batch(nb::module_ &m) {
  for (PyMethodDef &d : defs) add_function(m, d);
}

}  // namespace brenvik::thermo
