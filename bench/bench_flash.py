"""Median time per call of the flash functions of brenvik.thermodynamic.

Run from a development build:
    PYTHONPATH=build/<dir>/pkg python bench/bench_flash.py [--repeat N] [--rounds N]

Cases: the acetone-methanol-water NRTL sample (ideal vapor) at 340 K and 1 atm, where the feed
0.3/0.3/0.4 splits into two phases, and a five-component Peng-Robinson gas (methane ... n-pentane
with the kij of the natural-gas sample) at 220 K and 3 MPa, also two-phase. Every call is timed
on its own with time.perf_counter_ns; the median over the repeats of one round is taken, and the
lowest median of a few rounds is printed (other processes on the machine only ever add time).
OpenBLAS is held to one thread so that idle BLAS workers do not compete for the cores.

The flash with H given is also timed on nitrogen and methane ... n-butane with the constants and
kij of the natural-gas sample and its fractions normalised, at 3 MPa, under PENG-ROB and RK-SOAVE,
for the enthalpy of the two-phase state at 220 K. Where thermopack is installed (a peer, for this
script only), its PR and SRK models of the same components and kij are timed side by side
(two_phase_phflash for its own enthalpy at 220 K). Its pure-component constants are its own and
cannot be set from Python; to check that both flashes give the same temperature, a brenvik package
takes them (converted to the rounded Omega constants of brenvik: Tc = Tc' / tau^2, Pc = Pc'
Omega_b / Omega_b,exact / tau^2, m = c0 m', tau = (1 + m) / (c0 + m), c0 = sqrt(Omega_a,exact
Omega_b / (Omega_a Omega_b,exact))) and both flash that same equation.
"""

import math

import argparse
import os

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")

import numpy as np  # noqa: E402

import brenvik.thermodynamic as td  # noqa: E402
from brenvik import data  # noqa: E402

from _timing import per_call_ns, versions  # noqa: E402


def five_component_gas():
    kw = data.sample("natural-gas")
    kw["components"] = ["METHANE", "ETHANE", "PROPANE", "N-BUTANE", "N-PENTANE"]
    kw["kij"] = {k: v for k, v in kw["kij"].items() if set(k) <= set(kw["components"])}
    return td.PropertyPackage(**kw)


GAS5 = ["NITROGEN", "METHANE", "ETHANE", "PROPANE", "N-BUTANE"]
PEER_NAMES = {"NITROGEN": "N2", "METHANE": "C1", "ETHANE": "C2", "PROPANE": "C3", "N-BUTANE": "NC4"}
# method: rounded Omega_a, Omega_b; exact Omega_a, Omega_b; m(omega) coefficients; peer name
EOS_CONSTANTS = {
    "PENG-ROB": (0.45724, 0.0778, 0.45723552892138218, 0.077796073903888455, (0.37464, 1.54226, -0.26992), "PR"),
    "RK-SOAVE": (0.42748, 0.08664, 0.42748023354034140, 0.086640349964957721, (0.48, 1.574, -0.176), "SRK"),
}


def natural_gas_five(method, pure=None):
    kw = data.sample("natural-gas")
    kw["components"] = GAS5
    kw["kij"] = {k: v for k, v in kw["kij"].items() if set(k) <= set(GAS5)}
    kw["method"] = method
    if pure:
        kw["pure"] = {c: {**kw["pure"][c], **pure.get(c, {})} for c in kw["pure"]}
    feed = data.feed("natural-gas")
    z = np.array([feed[c] for c in GAS5])
    return td.PropertyPackage(**kw), z / z.sum()


def peer(method, pp):
    """thermopack's model of pp's components and kij, and the constants that make brenvik's equation its own."""
    try:
        from thermopack.cubic import cubic
    except ImportError:
        return None, None
    oa, ob, oae, obe, (p0, p1, p2), name = EOS_CONSTANTS[method]
    eos = cubic(",".join(PEER_NAMES[c] for c in pp.components), name)
    k0 = np.asarray(pp.kij)[0]
    for i in range(pp.n):
        for j in range(i + 1, pp.n):
            eos.set_kij(i + 1, j + 1, float(k0[i, j]))
    c0 = math.sqrt(oae * ob / (oa * obe))
    pure = {}
    for i, c in enumerate(pp.components):
        Tc, _, Pc = eos.get_critical_parameters(i + 1)
        m = c0 * (p0 + p1 * eos.acentric_factor(i + 1) + p2 * eos.acentric_factor(i + 1) ** 2)
        tau = (1 + m) / (c0 + m)
        omega = (-p1 + math.sqrt(p1 * p1 - 4 * p2 * (p0 - m))) / (2 * p2)
        pure[c] = {"TC": Tc / tau ** 2, "PC": Pc * ob / obe / tau ** 2, "OMEGA": omega}
    return eos, pure


def peer_h(eos, z, T, P):
    """thermopack's enthalpy [J/mol] of its TP flash."""
    x, y, bv, bl, _ = eos.two_phase_tpflash(T, P, z)
    h = 0.0
    if bv > 0:
        h += bv * eos.enthalpy(T, P, y, eos.VAPPH)[0]
    if bl > 0:
        h += bl * eos.enthalpy(T, P, x, eos.LIQPH)[0]
    return h


def h_flash_cases(repeat, rounds):
    """Median [us] of flash(..., H=...) and of the peer's PH flash, per method."""
    T, P = 220.0, 3e6
    rows = []
    for method in EOS_CONSTANTS:
        pp, z = natural_gas_five(method)
        H = td.flash_tp(pp, z, T, P)["H"]
        ours = per_call_ns(td.flash, (pp, z, P), kwargs={"H": H}, repeat=repeat, rounds=rounds, warmup=20) / 1e3
        eos, pure = peer(method, pp)
        theirs = check = None
        if eos is not None:
            h = peer_h(eos, z, T, P)
            theirs = per_call_ns(eos.two_phase_phflash, (P, z, h), repeat=repeat, rounds=rounds, warmup=20) / 1e3
            same, _ = natural_gas_five(method, pure)
            check = (td.flash(same, z, P, H=td.flash_tp(same, z, T, P)["H"])["T"], eos.two_phase_phflash(P, z, h).T)
        rows.append((method, ours, theirs, check))
    return rows


def cases(repeat):
    nrtl = td.PropertyPackage(**data.sample("acetone-methanol-water"))
    x = np.array([0.3, 0.3, 0.4])
    T, P = 340.0, 101325.0
    h = td.flash_tp(nrtl, x, T, P)["H"]
    gas = five_component_gas()
    z = np.array([0.80, 0.08, 0.06, 0.04, 0.02])
    assert 0 < td.flash_tp(nrtl, x, T, P)["beta"] < 1 and 0 < td.flash_tp(gas, z, 220.0, 3e6)["beta"] < 1
    label = "NRTL ternary (acetone-methanol-water), 340 K, 1 atm, two phases"
    gas_label = "Peng-Robinson five components (C1-C5), 220 K, 3 MPa, two phases"
    return [
        (label, "flash_tp", td.flash_tp, (nrtl, x, T, P), {}, repeat),
        (label, "flash(..., H=...)", td.flash, (nrtl, x, P), {"H": h}, max(1, repeat // 20)),
        (gas_label, "flash_tp", td.flash_tp, (gas, z, 220.0, 3e6), {}, repeat),
        (gas_label, "flash(..., H=...)", td.flash, (gas, z, 3e6), {"H": td.flash_tp(gas, z, 220.0, 3e6)["H"]},
         max(1, repeat // 20)),
    ]


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--repeat", type=int, default=10000, help="timed calls per round (flash with H: 1/20)")
    ap.add_argument("--rounds", type=int, default=5, help="rounds per case (the lowest median is shown)")
    args = ap.parse_args(argv)
    print(versions())
    print("median time per call, lowest of %d rounds" % args.rounds)
    last = None
    for label, name, fn, fargs, kw, repeat in cases(args.repeat):
        if label != last:
            print("\n" + label)
            last = label
        ns = per_call_ns(fn, fargs, kwargs=kw, repeat=repeat, rounds=args.rounds, warmup=50)
        print("  %-24s %8.2f us   (%d calls per round)" % (name, ns / 1000.0, repeat))
    print("\nN2, C1-nC4 (natural-gas sample, fractions normalised), 3 MPa: flash(..., H=...) of the state at 220 K")
    for method, ours, theirs, check in h_flash_cases(max(1, args.repeat // 20), args.rounds):
        line = "  %-10s brenvik %8.2f us" % (method, ours)
        if theirs is not None:
            line += "   thermopack two_phase_phflash %8.2f us   ratio %.2fx" % (theirs, theirs / ours)
            line += "   (same equation: T %.10f K and %.10f K)" % check
        print(line)


if __name__ == "__main__":
    main()
