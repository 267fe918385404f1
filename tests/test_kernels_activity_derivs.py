"""Derivatives of ln gamma with respect to the binary parameters and to composition
(_k_lngamma_derivs), the Jacobian rows of parameter fitting: each checked against central
differences of _k_lngamma, on ternaries with every coefficient plane non-zero."""

import numpy as np
import pytest

import brenvik.thermo_kernels as k

IDEAL, NRTL, WILSON, UNIQUAC = 0, 1, 5, 6


def planes(method, rng, n=3):
    p6 = np.zeros((6, n, n))
    off = ~np.eye(n, dtype=bool)
    if method == NRTL:
        scale = [0.3, 150.0, 0.1, 1e-4, 0.02, 2e-4]
        for kk, s in enumerate(scale):
            p6[kk][off] = s * rng.uniform(-1, 1, n * n - n)
        p6[2][off] = 0.2 + 0.2 * rng.uniform(0, 1, n * n - n)
    elif method in (WILSON, UNIQUAC):
        scale = [0.2, 80.0, 0.02, 1e-4, 500.0]
        for kk, s in enumerate(scale):
            p6[kk][off] = s * rng.uniform(-1, 1, n * n - n)
        if method == UNIQUAC:
            np.fill_diagonal(p6[0], [2.1, 0.92, 3.3])
            np.fill_diagonal(p6[1], [1.97, 1.4, 2.9])
            np.fill_diagonal(p6[2], [1.0, 0.0, 2.5])  # q' missing for the second: q
    return p6


@pytest.mark.parametrize("method", [NRTL, WILSON, UNIQUAC])
@pytest.mark.parametrize("x", [[0.2, 0.5, 0.3], [0.9, 0.02, 0.08], [2.0, 1.0, 0.5]])
def test_parameter_and_composition_derivatives_match_central_differences(method, x):
    rng = np.random.default_rng(7 + method)
    p6 = planes(method, rng)
    x = np.array(x)
    T = 341.7
    n = len(x)
    lng, dT, dp, dx = k._k_lngamma_derivs(x, T, method, p6)
    ref, refT, _ = k._k_lngamma(x, T, method, p6)
    np.testing.assert_allclose(lng, ref, rtol=1e-14, atol=1e-15)
    np.testing.assert_allclose(dT, refT, rtol=1e-14, atol=1e-15)
    assert dp.shape == (n, 6, n, n) and dx.shape == (n, n)
    for kk in range(6):
        for a in range(n):
            for b in range(n):
                h = 1e-6 * max(1.0, abs(p6[kk, a, b]))
                q1, q2 = p6.copy(), p6.copy()
                q1[kk, a, b] += h
                q2[kk, a, b] -= h
                num = (k._k_lngamma(x, T, method, q1)[0] - k._k_lngamma(x, T, method, q2)[0]) / (2 * h)
                if a == b:
                    num = 0.0 * num  # the diagonal is no binary parameter
                np.testing.assert_allclose(dp[:, kk, a, b], num, rtol=1e-6, atol=1e-8,
                                           err_msg=f"plane {kk} pair ({a}, {b})")
    for m in range(n):
        h = 1e-6
        x1, x2 = x.copy(), x.copy()
        x1[m] += h
        x2[m] -= h
        num = (k._k_lngamma(x1, T, method, p6)[0] - k._k_lngamma(x2, T, method, p6)[0]) / (2 * h)
        np.testing.assert_allclose(dx[:, m], num, rtol=1e-6, atol=1e-8, err_msg=f"x_{m}")
    # ln gamma is homogeneous of degree zero in the amounts
    np.testing.assert_allclose(dx @ x, 0.0, atol=1e-12)


def test_ideal_liquid_has_zero_derivatives():
    p6 = np.zeros((6, 2, 2))
    lng, dT, dp, dx = k._k_lngamma_derivs([0.3, 0.7], 300.0, IDEAL, p6)
    assert not lng.any() and not dT.any() and not dp.any() and not dx.any()


@pytest.mark.parametrize("args, text", [
    (([0.5, 0.5], 300.0, 4, np.zeros((6, 2, 2))), "argument 'm' must be a method code"),
    (([0.5, 0.5], -1.0, 1, np.zeros((6, 2, 2))), "T"),
    (([0.5, 0.5], 300.0, 1, np.zeros((6, 3, 3))), "p6"),
    (([0.5, np.nan], 300.0, 1, np.zeros((6, 2, 2))), "x"),
])
def test_bad_arguments_raise_naming_them(args, text):
    with pytest.raises(ValueError, match=text):
        k._k_lngamma_derivs(*args)
