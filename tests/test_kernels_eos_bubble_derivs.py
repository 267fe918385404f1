"""Derivatives of cubic-equation bubble points with respect to kij, the liquid and the fixed T or
P (_k_eos_bubble_derivs, the implicit function theorem on the equality of fugacities), checked
against central differences of the solved bubble points of the package."""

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


def derivs(pp, x, y, T, P, isobaric, params):
    code = k.EOS_PR if pp.method == "PENG-ROB" else k.EOS_SRK
    return k._k_eos_bubble_derivs(np.array([x]), np.array([y]), np.array([T]), np.array([P]),
                                  np.array([int(isobaric)]), pp.TCE, pp.PCE, pp.OMEGAE,
                                  np.array(pp.kij, dtype=float), code,
                                  np.array(params, dtype=np.int64))


@pytest.mark.parametrize("method", ["PENG-ROB", "RK-SOAVE"])
@pytest.mark.parametrize("isobaric, fixed", [(True, 2e6), (False, 270.0)])
@pytest.mark.parametrize("comps, x", [
    (["ETHANE", "CO2"], [0.3, 0.7]),
    (["METHANE", "ETHANE", "PROPANE"], [0.1, 0.3, 0.6]),
])
def test_bubble_derivatives_match_central_differences(gas, method, isobaric, fixed, comps, x):
    pp = td.subset(gas, comps).with_method(method)
    pp = with_kij(pp, 0, 0, 1, 0.05, True)
    n = pp.n
    # constant, T and 1/T terms of k_01 = k_10, and k_{n-1,0} = k_{0,n-1}
    params = [[0, 0, 1, 1], [1, 0, 1, 1], [2, 0, 1, 1], [0, n - 1, 0, 1]]
    q, y = solve(pp, x, fixed, isobaric)
    T, P = (q, fixed) if isobaric else (fixed, q)
    dq, dy = derivs(pp, x, y, T, P, isobaric, params)
    assert dq.shape == (1, len(params) + n) and dy.shape == (1, n, len(params) + n)
    K = np.array(pp.kij, dtype=float)
    cases = []
    for (pl, i, j, sym), h in zip(params, [1e-5, 2e-8, 2e-3, 1e-5]):
        cases.append([with_kij(pp, pl, i, j, K[pl, i, j] + s * h, sym) for s in (1, -1)]
                     + [x, x, fixed, fixed, h])
    for a in range(n - 1):
        h = 1e-5
        xp, xm = np.array(x), np.array(x)
        xp[[a, -1]] += [h, -h]
        xm[[a, -1]] -= [h, -h]
        cases.append([pp, pp, xp, xm, fixed, fixed, h])
    h = 1e-4 * fixed  # wide enough for the tolerance of the bubble pressure
    cases.append([pp, pp, x, x, fixed + h, fixed - h, h])
    for v, (pa, pb, xa, xb, fa, fb, h) in enumerate(cases):
        (qa, ya), (qb, yb) = solve(pa, xa, fa, isobaric), solve(pb, xb, fb, isobaric)
        np.testing.assert_allclose(dq[0, v], (qa - qb) / (2 * h), rtol=2e-5, err_msg=f"dq {v}")
        np.testing.assert_allclose(dy[0, :, v], (ya - yb) / (2 * h), rtol=2e-4,
                                   atol=2e-5 * np.abs(dy[0, :, v]).max(), err_msg=f"dy {v}")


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
