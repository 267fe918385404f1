"""Time of a parameter report from the open databanks (extra brenvik[databank]).

    PYTHONPATH=build/<dir>/pkg python bench/bench_databank.py

Cases: the first report of a binary (ethanol-water, NRTL) in a fresh process, with every table
still to be read (median of 5 processes; brenvik.thermodynamic is imported before the clock
starts, the databank packages after); a report of another binary in that process (tables read,
compounds new); and a repeated report of the first binary (the per-process cache; median per
call).
"""

import json
import os
import statistics
import subprocess
import sys

from _timing import block_ns

COMPS = {"ETHANOL": "64-17-5", "WATER": "water"}
OTHER = {"ACETONE": "acetone", "METHANOL": "methanol"}

CHILD = r"""
import json, sys, time
import brenvik.thermodynamic
from brenvik import databank
comps, other = json.loads(sys.argv[1]), json.loads(sys.argv[2])
t0 = time.perf_counter()
databank.report(comps, "NRTL")
t1 = time.perf_counter()
databank.report(other, "NRTL")
t2 = time.perf_counter()
print(json.dumps([t1 - t0, t2 - t1]))
"""


def fresh_process():
    out = subprocess.run([sys.executable, "-c", CHILD, json.dumps(COMPS), json.dumps(OTHER)],
                         capture_output=True, text=True, env=os.environ.copy(), check=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    import logging

    logging.getLogger("brenvik").setLevel(logging.ERROR)
    runs = [fresh_process() for _ in range(5)]
    first = statistics.median(r[0] for r in runs)
    second = statistics.median(r[1] for r in runs)
    print("first report of a binary, fresh process (tables cold): %8.3f s   (limit 2 s)" % first)
    print("report of another binary, tables read:                  %8.3f s" % second)

    from brenvik import databank

    databank.report(COMPS, "NRTL")
    t = block_ns(lambda: databank.report(COMPS, "NRTL"), inner=200, blocks=7)
    print("repeated report (cache):                                %8.3f ms  (limit 5 ms)"
          % (t / 1e6))


if __name__ == "__main__":
    main()
