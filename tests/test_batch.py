"""brenvik.batch: the scalar functions over arrays of states.

Every entry is compared with the scalar function's answer for that state, bit for bit (the
batch calls the same core functions in the same order); states that fail carry the scalar
function's error message as their status."""

import numpy as np
import pytest

from brenvik import batch
from brenvik import thermodynamic as td

P_ATM = 101325.0
FLASH_KEYS = ("beta", "x", "y", "H", "S", "iterations", "T", "P")


def grid(n, count, T_lo, T_hi, seed=7):
    """Feeds spread over the composition simplex (some components absent) and temperatures
    across the two-phase region and both single phases."""
    rng = np.random.default_rng(seed)
    z = rng.dirichlet(np.ones(n), count)
    z[::5, 0] = 0.0  # a component absent from the feed
    z[1::7] *= 3.0  # amounts rather than mole fractions
    T = np.linspace(T_lo, T_hi, count)
    return z, T


def assert_flash_equal(r, k, s):
    for key in FLASH_KEYS:
        np.testing.assert_array_equal(r[key][k], s[key], err_msg=f"state {k}, key {key}")


# (fixture, temperature range [K], pressure [Pa], states): each range crosses the bubble and
# dew temperatures of the package's feeds.
FLASH_CASES = [
    ("nrtl_ternary", 320.0, 380.0, P_ATM, 60),
    ("nrtl_binary", 340.0, 380.0, P_ATM, 40),
    ("wilson_binary", 330.0, 380.0, P_ATM, 40),
    ("uniquac_binary", 340.0, 380.0, P_ATM, 40),
    ("hoc_acid", 360.0, 400.0, P_ATM, 30),
    ("henry_package", 300.0, 380.0, 5e5, 30),
    ("ideal_package", 220.0, 320.0, 2e5, 40),
    # at 2 MPa every feed of this grid below about 130 K splits (into two liquids, some of them),
    # so that none is one liquid: at 5 MPa the grid still crosses all three
    ("pr_gas", 100.0, 500.0, 5e6, 16),
]


@pytest.mark.parametrize("fixture,T_lo,T_hi,P,count", FLASH_CASES)
@pytest.mark.parametrize("threads", [1, 2])
def test_flash_tp_equals_scalar(request, fixture, T_lo, T_hi, P, count, threads):
    pp = request.getfixturevalue(fixture)
    z, T = grid(len(pp.components), count, T_lo, T_hi)
    r = batch.flash_tp(pp, z, T, P, threads=threads)
    assert r["x"].shape == r["y"].shape == (count, len(pp.components))
    assert r["beta"].shape == r["H"].shape == r["status"].shape == (count,)
    assert r["iterations"].dtype == np.int64
    for k in range(count):
        s = td.flash_tp(pp, z[k], T[k], P)
        assert_flash_equal(r, k, s)
        assert r["status"][k] == ("converged" if s["iterations"] >= 0 else "not converged")
    # the grid covers one liquid, two phases and one vapor
    assert (r["beta"] == 0.0).any() and (r["beta"] == 1.0).any()
    assert ((r["beta"] > 0.0) & (r["beta"] < 1.0)).any()


def test_flash_tp_mass_balance(nrtl_ternary):
    z, T = grid(3, 200, 320.0, 380.0)
    r = batch.flash_tp(nrtl_ternary, z, T, P_ATM)
    zn = z / z.sum(axis=1, keepdims=True)
    b = r["beta"][:, None]
    np.testing.assert_allclose(b * r["y"] + (1.0 - b) * r["x"], zn, rtol=0, atol=1e-12)


def test_flash_tp_not_converged_state(nrtl_ternary):
    z, T = grid(3, 30, 330.0, 350.0)
    r = batch.flash_tp(nrtl_ternary, z, T, P_ATM, maxit=2)
    nc = r["status"] == "not converged"
    assert nc.any()
    assert (r["iterations"][nc] < 0).all()
    for k in np.flatnonzero(nc)[:5]:
        assert_flash_equal(r, k, td.flash_tp(nrtl_ternary, z[k], T[k], P_ATM, maxit=2))


@pytest.mark.parametrize("z,T,P,N", [
    ([0.2, 0.3, 0.5], np.linspace(330.0, 360.0, 7), P_ATM, 7),          # one feed, T per state
    ([[0.2, 0.3, 0.5]] * 4, 345.0, [9e4, 1e5, 1.1e5, 1.2e5], 4),         # P per state
    ([[0.2, 0.3, 0.5], [0.6, 0.3, 0.1]], [340.0], P_ATM, 2),            # one-element T
    ([0.2, 0.3, 0.5], 345.0, P_ATM, 1),                                 # a single state
])
def test_flash_tp_broadcasts(nrtl_ternary, z, T, P, N):
    r = batch.flash_tp(nrtl_ternary, z, T, P)
    assert r["beta"].shape == (N,)
    zb, Tb, Pb = (np.broadcast_to(np.asarray(z, float), (N, 3)),
                  np.broadcast_to(np.asarray(T, float), (N,)), np.broadcast_to(np.asarray(P, float), (N,)))
    for k in range(N):
        assert_flash_equal(r, k, td.flash_tp(nrtl_ternary, zb[k], Tb[k], Pb[k]))


# States the scalar flash refuses: each keeps its own message, the others are unaffected.
BAD_STATES = [
    (0, [0.2, 0.3, 0.5], -5.0, P_ATM),
    (1, [0.2, -0.3, 0.5], 340.0, P_ATM),
    (2, [0.0, 0.0, 0.0], 340.0, P_ATM),
    (3, [0.2, np.nan, 0.5], 340.0, P_ATM),
    (4, [0.2, 0.3, 0.5], 340.0, np.inf),
    (5, [0.2, 0.3, 0.5], np.nan, P_ATM),
]


def test_flash_tp_failing_states(nrtl_ternary):
    good = ([0.2, 0.3, 0.5], 340.0, P_ATM)
    z = np.array([s[1] for s in BAD_STATES] + [good[0]] * 3)
    T = np.array([s[2] for s in BAD_STATES] + [good[1]] * 3)
    P = np.array([s[3] for s in BAD_STATES] + [good[2]] * 3)
    r = batch.flash_tp(nrtl_ternary, z, T, P, threads=2)
    for k, zk, Tk, Pk in BAD_STATES:
        with pytest.raises((ValueError, TypeError)) as e:
            td.flash_tp(nrtl_ternary, zk, Tk, Pk)
        assert r["status"][k] == str(e.value)
        assert np.isnan(r["beta"][k]) and np.isnan(r["H"][k]) and np.isnan(r["x"][k]).all()
    for k in range(len(BAD_STATES), len(z)):
        assert r["status"][k] == "converged"
        assert_flash_equal(r, k, td.flash_tp(nrtl_ternary, *good))
    # every NaN is explained by its state's status
    nan_rows = np.isnan(r["beta"]) | np.isnan(r["H"]) | np.isnan(r["S"]) | np.isnan(r["x"]).any(axis=1)
    assert set(np.flatnonzero(nan_rows)) == {k for k, *_ in BAD_STATES}


class Solver:
    """A stand-in electrolyte solver attached as pp.elec: its own flash answers."""

    water = "WATER"

    def flash_tp(self, pp, z, T, P):
        return {"beta": 0.25, "x": np.array([0.5, 0.5]), "y": np.array([0.1, 0.9]), "H": float(T),
                "S": float(P), "iterations": 3, "T": float(T), "P": float(P)}


def test_flash_tp_electrolyte_states_take_the_scalar_path(make_package):
    pp = make_package("ethanol-water")
    pp.elec = Solver()
    water = pp.components.index("WATER")
    z = np.array([[0.5, 0.5], [0.5, 0.5]])
    z[1, water] = 0.0  # no water: the plain flash of the property method
    r = batch.flash_tp(pp, z, [350.0, 360.0], P_ATM)
    for k, T in enumerate([350.0, 360.0]):
        assert_flash_equal(r, k, td.flash_tp(pp, z[k], T, P_ATM))
    assert r["H"][0] == 350.0 and r["beta"][0] == 0.25


@pytest.mark.parametrize("fixture,T,P", [
    ("nrtl_ternary", 340.0, P_ATM), ("hoc_acid", 380.0, P_ATM), ("henry_package", 330.0, 5e5),
    ("pr_gas", 250.0, 3e6), ("uniquac_binary", 350.0, P_ATM),
])
@pytest.mark.parametrize("with_y", [False, True])
def test_kvalues_and_lngamma_equal_scalar(request, fixture, T, P, with_y):
    pp = request.getfixturevalue(fixture)
    n = len(pp.components)
    x, Ts = grid(n, 25, T - 15.0, T + 15.0, seed=3)
    y = grid(n, 25, T, T, seed=4)[0] if with_y else None
    r = batch.kvalues(pp, Ts, P, x, y, threads=2)
    assert r["K"].shape == (25, n)
    for k in range(25):
        s = td.kvalues(pp, Ts[k], P, x[k], None if y is None else y[k])
        np.testing.assert_array_equal(r["K"][k], s)
    assert (r["status"] == "converged").all()
    if td._is_eos(pp):
        return
    g = batch.lngamma(pp, x, Ts)
    for k in range(25):
        np.testing.assert_array_equal(g["lngamma"][k], td.lngamma(pp, x[k], Ts[k]))


def test_lngamma_gibbs_duhem_across_states(nrtl_ternary):
    # sum x_i d ln gamma_i = 0 along any composition path at constant T
    t = np.linspace(0.1, 0.9, 41)
    x = np.stack([t, 0.6 * (1 - t), 0.4 * (1 - t)], axis=1)
    g = batch.lngamma(nrtl_ternary, x, 330.0)["lngamma"]
    dg = np.gradient(g, t, axis=0)
    np.testing.assert_allclose((x * dg).sum(axis=1)[2:-2], 0.0, atol=2e-3)


@pytest.mark.parametrize("call,exc,text", [
    (lambda pp: batch.flash_tp(pp, [0.5, 0.5], 340.0, P_ATM), ValueError,
     "z has 2 entries, the package has 3 components"),
    (lambda pp: batch.flash_tp(pp, np.ones((2, 2, 3)), 340.0, P_ATM), ValueError, "one per state (2-D)"),
    (lambda pp: batch.flash_tp(pp, np.ones((3, 3)), [340.0, 350.0], P_ATM), ValueError,
     "do not broadcast (z: 3, T: 2, P: 1)"),
    (lambda pp: batch.flash_tp(pp, [1, 1, 1], np.ones((2, 2)), P_ATM), ValueError, "argument 'T'"),
    (lambda pp: batch.flash_tp(pp, [1, 1, 1], [], P_ATM), ValueError, "argument 'T' has no states"),
    (lambda pp: batch.flash_tp(pp, [1, 1, 1], None, P_ATM), TypeError, "argument 'T'"),
    (lambda pp: batch.flash_tp(pp, [1, 1, 1], 340.0, P_ATM, threads=0), ValueError, "threads"),
    (lambda pp: batch.flash_tp(pp, [1, 1, 1], 340.0, P_ATM, threads=1.5), TypeError, "threads"),
    (lambda pp: batch.flash_tp(pp, [1, 1, 1], 340.0, P_ATM, maxit=0), ValueError, "maxit"),
    (lambda pp: batch.flash_tp(pp, [1, 1, 1], 340.0, P_ATM, tol=-1.0), ValueError, "tol"),
    (lambda pp: batch.kvalues(pp, 340.0, P_ATM, [1, 1, 1], [1, 1]), ValueError, "y has 2 entries"),
    (lambda pp: batch.lngamma(pp, [[1, 1, 1, 1]], 340.0), ValueError, "x has 4 entries"),
])
def test_bad_arguments(nrtl_ternary, call, exc, text):
    with pytest.raises(exc) as e:
        call(nrtl_ternary)
    assert text in str(e.value)


# (fixture, pressure or temperature of the bubble points, states, states with a bubble
# temperature at least): activity-coefficient packages run in C++, the cubic equation of state
# through the scalar functions (random natural-gas feeds rich in methane and nitrogen mostly
# have no bubble point: their states carry the scalar error).
BUBBLE_CASES = [
    ("nrtl_ternary", P_ATM, 340.0, 30, 30),
    ("hoc_acid", P_ATM, 380.0, 20, 20),
    ("henry_package", 5e5, 330.0, 15, 15),
    ("wilson_binary", 5e4, 320.0, 20, 20),
    ("pr_gas", 2e6, 200.0, 4, 1),
]


@pytest.mark.parametrize("fixture,P,T,count,found", BUBBLE_CASES)
@pytest.mark.parametrize("threads", [1, 2])
def test_bubble_points_equal_scalar(request, fixture, P, T, count, found, threads):
    pp = request.getfixturevalue(fixture)
    n = len(pp.components)
    x = grid(n, count, 300.0, 300.0, seed=11)[0]
    rt = batch.bubble_t(pp, x, P, threads=threads)
    rp = batch.bubble_p(pp, x, T, threads=threads)
    assert rt["y"].shape == rp["y"].shape == (count, n)
    for k in range(count):
        for r, key, fn, arg in ((rt, "T", td.bubble_t, P), (rp, "P", td.bubble_p, T)):
            try:
                v, w = fn(pp, x[k], arg)
            except ValueError as e:
                assert r["status"][k] == str(e)
                assert np.isnan(r[key][k])
                continue
            assert r["status"][k] in ("converged", "not converged")
            assert r[key][k] == v
            np.testing.assert_array_equal(r["y"][k], w)
    assert (rt["status"] == "converged").sum() >= found


def test_bubble_t_and_bubble_p_agree(nrtl_ternary):
    # the bubble pressure at the bubble temperature is the pressure given
    x = grid(3, 40, 300.0, 300.0, seed=5)[0]
    rt = batch.bubble_t(nrtl_ternary, x, P_ATM, T0=np.full(40, 340.0))
    rp = batch.bubble_p(nrtl_ternary, x, rt["T"])
    np.testing.assert_allclose(rp["P"], P_ATM, rtol=1e-8)
    np.testing.assert_allclose(rp["y"], rt["y"], atol=1e-8)
    np.testing.assert_allclose(rt["y"].sum(axis=1), 1.0, atol=1e-12)


def test_bubble_failing_states(nrtl_ternary):
    x = np.array([[0.2, 0.3, 0.5], [-1.0, 0.3, 0.5], [0.2, 0.3, 0.5]])
    r = batch.bubble_t(nrtl_ternary, x, [P_ATM, P_ATM, -1.0])
    assert r["status"][0] == "converged"
    for k, (xk, Pk) in ((1, (x[1], P_ATM)), (2, (x[2], -1.0))):
        with pytest.raises(ValueError) as e:
            td.bubble_t(nrtl_ternary, xk, Pk)
        assert r["status"][k] == str(e.value) and np.isnan(r["T"][k])
    rp = batch.bubble_p(nrtl_ternary, x[:2], [340.0, 340.0])
    with pytest.raises(ValueError) as e:
        td.bubble_p(nrtl_ternary, x[1], 340.0)
    assert rp["status"][1] == str(e.value)


def test_importing_batch_and_plot_loads_neither_scipy_nor_matplotlib():
    import subprocess
    import sys

    code = ("import sys, brenvik.batch, brenvik.plot; "
            "print(sorted(m for m in ('scipy', 'matplotlib') if m in sys.modules))")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "[]"
