"""Median time per call of the key kernels, from Python.

    python3 bench/bench.py            (all cases)
    python3 bench/bench.py eos flash  (cases whose name contains one of the words)

Each case is timed in blocks of `inner` calls; the figure printed is the median over the blocks of the
time per call, the lowest of five rounds. Build type: the installed package (Release by default).
"""

import sys

import numpy as np

import brenvik.thermo_kernels as k

from _timing import block_ns


def plxant_from_dippr101(c1, c2, c3, c4, c5):
    """Extended Antoine row from DIPPR 101 ln P = C1 + C2/T + C3 ln T + C4 T^C5 (P in Pa)."""
    return [c1, c2, 0.0, 0.0, c3, c4, c5, 0.0, 1000.0]


# Acetone, methanol, water: DIPPR 101 vapor-pressure coefficients (Perry's Chemical Engineers'
# Handbook, 8th ed., Table 2-8).
PLX3 = np.array([
    plxant_from_dippr101(69.006, -5599.6, -7.0985, 6.2237e-6, 2.0),
    plxant_from_dippr101(82.718, -6904.5, -8.8622, 7.4664e-6, 2.0),
    plxant_from_dippr101(73.649, -7258.2, -7.3037, 4.1653e-6, 2.0),
])


def nrtl_ternary_p6():
    """NRTL b_ij [K] of acetone(0)-methanol(1)-water(2), alpha 0.3 (a typical regressed set)."""
    n = 3
    p = np.zeros((6, n, n))
    b = {(0, 1): 114.1, (1, 0): 101.9, (0, 2): 602.6, (2, 0): 245.2, (1, 2): -24.5, (2, 1): 307.2}
    for (i, j), v in b.items():
        p[1, i, j] = v
        p[2, i, j] = 0.3
    return p


def gamma_phi_args(n):
    """hargs and vargs of a package without Henry components and with an ideal vapor."""
    hargs = (np.zeros(n, dtype=np.int64), np.zeros((n, n, 7)), np.zeros((n, n), dtype=np.int64),
             np.full(n, 0.2 ** (2 / 3)))
    vargs = (0, np.array([508.1, 512.5, 647.1]), np.array([4.70e6, 8.084e6, 22.064e6]),
             np.array([0.307, 0.566, 0.345]), np.zeros((3, n, n)), np.array([0.233, 0.224, 0.229]),
             np.zeros(n, dtype=np.int64), np.zeros((n, 5)), np.zeros(n, dtype=np.int64),
             np.zeros((6, n, n)))
    return hargs, vargs


# Natural gas for Peng-Robinson: methane, ethane, propane, n-butane, n-pentane
# (Tc, Pc, omega from Poling, Prausnitz and O'Connell, The Properties of Gases and Liquids, 5th ed.).
GAS_TC = np.array([190.56, 305.32, 369.83, 425.12, 469.7])
GAS_PC = np.array([4.599e6, 4.872e6, 4.248e6, 3.796e6, 3.370e6])
GAS_OM = np.array([0.011, 0.099, 0.152, 0.200, 0.252])
GAS_Z = np.array([0.6, 0.1, 0.1, 0.1, 0.1])


def gas_kij():
    kij = np.zeros((3, 5, 5))
    for j, v in enumerate([0.0, 0.0026, 0.014, 0.0133, 0.0230]):  # methane with the others
        kij[0, 0, j] = kij[0, j, 0] = v
    return kij


def cases():
    out = []
    p6 = nrtl_ternary_p6()
    hargs, vargs = gamma_phi_args(3)
    z3 = np.array([0.3, 0.3, 0.4])
    P = 101325.0
    if hasattr(k, "_k_lngamma"):
        out.append(("_k_lngamma (NRTL ternary)", lambda: k._k_lngamma(z3, 340.0, 1, p6)))
    if hasattr(k, "_k_bubble_t") and hasattr(k, "_k_dew_t"):
        Tb, _ = k._k_bubble_t(z3, P, 350.0, 1, p6, PLX3, 1e-10, 100, *hargs, *vargs)
        Td, _ = k._k_dew_t(z3, P, 350.0, 1, p6, PLX3, 1e-10, 100, *hargs, *vargs)
        Tm = 0.5 * (Tb + Td)
        out.append(("_k_bubble_t (NRTL ternary)",
                    lambda: k._k_bubble_t(z3, P, 350.0, 1, p6, PLX3, 1e-9, 100, *hargs, *vargs)))
        if hasattr(k, "_k_flash_tp"):
            beta = k._k_flash_tp(z3, Tm, P, 1, p6, PLX3, 1e-10, 500, *hargs, *vargs)[0]
            out.append((f"_k_flash_tp (NRTL ternary, T {Tm:.2f} K, beta {beta:.3f})",
                        lambda: k._k_flash_tp(z3, Tm, P, 1, p6, PLX3, 1e-10, 500, *hargs, *vargs)))
    kij = gas_kij()
    if hasattr(k, "_k_eos"):
        out.append(("_k_eos (PR, 5 components, vapor root)",
                    lambda: k._k_eos(GAS_Z, 250.0, 5e6, GAS_TC, GAS_PC, GAS_OM, kij, k.EOS_PR, 1)))
    if hasattr(k, "_k_flash_tp_eos"):
        T, Pg = 250.0, 4e6
        beta = k._k_flash_tp_eos(GAS_Z, T, Pg, GAS_TC, GAS_PC, GAS_OM, kij, k.EOS_PR, 1e-10, 500)[0]
        out.append((f"_k_flash_tp_eos (PR natural gas, {T} K, {Pg/1e6} MPa, beta {beta:.3f})",
                    lambda: k._k_flash_tp_eos(GAS_Z, T, Pg, GAS_TC, GAS_PC, GAS_OM, kij, k.EOS_PR,
                                              1e-10, 500)))
    return out


def main(words):
    for name, fn in cases():
        if words and not any(w in name for w in words):
            continue
        print(f"{name:70s} {block_ns(fn, inner=200, blocks=50, rounds=5, warmup=1) / 1000:9.3f} us")


if __name__ == "__main__":
    main(sys.argv[1:])
