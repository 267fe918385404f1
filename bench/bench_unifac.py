"""UNIFAC (brenvik.unifac) and pairs estimated from it (extra brenvik[databank]).

    PYTHONPATH=build/<dir>/pkg python bench/bench_unifac.py

Cases: ln gamma of a 10-component liquid at a new state (T, x) per call, original and Dortmund
UNIFAC, side by side with thermo's UNIFAC on the same groups and state where thermo is
importable (its original-UNIFAC values agree with ours; its Dortmund tables are the 2006 set, ours
the later one); estimating one binary pair (NRTL, WILSON, UNIQUAC); and a parameter report of 10
components from names in a fresh process (most pairs estimated; the time of that report alone,
brenvik.thermodynamic imported before the clock starts).
"""

import json
import os
import statistics
import subprocess
import sys

import numpy as np
from _timing import per_call_ns

NAMES = ["water", "ethanol", "methanol", "acetone", "benzene", "toluene", "n-hexane",
         "ethyl acetate", "1-propanol", "cyclohexane"]

CHILD = r"""
import json, logging, sys, time
import brenvik.thermodynamic
logging.getLogger("brenvik").setLevel(logging.ERROR)
from brenvik import databank
comps = {n: n for n in json.loads(sys.argv[1])}
t0 = time.perf_counter()
rep = databank.report(comps, "NRTL")
t1 = time.perf_counter()
est = sum(1 for p in rep["binary"]["NRTL"].values() if p["source"].startswith("UNIFAC"))
print(json.dumps([t1 - t0, est, len(rep["binary"]["NRTL"])]))
"""


def states(n, count, seed=1):
    rng = np.random.default_rng(seed)
    x = rng.random((count, n)) + 0.01
    return [(xi / xi.sum(), 300.0 + 80.0 * rng.random()) for xi in x]


def lngamma_cases():
    from brenvik import unifac

    try:
        import thermo.unifac as tu
    except ImportError:
        tu = None
    for variant in ("original", "dortmund"):
        groups = [unifac.groups(n, variant) for n in NAMES]
        m = unifac.UNIFAC(groups, variant)
        sts = states(len(NAMES), 64)
        it = iter(range(10 ** 9))

        def ours():
            x, T = sts[next(it) % len(sts)]
            return m.lngamma(x, T)

        t_ours = per_call_ns(ours, repeat=2000, rounds=5, warmup=50)
        line = "ln gamma, 10 components, %-8s  brenvik %8.2f us" % (variant, t_ours / 1e3)
        if tu is not None:
            if variant == "original":
                ge = tu.UNIFAC.from_subgroups(sts[0][1], list(sts[0][0]), groups, version=0)
            else:
                ge = tu.UNIFAC.from_subgroups(sts[0][1], list(sts[0][0]), groups, version=1,
                                              subgroups=tu.DOUFSG,
                                              interaction_data=tu.DOUFIP2006)
            jt = iter(range(10 ** 9))

            def theirs():
                x, T = sts[next(jt) % len(sts)]
                return ge.to_T_xs(T, list(x)).lngammas()

            t_theirs = per_call_ns(theirs, repeat=200, rounds=5, warmup=10)
            diff = max(np.abs(np.array(ge.to_T_xs(T, list(x)).lngammas()) - m.lngamma(x, T)).max()
                       for x, T in sts[:8])
            line += "   thermo %9.2f us   ratio %6.1f (at least 20)   max |d ln gamma| %.1e" % (
                t_theirs / 1e3, t_theirs / t_ours, diff)
        print(line)


def estimate_cases():
    from brenvik import unifac

    pairs = [("water", "benzene"), ("ethanol", "water"), ("n-hexane", "acetone")]
    for method in ("NRTL", "WILSON", "UNIQUAC"):
        for a, b in pairs:
            ga, gb = unifac.groups(a, "dortmund"), unifac.groups(b, "dortmund")
            t = per_call_ns(unifac.estimate_binary, (ga, gb, method, (310.0, 390.0)),
                            repeat=15, rounds=3, warmup=2)
            print("estimate one pair %-8s %-22s %8.2f ms  (limit 20 ms)"
                  % (method, a + " / " + b, t / 1e6))


def report_case():
    runs = []
    for _ in range(3):
        out = subprocess.run([sys.executable, "-c", CHILD, json.dumps(NAMES)], capture_output=True,
                             text=True, env=os.environ.copy(), check=True)
        runs.append(json.loads(out.stdout.strip().splitlines()[-1]))
    t = statistics.median(r[0] for r in runs)
    print("report of 10 components from names, fresh process: %6.3f s (limit 1 s); "
          "%d of %d NRTL pairs estimated" % (t, runs[0][1], runs[0][2]))


def main():
    lngamma_cases()
    estimate_cases()
    report_case()


if __name__ == "__main__":
    main()
