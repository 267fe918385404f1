"""Activity-coefficient kernels: NRTL, Wilson, UNIQUAC and the ideal liquid.

Checked against independent numpy implementations written in the textbook forms (Renon and
Prausnitz 1968; Wilson 1964; Abrams and Prausnitz 1975 with Anderson's q', written with the
segment and area fractions Phi, theta, theta'), closed forms at infinite dilution worked by hand,
central differences of every temperature derivative, and the identities of excess functions:
Gibbs-Duhem, gE/RT = sum x ln gamma, Gibbs-Helmholtz, the pure-component limit and invariance
under scaling of the amounts.
"""

import math

import numpy as np
import pytest

import brenvik.thermo_kernels as k

IDEAL, NRTL, WILSON, UNIQUAC = 0, 1, 5, 6
KERNEL = {NRTL: "_k_nrtl", WILSON: "_k_wilson", UNIQUAC: "_k_uniquac"}


# --- Independent implementations --------------------------------------------------------------

def nrtl_ref(x, T, p):
    x = np.asarray(x, float) / np.sum(x)
    A, B, C, D, E, F = p
    tau = A + B / T + E * np.log(T) + F * T
    np.fill_diagonal(tau, 0.0)
    alpha = C + D * (T - 273.15)
    G = np.exp(-alpha * tau)
    np.fill_diagonal(G, 1.0)
    n = len(x)
    S = np.array([sum(x[j] * G[j, i] for j in range(n)) for i in range(n)])
    Cs = np.array([sum(x[j] * tau[j, i] * G[j, i] for j in range(n)) for i in range(n)])
    return np.array([Cs[i] / S[i] + sum(x[j] * G[i, j] / S[j] * (tau[i, j] - Cs[j] / S[j])
                                        for j in range(n)) for i in range(n)])


def lam(T, p):
    """exp(A + B/T + C ln T + D T + G/T^2) off the diagonal, 1 on it."""
    M = np.exp(p[0] + p[1] / T + p[2] * math.log(T) + p[3] * T + p[4] / T ** 2)
    np.fill_diagonal(M, 1.0)
    return M


def wilson_ref(x, T, p):
    x = np.asarray(x, float) / np.sum(x)
    L = lam(T, p)
    n = len(x)
    return np.array([1.0 - math.log(sum(L[i, j] * x[j] for j in range(n)))
                     - sum(L[kk, i] * x[kk] / sum(L[kk, j] * x[j] for j in range(n))
                           for kk in range(n)) for i in range(n)])


def uniquac_ref(x, T, p):
    x = np.asarray(x, float) / np.sum(x)
    n = len(x)
    d = np.array([np.diag(p[m]) for m in range(3)])
    r = np.where(d[0] > 0, d[0], 1.0)
    q = np.where(d[1] > 0, d[1], 1.0)
    qp = np.where(d[2] > 0, d[2], q)
    tau = lam(T, p)
    phi = x * r / np.dot(x, r)
    theta = x * q / np.dot(x, q)
    thp = x * qp / np.dot(x, qp)
    out = np.zeros(n)
    for i in range(n):
        if x[i] > 0:
            pr, pt = phi[i] / x[i], phi[i] / theta[i]
        else:  # limits x_i -> 0 of Phi_i/x_i and Phi_i/theta_i
            pr, pt = r[i] / np.dot(x, r), r[i] * np.dot(x, q) / (q[i] * np.dot(x, r))
        comb = math.log(pr) + 1 - pr - 5 * q[i] * (math.log(pt) + 1 - pt)
        res = qp[i] * (1 - math.log(sum(thp[j] * tau[j, i] for j in range(n)))
                       - sum(thp[j] * tau[i, j] / sum(thp[kk] * tau[kk, j] for kk in range(n))
                             for j in range(n)))
        out[i] = comb + res
    return out


REF = {NRTL: nrtl_ref, WILSON: wilson_ref, UNIQUAC: uniquac_ref}


# --- Parameter sets ---------------------------------------------------------------------------

def nrtl_p6(n, seed):
    rng = np.random.default_rng(seed)
    p = np.zeros((6, n, n))
    p[0] = rng.uniform(-1.0, 1.0, (n, n))       # A
    p[1] = rng.uniform(-300.0, 600.0, (n, n))   # B [K]
    p[2] = rng.uniform(0.2, 0.47, (n, n))       # C = alpha
    p[3] = rng.uniform(-1e-3, 1e-3, (n, n))     # D [1/K]
    p[4] = rng.uniform(-0.2, 0.2, (n, n))       # E
    p[5] = rng.uniform(-1e-3, 1e-3, (n, n))     # F [1/K]
    for m in range(6):
        np.fill_diagonal(p[m], 0.0)
    return p


def wilson_p6(n, seed):
    rng = np.random.default_rng(seed)
    p = np.zeros((6, n, n))
    p[0] = rng.uniform(-1.0, 1.0, (n, n))
    p[1] = rng.uniform(-500.0, 200.0, (n, n))
    p[2] = rng.uniform(-0.1, 0.1, (n, n))
    p[3] = rng.uniform(-1e-3, 1e-3, (n, n))
    p[4] = rng.uniform(-2e4, 2e4, (n, n))
    for m in range(6):
        np.fill_diagonal(p[m], 0.0)
    return p


def uniquac_p6(n, seed):
    p = wilson_p6(n, seed)
    rng = np.random.default_rng(seed + 100)
    r = rng.uniform(0.9, 5.0, n)
    q = rng.uniform(0.9, 4.5, n)
    qp = np.where(rng.random(n) < 0.5, rng.uniform(0.8, 4.0, n), 0.0)  # some q' missing
    for i in range(n):
        p[0, i, i], p[1, i, i], p[2, i, i] = r[i], q[i], qp[i]
    return p


P6 = {NRTL: nrtl_p6, WILSON: wilson_p6, UNIQUAC: uniquac_p6}
MODELS = [NRTL, WILSON, UNIQUAC]
COMPOSITIONS = [
    [0.3, 0.7],
    [0.0, 1.0],
    [0.2, 0.3, 0.5],
    [0.6, 0.4, 0.0],
    [0.1, 0.2, 0.3, 0.4],
    [0.5],
    [0.1, 0.3, 0.05, 0.25, 0.3],
    [0.2, 0.1, 0.1, 0.2, 0.15, 0.25],
]


def lng(m, x, T, p):
    return k._k_lngamma(np.asarray(x, float), T, m, p)


# --- Agreement with the textbook forms --------------------------------------------------------

@pytest.mark.parametrize("m", MODELS)
@pytest.mark.parametrize("x", COMPOSITIONS, ids=lambda x: f"n{len(x)}-{x[0]}")
@pytest.mark.parametrize("T", [250.0, 343.15])
def test_matches_textbook_form(m, x, T):
    p = P6[m](len(x), 7 + len(x))
    got, _ = getattr(k, KERNEL[m])(np.array(x), T, p)
    np.testing.assert_allclose(got, REF[m](x, T, p), rtol=1e-11, atol=1e-12)
    lg, _, _ = lng(m, x, T, p)
    np.testing.assert_array_equal(lg, got)


def test_nrtl_infinite_dilution_worked_by_hand():
    # x1 -> 0 in a binary: ln gamma_1 = tau_21 + tau_12 exp(-alpha tau_12) (Renon and Prausnitz
    # 1968). tau_12 = 0.8, tau_21 = 1.2, alpha = 0.3: 1.2 + 0.8 exp(-0.24) = 1.829302...
    p = np.zeros((6, 2, 2))
    p[0, 0, 1], p[0, 1, 0] = 0.8, 1.2
    p[2, 0, 1] = p[2, 1, 0] = 0.3
    g, _ = k._k_nrtl(np.array([0.0, 1.0]), 350.0, p)
    assert g[0] == pytest.approx(1.2 + 0.8 * math.exp(-0.24), rel=1e-14)
    assert g[0] == pytest.approx(1.8293024, rel=1e-7)
    assert g[1] == pytest.approx(0.0, abs=1e-15)


def test_wilson_infinite_dilution_worked_by_hand():
    # x1 -> 0: ln gamma_1 = 1 - ln Lambda_12 - Lambda_21 (Wilson 1964). With
    # ln Lambda_12 = -0.5 and ln Lambda_21 = ln 0.4: 1 + 0.5 - 0.4 = 1.1.
    p = np.zeros((6, 2, 2))
    p[0, 0, 1], p[0, 1, 0] = -0.5, math.log(0.4)
    g, _ = k._k_wilson(np.array([0.0, 1.0]), 320.0, p)
    assert g[0] == pytest.approx(1.1, rel=1e-14)
    # and from temperature-dependent coefficients, 1 - ln(M_12) - M_21 at T
    p = wilson_p6(2, 3)
    T = 310.0
    M = lam(T, p)
    g, _ = k._k_wilson(np.array([0.0, 2.5]), T, p)
    assert g[0] == pytest.approx(1 - math.log(M[0, 1]) - M[1, 0], rel=1e-13)


def test_uniquac_infinite_dilution_worked_by_hand():
    # x1 -> 0: ln gamma_1 = ln(r1/r2) + 5 q1 ln(q1 r2/(r1 q2)) + l1 - r1 l2/r2
    #                       + q1' (1 - ln tau_21 - tau_12)
    # r = (2.0, 1.0), q = (1.8, 1.2), q' = (1.5, 1.2), tau_12 = 0.7, tau_21 = 1.3:
    # l1 = 5(0.2) - 1 = 0, l2 = 5(-0.2) - 0 = -1, so by hand
    # 0.693147 + 9 ln 0.75 (= -2.589139) + 0 + 2 + 1.5 (1 - 0.262364 - 0.7) (= 0.056453) = 0.160462
    p = np.zeros((6, 2, 2))
    p[0, 0, 0], p[0, 1, 1] = 2.0, 1.0
    p[1, 0, 0], p[1, 1, 1] = 1.8, 1.2
    p[2, 0, 0], p[2, 1, 1] = 1.5, 1.2
    p[0, 0, 1], p[0, 1, 0] = math.log(0.7), math.log(1.3)
    g, _ = k._k_uniquac(np.array([0.0, 1.0]), 300.0, p)
    ref = (math.log(2.0) + 5 * 1.8 * math.log(1.8 * 1.0 / (2.0 * 1.2)) + 0.0 - 2.0 * (-1.0)
           + 1.5 * (1 - math.log(1.3) - 0.7))
    assert g[0] == pytest.approx(ref, rel=1e-14)
    assert g[0] == pytest.approx(0.160462, rel=1e-5)


@pytest.mark.parametrize("m", MODELS)
@pytest.mark.parametrize("n", [1, 2, 3, 4, 5])
def test_pure_component_limit_is_zero(m, n):
    p = P6[m](n, 11)
    for i in range(n):
        x = np.zeros(n)
        x[i] = 1.0
        g, _, ge = lng(m, x, 330.0, p)
        assert g[i] == pytest.approx(0.0, abs=1e-13)
        assert ge == pytest.approx(0.0, abs=1e-13)


# --- Exact temperature derivatives ------------------------------------------------------------

@pytest.mark.parametrize("m", MODELS)
@pytest.mark.parametrize("x", COMPOSITIONS, ids=lambda x: f"n{len(x)}-{x[0]}")
@pytest.mark.parametrize("T", [260.0, 380.0])
def test_dlngamma_dT_against_central_difference(m, x, T):
    p = P6[m](len(x), 3 * len(x))
    x = np.array(x)
    _, d = getattr(k, KERNEL[m])(x, T, p)
    h = 1e-3
    num = (lng(m, x, T + h, p)[0] - lng(m, x, T - h, p)[0]) / (2 * h)
    np.testing.assert_allclose(d, num, rtol=1e-6, atol=1e-11)


@pytest.mark.parametrize("m", MODELS)
def test_derivative_of_each_coefficient_plane(m):
    # one temperature function at a time, so a wrong term of d/dT cannot hide behind another
    x = np.array([0.25, 0.45, 0.3])
    base = P6[m](3, 5)
    planes = range(6) if m == NRTL else range(5)
    for plane in planes:
        p = np.zeros((6, 3, 3))
        if m == NRTL:
            p[2] = 0.3
            p[1] = 150.0 * (1 - np.eye(3))  # a tau to carry alpha's D term
        p[plane] = base[plane]
        if m == UNIQUAC:
            for mm in range(3):
                np.fill_diagonal(p[mm], np.diag(base[mm]))
        _, d, _ = lng(m, x, 320.0, p)
        h = 1e-3
        num = (lng(m, x, 320.0 + h, p)[0] - lng(m, x, 320.0 - h, p)[0]) / (2 * h)
        np.testing.assert_allclose(d, num, rtol=1e-6, atol=1e-12, err_msg=f"plane {plane}")


# --- Identities of the excess functions -------------------------------------------------------

@pytest.mark.parametrize("m", MODELS)
@pytest.mark.parametrize("x", [c for c in COMPOSITIONS if len(c) > 1 and min(c) > 0],
                         ids=lambda x: f"n{len(x)}")
def test_gibbs_duhem(m, x):
    # sum_i x_i d ln gamma_i = 0 for every composition change at constant T and P
    n = len(x)
    p = P6[m](n, 21 + n)
    x = np.array(x)
    rng = np.random.default_rng(n)
    for _ in range(3):
        e = rng.normal(size=n)
        e -= e.mean()  # stays on sum x = 1
        h = 1e-6
        dl = (lng(m, x + h * e, 300.0, p)[0] - lng(m, x - h * e, 300.0, p)[0]) / (2 * h)
        scale = np.abs(x * dl).sum() + 1.0
        assert abs(np.dot(x, dl)) < 1e-7 * scale


@pytest.mark.parametrize("m", MODELS)
@pytest.mark.parametrize("x", COMPOSITIONS, ids=lambda x: f"n{len(x)}-{x[0]}")
def test_excess_gibbs_energy_is_sum_x_lngamma(m, x):
    p = P6[m](len(x), 2)
    x = np.array(x)
    g, _, ge = lng(m, x, 330.0, p)
    assert ge == pytest.approx(float(np.dot(x, g)) / x.sum(), rel=1e-13, abs=1e-14)
    # amounts instead of fractions: gE/RT is per mole of mixture
    g2, _, ge2 = lng(m, 3.7 * x, 330.0, p)
    assert ge2 == pytest.approx(ge, rel=1e-13, abs=1e-14)


@pytest.mark.parametrize("m", MODELS)
@pytest.mark.parametrize("x", [[0.3, 0.7], [0.2, 0.3, 0.5], [0.1, 0.2, 0.3, 0.4]],
                         ids=lambda x: f"n{len(x)}")
def test_gibbs_helmholtz(m, x):
    # d(gE/RT)/dT = -hE/(R T^2), with hE = -R T^2 sum x_i d ln gamma_i/dT
    p = P6[m](len(x), 9)
    x = np.array(x)
    T, h = 345.0, 1e-3
    _, d, _ = lng(m, x, T, p)
    hE_over_RT2 = -np.dot(x, d)
    num = (lng(m, x, T + h, p)[2] - lng(m, x, T - h, p)[2]) / (2 * h)
    assert num == pytest.approx(-hE_over_RT2, rel=1e-6, abs=1e-12)


@pytest.mark.parametrize("m", MODELS)
@pytest.mark.parametrize("x", COMPOSITIONS, ids=lambda x: f"n{len(x)}-{x[0]}")
@pytest.mark.parametrize("factor", [1e-3, 2.0, 1e4])
def test_only_ratios_of_x_matter(m, x, factor):
    p = P6[m](len(x), 4)
    x = np.array(x)
    g, d, ge = lng(m, x, 300.0, p)
    gs, ds, ges = lng(m, factor * x, 300.0, p)
    np.testing.assert_allclose(gs, g, rtol=1e-12, atol=1e-14)
    np.testing.assert_allclose(ds, d, rtol=1e-12, atol=1e-16)


# --- Parameter conventions --------------------------------------------------------------------

def test_zero_parameters_give_ideal_solution():
    x = np.array([0.2, 0.5, 0.3])
    # NRTL with A = B = E = F = 0 (alpha and its D term left on)
    p = np.zeros((6, 3, 3))
    p[2] = 0.3
    p[3] = 1e-3
    g, d = k._k_nrtl(x, 310.0, p)
    np.testing.assert_array_equal(g, 0.0)
    np.testing.assert_array_equal(d, 0.0)
    # Wilson with every Lambda = 1
    g, d = k._k_wilson(x, 310.0, np.zeros((6, 3, 3)))
    np.testing.assert_allclose(g, 0.0, atol=1e-15)
    np.testing.assert_array_equal(d, 0.0)
    # UNIQUAC without r, q (all 1) and with tau = 1: both parts vanish
    g, d = k._k_uniquac(x, 310.0, np.zeros((6, 3, 3)))
    np.testing.assert_allclose(g, 0.0, atol=1e-15)
    np.testing.assert_array_equal(d, 0.0)


def test_ideal_method_is_zero_whatever_the_parameters():
    x = np.array([0.2, 0.5, 0.3])
    g, d, ge = k._k_lngamma(x, 310.0, IDEAL, nrtl_p6(3, 1))
    np.testing.assert_array_equal(g, 0.0)
    np.testing.assert_array_equal(d, 0.0)
    assert ge == 0.0


@pytest.mark.parametrize("m", MODELS)
def test_diagonal_of_binary_planes_is_not_read(m):
    x = np.array([0.2, 0.5, 0.3])
    p = P6[m](3, 8)
    q = p.copy()
    first = 3 if m == UNIQUAC else 0  # UNIQUAC keeps r, q, q' on planes 0..2
    for plane in range(first, 6):
        np.fill_diagonal(q[plane], 123.0 + plane)
    a = lng(m, x, 330.0, p)
    b = lng(m, x, 330.0, q)
    np.testing.assert_array_equal(a[0], b[0])
    np.testing.assert_array_equal(a[1], b[1])


def test_uniquac_missing_pure_parameters_take_defaults():
    x = np.array([0.2, 0.5, 0.3])
    p = uniquac_p6(3, 2)
    # q' = 0 means q' = q
    a, b = p.copy(), p.copy()
    np.fill_diagonal(a[2], 0.0)
    np.fill_diagonal(b[2], np.diag(p[1]))
    np.testing.assert_array_equal(lng(UNIQUAC, x, 300.0, a)[0], lng(UNIQUAC, x, 300.0, b)[0])
    # r = q = 0 (or negative) means r = q = 1
    a, b = p.copy(), p.copy()
    np.fill_diagonal(a[0], 0.0)
    np.fill_diagonal(a[1], -1.0)
    np.fill_diagonal(a[2], 0.0)
    np.fill_diagonal(b[0], 1.0)
    np.fill_diagonal(b[1], 1.0)
    np.fill_diagonal(b[2], 1.0)
    np.testing.assert_array_equal(lng(UNIQUAC, x, 300.0, a)[0], lng(UNIQUAC, x, 300.0, b)[0])


def test_lngamma_dispatches_like_the_model_kernels():
    x = np.array([0.15, 0.35, 0.5])
    for m in MODELS:
        p = P6[m](3, 12)
        a = getattr(k, KERNEL[m])(x, 333.0, p)
        b = k._k_lngamma(x, 333.0, m, p)
        np.testing.assert_array_equal(a[0], b[0])
        np.testing.assert_array_equal(a[1], b[1])


def test_method_accepts_numpy_integer_and_lists():
    p = nrtl_p6(2, 1)
    a = k._k_lngamma([0.4, 0.6], 300, np.int64(1), p)
    b = k._k_lngamma(np.array([0.4, 0.6]), 300.0, 1, p)
    np.testing.assert_array_equal(a[0], b[0])
    assert type(b[2]) is float and b[0].dtype == np.float64


# --- Argument checks --------------------------------------------------------------------------

X3 = np.array([0.2, 0.3, 0.5])
P3 = nrtl_p6(3, 1)

BAD = [
    # (kernel, args, exception, text the message must contain)
    ("_k_lngamma", (X3, 300.0, 2, P3), ValueError, "m"),
    ("_k_lngamma", (X3, 300.0, -1, P3), ValueError, "m"),
    ("_k_lngamma", (X3, 300.0, 1.0, P3), TypeError, "m"),
    ("_k_lngamma", (X3, 300.0, "NRTL", P3), TypeError, "m"),
    ("_k_lngamma", (X3, 0.0, 1, P3), ValueError, "T"),
    ("_k_lngamma", (X3, -300.0, 1, P3), ValueError, "T"),
    ("_k_lngamma", (X3, float("nan"), 1, P3), ValueError, "T"),
    ("_k_lngamma", (X3, None, 1, P3), TypeError, "T"),
    ("_k_lngamma", (np.zeros(0), 300.0, 1, np.zeros((6, 0, 0))), ValueError, "x"),
    ("_k_lngamma", (np.zeros(0), 300.0, 0, np.zeros((6, 0, 0))), ValueError, "x"),
    ("_k_lngamma", (X3, 300.0, 1, np.zeros((6, 2, 2))), ValueError, "p6"),
    ("_k_lngamma", (X3, 300.0, 1, np.zeros((5, 3, 3))), ValueError, "p6"),
    ("_k_lngamma", (X3, 300.0, 1, P3.astype(complex)), TypeError, "p6"),
    ("_k_lngamma", (X3, 300.0, 1, np.where(P3 == P3[1, 0, 1], np.nan, P3)), ValueError, "p6"),
    ("_k_nrtl", (X3.reshape(3, 1), 300.0, P3), ValueError, "x"),
    ("_k_nrtl", (np.array([0.2, np.nan, 0.5]), 300.0, P3), ValueError, "x"),
    ("_k_nrtl", (np.array([0.2, -0.3, 0.5]), 300.0, P3), ValueError, "x"),
    ("_k_nrtl", (np.zeros(3), 300.0, P3), ValueError, "x"),
    ("_k_nrtl", (np.array(["a", "b", "c"]), 300.0, P3), TypeError, "x"),
    ("_k_nrtl", ("abc", 300.0, P3), TypeError, "x"),
    ("_k_nrtl", (X3, 300.0, None), TypeError, "p6"),
    ("_k_wilson", (X3, 300.0, np.zeros((6, 3, 4))), ValueError, "p6"),
    ("_k_wilson", (X3, float("inf"), P3), ValueError, "T"),
    ("_k_wilson", (np.array([0.5, 0.5]), 300.0, P3), ValueError, "p6"),
    ("_k_uniquac", (np.zeros(0), 300.0, np.zeros((6, 0, 0))), ValueError, "x"),
    ("_k_uniquac", (X3, 300.0, P3[None]), ValueError, "p6"),
    ("_k_uniquac", (X3, "300", P3), TypeError, "T"),
    # parameters that overflow the exponentials are refused, not turned into NaN
    ("_k_wilson", (X3, 300.0, np.full((6, 3, 3), 800.0)), ValueError, "p6"),
    ("_k_nrtl", (X3, 1.0, np.full((6, 3, 3), -1e5)), ValueError, "p6"),
]


@pytest.mark.parametrize("name,args,exc,text", BAD, ids=[f"{b[0]}-{i}" for i, b in enumerate(BAD)])
def test_bad_arguments_are_refused_naming_them(name, args, exc, text):
    with pytest.raises(exc, match=text):
        getattr(k, name)(*args)


@pytest.mark.parametrize("code", ["EOS_PR", "EOS_SRK", "EOS_RK"])
def test_lngamma_of_an_eos_code_is_nrtl_of_the_array(code):
    # The activity-coefficient expression builder treats any method other than ideal, Wilson and
    # UNIQUAC as NRTL over the nrtl array; the kernel gives the same values.
    a = k._k_lngamma(X3, 310.0, getattr(k, code), P3)
    b = k._k_lngamma(X3, 310.0, 1, P3)
    for u, v in zip(a, b):
        np.testing.assert_array_equal(u, v)
