"""Median time per call of the diagram and mixture-analysis functions of brenvik.thermodynamic.

Run from a development build:
    PYTHONPATH=build/<dir>/pkg python bench/bench_analysis.py [--repeat N]

Cases:
- txy with 21 points of the ethanol-water NRTL sample at 101325 Pa;
- residue_curve of the acetone-methanol-water NRTL sample through (0.3, 0.3, 0.4) at 101325 Pa
  with the default step and limit;
- azeotropes at 101325 Pa of a four-component NRTL package (acetone, methanol, ethanol, water:
  the acetone-methanol-water sample with ethanol added, ethanol-water from its own sample and
  no parameters for the other ethanol pairs);
- phase_envelope with Peng-Robinson: the five alkanes methane to n-pentane of the natural-gas
  sample (z = 0.83, 0.08, 0.045, 0.03, 0.015, as in bench_saturation.py) and the whole sample
  (seven components, its typical feed), at 20 pressures from 1 bar up to 120 bar (the last
  pressures lie above the cricondenbar, where every start of a saturation point fails) and up
  to 50 or 80 bar (every point two-phase);
- heteroazeotropes at 101325 Pa of the natural-gas sample (21 pairs, ten of which have a
  vapor-liquid-liquid point under Peng-Robinson) and at 40.53 bar of methane / hydrogen sulfide
  under Soave-Redlich-Kwong (kij 0.08);
- lle_tielines, 11 tie lines, of an NRTL ternary whose first pair splits (tau 3, alpha 0.2) and
  whose third component mixes with both (tau 0.1, alpha 0.3), at 300 K.
Every call is timed on its own with time.perf_counter_ns; the median over the repeats of one
round is taken, and the lowest median of a few rounds is printed (other processes on the
machine only ever add time). OpenBLAS is held to one thread so that idle BLAS workers do not
compete for the cores.
"""

import argparse
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import brenvik.thermodynamic as td  # noqa: E402
from brenvik.data import feed, sample  # noqa: E402

from _timing import per_call_ns, versions  # noqa: E402


def four_components():
    kw = sample("acetone-methanol-water")
    ew = sample("ethanol-water")
    comps = ["ACETONE", "METHANOL", "ETHANOL", "WATER"]
    pure = dict(kw["pure"])
    pure["ETHANOL"] = ew["pure"]["ETHANOL"]
    nrtl = dict(kw["nrtl"])
    nrtl.update(ew["nrtl"])
    return td.PropertyPackage(comps, "NRTL", pure, nrtl=nrtl)


def ch4_h2s():
    ig = [19250.0, 52.13, 0.01197]
    pure = {"CH4": dict(MW=16.043, TC=190.6, PC=4.60e6, OMEGA=0.008, CPIG=ig,
                        PLXANT=[39.205, -1324.4, 0, 0, -3.4366, 3.1019e-05, 2, 90.69, 190.56]),
            "H2S": dict(MW=34.082, TC=373.2, PC=8.94e6, OMEGA=0.1, CPIG=ig,
                        PLXANT=[85.584, -3839.9, 0, 0, -11.199, 0.018848, 1, 187.68, 373.53])}
    kij = {("CH4", "H2S"): {"ij": {"A": 0.08}, "ji": {"A": 0.08}}}
    return td.PropertyPackage(["CH4", "H2S"], "RK-SOAVE", pure=pure, kij=kij)


def splitting_ternary():
    pure = {c: dict(MW=50.0, TC=500.0, PC=4e6, OMEGA=0.2, CPIG=[30000.0, 50.0],
                    PLXANT=[20.0, -3000.0, 0, 0, 0, 0, 0, 200.0, 500.0]) for c in "ABC"}
    mix = {"ij": {"A": 0.1, "C": 0.3}, "ji": {"A": 0.1, "C": 0.3}}
    nrtl = {("A", "B"): {"ij": {"A": 3.0, "C": 0.2}, "ji": {"A": 3.0, "C": 0.2}}, ("A", "C"): mix, ("B", "C"): mix}
    return td.PropertyPackage(["A", "B", "C"], "NRTL", pure=pure, nrtl=nrtl)


def cases():
    P = 101325.0
    binary = td.PropertyPackage(**sample("ethanol-water"))
    ternary = td.PropertyPackage(**sample("acetone-methanol-water"))
    quaternary = four_components()
    gas = td.PropertyPackage(**sample("natural-gas"))
    f = feed("natural-gas")
    z = np.array([f[c] for c in gas.components])
    gas5 = td.subset(gas, ["METHANE", "ETHANE", "PROPANE", "N-BUTANE", "N-PENTANE"])
    z5 = np.array([0.83, 0.08, 0.045, 0.03, 0.015])
    p120 = np.linspace(1e5, 1.2e7, 20)
    return [
        ("txy, NRTL binary, 21 points", td.txy, (binary, P), 200),
        ("residue_curve, NRTL ternary, defaults", td.residue_curve, (ternary, [0.3, 0.3, 0.4], P), 20),
        ("azeotropes, NRTL 4 components", td.azeotropes, (quaternary, P), 20),
        ("phase_envelope, PR 5 alkanes, 1-120 bar", td.phase_envelope, (gas5, z5, p120), 5),
        ("phase_envelope, PR 5 alkanes, 1-50 bar", td.phase_envelope,
         (gas5, z5, np.linspace(1e5, 5e6, 20)), 10),
        ("phase_envelope, PR 7 components, 1-120 bar", td.phase_envelope, (gas, z, p120), 5),
        ("phase_envelope, PR 7 components, 1-80 bar", td.phase_envelope,
         (gas, z, np.linspace(1e5, 8e6, 20)), 10),
        ("heteroazeotropes, PR 7 components, 1 atm", td.heteroazeotropes, (gas, P), 3),
        ("heteroazeotropes, SRK CH4-H2S, 40.53 bar", td.heteroazeotropes, (ch4_h2s(), 40.53e5), 20),
        ("lle_tielines, NRTL ternary, 11 tie lines", td.lle_tielines, (splitting_ternary(), 300.0, P), 20),
    ]


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeat", type=float, default=1.0, help="factor on the calls per round")
    ap.add_argument("--rounds", type=int, default=5, help="rounds per case (the lowest median is shown)")
    args = ap.parse_args(argv)
    print(versions())
    print("median time per call, lowest of %d rounds" % args.rounds)
    for label, fn, fargs, repeat in cases():
        n = max(1, int(repeat * args.repeat))
        ns = per_call_ns(fn, fargs, repeat=n, rounds=args.rounds, warmup=20)
        if ns >= 1e6:
            print("  %-42s %9.3f ms" % (label, ns / 1e6))
        else:
            print("  %-42s %9.2f us" % (label, ns / 1000.0))


if __name__ == "__main__":
    main()
