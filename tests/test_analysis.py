"""Diagrams and mixture analysis: txy, pxy, subset, gibbs_mixing, azeotropes, residue_curve,
phase_envelope.

Reference values:
- Ethanol-water azeotrope at 101325 Pa: 78.15 C (351.30 K), 89.4 mol % ethanol (95.6 wt %),
  L. H. Horsley, Azeotropic Data III, Adv. Chem. Ser. 116 (1973). The NRTL parameters of the
  sample are a fit over the whole diagram, so the comparison allows 0.02 in x and 0.3 K.
- Excess Gibbs energy of a binary NRTL liquid (Renon and Prausnitz, AIChE J. 14 (1968) 135):
  gE/RT = x1 x2 (tau21 G21 / (x1 + x2 G21) + tau12 G12 / (x2 + x1 G12)), G = exp(-alpha tau),
  written out here independently of the kernels.
"""

import copy
import logging

import numpy as np
import pytest

import brenvik.thermodynamic as td
from brenvik import data

P_ATM = 101325.0


# ---------------------------------------------------------------------------------------------
# Synthetic packages of up to twelve components (every component of the data library) with
# parameters for every pair, two Henry components, an associating acid for the Hayden-O'Connell
# vapor and transport coefficients, so that every array of a package has something to move.

def _library():
    # the pure-component data of every component of the samples (twelve in all)
    lib = {}
    for name in data.samples():
        for c, d in data.sample(name)["pure"].items():
            lib.setdefault(c, d)
    return lib


LIB = _library()
ALL = list(LIB)
HENRY = ["NITROGEN", "METHANE"]


def _synthetic_kwargs(method, seed=7):
    rng = np.random.default_rng(seed)
    pure = {}
    for k, c in enumerate(ALL):
        d = copy.deepcopy(LIB[c])
        d["GMUQR"] = d.get("GMUQR", 1.0 + 0.1 * k)
        d["GMUQQ"] = d.get("GMUQQ", 1.2 + 0.1 * k)
        for p, name in enumerate(td.TRANSPORT_PARAMS):
            d[name] = [100.0 * k + 10.0 * p + j for j in range(8)]
        pure[c] = d

    def coeffs(letters, scale):
        return {L: float(rng.uniform(-1, 1) * s) for L, s in zip(letters, scale)}

    nrtl, wilson, uniquac, kij, hoceta = {}, {}, {}, {}, {}
    for i, a in enumerate(ALL):
        for b in ALL[i + 1:]:
            nij = coeffs("ABEF", (0.4, 80.0, 0.01, 1e-4))
            nji = coeffs("ABEF", (0.4, 80.0, 0.01, 1e-4))
            nij["C"], nji["C"] = float(rng.uniform(0.2, 0.4)), float(rng.uniform(0.2, 0.4))
            nij["D"] = float(rng.uniform(-1e-4, 1e-4))
            nrtl[(a, b)] = {"ij": nij, "ji": nji}
            wilson[(a, b)] = {"ij": coeffs("ABCDG", (0.3, 60.0, 0.01, 1e-4, 10.0)),
                              "ji": coeffs("ABCDG", (0.3, 60.0, 0.01, 1e-4, 10.0))}
            uniquac[(a, b)] = {"ij": coeffs("ABCDG", (0.3, 60.0, 0.01, 1e-4, 10.0)),
                               "ji": coeffs("ABCDG", (0.3, 60.0, 0.01, 1e-4, 10.0))}
            kij[(a, b)] = {"ij": coeffs("ABC", (0.05, 1e-5, 1.0)), "ji": coeffs("ABC", (0.05, 1e-5, 1.0))}
            hoceta[(a, b)] = float(rng.uniform(0.0, 1.5))
    hoceta[("ACETIC-ACID", "ACETIC-ACID")] = 4.5
    henry = {
        ("NITROGEN", "WATER"): {"ij": {"A": 170.0, "B": -8600.0, "C": -21.0}, "trange": (273.0, 350.0)},
        ("NITROGEN", "ETHANOL"): {"ij": {"A": 40.0, "B": -1200.0, "C": -3.0}},
        ("METHANE", "WATER"): {"ij": {"A": 180.0, "B": -8900.0, "C": -22.5, "G": 10.0},
                               "trange": (275.0, 360.0)},
        ("METHANE", "ACETONE"): {"ij": {"A": 25.0, "B": -700.0}},
    }
    return dict(components=list(ALL), method=method, pure=pure, nrtl=nrtl, kij=kij, henry=henry,
                henry_comps=list(HENRY), hoceta=hoceta, wilson=wilson, uniquac=uniquac)


def _build(comps, method):
    kw = _synthetic_kwargs(method)
    kw["components"] = list(comps)
    return td.PropertyPackage(**kw)


def _read_caches(pp):
    pp.p6
    pp.vargs
    pp.hoc_params
    pp.hargs


def _assert_same_package(sub, direct):
    assert sub.components == direct.components
    assert sub.n == direct.n
    assert sub.method == direct.method and sub.vapor == direct.vapor
    for k, v in direct.__dict__.items():
        if isinstance(v, np.ndarray):
            got = sub.__dict__[k]
            assert got.shape == v.shape, k
            np.testing.assert_array_equal(got, v, err_msg=k)
    assert list(sub.transport) == list(direct.transport)
    for k, v in direct.transport.items():
        np.testing.assert_array_equal(sub.transport[k], v, err_msg="transport " + k)
    assert set(sub.henry_comps) == set(direct.henry_comps)
    assert sub.henry_params == direct.henry_params


def _assert_same_numbers(sub, direct, seed):
    rng = np.random.default_rng(seed)
    n = direct.n
    x = rng.uniform(0.1, 1.0, n)
    y = rng.uniform(0.1, 1.0, n)
    T = 330.0
    close = dict(rtol=1e-11, atol=1e-13)
    if direct.method in ("PENG-ROB", "RK-SOAVE"):
        for phase in ("L", "V"):
            a = td.fugacity_coefficients(sub, x, T, 2e6, phase)
            b = td.fugacity_coefficients(direct, x, T, 2e6, phase)
            np.testing.assert_allclose(a[0], b[0], **close)
            np.testing.assert_allclose(a[1:], b[1:], **close)
    else:
        np.testing.assert_allclose(td.lngamma(sub, x, T), td.lngamma(direct, x, T), **close)
        for a, b in zip(td.fref(sub, x, T, P_ATM), td.fref(direct, x, T, P_ATM)):
            np.testing.assert_allclose(a, b, **close)
        np.testing.assert_allclose(td.phi_vapor(sub, y, T, P_ATM), td.phi_vapor(direct, y, T, P_ATM),
                                   **close)
        np.testing.assert_allclose(td.enthalpy_liquid(sub, T, x, P_ATM),
                                   td.enthalpy_liquid(direct, T, x, P_ATM), **close)
    np.testing.assert_allclose(td.enthalpy_vapor(sub, T, y, P_ATM), td.enthalpy_vapor(direct, T, y, P_ATM),
                               **close)
    # the argument groups rebuilt on the sub-package for its own components and order
    np.testing.assert_array_equal(sub.hoc_params, direct.hoc_params)
    np.testing.assert_array_equal(sub.p6, direct.p6)
    for a, b in zip(sub.vargs, direct.vargs):
        np.testing.assert_array_equal(np.asarray(a), np.asarray(b))
    for a, b in zip(sub.hargs, direct.hargs):
        np.testing.assert_array_equal(np.asarray(a), np.asarray(b))


METHODS = ["NRTL-HOC", "WILS-HOC", "UNIQ-HOC", "PENG-ROB"]


@pytest.mark.filterwarnings("ignore")
@pytest.mark.parametrize("method", METHODS)
@pytest.mark.parametrize("warm", [False, True], ids=["cold", "caches-read"])
@pytest.mark.parametrize("order", ["kept", "shuffled"])
@pytest.mark.parametrize("n", range(2, 13))
def test_subset_equals_package_built_directly(n, order, warm, method):
    full = _build(ALL, method)
    if warm:
        _read_caches(full)
    rng = np.random.default_rng(100 * n + len(order))
    pick = sorted(rng.choice(len(ALL), n, replace=False))
    comps = [ALL[i] for i in pick]
    if order == "shuffled":
        comps = [comps[i] for i in rng.permutation(n)]
        if n > 1 and comps == [ALL[i] for i in pick]:
            comps = comps[::-1]
    sub = td.subset(full, comps)
    direct = _build(comps, method)
    if warm:
        direct.p6  # the UNIQUAC diagonal, written by p6, travels with the restricted array
    _assert_same_package(sub, direct)
    _assert_same_numbers(sub, direct, seed=n)


# A parent of these sizes has arrays whose shapes look like pair matrices or caches of another
# kind: plxant (9, 9), cpig (11, 11), dhvl and dnl (5, 5), _hoc (6, 6, 6), _kzero (3, 3, 3).
@pytest.mark.filterwarnings("ignore")
@pytest.mark.parametrize("method", ["NRTL-HOC", "PENG-ROB"])
@pytest.mark.parametrize("parent", [3, 5, 6, 9, 11])
def test_subset_of_parents_whose_shapes_coincide(parent, method):
    comps = ALL[:parent]
    full = _build(comps, method)
    _read_caches(full)
    for keep in (comps[1::-1], comps[::-1][: parent - 1], [comps[2], comps[0]]):
        sub = td.subset(full, keep)
        direct = _build(keep, method)
        direct.p6
        _assert_same_package(sub, direct)
        _assert_same_numbers(sub, direct, seed=parent)


@pytest.mark.filterwarnings("ignore")
def test_subset_leaves_the_original_unchanged():
    full = _build(ALL, "NRTL-HOC")
    _read_caches(full)
    solver = object()
    full.elec = solver
    before = {k: (v, v.copy()) for k, v in full.__dict__.items() if isinstance(v, np.ndarray)}
    transport = {k: (v, v.copy()) for k, v in full.transport.items()}
    components, henry_comps, henry_params = list(full.components), list(full.henry_comps), dict(full.henry_params)
    sub = td.subset(full, ["WATER", "NITROGEN", "ETHANOL"])
    assert full.elec is solver and sub.elec is None
    assert sub.packages is None
    assert full.components == components and full.n == len(ALL)
    assert full.henry_comps == henry_comps and full.henry_params == henry_params
    for k, (obj, val) in before.items():
        assert full.__dict__[k] is obj, k
        np.testing.assert_array_equal(obj, val, err_msg=k)
        if k in sub.__dict__:
            assert not np.shares_memory(sub.__dict__[k], obj), k
    for k, (obj, val) in transport.items():
        assert full.transport[k] is obj
        np.testing.assert_array_equal(obj, val)
        assert sub.transport[k].shape == (3, 8)
    # the cached argument arrays are not carried over: the sub-package builds its own
    assert "_kzero" not in sub.__dict__ and "_hoc" not in sub.__dict__
    assert sub.hoc_params.shape == (6, 3, 3) and full.hoc_params.shape == (6, 12, 12)


@pytest.mark.filterwarnings("ignore")
def test_subset_henry_components():
    full = _build(ALL, "NRTL")
    # a Henry pair whose solvent is not kept is dropped; the solute stays a Henry component
    sub = td.subset(full, ["NITROGEN", "ETHANOL", "METHANE"])
    assert full.henry_comps == ["METHANE", "NITROGEN"]
    assert sub.henry_comps == ["METHANE", "NITROGEN"]  # in the parent's order
    assert sub.henry_params == {("NITROGEN", "ETHANOL"): full.henry_params[("NITROGEN", "ETHANOL")]}
    np.testing.assert_array_equal(sub.is_henry, [1, 0, 1])
    np.testing.assert_array_equal(sub.has_henry, [[0, 1, 0], [0, 0, 0], [0, 0, 0]])


def test_subset_of_a_sample_package_reverses_its_arrays(nrtl_binary):
    a, b = nrtl_binary.components
    sub = td.subset(nrtl_binary, [b, a])
    np.testing.assert_array_equal(sub.TC, nrtl_binary.TC[::-1])
    np.testing.assert_array_equal(sub.plxant, nrtl_binary.plxant[::-1])
    np.testing.assert_array_equal(sub.nrtl, nrtl_binary.nrtl[:, ::-1, ::-1])
    np.testing.assert_array_equal(sub.HOCETA, nrtl_binary.HOCETA[::-1, ::-1])
    assert td.subset.__doc__ == "Property package of some of the components (same method and parameters)"


def test_subset_errors(nrtl_ternary, make_package):
    with pytest.raises(ValueError, match="not in list"):
        td.subset(nrtl_ternary, ["ACETONE", "BENZENE"])
    with pytest.raises(TypeError):
        td.subset(nrtl_ternary, 5)
    with pytest.raises(ValueError, match="'WATER' is named more than once"):
        td.subset(nrtl_ternary, ["WATER", "ACETONE", "WATER"])
    pp = make_package("acetone-methanol-water")
    pp.TC = np.array([1.0, 2.0])  # an array that no longer matches the components
    with pytest.raises(ValueError, match=r"pp\.TC has shape \(2,\)"):
        td.subset(pp, ["ACETONE", "WATER"])


# ---------------------------------------------------------------------------------------------
# Txy and Pxy


def test_txy_ends_are_the_pure_boiling_points(nrtl_binary):
    xs, T, y1 = td.txy(nrtl_binary, P_ATM)
    np.testing.assert_array_equal(xs, np.linspace(0.0, 1.0, 21))
    assert T.shape == y1.shape == (21,)
    # first point: pure water, last: pure ethanol, each boiling where its vapor pressure is P
    assert td.psat(nrtl_binary, T[0])[1] == pytest.approx(P_ATM, rel=1e-7)
    assert td.psat(nrtl_binary, T[-1])[0] == pytest.approx(P_ATM, rel=1e-7)
    assert y1[0] == pytest.approx(0.0, abs=1e-12) and y1[-1] == pytest.approx(1.0, abs=1e-12)


def test_txy_points_are_bubble_points(nrtl_binary):
    # ideal vapor: y_i P = x_i gamma_i Psat_i and sum y = 1 at every point
    xs, T, y1 = td.txy(nrtl_binary, P_ATM, 11)
    for x1, t, y in zip(xs, T, y1):
        x = np.array([x1, 1.0 - x1])
        yy = x * np.exp(td.lngamma(nrtl_binary, x, t)) * td.psat(nrtl_binary, t) / P_ATM
        assert yy.sum() == pytest.approx(1.0, abs=1e-7)
        assert yy[0] == pytest.approx(y, abs=1e-7)


def test_txy_arguments(nrtl_binary):
    xs, T, y1 = td.txy(nrtl_binary, n=3, P=P_ATM)
    np.testing.assert_array_equal(xs, [0.0, 0.5, 1.0])
    xs, T, y1 = td.txy(nrtl_binary, P_ATM, 0)
    assert xs.shape == T.shape == y1.shape == (0,)
    with pytest.raises(TypeError):
        td.txy(nrtl_binary, P_ATM, 2.5)
    with pytest.raises(ValueError, match="n"):
        td.txy(nrtl_binary, P_ATM, -1)
    with pytest.raises(ValueError):  # a failed point ends the diagram with its exception
        td.txy(nrtl_binary, -5.0)
    with pytest.raises(TypeError):
        td.txy(nrtl_binary)


@pytest.mark.parametrize("call", [
    lambda pp: td.txy(pp, P_ATM),
    lambda pp: td.pxy(pp, 345.0),
    lambda pp: td.txy(pp, -5.0, -1),  # wrong other arguments: the binary is named first
    lambda pp: td.gibbs_mixing(pp, -1.0, P_ATM, -3),
], ids=["txy", "pxy", "txy bad P", "gibbs_mixing bad T"])
def test_functions_of_binaries_say_so_first(nrtl_ternary, call):
    with pytest.raises(ValueError, match=r"^\w+ needs a binary package, this one has 3 components$"):
        call(nrtl_ternary)


def test_pxy_points_are_bubble_pressures(nrtl_binary):
    T = 345.0
    xs, P, y1 = td.pxy(nrtl_binary, T)
    np.testing.assert_array_equal(xs, np.linspace(0.0, 1.0, 21))
    ps = td.psat(nrtl_binary, T)
    assert P[0] == pytest.approx(ps[1], rel=1e-9) and P[-1] == pytest.approx(ps[0], rel=1e-9)
    # ideal vapor: P = sum x_i gamma_i Psat_i, y1 = x1 gamma1 Psat1 / P
    for x1, p, y in zip(xs, P, y1):
        x = np.array([x1, 1.0 - x1])
        f = x * np.exp(td.lngamma(nrtl_binary, x, T)) * ps
        assert p == pytest.approx(f.sum(), rel=1e-8)
        assert y == pytest.approx(f[0] / f.sum(), abs=1e-8)
    # the minimum-boiling azeotrope is a maximum of the bubble pressure
    assert 0.7 < xs[np.argmax(P)] < 1.0
    with pytest.raises(ValueError):
        td.pxy(nrtl_binary, float("inf"))


# ---------------------------------------------------------------------------------------------
# Gibbs energy of mixing


def _nrtl_binary_gm(pp, T, xs):
    A, B, C, D, E, F = pp.nrtl
    tau = A + B / T + E * np.log(T) + F * T
    alpha = C + D * (T - 273.15)
    G = np.exp(-alpha * tau)
    x1, x2 = xs, 1.0 - xs
    ge = x1 * x2 * (tau[1, 0] * G[1, 0] / (x1 + x2 * G[1, 0]) + tau[0, 1] * G[0, 1] / (x2 + x1 * G[0, 1]))
    return x1 * np.log(x1) + x2 * np.log(x2) + ge


def test_gibbs_mixing_of_nrtl_equals_the_renon_prausnitz_form(nrtl_binary):
    xs, g = td.gibbs_mixing(nrtl_binary, 340.0, P_ATM)
    np.testing.assert_array_equal(xs, np.linspace(0.0001, 0.9999, 51))
    assert xs[0] == 0.0001 and xs[-1] == 0.9999
    np.testing.assert_allclose(g, _nrtl_binary_gm(nrtl_binary, 340.0, xs), rtol=1e-12, atol=1e-14)
    assert np.all(np.diff(g, 2) > 0)  # ethanol and water mix in every proportion: convex


@pytest.mark.parametrize("method", ["IDEAL", "NRTL"])
def test_gibbs_mixing_of_an_ideal_liquid(make_package, method):
    # IDEAL, and NRTL without binary parameters (tau = 0): gamma = 1
    pp = make_package("ethanol-water", method=method, nrtl=None)
    xs, g = td.gibbs_mixing(pp, 350.0, P_ATM, 11)
    np.testing.assert_allclose(g, xs * np.log(xs) + (1 - xs) * np.log(1 - xs), rtol=1e-14)
    assert np.all(g < 0) and np.all(np.diff(g, 2) > 0)


def test_gibbs_mixing_of_a_partially_miscible_pair_is_not_convex(make_package):
    # tau12 = tau21 = 3, alpha 0.2: far beyond the critical tau of the symmetric NRTL (about 2)
    pp = make_package("ethanol-water", nrtl={("ETHANOL", "WATER"): {"ij": {"A": 3.0, "C": 0.2}, "ji": {"A": 3.0}}})
    xs, g = td.gibbs_mixing(pp, 300.0, P_ATM, 101)
    np.testing.assert_allclose(g, _nrtl_binary_gm(pp, 300.0, xs), rtol=1e-12, atol=1e-14)
    d2 = np.diff(g, 2)
    assert d2.min() < 0 < d2.max()
    # the common tangent of the symmetric pair is horizontal: the middle lies above the minima
    assert g[50] > g.min() + 0.01


def test_gibbs_mixing_with_an_equation_of_state(pr_gas):
    sub = td.subset(pr_gas, ["PROPANE", "N-PENTANE"])
    T, P = 300.0, 2e6
    xs, g = td.gibbs_mixing(sub, T, P, 401)
    # independent route: the partial molar quantity d(n g)/dn1 = ln(x1 phi1 / phi1_pure) from
    # the fugacity coefficients, against the slope of g (dg/dx1 = mu1 - mu2 over RT)
    pure = [td.fugacity_coefficients(sub, e, T, P, "L")[0][i] for i, e in enumerate(np.eye(2))]
    for k in (50, 200, 350):
        x = np.array([xs[k], 1 - xs[k]])
        lnphi = td.fugacity_coefficients(sub, x, T, P, "L")[0]
        mu = np.log(x) + lnphi - pure
        assert g[k] == pytest.approx(x @ mu, rel=1e-12)
        slope = (g[k + 1] - g[k - 1]) / (xs[k + 1] - xs[k - 1])
        assert slope == pytest.approx(mu[0] - mu[1], abs=2e-4)  # O(dx^2) of the difference
    assert np.all(g < 0)


def test_gibbs_mixing_errors(nrtl_ternary, nrtl_binary):
    with pytest.raises(ValueError, match="binary"):
        td.gibbs_mixing(nrtl_ternary, 350.0, P_ATM)
    with pytest.raises(ValueError, match="T"):
        td.gibbs_mixing(nrtl_binary, -1.0, P_ATM)
    with pytest.raises(TypeError):
        td.gibbs_mixing(nrtl_binary, 350.0, P_ATM, "many")


# P must be a pressure even where the activity coefficients do not use it
@pytest.mark.parametrize("P, exc", [(0.0, ValueError), (-1e5, ValueError), (float("nan"), ValueError),
                                    (float("inf"), ValueError), (None, TypeError)])
def test_gibbs_mixing_needs_a_finite_positive_pressure(nrtl_binary, P, exc):
    with pytest.raises(exc, match="argument 'P'"):
        td.gibbs_mixing(nrtl_binary, 350.0, P, 5)


# ---------------------------------------------------------------------------------------------
# Azeotropes


def test_ethanol_water_azeotrope(nrtl_binary):
    (row,) = td.azeotropes(nrtl_binary, P_ATM)
    c1, c2, x1, T = row
    assert (c1, c2) == ("ETHANOL", "WATER")
    assert x1 == pytest.approx(0.894, abs=0.02)  # Horsley (1973)
    assert T == pytest.approx(351.30, abs=0.3)
    # at the azeotrope bubble and dew temperatures meet and the vapor has the liquid's composition
    x = [x1, 1 - x1]
    Tb, y = td.bubble_t(nrtl_binary, x, P_ATM, T)
    Td, _ = td.dew_t(nrtl_binary, x, P_ATM, T)
    assert Tb == pytest.approx(T, abs=1e-9)
    assert Td == pytest.approx(Tb, abs=1e-6)
    assert y[0] == pytest.approx(x1, abs=1e-8)
    # and the bubble line has its minimum there
    xs, Ts, _ = td.txy(nrtl_binary, P_ATM, 201)
    assert T <= Ts.min() + 1e-9
    assert abs(xs[np.argmin(Ts)] - x1) < 0.01


def test_equation_of_state_azeotrope(pr_gas):
    # CO2-ethane under Peng-Robinson with kij 0.13 (the natural-gas sample) has a minimum-boiling
    # azeotrope, known from experiment near 70 mol % CO2 (Fredenslund and Mollerup, J. Chem. Soc.
    # Faraday Trans. 1 70 (1974) 1653). The azeotropic feed boils at one temperature with no
    # two-phase state in between: its bubble and dew points are changes of the flash's label
    # between distinct roots of the cubic.
    ce = td.subset(pr_gas, ["CO2", "ETHANE"])
    (row,) = td.azeotropes(ce, 2e6)
    c1, c2, x1, T = row
    assert (c1, c2) == ("CO2", "ETHANE")
    assert x1 == pytest.approx(0.66192, abs=1e-4)
    assert T == pytest.approx(247.7029, abs=1e-3)
    x = [x1, 1 - x1]
    Tb, y = td.bubble_t(ce, x, 2e6, 247.7)
    Td, _ = td.dew_t(ce, x, 2e6)
    assert Tb == pytest.approx(T, abs=1e-6) and Td == pytest.approx(Tb, abs=1e-6)
    assert y[0] == pytest.approx(x1, abs=1e-6)
    lf_l = td.fugacity_coefficients(ce, x, Tb, 2e6, "L")
    lf_v = td.fugacity_coefficients(ce, y, Tb, 2e6, "V")
    assert lf_v[1] > 1.5 * lf_l[1]  # distinct roots
    np.testing.assert_allclose(np.log(x) + lf_l[0], np.log(y) + lf_v[0], atol=1e-6)


def test_azeotrope_in_the_first_or_last_interval_is_not_reported(nrtl_binary):
    # with 5 or 9 points the azeotrope (x1 = 0.88) lies between the last two points, with 11
    # in the interval before
    assert td.azeotropes(nrtl_binary, P_ATM, 5) == []
    assert td.azeotropes(nrtl_binary, P_ATM, 9) == []
    assert len(td.azeotropes(nrtl_binary, P_ATM, 11)) == 1


def test_zeotropic_mixture_has_no_azeotrope(ideal_package):
    assert td.azeotropes(ideal_package, P_ATM) == []


def test_azeotropes_of_a_ternary_come_pair_by_pair(make_package):
    # positive deviations in every pair of close boilers: a minimum-boiling azeotrope in each
    comps = ["METHANOL", "ETHANOL", "ACETONE"]
    kw = data.sample("acetone-methanol-water")
    pure = {c: d for c, d in kw["pure"].items() if c != "WATER"}
    pure["ETHANOL"] = data.sample("ethanol-water")["pure"]["ETHANOL"]
    tau1 = {"A": 1.0, "C": 0.3}
    nrtl = {(a, b): {"ij": dict(tau1), "ji": dict(tau1)} for a in comps for b in comps if a < b}
    pp = td.PropertyPackage(comps, "NRTL", pure, nrtl=nrtl)
    rows = td.azeotropes(pp, P_ATM)
    assert [(r[0], r[1]) for r in rows] == [("METHANOL", "ETHANOL"), ("METHANOL", "ACETONE"),
                                            ("ETHANOL", "ACETONE")]
    for c1, c2, x1, T in rows:
        sub = td.subset(pp, [c1, c2])
        Tb, y = td.bubble_t(sub, [x1, 1 - x1], P_ATM, T)
        assert y[0] == pytest.approx(x1, abs=1e-8) and Tb == pytest.approx(T, abs=1e-8)
        assert isinstance(x1, float) and 0 < x1 < 1


def test_pair_whose_scan_fails_is_skipped():
    # water with a vapor pressure e^2000 times too small: no bubble point of water at 1 atm, so
    # the scans of acetone-water and methanol-water fail; acetone-methanol is still searched
    kw = data.sample("acetone-methanol-water")
    water = dict(kw["pure"]["WATER"])
    water["PLXANT"] = [water["PLXANT"][0] - 2000.0] + list(water["PLXANT"][1:])
    kw["pure"]["WATER"] = water
    pp = td.PropertyPackage(**kw)
    with pytest.raises(Exception):
        td.txy(td.subset(pp, ["ACETONE", "WATER"]), P_ATM)
    rows = td.azeotropes(pp, P_ATM)
    assert [(r[0], r[1]) for r in rows] == [("ACETONE", "METHANOL")]


def test_azeotropes_of_one_component(nrtl_binary):
    assert td.azeotropes(td.subset(nrtl_binary, ["WATER"]), P_ATM) == []


def test_azeotropes_errors(nrtl_binary):
    with pytest.raises(ValueError, match="P"):
        td.azeotropes(nrtl_binary, -1.0)
    with pytest.raises(TypeError):
        td.azeotropes(nrtl_binary, P_ATM, 4.5)
    with pytest.raises(ValueError, match="n"):
        td.azeotropes(nrtl_binary, P_ATM, -3)


# ---------------------------------------------------------------------------------------------
# Residue curves


@pytest.fixture(scope="module")
def ternary_curve(nrtl_ternary):
    x0 = np.array([0.3, 0.3, 0.4])
    X, T = td.residue_curve(nrtl_ternary, x0, P_ATM)
    return x0, X, T


def test_residue_curve_runs_from_light_to_heavy(nrtl_ternary, ternary_curve):
    x0, X, T = ternary_curve
    assert X.ndim == 2 and X.shape[1] == 3 and T.shape == (X.shape[0],)
    assert X.shape[0] > 50
    assert np.all(np.diff(T) > 0)  # the still boils ever higher
    np.testing.assert_allclose(X.sum(axis=1), 1.0, atol=1e-12)
    assert X.min() >= 0.0
    # light end near the acetone-methanol azeotrope, heavy end at water
    assert X[0, 2] < 0.01 and X[-1, 2] > 0.98
    assert np.sum(np.all(X == x0, axis=1)) == 1
    # every temperature is the bubble temperature of its row
    for k in (0, len(T) // 3, len(T) - 1):
        assert td.bubble_t(nrtl_ternary, X[k], P_ATM, 350.0)[0] == pytest.approx(T[k], abs=1e-6)
    # steps of length h (the corrector averages two unit directions: at most h)
    step = np.linalg.norm(np.diff(X, axis=0), axis=1)
    assert step.max() <= 0.01 + 1e-9
    assert np.median(step) == pytest.approx(0.01, rel=1e-3)


def test_residue_curve_follows_x_minus_y(nrtl_ternary, ternary_curve):
    # the chord between neighbouring rows is parallel to x - y at its midpoint (second order)
    _, X, T = ternary_curve
    for k in range(5, X.shape[0] - 5, 20):
        xm = 0.5 * (X[k] + X[k + 1])
        _, y = td.bubble_t(nrtl_ternary, xm, P_ATM, T[k])
        d = xm - y
        chord = X[k + 1] - X[k]
        cos = chord @ d / (np.linalg.norm(chord) * np.linalg.norm(d))
        assert cos == pytest.approx(1.0, abs=1e-5)


def test_residue_curve_amounts_are_normalised(nrtl_ternary):
    X1, T1 = td.residue_curve(nrtl_ternary, [2, 1, 1], P_ATM, nmax=20)
    X2, T2 = td.residue_curve(nrtl_ternary, [0.5, 0.25, 0.25], P_ATM, nmax=20)
    np.testing.assert_array_equal(X1, X2)
    np.testing.assert_array_equal(T1, T2)
    assert X1.shape == (39, 3)  # 20 points each way, x0 shared


def test_residue_curve_from_a_pure_component(nrtl_ternary):
    X, T = td.residue_curve(nrtl_ternary, [1, 0, 0], P_ATM)
    np.testing.assert_array_equal(X, [[1.0, 0.0, 0.0]])
    assert td.psat(nrtl_ternary, T[0])[0] == pytest.approx(P_ATM, rel=1e-7)


@pytest.mark.parametrize("nmax, rows", [(0, 0), (1, 1), (2, 3)])
def test_residue_curve_nmax(nrtl_ternary, nmax, rows):
    X, T = td.residue_curve(nrtl_ternary, [0.3, 0.3, 0.4], P_ATM, h=0.02, nmax=nmax)
    assert len(X) == len(T) == rows
    if rows == 0:
        assert X.shape == (0,) and T.shape == (0,) and X.dtype == T.dtype == np.float64
    else:
        assert X.shape == (rows, 3)
        np.testing.assert_array_equal(X[rows // 2], [0.3, 0.3, 0.4])


def test_residue_curve_ends_at_the_edge_of_the_simplex(ideal_package):
    # ideal propane-butane-pentane: the curve runs into the binary edges, where it stops
    X, T = td.residue_curve(ideal_package, [0.2, 0.5, 0.3], P_ATM, h=0.02)
    assert X.min() >= 0.0 and np.all(np.diff(T) > 0)
    assert X[0, 2] < 0.05 and X[-1, 0] < 0.05


def test_residue_curve_keeps_a_failed_point_with_nan(pr_gas, pr_gas_feed, caplog):
    # far above the cricondenbar the gas has no bubble point: the curve is x0 alone, and its
    # temperature is not a bubble temperature
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        X, T = td.residue_curve(pr_gas, 2 * np.asarray(pr_gas_feed), 3e7)
    np.testing.assert_allclose(X, [pr_gas_feed / np.sum(pr_gas_feed)], rtol=1e-15)
    assert T.shape == (1,) and np.isnan(T[0])
    msgs = [r.getMessage() for r in caplog.records if "residue_curve" in r.getMessage()]
    assert len(msgs) == 1 and "NaN" in msgs[0]


def test_residue_curve_errors(nrtl_ternary):
    with pytest.raises(ValueError, match="x0"):
        td.residue_curve(nrtl_ternary, [0.5, 0.5], P_ATM)
    with pytest.raises(ValueError, match="x0"):
        td.residue_curve(nrtl_ternary, [0.5, -0.5, 1.0], P_ATM)
    with pytest.raises(ValueError, match="x0"):
        td.residue_curve(nrtl_ternary, [0, 0, 0], P_ATM)
    with pytest.raises(ValueError, match="h"):
        td.residue_curve(nrtl_ternary, [0.3, 0.3, 0.4], P_ATM, h=0.0)
    with pytest.raises(ValueError, match="P"):
        td.residue_curve(nrtl_ternary, [0.3, 0.3, 0.4], float("nan"))
    with pytest.raises(TypeError):
        td.residue_curve(nrtl_ternary, [0.3, 0.3, 0.4], P_ATM, nmax=2.0)


# ---------------------------------------------------------------------------------------------
# Phase envelope

PRESSURES = np.linspace(1e5, 1.2e7, 20)


@pytest.fixture(scope="module")
def gas_envelope(pr_gas, pr_gas_feed):
    return td.phase_envelope(pr_gas, pr_gas_feed, PRESSURES)


def test_phase_envelope_branches_up_to_the_cricondenbar(pr_gas, pr_gas_feed, gas_envelope):
    env = gas_envelope
    assert [r[0] for r in env] == list(PRESSURES)
    assert all(type(r[0]) is float for r in env)
    has_b = [r[1] is not None for r in env]
    has_d = [r[2] is not None for r in env]
    # both branches from the lowest pressure up to the critical point; between it and the
    # cricondenbar dew points alone (the bubble line has ended at the critical point); nothing above
    kb, kd = has_b.index(False), has_d.index(False)
    assert 10 <= kb <= kd < len(env)
    assert all(has_b[:kb]) and not any(has_b[kb:])
    assert all(has_d[:kd]) and not any(has_d[kd:])
    Tb = np.array([r[1] for r in env[:kb]])
    Td = np.array([r[2] for r in env[:kd]])
    assert np.all(Td[:kb] > Tb + 1.0)
    assert np.all(np.diff(Tb) > 0)
    assert 0 < np.argmax(Td) < kd - 1  # the cricondentherm lies between
    assert np.all(np.diff(Td[np.argmax(Td):]) < 0)  # retrograde dew points up to the cricondenbar
    # each point is the saturation point of the feed, found again from another start
    for P, tb, td_ in env[:kb:4]:
        assert td.bubble_t(pr_gas, pr_gas_feed, P, tb + 5.0)[0] == pytest.approx(tb, abs=1e-4)
        assert td.dew_t(pr_gas, pr_gas_feed, P, td_ - 5.0)[0] == pytest.approx(td_, abs=1e-4)


def envelope_by_hand(pp, z, pressures):
    """The envelope's algorithm written out with the public saturation functions, each search
    on its own."""
    z = np.asarray(z, float) / np.sum(z)
    mixture = np.sum(z > 1e-6) > 1
    out, last = [], [None, None]
    for P in pressures:
        row = []
        for kind, fn in ((0, td.bubble_t), (1, td.dew_t)):
            T = None
            for T0 in (last[kind], td.wilson_t(pp, z, P, kind), 300.0):
                if T0 is None:
                    continue
                try:
                    T = float(fn(pp, z, P, T0)[0])
                except Exception:
                    T = None
                if T is not None and np.isfinite(T):
                    break
                T = None
            row.append(T)
            if T is not None:
                last[kind] = T
        Tb, Td = row
        if Tb is not None and Td is not None and (Td < Tb - 1e-6 or (mixture and Td - Tb < 0.001)):
            Tb = Td = None
        out.append((float(P), Tb, Td))
    return out


@pytest.mark.parametrize("alkanes", [False, True])
def test_phase_envelope_is_its_searches_made_one_by_one(pr_gas, pr_gas_feed, gas_envelope, alkanes):
    # The starts of one pressure share their flashes (the same boundary, or above the
    # cricondenbar the same change of label, is bisected and walked from each start): the
    # envelope is exactly what the searches give on their own, past the cricondenbar too.
    if alkanes:
        pp = td.subset(pr_gas, ["METHANE", "ETHANE", "PROPANE", "N-BUTANE", "N-PENTANE"])
        z = [0.83, 0.08, 0.045, 0.03, 0.015]
        env = td.phase_envelope(pp, z, PRESSURES)
    else:
        pp, z, env = pr_gas, pr_gas_feed, gas_envelope
    assert env == envelope_by_hand(pp, z, PRESSURES)
    assert env[-1][1:] == (None, None) and env[0][1] is not None


def test_phase_envelope_edge_cases(pr_gas, pr_gas_feed):
    assert td.phase_envelope(pr_gas, pr_gas_feed, []) == []
    assert td.phase_envelope(pr_gas, pr_gas_feed, iter([3e7])) == [(3e7, None, None)]
    # a pure component: bubble and dew points coincide and both are reported
    ((P, tb, td_),) = td.phase_envelope(pr_gas, [1, 0, 0, 0, 0, 0, 0], [2e6])
    assert tb is not None and td_ == pytest.approx(tb, abs=1e-3)
    # amounts are normalised
    a = td.phase_envelope(pr_gas, 4 * np.asarray(pr_gas_feed), [2e6])
    b = td.phase_envelope(pr_gas, pr_gas_feed, [2e6])
    assert a == b


@pytest.mark.parametrize("name, pair, P", [("nrtl_binary", None, P_ATM), ("pr_gas", ["CO2", "ETHANE"], 2e6)])
def test_phase_envelope_keeps_an_azeotrope(name, pair, P, request):
    # At an azeotrope bubble and dew points coincide and both are boundaries: kept, as for a pure
    # component (for an activity method always, for an equation of state between distinct roots).
    pp = request.getfixturevalue(name)
    if pair:
        pp = td.subset(pp, pair)
    (row,) = td.azeotropes(pp, P)
    x = [row[2], 1 - row[2]]
    ((P_, tb, td_),) = td.phase_envelope(pp, x, [P])
    assert tb == pytest.approx(row[3], abs=1e-6)
    assert td_ == pytest.approx(td.dew_t(pp, x, P, row[3])[0], abs=1e-6)


def test_phase_envelope_of_an_activity_method(ideal_package):
    env = td.phase_envelope(ideal_package, [3, 1, 0], [1e5, 5e5])
    for P, tb, td_ in env:
        assert tb < td_
        # ideal solution: sum x Psat(Tb) = P
        assert np.array([0.75, 0.25, 0]) @ td.psat(ideal_package, tb) == pytest.approx(P, rel=1e-7)


def test_phase_envelope_errors(pr_gas, pr_gas_feed):
    with pytest.raises(ValueError, match="z"):
        td.phase_envelope(pr_gas, [0.5, 0.5], [1e6])
    with pytest.raises(TypeError):
        td.phase_envelope(pr_gas, pr_gas_feed, 1e6)
    with pytest.raises((TypeError, ValueError)):
        td.phase_envelope(pr_gas, pr_gas_feed, ["high"])


# ---------------------------------------------------------------------------------------------
# Documentation strings and signatures


@pytest.mark.parametrize("name, signature", [
    ("txy", "(pp, P, n=21)"),
    ("pxy", "(pp, T, n=21)"),
    ("subset", "(pp, comps)"),
    ("gibbs_mixing", "(pp, T, P, n=51)"),
    ("azeotropes", "(pp, P, n=41)"),
    ("residue_curve", "(pp, x0, P, h=0.01, nmax=600)"),
    ("phase_envelope", "(pp, z, pressures)"),
])
def test_signatures(name, signature):
    import inspect

    assert str(inspect.signature(getattr(td, name))) == signature


def test_docstrings():
    assert td.residue_curve.__doc__ == (
        "\n    Residue curve through x0 at pressure P (simple distillation, dx/dxi = x - y), integrated in both "
        "directions with\n    steps of constant length h (Heun). Returns the compositions (rows) and the bubble "
        "temperatures, from the light end\n    to the heavy end.\n    ")
    assert td.phase_envelope.__doc__.splitlines()[1].startswith("    mixture with supercritical gases")
    assert td.gibbs_mixing.__doc__.startswith("Gibbs energy of mixing of a liquid binary, Delta G_mix / RT")
