"""Pure-component correlation kernels: vapor pressure, ideal-gas heat capacity and its integrals,
heat of vaporization, liquid density and pure-liquid volume.

Checked against published data, against the formulas written out independently in numpy (the
same forms as the equation-oriented builders), by central differences for every derivative and
by the integral identities dh/dT = Cp and ds/dT = Cp/T.
"""

import math

import numpy as np
import pytest

import brenvik.thermo_kernels as k

R = 8314.46261815324
TREF = 298.15

# --- Data -------------------------------------------------------------------------------------

# Water, DIPPR 107 ideal-gas heat capacity [J/(kmol K)] (DIPPR 801 coefficients as reproduced
# in Perry's Chemical Engineers' Handbook, 8th ed., Table 2-155).
WATER_CPIG = [33363.0, 26790.0, 2610.5, 8896.0, 1169.0]
# Methane, DIPPR 107 (same table).
METHANE_CPIG = [33298.0, 79933.0, 2086.9, 41602.0, 991.96]
# A polynomial Cp = sum c_k T^k [J/(kmol K)] with every coefficient non-zero.
POLY_CPIG = [29000.0, 12.0, 0.03, -2.5e-5, 8.0e-9, -1.0e-12]

# Water, DIPPR 101 vapor pressure (Perry's 8th ed., Table 2-8) as an extended Antoine row:
# ln P = C1 + C2/T + C3 ln T + C4 T^C5.
WATER_PLX = [73.649, -7258.2, 0.0, 0.0, -7.3037, 4.1653e-6, 2.0, 273.16, 647.1]

# Water, classical Antoine log10 P[mmHg] = 8.07131 - 1730.63/(t[C] + 233.426), 1-100 C
# (Lange's Handbook of Chemistry), converted to the extended form in Pa and K.
WATER_ANTOINE = [8.07131 * math.log(10) + math.log(101325.0 / 760.0), -1730.63 * math.log(10),
                 233.426 - 273.15, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]

# Water, DIPPR 106 heat of vaporization [J/kmol] (Perry's 8th ed., Table 2-150), Tc 647.096 K.
WATER_DHVL = [5.2053e7, 0.3199, -0.212, 0.25795, 0.0]
WATER_TC = 647.096

# Benzene, DIPPR 105 liquid density [kmol/m3] (Perry's 8th ed., Table 2-32), MW 78.112.
BENZENE_DNL = [1.0259, 0.26666, 562.05, 0.28394, 0.0]
# Water, DIPPR 116 liquid density [kmol/m3] with Tc 647.096 K (DIPPR 801 set), MW 18.015.
WATER_DNL116 = [17.863, 58.606, -95.396, 213.89, -141.26]


def row(values, size):
    out = np.zeros(size)
    out[: len(values)] = values
    return out


# --- Independent numpy forms (those of the ln Psat, h_ig and s_ig builders) ------------------

def psat_np(T, c):
    return math.exp(c[0] + c[1] / (T + c[2]) + c[3] * T + c[4] * math.log(T) + c[5] * T ** c[6])


def h_dippr_np(T, c):
    C1, C2, C3, C4, C5 = c[:5]
    return (C1 * (T - TREF) + C2 * C3 * (1.0 / np.tanh(C3 / T) - 1.0 / np.tanh(C3 / TREF))
            - C4 * C5 * (np.tanh(C5 / T) - np.tanh(C5 / TREF)))


def s_dippr_np(T, c):
    C1, C2, C3, C4, C5 = c[:5]

    def f(t):
        return (C1 * np.log(t) + C2 * ((C3 / t) / np.tanh(C3 / t) - np.log(np.sinh(C3 / t)))
                - C4 * ((C5 / t) * np.tanh(C5 / t) - np.log(np.cosh(C5 / t))))
    return f(T) - f(TREF)


def cp_dippr_np(T, c):
    C1, C2, C3, C4, C5 = c[:5]
    return C1 + C2 * ((C3 / T) / np.sinh(C3 / T)) ** 2 + C4 * ((C5 / T) / np.cosh(C5 / T)) ** 2


def h_poly_np(T, c):
    return sum(c[j] / (j + 1) * (T ** (j + 1) - TREF ** (j + 1)) for j in range(6))


def s_poly_np(T, c):
    return c[0] * math.log(T / TREF) + sum(c[j] / j * (T ** j - TREF ** j) for j in range(1, 6))


def cd(f, T, h):
    return (f(T + h) - f(T - h)) / (2.0 * h)


# --- Published values -------------------------------------------------------------------------

def test_water_cpig_dippr_reference_value():
    # Value of the DIPPR 107 water correlation at 300 K as computed by an independent public
    # implementation of the equation (chemicals, dippr.EQ107).
    cp, _, _ = k._k_cpig(300.0, k.CPIG_DIPPR, row(WATER_CPIG, 11))
    assert cp == pytest.approx(33585.90452768923, rel=1e-13)


@pytest.mark.parametrize("coeffs,T,P_ref,rel", [
    # Normal boiling point of water, 101325 Pa at 373.124 K (IAPWS-95); both correlations were
    # fitted to data, hence the tolerances.
    (WATER_PLX, 373.124, 101325.0, 2e-3),
    (WATER_ANTOINE, 373.124, 101325.0, 2e-3),
    # Water at 298.15 K: 3169.9 Pa (IAPWS-95 / NIST webbook).
    (WATER_PLX, 298.15, 3169.9, 3e-3),
    (WATER_ANTOINE, 298.15, 3169.9, 5e-3),
])
def test_water_vapor_pressure_published(coeffs, T, P_ref, rel):
    P, _ = k._k_psat(T, np.array(coeffs))
    assert P == pytest.approx(P_ref, rel=rel)


def test_water_heat_of_vaporization_at_normal_boiling_point():
    # 2256.4 kJ/kg x 18.015 kg/kmol = 4.0649e7 J/kmol at 373.124 K (IAPWS-95 steam tables);
    # Perry's gives the DIPPR 106 fit as good to about 1 %.
    dh, _ = k._k_dhvl(373.124, k.DHVL_DIPPR, np.array(WATER_DHVL), WATER_TC)
    assert dh == pytest.approx(2256.4 * 18.015 * 1000.0, rel=1e-2)


def test_water_heat_of_vaporization_watson_from_boiling_point():
    # Watson with the exponent 0.38 from dH(373.15 K) = 40.657 kJ/mol predicts dH(298.15 K);
    # the measured value is 43.99 kJ/mol (CRC Handbook); Watson is good to a few percent.
    c = np.array([4.0657e7, 373.15, 0.0, 0.0, 0.0])
    dh, _ = k._k_dhvl(298.15, k.DHVL_WATSON, c, WATER_TC)
    assert dh == pytest.approx(4.399e7, rel=2e-2)
    # Worked by hand: ((1 - 298.15/647.096) / (1 - 373.15/647.096))^0.38 = 1.096315...
    ratio = (1 - 298.15 / WATER_TC) / (1 - 373.15 / WATER_TC)
    assert dh == pytest.approx(4.0657e7 * ratio ** 0.38, rel=1e-14)


def test_benzene_density_dippr105():
    # Benzene at 298.15 K: 873.6 kg/m3 (CRC Handbook).
    rho, _ = k._k_dnl(298.15, k.DNL_DIPPR105, np.array(BENZENE_DNL), 562.05)
    assert rho * 78.112 == pytest.approx(873.6, rel=2e-3)


def test_water_density_dippr116():
    # Water at 298.15 K: 997.05 kg/m3 (IAPWS-95).
    rho, _ = k._k_dnl(298.15, k.DNL_DIPPR116, np.array(WATER_DNL116), WATER_TC)
    assert rho * 18.015 == pytest.approx(997.05, rel=5e-3)


def test_propane_rackett_density():
    # Rackett with Z_RA: propane at 272.03889 K, Tc 369.83 K, Pc 4.248 MPa, Z_RA 0.2763,
    # MW 44.09562 -> 531.3221 kg/m3 (chemicals, Rackett_fit reference example).
    V = k._k_vl_pure(272.03889, 369.83, 4.248e6, 0.2763, 0, np.zeros(5), 0)
    assert 44.09562 / V == pytest.approx(531.3221, abs=1e-4)


# --- Formula agreement with the builders' forms -----------------------------------------------

PLX_CASES = [
    WATER_PLX,
    WATER_ANTOINE,
    # every term present, a non-integer exponent
    [60.0, -5500.0, -20.0, 1.5e-3, -6.0, 2.0e-7, 2.5, 0.0, 0.0],
    [45.0, -4000.0, 10.0, -2.0e-3, -3.0, -1.0e-3, 1.3, 0.0, 0.0],
]


@pytest.mark.parametrize("c", PLX_CASES)
@pytest.mark.parametrize("T", [150.0, 298.15, 450.0, 900.0])
def test_psat_equals_extended_antoine(c, T):
    P, _ = k._k_psat(T, np.array(c))
    assert P == pytest.approx(psat_np(T, c), rel=1e-13)


def test_psat_applies_no_range_limits():
    c = np.array(WATER_PLX)
    c2 = c.copy()
    c2[7:] = [500.0, 510.0]  # a range that excludes T
    for T in (200.0, 373.15, 700.0):
        assert k._k_psat(T, c) == k._k_psat(T, c2)


def test_psat_all_matches_rows():
    plx = np.array(PLX_CASES)
    P, d = k._k_psat_all(350.0, plx)
    assert P.shape == d.shape == (len(PLX_CASES),)
    for i, c in enumerate(PLX_CASES):
        assert (P[i], d[i]) == k._k_psat(350.0, np.array(c))


CPIG_CASES = [
    (k.CPIG_DIPPR, WATER_CPIG),
    (k.CPIG_DIPPR, METHANE_CPIG),
    (k.CPIG_POLY, POLY_CPIG),
]


@pytest.mark.parametrize("kind,c", CPIG_CASES)
@pytest.mark.parametrize("T", [100.0, 298.15, 500.0, 1500.0])
def test_cpig_equals_builder_forms(kind, c, T):
    cp, h, _ = k._k_cpig(T, kind, row(c, 11))
    s = k._k_cpig_ds(T, kind, row(c, 11))
    if kind == k.CPIG_DIPPR:
        cp_ref, h_ref, s_ref = cp_dippr_np(T, c), h_dippr_np(T, c), s_dippr_np(T, c)
    else:
        cp_ref = sum(c[j] * T ** j for j in range(6))
        h_ref, s_ref = h_poly_np(T, c), s_poly_np(T, c)
    assert cp == pytest.approx(cp_ref, rel=1e-12)
    assert h == pytest.approx(h_ref, rel=1e-10, abs=1e-6)
    assert s == pytest.approx(s_ref, rel=1e-10, abs=1e-9)


@pytest.mark.parametrize("kind,c", CPIG_CASES)
def test_cpig_integrals_vanish_at_tref(kind, c):
    _, h, _ = k._k_cpig(TREF, kind, row(c, 11))
    assert h == 0.0
    assert k._k_cpig_ds(TREF, kind, row(c, 11)) == pytest.approx(0.0, abs=1e-10)


def test_cpig_polynomial_uses_six_coefficients_only():
    c = row(POLY_CPIG, 11)
    c2 = c.copy()
    c2[6:] = [1.0, 2.0, 3.0, 4.0, 5.0]  # low-temperature and range elements are not applied
    for T in (200.0, 800.0):
        assert k._k_cpig(T, k.CPIG_POLY, c) == k._k_cpig(T, k.CPIG_POLY, c2)
        assert k._k_cpig_ds(T, k.CPIG_POLY, c) == k._k_cpig_ds(T, k.CPIG_POLY, c2)


def test_cpig_dippr_limit_c3_zero_is_constant_c2_term():
    # C3 -> 0: (u/sinh u)^2 -> 1, so Cp = C1 + C2 + C4 term; the kernel stays finite and equals
    # the polynomial with c0 = C1 + C2 when C4 = 0.
    c = row([30000.0, 5000.0, 0.0, 0.0, 0.0], 11)
    p = row([35000.0], 11)
    for T in (150.0, 298.15, 700.0):
        cp, h, dcp = k._k_cpig(T, k.CPIG_DIPPR, c)
        cpp, hp, dcpp = k._k_cpig(T, k.CPIG_POLY, p)
        assert cp == pytest.approx(cpp, rel=1e-14)
        assert h == pytest.approx(hp, rel=1e-12, abs=1e-8)
        assert dcp == pytest.approx(0.0, abs=1e-12)
        assert k._k_cpig_ds(T, k.CPIG_DIPPR, c) == pytest.approx(
            k._k_cpig_ds(T, k.CPIG_POLY, p), rel=1e-12, abs=1e-10)
    # and a tiny C3 is continuous with it
    c_small = c.copy()
    c_small[2] = 1e-3
    assert k._k_cpig(400.0, k.CPIG_DIPPR, c_small)[1] == pytest.approx(
        k._k_cpig(400.0, k.CPIG_DIPPR, c)[1], rel=1e-9)


def test_cpig_dippr_large_arguments_stay_finite():
    # C3/T and C5/T far beyond the overflow of sinh and cosh: the terms vanish smoothly.
    c = row([30000.0, 50000.0, 3.0e5, 20000.0, 2.0e5], 11)
    cp, h, dcp = k._k_cpig(20.0, k.CPIG_DIPPR, c)
    s = k._k_cpig_ds(20.0, k.CPIG_DIPPR, c)
    assert all(math.isfinite(v) for v in (cp, h, dcp, s))
    assert cp == pytest.approx(30000.0, rel=1e-12)


def test_h_ig_adds_heat_of_formation():
    kinds = np.array([c[0] for c in CPIG_CASES], dtype=np.int64)
    cp_rows = np.array([row(c[1], 11) for c in CPIG_CASES])
    dhf = np.array([-2.41818e8, -7.452e7, 1.0e7])
    h, cp = k._k_h_ig(450.0, kinds, cp_rows, dhf)
    for i, (kind, c) in enumerate(CPIG_CASES):
        cpi, hi, _ = k._k_cpig(450.0, kind, row(c, 11))
        assert h[i] == dhf[i] + hi
        assert cp[i] == cpi
    h0, _ = k._k_h_ig(TREF, kinds, cp_rows, dhf)
    np.testing.assert_array_equal(h0, dhf)


# --- Heat of vaporization and density: shapes of the forms ------------------------------------

def test_dhvl_dippr106_equals_formula():
    c = np.array([4.0e7, 0.38, 0.12, -0.05, 0.02])
    Tc = 560.0
    for T in (200.0, 350.0, 555.0):
        Tr = T / Tc
        ref = c[0] * (1 - Tr) ** (c[1] + c[2] * Tr + c[3] * Tr ** 2 + c[4] * Tr ** 3)
        assert k._k_dhvl(T, k.DHVL_DIPPR, c, Tc)[0] == pytest.approx(ref, rel=1e-13)


@pytest.mark.parametrize("kind,c", [
    (k.DHVL_DIPPR, WATER_DHVL),
    (k.DHVL_WATSON, [4.0657e7, 373.15, 0.0, 0.0, 0.0]),
    (k.DHVL_WATSON, [4.0657e7, 373.15, 0.41, 0.05, 300.0]),
])
@pytest.mark.parametrize("T", [WATER_TC, WATER_TC + 1e-9, 700.0, 2000.0])
def test_dhvl_zero_at_and_above_tc(kind, c, T):
    assert k._k_dhvl(T, kind, np.array(c), WATER_TC) == (0.0, 0.0)


def test_dhvl_kind_zero_is_no_correlation():
    assert k._k_dhvl(350.0, 0, np.zeros(5), 500.0) == (0.0, 0.0)


def test_watson_defaults_and_reference_point():
    Tc = 560.0
    c_default = np.array([3.0e7, 350.0, 0.0, 0.0, 0.0])
    c_explicit = np.array([3.0e7, 350.0, 0.38, 0.0, 0.0])
    assert k._k_dhvl(350.0, k.DHVL_WATSON, c_default, Tc)[0] == pytest.approx(3.0e7, rel=1e-15)
    for T in (250.0, 420.0, 550.0):
        assert k._k_dhvl(T, k.DHVL_WATSON, c_default, Tc) == k._k_dhvl(T, k.DHVL_WATSON,
                                                                        c_explicit, Tc)
    # with a and b: exponent a + b (1 - Tr)
    c = np.array([3.0e7, 350.0, 0.35, 0.2, 0.0])
    T = 420.0
    ref = 3.0e7 * ((1 - T / Tc) / (1 - 350.0 / Tc)) ** (0.35 + 0.2 * (1 - T / Tc))
    assert k._k_dhvl(T, k.DHVL_WATSON, c, Tc)[0] == pytest.approx(ref, rel=1e-14)


def test_watson_linear_below_tmin():
    Tc, Tmin = 560.0, 300.0
    c = np.array([3.0e7, 350.0, 0.38, 0.1, Tmin])
    h_min, s_min = k._k_dhvl(Tmin, k.DHVL_WATSON, c, Tc)
    for T in (299.0, 250.0, 100.0):
        h, s = k._k_dhvl(T, k.DHVL_WATSON, c, Tc)
        assert s == s_min
        assert h == pytest.approx(h_min + s_min * (T - Tmin), rel=1e-14)
    # value and slope continuous across Tmin
    lo = k._k_dhvl(Tmin - 1e-7, k.DHVL_WATSON, c, Tc)
    hi = k._k_dhvl(Tmin + 1e-7, k.DHVL_WATSON, c, Tc)
    assert lo[0] == pytest.approx(hi[0] - hi[1] * 2e-7, rel=1e-13)
    assert lo[1] == pytest.approx(hi[1], rel=1e-6)


def test_dnl_dippr105_equals_formula_and_holds_at_c3():
    c = np.array(BENZENE_DNL)
    for T in (250.0, 400.0, 560.0):
        ref = c[0] / c[1] ** (1 + (1 - T / c[2]) ** c[3])
        assert k._k_dnl(T, k.DNL_DIPPR105, c, 562.05)[0] == pytest.approx(ref, rel=1e-13)
    crit = c[0] / c[1]
    for T in (562.05, 600.0, 2000.0):
        assert k._k_dnl(T, k.DNL_DIPPR105, c, 562.05) == (pytest.approx(crit, rel=1e-15), 0.0)
    assert k._k_dnl(562.05 - 1e-9, k.DNL_DIPPR105, c, 562.05)[0] == pytest.approx(crit, rel=1e-2)


def test_dnl_dippr116_equals_formula_and_holds_at_tc():
    c = np.array(WATER_DNL116)
    for T in (273.15, 450.0, 640.0):
        t = 1 - T / WATER_TC
        ref = c[0] + c[1] * t ** 0.35 + c[2] * t ** (2 / 3) + c[3] * t + c[4] * t ** (4 / 3)
        assert k._k_dnl(T, k.DNL_DIPPR116, c, WATER_TC)[0] == pytest.approx(ref, rel=1e-13)
    for T in (WATER_TC, 700.0):
        assert k._k_dnl(T, k.DNL_DIPPR116, c, WATER_TC) == (c[0], 0.0)
    assert k._k_dnl(WATER_TC * (1 - 1e-12), k.DNL_DIPPR116, c, WATER_TC)[0] == pytest.approx(
        c[0], rel=1e-3)


@pytest.mark.parametrize("kind,c,Tc", [
    (k.DNL_DIPPR105, BENZENE_DNL, 562.05),
    (k.DNL_DIPPR116, WATER_DNL116, WATER_TC),
])
@pytest.mark.parametrize("T", [280.0, 450.0, 700.0])
def test_vl_pure_is_inverse_density(kind, c, Tc, T):
    rho, _ = k._k_dnl(T, kind, np.array(c), Tc)
    V = k._k_vl_pure(T, Tc, 4.0e6, 0.25, kind, np.array(c), 1)
    assert V == pytest.approx(1.0 / rho, rel=1e-15)


def test_vl_pure_rackett_formula_and_cap_at_tc():
    Tc, Pc, zra = 369.83, 4.248e6, 0.2763
    for T in (200.0, 300.0, 369.0):
        ref = R * Tc / Pc * zra ** (1 + (1 - T / Tc) ** (2 / 7))
        assert k._k_vl_pure(T, Tc, Pc, zra, 0, np.zeros(5), 0) == pytest.approx(ref, rel=1e-14)
    for T in (Tc, 400.0, 1000.0):
        assert k._k_vl_pure(T, Tc, Pc, zra, 0, np.zeros(5), 0) == pytest.approx(
            R * Tc / Pc * zra, rel=1e-15)


# --- Every derivative against central differences ---------------------------------------------

def _psat_lnp(c):
    return lambda T: math.log(k._k_psat(T, np.array(c))[0]), lambda T: k._k_psat(T, np.array(c))[1]


def _cp(kind, c):
    c = row(c, 11)
    return lambda T: k._k_cpig(T, kind, c)[0], lambda T: k._k_cpig(T, kind, c)[2]


def _h(kind, c):
    c = row(c, 11)
    return lambda T: k._k_cpig(T, kind, c)[1], lambda T: k._k_cpig(T, kind, c)[0]


def _s(kind, c):
    c = row(c, 11)
    return lambda T: k._k_cpig_ds(T, kind, c), lambda T: k._k_cpig(T, kind, c)[0] / T


def _h_ig_all():
    kinds = np.array([kd for kd, _ in CPIG_CASES], dtype=np.int64)
    rows = np.array([row(c, 11) for _, c in CPIG_CASES])
    dhf = np.zeros(len(CPIG_CASES))
    return (lambda T: k._k_h_ig(T, kinds, rows, dhf)[0],
            lambda T: k._k_h_ig(T, kinds, rows, dhf)[1])


def _psat_all():
    plx = np.array(PLX_CASES)
    return lambda T: np.log(k._k_psat_all(T, plx)[0]), lambda T: k._k_psat_all(T, plx)[1]


def _dhvl(kind, c, Tc):
    c = np.array(c)
    return lambda T: k._k_dhvl(T, kind, c, Tc)[0], lambda T: k._k_dhvl(T, kind, c, Tc)[1]


def _dnl(kind, c, Tc):
    c = np.array(c)
    return lambda T: k._k_dnl(T, kind, c, Tc)[0], lambda T: k._k_dnl(T, kind, c, Tc)[1]


# (name, (value(T), analytic derivative(T)), T, step, relative tolerance)
DERIVATIVES = [
    ("dlnPsat/dT water DIPPR 101", _psat_lnp(WATER_PLX), 350.0, 1e-3, 1e-8),
    ("dlnPsat/dT all terms", _psat_lnp(PLX_CASES[2]), 420.0, 1e-3, 1e-8),
    ("dlnPsat/dT negative c5", _psat_lnp(PLX_CASES[3]), 300.0, 1e-3, 1e-8),
    ("dlnPsat/dT array", _psat_all(), 380.0, 1e-3, 1e-8),
    ("dCp/dT water DIPPR 107", _cp(k.CPIG_DIPPR, WATER_CPIG), 400.0, 1e-2, 1e-7),
    ("dCp/dT methane DIPPR 107", _cp(k.CPIG_DIPPR, METHANE_CPIG), 250.0, 1e-2, 1e-7),
    ("dCp/dT polynomial", _cp(k.CPIG_POLY, POLY_CPIG), 600.0, 1e-2, 1e-7),
    ("dh/dT = Cp water", _h(k.CPIG_DIPPR, WATER_CPIG), 800.0, 1e-2, 1e-9),
    ("dh/dT = Cp methane", _h(k.CPIG_DIPPR, METHANE_CPIG), 150.0, 1e-2, 1e-9),
    ("dh/dT = Cp polynomial", _h(k.CPIG_POLY, POLY_CPIG), 700.0, 1e-2, 1e-9),
    ("ds/dT = Cp/T water", _s(k.CPIG_DIPPR, WATER_CPIG), 500.0, 1e-2, 1e-8),
    ("ds/dT = Cp/T methane", _s(k.CPIG_DIPPR, METHANE_CPIG), 120.0, 1e-3, 1e-8),
    ("ds/dT = Cp/T polynomial", _s(k.CPIG_POLY, POLY_CPIG), 900.0, 1e-2, 1e-8),
    ("dh_ig/dT = Cp array", _h_ig_all(), 333.0, 1e-2, 1e-9),
    ("d dHvap/dT DIPPR 106", _dhvl(k.DHVL_DIPPR, WATER_DHVL, WATER_TC), 450.0, 1e-3, 1e-7),
    ("d dHvap/dT DIPPR 106 near Tc", _dhvl(k.DHVL_DIPPR, WATER_DHVL, WATER_TC), 640.0, 1e-4, 1e-6),
    ("d dHvap/dT Watson", _dhvl(k.DHVL_WATSON, [4.0657e7, 373.15, 0.0, 0.0, 0.0], WATER_TC),
     330.0, 1e-3, 1e-7),
    ("d dHvap/dT Watson a, b", _dhvl(k.DHVL_WATSON, [4.0657e7, 373.15, 0.41, 0.05, 300.0],
                                     WATER_TC), 500.0, 1e-3, 1e-7),
    ("d dHvap/dT Watson below Tmin", _dhvl(k.DHVL_WATSON, [4.0657e7, 373.15, 0.41, 0.05, 300.0],
                                           WATER_TC), 280.0, 1e-3, 1e-9),
    ("d rho/dT DIPPR 105", _dnl(k.DNL_DIPPR105, BENZENE_DNL, 562.05), 350.0, 1e-3, 1e-7),
    ("d rho/dT DIPPR 105 near C3", _dnl(k.DNL_DIPPR105, BENZENE_DNL, 562.05), 555.0, 1e-4, 1e-6),
    ("d rho/dT DIPPR 116", _dnl(k.DNL_DIPPR116, WATER_DNL116, WATER_TC), 330.0, 1e-3, 1e-7),
    ("d rho/dT DIPPR 116 near Tc", _dnl(k.DNL_DIPPR116, WATER_DNL116, WATER_TC), 640.0, 1e-4, 1e-6),
]


@pytest.mark.parametrize("name,fd,T,h,rel", DERIVATIVES, ids=[d[0] for d in DERIVATIVES])
def test_derivative_against_central_difference(name, fd, T, h, rel):
    f, d = fd
    num = cd(f, T, h)
    ana = d(T)
    np.testing.assert_allclose(ana, num, rtol=rel, atol=0)


def test_rackett_volume_derivative_through_density_identity():
    # _k_vl_pure returns no derivative; its Rackett branch is smooth below Tc and flat above:
    # a central difference across Tc from above is zero.
    f = lambda T: k._k_vl_pure(T, 369.83, 4.248e6, 0.2763, 0, np.zeros(5), 0)
    assert cd(f, 400.0, 1e-2) == 0.0
    # below Tc: d ln V/dT = -ln(Z_RA) (2/7) (1 - Tr)^(-5/7) / Tc, derived by hand
    T, Tc = 300.0, 369.83
    ref = -math.log(0.2763) * (2 / 7) * (1 - T / Tc) ** (-5 / 7) / Tc
    assert cd(lambda t: math.log(f(t)), T, 1e-3) == pytest.approx(ref, rel=1e-7)


# --- Argument checks --------------------------------------------------------------------------

C9 = np.array(WATER_PLX)
C11 = row(WATER_CPIG, 11)
C5 = np.array(WATER_DHVL)

BAD_CALLS = [
    # (kernel, args, exception, text that the message must contain)
    ("_k_psat", (0.0, C9), ValueError, "T"),
    ("_k_psat", (-10.0, C9), ValueError, "T"),
    ("_k_psat", (float("nan"), C9), ValueError, "T"),
    ("_k_psat", ("300", C9), TypeError, "T"),
    ("_k_psat", (300.0, C9[:7]), ValueError, "c"),
    ("_k_psat", (300.0, np.array([C9, C9])), ValueError, "c"),
    ("_k_psat", (300.0, np.where(np.arange(9) == 3, np.nan, C9)), ValueError, "c"),
    ("_k_psat", (300.0, C9.astype(complex)), TypeError, "c"),
    ("_k_psat", (300.0, "abc"), TypeError, "c"),
    ("_k_psat_all", (300.0, np.zeros((0, 9))), ValueError, "plxant"),
    ("_k_psat_all", (300.0, C9), ValueError, "plxant"),
    ("_k_psat_all", (300.0, np.zeros((2, 8))), ValueError, "plxant"),
    ("_k_psat_all", (float("inf"), np.array([C9])), ValueError, "T"),
    ("_k_cpig", (300.0, 107.0, C11), TypeError, "kind"),
    ("_k_cpig", (300.0, "107", C11), TypeError, "kind"),
    ("_k_cpig", (300.0, k.CPIG_DIPPR, C11[:5]), ValueError, "c"),
    ("_k_cpig", (-1.0, k.CPIG_DIPPR, C11), ValueError, "T"),
    ("_k_cpig_ds", (0.0, k.CPIG_POLY, C11), ValueError, "T"),
    ("_k_cpig_ds", (300.0, None, C11), TypeError, "kind"),
    ("_k_cpig_ds", (300.0, k.CPIG_POLY, np.zeros((11, 1))), ValueError, "c"),
    ("_k_h_ig", (300.0, np.zeros(0, dtype=np.int64), np.zeros((0, 11)), np.zeros(0)),
     ValueError, "cpig_kind"),
    ("_k_h_ig", (300.0, np.array([107], dtype=np.int64), np.zeros((2, 11)), np.zeros(1)),
     ValueError, "cpig"),
    ("_k_h_ig", (300.0, np.array([107], dtype=np.int64), np.zeros((1, 11)), np.zeros(2)),
     ValueError, "DHFORM"),
    ("_k_h_ig", (300.0, np.array([107.5]), np.zeros((1, 11)), np.zeros(1)), TypeError,
     "cpig_kind"),
    ("_k_h_ig", (300.0, np.array([107], dtype=np.int64), np.zeros((1, 11)),
                 np.array([np.nan])), ValueError, "DHFORM"),
    ("_k_dhvl", (300.0, 3, C5, 647.0), ValueError, "kind"),
    ("_k_dhvl", (300.0, k.DHVL_DIPPR, C5, 0.0), ValueError, "Tc"),
    ("_k_dhvl", (300.0, k.DHVL_DIPPR, C5[:4], 647.0), ValueError, "c"),
    ("_k_dhvl", (300.0, k.DHVL_WATSON, np.array([4e7, 700.0, 0, 0, 0]), 647.0), ValueError,
     "T1"),
    ("_k_dhvl", (float("nan"), k.DHVL_DIPPR, C5, 647.0), ValueError, "T"),
    ("_k_dnl", (300.0, 0, C5, 647.0), ValueError, "kind"),
    ("_k_dnl", (300.0, k.DNL_DIPPR105, np.array([1.0, 0.0, 500.0, 0.3, 0.0]), 647.0),
     ValueError, "c"),
    ("_k_dnl", (300.0, k.DNL_DIPPR105, np.array([1.0, 0.3, 0.0, 0.3, 0.0]), 647.0),
     ValueError, "c"),
    ("_k_dnl", (300.0, k.DNL_DIPPR116, C5, -1.0), ValueError, "Tc"),
    ("_k_vl_pure", (300.0, 370.0, 4e6, 0.0, 0, np.zeros(5), 0), ValueError, "zra"),
    ("_k_vl_pure", (300.0, 370.0, 0.0, 0.27, 0, np.zeros(5), 0), ValueError, "Pc"),
    ("_k_vl_pure", (300.0, 0.0, 4e6, 0.27, 0, np.zeros(5), 0), ValueError, "Tc"),
    ("_k_vl_pure", (300.0, 370.0, 4e6, 0.27, 0, np.zeros(5), 1), ValueError, "kind"),
    ("_k_vl_pure", (300.0, 370.0, 4e6, 0.27, 0, np.zeros(5), 1.0), TypeError, "has_density"),
    ("_k_vl_pure", (300.0, 370.0, 4e6, 0.27, k.DNL_DIPPR116, np.zeros(5), 1), ValueError,
     "density"),
    # results that overflow are refused instead of coming back as inf or NaN
    ("_k_psat", (100.0, np.array([0.0, 1.0, -100.0, 0, 0, 0, 0, 0, 0])), ValueError, "c"),
    ("_k_psat_all", (1e5, np.array([[0.0, 0.0, 0.0, 1.0, 0, 0, 0, 0, 0]])), ValueError, "c"),
    ("_k_cpig", (1e300, k.CPIG_POLY, np.ones(11)), ValueError, "c"),
    ("_k_cpig_ds", (1e300, k.CPIG_POLY, np.ones(11)), ValueError, "c"),
    ("_k_h_ig", (1e300, np.array([100], dtype=np.int64), np.ones((1, 11)), np.zeros(1)),
     ValueError, "c"),
]


@pytest.mark.parametrize("name,args,exc,text", BAD_CALLS,
                         ids=[f"{b[0]}-{i}" for i, b in enumerate(BAD_CALLS)])
def test_bad_arguments_are_refused_naming_them(name, args, exc, text):
    with pytest.raises(exc, match=text):
        getattr(k, name)(*args)


def test_kind_accepts_numpy_integers_and_lists():
    c = list(row(WATER_CPIG, 11))
    a = k._k_cpig(350.0, np.int64(k.CPIG_DIPPR), c)
    b = k._k_cpig(350.0, k.CPIG_DIPPR, np.array(c))
    assert a == b
    assert k._k_dhvl(np.float64(350.0), np.int32(k.DHVL_DIPPR), C5, 647.096) == \
        k._k_dhvl(350.0, k.DHVL_DIPPR, C5, 647.096)


def test_results_are_python_floats_and_float64_arrays():
    P, d = k._k_psat(350.0, C9)
    assert type(P) is float and type(d) is float
    assert type(k._k_cpig_ds(350.0, k.CPIG_POLY, C11)) is float
    assert type(k._k_vl_pure(300.0, 370.0, 4e6, 0.27, 0, np.zeros(5), 0)) is float
    Pa, da = k._k_psat_all(350.0, np.array([C9]))
    assert Pa.dtype == np.float64 and da.dtype == np.float64
