"""Median time per call of the flash functions of brenvik.thermodynamic.

Run from a development build:
    PYTHONPATH=build/<dir>/pkg python bench/bench_flash.py [--repeat N] [--rounds N]

Cases: the acetone-methanol-water NRTL sample (ideal vapor) at 340 K and 1 atm, where the feed
0.3/0.3/0.4 splits into two phases, and a five-component Peng-Robinson gas (methane ... n-pentane
with the kij of the natural-gas sample) at 220 K and 3 MPa, also two-phase. Every call is timed
on its own with time.perf_counter_ns; the median over the repeats of one round is taken, and the
lowest median of a few rounds is printed (other processes on the machine only ever add time).
OpenBLAS is held to one thread so that idle BLAS workers do not compete for the cores.
"""

import argparse
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import brenvik.thermodynamic as td  # noqa: E402
from brenvik import data  # noqa: E402

from _timing import per_call_ns, versions  # noqa: E402


def five_component_gas():
    kw = data.sample("natural-gas")
    kw["components"] = ["METHANE", "ETHANE", "PROPANE", "N-BUTANE", "N-PENTANE"]
    kw["kij"] = {k: v for k, v in kw["kij"].items() if set(k) <= set(kw["components"])}
    return td.PropertyPackage(**kw)


def cases(repeat):
    nrtl = td.PropertyPackage(**data.sample("acetone-methanol-water"))
    x = np.array([0.3, 0.3, 0.4])
    T, P = 340.0, 101325.0
    h = td.flash_tp(nrtl, x, T, P)["H"]
    gas = five_component_gas()
    z = np.array([0.80, 0.08, 0.06, 0.04, 0.02])
    assert 0 < td.flash_tp(nrtl, x, T, P)["beta"] < 1 and 0 < td.flash_tp(gas, z, 220.0, 3e6)["beta"] < 1
    label = "NRTL ternary (acetone-methanol-water), 340 K, 1 atm, two phases"
    gas_label = "Peng-Robinson five components (C1-C5), 220 K, 3 MPa, two phases"
    return [
        (label, "flash_tp", td.flash_tp, (nrtl, x, T, P), {}, repeat),
        (label, "flash(..., H=...)", td.flash, (nrtl, x, P), {"H": h}, max(1, repeat // 20)),
        (gas_label, "flash_tp", td.flash_tp, (gas, z, 220.0, 3e6), {}, repeat),
        (gas_label, "flash(..., H=...)", td.flash, (gas, z, 3e6), {"H": td.flash_tp(gas, z, 220.0, 3e6)["H"]},
         max(1, repeat // 20)),
    ]


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeat", type=int, default=10000, help="timed calls per round (flash with H: 1/20)")
    ap.add_argument("--rounds", type=int, default=5, help="rounds per case (the lowest median is shown)")
    args = ap.parse_args(argv)
    print(versions())
    print("median time per call, lowest of %d rounds" % args.rounds)
    last = None
    for label, name, fn, fargs, kw, repeat in cases(args.repeat):
        if label != last:
            print("\n" + label)
            last = label
        ns = per_call_ns(fn, fargs, kwargs=kw, repeat=repeat, rounds=args.rounds, warmup=50)
        print("  %-24s %8.2f us   (%d calls per round)" % (name, ns / 1000.0, repeat))


if __name__ == "__main__":
    main()
