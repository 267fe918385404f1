// The model tables of the core as the binding reads them.
#include "thermodynamic/models.hpp"

#include <utility>
#include <vector>

#include "thermodynamic/pkgread.hpp"

namespace brenvik::thermo {

PyObject *interned(const char *s) {
  // A few names of the model tables: a linear search over their pointers.
  static std::vector<std::pair<const char *, PyObject *>> cache;
  for (auto &[k, v] : cache)
    if (k == s) return v;
  PyObject *v = PyUnicode_InternFromString(s);
  if (!v) throw nb::python_error();
  cache.emplace_back(s, v);  // kept for the life of the process
  return v;
}

const ActivityInfo *activity_of_name(PyObject *o) {
  // The method text of the package last asked about, held (a str does not change), so that
  // the calls on one package compare no text. Read with the GIL held.
  static PyObject *last = nullptr;
  static const ActivityInfo *last_info = nullptr;
  if (o == last) return last_info;
  const ActivityInfo *found = nullptr;
  for (const ActivityInfo &a : activity_models())
    if (str_is(o, a.method)) {
      found = &a;
      break;
    }
  if (PyUnicode_CheckExact(o)) {
    Py_INCREF(o);
    Py_XDECREF(last);
    last = o;
    last_info = found;
  }
  return found;
}

const CubicModel *cubic_of_name(PyObject *o) {
  for (const CubicModel &c : cubic_models())
    if (c.method && str_is(o, c.method)) return &c;
  return nullptr;
}

bool activity_attr(PyObject *key, bool planes) {
  if (!PyUnicode_Check(key)) return false;
  for (const ActivityInfo &a : activity_models()) {
    if (planes) {
      if (a.params && PyUnicode_CompareWithASCIIString(key, a.params) == 0) return true;
    } else if (a.component) {
      for (const char *const *name = a.component; *name; ++name)
        if (PyUnicode_CompareWithASCIIString(key, *name) == 0) return true;
    }
  }
  return false;
}

}  // namespace brenvik::thermo
