"""flash_vlle: up to a vapor and two liquids at the Gibbs-energy minimum.

For a binary at fixed T and P the minimum is known without any equilibrium solver: the lower
convex hull of the Gibbs energies of the phases (the lowest kind of phase at each composition)
on a fine composition grid. Every answer must sit on it, with phases of the hull's kinds."""

import copy
import logging

import numpy as np
import pytest

from brenvik import data
from brenvik.thermodynamic import (PropertyPackage, bubble_t, dew_t, flash, flash_tp,
                                   flash_vlle, fref, fugacity_coefficients, lngamma, phi_vapor)

P_ATM = 101325.0
KEYS = ["phases", "fractions", "y", "x1", "x2", "H", "S", "iterations", "T", "P"]


def grid():
    """Compositions x1 in (0, 1), fine near both pure components (solubilities of 1e-3)."""
    edge = np.logspace(-9, -3, 200)
    x = np.concatenate([edge, np.linspace(0.001, 0.999, 20001), 1.0 - edge])
    return np.unique(x)


def phase_gibbs(pp, T, P):
    """g(x, kind) = sum x (ln x + ln phi) of one phase, kind 'V' or 'L', as one function.
    An equation of state takes its root of lower Gibbs energy for either kind."""
    eos = pp.method in ("PENG-ROB", "RK-SOAVE")

    def g(x, kind):
        x = np.asarray(x, float)
        on = x > 0
        if eos:
            lp = min((fugacity_coefficients(pp, x, T, P, ph)[0] for ph in "LV"),
                     key=lambda lp: float(x[on] @ lp[on]))
        elif kind == "V":
            lp = phi_vapor(pp, x, T, P)
        else:
            lp = lngamma(pp, x, T) + np.log(fref(pp, x, T, P)[0] / P)
        return float(x[on] @ (np.log(x[on]) + lp[on]))

    return g


def hull(pp, T, P):
    """The lower convex hull of min(g_L, g_V) over the grid, as a function of x1."""
    g = phase_gibbs(pp, T, P)
    xs = grid()
    kinds = "L" if pp.method in ("PENG-ROB", "RK-SOAVE") else "LV"
    gs = np.array([min(g([x, 1 - x], k) for k in kinds) for x in xs])
    low = []  # monotone chain, lower hull
    for p in zip(xs, gs):
        while len(low) >= 2:
            (x1, g1), (x2, g2) = low[-2], low[-1]
            if (x2 - x1) * (p[1] - g1) - (g2 - g1) * (p[0] - x1) <= 0:
                low.pop()
            else:
                break
        low.append(p)
    hx, hg = np.array(low).T
    return lambda z1: float(np.interp(z1, hx, hg))


def answer_gibbs(pp, r):
    g = phase_gibbs(pp, r["T"], r["P"])
    comps = [(r["fractions"][0], r["y"], "V"), (r["fractions"][1], r["x1"], "L"),
             (r["fractions"][2], r["x2"], "L")]
    return sum(f * g(c, k) for f, c, k in comps if f > 0)


def cubic_binary(method, pure, kij):
    """A two-component cubic package from critical constants (Tc [K], Pc [Pa], omega) each."""
    base = data.sample("natural-gas")["pure"]
    comps = {}
    for name, (tc, pc, om) in zip(("A", "B"), pure):
        d = copy.deepcopy(base["METHANE"])
        d.update(TC=tc, PC=pc, OMEGA=om)
        comps[name] = d
    return PropertyPackage(components=["A", "B"], method=method, pure=comps,
                           kij={("A", "B"): {"ij": {"A": kij}, "ji": {}}})


@pytest.fixture(scope="module")
def ch4_h2s_srk():
    """Methane-hydrogen sulfide, SRK, kij 0.08 (Michelsen's stability problem)."""
    return cubic_binary("RK-SOAVE", [(190.6, 4.60e6, 0.008), (373.2, 8.94e6, 0.1)], 0.08)


@pytest.fixture(scope="module")
def srk_hull(ch4_h2s_srk):
    return hull(ch4_h2s_srk, 190.0, 40.53e5)


@pytest.fixture(scope="module")
def ch4_h2s_pr():
    return cubic_binary("PENG-ROB", [(190.6, 4.60e6, 0.008), (373.2, 8.94e6, 0.1)], 0.083)


@pytest.fixture(scope="module")
def pr_low_t_binary():
    """A PR binary whose one-phase flash answer failed its own stability test (274.93 K, 1 MPa)."""
    return cubic_binary("PENG-ROB", [(343.66, 3.4954e6, 0.5667), (570.35, 6.4925e6, 0.0768)],
                        0.2227)


@pytest.fixture(scope="module")
def water_hexane_pr():
    """Water-n-hexane, Peng-Robinson (databank constants) with kij 0.48."""
    pytest.importorskip("chemicals")
    pytest.importorskip("thermo")
    from brenvik import databank

    comps = {"WATER": "water", "HEX": "n-hexane"}
    rep = databank.report(comps, "PENG-ROB")
    rep["binary"]["PRKBV"][("WATER", "HEX")] = {"ij": {"A": 0.48}, "ji": {"A": 0.48},
                                                "source": "test value"}
    return PropertyPackage.from_report(list(comps), "PENG-ROB", rep)


@pytest.fixture(scope="module")
def butanol_water():
    """n-Butanol-water, NRTL of the databank (ChemSep)."""
    pytest.importorskip("chemicals")
    pytest.importorskip("thermo")
    from brenvik import databank

    comps = {"BUOH": "1-butanol", "WATER": "water"}
    return PropertyPackage.from_report(list(comps), "NRTL", databank.report(comps, "NRTL"))


# Michelsen's problem, Ivanov et al. (2013) problem 1: z of methane, the number of phases.
@pytest.mark.parametrize("z1, nphases", [(0.9885, 1), (0.9813, 2), (0.93, 1), (0.5, 2),
                                         (0.112, 2), (0.11, 1)])
def test_methane_h2s_srk_published_phases(ch4_h2s_srk, srk_hull, z1, nphases):
    r = flash_vlle(ch4_h2s_srk, [z1, 1 - z1], 40.53e5, T=190.0)
    assert len(r["phases"]) == nphases
    assert answer_gibbs(ch4_h2s_srk, r) <= srk_hull(z1) + 1e-9


def test_methane_h2s_srk_published_fractions(ch4_h2s_srk):
    # beta 0.97133 of the methane-rich phase (published, with slightly different constants)
    r = flash_vlle(ch4_h2s_srk, [0.9813, 0.0187], 40.53e5, T=190.0)
    assert r["phases"] == "VL" and r["fractions"][0] == pytest.approx(0.97133, abs=2e-4)
    r = flash_vlle(ch4_h2s_srk, [0.5, 0.5], 40.53e5, T=190.0)
    assert r["phases"] == "LL"
    assert r["x1"][0] > 0.9 and r["x2"][0] < 0.12  # methane-rich liquid is the lighter one


@pytest.mark.parametrize("pkg, T, P, zs", [
    ("ch4_h2s_srk", 190.0, 40.53e5, [0.02, 0.3, 0.7, 0.95, 0.985]),
    ("ch4_h2s_pr", 190.0, 40.53e5, [0.5, 0.2, 0.8]),
    ("pr_low_t_binary", 274.93, 1e6, [0.1, 0.3, 0.5, 0.7, 0.9]),
    ("water_hexane_pr", 330.0, P_ATM, [0.1, 0.3, 0.5, 0.9]),
    ("butanol_water", 300.0, P_ATM, [0.004, 0.01, 0.1, 0.2, 0.35, 0.45, 0.7]),
    ("butanol_water", 365.0, P_ATM, [0.05, 0.2, 0.3, 0.6]),
    ("butanol_water", 367.45, P_ATM, [0.1, 0.2142, 0.3]),
    ("butanol_water", 369.0, P_ATM, [0.02, 0.2, 0.5]),
])
def test_binary_answer_is_the_gibbs_minimum(request, pkg, T, P, zs):
    pp = request.getfixturevalue(pkg)
    h = hull(pp, T, P)
    for z1 in zs:
        r = flash_vlle(pp, [z1, 1 - z1], P, T=T)
        G, ref = answer_gibbs(pp, r), h(z1)
        # never above the hull; below it only by the grid's chord error
        assert ref - 1e-6 < G <= ref + 1e-9, (z1, r["phases"], G - ref)


def test_butanol_water_mutual_solubility(butanol_water):
    # measured at 298 K: x_butanol 0.0191 (aqueous) / 0.488 (organic); the model's own split
    # at 300 K is 0.0057 / 0.400 (its Gibbs minimum, checked above)
    r = flash_vlle(butanol_water, [0.2, 0.8], P_ATM, T=300.0)
    assert r["phases"] == "LL" and r["fractions"][0] == 0.0
    assert r["x1"][0] == pytest.approx(0.400, abs=2e-3)  # the organic layer is the lighter one
    assert r["x2"][0] == pytest.approx(0.0057, abs=2e-4)
    assert r["fractions"][1:] @ np.array([r["x1"][0], r["x2"][0]]) == pytest.approx(0.2)


def test_result_layout(butanol_water):
    r = flash_vlle(butanol_water, np.array([2.0, 8.0]), P_ATM, T=300.0)
    assert list(r) == KEYS
    assert r["fractions"].shape == (3,) and r["fractions"].sum() == pytest.approx(1.0, abs=1e-14)
    assert np.array_equal(r["y"], [0.2, 0.8])  # the absent vapor has the (normalised) feed
    assert r["T"] == 300.0 and r["P"] == P_ATM and r["iterations"] > 0
    one = flash_vlle(butanol_water, [0.2, 0.8], P_ATM, T=380.0)
    assert one["phases"] == "V" and list(one["fractions"]) == [1.0, 0.0, 0.0]
    assert np.array_equal(one["x1"], [0.2, 0.8]) and np.array_equal(one["x2"], [0.2, 0.8])


@pytest.mark.parametrize("given", ["H", "S"])
def test_enthalpy_or_entropy_given(butanol_water, given):
    ref = flash_vlle(butanol_water, [0.2, 0.8], P_ATM, T=330.0)
    r = flash_vlle(butanol_water, [0.2, 0.8], P_ATM, **{given: ref[given]})
    assert r["T"] == pytest.approx(330.0, abs=1e-6)
    assert r["phases"] == ref["phases"] == "LL"


def test_vapor_fraction_given(butanol_water):
    r = flash_vlle(butanol_water, [0.05, 0.95], P_ATM, beta=0.5)
    assert r["fractions"][0] == pytest.approx(0.5, abs=1e-6) and r["phases"].startswith("V")
    bub = flash_vlle(butanol_water, [0.05, 0.95], P_ATM, beta=0.0)
    assert bub["fractions"][0] == 0.0 and bub["T"] < r["T"]
    # the incipient vapor of the bubble point is richer in butanol than the liquid
    assert bub["y"][0] > 0.05


def test_ideal_liquid_never_splits(make_package):
    pp = make_package("light-alkanes-ideal")
    z = [0.3, 0.3, 0.4]
    seen = {flash_vlle(pp, z, 2e5, T=T)["phases"] for T in np.linspace(250.0, 400.0, 31)}
    assert seen <= {"L", "VL", "V"} and "VL" in seen


def test_natural_gas_stays_at_most_two_phases(pr_gas, pr_gas_feed):
    r = flash_vlle(pr_gas, pr_gas_feed, 5e6, T=200.0)
    assert r["phases"] in ("V", "L", "VL")
    assert r["fractions"].sum() == pytest.approx(1.0)


@pytest.mark.parametrize("kw", [{}, {"T": 300.0, "H": 1.0}, {"beta": 0.5, "S": 1.0}])
def test_exactly_one_of_T_H_S_beta(butanol_water, kw):
    with pytest.raises(ValueError, match="Give exactly one of T, H, S, beta"):
        flash_vlle(butanol_water, [0.2, 0.8], P_ATM, **kw)


@pytest.mark.parametrize("z, T, P", [([0.2, -0.8], 300.0, P_ATM), ([0.0, 0.0], 300.0, P_ATM),
                                      ([0.2, 0.8], -1.0, P_ATM), ([0.2, 0.8], 300.0, 0.0),
                                      ([0.2, 0.8, 0.1], 300.0, P_ATM),
                                      ([0.2, float("nan")], 300.0, P_ATM)])
def test_bad_input(butanol_water, z, T, P):
    with pytest.raises(ValueError):
        flash_vlle(butanol_water, z, P, T=T)


@pytest.mark.parametrize("threads", [1, 2])
def test_batch_equals_scalar(butanol_water, ch4_h2s_srk, threads):
    from brenvik import batch

    cases = [(butanol_water, P_ATM, np.linspace(295.0, 375.0, 17)),
             (ch4_h2s_srk, 40.53e5, np.full(17, 190.0))]
    for pp, P, T in cases:
        z1 = np.linspace(0.02, 0.98, 17)
        z = np.column_stack([z1, 1 - z1])
        z[3] *= 4.0  # amounts rather than mole fractions
        r = batch.flash_vlle(pp, z, P, T=T, threads=threads)
        assert r["fractions"].shape == (17, 3) and r["x2"].shape == (17, 2)
        for k in range(17):
            s = flash_vlle(pp, z[k], P, T=T[k])
            assert r["phases"][k] == s["phases"] and r["status"][k] == "converged"
            for key in KEYS[1:]:
                np.testing.assert_array_equal(r[key][k], s[key], err_msg=f"state {k}, {key}")
        assert {"LL", "L"} <= set(r["phases"])


def test_batch_quantity_given_and_failing_states(butanol_water):
    from brenvik import batch

    with pytest.raises(ValueError, match="Give exactly one of T, H, S, beta"):
        batch.flash_vlle(butanol_water, [0.2, 0.8], P_ATM, T=300.0, beta=0.5)
    H = flash_vlle(butanol_water, [0.2, 0.8], P_ATM, T=330.0)["H"]
    r = batch.flash_vlle(butanol_water, [[0.2, 0.8], [0.2, -0.8]], P_ATM, H=[H, H])
    s = flash_vlle(butanol_water, [0.2, 0.8], P_ATM, H=H)
    assert r["T"][0] == s["T"] and r["status"][0] == "converged"
    assert np.isnan(r["T"][1]) and "z" in r["status"][1]


def second_liquid_warnings(caplog, pp, z, T, P=P_ATM):
    caplog.clear()
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        r = flash_tp(pp, z, T, P)
    return r, [m for m in caplog.messages if "flash_vlle gives the split" in m]


@pytest.mark.parametrize("z, T", [([0.2, 0.8], 300.0), ([0.1, 0.9], 365.0), ([0.3, 0.7], 330.0)])
def test_flash_tp_warns_where_its_liquid_splits(butanol_water, caplog, z, T):
    r, msgs = second_liquid_warnings(caplog, butanol_water, z, T)
    assert r["beta"] < 1.0 and len(msgs) == 1
    assert "NRTL" in msgs[0] and "two liquids" in msgs[0]
    assert flash_vlle(butanol_water, z, P_ATM, T=T)["phases"] == "LL"


@pytest.mark.parametrize("z, T", [([0.2, 0.8], 380.0), ([0.004, 0.996], 300.0),
                                  ([0.8, 0.2], 300.0)])
def test_flash_tp_silent_where_its_liquid_is_stable(butanol_water, nrtl_ternary, caplog, z, T):
    assert not second_liquid_warnings(caplog, butanol_water, z, T)[1]
    assert not second_liquid_warnings(caplog, nrtl_ternary, [0.3, 0.3, 0.4], T)[1]


def ln_fugacity(pp, T, P, x, kind):
    """ln(f_i/P) of a phase: x_i phi_i, with the phase's own root (EOS) or model (V, L)."""
    x = np.asarray(x, float)
    if pp.method in ("PENG-ROB", "RK-SOAVE"):
        lp = min((fugacity_coefficients(pp, x, T, P, ph)[0] for ph in "LV"),
                 key=lambda lp: float(x @ lp))
    elif kind == "V":
        lp = phi_vapor(pp, x, T, P)
    else:
        lp = lngamma(pp, x, T) + np.log(fref(pp, x, T, P)[0] / P)
    return np.log(x) + lp


@pytest.fixture(scope="module")
def water_butanol_ethanol():
    pytest.importorskip("chemicals")
    pytest.importorskip("thermo")
    from brenvik import databank

    comps = {"WATER": "water", "BUOH": "1-butanol", "ETOH": "ethanol"}
    return PropertyPackage.from_report(list(comps), "NRTL", databank.report(comps, "NRTL"))


@pytest.fixture(scope="module")
def water_alkanes_srk():
    """Water, methane, propane, n-hexane under SRK, kij water-hydrocarbon 0.5."""
    pytest.importorskip("chemicals")
    pytest.importorskip("thermo")
    from brenvik import databank

    comps = {"WATER": "water", "C1": "methane", "C3": "propane", "C6": "n-hexane"}
    rep = databank.report(comps, "RK-SOAVE")
    table = rep["binary"].setdefault("RKSKBV", {})
    for hc in ("C1", "C3", "C6"):
        table[("WATER", hc)] = {"ij": {"A": 0.5}, "ji": {"A": 0.5}, "source": "test value"}
    return PropertyPackage.from_report(list(comps), "RK-SOAVE", rep)


@pytest.mark.parametrize("pkg, z, T, P", [
    ("water_butanol_ethanol", [0.75, 0.2, 0.05], 365.0, P_ATM),
    ("water_butanol_ethanol", [0.7, 0.2, 0.1], 364.0, P_ATM),
    ("water_alkanes_srk", [0.5, 0.15, 0.1, 0.25], 330.0, 2e6),
    ("water_alkanes_srk", [0.5, 0.15, 0.1, 0.25], 390.0, 1e6),
])
def test_three_phases(request, pkg, z, T, P):
    pp = request.getfixturevalue(pkg)
    r = flash_vlle(pp, z, P, T=T)
    assert r["phases"] == "VLL" and (r["fractions"] > 0).all()
    f = [ln_fugacity(pp, T, P, r[k], kind) for k, kind in (("y", "V"), ("x1", "L"), ("x2", "L"))]
    np.testing.assert_allclose(f[1], f[0], atol=1e-8)
    np.testing.assert_allclose(f[2], f[0], atol=1e-8)
    # material balance, and the two liquids differ
    comp = np.array([r["y"], r["x1"], r["x2"]])
    np.testing.assert_allclose(r["fractions"] @ comp, np.asarray(z) / sum(z), atol=1e-12)
    assert np.abs(np.log(r["x1"] / r["x2"])).max() > 0.1
    # lower in Gibbs energy than the two-phase flash
    tp = flash_tp(pp, z, T, P)
    g = lambda c, k: float(np.asarray(c) @ ln_fugacity(pp, T, P, c, k))  # noqa: E731
    G3 = sum(fr * g(c, k) for fr, c, k in zip(r["fractions"], comp, "VLL"))
    G2 = tp["beta"] * g(tp["y"], "V") + (1 - tp["beta"]) * g(tp["x"], "L")
    assert G3 < G2


def test_flash_tp_converges_next_to_the_heteroazeotrope(butanol_water, caplog):
    # the substitution alone ran 500 iterations at 367.45 K and returned its last iterate
    # (beta 0.7365) where the answer is one vapor
    z, T = [0.2142, 0.7858], 367.45
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        r = flash_tp(butanol_water, z, T, P_ATM)
    assert not [m for m in caplog.messages if "did not converge" in m]
    assert r["iterations"] > 0
    v = flash_vlle(butanol_water, z, P_ATM, T=T)
    assert r["beta"] == v["fractions"][0] == 1.0 and v["phases"] == "V"


def as_vlle(r):
    """A flash_tp answer in the layout of flash_vlle (for answer_gibbs)."""
    return {"fractions": np.array([r["beta"], 1.0 - r["beta"], 0.0]), "y": r["y"], "x1": r["x"],
            "x2": r["x"], "T": r["T"], "P": r["P"]}


# Cubic equations of state: flash_tp answered one phase, or a split that is not the minimum,
# where two liquids are lower in Gibbs energy.
@pytest.mark.parametrize("pkg, T, P, z1", [("pr_low_t_binary", 274.93, 1e6, 0.5),
                                           ("water_hexane_pr", 330.0, P_ATM, 0.5),
                                           ("water_hexane_pr", 330.0, P_ATM, 0.3),
                                           ("ch4_h2s_pr", 190.0, 40.53e5, 0.5),
                                           ("ch4_h2s_pr", 112.0, 1e5, 0.937),
                                           ("ch4_h2s_pr", 110.73, 1e5, 0.937)])
def test_eos_flash_tp_gives_the_stable_pair(request, pkg, T, P, z1):
    pp = request.getfixturevalue(pkg)
    r = flash_tp(pp, [z1, 1 - z1], T, P)
    assert 0.0 < r["beta"] < 1.0 and r["iterations"] > 0
    assert answer_gibbs(pp, as_vlle(r)) <= hull(pp, T, P)(z1) + 1e-9


# Michelsen's stability problem (Ivanov et al. 2013, problem 1): one vapor, two phases, one
# liquid, two liquids, two phases, one liquid along the methane fraction.
@pytest.mark.parametrize("z1, single", [(0.9885, True), (0.9813, False), (0.93, True),
                                        (0.5, False), (0.112, False), (0.11, True)])
def test_eos_flash_tp_srk_methane_h2s_is_the_gibbs_minimum(ch4_h2s_srk, srk_hull, z1, single):
    r = flash_tp(ch4_h2s_srk, [z1, 1 - z1], 190.0, 40.53e5)
    assert (r["beta"] in (0.0, 1.0)) == single
    assert answer_gibbs(ch4_h2s_srk, as_vlle(r)) <= srk_hull(z1) + 1e-9


def test_eos_flash_tp_methane_h2s_two_liquids(ch4_h2s_pr):
    # the vapor-liquid split 0.1164 / 0.9799 is 0.0039 RT above the two liquids
    r = flash_tp(ch4_h2s_pr, [0.5, 0.5], 190.0, 40.53e5)
    assert r["x"][0] == pytest.approx(0.115, abs=0.005)
    assert r["y"][0] == pytest.approx(0.915, abs=0.005)


# At 180 K the split lies about 0.031 RT below the one liquid; at 197.5-200 K only 1e-4 to 2e-3 RT:
# a liquid richer still in CO2 (the component that makes up most of the feed) beside one richer
# in the hydrocarbons.
@pytest.mark.parametrize("T, P, below", [(180.0, 1.25e6, 0.03), (197.5, 1e6, 0.0), (200.0, 3e6, 0.0)])
def test_eos_flash_tp_co2_rich_gas_splits(pr_gas, T, P, below):
    share = {"CO2": 0.60, "METHANE": 0.10, "ETHANE": 0.06, "PROPANE": 0.10, "N-BUTANE": 0.08,
             "N-PENTANE": 0.06}
    z = np.array([share.get(c, 0.0) for c in pr_gas.components])
    r = flash_tp(pr_gas, z, T, P)
    v = flash_vlle(pr_gas, z, P, T=T)
    g = phase_gibbs(pr_gas, T, P)
    assert 0.0 < r["beta"] < 1.0 and v["phases"] == "LL"
    G = answer_gibbs(pr_gas, as_vlle(r))
    assert G < g(z, "L") - below
    assert G == pytest.approx(answer_gibbs(pr_gas, v), abs=1e-9)
    assert flash_tp(pr_gas, 1e-3 * z, T, P)["beta"] == r["beta"]


@pytest.fixture(scope="module")
def water_hexane_octane_pr():
    """Water, n-hexane, n-octane under Peng-Robinson, kij water-hydrocarbon 0.48."""
    pytest.importorskip("chemicals")
    pytest.importorskip("thermo")
    from brenvik import databank

    comps = {"WATER": "water", "HEX": "n-hexane", "OCT": "n-octane"}
    rep = databank.report(comps, "PENG-ROB")
    table = rep["binary"].setdefault("PRKBV", {})
    for hc in ("HEX", "OCT"):
        table[("WATER", hc)] = {"ij": {"A": 0.48}, "ji": {"A": 0.48}, "source": "test value"}
    return PropertyPackage.from_report(list(comps), "PENG-ROB", rep)


def ternary_grid(m):
    """Compositions of three components on a triangular grid of m intervals (corners moved in
    by 1e-6, where a trial liquid of nearly one component lies)."""
    pts = [(i / m, j / m, 1.0 - (i + j) / m) for i in range(m + 1) for j in range(m + 1 - i)]
    return [np.clip(np.array(w), 1e-6, None) / np.clip(np.array(w), 1e-6, None).sum() for w in pts]


# With three components, a vapor-liquid split of the substitution stood where two liquids are
# lower (by 0.02 to 1.3 RT here).
@pytest.mark.parametrize("z, T, P", [([0.5, 0.25, 0.25], 330.0, 3e5),
                                     ([0.2, 0.64, 0.16], 330.0, P_ATM),
                                     ([0.8, 0.16, 0.04], 300.0, P_ATM),
                                     ([0.5, 0.1, 0.4], 350.0, 1e6)])
def test_eos_flash_tp_gives_the_stable_pair_of_three_components(water_hexane_octane_pr, z, T, P):
    pp = water_hexane_octane_pr
    r = flash_tp(pp, z, T, P)
    assert 0.0 < r["beta"] < 1.0 and r["iterations"] > 0
    v = flash_vlle(pp, z, P, T=T)
    assert len(v["phases"]) == 2
    assert answer_gibbs(pp, as_vlle(r)) == pytest.approx(answer_gibbs(pp, v), abs=1e-9)
    # no trial phase lies below the tangent plane of the answer
    d = ln_fugacity(pp, T, P, r["x"], "L")
    tm = [float(w @ (ln_fugacity(pp, T, P, w, "L") - d)) for w in ternary_grid(40)]
    assert min(tm) > -1e-9
    # the amounts of the feed, not their scale, decide
    r7 = flash_tp(pp, 7.0 * np.asarray(z), T, P)
    assert r7["beta"] == pytest.approx(r["beta"], abs=1e-12)
    np.testing.assert_allclose(r7["x"], r["x"], atol=1e-12)


# Three components that split into two liquids boil where a vapor joins them: the bubble point
# stopped inside the two-liquid region, where the feed as one phase changes its root.
@pytest.mark.parametrize("z, P", [([0.6, 0.1, 0.3], P_ATM), ([0.6, 0.1, 0.3], 5e5)])
def test_eos_bubble_t_of_three_components_in_two_liquids(water_hexane_octane_pr, z, P):
    pp = water_hexane_octane_pr
    T = bubble_t(pp, z, P)[0]
    assert flash_vlle(pp, z, P, T=T - 1e-3)["phases"] == "LL"
    assert "V" in flash_vlle(pp, z, P, T=T + 1e-3)["phases"]


# A feed that splits into two liquids below its bubble point boils at the three-phase
# temperature: no vapor just below the answer, a vapor just above.
@pytest.mark.parametrize("z1, P", [(0.902, 5.83e5), (0.937, 1e5), (0.642, 9.09e5)])
def test_eos_bubble_t_of_two_liquids_is_where_a_vapor_appears(ch4_h2s_pr, z1, P):
    z = [z1, 1 - z1]
    T = bubble_t(ch4_h2s_pr, z, P)[0]
    assert flash_vlle(ch4_h2s_pr, z, P, T=T - 1e-4)["phases"] == "LL"
    assert "V" in flash_vlle(ch4_h2s_pr, z, P, T=T + 1e-4)["phases"]
    # flash with vapor fraction 0 gives the two liquids at that point (not the vapor and liquid
    # just above it)
    r = flash(ch4_h2s_pr, z, P, beta=0.0)
    assert r["T"] == pytest.approx(T, abs=1e-4)
    assert flash_vlle(ch4_h2s_pr, z, P, T=r["T"])["phases"] == "LL"
    # flash with a vapor fraction lies between that bubble point and the dew point (the vapor
    # fraction jumps at the three-phase temperature, from 0 to above 0.6 in these feeds)
    r = flash(ch4_h2s_pr, z, P, beta=0.95)
    assert T < r["T"] < dew_t(ch4_h2s_pr, z, P)[0] and r["beta"] == pytest.approx(0.95, abs=1e-6)
