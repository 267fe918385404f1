"""Hayden-O'Connell pair potential parameters (hoc_pair_parameters).

The expected values are worked out here step by step with the math module, from the
correlations of Hayden and O'Connell, Ind. Eng. Chem. Process Des. Dev. 14 (1975) 209
(nonpolar acentric factor from the radius of gyration, size and energy parameters with the
polar correction, mixing rules with the polar/nonpolar correction), independently of the
array code under test.
"""

import math

import numpy as np
import pytest

import brenvik.thermodynamic as t

DEBYE = 3.16227766e-25   # (J m3)^0.5 per debye

# water and nitrogen: Tc [K], Pc [Pa], radius of gyration [m]
WATER = dict(Tc=647.13, Pc=2.2055e7, rgyr=0.615e-10)
N2 = dict(Tc=126.2, Pc=3.398e6, rgyr=0.5e-10)


def pure_terms(Tc, Pc, rgyr, mu, eta_ii):
    """omega', eps/k, sigma of one component, by hand."""
    R = rgyr * 1e10                                        # Angstrom
    w = 0.006026 * R + 0.02087 * R ** 2 - 0.001366 * R ** 3
    Pbar = Pc / 1e5
    sig0 = (2.44 - w) * (1.0133 * Tc / Pbar) ** (1.0 / 3.0)
    e0 = Tc * (0.748 + 0.91 * w - 0.4 * eta_ii / (2.0 + 20.0 * w))
    if mu >= 1.45:
        xi = 17941000.0 * mu ** 4 / ((2.882 - 1.882 * w / (0.03 + w)) * Tc * sig0 ** 6 * e0)
        c1 = (16.0 + 400.0 * w) / (10.0 + 400.0 * w)
        c2 = 3.0 / (10.0 + 400.0 * w)
        eps = e0 * (1.0 - xi * c1 * (1.0 - xi * c1))
        sig = sig0 * (1.0 + xi * c2) ** (1.0 / 3.0)
    else:
        eps, sig = e0, sig0
    return w, eps, sig, e0, sig0


def cross_terms(a, b):
    """omega', eps/k, sigma of the pair of two components given as (w, eps, sig, mu)."""
    wa, ea, sa, mua = a
    wb, eb, sb, mub = b
    w = 0.5 * (wa + wb)
    e = 0.7 * math.sqrt(ea * eb) + 0.6 / (1.0 / ea + 1.0 / eb)
    s = math.sqrt(sa * sb)
    xi = 0.0
    if mua >= 2.0 and mub == 0.0:
        xi = mua ** 2 * eb ** (2.0 / 3.0) * sb ** 4 / (e * s ** 6)
    if mub >= 2.0 and mua == 0.0:
        xi = mub ** 2 * ea ** (2.0 / 3.0) * sa ** 4 / (e * s ** 6)
    c1 = (16.0 + 400.0 * w) / (10.0 + 400.0 * w)
    c2 = 3.0 / (10.0 + 400.0 * w)
    return w, e * (1.0 + xi * c1), s * (1.0 - xi * c2) ** (1.0 / 3.0), xi


def call(comps, mus, eta):
    Tc = np.array([c["Tc"] for c in comps])
    Pc = np.array([c["Pc"] for c in comps])
    rg = np.array([c["rgyr"] for c in comps])
    mup = np.array(mus) * DEBYE
    return t.hoc_pair_parameters(Tc, Pc, rg, mup, np.asarray(eta, dtype=float))


def test_docstring():
    assert t.hoc_pair_parameters.__doc__ == (
        "\n    Hayden-O'Connell (1975) potential parameters of all pairs, as reproduced from Aspen Plus V14 (Pc in bar in sigma;\n"
        "    the eta-reduced eps/k of each component also in the free term; cross pairs from the pure eps/k and sigma).\n"
        "    Returns (6, n, n): omega', eps/k [K], sigma [A], mu_i mu_j [Debye^2], eta, 0\n    ")
    assert t.DEBYE == DEBYE


@pytest.mark.parametrize("mu_w", [1.85, 2.0, 1.45, 1.44, 0.0])
def test_water_nitrogen_by_hand(mu_w):
    eta = [[1.7, 0.3], [0.3, 0.0]]
    P = call([WATER, N2], [mu_w, 0.0], eta)
    assert P.shape == (6, 2, 2)
    w1, e1, s1, _, _ = pure_terms(**WATER, mu=mu_w, eta_ii=1.7)
    w2, e2, s2, _, _ = pure_terms(**N2, mu=0.0, eta_ii=0.0)
    w12, e12, s12, _ = cross_terms((w1, e1, s1, mu_w), (w2, e2, s2, 0.0))
    expect = np.array([
        [[w1, w12], [w12, w2]],
        [[e1, e12], [e12, e2]],
        [[s1, s12], [s12, s2]],
        [[mu_w ** 2, 0.0], [0.0, 0.0]],
        eta,
        [[0.0, 0.0], [0.0, 0.0]],
    ])
    np.testing.assert_allclose(P, expect, rtol=1e-12, atol=0.0)


def test_polar_boundary_1p45_debye():
    """1.45 debye gets the polar correction of the pure terms, 1.44 does not."""
    for mu, corrected in ((1.45, True), (1.44, False)):
        P = call([WATER], [mu], [[0.0]])
        w, eps, sig, e0, sig0 = pure_terms(**WATER, mu=mu, eta_ii=0.0)
        assert P[1, 0, 0] == pytest.approx(eps, rel=1e-13)
        assert P[2, 0, 0] == pytest.approx(sig, rel=1e-13)
        if corrected:
            assert abs(eps - e0) > 1e-6 * e0 and sig > sig0
        else:
            assert P[1, 0, 0] == pytest.approx(e0, rel=1e-14)
            assert P[2, 0, 0] == pytest.approx(sig0, rel=1e-14)


@pytest.mark.parametrize("mu_other, corrected", [(0.0, True), (0.1, False)])
def test_polar_nonpolar_cross_rule(mu_other, corrected):
    """A 2.0-debye component with an exactly nonpolar one gets the cross correction in both
    directions; with a 0.1-debye partner the plain mixing rule holds."""
    P = call([WATER, N2], [2.0, mu_other], np.zeros((2, 2)))
    w1, e1, s1, _, _ = pure_terms(**WATER, mu=2.0, eta_ii=0.0)
    w2, e2, s2, _, _ = pure_terms(**N2, mu=mu_other, eta_ii=0.0)
    plain_e = 0.7 * math.sqrt(e1 * e2) + 0.6 / (1.0 / e1 + 1.0 / e2)
    plain_s = math.sqrt(s1 * s2)
    w12, e12, s12, xi = cross_terms((w1, e1, s1, 2.0), (w2, e2, s2, mu_other))
    for i, j in ((0, 1), (1, 0)):
        assert P[0, i, j] == pytest.approx(0.5 * (w1 + w2), rel=1e-14)
        assert P[1, i, j] == pytest.approx(e12, rel=1e-12)
        assert P[2, i, j] == pytest.approx(s12, rel=1e-12)
    if corrected:
        assert xi > 0 and P[1, 0, 1] > plain_e * (1 + 1e-6) and P[2, 0, 1] < plain_s
    else:
        assert xi == 0.0
        assert P[1, 0, 1] == pytest.approx(plain_e, rel=1e-14)
        assert P[2, 0, 1] == pytest.approx(plain_s, rel=1e-14)
    assert P[3, 0, 1] == pytest.approx(2.0 * mu_other) and P[3, 1, 0] == P[3, 0, 1]


def test_cross_rule_uses_corrected_pure_terms():
    # two polar components: the pair energy comes from the polar-corrected pure energies
    acid = dict(Tc=594.45, Pc=5.786e6, rgyr=2.595e-10)
    P = call([WATER, acid], [1.85, 1.74], [[1.7, 2.5], [2.5, 4.5]])
    _, e1, s1, e01, _ = pure_terms(**WATER, mu=1.85, eta_ii=1.7)
    _, e2, s2, e02, _ = pure_terms(**acid, mu=1.74, eta_ii=4.5)
    assert P[1, 0, 1] == pytest.approx(0.7 * math.sqrt(e1 * e2) + 0.6 / (1 / e1 + 1 / e2), rel=1e-13)
    assert P[1, 0, 1] != pytest.approx(0.7 * math.sqrt(e01 * e02) + 0.6 / (1 / e01 + 1 / e02), rel=1e-9)
    assert P[2, 0, 1] == pytest.approx(math.sqrt(s1 * s2), rel=1e-13)


def test_eta_reduces_the_pure_energy():
    # eta_ii enters eps/k through -0.4 eta / (2 + 20 omega') Tc
    P0 = call([N2], [0.0], [[0.0]])
    P1 = call([N2], [0.0], [[1.0]])
    w = P0[0, 0, 0]
    assert P0[1, 0, 0] - P1[1, 0, 0] == pytest.approx(0.4 * N2["Tc"] / (2 + 20 * w), rel=1e-12)


def test_symmetry_planes_and_eta_copy():
    comps = [WATER, N2, dict(Tc=512.5, Pc=8.084e6, rgyr=1.552e-10)]
    eta = np.array([[1.7, 0.1, 1.55], [0.1, 0.0, 0.0], [1.55, 0.0, 1.63]])
    mus = [1.85, 0.0, 1.7]
    P = call(comps, mus, eta)
    for k in range(4):
        assert np.allclose(P[k], P[k].T, rtol=1e-14, atol=0.0), k
    assert np.allclose(np.diag(P[3]), np.array(mus) ** 2, rtol=1e-14)
    assert np.array_equal(P[4], eta)
    assert not P[5].any()


def test_eta_not_symmetric_is_copied_as_given():
    eta = np.array([[0.0, 0.2], [0.7, 0.0]])
    P = call([WATER, N2], [0.0, 0.0], eta)
    assert P[4, 0, 1] == 0.2 and P[4, 1, 0] == 0.7


def test_lists_accepted_and_empty():
    P = t.hoc_pair_parameters([126.2], [3.398e6], [0.5e-10], [0.0], [[0.0]])
    assert P.shape == (6, 1, 1) and P.dtype == np.float64
    assert t.hoc_pair_parameters([], [], [], [], np.zeros((0, 0))).shape == (6, 0, 0)


@pytest.mark.parametrize("bad", ["Pc", "rgyr", "mup", "eta"])
def test_inconsistent_lengths(bad):
    args = dict(Tc=np.ones(2) * 300, Pc=np.ones(2) * 1e6, rgyr=np.ones(2) * 1e-10,
                mup=np.zeros(2), eta=np.zeros((2, 2)))
    args[bad] = np.ones((3, 3)) if bad == "eta" else np.ones(3)
    with pytest.raises(ValueError, match=bad):
        t.hoc_pair_parameters(**args)


def test_keywords_and_missing_argument():
    P = t.hoc_pair_parameters(Tc=[300.0], Pc=[1e6], rgyr=[1e-10], mup=[0.0], eta=[[0.0]])
    assert P.shape == (6, 1, 1)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'eta'"):
        t.hoc_pair_parameters([300.0], [1e6], [1e-10], [0.0])


def test_package_hoc_params_match_function():
    from brenvik.thermodynamic import PropertyPackage
    base = dict(MW=18.0, OMEGA=0.3, PLXANT=[1.0], CPIG=[1.0])
    pure = {"W": dict(base, TC=647.13, PC=2.2055e7, RGYR=0.615e-10, MUP=1.85 * DEBYE),
            "N2": dict(base, TC=126.2, PC=3.398e6, RGYR=0.5e-10)}
    pp = PropertyPackage(["W", "N2"], "NRTL-HOC", pure, hoceta={("W", "W"): 1.7})
    P = pp.hoc_params
    expect = call([WATER, N2], [1.85, 0.0], [[1.7, 0.0], [0.0, 0.0]])
    np.testing.assert_allclose(P, expect, rtol=1e-14)
