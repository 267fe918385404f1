"""Median time of a parameter fit of brenvik.regression, against the same fit with finite differences.

Run from a development build:
    PYTHONPATH=build/<dir>/pkg python bench/bench_regression.py [--repeats N]

Case: 30 isobaric Txy points (T, P, x, y) of the ethanol-water NRTL sample at 101325 Pa with seeded
noise (sigma T 0.1 K, P 0.1 %, x 0.001, y 0.005), the two NRTL B of the pair fitted from 80 away
from the sample's values, by maximum likelihood (60 estimated x and P next to the 2 parameters)
and by least squares:
- `fit` with the analytic Jacobian (bubble points and their derivatives in one kernel call per
  evaluation), without and with the consistency tests;
- the same residuals and the same SciPy least_squares (method "lm"), Jacobian by forward
  differences ("2-point"), which is what a fit without model derivatives does.
Further cases, analytic Jacobians only: the same fit with a Redlich-Kwong vapor (NRTL-RK, each
bubble point polished with the vapor's fugacity coefficients), and the kij (A) of Peng-Robinson
fitted to 30 isobaric ethane-CO2 points at 2 MPa of the natural-gas sample (kij 0.13) from 0.
OpenBLAS is held to one thread so that idle BLAS workers do not compete for the cores.
"""

import argparse
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import copy  # noqa: E402

import numpy as np  # noqa: E402

import brenvik.thermodynamic as td  # noqa: E402
from brenvik import regression as rg  # noqa: E402
from brenvik.data import sample  # noqa: E402

from _timing import median_s, versions  # noqa: E402

PARAMS = [("NRTL", "ETHANOL", "WATER", "B"), ("NRTL", "WATER", "ETHANOL", "B")]


def case():
    pp = td.PropertyPackage(**sample("ethanol-water"))
    rng = np.random.default_rng(11)
    x1 = np.linspace(0.02, 0.98, 30)
    calc = [td.bubble_t(pp, [a, 1 - a], 101325.0) for a in x1]
    data = rg.VLE(T=np.array([c[0] for c in calc]) + rng.normal(0, 0.1, 30),
                  P=101325.0 * (1 + rng.normal(0, 1e-3, 30)),
                  x=x1 + rng.normal(0, 1e-3, 30),
                  y=np.array([c[1][0] for c in calc]) + rng.normal(0, 5e-3, 30))
    start = copy.deepcopy(pp)
    start.nrtl = np.array(start.nrtl)
    start.nrtl[1, 0, 1] += 80.0
    start.nrtl[1, 1, 0] -= 80.0
    return start, data


def rk_case():
    start, data = case()
    kwargs = sample("ethanol-water")
    kwargs["method"] = "NRTL-RK"
    pp = td.PropertyPackage(**kwargs)
    pp.nrtl = np.array(start.nrtl)
    return pp, data


KIJ = [("KIJ", "ETHANE", "CO2", "A")]


def kij_case():
    from brenvik import data as samples

    pp = td.subset(samples.package("natural-gas"), ["ETHANE", "CO2"])
    rng = np.random.default_rng(11)
    x1 = np.linspace(0.02, 0.98, 30)
    calc = [td.bubble_t(pp, [a, 1 - a], 2e6, 250.0) for a in x1]
    data = rg.VLE(T=np.array([c[0] for c in calc]) + rng.normal(0, 0.1, 30),
                  P=2e6 * (1 + rng.normal(0, 1e-3, 30)), x=x1 + rng.normal(0, 1e-3, 30),
                  y=np.array([c[1][0] for c in calc]) + rng.normal(0, 5e-3, 30))
    start = copy.deepcopy(pp)
    start.kij = np.array(start.kij)
    start.kij[0, 0, 1] = start.kij[0, 1, 0] = 0.0
    return start, data


def finite_differences(pp, data, likelihood):
    from scipy.optimize import least_squares

    pars = rg._parse_params(pp, PARAMS)
    prob = rg._Problem(pp, [data], pars, dict(rg.SIGMA), likelihood)
    v0 = prob.start([pp.nrtl[1, 0, 1], pp.nrtl[1, 1, 0]])
    return least_squares(lambda v: prob.evaluate(v, jac=False)[0], v0, jac="2-point", method="lm",
                         x_scale="jac", xtol=1e-12, ftol=1e-12, gtol=1e-10)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeats", type=int, default=15, help="timed calls per case")
    args = ap.parse_args(argv)
    print(versions())
    start, data = case()
    print("median time per fit over %d calls (30 isobaric points, 2 NRTL parameters)" % args.repeats)
    for method, likelihood in (("likelihood", True), ("least-squares", False)):
        res = rg.fit(start, data, PARAMS, method=method, consistency_tests=False)
        fd = finite_differences(start, data, likelihood)
        t_fit = median_s(lambda: rg.fit(start, data, PARAMS, method=method, consistency_tests=False),
                         args.repeats)
        t_all = median_s(lambda: rg.fit(start, data, PARAMS, method=method), args.repeats)
        t_fd = median_s(lambda: finite_differences(start, data, likelihood), max(3, args.repeats // 3))
        print("  %-14s analytic %8.1f ms (%d evaluations), with consistency tests %8.1f ms"
              % (method, t_fit * 1e3, res.nfev, t_all * 1e3))
        print("  %-14s 2-point  %8.1f ms (%d evaluations): %.1f times the analytic fit; "
              "parameters differ by %.2g"
              % ("", t_fd * 1e3, fd.nfev, t_fd / t_fit,
                 np.abs(fd.x[:2] - np.array(list(res.params.values()))).max()))
    for label, (pp, dset, params) in (("NRTL-RK", (*rk_case(), PARAMS)),
                                      ("PENG-ROB kij", (*kij_case(), KIJ))):
        for method in ("likelihood", "least-squares"):
            res = rg.fit(pp, dset, params, method=method, consistency_tests=False)
            t_fit = median_s(lambda: rg.fit(pp, dset, params, method=method,
                                            consistency_tests=False), args.repeats)
            print("  %-14s %-14s analytic %8.1f ms (%d evaluations)"
                  % (label, method, t_fit * 1e3, res.nfev))


if __name__ == "__main__":
    main()
