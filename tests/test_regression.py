"""Fitting binary parameters to VLE, LLE and azeotrope data (brenvik.regression).

Synthetic data come from the sample packages with known parameters plus seeded noise of the
assumed standard deviations; the published set is the isobaric ethanol-water VLE at 101.325 kPa
as tabulated in Perry's Chemical Engineers' Handbook (vapor-liquid equilibrium data of binary
systems), whose azeotrope lies at 78.15 C and x_ethanol = 0.894.
"""

import copy
import math

import numpy as np
import pytest

from brenvik import aspen_link
from brenvik import regression as rg
from brenvik import thermodynamic as td

P_ATM = 101325.0
SIG = {"T": 0.1, "P": 0.001, "x": 0.001, "y": 0.005}


def synthetic(pp, n_points=20, P=P_ATM, T=None, seed=3, noise=True):
    """Isobaric (P) or isothermal (T, held exactly) points of the package with seeded noise of SIG."""
    rng = np.random.default_rng(seed)
    x1 = np.linspace(0.03, 0.97, n_points)
    calc = [td.bubble_p(pp, [a, 1 - a], T) if T else td.bubble_t(pp, [a, 1 - a], P) for a in x1]
    q = np.array([c[0] for c in calc])
    y1 = np.array([c[1][0] for c in calc])
    e = noise * 1.0
    x_m = x1 + e * rng.normal(0, SIG["x"], n_points)
    y_m = y1 + e * rng.normal(0, SIG["y"], n_points)
    if T:
        return rg.VLE(T=T, P=q * (1 + e * rng.normal(0, SIG["P"], n_points)), x=x_m, y=y_m)
    return rg.VLE(T=q + e * rng.normal(0, SIG["T"], n_points),
                  P=P * (1 + e * rng.normal(0, SIG["P"], n_points)), x=x_m, y=y_m)


def moved(pp, attr, changes):
    """A copy of pp whose binary array `attr` has the entries {(plane, i, j): value}."""
    new = copy.deepcopy(pp)
    arr = np.array(getattr(new, attr), dtype=float)
    for (k, i, j), v in changes.items():
        arr[k, i, j] = v
    setattr(new, attr, arr)
    return new


# --- data sets -----------------------------------------------------------------------------------

def test_scalars_repeat_and_a_binary_x_is_one_column():
    d = rg.VLE(T=[350.0, 351.0, 352.0], P=P_ATM, x=[0.1, 0.2, 0.3], y=[0.4, 0.5, 0.55])
    assert d.P.tolist() == [P_ATM] * 3 and d.x.shape == (3, 1) and len(d) == 3
    assert d.mode() == "isobaric"
    assert rg.VLE(T=340.0, P=[1e4, 2e4], x=[0.1, 0.2]).mode() == "isothermal"
    az = rg.Azeotrope(T=351.3, P=P_ATM, x=0.89)
    assert az.y.tolist() == az.x.tolist() == [[0.89]]


def test_a_data_frame_gives_the_same_data_set():
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame({"T": [350.0, 351.0], "P": [P_ATM, P_ATM], "x": [0.1, 0.2], "y": [0.4, 0.5]})
    d = rg.VLE(frame)
    np.testing.assert_array_equal(d.T, [350.0, 351.0])
    np.testing.assert_array_equal(d.y[:, 0], [0.4, 0.5])
    tl = rg.LLE(pd.DataFrame({"T": [300.0], "x1": [0.1], "x2": [0.9]}))
    assert tl.x1.tolist() == [[0.1]] and tl.x2.tolist() == [[0.9]]
    # one column per component: x1, x2, ...
    wide = rg.VLE(pd.DataFrame({"T": [350.0], "P": [P_ATM], "x1": [0.1], "x2": [0.9],
                                "y1": [0.4], "y2": [0.6]}))
    assert wide.x.tolist() == [[0.1, 0.9]] and wide.y.tolist() == [[0.4, 0.6]]


def test_compositions_of_every_component_must_sum_to_one(nrtl_binary):
    data = rg.VLE(T=[350.0, 351.0], P=P_ATM, x=[[0.1, 0.9], [0.2, 0.7]], name="wide")
    with pytest.raises(ValueError, match="wide point 1: the mole fractions sum to 0.9"):
        rg.fit(nrtl_binary, data, [("NRTL", "ETHANOL", "WATER", "B")])


@pytest.mark.parametrize("kwargs, text", [
    (dict(T=[350.0, 351.0], P=P_ATM, x=[0.1, np.nan]), r"VLE point 1: x = nan"),
    (dict(T=[350.0, 351.0], P=P_ATM, x=[0.1, 1.2]), r"VLE point 1: x = 1.2 is not a mole fraction"),
    (dict(T=[350.0, 351.0], P=P_ATM, x=[0.1, 0.2], y=[-0.1, 0.3]), r"VLE point 0: y = -0.1"),
    (dict(T=[350.0, -1.0], P=P_ATM, x=[0.1, 0.2]), r"VLE point 1: T = -1"),
    (dict(x=[0.1, 0.2]), "neither T nor P"),
    (dict(T=[350.0, 351.0], P=P_ATM, x=[0.1, 0.2, 0.3]), "T has 2 entries"),
])
def test_bad_data_raise_naming_the_point(kwargs, text):
    with pytest.raises(ValueError, match=text):
        rg.VLE(**kwargs)


def test_a_point_no_state_of_the_package_reaches_is_named(nrtl_binary):
    data = rg.VLE(T=[340.0, 5.0], x=[0.3, 0.4], name="cold")
    with pytest.raises(ValueError, match="cold point 1: no bubble point"):
        rg.fit(nrtl_binary, data, [("NRTL", "ETHANOL", "WATER", "B")])


@pytest.mark.parametrize("params, text", [
    ([("NRTL", "ETHANOL", "METHANOL", "B")], "unknown component 'METHANOL'"),
    ([("NRTL", "ETHANOL", "WATER", "G")], "NRTL has no coefficient 'G'"),
    ([("WILSON", "ETHANOL", "WATER", "B")], "WILSON parameters do not enter a NRTL package"),
    ([("KIJ", "ETHANOL", "WATER", "A")], "KIJ"),
    ([("NRTL", "ETHANOL", "WATER", "B"), ("NRTL", "ETHANOL", "WATER", "B")], "named twice"),
])
def test_bad_parameter_names_raise(nrtl_binary, params, text):
    data = rg.VLE(T=[351.0], P=P_ATM, x=[0.5], y=[0.6])
    with pytest.raises(ValueError, match=text):
        rg.fit(nrtl_binary, data, params)


# --- the Jacobian --------------------------------------------------------------------------------

def ternary(pp, isothermal):
    """Five ternary points of the package (T, P, x, y), noise-free."""
    x = np.array([[0.2, 0.3, 0.5], [0.6, 0.1, 0.3], [0.1, 0.8, 0.1], [0.3, 0.3, 0.4], [0.05, 0.15, 0.8]])
    if isothermal:
        calc = [td.bubble_p(pp, xi, 330.0) for xi in x]
        return rg.VLE(T=330.0, P=[c[0] for c in calc], x=x, y=np.array([c[1] for c in calc]))
    calc = [td.bubble_t(pp, xi, P_ATM) for xi in x]
    return rg.VLE(T=[c[0] for c in calc], P=P_ATM, x=x, y=np.array([c[1] for c in calc]))


@pytest.mark.parametrize("likelihood", [True, False])
@pytest.mark.parametrize("isothermal", [False, True])
@pytest.mark.parametrize("fixture, block, letters", [
    ("nrtl_binary", "NRTL", "ABC"), ("wilson_binary", "WILSON", "AB"), ("uniquac_binary", "UNIQ", "AB"),
    ("nrtl_ternary", "NRTL", "BC"),
])
def test_the_jacobian_is_the_derivative_of_the_residuals(request, fixture, block, letters, isothermal,
                                                         likelihood):
    pp = request.getfixturevalue(fixture)
    a, b = pp.components[:2]
    if pp.n == 2:
        data = synthetic(pp, 6, T=340.0 if isothermal else None)
    else:
        data = ternary(pp, isothermal)
    params = [(block, a, b, L) for L in letters] + [(block, b, a, L) for L in letters if L != "C"]
    if pp.n == 3:
        params.append((block, pp.components[2], a, "B"))
    pars = rg._parse_params(pp, params)
    prob = rg._Problem(pp, [data], pars, SIG, likelihood)
    theta = np.array([getattr(pp, s[0])[s[1], s[2], s[3]] for s in pars])
    v = prob.start(theta)
    v[:len(pars)] += 0.05 * np.abs(v[:len(pars)]) + 0.01
    if likelihood:
        v[len(pars):] *= 1.0 + 1e-3 * np.cos(np.arange(len(v) - len(pars)))
    _, J = prob.evaluate(v)
    for c in range(len(v)):
        h = 1e-6 * max(1.0, abs(v[c]))
        vp, vm = v.copy(), v.copy()
        vp[c] += h
        vm[c] -= h
        num = (prob.evaluate(vp, jac=False)[0] - prob.evaluate(vm, jac=False)[0]) / (2 * h)
        np.testing.assert_allclose(J[:, c], num, rtol=2e-5, atol=2e-5 * np.abs(num).max() + 1e-9,
                                   err_msg=f"column {c}")


# --- fits ----------------------------------------------------------------------------------------

@pytest.mark.parametrize("method", ["likelihood", "least-squares"])
@pytest.mark.parametrize("fixture, block, attr", [
    ("nrtl_binary", "NRTL", "nrtl"), ("wilson_binary", "WILSON", "wilson"), ("uniquac_binary", "UNIQ", "uniquac"),
])
def test_noisy_data_give_the_parameters_back_within_their_standard_errors(request, fixture, block,
                                                                          attr, method):
    pp = request.getfixturevalue(fixture)
    a, b = pp.components
    data = synthetic(pp, 25)
    params = [(block, a, b, "B"), (block, b, a, "B")]
    truth = [getattr(pp, attr)[1, 0, 1], getattr(pp, attr)[1, 1, 0]]
    start = moved(pp, attr, {(1, 0, 1): truth[0] + 80.0, (1, 1, 0): truth[1] - 80.0})
    res = rg.fit(start, data, params, sigma=SIG, method=method, consistency_tests=False)
    assert res.success, res.message
    assert list(res.params) == params and list(res.stderr) == params
    for key, t in zip(params, truth):
        assert 0 < res.stderr[key] < 50
        assert abs(res.params[key] - t) < 3 * res.stderr[key], (key, res.params[key], t)
    assert res.corr.shape == (2, 2) and abs(res.corr[0, 1]) < 1
    # deviations of the order of the noise
    assert 0.3 * SIG["T"] < res.rmsd["T"] < 3 * SIG["T"]
    assert 0.3 * SIG["y"] < res.rmsd["y"] < 3 * SIG["y"]
    # the pressure of isobaric points is estimated by the likelihood only
    assert ("P" in res.rmsd and "x" in res.rmsd) == (method == "likelihood")
    # the package carries the fitted values and its bubble points are the fitted ones
    fitted = getattr(res.package, attr)
    assert fitted[1, 0, 1] == res.params[params[0]] and fitted[1, 1, 0] == res.params[params[1]]
    assert getattr(start, attr)[1, 0, 1] == truth[0] + 80.0  # the start package is left alone
    if method == "least-squares":
        T_fit = np.array([td.bubble_t(res.package, [u, 1 - u], P)[0]
                          for u, P in zip(data.x[:, 0], data.P)])
        np.testing.assert_allclose(T_fit - data.T, res.residuals["T"], atol=1e-6)


def test_the_alpha_letter_is_one_value_for_both_directions(nrtl_binary):
    data = synthetic(nrtl_binary, 20)
    params = [("NRTL", "ETHANOL", "WATER", "B"), ("NRTL", "WATER", "ETHANOL", "B"),
              ("NRTL", "ETHANOL", "WATER", "C")]
    start = moved(nrtl_binary, "nrtl", {(2, 0, 1): 0.4, (2, 1, 0): 0.4})
    res = rg.fit(start, data, params, consistency_tests=False)
    assert res.package.nrtl[2, 0, 1] == res.package.nrtl[2, 1, 0] == res.params[params[2]]
    assert abs(res.params[params[2]] - nrtl_binary.nrtl[2, 0, 1]) < 3 * res.stderr[params[2]]


def test_a_parameter_the_data_cannot_fix_is_reported(nrtl_binary):
    # at one temperature A and B/T of the same pair act alike
    data = synthetic(nrtl_binary, 12, T=340.0)
    params = [("NRTL", "ETHANOL", "WATER", "A"), ("NRTL", "ETHANOL", "WATER", "B"),
              ("NRTL", "WATER", "ETHANOL", "B")]
    res = rg.fit(nrtl_binary, data, params, method="least-squares", consistency_tests=False)
    text = " ".join(res.warnings)
    assert "near-singular Jacobian" in text
    assert "'A'" in text and "'B'" in text
    assert math.isinf(res.stderr[params[0]]) and math.isinf(res.stderr[params[1]])


def test_a_fit_that_runs_out_of_evaluations_says_so_and_returns_its_best_point(nrtl_binary):
    data = synthetic(nrtl_binary, 10)
    start = moved(nrtl_binary, "nrtl", {(1, 0, 1): 200.0, (1, 1, 0): 200.0})
    params = [("NRTL", "ETHANOL", "WATER", "B"), ("NRTL", "WATER", "ETHANOL", "B")]
    res = rg.fit(start, data, params, max_nfev=2, consistency_tests=False)
    assert not res.success and "maximum number of function evaluations" in res.message
    first = rg.fit(start, data, params, max_nfev=1, consistency_tests=False)
    assert res.cost <= first.cost
    assert all(math.isfinite(v) for v in res.params.values())


def test_bounds_hold_the_parameters(nrtl_binary):
    data = synthetic(nrtl_binary, 10)
    params = [("NRTL", "ETHANOL", "WATER", "B"), ("NRTL", "WATER", "ETHANOL", "B")]
    start = moved(nrtl_binary, "nrtl", {(1, 0, 1): 50.0, (1, 1, 0): 500.0})
    res = rg.fit(start, data, params, bounds=([0.0, 0.0], [100.0, 1000.0]), consistency_tests=False)
    assert res.params[params[0]] == pytest.approx(0.0, abs=1e-6)  # the optimum is near -29
    assert abs(res.params[params[1]] - nrtl_binary.nrtl[1, 1, 0]) < 60


def test_the_report_round_trips_through_the_writer(nrtl_binary, tmp_path):
    data = synthetic(nrtl_binary, 10)
    params = [("NRTL", "ETHANOL", "WATER", "B"), ("NRTL", "WATER", "ETHANOL", "B")]
    res = rg.fit(nrtl_binary, data, params, consistency_tests=False)
    entry = res.report["binary"]["NRTL"][("ETHANOL", "WATER")]
    assert entry["ij"]["B"] == res.params[params[0]] and entry["ji"]["B"] == res.params[params[1]]
    assert "maximum likelihood" in entry["source"] and "VLE" in entry["source"]
    path = tmp_path / "fit.json"
    aspen_link.dump_param_report(res.report, path)
    assert aspen_link.parse_param_report(path) == res.report


@pytest.mark.parametrize("method", ["likelihood", "least-squares"])
def test_published_ethanol_water_at_one_atmosphere_reproduces_its_azeotrope(nrtl_binary, method):
    # Perry's Chemical Engineers' Handbook, ethanol (1) - water (2) at 101.325 kPa
    t_c = [95.5, 89.0, 86.7, 85.3, 84.1, 82.7, 82.3, 81.5, 80.7, 79.8, 79.7, 79.3, 78.74, 78.24, 78.15]
    x1 = [0.019, 0.072, 0.097, 0.124, 0.166, 0.234, 0.261, 0.327, 0.397, 0.508, 0.520, 0.573, 0.676,
          0.747, 0.894]
    y1 = [0.170, 0.389, 0.438, 0.470, 0.509, 0.545, 0.558, 0.583, 0.612, 0.656, 0.660, 0.684, 0.739,
          0.782, 0.894]
    data = rg.VLE(T=np.array(t_c) + 273.15, P=P_ATM, x=x1, y=y1, name="Perry ethanol-water")
    start = moved(nrtl_binary, "nrtl", {(1, 0, 1): 0.0, (1, 1, 0): 0.0, (2, 0, 1): 0.3, (2, 1, 0): 0.3})
    params = [("NRTL", "ETHANOL", "WATER", "B"), ("NRTL", "WATER", "ETHANOL", "B")]
    res = rg.fit(start, data, params, method=method)
    assert res.success, res.message
    (_, _, x_az, T_az), = td.azeotropes(res.package, P_ATM)
    assert abs(x_az - 0.894) < 0.03 and abs(T_az - (78.15 + 273.15)) < 0.3
    assert res.rmsd["T"] < 0.3 and res.rmsd["y"] < 0.01
    (check,) = res.consistency
    assert check["data"] == "Perry ethanol-water"
    assert check["area"]["passed"] and check["point"]["passed"]


def test_inconsistent_data_fail_the_consistency_tests(nrtl_binary):
    data = synthetic(nrtl_binary, 20, noise=False)
    bad = rg.VLE(T=data.T, P=data.P, x=data.x, y=np.clip(data.y * 1.08, 0.0, 1.0), name="biased")
    good = rg.consistency(nrtl_binary, data, [("NRTL", "ETHANOL", "WATER", "B"),
                                              ("NRTL", "WATER", "ETHANOL", "B")])
    worse = rg.consistency(nrtl_binary, bad, [("NRTL", "ETHANOL", "WATER", "B"),
                                              ("NRTL", "WATER", "ETHANOL", "B")])
    assert good["area"]["passed"] and good["point"]["passed"]
    assert good["point"]["mean_abs_dy"] < 1e-3
    assert not worse["area"]["passed"] and not worse["point"]["passed"]


def test_an_azeotrope_alone_fixes_two_parameters(nrtl_binary):
    (_, _, x_az, T_az), = td.azeotropes(nrtl_binary, P_ATM)
    start = moved(nrtl_binary, "nrtl", {(1, 0, 1): 0.0, (1, 1, 0): 400.0})
    params = [("NRTL", "ETHANOL", "WATER", "B"), ("NRTL", "WATER", "ETHANOL", "B")]
    res = rg.fit(start, rg.Azeotrope(T=T_az, P=P_ATM, x=x_az), params, method="least-squares")
    (_, _, x_fit, T_fit), = td.azeotropes(res.package, P_ATM)
    assert abs(x_fit - x_az) < 1e-4 and abs(T_fit - T_az) < 1e-3


def symmetric_tie_line(T, A, alpha=0.2):
    """x_1 of the first liquid of a symmetric NRTL binary (tau = A both ways): x and 1 - x."""
    from scipy.optimize import brentq

    def lng1(x):
        t, G = A, math.exp(-alpha * A)
        x2 = 1 - x
        return x2 ** 2 * (t * (G / (x + x2 * G)) ** 2 + t * G / (x2 + x * G) ** 2)

    return brentq(lambda x: math.log(x) + lng1(x) - math.log(1 - x) - lng1(1 - x), 1e-9, 0.49)


def test_tie_lines_fix_the_parameters_of_a_liquid_gap(nrtl_binary):
    A, T = 3.0, 300.0
    x = symmetric_tie_line(T, A)
    pp = moved(nrtl_binary, "nrtl", {(0, 0, 1): 2.5, (0, 1, 0): 2.5, (1, 0, 1): 0.0, (1, 1, 0): 0.0,
                                     (2, 0, 1): 0.2, (2, 1, 0): 0.2})
    data = rg.LLE(T=T, x1=[x], x2=[1 - x])
    params = [("NRTL", "ETHANOL", "WATER", "A"), ("NRTL", "WATER", "ETHANOL", "A")]
    res = rg.fit(pp, data, params)
    assert res.params[params[0]] == pytest.approx(A, abs=1e-6)
    assert res.params[params[1]] == pytest.approx(A, abs=1e-6)
    assert res.rmsd["a"] < 1e-9


@pytest.mark.parametrize("bad, text", [
    (dict(sigma={"T": -1.0}), "sigma"), (dict(sigma={"Q": 1.0}), "unknown sigma key"),
    (dict(method="newton"), "method"),
])
def test_bad_options_raise(nrtl_binary, bad, text):
    data = rg.VLE(T=[351.0], P=P_ATM, x=[0.5], y=[0.6])
    with pytest.raises(ValueError, match=text):
        rg.fit(nrtl_binary, data, [("NRTL", "ETHANOL", "WATER", "B")], **bad)


def test_a_vapor_of_associating_pairs_is_refused(hoc_acid):
    a, b = hoc_acid.components
    with pytest.raises(ValueError, match="HOC vapor of this package: the chemical theory"):
        rg.fit(hoc_acid, rg.VLE(T=[380.0], P=P_ATM, x=[0.5]), [("NRTL", a, b, "B")])


# --- kij of the cubic equations of state ---------------------------------------------------------

@pytest.fixture(scope="module")
def pr_pair(pr_gas):
    """Ethane-CO2 of the natural-gas sample (Peng-Robinson, kij 0.13)."""
    return td.subset(pr_gas, ["ETHANE", "CO2"])


def eos_points(pp, x, P=2e6, T=None, seed=5, noise=True):
    """Isobaric (P) or isothermal (T) bubble points of a cubic package at the liquids x (rows),
    with seeded noise of SIG."""
    rng = np.random.default_rng(seed)
    x = np.atleast_2d(x)
    calc = [td.bubble_p(pp, xi, T, 2e6) if T else td.bubble_t(pp, xi, P, 250.0) for xi in x]
    q = np.array([c[0] for c in calc])
    y = np.array([c[1] for c in calc])
    m, n = x.shape
    e = noise * 1.0
    dx = e * rng.normal(0, SIG["x"], (m, n - 1))
    x_m = np.column_stack([x[:, :-1] + dx, x[:, -1] - dx.sum(axis=1)])
    dy = e * rng.normal(0, SIG["y"], (m, n - 1))
    y_m = np.column_stack([y[:, :-1] + dy, y[:, -1] - dy.sum(axis=1)])
    if T:
        return rg.VLE(T=T, P=q * (1 + e * rng.normal(0, SIG["P"], m)), x=x_m, y=y_m)
    return rg.VLE(T=q + e * rng.normal(0, SIG["T"], m), P=P * (1 + e * rng.normal(0, SIG["P"], m)),
                  x=x_m, y=y_m)


def binary_liquids(m):
    a = np.linspace(0.05, 0.95, m)
    return np.column_stack([a, 1 - a])


@pytest.mark.parametrize("likelihood", [True, False])
@pytest.mark.parametrize("isothermal", [False, True])
@pytest.mark.parametrize("method, comps", [
    ("PENG-ROB", ["ETHANE", "CO2"]), ("RK-SOAVE", ["ETHANE", "CO2"]),
    ("PENG-ROB", ["METHANE", "ETHANE", "PROPANE"]),
])
def test_the_kij_jacobian_is_the_derivative_of_the_residuals(pr_gas, method, comps, isothermal,
                                                             likelihood):
    pp = td.subset(pr_gas, comps).with_method(method)
    if pp.n == 2:
        x = binary_liquids(5)
    else:
        x = np.array([[0.1, 0.3, 0.6], [0.05, 0.15, 0.8], [0.2, 0.2, 0.6]])
    data = eos_points(pp, x, T=270.0 if isothermal else None, noise=False)
    a, b = pp.components[:2]
    params = [("KIJ", a, b, "A"), ("KIJ", a, b, "B"), ("KIJ", a, b, "C")]
    if pp.n == 3:
        params.append(("KIJ", pp.components[2], a, "A"))
    pars = rg._parse_params(pp, params)
    prob = rg._Problem(pp, [data], pars, SIG, likelihood)
    v = prob.start(np.array([pp.kij[s[1], s[2], s[3]] for s in pars]))
    k = len(pars)
    v[:k] += np.array([-0.01, 2e-5, 1.0, 0.01][:k])
    if likelihood:
        v[k:] *= 1.0 + 1e-3 * np.cos(np.arange(len(v) - k))
    _, J = prob.evaluate(v)
    assert not prob.failed
    for c in range(len(v)):
        h = 1e-6 * max(1.0, abs(v[c])) if c != 1 else 1e-8
        vp, vm = v.copy(), v.copy()
        vp[c] += h
        vm[c] -= h
        num = (prob.evaluate(vp, jac=False)[0] - prob.evaluate(vm, jac=False)[0]) / (2 * h)
        np.testing.assert_allclose(J[:, c], num, rtol=2e-4, atol=2e-4 * np.abs(num).max() + 1e-9,
                                   err_msg=f"column {c}")


@pytest.mark.parametrize("method", ["likelihood", "least-squares"])
@pytest.mark.parametrize("eos, isothermal", [("PENG-ROB", False), ("RK-SOAVE", False),
                                             ("PENG-ROB", True)])
def test_noisy_data_give_kij_back_within_its_standard_error(pr_pair, eos, isothermal, method):
    pp = pr_pair.with_method(eos)
    data = eos_points(pp, binary_liquids(15), T=270.0 if isothermal else None)
    key = ("KIJ", "ETHANE", "CO2", "A")
    start = moved(pp, "kij", {(0, 0, 1): 0.0, (0, 1, 0): 0.0})
    res = rg.fit(start, data, [key], sigma=SIG, method=method, consistency_tests=False)
    assert res.success, res.message
    assert 0 < res.stderr[key] < 0.01
    assert abs(res.params[key] - 0.13) < 3 * res.stderr[key], (res.params[key], res.stderr[key])
    assert 0.3 * SIG["y"] < res.rmsd["y"] < 3 * SIG["y"]
    # k_ij = k_ji in the fitted package, the start package left alone
    assert res.package.kij[0, 0, 1] == res.package.kij[0, 1, 0] == res.params[key]
    assert start.kij[0, 0, 1] == 0.0
    T, P = (270.0, data.P[4]) if isothermal else (data.T[4], data.P[4])
    if method == "least-squares":  # the deviations are those of the fitted package
        x = [data.x[4, 0], data.x[4, 1]]
        if isothermal:
            dev = td.bubble_p(res.package, x, T, P)[0] - P
            assert dev == pytest.approx(res.residuals["P"][4], rel=1e-6)
        else:
            dev = td.bubble_t(res.package, x, P, T)[0] - T
            assert dev == pytest.approx(res.residuals["T"][4], abs=1e-6)


def test_a_kij_fit_reports_the_section_of_its_equation_and_round_trips(pr_pair, tmp_path):
    data = eos_points(pr_pair, binary_liquids(8), noise=False)
    params = [("KIJ", "ETHANE", "CO2", "A")]
    start = moved(pr_pair, "kij", {(0, 0, 1): 0.1, (0, 1, 0): 0.1, (1, 0, 1): 1e-5, (1, 1, 0): 1e-5})
    res = rg.fit(start, data, params)
    assert res.params[params[0]] == pytest.approx(0.13 - 1e-5 * 250.0, abs=2e-3)
    assert res.consistency[0]["area"] is None and res.consistency[0]["point"]["passed"]
    entry = res.report["binary"]["PRKBV"][("ETHANE", "CO2")]
    assert entry["ij"] == entry["ji"] == {"A": res.params[params[0]], "B": 1e-5, "C": 0.0}
    path = tmp_path / "fit.json"
    aspen_link.dump_param_report(res.report, path)
    assert aspen_link.parse_param_report(path) == res.report


@pytest.mark.parametrize("params, text", [
    ([("KIJ", "ETHANE", "CO2", "D")], "KIJ has no coefficient 'D'"),
    ([("NRTL", "ETHANE", "CO2", "B")], "NRTL parameters do not enter a PENG-ROB package"),
    ([("KIJ", "ETHANE", "CO2", "A"), ("KIJ", "CO2", "ETHANE", "A")], "named twice"),
])
def test_bad_kij_names_raise(pr_pair, params, text):
    with pytest.raises(ValueError, match=text):
        rg.fit(pr_pair, rg.VLE(T=[250.0], P=2e6, x=[0.5], y=[0.6]), params)


def test_tie_lines_are_refused_with_an_equation_of_state(pr_pair):
    with pytest.raises(ValueError, match="tie lines are fitted with an activity method"):
        rg.fit(pr_pair, rg.LLE(T=250.0, P=2e6, x1=[0.1], x2=[0.9]), [("KIJ", "ETHANE", "CO2", "A")])


# --- activity methods with a Redlich-Kwong or Hayden-O'Connell vapor -----------------------------

@pytest.mark.parametrize("likelihood", [True, False])
@pytest.mark.parametrize("isothermal", [False, True])
@pytest.mark.parametrize("name, method", [
    ("ethanol-water", "NRTL-RK"), ("ethanol-water", "NRTL-HOC"), ("acetone-methanol-water", "NRTL-RK"),
])
def test_the_jacobian_with_a_non_ideal_vapor_is_the_derivative_of_the_residuals(
        make_package, name, method, isothermal, likelihood):
    pp = make_package(name, method=method)
    a, b = pp.components[:2]
    data = synthetic(pp, 6, T=340.0 if isothermal else None) if pp.n == 2 else ternary(pp, isothermal)
    params = [("NRTL", a, b, "B"), ("NRTL", b, a, "B"), ("NRTL", a, b, "C")]
    pars = rg._parse_params(pp, params)
    prob = rg._Problem(pp, [data], pars, SIG, likelihood)
    v = prob.start(np.array([pp.nrtl[s[1], s[2], s[3]] for s in pars]))
    v[:3] += [20.0, -20.0, 0.02]
    if likelihood:
        v[3:] *= 1.0 + 1e-3 * np.cos(np.arange(len(v) - 3))
    _, J = prob.evaluate(v)
    assert not prob.failed
    # the bubble points are the package's, with its vapor
    _, X, fixed, out = prob.last
    at_v = moved(pp, "nrtl", {(1, 0, 1): v[0], (1, 1, 0): v[1], (2, 0, 1): v[2], (2, 1, 0): v[2]})
    q = td.bubble_p(at_v, X[0], fixed[0])[0] if isothermal else td.bubble_t(at_v, X[0], fixed[0])[0]
    assert out[0][0] == pytest.approx(q, rel=1e-8)
    for c in range(len(v)):
        h = 1e-6 * max(1.0, abs(v[c]))
        vp, vm = v.copy(), v.copy()
        vp[c] += h
        vm[c] -= h
        num = (prob.evaluate(vp, jac=False)[0] - prob.evaluate(vm, jac=False)[0]) / (2 * h)
        np.testing.assert_allclose(J[:, c], num, rtol=2e-5, atol=2e-5 * np.abs(num).max() + 1e-9,
                                   err_msg=f"column {c}")


@pytest.mark.parametrize("method", ["NRTL-RK", "NRTL-HOC"])
def test_a_non_ideal_vapor_is_fitted_with_its_fugacity_coefficients(make_package, method):
    pp = make_package("ethanol-water", method=method)
    data = synthetic(pp, 25)
    params = [("NRTL", "ETHANOL", "WATER", "B"), ("NRTL", "WATER", "ETHANOL", "B")]
    truth = [pp.nrtl[1, 0, 1], pp.nrtl[1, 1, 0]]
    start = moved(pp, "nrtl", {(1, 0, 1): truth[0] + 80.0, (1, 1, 0): truth[1] - 80.0})
    res = rg.fit(start, data, params, sigma=SIG, method="least-squares", consistency_tests=False)
    assert res.success, res.message
    for key, t in zip(params, truth):
        assert abs(res.params[key] - t) < 3 * res.stderr[key], (key, res.params[key], t)
    # the deviations are those of the fitted package with its vapor
    T_fit = np.array([td.bubble_t(res.package, [u, 1 - u], P)[0]
                      for u, P in zip(data.x[:, 0], data.P)])
    np.testing.assert_allclose(T_fit - data.T, res.residuals["T"], atol=1e-6)
