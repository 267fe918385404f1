"""TP flash, Gibbs-minimisation flash, electrolyte hooks and the flash at given P and T, H, S or
vapor fraction of brenvik.thermodynamic.

A flash is checked by its defining conditions, not by stored numbers: the material balance
z = beta y + (1 - beta) x, equal fugacities of the two phases (K = y/x from kvalues, which
computes gamma-phi or phi-phi equilibrium ratios on its own), the feed enthalpy and entropy as
the amount-weighted phase properties, and invariance under scaling of the feed amounts.
"""

import logging
import math
import threading

import numpy as np
import pytest

import brenvik.thermodynamic as td

P_ATM = 101325.0

# (fixture, T [K], P [Pa]) of two-phase states (checked by the tests: 0 < beta < 1)
TWO_PHASE = [
    ("nrtl_ternary", 340.0, P_ATM),
    ("nrtl_binary", 355.0, P_ATM),
    ("wilson_binary", 350.0, P_ATM),
    ("uniquac_binary", 355.0, P_ATM),
    ("hoc_acid", 378.0, P_ATM),
    ("henry_package", 330.0, P_ATM),
    ("ideal_package", 270.0, P_ATM),
    ("pr_gas", 200.0, 5e6),
    ("pr_gas", 230.0, 5e6),
    ("pr_gas", 220.0, 7e6),
]

# (fixture, T, P, beta of the single phase)
ONE_PHASE = [
    ("nrtl_ternary", 320.0, P_ATM, 0.0),
    ("nrtl_ternary", 380.0, P_ATM, 1.0),
    ("ideal_package", 220.0, P_ATM, 0.0),
    ("pr_gas", 300.0, 5e6, 1.0),
    ("pr_gas", 150.0, 3e6, 0.0),
]


def feed(request, name):
    pp = request.getfixturevalue(name)
    if name == "pr_gas":
        return pp, request.getfixturevalue("pr_gas_feed")
    return pp, np.full(pp.n, 1.0 / pp.n)


def check_equilibrium(pp, z, r, T, P, tol=1e-7):
    beta, x, y = r["beta"], r["x"], r["y"]
    assert 0.0 < beta < 1.0
    np.testing.assert_allclose(beta * y + (1.0 - beta) * x, z / z.sum(), rtol=0, atol=1e-12)
    assert x.sum() == pytest.approx(1.0, abs=1e-12) and y.sum() == pytest.approx(1.0, abs=1e-12)
    K = td.kvalues(pp, T, P, x, y)
    np.testing.assert_allclose(K * x, y, rtol=tol, atol=1e-14)


def phase_sum(pp, r, T, P):
    """Feed H and S from the phase functions, each phase weighted by its amount."""
    b = r["beta"]
    H = S = 0.0
    if b > 0:
        H += b * td.enthalpy_vapor(pp, T, r["y"], P)
        S += b * td.entropy_vapor(pp, T, r["y"], P)
    if b < 1:
        H += (1 - b) * td.enthalpy_liquid(pp, T, r["x"], P)
        S += (1 - b) * td.entropy_liquid(pp, T, r["x"], P)
    return H, S


# ---------------------------------------------------------------------------------------
# flash_tp


@pytest.mark.parametrize("name,T,P", TWO_PHASE)
def test_two_phase_balance_fugacities_and_properties(request, name, T, P):
    pp, z = feed(request, name)
    r = td.flash_tp(pp, z, T, P)
    assert list(r) == ["beta", "x", "y", "H", "S", "iterations", "T", "P"]
    assert type(r["beta"]) is float and type(r["iterations"]) is int and r["iterations"] > 0
    assert r["T"] == T and r["P"] == P
    check_equilibrium(pp, z, r, T, P)
    H, S = phase_sum(pp, r, T, P)
    assert r["H"] == H and r["S"] == S  # the same operations as the phase functions


@pytest.mark.parametrize("name,T,P,beta", ONE_PHASE)
def test_single_phase_is_exact(request, name, T, P, beta):
    pp, z = feed(request, name)
    r = td.flash_tp(pp, z, T, P)
    z = z / z.sum()  # the feed as the flash normalises it
    assert r["beta"] == beta and type(r["beta"]) is float
    np.testing.assert_array_equal(r["x"], z)
    np.testing.assert_array_equal(r["y"], z)
    assert r["x"] is not r["y"]
    phase = (td.enthalpy_vapor, td.entropy_vapor) if beta else (td.enthalpy_liquid, td.entropy_liquid)
    assert r["H"] == phase[0](pp, T, z, P)
    assert r["S"] == phase[1](pp, T, z, P)


@pytest.mark.parametrize("name,T,P", [TWO_PHASE[0], TWO_PHASE[7]])
def test_feed_amounts_are_normalised(request, name, T, P):
    pp, z = feed(request, name)
    a = td.flash_tp(pp, z, T, P)
    b = td.flash_tp(pp, list(7.5 * z), np.float64(T), int(P) if P == int(P) else P)
    assert b["beta"] == pytest.approx(a["beta"], rel=1e-12)
    np.testing.assert_allclose(b["x"], a["x"], rtol=1e-12)
    np.testing.assert_allclose(b["y"], a["y"], rtol=1e-12)
    assert b["H"] == pytest.approx(a["H"], rel=1e-12)
    assert type(b["T"]) is float and type(b["P"]) is float


def test_absent_component_reduces_the_system(nrtl_ternary, nrtl_binary, make_package):
    """A zero amount of water leaves the acetone-methanol flash of the ternary."""
    r = td.flash_tp(nrtl_ternary, [0.5, 0.5, 0.0], 330.0, P_ATM)
    assert r["x"][2] == 0.0 and r["y"][2] == 0.0
    if 0 < r["beta"] < 1:
        check_equilibrium(nrtl_ternary, np.array([0.5, 0.5, 0.0]), r, 330.0, P_ATM)


def test_tolerance_and_iteration_limit_reach_the_solver(nrtl_ternary):
    z = np.array([0.3, 0.3, 0.4])
    loose = td.flash_tp(nrtl_ternary, z, 340.0, P_ATM, 1e-3)
    tight = td.flash_tp(nrtl_ternary, z, 340.0, P_ATM, tol=1e-12)
    assert loose["iterations"] < tight["iterations"]
    assert loose["beta"] == pytest.approx(tight["beta"], abs=1e-2)


def test_unconverged_activity_flash_warns_and_returns(nrtl_ternary, caplog):
    z = np.array([0.3, 0.3, 0.4])
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        r = td.flash_tp(nrtl_ternary, z, 340.0, P_ATM, 1e-14, 2)
    assert r["iterations"] == -2
    assert math.isfinite(r["beta"]) and math.isfinite(r["H"])
    assert any("did not converge" in m.getMessage() for m in caplog.records)


BAD = [
    ("z", [0.5, 0.5], ValueError, "entries"),
    ("z", [0.5, float("nan"), 0.5], ValueError, "z"),
    ("z", [0.5, float("inf"), 0.5], ValueError, "z"),
    ("z", [0.5, -0.1, 0.6], ValueError, "z"),
    ("z", [0.0, 0.0, 0.0], ValueError, "positive sum"),
    ("z", [1e308, 1e308, 1e308], ValueError, "finite sum"),
    ("z", "abc", (TypeError, ValueError), "z"),
    ("T", 0.0, ValueError, "T"),
    ("T", -10.0, ValueError, "T"),
    ("T", float("nan"), ValueError, "T"),
    ("T", float("inf"), ValueError, "T"),
    ("P", 0.0, ValueError, "P"),
    ("P", -1.0, ValueError, "P"),
    ("P", float("nan"), ValueError, "P"),
    ("tol", 0.0, ValueError, "tol"),
    ("maxit", 0, ValueError, "maxit"),
]


@pytest.mark.parametrize("name", ["nrtl_ternary", "pr_gas"])
@pytest.mark.parametrize("arg,value,exc,text", BAD)
def test_bad_input_is_a_clear_error(request, name, arg, value, exc, text):
    pp = request.getfixturevalue(name)
    args = dict(z=np.full(pp.n, 1.0 / pp.n), T=300.0, P=1e6)
    if arg == "z" and isinstance(value, list) and len(value) == 3 and pp.n != 3:
        value = value + [0.1] * (pp.n - 3)
        if all(v == 0.0 for v in value[:3]):
            value = [0.0] * pp.n
        if value[0] == 1e308:
            value = [1e308] * pp.n
    args[arg] = value
    with pytest.raises(exc, match=text):
        td.flash_tp(pp, **args)


# ---------------------------------------------------------------------------------------
# _gibbs_flash_eos


@pytest.mark.parametrize(
    "T,P", [(200.0, 5e6), (230.0, 5e6), (230.0, 4e6), (250.0, 5e6), (250.0, 8e6), (220.0, 7e6), (180.0, 1e6)]
)
def test_gibbs_flash_finds_the_split(pr_gas, pr_gas_feed, T, P):
    """The vapor-rich states (230 K, 250 K) have a trivial vapor-like stability trial (at 4 MPa
    one that ends next to the feed): the start then comes from the unstable liquid-like trial;
    the phases are named by their volumes."""
    beta, x, y, it = td._gibbs_flash_eos(pr_gas, pr_gas_feed, T, P)
    assert type(it) is int and it > 0
    ref = td.flash_tp(pr_gas, pr_gas_feed, T, P)
    assert beta == pytest.approx(ref["beta"], abs=1e-6)
    np.testing.assert_allclose(x, ref["x"], atol=1e-6)
    np.testing.assert_allclose(y, ref["y"], atol=1e-6)
    check_equilibrium(pr_gas, pr_gas_feed, dict(beta=beta, x=x, y=y), T, P, tol=1e-5)
    # the denser phase is the liquid
    zl = td.fugacity_coefficients(pr_gas, x, T, P, "L")[1]
    zv = td.fugacity_coefficients(pr_gas, y, T, P, "V")[1]
    assert zl < zv


@pytest.mark.parametrize("T", [200.0, 230.0, 250.0])
def test_gibbs_flash_with_an_absent_component(pr_gas, T):
    """No CO2 in the feed: it stays out of the split (bounds 0, 0) and of the trial phases."""
    z = np.array([0.8, 0.07, 0.04, 0.02, 0.01, 0.06, 0.0])
    beta, x, y, it = td._gibbs_flash_eos(pr_gas, z, T, 5e6)
    ref = td.flash_tp(pr_gas, z, T, 5e6)
    assert 0 < ref["beta"] < 1
    assert beta == pytest.approx(ref["beta"], abs=1e-6)
    assert x[6] == 0.0 and y[6] == 0.0
    np.testing.assert_allclose(y, ref["y"], atol=1e-6)


@pytest.mark.parametrize("T,P,beta", [(300.0, 5e6, 1.0), (150.0, 3e6, 0.0), (233.75, 9e6, 0.0)])
def test_gibbs_flash_leaves_a_stable_feed_alone(pr_gas, pr_gas_feed, T, P, beta):
    b, x, y, it = td._gibbs_flash_eos(pr_gas, pr_gas_feed, T, P)
    assert b == beta and type(b) is float and type(it) is int
    np.testing.assert_array_equal(x, pr_gas_feed)
    np.testing.assert_array_equal(y, pr_gas_feed)
    assert x is not y


def test_gibbs_flash_signature_and_errors(pr_gas, pr_gas_feed, nrtl_ternary):
    with pytest.raises(TypeError):
        td._gibbs_flash_eos(pr_gas, pr_gas_feed, 200.0, 5e6, 1e-10)
    with pytest.raises(ValueError, match="equation-of-state"):
        td._gibbs_flash_eos(nrtl_ternary, [0.3, 0.3, 0.4], 340.0, P_ATM)
    with pytest.raises(ValueError):
        td._gibbs_flash_eos(pr_gas, pr_gas_feed[:3], 200.0, 5e6)
    with pytest.raises(ValueError):
        td._gibbs_flash_eos(pr_gas, pr_gas_feed, -200.0, 5e6)


def test_eos_flash_falls_back_to_gibbs_minimisation(pr_gas, pr_gas_feed):
    """One substitution is too few for the kernel: the split comes from the minimisation."""
    r = td.flash_tp(pr_gas, pr_gas_feed, 200.0, 5e6, 1e-14, 1)
    g = td._gibbs_flash_eos(pr_gas, pr_gas_feed / pr_gas_feed.sum(), 200.0, 5e6)
    assert r["beta"] == g[0] and r["iterations"] == g[3]
    np.testing.assert_array_equal(r["x"], g[1])


# ---------------------------------------------------------------------------------------
# Electrolyte hooks


class Solver:
    """A stand-in electrolyte solver: records its calls and fails where told to."""

    def __init__(self, water="WATER", fail=None):
        if water is not None:
            self.water = water
        self.warned = False
        self.fail = fail
        self.calls = []

    def flash_tp(self, pp, z, T, P):
        self.calls.append(("flash_tp", z, T, P))
        if self.fail:
            raise self.fail("no convergence of the speciation")
        return {"beta": 0.25, "x": None, "y": None, "H": 1.0, "S": 2.0, "electrolyte": True}

    def flash(self, pp, z, P, T=None, H=None, S=None, beta=None, T0=None):
        self.calls.append(("flash", z, P, T, H, S, beta, T0))
        if self.fail:
            raise self.fail("no convergence of the speciation")
        return {"beta": 0.5, "electrolyte": True}


@pytest.fixture
def elec_pkg(make_package):
    """Ethanol-water to attach a solver to; the thread state of the hooks is cleared afterwards
    (a fallback leaves _ELEC.off = False behind on this thread)."""
    yield make_package("ethanol-water")
    if hasattr(td._ELEC, "off"):
        del td._ELEC.off


@pytest.mark.parametrize(
    "water,z,uses",
    [
        ("WATER", [0.5, 0.5], True),
        ("WATER", [2.0, 2.1e-6], True),  # 1.05e-6 of the total
        ("WATER", [2.0, 1.9e-6], False),  # 0.95e-6 of the total
        ("WATER", [1.0, 0.0], False),
        ("H2O", [1.0, 0.0], True),  # not a component: no water test
        (None, [1.0, 0.0], True),  # no water attribute
    ],
)
def test_electrolyte_water_threshold(elec_pkg, water, z, uses):
    s = Solver(water)
    elec_pkg.elec = s
    assert (td._electrolyte(elec_pkg, z) is s) is uses
    r = td.flash_tp(elec_pkg, z, 355.0, P_ATM)
    assert ("electrolyte" in r) is uses
    if uses:
        assert s.calls == [("flash_tp", z, 355.0, P_ATM)]  # the caller's arguments, unchanged
    else:
        assert s.calls == [] and list(r) == ["beta", "x", "y", "H", "S", "iterations", "T", "P"]


def test_no_chemistry(elec_pkg):
    assert td._electrolyte(elec_pkg, [0.5, 0.5]) is None
    elec_pkg.elec = None
    assert td._electrolyte(elec_pkg, [0.5, 0.5]) is None


ABSORBED = [np.linalg.LinAlgError, ValueError, FloatingPointError, ZeroDivisionError, OverflowError]


@pytest.mark.parametrize("exc", ABSORBED)
def test_failed_electrolyte_flash_falls_back_and_warns_once(elec_pkg, caplog, exc):
    s = Solver(fail=exc)
    elec_pkg.elec = s
    z = [0.4, 0.6]
    del elec_pkg.elec
    plain = td.flash_tp(elec_pkg, z, 355.0, P_ATM)
    elec_pkg.elec = s
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        r1 = td.flash_tp(elec_pkg, z, 355.0, P_ATM)
        r2 = td.flash_tp(elec_pkg, z, 355.0, P_ATM)
    assert r1["beta"] == plain["beta"] == r2["beta"]
    np.testing.assert_array_equal(r1["x"], plain["x"])
    msgs = [m.getMessage() for m in caplog.records]
    assert msgs == [
        "Electrolyte flash failed (no convergence of the speciation): the flash of NRTL is used "
        "where it fails (no ions there)"
    ]
    assert s.warned is True and len(s.calls) == 2
    assert not getattr(td._ELEC, "off", False)
    # a second solver object reports its own first failure
    elec_pkg.elec = Solver(fail=exc)
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        td.flash_tp(elec_pkg, z, 355.0, P_ATM)
    assert len(caplog.records) == 2


@pytest.mark.parametrize("exc", [KeyError, RuntimeError, TypeError, AttributeError])
def test_other_failures_propagate(elec_pkg, exc):
    elec_pkg.elec = Solver(fail=exc)
    with pytest.raises(exc):
        td.flash_tp(elec_pkg, [0.4, 0.6], 355.0, P_ATM)
    assert elec_pkg.elec.warned is False
    assert not getattr(td._ELEC, "off", False)


def test_elec_call_resets_off_after_a_failing_fallback(elec_pkg):
    elec_pkg.elec = Solver()
    seen = []

    def fn():
        raise ZeroDivisionError("float division by zero")

    def plain():
        seen.append(td._ELEC.off)
        seen.append(td._electrolyte(elec_pkg, [0.5, 0.5]))
        raise KeyError("fallback failed too")

    with pytest.raises(KeyError):
        td._elec_call(elec_pkg, fn, plain)
    assert seen == [True, None]
    assert td._ELEC.off is False


def test_elec_call_off_is_per_thread(elec_pkg):
    s = Solver()
    elec_pkg.elec = s
    other = []

    def plain():
        t = threading.Thread(target=lambda: other.append(td._electrolyte(elec_pkg, [0.5, 0.5])))
        t.start()
        t.join()
        return "plain"

    def fn():
        raise ValueError("speciation failed")

    assert td._elec_call(elec_pkg, fn, plain) == "plain"
    assert other == [s]  # the fallback on this thread leaves the other thread's liquid alone
    assert td._electrolyte(elec_pkg, [0.5, 0.5]) is s


def test_elec_call_success_and_error_state(elec_pkg):
    elec_pkg.elec = Solver()

    def fn():
        # overflow, invalid and divide are ignored while the electrolyte flash runs
        return float((np.array([1.0]) / np.array([0.0]))[0])

    with np.errstate(all="raise"):
        assert td._elec_call(elec_pkg, fn, lambda: None) == math.inf
    assert elec_pkg.elec.warned is False


def test_electrolyte_hook_signatures():
    assert td._electrolyte.__doc__ == (
        "The electrolyte liquid (elecsolve) of pp for the composition z, or None: no chemistry, "
        "its fallback running,\n    or no water (no solvent: no ions; the liquid of the property method)"
    )
    assert td._elec_call.__doc__ == (
        "An electrolyte flash, or the flash of the property method when it fails (reported once "
        "per chemistry)"
    )
    with pytest.raises(TypeError):
        td._electrolyte(None)
    with pytest.raises(TypeError):
        td._elec_call(None, None)


# ---------------------------------------------------------------------------------------
# flash at given P and T, H, S or beta; _solve_T

SPEC_STATES = [
    ("nrtl_ternary", 340.0, P_ATM),  # two phases
    ("nrtl_ternary", 320.0, P_ATM),  # liquid
    ("nrtl_ternary", 375.0, P_ATM),  # vapor
    ("hoc_acid", 378.0, P_ATM),
    ("henry_package", 330.0, P_ATM),
    ("pr_gas", 220.0, 7e6),
    ("pr_gas", 300.0, 5e6),
]


@pytest.mark.parametrize("spec", ["H", "S"])
@pytest.mark.parametrize("name,T,P", SPEC_STATES)
def test_h_and_s_flash_find_the_temperature(request, name, T, P, spec):
    pp, z = feed(request, name)
    target = td.flash_tp(pp, z, T, P)[spec]
    r = td.flash(pp, z, P, **{spec: target})
    assert r["T"] == pytest.approx(T, abs=1e-6)
    assert r[spec] == pytest.approx(target, rel=1e-10, abs=1e-6)
    # the result is the TP flash at the temperature found
    ref = td.flash_tp(pp, z / z.sum(), r["T"], P)
    assert list(r) == list(ref)
    for k in ("beta", "H", "S", "iterations", "T", "P"):
        assert r[k] == ref[k]
    np.testing.assert_array_equal(r["x"], ref["x"])


@pytest.mark.parametrize("T0", [None, 0, 150.0, 700.0])
def test_h_flash_from_any_start(nrtl_ternary, T0):
    z = np.array([0.3, 0.3, 0.4])
    h = td.flash_tp(nrtl_ternary, z, 340.0, P_ATM)["H"]
    r = td.flash(nrtl_ternary, z, P_ATM, H=h, T0=T0)
    assert r["T"] == pytest.approx(340.0, abs=1e-6)
    if not T0:  # None and 0 both start at 350 K: the same search, the same answer
        assert r["T"] == td.flash(nrtl_ternary, z, P_ATM, H=h, T0=350.0)["T"]


def test_temperature_wins_over_h_s_and_beta(nrtl_ternary):
    z = [3.0, 3.0, 4.0]
    r = td.flash(nrtl_ternary, z, P_ATM, T=340.0, H=0.0, S=1.0, beta=0.5)
    ref = td.flash_tp(nrtl_ternary, z, 340.0, P_ATM)
    assert r["beta"] == ref["beta"] and r["H"] == ref["H"] and r["T"] == 340.0


def test_flash_needs_t_h_s_or_beta(nrtl_ternary):
    with pytest.raises(ValueError, match="^Give one of T, H, S, beta$"):
        td.flash(nrtl_ternary, [0.3, 0.3, 0.4], P_ATM)
    with pytest.raises(ValueError, match="^Give one of T, H, S, beta$"):
        td.flash(nrtl_ternary, [0.3, 0.3, 0.4], P_ATM, T=None, H=None, S=None, beta=None, T0=300.0)


@pytest.mark.parametrize(
    "kw,exc",
    [
        (dict(H=float("nan")), ValueError),
        (dict(S=float("inf")), ValueError),
        (dict(H="high"), ValueError),
        (dict(H=1e30), ValueError),  # no temperature up to 10 000 K
        (dict(H=-1e30), ValueError),  # nor down to 10 K
        (dict(T=-5.0), ValueError),
        (dict(H=0.0, T0=float("nan")), ValueError),
        (dict(S=0.0, T0=-50.0), ValueError),
    ],
)
def test_flash_bad_targets(nrtl_ternary, kw, exc):
    with pytest.raises(exc) as e:
        td.flash(nrtl_ternary, [0.3, 0.3, 0.4], P_ATM, **kw)
    if "T0" in kw:
        assert "T0" in str(e.value)


@pytest.fixture(scope="module")
def jumping_flash():
    """A UNIQUAC binary of very unequal surface areas (q 7.6 and 1.9) whose TP flash at 14.4 kPa
    jumps between one liquid and vapor fractions near 0.74 just above the bubble point."""
    pure = {"A": dict(MW=2.0, TC=348.5, PC=5.7e5, OMEGA=0.27, PLXANT=[59.697, -7959.72, 0, 0, 0, 0, 0, 50.0, 2000.0],
                      CPIG=[77100.0, 196.7, 0.0341], GMUQR=7.24, GMUQQ=7.63),
            "B": dict(MW=104.5, TC=427.6, PC=1.06e7, OMEGA=0.0, PLXANT=[42.669, -6871.09, 0, 0, 0, 0, 0, 50.0, 2000.0],
                      CPIG=[131213.0, 0.0, 0.0], GMUQR=6.65, GMUQQ=1.9)}
    return td.PropertyPackage(["A", "B"], "UNIQUAC", pure=pure)


@pytest.mark.parametrize("beta", [0.2, 0.35, 0.5])
def test_beta_flash_never_returns_another_vapor_fraction(jumping_flash, beta):
    # Brent's method ends on the jump of beta(T); the flash there once came back with beta 0.65
    # when 0.35 was asked for.
    z, P = [0.17553604, 0.06257554], 14366.4
    try:
        r = td.flash(jumping_flash, z, P, beta=beta)
    except ValueError as e:
        assert str(e) == "No temperature found for the specification"
    else:
        assert r["beta"] == pytest.approx(beta, abs=1e-6)


@pytest.mark.parametrize("z", [[0.0, 0.0, 0.0], [0.3, float("nan"), 0.4], [0.5, 0.5]])
def test_flash_bad_feed(nrtl_ternary, z):
    with pytest.raises(ValueError):
        td.flash(nrtl_ternary, z, P_ATM, H=0.0)


def pure_package(make_package, name, component):
    kw = {"components": [component]}
    if name == "natural-gas":
        kw["kij"] = {}
    return make_package(name, **kw)


@pytest.mark.parametrize(
    "name,component,P",
    [("ethanol-water", "ETHANOL", P_ATM), ("ethanol-water", "WATER", 2e5), ("natural-gas", "PROPANE", 1e6)],
)
@pytest.mark.parametrize("spec", ["H", "S"])
@pytest.mark.parametrize("w", [0.3, 0.9])
def test_pure_component_boils_at_one_temperature(make_package, name, component, P, spec, w):
    """H and S jump by the heat of vaporization at the boiling point: the flash splits the
    feed there by the lever rule (amount-weighted liquid and vapor at that temperature)."""
    from scipy.optimize import brentq

    pp = pure_package(make_package, name, component)
    if name == "natural-gas":  # equal fugacities of the liquid and vapor roots
        def gap(T):
            return (td.fugacity_coefficients(pp, [1.0], T, P, "L")[0][0]
                    - td.fugacity_coefficients(pp, [1.0], T, P, "V")[0][0])
        Tb = brentq(gap, 250.0, 340.0, xtol=1e-12)
    else:  # the vapor pressure reaches P
        Tb = brentq(lambda T: td.psat(pp, T)[0] - P, 250.0, 450.0, xtol=1e-12)
    phase = {"H": (td.enthalpy_liquid, td.enthalpy_vapor), "S": (td.entropy_liquid, td.entropy_vapor)}[spec]
    target = (1 - w) * phase[0](pp, Tb, [1.0], P) + w * phase[1](pp, Tb, [1.0], P)
    r = td.flash(pp, [1.0], P, **{spec: target})
    T = r["T"]
    assert T == pytest.approx(Tb, abs=1e-7)
    assert r["beta"] == pytest.approx(w, abs=1e-5)
    assert r[spec] == pytest.approx(target, rel=1e-12, abs=1e-6)
    assert r["x"][0] == r["y"][0] == 1.0
    hl, hv = td.enthalpy_liquid(pp, T, [1.0], P), td.enthalpy_vapor(pp, T, [1.0], P)
    sl, sv = td.entropy_liquid(pp, T, [1.0], P), td.entropy_vapor(pp, T, [1.0], P)
    assert r["H"] == pytest.approx(r["beta"] * hv + (1 - r["beta"]) * hl, rel=1e-12)
    assert r["S"] == pytest.approx(r["beta"] * sv + (1 - r["beta"]) * sl, rel=1e-12)
    # on either side of T the TP flash is one phase: no temperature gives this H or S
    assert td.flash_tp(pp, [1.0], T - 1e-6, P)["beta"] == 0.0
    assert td.flash_tp(pp, [1.0], T + 1e-6, P)["beta"] == 1.0


def test_solve_T_walks_its_window(nrtl_ternary):
    seen = []

    def fun(T):
        seen.append(T)
        return T

    assert td._solve_T(fun, 500.0, 350.0) == pytest.approx(500.0, abs=1e-8)
    # 330 and 370 first, then the upper end moves by 20, 32, 51.2, ... (one new point per pass)
    assert seen[:5] == pytest.approx([330.0, 370.0, 390.0, 422.0, 473.2])
    seen.clear()
    assert td._solve_T(fun, 200.0, 350.0) == pytest.approx(200.0, abs=1e-8)
    assert seen[:5] == pytest.approx([330.0, 370.0, 310.0, 278.0, 226.8])


@pytest.mark.parametrize("target", [5.0, 2e4])
def test_solve_T_stays_between_10_and_10000_K(target):
    seen = []

    def fun(T):
        seen.append(T)
        return T

    with pytest.raises(ValueError, match="^No temperature found for the specification$"):
        td._solve_T(fun, target, 300.0)
    assert min(seen) >= 10.0 and max(seen) <= 1e4
    assert len(seen) == len(set(seen))  # no temperature evaluated twice


def test_solve_T_first_low_end_and_arguments():
    seen = []
    assert td._solve_T(lambda T: seen.append(T) or T * T, 144.0, 15.0, 20.0, 1e-12) == pytest.approx(12.0, abs=1e-10)
    assert seen[0] == 10.0 and seen[1] == 35.0
    assert td._solve_T(fun=lambda T: T, target=300.0, T0=290.0, step=5.0, tol=1e-3) == pytest.approx(300.0, abs=1e-3)
    with pytest.raises(ValueError, match="not a number"):
        td._solve_T(lambda T: float("nan"), 1.0, 300.0)
    with pytest.raises(TypeError):
        td._solve_T(None, 1.0, 300.0)
    with pytest.raises(ZeroDivisionError):
        td._solve_T(lambda T: 1 / 0, 1.0, 300.0)
    assert td._solve_T.__doc__ == "T with fun(T) = target for a function increasing in T (bracketing, then Brent)"
    assert td.flash.__doc__ == (
        "Two-phase flash at pressure P with one more specification: T, H [J/kmol], S [J/kmol-K] or "
        "beta (vapor fraction).\n    Returns the dict of flash_tp at the solution."
    )


def test_flash_hands_the_feed_to_the_electrolyte_solver(elec_pkg, caplog):
    s = Solver()
    elec_pkg.elec = s
    z = [1.0, 2.0]
    assert td.flash(elec_pkg, z, P_ATM, H=-2.5e8, T0=330.0) == {"beta": 0.5, "electrolyte": True}
    assert s.calls == [("flash", z, P_ATM, None, -2.5e8, None, None, 330.0)]
    s.fail = ValueError
    h = td.flash_tp(elec_pkg, [0.5, 0.5], 355.0, P_ATM)
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        r = td.flash(elec_pkg, [0.5, 0.5], P_ATM, H=h["H"])
    assert r["T"] == pytest.approx(355.0, abs=1e-6) and "electrolyte" not in r
    assert len(caplog.records) == 1 and s.warned


@pytest.mark.parametrize("z", [[0.5, float("nan")], [0.5, -0.5], [0.0, 0.0], [1e308, 1e308], [1.0]])
def test_bad_feed_never_reaches_the_electrolyte_solver(elec_pkg, z):
    s = Solver()
    elec_pkg.elec = s
    with pytest.raises(ValueError):
        td.flash_tp(elec_pkg, z, 355.0, P_ATM)
    with pytest.raises(ValueError):
        td.flash(elec_pkg, z, P_ATM, H=0.0)
    assert s.calls == []


# ---------------------------------------------------------------------------------------
# Interface, failures reported, threads


def test_signatures_and_documentation():
    import inspect

    sig = lambda f: [(p.name, p.default) for p in inspect.signature(f).parameters.values()]
    e = inspect.Parameter.empty
    assert sig(td.flash_tp) == [("pp", e), ("z", e), ("T", e), ("P", e), ("tol", 1e-10), ("maxit", 500)]
    assert sig(td.flash) == [("pp", e), ("z", e), ("P", e), ("T", None), ("H", None), ("S", None),
                             ("beta", None), ("T0", None)]
    assert sig(td._gibbs_flash_eos) == [("pp", e), ("z", e), ("T", e), ("P", e)]
    assert sig(td._solve_T) == [("fun", e), ("target", e), ("T0", e), ("step", 20.0), ("tol", 1e-08)]
    assert td.flash_tp.__doc__ == (
        "Two-phase TP flash. Returns dict(beta, x, y, H [J/kmol], iterations).\n"
        "    beta is 0 (liquid) or 1 (vapor) for a single phase."
    )
    assert td._gibbs_flash_eos.__doc__.splitlines() == [
        "",
        "    Two-phase TP flash by minimization of the Gibbs energy over the vapor moles v (l = z - v), with the analytic",
        "    gradient d(G/RT)/dv_i = ln y_i + ln phi_V,i - ln x_i - ln phi_L,i (Michelsen and Mollerup), from the vapor-like trial",
        "    phase of the stability analysis. Used when successive substitution fails; the split is kept if it lowers the",
        "    Gibbs energy of the single phase. Returns (beta, x, y, iterations) as _k_flash_tp_eos.",
        "    ",
    ]
    names = list(vars(td))
    order = ["_electrolyte", "_elec_call", "flash_tp", "_gibbs_flash_eos", "flash", "_solve_T"]
    assert [names.index(n) for n in order] == sorted(names.index(n) for n in order)


def test_unconverged_minimisation_warns_and_keeps_its_answer(pr_gas, pr_gas_feed, monkeypatch, caplog):
    import scipy.optimize

    z = pr_gas_feed / pr_gas_feed.sum()
    real = scipy.optimize.minimize
    runs = []

    def stopped(*args, **kwargs):  # two iterations: far from the minimum
        kwargs["options"] = dict(kwargs["options"], maxiter=2)
        runs.append(real(*args, **kwargs))
        return runs[-1]

    def abnormal(*args, **kwargs):  # converged, but reported as failed
        r = real(*args, **kwargs)
        r.success = False
        r.message = "ABNORMAL"
        return r

    ref = td._gibbs_flash_eos(pr_gas, z, 200.0, 5e6)
    monkeypatch.setattr(scipy.optimize, "minimize", abnormal)
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        assert td._gibbs_flash_eos(pr_gas, z, 200.0, 5e6)[0] == ref[0]
    assert caplog.records == []  # its point is stationary: nothing to report
    monkeypatch.setattr(scipy.optimize, "minimize", stopped)
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        got = td._gibbs_flash_eos(pr_gas, z, 200.0, 5e6)
    assert len(runs) == 5 and all(not r.success for r in runs)
    assert got[3] in [r.nit for r in runs] and math.isfinite(got[0])
    assert len(caplog.records) == 1 and "did not converge" in caplog.records[0].getMessage()


def test_flashes_on_several_threads(nrtl_ternary, pr_gas, pr_gas_feed):
    z = np.array([0.3, 0.3, 0.4])
    jobs = [(nrtl_ternary, z, T, P_ATM) for T in np.linspace(330, 350, 9)]
    jobs += [(pr_gas, pr_gas_feed, T, 5e6) for T in np.linspace(180, 240, 9)]
    serial = [td.flash_tp(*j) for j in jobs]
    out = [None] * len(jobs)

    def work(k):
        for _ in range(20):
            out[k] = td.flash_tp(*jobs[k])

    threads = [threading.Thread(target=work, args=(k,)) for k in range(len(jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for a, b in zip(serial, out):
        assert a["beta"] == b["beta"] and a["H"] == b["H"]
        np.testing.assert_array_equal(a["y"], b["y"])


# ---------------------------------------------------------------------------------------
# flash with a vapor fraction


@pytest.mark.parametrize(
    "name,P",
    [("nrtl_ternary", P_ATM), ("ideal_package", P_ATM), ("hoc_acid", P_ATM), ("pr_gas", 5e6)],
)
@pytest.mark.parametrize("beta", [0.05, 0.5, 0.95])
def test_beta_flash_finds_the_temperature(request, name, P, beta):
    pp, z = feed(request, name)
    r = td.flash(pp, z, P, beta=beta)
    assert r["beta"] == pytest.approx(beta, abs=1e-8)
    ref = td.flash_tp(pp, z / z.sum(), r["T"], P)
    assert r["beta"] == ref["beta"] and r["H"] == ref["H"]
    check_equilibrium(pp, z, r, r["T"], P)
    Tb = td.bubble_t(pp, z, P)[0]
    Td = td.dew_t(pp, z, P)[0]
    assert Tb < r["T"] < Td


@pytest.mark.parametrize("name,P", [("nrtl_ternary", P_ATM), ("pr_gas", 5e6)])
@pytest.mark.parametrize("beta,stored", [(0.0, 0.0), (-0.5, 0.0), (1.0, 1.0), (2, 1.0)])
def test_beta_flash_at_the_saturation_points(request, name, P, beta, stored):
    pp, z = feed(request, name)
    r = td.flash(pp, z, P, beta=beta)
    sat = td.bubble_t if stored == 0.0 else td.dew_t
    assert r["T"] == sat(pp, z / z.sum(), P, 350.0)[0]
    assert r["beta"] == stored and type(r["beta"]) is float
    ref = td.flash_tp(pp, z / z.sum(), r["T"], P)
    assert r["H"] == ref["H"] and r["iterations"] == ref["iterations"]


def test_beta_flash_of_a_pure_component(make_package):
    pp = pure_package(make_package, "ethanol-water", "ETHANOL")
    r = td.flash(pp, [2.0], P_ATM, beta=0.25)
    assert r["beta"] == 0.25
    assert td.psat(pp, r["T"])[0] == pytest.approx(P_ATM, rel=1e-6)
    T = r["T"]
    assert r["H"] == pytest.approx(0.25 * td.enthalpy_vapor(pp, T, [1.0], P_ATM)
                                   + 0.75 * td.enthalpy_liquid(pp, T, [1.0], P_ATM), rel=1e-12)


@pytest.mark.parametrize("w", [0.2, 0.8])
def test_azeotropic_feed_boils_at_one_temperature(nrtl_binary, w):
    """Ethanol-water at its azeotrope (found as the minimum of the bubble temperature): bubble and
    dew points coincide, and H, S and beta flashes split the feed by the lever rule there."""
    from scipy.optimize import minimize_scalar

    res = minimize_scalar(lambda x: td.bubble_t(nrtl_binary, [x, 1 - x], P_ATM)[0],
                          bounds=(0.7, 0.99), method="bounded", options=dict(xatol=1e-12))
    z = np.array([res.x, 1 - res.x])
    Tb, Td = td.bubble_t(nrtl_binary, z, P_ATM)[0], td.dew_t(nrtl_binary, z, P_ATM)[0]
    assert Td - Tb == pytest.approx(0.0, abs=1e-6)
    hl, hv = td.enthalpy_liquid(nrtl_binary, Tb, z, P_ATM), td.enthalpy_vapor(nrtl_binary, Tb, z, P_ATM)
    r = td.flash(nrtl_binary, z, P_ATM, H=(1 - w) * hl + w * hv)
    assert r["T"] == pytest.approx(Tb, abs=1e-6)
    assert r["beta"] == pytest.approx(w, abs=1e-6)
    assert r["H"] == pytest.approx((1 - w) * hl + w * hv, rel=1e-12)
    rb = td.flash(nrtl_binary, z, P_ATM, beta=w)
    assert rb["beta"] == pytest.approx(w, abs=1e-9) and rb["T"] == pytest.approx(Tb, abs=1e-6)


@pytest.mark.parametrize("dx", [1e-3, -1e-3, 1e-4])
@pytest.mark.parametrize("beta", [0.01, 0.5, 0.99])
def test_beta_flash_next_to_an_azeotrope(nrtl_binary, dx, beta):
    """A feed dx from the ethanol-water azeotrope boils over a few microkelvin (d beta/dT up to
    1e7 per K): the temperature of Brent's closed bracket is the answer, though the flash there
    misses beta by more than 1e-6."""
    x_az = td.azeotropes(nrtl_binary, P_ATM)[0][2]
    z = np.array([x_az - dx, 1 - x_az + dx])
    Tb, Td = td.bubble_t(nrtl_binary, z, P_ATM)[0], td.dew_t(nrtl_binary, z, P_ATM)[0]
    r = td.flash(nrtl_binary, z, P_ATM, beta=beta)
    assert Tb - 1e-9 <= r["T"] <= Td + 1e-9
    # within what a temperature resolved to 2e-10 K can give
    assert r["beta"] == pytest.approx(beta, abs=2e-10 * (Td - Tb) ** -1 + 1e-6)
    ref = td.flash_tp(nrtl_binary, z, r["T"], P_ATM)
    assert r["beta"] == ref["beta"] and r["H"] == ref["H"]


def test_vapor_fraction_searches_go_through_the_electrolyte_solver(make_package, pr_gas_feed):
    """The bracketing of an equation-of-state bubble point needs only the vapor fraction of each
    flash; with an electrolyte solver attached, every one of those flashes is still the solver's."""

    class Delegating(Solver):
        def flash_tp(self, pp, z, T, P):
            self.calls.append(T)
            el = pp.elec
            del pp.elec
            try:
                return td.flash_tp(pp, z, T, P)
            finally:
                pp.elec = el

    pp = make_package("natural-gas")
    plain = td.bubble_t(pp, pr_gas_feed, 3e6)
    s = Delegating()  # its water is not a component: the solver takes every feed
    pp.elec = s
    got = td.bubble_t(pp, pr_gas_feed, 3e6)
    assert got[0] == plain[0]
    assert len(s.calls) > 10


@pytest.mark.parametrize("spec", ["H", "S"])
@pytest.mark.parametrize("z", [[0.3, 0.3, 0.4], [1 - 1e-7, 1e-7, 0.0]], ids=["ternary", "ethanol-trace"])
@pytest.mark.parametrize("point", ["bubble", "dew"])
def test_h_and_s_of_a_saturation_point(nrtl_ternary, z, spec, point):
    """Asking for the H or S of a saturated liquid or vapor puts the answer on a kink of H(T) (and,
    for a feed whose two-phase range is 5e-8 K wide, next to a near-jump): no false alarm."""
    z = np.array(z)
    T = (td.bubble_t if point == "bubble" else td.dew_t)(nrtl_ternary, z, P_ATM)[0]
    target = td.flash_tp(nrtl_ternary, z, T, P_ATM)[spec]
    r = td.flash(nrtl_ternary, z, P_ATM, **{spec: target})
    assert r["T"] == pytest.approx(T, abs=1e-7)
    if z[2] > 0:  # across the 5e-8 K range the value moves by the heat of vaporization:
        assert r[spec] == pytest.approx(target, rel=1e-9)  # T to 1e-8 K is all one can ask there


def test_gibbs_flash_of_a_feed_near_its_dew_point(make_package):
    """C1-C5 at 339.5 K, 2.06 MPa: 1.3 % liquid. The vapor-like trial is trivial; from the feed as
    vapor every start falls back to the trivial solution, the liquid-like trial finds the split."""
    from brenvik import data

    comps = ["METHANE", "ETHANE", "PROPANE", "N-BUTANE", "N-PENTANE"]
    kij = {k: v for k, v in data.sample("natural-gas")["kij"].items() if set(k) <= set(comps)}
    pp = make_package("natural-gas", components=comps, kij=kij)
    z = np.array([0.18082594, 0.47786552, 0.15511242, 0.06640422, 0.1197919])
    z /= z.sum()
    T, P = 339.5316025981749, 2060056.3054439044
    ref = td.flash_tp(pp, z, T, P)
    assert 0.98 < ref["beta"] < 0.99
    beta, x, y, it = td._gibbs_flash_eos(pp, z, T, P)
    assert beta == pytest.approx(ref["beta"], abs=1e-6)
    check_equilibrium(pp, z, dict(beta=beta, x=x, y=y), T, P, tol=1e-5)


@pytest.fixture(scope="module", params=["PENG-ROB", "RK-SOAVE"])
def eos_gas(request):
    from brenvik import data

    return td.PropertyPackage(**{**data.sample("natural-gas"), "method": request.param})


# (T [K], P [Pa]) of the natural gas: liquid, two phases near the bubble and the dew side, vapor
NATURAL_GAS_STATES = [(150.0, 3e6), (180.0, 3e6), (260.0, 3e6), (300.0, 5e6)]


@pytest.mark.parametrize("T,P", NATURAL_GAS_STATES)
def test_flash_slope_in_T_is_the_difference_quotient(eos_gas, pr_gas_feed, T, P):
    # dH/dT and dS/dT at fixed P of the equilibrium state, the phase amounts moving with T
    h = 1e-3
    lo, hi = td.flash_tp(eos_gas, pr_gas_feed, T - h, P), td.flash_tp(eos_gas, pr_gas_feed, T + h, P)
    assert lo["beta"] == hi["beta"] or 0 < lo["beta"] < hi["beta"] < 1
    dH, dS = td._flash_dhdt(eos_gas, pr_gas_feed, T, P)
    assert dH == pytest.approx((hi["H"] - lo["H"]) / (2 * h), rel=1e-7)
    assert dS == pytest.approx((hi["S"] - lo["S"]) / (2 * h), rel=1e-7)


@pytest.mark.parametrize("method", ["PENG-ROB", "RK-SOAVE"])
@pytest.mark.parametrize("T,P", [(150.0, 3e6), (260.0, 3e6), (300.0, 5e6)])
def test_flash_slope_with_kij_varying_in_T(pr_gas_feed, method, T, P):
    # k_ij = A + B T + C / T: the heat capacity of each phase takes the first and second
    # T-derivatives of a_m through k_ij as well as through alpha
    from brenvik import data

    kw = data.sample("natural-gas")
    kij = dict(kw["kij"])
    for pair, (b, c) in {("METHANE", "PROPANE"): (2e-4, -3.0), ("METHANE", "N-PENTANE"): (-1e-4, 8.0)}.items():
        kij[pair] = {"ij": {"A": kij[pair]["ij"]["A"], "B": b, "C": c}, "ji": {}}
    pp = td.PropertyPackage(**{**kw, "kij": kij, "method": method})
    h = 1e-3
    lo, hi = td.flash_tp(pp, pr_gas_feed, T - h, P), td.flash_tp(pp, pr_gas_feed, T + h, P)
    dH, _ = td._flash_dhdt(pp, pr_gas_feed, T, P)
    assert dH == pytest.approx((hi["H"] - lo["H"]) / (2 * h), rel=1e-7)


def test_flash_slope_needs_an_equation_of_state(nrtl_ternary):
    with pytest.raises(ValueError, match="equation-of-state"):
        td._flash_dhdt(nrtl_ternary, [0.3, 0.3, 0.4], 340.0, P_ATM)


@pytest.mark.parametrize("spec", ["H", "S"])
@pytest.mark.parametrize("T,P", NATURAL_GAS_STATES)
def test_h_and_s_flash_of_the_gas_returns_its_temperature(eos_gas, pr_gas_feed, spec, T, P):
    # Newton's iteration on T ends far inside the 1e-8 K of the bracketing search
    r = td.flash_tp(eos_gas, pr_gas_feed, T, P)
    back = td.flash(eos_gas, pr_gas_feed, P, **{spec: r[spec]})
    assert back["T"] == pytest.approx(T, abs=1e-10)
    assert back["beta"] == pytest.approx(r["beta"], abs=1e-10)
    assert back[spec] == pytest.approx(r[spec], rel=1e-13, abs=1e-9)
