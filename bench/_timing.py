"""The timing harness of the bench scripts: medians per call, the lowest of a few rounds.

Other processes on the machine only ever add time, so the lowest median of a few rounds is the
figure printed. Imported by the scripts of this folder (run as `python bench/<script>.py`, which
puts this folder on the path).
"""

import statistics
import sys
import time


def per_call_ns(fn, args=(), *, repeat, rounds, warmup, kwargs=None, setup=None):
    """Median [ns] of fn(*args, **kwargs) timed call by call over `repeat` calls, lowest of `rounds`.

    warmup: untimed calls first (at most `repeat`): caches on the package, imports, branch
    predictors. setup: when given, fn(*setup()) with setup run outside the timer before every
    call (args is then not used).
    """
    if kwargs:
        fn = _with_kwargs(fn, kwargs)
    for _ in range(min(warmup, repeat)):
        fn(*(setup() if setup else args))
    clock = time.perf_counter_ns
    best = None
    for _ in range(rounds):
        times = []
        if setup is None:
            for _ in range(repeat):
                t0 = clock()
                fn(*args)
                times.append(clock() - t0)
        else:
            for _ in range(repeat):
                a = setup()
                t0 = clock()
                fn(*a)
                times.append(clock() - t0)
        m = statistics.median(times)
        best = m if best is None else min(best, m)
    return best


def _with_kwargs(fn, kwargs):
    def call(*args):
        return fn(*args, **kwargs)

    return call


def block_ns(fn, *, inner, blocks, rounds=1, warmup=0):
    """Median [ns] per call over `blocks` blocks of `inner` calls of fn(), lowest of `rounds`.

    For calls too short to time one by one; warmup: untimed calls first.
    """
    for _ in range(warmup):
        fn()
    clock = time.perf_counter_ns
    best = float("inf")
    for _ in range(rounds):
        per_call = []
        for _ in range(blocks):
            t0 = clock()
            for _ in range(inner):
                fn()
            per_call.append((clock() - t0) / inner)
        best = min(best, statistics.median(per_call))
    return best


def median_s(fn, repeats=15):
    """Median [s] of fn() over `repeats` calls after one untimed call (for calls of milliseconds)."""
    return block_ns(fn, inner=1, blocks=repeats, warmup=1) / 1e9


def versions(*extra):
    """'python X, numpy Y, [name Z, ...] brenvik.thermodynamic from PATH': what was measured.

    extra: (name, version) pairs printed after numpy.
    """
    import numpy as np

    import brenvik.thermodynamic as td

    parts = ["python %s" % sys.version.split()[0], "numpy %s" % np.__version__]
    parts += ["%s %s" % (name, version) for name, version in extra]
    parts.append("brenvik.thermodynamic from %s" % td.__file__)
    return ", ".join(parts)
