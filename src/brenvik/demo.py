"""A short tour of brenvik on the built-in samples: ``python -m brenvik.demo``.

Builds property packages from brenvik.data and prints vapor pressures, activity coefficients,
K-values, enthalpies and entropies, a TP flash and bubble points (activity-coefficient methods),
a Henry component, a Hayden-O'Connell vapor and a Peng-Robinson flash of a natural gas.
Units: K, Pa, kmol, J. A section whose functions are not available in this build is skipped
with a one-line note.
"""

import sys

import numpy as np

from brenvik import data

P_ATM = 101325.0


class _Missing(Exception):
    pass


def _need(module, *names):
    """The named attributes of module, or _Missing naming the first one that does not exist."""
    out = []
    for name in names:
        if not hasattr(module, name):
            raise _Missing(name)
        out.append(getattr(module, name))
    return out if len(out) > 1 else out[0]


def _fmt(v, form="8.4f"):
    return " ".join(format(float(a), form) for a in np.atleast_1d(v))


def _title(text):
    print()
    print(text)
    print("-" * len(text))


def _gamma_phi_args(pp):
    return tuple(pp.hargs) + tuple(pp.vargs)


def _flash_tp(td, tk, pp, z, T, P):
    """(beta, x, y): the public flash_tp when it exists, else the gamma-phi or EOS flash kernel."""
    if hasattr(td, "flash_tp"):
        r = td.flash_tp(pp, z, T, P)
        return r["beta"], r["x"], r["y"]
    m = td.METHODS[pp.method]
    if td._is_eos(pp):
        beta, x, y, it = _need(tk, "_k_flash_tp_eos")(z, T, P, pp.TCE, pp.PCE, pp.OMEGAE, pp.kij, m, 1e-10, 500)
        if it < 0:
            raise RuntimeError("EOS flash did not converge")
        return beta, x, y
    beta, x, y, it = _need(tk, "_k_flash_tp")(z, T, P, m, pp.p6, pp.plxant, 1e-10, 500, *_gamma_phi_args(pp))
    return beta, x, y


def _bubble_t(td, tk, pp, x, P, T0=350.0):
    if hasattr(td, "bubble_t"):
        return td.bubble_t(pp, x, P, T0)
    m = td.METHODS[pp.method]
    return _need(tk, "_k_bubble_t")(np.asarray(x, float), P, T0, m, pp.p6, pp.plxant, 1e-9, 100,
                                    *_gamma_phi_args(pp))


def section_samples(td, tk):
    _title("Built-in samples (brenvik.data)")
    for name in data.samples():
        kw = data.sample(name)
        print("  %-24s %-9s %s" % (name, kw["method"], ", ".join(kw["components"])))


def section_pure(td, tk):
    _title("Vapor pressure and ideal-gas Cp of pure components (ethanol-water package)")
    pp = td.PropertyPackage(**data.sample("ethanol-water"))
    print("  %-8s %10s %12s %14s" % ("", "Tb [K]", "Psat(Tb) [Pa]", "Cp(298) [J/kmol K]"))
    for i, c in enumerate(pp.components):
        tb = pp.TB[i]
        p = td.psat(pp, tb)[i]
        cp = tk._k_cpig(298.15, int(pp.cpig_kind[i]), pp.cpig[i])[0]
        print("  %-8s %10.2f %12.0f %14.0f" % (c, tb, p, cp))


def section_activity(td, tk):
    _title("Ethanol-water, NRTL: activity coefficients and K-values at 1 atm")
    pp = td.PropertyPackage(**data.sample("ethanol-water"))
    print("  x_ethanol   T_bubble [K]   y_ethanol   ln gamma (ethanol, water)   K (ethanol, water)")
    for xe in (0.05, 0.2, 0.5, 0.8, 0.894, 0.95):
        x = np.array([xe, 1.0 - xe])
        T, y = _bubble_t(td, tk, pp, x, P_ATM, 360.0)
        lg = td.lngamma(pp, x, T)
        K = td.kvalues(pp, T, P_ATM, x)
        print("  %9.3f   %12.3f   %9.4f   %s        %s" % (xe, T, y[0], _fmt(lg), _fmt(K)))
    print("  (azeotrope measured at x = 0.894, 351.3 K: there y = x and both K are 1)")


def section_caloric(td, tk):
    _title("Ethanol-water, NRTL: enthalpy and entropy, x = y = (0.5, 0.5), 1 atm")
    pp = td.PropertyPackage(**data.sample("ethanol-water"))
    z = np.array([0.5, 0.5])
    print("   T [K]      H_liq [J/kmol]     H_vap [J/kmol]   S_liq [J/kmol K]  S_vap [J/kmol K]")
    for T in (300.0, 350.0, 400.0):
        hl = td.enthalpy_liquid(pp, T, z, P_ATM)
        hv = td.enthalpy_vapor(pp, T, z, P_ATM)
        sl = td.entropy_liquid(pp, T, z, P_ATM)
        sv = td.entropy_vapor(pp, T, z, P_ATM)
        print("  %6.1f  %16.6e  %16.6e  %16.6e  %16.6e" % (T, hl, hv, sl, sv))
    hl = td.enthalpy_liquid(pp, 355.0, z, P_ATM)
    hv = td.enthalpy_vapor(pp, 355.0, z, P_ATM)
    print("  H_vap - H_liq at 355 K: %.4e J/kmol (heats of vaporization 38.6 and 40.7 MJ/kmol at the boiling points)"
          % (hv - hl))


def section_flash(td, tk):
    _title("Ethanol-water, NRTL: TP flash of z = (0.4, 0.6) at 1 atm")
    pp = td.PropertyPackage(**data.sample("ethanol-water"))
    z = np.array([0.4, 0.6])
    print("   T [K]    beta       x (ethanol, water)    y (ethanol, water)")
    for T in (350.0, 355.0, 358.0, 362.0, 370.0):
        beta, x, y = _flash_tp(td, tk, pp, z, T, P_ATM)
        print("  %6.1f  %7.4f   %s     %s" % (T, beta, _fmt(x), _fmt(y)))


def section_ternary(td, tk):
    _title("Acetone-methanol-water, NRTL: bubble points at 1 atm")
    pp = td.PropertyPackage(**data.sample("acetone-methanol-water"))
    for x in ([0.8, 0.2, 0.0], [0.3, 0.3, 0.4], [0.1, 0.1, 0.8]):
        T, y = _bubble_t(td, tk, pp, np.array(x), P_ATM, 340.0)
        print("  x = %s  ->  T = %7.3f K, y = %s" % (_fmt(x, "5.2f"), T, _fmt(y, "6.4f")))
    print("  (acetone-methanol azeotrope measured at 328.7 K, x_acetone 0.80)")


def section_other_models(td, tk):
    _title("Wilson and UNIQUAC: bubble point of x = (0.5, 0.5) at 1 atm")
    for name in ("methanol-water-wilson", "ethanol-water-uniquac"):
        pp = td.PropertyPackage(**data.sample(name))
        x = np.array([0.5, 0.5])
        T, y = _bubble_t(td, tk, pp, x, P_ATM, 350.0)
        print("  %-24s T = %7.3f K   y = %s   ln gamma = %s"
              % (name, T, _fmt(y, "6.4f"), _fmt(td.lngamma(pp, x, T), "7.4f")))


def section_hoc(td, tk):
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
    beta, xl, yv = _flash_tp(td, tk, pp, x, 385.0, P_ATM)
    print("  flash of x_water = 0.5 at 385 K, 1 atm: beta = %.4f, x_water = %.4f, y_water = %.4f"
          % (beta, xl[iw], yv[iw]))
    try:
        T, y = _bubble_t(td, tk, pp, x, P_ATM, 375.0)
        print("  bubble point of x_water = 0.5: T = %.3f K, y_water = %.4f" % (T, y[iw]))
    except RuntimeError as err:
        print("  bubble point of x_water = 0.5: not found (%s)" % err)
    print("  (measured at 1 atm: x_water = 0.5 boils near 377 K with y_water about 0.65)")


def section_henry(td, tk):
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
    beta, xl, y = _flash_tp(td, tk, pp, z, 298.15, 5e5)
    print("  flash of 2 %% CO2 at 298.15 K, 5 bar: beta = %.4f, x_CO2 = %.3e, y_CO2 = %.4f" % (beta, xl[ic], y[ic]))


def section_pr(td, tk):
    _title("Natural gas, Peng-Robinson")
    pp = td.PropertyPackage(**data.sample("natural-gas"))
    f = data.feed("natural-gas")
    z = np.array([f[c] for c in pp.components])
    lnphi, Z, hdep, sdep = td.fugacity_coefficients(pp, z, 300.0, 5e6, "V")
    print("  feed at 300 K, 5 MPa: Z = %.4f, H_dep = %.4e J/kmol, S_dep = %.4e J/kmol K" % (Z, hdep, sdep))
    for T in (200.0, 230.0, 260.0):
        beta, x, y = _flash_tp(td, tk, pp, z, T, 5e6)
        print("  flash at %5.1f K, 5 MPa: vapor fraction %.4f" % (T, beta))
    beta, x, y = _flash_tp(td, tk, pp, z, 230.0, 5e6)
    print("  %-10s %8s %8s %8s" % ("", "z", "x", "y"))
    for i, c in enumerate(pp.components):
        print("  %-10s %8.4f %8.4f %8.4f" % (c, z[i], x[i], y[i]))


def section_ideal(td, tk):
    _title("Propane, n-butane, n-pentane as an ideal solution")
    pp = td.PropertyPackage(**data.sample("light-alkanes-ideal"))
    x = np.array([0.3, 0.4, 0.3])
    for P in (P_ATM, 5e5, 1e6):
        T, y = _bubble_t(td, tk, pp, x, P, 280.0)
        print("  P = %9.0f Pa: bubble T = %7.3f K, y = %s" % (P, T, _fmt(y, "6.4f")))


SECTIONS = [section_samples, section_pure, section_activity, section_caloric, section_flash,
            section_ternary, section_other_models, section_hoc, section_henry, section_pr, section_ideal]


def main(argv=None):
    try:
        import brenvik.thermodynamic as td
        import brenvik.thermo_kernels as tk
    except ImportError as err:
        print("brenvik extension modules are not built: %s" % err)
        return 1
    print("brenvik demo: built-in sample packages (units K, Pa, kmol, J)")
    failed = 0
    for section in SECTIONS:
        try:
            section(td, tk)
        except _Missing as missing:
            print("  (skipped: %s is not available in this build)" % missing)
        except Exception as err:  # a demo reports and goes on; the exit status tells
            failed += 1
            print("  (section stopped: %s: %s)" % (type(err).__name__, err))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
