"""Bubble and dew temperatures and pressures, and the Wilson estimate of a saturation temperature.

The checks are the defining conditions of a saturation point: equal fugacities of the feed and the
incipient phase (computed here with the property functions, independently of the solvers), an
incipient phase that differs from the feed, agreement of the temperature and pressure solvers with
each other, the vapor pressure as the bubble point of a pure component, and the closed form of the
Wilson estimate for one component.
"""

import logging
import math

import numpy as np
import pytest

import brenvik.thermo_kernels as tk
import brenvik.thermodynamic as td

GAMMA_PHI = ["nrtl_binary", "nrtl_ternary", "wilson_binary", "uniquac_binary", "hoc_acid", "ideal_package"]

# Pressures of the natural-gas sample along its envelope. Its critical point lies near 8.65 MPa,
# 230 K (above it the lower boundary is a second dew point: beta -> 1 on its two-phase side); the
# cricondenbar lies between 10.036 and 10.038 MPa, near 255 K.
GAS_BUBBLE_P = [0.5e6, 1e6, 2e6, 4e6, 6e6, 7.5e6, 8e6, 8.5e6]
GAS_DEW_P = [0.5e6, 1e6, 3e6, 6e6, 8.5e6, 9.5e6, 9.9e6, 10.0e6, 10.02e6, 10.036e6]


def feed_of(pp):
    """A feed with every component present, the same for each package of a given size."""
    z = np.linspace(1.0, 2.0, pp.n)
    return z / z.sum()


def ln_fugacity_gp(pp, T, P, x, y):
    """ln of liquid and vapor fugacities of the modified Raoult law, from the property functions."""
    f, _ = td.fref(pp, x, T, P)
    lf_l = np.log(x) + td.lngamma(pp, x, T) + np.log(f)
    lf_v = np.log(y) + td.phi_vapor(pp, y, T, P) + math.log(P)
    return lf_l, lf_v


def ln_fugacity_eos(pp, T, P, x, y):
    """ln of liquid (smallest root) and vapor (largest root) fugacities of the cubic."""
    lf_l = np.log(x) + td.fugacity_coefficients(pp, x, T, P, "L")[0]
    lf_v = np.log(y) + td.fugacity_coefficients(pp, y, T, P, "V")[0]
    return lf_l, lf_v


def check_saturation(pp, kind, T, P, z, w, eos, tol=1e-8):
    """Equal fugacities of feed and incipient phase, and an incipient phase of its own."""
    on = z > 0
    x, y = (z, w) if kind == 0 else (w, z)
    lf_l, lf_v = (ln_fugacity_eos if eos else ln_fugacity_gp)(pp, T, P, x, y)
    assert np.max(np.abs(lf_l[on] - lf_v[on])) < tol
    assert abs(w.sum() - 1.0) < 1e-12
    assert np.max(np.abs(np.log(w[on] / z[on]))) > 1e-3


# ---------------------------------------------------------------------------------------------
# Activity-coefficient methods


@pytest.mark.parametrize("name", GAMMA_PHI)
def test_gamma_phi_temperatures_and_pressures_agree(name, request):
    pp = request.getfixturevalue(name)
    z = feed_of(pp)
    P = 101325.0
    Tb, y = td.bubble_t(pp, z, P)
    check_saturation(pp, 0, Tb, P, z, y, eos=False)
    Pb, yb = td.bubble_p(pp, z, Tb)
    assert Pb == pytest.approx(P, rel=1e-8)
    np.testing.assert_allclose(yb, y, atol=1e-8)

    Td, x = td.dew_t(pp, z, P)
    check_saturation(pp, 1, Td, P, z, x, eos=False)
    assert Td > Tb
    Pd, xd = td.dew_p(pp, z, Td)
    assert Pd == pytest.approx(P, rel=1e-8)
    np.testing.assert_allclose(xd, x, atol=1e-8)


@pytest.mark.parametrize("name", ["nrtl_ternary", "hoc_acid"])
def test_gamma_phi_pressures_amounts_and_start(name, request):
    pp = request.getfixturevalue(name)
    z = feed_of(pp)
    T = 340.0
    P, y = td.bubble_p(pp, z, T)
    # amounts instead of fractions, and P0 (only the EOS bracket uses it)
    P2, y2 = td.bubble_p(pp, 7.0 * z, T, P0=3.0)
    assert P2 == P
    np.testing.assert_array_equal(y2, y)
    Pd, x = td.dew_p(pp, z, T)
    Pd2, x2 = td.dew_p(pp, 7.0 * z, T, 5e6)
    assert Pd2 == Pd
    np.testing.assert_array_equal(x2, x)
    assert Pd < P
    check_saturation(pp, 0, T, P, z, y, eos=False)
    check_saturation(pp, 1, T, Pd, z, x, eos=False, tol=1e-9)


@pytest.fixture(scope="module")
def immiscible_uniquac():
    # Three components whose incipient liquid at high pressure can be rich in B or in C: the
    # substitution on it reaches one or the other depending on where it starts, and it can
    # wander without settling on its way.
    def comp(mw, tc, pc, om, plx, r, q):
        return dict(MW=mw, TC=tc, PC=pc, OMEGA=om, PLXANT=plx, GMUQR=r, GMUQQ=q, CPIG=[40000.0])

    pure = {"A": comp(49.0, 350.0, 3.38e6, -0.068, [23.88, -2994.2], 1.699, 0.7046),
            "B": comp(268.7, 588.5, 3.838e6, -0.083, [23.45, -5170.9], 1.0, 1.0),
            "C": comp(164.0, 581.8, 3.301e6, 0.699, [18.087, -2822.1], 3.884, 0.9416)}
    return td.PropertyPackage(["A", "B", "C"], "UNIQUAC", pure,
                              uniquac={("B", "C"): {"ij": {"A": 0.927, "B": 152.05}, "ji": {}}})


@pytest.mark.parametrize("P", [6.7e7, 6.9e7, 7.1e7])
def test_dew_point_does_not_hang_on_an_unsettled_incipient_phase(immiscible_uniquac, P):
    # An incipient phase that did not settle tells nothing of the side of the boundary; taken as
    # a bound it ended the search with no dew point, or with one that moved with the last bit
    # of the feed. The dew point is found, the same for every scaling of the feed, and the flash
    # with beta = 1 lands on it.
    pp, z = immiscible_uniquac, np.array([0.42, 0.42, 0.16])
    T, x = td.dew_t(pp, z, P)
    check_saturation(pp, 1, T, P, z / z.sum(), x, eos=False)
    for c in (1e-3, 1.01, 2.0):
        assert td.dew_t(pp, c * z, P)[0] == pytest.approx(T, rel=1e-9)
        assert td.flash(pp, c * z, P, beta=1.0)["T"] == pytest.approx(T, rel=1e-9)


def test_unsettled_incipient_phase_still_steers_the_search():
    # Four components with a Redlich-Kwong vapor at 2.7 Pa: on the way from T0 the incipient
    # liquid does not settle at some temperatures. Such a state sets no bound but must still
    # steer the next step: stopping there left the search without a dew point from 350 K (and,
    # from 5 K, for a feed one bit away). Both starts and every scaling find the same point.
    crit = {"C0": (535.376, 4.8116e6, 0.1, 34.16962, -7979.526), "C1": (649.822, 1.6306e6, 0.02, 29.69924, -8846.765),
            "C2": (556.514, 3.5533e6, 0.71488, 47.42623, -9000.0), "C3": (719.327, 3.8162e6, 0.0, 21.66785, -3367.060)}
    pure = {c: {"MW": 100.0, "TC": tc, "PC": pc, "OMEGA": w, "PLXANT": [a, b, 0, 0, 0, 0, 0, 50.0, 2000.0],
                "CPIG": [30000.0], "DHFORM": 0.0, "DGFORM": 0.0} for c, (tc, pc, w, a, b) in crit.items()}
    nrtl = {("C0", "C2"): {"ij": {"C": 1 / 3}, "ji": {"A": 0.6703, "B": 1330.84}},
            ("C0", "C3"): {"ij": {"B": 1323.387, "C": 0.1}, "ji": {"B": -47.772}},
            ("C1", "C2"): {"ij": {"A": -2.74925, "C": 0.23572}, "ji": {}},
            ("C1", "C3"): {"ij": {"A": 0.99999, "C": 0.5}, "ji": {"A": -1.67852, "B": -1010.773}}}
    pp = td.PropertyPackage(list(crit), "NRTL-RK", pure, nrtl=nrtl)
    z, P = np.array([0.5, 0.0, 0.99767238, 0.55686976]), 2.7182546457766743
    T, x = td.dew_t(pp, z, P, 5.0)
    check_saturation(pp, 1, T, P, z / z.sum(), x, eos=False)
    for c, T0 in [(1.0, 350.0), (1e-3, 5.0), (1e-3, 350.0), (1e3, 350.0)]:
        assert td.dew_t(pp, c * z, P, T0)[0] == pytest.approx(T, rel=1e-9)


def test_bubble_p_ideal_vapor_is_one_pass(nrtl_ternary):
    # With an ideal gas the modified Raoult law is explicit: P = sum x gamma f (f at 1e5 Pa).
    pp, x, T = nrtl_ternary, np.array([0.2, 0.5, 0.3]), 330.0
    f, _ = td.fref(pp, x, T, 100000.0)
    xk = x * np.exp(td.lngamma(pp, x, T)) * f
    P, y = td.bubble_p(pp, x, T)
    assert P == pytest.approx(xk.sum(), rel=1e-14)
    np.testing.assert_allclose(y, xk / xk.sum(), rtol=1e-14)


@pytest.mark.parametrize("name", ["ideal_package", "nrtl_ternary", "hoc_acid"])
def test_pure_component_bubble_point_is_its_vapor_pressure(name, request):
    pp = request.getfixturevalue(name)
    e = np.zeros(pp.n)
    e[0] = 1.0
    T = 320.0
    P, y = td.bubble_p(pp, e, T)
    np.testing.assert_array_equal(y, e)
    Pd, x = td.dew_p(pp, e, T)
    assert Pd == pytest.approx(P, rel=1e-10)
    Tb, _ = td.bubble_t(pp, e, P)
    assert Tb == pytest.approx(T, abs=1e-6)
    Td, _ = td.dew_t(pp, e, P)
    assert Td == pytest.approx(T, abs=1e-6)
    if pp.vargs[0] == 0:
        # ideal vapor, ordinary component: the reference fugacity is the vapor pressure itself
        assert P == pytest.approx(td.psat(pp, T)[0], rel=1e-12)


def test_dew_p_below_one_pascal_uses_its_own_pressure(hoc_acid):
    # A dew pressure under 1 Pa with a Hayden-O'Connell vapor: after the first pass the
    # fugacity coefficients are evaluated at the current pressure, not again at 1e5 Pa, so
    # the bubble pressure of the incipient liquid gives the pressure back.
    pp = hoc_acid
    y = feed_of(pp)
    T = 200.0
    P, x = td.dew_p(pp, y, T)
    assert 0.0 < P < 1.0
    Pb, yb = td.bubble_p(pp, x, T)
    assert Pb == pytest.approx(P, rel=1e-8)
    np.testing.assert_allclose(yb, y, atol=1e-8)


def test_dew_p_unconverged_warns_and_returns_the_last_estimate(nrtl_ternary, caplog):
    pp, y, T = nrtl_ternary, np.array([0.2, 0.3, 0.5]), 340.0
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        P_full, _ = td.dew_p(pp, y, T)
    assert not caplog.records
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        P2, x2 = td.dew_p(pp, y, T, maxit=2)
    assert len(caplog.records) == 1
    assert "dew_p" in caplog.records[0].getMessage()
    assert np.isfinite(P2) and P2 != P_full
    assert x2.sum() == pytest.approx(1.0)


@pytest.mark.parametrize(
    "fn, shift, T, exc, msg",
    [
        # ln Psat shifted up by 2000: reference fugacities overflow
        (td.bubble_p, 2000.0, 330.0, ValueError, "no finite positive pressure"),
        (td.dew_p, 2000.0, 330.0, ZeroDivisionError, "^float division$"),
        # at 2 K the liquid fugacities of the dew loop underflow to zero
        (td.dew_p, 0.0, 2.0, ValueError, "no finite positive pressure"),
    ],
)
def test_out_of_range_vapor_pressures_raise(make_package, fn, shift, T, exc, msg):
    # never P = 0, P = inf or compositions of NaN as an answer
    pp = make_package("acetone-methanol-water")
    plx = np.array(pp.plxant, dtype=float)
    plx[:, 0] += shift
    pp.plxant = plx
    with pytest.raises(exc, match=msg):
        fn(pp, np.array([0.2, 0.3, 0.5]), T)


# ---------------------------------------------------------------------------------------------
# Cubic equation of state


@pytest.mark.parametrize("P", GAS_BUBBLE_P)
@pytest.mark.parametrize("T0", [350.0, 120.0])
def test_gas_bubble_temperature_along_envelope(pr_gas, pr_gas_feed, P, T0):
    z = pr_gas_feed
    T, y = td.bubble_t(pr_gas, z, P, T0)
    check_saturation(pr_gas, 0, T, P, z, y, eos=True)
    # the vapor fraction changes at T from zero to a small positive value
    assert td.flash_tp(pr_gas, z, T - 1e-4, P)["beta"] == 0.0
    assert 0.0 < td.flash_tp(pr_gas, z, T + 1e-4, P)["beta"] < 1e-3


@pytest.mark.parametrize("P", GAS_DEW_P)
@pytest.mark.parametrize("T0", [350.0, 120.0])
def test_gas_dew_temperature_along_envelope(pr_gas, pr_gas_feed, P, T0):
    # Up to the cricondenbar. Close below it (about 10 MPa) the flash labels the one phase
    # above the dew point liquid-like for a few kelvin; the dew point is found all the same.
    z = pr_gas_feed
    T, x = td.dew_t(pr_gas, z, P, T0)
    check_saturation(pr_gas, 1, T, P, z, x, eos=True)
    assert td.flash_tp(pr_gas, z, T + 1e-4, P)["beta"] in (0.0, 1.0)
    assert 1.0 - 1e-3 < td.flash_tp(pr_gas, z, T - 1e-4, P)["beta"] < 1.0


# Between the critical pressure (8.69 MPa) and the cricondenbar the gas has two dew points; below
# the lower one it is one dense phase the flash labels liquid-like, the far side of that dew point.
@pytest.mark.parametrize("T0", [231.0, 233.5, 236.0, 238.0, 241.0])
def test_gas_lower_dew_point_above_the_critical_pressure(pr_gas, pr_gas_feed, T0):
    z, P = pr_gas_feed, 9.2e6
    T, x = td.dew_t(pr_gas, z, P, T0)
    check_saturation(pr_gas, 1, T, P, z, x, eos=True)
    assert td.flash_tp(pr_gas, z, T - 1e-4, P)["beta"] == 0.0
    assert 1.0 - 1e-3 < td.flash_tp(pr_gas, z, T + 1e-4, P)["beta"] < 1.0
    env = td.trace_envelope(pr_gas, z)
    Te, Pe = env["T"], env["P"]
    lower = [(Te[i], Te[i + 1]) for i in range(len(Te) - 1)
             if (Pe[i] - P) * (Pe[i + 1] - P) <= 0 and min(Te[i], Te[i + 1]) < 245.0]
    assert len(lower) == 1 and min(lower[0]) < T < max(lower[0])


# Within about 0.05 MPa of the critical point the cubic has one root for each phase, so the
# labels liquid and vapor are the flash's to give; the substitution could end at the split with
# its labels swapped (beta near 1 and a "vapor" next to the feed at a bubble point), and the
# bubble point then came with an incipient phase next to the feed.
@pytest.mark.parametrize("P", [8.6e6, 8.63e6, 8.645e6, 8.65e6, 8.655e6, 8.66e6])
def test_gas_bubble_temperature_next_to_the_critical_point(pr_gas, pr_gas_feed, P):
    z = pr_gas_feed
    T, y = td.bubble_t(pr_gas, z, P, 350.0)
    check_saturation(pr_gas, 0, T, P, z, y, eos=True)
    assert td.bubble_t(pr_gas, z, P, 120.0)[0] == pytest.approx(T, abs=1e-6)
    assert td.flash_tp(pr_gas, z, T - 1e-3, P)["beta"] == 0.0
    # just above it: a liquid next to the feed and a little vapor of its own, the lighter phase
    r = td.flash_tp(pr_gas, z, T + 1e-3, P)
    assert 0.0 < r["beta"] < 0.3
    dev = [np.max(np.abs(np.log(r[k] / z))) for k in ("x", "y")]
    assert dev[0] < 0.2 * dev[1]
    args = (pr_gas.TC, pr_gas.PC, pr_gas.OMEGA, pr_gas.kij, tk.EOS_PR)
    assert tk._k_eos(r["y"], T + 1e-3, P, *args, 1)[1] > tk._k_eos(r["x"], T + 1e-3, P, *args, 0)[1]


@pytest.mark.parametrize("T", [230.076, 230.0761, 230.0765])
def test_flash_names_phases_by_volume_next_to_the_critical_point(pr_gas, pr_gas_feed, T):
    # 8.65 MPa, a few 1e-4 K above the bubble point: one root per phase; the denser phase is
    # the liquid, and it lies next to the feed (beta small)
    z, P = pr_gas_feed, 8.65e6
    r = td.flash_tp(pr_gas, z, T, P)
    args = (pr_gas.TC, pr_gas.PC, pr_gas.OMEGA, pr_gas.kij, tk.EOS_PR)
    zl = [tk._k_eos(r["x"], T, P, *args, root)[1] for root in (0, 1)]
    zv = [tk._k_eos(r["y"], T, P, *args, root)[1] for root in (0, 1)]
    assert zl[0] == zl[1] and zv[0] == zv[1]  # one root each
    assert zv[0] > zl[0]
    assert 0.0 < r["beta"] < 0.1
    lf_l, lf_v = ln_fugacity_eos(pr_gas, T, P, r["x"], r["y"])
    np.testing.assert_allclose(lf_l, lf_v, atol=1e-9)
    np.testing.assert_allclose(r["beta"] * r["y"] + (1 - r["beta"]) * r["x"], z / z.sum(), atol=1e-12)


@pytest.mark.parametrize(
    "fn, P, kind",
    [
        (td.bubble_t, 9e6, "bubble"),  # above the critical pressure: two dew points, no bubble point
        (td.bubble_t, 10.0e6, "bubble"),
        (td.dew_t, 10.04e6, "dew"),  # above the cricondenbar
        (td.dew_t, 20e6, "dew"),
    ],
)
def test_gas_no_point_above_critical_region(pr_gas, pr_gas_feed, fn, P, kind):
    # The single-phase label changes there without a second phase: no boundary.
    with pytest.raises(ValueError, match="^No %s point found near 350.0 K$" % kind):
        fn(pr_gas, pr_gas_feed, P)


@pytest.mark.parametrize("T", [150.0, 200.0, 250.0])
def test_gas_pressures_agree_with_temperatures(pr_gas, pr_gas_feed, T):
    z = pr_gas_feed
    Pd, x = td.dew_p(pr_gas, z, T)
    check_saturation(pr_gas, 1, T, Pd, z, x, eos=True, tol=1e-6)
    Td, _ = td.dew_t(pr_gas, z, Pd, T + 30.0)
    assert Td == pytest.approx(T, abs=1e-5)
    if T < 220.0:  # the bubble curve ends at the critical point
        Pb, y = td.bubble_p(pr_gas, z, T)
        check_saturation(pr_gas, 0, T, Pb, z, y, eos=True, tol=1e-6)
        Tb, _ = td.bubble_t(pr_gas, z, Pb, T - 30.0)
        assert Tb == pytest.approx(T, abs=1e-5)
        # from a start on the other side of the boundary
        Pb2, _ = td.bubble_p(pr_gas, z, T, 3 * Pb)
        assert Pb2 == pytest.approx(Pb, rel=1e-8)
    Pd2, _ = td.dew_p(pr_gas, z, T, Pd / 5)
    assert Pd2 == pytest.approx(Pd, rel=1e-8)


@pytest.mark.parametrize("comp", ["PROPANE", "N-BUTANE"])
def test_eos_pure_component_saturation(pr_gas, comp):
    # A pure component: liquid and vapor roots of equal fugacity at the saturation point, the
    # same point from the bubble and dew sides and from temperature and pressure.
    e = np.zeros(pr_gas.n)
    e[pr_gas.components.index(comp)] = 1.0
    P = 1e6
    Tb, y = td.bubble_t(pr_gas, e, P)
    Td, x = td.dew_t(pr_gas, e, P, 200.0)
    assert Td == pytest.approx(Tb, abs=1e-6)
    np.testing.assert_array_equal(y, e)
    lp_l = td.fugacity_coefficients(pr_gas, e, Tb, P, "L")
    lp_v = td.fugacity_coefficients(pr_gas, e, Tb, P, "V")
    assert lp_v[1] > 2 * lp_l[1]  # two distinct roots
    assert lp_l[0][e > 0][0] == pytest.approx(lp_v[0][e > 0][0], abs=1e-8)
    Pb, _ = td.bubble_p(pr_gas, e, Tb)
    assert Pb == pytest.approx(P, rel=1e-7)


def test_eos_pure_component_above_its_critical_point(pr_gas):
    # Methane above its critical temperature: the label of its one root changes with the
    # density, which is no boundary.
    e = np.zeros(pr_gas.n)
    e[pr_gas.components.index("METHANE")] = 1.0
    with pytest.raises(ValueError, match="^No bubble pressure found at 250.00 K$"):
        td.bubble_p(pr_gas, e, 250.0)
    with pytest.raises(ValueError, match="^No bubble point found near 350.0 K$"):
        td.bubble_t(pr_gas, e, 6e6)


TRACE_CASES = [
    # package, components (None: all), P for the temperatures, T for the pressures
    ("pr_gas", ["METHANE", "PROPANE"], 1e5, 150.0),
    ("pr_gas", ["ETHANE", "N-BUTANE"], 1e6, 250.0),
    ("pr_gas", ["PROPANE", "N-PENTANE", "CO2"], 5e5, 250.0),
    ("nrtl_binary", None, 101325.0, 350.0),
    ("ideal_package", None, 5e5, 300.0),
]


@pytest.mark.parametrize("name, comps, P, T", TRACE_CASES)
@pytest.mark.parametrize("fn", ["bubble_t", "dew_t", "bubble_p", "dew_p"])
@pytest.mark.parametrize("trace", [1e-12, 1e-15, 1e-300])
def test_traces_give_the_trace_free_point(name, comps, P, T, fn, trace, request):
    # A trace too small for the flash to resolve its two-phase band: the label of the one phase
    # changes between distinct roots, as for the pure component.
    pp = request.getfixturevalue(name)
    if comps:
        pp = td.subset(pp, comps)
    f = getattr(td, fn)
    arg = P if fn.endswith("_t") else T
    for major in range(pp.n):
        pure = np.eye(pp.n)[major]
        ref = f(pp, pure, arg)[0]
        for minor in range(pp.n):
            if minor != major:
                z = pure.copy()
                z[minor] = trace
                assert f(pp, z, arg)[0] == pytest.approx(ref, rel=1e-8), (major, minor)


# Ethane-CO2 (the sample's kij) boils as an azeotrope near x = 0.7 at 2 MPa: on both sides of it
# the two phases lie close, and the flash finds the split only part of the way to the boundary.
@pytest.mark.parametrize("fn, spec", [("bubble_t", 2e6), ("dew_t", 2e6), ("bubble_p", 250.0), ("dew_p", 250.0)])
def test_ethane_co2_points_are_equilibria(pr_gas, fn, spec):
    pp = td.subset(pr_gas, ["ETHANE", "CO2"])
    off = []
    for x1 in np.linspace(0.01, 0.99, 99):
        z = np.array([x1, 1.0 - x1])
        v, w = getattr(td, fn)(pp, z, spec)
        T, P = (v, spec) if fn.endswith("_t") else (spec, v)
        x, y = (z, w) if fn.startswith("bubble") else (w, z)
        lf_l, lf_v = ln_fugacity_eos(pp, T, P, x, y)
        if not (np.max(np.abs(lf_l - lf_v)) < 1e-9 and abs(w.sum() - 1.0) < 1e-12):
            off.append(round(x1, 2))
    assert off == []


# Methane-CO2 (the sample's kij) at these states splits into two liquids below the temperature
# at which the liquid feed alone would form its first bubble of vapor: the vapor appears beside
# the two liquids, at the binary's three-phase temperature, and joins both of them there.
@pytest.mark.parametrize("x1, P", [(0.5, 2e6), (0.8, 5e5)])
def test_methane_co2_bubble_point_where_two_liquids_appear_first(pr_gas, x1, P):
    pp = td.subset(pr_gas, ["METHANE", "CO2"])
    z = np.array([x1, 1.0 - x1])
    T, y = td.bubble_t(pp, z, P)
    assert td.flash_vlle(pp, z, P, T=T - 1e-6)["phases"] == "LL"
    assert td.flash_vlle(pp, z, P, T=T + 1e-6)["fractions"][0] > 0.1
    (three,) = td.heteroazeotropes(pp, P)
    assert T == pytest.approx(three["T"], abs=1e-8)
    np.testing.assert_allclose(y, three["y"], atol=1e-9)


# The same three-phase line met at a given temperature: close below the three-phase temperature
# of 2 MPa the methane-rich liquid lies on the only root of its cubic, and the answer above the
# three-phase pressure is still two liquids.
@pytest.mark.parametrize("T", [150.0, 168.0, 171.0])
def test_methane_co2_bubble_pressure_on_the_three_phase_line(pr_gas, T):
    pp = td.subset(pr_gas, ["METHANE", "CO2"])
    z = np.array([0.5, 0.5])
    P, y = td.bubble_p(pp, z, T)
    (three,) = td.heteroazeotropes(pp, P)
    assert three["T"] == pytest.approx(T, abs=1e-8)
    np.testing.assert_allclose(y, three["y"], atol=1e-9)
    assert td.flash_vlle(pp, z, P * (1 + 1e-6), T=T)["phases"] == "LL"
    assert td.flash_vlle(pp, z, P * (1 - 1e-6), T=T)["fractions"][0] > 0.1


def test_eos_pressure_out_of_range(pr_gas):
    # n-pentane at 100 K: its dew pressure lies far below 1 Pa.
    e = np.zeros(pr_gas.n)
    e[pr_gas.components.index("N-PENTANE")] = 1.0
    with pytest.raises(ValueError, match="^No dew pressure found at 100.00 K$"):
        td.dew_p(pr_gas, e, 100.0)


def test_private_eos_solvers(pr_gas, pr_gas_feed):
    z, P = pr_gas_feed / pr_gas_feed.sum(), 3e6
    T, y = td._saturation_eos(pr_gas, z, P, 0, 350.0)
    Tb, yb = td.bubble_t(pr_gas, z, P)
    assert T == pytest.approx(Tb, abs=1e-9)
    np.testing.assert_allclose(y, yb, atol=1e-12)
    Pb, y2 = td._saturation_p_eos(pr_gas, z, T, 0)
    assert Pb == pytest.approx(P, rel=1e-8)
    # a coarser tolerance of the bisection in ln P
    Pc, _ = td._saturation_p_eos(pr_gas, z, T, 0, rtol=1e-3)
    assert Pc == pytest.approx(P, rel=2e-3)
    with pytest.raises(ValueError, match="equation-of-state method"):
        td._saturation_eos(td.PropertyPackage(**_ideal_kwargs()), np.ones(3), P, 0, 300.0)


class BoilsAt300:
    """Electrolyte stand-in whose TP flash is all liquid below 300 K and an even split above."""

    water = "WATER"
    warned = False

    def __init__(self):
        self.temperatures = []

    def flash_tp(self, pp, z, T, P):
        self.temperatures.append(T)
        z = np.asarray(z, float) / np.sum(z)
        if T < 300.0:
            return {"beta": 0.0, "x": z.copy(), "y": z.copy(), "H": 0.0, "S": 0.0, "iterations": 1}
        y = z * np.array([3.0, 1.0]) / np.dot(z, [3.0, 1.0])
        x = (z - 0.5 * y) / 0.5
        return {"beta": 0.5, "x": x, "y": y, "H": 0.0, "S": 0.0, "iterations": 1}


@pytest.mark.parametrize("fn, T0", [(td.bubble_t, 250.0), (td.bubble_t, 330.0), (td.dew_t, 250.0)])
def test_eos_saturation_brackets_on_the_electrolyte_flash(make_package, fn, T0):
    # The bracket and the bisection of an equation-of-state method ask the flash the package
    # would run, an attached electrolyte solver included: its boiling point at 300 K is found.
    pp = make_package("ethanol-water").with_method("PENG-ROB")
    z = np.array([0.5, 0.5])
    plain = fn(pp, z, 101325.0, T0)[0]
    s = BoilsAt300()
    pp.elec = s
    try:
        if fn is td.dew_t:  # no one-phase vapor in the stand-in: no dew point
            with pytest.raises(ValueError, match="^No dew point found near 250.0 K$"):
                fn(pp, z, 101325.0, T0)
            return
        T = fn(pp, z, 101325.0, T0)[0]
    finally:
        if hasattr(td._ELEC, "off"):
            del td._ELEC.off
    assert abs(plain - 300.0) > 1.0
    assert T == pytest.approx(300.0, abs=2e-6)
    assert len(s.temperatures) > 20  # the walk and the bisection went through the solver


def _ideal_kwargs():
    from brenvik import data

    return data.sample("light-alkanes-ideal")


# ---------------------------------------------------------------------------------------------
# Wilson estimate


def test_wilson_t_pure_component_closed_form(pr_gas):
    # One component: K = 1, so T = Tc / (1 + ln(Pc/P) / (5.373 (1 + omega))).
    i = pr_gas.components.index("PROPANE")
    e = np.zeros(pr_gas.n)
    e[i] = 1.0
    Tc, Pc, om = pr_gas.TC[i], pr_gas.PC[i], pr_gas.OMEGA[i]
    P = 5e5
    expect = Tc / (1.0 + math.log(Pc / P) / (5.373 * (1.0 + om)))
    for kind in (0, 1):
        assert td.wilson_t(pr_gas, e, P, kind) == pytest.approx(expect, abs=2e-6)


@pytest.mark.parametrize("kind", [2, -1, 0.5, "dew", None])
def test_wilson_t_of_an_unknown_kind_is_a_value_error(pr_gas, pr_gas_feed, kind):
    with pytest.raises(ValueError) as e:
        td.wilson_t(pr_gas, pr_gas_feed, 2e6, kind)
    assert str(e.value) == "argument 'kind' must be 0 (bubble point) or 1 (dew point), got %r" % (kind,)


def test_wilson_t_mixture(pr_gas, pr_gas_feed):
    P = 2e6
    Tb, Td = td.wilson_t(pr_gas, pr_gas_feed, P, 0), td.wilson_t(pr_gas, pr_gas_feed, P, 1)
    assert 5.0 < Tb < Td < 3000.0
    # the defining sums at the roots
    K = lambda T: pr_gas.PC / P * np.exp(5.373 * (1 + pr_gas.OMEGA) * (1 - pr_gas.TC / T))
    assert pr_gas_feed @ K(Tb) == pytest.approx(1.0, abs=1e-5)
    assert pr_gas_feed @ (1 / K(Td)) == pytest.approx(1.0, abs=1e-5)
    # a component with zero mole fraction takes no part
    z = pr_gas_feed.copy()
    i = pr_gas.components.index("NITROGEN")
    z[i] = 0.0
    T0 = td.wilson_t(pr_gas, z, P, 0)
    assert T0 > Tb
    assert td.wilson_t(pr_gas, z * 3.0, P, 0) == pytest.approx(T0, abs=1e-9)


@pytest.mark.parametrize("P, kind", [(1e-100, 0), (1e12, 1)])
def test_wilson_t_no_root_in_range(pr_gas, pr_gas_feed, P, kind):
    # bubble: ln sum z K already positive at 5 K; dew: -ln sum z/K still negative at 3000 K
    assert td.wilson_t(pr_gas, pr_gas_feed, P, kind) is None


# ---------------------------------------------------------------------------------------------
# Interface and bad input


def test_docstrings_and_signatures():
    import inspect

    assert td.bubble_t.__doc__ == "Bubble temperature and the incipient vapor composition"
    assert td.dew_t.__doc__ == "Dew temperature and the incipient liquid composition"
    assert td.bubble_p.__doc__ == "Bubble pressure [Pa] and the incipient vapor composition"
    assert td.dew_p.__doc__ == "Dew pressure [Pa] and the incipient liquid composition"
    assert td._saturation_p_eos.__doc__ == (
        "Bubble (kind 0) or dew (kind 1) pressure with a cubic EOS: bracketing and bisection in ln P on the TP flash"
    )
    assert td._saturation_eos.__doc__.startswith("\n    Bubble (kind 0) or dew (kind 1) temperature with a cubic EOS.")
    assert td.wilson_t.__doc__.startswith("Bubble (kind 0) or dew (kind 1) temperature of the Wilson K-values")
    assert str(inspect.signature(td.bubble_t)) == "(pp, x, P, T0=350.0, tol=1e-09, maxit=100)"
    assert str(inspect.signature(td.dew_p)) == "(pp, y, T, P0=100000.0, tol=1e-12, maxit=200)"
    assert str(inspect.signature(td._saturation_eos)) == "(pp, z, P, kind, T0, tol=1e-09, maxit=100)"
    assert str(inspect.signature(td._saturation_p_eos)) == "(pp, z, T, kind, P0=100000.0, rtol=1e-09)"
    names = list(vars(td))
    order = ["bubble_t", "dew_t", "_saturation_eos", "wilson_t", "bubble_p", "dew_p", "_saturation_p_eos"]
    assert [names.index(k) for k in order] == sorted(names.index(k) for k in order)


BAD_COMPOSITIONS = [
    ("wrong length", lambda n: np.ones(n + 1), "entries"),
    ("NaN", lambda n: np.r_[np.nan, np.ones(n - 1)], "finite"),
    ("negative", lambda n: np.r_[-0.5, np.ones(n - 1)], "non-negative"),
    ("all zero", lambda n: np.zeros(n), "positive sum"),
]
FUNCTIONS = [
    (td.bubble_t, 101325.0),
    (td.dew_t, 101325.0),
    (td.bubble_p, 330.0),
    (td.dew_p, 330.0),
]


@pytest.mark.parametrize("name", ["nrtl_ternary", "pr_gas"])
@pytest.mark.parametrize("fn, state", FUNCTIONS)
@pytest.mark.parametrize("label, make, msg", BAD_COMPOSITIONS, ids=[b[0] for b in BAD_COMPOSITIONS])
def test_bad_compositions(name, fn, state, label, make, msg, request):
    pp = request.getfixturevalue(name)
    with pytest.raises(ValueError, match=msg):
        fn(pp, make(pp.n), state)


@pytest.mark.parametrize("name", ["nrtl_ternary", "pr_gas"])
@pytest.mark.parametrize("fn, state", FUNCTIONS)
@pytest.mark.parametrize("value", [0.0, -1.0, float("nan"), float("inf")])
def test_bad_temperature_or_pressure(name, fn, state, value, request):
    pp = request.getfixturevalue(name)
    with pytest.raises(ValueError):
        fn(pp, feed_of(pp), value)


@pytest.mark.parametrize(
    "call",
    [
        lambda pp, z: td.bubble_t(pp, z, 1e5, T0=0.0),
        lambda pp, z: td.bubble_t(pp, z, 1e5, tol=-1.0),
        lambda pp, z: td.dew_t(pp, z, 1e5, maxit=0),
        lambda pp, z: td.dew_p(pp, z, 330.0, maxit=0),
        lambda pp, z: td.dew_p(pp, z, 330.0, tol=float("nan")),
        lambda pp, z: td.wilson_t(pp, z, 0.0, 0),
        lambda pp, z: td.wilson_t(pp, np.zeros(pp.n), 1e5, 1),
    ],
)
def test_bad_options(nrtl_ternary, call):
    with pytest.raises(ValueError):
        call(nrtl_ternary, feed_of(nrtl_ternary))


def test_wrong_argument_count(nrtl_ternary):
    with pytest.raises(TypeError):
        td.bubble_t(nrtl_ternary, feed_of(nrtl_ternary))
    with pytest.raises(TypeError):
        td.wilson_t(nrtl_ternary, feed_of(nrtl_ternary), 1e5)
    with pytest.raises(TypeError):
        td.bubble_p(nrtl_ternary, feed_of(nrtl_ternary), 330.0, 1e5, 1e-9)


def test_threads_give_the_serial_results(pr_gas, pr_gas_feed, hoc_acid):
    # The solvers keep no state between calls and release the GIL while the core computes.
    from concurrent.futures import ThreadPoolExecutor

    calls = [
        lambda: td.bubble_t(pr_gas, pr_gas_feed, 2e6),
        lambda: td.dew_t(pr_gas, pr_gas_feed, 2e6),
        lambda: td.dew_p(hoc_acid, feed_of(hoc_acid), 340.0),
        lambda: td.bubble_t(hoc_acid, feed_of(hoc_acid), 101325.0),
    ]
    serial = [c() for c in calls]
    with ThreadPoolExecutor(4) as ex:
        results = list(ex.map(lambda k: calls[k % 4](), range(32)))
    for k, (v, w) in enumerate(results):
        assert v == serial[k % 4][0]
        np.testing.assert_array_equal(w, serial[k % 4][1])
