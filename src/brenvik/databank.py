"""Parameter reports from open databanks: a package from component names or CAS numbers.

``report(components, method, henry=None)`` looks every component up by name or CAS number and
returns a parameter report in the layout of ``brenvik.aspen_link`` (the one that
``PropertyPackage.from_report`` reads), so that::

    PropertyPackage.from_report(list(comps), "NRTL", databank.report(comps, "NRTL"))

builds a package without typing a single constant. The data come from two open packages,
installed with the optional extra databank (``pip install ".[databank]"`` in a checkout of
brenvik, or ``pip install chemicals thermo``) and read where they
are installed, at the first call; nothing of them is copied here and ``brenvik.thermodynamic``
never imports them:

- ``chemicals`` (MIT): identifiers (names, CAS numbers, formulas, molar masses); critical
  constants; DIPPR-101 vapor pressures of Perry's Handbook (8th ed., Table 2-8) with an Antoine
  fallback (Poling et al. 5th ed.); ideal-gas Cp polynomials of Poling et al. (5th ed.,
  App. A); DIPPR-106 heats of vaporization (Perry's Table 2-150); enthalpies of formation and
  absolute entropies; dipole moments; radii of gyration and UNIQUAC r, q of the ChemSep
  pure-component library; Rackett Z_RA (Hankinson and Thomson 1979);
- ``thermo`` (MIT): the ChemSep binary tables (Kooijman and Taylor; NRTL and UNIQUAC from
  DECHEMA at 1 atm, Wilson, Peng-Robinson kij from Knapp et al., Henry's constants of gases in
  water).

Choices, made once per component so that its constants belong together:

- critical constants TC, PC, VC, ZC all come from the first of these tables that holds TC and
  PC of the compound: Pina-Martinez, Privat and Jaubert (2022, DIPPR-based), IUPAC (Ambrose et
  al.), Mathews (1972), CRC Handbook, PSRK revision 4, Yaws;
- the acentric factor follows its definition, -log10(Psat(0.7 TC) / PC) - 1, with the
  report's own vapor-pressure correlation and critical constants where the correlation covers
  0.7 TC; otherwise the PSRK or Yaws table value;
- MW is the molar mass of the formula (IUPAC standard atomic weights).

Unit conversions into Aspen Plus SI: per mol to per kmol (times 1000: DHFORM, DGFORM, the
DIPPR-106 C1, VC); Cp/R to J/(kmol K) (times R); cal/mol to K (ChemSep NRTL and UNIQUAC
energies A are divided by R = 1.98720425864 cal/(mol K)); debye to (J m3)^0.5 (times
3.16227766e-25). The DIPPR-106 correlation of Perry's table is fitted with the table's own Tc;
its source text states that Tc, and the report's TC agrees with it wherever both are DIPPR
values (to 0.01 K for the common compounds).

Every value carries its source. An NRTL, WILSON or UNIQUAC pair that the method's binary table
does not hold is estimated from UNIFAC (``estimate="dortmund"``, the default, or
``"original"``): ``brenvik.unifac.estimate_binary`` fits the pair to UNIFAC's ln gamma from
40 K below the lower normal boiling point of the two to 10 K above the higher one, its source
says "UNIFAC (Dortmund) estimate, 303-383 K" (say), and one warning lists the estimated pairs.
A pair that neither the table nor UNIFAC covers (a compound without a DDBST group assignment,
main groups without interaction parameters), and with ``estimate=None`` every missing pair,
gets no entry and one warning through ``brenvik.diagnostics.log`` (the tables' own lookup
functions answer zeros for a missing pair; those zeros are never passed on as data). For
UNIQUAC, a component without ChemSep r and q gets the sums of its original UNIFAC group
volumes and areas where it has an assignment. RK-SOAVE has no
binary table: its kij are zero, with one warning. Looked-up reports are kept for the life of
the process (``clear_cache()`` empties that store); each call returns its own copy.
"""

import copy
import math
import re

__all__ = ["report", "resolve", "clear_cache", "DEBYE_SI", "R_CAL"]

#: One debye in the unit of MUP, (J m3)^0.5: 1e-21 / c [C m] over sqrt(4 pi eps0).
DEBYE_SI = 3.16227766e-25
#: Gas constant in cal/(mol K) (8.314462618 J/(mol K) / 4.184 J/cal), the divisor of the
#: ChemSep interaction energies.
R_CAL = 1.98720425864
_EXTRA = 'pip install ".[databank]" in a checkout of brenvik (or pip install chemicals thermo)'

# Tables of critical constants, in order of preference (chemicals method names).
_CRITICAL = ("PINAMARTINES", "IUPAC", "MATTHEWS", "CRC", "PSRK", "YAWS")
_METHOD_TEXT = {
    "PINAMARTINES": "Pina-Martinez, Privat and Jaubert, AIChE J. (2022) e17518, supporting "
                    "data (DIPPR-based)",
    "IUPAC": "IUPAC critical-constant series (Ambrose, Tsonopoulos et al., J. Chem. Eng. Data)",
    "MATTHEWS": "Mathews, Chem. Rev. 72 (1972) 71 (inorganic critical constants)",
    "CRC": "CRC Handbook of Chemistry and Physics, 95th ed. (2014)",
    "PSRK": "PSRK revision 4 appendix (Horstmann et al., Fluid Phase Equilib. 227 (2005) 157)",
    "YAWS": "Yaws, Thermophysical Properties of Chemicals and Hydrocarbons (2014)",
    "PD": "Passut and Danner, Ind. Eng. Chem. Process Des. Dev. 12 (1973) 365",
    "ATCT_G": "Active Thermochemical Tables 1.112 (Ruscic et al.)",
    "API_TDB_G": "API Technical Data Book (Albahri)",
    "TRC": "TRC Thermodynamics of Organic Compounds in the Gas State (Frenkel et al. 1994)",
    "WEBBOOK": "NIST Chemistry WebBook",
    "JANAF": "NIST-JANAF Thermochemical Tables, 4th ed. (1998)",
    "CCCBDB": "NIST Computational Chemistry Comparison and Benchmark Database, experimental",
    "MULLER": "Muller et al. dipole-moment compilation",
    "POLING": "Poling, Prausnitz and O'Connell, The Properties of Gases and Liquids, 5th ed., "
              "App. A",
    "HEOS": "reference equations of state (constants as compiled in CoolProp)",
    "CRC_ORG": "CRC Handbook of Chemistry and Physics, 95th ed. (organic compounds)",
    "CRC_INORG": "CRC Handbook of Chemistry and Physics, 95th ed. (inorganic compounds)",
    "COMMON_CHEMISTRY": "CAS Common Chemistry",
    "CHEMSEP": "ChemSep v8 pure-component library (Kooijman and Taylor)",
}
# Predicted (not measured) values are never taken.
_PREDICTED = {"JOBACK", "WILSON_JASPERSON", "FEDORS", "PSI4_2022A", "WIKIDATA"}

_reports = {}      # report cache: key -> (report, warnings)
_compounds = {}    # CAS -> {"scalar": ..., "tdep": ..., "name": ...}
_aliases = {}      # stripped alias -> CAS
_uniquac_rq = None  # CAS -> (r, q, source), from the ChemSep library shipped with chemicals


def clear_cache():
    """Forget every report, compound and name looked up so far in this process."""
    global _uniquac_rq
    _reports.clear()
    _compounds.clear()
    _aliases.clear()
    _uniquac_rq = None
    _ip_cache.clear()
    _groups_cache.clear()


def _need(name):
    """Import a module of the databank extra, or say how to install it."""
    import importlib

    try:
        return importlib.import_module(name)
    except ImportError as exc:
        raise ImportError("brenvik.databank needs the packages chemicals and thermo: "
                          + _EXTRA) from exc


def _chemicals_version():
    return getattr(_need("chemicals"), "__version__", "?")


def _via(key):
    return "%s (chemicals %s, method %s)" % (_METHOD_TEXT.get(key, key), _chemicals_version(),
                                             key)


# ---------------------------------------------------------------------------------------------
# Names and CAS numbers


def _word_in(name, text):
    return re.search(r"(?<![a-z0-9])" + re.escape(name) + r"(?![a-z0-9])", text) is not None


def _suggestion(ident, key, most=3):
    """"; did you mean 'a' or 'b'?" for the names and synonyms of the databank closest to `key`
    (one name per compound, the closest first), or "" when none is close."""
    import difflib

    index = getattr(ident.pubchem_db, "name_index", None) or {}
    norm = key.lower()
    # names far longer or shorter cannot reach the cutoff: left out of the comparison
    near = [name for name in index if isinstance(name, str) and abs(len(name) - len(norm)) <= 3]
    seen, names = set(), []
    for name in difflib.get_close_matches(norm, near, n=4 * most, cutoff=0.8):
        cas = getattr(index[name], "CASs", name)
        if cas in seen or not name[:1].isalnum():
            continue
        seen.add(cas)
        names.append(name)
    if not names:
        return ""
    return "; did you mean %s?" % " or ".join(repr(n) for n in names[:most])


def resolve(alias):
    """
    CAS number of the compound `alias` names (a name, formula or CAS number).
    Raises ValueError when nothing matches or when the name fits several compounds.
    """
    if not isinstance(alias, str) or not alias.strip():
        raise ValueError("component alias %r is not a name or CAS number" % (alias,))
    key = alias.strip()
    if key in _aliases:
        return _aliases[key]
    ident = _need("chemicals.identifiers")
    if re.fullmatch(r"\d{2,7}-\d\d-\d", key) and not ident.check_CAS(key):
        raise ValueError("%s is not a valid CAS number (its check digit does not match)" % key)
    if ident.check_CAS(key):
        try:
            hit = ident.search_chemical(key)
        except ValueError:
            raise ValueError("no compound with CAS number %s in the databank" % key) from None
        cas = hit.CASs
        _aliases[key] = cas
        return cas
    try:
        hit = ident.search_chemical(key)
    except ValueError:
        raise ValueError("no compound named %r in the databank: give its CAS number instead%s"
                         % (key, _suggestion(ident, key))) from None
    norm = key.lower()
    primary = norm in (str(hit.common_name).lower(), str(hit.iupac_name).lower())
    if not primary:
        # Reached through a synonym, a formula or a structure: look for other compounds that
        # the same text could mean (isomers sharing the formula, or named by it).
        synonym = norm in {s.lower() for s in hit.synonyms}
        others = {}
        for obj in ident.pubchem_db.CAS_index.values():
            if obj.formula != hit.formula or obj.CASs == hit.CASs or obj.CASs in others:
                continue
            names = (str(obj.common_name).lower(), str(obj.iupac_name).lower())
            if not synonym or any(_word_in(norm, n) for n in names) or \
                    norm in {s.lower() for s in obj.synonyms}:
                others[obj.CASs] = obj
        if others:
            found = [hit] + sorted(others.values(), key=lambda o: o.CASs)[:5]
            raise ValueError(
                "the name %r is ambiguous (%s): give the CAS number of the compound meant"
                % (key, "; ".join("%s, CAS %s" % (o.common_name, o.CASs) for o in found)))
    _aliases[key] = hit.CASs
    return hit.CASs


# ---------------------------------------------------------------------------------------------
# Pure-component data


def _row(df, cas):
    """Row of a table indexed by CAS (the first one when a table repeats a compound)."""
    if df is None or cas not in df.index:
        return None
    row = df.loc[cas]
    if getattr(row, "ndim", 1) == 2:
        row = row.iloc[0]
    return row


def _num(x):
    try:
        v = float(x)
    except (TypeError, ValueError):
        return None
    return v if math.isfinite(v) else None


def _scalar(value, unit, source):
    # (value, units, source): the form brenvik.aspen_link reads a report file into
    return (float(value), unit, source)


def _psat_plxant(coeffs, T):
    """ln Psat [Pa] of a PLXANT row (extended Antoine) at T."""
    c = coeffs
    return (c[0] + c[1] / (T + c[2]) + c[3] * T + c[4] * math.log(T)
            + (c[5] * T ** c[6] if c[5] else 0.0))


def _first_method(methods):
    for m in methods:
        if m not in _PREDICTED:
            return m
    return None


def _compound(cas):
    """Pure-component entry of one compound: {'name', 'scalar', 'tdep'} (cached)."""
    if cas in _compounds:
        return _compounds[cas]
    from brenvik import R as R_KMOL

    ident = _need("chemicals.identifiers")
    crit = _need("chemicals.critical")
    vp = _need("chemicals.vapor_pressure")
    hc = _need("chemicals.heat_capacity")
    pc = _need("chemicals.phase_change")
    rx = _need("chemicals.reaction")
    dip = _need("chemicals.dipole")
    vol = _need("chemicals.volume")
    geo = _need("chemicals.molecular_geometry")
    acen = _need("chemicals.acentric")
    ver = _chemicals_version()

    meta = ident.search_chemical(cas)
    name = str(meta.common_name)
    scalar, tdep = {}, {}
    elements = _need("chemicals.elements")
    try:
        mw = elements.molecular_weight(elements.simple_formula_parser(meta.formula))
    except Exception:
        mw = meta.MW
    scalar["MW"] = _scalar(mw, "kg/kmol",
                           "molar mass of the formula %s, IUPAC standard atomic weights "
                           "(chemicals %s)" % (meta.formula, ver))

    # Critical constants: one table for all of them.
    for key in _CRITICAL:
        Tc = _num(crit.Tc(cas, method=key)) if key in crit.Tc_methods(cas) else None
        Pc = _num(crit.Pc(cas, method=key)) if key in crit.Pc_methods(cas) else None
        if Tc and Pc:
            src = _via(key)
            scalar["TC"] = _scalar(Tc, "K", src)
            scalar["PC"] = _scalar(Pc, "Pa", src)
            if key in crit.Vc_methods(cas):
                Vc = _num(crit.Vc(cas, method=key))
                if Vc:
                    scalar["VC"] = _scalar(Vc * 1000.0, "m3/kmol", src + ", m3/mol x 1000")
            if key in crit.Zc_methods(cas):
                Zc = _num(crit.Zc(cas, method=key))
                if Zc:
                    scalar["ZC"] = _scalar(Zc, "", src)
            break
    else:
        raise ValueError("the databank has no critical constants of %s (CAS %s)" % (name, cas))
    Tc, Pc = scalar["TC"][0], scalar["PC"][0]

    # Vapor pressure: DIPPR 101 of Perry's Table 2-8, else the Antoine equation (Poling).
    row = _row(vp.Psat_data_Perrys2_8, cas)
    if row is not None and _num(row["C1"]) is not None:
        C = [_num(row["C%d" % k]) or 0.0 for k in range(1, 6)]
        tdep["PLXANT"] = {
            "coeffs": [C[0], C[1], 0.0, 0.0, C[2], C[3], C[4]],
            "trange": (float(row["Tmin"]), float(row["Tmax"])),
            "source": "Perry's Chemical Engineers' Handbook, 8th ed. (2008), Table 2-8 (DIPPR "
                      "eq. 101, ln P[Pa] = C1 + C2/T + C3 ln T + C4 T^C5) mapped to PLXANT "
                      "[C1, C2, 0, 0, C3, C4, C5] (chemicals %s)" % ver,
        }
    else:
        row = _row(vp.Psat_data_AntoinePoling, cas)
        if row is None or _num(row["A"]) is None:
            raise ValueError("the databank has no vapor-pressure correlation of %s (CAS %s)"
                             % (name, cas))
        ln10 = math.log(10.0)
        A, B, Cc = float(row["A"]), float(row["B"]), float(row["C"])
        tdep["PLXANT"] = {
            "coeffs": [A * ln10, -B * ln10, Cc, 0.0, 0.0, 0.0, 0.0],
            "trange": (float(row["Tmin"]), float(row["Tmax"])),
            "source": "Poling, Prausnitz and O'Connell, 5th ed., App. A, Antoine equation "
                      "log10 P[Pa] = A - B/(T + C) mapped to PLXANT [A ln 10, -B ln 10, C] "
                      "(chemicals %s)" % ver,
        }
    plx = tdep["PLXANT"]

    # Acentric factor: its definition on the report's own Psat and critical constants.
    T7 = 0.7 * Tc
    lo, hi = plx["trange"]
    if lo <= T7 <= hi:
        omega = -math.log10(math.exp(_psat_plxant(plx["coeffs"], T7)) / Pc) - 1.0
        scalar["OMEGA"] = _scalar(omega, "", "definition -log10(Psat(0.7 TC)/PC) - 1 with the "
                                  "PLXANT, TC and PC of this report")
    else:
        methods = [m for m in ("PSRK", "YAWS", "PD") if m in acen.omega_methods(cas)]
        if not methods:
            raise ValueError("the databank has no acentric factor of %s (CAS %s)" % (name, cas))
        scalar["OMEGA"] = _scalar(acen.omega(cas, method=methods[0]), "", _via(methods[0]))

    m = _first_method(pc.Tb_methods(cas))
    if m is not None:
        scalar["TB"] = _scalar(pc.Tb(cas, method=m), "K", _via(m))

    # Formation properties of the ideal gas at 298.15 K.
    m = _first_method(rx.Hfg_methods(cas))
    if m is not None:
        Hf = float(rx.Hfg(cas, method=m))
        scalar["DHFORM"] = _scalar(Hf * 1000.0, "J/kmol", _via(m) + ", J/mol x 1000")
        Gf = _gibbs_formation(rx, meta, Hf, cas)
        if Gf is not None:
            scalar["DGFORM"] = _scalar(Gf[0] * 1000.0, "J/kmol", Gf[1])

    m = _first_method(dip.dipole_moment_methods(cas))
    if m is not None:
        mu = _num(dip.dipole_moment(cas, method=m))
        if mu is not None:
            scalar["MUP"] = _scalar(mu * DEBYE_SI, "(J m3)^0.5",
                                    _via(m) + ", debye x 3.16227766e-25")
    if "CHEMSEP" in geo.RG_methods(cas):
        scalar["RGYR"] = _scalar(geo.RG(cas, method="CHEMSEP"), "m", _via("CHEMSEP"))
    row = _row(vol.rho_data_COSTALD, cas)
    if row is not None and _num(row["Z_RA"]):
        scalar["RKTZRA"] = _scalar(row["Z_RA"], "",
                                   "Rackett Z_RA of the COSTALD table, Hankinson and Thomson, "
                                   "AIChE J. 25 (1979) 653 (chemicals %s)" % ver)

    # Ideal-gas heat capacity: Poling's polynomial in Cp/R, times R per kmol.
    row = _row(hc.Cp_data_Poling, cas)
    if row is not None and _num(row["a0"]) is not None:
        a = [(_num(row["a%d" % k]) or 0.0) * R_KMOL for k in range(5)]
        tdep["CPIG"] = {
            "coeffs": a + [0.0, float(row["Tmin"]), float(row["Tmax"])],
            "trange": (float(row["Tmin"]), float(row["Tmax"])),
            "source": "Poling, Prausnitz and O'Connell, 5th ed. (2001), App. A, Cp/R = a0 + "
                      "a1 T + ... + a4 T^4, times R = %.8g J/(kmol K) (chemicals %s)"
                      % (R_KMOL, ver),
        }
    elif row is not None and _num(row["Cpg"]) is not None:
        cp = float(row["Cpg"]) * 1000.0
        tdep["CPIG"] = {
            "coeffs": [cp],
            "trange": None,
            "source": "Poling, Prausnitz and O'Connell, 5th ed., App. A, ideal-gas Cp at "
                      "298.15 K only (held constant), J/(mol K) x 1000 (chemicals %s)" % ver,
        }
    else:
        raise ValueError("the databank has no ideal-gas heat capacity of %s (CAS %s)"
                         % (name, cas))

    # Heat of vaporization: DIPPR 106 of Perry's Table 2-150.
    row = _row(pc.phase_change_data_Perrys2_150, cas)
    if row is not None and _num(row["C1"]) is not None:
        tdep["DHVLDP"] = {
            "coeffs": [float(row["C1"]) * 1000.0] + [_num(row["C%d" % k]) or 0.0
                                                     for k in (2, 3, 4)] + [0.0],
            "trange": (float(row["Tmin"]), float(row["Tmax"])),
            "source": "Perry's Chemical Engineers' Handbook, 8th ed., Table 2-150 (DIPPR eq. "
                      "106 fitted with Tc = %g K), C1 J/mol x 1000 (chemicals %s)"
                      % (float(row["Tc"]), ver),
        }

    entry = {"name": name, "scalar": scalar, "tdep": tdep}
    _compounds[cas] = entry
    return entry


def _gibbs_formation(rx, meta, Hf, cas):
    """(Gf [J/mol], source) of the ideal gas from Hf, S0 and the elements' S0, or None."""
    ms = [m for m in rx.S0g_methods(cas) if m not in _PREDICTED]
    if not ms:
        return None
    from chemicals.elements import periodic_table, simple_formula_parser

    S0 = float(rx.S0g(cas, method=ms[0]))
    try:
        atoms = simple_formula_parser(meta.formula)
        coeff, counts, products = rx.standard_formation_reaction(atoms)
    except Exception:
        return None
    S_el = 0.0
    for n, prod in zip(counts, products):
        (el,) = prod
        S_std = _num(periodic_table[el].S0)  # per unit of the element's standard form
        if S_std is None:
            return None
        S_el += n * S_std
    dS = S0 - S_el / coeff
    return (Hf - 298.15 * dS,
            "DHFORM - 298.15 K x (S0 - S0 of the elements in their standard states), S0 from "
            "%s and CRC Handbook (elements), J/mol x 1000" % _via(ms[0]))


def _uniquac_table():
    """CAS -> (r, q) of the ChemSep v8 library file that ships with chemicals."""
    global _uniquac_rq
    if _uniquac_rq is None:
        import os

        chem = _need("chemicals")
        path = os.path.join(os.path.dirname(chem.__file__), "Misc", "ChemSep8.32.xml")
        table = {}
        with open(path, encoding="utf-8", errors="replace") as fh:
            text = fh.read()
        for block in text.split("<compound>")[1:]:
            cas = re.search(r'<CAS name="CAS number"\s+value="([^"]+)"', block)
            r = re.search(r'<UniquacR\b[^>]*value="([^"]+)"', block)
            q = re.search(r'<UniquacQ\b[^>]*value="([^"]+)"', block)
            if cas and r and q and _num(r.group(1)) and _num(q.group(1)):
                table[cas.group(1)] = (float(r.group(1)), float(q.group(1)))
        _uniquac_rq = table
    return _uniquac_rq


# ---------------------------------------------------------------------------------------------
# Binary tables


_IP_FILES = {"ChemSep NRTL": "nrtl.json", "ChemSep Wilson": "wilson.json",
             "ChemSep UNIQUAC": "uniquac.json", "ChemSep PR": "pr.json",
             "ChemSep Henry": "henry.json"}
_ip_cache = {}


def _ip_table(name):
    """Pairs {"CAS1 CAS2": entry} of one ChemSep table of thermo.

    The table's JSON file is read from where thermo is installed: importing thermo and its
    interaction-parameter database would read every table, the large Henry collections too.
    """
    if name not in _ip_cache:
        import importlib.util
        import json
        import os

        _need("chemicals")
        try:
            spec = importlib.util.find_spec("thermo")
        except (ImportError, ValueError):
            spec = None
        if spec is None or not spec.origin:
            raise ImportError("brenvik.databank needs the packages chemicals and thermo: "
                              + _EXTRA)
        path = os.path.join(os.path.dirname(spec.origin), "Interaction Parameters", "ChemSep",
                            _IP_FILES[name])
        if os.path.exists(path):
            with open(path, encoding="utf-8") as fh:
                _ip_cache[name] = json.load(fh)["data"]
        else:
            _ip_cache[name] = _need("thermo.interaction_parameters").IPDB.tables[name]
    return _ip_cache[name]


def _thermo_version():
    from importlib.metadata import PackageNotFoundError, version

    try:
        return version("thermo")
    except PackageNotFoundError:
        return "?"


_BINARY = {
    # base method -> (report name, ChemSep table, what the pair entry holds)
    "NRTL": ("NRTL", "ChemSep NRTL"),
    "WILSON": ("WILSON", "ChemSep Wilson"),
    "UNIQUAC": ("UNIQ", "ChemSep UNIQUAC"),
    "PENG-ROB": ("PRKBV", "ChemSep PR"),
}
_TABLE_TEXT = {
    "ChemSep NRTL": "DECHEMA Chemistry Data Series Vol. I (Gmehling and Onken), NRTL at 1 atm, "
                    "as collected in the ChemSep library nrtl.ipd (Kooijman and Taylor): "
                    "B = A12 [cal/mol] / 1.98720425864 cal/(mol K), alpha as C",
    "ChemSep UNIQUAC": "DECHEMA Chemistry Data Series Vol. I (Gmehling and Onken), UNIQUAC at "
                       "1 atm, as collected in the ChemSep library uniquac.ipd (Kooijman and "
                       "Taylor): ln tau_ij = B/T, B = -A12 [cal/mol] / 1.98720425864 "
                       "cal/(mol K)",
    "ChemSep Wilson": "ChemSep library wilson.ipd (Kooijman and Taylor): ln A_ij = A + B/T with "
                      "A = ln(V_j/V_i), B = -A12 [cal/mol] / 1.98720425864 cal/(mol K)",
    "ChemSep PR": "Knapp et al., Vapor-Liquid Equilibria for Mixtures of Low Boiling "
                  "Substances (DECHEMA 1982), Peng-Robinson kij, as collected in the ChemSep "
                  "library pr.ipd (Kooijman and Taylor)",
    "ChemSep Henry": "ChemSep library henry.ipd (Kooijman and Taylor): ln H[Pa] = A + B/T + "
                     "C ln T + D T (mole-fraction basis)",
}


def _pair_entry(table, name, ca, cb):
    """Binary entry of the ordered pair (a, b) from a ChemSep table, or None when absent."""
    data = table
    kab, kba = "%s %s" % (ca, cb), "%s %s" % (cb, ca)
    if name == "ChemSep PR":
        p = data.get(kab) or data.get(kba)
        k = _num(p.get("kij")) if p else None
        if k is None:
            return None
        return {"ij": {"A": k}, "ji": {"A": k}}
    pab, pba = data.get(kab), data.get(kba)
    if not pab or not pba:
        return None
    if name == "ChemSep NRTL":
        if _num(pab.get("bij")) is None or _num(pba.get("bij")) is None:
            return None
        return {"ij": {"B": float(pab["bij"]), "C": float(pab.get("alphaij", 0.3))},
                "ji": {"B": float(pba["bij"]), "C": float(pba.get("alphaij", 0.3))}}
    if name == "ChemSep Wilson":
        return {"ij": {"A": float(pab.get("aij", 0.0)), "B": float(pab["bij"])},
                "ji": {"A": float(pba.get("aij", 0.0)), "B": float(pba["bij"])}}
    return {"ij": {"B": float(pab["bij"])}, "ji": {"B": float(pba["bij"])}}


_ESTIMATED = ("NRTL", "WILSON", "UNIQUAC")
_ESTIMATE_TEXT = {"dortmund": "UNIFAC (Dortmund)", "original": "UNIFAC (original)"}
_groups_cache = {}  # (CAS, variant) -> groups or None


def _unifac_groups(cas, variant):
    """DDBST UNIFAC subgroups of a compound, or None where it has none."""
    key = (cas, variant)
    if key not in _groups_cache:
        from brenvik import unifac

        try:
            _groups_cache[key] = unifac.groups(cas, variant)
        except ValueError:
            _groups_cache[key] = None
    return _groups_cache[key]


def _pair_range(pure, a, b):
    """Fitting range of an estimated pair [K]: from 40 K below the lower normal boiling point
    to 10 K above the higher one (300-400 K where a boiling point is missing)."""
    tb = [pure[c]["scalar"].get("TB", (None,))[0] for c in (a, b)]
    if any(t is None or not t > 0 for t in tb):
        return 300.0, 400.0
    lo = max(round(min(tb) - 40.0), round(0.75 * min(tb)))
    return float(lo), float(round(max(tb) + 10.0))


def _estimate_pairs(missing, cas, pure, base, variant, out):
    """Fills `out` with pairs fitted to UNIFAC; returns the pairs estimated."""
    from brenvik import unifac

    done = []
    for a, b in missing:
        ga, gb = _unifac_groups(cas[a], variant), _unifac_groups(cas[b], variant)
        if ga is None or gb is None:
            continue
        lo, hi = _pair_range(pure, a, b)
        rq = None
        if base == "UNIQUAC":
            rq = tuple(_uniquac_rq_of(pure, c, cas[c]) for c in (a, b))
        try:
            par = unifac.estimate_binary(ga, gb, base, (lo, hi), variant=variant, rq=rq)
        except ValueError:
            continue  # e.g. main groups without interaction parameters
        par["source"] = ("%s estimate, %d-%d K: %s pair fitted to the ln gamma of %s over the "
                         "whole composition range (brenvik.unifac.estimate_binary; DDBST group "
                         "assignments and interaction parameters as shipped with thermo %s)"
                         % (_ESTIMATE_TEXT[variant], lo, hi, base, _ESTIMATE_TEXT[variant],
                            _thermo_version()))
        out[(a, b)] = par
        done.append((a, b))
    return done


def _uniquac_rq_of(pure, cid, cas):
    """(r, q) the package will use for component cid: the report's GMUQR and GMUQQ, filled
    from the original UNIFAC groups (Bondi volumes and areas) where the report has none."""
    sc = pure[cid]["scalar"]
    if "GMUQR" in sc and "GMUQQ" in sc:
        return sc["GMUQR"][0], sc["GMUQQ"][0]
    g = _unifac_groups(cas, "original")
    if g is None:
        return 1.0, 1.0  # what the package takes for missing r and q
    from brenvik import unifac

    table = unifac._subgroup_table("original")
    r = sum(c * table[k][2] for k, c in g.items())
    q = sum(c * table[k][3] for k, c in g.items())
    src = ("sum of the original UNIFAC subgroup volumes R and areas Q (Hansen et al. 1991) over "
           "the DDBST group assignment")
    sc["GMUQR"] = _scalar(r, "", src)
    sc["GMUQQ"] = _scalar(q, "", src)
    return r, q


def _base_method(method):
    """(upper-case name, base method) with the vapor suffixes of the constructor."""
    from brenvik.thermodynamic import ASPEN_BASE, METHODS

    if not isinstance(method, str):
        raise TypeError("method must be a str, not %s" % type(method).__name__)
    name = method.upper()
    base = name
    for suffix in ("-RK", "-HOC"):
        if name.endswith(suffix):
            b = name[: -len(suffix)]
            b = ASPEN_BASE.get(b, b)
            if b in METHODS:
                base = b
    if base not in METHODS:
        raise ValueError("Property method " + name + " is not implemented. Available: "
                         + ", ".join(METHODS))
    return name, base


# ---------------------------------------------------------------------------------------------


def report(components, method, henry=None, estimate="dortmund"):
    """
    Parameter report of `components` ({cid: name or CAS number}) for property method `method`,
    from the open databanks (the extra brenvik[databank]); henry: the Henry components (IDs).
    estimate: "dortmund" or "original" fills each NRTL, WILSON or UNIQUAC pair missing from the
    binary table with a pair fitted to UNIFAC of that variant (brenvik.unifac.estimate_binary)
    and says so in its source; None leaves such pairs out.
    The report is the dict that PropertyPackage.from_report reads; each value names its source.
    """
    from collections.abc import Mapping

    if not isinstance(components, Mapping):
        raise TypeError("components must be a mapping {component ID: name or CAS number}, not "
                        "%s" % type(components).__name__)
    name, base = _base_method(method)
    henry = [] if henry is None else list(henry)
    for h in henry:
        if h not in components:
            raise ValueError("Henry component %r is not one of the components" % (h,))
    for cid, alias in components.items():
        if not isinstance(alias, str):
            raise TypeError("component %r: the alias must be a name or CAS number (str), not %s"
                            % (cid, type(alias).__name__))
    if estimate is not None:
        if not isinstance(estimate, str) or estimate.lower() not in ("dortmund", "original"):
            raise ValueError("estimate must be 'dortmund', 'original' or None, got %r"
                             % (estimate,))
        estimate = estimate.lower()
    key = (tuple(components.items()), base, tuple(henry), estimate)
    hit = _reports.get(key)
    if hit is None:
        hit = _build(components, base, henry, estimate)
        _reports[key] = hit
    rep, warnings = hit
    if warnings:
        from brenvik.diagnostics import log

        for w in warnings:
            log.warning(*w)
    return copy.deepcopy(rep)


def _build(components, base, henry, estimate=None):
    _need("chemicals")
    cas = {}
    for cid, alias in components.items():
        try:
            cas[cid] = resolve(alias)
        except ValueError as exc:
            raise ValueError("component %r: %s" % (cid, exc)) from None
    seen = {}
    for cid, c in cas.items():
        if c in seen:
            raise ValueError("components %r and %r are the same compound (CAS %s)"
                             % (seen[c], cid, c))
        seen[c] = cid

    warnings = []
    pure = {}
    for cid in components:
        entry = _compound(cas[cid])
        scalar = copy.deepcopy(entry["scalar"])
        tdep = copy.deepcopy(entry["tdep"])
        if base == "UNIQUAC":
            rq = _uniquac_table().get(cas[cid])
            if rq is not None:
                src = ("UNIQUAC r and q of the ChemSep v8 pure-component library (Kooijman and "
                       "Taylor), as shipped with chemicals %s" % _chemicals_version())
                scalar["GMUQR"] = _scalar(rq[0], "", src)
                scalar["GMUQQ"] = _scalar(rq[1], "", src)
        pure[cid] = {"scalar": scalar, "tdep": tdep}

    binary = {}
    ids = list(components)
    pairs = [(ids[i], ids[j]) for i in range(len(ids)) for j in range(i + 1, len(ids))]
    if base in _BINARY and pairs:
        rname, tname = _BINARY[base]
        table = _ip_table(tname)
        src = "%s (thermo %s)" % (_TABLE_TEXT[tname], _thermo_version())
        out = {}
        missing = []
        for a, b in pairs:
            par = _pair_entry(table, tname, cas[a], cas[b])
            if par is None:
                missing.append((a, b))
                continue
            par["source"] = src
            out[(a, b)] = par
        estimated = []
        if missing and estimate and base in _ESTIMATED:
            estimated = _estimate_pairs(missing, cas, pure, base, estimate, out)
        for a, b in missing:
            if (a, b) not in out:
                warnings.append(("databank: no %s parameters of the pair (%s, %s) in the %s "
                                 "table; the pair is left out", rname, a, b, tname))
        if estimated:
            warnings.append(("databank: %d %s pair%s not in the %s table estimated with %s: %s",
                             len(estimated), rname, "s" if len(estimated) > 1 else "", tname,
                             _ESTIMATE_TEXT[estimate],
                             ", ".join("(%s, %s)" % p for p in estimated)))
        binary[rname] = dict(sorted(out.items(), key=lambda kv: pairs.index(kv[0])))
    elif base == "RK-SOAVE" and pairs:
        warnings.append(("databank: no RKSKBV table for %s; kij = 0 for every pair", base))

    if henry:
        table = _ip_table("ChemSep Henry")
        src = "%s (thermo %s)" % (_TABLE_TEXT["ChemSep Henry"], _thermo_version())
        out = {}
        for s in ids:
            if s not in henry:
                continue
            for w in ids:
                if w == s or w in henry:
                    continue
                p = table.get("%s %s" % (cas[s], cas[w]))
                coeffs = {k: _num(p.get(k)) for k in "ABCDEF"} if p else None
                if coeffs is None or coeffs["A"] is None or (coeffs["F"] or 0.0) != 0.0:
                    warnings.append(("databank: no HENRY parameters of the pair (%s, %s) in the "
                                     "ChemSep Henry table; the pair is left out", s, w))
                    continue
                out[(s, w)] = {"ij": {"A": coeffs["A"], "B": coeffs["B"] or 0.0,
                                      "C": coeffs["C"] or 0.0, "D": coeffs["D"] or 0.0,
                                      "G": coeffs["E"] or 0.0},
                               "source": src}
        binary["HENRY"] = out
    about = ("Parameters from open databanks (brenvik.databank): chemicals %s and thermo %s; "
             "components %s" % (_chemicals_version(), _thermo_version(),
                                ", ".join("%s = %s (CAS %s)" % (c, components[c], cas[c])
                                          for c in ids)))
    return {"pure": pure, "binary": binary, "about": about}, warnings
