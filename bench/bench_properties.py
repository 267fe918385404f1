"""Median time per call of the mixture property functions of brenvik.thermodynamic.

Run from a development build:
    PYTHONPATH=build/<dir>/pkg python bench/bench_properties.py [--repeat N]

Cases: the acetone-methanol-water NRTL sample (an ideal vapor, and the same parameters with a
Hayden-O'Connell vapor, method NRTL-HOC) and the Peng-Robinson natural-gas sample. Every
call is timed on its own with time.perf_counter_ns; the median over the repeats of one round
is taken, and the lowest median of a few rounds is printed (other processes on the machine
only ever add time). OpenBLAS is held to one thread so that idle BLAS workers do not compete
for the cores.
"""

import argparse
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import brenvik.thermodynamic as td  # noqa: E402
from brenvik.data import sample  # noqa: E402

from _timing import per_call_ns, versions  # noqa: E402


def cases():
    nrtl = td.PropertyPackage(**sample("acetone-methanol-water"))
    kw = sample("acetone-methanol-water")
    kw["method"] = "NRTL-HOC"
    hoc = td.PropertyPackage(**kw)
    x = np.array([0.3, 0.3, 0.4])
    T, P = 330.0, 101325.0
    out = []
    for label, pp in (("NRTL ternary, ideal vapor", nrtl), ("NRTL ternary, HOC vapor", hoc)):
        out += [
            (label, "kvalues", td.kvalues, (pp, T, P, x)),
            (label, "enthalpy_liquid", td.enthalpy_liquid, (pp, T, x, P)),
            (label, "entropy_liquid", td.entropy_liquid, (pp, T, x, P)),
            (label, "enthalpy_vapor", td.enthalpy_vapor, (pp, T, x, P)),
            (label, "entropy_vapor", td.entropy_vapor, (pp, T, x, P)),
            (label, "lngamma", td.lngamma, (pp, x, T)),
            (label, "fref", td.fref, (pp, x, T, P)),
            (label, "psat", td.psat, (pp, T)),
            (label, "liquid_volume", td.liquid_volume, (pp, T, x)),
            (label, "pure_property h_ig", td.pure_property, (pp, 0, "h_ig", T)),
        ]
    gas = td.PropertyPackage(**sample("natural-gas"))
    z = np.full(gas.n, 1.0 / gas.n)
    label = "Peng-Robinson natural gas (%d components)" % gas.n
    out += [
        (label, "kvalues", td.kvalues, (gas, 250.0, 5e6, z)),
        (label, "enthalpy_vapor", td.enthalpy_vapor, (gas, 250.0, z, 5e6)),
        (label, "entropy_liquid", td.entropy_liquid, (gas, 250.0, z, 5e6)),
        (label, "fugacity_coefficients", td.fugacity_coefficients, (gas, z, 250.0, 5e6)),
    ]
    return out


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeat", type=int, default=10000, help="timed calls per round")
    ap.add_argument("--rounds", type=int, default=5, help="rounds per case (the lowest median is shown)")
    args = ap.parse_args(argv)
    print(versions())
    print("median time per call, lowest of %d rounds of %d calls" % (args.rounds, args.repeat))
    last = None
    for label, name, fn, fargs in cases():
        if label != last:
            print("\n" + label)
            last = label
        ns = per_call_ns(fn, fargs, repeat=args.repeat, rounds=args.rounds, warmup=200)
        print("  %-24s %8.2f us" % (name, ns / 1000.0))


if __name__ == "__main__":
    main()
