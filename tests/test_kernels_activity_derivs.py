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


def bubble_args(**change):
    args = dict(x=np.array([[0.4, 0.6]]), T=np.array([350.0]), P=np.array([101325.0]),
                isobaric=np.array([1]), m=NRTL, p6=planes(NRTL, np.random.default_rng(1), 2),
                plxant=np.tile([70.0, -7000.0, 0, 0, -8.0, 1e-6, 2.0, 0, 1000.0], (2, 1)),
                params=np.array([[1, 0, 1, 0]]))
    args.update(change)
    return args


def test_bubble_derivatives_of_an_isothermal_point_match_central_differences():
    a = bubble_args(isobaric=np.array([0]))
    q, y, dq, dy = k._k_bubble_derivs(**a)
    assert dq.shape == (1, 3) and dy.shape == (1, 2, 3)
    # P = sum x gamma Psat at T, y = x gamma Psat / P: central differences in the parameter, x_1, T
    for v, (key, idx, h) in enumerate([("p6", (1, 0, 1), 1e-3), ("x", None, 1e-6), ("T", 0, 1e-4)]):
        hi = {kk: np.array(vv, copy=True) for kk, vv in a.items() if kk != "m"}
        lo = {kk: np.array(vv, copy=True) for kk, vv in a.items() if kk != "m"}
        if key == "x":
            hi["x"][0] += [h, -h]
            lo["x"][0] -= [h, -h]
        else:
            hi[key][idx] += h
            lo[key][idx] -= h
        qh, yh, _, _ = k._k_bubble_derivs(m=NRTL, **hi)
        ql, yl, _, _ = k._k_bubble_derivs(m=NRTL, **lo)
        np.testing.assert_allclose(dq[0, v], (qh - ql)[0] / (2 * h), rtol=1e-6)
        np.testing.assert_allclose(dy[0, :, v], (yh - yl)[0] / (2 * h), rtol=1e-5, atol=1e-9)


@pytest.mark.parametrize("change, text", [
    (dict(m=4), "argument 'm' must be an activity method code"),
    (dict(params=np.array([[7, 0, 1, 0]])), "argument 'params': row 0"),
    (dict(params=np.array([[1, 1, 1, 0]])), "argument 'params': row 0"),
    (dict(T=np.array([-1.0])), "point 0"),
    (dict(P=np.array([1.0, 2.0])), "P"),
    (dict(x=np.array([[1.0]])), "at least two components"),
])
def test_bubble_derivatives_refuse_bad_arguments(change, text):
    with pytest.raises(ValueError, match=text):
        k._k_bubble_derivs(**bubble_args(**change))
