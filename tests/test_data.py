"""The built-in sample data: it loads, builds packages, and agrees with independent published values.

These tests are there to catch wrong units and typos in src/brenvik/data/*.json: each parameter set is
evaluated with the kernels and compared with a measured value from a source other than the one the
parameters came from (or with a second correlation of the same data set: Rackett against DIPPR 105).
"""

import math

import numpy as np
import pytest

from brenvik import data
import brenvik.thermo_kernels as tk

R = 8314.46261815324
P_ATM = 101325.0


def _library():
    """Pure-component parameters of every component of the samples, {cid: {name: value}}, as the
    constructor receives them, merged over the samples (a sample may give CPIG instead of CPIGDP)."""
    lib = {}
    for name in data.samples():
        for cid, d in data.sample(name)["pure"].items():
            lib.setdefault(cid, {}).update(d)
    return lib


LIB = _library()
ALL = sorted(LIB)
CPIG = {cid: d["CPIG"] for cid, d in LIB.items() if "CPIG" in d}

EXPECTED_SAMPLES = [
    "acetic-acid-water", "acetone-methanol-water", "co2-water", "ethanol-water",
    "ethanol-water-uniquac", "light-alkanes-ideal", "methanol-water-wilson", "natural-gas",
]


def _row(values, n):
    out = np.zeros(n)
    out[: len(values)] = values
    return out


def _psat(cid, T):
    return tk._k_psat(float(T), _row(LIB[cid]["PLXANT"], 9))[0]


def _solve(f, lo, hi, tol=1e-9):
    """Bisection on a bracketed sign change (the tests stay free of scipy)."""
    flo = f(lo)
    assert flo * f(hi) < 0.0
    for _ in range(200):
        mid = 0.5 * (lo + hi)
        fm = f(mid)
        if (fm < 0.0) == (flo < 0.0):
            lo, flo = mid, fm
        else:
            hi = mid
        if hi - lo < tol:
            break
    return 0.5 * (lo + hi)


# --- loading -------------------------------------------------------------------------------------

def test_sample_names():
    assert data.samples() == EXPECTED_SAMPLES


def test_unknown_sample_lists_the_names():
    with pytest.raises(KeyError) as err:
        data.sample("no-such-mixture")
    for name in EXPECTED_SAMPLES:
        assert name in str(err.value)


@pytest.mark.parametrize("name", EXPECTED_SAMPLES)
def test_sample_kwargs_shape(name):
    kw = data.sample(name)
    assert set(kw) >= {"components", "method", "pure", "sources"}
    comps = kw["components"]
    assert set(kw["pure"]) == set(comps)
    for key in ("nrtl", "wilson", "uniquac", "kij", "hoceta", "henry"):
        for pair, par in kw.get(key, {}).items():
            assert isinstance(pair, tuple) and len(pair) == 2 and set(pair) <= set(comps)
            if key not in ("hoceta",):
                assert "ij" in par
            if key in ("nrtl", "wilson", "uniquac", "kij"):
                assert "ji" in par
    for c in comps:
        d = kw["pure"][c]
        if "DNLDIP" in d:
            coeffs, form = d["DNLDIP"]
            assert isinstance(d["DNLDIP"], tuple) and isinstance(form, str) and len(coeffs) <= 5
        # every number the package receives names its source
        for param in d:
            assert (c, param) in kw["sources"], (c, param)
    for pair in kw.get("henry", {}):
        assert isinstance(kw["henry"][pair]["trange"], tuple)


@pytest.mark.parametrize("cid", ALL)
def test_component_data_agrees_across_samples(cid):
    # every sample report carries its own copy of the pure-component data: the copies must agree
    # (a sample may give the ideal-gas Cp as CPIG instead of CPIGDP)
    seen = [(name, data.report(name)["pure"][cid]) for name in data.samples() if cid in data.components(name)]
    ref_name, ref = seen[0]
    for name, r in seen[1:]:
        assert r["scalar"] == ref["scalar"], (name, ref_name)
        common = set(r["tdep"]) & set(ref["tdep"])
        assert common >= {"PLXANT", "DHVLDP", "DNLDIP"}, (name, ref_name)
        for key in common:
            assert r["tdep"][key] == ref["tdep"][key], (name, ref_name, key)


def test_description_and_feed():
    for name in EXPECTED_SAMPLES:
        assert data.description(name)
    f = data.feed("natural-gas")
    assert set(f) == set(data.sample("natural-gas")["components"])
    assert sum(f.values()) == pytest.approx(1.0)
    assert data.feed("ethanol-water") is None
    with pytest.raises(KeyError):
        data.description("no-such-mixture")


def test_sample_returns_independent_copies():
    a = data.sample("ethanol-water")
    a["pure"]["WATER"]["TC"] = 1.0
    a["nrtl"][("ETHANOL", "WATER")]["ij"]["B"] = 0.0
    b = data.sample("ethanol-water")
    assert b["pure"]["WATER"]["TC"] == 647.096
    assert b["nrtl"][("ETHANOL", "WATER")]["ij"]["B"] != 0.0


def test_dechema_nrtl_conversion():
    # DECHEMA constant NRTL (ChemSep nrtl.ipd, Ethanol/Water): A12 = -57.9601, A21 = 1241.7396 cal/mol,
    # alpha 0.2937; tau_ij = A_ij/(R T) with R = 1.98720 cal/(mol K) -> B_ij = A_ij / R [K]
    p = data.sample("ethanol-water")["nrtl"][("ETHANOL", "WATER")]
    assert p["ij"]["B"] == pytest.approx(-57.9601 / 1.987204, rel=1e-5)
    assert p["ji"]["B"] == pytest.approx(1241.7396 / 1.987204, rel=1e-5)
    assert p["ij"]["C"] == p["ji"]["C"] == 0.2937


@pytest.mark.parametrize("name", EXPECTED_SAMPLES)
def test_every_sample_builds(name, make_package):
    kw = data.sample(name)
    pp = make_package(name)
    n = len(kw["components"])
    assert pp.components == kw["components"]
    assert pp.n == n
    for attr in ("MW", "TC", "PC", "OMEGA"):
        assert getattr(pp, attr).shape == (n,)
        assert np.all(getattr(pp, attr) > 0.0)
    assert pp.plxant.shape == (n, 9)
    assert np.all(pp.plxant[:, 1] < 0.0)          # C2 of ln P = C1 + C2/T ... is negative
    assert np.all(pp.cpig_kind != 0)
    assert np.all(pp.dhvl_kind != 0) and np.all(pp.dnl_kind != 0)
    assert pp.p6.shape == (6, n, n)


def test_dnldip_forms(make_package):
    pp = make_package("co2-water")
    i_w, i_c = pp.components.index("WATER"), pp.components.index("CO2")
    assert pp.dnl_kind[i_w] == tk.DNL_DIPPR116
    assert pp.dnl_kind[i_c] == tk.DNL_DIPPR105
    pp = make_package("methanol-water-wilson")
    assert np.all(pp.cpig_kind == tk.CPIG_POLY)


# --- pure components: vapor pressure ------------------------------------------------------------

# Normal boiling points [K], CRC Handbook of Chemistry and Physics (97th ed.), "Physical Constants of
# Organic Compounds" / "Properties of the Elements and Inorganic Compounds"; CO2 sublimes (no entry).
TB_CRC = {"WATER": 373.124, "ETHANOL": 351.39, "METHANOL": 337.8, "ACETONE": 329.22,
          "ACETIC-ACID": 391.05, "METHANE": 111.65, "ETHANE": 184.6, "PROPANE": 231.1,
          "N-BUTANE": 272.65, "N-PENTANE": 309.21, "NITROGEN": 77.355}


@pytest.mark.parametrize("cid", sorted(TB_CRC))
def test_vapor_pressure_at_normal_boiling_point(cid):
    assert _psat(cid, TB_CRC[cid]) == pytest.approx(P_ATM, rel=0.015)
    if "TB" in LIB[cid]:
        assert LIB[cid]["TB"] == pytest.approx(TB_CRC[cid], abs=0.5)


@pytest.mark.parametrize("cid", ALL)
def test_vapor_pressure_reaches_critical_point(cid):
    # the DIPPR 101 fits end at the critical point: P(Tc) = Pc (Perry's Tables 2-8 and 2-141 agree)
    d = LIB[cid]
    assert _psat(cid, d["TC"]) == pytest.approx(d["PC"], rel=0.015)


@pytest.mark.parametrize("cid", ALL)
def test_acentric_factor_matches_vapor_pressure(cid):
    # Pitzer's definition: omega = -log10(Psat(0.7 Tc)/Pc) - 1
    d = LIB[cid]
    omega = -math.log10(_psat(cid, 0.7 * d["TC"]) / d["PC"]) - 1.0
    assert omega == pytest.approx(d["OMEGA"], abs=0.005)


@pytest.mark.parametrize("cid, T, P", [
    ("WATER", 298.15, 3169.93),      # IAPWS-95 (Wagner and Pruss 2002)
    ("WATER", 423.15, 476165.0),     # IAPWS-95
    ("CO2", 216.592, 517950.0),      # triple point, Span and Wagner (1996)
    ("CO2", 273.15, 3485100.0),      # Span and Wagner (1996)
    ("METHANE", 150.0, 1040000.0),   # Setzmann and Wagner (1991), 1.0405 MPa
])
def test_vapor_pressure_against_reference_equations(cid, T, P):
    assert _psat(cid, T) == pytest.approx(P, rel=0.02)


@pytest.mark.parametrize("cid", ALL)
def test_critical_compressibility(cid):
    d = LIB[cid]
    assert d["PC"] * d["VC"] / (R * d["TC"]) == pytest.approx(d["ZC"], abs=0.003)


# --- pure components: caloric and volumetric correlations ---------------------------------------

# Ideal-gas Cp at 298.15 K [J/(mol K)], Poling, Prausnitz, O'Connell, 5th ed. (2001), App. A (column Cp,298)
CP298_POLING = {"WATER": 33.58, "ETHANOL": 65.21, "METHANOL": 44.06, "ACETONE": 74.52,
                "ACETIC-ACID": 63.44, "METHANE": 35.69, "ETHANE": 52.47, "PROPANE": 73.6,
                "N-BUTANE": 98.49, "N-PENTANE": 120.04, "NITROGEN": 29.12, "CO2": 37.13}


@pytest.mark.parametrize("cid", sorted(CP298_POLING))
def test_ideal_gas_cp_at_298(cid):
    cp = tk._k_cpig(298.15, tk.CPIG_DIPPR, _row(LIB[cid]["CPIGDP"], 11))[0]
    assert cp == pytest.approx(1000.0 * CP298_POLING[cid], rel=0.01)


@pytest.mark.parametrize("cid", sorted(CPIG))
def test_cp_polynomial_agrees_with_dippr107(cid):
    poly = CPIG[cid]
    for T in (300.0, 500.0, 800.0):
        a = tk._k_cpig(T, tk.CPIG_POLY, _row(poly, 11))[0]
        b = tk._k_cpig(T, tk.CPIG_DIPPR, _row(LIB[cid]["CPIGDP"], 11))[0]
        assert a == pytest.approx(b, rel=0.01)


# Enthalpy of vaporization at the normal boiling point [kJ/mol], CRC Handbook (97th ed.),
# "Enthalpy of Vaporization" table.
DHVAP_CRC = {"WATER": 40.65, "ETHANOL": 38.56, "METHANOL": 35.21, "ACETONE": 29.10,
             "ACETIC-ACID": 23.70, "METHANE": 8.19, "ETHANE": 14.69, "PROPANE": 19.04,
             "N-BUTANE": 22.44, "N-PENTANE": 25.79, "NITROGEN": 5.57}


@pytest.mark.parametrize("cid", sorted(DHVAP_CRC))
def test_heat_of_vaporization_at_boiling_point(cid):
    d = LIB[cid]
    h = tk._k_dhvl(TB_CRC[cid], tk.DHVL_DIPPR, _row(d["DHVLDP"], 5), d["TC"])[0]
    assert h == pytest.approx(1e6 * DHVAP_CRC[cid], rel=0.025)
    assert tk._k_dhvl(d["TC"], tk.DHVL_DIPPR, _row(d["DHVLDP"], 5), d["TC"])[0] == pytest.approx(0.0, abs=1e-6)


def _rho_dippr(cid, T):
    d = LIB[cid]
    coeffs, form = d["DNLDIP"]
    kind = tk.DNL_DIPPR116 if "t^0.35" in form else tk.DNL_DIPPR105
    return tk._k_dnl(float(T), kind, _row(coeffs, 5), d["TC"])[0]


# Liquid densities at 298.15 K [kg/m3], CRC Handbook (97th ed.); water: IAPWS-95.
RHO298 = {"WATER": 997.05, "ETHANOL": 785.1, "METHANOL": 786.6, "ACETONE": 784.5, "ACETIC-ACID": 1044.6}


@pytest.mark.parametrize("cid", sorted(RHO298))
def test_liquid_density_at_298(cid):
    assert _rho_dippr(cid, 298.15) * LIB[cid]["MW"] == pytest.approx(RHO298[cid], rel=0.01)


@pytest.mark.parametrize("cid", sorted(c for c in LIB if "RKTZRA" in LIB[c]))
def test_rackett_agrees_with_dippr_density(cid):
    # two independent correlations of the saturated-liquid volume: Rackett (Spencer-Danner Z_RA) and DIPPR 105
    d = LIB[cid]
    T = TB_CRC.get(cid, 0.7 * d["TC"])
    v_rackett = R * d["TC"] / d["PC"] * d["RKTZRA"] ** (1.0 + (1.0 - T / d["TC"]) ** (2.0 / 7.0))
    assert 1.0 / v_rackett == pytest.approx(_rho_dippr(cid, T), rel=0.01)
    v = tk._k_vl_pure(T, d["TC"], d["PC"], d["RKTZRA"], 0, np.zeros(5), 0)
    assert v == pytest.approx(v_rackett, rel=1e-10)


# Ideal-gas enthalpies and Gibbs energies of formation at 298.15 K [kJ/mol]: CODATA Key Values (1989)
# for water and CO2; NIST-JANAF (1998) for methane; Pedley (1994) via NIST WebBook for the organics.
FORMATION = {"WATER": (-241.826, -228.582), "CO2": (-393.51, -394.373), "METHANE": (-74.87, -50.768),
             "ETHANE": (-84.0, -32.0), "PROPANE": (-104.7, -24.3), "METHANOL": (-201.0, -162.3),
             "ETHANOL": (-234.8, -167.9), "ACETONE": (-217.1, -152.7), "NITROGEN": (0.0, 0.0)}


@pytest.mark.parametrize("cid", sorted(FORMATION))
def test_formation_properties(cid):
    dh, dg = FORMATION[cid]
    assert LIB[cid]["DHFORM"] == pytest.approx(1e6 * dh, rel=0.01, abs=1e3)
    assert LIB[cid]["DGFORM"] == pytest.approx(1e6 * dg, rel=0.03, abs=1e3)


# --- binary parameters: phase behaviour against measurements ------------------------------------

def _bubble_t_raoult(pp, x, P=P_ATM):
    """Bubble temperature by modified Raoult's law (ideal vapor), from the kernels' gammas and psats."""
    from brenvik.thermodynamic import METHODS

    x = np.asarray(x, float)
    m = METHODS[pp.method]
    p6 = pp.p6

    def f(T):
        g = np.exp(tk._k_lngamma(x, T, m, p6)[0])
        return float(np.dot(x * g, tk._k_psat_all(T, pp.plxant)[0])) - P

    T = _solve(f, 200.0, 600.0)
    g = np.exp(tk._k_lngamma(x, T, m, p6)[0])
    y = x * g * tk._k_psat_all(T, pp.plxant)[0] / P
    return T, y


def _azeotrope(pp, i, j, n=3):
    """Minimum-boiling azeotrope of the pair (i, j) at 1 atm: (x_i, T) on a 0.002 grid then refined."""
    def x_of(a):
        x = np.zeros(n)
        x[i], x[j] = a, 1.0 - a
        return x

    grid = np.linspace(0.5, 0.99, 246)
    temps = [_bubble_t_raoult(pp, x_of(a))[0] for a in grid]
    k = int(np.argmin(temps))
    assert 0 < k < len(grid) - 1, "no interior temperature minimum: no azeotrope"

    def dy(a):
        T, y = _bubble_t_raoult(pp, x_of(a))
        return y[i] - a

    a = _solve(dy, grid[k - 1], grid[k + 1], tol=1e-7)
    return a, _bubble_t_raoult(pp, x_of(a))[0]


@pytest.mark.parametrize("fixture", ["nrtl_binary", "uniquac_binary"])
def test_ethanol_water_azeotrope(fixture, request):
    # Ethanol-water azeotrope at 101.325 kPa: 78.17 C (351.32 K), 95.57 wt% ethanol = x 0.894
    # (CRC Handbook, "Azeotropic Data for Binary Mixtures"; Horsley, Azeotropic Data III, 1973).
    pp = request.getfixturevalue(fixture)
    x, T = _azeotrope(pp, pp.components.index("ETHANOL"), pp.components.index("WATER"), n=2)
    assert T == pytest.approx(351.32, abs=0.5)
    assert x == pytest.approx(0.894, abs=0.03)


def test_acetone_methanol_azeotrope(nrtl_ternary):
    # Acetone-methanol azeotrope at 101.325 kPa: 55.5 C, 88 wt% acetone = x 0.80 (CRC Handbook, Azeotropic Data)
    pp = nrtl_ternary
    x, T = _azeotrope(pp, pp.components.index("ACETONE"), pp.components.index("METHANOL"))
    assert T == pytest.approx(328.65, abs=0.7)
    assert x == pytest.approx(0.80, abs=0.04)


@pytest.mark.parametrize("x1, T_c, y1", [
    # Methanol(1)-water at 101.325 kPa, Perry's Chemical Engineers' Handbook, 7th ed., Table 13-1
    (0.1, 87.7, 0.418), (0.2, 81.7, 0.579), (0.4, 75.3, 0.729), (0.6, 71.2, 0.825), (0.8, 67.5, 0.915),
])
def test_methanol_water_wilson_vle(wilson_binary, x1, T_c, y1):
    pp = wilson_binary
    i = pp.components.index("METHANOL")
    x = np.zeros(2)
    x[i], x[1 - i] = x1, 1.0 - x1
    T, y = _bubble_t_raoult(pp, x)
    assert T - 273.15 == pytest.approx(T_c, abs=1.0)
    assert y[i] == pytest.approx(y1, abs=0.02)


@pytest.mark.parametrize("T", [300.0, 351.0, 370.0])
def test_nrtl_infinite_dilution_closed_form(nrtl_binary, T):
    # For a binary, ln gamma_1(inf) = tau_21 + tau_12 exp(-alpha tau_12) (Renon and Prausnitz 1968),
    # evaluated here straight from the published DECHEMA parameters.
    p = data.sample("ethanol-water")["nrtl"][("ETHANOL", "WATER")]
    t12, t21 = p["ij"]["B"] / T, p["ji"]["B"] / T
    alpha = p["ij"]["C"]
    ln_inf_ethanol = t21 + t12 * math.exp(-alpha * t12)
    ln_inf_water = t12 + t21 * math.exp(-alpha * t21)
    pp = nrtl_binary
    ie, iw = pp.components.index("ETHANOL"), pp.components.index("WATER")
    x = np.zeros(2)
    x[iw] = 1.0
    assert tk._k_lngamma(x, T, 1, pp.p6)[0][ie] == pytest.approx(ln_inf_ethanol, rel=1e-9)
    x = np.zeros(2)
    x[ie] = 1.0
    assert tk._k_lngamma(x, T, 1, pp.p6)[0][iw] == pytest.approx(ln_inf_water, rel=1e-9)
    # water in ethanol near the boiling point: gamma(inf) between 2 and 3 from ebulliometric data
    # (DECHEMA Chemistry Data Series Vol. IX, Activity Coefficients at Infinite Dilution)
    if T == 351.0:
        assert 2.0 < math.exp(ln_inf_water) < 3.0


# --- Henry's constant ---------------------------------------------------------------------------

@pytest.mark.parametrize("T", [283.15, 298.15, 313.15, 333.15, 353.15])
def test_co2_henry_constant(T):
    # Independent correlation: Carroll, Slupsky and Mather, J. Phys. Chem. Ref. Data 20 (1991) 1201,
    # ln(H/MPa) = -6.8346 + 1.2817e4/T - 3.7668e6/T^2 + 2.997e8/T^3 (273-433 K)
    ln_h_ref = math.log(1e6) - 6.8346 + 1.2817e4 / T - 3.7668e6 / T**2 + 2.997e8 / T**3
    par = data.sample("co2-water")["henry"][("CO2", "WATER")]
    c = par["ij"]
    params = np.array([c.get("A", 0.0), c.get("B", 0.0), c.get("C", 0.0), c.get("D", 0.0),
                       c.get("G", c.get("E", 0.0)), par["trange"][0], par["trange"][1]])
    ln_h = tk._k_henry(T, params)[0]
    assert ln_h == pytest.approx(ln_h_ref, abs=0.05)


def test_henry_package_arrays(henry_package):
    pp = henry_package
    i, a = pp.components.index("CO2"), pp.components.index("WATER")
    assert list(pp.is_henry) == [1 if c == "CO2" else 0 for c in pp.components]
    assert pp.has_henry[i, a] == 1 and pp.has_henry.sum() == 1
    assert tuple(pp.henry[i, a, 5:]) == (273.15, 353.15)


# --- natural gas --------------------------------------------------------------------------------

@pytest.mark.parametrize("cid", ["METHANE", "ETHANE", "PROPANE", "N-BUTANE", "N-PENTANE", "NITROGEN", "CO2"])
def test_wilson_k_estimate_matches_vapor_pressure(cid):
    # Wilson's K = (Pc/P) exp(5.373 (1 + omega)(1 - Tc/T)) is exact at T = Tc and at Tr = 0.7 (by the
    # definition of omega) for Pc/P = Pc/Psat: a check that Tc, Pc, omega and PLXANT belong together.
    d = LIB[cid]
    for tr in (0.7, 0.85):
        T = tr * d["TC"]
        p_wilson = d["PC"] * math.exp(5.373 * (1.0 + d["OMEGA"]) * (1.0 - d["TC"] / T))
        assert p_wilson == pytest.approx(_psat(cid, T), rel=0.06)


def test_natural_gas_feed_and_kij(pr_gas, pr_gas_feed):
    pp = pr_gas
    assert pr_gas_feed.sum() == pytest.approx(1.0)
    assert pp.kij.shape == (3, pp.n, pp.n)
    assert np.allclose(pp.kij[0], pp.kij[0].T)      # given one way: symmetric
    assert np.all(np.diag(pp.kij[0]) == 0.0)
    ic, im = pp.components.index("CO2"), pp.components.index("METHANE")
    assert pp.kij[0, ic, im] == 0.0978              # DECHEMA PR (Knapp et al. 1982) methane/CO2
    # Wilson K at 250 K, 5 MPa: the gas splits into two phases (K of methane > 1, of n-pentane < 1)
    T, P = 250.0, 5e6
    K = pp.PC / P * np.exp(5.373 * (1.0 + pp.OMEGA) * (1.0 - pp.TC / T))
    assert K[im] > 1.0 > K[pp.components.index("N-PENTANE")]
    g0 = float(np.sum(pr_gas_feed * (K - 1.0)))
    g1 = float(np.sum(pr_gas_feed * (K - 1.0) / K))
    assert g0 > 0.0 > g1                            # Rachford-Rice has a root in (0, 1)


# --- Hayden-O'Connell ---------------------------------------------------------------------------

def test_hoc_parameters_of_acid_package(hoc_acid):
    pp = hoc_acid
    ia, iw = pp.components.index("ACETIC-ACID"), pp.components.index("WATER")
    assert pp.vapor == "HOC" and pp.has_hoc
    assert pp.HOCETA[ia, ia] == 4.5 and pp.HOCETA[iw, iw] == 1.7
    assert pp.HOCETA[ia, iw] == pp.HOCETA[iw, ia] == 2.5
    assert pp.MUP[iw] / 3.16227766e-25 == pytest.approx(1.855)


@pytest.mark.parametrize("cid, T, B_ref, tol", [
    # second virial coefficients [cm3/mol]: water, Harvey and Lemmon, J. Phys. Chem. Ref. Data 33 (2004)
    # 369; methane and ethane, Dymond et al., Virial Coefficients of Pure Gases (Landolt-Boernstein IV/21A, 2002)
    ("WATER", 373.15, -450.0, 0.15),
    ("METHANE", 298.15, -42.8, 0.15),
    ("ETHANE", 298.15, -185.0, 0.15),
])
def test_hoc_second_virial_coefficients(cid, T, B_ref, tol):
    from brenvik.thermodynamic import PropertyPackage

    kw = data.sample("natural-gas" if cid != "WATER" else "acetic-acid-water")
    pp = PropertyPackage([cid], "IDEAL-HOC", {cid: kw["pure"][cid]})
    B = tk._k_hoc_B(T, pp.hoc_params)[0][0, 0]
    assert 1000.0 * B == pytest.approx(B_ref, rel=tol)


def test_acetic_acid_dimerisation_constant(hoc_acid):
    # In chemical theory the associating part of B is -K_D R T for a self-associating pair. Acetic acid
    # dimerisation in the vapor: log10(K_D / mmHg^-1) = -10.4184 + 3166/T (Marek and Standart, Collect.
    # Czech. Chem. Commun. 19 (1954) 1074); the Hayden-O'Connell B of the acid (eta 4.5) must be of that size.
    pp = hoc_acid
    ia = pp.components.index("ACETIC-ACID")
    for T in (391.0, 420.0):
        k_d = 10.0 ** (-10.4184 + 3166.0 / T) / 133.322368  # Pa^-1
        B = tk._k_hoc_B(T, pp.hoc_params)[0][ia, ia]
        assert B == pytest.approx(-k_d * R * T, rel=0.25)


def test_demo_runs(capsys):
    from brenvik import demo

    assert demo.main([]) == 0
    out = capsys.readouterr().out
    assert "section stopped" not in out and "skipped" not in out
    for name in data.samples():
        assert name in out
