"""Hayden-O'Connell second virial coefficients and the fugacity coefficients of the virial vapor
(_k_hoc_B, _k_phi_hoc, _k_phi_vap with code 2): a value worked by hand, published B of polar and
associating compounds, analytic T derivatives against central differences, and the virial identities.
"""

import math

import numpy as np
import pytest

import brenvik.thermo_kernels as k

R = 8314.46261815324
DEBYE = 3.16227766e-25  # one debye in (J m3)^0.5


def hoc_pair_parameters(Tc, Pc, rgyr, mup, eta):
    """Pair parameters (6, n, n) of Hayden and O'Connell (1975) from Tc [K], Pc [Pa], the radius of
    gyration [m], the dipole moment [(J m3)^0.5] and the association/solvation matrix eta, written
    out here independently of the package (sigma with Pc in bar, eta-reduced eps/k, polar
    corrections at mu >= 1.45 D, cross rules from the corrected pure eps/k and sigma)."""
    Tc, Pc, rgyr, mup = (np.asarray(a, float) for a in (Tc, Pc, rgyr, mup))
    eta = np.asarray(eta, float)
    n = len(Tc)
    Rd = rgyr * 1e10
    mu = mup / DEBYE
    w = 0.006026 * Rd + 0.02087 * Rd**2 - 0.001366 * Rd**3
    sig0 = (2.44 - w) * (1.0133 * Tc / (Pc / 1e5)) ** (1 / 3)
    e0 = Tc * (0.748 + 0.91 * w - 0.4 * np.diag(eta) / (2 + 20 * w))
    eps, sg = e0.copy(), sig0.copy()
    for i in range(n):
        if mu[i] >= 1.45:
            xi = 17941000.0 * mu[i] ** 4 / ((2.882 - 1.882 * w[i] / (0.03 + w[i])) * Tc[i] * sig0[i] ** 6 * e0[i])
            c1 = (16 + 400 * w[i]) / (10 + 400 * w[i])
            c2 = 3 / (10 + 400 * w[i])
            eps[i] = e0[i] * (1 - xi * c1 * (1 - xi * c1))
            sg[i] = sig0[i] * (1 + xi * c2) ** (1 / 3)
    P = np.zeros((6, n, n))
    for i in range(n):
        for j in range(n):
            if i == j:
                P[0, i, i], P[1, i, i], P[2, i, i] = w[i], eps[i], sg[i]
            else:
                wij = 0.5 * (w[i] + w[j])
                eij = 0.7 * math.sqrt(eps[i] * eps[j]) + 0.6 / (1 / eps[i] + 1 / eps[j])
                sij = math.sqrt(sg[i] * sg[j])
                xi = 0.0
                if mu[i] >= 2.0 and mu[j] == 0:
                    xi = mu[i] ** 2 * eps[j] ** (2 / 3) * sg[j] ** 4 / (eij * sij**6)
                if mu[j] >= 2.0 and mu[i] == 0:
                    xi = mu[j] ** 2 * eps[i] ** (2 / 3) * sg[i] ** 4 / (eij * sij**6)
                c1 = (16 + 400 * wij) / (10 + 400 * wij)
                c2 = 3 / (10 + 400 * wij)
                P[0, i, j] = wij
                P[1, i, j] = eij * (1 + xi * c1)
                P[2, i, j] = sij * (1 - xi * c2) ** (1 / 3)
            P[3, i, j] = mu[i] * mu[j]
            P[4, i, j] = eta[i, j]
    return P


# Pure-component data: Tc [K], Pc [Pa] (Poling, Prausnitz and O'Connell, The Properties of Gases and
# Liquids, 5th ed., appendix A), radius of gyration [m], dipole moment [debye] and the association
# parameter eta of Hayden and O'Connell (1975, table of eta values: water 1.7, ketones 0.9,
# carboxylic acids 4.5).
COMPONENTS = {
    "water": (647.096, 220.64e5, 0.615e-10, 1.85, 1.7),
    "acetone": (508.1, 47.0e5, 2.740e-10, 2.88, 0.9),
    "acetic acid": (591.95, 57.86e5, 2.595e-10, 1.74, 4.5),
    "benzene": (562.05, 48.95e5, 3.004e-10, 0.0, 0.0),
    # a second acid for mixtures of two dimerising components (radius of gyration approximate)
    "propionic acid": (600.81, 46.68e5, 3.0e-10, 1.75, 4.5),
}


def params(names, solvation=None):
    data = [COMPONENTS[c] for c in names]
    eta = np.diag([d[4] for d in data])
    for (i, j), v in (solvation or {}).items():
        eta[i, j] = eta[j, i] = v
    return hoc_pair_parameters([d[0] for d in data], [d[1] for d in data], [d[2] for d in data],
                               [d[3] * DEBYE for d in data], eta)


def b_water_jmes(T):
    """B of water [cm3/mol] from the correlation of Le Fevre, Nightingale and Rose, J. Mech. Eng.
    Sci. 17 (1975) 243: B = a1 f1 + a2 f2 + a3 f3 [m3/kg] with f1 = 1/(1 + T/alpha),
    f2 = (1 - exp(-beta/T))^(5/2) (T/beta)^(1/2) exp(beta/T), f3 = beta/T, alpha = 10000 K,
    beta = 1500 K, a = 0.0015, -0.000942, -0.0004882 m3/kg; M = 18.015 kg/kmol."""
    b = 1500.0 / T
    f1 = 1.0 / (1.0 + T / 1e4)
    f2 = (1.0 - math.exp(-b)) ** 2.5 * math.sqrt(T / 1500.0) * math.exp(b)
    return (0.0015 * f1 - 0.000942 * f2 - 0.0004882 * b) * 18.015 * 1000.0


def b_acetone_crc(T):
    """B of acetone [cm3/mol], CRC Handbook of Chemistry and Physics, 'Virial coefficients of
    selected gases' (Kehiaian): B = sum a_i (298.15/T - 1)^(i-1), a = -2051, -8903, -18056, -16448,
    valid 300 to 480 K."""
    t = 298.15 / T - 1.0
    return -2051.0 - 8903.0 * t - 18056.0 * t**2 - 16448.0 * t**3


# --- a value worked by hand ---------------------------------------------------------------------

def test_B_worked_by_hand_nonpolar_pair():
    # omega' = 0.2, eps/k = 300 K, sigma = 5 A, no dipole, eta = 0, T = 400 K:
    # b0 = 1.26184 * 125 = 157.73 cm3/mol; 1/T*' = 300/400 - 1.6*0.2 = 0.43;
    # free: 0.94 - 0.6321 - 0.157165 + 1.015*0.079507 = 0.2314346; B_F = 157.73 * 0.2314346 = 36.5042
    # metastable + bound: A = -0.3, dH = 1.99: exp(1.4925) = 4.448202; -0.3*157.73*4.448202 = -210.4845
    b0 = 1.26184 * 125.0
    u = 0.43
    bf = b0 * (0.94 - 1.47 * u - 0.85 * u * u + 1.015 * u**3)
    bmb = b0 * -0.3 * math.exp(1.99 * 0.75)
    assert bf == pytest.approx(36.5042, abs=1e-3)
    assert bmb == pytest.approx(-210.4845, abs=1e-3)
    p = np.zeros((6, 1, 1))
    p[0], p[1], p[2] = 0.2, 300.0, 5.0
    B, _ = k._k_hoc_B(400.0, p)
    assert B[0, 0] * 1e3 == pytest.approx(bf + bmb, rel=1e-12)
    assert B[0, 0] * 1e3 == pytest.approx(-173.9803, abs=2e-3)


def test_B_worked_by_hand_polar_associating_pair():
    # omega' = 0.1, eps/k = 400 K, sigma = 4 A, mu_i mu_j = 4 D^2, eta = 1.0, T = 350 K:
    # mu* = 7243.8*4/(400*64) = 1.1318...; mu*' = mu* - 0.25; u = 400/350 - 0.16
    # B_F = b0 (0.94 - 1.47u - 0.85u^2 + 1.015u^3) - b0 mu*' (0.74 - 3u + 2.1u^2 + 2.1u^3)
    # B_MB = b0 (-0.3 - 0.05 mu*) exp((1.99 + 0.2 mu*^2) 400/350)
    # B_C = b0 exp(1.0 (650/700 - 4.27)) (1 - exp(1500/350))
    b0 = 1.26184 * 64.0
    mus = 7243.8 * 4.0 / (400.0 * 64.0)
    musp = mus - 0.25
    u = 400.0 / 350.0 - 0.16
    bf = b0 * (0.94 - 1.47 * u - 0.85 * u**2 + 1.015 * u**3) - b0 * musp * (0.74 - 3 * u + 2.1 * u**2 + 2.1 * u**3)
    bmb = b0 * (-0.3 - 0.05 * mus) * math.exp((1.99 + 0.2 * mus**2) * 400.0 / 350.0)
    bc = b0 * math.exp(650.0 / 700.0 - 4.27) * (1.0 - math.exp(1500.0 / 350.0))
    p = np.zeros((6, 1, 1))
    p[0], p[1], p[2], p[3], p[4] = 0.1, 400.0, 4.0, 4.0, 1.0
    B, _ = k._k_hoc_B(350.0, p)
    assert B[0, 0] * 1e3 == pytest.approx(bf + bmb + bc, rel=1e-12)


@pytest.mark.parametrize("mus, musp", [(0.03, 0.03), (0.04, 0.0), (0.2, 0.0), (0.25, 0.0), (0.6, 0.35)])
def test_reduced_dipole_regions(mus, musp):
    # mu*' is mu* below 0.04, 0 from 0.04 to 0.25, mu* - 0.25 above: the free polar term follows it.
    eps, sig, T = 350.0, 4.5, 420.0
    mu2 = mus * eps * sig**3 / 7243.8
    p = np.zeros((6, 1, 1))
    p[0], p[1], p[2], p[3] = 0.15, eps, sig, mu2
    b0 = 1.26184 * sig**3
    u = eps / T - 1.6 * 0.15
    expect = (b0 * (0.94 - 1.47 * u - 0.85 * u**2 + 1.015 * u**3)
              - b0 * musp * (0.74 - 3 * u + 2.1 * u**2 + 2.1 * u**3)
              + b0 * (-0.3 - 0.05 * mus) * math.exp((1.99 + 0.2 * mus**2) * eps / T))
    assert k._k_hoc_B(T, p)[0][0, 0] * 1e3 == pytest.approx(expect, rel=1e-12)


def test_chemical_term_switches_at_eta_4_5():
    # E = exp(eta (650/(eps/k + 300) - 4.27)) below eta 4.5, exp(eta (42800/(eps/k + 22400) - 4.27))
    # from 4.5 on (carboxylic acids).
    T, eps, sig = 400.0, 450.0, 4.5
    b0 = 1.26184 * sig**3

    def B(eta):
        p = np.zeros((6, 1, 1))
        p[0], p[1], p[2], p[4] = 0.2, eps, sig, eta
        p0 = p.copy()
        p0[4] = 0.0
        return (k._k_hoc_B(T, p)[0][0, 0] - k._k_hoc_B(T, p0)[0][0, 0]) * 1e3

    for eta, E in [(4.4, math.exp(4.4 * (650 / 750 - 4.27))), (4.5, math.exp(4.5 * (42800 / 22850 - 4.27)))]:
        assert B(eta) == pytest.approx(b0 * E * (1 - math.exp(1500 * eta / T)), rel=1e-12)


def test_pair_without_parameters_is_ideal():
    B, dB = k._k_hoc_B(300.0, np.zeros((6, 2, 2)))
    assert not B.any() and not dB.any()
    lp, dlp = k._k_phi_hoc(np.array([0.4, 0.6]), 300.0, 1e5, np.zeros((6, 2, 2)))
    assert not lp.any() and not dlp.any()


# --- published values ------------------------------------------------------------------------------

@pytest.mark.parametrize("T", [373.15, 400.0, 420.0])
def test_B_water_against_published(T):
    # Hayden-O'Connell reproduces B of water within about 10 % in this range.
    B, _ = k._k_hoc_B(T, params(["water"]))
    assert B[0, 0] * 1e3 == pytest.approx(b_water_jmes(T), rel=0.10)


@pytest.mark.parametrize("T", [320.0, 350.0, 400.0, 450.0])
def test_B_acetone_against_published(T):
    B, _ = k._k_hoc_B(T, params(["acetone"]))
    assert B[0, 0] * 1e3 == pytest.approx(b_acetone_crc(T), rel=0.10)


@pytest.mark.parametrize("T", [400.0, 450.0])
def test_acetic_acid_dimerisation_against_published(T):
    # In acetic-acid vapor almost all of B is dimerisation: K = -B/(R T) [1/bar] against the
    # association constant measured by Miyamoto, Nakamura, Iwai and Arai, J. Chem. Eng. Data 44
    # (1999) 48: ln K = -136/R + 58500/(R T) (R = 8.314 J/(mol K)), standard state 1 bar. The
    # correlation is a generalised one: agreement within a factor of two is what it claims.
    B, _ = k._k_hoc_B(T, params(["acetic acid"]))
    K_hoc = -B[0, 0] / (R * T) * 1e5  # B [m3/kmol] / (R T [J/kmol]) in 1/Pa, then 1/bar
    K_pub = math.exp(-136.0 / 8.314 + 58500.0 / (8.314 * T))
    assert 0.5 < K_hoc / K_pub < 2.0
    # and B is of the order of -10^4 cm3/mol: the truncated virial alone would not do at 1 atm
    assert B[0, 0] * 1e3 < -5000.0


# --- derivatives -----------------------------------------------------------------------------------

MIX = ["water", "acetone", "acetic acid", "benzene"]


@pytest.mark.parametrize("T", [300.0, 373.15, 450.0, 600.0])
def test_dB_dT_central_difference(T):
    p = params(MIX, {(0, 1): 1.0, (1, 2): 0.5})
    B, dB = k._k_hoc_B(T, p)
    h = 1e-3
    fd = (k._k_hoc_B(T + h, p)[0] - k._k_hoc_B(T - h, p)[0]) / (2 * h)
    np.testing.assert_allclose(dB, fd, rtol=1e-7, atol=1e-12)
    np.testing.assert_allclose(B, B.T, rtol=1e-14)


NONASSOC = ["water", "acetone", "benzene"]


ACIDS = ["acetic acid", "water", "propionic acid", "benzene"]


@pytest.mark.parametrize("names", [NONASSOC, MIX, ACIDS])
@pytest.mark.parametrize("T, P", [(350.0, 1e4), (400.0, 101325.0), (480.0, 5e5)])
def test_phi_hoc_derivative_and_gibbs_duhem(names, T, P):
    # ACIDS: two acids with a cross dimer (eta 4.5 between them)
    p = params(names, {(0, 1): 1.0} if names is not ACIDS else {(0, 2): 4.5, (0, 1): 2.5})
    y = np.array([0.1, 0.3, 0.2, 0.4][: len(names)])
    y /= y.sum()
    lp, dlp = k._k_phi_hoc(y, T, P, p)
    h = 1e-3
    fd = (k._k_phi_hoc(y, T + h, P, p)[0] - k._k_phi_hoc(y, T - h, P, p)[0]) / (2 * h)
    np.testing.assert_allclose(dlp, fd, rtol=1e-7, atol=1e-10)
    # Gibbs-Duhem at constant T, P: sum y_i d ln phi_i = 0 along any composition direction
    d = np.array([0.02, -0.01, 0.03, -0.04][: len(names)])
    e = 1e-6
    dl = (k._k_phi_hoc(y + e * d, T, P, p)[0] - k._k_phi_hoc(y - e * d, T, P, p)[0]) / (2 * e)
    assert abs(y @ dl) < 1e-7 * max(1.0, np.abs(dl).max())


@pytest.mark.parametrize("T, P", [(350.0, 1e4), (400.0, 101325.0), (480.0, 5e5)])
def test_phi_hoc_truncated_virial_without_acids(T, P):
    # ln phi_i = (2 sum_j y_j B_ij - B_mix) P/(R T); sum y ln phi = B_mix P/(R T)
    p = params(NONASSOC, {(0, 1): 1.0})
    y = np.array([0.2, 0.3, 0.5])
    lp, _ = k._k_phi_hoc(y, T, P, p)
    B, _ = k._k_hoc_B(T, p)
    Bm = y @ B @ y
    np.testing.assert_allclose(lp, (2 * B @ y - Bm) * P / (R * T), rtol=1e-12)
    assert y @ lp == pytest.approx(Bm * P / (R * T), rel=1e-12)


# --- chemical theory for the carboxylic acids (eta >= 4.5) ---------------------------------------

def association_part(T, p, i, j):
    """Metastable + bound + chemical part of B_ij [m3/kmol]: B minus its free part (the free
    terms recomputed here from the pair parameters)."""
    w, eps, sig, mu2 = p[0, i, j], p[1, i, j], p[2, i, j], p[3, i, j]
    b0 = 1.26184 * sig**3
    u = eps / T - 1.6 * w
    mus = 7243.8 * mu2 / (eps * sig**3)
    musp = mus if mus < 0.04 else (0.0 if mus < 0.25 else mus - 0.25)
    bf = b0 * (0.94 - 1.47 * u - 0.85 * u**2 + 1.015 * u**3) - b0 * musp * (0.74 - 3 * u + 2.1 * u**2 + 2.1 * u**3)
    return k._k_hoc_B(T, p)[0][i, j] - bf * 1e-3


@pytest.mark.parametrize("T, P", [(391.0, 101325.0), (400.0, 1e5), (450.0, 2e5)])
def test_pure_acid_dimerisation(T, P):
    # Pure acid: monomer fraction z1 from z_D = K P z1^2, z1 + z_D = 1 with K = -BD/(R T);
    # phi = z1 exp((B - BD) P/(R T)).
    p = params(["acetic acid"])
    B = k._k_hoc_B(T, p)[0][0, 0]
    BD = association_part(T, p, 0, 0)
    K = -BD / (R * T)
    z1 = (-1.0 + math.sqrt(1.0 + 4.0 * K * P)) / (2.0 * K * P)
    lp, _ = k._k_phi_hoc(np.array([1.0]), T, P, p)
    assert lp[0] == pytest.approx(math.log(z1) + (B - BD) * P / (R * T), rel=1e-10)


def test_acetic_acid_near_normal_boiling_point_is_about_half_dimerised():
    # Apparent fugacity coefficient of saturated acetic-acid vapor at 1 atm (391 K): about 0.4
    # (dimer fraction near 60 %, Miyamoto et al. 1999 constant above), where the truncated
    # virial would give 0.03.
    p = params(["acetic acid"])
    phi = math.exp(k._k_phi_hoc(np.array([1.0]), 391.0, 101325.0, p)[0][0])
    K_pub = math.exp(-136.0 / 8.314 + 58500.0 / (8.314 * 391.0)) / 1e5  # 1/Pa
    z1 = (-1.0 + math.sqrt(1.0 + 4.0 * K_pub * 101325.0)) / (2.0 * K_pub * 101325.0)
    assert 0.25 < phi < 0.6
    assert phi == pytest.approx(z1, rel=0.3)


def test_chemical_theory_tends_to_the_virial_at_low_pressure():
    p = params(["water", "acetic acid", "benzene"], {(0, 1): 2.5})
    y = np.array([0.3, 0.5, 0.2])
    T = 400.0
    B, _ = k._k_hoc_B(T, p)
    for P in (1.0, 10.0):
        lp, _ = k._k_phi_hoc(y, T, P, p)
        np.testing.assert_allclose(lp, (2 * B @ y - y @ B @ y) * P / (R * T), rtol=1e-3 * P)


def test_chemical_theory_mass_balance_of_true_species():
    # Binary acid + inert: apparent y, true monomers z_A, z_I and dimers z_D = K P z_A^2 with
    # y_A = (z_A + 2 z_D)/(1 + z_D), y_I = z_I/(1 + z_D); phi_i = (z_i / y_i) phi_i,phys.
    p = params(["acetic acid", "benzene"])
    T, P = 400.0, 1e5
    y = np.array([0.6, 0.4])
    BD = association_part(T, p, 0, 0)
    K = -BD / (R * T)
    # solve z_A + z_I + K P z_A^2 = 1 with z_I/(z_A + 2 K P z_A^2) = y_I / y_A
    r = y[1] / y[0]
    a = K * P * (1 + 2 * r)
    b = 1 + r
    zA = (-b + math.sqrt(b * b + 4 * a)) / (2 * a)
    zD = K * P * zA**2
    zI = 1 - zA - zD
    B = k._k_hoc_B(T, p)[0].copy()
    B[0, 0] -= BD
    phys = (2 * B @ y - y @ B @ y) * P / (R * T)
    lp, _ = k._k_phi_hoc(y, T, P, p)
    assert lp[0] == pytest.approx(math.log(zA / y[0]) + phys[0], rel=1e-10)
    assert lp[1] == pytest.approx(math.log(zI / y[1]) + phys[1], rel=1e-10)


def test_chemical_theory_component_absent_from_vapor():
    # y_i = 0 still has a finite ln phi (infinite dilution), continuous with small y_i.
    p = params(["water", "acetic acid"], {(0, 1): 2.5})
    T, P = 390.0, 101325.0
    l0 = k._k_phi_hoc(np.array([1.0, 0.0]), T, P, p)[0]
    l1 = k._k_phi_hoc(np.array([1.0 - 1e-9, 1e-9]), T, P, p)[0]
    assert np.all(np.isfinite(l0))
    np.testing.assert_allclose(l0, l1, atol=1e-6)


def test_phi_hoc_scale_invariant_in_amounts():
    p = params(MIX)
    y = np.array([0.1, 0.3, 0.2, 0.4])
    np.testing.assert_allclose(k._k_phi_hoc(y, 400.0, 1e5, p)[0], k._k_phi_hoc(7 * y, 400.0, 1e5, p)[0], rtol=1e-13)


def test_pure_component_phi_is_B_P_over_RT():
    p = params(["acetone"])
    T, P = 360.0, 2e5
    B, _ = k._k_hoc_B(T, p)
    lp, _ = k._k_phi_hoc(np.array([1.0]), T, P, p)
    assert lp[0] == pytest.approx(B[0, 0] * P / (R * T), rel=1e-13)


# --- the vapor-model dispatch ----------------------------------------------------------------------

def _vap_args(names):
    n = len(names)
    Tc = np.array([COMPONENTS[c][0] for c in names])
    Pc = np.array([COMPONENTS[c][1] for c in names])
    om = np.array([0.345, 0.307, 0.467, 0.210][:n])
    return Tc, Pc, om, np.zeros((3, n, n)), params(names)


def test_phi_vap_dispatch():
    names = ["water", "acetone"]
    Tc, Pc, om, kz, hoc = _vap_args(names)
    y = np.array([0.3, 0.7])
    T, P = 380.0, 2e5
    ideal = k._k_phi_vap(y, T, P, 0, Tc, Pc, om, kz, hoc)
    assert isinstance(ideal, np.ndarray) and ideal.shape == (2,) and not ideal.any()
    np.testing.assert_array_equal(k._k_phi_vap(y, T, P, 2, Tc, Pc, om, kz, hoc), k._k_phi_hoc(y, T, P, hoc)[0])
    rk = k._k_phi_vap(y, T, P, 1, Tc, Pc, om, kz, hoc)
    np.testing.assert_allclose(rk, k._k_eos(y, T, P, Tc, Pc, om, kz, k.EOS_RK, 1)[0], rtol=1e-12)
    # Redlich-Kwong at low pressure: ln phi_i -> (2 sum_j y_j B_ij - B) P/(R T) with the RK second
    # virial coefficient B_ij = b_ij - a_ij/(R T) (a = 0.42748 R^2 Tc^2.5/(Pc T^0.5), b = 0.08664 R Tc/Pc,
    # a_ij = sqrt(a_i a_j), b_ij = (b_i + b_j)/2).
    Plow = 10.0
    a = 0.42748 * R**2 * Tc**2.5 / (Pc * math.sqrt(T))
    b = 0.08664 * R * Tc / Pc
    Bij = 0.5 * (b[:, None] + b[None, :]) - np.sqrt(np.outer(a, a)) / (R * T)
    expect = (2 * Bij @ y - y @ Bij @ y) * Plow / (R * T)
    np.testing.assert_allclose(k._k_phi_vap(y, T, Plow, 1, Tc, Pc, om, kz, hoc), expect, rtol=1e-5)


@pytest.mark.parametrize("bad, exc, word", [
    (dict(code=3), ValueError, "vap"),
    (dict(code=1.5), TypeError, "vap"),
    (dict(T=-1.0), ValueError, "T"),
    (dict(P=float("nan")), ValueError, "P"),
    (dict(y=np.array([0.5, -0.5])), ValueError, "y"),
    (dict(Tc=np.array([500.0])), ValueError, "Tc"),
    (dict(hoc=np.zeros((6, 2, 3))), ValueError, "hoc"),
    (dict(kz="x"), TypeError, "kij"),
])
def test_phi_vap_bad_input(bad, exc, word):
    Tc, Pc, om, kz, hoc = _vap_args(["water", "acetone"])
    a = dict(y=np.array([0.3, 0.7]), T=380.0, P=2e5, code=1, Tc=Tc, Pc=Pc, om=om, kz=kz, hoc=hoc)
    a.update(bad)
    with pytest.raises(exc, match=word):
        k._k_phi_vap(a["y"], a["T"], a["P"], a["code"], a["Tc"], a["Pc"], a["om"], a["kz"], a["hoc"])


@pytest.mark.parametrize("args, exc, word", [
    ((0.0, np.zeros((6, 1, 1))), ValueError, "T"),
    ((300.0, np.zeros((5, 1, 1))), ValueError, "hoc"),
    ((300.0, np.zeros((6, 2, 1))), ValueError, "hoc"),
    ((300.0, np.zeros((6, 0, 0))), ValueError, "hoc"),
    ((300.0, "hoc"), TypeError, "hoc"),
])
def test_hoc_B_bad_input(args, exc, word):
    with pytest.raises(exc, match=word):
        k._k_hoc_B(*args)
