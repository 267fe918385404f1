"""The kernels release the GIL while the core computes: during one long kernel call on the main
thread, a pure-Python thread keeps running. (A kernel that held the GIL would let the other thread
run only between calls, so its counter would not move while the call lasts.)"""

import math
import threading
import time

import numpy as np
import pytest

import brenvik.thermo_kernels as k


def _big_hoc(n=600):
    hoc = np.zeros((6, n, n))
    hoc[0], hoc[1], hoc[2] = 0.1, 300.0, 4.0
    return (350.0, hoc)


def _big_nrtl(n=700):
    p6 = np.zeros((6, n, n))
    p6[1], p6[2] = 100.0, 0.3
    idx = np.arange(n)
    p6[:, idx, idx] = 0.0
    return (np.full(n, 1.0 / n), 350.0, 1, p6)


def _big_eos(n=1200):
    return (np.full(n, 1.0 / n), 300.0, 1e6, np.full(n, 400.0), np.full(n, 4e6), np.full(n, 0.2),
            np.zeros((3, n, n)), k.EOS_PR, 1)


CASES = [("_k_hoc_B", _big_hoc), ("_k_lngamma", _big_nrtl), ("_k_eos", _big_eos)]


def _other_thread_ran_inside(fn, args):
    """True when a spinning Python thread took time stamps inside the middle third of one call.

    A call that holds the GIL can still let the other thread run just before and just after it
    (pending switch requests are served at the next bytecode), never in its middle.
    """
    stamps = []
    stop = threading.Event()
    started = threading.Event()
    clock = time.perf_counter

    def spin():
        started.set()
        while not stop.is_set():
            stamps.append(clock())

    t = threading.Thread(target=spin)
    t.start()
    started.wait()
    try:
        t0 = clock()
        fn(*args)
        t1 = clock()
    finally:
        stop.set()
        t.join()
    third = (t1 - t0) / 3.0
    return any(t0 + third < s < t1 - third for s in stamps)


@pytest.mark.parametrize("name,make", CASES, ids=[c[0] for c in CASES])
def test_other_threads_run_during_a_kernel_call(name, make):
    fn, args = getattr(k, name), make()
    fn(*args)  # warm up outside the measurement
    # the best of three calls, so that one unlucky schedule does not decide
    assert any(_other_thread_ran_inside(fn, args) for _ in range(3)), name


def test_the_probe_sees_a_call_that_holds_the_gil():
    # math.factorial of a large number is a C call that keeps the GIL throughout.
    assert not _other_thread_ran_inside(math.factorial, (60000,))
