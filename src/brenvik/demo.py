"""A short tour of brenvik on the built-in samples: ``python -m brenvik.demo``.

Builds property packages from brenvik.data and calls the public functions of
brenvik.thermodynamic: vapor pressures, activity coefficients, enthalpies, then for one
activity-coefficient method (ethanol-water, NRTL) and one equation of state (natural gas,
Peng-Robinson) a TP flash, a bubble and a dew point and a flash at a given enthalpy, and a
Txy diagram with the azeotrope of ethanol and water.
Units: K, Pa, kmol, J. With ``--plots DIR`` the diagrams are also drawn into DIR (matplotlib).
"""

import sys

import numpy as np

from brenvik import data

P_ATM = 101325.0


def _fmt(v, form="7.4f"):
    return " ".join(format(float(a), form) for a in np.atleast_1d(v))


def _title(text):
    print()
    print(text)
    print("-" * len(text))


def _flash_line(label, r):
    print("  %-28s T = %7.2f K  beta = %6.4f  H = %12.5e J/kmol  S = %11.4e J/kmol-K"
          % (label, r["T"], r["beta"], r["H"], r["S"]))


def section_samples(td):
    _title("Built-in samples (brenvik.data)")
    for name in data.samples():
        kw = data.sample(name)
        print("  %-24s %-9s %s" % (name, kw["method"], ", ".join(kw["components"])))


def section_properties(td):
    _title("Ethanol-water, NRTL: properties of x = (0.3, 0.7) at 350 K, 1 atm")
    pp = td.PropertyPackage(**data.sample("ethanol-water"))
    x = np.array([0.3, 0.7])
    print("  components          %s" % "  ".join("%9s" % c for c in pp.components))
    print("  Psat [Pa]           %s" % _fmt(td.psat(pp, 350.0), "9.0f"))
    print("  ln gamma            %s" % _fmt(td.lngamma(pp, x, 350.0), "9.4f"))
    print("  K = y/x             %s" % _fmt(td.kvalues(pp, 350.0, P_ATM, x), "9.4f"))
    print("  H liquid %.5e J/kmol, H vapor %.5e J/kmol"
          % (td.enthalpy_liquid(pp, 350.0, x, P_ATM), td.enthalpy_vapor(pp, 350.0, x, P_ATM)))


def _equilibrium_tour(td, pp, z, P, T_flash, what):
    comps = ", ".join(pp.components)
    print("  feed z = (%s) of (%s), P = %.0f Pa" % (_fmt(z, "5.3f"), comps, P))
    r = td.flash_tp(pp, z, T_flash, P)
    _flash_line("TP flash at %.2f K:" % T_flash, r)
    print("  %-28s x = (%s)" % ("", _fmt(r["x"], "6.4f")))
    print("  %-28s y = (%s)" % ("", _fmt(r["y"], "6.4f")))
    Tb, y = td.bubble_t(pp, z, P, T_flash)
    print("  bubble point:                T = %7.2f K  incipient vapor  y = (%s)" % (Tb, _fmt(y, "6.4f")))
    Td, x = td.dew_t(pp, z, P, T_flash)
    print("  dew point:                   T = %7.2f K  incipient liquid x = (%s)" % (Td, _fmt(x, "6.4f")))
    # an enthalpy halfway between the saturated liquid and the saturated vapor
    h = 0.5 * (td.flash_tp(pp, z, Tb, P)["H"] + td.flash_tp(pp, z, Td, P)["H"])
    r = td.flash(pp, z, P, H=h, T0=T_flash)
    _flash_line("flash at H = %.4e:" % h, r)
    print("  (%s)" % what)


def section_nrtl(td):
    _title("Ethanol-water, NRTL (ideal vapor): flash, bubble and dew points, H flash")
    pp = td.PropertyPackage(**data.sample("ethanol-water"))
    _equilibrium_tour(td, pp, np.array([0.4, 0.6]), P_ATM, 355.0,
                      "measured: x_ethanol 0.4 boils at about 354.6 K at 1 atm")


def section_pr(td):
    _title("Natural gas, Peng-Robinson: flash, bubble and dew points, H flash")
    pp = td.PropertyPackage(**data.sample("natural-gas"))
    f = data.feed("natural-gas")
    z = np.array([f[c] for c in pp.components])
    _equilibrium_tour(td, pp, z, 5e6, 230.0, "a lean gas: the bubble point lies far below the dew point")


def section_pure(td):
    _title("Vapor pressure and ideal-gas Cp of pure components (ethanol-water package)")
    pp = td.PropertyPackage(**data.sample("ethanol-water"))
    print("  %-8s %10s %12s %14s" % ("", "Tb [K]", "Psat(Tb) [Pa]", "Cp(298) [J/kmol K]"))
    for i, c in enumerate(pp.components):
        tb = pp.TB[i]
        p = td.psat(pp, tb)[i]
        cp = td.pure_property(pp, i, "cp_ig", 298.15)
        print("  %-8s %10.2f %12.0f %14.0f" % (c, tb, p, cp))


def section_diagrams(td):
    _title("Ethanol-water, NRTL at 1 atm: Txy diagram and the azeotrope")
    pp = td.PropertyPackage(**data.sample("ethanol-water"))
    xs, T, y1 = td.txy(pp, P_ATM, 11)
    print("  x_ethanol  " + " ".join("%6.2f" % v for v in xs))
    print("  T [K]      " + " ".join("%6.2f" % v for v in T))
    print("  y_ethanol  " + " ".join("%6.3f" % v for v in y1))
    for a, b, x1, Ta in td.azeotropes(pp, P_ATM):
        print("  azeotrope of %s and %s: x_%s = %.4f at %.2f K (measured 0.894, 351.3 K)"
              % (a, b, a.lower(), x1, Ta))


def section_ternary(td):
    _title("Acetone-methanol-water, NRTL: bubble points at 1 atm")
    pp = td.PropertyPackage(**data.sample("acetone-methanol-water"))
    for x in ([0.8, 0.2, 0.0], [0.3, 0.3, 0.4], [0.1, 0.1, 0.8]):
        T, y = td.bubble_t(pp, np.array(x), P_ATM, 340.0)
        print("  x = %s  ->  T = %7.3f K, y = %s" % (_fmt(x, "5.2f"), T, _fmt(y, "6.4f")))
    print("  (acetone-methanol azeotrope measured at 328.7 K, x_acetone 0.80)")


def section_other_models(td):
    _title("Wilson and UNIQUAC: bubble point of x = (0.5, 0.5) at 1 atm")
    for name in ("methanol-water-wilson", "ethanol-water-uniquac"):
        pp = td.PropertyPackage(**data.sample(name))
        x = np.array([0.5, 0.5])
        T, y = td.bubble_t(pp, x, P_ATM, 350.0)
        print("  %-24s T = %7.3f K   y = %s   ln gamma = %s"
              % (name, T, _fmt(y, "6.4f"), _fmt(td.lngamma(pp, x, T), "7.4f")))


def section_hoc(td):
    _title("Acetic acid-water, NRTL-HOC: the acid dimerises in the vapor")
    pp = td.PropertyPackage(**data.sample("acetic-acid-water"))
    ia = pp.components.index("ACETIC-ACID")
    for T in (391.0, 420.0, 460.0):
        y = np.zeros(pp.n)
        y[ia] = 1.0
        lnphi = td.phi_vapor(pp, y, T, P_ATM)
        print("  pure acid vapor, %5.1f K, 1 atm: ln phi = %7.4f (phi = %.3f)" % (T, lnphi[ia], np.exp(lnphi[ia])))
    # the true monomer fraction of the saturated acid vapor, from the measured dimerisation constant
    # log10(K / mmHg^-1) = -10.4184 + 3166/T (Marek and Standart 1954), solves K P y^2 + y - 1 = 0
    kp = 10.0 ** (-10.4184 + 3166.0 / 391.0) / 133.322368 * P_ATM
    print("  (measured dimerisation at 391 K, 1 atm leaves a monomer fraction of %.2f)"
          % ((np.sqrt(1.0 + 4.0 * kp) - 1.0) / (2.0 * kp)))
    iw = pp.components.index("WATER")
    x = np.array([0.5, 0.5])
    r = td.flash_tp(pp, x, 385.0, P_ATM)
    beta, xl, yv = r["beta"], r["x"], r["y"]
    print("  flash of x_water = 0.5 at 385 K, 1 atm: beta = %.4f, x_water = %.4f, y_water = %.4f"
          % (beta, xl[iw], yv[iw]))
    try:
        T, y = td.bubble_t(pp, x, P_ATM, 375.0)
        print("  bubble point of x_water = 0.5: T = %.3f K, y_water = %.4f" % (T, y[iw]))
    except ValueError as err:
        print("  bubble point of x_water = 0.5: not found (%s)" % err)
    print("  (measured at 1 atm: x_water = 0.5 boils near 377 K with y_water about 0.65)")


def section_henry(td):
    _title("CO2 in water: CO2 as a Henry component")
    pp = td.PropertyPackage(**data.sample("co2-water"))
    ic = pp.components.index("CO2")
    x = np.zeros(pp.n)
    x[1 - ic] = 1.0
    for T in (283.15, 298.15, 323.15):
        f = td.fref(pp, x, T, P_ATM)[0]
        print("  %6.2f K: Henry's constant of CO2 in water %.4e Pa" % (T, f[ic]))
    z = np.zeros(pp.n)
    z[ic], z[1 - ic] = 0.02, 0.98
    r = td.flash_tp(pp, z, 298.15, 5e5)
    beta, xl, y = r["beta"], r["x"], r["y"]
    print("  flash of 2 %% CO2 at 298.15 K, 5 bar: beta = %.4f, x_CO2 = %.3e, y_CO2 = %.4f" % (beta, xl[ic], y[ic]))


def section_ideal(td):
    _title("Propane, n-butane, n-pentane as an ideal solution")
    pp = td.PropertyPackage(**data.sample("light-alkanes-ideal"))
    x = np.array([0.3, 0.4, 0.3])
    for P in (P_ATM, 5e5, 1e6):
        T, y = td.bubble_t(pp, x, P, 280.0)
        print("  P = %9.0f Pa: bubble T = %7.3f K, y = %s" % (P, T, _fmt(y, "6.4f")))


SECTIONS = [section_samples, section_pure, section_properties, section_nrtl, section_diagrams, section_ternary,
            section_other_models, section_hoc, section_henry, section_pr, section_ideal]


def main(argv=None):
    import argparse

    import brenvik.thermodynamic as td

    parser = argparse.ArgumentParser(prog="python3 -m brenvik.demo",
                                     description="A short tour of brenvik on the built-in samples.")
    parser.add_argument("--plots", metavar="DIR",
                        help="also draw the diagrams (Txy, Pxy, residue curves, phase envelope) into DIR")
    args = parser.parse_args(argv)
    print("brenvik demo: built-in sample packages (units K, Pa, kmol, J)")
    for section in SECTIONS:
        section(td)
    if args.plots:
        from brenvik.demo_plots import plots

        plots(td, args.plots)
    return 0

if __name__ == "__main__":
    sys.exit(main())
