"""Module surface of brenvik.thermodynamic: loading, names in load order, constants, method
classification, and the one-interpreter / no-re-initialisation rules."""

import math
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import brenvik
import brenvik.thermo_kernels as tk
import brenvik.thermodynamic as t

KERNELS = ["_k_psat", "_k_cpig", "_k_cpig_ds", "_k_dhvl", "_k_dnl", "_k_nrtl", "_k_wilson",
           "_k_uniquac", "_k_cubic_pure", "_k_cubic_roots", "_k_eos", "_k_eos_stable_phase",
           "_k_stability_eos", "_k_flash_tp_eos", "_k_psat_all", "_k_henry", "_k_lngamma_inf",
           "_k_hoc_B", "_k_phi_hoc", "_k_phi_vap", "_k_vl_pure", "_k_fref", "_k_lngamma",
           "_k_h_ig", "_k_rachford_rice", "_k_flash_tp", "_k_bubble_t", "_k_dew_t"]
CODES = ["CPIG_DIPPR", "CPIG_POLY", "DHVL_DIPPR", "DHVL_WATSON", "DNL_DIPPR105", "DNL_DIPPR116",
         "EOS_PR", "EOS_RK", "EOS_SRK"]

PURE = dict(MW=18.0, TC=600.0, PC=5e6, OMEGA=0.3, PLXANT=[1.0], CPIG=[1.0])


def run_python(code):
    """Run code in a fresh interpreter (same environment); returns the completed process."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=120)


def test_load_order_of_names():
    names = list(vars(t))
    head = ["math", "threading", "np", "R"] + KERNELS + ["TREF"] + CODES + [
        "PropertyPackage", "VAPOR", "DEBYE", "hoc_pair_parameters", "METHODS", "GAMMA",
        "TRANSPORT_PARAMS", "ASPEN_BASE", "_method", "_is_eos"]
    pos = [names.index(x) for x in head]
    assert pos == sorted(pos)
    tail = ["_is_eos", "fugacity_coefficients", "_dhv_ref", "PREF", "liquid_volume", "kvalues",
            "_ELEC", "ELEC_MIN_WATER", "pure_property"]
    pos = [names.index(x) for x in tail]
    assert pos == sorted(pos)


def test_imported_objects():
    assert t.math is math
    assert t.threading is threading
    assert t.np is np
    assert t.R == brenvik.R == 8314.46261815324
    for k in KERNELS:
        assert getattr(t, k) is getattr(tk, k), k
    for c in CODES:
        assert getattr(t, c) == getattr(tk, c) and type(getattr(t, c)) is int, c


def test_constants():
    assert t.TREF == 298.15
    assert t.PREF == 101325.0
    assert t.DEBYE == 3.16227766e-25
    assert t.ELEC_MIN_WATER == 1e-06
    assert t.GAMMA == ("NRTL", "WILSON", "UNIQUAC")
    assert t.TRANSPORT_PARAMS == ("MULDIP", "MUVDIP", "KLDIP", "KVDIP", "SIGDIP")
    assert t.ASPEN_BASE == {"WILS": "WILSON", "UNIQ": "UNIQUAC"}
    assert t.VAPOR == {"IDEAL": 0, "RK": 1, "HOC": 2}
    assert list(t.VAPOR) == ["IDEAL", "RK", "HOC"]


def test_methods_table_order_and_values():
    assert list(t.METHODS) == ["IDEAL", "NRTL", "WILSON", "UNIQUAC", "PENG-ROB", "RK-SOAVE"]
    assert t.METHODS["IDEAL"] == 0 and t.METHODS["NRTL"] == 1
    assert t.METHODS["WILSON"] == 5 and t.METHODS["UNIQUAC"] == 6
    assert t.METHODS["PENG-ROB"] == tk.EOS_PR and t.METHODS["RK-SOAVE"] == tk.EOS_SRK
    # the codes share a selector with the activity models: all distinct
    codes = [tk.EOS_PR, tk.EOS_RK, tk.EOS_SRK]
    assert len(set(codes)) == 3 and not set(codes) & {0, 1, 5, 6}


def test_elec_is_thread_local():
    assert isinstance(t._ELEC, threading.local)
    seen = {}

    def worker():
        t._ELEC.off = True
        seen["worker"] = t._ELEC.off

    th = threading.Thread(target=worker)
    th.start()
    th.join()
    assert seen["worker"] is True
    assert not hasattr(t._ELEC, "off")


def test_module_docstring():
    doc = t.__doc__
    assert isinstance(doc, str)
    for part in ("CAPE-OPEN", "_k_", "PropertyPackage", "Pyomo", "K, Pa, kmol, J", "298.15 K",
                 "enthalpy of formation"):
        assert part in doc, part


@pytest.mark.parametrize("method, eos", [
    ("IDEAL", False), ("IDEAL-RK", False), ("NRTL", False), ("NRTL-RK", False),
    ("NRTL-HOC", False), ("WILSON", False), ("WILS-RK", False), ("WILS-HOC", False),
    ("UNIQUAC", False), ("UNIQ-RK", False), ("UNIQ-HOC", False),
    ("PENG-ROB", True), ("RK-SOAVE", True),
])
def test_method_and_is_eos(method, eos):
    pp = t.PropertyPackage(["A", "B"], method, {"A": PURE, "B": PURE})
    assert t._is_eos(pp) is eos
    assert t._method(pp) == t.METHODS[pp.method]
    assert type(t._method(pp)) is int


def test_method_of_unknown_name():
    class Fake:
        method = "FOO"

    with pytest.raises(KeyError):
        t._method(Fake())
    with pytest.raises(KeyError):
        t._is_eos(Fake())


def test_loading_imports_no_scipy_or_pyomo():
    r = run_python("""
        import sys
        import brenvik.thermodynamic
        bad = [m for m in sys.modules if m.split('.')[0] in ('scipy', 'pyomo')]
        others = [m for m in ('brenvik.aspen_link', 'brenvik.transport', 'brenvik.diagnostics')
                  if m in sys.modules]
        print(bad, others)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.strip() == "[] []"


def test_second_import_returns_the_same_module():
    r = run_python("""
        import importlib, sys
        import brenvik.thermodynamic as a
        del sys.modules['brenvik.thermodynamic']
        import brenvik.thermodynamic as b
        c = importlib.reload(b)
        print(a is b, b is c, a.PropertyPackage is c.PropertyPackage)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["True", "True", "True"]


def test_reinitialisation_refused():
    # run the module's exec step on a different module object, through the C API
    r = run_python("""
        import ctypes, types
        import brenvik.thermodynamic as t
        lib = ctypes.PyDLL(t.__file__)
        lib.PyInit_thermodynamic.restype = ctypes.c_void_p
        moddef = lib.PyInit_thermodynamic()
        ctypes.pythonapi.PyModule_ExecDef.argtypes = [ctypes.py_object, ctypes.c_void_p]
        ctypes.pythonapi.PyModule_ExecDef.restype = ctypes.c_int
        other = types.ModuleType('brenvik.thermodynamic')
        try:
            ctypes.pythonapi.PyModule_ExecDef(other, moddef)
        except RuntimeError as e:
            print('RuntimeError:', e)
        print(ctypes.pythonapi.PyModule_ExecDef(t, moddef))
        print('PropertyPackage' in vars(other))
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines() == [
        "RuntimeError: Module 'thermodynamic' has already been imported. Re-initialisation is not "
        "supported.",
        "0",
        "False",
    ]


def test_second_interpreter_refused():
    r = run_python("""
        import brenvik.thermodynamic
        try:
            import _xxsubinterpreters as si
        except ImportError:
            print('SKIP')
            raise SystemExit
        i = si.create()
        try:
            si.run_string(i, "import brenvik.thermodynamic")
            print('loaded')
        except Exception as e:
            print(e)
    """)
    assert r.returncode == 0, r.stderr
    if r.stdout.strip() == "SKIP":
        pytest.skip("no subinterpreter module in this Python")
    assert "ImportError" in r.stdout
    assert ("Interpreter change detected - this module can only be loaded into one "
            "interpreter per process.") in r.stdout


@pytest.mark.parametrize("missing", ["_k_dew_t", "_k_psat", "EOS_SRK", "CPIG_DIPPR"])
def test_missing_dependency_fails_the_import(missing):
    r = run_python(f"""
        import sys, types
        import brenvik.thermo_kernels as real
        fake = types.ModuleType('brenvik.thermo_kernels')
        fake.__file__ = real.__file__
        for k, v in vars(real).items():
            if not k.startswith('__') and k != {missing!r}:
                setattr(fake, k, v)
        for k in {KERNELS!r}:
            if k != {missing!r} and not hasattr(fake, k):
                setattr(fake, k, lambda *a: None)
        sys.modules['brenvik.thermo_kernels'] = fake
        try:
            import brenvik.thermodynamic
            print('loaded')
        except ImportError as e:
            print(type(e).__name__, e.name, '|', e)
        print('brenvik.thermodynamic' in sys.modules)
        sys.modules['brenvik.thermo_kernels'] = real
        import brenvik.thermodynamic as t
        print(t.PropertyPackage.__name__, t.METHODS['RK-SOAVE'] == real.EOS_SRK)
    """)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[0].startswith(f"ImportError brenvik.thermo_kernels | cannot import name '{missing}' "
                               "from 'brenvik.thermo_kernels'")
    assert lines[1:] == ["False", "PropertyPackage True"]


def test_missing_gas_constant_fails_the_import():
    r = run_python("""
        import sys, brenvik
        del brenvik.R
        try:
            import brenvik.thermodynamic
        except ImportError as e:
            print(e)
        print('brenvik.thermodynamic' in sys.modules)
    """)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines()[0].startswith("cannot import name 'R' from 'brenvik'")
    assert r.stdout.splitlines()[1] == "False"
