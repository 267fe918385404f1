"""Median time per call of building the Pyomo expressions of brenvik.thermodynamic.

Run from a development build:
    PYTHONPATH=build/<dir>/pkg python bench/bench_expressions.py [--repeat N]

Cases: lngamma_expr of a 10-component NRTL package with every binary coefficient of tau and
alpha non-zero (A, B, C, D, E, F), over Pyomo variables x[i] and T (the case an
equation-oriented model builds); the same over plain numbers; the Wilson and UNIQUAC forms
of the ethanol-water samples; psat_expr, h_ig_expr and s_ig_expr of one component; and
cubic_eos_expr of the 7-component Peng-Robinson natural gas on a fresh block. The timed call
is the builder alone: the model and its variables are made outside the timer (a fresh block
per call for cubic_eos_expr, which adds components to it). Every call is timed on its own
with time.perf_counter_ns; the median over the repeats of one round is taken, and the lowest
median of a few rounds is printed (other processes on the machine only ever add time).
"""

import argparse
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402
import pyomo.environ as pe  # noqa: E402

import brenvik.thermodynamic as td  # noqa: E402
from brenvik.data import sample  # noqa: E402

from _timing import per_call_ns, versions  # noqa: E402


def nrtl_package(n):
    """n components with the pure data of ethanol (the names differ only) and dense NRTL
    parameters: every pair has all six coefficients non-zero."""
    kw = sample("ethanol-water")
    pure = kw["pure"]["ETHANOL"]
    names = ["C%d" % i for i in range(n)]
    rng = np.random.default_rng(7)
    nrtl = {}
    for i in range(n):
        for j in range(i + 1, n):
            def coef():
                return {"A": float(rng.uniform(-1, 1)), "B": float(rng.uniform(-300, 600)),
                        "C": 0.3, "D": 1e-4, "E": float(rng.uniform(-0.1, 0.1)),
                        "F": float(rng.uniform(-1e-4, 1e-4))}
            nrtl[(names[i], names[j])] = {"ij": coef(), "ji": coef()}
    return td.PropertyPackage(components=names, method="NRTL", pure={c: dict(pure) for c in names},
                              nrtl=nrtl)


def cases():
    out = []
    pp10 = nrtl_package(10)
    m = pe.ConcreteModel()
    m.x = pe.Var(range(10), initialize=0.1)
    m.T = pe.Var(initialize=350.0)
    label = "NRTL, 10 components, all six coefficients non-zero"
    out.append((label, "lngamma_expr (Pyomo x, T)", td.lngamma_expr, lambda: (pp10, m.x, m.T)))
    xs = [0.1] * 10
    out.append((label, "lngamma_expr (numbers)", td.lngamma_expr, lambda: (pp10, xs, 350.0)))

    m2 = pe.ConcreteModel()
    m2.x = pe.Var(range(2), initialize=0.5)
    m2.T = pe.Var(initialize=350.0)
    for name in ("ethanol-water-uniquac", "methanol-water-wilson", "ethanol-water"):
        pp = td.PropertyPackage(**sample(name))
        label = "%s (%s), Pyomo x and T" % (name, pp.method)
        out.append((label, "lngamma_expr", td.lngamma_expr, lambda pp=pp: (pp, m2.x, m2.T)))
        out.append((label, "psat_expr", td.psat_expr, lambda pp=pp: (pp, 0, m2.T)))
        out.append((label, "h_ig_expr", td.h_ig_expr, lambda pp=pp: (pp, 0, m2.T)))
        out.append((label, "s_ig_expr", td.s_ig_expr, lambda pp=pp: (pp, 0, m2.T)))

    gas = td.PropertyPackage(**sample("natural-gas"))
    n = gas.n

    def block():
        b = pe.ConcreteModel()
        b.y = pe.Var(range(n), initialize=1.0 / n)
        b.T = pe.Var(initialize=250.0)
        b.P = pe.Var(initialize=5e6)
        return (b, gas, b.y, b.T, b.P, "V")

    label = "Peng-Robinson natural gas (%d components), Pyomo y, T, P" % n
    out.append((label, "cubic_eos_expr", td.cubic_eos_expr, block))
    return out


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeat", type=int, default=200, help="timed calls per round")
    ap.add_argument("--rounds", type=int, default=3, help="rounds per case (the lowest median is shown)")
    args = ap.parse_args(argv)
    import pyomo
    print(versions(("pyomo", pyomo.version.version)))
    print("median time per call, lowest of %d rounds of %d calls" % (args.rounds, args.repeat))
    last = None
    for label, name, fn, setup in cases():
        if label != last:
            print("\n" + label)
            last = label
        ns = per_call_ns(fn, setup=setup, repeat=args.repeat, rounds=args.rounds, warmup=20)
        print("  %-28s %10.3f ms" % (name, ns / 1e6))


if __name__ == "__main__":
    main()
