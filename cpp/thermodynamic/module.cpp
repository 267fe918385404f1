// brenvik.thermodynamic: module entry, load-time imports and constants.
//
// Multi-phase initialisation (PEP 489) with our own create and exec slots instead of the
// NB_MODULE macro: the module belongs to the first interpreter that loads it, a second
// import in that interpreter gets the same module object back, and executing the module
// body on another module object is refused. nanobind is set up inside the exec slot the way
// NB_MODULE does it, for a module that nanobind did not create itself (its domain is then
// anchored in a capsule of the module dict).
#define BRENVIK_IMPORT_ARRAY
#include "bind/arrays.hpp"
#include "bind/errors.hpp"
#include "bind/signature.hpp"
#include "thermodynamic/pkgread.hpp"
#include "thermodynamic/thermo.hpp"

#include <cstdint>
#include <string>

namespace nb = nanobind;

bool brenvik::bind::import_numpy() {
  import_array1(false);
  return true;
}

namespace brenvik::thermo {

namespace {

nb::module_ *g_mod = nullptr;        // module() of the other source files
PyObject *g_created = nullptr;       // strong reference: the one module object of the process
bool g_ready = false;                // the exec slot has completed on g_created
int64_t g_interp = -1;               // ID of the interpreter that owns the module

// The kernels in load order: the correlations, the activity models' own (from their table),
// then the rest.
const char *const KERNELS_CORRELATIONS[] = {"_k_psat", "_k_cpig", "_k_cpig_ds", "_k_dhvl",
                                            "_k_dnl"};
const char *const KERNELS[] = {
    "_k_cubic_pure",    "_k_cubic_roots",
    "_k_eos",           "_k_eos_stable_phase",           "_k_stability_eos", "_k_flash_tp_eos",
    "_k_psat_all",      "_k_henry",       "_k_lngamma_inf", "_k_hoc_B",     "_k_phi_hoc",
    "_k_phi_vap",       "_k_vl_pure",     "_k_fref",     "_k_lngamma",      "_k_h_ig",
    "_k_rachford_rice", "_k_flash_tp",    "_k_bubble_t", "_k_dew_t"};

const char *const CODES[] = {"CPIG_DIPPR",   "CPIG_POLY",    "DHVL_DIPPR",
                             "DHVL_WATSON",  "DNL_DIPPR105", "DNL_DIPPR116"};

const char *const MODULE_DOC =
    "Thermodynamic properties and phase equilibria of mixtures in the scope of an Aspen "
    "Properties / CAPE-OPEN property package: component data, property methods, ideal-gas and "
    "liquid enthalpies, vapor pressure, activity coefficients, equations of state, flash "
    "calculations, and Pyomo expression builders of the same formulas for equation-oriented "
    "models.\n"
    "\n"
    "Layers: the kernels _k_* (brenvik.thermo_kernels) take plain arrays and return values "
    "together with their analytic derivatives; the module functions take a PropertyPackage as "
    "their first argument and are the public interface; the *_expr builders write the same "
    "formulas as Pyomo expressions.\n"
    "\n"
    "Units: K, Pa, kmol, J (Aspen Plus SI); enthalpies in J/kmol, entropies in J/kmol-K, molar "
    "volumes in m3/kmol. Enthalpy reference state: the ideal gas at 298.15 K with the enthalpy "
    "of formation of each component, as in Aspen Plus.";

nb::object import_module(const char *name) {
  PyObject *m = PyImport_ImportModule(name);
  if (!m) throw nb::python_error();
  return nb::steal(m);
}

// The body of the module: names bound in load order.
void exec_body(nb::module_ m) {
  m.attr("math") = import_module("math");
  m.attr("threading") = import_module("threading");
  m.attr("np") = import_module("numpy");
  if (!bind::import_numpy()) throw nb::python_error();
  m.attr("R") = import_from("brenvik", "R");
  for (const char *k : KERNELS_CORRELATIONS) m.attr(k) = import_from("brenvik.thermo_kernels", k);
  for (const ActivityInfo &a : activity_models())
    if (a.kernel) m.attr(a.kernel) = import_from("brenvik.thermo_kernels", a.kernel);
  for (const char *k : KERNELS) m.attr(k) = import_from("brenvik.thermo_kernels", k);
  m.attr("TREF") = 298.15;
  for (const char *c : CODES) m.attr(c) = import_from("brenvik.thermo_kernels", c);
  for (const CubicModel *c : cubic_models_by_name())
    m.attr(c->code_name) = import_from("brenvik.thermo_kernels", c->code_name);
  // The kernel module's class, so that both modules raise the same one.
  m.attr("ConvergenceError") = import_from("brenvik.thermo_kernels", "ConvergenceError");
  bind::install_translation(m.attr("ConvergenceError"));
  init_readers();
  register_package(m);
  register_properties(m);
  m.attr("_ELEC") = m.attr("threading").attr("local")();
  m.attr("ELEC_MIN_WATER") = 1e-06;
  register_lookup(m);
  register_equilibrium(m);
  register_vlle(m);
  register_analysis(m);
  register_envelope(m);
  register_lle(m);
  register_azeotrope_multi(m);
  register_expressions(m);
  register_batch(m);
  bind::sign_functions(m);  // inspect.signature of the functions made by nanobind
  m.attr("__doc__") = MODULE_DOC;
}

int64_t current_interpreter() { return (int64_t)PyInterpreterState_GetID(PyInterpreterState_Get()); }

void forget() {
  set_module(nullptr);
  Py_CLEAR(g_created);
  g_ready = false;
  g_interp = -1;
}

PyObject *create_slot(PyObject *spec, PyModuleDef *) {
  int64_t id = current_interpreter();
  if (id < 0 && PyErr_Occurred()) return nullptr;
  if (g_interp != -1 && g_interp != id) {
    PyErr_SetString(PyExc_ImportError,
                    "Interpreter change detected - this module can only be loaded into one "
                    "interpreter per process.");
    return nullptr;
  }
  if (g_created) return Py_NewRef(g_created);
  PyObject *name = PyObject_GetAttrString(spec, "name");
  if (!name) return nullptr;
  PyObject *m = PyModule_NewObject(name);
  Py_DECREF(name);
  if (!m) return nullptr;
  g_created = Py_NewRef(m);
  g_ready = false;
  g_interp = id;
  return m;
}

int exec_slot(PyObject *m) {
  if (g_ready && m == g_created) return 0;
  if (g_ready || m != g_created) {
    PyErr_SetString(PyExc_RuntimeError,
                    "Module 'thermodynamic' has already been imported. Re-initialisation is not "
                    "supported.");
    return -1;
  }
  nanobind::detail::init_singletons();
  if (!nanobind::detail::nb_backend_init("thermodynamic")) {
    forget();
    return -1;
  }
  nanobind::detail::internals = NB_CALL(nb_module_init)(NB_DOMAIN_STR, m);
  if (!nanobind::detail::internals) {
    forget();
    return -1;
  }
  set_module(m);
  try {
    exec_body(nb::borrow<nb::module_>(m));
    g_ready = true;
    return 0;
  } catch (nb::python_error &e) {
    e.restore();
  } catch (const nb::builtin_exception &e) {
    PyErr_SetString(e.type() == nb::exception_type::import_error ? PyExc_ImportError
                                                                  : PyExc_RuntimeError,
                    e.what());
  } catch (const std::exception &e) {
    PyErr_SetString(PyExc_ImportError, e.what());
  }
  forget();
  return -1;
}

PyModuleDef_Slot g_slots[] = {
    {Py_mod_create, (void *)create_slot},
    {Py_mod_exec, (void *)exec_slot},
#if PY_VERSION_HEX >= 0x030C0000
    // The create slot itself refuses every interpreter but the first one, with our own
    // message; declaring the strictest support level would make the import machinery refuse
    // isolated subinterpreters earlier, with a generic message, before that check runs.
    {Py_mod_multiple_interpreters, Py_MOD_PER_INTERPRETER_GIL_SUPPORTED},
#endif
    {0, nullptr},
};

PyModuleDef g_def = {
    PyModuleDef_HEAD_INIT,
    "thermodynamic",  // m_name
    nullptr,          // m_doc: set by the exec slot (a second create must not reset it)
    0,                // m_size
    nullptr,          // m_methods
    g_slots,          // m_slots
    nullptr,          // m_traverse
    nullptr,          // m_clear
    nullptr,          // m_free
};

}  // namespace

// `from <modname> import <name>`, with the ImportError that statement raises for a missing name.
nb::object import_from(const char *modname, const char *name) {
  nb::object mod = nb::steal(PyImport_ImportModule(modname));
  if (!mod.is_valid()) throw nb::python_error();
  PyObject *v = PyObject_GetAttrString(mod.ptr(), name);
  if (v) return nb::steal(v);
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw nb::python_error();
  PyErr_Clear();
  nb::object file = nb::steal(PyObject_GetAttrString(mod.ptr(), "__file__"));
  if (!file.is_valid()) PyErr_Clear();
  nb::object msg;
  if (file.is_valid() && PyUnicode_Check(file.ptr()))
    msg = nb::steal(PyUnicode_FromFormat("cannot import name '%s' from '%s' (%U)", name, modname,
                                         file.ptr()));
  else
    msg = nb::steal(PyUnicode_FromFormat("cannot import name '%s' from '%s' (unknown location)",
                                         name, modname));
  if (!msg.is_valid()) throw nb::python_error();
  nb::object modname_obj = nb::steal(PyUnicode_FromString(modname));
  PyErr_SetImportError(msg.ptr(), modname_obj.ptr(),
                       file.is_valid() && PyUnicode_Check(file.ptr()) ? file.ptr() : nullptr);
  throw nb::python_error();
}

void set_module(PyObject *m) {
  if (!g_mod) g_mod = new nb::module_(nb::steal<nb::module_>(nb::handle()));  // never freed
  *g_mod = m ? nb::borrow<nb::module_>(m) : nb::steal<nb::module_>(nb::handle());
}

nb::module_ &module() {
  if (!g_mod || !g_mod->is_valid()) throw nb::import_error("brenvik.thermodynamic is not loaded");
  return *g_mod;
}

nb::object module_attr(const char *name) {
  PyObject *v = PyObject_GetAttrString(module().ptr(), name);
  if (!v) throw nb::python_error();
  return nb::steal(v);
}

int method_code(nb::handle pp) {
  static PyObject *s_method = PyUnicode_InternFromString("method");
  static PyObject *s_methods = PyUnicode_InternFromString("METHODS");
  nb::object name = data_attr(pp, s_method);
  // METHODS as the module's namespace holds it at this call, read from the namespace dict (the
  // module's own getattr costs as much as the rest of a small property call)
  PyObject *table = PyDict_GetItemWithError(PyModule_GetDict(module().ptr()), s_methods);
  nb::object held;
  if (!table) {
    if (PyErr_Occurred()) throw nb::python_error();
    held = module_attr("METHODS");
    table = held.ptr();
  }
  PyObject *code = PyDict_CheckExact(table) ? PyDict_GetItemWithError(table, name.ptr()) : nullptr;
  nb::object got;
  if (!code) {
    if (PyErr_Occurred()) throw nb::python_error();
    got = nb::steal(PyObject_GetItem(table, name.ptr()));  // the KeyError of a missing method
    if (!got.is_valid()) throw nb::python_error();
    code = got.ptr();
  }
  long v = PyLong_AsLong(code);
  if (v == -1 && PyErr_Occurred()) throw nb::python_error();
  return (int)v;
}

bool is_eos(nb::handle pp) { return cubic_method_code(method_code(pp)); }

}  // namespace brenvik::thermo

extern "C" NB_EXPORT PyObject *PyInit_thermodynamic(void) {
  return PyModuleDef_Init(&brenvik::thermo::g_def);
}
