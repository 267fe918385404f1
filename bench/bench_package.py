"""Median time per call of building a PropertyPackage and reading its kernel argument groups.

    PYTHONPATH=build/<dir>/pkg python bench/bench_package.py

Cases: a 20-component NRTL package with all 190 pairs given (construction), and the
properties p6, vargs, hargs of a built package (after their caches are filled).
"""


import numpy as np

from brenvik.thermodynamic import PropertyPackage

from _timing import block_ns


def nrtl_case(n=20):
    rng = np.random.default_rng(1)
    ids = [f"C{k}" for k in range(n)]
    pure = {c: dict(MW=50.0 + k, TC=400.0 + 5 * k, PC=4e6, OMEGA=0.2 + 0.01 * k,
                    PLXANT=[70.0, -7000.0, 0.0, 0.0, -8.0, 1e-6, 2.0, 200.0, 600.0],
                    CPIGDP=[33363.0, 26790.0, 2610.5, 8896.0, 1169.0, 100.0, 2273.0],
                    DHVLDP=[5e7, 0.4, 0.0, 0.0, 0.0],
                    DNLDIP=([5.459, 0.30542, 647.13, 0.081], "rho = A / B^(1 + (1 - T/C)^D)"),
                    ZC=0.26, VC=0.2, RGYR=3e-10, MUP=0.0)
            for k, c in enumerate(ids)}
    nrtl = {}
    for i in range(n):
        for j in range(i + 1, n):
            nrtl[(ids[i], ids[j])] = {
                "ij": {"A": float(rng.normal()), "B": float(rng.normal(0, 300)), "C": 0.3},
                "ji": {"A": float(rng.normal()), "B": float(rng.normal(0, 300))}}
    return ids, pure, nrtl


def main():
    ids, pure, nrtl = nrtl_case()
    print(f"{'case':<48} {'median per call':>16}")
    build = block_ns(lambda: PropertyPackage(ids, "NRTL", pure, nrtl), inner=10, blocks=31)
    print(f"{'build 20-component NRTL, 190 pairs':<48} {build / 1e3:>13.1f} us")
    pp = PropertyPackage(ids, "NRTL-HOC", pure, nrtl)
    pp.vargs, pp.hargs, pp.p6
    for name in ("p6", "vargs", "hargs"):
        f = {"p6": lambda: pp.p6, "vargs": lambda: pp.vargs, "hargs": lambda: pp.hargs}[name]
        ns = block_ns(f, inner=2000, blocks=51)
        print(f"{'read ' + name + ' (20 components, cached)':<48} {ns:>13.0f} ns")


if __name__ == "__main__":
    main()
