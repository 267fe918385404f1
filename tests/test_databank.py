"""Parameter reports from the open databanks (brenvik.databank, the extra databank).

Checks against measured values (the ethanol-water azeotrope, the normal boiling point of water,
Cp, heats of vaporization and formation, Henry's constant of CO2), against the shipped samples
where both take a value from the same publication, and the handling of missing pairs, bad
names and a missing extra.
"""

import logging
import subprocess
import sys

import numpy as np
import pytest

import brenvik.thermo_kernels as k
from brenvik import data, databank
from brenvik.aspen_link import dump_param_report, get_parameters, parse_param_report
from brenvik.thermodynamic import (DEBYE, METHODS, PropertyPackage, azeotropes, bubble_t,
                                   flash_vlle, gibbs_mixing, lngamma, subset)

EXTRA = 'the databank extra is not installed: pip install ".[databank]"'

# Component IDs of the samples and the names the databank knows them by.
NAMES = {"ETHANOL": "ethanol", "WATER": "water", "ACETONE": "acetone", "METHANOL": "methanol",
         "METHANE": "methane", "ETHANE": "ethane", "PROPANE": "propane",
         "N-BUTANE": "n-butane", "N-PENTANE": "n-pentane", "NITROGEN": "nitrogen",
         "CO2": "carbon dioxide"}


@pytest.fixture(scope="module")
def extra():
    pytest.importorskip("chemicals", reason=EXTRA)
    pytest.importorskip("thermo", reason=EXTRA)


def build(comps, method, henry=None):
    return PropertyPackage.from_report(list(comps), method,
                                       databank.report(comps, method, henry))


def bubble(pp, x, P=101325.0):
    """Bubble temperature and incipient vapor."""
    return bubble_t(pp, np.asarray(x, float), P, tol=1e-11)


@pytest.fixture(scope="module")
def ethanol_water(extra):
    return build({"ETHANOL": "64-17-5", "WATER": "water"}, "NRTL")


def azeotrope(pp, P=101325.0):
    """(x_1, T) of the one binary azeotrope of pp at P."""
    (found,) = azeotropes(pp, P)
    assert found[:2] == tuple(pp.components)
    return found[2], found[3]


# --------------------------------------------------------------------------------------------
# Measured values


@pytest.mark.parametrize("method", ["NRTL", "WILSON", "UNIQUAC"])
def test_ethanol_water_azeotrope(extra, method):
    # Measured at 101325 Pa: x_ethanol 0.894, 351.3 K. The DECHEMA fits of the ChemSep tables
    # (constant parameters at 1 atm, ideal vapor) place it at x 0.880 (NRTL) and 0.873 (Wilson,
    # UNIQUAC): the composition is held to that accuracy of the data; a wrong sign, unit or
    # direction of a parameter moves it far more or removes the azeotrope.
    pp = build({"ETHANOL": "64-17-5", "WATER": "water"}, method)
    x1, T = azeotrope(pp)
    assert abs(T - 351.3) < 0.5
    assert abs(x1 - 0.894) < 0.025


def test_chemsep_energies_converted_from_cal(extra):
    """The tables' NRTL B and PR kij are those of ChemSep's nrtl.ipd and pr.ipd lines."""
    import importlib.util
    import os

    folder = os.path.join(os.path.dirname(importlib.util.find_spec("thermo").origin),
                          "Interaction Parameters", "ChemSep")
    if not os.path.exists(os.path.join(folder, "nrtl.ipd")):
        pytest.skip("this thermo ships no nrtl.ipd")

    def line(name, a, b):
        with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as fh:
            for ln in fh:
                f = ln.split()
                if f[:2] == [a, b]:
                    return [float(v) for v in f[2:5] if v[0] in "-.0123456789"]
        raise AssertionError("%s %s not in %s" % (a, b, name))

    A12, A21, alpha = line("nrtl.ipd", "64-17-5", "7732-18-5")        # cal/mol
    par = databank.report({"E": "ethanol", "W": "water"}, "NRTL")["binary"]["NRTL"][("E", "W")]
    assert par["ij"]["B"] * databank.R_CAL == pytest.approx(A12, abs=1e-4)
    assert par["ji"]["B"] * databank.R_CAL == pytest.approx(A21, abs=1e-4)
    assert par["ij"]["C"] == par["ji"]["C"] == alpha
    assert databank.R_CAL == pytest.approx(8.314462618 / 4.184, rel=1e-10)
    kij = line("pr.ipd", "74-82-8", "74-84-0")[0]
    rep = databank.report({"C1": "methane", "C2": "ethane"}, "PENG-ROB")
    assert rep["binary"]["PRKBV"][("C1", "C2")]["ij"]["A"] == kij


def test_normal_boiling_point_of_water(ethanol_water):
    T, y = bubble(ethanol_water, [0.0, 1.0])
    assert abs(T - 373.12) < 0.2
    assert y[1] == pytest.approx(1.0)
    tb = databank.report({"W": "water"}, "IDEAL")["pure"]["W"]["scalar"]["TB"]
    assert abs(tb[0] - 373.12) < 0.2 and tb[1] == "K"


def test_methane_ethane_peng_robinson_kij(extra):
    rep = databank.report({"C1": "methane", "C2": "ethane"}, "PENG-ROB")
    par = rep["binary"]["PRKBV"][("C1", "C2")]
    assert par["ij"]["A"] == par["ji"]["A"] == -0.0059
    assert "Knapp" in par["source"]
    pp = PropertyPackage.from_report(["C1", "C2"], "PENG-ROB", rep)
    assert pp.kij[0, 0, 1] == pp.kij[0, 1, 0] == -0.0059
    assert pp.sources[(("C1", "C2"), "KIJ")] == par["source"]


def test_pure_values_against_measurements(extra):
    """Unit conversions checked on water and CO2 against steam-table and JANAF values."""
    rep = databank.report({"W": "water", "CO2": "carbon dioxide"}, "NRTL", henry=["CO2"])
    pp = PropertyPackage.from_report(["W", "CO2"], "NRTL", rep)
    s = rep["pure"]["W"]["scalar"]
    cp = sum(c * 298.15 ** i for i, c in enumerate(rep["pure"]["W"]["tdep"]["CPIG"]["coeffs"][:6]))
    assert cp == pytest.approx(33.58e3, rel=5e-3)                   # JANAF, J/(kmol K)
    dh, _ = k._k_dhvl(373.15, int(pp.dhvl_kind[0]), pp.dhvl[0], float(pp.TC[0]))
    assert dh == pytest.approx(40.657e6, rel=5e-3)               # steam tables, J/kmol
    assert s["DHFORM"][0] == pytest.approx(-241.826e6, rel=1e-3)   # JANAF, J/kmol
    assert s["DGFORM"][0] == pytest.approx(-228.582e6, rel=1e-3)
    assert s["MUP"][0] == pytest.approx(1.85 * DEBYE, rel=1e-3)    # 1.85 D
    assert databank.DEBYE_SI == pytest.approx(DEBYE, rel=1e-9)
    assert s["TC"][0] == pytest.approx(647.1, abs=0.01) and s["PC"][0] == pytest.approx(22.064e6)
    assert s["OMEGA"][0] == pytest.approx(0.3449, abs=1e-3)
    # Henry's constant of CO2 in water at 298.15 K, 1.65e8 Pa (Wilhelm, Battino, Wilcock 1977)
    h = pp.henry[1, 0]
    lnH = h[0] + h[1] / 298.15 + h[2] * np.log(298.15) + h[3] * 298.15 + h[4] / 298.15 ** 2
    assert np.exp(lnH) == pytest.approx(1.65e8, rel=0.05)
    assert pp.henry_comps == ["CO2"]


def test_uniquac_r_q(extra):
    """r, q of the ChemSep library: water 0.92, 1.40 and ethanol 2.11, 1.97 (Abrams and
    Prausnitz 1975 give 2.1055, 1.972 for ethanol)."""
    rep = databank.report({"E": "ethanol", "W": "water"}, "UNIQUAC")
    w, e = rep["pure"]["W"]["scalar"], rep["pure"]["E"]["scalar"]
    assert (w["GMUQR"][0], w["GMUQQ"][0]) == (0.92, 1.4)
    assert e["GMUQR"][0] == pytest.approx(2.1055, abs=5e-3)
    assert e["GMUQQ"][0] == pytest.approx(1.972, abs=5e-3)
    assert "ChemSep" in w["GMUQR"][2]
    assert "GMUQR" not in databank.report({"E": "ethanol", "W": "water"}, "NRTL")["pure"]["E"]["scalar"]


def test_constant_cp_fallback(extra):
    """Poling gives only the 298.15 K Cp of ethyl propanoate: a constant CPIG, said so."""
    cpig = databank.report({"EP": "ethyl propanoate"}, "IDEAL")["pure"]["EP"]["tdep"]["CPIG"]
    assert cpig["coeffs"] == [131.9e3] and cpig["trange"] is None
    assert "298.15 K only" in cpig["source"]


def test_antoine_fallback(extra):
    """A compound without a DIPPR-101 set takes the Antoine equation: Psat(Tb) is 1 atm."""
    rep = databank.report({"X": "1,4-diethylbenzene"}, "IDEAL")
    plx = rep["pure"]["X"]["tdep"]["PLXANT"]
    assert "Antoine" in plx["source"]
    pp = PropertyPackage.from_report(["X"], "IDEAL", rep)
    tb = rep["pure"]["X"]["scalar"]["TB"][0]
    assert k._k_psat_all(tb, pp.plxant)[0][0] == pytest.approx(101325.0, rel=0.02)


# --------------------------------------------------------------------------------------------
# Agreement with the shipped samples where both cite the same table


@pytest.mark.parametrize("name, binary, skip", [
    ("ethanol-water", "nrtl", []),
    ("acetone-methanol-water", "nrtl", [("ACETONE", "METHANOL")]),
    ("methanol-water-wilson", "wilson", []),
    ("ethanol-water-uniquac", "uniquac", []),
    ("natural-gas", "kij", []),
])
def test_agrees_with_sample(extra, name, binary, skip):
    ref = PropertyPackage(**data.sample(name))
    comps = {c: NAMES[c] for c in ref.components}
    pp = build(comps, ref.aspen_method)
    # Perry's Tables 2-8 and 2-150 (DIPPR 101, 106) and ChemSep radii of gyration
    np.testing.assert_array_equal(pp.plxant, ref.plxant)
    both = (pp.dhvl_kind == ref.dhvl_kind) & (ref.dhvl_kind != 0)
    np.testing.assert_allclose(pp.dhvl[both], ref.dhvl[both], rtol=1e-12)
    np.testing.assert_allclose(pp.RGYR, ref.RGYR, rtol=1e-12)
    np.testing.assert_allclose(pp.MW, ref.MW, rtol=2e-5)
    # ChemSep binary tables (the samples round NRTL to 4 decimals). For acetone-methanol the
    # ChemSep file holds two DECHEMA sets; the sample took the other one.
    mine, theirs = getattr(pp, binary).copy(), getattr(ref, binary).copy()
    for a, b in skip:
        i, j = ref.components.index(a), ref.components.index(b)
        mine[:, [i, j], [j, i]] = theirs[:, [i, j], [j, i]] = 0.0
    np.testing.assert_allclose(mine, theirs, rtol=5e-6, atol=5e-5)
    if (ref.cpig_kind == k.CPIG_POLY).all():
        np.testing.assert_allclose(pp.cpig, ref.cpig, rtol=1e-6, atol=1e-12)
    # activity coefficients (UNIQUAC's also depend on r, q, whose sources differ)
    if ref.method in ("NRTL", "WILSON"):
        x = np.full(ref.n, 1.0 / ref.n)
        m = METHODS[ref.method]
        if not skip:
            np.testing.assert_allclose(k._k_lngamma(x, 340.0, m, pp.p6)[0],
                                       k._k_lngamma(x, 340.0, m, ref.p6)[0], atol=1e-5)


def test_azeotrope_same_as_sample(ethanol_water):
    ref = PropertyPackage(**data.sample("ethanol-water"))
    x1, T = azeotrope(ethanol_water)
    x1r, Tr = azeotrope(ref)
    assert x1 == pytest.approx(x1r, abs=1e-5) and T == pytest.approx(Tr, abs=1e-3)


# --------------------------------------------------------------------------------------------
# Report content


def test_every_value_names_its_source(extra):
    rep = databank.report({"E": "ethanol", "W": "water"}, "UNIQUAC")
    for cid, r in rep["pure"].items():
        for name, entry in r["scalar"].items():
            assert isinstance(entry[0], float) and isinstance(entry[2], str) and entry[2], name
        for name, t in r["tdep"].items():
            assert t["source"] and len(t["trange"]) == 2, name
            assert all(isinstance(c, float) for c in t["coeffs"]), name
    assert all(p["source"] for p in rep["binary"]["UNIQ"].values())
    pp = PropertyPackage.from_report(["E", "W"], "UNIQUAC", rep)
    assert pp.sources[("E", "TC")] == rep["pure"]["E"]["scalar"]["TC"][2]
    assert "Table 2-8" in pp.sources[("W", "PLXANT")]


def test_one_source_for_the_critical_constants(extra):
    rep = databank.report({"E": "ethanol", "N": "nitrogen"}, "IDEAL")
    for r in rep["pure"].values():
        s = r["scalar"]
        assert s["TC"][2] == s["PC"][2] == s["VC"][2].split(", m3/mol")[0]


@pytest.mark.parametrize("comps, method, table, pairs", [
    ({"E": "ethanol", "W": "water", "C6": "n-hexane"}, "NRTL", "NRTL", [("W", "C6")]),
    ({"C1": "methane", "W": "water"}, "PENG-ROB", "PRKBV", [("C1", "W")]),
    ({"E": "ethanol", "C16": "hexadecane", "C6": "n-hexane"}, "WILSON", "WILSON", [("C16", "C6")]),
    ({"W": "water", "C1": "methane", "N2": "nitrogen"}, "UNIQ-RK", "UNIQ",
     [("W", "C1"), ("W", "N2"), ("C1", "N2")]),
])
def test_missing_pair_left_out_with_one_warning(extra, caplog, comps, method, table, pairs):
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        rep = databank.report(comps, method, estimate=None)
    for a, b in pairs:
        assert (a, b) not in rep["binary"][table] and (b, a) not in rep["binary"][table]
        hits = [r for r in caplog.records if a in r.args and b in r.args]
        assert len(hits) == 1 and table in hits[0].getMessage()
    assert len(caplog.records) == len(pairs)
    assert len(rep["binary"][table]) == len(comps) * (len(comps) - 1) // 2 - len(pairs)


def test_soave_has_no_kij_table(extra, caplog):
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        pp = build({"C1": "methane", "C2": "ethane"}, "RK-SOAVE")
    assert not pp.kij.any()
    assert len(caplog.records) == 1 and "kij = 0" in caplog.records[0].getMessage()


def test_cache_returns_copies_and_repeats_warnings(extra, caplog):
    comps = {"C1": "methane", "W": "water"}
    first = databank.report(comps, "PENG-ROB")
    first["pure"]["C1"]["scalar"]["TC"] = (-1.0, "K", "edited")
    first["pure"]["C1"]["tdep"]["PLXANT"]["coeffs"][0] = 0.0
    first["binary"].clear()
    caplog.clear()
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        again = databank.report(comps, "PENG-ROB")
    assert again["pure"]["C1"]["scalar"]["TC"][0] > 190.0
    assert again["pure"]["C1"]["tdep"]["PLXANT"]["coeffs"][0] > 0.0
    assert "PRKBV" in again["binary"]
    assert len(caplog.records) == 1


def test_vapor_suffix_and_case(extra):
    a = databank.report({"E": "ethanol", "W": "water"}, "nrtl-rk")
    b = databank.report({"E": "ethanol", "W": "water"}, "NRTL")
    assert a == b
    assert PropertyPackage.from_report(["E", "W"], "NRTL-RK", a).aspen_method == "NRTL-RK"


@pytest.mark.parametrize("comps, method, henry", [
    ({"E": "ethanol", "W": "water"}, "NRTL", None),
    ({"E": "ethanol", "W": "water"}, "UNIQUAC", None),
    ({"C1": "methane", "C2": "ethane", "W": "water"}, "PENG-ROB", None),
    ({"CO2": "carbon dioxide", "W": "water", "E": "ethanol"}, "WILSON", ["CO2"]),
    ({"X": "1,4-diethylbenzene", "B": "benzene", "EP": "ethyl propanoate"}, "IDEAL", None),
])
def test_report_round_trips_through_writer_and_reader(extra, tmp_path, comps, method, henry):
    rep = databank.report(comps, method, henry)
    assert parse_param_report(dump_param_report(rep)) == rep
    dump_param_report(rep, tmp_path / "r.json")
    again = parse_param_report(tmp_path / "r.json")
    assert again == rep
    a = PropertyPackage.from_report(list(comps), method, rep, henry)
    b = PropertyPackage.from_report(list(comps), method, again, henry)
    for name in ("TC", "PC", "OMEGA", "plxant", "cpig", "dhvl", "nrtl", "wilson", "uniquac", "kij",
                 "henry", "MUP", "GMUQR"):
        np.testing.assert_array_equal(getattr(a, name), getattr(b, name), err_msg=name)
    assert a.sources == b.sources


def test_from_aspen_with_the_databank_source(ethanol_water):
    comps = {"ETHANOL": "64-17-5", "WATER": "water"}
    pp = PropertyPackage.from_aspen(comps, "NRTL", source="databank")
    for name in ("TC", "PC", "OMEGA", "MW", "plxant", "cpig", "dhvl", "nrtl"):
        np.testing.assert_array_equal(getattr(pp, name), getattr(ethanol_water, name), err_msg=name)
    assert pp.sources == ethanol_water.sources
    assert get_parameters(comps, "NRTL", source="databank") == databank.report(comps, "NRTL")
    with pytest.raises(ValueError, match="databank: component 'X'"):
        PropertyPackage.from_aspen({"X": "no-such-compound-xyz"}, "NRTL", source="databank")


# --------------------------------------------------------------------------------------------
# Errors


@pytest.mark.parametrize("comps, method, henry, exc, words", [
    ({"X": "no-such-compound-xyz"}, "NRTL", None, ValueError, ["'X'", "no-such-compound-xyz", "CAS number"]),
    ({"X": "xylene"}, "NRTL", None, ValueError, ["ambiguous", "95-47-6", "106-42-3", "108-38-3"]),
    ({"X": "C2H6O"}, "NRTL", None, ValueError, ["ambiguous", "64-17-5", "115-10-6"]),
    ({"X": "64-17-6"}, "NRTL", None, ValueError, ["64-17-6", "not a valid CAS number"]),
    ({"A": "ethanol", "B": "64-17-5"}, "NRTL", None, ValueError, ["same compound", "64-17-5"]),
    ({"A": "ethanol"}, "UNIFAC", None, ValueError, ["Property method UNIFAC is not implemented"]),
    ({"A": "ethanol"}, "NRTL", ["CO2"], ValueError, ["Henry component", "CO2"]),
    ({"A": 64175}, "NRTL", None, TypeError, ["'A'", "name or CAS number"]),
    (["ethanol"], "NRTL", None, TypeError, ["mapping"]),
])
def test_bad_input(extra, comps, method, henry, exc, words):
    with pytest.raises(exc) as info:
        databank.report(comps, method, henry)
    for w in words:
        assert w in str(info.value)


@pytest.mark.parametrize("missing", [
    ("chemicals", "chemicals.identifiers", "thermo", "thermo.interaction_parameters"),
    ("thermo", "thermo.interaction_parameters"),  # read only for the binary tables
])
def test_missing_extra_says_how_to_install(monkeypatch, missing):
    for cache in ("_reports", "_aliases", "_compounds", "_ip_cache"):
        monkeypatch.setattr(databank, cache, {})
    for mod in missing:
        monkeypatch.setitem(sys.modules, mod, None)
    with pytest.raises(ImportError) as info:
        databank.report({"E": "ethanol", "W": "water"}, "NRTL")
    # the command that works from a checkout as well as the packages by name; no index form
    # of brenvik itself, which is on no package index
    assert str(info.value) == ('brenvik.databank needs the packages chemicals and thermo: pip install '
                               '".[databank]" in a checkout of brenvik (or pip install chemicals thermo)')


def test_thermodynamic_does_not_import_the_databank():
    code = ("import sys, brenvik.thermodynamic, brenvik.aspen_link; "
            "bad = [m for m in ('chemicals', 'thermo', 'pandas', 'brenvik.databank') "
            "if m in sys.modules]; print(bad); sys.exit(1 if bad else 0)")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=None, cwd=None)
    assert done.returncode == 0, done.stdout + done.stderr


# --------------------------------------------------------------------------------------------
# Pairs the tables lack, estimated from UNIFAC


@pytest.mark.parametrize("comps, method, table, pair, estimate, label", [
    ({"E": "ethanol", "W": "water", "C6": "n-hexane"}, "NRTL", "NRTL", ("W", "C6"), "dortmund",
     "UNIFAC (Dortmund) estimate, "),
    ({"E": "ethanol", "C16": "hexadecane", "C6": "n-hexane"}, "WILSON", "WILSON", ("C16", "C6"),
     "original", "UNIFAC (original) estimate, "),
    ({"W": "water", "B": "benzene"}, "UNIQ-RK", "UNIQ", ("W", "B"), "dortmund",
     "UNIFAC (Dortmund) estimate, "),
])
def test_missing_pair_estimated_with_one_warning(extra, caplog, comps, method, table, pair,
                                                 estimate, label):
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        rep = databank.report(comps, method, estimate=estimate)
    entry = rep["binary"][table][pair]
    assert entry["source"].startswith(label)
    lo, hi = map(float, entry["source"][len(label):].split(" K")[0].split("-"))
    tb = [rep["pure"][c]["scalar"]["TB"][0] for c in pair]
    assert lo < min(tb) < max(tb) < hi
    assert entry["ij"]["B"] != 0.0 and entry["ji"]["B"] != 0.0
    assert len(rep["binary"][table]) == len(comps) * (len(comps) - 1) // 2
    (rec,) = caplog.records
    assert "estimated with" in rec.getMessage() and "(%s, %s)" % pair in rec.getMessage()
    pp = PropertyPackage.from_report(list(comps), method, rep)
    assert pp.sources[(pair, table)] == entry["source"]


def test_pair_without_unifac_groups_keeps_the_warning(extra, caplog):
    # methane has no UNIFAC group assignment: neither the table nor UNIFAC covers the pair
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        rep = databank.report({"C1": "methane", "W": "water"}, "NRTL")
    assert rep["binary"]["NRTL"] == {}
    (rec,) = caplog.records
    assert "left out" in rec.getMessage() and "C1" in rec.args and "W" in rec.args


def test_bad_estimate_keyword(extra):
    with pytest.raises(ValueError, match="estimate must be 'dortmund', 'original' or None"):
        databank.report({"E": "ethanol", "W": "water"}, "NRTL", estimate="unifac")


def min_tangent_plane_distance(pp, z, T, n=60):
    """Smallest tangent-plane distance of the liquid z over a grid of trial liquids."""
    d = np.log(z) + lngamma(pp, z, T)
    g = np.linspace(1e-4, 1.0 - 1e-4, n)
    best = np.inf
    for a in g:
        for b in g[g < 1.0 - a]:
            w = np.array([a, b, 1.0 - a - b])
            best = min(best, float(w @ (np.log(w) + lngamma(pp, w, T) - d)))
    return best


@pytest.fixture(scope="module")
def water_benzene_ethanol(extra):
    comps = {"W": "water", "B": "benzene", "E": "ethanol"}
    return {est: PropertyPackage.from_aspen(comps, "NRTL", source="databank", estimate=est)
            for est in ("dortmund", None)}


# Water / benzene / ethanol at 297.7 K, Washburn et al. (1931): the binodal passes
# (x_water, x_benzene) = (0.1287, 0.8432) and (0.4158, 0.2723). Liquids on the chord between
# two binodal points split; an ethanol-rich liquid well outside the binodal does not.
@pytest.mark.parametrize("estimate, z, splits", [
    ("dortmund", [0.27225, 0.55775, 0.17], True),
    ("dortmund", [0.5644, 0.4216, 0.014], True),
    ("dortmund", [0.2, 0.1, 0.7], False),
    (None, [0.27225, 0.55775, 0.17], False),
    (None, [0.5644, 0.4216, 0.014], False),
])
def test_estimated_water_benzene_pair_splits_where_measured(water_benzene_ethanol, estimate, z,
                                                            splits):
    pp = water_benzene_ethanol[estimate]
    tm = min_tangent_plane_distance(pp, np.array(z), 297.7)
    if splits:
        assert tm < -0.01
    else:
        assert tm > -1e-6
    # the three-phase flash at 1 atm finds the same: two liquids, or the one liquid of the feed
    assert flash_vlle(pp, z, 101325.0, T=297.7)["phases"] == ("LL" if splits else "L")


@pytest.mark.parametrize("estimate, nonconvex", [("dortmund", True), (None, False)])
def test_water_benzene_gibbs_energy_of_mixing(water_benzene_ethanol, estimate, nonconvex):
    pp = subset(water_benzene_ethanol[estimate], ["W", "B"])
    x, g = gibbs_mixing(pp, 297.7, 101325.0)
    assert (np.diff(g, 2) < 0).any() == nonconvex


def test_uniquac_r_q_from_unifac_groups_where_chemsep_has_none(extra):
    from brenvik import unifac

    rep = databank.report({"O": "1-octanol", "W": "water"}, "UNIQUAC")
    s = rep["pure"]["O"]["scalar"]
    # CH3 + 7 CH2 + OH of Hansen et al. (1991): R 0.9011, 0.6744, 1.0; Q 0.848, 0.540, 1.2
    assert s["GMUQR"][0] == pytest.approx(0.9011 + 7 * 0.6744 + 1.0, abs=1e-12)
    assert s["GMUQQ"][0] == pytest.approx(0.848 + 7 * 0.540 + 1.2, abs=1e-12)
    assert "original UNIFAC" in s["GMUQR"][2]
    assert rep["pure"]["W"]["scalar"]["GMUQR"][0] == 0.92  # ChemSep's value stays
    pp = PropertyPackage.from_report(["O", "W"], "UNIQUAC", rep)
    m = unifac.UNIFAC([unifac.groups("1-octanol", "dortmund"), {16: 1}], "dortmund")
    for a in (0.0, 0.1, 0.5, 0.9, 1.0):
        x = np.array([a, 1.0 - a])
        assert np.abs(lngamma(pp, x, 400.0) - m.lngamma(x, 400.0)).max() < 0.15


@pytest.mark.parametrize("alias, meant", [("methanoll", "methanol"), ("chloroformm", "chloroform")])
def test_misspelt_name_gets_a_suggestion(extra, alias, meant):
    with pytest.raises(ValueError, match="no compound named %r in the databank: give its CAS number "
                       "instead; did you mean %r" % (alias, meant)):
        databank.resolve(alias)

