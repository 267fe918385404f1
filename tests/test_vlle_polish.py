"""flash_vlle's last digits (Newton's method after the substitution) and its energy
specifications across the vapor-liquid-liquid line."""

import numpy as np
import pytest

from brenvik.thermodynamic import (enthalpy_liquid, enthalpy_vapor, entropy_liquid, entropy_vapor,
                                   flash_vlle, heteroazeotropes, lle_tielines)
from test_vlle import (P_ATM, butanol_water, ch4_h2s_srk, ln_fugacity,  # noqa: F401
                       water_alkanes_srk, water_butanol_ethanol)


# states where the substitution alone stops with fugacities 1e-11 to 7e-11 apart (the fourth
# next to the plait point of water / n-butanol / ethanol at 300 K, where it is slow), or
# creeps from the incipient liquid to the other end of the tie line for 500 steps (the fifth)
@pytest.mark.parametrize("pkg, z, T, P, phases", [
    ("butanol_water", [0.2, 0.8], 300.0, P_ATM, "LL"),
    ("water_butanol_ethanol", [0.7, 0.2, 0.1], 364.0, P_ATM, "VLL"),
    ("water_butanol_ethanol", [0.74, 0.25, 0.01], 300.0, P_ATM, "LL"),
    ("water_butanol_ethanol", [0.7928, 0.0645, 0.1427], 300.0, P_ATM, "LL"),
    ("water_butanol_ethanol", [0.8855, 0.029, 0.0855], 290.0, P_ATM, "LL"),
    ("water_alkanes_srk", [0.5, 0.15, 0.1, 0.25], 390.0, 1e6, "VLL"),
    ("ch4_h2s_srk", [0.5, 0.5], 190.0, 40.53e5, "LL"),
    ("ch4_h2s_srk", [0.112, 0.888], 190.0, 40.53e5, "LL"),
])
def test_equal_fugacities_to_the_last_digits(request, pkg, z, T, P, phases):
    pp = request.getfixturevalue(pkg)
    r = flash_vlle(pp, z, P, T=T)
    assert r["phases"] == phases and r["iterations"] > 0
    present = [ln_fugacity(pp, T, P, r[key], kind)
               for f, key, kind in zip(r["fractions"], ("y", "x1", "x2"), "VLL") if f > 0]
    for other in present[1:]:
        np.testing.assert_allclose(other, present[0], rtol=0, atol=1e-12)


def test_split_next_to_the_plait_point(water_butanol_ethanol):
    # the feed halfway along the last tie line toward the plait point (layers 0.3 % apart):
    # the substitution from the incipient second liquid ran 500 steps without leaving it
    x1, x2 = lle_tielines(water_butanol_ethanol, 300.0, P_ATM, n=15)[-1]
    r = flash_vlle(water_butanol_ethanol, (x1 + x2) / 2, P_ATM, T=300.0)
    assert r["phases"] == "LL" and r["iterations"] > 0
    np.testing.assert_allclose(r["fractions"], [0.0, 0.5, 0.5], atol=1e-5)
    ends = sorted([r["x1"], r["x2"]], key=lambda x: x[0])
    np.testing.assert_allclose(ends, sorted([x1, x2], key=lambda x: x[0]), rtol=0, atol=1e-7)


def phase_values(pp, r, given):
    """H or S of the vapor y and the liquids x1, x2 of an answer, each at its T and P."""
    vap, liq = (enthalpy_vapor, enthalpy_liquid) if given == "H" else (entropy_vapor, entropy_liquid)
    T, P = r["T"], r["P"]
    return np.array([vap(pp, T, r["y"], P), liq(pp, T, r["x1"], P), liq(pp, T, r["x2"], P)])


@pytest.fixture(scope="module")
def butanol_water_line(butanol_water):
    """The temperature of n-butanol-water's vapor-liquid-liquid line at 1 atm (measured: 365.55 K
    with layers 0.0199 / 0.4914; the databank's NRTL puts it near 366.1 K)."""
    return heteroazeotropes(butanol_water, P_ATM)[0]["T"]


@pytest.mark.parametrize("given", ["H", "S"])
def test_energy_given_across_the_three_phase_line(butanol_water, butanol_water_line, given):
    # a binary at fixed P has three phases at one temperature only: the H (S) between that of
    # its two liquids and that of its vapor and liquid there are all three phases at that T
    pp, z, T3 = butanol_water, np.array([0.2, 0.8]), butanol_water_line
    below, above = (flash_vlle(pp, z, P_ATM, T=T3 + dT) for dT in (-0.1, 0.1))
    assert below["phases"] == "LL" and above["phases"] == "VL"
    values = np.linspace(below[given], above[given], 23)
    answers = [flash_vlle(pp, z, P_ATM, **{given: v}) for v in values]
    for v, r in zip(values, answers):
        assert r[given] == pytest.approx(v, rel=1e-12)
    # continuous and monotone across the line: T and the vapor fraction never fall
    assert np.all(np.diff([r["T"] for r in answers]) >= 0.0)
    assert np.all(np.diff([r["fractions"][0] for r in answers]) > 0.0)
    on = answers[1:-1]
    assert {r["phases"] for r in on} == {"VLL"}
    for r in on:
        assert r["T"] == pytest.approx(T3, abs=1e-7)
        comp = np.array([r["y"], r["x1"], r["x2"]])
        np.testing.assert_allclose(r["fractions"] @ comp, z, rtol=0, atol=1e-12)
        assert r["fractions"] @ phase_values(pp, r, given) == pytest.approx(r[given], rel=1e-12)
        f = [ln_fugacity(pp, r["T"], P_ATM, c, kind) for c, kind in zip(comp, "VLL")]
        np.testing.assert_allclose(f[1], f[0], rtol=0, atol=1e-9)
        np.testing.assert_allclose(f[2], f[0], rtol=0, atol=1e-9)
    # off the line, the round trip T -> H (S) -> T
    for r0 in (below, above):
        back = flash_vlle(pp, z, P_ATM, **{given: r0[given]})
        assert back["T"] == pytest.approx(r0["T"], abs=1e-6) and back["phases"] == r0["phases"]
        np.testing.assert_allclose(back["fractions"], r0["fractions"], atol=1e-7)


def test_vapor_fraction_given_on_the_three_phase_line(butanol_water, butanol_water_line):
    # the vapor fractions between 0 and that of the vapor-liquid state just above the line
    for b in (0.1, 0.4, 0.7):
        r = flash_vlle(butanol_water, [0.2, 0.8], P_ATM, beta=b)
        assert r["phases"] == "VLL" and r["fractions"][0] == pytest.approx(b, abs=1e-12)
        assert r["T"] == pytest.approx(butanol_water_line, abs=1e-7)


def test_enthalpy_given_at_a_pure_boiling_point():
    # one component boils at one temperature: the H between its liquid's and its vapor's there
    pytest.importorskip("chemicals")
    pytest.importorskip("thermo")
    from brenvik import databank
    from brenvik.thermodynamic import PropertyPackage

    pp = PropertyPackage.from_report(["WATER"], "NRTL", databank.report({"WATER": "water"}, "NRTL"))
    liq, vap = (flash_vlle(pp, [1.0], P_ATM, T=T) for T in (370.0, 376.0))
    H = 0.25 * liq["H"] + 0.75 * vap["H"]
    r = flash_vlle(pp, [1.0], P_ATM, H=H)
    assert r["phases"] == "VL" and r["H"] == pytest.approx(H, rel=1e-12)
    assert 0.7 < r["fractions"][0] < 0.8 and 370.0 < r["T"] < 376.0
    assert r["fractions"] @ phase_values(pp, r, "H") == pytest.approx(H, rel=1e-12)
