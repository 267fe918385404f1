"""Rachford-Rice, the tangent-plane stability test, the stable phase and the TP flash of the cubic
equations of state, checked by their defining conditions: material balance, equal fugacities,
Gibbs energy below the feed's and at the minimum found by an independent minimiser, stationary
trial phases, and the limits (single phases, absent components, pure components)."""

import math

import numpy as np
import pytest

import brenvik.thermo_kernels as k
from gas_components import GAS, critical

# Binary kij of CO2 and N2 with the hydrocarbons, typical Peng-Robinson values (Knapp et al. 1982
# give 0.09 to 0.13 for CO2-alkane and 0.03 to 0.08 for N2-alkane pairs).
KIJ = {("CO2", "C1"): 0.10, ("CO2", "C2"): 0.13, ("CO2", "C3"): 0.13, ("CO2", "nC4"): 0.13,
       ("N2", "C1"): 0.03, ("N2", "C2"): 0.05, ("N2", "C3"): 0.08, ("N2", "nC4"): 0.08,
       ("N2", "CO2"): -0.02}


def system(names):
    Tc, Pc, om = critical(names)
    n = len(names)
    kij = np.zeros((3, n, n))
    for i, a in enumerate(names):
        for j, b in enumerate(names):
            kij[0, i, j] = KIJ.get((a, b), KIJ.get((b, a), 0.0))
    return Tc, Pc, om, kij


NATGAS = ("N2", "CO2", "C1", "C2", "C3", "nC4")
Z_NATGAS = [0.02, 0.05, 0.70, 0.10, 0.08, 0.05]
C1C5 = ("C1", "C2", "C3", "nC4", "nC5")

# Two-phase states (the stability test below confirms each one independently).
TWO_PHASE = [
    (NATGAS, Z_NATGAS, 220.0, 4e6),
    (NATGAS, Z_NATGAS, 200.0, 1e6),
    (C1C5, [0.6, 0.1, 0.1, 0.1, 0.1], 250.0, 3e6),
    (C1C5, [0.2, 0.2, 0.2, 0.2, 0.2], 300.0, 1e6),
    (("C1", "nC10"), [0.5, 0.5], 300.0, 5e6),
    (("C1", "nC10"), [0.05, 0.95], 300.0, 1e5),   # a little gas over a heavy liquid
    (("C1", "nC10"), [0.6, 0.4], 450.0, 2e7),     # near the critical region: small liquid split
    (("C1", "C2", "C3", "nC4"), [0.25, 0.25, 0.25, 0.25], 160.0, 4.3e5),
]
CODES = [k.EOS_PR, k.EOS_SRK]


def eos(x, T, P, sysargs, m, root):
    return k._k_eos(x, T, P, *sysargs, m, root)


def gibbs_split(beta, x, y, T, P, sysargs, m):
    lL = eos(x, T, P, sysargs, m, 0)[0]
    lV = eos(y, T, P, sysargs, m, 1)[0]
    return beta * (y @ (np.log(y) + lV)) + (1 - beta) * (x @ (np.log(x) + lL))


def gibbs_feed(z, T, P, sysargs, m):
    lnphi, _ = k._k_eos_stable_phase(z, T, P, *sysargs, m)
    on = z > 0
    return z[on] @ (np.log(z[on]) + lnphi[on])


# ---------------------------------------------------------------------------------------------
# Rachford-Rice

def test_rachford_rice_published_check_value():
    # chemicals (Caleb Bell), flash_inner test: z = [0.5, 0.3, 0.2], K = [1.685, 0.742, 0.532]
    beta, x, y = k._k_rachford_rice(np.array([0.5, 0.3, 0.2]), np.array([1.685, 0.742, 0.532]))
    assert beta == pytest.approx(0.69073026277385, rel=1e-12)
    np.testing.assert_allclose(x, [0.339408696966343, 0.36505605903717, 0.29553524399648],
                               rtol=1e-12)
    np.testing.assert_allclose(y, np.array([1.685, 0.742, 0.532]) * x, rtol=1e-12)


@pytest.mark.parametrize("z1,K1,K2", [
    (0.5, 2.0, 0.5), (0.3, 10.0, 0.2), (0.999, 1.0001, 1e-3), (1e-6, 1e8, 0.999999),
    (0.5, 1e10, 1e-10), (0.01, 1e3, 0.5), (0.9, 1.5, 1e-9),
])
def test_rachford_rice_binary_closed_form(z1, K1, K2):
    # Two components: z1 a (1 + beta c) + z2 c (1 + beta a) = 0 with a = K1 - 1, c = K2 - 1
    # gives beta = -(z1 a + z2 c)/(a c), or its complement written without cancellation.
    z = np.array([z1, 1 - z1])
    K = np.array([K1, K2])
    a, c = K1 - 1, K2 - 1
    ref = -(z1 * a + (1 - z1) * c) / (a * c)
    beta, x, y = k._k_rachford_rice(z, K)
    if ref <= 0:
        assert beta == 0.0
    elif ref >= 1:
        assert beta == 1.0
    else:
        # the small phase carries the relative accuracy
        assert min(beta, 1 - beta) == pytest.approx(min(ref, 1 - ref), rel=1e-9)
        assert x[0] == pytest.approx(z1 / (1 + ref * a), rel=1e-9)


def random_rr_cases(seed, count):
    rng = np.random.default_rng(seed)
    for _ in range(count):
        n = int(rng.integers(2, 9))
        K = 10.0 ** rng.uniform(-10, 10, n)
        z = rng.uniform(0, 1, n) ** rng.choice([1, 8])  # some near-zero amounts
        z[rng.integers(0, n)] = max(z.max(), 1e-3)
        if rng.random() < 0.3:
            z[rng.integers(0, n)] = 1e-14
        yield z / z.sum(), K


@pytest.mark.parametrize("seed", range(6))
def test_rachford_rice_extreme_k_values(seed):
    for z, K in random_rr_cases(seed, 300):
        beta, x, y = k._k_rachford_rice(z, K)
        assert 0.0 <= beta <= 1.0 and math.isfinite(beta)
        assert np.all(np.isfinite(x)) and np.all(np.isfinite(y))
        assert np.all(x >= 0) and np.all(y >= 0)
        assert abs(x.sum() - 1) < 1e-14 and abs(y.sum() - 1) < 1e-14
        np.testing.assert_allclose(beta * y + (1 - beta) * x, z, rtol=0, atol=1e-12)
        g0 = z @ (K - 1)
        g1 = z @ (1 - 1 / K)
        if g0 <= 0:
            assert beta == 0.0
        elif g1 >= 0:
            assert beta == 1.0
        else:
            assert 0.0 < beta < 1.0
            # y_i = K_i x_i: equilibrium ratios reproduced (relative to the larger of x, y)
            big = np.maximum(x, y)
            assert np.all(np.abs(y - K * x) <= 1e-12 * np.maximum(big, 1e-300) * np.maximum(K, 1)
                          + 1e-300)


@pytest.mark.parametrize("K,beta_exact", [
    ([2.0, 3.0, 1.5], 1.0),        # every K > 1: above the dew point
    ([0.2, 0.9, 0.5], 0.0),        # every K < 1: below the bubble point
    ([1.0, 1.0, 1.0], 0.0),        # sum z K = 1 exactly: at the bubble point
    ([1.5, 0.5, 1.0], None),       # sum z K = 1 + 0.5/3 - 0.5/3 = 1: bubble point too
])
def test_rachford_rice_single_phase_is_exact(K, beta_exact):
    z = np.array([1.0, 1.0, 1.0]) / 3
    beta, x, y = k._k_rachford_rice(z, np.array(K))
    if beta_exact is None:
        assert beta == 0.0 or beta < 1e-14
    else:
        assert beta == beta_exact
        np.testing.assert_array_equal(x, z)
        np.testing.assert_array_equal(y, z)


def test_rachford_rice_invariant_under_scaling_and_zero_amounts():
    z = np.array([0.3, 0.0, 0.5, 0.2])
    K = np.array([3.0, 7.0, 0.4, 0.1])
    b1, x1, y1 = k._k_rachford_rice(z, K)
    b2, x2, y2 = k._k_rachford_rice(7.0 * z, K)
    b3, x3, y3 = k._k_rachford_rice(z[[0, 2, 3]], K[[0, 2, 3]])
    assert b1 == pytest.approx(b2, rel=1e-14) and b1 == pytest.approx(b3, rel=1e-14)
    np.testing.assert_allclose(x1, x2, rtol=1e-14)
    assert x1[1] == 0.0 and y1[1] == 0.0
    np.testing.assert_allclose(x1[[0, 2, 3]], x3, rtol=1e-13)
    np.testing.assert_allclose(y1[[0, 2, 3]], y3, rtol=1e-13)


@pytest.mark.parametrize("z,K,exc,name", [
    (np.array([0.5, 0.5]), np.array([1.0, 0.0]), ValueError, "K"),
    (np.array([0.5, 0.5]), np.array([1.0, -2.0]), ValueError, "K"),
    (np.array([0.5, 0.5]), np.array([1.0, np.nan]), ValueError, "K"),
    (np.array([0.5, 0.5]), np.array([1.0, np.inf]), ValueError, "K"),
    (np.array([0.5, 0.5]), np.array([1.0, 2.0, 3.0]), ValueError, "K"),
    (np.array([0.5, -0.5]), np.array([1.0, 2.0]), ValueError, "z"),
    (np.array([0.0, 0.0]), np.array([1.0, 2.0]), ValueError, "z"),
    (np.zeros(0), np.zeros(0), ValueError, "z"),
    ("ab", np.array([1.0, 2.0]), TypeError, "z"),
    (np.array([0.5, 0.5]), None, TypeError, "K"),
])
def test_rachford_rice_bad_input(z, K, exc, name):
    with pytest.raises(exc, match=f"'{name}'"):
        k._k_rachford_rice(z, K)


# ---------------------------------------------------------------------------------------------
# TP flash: two phases

@pytest.mark.parametrize("m", CODES)
@pytest.mark.parametrize("names,z,T,P", TWO_PHASE)
def test_flash_two_phase_defining_conditions(m, names, z, T, P):
    sysargs = system(names)
    z = np.array(z)
    beta, x, y, it = k._k_flash_tp_eos(z, T, P, *sysargs, m, 1e-10, 500)
    assert it > 0
    assert 0.0 < beta < 1.0
    assert abs(x.sum() - 1) < 1e-13 and abs(y.sum() - 1) < 1e-13
    # material balance
    np.testing.assert_allclose(beta * y + (1 - beta) * x, z, rtol=0, atol=1e-12)
    # equal fugacities x phi_L(x) = y phi_V(y) (liquid: smallest root, vapor: largest)
    lL = eos(x, T, P, sysargs, m, 0)[0]
    lV = eos(y, T, P, sysargs, m, 1)[0]
    np.testing.assert_allclose(np.log(x) + lL, np.log(y) + lV, rtol=0, atol=1e-9)
    # the phases differ and the split lowers the Gibbs energy of the feed
    assert np.max(np.abs(np.log(y / x))) > 1e-3
    assert gibbs_split(beta, x, y, T, P, sysargs, m) < gibbs_feed(z, T, P, sysargs, m)
    # the stability test agrees that the feed is unstable
    tm, w, unstable = k._k_stability_eos(z, T, P, *sysargs, m)
    assert unstable == 1 and tm < -1e-10


@pytest.mark.parametrize("names,z,T,P", TWO_PHASE[:5])
def test_flash_is_the_gibbs_energy_minimum(names, z, T, P):
    # An independent minimiser (SciPy L-BFGS-B over the vapor amounts, analytic gradient
    # ln y + ln phi_V - ln x - ln phi_L; Michelsen and Mollerup) from several starts built from
    # Wilson K-values finds no split of lower Gibbs energy than the flash.
    from scipy.optimize import minimize

    m = k.EOS_PR
    sysargs = system(names)
    Tc, Pc, om, _ = sysargs
    z = np.array(z)
    beta, x, y, it = k._k_flash_tp_eos(z, T, P, *sysargs, m, 1e-12, 500)
    g_flash = gibbs_split(beta, x, y, T, P, sysargs, m)

    def g(v):
        l = z - v
        yy, xx = v / v.sum(), l / l.sum()
        ly = np.log(yy) + eos(yy, T, P, sysargs, m, 1)[0]
        lx = np.log(xx) + eos(xx, T, P, sysargs, m, 0)[0]
        return v @ ly + l @ lx, ly - lx

    Kw = Pc / P * np.exp(5.373 * (1 + om) * (1 - Tc / T))
    best = np.inf
    for b0 in (0.1, 0.3, 0.5, 0.7, 0.9):
        ys = z * Kw / (1 + b0 * (Kw - 1))
        v0 = np.clip(b0 * ys / ys.sum(), 1e-10 * z, (1 - 1e-10) * z)
        r = minimize(g, v0, jac=True, method="L-BFGS-B",
                     bounds=[(1e-14 * zi, (1 - 1e-12) * zi) for zi in z],
                     options=dict(ftol=1e-15, gtol=1e-11, maxiter=3000))
        best = min(best, r.fun)
    assert g_flash <= best + 1e-9


@pytest.mark.parametrize("tol", [1e-6, 1e-9, 1e-12])
def test_flash_meets_its_tolerance(tol):
    sysargs = system(C1C5)
    z = np.array([0.6, 0.1, 0.1, 0.1, 0.1])
    T, P = 250.0, 3e6
    beta, x, y, it = k._k_flash_tp_eos(z, T, P, *sysargs, k.EOS_PR, tol, 500)
    lL = eos(x, T, P, sysargs, k.EOS_PR, 0)[0]
    lV = eos(y, T, P, sysargs, k.EOS_PR, 1)[0]
    # the last substitution step bounds the fugacity mismatch of the returned phases
    assert np.max(np.abs(np.log(x) + lL - np.log(y) - lV)) < max(tol, 1e-13) * 1.0001


def test_flash_with_redlich_kwong():
    sysargs = system(("C1", "nC10"))
    z = np.array([0.5, 0.5])
    beta, x, y, it = k._k_flash_tp_eos(z, 300.0, 5e6, *sysargs, k.EOS_RK, 1e-10, 500)
    assert it > 0 and 0 < beta < 1
    lL = eos(x, 300.0, 5e6, sysargs, k.EOS_RK, 0)[0]
    lV = eos(y, 300.0, 5e6, sysargs, k.EOS_RK, 1)[0]
    np.testing.assert_allclose(np.log(x) + lL, np.log(y) + lV, atol=1e-9)


def test_flash_absent_component_reduces_the_system():
    names = ("C1", "C2", "C3", "nC4")
    sysargs = system(names)
    z = np.array([0.0, 0.5, 0.25, 0.25])
    T, P = 300.0, 2e6
    beta, x, y, it = k._k_flash_tp_eos(z, T, P, *sysargs, k.EOS_PR, 1e-12, 500)
    assert 0 < beta < 1 and x[0] == 0.0 and y[0] == 0.0
    sub = system(names[1:])
    b3, x3, y3, _ = k._k_flash_tp_eos(z[1:], T, P, *sub, k.EOS_PR, 1e-12, 500)
    assert beta == pytest.approx(b3, rel=1e-10)
    np.testing.assert_allclose(x[1:], x3, rtol=1e-10)
    np.testing.assert_allclose(y[1:], y3, rtol=1e-10)


def test_flash_feed_amounts_need_not_sum_to_one():
    sysargs = system(C1C5)
    z = np.array([0.6, 0.1, 0.1, 0.1, 0.1])
    ref = k._k_flash_tp_eos(z, 250.0, 3e6, *sysargs, k.EOS_PR, 1e-12, 500)
    got = k._k_flash_tp_eos(5 * z, 250.0, 3e6, *sysargs, k.EOS_PR, 1e-12, 500)
    assert got[0] == pytest.approx(ref[0], rel=1e-10)
    np.testing.assert_allclose(got[1], ref[1], rtol=1e-10)


@pytest.mark.parametrize("m", CODES)
@pytest.mark.parametrize("names,z", [(NATGAS, Z_NATGAS), (("C1", "nC10"), [0.6, 0.4]),
                                     (C1C5, [0.2, 0.2, 0.2, 0.2, 0.2])])
def test_flash_never_fails_over_a_grid(m, names, z):
    # Across the phase envelope, its critical region and both single-phase regions: every flash
    # answers (iterations >= 0) and every split satisfies the material balance and equal
    # fugacities.
    sysargs = system(names)
    z = np.array(z)
    for P in np.geomspace(1e5, 3e7, 24):
        for T in np.linspace(150.0, 650.0, 30):
            beta, x, y, it = k._k_flash_tp_eos(z, T, P, *sysargs, m, 1e-10, 500)
            assert it >= 0, (T, P)
            if beta in (0.0, 1.0):
                np.testing.assert_array_equal(x, z)
                continue
            np.testing.assert_allclose(beta * y + (1 - beta) * x, z, atol=1e-12)
            lL = eos(x, T, P, sysargs, m, 0)[0]
            lV = eos(y, T, P, sysargs, m, 1)[0]
            assert np.max(np.abs(np.log(x) + lL - np.log(y) - lV)) < 1e-9, (T, P)


SATURATION = [
    (NATGAS, Z_NATGAS, 4e6, 180.0, 200.0, 0),            # bubble point near 195.9 K
    (NATGAS, Z_NATGAS, 4e6, 280.0, 300.0, 1),            # dew point near 289.4 K
    (("C1", "nC10"), [0.3, 0.7], 5e6, 260.0, 280.0, 0),  # bubble point near 269.8 K
]


def flash_boundary(flash, P, T1, T2, kind):
    """The temperature where the flash changes between one phase and two, by bisection on its
    own answer from [T1, T2] (T1 below the boundary); returned at its two-phase end."""
    single = 0.0 if kind == 0 else 1.0
    lo, hi = (T1, T2) if kind == 0 else (T2, T1)  # lo: one phase, hi: two phases
    assert flash(lo)[0] == single and flash(hi)[0] not in (0.0, 1.0)
    for _ in range(60):
        mid = 0.5 * (lo + hi)
        if flash(mid)[0] == single:
            lo = mid
        else:
            hi = mid
    return hi


@pytest.mark.parametrize("names,z,P,T1,T2,kind", SATURATION)
def test_flash_switches_phase_count_at_the_saturation_point(names, z, P, T1, T2, kind):
    # Bisection on the flash's own answer (one phase or two) locates the boundary; there the
    # incipient phase (the limit of the small phase of the split) satisfies the saturation
    # condition sum z_i phi_L,i(z)/phi_V,i(y) = 1 (bubble) or sum z_i phi_V,i(z)/phi_L,i(x) = 1
    # (dew), and the amount of the small phase vanishes linearly with the distance.
    m = k.EOS_PR
    sysargs = system(names)
    z = np.array(z)

    def flash(T):
        r = k._k_flash_tp_eos(z, T, P, *sysargs, m, 1e-12, 500)
        assert r[3] >= 0
        return r

    Tb = flash_boundary(flash, P, T1, T2, kind)
    small = []
    for d in (1e-2, 1e-3, 1e-4):
        T = Tb + d if kind == 0 else Tb - d
        beta, x, y, it = flash(T)
        small.append(beta if kind == 0 else 1 - beta)
    assert small[0] / small[1] == pytest.approx(10.0, rel=0.02)
    assert small[1] / small[2] == pytest.approx(10.0, rel=0.02)
    beta, x, y, it = flash(Tb)
    if kind == 0:
        lf = eos(z, Tb, P, sysargs, m, 0)[0]
        li = eos(y, Tb, P, sysargs, m, 1)[0]
        assert z @ np.exp(lf - li) == pytest.approx(1.0, abs=1e-8)
    else:
        lf = eos(z, Tb, P, sysargs, m, 1)[0]
        li = eos(x, Tb, P, sysargs, m, 0)[0]
        assert z @ np.exp(lf - li) == pytest.approx(1.0, abs=1e-8)


@pytest.mark.parametrize("names,z,P,T1,T2,kind", SATURATION + [
    (C1C5, [0.83, 0.08, 0.045, 0.03, 0.015], 5.11e6, 285.0, 300.0, 1),   # dew point near 296.0 K
    (C1C5, [0.83, 0.08, 0.045, 0.03, 0.015], 8.24e6, 285.0, 300.0, 1),   # dew point near 292.9 K
])
def test_flash_converges_next_to_the_saturation_point(names, z, P, T1, T2, kind):
    # A split whose small phase is a fraction 1e-9 to 1e-7 of the feed converges in a few Newton
    # steps on its own amounts. Carried as the difference z - (amounts of the large phase), the
    # small amounts kept only their last digits next to a dew point and the flash crawled
    # through 100 to 270 substitutions there.
    m = k.EOS_PR
    sysargs = system(names)
    z = np.array(z)
    Tb = flash_boundary(lambda T: k._k_flash_tp_eos(z, T, P, *sysargs, m, 1e-10, 500), P, T1, T2, kind)
    for d in (1e-7, 1e-6, 1e-5):
        T = Tb + d if kind == 0 else Tb - d
        beta, x, y, it = k._k_flash_tp_eos(z, T, P, *sysargs, m, 1e-10, 500)
        small = beta if kind == 0 else 1.0 - beta
        assert 0.0 < small < 1e-3
        assert 0 <= it < 60
        np.testing.assert_allclose(beta * y + (1 - beta) * x, z, atol=1e-12)
        lL = eos(x, T, P, sysargs, m, 0)[0]
        lV = eos(y, T, P, sysargs, m, 1)[0]
        assert np.max(np.abs(np.log(x) + lL - np.log(y) - lV)) < 1e-9


# ---------------------------------------------------------------------------------------------
# TP flash and stability: one phase

ONE_PHASE = [
    (("C1", "nC10"), [0.95, 0.05], 400.0, 1e5, 1.0),   # lean gas
    (("C1", "nC10"), [0.05, 0.95], 300.0, 2e7, 0.0),   # compressed liquid
    (NATGAS, Z_NATGAS, 300.0, 4e6, 1.0),                # pipeline gas above its cricondentherm
    (C1C5, [0.2, 0.2, 0.2, 0.2, 0.2], 250.0, 2e7, 0.0),  # compressed liquid
    (("C1", "nC10"), [0.3, 0.7], 450.0, 1.5e7, 0.0),   # above the bubble pressure
]


@pytest.mark.parametrize("m", CODES)
@pytest.mark.parametrize("names,z,T,P,beta_ref", ONE_PHASE)
def test_flash_single_phase(m, names, z, T, P, beta_ref):
    sysargs = system(names)
    z = np.array(z)
    beta, x, y, it = k._k_flash_tp_eos(z, T, P, *sysargs, m, 1e-10, 500)
    assert it >= 0
    assert beta == beta_ref  # exactly 0.0 or 1.0
    assert type(beta) is float
    np.testing.assert_array_equal(x, z)
    np.testing.assert_array_equal(y, z)
    assert x is not y and not np.shares_memory(x, y) and not np.shares_memory(x, z)
    tm, w, unstable = k._k_stability_eos(z, T, P, *sysargs, m)
    assert unstable == 0 and tm >= -1e-10
    lnphi, phase = k._k_eos_stable_phase(z, T, P, *sysargs, m)
    assert phase == int(beta_ref)


@pytest.mark.parametrize("m", CODES)
def test_pure_component_flash_follows_the_vapor_pressure(m):
    # Pure propane at 300 K: below its vapor pressure (about 1 MPa; the equation's own value
    # from equal fugacities of the two roots) a vapor, above it a liquid.
    Tc, Pc, om = GAS["C3"]
    lo, hi = 3e5, 3e6
    for _ in range(60):
        P = 0.5 * (lo + hi)
        zl, zv, ll, lv = k._k_cubic_pure(300.0, P, Tc, Pc, om, m)
        lo, hi = (P, hi) if ll > lv else (lo, P)
    assert P == pytest.approx(9.98e5, rel=0.05)  # 9.98 bar (Poling et al.)
    sysargs = system(("C3",))
    z = np.array([1.0])
    assert k._k_flash_tp_eos(z, 300.0, 0.95 * P, *sysargs, m, 1e-10, 500)[0] == 1.0
    assert k._k_flash_tp_eos(z, 300.0, 1.05 * P, *sysargs, m, 1e-10, 500)[0] == 0.0


# ---------------------------------------------------------------------------------------------
# Stability

@pytest.mark.parametrize("m", CODES)
@pytest.mark.parametrize("names,z,T,P", TWO_PHASE)
def test_stability_trial_phase_is_stationary(m, names, z, T, P):
    # At a stationary point of the tangent-plane distance, ln W_i + ln phi_i(W/sum W) = d_i with
    # d_i = ln z_i + ln phi_i(z) (both at the root of lower Gibbs energy; Michelsen 1982), and
    # there tm = 1 - sum W.
    sysargs = system(names)
    z = np.array(z)
    tm, w, unstable = k._k_stability_eos(z, T, P, *sysargs, m)
    assert unstable == 1 and tm < -1e-10
    W = w * z
    if np.all(w == 1.0):
        # The vapor-like trial fell back to the feed (W = z, reported as w = 1): that happens
        # for a vapor-like feed, whose instability the liquid-like trial shows.
        assert k._k_eos_stable_phase(z, T, P, *sysargs, m)[1] == 1
        return
    Y = W / W.sum()
    lz, _ = k._k_eos_stable_phase(z, T, P, *sysargs, m)
    lY, _ = k._k_eos_stable_phase(Y, T, P, *sysargs, m)
    np.testing.assert_allclose(np.log(W) + lY, np.log(z) + lz, atol=1e-8)
    assert tm <= 1 - W.sum() + 1e-9


def test_stability_vapor_like_trial_of_a_heavy_liquid():
    # Methane dissolved in n-decane at 1 bar: the incipient vapor is almost pure methane.
    sysargs = system(("C1", "nC10"))
    z = np.array([0.05, 0.95])
    tm, w, unstable = k._k_stability_eos(z, 300.0, 1e5, *sysargs, k.EOS_PR)
    Y = w * z / (w @ z)
    assert unstable == 1 and tm < -1.0
    assert Y[0] > 0.999


# ---------------------------------------------------------------------------------------------
# Failure reporting and bad input

def test_flash_reports_failure_with_a_negative_count_and_finite_values():
    sysargs = system(C1C5)
    z = np.array([0.6, 0.1, 0.1, 0.1, 0.1])
    beta, x, y, it = k._k_flash_tp_eos(z, 250.0, 3e6, *sysargs, k.EOS_PR, 1e-14, 2)
    assert it < 0
    assert math.isfinite(beta) and np.all(np.isfinite(x)) and np.all(np.isfinite(y))


def flash_args():
    Tc, Pc, om, kij = system(("C1", "C2"))
    return dict(z=np.array([0.5, 0.5]), T=250.0, P=2e6, Tc=Tc, Pc=Pc, omega=om, kij=kij,
                m=k.EOS_PR, tol=1e-10, maxit=100)


FLASH_BAD = [
    ("m", 1, ValueError), ("m", 0, ValueError), ("m", "PR", TypeError), ("m", None, TypeError),
    ("tol", 0.0, ValueError), ("tol", -1e-9, ValueError), ("tol", float("nan"), ValueError),
    ("maxit", 0, ValueError), ("maxit", 10.5, TypeError), ("maxit", -3, ValueError),
    ("z", np.array([0.5, np.nan]), ValueError), ("z", np.array([0.5, -0.5]), ValueError),
    ("z", np.array([0.0, 0.0]), ValueError), ("z", [[0.5, 0.5]], ValueError),
    ("T", 0.0, ValueError), ("T", float("inf"), ValueError), ("P", -1.0, ValueError),
    ("P", "1e5", TypeError), ("Tc", np.array([190.0]), ValueError),
    ("Pc", np.array([4.6e6, np.nan]), ValueError), ("omega", np.zeros(3), ValueError),
    ("kij", np.zeros((3, 2, 2, 1)), ValueError), ("kij", np.zeros((3, 2, 2), dtype=complex), TypeError),
]


@pytest.mark.parametrize("kernel,arg,value,exc", [
    (kernel, arg, value, exc)
    for kernel in ("_k_flash_tp_eos", "_k_stability_eos", "_k_eos_stable_phase")
    for arg, value, exc in FLASH_BAD
    if kernel == "_k_flash_tp_eos" or arg not in ("tol", "maxit")
])
def test_bad_input_names_the_argument(kernel, arg, value, exc):
    a = flash_args()
    if kernel != "_k_flash_tp_eos":
        del a["tol"], a["maxit"]
    a[arg] = value
    with pytest.raises(exc, match=f"'{arg}'"):
        getattr(k, kernel)(*a.values())


@pytest.mark.parametrize("kernel,extra", [("_k_flash_tp_eos", (1e-10, 100)), ("_k_stability_eos", ()),
                                          ("_k_eos_stable_phase", ())])
def test_empty_mixture_is_refused(kernel, extra):
    with pytest.raises(ValueError, match="'z'"):
        getattr(k, kernel)(np.zeros(0), 300.0, 1e5, np.zeros(0), np.zeros(0), np.zeros(0),
                           np.zeros((3, 0, 0)), k.EOS_PR, *extra)


def test_flash_from_several_threads_matches_serial_results():
    # The kernels release the GIL and keep no state between calls: flashes run concurrently on
    # threads give exactly the serial answers.
    from concurrent.futures import ThreadPoolExecutor

    sysargs = system(NATGAS)
    z = np.array(Z_NATGAS)
    states = [(T, P) for T in np.linspace(180.0, 320.0, 15) for P in (1e6, 3e6, 6e6)]

    def run(state):
        T, P = state
        beta, x, y, it = k._k_flash_tp_eos(z, T, P, *sysargs, k.EOS_PR, 1e-10, 500)
        lnphi, Z, h, s = k._k_eos(x, T, P, *sysargs, k.EOS_PR, 0)
        return beta, x.tobytes(), y.tobytes(), it, lnphi.tobytes(), Z, h, s

    serial = [run(s) for s in states]
    with ThreadPoolExecutor(max_workers=4) as pool:
        for _ in range(3):
            assert list(pool.map(run, states)) == serial
