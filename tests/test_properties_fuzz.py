"""Bad arguments and damaged packages thrown at the property functions: the process never
crashes, and what cannot be computed raises an ordinary Python exception.

The fuzzing runs in a child process so that a crash (segfault, abort) fails the test instead of
ending the test session.
"""

import subprocess
import sys
import textwrap

import pytest

FUZZ = textwrap.dedent(r'''
import random, sys
import numpy as np
import brenvik.thermodynamic as td
from brenvik import data

rng = random.Random(int(sys.argv[1]))
ALLOWED = (ValueError, TypeError, IndexError, AttributeError, KeyError, RuntimeError, ZeroDivisionError,
           OverflowError)

def package():
    name, method = rng.choice([("acetone-methanol-water", "NRTL"), ("acetone-methanol-water", "NRTL-HOC"),
                               ("ethanol-water", "NRTL-RK"), ("ethanol-water-uniquac", "UNIQUAC"),
                               ("methanol-water-wilson", "WILSON"), ("co2-water", "NRTL"),
                               ("natural-gas", "PENG-ROB"), ("natural-gas", "RK-SOAVE"),
                               ("light-alkanes-ideal", "IDEAL")])
    kw = data.sample(name)
    kw["method"] = method
    return td.PropertyPackage(**kw)

def bad_value(n):
    return rng.choice([
        None, "abc", b"V", 1j, float("nan"), float("inf"), -1.0, 0.0, 1e300, -1e300, 10**40, True,
        [], [[]], {}, object(), np.array([]), np.zeros((n, n)), np.zeros(n + 1), np.zeros(max(n - 1, 0)),
        np.full(n, np.nan), np.full(n, -1.0), np.zeros(n), np.zeros(n, dtype=object), np.array(["a"] * n),
        np.ones(n, dtype=np.float32), np.ones(2 * n)[::2], np.ones(n, dtype=np.int64), [1.0] * n,
        np.ones((n, 9)), np.ones((3, n, n)), np.ones((6, n, n)),
        # text that float() reads as a number (taken where T and P go through float())
        "350.0", b"2e5", bytearray(b"300"), "nan", "-1e5", "1e999", " 1e-300 ",
    ])

ATTRS = ["n", "TC", "PC", "OMEGA", "TCE", "PCE", "OMEGAE", "kij", "plxant", "cpig", "cpig_kind", "DHFORM",
         "DGFORM", "dhvl", "dhvl_kind", "dnl", "dnl_kind", "RKTZRA", "VCRKT", "VC", "MW", "nrtl", "wilson",
         "uniquac", "GMUQR", "is_henry", "henry", "has_henry", "_kzero", "_hoc", "vapor", "method", "RGYR",
         "MUP", "HOCETA"]

def calls(pp, n):
    x = np.full(n, 1.0 / n)
    T, P = 250.0 + 150.0 * rng.random(), 1e4 + 5e6 * rng.random()
    return [
        (td.fugacity_coefficients, [pp, x, T, P, rng.choice(["V", "L"])]),
        (td.psat, [pp, T]), (td.fref, [pp, x, T, P]), (td.phi_vapor, [pp, x, T, P]),
        (td.lngamma, [pp, x, T]), (td.kvalues, [pp, T, P, x, x]),
        (td.enthalpy_vapor, [pp, T, x, P]), (td._vapor_departure, [pp, x, T, P]),
        (td.enthalpy_liquid, [pp, T, x, P]), (td._dh_ref, [pp, T, x, P]), (td._dhv_ref, [pp, T, x]),
        (td.liquid_volume, [pp, T, x]), (td._s_ig, [pp, T, x, P]), (td.entropy_vapor, [pp, T, x, P]),
        (td.entropy_liquid, [pp, T, x, P]),
        (td.pure_property, [pp, rng.randrange(-n - 1, n + 1), rng.choice(["psat", "rho_l", "dhvl", "cp_ig",
                                                                           "h_ig", "x"]), T]),
    ]

for rnd in range(60):
    pp = package()
    n = pp.n
    if rng.random() < 0.5:  # a damaged package, with or without its caches filled
        if rng.random() < 0.5:
            try:
                pp.vargs, pp.hargs, pp.p6
            except ALLOWED:
                pass
        for _ in range(rng.randint(1, 2)):
            setattr(pp, rng.choice(ATTRS), bad_value(n))
    for fn, args in calls(pp, n):
        for trial in range(3):
            a = list(args)
            if trial:
                a[rng.randrange(1, len(a))] = bad_value(n)
            try:
                r = fn(*a)
            except ALLOWED:
                pass
print("ok")
''')


@pytest.mark.parametrize("seed", range(4))
def test_property_functions_never_crash(seed):
    r = subprocess.run([sys.executable, "-c", FUZZ, str(seed)], capture_output=True, text=True, timeout=600)
    assert r.returncode == 0, "seed %d: exit %d\n%s" % (seed, r.returncode, r.stderr[-3000:])
    assert r.stdout.strip().endswith("ok")
