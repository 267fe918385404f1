"""Median time of the batch functions against the scalar public functions.

    PYTHONPATH=build/dev/pkg python3 bench/bench_batch.py

Case: 10 000 TP flashes of the NRTL ternary acetone-methanol-water (the built-in sample) at
101325 Pa, feeds spread over the composition simplex and temperatures from 320 K to 380 K
(about a third one liquid, a third two phases, a third one vapor). Printed: the median time
of the whole batch on one and two threads, the speed-up, and the cost per state against the
median per call of the scalar brenvik.thermodynamic.flash_tp over the same states. Targets:
one thread under 25 ms, two threads at least 1.7 times faster, per state at most half the
scalar call. Build type: the package found on the path (Release by default).
"""


import time

import numpy as np

from brenvik import batch, data
from brenvik import thermodynamic as td

from _timing import median_s

N = 10_000


def main():
    pp = data.package("acetone-methanol-water")
    rng = np.random.default_rng(2026)
    z = rng.dirichlet(np.ones(3), N)
    T = rng.uniform(320.0, 380.0, N)
    P = 101325.0
    r = batch.flash_tp(pp, z, T, P)
    beta = r["beta"]
    print(f"states: {N}, one liquid {np.mean(beta == 0):.0%}, two phases "
          f"{np.mean((beta > 0) & (beta < 1)):.0%}, one vapor {np.mean(beta == 1):.0%}, "
          f"status converged {np.mean(r['status'] == 'converged'):.0%}")

    t1 = median_s(lambda: batch.flash_tp(pp, z, T, P, threads=1))
    t2 = median_s(lambda: batch.flash_tp(pp, z, T, P, threads=2))
    sub = range(0, N, 10)

    def scalar():
        for k in sub:
            td.flash_tp(pp, z[k], T[k], P)

    ts = median_s(scalar, repeats=7) / len(sub)
    print(f"batch flash_tp, 1 thread : {t1 * 1e3:8.2f} ms  ({t1 / N * 1e6:.2f} us/state; target < 25 ms)")
    print(f"batch flash_tp, 2 threads: {t2 * 1e3:8.2f} ms  (speed-up {t1 / t2:.2f}x; target >= 1.7x)")
    print(f"scalar flash_tp          : {ts * 1e6:8.2f} us/call (batch/scalar per state "
          f"{t1 / N / ts:.2f}; target <= 0.5)")

    x = z
    for name, fn in [
        ("kvalues", lambda th: batch.kvalues(pp, T, P, x, threads=th)),
        ("lngamma", lambda th: batch.lngamma(pp, x, T, threads=th)),
    ]:
        a, b = median_s(lambda: fn(1)), median_s(lambda: fn(2))
        print(f"batch {name:8s}, 1 / 2 threads: {a * 1e3:7.2f} / {b * 1e3:7.2f} ms")
    if hasattr(td, "bubble_t"):
        xs = z[:2000]
        for name, fn in [
            ("bubble_t", lambda th: batch.bubble_t(pp, xs, P, threads=th)),
            ("bubble_p", lambda th: batch.bubble_p(pp, xs, 340.0, threads=th)),
        ]:
            a, b = median_s(lambda: fn(1), 7), median_s(lambda: fn(2), 7)
            print(f"batch {name:8s} (2000 states), 1 / 2 threads: {a * 1e3:7.2f} / {b * 1e3:7.2f} ms")

    big(pp)


def big(pp, N=100_000):
    """100 000 flashes: wall time on one and two threads (target: two at least 1.8 times one), and
    the CPU time of the calling thread against the whole process on two threads, which shows the
    share of serial work even where other processes hold the cores (wall time then says little)."""
    rng = np.random.default_rng(7)
    z = rng.dirichlet(np.ones(3), N)
    T = rng.uniform(320.0, 380.0, N)
    P = 101325.0
    t1 = median_s(lambda: batch.flash_tp(pp, z, T, P, threads=1), 5)
    t2 = median_s(lambda: batch.flash_tp(pp, z, T, P, threads=2), 5)
    c0, p0 = time.thread_time(), time.process_time()
    batch.flash_tp(pp, z, T, P, threads=2)
    main_cpu, all_cpu = time.thread_time() - c0, time.process_time() - p0
    p1 = time.process_time()
    batch.flash_tp(pp, z, T, P, threads=1)
    one_cpu = time.process_time() - p1
    print(f"batch flash_tp, {N} states: 1 thread {t1 * 1e3:.1f} ms, 2 threads {t2 * 1e3:.1f} ms "
          f"(speed-up {t1 / t2:.2f}x; target >= 1.8x); on 2 threads the calling thread used "
          f"{main_cpu / all_cpu:.0%} of the CPU time (ideal 50%) and the process "
          f"{all_cpu / one_cpu:.2f} times the CPU time of one thread (ideal 1.00; the speed-up that "
          f"two free cores give is about 2 / this)")


if __name__ == "__main__":
    main()
