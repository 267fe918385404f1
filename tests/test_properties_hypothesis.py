"""Property-based fuzzing of the public property functions (hypothesis).

Random packages of 2 to 8 components, plausible or deliberately broken, and random states:
every call either returns finite numbers or raises ValueError or TypeError with a message, and
wherever a composition is an input, f(c z) = f(z) for c in SCALES.

The examples are derived from a fixed seed and bounded, so that a run is repeatable. A longer
run (new examples each time) is one command:

    BRENVIK_FUZZ_EXAMPLES=20000 PYTHONPATH=build/dev/pkg python3 -m pytest -q tests/test_properties_hypothesis.py

To add a function: one row in FUNCTIONS.
"""

import math
import os

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import brenvik.thermodynamic as td

EXAMPLES = int(os.environ.get("BRENVIK_FUZZ_EXAMPLES", "40"))
FUZZ = settings(max_examples=EXAMPLES, deadline=None, derandomize="BRENVIK_FUZZ_EXAMPLES" not in os.environ,
                database=None, suppress_health_check=list(HealthCheck))
SCALES = (1e-3, 1.01, 2.0)

# (name, call(pp, z, T, P), takes a composition)
FUNCTIONS = [
    ("fugacity_coefficients V", lambda pp, z, T, P: td.fugacity_coefficients(pp, z, T, P), True),
    ("fugacity_coefficients L", lambda pp, z, T, P: td.fugacity_coefficients(pp, z, T, P, "L"), True),
    ("psat", lambda pp, z, T, P: td.psat(pp, T), False),
    ("fref", lambda pp, z, T, P: td.fref(pp, z, T, P), True),
    ("phi_vapor", lambda pp, z, T, P: td.phi_vapor(pp, z, T, P), True),
    ("lngamma", lambda pp, z, T, P: td.lngamma(pp, z, T), True),
    ("kvalues", lambda pp, z, T, P: td.kvalues(pp, T, P, z), True),
    ("enthalpy_vapor", lambda pp, z, T, P: td.enthalpy_vapor(pp, T, z, P), True),
    ("enthalpy_liquid", lambda pp, z, T, P: td.enthalpy_liquid(pp, T, z, P), True),
    ("enthalpy_liquid without P", lambda pp, z, T, P: td.enthalpy_liquid(pp, T, z), True),
    ("entropy_vapor", lambda pp, z, T, P: td.entropy_vapor(pp, T, z, P), True),
    ("entropy_liquid", lambda pp, z, T, P: td.entropy_liquid(pp, T, z, P), True),
    ("liquid_volume", lambda pp, z, T, P: td.liquid_volume(pp, T, z), True),
    ("pure_property psat", lambda pp, z, T, P: td.pure_property(pp, 0, "psat", T), False),
    ("pure_property rho_l", lambda pp, z, T, P: td.pure_property(pp, pp.n - 1, "rho_l", T), False),
    ("pure_property h_ig", lambda pp, z, T, P: td.pure_property(pp, 0, "h_ig", T), False),
]

METHODS = ["IDEAL", "NRTL", "NRTL-RK", "NRTL-HOC", "WILSON", "WILS-RK", "UNIQUAC", "UNIQ-HOC", "PENG-ROB", "RK-SOAVE"]
NAN, INF = float("nan"), float("inf")
BAD_NUMBERS = [NAN, INF, -INF, 0.0, -1.0, 1e308, -1e308, 1e-308]


def log_uniform(lo, hi):
    return st.floats(math.log(lo), math.log(hi)).map(math.exp)


@st.composite
def component(draw):
    """Pure-component data of a plausible organic compound or light gas."""
    tc = draw(st.floats(100.0, 800.0))
    tb = tc * draw(st.floats(0.45, 0.75))
    # extended Antoine through the normal boiling point, slope of a Clausius-Clapeyron line
    b = -draw(st.floats(1500.0, 9000.0))
    a = math.log(101325.0) - b / tb
    d = dict(MW=draw(st.floats(2.0, 300.0)), TC=tc, PC=draw(log_uniform(5e5, 2e7)), OMEGA=draw(st.floats(-0.2, 1.2)),
             PLXANT=[a, b, 0.0, 0.0, 0.0, 0.0, 0.0, 50.0, 2000.0], TB=tb,
             DHFORM=draw(st.floats(-5e8, 5e8)), DGFORM=draw(st.floats(-5e8, 5e8)),
             RKTZRA=draw(st.floats(0.2, 0.3)), VC=draw(st.floats(0.03, 1.0)),
             RGYR=draw(st.floats(1e-10, 8e-10)), MUP=draw(st.sampled_from([0.0, 1e-25, 5e-25])),
             GMUQR=draw(st.floats(0.5, 8.0)), GMUQQ=draw(st.floats(0.5, 8.0)))
    if draw(st.booleans()):
        d["CPIGDP"] = [draw(st.floats(2e4, 2e5)), draw(st.floats(0.0, 3e5)), draw(st.floats(500.0, 3000.0)),
                       draw(st.floats(0.0, 2e5)), draw(st.floats(100.0, 1500.0))]
    else:
        d["CPIG"] = [draw(st.floats(2e4, 1e5)), draw(st.floats(0.0, 200.0)), draw(st.floats(-0.1, 0.1))]
    if draw(st.booleans()):
        d["DHVLDP"] = [draw(st.floats(1e7, 8e7)), draw(st.floats(0.3, 0.5)), 0.0, 0.0, 0.0]
    return d


def pairs(draw, ids, letters, scale):
    out = {}
    for i in range(len(ids)):
        for j in range(i + 1, len(ids)):
            if draw(st.booleans()):
                out[(ids[i], ids[j])] = {
                    "ij": {k: draw(st.floats(-s, s)) for k, s in zip(letters, scale)},
                    "ji": {k: draw(st.floats(-s, s)) for k, s in zip(letters, scale)}}
    return out


@st.composite
def package_kwargs(draw):
    """Constructor arguments, valid or with one deliberate fault."""
    n = draw(st.integers(2, 8))
    ids = ["C%d" % k for k in range(n)]
    kw = dict(components=ids, method=draw(st.sampled_from(METHODS)), pure={c: draw(component()) for c in ids},
              nrtl=pairs(draw, ids, "ABC", (3.0, 1500.0, 0.0)), wilson=pairs(draw, ids, "AB", (1.0, 800.0)),
              uniquac=pairs(draw, ids, "AB", (1.0, 500.0)), kij=pairs(draw, ids, "A", (0.15,)))
    for (a, b), p in kw["nrtl"].items():  # alpha between 0.1 and 0.5
        p["ij"]["C"] = draw(st.floats(0.1, 0.5))
    if draw(st.booleans()):
        hoc = {(ids[0], ids[0]): draw(st.sampled_from([0.0, 1.5, 4.5]))}
        kw["hoceta"] = hoc
    fault = draw(st.sampled_from(["none"] * 6 + ["pure", "plxant", "cpig", "binary", "structure"]))
    c = draw(st.sampled_from(ids))
    if fault == "pure":
        kw["pure"][c][draw(st.sampled_from(["MW", "TC", "PC", "OMEGA", "VC", "RKTZRA", "RGYR", "TCEOS", "MUP"]))] = \
            draw(st.sampled_from(BAD_NUMBERS))
    elif fault == "plxant":
        kw["pure"][c]["PLXANT"] = draw(st.sampled_from([[800.0], [10.0, -1000.0, -300.0], [1e5], [-1e5], [NAN],
                                                        [70.0, -7000.0, 0, 0, -8.0, 1e-6, 40.0]]))
    elif fault == "cpig":
        kw["pure"][c].pop("CPIGDP", None)
        kw["pure"][c]["CPIG"] = draw(st.sampled_from([[1e308, 1e308], [-1e6], [0.0, 0.0, 0.0, 0.0, 1e300], [INF]]))
    elif fault == "binary":
        section = draw(st.sampled_from(["nrtl", "wilson", "uniquac", "kij"]))
        kw[section][(ids[0], ids[1])] = {"ij": {draw(st.sampled_from("ABab")): draw(st.sampled_from(
            [5000.0, -5000.0, 1e6, -1e6, NAN, 1e308]))}, "ji": {"A": draw(st.sampled_from([-5000.0, 0.0, 50.0]))}}
    elif fault == "structure":
        what = draw(st.sampled_from(["duplicate", "method", "missing", "key", "unknown pair"]))
        if what == "duplicate":
            kw["components"] = ids + [ids[0]]
        elif what == "method":
            kw["method"] = draw(st.sampled_from([5, None, "FOO"]))
        elif what == "missing":
            del kw["pure"][c][draw(st.sampled_from(["MW", "TC", "PC", "OMEGA", "PLXANT"]))]
        elif what == "key":
            kw["nrtl"][draw(st.sampled_from(["C0C1", 7, ("C0",)]))] = {"ij": {}, "ji": {}}
        else:
            kw["nrtl"][(ids[0], "X")] = {"ij": {"A": 1.0}, "ji": {}}
    return kw


@st.composite
def states(draw, n):
    T = draw(log_uniform(1.0, 3000.0))
    P = draw(log_uniform(1.0, 1e8))
    z = draw(st.lists(st.one_of(st.just(0.0), st.floats(1e-6, 1.0)), min_size=n, max_size=n).filter(lambda v: sum(v) > 0))
    return T, P, np.array(z)


def check_error(e):
    assert isinstance(e, (ValueError, TypeError)), "%s: %s" % (type(e).__name__, e)
    assert str(e).strip(), "%s without a message" % type(e).__name__


def as_array(r):
    return np.concatenate([np.ravel(np.asarray(v, dtype=float)) for v in (r if isinstance(r, tuple) else (r,))])


@pytest.mark.parametrize("name, call, composition", FUNCTIONS, ids=[f[0] for f in FUNCTIONS])
@FUZZ
@given(kw=package_kwargs(), data=st.data())
def test_finite_or_a_clear_error(name, call, composition, kw, data):
    try:
        pp = td.PropertyPackage(**kw)
    except KeyError as e:  # missing required data keeps its KeyError, naming component and key
        assert "component" in str(e)
        return
    except (ValueError, TypeError) as e:
        check_error(e)
        return
    T, P, z = data.draw(states(pp.n))
    try:
        r = as_array(call(pp, z, T, P))
    except Exception as e:  # noqa: BLE001 - the type is what is checked
        check_error(e)
        return
    assert np.all(np.isfinite(r)), "%s returned %r" % (name, r)
    if composition:
        for c in SCALES:
            rc = as_array(call(pp, c * z, T, P))
            np.testing.assert_allclose(rc, r, rtol=1e-9, atol=1e-9 * max(1.0, float(np.max(np.abs(r)))),
                                       err_msg="%s at %g z" % (name, c))
