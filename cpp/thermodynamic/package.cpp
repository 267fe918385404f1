// PropertyPackage: construction and data model. The interned names, the C-API helpers shared
// by the package sources (package.hpp), the constructor, repr and the registration of the
// class and of the method tables of the module.
//
// The class is a plain Python class (base object, attributes in the instance __dict__) made
// with type(name, (object,), namespace); its members are implemented in the package*.cpp
// files: input checks (package_checks.cpp), argument groups and Hayden-O'Connell parameters
// (package_args.cpp), Henry components (package_henry.cpp), method switching and loading from
// reports (package_methods.cpp). Members whose documentation string is part of the interface
// are CPython method descriptors (their __doc__ is the docstring itself); the others are
// nanobind functions bound as methods.
#include "thermodynamic/package.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/errors.hpp"

namespace brenvik::thermo::pkg {

// ---------------------------------------------------------------------------------------
// Small C-API helpers. Every failure becomes nb::python_error with the Python error set.

PyObject *intern(const char *s) {
  PyObject *o = PyUnicode_InternFromString(s);
  if (!o) fail();
  return o;  // kept for the life of the process
}

Names N;
bool g_names_ready = false;

void init_names_once() {
#define NAME(x) N.x = intern(#x)
#define BRENVIK_ARR_NAME(name, elem, shape, axes) NAME(name);
  BRENVIK_PACKAGE_ARRAYS(BRENVIK_ARR_NAME)
#undef BRENVIK_ARR_NAME
  NAME(components); NAME(method); NAME(vapor); NAME(sources); NAME(n);
  NAME(nrtl); NAME(wilson); NAME(uniquac); NAME(GMUQR); NAME(GMUQQ); NAME(GMUQQ1);
  NAME(transport); NAME(henry_comps); NAME(henry_params);
  NAME(_kzero); NAME(_hoc);
  NAME(set_henry); NAME(_p6); NAME(p6); NAME(has_hoc); NAME(hoc_params);
  NAME(TCEOS); NAME(PCEOS); NAME(OMEGAEOS); NAME(ZC); NAME(PLXANT); NAME(CPIGDP); NAME(CPIG);
  NAME(DHVLDP); NAME(DHVLWT); NAME(DNLDIP); NAME(ij); NAME(ji); NAME(trange); NAME(E); NAME(G);
  NAME(upper); NAME(get); NAME(items); NAME(IDEAL); NAME(RK); NAME(HOC); NAME(WILSON);
  NAME(UNIQUAC); NAME(METHODS); NAME(ASPEN_BASE); NAME(VAPOR);
#undef NAME
  const char *letters[8] = {"A", "B", "C", "D", "E", "F", "G", "H"};
  for (int k = 0; k < 8; ++k) N.L[k] = intern(letters[k]);
  N.suffix_rk = intern("-RK");
  N.suffix_hoc = intern("-HOC");
  const char *tp[5] = {"MULDIP", "MUVDIP", "KLDIP", "KVDIP", "SIGDIP"};
  for (int k = 0; k < 5; ++k) N.transport_names[k] = intern(tp[k]);
  N.zero = PyFloat_FromDouble(0.0);
  N.point3 = PyFloat_FromDouble(0.3);
  N.ten_k = PyFloat_FromDouble(10000.0);
  if (!N.zero || !N.point3 || !N.ten_k) fail();
  g_names_ready = true;
}

PyObject *g_method_type_error = nullptr;
PyObject *g_pair_key_error = nullptr;

void raise_method_type(nb::handle method) {
  PyErr_Format(g_method_type_error, "method must be a str, got %s", Py_TYPE(method.ptr())->tp_name);
  fail();
}

// Form codes as the kernel module defines them (read once at load).
long g_cpig_dippr, g_cpig_poly, g_dhvl_dippr, g_dhvl_watson, g_dnl_105, g_dnl_116;

// getattr(o, name, None) semantics: a null object when the attribute is missing.
nb::object getattr_opt(nb::handle o, PyObject *name) {
  PyObject *v = PyObject_GetAttr(o.ptr(), name);
  if (v) return nb::steal(v);
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) fail();
  PyErr_Clear();
  return nb::object();
}

// `a, b = o` with the errors of Python's unpacking.
void unpack2(nb::handle o, nb::object &a, nb::object &b) {
  if (PyTuple_CheckExact(o.ptr()) && PyTuple_GET_SIZE(o.ptr()) == 2) {
    a = nb::borrow(PyTuple_GET_ITEM(o.ptr(), 0));
    b = nb::borrow(PyTuple_GET_ITEM(o.ptr(), 1));
    return;
  }
  PyObject *it = PyObject_GetIter(o.ptr());
  if (!it) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %s object",
                   Py_TYPE(o.ptr())->tp_name);
    }
    fail();
  }
  nb::object iter = nb::steal(it);
  nb::object items[3];
  int got = 0;
  for (; got < 3; ++got) {
    PyObject *x = PyIter_Next(it);
    if (!x) {
      if (PyErr_Occurred()) fail();
      break;
    }
    items[got] = nb::steal(x);
  }
  if (got < 2) {
    PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", got);
    fail();
  }
  if (got > 2) {
    PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
    fail();
  }
  a = items[0];
  b = items[1];
}

// The (key, value) items of a mapping (None = empty), as strong references.
std::vector<std::pair<nb::object, nb::object>> items_of(nb::handle m) {
  std::vector<std::pair<nb::object, nb::object>> out;
  if (m.is_none()) return out;
  if (PyDict_Check(m.ptr())) {
    Py_ssize_t pos = 0;
    PyObject *k, *v;
    out.reserve((size_t)PyDict_Size(m.ptr()));
    while (PyDict_Next(m.ptr(), &pos, &k, &v)) out.emplace_back(nb::borrow(k), nb::borrow(v));
    return out;
  }
  nb::object its = own(PyObject_CallMethodNoArgs(m.ptr(), N.items));
  nb::object iter = own(PyObject_GetIter(its.ptr()));
  while (PyObject *x = PyIter_Next(iter.ptr())) {
    nb::object item = nb::steal(x);
    nb::object k, v;
    unpack2(item, k, v);
    out.emplace_back(k, v);
  }
  if (PyErr_Occurred()) fail();
  return out;
}

// Elements of a sequence (list(x) semantics) as strong references.
std::vector<nb::object> list_of(nb::handle seq) {
  nb::object fast = own(PySequence_Fast(seq.ptr(), "expected an iterable of numbers"));
  Py_ssize_t len = PySequence_Fast_GET_SIZE(fast.ptr());
  PyObject **it = PySequence_Fast_ITEMS(fast.ptr());
  std::vector<nb::object> out;
  out.reserve((size_t)len);
  for (Py_ssize_t i = 0; i < len; ++i) out.push_back(nb::borrow(it[i]));
  return out;
}

// Package size n from the attribute `n`.
npy_intp pkg_n(nb::handle self) {
  nb::object n = getattr_(self, N.n);
  Py_ssize_t v = PyNumber_AsSsize_t(n.ptr(), PyExc_OverflowError);
  if (v == -1 && PyErr_Occurred()) fail();
  if (v < 0) bind::raise_value("attribute 'n' must not be negative");
  return (npy_intp)v;
}

// Component position from an index-map value (Python sequence-index semantics, range checked).
npy_intp position(nb::handle v, npy_intp n) {
  Py_ssize_t i = PyNumber_AsSsize_t(v.ptr(), PyExc_IndexError);
  if (i == -1 && PyErr_Occurred()) fail();
  if (i < -n || i >= n) {
    PyErr_Format(PyExc_IndexError, "index %zd is out of bounds for axis with size %zd", i,
                 (Py_ssize_t)n);
    fail();
  }
  return i < 0 ? i + n : i;
}

// {cid: position} by enumeration of the component list (a repeated ID keeps its last position).
nb::object index_map(nb::handle comps) {
  nb::object idx = own(PyDict_New());
  nb::object fast = own(PySequence_Fast(comps.ptr(), "components must be iterable"));
  Py_ssize_t len = PySequence_Fast_GET_SIZE(fast.ptr());
  for (Py_ssize_t i = 0; i < len; ++i) {
    nb::object pos = own(PyLong_FromSsize_t(i));
    if (PyDict_SetItem(idx.ptr(), PySequence_Fast_GET_ITEM(fast.ptr(), i), pos.ptr()) != 0)
      fail();
  }
  return idx;
}

// Positions of both members of a pair key in the index map; false when one is unknown.
bool pair_positions(nb::handle idx, nb::handle key, npy_intp n, npy_intp &i, npy_intp &j,
                    nb::object *a_out, nb::object *b_out) {
  nb::object a, b;
  unpack2(key, a, b);
  nb::object ia = get_opt(idx, a);
  if (!ia.is_valid()) return false;
  nb::object ib = get_opt(idx, b);
  if (!ib.is_valid()) return false;
  i = position(ia, n);
  j = position(ib, n);
  if (a_out) *a_out = a;
  if (b_out) *b_out = b;
  return true;
}

namespace {

// Leading entries of a row from a coefficient list (at most `width`), rest untouched.
void fill_row(double *row, npy_intp width, nb::handle seq, const char *what, nb::handle cid) {
  std::vector<nb::object> v = list_of(seq);
  if ((npy_intp)v.size() > width) {
    nb::object r = own(PyObject_Repr(cid.ptr()));
    PyErr_Format(PyExc_ValueError, "%s of component %U has %zd coefficients, at most %zd fit",
                 what, r.ptr(), (Py_ssize_t)v.size(), (Py_ssize_t)width);
    fail();
  }
  for (size_t k = 0; k < v.size(); ++k) row[k] = to_float(v[k]);
}

// First `width` values of list(seq) followed by zeros.
void fill_padded(double *row, npy_intp width, nb::handle seq) {
  std::vector<nb::object> v = list_of(seq);
  for (npy_intp k = 0; k < width; ++k) row[k] = k < (npy_intp)v.size() ? to_float(v[k]) : 0.0;
}


// d.get(key, dflt), counting the keys found (a dict with more keys than were found holds
// keys that are not coefficient letters).
nb::object dget_counted(nb::handle d, nb::handle key, nb::handle dflt, Py_ssize_t &found) {
  if (PyDict_Check(d.ptr())) {
    PyObject *v = PyDict_GetItemWithError(d.ptr(), key.ptr());
    if (v) {
      ++found;
      return nb::borrow(v);
    }
    if (PyErr_Occurred()) fail();
    return nb::borrow(dflt);
  }
  return dget(d, key, dflt);
}

bool has_other_keys(nb::handle d, Py_ssize_t found) {
  return PyDict_Check(d.ptr()) && PyDict_GET_SIZE(d.ptr()) > found;
}

// A coefficient read by a builder loop: finite, else a ValueError naming section, pair,
// direction and letter.
double coefficient(nb::handle v, const char *section, nb::handle key, PyObject *dir, PyObject *letter) {
  double x = number(v, [&] { return coefficient_place(section, key, dir, letter); });
  if (!std::isfinite(x))
    bind::raise_value(coefficient_place(section, key, dir, letter) + " is not finite (" + num_text(x) + ")");
  return x;
}

// The DNLDIP form code of a form text. The DIPPR equation number names the form ("DIPPR 116",
// "116: rho = ...": the first number of three digits standing on its own, not part of a
// decimal); a text without one is read by its formula: t^0.35 is the first term of eq. 116,
// C1 / C2^(1 + (1 - T/C3)^C4) is eq. 105 (DIPPR 801; Perry's Handbook, 8th ed., Section 2).
// Any other text is refused: read as the wrong equation it would give a plausible wrong density.
long dnl_form(nb::handle form, nb::handle cid) {
  auto refuse = [&]() {
    bind::raise_value("component " + repr_of(cid) + ": DNLDIP form " + repr_of(form) +
                      " is not known (give 'DIPPR 105' or 'DIPPR 116', with the formula if you like)");
  };
  if (!PyUnicode_Check(form.ptr())) refuse();
  Py_ssize_t len = 0;
  const char *t = PyUnicode_AsUTF8AndSize(form.ptr(), &len);
  if (!t) fail();
  auto digit = [&](Py_ssize_t k) { return k >= 0 && k < len && t[k] >= '0' && t[k] <= '9'; };
  for (Py_ssize_t k = 0; k < len;) {
    if (!digit(k)) {
      ++k;
      continue;
    }
    Py_ssize_t e = k;
    while (digit(e)) ++e;
    bool decimal = (k >= 2 && t[k - 1] == '.' && digit(k - 2)) || (e + 1 < len && t[e] == '.' && digit(e + 1));
    if (e - k == 3 && !decimal) {
      std::string num(t + k, 3);
      if (num == "105") return g_dnl_105;
      if (num == "116") return g_dnl_116;
      refuse();
    }
    k = e;
  }
  std::string packed;
  for (Py_ssize_t k = 0; k < len; ++k)
    if (t[k] != ' ') packed += t[k];
  if (packed.find("t^0.35") != std::string::npos) return g_dnl_116;
  if (packed.find("^(1+(1-T/") != std::string::npos) return g_dnl_105;
  refuse();
  return 0;
}


// ---------------------------------------------------------------------------------------
// The constructor.

void pp_init(nb::handle self, nb::handle components, nb::handle method, nb::handle pure,
             nb::handle nrtl, nb::handle sources, nb::handle kij, nb::handle henry,
             nb::handle henry_comps, nb::handle hoceta, nb::handle wilson, nb::handle uniquac) {
  // 1.
  nb::object comps = own(PySequence_List(components.ptr()));
  setattr_(self, N.components, comps);
  // 2. method name: upper case, vapor suffixes -RK and -HOC (base names through ASPEN_BASE)
  if (!PyUnicode_Check(method.ptr())) raise_method_type(method);
  nb::object name = own(PyObject_CallMethodNoArgs(method.ptr(), N.upper));
  if (!PyUnicode_Check(name.ptr())) raise_method_type(method);
  nb::module_ &m = module();
  nb::object methods = getattr_(m, N.METHODS);
  nb::object aspen_base = getattr_(m, N.ASPEN_BASE);
  nb::object vapor = nb::borrow(N.IDEAL);
  PyObject *suffixes[2] = {N.suffix_rk, N.suffix_hoc};
  PyObject *vapors[2] = {N.RK, N.HOC};
  for (int s = 0; s < 2; ++s) {
    Py_ssize_t len = PyUnicode_GET_LENGTH(name.ptr());
    Py_ssize_t slen = PyUnicode_GET_LENGTH(suffixes[s]);
    nb::object base = own(PyUnicode_Substring(name.ptr(), 0, len > slen ? len - slen : 0));
    nb::object tr = get_opt(aspen_base, base);
    if (tr.is_valid()) base = tr;
    Py_ssize_t ends = PyUnicode_Tailmatch(name.ptr(), suffixes[s], 0, PY_SSIZE_T_MAX, 1);
    if (ends < 0) fail();
    if (!ends) continue;
    int known = PySequence_Contains(methods.ptr(), base.ptr());
    if (known < 0) fail();
    if (known) {
      name = base;
      vapor = nb::borrow(vapors[s]);
    }
  }
  setattr_(self, N.vapor, vapor);
  // 3.
  setattr_(self, N.method, name);
  {
    int known = PySequence_Contains(methods.ptr(), name.ptr());
    if (known < 0) fail();
    if (!known) {
      nb::object sep = own(PyUnicode_FromString(", "));
      nb::object keys = own(PySequence_List(methods.ptr()));
      nb::object avail = own(PyUnicode_Join(sep.ptr(), keys.ptr()));
      PyErr_Format(PyExc_ValueError, "Property method %U is not implemented. Available: %U",
                   name.ptr(), avail.ptr());
      fail();
    }
  }
  // 4.
  int truthy = PyObject_IsTrue(sources.ptr());
  if (truthy < 0) fail();
  setattr_(self, N.sources, truthy ? nb::borrow(sources) : own(PyDict_New()));
  const npy_intp n = PyList_GET_SIZE(comps.ptr());
  setattr_(self, N.n, own(PyLong_FromSsize_t(n)));
  std::vector<nb::object> cid_keep((size_t)n);
  for (npy_intp i = 0; i < n; ++i) cid_keep[i] = nb::borrow(PyList_GET_ITEM(comps.ptr(), i));
  auto cid = [&](npy_intp i) -> nb::handle { return cid_keep[(size_t)i]; };
  // every array is indexed by component position: an ID given twice has no single position
  nb::object idx = index_map(comps);
  if (PyDict_Size(idx.ptr()) != (Py_ssize_t)n) {
    nb::object seen = own(PySet_New(nullptr));
    for (npy_intp i = 0; i < n; ++i) {
      int has = PySet_Contains(seen.ptr(), cid(i).ptr());
      if (has < 0) fail();
      if (has) bind::raise_value("components: duplicate component ID " + repr_of(cid(i)));
      if (PySet_Add(seen.ptr(), cid(i).ptr()) != 0) fail();
    }
  }
  // pure[c], and a required key of it: a KeyError that names the component and the key
  auto pure_of = [&](npy_intp i) -> nb::object {
    if (PyDict_Check(pure.ptr())) {
      PyObject *v = PyDict_GetItemWithError(pure.ptr(), cid(i).ptr());
      if (v) return nb::borrow(v);
      if (PyErr_Occurred()) fail();
      throw MissingData("pure: no data for component " + repr_of(cid(i)));
    }
    return getitem(pure, cid(i));
  };
  auto need = [&](nb::handle di, PyObject *key, npy_intp i) -> nb::object {
    if (PyDict_Check(di.ptr())) {
      PyObject *v = PyDict_GetItemWithError(di.ptr(), key);
      if (v) return nb::borrow(v);
      if (PyErr_Occurred()) fail();
      throw MissingData("component " + repr_of(cid(i)) + ": required parameter " +
                        PyUnicode_AsUTF8(key) + " is missing");
    }
    return getitem(di, key);
  };

  // pure[c] of each component, looked up on first use (the MW loop), in component order
  std::vector<nb::object> d((size_t)n);
  // value_of(pure[c], i) of each component as a float in the range r of parameter `param`
  auto vec = [&](Range r, const char *param, auto &&value_of) {
    nb::object a = zeros({n});
    double *p = fdata(a);
    for (npy_intp i = 0; i < n; ++i) {
      if (!d[i].is_valid()) d[i] = pure_of(i);
      p[i] = to_float(value_of(d[i], i));
      check_constant(p[i], r, cid(i), param);
    }
    return a;
  };
  auto required = [&](PyObject *key, Range r) {
    return vec(r, PyUnicode_AsUTF8(key), [&](nb::handle di, npy_intp i) { return need(di, key, i); });
  };
  auto optional = [&](PyObject *key, nb::handle dflt, Range r) {
    return vec(r, PyUnicode_AsUTF8(key), [&](nb::handle di, npy_intp) { return dget(di, key, dflt); });
  };
  // 5.
  setattr_(self, N.MW, required(N.MW, POSITIVE));
  setattr_(self, N.TC, required(N.TC, POSITIVE));
  setattr_(self, N.PC, required(N.PC, POSITIVE));
  setattr_(self, N.OMEGA, required(N.OMEGA, ANY));
  // 6. equation-of-state overrides; the plain constant is looked up first (it stays required)
  auto overridden = [&](PyObject *key, PyObject *plain, Range r) {
    return vec(r, PyUnicode_AsUTF8(key),
               [&](nb::handle di, npy_intp i) { return dget(di, key, need(di, plain, i)); });
  };
  setattr_(self, N.TCE, overridden(N.TCEOS, N.TC, POSITIVE));
  setattr_(self, N.PCE, overridden(N.PCEOS, N.PC, POSITIVE));
  setattr_(self, N.OMEGAE, overridden(N.OMEGAEOS, N.OMEGA, ANY));
  // 7. optional constants with their chained defaults
  nb::object f027 = own(PyFloat_FromDouble(0.27)), f01 = own(PyFloat_FromDouble(0.1));
  setattr_(self, N.RKTZRA, vec(ZRA, "RKTZRA (or ZC)", [&](nb::handle di, npy_intp) {
             return dget(di, N.RKTZRA, dget(di, N.ZC, f027));
           }));
  setattr_(self, N.VCRKT, vec(POSITIVE, "VCRKT (or VC)", [&](nb::handle di, npy_intp) {
             return dget(di, N.VCRKT, dget(di, N.VC, f01));
           }));
  setattr_(self, N.DHFORM, optional(N.DHFORM, N.zero, ANY));
  setattr_(self, N.DGFORM, optional(N.DGFORM, N.zero, ANY));
  setattr_(self, N.VC, vec(POSITIVE, "VC (or VCRKT)", [&](nb::handle di, npy_intp) {
             return dget(di, N.VC, dget(di, N.VCRKT, f01));
           }));
  setattr_(self, N.MUP, optional(N.MUP, N.zero, NON_NEGATIVE));
  setattr_(self, N.RGYR, optional(N.RGYR, N.zero, RGYR_M));
  // binary parameters: keys that are pairs, finite coefficients; unknown components, letters
  // and directions reported
  // (a, b) and (b, a) name the same matrix entries (hoceta: the one symmetric value), and a
  // pair (a, a) of an activity model or kij has no meaning (hoceta: the self-association eta)
  check_pair_keys("hoceta", hoceta, false, true);
  check_pair_keys("nrtl", nrtl, true, true);
  check_pair_keys("wilson", wilson, true, true);
  check_pair_keys("uniquac", uniquac, true, true);
  check_pair_keys("kij", kij, true, true);
  require_directions("wilson", wilson, idx);
  require_directions("uniquac", uniquac, idx);
  check_pairs("hoceta", hoceta, idx, ETA_LETTERS, ETA_DIRS);
  check_pairs("wilson", wilson, idx, P6_LETTERS, DIRS);
  check_pairs("uniquac", uniquac, idx, P6_LETTERS, DIRS);
  // 8. HOCETA, symmetric
  {
    nb::object H = zeros({n, n});
    double *h = fdata(H);
    for (auto &[key, eta] : items_of(hoceta)) {
      npy_intp i, j;
      if (!pair_positions(idx, key, n, i, j)) continue;
      double v = PyDict_Check(eta.ptr())
                     ? to_float(dget(pair_direction("hoceta", key, eta, N.ij), N.L[0], N.zero))
                     : number(eta, [&] { return "hoceta: pair " + repr_of(key); });
      if (!std::isfinite(v))
        bind::raise_value("hoceta: pair " + repr_of(key) + " is not finite (" + num_text(v) + ")");
      h[i * n + j] = v;
      h[j * n + i] = v;
    }
    setattr_(self, N.HOCETA, H);
  }
  // 9.
  nb::object plx = zeros({n, 9}), cpk = zeros({n}, NPY_INT64), cp = zeros({n, 11}),
             dhk = zeros({n}, NPY_INT64), dh = zeros({n, 5}), dnk = zeros({n}, NPY_INT64),
             dn = zeros({n, 5});
  setattr_(self, N.plxant, plx);
  setattr_(self, N.cpig_kind, cpk);
  setattr_(self, N.cpig, cp);
  setattr_(self, N.dhvl_kind, dhk);
  setattr_(self, N.dhvl, dh);
  setattr_(self, N.dnl_kind, dnk);
  setattr_(self, N.dnl, dn);
  // 10. correlation rows
  for (npy_intp i = 0; i < n; ++i) {
    nb::handle di = d[i];
    fill_padded(fdata(plx) + 9 * i, 9, need(di, N.PLXANT, i));
    check_row(fdata(plx) + 9 * i, 9, cid(i), "PLXANT");
    if (nb::object c = get_opt(di, N.CPIGDP); c.is_valid()) {
      idata(cpk)[i] = g_cpig_dippr;
      fill_row(fdata(cp) + 11 * i, 11, c, "CPIGDP", cid(i));
      check_row(fdata(cp) + 11 * i, 11, cid(i), "CPIGDP");
    } else {
      idata(cpk)[i] = g_cpig_poly;
      fill_row(fdata(cp) + 11 * i, 11, need(di, N.CPIG, i), "CPIG", cid(i));
      check_row(fdata(cp) + 11 * i, 11, cid(i), "CPIG");
    }
    if (nb::object c = get_opt(di, N.DHVLDP); c.is_valid()) {
      idata(dhk)[i] = g_dhvl_dippr;
      fill_row(fdata(dh) + 5 * i, 5, c, "DHVLDP", cid(i));
      check_row(fdata(dh) + 5 * i, 5, cid(i), "DHVLDP");
    } else if (nb::object c2 = get_opt(di, N.DHVLWT); c2.is_valid()) {
      idata(dhk)[i] = g_dhvl_watson;
      fill_row(fdata(dh) + 5 * i, 5, c2, "DHVLWT", cid(i));
      check_row(fdata(dh) + 5 * i, 5, cid(i), "DHVLWT");
    }
    if (nb::object c = get_opt(di, N.DNLDIP); c.is_valid()) {
      nb::object coeffs, form;
      unpack2(c, coeffs, form);
      idata(dnk)[i] = dnl_form(form, cid(i));
      fill_row(fdata(dn) + 5 * i, 5, coeffs, "DNLDIP", cid(i));
      check_row(fdata(dn) + 5 * i, 5, cid(i), "DNLDIP");
    }
  }
  // 11. NRTL: alpha 0.3 by default, a missing reverse alpha takes the forward one
  {
    nb::object A = zeros({6, n, n});
    double *p = fdata(A);
    for (npy_intp k = 0; k < n * n; ++k) p[2 * n * n + k] = 0.3;
    setattr_(self, N.nrtl, A);
    for (auto &[key, par] : items_of(nrtl)) {
      npy_intp i, j;
      require_pair_key("nrtl", key);
      if (!pair_positions(idx, key, n, i, j)) {
        warn_unknown_member("nrtl", key, idx);
        continue;
      }
      nb::object pij = pair_direction("nrtl", key, par, N.ij);
      nb::object pji = pair_direction("nrtl", key, par, N.ji);
      Py_ssize_t fij = 0, fji = 0;
      for (int k = 0; k < 6; ++k) {
        p[(k * n + i) * n + j] = coefficient(dget_counted(pij, N.L[k], N.zero, fij), "nrtl", key, N.ij, N.L[k]);
        p[(k * n + j) * n + i] = coefficient(dget_counted(pji, N.L[k], N.zero, fji), "nrtl", key, N.ji, N.L[k]);
      }
      nb::object alpha = dget(pij, N.L[2], N.point3);
      p[(2 * n + i) * n + j] = to_float(alpha);
      p[(2 * n + j) * n + i] = to_float(dget(pji, N.L[2], alpha));
      if (has_other_keys(par, 2) || has_other_keys(pij, fij) || has_other_keys(pji, fji))
        check_entry("nrtl", key, par.ptr(), NRTL_LETTERS, DIRS);
    }
    for (npy_intp k = 0; k < 6; ++k)
      for (npy_intp i = 0; i < n; ++i) p[(k * n + i) * n + i] = 0.0;
  }
  // 12. through self._p6, so that a subclass that overrides it is used
  setattr_(self, N.wilson,
           own(PyObject_CallMethodObjArgs(self.ptr(), N._p6, wilson.ptr(), idx.ptr(), nullptr)));
  setattr_(self, N.uniquac,
           own(PyObject_CallMethodObjArgs(self.ptr(), N._p6, uniquac.ptr(), idx.ptr(), nullptr)));
  // 13. UNIQUAC r, q, q' (q' falls back to q when absent or 0)
  setattr_(self, N.GMUQR, optional(N.GMUQR, N.zero, NON_NEGATIVE));
  setattr_(self, N.GMUQQ, optional(N.GMUQQ, N.zero, NON_NEGATIVE));
  setattr_(self, N.GMUQQ1, vec(NON_NEGATIVE, "GMUQQ1", [&](nb::handle di, npy_intp) {
             nb::object q1 = dget(di, N.GMUQQ1, N.zero);
             int t = PyObject_IsTrue(q1.ptr());
             if (t < 0) fail();
             return t ? q1 : dget(di, N.GMUQQ, N.zero);
           }));
  // 14. DIPPR transport coefficients, kept for callers
  {
    nb::object tr = own(PyDict_New());
    for (PyObject *tname : N.transport_names) {
      nb::object a = zeros({n, 8});
      for (npy_intp i = 0; i < n; ++i)
        if (nb::object c = get_opt(d[i], tname); c.is_valid()) fill_padded(fdata(a) + 8 * i, 8, c);
      if (PyDict_SetItem(tr.ptr(), tname, a.ptr()) != 0) fail();
    }
    setattr_(self, N.transport, tr);
  }
  // 15.
  setattr_(self, N.TB, optional(N.TB, N.zero, NON_NEGATIVE));
  // 16. kij: the reverse direction falls back to the forward value
  {
    nb::object K = zeros({3, n, n});
    double *p = fdata(K);
    for (auto &[key, par] : items_of(kij)) {
      npy_intp i, j;
      require_pair_key("kij", key);
      if (!pair_positions(idx, key, n, i, j)) {
        warn_unknown_member("kij", key, idx);
        continue;
      }
      nb::object pij = pair_direction("kij", key, par, N.ij);
      nb::object pji = pair_direction("kij", key, par, N.ji);
      Py_ssize_t fij = 0, fji = 0;
      for (int k = 0; k < 3; ++k) {
        nb::object fwd = dget_counted(pij, N.L[k], N.zero, fij);
        p[(k * n + i) * n + j] = coefficient(fwd, "kij", key, N.ij, N.L[k]);
        p[(k * n + j) * n + i] = coefficient(dget_counted(pji, N.L[k], fwd, fji), "kij", key, N.ji, N.L[k]);
      }
      if (has_other_keys(par, 2) || has_other_keys(pij, fij) || has_other_keys(pji, fji))
        check_entry("kij", key, par.ptr(), KIJ_LETTERS, DIRS);
    }
    setattr_(self, N.kij, K);
  }
  // 17.
  auto or_new = [&](nb::handle v, bool list) {
    int t = PyObject_IsTrue(v.ptr());
    if (t < 0) fail();
    return t ? nb::borrow(v) : own(list ? PyList_New(0) : PyDict_New());
  };
  // self.set_henry(henry_comps or [], henry or {}): a subclass may override it
  nb::object hc = or_new(henry_comps, true), hp = or_new(henry, false);
  own(PyObject_CallMethodObjArgs(self.ptr(), N.set_henry, hc.ptr(), hp.ptr(), nullptr));
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Hand-written argument binding for the CPython-level functions (fastcall + keywords).
// Their documentation strings start with the text signature ("name(params)\n--\n\n"), which
// CPython strips from __doc__ and exposes as __text_signature__ for inspect.signature.

bool bind_args(const char *fname, const char *const *names, int npar, int nreq, int self_count,
               PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames, PyObject **out,
               PyObject *extra_kwargs) {
  for (int k = 0; k < npar; ++k) out[k] = nullptr;
  if (nargs > npar) {
    PyErr_Format(PyExc_TypeError, "%s() takes %d positional argument%s but %zd %s given", fname,
                 npar + self_count, npar + self_count == 1 ? "" : "s", nargs + self_count,
                 nargs + self_count == 1 ? "was" : "were");
    return false;
  }
  for (Py_ssize_t k = 0; k < nargs; ++k) out[k] = args[k];
  Py_ssize_t nkw = kwnames ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < nkw; ++k) {
    PyObject *key = PyTuple_GET_ITEM(kwnames, k);
    int found = -1;
    for (int p = 0; p < npar; ++p)
      if (PyUnicode_CompareWithASCIIString(key, names[p]) == 0) found = p;
    if (found < 0) {
      if (extra_kwargs) {
        if (PyDict_SetItem(extra_kwargs, key, args[nargs + k]) != 0) return false;
        continue;
      }
      PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", fname, key);
      return false;
    }
    if (out[found]) {
      PyErr_Format(PyExc_TypeError, "%s() got multiple values for argument '%s'", fname,
                   names[found]);
      return false;
    }
    out[found] = args[nargs + k];
  }
  std::string missing;
  int nmiss = 0;
  for (int p = 0; p < nreq; ++p)
    if (!out[p]) {
      missing += (nmiss ? ", '" : "'") + std::string(names[p]) + "'";
      ++nmiss;
    }
  if (nmiss) {
    PyErr_Format(PyExc_TypeError, "%s() missing %d required positional argument%s: %s", fname,
                 nmiss, nmiss == 1 ? "" : "s", missing.c_str());
    return false;
  }
  for (int p = nreq; p < npar; ++p)
    if (!out[p]) out[p] = Py_None;
  return true;
}

namespace {

// The constructor as a CPython method descriptor: inspect.signature(PropertyPackage) reads its
// text signature, and a misspelt keyword is named in the TypeError as for a Python __init__.
const char *const INIT_DOC =
    "__init__($self, components, method, pure, nrtl=None, sources=None, kij=None, henry=None, "
    "henry_comps=None, hoceta=None, wilson=None, uniquac=None)\n--\n\n"
    "Build the package from component data and binary parameters (see the class docstring).";

PyObject *py_init(PyObject *self, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const char *const names[] = {"components", "method", "pure",        "nrtl",
                                      "sources",    "kij",    "henry",       "henry_comps",
                                      "hoceta",     "wilson", "uniquac"};
  PyObject *a[11];
  if (!bind_args("PropertyPackage.__init__", names, 11, 3, 1, args, nargs, kwnames, a, nullptr))
    return nullptr;
  for (PyObject *&v : a)
    if (!v) v = Py_None;
  return guarded([&]() -> PyObject * {
    pp_init(self, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10]);
    Py_RETURN_NONE;
  });
}

// PropertyPackage(method='NRTL', components=['ETHANOL', 'WATER']); the plain object repr for an
// instance whose attributes are not set.
PyObject *py_repr(PyObject *self, PyObject *) {
  PyObject *m = PyObject_GetAttrString(self, "method");
  PyObject *c = m ? PyObject_GetAttrString(self, "components") : nullptr;
  if (!m || !c) {
    Py_XDECREF(m);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
    PyErr_Clear();
    return PyBaseObject_Type.tp_repr(self);
  }
  PyObject *r = PyUnicode_FromFormat("%s(method=%R, components=%R)", Py_TYPE(self)->tp_name, m, c);
  Py_DECREF(m);
  Py_DECREF(c);
  return r;
}

PyMethodDef g_init_def = {"__init__", (PyCFunction)(void (*)(void))py_init,
                          METH_FASTCALL | METH_KEYWORDS, INIT_DOC};
PyMethodDef g_repr_def = {"__repr__", (PyCFunction)py_repr, METH_NOARGS,
                          "__repr__($self, /)\n--\n\nThe method and the components of the package."};

// ---------------------------------------------------------------------------------------

const char *const CLASS_DOC =
    "\n"
    "    Component data and binary parameters of one property method, held as arrays for the "
    "kernels.\n"
    "    components: list of component IDs. method: 'IDEAL' or 'NRTL' (equations of state are "
    "added in a later step).\n"
    "    pure: {cid: {'MW': .., 'TC': .., 'PC': .., 'OMEGA': .., 'DHFORM': .., 'DGFORM': ..,\n"
    "                 'PLXANT': [9], 'CPIGDP' or 'CPIG': [...], 'DHVLDP' or 'DHVLWT': [...], "
    "'DNLDIP': ([...], form)}}\n"
    "    nrtl: {(i, j): {'ij': {A..F}, 'ji': {A..F}}} with the Aspen Plus convention tau_ij = A_ij "
    "+ B_ij/T + E_ij ln T + F_ij T,\n"
    "          alpha_ij = C_ij + D_ij (T - 273.15)\n"
    "    wilson, uniquac: {(i, j): {'ij': {A, B, C, D, G}, 'ji': {...}}} with ln A_ij (Wilson) or "
    "ln tau_ij (UNIQUAC)\n"
    "          = A + B/T + C ln T + D T + G/T^2 (Aspen Plus WILSON, UNIQ); UNIQUAC also needs "
    "GMUQR, GMUQQ (GMUQQ1) of pure\n"
    "    sources: {(cid or pair, parameter): source} for traceability\n"
    "    henry: {(solute, solvent): {'ij': {A, B, C, D, G}, 'trange': (Tl, Tu)}} with ln H = A + "
    "B/T + C ln T + D T + G/T^2\n"
    "           [Pa] (Aspen Plus HENRY, elements 1-4 and 7); henry_comps: the Henry components "
    "(supercritical solutes)\n"
    "    ";

nb::object make_property(nb::object fget, const char *doc) {
  nb::object d = own(PyUnicode_FromString(doc));
  return own(PyObject_CallFunctionObjArgs((PyObject *)&PyProperty_Type, fget.ptr(), Py_None,
                                          Py_None, d.ptr(), nullptr));
}

long code_of(nb::module_ &m, const char *name) {
  long v = PyLong_AsLong(m.attr(name).ptr());
  if (v == -1 && PyErr_Occurred()) fail();
  return v;
}

}  // namespace

}  // namespace brenvik::thermo::pkg

namespace brenvik::thermo {

using namespace pkg;

// ---------------------------------------------------------------------------------------

void register_package(nb::module_ &m) {
  init_names();
  g_cpig_dippr = code_of(m, "CPIG_DIPPR");
  g_cpig_poly = code_of(m, "CPIG_POLY");
  g_dhvl_dippr = code_of(m, "DHVL_DIPPR");
  g_dhvl_watson = code_of(m, "DHVL_WATSON");
  g_dnl_105 = code_of(m, "DNL_DIPPR105");
  g_dnl_116 = code_of(m, "DNL_DIPPR116");

  nb::str modname("brenvik.thermodynamic");
  {
    nb::object bases = own(PyTuple_Pack(2, PyExc_TypeError, PyExc_AttributeError));
    g_method_type_error = own(PyErr_NewExceptionWithDoc(
        "brenvik.thermodynamic.MethodTypeError",
        "A property method that is not a str. A TypeError, and an AttributeError as upper-casing "
        "the method raises it for a non-string.",
        bases.ptr(), nullptr)).release().ptr();  // kept for the life of the process
    m.attr("MethodTypeError") = nb::handle(g_method_type_error);
    nb::object kbases = own(PyTuple_Pack(2, PyExc_KeyError, PyExc_ValueError));
    nb::object kdict = own(PyDict_New());
    // the message as it is, not quoted as KeyError quotes a missing key
    nb::object str_fn = own(PyObject_GetAttrString(PyExc_BaseException, "__str__"));
    if (PyDict_SetItemString(kdict.ptr(), "__str__", str_fn.ptr()) != 0) fail();
    g_pair_key_error = own(PyErr_NewExceptionWithDoc(
        "brenvik.thermodynamic.PairKeyError",
        "A binary-parameter entry without a direction ('ij' or 'ji') that the package reads. A "
        "KeyError, as a missing key is, and a ValueError, as malformed input is.",
        kbases.ptr(), kdict.ptr())).release().ptr();
    m.attr("PairKeyError") = nb::handle(g_pair_key_error);
  }
  nb::dict ns;
  ns["__module__"] = modname;
  ns["__qualname__"] = "PropertyPackage";
  ns["__doc__"] = CLASS_DOC;
  ns["elec"] = nb::none();
  ns["_p6"] = nb::cpp_function(
      [](nb::handle self, nb::handle params, nb::handle idx) {
        return build_p6(params, idx, pkg_n(self));
      },
      nb::is_method(), nb::name("_p6"), nb::arg("params").none(), nb::arg("idx").none(),
      "Wilson/UNIQUAC matrix (6, n, n), entry [k, i, j] = letter k (A, B, C, D, G) of the pair "
      "(i, j); plane 5 zero.");
  ns["p6"] = make_property(
      nb::cpp_function([](nb::handle self) { return package_p6(self); }, nb::is_method(),
                       nb::name("p6")),
      "Binary parameters of the activity-coefficient model of the method, as the kernels take "
      "them");
  ns["vargs"] = make_property(
      nb::cpp_function([](nb::handle self) { return package_vargs(self); }, nb::is_method(),
                       nb::name("vargs")),
      "Vapor-phase model arrays for the gamma-phi kernels (code, Tc, Pc, omega, kij = 0, Rackett "
      "ZRA, DNLDIP)");
  ns["has_hoc"] = make_property(
      nb::cpp_function([](nb::handle self) { return package_has_hoc(self); }, nb::is_method(),
                       nb::name("has_hoc")),
      "Hayden-O'Connell parameters available (radius of gyration of every component)");
  ns["hoc_params"] = make_property(
      nb::cpp_function([](nb::handle self) { return package_hoc_params(self); }, nb::is_method(),
                       nb::name("hoc_params")),
      "Pair parameters of Hayden-O'Connell (6, n, n): omega', eps/k [K], sigma [A], mu_i mu_j "
      "[D2], eta, 0");
  ns["hargs"] = make_property(
      nb::cpp_function([](nb::handle self) { return package_hargs(self); }, nb::is_method(),
                       nb::name("hargs")),
      "Arrays of the Henry components for the kernels");
  ns["aspen_method"] = make_property(
      nb::cpp_function([](nb::handle self) { return aspen_method_impl(self); }, nb::is_method(),
                       nb::name("aspen_method")),
      "Aspen Plus name of the property method (e.g. NRTL-RK)");

  nb::object bases = nb::make_tuple(nb::handle((PyObject *)&PyBaseObject_Type));
  nb::object cls = own(PyObject_CallFunctionObjArgs((PyObject *)&PyType_Type,
                                                    nb::str("PropertyPackage").ptr(), bases.ptr(),
                                                    ns.ptr(), nullptr));
  // The constructor and repr, and the members whose docstring is part of the interface: CPython
  // descriptors, exact __doc__, text signatures for inspect.
  nb::object init = own(PyDescr_NewMethod((PyTypeObject *)cls.ptr(), &g_init_def));
  if (PyObject_SetAttrString(cls.ptr(), "__init__", init.ptr()) != 0) fail();
  nb::object rp = own(PyDescr_NewMethod((PyTypeObject *)cls.ptr(), &g_repr_def));
  if (PyObject_SetAttrString(cls.ptr(), "__repr__", rp.ptr()) != 0) fail();
  nb::object sh = own(PyDescr_NewMethod((PyTypeObject *)cls.ptr(), &g_set_henry_def));
  if (PyObject_SetAttrString(cls.ptr(), "set_henry", sh.ptr()) != 0) fail();
  nb::object wm = own(PyDescr_NewMethod((PyTypeObject *)cls.ptr(), &g_with_method_def));
  if (PyObject_SetAttrString(cls.ptr(), "with_method", wm.ptr()) != 0) fail();
  nb::object fr = own(PyDescr_NewClassMethod((PyTypeObject *)cls.ptr(), &g_from_report_def));
  if (PyObject_SetAttrString(cls.ptr(), "from_report", fr.ptr()) != 0) fail();
  nb::object fa = own(PyDescr_NewClassMethod((PyTypeObject *)cls.ptr(), &g_from_aspen_def));
  if (PyObject_SetAttrString(cls.ptr(), "from_aspen", fa.ptr()) != 0) fail();
  nb::object tr = own(PyDescr_NewMethod((PyTypeObject *)cls.ptr(), &g_to_report_def));
  if (PyObject_SetAttrString(cls.ptr(), "to_report", tr.ptr()) != 0) fail();
  m.attr("PropertyPackage") = cls;
  g_class = Py_NewRef(cls.ptr());  // kept for the life of the process

  nb::dict vapor;
  vapor["IDEAL"] = 0;
  vapor["RK"] = 1;
  vapor["HOC"] = 2;
  m.attr("VAPOR") = vapor;
  m.attr("DEBYE") = DEBYE;
  m.attr("hoc_pair_parameters") = own(PyCFunction_NewEx(&g_hoc_def, nullptr, modname.ptr()));
  nb::dict methods;
  nb::list gamma;
  nb::dict base;
  for (const ActivityInfo &a : activity_models()) {
    methods[a.method] = a.code;
    if (a.params) gamma.append(a.method);
    if (a.aspen) base[a.aspen] = a.method;
  }
  for (const CubicModel &c : cubic_models())
    if (c.method) methods[c.method] = m.attr(c.code_name);
  m.attr("METHODS") = methods;
  m.attr("GAMMA") = nb::tuple(gamma);
  m.attr("TRANSPORT_PARAMS") = nb::make_tuple("MULDIP", "MUVDIP", "KLDIP", "KVDIP", "SIGDIP");
  m.attr("ASPEN_BASE") = base;
  m.def("_method", [](nb::handle pp) { return method_code(pp); }, nb::arg("pp").none(),
        "METHODS[pp.method]: the integer method code handed to the kernels.");
  m.def("_is_eos", [](nb::handle pp) { return is_eos(pp); }, nb::arg("pp").none(),
        "True for the cubic equation-of-state methods (PENG-ROB, RK-SOAVE).");
}

}  // namespace brenvik::thermo
