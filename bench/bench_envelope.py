"""Median time per call of the critical point and the traced phase envelope.

Run from a development build:
    PYTHONPATH=build/<dir>/pkg python bench/bench_envelope.py [--repeat N] [--rounds N]

Case: the Peng-Robinson natural-gas sample (methane ... n-pentane, N2, CO2 with the sample's kij)
and its feed. Timed: critical_point, trace_envelope from 1 bar (the whole envelope with the
critical point, cricondenbar and cricondentherm), and phase_envelope over 60 pressures from 1 bar
to 10 MPa for comparison. Where thermopack is installed (a peer, for this script only), its PR
model of the same components and kij is timed side by side: critical and get_envelope_twophase
from 1 bar with calc_criconden. Its pure-component constants are its own, so its points differ
slightly from ours; the timing compares the same work. Every call is timed on its own; the median
over the repeats of one round is taken, and the lowest median of a few rounds is printed.
"""

import argparse
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import brenvik.thermodynamic as td  # noqa: E402
from brenvik import data  # noqa: E402

from _timing import per_call_ns, versions  # noqa: E402

PEER_NAMES = {"METHANE": "C1", "ETHANE": "C2", "PROPANE": "C3", "N-BUTANE": "NC4", "N-PENTANE": "NC5",
              "NITROGEN": "N2", "CO2": "CO2"}


def peer(pp, z):
    try:
        from thermopack.cubic import cubic
    except ImportError:
        return None
    names = [PEER_NAMES[c] for c in pp.components]
    eos = cubic(",".join(names), "PR")
    n = len(names)
    k0 = np.asarray(pp.kij)[0]
    for i in range(n):
        for j in range(i + 1, n):
            eos.set_kij(i + 1, j + 1, float(k0[i, j]))
    return eos


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeat", type=int, default=30)
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args(argv)
    pp = data.package("natural-gas")
    f = data.feed("natural-gas")
    z = np.array([f[c] for c in pp.components])
    print(versions())
    env = td.trace_envelope(pp, z)
    print(f"brenvik trace: {len(env['T'])} points, critical {env['critical']}, "
          f"cricondenbar {env['cricondenbar']}, cricondentherm {env['cricondentherm']}")

    def t(fn, *a, repeat=args.repeat, **kw):
        return per_call_ns(fn, a, kwargs=kw, repeat=repeat, rounds=args.rounds, warmup=2) / 1e6

    ours = {
        "critical_point": t(td.critical_point, pp, z),
        "trace_envelope": t(td.trace_envelope, pp, z),
        "phase_envelope, 60 pressures": t(td.phase_envelope, pp, z, np.linspace(1e5, 1e7, 60), repeat=5),
    }
    eos = peer(pp, z)
    theirs = {}
    if eos is not None:
        T, P, *_ = eos.get_envelope_twophase(1e5, z, maximum_pressure=1.5e7, calc_criconden=True)
        print(f"thermopack trace: {len(T)} points")
        theirs["critical_point"] = t(eos.critical, z)
        theirs["trace_envelope"] = t(eos.get_envelope_twophase, 1e5, z, maximum_pressure=1.5e7,
                                     calc_criconden=True)
    print(f"{'':32s} {'brenvik':>10s} {'thermopack':>11s} {'ratio':>7s}")
    for k, v in ours.items():
        w = theirs.get(k)
        extra = f" {w:9.3f} ms {w / v:6.1f}x" if w is not None else ""
        print(f"{k:32s} {v:7.3f} ms{extra}")


if __name__ == "__main__":
    main()
