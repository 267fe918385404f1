"""Median time per call of the vapor-liquid-liquid flash of brenvik.thermodynamic.

Run from a development build:
    PYTHONPATH=build/<dir>/pkg python bench/bench_vlle.py [--repeat N] [--rounds N]

Cases (packages from the databank extra):
- water / methane / propane / n-hexane under SRK (kij water-hydrocarbon 0.5, the others 0) at
  330 K and 2 MPa, feed 0.5 / 0.15 / 0.1 / 0.25: a vapor and two liquids. Where the thermo
  package is importable, its FlashVLN (SRK gas and two SRK liquids, the same critical constants,
  acentric factors and kij) flashes the same state side by side.
- water / n-butanol / ethanol, NRTL (ChemSep parameters), 365 K and 1 atm, feed 0.75 / 0.2 / 0.05:
  a vapor and two liquids; flash_tp on the same feed beside it.
- the TP flash of the natural-gas sample (seven components, Peng-Robinson) at one vapor (300 K)
  and one liquid (150 K), 5 MPa: the cost of the stability check of a single-phase answer.
Every call is timed on its own; the median of a round, the lowest of a few rounds is printed.
"""

import argparse
import logging
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import brenvik.thermodynamic as td  # noqa: E402
from brenvik import data, databank  # noqa: E402

from _timing import per_call_ns, versions  # noqa: E402


def srk_four():
    comps = {"WATER": "water", "C1": "methane", "C3": "propane", "C6": "n-hexane"}
    rep = databank.report(comps, "RK-SOAVE")
    table = rep["binary"].setdefault("RKSKBV", {})
    for hc in ("C1", "C3", "C6"):
        table[("WATER", hc)] = {"ij": {"A": 0.5}, "ji": {"A": 0.5}, "source": "bench value"}
    return td.PropertyPackage.from_report(list(comps), "RK-SOAVE", rep)


def thermo_flasher(pp):
    """thermo's FlashVLN with the constants of pp (SRK), or None where thermo is missing."""
    try:
        from thermo import (CEOSGas, CEOSLiquid, ChemicalConstantsPackage, FlashVLN,
                            PropertyCorrelationsPackage, SRKMIX)
    except ImportError:
        return None
    ids = ["water", "methane", "propane", "hexane"]
    constants, properties = ChemicalConstantsPackage.from_IDs(ids)
    n = len(ids)
    Tcs, Pcs, omegas = (list(map(float, getattr(pp, a))) for a in ("TCE", "PCE", "OMEGAE"))
    kijs = [[float(pp.kij[0, i, j]) for j in range(n)] for i in range(n)]
    constants = ChemicalConstantsPackage(Tcs=Tcs, Pcs=Pcs, omegas=omegas, MWs=constants.MWs,
                                         CASs=constants.CASs, names=constants.names)
    eos_kwargs = dict(Tcs=Tcs, Pcs=Pcs, omegas=omegas, kijs=kijs)
    hcg = properties.HeatCapacityGases
    gas = CEOSGas(SRKMIX, eos_kwargs, HeatCapacityGases=hcg)
    liq = CEOSLiquid(SRKMIX, eos_kwargs, HeatCapacityGases=hcg)
    properties = PropertyCorrelationsPackage(constants, HeatCapacityGases=hcg)
    return FlashVLN(constants, properties, liquids=[liq, liq], gas=gas)


def nrtl_three():
    comps = {"WATER": "water", "BUOH": "1-butanol", "ETOH": "ethanol"}
    return td.PropertyPackage.from_report(list(comps), "NRTL", databank.report(comps, "NRTL"))


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeat", type=int, default=2000, help="timed calls per round")
    ap.add_argument("--rounds", type=int, default=5, help="rounds per case (the lowest median)")
    args = ap.parse_args(argv)
    # flash_tp warns, on every call, that the NRTL feed splits into two liquids
    logging.getLogger("brenvik").setLevel(logging.ERROR)
    print(versions())
    print("median time per call, lowest of %d rounds" % args.rounds)

    def time_us(fn, fargs, kw=None, repeat=args.repeat):
        return per_call_ns(fn, fargs, kwargs=kw or {}, repeat=repeat, rounds=args.rounds,
                           warmup=10) / 1000.0

    srk = srk_four()
    z, T, P = np.array([0.5, 0.15, 0.1, 0.25]), 330.0, 2e6
    r = td.flash_vlle(srk, z, P, T=T)
    print("\nSRK water / methane / propane / n-hexane, %g K, %g Pa: %s, fractions %s"
          % (T, P, r["phases"], np.round(r["fractions"], 4)))
    t_b = time_us(td.flash_vlle, (srk, z, P), {"T": T})
    print("  %-28s %10.1f us" % ("flash_vlle", t_b))
    fl = thermo_flasher(srk)
    if fl is None:
        print("  thermo is not importable: no FlashVLN beside it")
    else:
        res = fl.flash(T=T, P=P, zs=list(z))
        print("  FlashVLN: %d phases, vapor fraction %.4f" % (res.phase_count, res.VF))
        t_t = time_us(lambda: fl.flash(T=T, P=P, zs=list(z)), (), repeat=max(1, args.repeat // 50))
        print("  %-28s %10.1f us   (%.0f times flash_vlle)" % ("thermo FlashVLN", t_t, t_t / t_b))

    nrtl = nrtl_three()
    z, T, P = np.array([0.75, 0.2, 0.05]), 365.0, 101325.0
    r = td.flash_vlle(nrtl, z, P, T=T)
    print("\nNRTL water / n-butanol / ethanol, %g K, %g Pa: %s, fractions %s"
          % (T, P, r["phases"], np.round(r["fractions"], 4)))
    t_v = time_us(td.flash_vlle, (nrtl, z, P), {"T": T})
    t_tp = time_us(td.flash_tp, (nrtl, z, T, P))
    print("  %-28s %10.1f us" % ("flash_vlle", t_v))
    print("  %-28s %10.1f us   (flash_vlle: %.1f times)" % ("flash_tp", t_tp, t_v / t_tp))

    gas = td.PropertyPackage(**data.sample("natural-gas"))
    z = np.array([0.8, 0.07, 0.05, 0.03, 0.02, 0.02, 0.01])
    print("\nPeng-Robinson natural gas (seven components), 5 MPa, flash_tp of one phase")
    for T in (300.0, 150.0):
        beta = td.flash_tp(gas, z, T, 5e6)["beta"]
        print("  %-28s %10.1f us" % ("%g K (beta %g)" % (T, beta), time_us(td.flash_tp, (gas, z, T, 5e6))))


if __name__ == "__main__":
    main()
