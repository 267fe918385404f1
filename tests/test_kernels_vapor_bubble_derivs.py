"""Bubble points of activity methods with a Redlich-Kwong or Hayden-O'Connell vapor, polished by
Newton steps, and their derivatives with respect to the binary parameters, the liquid and the
fixed T or P (_k_vapor_bubble_derivs): the polished points against bubble_t and bubble_p of the
package, the derivatives against central differences of polished points."""

import numpy as np
import pytest

import brenvik.thermo_kernels as k
from brenvik import data
from brenvik import thermodynamic as td
from brenvik.thermodynamic import PropertyPackage


def package(name, method):
    kwargs = data.sample(name)
    kwargs["method"] = method
    return PropertyPackage(**kwargs)


def polish(pp, p6, x, y, T, P, isobaric, params):
    q, yo, dq, dy = k._k_vapor_bubble_derivs(
        np.array([x], dtype=float), np.array([y], dtype=float), np.array([T]), np.array([P]),
        np.array([int(isobaric)]), td._method(pp), p6, pp.plxant, np.array(params, dtype=np.int64),
        *pp.vargs)
    return q[0], yo[0], dq[0], dy[0]


@pytest.mark.parametrize("method", ["NRTL-RK", "NRTL-HOC", "WILS-RK"])
@pytest.mark.parametrize("isobaric, fixed", [(True, 101325.0), (False, 340.0)])
@pytest.mark.parametrize("name, x", [
    ("ethanol-water", [0.3, 0.7]), ("acetone-methanol-water", [0.2, 0.3, 0.5]),
])
def test_bubble_points_are_the_packages_and_their_derivatives_match_central_differences(
        name, x, method, isobaric, fixed):
    pp = package(name, method)
    p6 = np.array(pp.p6, dtype=float)
    # B of both directions of the first pair, and a symmetric entry of the second plane
    params = [[1, 0, 1, 0], [1, 1, 0, 0], [0, 0, 1, 1]]
    q0, y0 = td.bubble_t(pp, x, fixed, 340.0, 1e-12) if isobaric else td.bubble_p(pp, x, fixed)
    T, P = (q0, fixed) if isobaric else (fixed, q0)
    # started off the solution: the vapor of Raoult's law is not the package's
    q, y, dq, dy = polish(pp, p6, x, np.full(len(x), 1.0 / len(x)), T, P, isobaric, params)
    assert q == pytest.approx(q0, rel=1e-8)
    np.testing.assert_allclose(y, y0, atol=1e-8)
    n = len(x)
    assert dq.shape == (len(params) + n,) and dy.shape == (n, len(params) + n)
    cases = []
    for plane, i, j, sym in params:
        h = 1e-4 * max(1.0, abs(p6[plane, i, j]))
        ends = []
        for s in (1, -1):
            p = p6.copy()
            p[plane, i, j] += s * h
            if sym:
                p[plane, j, i] += s * h
            ends.append((p, x, fixed))
        cases.append((ends, h))
    for a in range(n - 1):
        h = 1e-6
        xp, xm = np.array(x), np.array(x)
        xp[[a, -1]] += [h, -h]
        xm[[a, -1]] -= [h, -h]
        cases.append((((p6, xp, fixed), (p6, xm, fixed)), h))
    h = 1e-6 * fixed
    cases.append((((p6, x, fixed + h), (p6, x, fixed - h)), h))
    for v, (ends, h) in enumerate(cases):
        r = []
        for p, xe, fe in ends:
            Te, Pe = (q, fe) if isobaric else (fe, q)
            r.append(polish(pp, p, xe, y, Te, Pe, isobaric, params))
        np.testing.assert_allclose(dq[v], (r[0][0] - r[1][0]) / (2 * h), rtol=1e-6,
                                   err_msg=f"dq {v}")
        np.testing.assert_allclose(dy[:, v], (r[0][1] - r[1][1]) / (2 * h), rtol=1e-5,
                                   atol=1e-6 * np.abs(dy[:, v]).max(), err_msg=f"dy {v}")


def test_the_chemical_theory_of_associating_pairs_is_refused():
    pp = data.package("acetic-acid-water")
    with pytest.raises(ValueError, match="chemical theory"):
        k._k_vapor_bubble_derivs(np.full((1, 2), 0.5), np.full((1, 2), 0.5), [380.0], [1e5], [1],
                                 td._method(pp), pp.p6, pp.plxant, np.array([[1, 0, 1, 0]]),
                                 *pp.vargs)
