"""Two liquids: heteroazeotropes, tie lines of liquid-liquid regions, and azeotropes that leave out
a liquid that splits. Every answer is checked by its defining conditions (equal fugacities of
all phases) and against the Gibbs-energy minimum on a fine grid (no liquid or vapor below the
common tangent plane), which holds for any model."""

import logging

import numpy as np
import pytest

from brenvik import thermodynamic as td

P_ATM = 101325.0


def _databank(comps, method):
    pytest.importorskip("chemicals", reason="the databank extra")
    pytest.importorskip("thermo", reason="the databank extra")
    return td.PropertyPackage.from_aspen(comps, method, source="databank")


@pytest.fixture(scope="module")
def butanol_water():
    return _databank({"BUTANOL": "71-36-3", "WATER": "water"}, "NRTL")


def ch4_h2s(method):
    """Methane / hydrogen sulfide, kij 0.08 (Michelsen's stability problem; Ivanov et al. 2013,
    problem 1): Tc, Pc, omega as there; the vapor-pressure and Cp rows only complete the
    package (the cubic does not read them)."""
    ig = [19250.0, 52.13, 0.01197]
    pure = {
        "CH4": dict(MW=16.043, TC=190.6, PC=4.60e6, OMEGA=0.008, CPIG=ig,
                    PLXANT=[39.205, -1324.4, 0, 0, -3.4366, 3.1019e-05, 2, 90.69, 190.56]),
        "H2S": dict(MW=34.082, TC=373.2, PC=8.94e6, OMEGA=0.1, CPIG=ig,
                    PLXANT=[85.584, -3839.9, 0, 0, -11.199, 0.018848, 1, 187.68, 373.53]),
    }
    kij = {("CH4", "H2S"): {"ij": {"A": 0.08}, "ji": {"A": 0.08}}}
    return td.PropertyPackage(["CH4", "H2S"], method, pure=pure, kij=kij)


def _is_eos(pp):
    return pp.method in ("PENG-ROB", "RK-SOAVE")


def ln_f(pp, x, T, P, phase):
    """ln of the fugacities [Pa] of a liquid ('L') or vapor ('V') of composition x (all > 0)."""
    x = np.asarray(x, float)
    if _is_eos(pp):
        return np.log(x) + td.fugacity_coefficients(pp, x, T, P, phase)[0] + np.log(P)
    if phase == "V":
        return np.log(x) + td.phi_vapor(pp, x, T, P) + np.log(P)
    return np.log(x) + td.lngamma(pp, x, T) + np.log(td.fref(pp, x, T, P)[0])


def tpd_min(pp, T, P, lnf_star, phases, m=4001):
    """Smallest tangent-plane distance sum x_i (ln f_i(x) - ln f*_i) of the phases over a fine
    binary grid, denser toward both pure ends."""
    t = np.linspace(0.0, 1.0, m)[1:-1]
    grid = np.unique(np.concatenate([t, 10.0 ** np.linspace(-7, -2, 200), 1 - 10.0 ** np.linspace(-7, -2, 200)]))
    out = np.inf
    for x1 in grid:
        x = np.array([x1, 1.0 - x1])
        for ph in phases:
            out = min(out, float(x @ (ln_f(pp, x, T, P, ph) - lnf_star)))
    return out


def _package(name):
    if name == "butanol-water NRTL":
        return _databank({"BUTANOL": "71-36-3", "WATER": "water"}, "NRTL")
    if name == "butanol-water UNIQUAC":
        return _databank({"BUTANOL": "71-36-3", "WATER": "water"}, "UNIQUAC")
    return ch4_h2s(name.split()[-1])


@pytest.mark.parametrize(
    "name,P",
    [("butanol-water NRTL", P_ATM), ("butanol-water UNIQUAC", P_ATM),
     ("CH4-H2S RK-SOAVE", 40.53e5), ("CH4-H2S PENG-ROB", 40.53e5), ("CH4-H2S PENG-ROB", 20e5)],
)
def test_heteroazeotrope_has_equal_fugacities_and_is_the_gibbs_minimum(name, P):
    pp = _package(name)
    (h,) = td.heteroazeotropes(pp, P)
    assert list(h) == ["components", "T", "y", "x1", "x2"]
    assert h["components"] == tuple(pp.components)
    T, y, x1, x2 = h["T"], h["y"], h["x1"], h["x2"]
    for v in (y, x1, x2):
        assert v.sum() == pytest.approx(1.0, abs=1e-14) and (v > 0).all()
    assert abs(x1[0] - x2[0]) > 0.1  # two distinct liquids
    lv = ln_f(pp, y, T, P, "V")
    np.testing.assert_allclose(ln_f(pp, x1, T, P, "L"), lv, rtol=0, atol=1e-8)
    np.testing.assert_allclose(ln_f(pp, x2, T, P, "L"), lv, rtol=0, atol=1e-8)
    # neither a liquid nor a vapor of the pair lies below the plane of the three phases
    assert tpd_min(pp, T, P, lv, ("L", "V"), m=801) > -1e-8
    # liquid 1 has the larger molar volume
    if _is_eos(pp):
        v1, v2 = (td.fugacity_coefficients(pp, x, T, P, "L")[1] for x in (x1, x2))
    else:
        v1, v2 = (td.liquid_volume(pp, T, x) for x in (x1, x2))
    assert v1 > v2


def test_butanol_water_heteroazeotrope_near_the_measured_one(butanol_water):
    """Measured at 1 atm: 92.4 C (365.55 K), layers 0.0199 and 0.4914 mole fraction butanol.
    The databank's NRTL boils 0.55 K higher with an organic layer poorer in butanol (0.41)."""
    (h,) = td.heteroazeotropes(butanol_water, P_ATM)
    assert h["T"] == pytest.approx(365.55, abs=1.0)
    assert h["x2"][0] == pytest.approx(0.0199, abs=0.005)  # the aqueous layer (the denser one)
    assert h["x1"][0] == pytest.approx(0.4914, abs=0.1)
    # the vapor lies between the layers: a heterogeneous azeotrope
    assert h["x2"][0] < h["y"][0] < h["x1"][0]


def test_azeotropes_leaves_out_a_liquid_that_splits(butanol_water, nrtl_binary, caplog):
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        assert td.azeotropes(butanol_water, P_ATM) == []
    (msg,) = [r.getMessage() for r in caplog.records if r.getMessage().startswith("azeotropes")]
    assert "BUTANOL and WATER" in msg and "two liquids" in msg and "heteroazeotropes" in msg
    caplog.clear()
    # a homogeneous azeotrope stays, without a word
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        (az,) = td.azeotropes(nrtl_binary, P_ATM)
    assert not [r for r in caplog.records if r.getMessage().startswith("azeotropes")]
    assert td.heteroazeotropes(nrtl_binary, P_ATM) == []


@pytest.mark.parametrize("method", ["RK-SOAVE", "PENG-ROB"])
def test_binary_tie_line_of_a_cubic_is_the_gibbs_minimum(method):
    pp = ch4_h2s(method)
    T, P = 190.0, 40.53e5
    ((x1, x2),) = td.lle_tielines(pp, T, P)
    l1 = ln_f(pp, x1, T, P, "L")
    np.testing.assert_allclose(ln_f(pp, x2, T, P, "L"), l1, rtol=0, atol=1e-8)
    assert tpd_min(pp, T, P, l1, ("L",), m=801) > -1e-8
    lo, hi = sorted([x1[0], x2[0]])
    assert lo < 0.5 < hi


def test_srk_tie_line_densities_of_the_published_problem():
    """Ivanov et al. (2013), problem 1, z1 = 0.5: two liquids of 877.51 and 275.15 kg/m3."""
    pp = ch4_h2s("RK-SOAVE")
    T, P = 190.0, 40.53e5
    ((x1, x2),) = td.lle_tielines(pp, T, P)
    # the published phase counts: z1 = 0.5 two liquids, 0.93 and 0.11 one liquid, 0.112 two
    # phases with a vapor fraction (here: of the CH4-rich liquid) of 1 - 0.99924
    assert 0.11 < x2[0] < 0.112 and 0.5 < x1[0] < 0.93
    assert (0.112 - x2[0]) / (x1[0] - x2[0]) == pytest.approx(1 - 0.99924, abs=2e-5)
    mw = np.array([16.043, 34.082])
    rho = [x @ mw * P / (td.fugacity_coefficients(pp, x, T, P, "L")[1] * 8314.46261815324 * T) for x in (x1, x2)]
    assert rho == pytest.approx([275.15, 877.51], rel=2e-3)


def test_ternary_tie_lines_water_benzene_ethanol():
    """Water / benzene / ethanol at 297.7 K (binodal measured by Washburn et al. 1931): the
    databank's NRTL for the pairs with ethanol, and a water-benzene NRTL (alpha 0.2) set here to
    the measured mutual solubilities at 25 C (benzene in water x = 4.1e-4, water in benzene
    x = 2.7e-3, IUPAC-NIST solubility series). Each tie line has equal activities in both
    liquids and is the Gibbs minimum of the liquid on a ternary grid."""
    from scipy.optimize import fsolve

    pp = _databank({"WATER": "water", "BENZENE": "benzene", "ETHANOL": "ethanol"}, "NRTL")
    T = 297.7
    wa, ba = np.array([1 - 4.1e-4, 4.1e-4, 0.0]), np.array([2.7e-3, 1 - 2.7e-3, 0.0])

    def resid(t):
        pp.nrtl[1, 0, 1], pp.nrtl[1, 1, 0] = t[0] * T, t[1] * T
        pp.nrtl[2, 0, 1] = pp.nrtl[2, 1, 0] = 0.2
        return np.log(wa[:2]) + td.lngamma(pp, wa, T)[:2] - np.log(ba[:2]) - td.lngamma(pp, ba, T)[:2]

    fsolve(resid, [6.0, 4.0], xtol=1e-13)
    tl = td.lle_tielines(pp, T, P_ATM, 7)
    assert len(tl) == 7
    # the first on the water-benzene edge, at the solubilities the parameters were set to
    e1, e2 = tl[0]
    assert e1[2] == 0.0 and e2[2] == 0.0
    np.testing.assert_allclose(sorted([e1[0], e2[0]]), [2.7e-3, 1 - 4.1e-4], rtol=1e-6)
    lengths = [np.abs(a - b).max() for a, b in tl]
    assert all(b < a for a, b in zip(lengths, lengths[1:]))  # toward the plait point
    assert lengths[-1] < 0.05
    u = np.linspace(0.0, 1.0, 81)[1:-1]
    grid = np.array([(a, b, 1 - a - b) for a in u for b in u if a + b < 1 - 1e-9])
    for x1, x2 in tl:
        a1 = np.log(x1, where=x1 > 0, out=np.zeros(3)) + td.lngamma(pp, x1, T)
        a2 = np.log(x2, where=x2 > 0, out=np.zeros(3)) + td.lngamma(pp, x2, T)
        present = (x1 > 0) & (x2 > 0)
        np.testing.assert_allclose(a1[present], a2[present], rtol=0, atol=1e-8)
        assert td.liquid_volume(pp, T, x1) > td.liquid_volume(pp, T, x2)
        if present.all():
            tpd = [float(x @ (np.log(x) + td.lngamma(pp, x, T) - a1)) for x in grid]
            assert min(tpd) > -1e-9
    # Washburn's binodal (water, benzene, ethanol): its points away from the plait point lie
    # on the model's binodal within 0.03; near the plait point, (0.3119, 0.2723, 0.4158), the
    # model is 0.2 away (its pairs with ethanol are fitted to vapor-liquid data)
    tl = td.lle_tielines(pp, T, P_ATM, 41)
    ends = np.array([a for a, _ in tl] + [b for _, b in tl][::-1])

    def distance(p):
        d = []
        for a, b in zip(ends[:-1], ends[1:]):
            t = np.clip((p - a) @ (b - a) / max((b - a) @ (b - a), 1e-30), 0.0, 1.0)
            d.append(np.linalg.norm(p - a - t * (b - a)))
        return min(d)

    for point in ([0.0281, 0.8432, 0.1287], [0.8781, 0.0016, 0.1203]):
        assert distance(np.array(point)) < 0.03


@pytest.mark.parametrize("fixture", ["nrtl_binary", "nrtl_ternary", "ideal_package"])
def test_lle_tielines_without_a_liquid_liquid_region_raises(fixture, request):
    pp = request.getfixturevalue(fixture)
    with pytest.raises(ValueError, match=r"lle_tielines: no liquid-liquid region at T = 300 K, P = 101325 Pa"):
        td.lle_tielines(pp, 300.0, P_ATM)
    assert td.heteroazeotropes(pp, P_ATM) == []
