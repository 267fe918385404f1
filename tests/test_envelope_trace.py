"""Mixture critical points and the traced phase envelope of the cubic equations of state,
checked by their defining conditions (criticality, equal fugacities, the flash on either side
of the boundary) and by reference values."""

import numpy as np
import pytest

from brenvik import thermodynamic as td

# Exact Omega constants of the equations, from the conditions dP/dV = d2P/dV2 = 0 at the
# critical point of a pure component (Peng and Robinson 1976; Soave 1972).
_X = (-1.0 + (6.0 * 2**0.5 + 8.0) ** (1 / 3) - (6.0 * 2**0.5 - 8.0) ** (1 / 3)) / 3.0
EXACT = {
    "PENG-ROB": (8.0 * (5.0 * _X + 1.0) / (49.0 - 37.0 * _X), _X / (_X + 3.0), 0.45724, 0.0778,
                 lambda w: 0.37464 + 1.54226 * w - 0.26992 * w * w),
    "RK-SOAVE": (1.0 / (9.0 * (2 ** (1 / 3) - 1.0)), (2 ** (1 / 3) - 1.0) / 3.0, 0.42748, 0.08664,
                 lambda w: 0.48 + 1.574 * w - 0.176 * w * w),
}


@pytest.fixture(scope="module")
def srk_gas():
    from brenvik import data

    kw = data.sample("natural-gas")
    kw["method"] = "RK-SOAVE"
    return td.PropertyPackage(**kw)


@pytest.fixture(scope="module")
def traced(pr_gas, pr_gas_feed):
    return td.trace_envelope(pr_gas, pr_gas_feed)


@pytest.mark.parametrize("method", ["PENG-ROB", "RK-SOAVE"])
@pytest.mark.parametrize("i", range(7))
def test_pure_critical_point_is_that_of_the_exact_omega_equation(pr_gas, srk_gas, method, i):
    # With the rounded Omega constants the equation equals the exact-Omega one of the
    # transformed constants Tc' = Tc tau^2, Pc' = Pc tau^2 Ob_exact/Ob, whose critical point
    # is (Tc', Pc') exactly.
    pp = pr_gas if method == "PENG-ROB" else srk_gas
    oa_x, ob_x, oa, ob, m_of = EXACT[method]
    m = m_of(pp.OMEGAE[i])
    c0 = np.sqrt(oa_x * ob / (oa * ob_x))
    tau = (1.0 + m) / (c0 + m)
    z = np.zeros(7)
    z[i] = 1.0
    c = td.critical_point(pp, z)
    assert c["T"] == pytest.approx(pp.TCE[i] * tau**2, rel=1e-11)
    assert c["P"] == pytest.approx(pp.PCE[i] * tau**2 * ob_x / ob, rel=1e-10)
    # Z_c of the equation at its critical point
    zc = c["P"] * c["V"] / (8314.46261815324 * c["T"])
    assert zc == pytest.approx({"PENG-ROB": 0.3074013, "RK-SOAVE": 1 / 3}[method], rel=1e-6)


@pytest.mark.parametrize("pair,x1", [(("METHANE", "N-BUTANE"), 0.6), (("ETHANE", "N-PENTANE"), 0.3),
                                     (("METHANE", "CO2"), 0.5), (("NITROGEN", "PROPANE"), 0.2)])
def test_binary_critical_point_meets_the_criticality_conditions(pr_gas, pair, x1):
    # at T, P fixed, d ln f1/dx1 = d2 ln f1/dx1^2 = 0 at a binary critical point: their central
    # differences are then pure truncation error, falling as h^2; a little warmer they are not
    b = td.subset(pr_gas, list(pair))
    c = td.critical_point(b, [x1, 1.0 - x1])

    def derivs(T, P, h):
        v = [np.log(x1 + k * h) + td.fugacity_coefficients(b, [x1 + k * h, 1 - x1 - k * h], T, P, "V")[0][0]
             for k in (-1, 0, 1)]
        return np.array([(v[2] - v[0]) / (2 * h), (v[2] - 2 * v[1] + v[0]) / h**2])

    coarse, fine = derivs(c["T"], c["P"], 1e-3), derivs(c["T"], c["P"], 5e-4)
    np.testing.assert_allclose(coarse / fine, 4.0, rtol=0.05)
    warm = derivs(1.02 * c["T"], c["P"], 1e-3)
    assert (np.abs(warm) > 100 * np.abs(coarse)).all()
    # V is the volume of the equation at (T, P)
    Z = td.fugacity_coefficients(b, [x1, 1 - x1], c["T"], c["P"], "V")[1]
    assert c["P"] * c["V"] / (8314.46261815324 * c["T"]) == pytest.approx(Z, rel=1e-4)


def test_critical_point_ignores_absent_components_and_scaling(pr_gas, pr_gas_feed):
    b = td.subset(pr_gas, ["METHANE", "PROPANE"])
    c2 = td.critical_point(b, [0.7, 0.3])
    c7 = td.critical_point(pr_gas, [7.0, 0, 3.0, 0, 0, 0, 0])
    for k in "TPV":
        assert c7[k] == pytest.approx(c2[k], rel=1e-9)
    a = td.critical_point(pr_gas, pr_gas_feed)
    s = td.critical_point(pr_gas, 40.0 * pr_gas_feed)
    assert s["T"] == pytest.approx(a["T"], rel=1e-10)


def test_natural_gas_envelope_reference_points(pr_gas, pr_gas_feed, traced):
    # the sample's values agreed with an independent implementation of the same equation
    Tc, Pc = traced["critical"]
    assert (Tc, Pc / 1e6) == (pytest.approx(230.5, abs=0.1), pytest.approx(8.69, abs=0.01))
    Tb, Pb = traced["cricondenbar"]
    assert (Tb, Pb / 1e6) == (pytest.approx(255.4, abs=0.1), pytest.approx(10.04, abs=0.01))
    Tt, Pt = traced["cricondentherm"]
    assert (Tt, Pt / 1e6) == (pytest.approx(282.5, abs=0.1), pytest.approx(5.52, abs=0.01))
    c = td.critical_point(pr_gas, pr_gas_feed)
    assert (c["T"], c["P"]) == (pytest.approx(Tc, rel=1e-9), pytest.approx(Pc, rel=1e-8))


def test_traced_points_have_equal_fugacities(pr_gas, pr_gas_feed, traced):
    z = pr_gas_feed
    for T, P, kind, w in zip(traced["T"], traced["P"], traced["kind"], traced["w"]):
        inc, feed = ("L", "V") if kind == "dew" else ("V", "L")
        lw = np.log(w) + td.fugacity_coefficients(pr_gas, w, T, P, inc)[0]
        lz = np.log(z) + td.fugacity_coefficients(pr_gas, z, T, P, feed)[0]
        np.testing.assert_allclose(lw, lz, rtol=0, atol=1e-8)
        assert w.sum() == pytest.approx(1.0, abs=1e-12)


def test_trace_runs_from_dew_through_the_critical_point_to_bubble(pr_gas, pr_gas_feed, traced):
    kind, P, T = traced["kind"], traced["P"], traced["T"]
    k = int(np.argmax(kind == "bubble"))
    assert k > 0 and (kind[:k] == "dew").all() and (kind[k:] == "bubble").all()
    Tc, Pc = traced["critical"]
    assert min(T[k - 1], T[k]) < Tc < max(T[k - 1], T[k])
    assert min(P[k - 1], P[k]) < Pc < max(P[k - 1], P[k])
    # the incipient phase merges with the feed at the critical point
    dist = np.abs(np.log(traced["w"] / pr_gas_feed)).max(axis=1)
    assert set(np.argsort(dist)[:2]) == {k - 1, k}
    # both ends at P_start, on the saturation points of the saturation functions
    assert P[0] == pytest.approx(1e5, rel=1e-12) and P[-1] == pytest.approx(1e5, rel=1e-12)
    assert T[0] == pytest.approx(td.dew_t(pr_gas, pr_gas_feed, 1e5, 250.0)[0], abs=1e-7)
    assert T[-1] == pytest.approx(td.bubble_t(pr_gas, pr_gas_feed, 1e5, 120.0)[0], abs=1e-7)


def test_retrograde_dew_branch_and_extremes_against_the_flash(pr_gas, pr_gas_feed, traced):
    z = pr_gas_feed

    def beta(T, P):
        return td.flash_tp(pr_gas, z, T, P)["beta"]

    def two_phase(T, P):
        return 0.0 < beta(T, P) < 1.0

    Tc, Pc = traced["critical"]
    Tb, Pb = traced["cricondenbar"]
    retro = [(T, P) for T, P, k in zip(traced["T"], traced["P"], traced["kind"]) if k == "dew" and P > Pc and T < Tb]
    assert len(retro) >= 3
    for T, P in retro:  # the lower dew point: one phase below, two above
        assert not two_phase(T - 0.05, P) and two_phase(T + 0.05, P)
    assert two_phase(Tb, Pb * (1 - 1e-5))
    assert not any(two_phase(Tb + dT, Pb * (1 + 1e-5)) for dT in (-0.5, 0.0, 0.5))
    Tt, Pt = traced["cricondentherm"]
    assert two_phase(Tt - 1e-3, Pt)
    assert not any(two_phase(Tt + 1e-3, Pt * f) for f in (0.99, 1.0, 1.01))


def test_trace_below_p_max_has_two_branches(pr_gas, pr_gas_feed):
    # the dew branch up to P_max, then the bubble branch from P_max down to P_start
    e = td.trace_envelope(pr_gas, pr_gas_feed, P_start=2e5, P_max=5e6)
    assert e["P"].max() <= 5e6 and e["critical"] is None
    k = int(np.argmax(e["kind"] == "bubble"))
    assert k > 0 and (e["kind"][:k] == "dew").all() and (e["kind"][k:] == "bubble").all()
    assert e["P"][0] == pytest.approx(2e5) and e["P"][-1] == pytest.approx(2e5)
    assert e["P"][k - 1] > 4e6 and e["P"][k] > 4e6
    assert e["w"].shape == (len(e["T"]), 7)
    full = td.trace_envelope(pr_gas, pr_gas_feed, P_start=2e5)
    assert e["cricondentherm"][0] < full["cricondentherm"][0]


def test_feed_without_critical_point(pr_gas):
    # nitrogen with a little propane: the dew and bubble curves rise without meeting
    z = [0, 0, 0.1, 0, 0, 0.9, 0]
    with pytest.raises(ValueError, match="no critical point"):
        td.critical_point(pr_gas, z)
    e = td.trace_envelope(pr_gas, z, P_max=1e8)
    assert e["critical"] is None and e["P"].max() <= 1e8
    assert e["P"][0] == pytest.approx(1e5) and e["P"][-1] == pytest.approx(1e5)


@pytest.mark.parametrize("fn", [td.critical_point, td.trace_envelope])
def test_activity_package_refused(nrtl_binary, fn):
    with pytest.raises(ValueError, match=f"{fn.__name__} needs an equation-of-state method.*NRTL"):
        fn(nrtl_binary, [0.5, 0.5])


@pytest.mark.parametrize("fn", [td.critical_point, td.trace_envelope])
@pytest.mark.parametrize("z", [[0.0] * 7, [np.nan, 1, 0, 0, 0, 0, 0], [1, -1, 0, 0, 0, 0, 0], [1, np.inf, 0, 0, 0, 0, 0]])
def test_bad_feed(pr_gas, fn, z):
    with pytest.raises(ValueError, match="'z'"):
        fn(pr_gas, z)


@pytest.mark.parametrize("kw,text", [
    ({"z": [1, 0, 0, 0, 0, 0, 0]}, "two components"),
    ({"P_start": np.nan}, "P_start"),
    ({"P_start": -1.0}, "P_start"),
    ({"P_max": 1e4}, "P_max must exceed P_start"),
    ({"step": 0.0}, "step"),
])
def test_trace_bad_arguments(pr_gas, pr_gas_feed, kw, text):
    args = {"z": pr_gas_feed, **kw}
    with pytest.raises(ValueError, match=text):
        td.trace_envelope(pr_gas, **args)


@pytest.mark.parametrize("kind", ["bubble", "dew"])
def test_saturation_functions_meet_the_traced_points(pr_gas, pr_gas_feed, traced, kind):
    # both solve the same equations: bubble_t / dew_t and bubble_p / dew_p land on the traced
    # points (away from the critical region and the retrograde branch) to 1e-9 K and 1e-10 in P
    z = pr_gas_feed
    Tt, Pt = traced["cricondentherm"]
    sel = (traced["kind"] == kind) & (traced["P"] < 0.8 * (Pt if kind == "dew" else traced["critical"][1]))
    T_of, P_of = (td.bubble_t, td.bubble_p) if kind == "bubble" else (td.dew_t, td.dew_p)
    for T, P in list(zip(traced["T"][sel], traced["P"][sel]))[::4]:
        assert T_of(pr_gas, z, P, T + 3.0)[0] == pytest.approx(T, abs=1e-9)
        assert P_of(pr_gas, z, T, 0.9 * P)[0] == pytest.approx(P, rel=1e-10)


@pytest.mark.parametrize("z", [
    [0.9, 0.1, 0, 0, 0, 0, 0],        # methane-rich: its theta is small long before the critical point
    [0.9, 0, 0, 0, 0.1, 0, 0],        # a wide envelope, steep near the critical point
    [0, 0, 0, 0, 0, 0.999, 0.001],    # a trace of CO2 in nitrogen: a thin loop
    [0.2, 0.1, 0.1, 0.1, 0.1, 0.2, 0.2],
])
def test_traced_envelopes_of_other_feeds(pr_gas, z):
    z = np.asarray(z, float)
    e = td.trace_envelope(pr_gas, z)
    c = td.critical_point(pr_gas, z)
    assert e["critical"] == (pytest.approx(c["T"], rel=1e-8), pytest.approx(c["P"], rel=1e-7))
    # one curve, without leaps to another part of the envelope
    assert np.abs(np.diff(np.log(e["T"]))).max() < 0.1 and np.abs(np.diff(np.log(e["P"]))).max() < 0.5
    k = int(np.argmax(e["kind"] == "bubble"))
    assert k > 0 and (e["kind"][:k] == "dew").all() and (e["kind"][k:] == "bubble").all()
    on = z > 0
    for T, P, kind, w in zip(e["T"], e["P"], e["kind"], e["w"]):
        inc, feed = ("L", "V") if kind == "dew" else ("V", "L")
        lw = np.log(w[on]) + td.fugacity_coefficients(pr_gas, w, T, P, inc)[0][on]
        lz = np.log(z[on]) + td.fugacity_coefficients(pr_gas, z, T, P, feed)[0][on]
        np.testing.assert_allclose(lw, lz, rtol=0, atol=1e-8)
