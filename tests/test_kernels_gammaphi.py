"""Gamma-phi kernels: Henry's constants (_k_henry), infinite-dilution activity coefficients
(_k_lngamma_inf), liquid reference fugacities (_k_fref), the TP flash (_k_flash_tp) and bubble and
dew temperatures (_k_bubble_t, _k_dew_t).

Checks: independent formulas (Henry mixing rule, Poynting and saturated-vapor corrections, NRTL
infinite dilution), analytic T derivatives against central differences, the defining conditions of
the solutions (material balance, equal fugacities x gamma f = y phi P, sum z K = 1 at a saturation
point, the pure-component boiling point), limits (ideal solution K = Psat/P, single phases), and
argument checks.
"""

import math

import numpy as np
import pytest

import brenvik.thermo_kernels as k

from test_kernels_hoc import DEBYE, hoc_pair_parameters

R = 8314.46261815324

# Extended-Antoine rows (n, 9) from the DIPPR equation 101 coefficients [Pa] of Perry's Chemical
# Engineers' Handbook (7th ed., table 2-6): ln P = C1 + C2/T + C3 ln T + C4 T^C5.
def _plx(c1, c2, c3, c4, c5):
    return [c1, c2, 0.0, 0.0, c3, c4, c5, 0.0, 1000.0]


# name: (PLXANT row, Tc [K], Pc [Pa], omega, RKTZRA, Vc [m3/kmol], radius of gyration [m], mu [D], eta)
# Critical constants, acentric factors and Vc: Poling, Prausnitz and O'Connell, 5th ed., appendix A;
# Rackett Z_RA: Spencer and Danner (1972); eta: Hayden and O'Connell (1975).
DATA = {
    "acetone": (_plx(69.006, -5599.6, -7.0985, 6.2237e-6, 2), 508.1, 47.0e5, 0.307, 0.2477, 0.209, 2.740e-10, 2.88, 0.9),
    "methanol": (_plx(82.718, -6904.5, -8.8622, 7.4664e-6, 2), 512.64, 80.97e5, 0.565, 0.2334, 0.117, 1.552e-10, 1.70, 1.63),
    "water": (_plx(73.649, -7258.2, -7.3037, 4.1653e-6, 2), 647.096, 220.64e5, 0.345, 0.2338, 0.0559, 0.615e-10, 1.85, 1.7),
    "benzene": (_plx(83.107, -6486.2, -9.2194, 6.9844e-6, 2), 562.05, 48.95e5, 0.210, 0.2698, 0.259, 3.004e-10, 0.0, 0.0),
    "toluene": (_plx(76.945, -6729.8, -8.179, 5.3017e-6, 2), 591.75, 41.08e5, 0.264, 0.2644, 0.316, 3.443e-10, 0.36, 0.0),
    "nitrogen": (_plx(58.282, -1084.1, -8.3144, 4.4127e-2, 1), 126.2, 33.98e5, 0.037, 0.2905, 0.0895, 0.5349e-10, 0.0, 0.0),
    "acetic acid": (_plx(53.27, -6304.5, -4.2985, 8.8865e-18, 6), 591.95, 57.86e5, 0.467, 0.2257, 0.177, 2.595e-10, 1.74, 4.5),
    # made-up components for extreme K: a vapor pressure of 1e-5 Pa at every T, and a gas
    "heavy": ([math.log(1e-5)] + [0.0] * 6 + [0.0, 1000.0], 900.0, 15e5, 0.9, 0.25, 0.9, 6e-10, 0.0, 0.0),
    "gas": (_plx(58.282, -1084.1, -8.3144, 4.4127e-2, 1), 150.0, 40e5, 0.01, 0.29, 0.08, 0.5e-10, 0.0, 0.0),
}

# NRTL parameters: tau_ij = b_ij / T, alpha = 0.3 (a miscible set: no liquid-liquid split)
NRTL_B = {("acetone", "methanol"): 184.7, ("methanol", "acetone"): 222.6,
          ("acetone", "water"): 200.0, ("water", "acetone"): 450.0,
          ("methanol", "water"): -24.5, ("water", "methanol"): 307.2,
          ("benzene", "toluene"): 30.0, ("toluene", "benzene"): -20.0,
          ("nitrogen", "water"): 400.0, ("water", "nitrogen"): 800.0,
          # water-acetic acid for a Hayden-O'Connell vapor (Chien et al., Chem. Eng. Sci. 59
          # (2004) 4547): tau = a + b/T with the a below
          ("water", "acetic acid"): -723.888, ("acetic acid", "water"): 609.889}
NRTL_A = {("water", "acetic acid"): 3.3293, ("acetic acid", "water"): -1.9763}

# Henry parameters [A, B, C, D, G, Tl, Tu] of ln H [Pa] (mole-fraction Henry's constants of the
# order of those of nitrogen: about 9e9 Pa in water and 2e9 Pa in methanol at 298 K).
HENRY = {("nitrogen", "water"): [27.2, -1300.0, 0.0, 0.0, 0.0, 273.0, 350.0],
         ("nitrogen", "methanol"): [23.0, -500.0, 0.0, 0.0, 0.0, 0.0, 0.0],
         ("gas", "water"): [math.log(1e15), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]}


class System:
    """The argument groups of the gamma-phi kernels for a list of components."""

    def __init__(self, names, m=1, vap=0, henry=(), nrtl=True, solvation=None):
        n = len(names)
        d = [DATA[c] for c in names]
        self.names, self.n, self.m = names, n, m
        self.plxant = np.array([r[0] for r in d], float)
        self.p6 = np.zeros((6, n, n))
        if m == 1 and nrtl:
            for i, a in enumerate(names):
                for j, b in enumerate(names):
                    if (a, b) in NRTL_B:
                        self.p6[0, i, j] = NRTL_A.get((a, b), 0.0)
                        self.p6[1, i, j] = NRTL_B[(a, b)]
                        self.p6[2, i, j] = 0.3
        is_h = np.array([1 if c in henry else 0 for c in names], np.int64)
        H = np.zeros((n, n, 7))
        hh = np.zeros((n, n), np.int64)
        for i, a in enumerate(names):
            for j, b in enumerate(names):
                if (a, b) in HENRY and is_h[i] and not is_h[j]:
                    H[i, j] = HENRY[(a, b)]
                    hh[i, j] = 1
        vc23 = np.array([r[5] for r in d]) ** (2 / 3)
        self.h = (is_h, H, hh, vc23)
        Tc = np.array([r[1] for r in d])
        Pc = np.array([r[2] for r in d])
        om = np.array([r[3] for r in d])
        zra = np.array([r[4] for r in d])
        eta = np.diag([r[8] for r in d])
        for (i, j), e in (solvation or {}).items():
            eta[i, j] = eta[j, i] = e
        hoc = hoc_pair_parameters(Tc, Pc, [r[6] for r in d], [r[7] * DEBYE for r in d], eta)
        self.v = (vap, Tc, Pc, om, np.zeros((3, n, n)), zra, np.zeros(n, np.int64), np.zeros((n, 5)),
                  np.zeros(n, np.int64), hoc)

    def fref(self, x, T, P):
        return k._k_fref(np.asarray(x, float), T, P, self.m, self.p6, self.plxant, *self.h, *self.v)

    def flash(self, z, T, P, tol=1e-10, maxit=500):
        return k._k_flash_tp(np.asarray(z, float), T, P, self.m, self.p6, self.plxant, tol, maxit, *self.h, *self.v)

    def bubble(self, x, P, T0=350.0, tol=1e-9, maxit=100):
        return k._k_bubble_t(np.asarray(x, float), P, T0, self.m, self.p6, self.plxant, tol, maxit, *self.h, *self.v)

    def dew(self, y, P, T0=350.0, tol=1e-9, maxit=100):
        return k._k_dew_t(np.asarray(y, float), P, T0, self.m, self.p6, self.plxant, tol, maxit, *self.h, *self.v)

    def lngamma(self, x, T):
        return k._k_lngamma(np.asarray(x, float), T, self.m, self.p6)[0]

    def lnphi(self, y, T, P):
        v = self.v
        return k._k_phi_vap(np.asarray(y, float), T, P, v[0], v[1], v[2], v[3], v[4], v[9])

    def psat(self, T):
        return k._k_psat_all(T, self.plxant)

    def vl(self, i, T):
        v = self.v
        return k._k_vl_pure(T, v[1][i], v[2][i], v[5][i], int(v[6][i]), v[7][i], int(v[8][i]))

    def lnK(self, x, y, T, P):
        f, _ = self.fref(x, T, P)
        return self.lngamma(x, T) + np.log(f) - self.lnphi(y, T, P) - math.log(P)


def central(fn, T, h):
    return (np.asarray(fn(T + h)) - np.asarray(fn(T - h))) / (2 * h)


# --- Henry's constants -------------------------------------------------------------------------------

HP = np.array([30.0, -2500.0, -1.2, 0.004, 1.5e5, 280.0, 360.0])


def lnH_formula(T, c):
    return c[0] + c[1] / T + c[2] * math.log(T) + c[3] * T + c[4] / T**2


@pytest.mark.parametrize("T", [250.0, 280.0, 300.0, 359.0, 360.0, 420.0])
def test_henry_value_and_derivative(T):
    v, d = k._k_henry(T, HP)
    if 280.0 <= T <= 360.0:
        assert v == pytest.approx(lnH_formula(T, HP), rel=1e-14)
    assert d == pytest.approx(central(lambda t: k._k_henry(t, HP)[0], T, 1e-4), rel=1e-7)


@pytest.mark.parametrize("Tb", [280.0, 360.0])
def test_henry_linear_continuation(Tb):
    # Value and slope continuous at the bound; a straight line in T beyond it.
    h = 1e-6
    v_in, d_in = k._k_henry(Tb - h if Tb == 360.0 else Tb + h, HP)
    v_b, d_b = k._k_henry(Tb, HP)
    assert v_in == pytest.approx(v_b, abs=1e-5)
    assert d_in == pytest.approx(d_b, rel=1e-5)
    slope = (lnH_formula(Tb + 1e-5, HP) - lnH_formula(Tb - 1e-5, HP)) / 2e-5
    assert d_b == pytest.approx(slope, rel=1e-6)
    sign = 1.0 if Tb == 360.0 else -1.0
    for dT in (5.0, 30.0, 100.0):
        v, d = k._k_henry(Tb + sign * dT, HP)
        assert v == pytest.approx(lnH_formula(Tb, HP) + slope * sign * dT, rel=1e-9)
        assert d == pytest.approx(slope, rel=1e-6)


def test_henry_without_range_is_the_formula_everywhere():
    c = HP.copy()
    c[5] = c[6] = 0.0
    for T in (150.0, 300.0, 700.0):
        assert k._k_henry(T, c)[0] == pytest.approx(lnH_formula(T, c), rel=1e-14)


# --- infinite dilution -----------------------------------------------------------------------------

def test_lngamma_inf_nrtl_binary_closed_form():
    # NRTL: ln gamma_1^inf = tau_21 + tau_12 exp(-alpha tau_12) (Renon and Prausnitz 1968)
    s = System(["acetone", "water"])
    T = 330.0
    L, dL = k._k_lngamma_inf(T, 1, s.p6)
    t12, t21 = 200.0 / T, 450.0 / T
    assert L[0, 1] == pytest.approx(t21 + t12 * math.exp(-0.3 * t12), rel=1e-12)
    assert L[1, 0] == pytest.approx(t12 + t21 * math.exp(-0.3 * t21), rel=1e-12)
    assert L[0, 0] == 0.0 and L[1, 1] == 0.0


@pytest.mark.parametrize("m", [0, 1, 5, 6])
def test_lngamma_inf_is_lngamma_of_pure_solvent(m):
    s = System(["acetone", "methanol", "water"], m=m)
    if m == 5:
        s.p6[0] = np.array([[0, -0.2, 0.3], [0.1, 0, -0.4], [-0.5, 0.2, 0]])
        s.p6[1] = np.array([[0, 50.0, -80.0], [-30.0, 0, 60.0], [90.0, -40.0, 0]])
    if m == 6:
        s.p6[1] = np.array([[0, -50.0, 80.0], [30.0, 0, -60.0], [-90.0, 40.0, 0]])
        for k6, v in ((0, [2.57, 1.43, 0.92]), (1, [2.34, 1.43, 1.40]), (2, [2.34, 1.43, 1.40])):
            np.fill_diagonal(s.p6[k6], v)
    T = 320.0
    L, dL = k._k_lngamma_inf(T, m, s.p6)
    for j in range(3):
        e = np.zeros(3)
        e[j] = 1.0
        lg, dlg, _ = k._k_lngamma(e, T, m, s.p6)
        for i in range(3):
            if i != j:
                assert L[i, j] == pytest.approx(lg[i], rel=1e-12, abs=1e-15)
                assert dL[i, j] == pytest.approx(dlg[i], rel=1e-12, abs=1e-15)
    np.testing.assert_allclose(dL, central(lambda t: k._k_lngamma_inf(t, m, s.p6)[0], T, 1e-3), rtol=1e-7, atol=1e-12)


# --- reference fugacities --------------------------------------------------------------------------

@pytest.mark.parametrize("T", [300.0, 350.0])
def test_fref_ideal_vapor_is_psat(T):
    s = System(["acetone", "methanol", "water"], vap=0)
    f, d = s.fref([0.2, 0.3, 0.5], T, 2e5)
    ps, dps = s.psat(T)
    np.testing.assert_allclose(f, ps, rtol=1e-14)
    np.testing.assert_allclose(d, dps, rtol=1e-14)


@pytest.mark.parametrize("vap", [1, 2])
def test_fref_nonideal_vapor_formula(vap):
    # f = Psat phi_sat(T, Psat) exp(V_L (P - Psat)/(R T)) with V_L the pure-liquid volume
    s = System(["acetone", "methanol", "water"], vap=vap)
    T, P = 340.0, 3e5
    f, _ = s.fref([0.2, 0.3, 0.5], T, P)
    ps, _ = s.psat(T)
    for i in range(3):
        e = np.zeros(3)
        e[i] = 1.0
        phis = s.lnphi(e, T, ps[i])[i]
        V = s.vl(i, T)
        assert f[i] == pytest.approx(ps[i] * math.exp(phis + V * (P - ps[i]) / (R * T)), rel=1e-12)
        assert phis < 0.0  # a saturated vapor is less fugacious than an ideal gas


@pytest.mark.parametrize("vap", [0, 1, 2])
@pytest.mark.parametrize("T", [300.0, 345.0, 372.0])
@pytest.mark.parametrize("names", [("nitrogen", "acetone", "methanol", "water"),
                                   ("nitrogen", "acetic acid", "methanol", "water")])
def test_fref_derivative(vap, T, names):
    # with acetic acid the saturated vapor of the acid dimerises (chemical theory)
    s = System(list(names), vap=vap, henry=("nitrogen",))
    x = [0.01, 0.2, 0.3, 0.49]
    P = 2e5
    _, d = s.fref(x, T, P)
    fd = central(lambda t: np.log(s.fref(x, t, P)[0]), T, 1e-3)
    np.testing.assert_allclose(d, fd, rtol=1e-6, atol=1e-10)


def test_fref_henry_mixing_rule():
    # ln f_i = sum_A w_A (ln H_iA - ln gamma_iA^inf), w_A = x_A Vc_A^(2/3) / sum over solvents with
    # parameters; acetone has no parameters with nitrogen and takes no part.
    s = System(["nitrogen", "acetone", "methanol", "water"], henry=("nitrogen",))
    T, x = 330.0, np.array([0.01, 0.3, 0.2, 0.49])
    f, d = s.fref(x, T, 1e5)
    L, dL = k._k_lngamma_inf(T, 1, s.p6)
    vc23 = s.h[3]
    lw, dw = k._k_henry(T, HENRY[("nitrogen", "water")])
    lm, dm = k._k_henry(T, HENRY[("nitrogen", "methanol")])
    ww = x[3] * vc23[3] / (x[3] * vc23[3] + x[2] * vc23[2])
    wm = 1.0 - ww
    assert math.log(f[0]) == pytest.approx(ww * (lw - L[0, 3]) + wm * (lm - L[0, 2]), rel=1e-12)
    assert d[0] == pytest.approx(ww * (dw - dL[0, 3]) + wm * (dm - dL[0, 2]), rel=1e-12)
    # the solvents keep their vapor pressures
    np.testing.assert_allclose(f[1:], s.psat(T)[0][1:], rtol=1e-14)
    # gamma_i f_i = gamma_i* H_i: in pure water x -> 0 the fugacity per mole fraction is H_iA
    xw = np.array([1e-12, 0.0, 0.0, 1.0])
    fw, _ = s.fref(xw, T, 1e5)
    g = s.lngamma(xw, T)
    assert math.log(fw[0]) + g[0] == pytest.approx(lw, rel=1e-9)


def test_fref_henry_weights_without_solvent_in_liquid():
    # No solvent with parameters present: the weights are Vc^(2/3) alone.
    s = System(["nitrogen", "acetone", "methanol", "water"], henry=("nitrogen",))
    T, x = 330.0, np.array([0.1, 0.9, 0.0, 0.0])
    f, _ = s.fref(x, T, 1e5)
    L, _ = k._k_lngamma_inf(T, 1, s.p6)
    vc23 = s.h[3]
    ww = vc23[3] / (vc23[3] + vc23[2])
    lw = k._k_henry(T, HENRY[("nitrogen", "water")])[0]
    lm = k._k_henry(T, HENRY[("nitrogen", "methanol")])[0]
    assert math.log(f[0]) == pytest.approx(ww * (lw - L[0, 3]) + (1 - ww) * (lm - L[0, 2]), rel=1e-12)


def test_fref_henry_component_without_parameters_uses_psat():
    s = System(["nitrogen", "acetone"], henry=("nitrogen",))
    assert not s.h[2].any()
    f, d = s.fref([0.1, 0.9], 200.0, 1e5)
    ps, dps = s.psat(200.0)
    assert f[0] == pytest.approx(ps[0], rel=1e-14) and d[0] == pytest.approx(dps[0], rel=1e-14)


# --- TP flash --------------------------------------------------------------------------------------

def rr_reference(z, K):
    """Rachford-Rice by bisection (independent of the package)."""
    g = lambda b: np.sum(z * (K - 1) / (1 + b * (K - 1)))
    lo, hi = 0.0, 1.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if g(mid) > 0 else (lo, mid)
    b = 0.5 * (lo + hi)
    x = z / (1 + b * (K - 1))
    return b, x, K * x


def test_flash_ideal_solution_is_raoult():
    s = System(["benzene", "toluene"], m=0)
    z, T, P = np.array([0.4, 0.6]), 371.0, 101325.0
    beta, x, y, it = s.flash(z, T, P)
    K = s.psat(T)[0] / P
    b, xr, yr = rr_reference(z, K)
    assert 0 < beta < 1 and it > 0
    assert beta == pytest.approx(b, rel=1e-10)
    np.testing.assert_allclose(x, xr, rtol=1e-10)
    np.testing.assert_allclose(y / x, K, rtol=1e-10)


def check_solution(s, z, T, P, beta, x, y, fug_tol=1e-8):
    assert np.all(np.isfinite(x)) and np.all(np.isfinite(y))
    np.testing.assert_allclose(beta * y + (1 - beta) * x, z / z.sum(), rtol=0, atol=1e-12)
    assert x.sum() == pytest.approx(1.0, abs=1e-13) and y.sum() == pytest.approx(1.0, abs=1e-13)
    # equal fugacities: x gamma f = y phi P
    f, _ = s.fref(x, T, P)
    fl = x * np.exp(s.lngamma(x, T)) * f
    fv = y * np.exp(s.lnphi(y, T, P)) * P
    on = z > 0
    np.testing.assert_allclose(fl[on], fv[on], rtol=fug_tol)


@pytest.mark.parametrize("vap", [0, 1, 2])
@pytest.mark.parametrize("T", [336.0, 342.0, 350.0])
def test_flash_nrtl_ternary(vap, T):
    s = System(["acetone", "methanol", "water"], vap=vap)
    z, P = np.array([0.3, 0.3, 0.4]), 101325.0
    beta, x, y, it = s.flash(z, T, P)
    assert 0.0 < beta < 1.0 and it > 0
    check_solution(s, z, T, P, beta, x, y)


def test_flash_with_henry_component_and_k_spanning_twenty_decades():
    # K of the gas ~ 1e10, of the heavy ~ 1e-10, water in between.
    s = System(["gas", "water", "heavy"], m=0, vap=0, henry=("gas",))
    z, T, P = np.array([0.3, 0.4, 0.3]), 360.0, 1e5
    beta, x, y, it = s.flash(z, T, P)
    K = np.exp(s.lnK(x, y, T, P))
    assert K[0] > 1e9 and K[2] < 1e-9
    assert it > 0 and 0.0 < beta < 1.0
    check_solution(s, z, T, P, beta, x, y, fug_tol=1e-8)
    assert x[0] > 0.0 and y[2] > 0.0  # tiny, but not lost


@pytest.mark.parametrize("vap", [0, 2])
def test_flash_nitrogen_water_methanol_henry(vap):
    s = System(["nitrogen", "methanol", "water"], vap=vap, henry=("nitrogen",))
    z, T, P = np.array([0.2, 0.3, 0.5]), 340.0, 2e5
    beta, x, y, it = s.flash(z, T, P)
    assert it > 0 and 0.0 < beta < 1.0
    check_solution(s, z, T, P, beta, x, y)


@pytest.mark.parametrize("T, expect", [(300.0, 0.0), (420.0, 1.0)])
@pytest.mark.parametrize("vap", [0, 1, 2])
def test_flash_single_phase_exact(T, expect, vap):
    s = System(["acetone", "methanol", "water"], vap=vap)
    z = np.array([0.3, 0.3, 0.4])
    beta, x, y, it = s.flash(z, T, 101325.0)
    assert beta == expect and type(beta) is float
    np.testing.assert_array_equal(x, z)
    np.testing.assert_array_equal(y, z)
    assert x is not y and x is not z
    assert it > 0


@pytest.mark.parametrize("T", [377.5, 378.5, 379.2])
def test_flash_acetic_acid_water_dimerising_vapor(T):
    # Hayden-O'Connell vapor with the chemical theory for the acid (eta 4.5, water-acid 2.5)
    s = System(["water", "acetic acid"], vap=2, solvation={(0, 1): 2.5})
    z, P = np.array([0.5, 0.5]), 101325.0
    Tb, yb = s.bubble(z, P)
    Td, xd = s.dew(z, P)
    assert 370.0 < Tb < T < Td < 395.0
    assert np.sum(z * np.exp(s.lnK(z, yb, Tb, P))) == pytest.approx(1.0, abs=1e-8)
    beta, x, y, it = s.flash(z, T, P)
    assert 0.0 < beta < 1.0 and it > 0
    check_solution(s, z, T, P, beta, x, y)
    # the acid is strongly dimerised in the vapor: its fugacity coefficient is far below 1
    assert math.exp(s.lnphi(y, T, P)[1]) < 0.7


def test_flash_amounts_and_zero_component():
    s = System(["acetone", "methanol", "water"])
    z = np.array([0.3, 0.3, 0.4])
    r1 = s.flash(z, 342.0, 101325.0)
    r2 = s.flash(5 * z, 342.0, 101325.0)
    assert r1[0] == pytest.approx(r2[0], rel=1e-12)
    np.testing.assert_allclose(r1[1], r2[1], rtol=1e-12)
    # a component absent from the feed is absent from both phases; the rest is the binary flash
    zb = np.array([0.5, 0.0, 0.5])
    beta, x, y, it = s.flash(zb, 345.0, 101325.0)
    assert x[1] == 0.0 and y[1] == 0.0
    s2 = System(["acetone", "water"])
    b2, x2, y2, _ = s2.flash(np.array([0.5, 0.5]), 345.0, 101325.0)
    assert beta == pytest.approx(b2, rel=1e-9)
    np.testing.assert_allclose(x[[0, 2]], x2, rtol=1e-9)


def test_flash_iteration_cap_reports_failure():
    s = System(["acetone", "methanol", "water"])
    beta, x, y, it = s.flash([0.3, 0.3, 0.4], 342.0, 101325.0, tol=1e-14, maxit=2)
    assert it == -2 and np.all(np.isfinite(x)) and math.isfinite(beta)


# --- bubble and dew temperatures ----------------------------------------------------------------------

def boiling_point(s, i, P):
    lo, hi = 150.0, 700.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        lo, hi = (mid, hi) if k._k_psat(mid, s.plxant[i])[0] < P else (lo, mid)
    return 0.5 * (lo + hi)


@pytest.mark.parametrize("name, Tb", [("water", 373.12), ("acetone", 329.2), ("benzene", 353.2)])
@pytest.mark.parametrize("kind", ["bubble", "dew"])
def test_pure_component_boils_at_psat_equal_P(name, Tb, kind):
    s = System([name, "toluene"], m=1)
    z = np.array([1.0, 0.0])
    T, w = getattr(s, kind)(z, 101325.0, 300.0)
    assert T == pytest.approx(boiling_point(s, 0, 101325.0), abs=1e-6)
    assert T == pytest.approx(Tb, abs=0.5)  # normal boiling points (Poling et al., appendix A)
    np.testing.assert_allclose(w, z, atol=1e-15)


def test_ideal_solution_bubble_and_dew():
    s = System(["benzene", "toluene"], m=0)
    x = np.array([0.4, 0.6])
    P = 101325.0
    Tb, y = s.bubble(x, P)
    ps = s.psat(Tb)[0]
    assert np.dot(x, ps) / P == pytest.approx(1.0, rel=1e-9)
    np.testing.assert_allclose(y, x * ps / P, rtol=1e-8)
    Td, xd = s.dew(x, P)
    ps = s.psat(Td)[0]
    assert np.dot(x, P / ps) == pytest.approx(1.0, rel=1e-9)
    assert Td > Tb


@pytest.mark.parametrize("vap", [0, 1, 2])
def test_bubble_and_dew_are_flash_boundaries(vap):
    s = System(["acetone", "methanol", "water"], vap=vap)
    z, P = np.array([0.3, 0.3, 0.4]), 101325.0
    Tb, y = s.bubble(z, P)
    Td, x = s.dew(z, P)
    assert Tb < Td
    # sum z K = 1 with the incipient phase: the defining conditions
    assert np.sum(z * np.exp(s.lnK(z, y, Tb, P))) == pytest.approx(1.0, abs=1e-8)
    assert np.sum(z / np.exp(s.lnK(x, z, Td, P))) == pytest.approx(1.0, abs=1e-8)
    # the flash changes phase count right there
    assert s.flash(z, Tb - 1e-4, P)[0] == 0.0
    b = s.flash(z, Tb + 1e-4, P)
    assert 0.0 < b[0] < 1e-3
    np.testing.assert_allclose(b[2], y, atol=1e-4)
    assert s.flash(z, Td + 1e-4, P)[0] == 1.0
    d = s.flash(z, Td - 1e-4, P)
    assert 1.0 - 1e-3 < d[0] < 1.0
    np.testing.assert_allclose(d[1], x, atol=1e-4)


@pytest.mark.parametrize("T0", [200.0, 330.0, 600.0, 1500.0])
def test_saturation_start_far_away(T0):
    s = System(["acetone", "methanol", "water"], vap=2)
    z, P = np.array([0.3, 0.3, 0.4]), 101325.0
    ref_b = s.bubble(z, P)[0]
    ref_d = s.dew(z, P)[0]
    assert s.bubble(z, P, T0)[0] == pytest.approx(ref_b, abs=1e-7)
    assert s.dew(z, P, T0)[0] == pytest.approx(ref_d, abs=1e-7)


def test_bubble_with_henry_gas():
    s = System(["nitrogen", "methanol", "water"], vap=0, henry=("nitrogen",))
    x, P = np.array([1e-4, 0.3, 0.6999]), 101325.0
    T, y = s.bubble(x, P)
    assert np.sum(x * np.exp(s.lnK(x, y, T, P))) == pytest.approx(1.0, abs=1e-8)
    assert y[0] > 0.05  # the dissolved gas is strongly enriched in the vapor
    Td, xd = s.dew(np.array([0.5, 0.2, 0.3]), P)
    assert xd[0] < 1e-3 and math.isfinite(Td)


@pytest.mark.parametrize("kind", ["bubble", "dew"])
def test_saturation_without_answer_raises_runtime_error(kind):
    # a vapor pressure of 1e-5 Pa at every temperature never reaches 1 bar
    s = System(["heavy", "water"], m=0)
    with pytest.raises(RuntimeError, match=kind):
        getattr(s, kind)([1.0, 0.0], 1e5)


@pytest.mark.parametrize("kind", ["bubble", "dew"])
@pytest.mark.parametrize("maxit", [1, 2])
def test_saturation_iteration_budget_is_named(kind, maxit):
    # a start 150 K away needs more Newton steps than the budget allows
    s = System(["acetone", "methanol", "water"], vap=2)
    with pytest.raises(RuntimeError, match="%s temperature not converged in %d iterations" % (kind, maxit)):
        getattr(s, kind)([0.3, 0.3, 0.4], 101325.0, T0=200.0, maxit=maxit)


@pytest.mark.parametrize("kind", ["bubble", "dew"])
def test_saturation_without_answer_ends_whatever_maxit(kind):
    # no saturation temperature: the search ends at the temperature limits, not after maxit steps
    s = System(["heavy", "water"], m=0)
    with pytest.raises(RuntimeError, match="no %s temperature found" % kind):
        getattr(s, kind)([1.0, 0.0], 1e5, maxit=10**8)


# --- argument checks ------------------------------------------------------------------------------

def _flash_args(s):
    z = np.array([0.3, 0.3, 0.4])
    return dict(z=z, T=342.0, P=101325.0, m=1, p6=s.p6, plxant=s.plxant, tol=1e-10, maxit=500,
                is_henry=s.h[0], henry=s.h[1], has_henry=s.h[2], vc23=s.h[3], vap=s.v[0], Tc=s.v[1],
                Pc=s.v[2], omega=s.v[3], kij=s.v[4], zra=s.v[5], dnl_kind=s.v[6], dnl=s.v[7],
                has_dnl=s.v[8], hoc=s.v[9])


BAD = [
    ("z", np.array([0.3, -0.3, 0.4]), ValueError), ("z", "abc", TypeError), ("z", np.zeros(0), ValueError),
    ("T", 0.0, ValueError), ("T", None, TypeError), ("P", float("inf"), ValueError),
    ("m", 3, ValueError), ("m", 1.0, TypeError), ("p6", np.zeros((6, 2, 2)), ValueError),
    ("plxant", np.zeros((3, 8)), ValueError), ("tol", -1.0, ValueError), ("maxit", 0, ValueError),
    ("is_henry", np.zeros(3), TypeError), ("henry", np.zeros((3, 3, 6)), ValueError),
    ("has_henry", np.zeros((3, 2), np.int64), ValueError), ("vc23", np.array([1.0, -1.0, 1.0]), ValueError),
    ("vap", 7, ValueError), ("Tc", np.array([500.0, 0.0, 600.0]), ValueError), ("kij", np.zeros((2, 3, 3)), ValueError),
    ("dnl", np.zeros((3, 4)), ValueError), ("hoc", np.full((6, 3, 3), np.nan), ValueError),
]


@pytest.mark.parametrize("name, value, exc", BAD)
def test_flash_bad_arguments_name_the_argument(name, value, exc):
    s = System(["acetone", "methanol", "water"], vap=1)
    a = _flash_args(s)
    a[name] = value
    with pytest.raises(exc, match=f"'{name}'"):
        k._k_flash_tp(*a.values())
    # the same checks guard the other kernels of the family
    if name not in ("z", "T", "tol", "maxit"):
        rest = list(a.values())[8:]
        with pytest.raises(exc, match=f"'{name}'"):
            k._k_bubble_t(a["z"], a["P"], a["T"], a["m"], a["p6"], a["plxant"], 1e-9, 100, *rest)
        with pytest.raises(exc, match=f"'{name}'"):
            k._k_fref(a["z"], a["T"], a["P"], a["m"], a["p6"], a["plxant"], *rest)


def test_keywords_are_accepted():
    s = System(["acetone", "methanol", "water"])
    a = _flash_args(s)
    r1 = k._k_flash_tp(**a)
    r2 = k._k_flash_tp(*a.values())
    assert r1[0] == r2[0]


def test_kernels_give_the_same_answers_on_several_threads():
    # The GIL is released while the core computes: concurrent calls must not share scratch.
    from concurrent.futures import ThreadPoolExecutor

    cases = [(System(["acetone", "methanol", "water"], vap=v), T) for v in (0, 1, 2) for T in (336.0, 342.0, 350.0)]
    z = np.array([0.3, 0.3, 0.4])
    expect = [(s.flash(z, T, 101325.0), s.bubble(z, 101325.0), s.dew(z, 101325.0)) for s, T in cases]

    def run(i):
        s, T = cases[i % len(cases)]
        return i % len(cases), (s.flash(z, T, 101325.0), s.bubble(z, 101325.0), s.dew(z, 101325.0))

    with ThreadPoolExecutor(max_workers=4) as ex:
        for i, (fl, bu, de) in ex.map(run, range(200)):
            e = expect[i]
            assert fl[0] == e[0][0] and np.array_equal(fl[1], e[0][1]) and fl[3] == e[0][3]
            assert bu[0] == e[1][0] and np.array_equal(bu[1], e[1][1])
            assert de[0] == e[2][0] and np.array_equal(de[1], e[2][1])
