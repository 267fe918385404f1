// Signed functions: see signature.hpp.
#include "bind/signature.hpp"

#include <algorithm>
#include <string>
#include <vector>

#if PY_VERSION_HEX < 0x030C0000
#include <structmember.h>
#define Py_T_PYSSIZET T_PYSSIZET
#define Py_READONLY READONLY
#endif

namespace brenvik::bind {

namespace {

struct Signed {
  PyObject_HEAD
  vectorcallfunc vectorcall;
  PyObject *fn;         // the nanobind function
  PyObject *name;       // str
  PyObject *text_sig;   // str "(a, b)"
};

PyObject *signed_call(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
  return PyObject_Vectorcall(((Signed *)self)->fn, args, nargsf, kwnames);
}

void signed_dealloc(PyObject *self) {
  Signed *s = (Signed *)self;
  PyTypeObject *tp = Py_TYPE(self);
  PyObject_GC_UnTrack(self);
  Py_CLEAR(s->fn);
  Py_CLEAR(s->name);
  Py_CLEAR(s->text_sig);
  tp->tp_free(self);
  Py_DECREF(tp);
}

int signed_traverse(PyObject *self, visitproc visit, void *arg) {
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(((Signed *)self)->fn);
  return 0;
}

PyObject *fn_attr(PyObject *self, const char *name) {
  return PyObject_GetAttrString(((Signed *)self)->fn, name);
}

PyObject *get_doc(PyObject *self, void *) { return fn_attr(self, "__doc__"); }
PyObject *get_module(PyObject *self, void *) { return fn_attr(self, "__module__"); }
PyObject *get_name(PyObject *self, void *) { return Py_NewRef(((Signed *)self)->name); }
PyObject *get_text_sig(PyObject *self, void *) { return Py_NewRef(((Signed *)self)->text_sig); }
PyObject *get_wrapped(PyObject *self, void *) { return Py_NewRef(((Signed *)self)->fn); }

// Read as a method descriptor by inspect (so that __text_signature__ is used); binding gives
// the function itself, as for a static method.
PyObject *signed_get(PyObject *self, PyObject *, PyObject *) { return Py_NewRef(self); }

PyObject *signed_repr(PyObject *self) {
  return PyUnicode_FromFormat("<function %U>", ((Signed *)self)->name);
}

// Pickled by reference, as module-level functions are.
PyObject *signed_reduce(PyObject *self, PyObject *) { return Py_NewRef(((Signed *)self)->name); }

PyGetSetDef signed_getset[] = {
    {"__doc__", get_doc, nullptr, nullptr, nullptr},
    {"__module__", get_module, nullptr, nullptr, nullptr},
    {"__name__", get_name, nullptr, nullptr, nullptr},
    {"__qualname__", get_name, nullptr, nullptr, nullptr},
    {"__text_signature__", get_text_sig, nullptr, nullptr, nullptr},
    {"__wrapped_nb__", get_wrapped, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef signed_methods[] = {
    {"__reduce__", signed_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef signed_members[] = {
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(Signed, vectorcall), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyTypeObject *signed_type() {
  static PyTypeObject *tp = nullptr;
  if (tp) return tp;
  PyType_Slot slots[] = {
      {Py_tp_dealloc, (void *)signed_dealloc},
      {Py_tp_traverse, (void *)signed_traverse},
      {Py_tp_call, (void *)PyVectorcall_Call},
      {Py_tp_descr_get, (void *)signed_get},
      {Py_tp_repr, (void *)signed_repr},
      {Py_tp_getset, signed_getset},
      {Py_tp_methods, signed_methods},
      {Py_tp_members, signed_members},
      {0, nullptr},
  };
  PyType_Spec spec = {"brenvik.signed_function", (int)sizeof(Signed), 0,
                      Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
                          Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
                      slots};
  tp = (PyTypeObject *)PyType_FromSpec(&spec);
  if (!tp) throw nb::python_error();
  return tp;
}

// "(a, b=None)" from "def f(a: float, b: object = None) -> object": each parameter's name and
// default, without its annotation.
std::string text_signature(const std::string &sig) {
  size_t open = sig.find('(');
  if (open == std::string::npos) return "";
  std::vector<std::string> params;
  std::string cur;
  int depth = 0;
  size_t k = open + 1;
  for (; k < sig.size(); ++k) {
    char c = sig[k];
    if (depth == 0 && (c == ',' || c == ')')) {
      params.push_back(cur);
      cur.clear();
      if (c == ')') break;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == ']' || c == '}') --depth;
    cur += c;
  }
  std::string out = "(";
  bool first = true;
  for (std::string p : params) {
    size_t a = p.find_first_not_of(' ');
    if (a == std::string::npos) continue;
    p = p.substr(a);
    size_t colon = p.find(':'), eq = p.find(" = ");
    std::string name = p.substr(0, std::min(colon, eq));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!first) out += ", ";
    first = false;
    out += name;
    if (eq != std::string::npos) out += "=" + p.substr(eq + 3);
  }
  return out + ")";
}

}  // namespace

void sign_functions(nb::module_ &m) {
  nb::object d = nb::borrow(PyModule_GetDict(m.ptr()));
  nb::list keys = nb::list(d.attr("keys")());
  for (nb::handle key : keys) {
    nb::object f = d[key];
    if (std::string(Py_TYPE(f.ptr())->tp_name) != "nanobind.nb_func") continue;
    nb::object sigs = nb::getattr(f, "__nb_signature__", nb::none());
    if (sigs.is_none() || nb::len(sigs) != 1) continue;  // overloads keep their own form
    nb::object first = sigs[0][0];
    const char *sig = PyUnicode_Check(first.ptr()) ? PyUnicode_AsUTF8(first.ptr()) : nullptr;
    if (!sig) throw nb::type_error("a nanobind signature is not text");
    std::string text = text_signature(sig);
    if (text.empty()) continue;
    PyTypeObject *tp = signed_type();
    Signed *s = PyObject_GC_New(Signed, tp);
    if (!s) throw nb::python_error();
    s->vectorcall = signed_call;
    s->fn = Py_NewRef(f.ptr());
    s->name = Py_NewRef(key.ptr());
    s->text_sig = PyUnicode_FromString(text.c_str());
    PyObject_GC_Track((PyObject *)s);
    nb::object w = nb::steal((PyObject *)s);
    if (!s->text_sig) throw nb::python_error();
    d[key] = w;
  }
}

}  // namespace brenvik::bind
