// PropertyPackage: switching to another property method (with_method, aspen_method) and
// loading from an Aspen Plus parameter report (from_report, from_aspen).
#include "thermodynamic/package.hpp"

#include <string>
#include <vector>

namespace brenvik::thermo::pkg {

// `from modname import name`, run where the function runs (ImportError for a missing name).
nb::object import_attr(const char *modname, const char *name) { return import_from(modname, name); }

void warn(nb::handle log, const char *fmt, nb::handle arg) {
  nb::object f = own(PyUnicode_FromString(fmt));
  if (arg.is_valid())
    own(PyObject_CallMethod(log.ptr(), "warning", "OO", f.ptr(), arg.ptr()));
  else
    own(PyObject_CallMethod(log.ptr(), "warning", "O", f.ptr()));
}

// "Property method X is not implemented. Available: ..." for a name that is not in METHODS.
void check_method_name(nb::handle methods, nb::handle name) {
  int known = PySequence_Contains(methods.ptr(), name.ptr());
  if (known < 0) fail();
  if (known) return;
  nb::object sep = own(PyUnicode_FromString(", "));
  nb::object keys = own(PySequence_List(methods.ptr()));
  nb::object avail = own(PyUnicode_Join(sep.ptr(), keys.ptr()));
  nb::object text = own(PyObject_Str(name.ptr()));
  PyErr_Format(PyExc_ValueError, "Property method %U is not implemented. Available: %U",
               text.ptr(), avail.ptr());
  fail();
}

bool str_is(nb::handle s, const char *text) {
  return PyUnicode_Check(s.ptr()) && PyUnicode_CompareWithASCIIString(s.ptr(), text) == 0;
}

nb::object aspen_method_impl(nb::handle self) {
  nb::object vapor = getattr_opt(self, N.vapor);
  if (!vapor.is_valid()) vapor = nb::borrow(N.IDEAL);
  nb::object method = getattr_(self, N.method);
  int ideal = PyObject_RichCompareBool(vapor.ptr(), N.IDEAL, Py_EQ);
  if (ideal < 0) fail();
  nb::object gamma = module_attr("GAMMA");
  int act = PySequence_Contains(gamma.ptr(), method.ptr());
  if (act < 0) fail();
  if (ideal || !act) return method;
  const ActivityInfo *model = activity_of_name(method.ptr());
  nb::object base = model && model->aspen ? own(PyUnicode_FromString(model->aspen)) : method;
  return own(PyUnicode_FromFormat("%S-%S", base.ptr(), vapor.ptr()));
}

// Any entry of the planes `planes` of a (k, n, n) array that is non-zero; off_diagonal: each
// plane multiplied by (1 - identity) first.
bool any_nonzero(nb::handle arr, const char *name, std::initializer_list<int> planes,
                 bool off_diagonal) {
  bind::View<double> v = bind::f64(arr, name, {-1, -1, -1}, false);
  npy_intp n1 = v.dims[1], n2 = v.dims[2];
  for (int k : planes) {
    if (k >= v.dims[0]) continue;
    for (npy_intp i = 0; i < n1; ++i)
      for (npy_intp j = 0; j < n2; ++j) {
        double x = v[(k * n1 + i) * n2 + j];
        if (off_diagonal && i == j) x *= 0.0;
        if (x != 0.0) return true;
      }
  }
  return false;
}

nb::object with_method_impl(nb::handle self, nb::handle method) {
  nb::object deepcopy = import_attr("copy", "deepcopy");
  nb::object log = import_attr("brenvik.diagnostics", "log");
  if (!PyUnicode_Check(method.ptr())) raise_method_type(method);
  nb::object m = own(PyObject_CallMethodNoArgs(method.ptr(), N.upper));
  nb::object methods = module_attr("METHODS");
  check_method_name(methods, m);
  nb::object cp = own(PyObject_CallOneArg(deepcopy.ptr(), self.ptr()));
  setattr_(cp, N.method, m);
  if (str_is(m, "NRTL") && !any_nonzero(getattr_(cp, N.nrtl), "nrtl", {0, 1, 4, 5}, false))
    warn(log, "%s: no NRTL binary parameters (ideal liquid)", m);
  bool wil = str_is(m, "WILSON"), uni = str_is(m, "UNIQUAC");
  if (wil || uni) {
    if (!getattr_opt(cp, N.wilson).is_valid()) {
      npy_intp n = pkg_n(cp);
      setattr_(cp, N.wilson, zeros({6, n, n}));
      setattr_(cp, N.uniquac, zeros({6, n, n}));
    }
    if (!any_nonzero(getattr_(cp, N.p6), "p6", {0, 1, 2, 3, 4}, true))
      warn(log, "%s: no binary parameters (ideal liquid)", m);
  }
  if (uni) {
    nb::object r = getattr_opt(cp, N.GMUQR);
    bool all_pos = r.is_valid();
    if (all_pos) {
      bind::View<double> v = bind::f64(r, "GMUQR", {-1}, false);
      for (npy_intp i = 0; i < v.dims[0]; ++i) all_pos = all_pos && v[i] > 0.0;
    }
    if (!all_pos) warn(log, "UNIQUAC: no r, q of some components (GMUQR, GMUQQ): r = q = 1 used",
                       nb::handle());
  }
  nb::object code = getitem(methods, m);
  long c = PyLong_AsLong(code.ptr());
  if (c == -1 && PyErr_Occurred()) fail();
  if (cubic_method_code((int)c) && !any_nonzero(getattr_(cp, N.kij), "kij", {0, 1, 2}, false))
    warn(log, "%s: no kij binary parameters (kij = 0)", m);
  return cp;
}

nb::object pystr(const char *s) { return own(PyUnicode_FromString(s)); }

nb::object pair(nb::handle a, nb::handle b) { return own(PyTuple_Pack(2, a.ptr(), b.ptr())); }

void dset(nb::handle d, nb::handle k, nb::handle v) {
  if (PyObject_SetItem(d.ptr(), k.ptr(), v.ptr()) != 0) fail();
}

// (Tl, Tu) of a report entry: t["trange"], (0.0, 10000.0) when empty or None.
void report_range(nb::handle t, nb::object &lo, nb::object &hi) {
  nb::object tr = getitem(t, pystr("trange"));
  int truth = PyObject_IsTrue(tr.ptr());
  if (truth < 0) fail();
  if (truth) {
    unpack2(tr, lo, hi);
  } else {
    lo = nb::borrow(N.zero);
    hi = nb::borrow(N.ten_k);
  }
}

// first `k` coefficients padded with 0.0, as a new list
nb::object padded_list(nb::handle coeffs, Py_ssize_t k) {
  std::vector<nb::object> v = list_of(coeffs);
  nb::object out = own(PyList_New(0));
  for (Py_ssize_t i = 0; i < k; ++i)
    if (PyList_Append(out.ptr(), i < (Py_ssize_t)v.size() ? v[i].ptr() : N.zero) != 0) fail();
  return out;
}

nb::object from_report_impl(nb::handle cls, nb::handle components, nb::handle method,
                            nb::handle report, nb::handle henry_comps) {
  static const char *const scalars[] = {"MW", "TC", "PC", "OMEGA", "DHFORM", "DGFORM", "TB", "VC",
                                        "ZC", "RKTZRA", "VCRKT", "MUP", "RGYR", "GMUQR", "GMUQQ",
                                        "GMUQQ1"};
  nb::object pure = own(PyDict_New()), sources = own(PyDict_New());
  if (!PyUnicode_Check(method.ptr())) raise_method_type(method);
  nb::object m_up = own(PyObject_CallMethodNoArgs(method.ptr(), N.upper));
  // The equation of state of the method names its reports; the other methods read the kij of
  // Soave's equation.
  const CubicModel *eos = cubic_of_name(m_up.ptr());
  const char *suffix = eos ? eos->report : nullptr;
  const char *kij_section = (eos ? eos : cubic_model(EOS_SRK))->kij_section;
  nb::object s_pure = pystr("pure"), s_scalar = pystr("scalar"), s_tdep = pystr("tdep"),
             s_coeffs = pystr("coeffs"), s_source = pystr("source"), s_form = pystr("form");
  nb::object ids = own(PyList_New(0));  // the component IDs, as iterated
  nb::object iter = own(PyObject_GetIter(components.ptr()));
  while (PyObject *x = PyIter_Next(iter.ptr())) {
    nb::object c = nb::steal(x);
    if (PyList_Append(ids.ptr(), c.ptr()) != 0) fail();
    nb::object r = getitem(getitem(report, s_pure), c);
    nb::object d = own(PyDict_New());
    nb::object sc = getitem(r, s_scalar);
    for (const char *name : scalars) {
      nb::object key = pystr(name);
      nb::object e = get_opt(sc, key);
      if (!e.is_valid()) continue;
      dset(d, key, own(PySequence_GetItem(e.ptr(), 0)));
      dset(sources, pair(c, key), own(PySequence_GetItem(e.ptr(), 2)));
    }
    if (suffix) {
      const char *eos[3][2] = {{"TC", "TCEOS"}, {"PC", "PCEOS"}, {"OMG", "OMEGAEOS"}};
      for (auto &p : eos) {
        nb::object src = own(PyUnicode_FromFormat("%s%s", p[0], suffix));
        nb::object e = get_opt(sc, src);
        if (!e.is_valid()) continue;
        nb::object dst = pystr(p[1]);
        dset(d, dst, own(PySequence_GetItem(e.ptr(), 0)));
        dset(sources, pair(c, dst), own(PySequence_GetItem(e.ptr(), 2)));
      }
    }
    nb::object td = getitem(r, s_tdep);
    for (const char *name : {"PLXANT", "CPIGDP", "CPIG", "DHVLDP", "DHVLWT"}) {
      nb::object key = pystr(name);
      nb::object te = get_opt(td, key);
      if (!te.is_valid()) continue;
      nb::object coeffs = getitem(te, s_coeffs);
      nb::object lst;
      bool plx = std::strcmp(name, "PLXANT") == 0, cpd = std::strcmp(name, "CPIGDP") == 0;
      if (plx || cpd) {
        lst = padded_list(coeffs, plx ? 7 : 5);
        nb::object lo, hi;
        report_range(te, lo, hi);
        if (PyList_Append(lst.ptr(), lo.ptr()) != 0 || PyList_Append(lst.ptr(), hi.ptr()) != 0)
          fail();
      } else {
        lst = own(PySequence_List(coeffs.ptr()));
      }
      dset(d, key, lst);
      dset(sources, pair(c, key), getitem(te, s_source));
    }
    if (nb::object te = get_opt(td, N.DNLDIP); te.is_valid())
      dset(d, N.DNLDIP, pair(getitem(te, s_coeffs), getitem(te, s_form)));
    for (PyObject *tname : N.transport_names) {
      nb::object te = get_opt(td, tname);
      if (!te.is_valid()) continue;
      nb::object form_of = import_attr("brenvik.transport", "form_of");
      nb::object lst = padded_list(getitem(te, s_coeffs), 5);
      nb::object lo, hi;
      report_range(te, lo, hi);
      nb::object code = own(PyObject_CallFunctionObjArgs(form_of.ptr(), tname,
                                                         getitem(te, s_form).ptr(), nullptr));
      for (PyObject *o : {lo.ptr(), hi.ptr(), code.ptr()})
        if (PyList_Append(lst.ptr(), o) != 0) fail();
      dset(d, nb::handle(tname), lst);
      dset(sources, pair(c, nb::handle(tname)), getitem(te, s_source));
    }
    dset(pure, c, d);
  }
  if (PyErr_Occurred()) fail();
  nb::object binary = getitem(report, pystr("binary"));
  auto section = [&](const char *name, const char *tag) {
    nb::object empty = own(PyDict_New());
    nb::object sec = dget(binary, pystr(name), empty);
    nb::object t = pystr(tag);
    for (auto &[key, par] : items_of(sec)) dset(sources, pair(key, t), getitem(par, s_source));
    return sec;
  };
  nb::object nrtl = section("NRTL", "NRTL");
  nb::object kij = section(kij_section, "KIJ");
  nb::object henry = section("HENRY", "HENRY");
  nb::object hc = nb::borrow(henry_comps);
  if (hc.is_none()) {
    // solutes of a report that holds more components than the package are not Henry
    // components the caller asked for: left out here, so that set_henry does not report them
    nb::object solutes = own(PySet_New(nullptr));
    for (auto &[key, par] : items_of(henry)) {
      nb::object k0 = own(PySequence_GetItem(key.ptr(), 0));
      int in = PySequence_Contains(ids.ptr(), k0.ptr());
      if (in < 0) fail();
      if (in && PySet_Add(solutes.ptr(), k0.ptr()) != 0) fail();
    }
    hc = own(PySequence_List(solutes.ptr()));
    if (PyList_Sort(hc.ptr()) != 0) fail();
  }
  nb::object hoceta = section("HOCETA", "HOCETA");
  nb::object wilson = section("WILSON", "WILSON");
  nb::object uniquac = section("UNIQ", "UNIQ");
  return own(PyObject_CallFunctionObjArgs(cls.ptr(), components.ptr(), method.ptr(), pure.ptr(),
                                          nrtl.ptr(), sources.ptr(), kij.ptr(), henry.ptr(),
                                          hc.ptr(), hoceta.ptr(), wilson.ptr(), uniquac.ptr(),
                                          nullptr));
}

nb::object from_aspen_impl(nb::handle cls, nb::handle components, nb::handle method,
                           nb::handle henry_comps, nb::handle kwargs) {
  nb::object get_parameters = import_attr("brenvik.aspen_link", "get_parameters");
  nb::object kw = own(PyDict_New());
  if (PyDict_GetItemString(kwargs.ptr(), "henry")) {
    PyErr_SetString(PyExc_TypeError,
                    "from_aspen() got multiple values for keyword argument 'henry'");
    fail();
  }
  if (PyDict_SetItemString(kw.ptr(), "henry", henry_comps.ptr()) != 0) fail();
  if (PyDict_Update(kw.ptr(), kwargs.ptr()) != 0) fail();
  nb::object args = own(PyTuple_Pack(2, components.ptr(), method.ptr()));
  nb::object report = own(PyObject_Call(get_parameters.ptr(), args.ptr(), kw.ptr()));
  nb::object ids = own(PySequence_List(components.ptr()));
  nb::object hc = henry_comps.is_none() ? own(PyList_New(0)) : own(PySequence_List(henry_comps.ptr()));
  nb::object fr = own(PyObject_GetAttrString(cls.ptr(), "from_report"));
  nb::object a2 = own(PyTuple_Pack(3, ids.ptr(), method.ptr(), report.ptr()));
  nb::object k2 = own(PyDict_New());
  if (PyDict_SetItemString(k2.ptr(), "henry_comps", hc.ptr()) != 0) fail();
  return own(PyObject_Call(fr.ptr(), a2.ptr(), k2.ptr()));
}

PyObject *py_with_method(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                         PyObject *kwnames) {
  static const char *const names[] = {"method"};
  PyObject *a[1];
  if (!bind_args("with_method", names, 1, 1, 1, args, nargs, kwnames, a, nullptr)) return nullptr;
  return guarded([&]() -> PyObject * { return with_method_impl(self, a[0]).release().ptr(); });
}

PyObject *py_from_report(PyObject *cls, PyObject *const *args, Py_ssize_t nargs,
                         PyObject *kwnames) {
  static const char *const names[] = {"components", "method", "report", "henry_comps"};
  PyObject *a[4];
  if (!bind_args("from_report", names, 4, 3, 1, args, nargs, kwnames, a, nullptr)) return nullptr;
  return guarded([&]() -> PyObject * {
    return from_report_impl(cls, a[0], a[1], a[2], a[3]).release().ptr();
  });
}

// to_report(about=None): the helper in Python reads the arrays back into report entries; the
// method's equation of state names the suffix of its constants and the section of its kij.
nb::object to_report_impl(nb::handle self, nb::handle about) {
  nb::object method = getattr_(self, N.method);
  if (!PyUnicode_Check(method.ptr())) raise_method_type(method);
  nb::object m_up = own(PyObject_CallMethodNoArgs(method.ptr(), N.upper));
  const CubicModel *eos = cubic_of_name(m_up.ptr());
  nb::object suffix = eos ? pystr(eos->report) : nb::none();
  nb::object section = pystr((eos ? eos : cubic_model(EOS_SRK))->kij_section);
  nb::object f = import_attr("brenvik._package_report", "package_report");
  return own(PyObject_CallFunctionObjArgs(f.ptr(), self.ptr(), about.ptr(), suffix.ptr(),
                                          section.ptr(), nullptr));
}

PyObject *py_to_report(PyObject *self, PyObject *const *args, Py_ssize_t nargs,
                       PyObject *kwnames) {
  static const char *const names[] = {"about"};
  PyObject *a[1] = {Py_None};
  if (!bind_args("to_report", names, 1, 0, 1, args, nargs, kwnames, a, nullptr)) return nullptr;
  return guarded([&]() -> PyObject * { return to_report_impl(self, a[0]).release().ptr(); });
}

PyObject *py_from_aspen(PyObject *cls, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
  static const char *const names[] = {"components", "method", "henry_comps"};
  PyObject *a[3];
  nb::object extra = nb::steal(PyDict_New());
  if (!extra.is_valid()) return nullptr;
  if (!bind_args("from_aspen", names, 3, 2, 1, args, nargs, kwnames, a, extra.ptr()))
    return nullptr;
  return guarded([&]() -> PyObject * {
    return from_aspen_impl(cls, a[0], a[1], a[2], extra).release().ptr();
  });
}

PyMethodDef g_with_method_def = {
    "with_method", (PyCFunction)(void (*)(void))py_with_method, METH_FASTCALL | METH_KEYWORDS,
    "with_method($self, method)\n--\n\n"
    "Copy with another property method and the same parameters (missing binary parameters are "
    "reported)"};
PyMethodDef g_from_report_def = {"from_report", (PyCFunction)(void (*)(void))py_from_report,
                                 METH_FASTCALL | METH_KEYWORDS,
                                 "from_report($cls, components, method, report, henry_comps=None)\n--\n\n"
                                 "From the dict of aspen_link.parse_param_report"};
PyMethodDef g_to_report_def = {
    "to_report", (PyCFunction)(void (*)(void))py_to_report, METH_FASTCALL | METH_KEYWORDS,
    "to_report($self, about=None)\n--\n\n"
    "Parameters of the package with their sources, as a parameter report (the dict of "
    "aspen_link.parse_param_report)"};
PyMethodDef g_from_aspen_def = {
    "from_aspen", (PyCFunction)(void (*)(void))py_from_aspen, METH_FASTCALL | METH_KEYWORDS,
    "from_aspen($cls, components, method, henry_comps=None, **kwargs)\n--\n\n"
    "Read the parameters from the Aspen Plus engine. components: {cid: databank alias}"};

}  // namespace brenvik::thermo::pkg
