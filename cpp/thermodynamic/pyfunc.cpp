// Argument parsing and exception translation of the module functions (see pyfunc.hpp).
#include "thermodynamic/pyfunc.hpp"

#include <new>
#include <stdexcept>

namespace brenvik::thermo {

// ---------------------------------------------------------------------------------------
// Calling convention: positional-or-keyword parameters with optional defaults, parsed like
// a Python function, with Python's own TypeError messages.

[[noreturn]] void type_error(const std::string &msg) { throw nb::type_error(msg.c_str()); }

void parse_args(const FnSpec &s, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
                PyObject **out) {
  if (nargs > s.nparams) {
    std::string m = std::string(s.name) + "() takes ";
    if (s.nrequired == s.nparams)
      m += std::to_string(s.nparams);
    else
      m += "from " + std::to_string(s.nrequired) + " to " + std::to_string(s.nparams);
    m += s.nparams == 1 && s.nrequired == 1 ? " positional argument" : " positional arguments";
    m += " but " + std::to_string((long long)nargs) + (nargs == 1 ? " was" : " were") + " given";
    type_error(m);
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
  if (kwnames) {
    Py_ssize_t nk = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nk; ++k) {
      PyObject *key = PyTuple_GET_ITEM(kwnames, k);
      int slot = -1;
      for (int p = 0; p < s.nparams; ++p)
        if (PyUnicode_CompareWithASCIIString(key, s.params[p]) == 0) {
          slot = p;
          break;
        }
      if (slot < 0) {
        const char *kn = PyUnicode_AsUTF8(key);
        if (!kn) throw nb::python_error();
        type_error(std::string(s.name) + "() got an unexpected keyword argument '" + kn + "'");
      }
      if (out[slot])
        type_error(std::string(s.name) + "() got multiple values for argument '" + s.params[slot] +
                   "'");
      out[slot] = args[nargs + k];
    }
  }
  int missing = 0;
  for (int p = 0; p < s.nrequired; ++p) missing += out[p] == nullptr;
  if (missing) {
    std::string m = std::string(s.name) + "() missing " + std::to_string(missing) +
                    " required positional argument" + (missing > 1 ? "s" : "") + ": ";
    int k = 0;
    for (int p = 0; p < s.nrequired; ++p) {
      if (out[p]) continue;
      if (k > 0) m += missing > 2 ? ", " : " ";
      if (k > 0 && k == missing - 1) m += "and ";
      m += std::string("'") + s.params[p] + "'";
      ++k;
    }
    type_error(m);
  }
}

// The one place where C++ exceptions become Python exceptions.
void set_python_error() {
  try {
    throw;
  } catch (nb::python_error &e) {
    e.restore();
  } catch (nb::builtin_exception &e) {
    PyObject *t = PyExc_RuntimeError;
    switch (e.type()) {
      case nb::exception_type::index_error: t = PyExc_IndexError; break;
      case nb::exception_type::key_error: t = PyExc_KeyError; break;
      case nb::exception_type::value_error: t = PyExc_ValueError; break;
      case nb::exception_type::type_error: t = PyExc_TypeError; break;
      case nb::exception_type::attribute_error: t = PyExc_AttributeError; break;
      case nb::exception_type::stop_iteration: t = PyExc_StopIteration; break;
      case nb::exception_type::buffer_error: t = PyExc_BufferError; break;
      case nb::exception_type::import_error: t = PyExc_ImportError; break;
      default: break;
    }
    PyErr_SetString(t, e.what());
  } catch (const std::invalid_argument &e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const std::domain_error &e) {
    PyErr_SetString(PyExc_ValueError, e.what());
  } catch (const std::out_of_range &e) {
    PyErr_SetString(PyExc_IndexError, e.what());
  } catch (const std::bad_alloc &) {
    PyErr_NoMemory();
  } catch (const std::exception &e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
  }
}

void add_function(nb::module_ &m, PyMethodDef &d) {
  nb::object modname = m.attr("__name__");
  PyObject *f = PyCMethod_New(&d, nullptr, modname.ptr(), nullptr);
  if (!f) throw nb::python_error();
  m.attr(d.ml_name) = nb::steal(f);
}

}  // namespace brenvik::thermo
