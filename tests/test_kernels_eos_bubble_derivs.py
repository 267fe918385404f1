"""Bubble points of a cubic equation of state polished by Newton steps and their derivatives with
respect to kij, the liquid and the fixed T or P (_k_eos_bubble_derivs, the implicit function
theorem on the equality of fugacities): the polished point against the saturation search and the
fugacities, the derivatives against central differences of polished points."""

import copy

import numpy as np
import pytest

import brenvik.thermo_kernels as k
from brenvik import data
from brenvik import thermodynamic as td


@pytest.fixture(scope="module")
def gas():
    return data.package("natural-gas")


def with_kij(pp, plane, i, j, value, sym):
    new = copy.deepcopy(pp)
    K = np.array(new.kij, dtype=float)
    K[plane, i, j] = value
    if sym:
        K[plane, j, i] = value
    new.kij = K
    return new


def solve(pp, x, fixed, isobaric):
    if isobaric:
        return td.bubble_t(pp, x, fixed, 250.0, 1e-13)
    return td.bubble_p(pp, x, fixed, 2e6)


def polish(pp, x, y, T, P, isobaric, params):
    """(q, y, dq, dy) of one point from the estimate y, T, P."""
    code = k.EOS_PR if pp.method == "PENG-ROB" else k.EOS_SRK
    q, yo, dq, dy = k._k_eos_bubble_derivs(
        np.array([x], dtype=float), np.array([y], dtype=float), np.array([T]), np.array([P]),
        np.array([int(isobaric)]), pp.TCE, pp.PCE, pp.OMEGAE, np.array(pp.kij, dtype=float),
        code, np.array(params, dtype=np.int64))
    return q[0], yo[0], dq[0], dy[0]


@pytest.mark.parametrize("method", ["PENG-ROB", "RK-SOAVE"])
@pytest.mark.parametrize("isobaric, fixed", [(True, 2e6), (False, 270.0)])
@pytest.mark.parametrize("comps, x", [
    (["ETHANE", "CO2"], [0.3, 0.7]), (["ETHANE", "CO2"], [0.05, 0.95]),
    (["METHANE", "ETHANE", "PROPANE"], [0.1, 0.3, 0.6]),
])
def test_bubble_points_are_polished_and_their_derivatives_match_central_differences(
        gas, method, isobaric, fixed, comps, x):
    pp = td.subset(gas, comps).with_method(method)
    pp = with_kij(pp, 0, 0, 1, 0.05, True)
    n = pp.n
    code = k.EOS_PR if method == "PENG-ROB" else k.EOS_SRK
    # constant, T and 1/T terms of k_01 = k_10, and k_{n-1,0} = k_{0,n-1}
    params = [[0, 0, 1, 1], [1, 0, 1, 1], [2, 0, 1, 1], [0, n - 1, 0, 1]]
    q0, y0 = solve(pp, x, fixed, isobaric)
    T, P = (q0, fixed) if isobaric else (fixed, q0)
    q, y, dq, dy = polish(pp, x, y0, T, P, isobaric, params)
    assert q == pytest.approx(q0, rel=1e-7)
    # the polished point has equal fugacities: liquid on the smallest root, vapor on the largest
    T, P = (q, fixed) if isobaric else (fixed, q)
    K = np.array(pp.kij, dtype=float)
    lx = k._k_eos(np.array(x, float), T, P, pp.TCE, pp.PCE, pp.OMEGAE, K, code, 0)[0]
    ly = k._k_eos(y, T, P, pp.TCE, pp.PCE, pp.OMEGAE, K, code, 1)[0]
    np.testing.assert_allclose(np.log(x) + lx, np.log(y) + ly, atol=1e-10)
    assert y.sum() == pytest.approx(1.0, abs=1e-12)
    assert dq.shape == (len(params) + n,) and dy.shape == (n, len(params) + n)
    # central differences of the polished points, started from this one
    cases = []
    for (pl, i, j, sym), h in zip(params, [1e-6, 2e-9, 2e-4, 1e-6]):
        cases.append([with_kij(pp, pl, i, j, K[pl, i, j] + s * h, sym) for s in (1, -1)]
                     + [x, x, fixed, fixed, h])
    for a in range(n - 1):
        h = 1e-6
        xp, xm = np.array(x), np.array(x)
        xp[[a, -1]] += [h, -h]
        xm[[a, -1]] -= [h, -h]
        cases.append([pp, pp, xp, xm, fixed, fixed, h])
    h = 1e-6 * fixed
    cases.append([pp, pp, x, x, fixed + h, fixed - h, h])
    for v, (pa, pb, xa, xb, fa, fb, h) in enumerate(cases):
        ends = []
        for pk, xk, fk in ((pa, xa, fa), (pb, xb, fb)):
            Tk, Pk = (q, fk) if isobaric else (fk, q)
            ends.append(polish(pk, xk, y, Tk, Pk, isobaric, params))
        np.testing.assert_allclose(dq[v], (ends[0][0] - ends[1][0]) / (2 * h), rtol=1e-6,
                                   err_msg=f"dq {v}")
        np.testing.assert_allclose(dy[:, v], (ends[0][1] - ends[1][1]) / (2 * h), rtol=1e-5,
                                   atol=1e-6 * np.abs(dy[:, v]).max(), err_msg=f"dy {v}")


@pytest.mark.parametrize("change, text", [
    (dict(code=1), "argument 'code' must be an equation-of-state code"),
    (dict(params=np.array([[3, 0, 1, 1]])), "argument 'params': row 0"),
    (dict(params=np.array([[0, 1, 1, 1]])), "argument 'params': row 0"),
    (dict(params=np.array([[0, 0, 1, 0]])), "is not symmetric"),
    (dict(T=np.array([-1.0])), "point 0"),
    (dict(y=np.array([[0.5, 0.5, 0.0]])), "y"),
])
def test_bubble_derivatives_refuse_bad_arguments(change, text):
    args = dict(x=np.array([[0.3, 0.7]]), y=np.array([[0.5, 0.5]]), T=np.array([250.0]),
                P=np.array([2e6]), isobaric=np.array([1]), Tc=np.array([305.3, 304.2]),
                Pc=np.array([4.87e6, 7.38e6]), omega=np.array([0.099, 0.224]),
                kij=np.zeros((3, 2, 2)), code=k.EOS_PR, params=np.array([[0, 0, 1, 1]]))
    args.update(change)
    with pytest.raises(ValueError, match=text):
        k._k_eos_bubble_derivs(**args)
