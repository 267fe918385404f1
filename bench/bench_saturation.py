"""Median time per call of the bubble and dew points of brenvik.thermodynamic.

Run from a development build:
    PYTHONPATH=build/<dir>/pkg python bench/bench_saturation.py [--repeat N] [--rounds N]

Cases: the acetone-methanol-water NRTL sample with an ideal vapor and with a Hayden-O'Connell
vapor (method NRTL-HOC, the same liquid parameters), and the five alkanes methane to n-pentane of
the Peng-Robinson natural-gas sample (their own package, with the sample's kij), all at 1 atm or
at a temperature of the same order, from the default start values; and methane-hydrogen sulfide
under Peng-Robinson (kij 0.083), feeds that split into two liquids below their bubble point (the
vapor appears at the three-phase temperature). Every call is timed on its own
with time.perf_counter_ns; the median over the repeats of one round is taken, and the lowest
median of a few rounds is printed (other processes on the machine only ever add time). The
equation-of-state solvers work with the TP flash of the feed, so their calls are several times
slower than the activity-coefficient ones and run fewer repeats (--eos-repeat).

Side by side: the bubble temperature at 2 MPa and the bubble pressure at 200 K of nitrogen and
methane to n-butane (the natural-gas sample's Peng-Robinson constants and kij, its feed fractions
of these five, normalised), and, where thermopack is installed (a peer, for this script only),
its bubble_temperature and bubble_pressure of its PR model of the same components with the same
kij. Its pure-component constants are its own, so its points differ slightly from ours (0.1 K);
the timing compares the same work.
"""

import argparse
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import brenvik.thermodynamic as td  # noqa: E402
from brenvik import data  # noqa: E402
from brenvik.data import sample  # noqa: E402

from _timing import per_call_ns, versions  # noqa: E402

ALKANES = ["METHANE", "ETHANE", "PROPANE", "N-BUTANE", "N-PENTANE"]


def alkanes():
    kw = sample("natural-gas")
    kw["components"] = list(ALKANES)
    kw["pure"] = {c: kw["pure"][c] for c in ALKANES}
    kw["kij"] = {k: v for k, v in kw["kij"].items() if k[0] in ALKANES and k[1] in ALKANES}
    kw.pop("sources", None)
    return td.PropertyPackage(**kw)


GAS5 = ["NITROGEN", "METHANE", "ETHANE", "PROPANE", "N-BUTANE"]
PEER_NAMES = {"METHANE": "C1", "ETHANE": "C2", "PROPANE": "C3", "N-BUTANE": "NC4", "NITROGEN": "N2"}


def gas5():
    """The five-component subset of the natural-gas sample and its feed fractions, normalised."""
    pp = td.subset(data.package("natural-gas"), GAS5)
    f = data.feed("natural-gas")
    z = np.array([f[c] for c in pp.components])
    return pp, z / z.sum()


def peer(pp):
    """thermopack's PR model of the components of pp with pp's kij, or None without thermopack."""
    try:
        from thermopack.cubic import cubic
    except ImportError:
        return None
    eos = cubic(",".join(PEER_NAMES[c] for c in pp.components), "PR")
    k0 = np.asarray(pp.kij)[0]
    n = len(pp.components)
    for i in range(n):
        for j in range(i + 1, n):
            eos.set_kij(i + 1, j + 1, float(k0[i, j]))
    return eos


def side_by_side(args):
    pp, z = gas5()
    eos = peer(pp)
    rows = [("bubble_t 2 MPa", td.bubble_t, (pp, z, 2e6), eos and eos.bubble_temperature, (2e6, z)),
            ("bubble_p 200 K", td.bubble_p, (pp, z, 200.0), eos and eos.bubble_pressure, (200.0, z))]
    print("\nPeng-Robinson, N2 and methane to n-butane (5 components), side by side")
    print("  %-24s %10s %13s %7s" % ("", "brenvik", "thermopack", "ratio"))
    for name, fn, fargs, pfn, pargs in rows:
        ours = per_call_ns(fn, fargs, repeat=args.eos_repeat, rounds=args.rounds, warmup=50) / 1000.0
        extra = ""
        if pfn:
            theirs = per_call_ns(pfn, pargs, repeat=args.eos_repeat, rounds=args.rounds, warmup=50) / 1000.0
            extra = " %10.2f us %6.2fx" % (theirs, theirs / ours)
        print("  %-24s %7.2f us%s" % (name, ours, extra))


def cases():
    nrtl = td.PropertyPackage(**sample("acetone-methanol-water"))
    kw = sample("acetone-methanol-water")
    kw["method"] = "NRTL-HOC"
    hoc = td.PropertyPackage(**kw)
    assert hoc.vargs[0] == 2 and np.any(td.phi_vapor(hoc, [0.3, 0.3, 0.4], 330.0, 101325.0) != 0.0)
    x = np.array([0.3, 0.3, 0.4])
    T, P = 330.0, 101325.0
    out = []
    for label, pp in (("NRTL ternary, ideal vapor", nrtl), ("NRTL ternary, HOC vapor", hoc)):
        out += [
            (label, "bubble_t", td.bubble_t, (pp, x, P), False),
            (label, "dew_t", td.dew_t, (pp, x, P), False),
            (label, "bubble_p", td.bubble_p, (pp, x, T), False),
            (label, "dew_p", td.dew_p, (pp, x, T), False),
            (label, "wilson_t", td.wilson_t, (pp, x, P, 0), False),
        ]
    gas = alkanes()
    z = np.array([0.83, 0.08, 0.045, 0.03, 0.015])
    label = "Peng-Robinson, methane to n-pentane (5 components)"
    out += [
        (label, "bubble_t 2 MPa", td.bubble_t, (gas, z, 2e6), True),
        (label, "dew_t 2 MPa", td.dew_t, (gas, z, 2e6), True),
        (label, "bubble_p 180 K", td.bubble_p, (gas, z, 180.0), True),
        (label, "dew_p 250 K", td.dew_p, (gas, z, 250.0), True),
    ]
    h2s = ch4_h2s()
    label = "Peng-Robinson CH4-H2S (kij 0.083), feeds that split into two liquids below the bubble point"
    for z1, P in ((0.902, 5.83e5), (0.937, 1e5), (0.642, 9.09e5)):
        out.append((label, "bubble_t %.3f, %.2f bar" % (z1, P / 1e5), td.bubble_t,
                    (h2s, np.array([z1, 1.0 - z1]), P), True))
    return out


def ch4_h2s():
    """Methane and hydrogen sulfide (Tc, Pc, omega of Michelsen's stability problem) under PR."""
    base = sample("natural-gas")["pure"]["METHANE"]
    pure = {}
    for name, (tc, pc, om) in (("CH4", (190.6, 4.60e6, 0.008)), ("H2S", (373.2, 8.94e6, 0.1))):
        pure[name] = dict(base, TC=tc, PC=pc, OMEGA=om)
    return td.PropertyPackage(components=["CH4", "H2S"], method="PENG-ROB", pure=pure,
                              kij={("CH4", "H2S"): {"ij": {"A": 0.083}, "ji": {}}})


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeat", type=int, default=5000, help="timed calls per round")
    ap.add_argument("--eos-repeat", type=int, default=300, help="timed calls per round, EOS cases")
    ap.add_argument("--rounds", type=int, default=5, help="rounds per case (the lowest median is shown)")
    args = ap.parse_args(argv)
    print(versions())
    print("median time per call, lowest of %d rounds of %d calls (%d for EOS)"
          % (args.rounds, args.repeat, args.eos_repeat))
    last = None
    for label, name, fn, fargs, eos in cases():
        if label != last:
            print("\n" + label)
            last = label
        ns = per_call_ns(fn, fargs, repeat=args.eos_repeat if eos else args.repeat, rounds=args.rounds,
                         warmup=50)
        print("  %-24s %10.2f us" % (name, ns / 1000.0))
    side_by_side(args)


if __name__ == "__main__":
    main()
