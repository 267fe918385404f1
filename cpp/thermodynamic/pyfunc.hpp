// The calling convention of the module functions of brenvik.thermodynamic: plain CPython
// functions (METH_FASTCALL | METH_KEYWORDS) whose parameters are positional-or-keyword with
// optional defaults, parsed like a Python function with Python's own TypeError messages; their
// C++ exceptions become Python exceptions through the table shared with the kernel module
// (bind/errors.hpp).
//
// An implementation receives the arguments in parameter order, nullptr where the caller left
// a parameter out (its default applies). The same implementations are called from C++ by
// the other areas of the module with an argument array of their own, so that a diagram calls
// a bubble point without a round trip through Python attribute lookup.
#pragma once

#include <Python.h>

#include <cstddef>
#include <string>

#include "bind/errors.hpp"
#include "thermodynamic/thermo.hpp"

namespace brenvik::thermo {

constexpr int MAXARG = 9;

struct FnSpec {
  const char *name;
  int nparams;
  int nrequired;
  const char *params[MAXARG];
};

[[noreturn]] void type_error(const std::string &msg);

// Fills out[0..nparams) from a vectorcall argument list (out must be zeroed by the caller).
void parse_args(const FnSpec &s, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames,
                PyObject **out);

// Sets the Python error of the C++ exception being handled (call inside a catch block).
using bind::set_python_error;

using Impl = nb::object (*)(PyObject *const *a);

// Position of a parameter in a function's list, -1 where it has none (at compile time).
constexpr int param_index(const FnSpec &s, const char *name) {
  for (int k = 0; k < s.nparams; ++k) {
    const char *p = s.params[k], *q = name;
    while (*p && *p == *q) ++p, ++q;
    if (*p == *q) return k;
  }
  return -1;
}

// The caller's T [K] and P [Pa] of a public call on package pp, looked at for a likely unit
// mistake (a warning through brenvik.diagnostics, once per package); nullptr where the
// function has no such parameter or the caller left it out.
void unit_check(const char *fn, PyObject *pp, PyObject *T, PyObject *P);
// What the unit check kept for the call's own reads is dropped when the call returns.
void end_call();
struct CallEnd {
  ~CallEnd() { end_call(); }
};

template <Impl F, const FnSpec *S>
PyObject *entry(PyObject *, PyObject *const *args, Py_ssize_t nargsf, PyObject *kwnames) {
  PyObject *a[MAXARG] = {};
  try {
    parse_args(*S, args, PyVectorcall_NARGS(nargsf), kwnames, a);
    // only the caller's own call: the module's functions call each other past this point
    constexpr int ipp = param_index(*S, "pp"), iT = param_index(*S, "T"), iP = param_index(*S, "P");
    if constexpr (ipp >= 0 && (iT >= 0 || iP >= 0)) {
      CallEnd end;
      unit_check(S->name, a[ipp], iT >= 0 ? a[iT] : nullptr, iP >= 0 ? a[iP] : nullptr);
      return F(a).release().ptr();
    } else {
      return F(a).release().ptr();
    }
  } catch (...) {
    set_python_error();
    return nullptr;
  }
}

// Binds the function of a method definition on module m (the definition must outlive m).
void add_function(nb::module_ &m, PyMethodDef &d);

}  // namespace brenvik::thermo

// FN_SPEC(sp_flash_tp, "flash_tp", 4, "pp", "z", "T", "P", "tol", "maxit"): the parameter
// list of a function, the first `nreq` required.
#define FN_SPEC(var, name, nreq, ...) \
  constexpr ::brenvik::thermo::FnSpec var{name, (int)std::size({__VA_ARGS__}), nreq, {__VA_ARGS__}};

// The PyMethodDef fields of an implementation and its parameter list.
#define FN_ENTRY(impl, spec)                                                                 \
  (PyCFunction)(void (*)(void))::brenvik::thermo::entry<impl, &spec>, METH_FASTCALL | METH_KEYWORDS
