"""brenvik.plot, drawn headless (Agg): the lines and markers on the Axes are the numbers of the
functions they draw."""

import numpy as np
import pytest

matplotlib = pytest.importorskip("matplotlib", reason="brenvik.plot needs matplotlib (the plot extra)")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from brenvik import data, plot  # noqa: E402
from brenvik import thermodynamic as td  # noqa: E402

P_ATM = 101325.0


@pytest.fixture
def ax():
    fig, ax = plt.subplots()
    yield ax
    plt.close(fig)


def line(ax, label):
    found = [ln for ln in ax.get_lines() if ln.get_label() == label]
    assert len(found) == 1, f"one line labelled {label!r}, found {len(found)}"
    return np.asarray(found[0].get_xdata(), float), np.asarray(found[0].get_ydata(), float)


def test_txy_draws_bubble_dew_and_azeotrope(nrtl_binary, ax):
    assert plot.txy(nrtl_binary, P_ATM, 11, ax=ax) is ax
    xs, T, _ = td.txy(nrtl_binary, P_ATM, 11)
    np.testing.assert_array_equal(line(ax, "bubble")[0], xs)
    # bubble temperatures of the batch loop, each started apart: equal to txy's to the last digits
    np.testing.assert_allclose(line(ax, "bubble")[1], T, rtol=1e-12)
    xd, Td = line(ax, "dew")
    np.testing.assert_array_equal(xd, xs)
    for x1, t in zip(xd, Td):
        assert t == pytest.approx(td.dew_t(nrtl_binary, [x1, 1 - x1], P_ATM)[0], rel=1e-9)
    # the dew curve lies above the bubble curve except at the pure ends and the azeotrope
    assert (Td >= T - 1e-6).all()
    (xa,), (Ta,) = line(ax, "azeotrope")
    (_, _, x1, Taz), = td.azeotropes(nrtl_binary, P_ATM)
    assert (xa, Ta) == (x1, Taz)
    # at the azeotrope the vapor has the liquid's composition
    T_b, y = td.bubble_t(nrtl_binary, [xa, 1 - xa], P_ATM)
    assert y[0] == pytest.approx(xa, abs=1e-6) and T_b == pytest.approx(Ta, abs=1e-6)
    assert "[K]" in ax.get_ylabel() and "ETHANOL" in ax.get_xlabel()


@pytest.mark.parametrize("units,unit,scale", [
    (None, "bar", 1e5), ("Pa", "Pa", 1.0), ("kPa", "kPa", 1e3), ("atm", "atm", P_ATM), ("MPa", "MPa", 1e6)])
def test_pxy_draws_bubble_dew_and_azeotrope(nrtl_binary, ax, units, unit, scale):
    plot.pxy(nrtl_binary, 350.0, 11, ax=ax, units=units)
    xs, P, _ = td.pxy(nrtl_binary, 350.0, 11)
    np.testing.assert_allclose(line(ax, "bubble")[1] * scale, P, rtol=1e-12)
    xd, Pd = line(ax, "dew")
    for x1, p in zip(xd, Pd):
        assert p * scale == pytest.approx(td.dew_p(nrtl_binary, [x1, 1 - x1], 350.0)[0], rel=1e-9)
    (xa,), (Pa,) = line(ax, "azeotrope")
    Pb, y = td.bubble_p(nrtl_binary, [xa, 1 - xa], 350.0)
    assert y[0] == pytest.approx(xa, abs=1e-9) and Pb == pytest.approx(Pa * scale, rel=1e-12)
    # a maximum-pressure azeotrope: the highest point of the bubble curve
    assert Pa * scale >= P.max()
    assert f"[{unit}]" in ax.get_ylabel()


def test_residue_map_curves_corners_and_azeotrope(nrtl_ternary, ax):
    starts = [[0.2, 0.3, 0.5], [0.6, 0.2, 0.2]]
    plot.residue_map(nrtl_ternary, P_ATM, starts, ax=ax)
    curves = [ln for ln in ax.get_lines() if ln.get_color() == "C0"]
    assert len(curves) == 2
    for ln, x0 in zip(curves, starts):
        X, _ = td.residue_curve(nrtl_ternary, x0, P_ATM)
        u, v = plot.triangle(X)
        np.testing.assert_allclose(ln.get_xdata(), u, rtol=0, atol=1e-15)
        np.testing.assert_allclose(ln.get_ydata(), v, rtol=0, atol=1e-15)
        assert (v >= -1e-12).all() and (v <= np.sqrt(3) / 2 + 1e-12).all()
    cu, cv = line(ax, "pure component")
    np.testing.assert_allclose(cu, [0.0, 1.0, 0.5])
    np.testing.assert_allclose(cv, [0.0, 0.0, np.sqrt(3) / 2])
    (au,), (av,) = line(ax, "azeotrope")
    (c1, c2, x1, _), = td.azeotropes(nrtl_ternary, P_ATM)
    x = np.zeros(3)
    x[nrtl_ternary.components.index(c1)], x[nrtl_ternary.components.index(c2)] = x1, 1 - x1
    assert (au, av) == pytest.approx(tuple(c[0] for c in plot.triangle(x)))
    assert av == 0.0  # acetone-methanol: on the edge between components 0 and 1


def test_residue_map_default_spread(nrtl_ternary, ax):
    plot.residue_map(nrtl_ternary, P_ATM, ax=ax)
    curves = [ln for ln in ax.get_lines() if ln.get_color() == "C0"]
    starts = plot._spread()
    assert len(curves) == len(starts)
    # starts near every corner and every edge: no region of the triangle is left empty
    assert all(starts[:, k].max() >= 0.9 for k in range(3))
    assert all(starts[:, k].min() <= 0.04 for k in range(3))
    for ln, x0 in zip(curves, starts):
        u, v = plot.triangle(td.residue_curve(nrtl_ternary, x0, P_ATM)[0])
        np.testing.assert_array_equal(ln.get_xdata(), u)
        np.testing.assert_array_equal(ln.get_ydata(), v)


@pytest.fixture
def ternary_ax():
    pytest.importorskip("mpltern", reason="ternary axes need mpltern (the plot extra)")
    fig = plt.figure()
    ax = fig.add_subplot(projection="ternary")
    yield ax
    plt.close(fig)


def compositions(xdata, ydata):
    """(x0, x1, x2) rows of points that mpltern keeps as plane coordinates ((r - l) / sqrt(3), t)
    of (t, l, r) = (x2, x0, x1)."""
    t = np.asarray(ydata, float)
    d = np.asarray(xdata, float) * np.sqrt(3.0)
    return np.column_stack([(1.0 - t - d) / 2.0, (1.0 - t + d) / 2.0, t])


def test_residue_map_on_a_ternary_axes(nrtl_ternary, ternary_ax):
    ax = ternary_ax
    starts = [[0.2, 0.3, 0.5], [0.6, 0.2, 0.2]]
    assert plot.residue_map(nrtl_ternary, P_ATM, starts, ax=ax) is ax
    curves = [ln for ln in ax.get_lines() if ln.get_color() == "C0"]
    arrows = [a for a in ax.texts if getattr(a, "arrow_patch", None) is not None and a.get_text() == ""]
    assert len(curves) == len(arrows) == 2
    for ln, arrow, x0 in zip(curves, arrows, starts):
        X, T = td.residue_curve(nrtl_ternary, x0, P_ATM)
        np.testing.assert_allclose(compositions(*ln.get_data()), X, atol=1e-12)
        # the arrow points along the curve towards rising temperature
        (tail,), (head,) = compositions(*np.transpose([arrow.xyann])), compositions(*np.transpose([arrow.xy]))
        i, j = (np.abs(X - tail).max(axis=1).argmin(), np.abs(X - head).max(axis=1).argmin())
        assert abs(i - j) == 1 and T[j] > T[i]
    pure = compositions(*line(ax, "pure component"))
    np.testing.assert_allclose(pure, np.eye(3), atol=1e-12)
    (az,) = compositions(*line(ax, "azeotrope"))
    (c1, c2, x1, Taz), = td.azeotropes(nrtl_ternary, P_ATM)
    assert az[nrtl_ternary.components.index(c1)] == pytest.approx(x1, abs=1e-12)
    # every singular point carries its boiling temperature
    labels = {a.get_text() for a in ax.texts}
    Tb = [td.bubble_t(nrtl_ternary, x, P_ATM)[0] for x in np.eye(3)]
    assert {f"{T:.1f} K" for T in Tb + [Taz]} <= labels
    assert "WATER" in ax.get_tlabel() and "ACETONE" in ax.get_llabel() and "METHANOL" in ax.get_rlabel()


def test_residue_map_marks_the_ternary_azeotrope():
    pytest.importorskip("mpltern", reason="ternary axes need mpltern (the plot extra)")
    pytest.importorskip("chemicals", reason="the databank extra")
    pytest.importorskip("thermo", reason="the databank extra")
    from brenvik import databank

    comps = {"ACETONE": "acetone", "CHLOROFORM": "chloroform", "METHANOL": "methanol"}
    pp = td.PropertyPackage.from_report(list(comps), "NRTL", databank.report(comps, "NRTL"))
    ax = plot.residue_map(pp, P_ATM, [[0.3, 0.3, 0.4]])
    try:
        assert ax.name == "ternary"  # without an Axes: a ternary one
        (x,) = compositions(*line(ax, "ternary azeotrope"))
        (_, xt, Tt, _), = td.azeotropes_multicomponent(pp, P_ATM)
        np.testing.assert_allclose(x, xt, atol=1e-12)
        assert f"{Tt:.1f} K" in {a.get_text() for a in ax.texts}
    finally:
        plt.close(ax.figure)


@pytest.mark.parametrize("kw,unit,scale", [
    ({"unit": "Pa"}, "Pa", 1.0), ({}, "bar", 1e5), ({"units": "MPa"}, "MPa", 1e6)])
def test_phase_envelope_branches_and_extremes(pr_gas, pr_gas_feed, ax, kw, unit, scale):
    pressures = np.linspace(1e5, 8e6, 16)
    env = td.phase_envelope(pr_gas, pr_gas_feed, pressures)
    plot.phase_envelope(pr_gas, pr_gas_feed, pressures, ax=ax, result=env, **kw)
    bub = [(Tb, P / scale) for P, Tb, _ in env if Tb is not None]
    dew = [(Td, P / scale) for P, _, Td in env if Td is not None]
    np.testing.assert_array_equal(np.column_stack(line(ax, "bubble")), bub)
    np.testing.assert_array_equal(np.column_stack(line(ax, "dew")), dew)
    (Tc,), (Pc,) = line(ax, "cricondenbar")
    assert Pc == max(p for _, p in bub + dew)
    (Tt,), (Pt,) = line(ax, "cricondentherm")
    assert Tt == max(t for t, _ in bub + dew)
    # drawn from the points themselves when no result is given
    fig, ax2 = plt.subplots()
    plot.phase_envelope(pr_gas, pr_gas_feed, pressures, ax=ax2, **kw)
    np.testing.assert_array_equal(line(ax2, "dew")[0], line(ax, "dew")[0])
    plt.close(fig)
    assert ax.get_xlabel() == "T [K]" and ax.get_ylabel() == f"P [{unit}]"


@pytest.mark.parametrize("unit,scale", [(None, 1e5), ("bar", 1e5), ("MPa", 1e6)])
def test_traced_phase_envelope(pr_gas, pr_gas_feed, ax, unit, scale):
    env = td.trace_envelope(pr_gas, pr_gas_feed)
    plot.phase_envelope(pr_gas, pr_gas_feed, ax=ax, unit=unit)
    Tc, Pc = env["critical"]
    bub, dew = env["kind"] == "bubble", env["kind"] == "dew"
    np.testing.assert_allclose(np.column_stack(line(ax, "dew")),
                               np.column_stack([[*env["T"][dew], Tc], [*env["P"][dew] / scale, Pc / scale]]))
    np.testing.assert_allclose(np.column_stack(line(ax, "bubble")),
                               np.column_stack([[Tc, *env["T"][bub]], [Pc / scale, *env["P"][bub] / scale]]))
    for label, key in (("critical point", "critical"), ("cricondenbar", "cricondenbar"),
                       ("cricondentherm", "cricondentherm")):
        (t,), (p,) = line(ax, label)
        assert (t, p) == pytest.approx((env[key][0], env[key][1] / scale))
        assert any(txt.get_text().startswith(label) for txt in ax.texts)
    assert ax.get_ylabel() == f"P [{unit or 'bar'}]"


def test_gibbs_mixing_on_a_new_axes(nrtl_binary):
    ax = plot.gibbs_mixing(nrtl_binary, 350.0, P_ATM, 21)
    xs, g = td.gibbs_mixing(nrtl_binary, 350.0, P_ATM, 21)
    np.testing.assert_array_equal(line(ax, "\u0394G_mix / RT")[1], g)
    assert "[-]" in ax.get_ylabel()
    plt.close(ax.figure)


@pytest.mark.parametrize("call,text", [
    (lambda t: plot.txy(t, P_ATM), "txy draws a binary: the package has 3 components"),
    (lambda t: plot.pxy(t, 350.0), "pxy draws a binary"),
    (lambda t: plot.gibbs_mixing(t, 350.0, P_ATM), "gibbs_mixing draws a binary"),
    (lambda t: plot.residue_map(td.subset(t, ["ACETONE", "WATER"]), P_ATM), "residue_map draws a ternary"),
])
def test_wrong_number_of_components(nrtl_ternary, call, text):
    with pytest.raises(ValueError, match=text):
        call(nrtl_ternary)


def test_bad_pressure_raises_as_the_drawn_function(nrtl_binary, ax):
    with pytest.raises(ValueError) as drawn:
        plot.txy(nrtl_binary, -1.0, ax=ax)
    with pytest.raises(ValueError) as direct:
        td.txy(nrtl_binary, -1.0)
    assert str(drawn.value) == str(direct.value)


def test_demo_plots_writes_the_diagrams(tmp_path, capsys):
    from brenvik import demo_plots

    paths = demo_plots.plots(td, str(tmp_path / "figures"))
    assert len(paths) == 5
    for p in paths:
        with open(p, "rb") as f:
            assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    assert str(tmp_path / "figures") in capsys.readouterr().out


def test_demo_plots_without_matplotlib(monkeypatch, tmp_path, capsys):
    import sys

    from brenvik import demo_plots

    monkeypatch.setitem(sys.modules, "matplotlib.figure", None)
    assert demo_plots.plots(td, str(tmp_path)) == []
    assert 'pip install ".[plot]" in a checkout of brenvik' in capsys.readouterr().out
    assert not any(tmp_path.iterdir())


def test_plot_without_matplotlib_says_how_to_install(monkeypatch, nrtl_binary):
    import sys

    monkeypatch.setitem(sys.modules, "matplotlib.pyplot", None)
    with pytest.raises(ImportError) as info:
        plot.txy(nrtl_binary, P_ATM)
    assert str(info.value) == ('brenvik.plot needs matplotlib: pip install ".[plot]" in a checkout of '
                               'brenvik (or pip install matplotlib)')


def test_fit_draws_the_data_the_fitted_curve_and_the_residuals(nrtl_binary):
    from brenvik import regression as rg

    x1 = np.array([0.1, 0.3, 0.5, 0.7, 0.9])
    calc = [td.bubble_t(nrtl_binary, [a, 1 - a], P_ATM) for a in x1]
    T = np.array([c[0] for c in calc]) + np.array([0.1, -0.1, 0.05, 0.0, -0.05])
    y = np.array([c[1][0] for c in calc]) + 0.002
    res = rg.fit(nrtl_binary, rg.VLE(T=T, P=P_ATM, x=x1, y=y, name="set"),
                 [("NRTL", "ETHANOL", "WATER", "B"), ("NRTL", "WATER", "ETHANOL", "B")],
                 method="least-squares", consistency_tests=False)
    fig, axes = plt.subplots(1, 2)
    try:
        ax, axr = plot.fit(res, axes=axes)
        assert ax is axes[0] and axr is axes[1]
        np.testing.assert_array_equal(line(ax, "set T-x")[1], T)
        np.testing.assert_array_equal(line(ax, "set T-y")[0], y)
        xs, Tb, _ = td.txy(res.package, P_ATM, 101)
        np.testing.assert_allclose(line(ax, "fitted bubble at 1.013 bar")[1], Tb, rtol=1e-12)
        np.testing.assert_array_equal(line(axr, "T residual [K]")[1], res.residuals["T"])
        assert ax.get_title() == "ETHANOL-WATER (NRTL): least squares fit" and grid_shown(ax)
        (twin,) = [a for a in fig.axes if a not in (ax, axr)]
        np.testing.assert_array_equal(line(twin, "y residual")[1], res.residuals["y"][:, 0])
    finally:
        plt.close(fig)


@pytest.mark.parametrize("units,unit,scale", [(None, "bar", 1e5), ("Pa", "Pa", 1.0)])
def test_fit_of_isothermal_data_draws_pxy(nrtl_binary, units, unit, scale):
    from brenvik import regression as rg

    x1 = np.array([0.2, 0.5, 0.8])
    calc = [td.bubble_p(nrtl_binary, [a, 1 - a], 340.0) for a in x1]
    P = np.array([c[0] for c in calc]) * 1.002
    res = rg.fit(nrtl_binary, rg.VLE(T=340.0, P=P, x=x1, name="iso"),
                 [("NRTL", "ETHANOL", "WATER", "B")], method="least-squares", consistency_tests=False)
    fig, axes = plt.subplots(1, 2)
    try:
        ax, axr = plot.fit(res, axes=axes, units=units)
        np.testing.assert_allclose(line(ax, "iso P-x")[1] * scale, P, rtol=1e-15)
        xs, Pb, y1 = td.pxy(res.package, 340.0, 101)
        np.testing.assert_allclose(line(ax, "fitted dew at 340 K")[0], y1, rtol=1e-12)
        np.testing.assert_allclose(line(ax, "fitted dew at 340 K")[1] * scale, Pb, rtol=1e-12)
        np.testing.assert_allclose(line(axr, f"P residual [{unit}]")[1] * scale, res.residuals["P"],
                                   rtol=1e-15)
        assert len(fig.axes) == 2  # no y measured, no y residuals
    finally:
        plt.close(fig)


@pytest.fixture(scope="module")
def butanol_water():
    pytest.importorskip("chemicals", reason="the databank extra")
    pytest.importorskip("thermo", reason="the databank extra")
    return td.PropertyPackage.from_aspen({"BUTANOL": "71-36-3", "WATER": "water"}, "NRTL", source="databank")


def test_txy_of_a_splitting_binary_draws_the_three_phase_line_and_the_two_liquids(butanol_water, ax, caplog):
    plot.txy(butanol_water, P_ATM, 21, ax=ax)
    # the diagram draws the heteroazeotrope: no warning of the metastable azeotrope it leaves out,
    # which azeotropes itself still gives
    assert "not an azeotrope" not in caplog.text
    td.azeotropes(butanol_water, P_ATM)
    assert "not an azeotrope" in caplog.text
    (h,) = td.heteroazeotropes(butanol_water, P_ATM)
    lo, hi = sorted([h["x1"][0], h["x2"][0]])
    xt, Tt = line(ax, "three-phase line")
    np.testing.assert_array_equal(xt, [lo, hi])
    np.testing.assert_array_equal(Tt, [h["T"], h["T"]])
    assert line(ax, "heteroazeotrope") == ([h["y"][0]], [h["T"]])
    # the bubble curve has no point between the two liquids but the three-phase line's ends
    xb, Tb = line(ax, "bubble")
    inside = (xb > lo) & (xb < hi)
    assert not inside.any() and {lo, hi} <= set(xb)
    xs, T, _ = td.txy(butanol_water, P_ATM, 21)
    keep = (xs <= lo) | (xs >= hi)
    np.testing.assert_allclose(Tb[np.isin(xb, xs[keep])], T[keep], rtol=1e-12)
    # the liquid-liquid region: both liquids of lle_tielines at each temperature below
    xl, Tl = line(ax, "liquid-liquid")
    assert (Tl <= h["T"]).all() and len(Tl) > 4
    # the two branches meet on the three-phase line only: no segment across the gap below it
    assert not ((Tl[:-1] == Tl[1:]) & (Tl[:-1] < h["T"])).any()
    for x1, t in zip(xl, Tl):
        if t < h["T"]:
            ((a, b),) = td.lle_tielines(butanol_water, t, P_ATM)
            assert x1 in (a[0], b[0])
    # a metastable homogeneous azeotrope is not marked
    assert not [ln for ln in ax.get_lines() if ln.get_label() == "azeotrope"]


def test_lle_draws_tie_lines_and_binodal(ax):
    pure = {c: dict(MW=50.0, TC=500.0, PC=4e6, OMEGA=0.2, CPIG=[30000.0, 50.0],
                    PLXANT=[20.0, -3000.0, 0, 0, 0, 0, 0, 200.0, 500.0]) for c in "ABC"}
    # NRTL tau: A-B split strongly, C mixes with both
    nrtl = {("A", "B"): {"ij": {"A": 3.0, "C": 0.2}, "ji": {"A": 3.0, "C": 0.2}},
            ("A", "C"): {"ij": {"A": 0.1, "C": 0.3}, "ji": {"A": 0.1, "C": 0.3}},
            ("B", "C"): {"ij": {"A": 0.1, "C": 0.3}, "ji": {"A": 0.1, "C": 0.3}}}
    pp = td.PropertyPackage(["A", "B", "C"], "NRTL", pure=pure, nrtl=nrtl)
    tl = td.lle_tielines(pp, 300.0, P_ATM, 5)
    assert plot.lle(pp, 300.0, P_ATM, 5, ax=ax) is ax
    ties = [ln for ln in ax.get_lines() if ln.get_color() == "C1"]
    assert len(ties) == 5
    for ln, (x1, x2) in zip(ties, tl):
        u, v = plot.triangle([x1, x2])
        np.testing.assert_array_equal(ln.get_xdata(), u)
        np.testing.assert_array_equal(ln.get_ydata(), v)
    ub, vb = line(ax, "binodal")
    fine = td.lle_tielines(pp, 300.0, P_ATM, 101)  # the binodal: through the ends of 101 tie lines
    u, v = plot.triangle([x1 for x1, _ in fine] + [x2 for _, x2 in fine][::-1])
    np.testing.assert_array_equal(ub, u)
    np.testing.assert_array_equal(vb, v)
    with pytest.raises(ValueError, match="lle draws a ternary"):
        plot.lle(td.subset(pp, ["A", "B"]), 300.0, P_ATM, ax=ax)


def grid_shown(ax):
    axes = (ax.taxis, ax.laxis, ax.raxis) if ax.name == "ternary" else (ax.xaxis, ax.yaxis)
    lines = [g for a in axes for g in a.get_gridlines()]
    return bool(lines) and all(g.get_visible() for g in lines)


def three_liquids_package():
    """A ternary of made-up liquids A, B, C: A-B split strongly, C mixes with both (NRTL)."""
    pure = {c: dict(MW=50.0, TC=500.0, PC=4e6, OMEGA=0.2, CPIG=[30000.0, 50.0],
                    PLXANT=[20.0, -3000.0, 0, 0, 0, 0, 0, 200.0, 500.0]) for c in "ABC"}
    nrtl = {("A", "B"): {"ij": {"A": 3.0, "C": 0.2}, "ji": {"A": 3.0, "C": 0.2}},
            ("A", "C"): {"ij": {"A": 0.1, "C": 0.3}, "ji": {"A": 0.1, "C": 0.3}},
            ("B", "C"): {"ij": {"A": 0.1, "C": 0.3}, "ji": {"A": 0.1, "C": 0.3}}}
    return td.PropertyPackage(["A", "B", "C"], "NRTL", pure=pure, nrtl=nrtl)


@pytest.mark.parametrize("draw,names,state", [
    (lambda b, t, g, z: plot.txy(b, P_ATM), "ETHANOL-WATER (NRTL)", "P = 1.013 bar"),
    (lambda b, t, g, z: plot.txy(b, P_ATM, units=("kPa", "C")), "ETHANOL-WATER (NRTL)", "P = 101.3 kPa"),
    (lambda b, t, g, z: plot.pxy(b, 350.0, units="C"), "ETHANOL-WATER (NRTL)", "T = 76.85 \u00b0C"),
    (lambda b, t, g, z: plot.gibbs_mixing(b, 350.0, P_ATM, units="atm"), "ETHANOL-WATER (NRTL)",
     "T = 350 K, P = 1 atm"),
    (lambda b, t, g, z: plot.residue_map(t, P_ATM, [[0.2, 0.3, 0.5]]), "ACETONE-METHANOL-WATER (NRTL)",
     "P = 1.013 bar"),
    (lambda b, t, g, z: plot.lle(three_liquids_package(), 300.0, P_ATM, 3, units="MPa"), "A-B-C (NRTL)",
     "T = 300 K, P = 0.1013 MPa"),
    (lambda b, t, g, z: plot.phase_envelope(g, z), "(PENG-ROB)", "METHANE\u00a00.8"),
    (lambda b, t, g, z: plot.phase_envelope(g, z, [1e6, 3e6]), "(PENG-ROB)", "CO2\u00a00.03"),
])
def test_titles_name_the_system_and_the_state_and_grids_are_shown(nrtl_binary, nrtl_ternary, pr_gas,
                                                                  pr_gas_feed, draw, names, state):
    ax = draw(nrtl_binary, nrtl_ternary, pr_gas, pr_gas_feed)
    try:
        assert names in ax.get_title() and state in ax.get_title()
        assert grid_shown(ax)
    finally:
        plt.close(ax.figure)


@pytest.mark.parametrize("units,label", [("C", "T [\u00b0C]"), (("C", "atm"), "T [\u00b0C]"), ("K", "T [K]")])
def test_txy_in_celsius_draws_kelvin_less_273_15(butanol_water, ax, units, label):
    plot.txy(butanol_water, P_ATM, 21, ax=ax, units=units)
    shift = 273.15 if "C" in units else 0.0
    fig, ref = plt.subplots()
    try:
        plot.txy(butanol_water, P_ATM, 21, ax=ref)
        for name in ("bubble", "dew", "three-phase line", "heteroazeotrope", "liquid-liquid"):
            np.testing.assert_array_equal(line(ax, name)[0], line(ref, name)[0])
            np.testing.assert_allclose(line(ax, name)[1], line(ref, name)[1] - shift, rtol=0, atol=1e-12)
    finally:
        plt.close(fig)
    assert ax.get_ylabel() == label
    (h,) = td.heteroazeotropes(butanol_water, P_ATM)
    unit = label[3:-1]
    assert any(f"{h['T'] - shift:.2f} {unit}" in a.get_text() for a in ax.texts)


@pytest.mark.parametrize("units", ["psi", ("bar", "Pa"), ("C", "K")])
def test_an_unknown_or_twice_given_unit_is_refused(nrtl_binary, ax, units):
    with pytest.raises(ValueError, match="unknown unit 'psi'|more than one pressure or temperature unit"):
        plot.txy(nrtl_binary, P_ATM, 3, ax=ax, units=units)


def texts_at(ax, x, y):
    """The texts written at the point (x, y) of the Axes."""
    return [a.get_text() for a in ax.texts if np.allclose(a.xy, (x, y), rtol=1e-12, atol=0)]


def test_azeotropes_are_labelled_with_their_values(nrtl_binary, ax):
    plot.txy(nrtl_binary, P_ATM, 11, ax=ax, units="C")
    (xa,), (Ta,) = line(ax, "azeotrope")
    (_, _, x1, Taz), = td.azeotropes(nrtl_binary, P_ATM)
    (text,) = texts_at(ax, xa, Ta)
    assert f"x(ETHANOL) = {x1:.4f}" in text and f"{Taz - 273.15:.2f} \u00b0C" in text
    fig, ax2 = plt.subplots()
    try:
        plot.pxy(nrtl_binary, 350.0, 11, ax=ax2, units="kPa")
        (xa,), (Pa,) = line(ax2, "azeotrope")
        (text,) = texts_at(ax2, xa, Pa)
        assert f"x(ETHANOL) = {xa:.4f}" in text and f"{Pa:.4g} kPa" in text
    finally:
        plt.close(fig)


def test_envelope_extremes_are_labelled_with_their_values(pr_gas, pr_gas_feed, ax):
    env = td.phase_envelope(pr_gas, pr_gas_feed, np.linspace(1e5, 8e6, 16))
    plot.phase_envelope(pr_gas, pr_gas_feed, ax=ax, result=env, units=("MPa", "C"))
    pts = [(T, P) for P, Tb, Td in env for T in (Tb, Td) if T is not None]
    for label, (T, P) in (("cricondenbar", max(pts, key=lambda p: (p[1], p[0]))),
                          ("cricondentherm", max(pts, key=lambda p: (p[0], p[1])))):
        (t,), (p,) = line(ax, label)
        assert (t, p) == pytest.approx((T - 273.15, P / 1e6), rel=1e-12)
        assert texts_at(ax, t, p) == [f"{label}\n{T - 273.15:.2f} \u00b0C, {P / 1e6:.4g} MPa"]


def test_binary_curves_have_101_points_by_default(nrtl_binary, ax):
    plot.txy(nrtl_binary, P_ATM, ax=ax)
    fig, axes = plt.subplots(1, 2)
    try:
        plot.pxy(nrtl_binary, 350.0, ax=axes[0])
        plot.gibbs_mixing(nrtl_binary, 350.0, P_ATM, ax=axes[1])
        for a, name in ((ax, "bubble"), (ax, "dew"), (axes[0], "bubble"), (axes[0], "dew")):
            np.testing.assert_allclose(line(a, name)[0], np.linspace(0.0, 1.0, 101), rtol=0, atol=1e-15)
        np.testing.assert_array_equal(line(axes[1], "\u0394G_mix / RT")[0],
                                      td.gibbs_mixing(nrtl_binary, 350.0, P_ATM, 101)[0])
        np.testing.assert_allclose(line(ax, "bubble")[1], td.txy(nrtl_binary, P_ATM, 101)[1], rtol=1e-12)
    finally:
        plt.close(fig)


def test_lle_on_a_ternary_axes():
    pytest.importorskip("mpltern", reason="ternary axes need mpltern (the plot extra)")
    pp = three_liquids_package()
    tl = td.lle_tielines(pp, 300.0, P_ATM, 5)
    ax = plot.lle(pp, 300.0, P_ATM, 5)
    try:
        assert ax.name == "ternary"  # without an Axes: a ternary one
        ties = [ln for ln in ax.get_lines() if ln.get_color() == "C1"]
        assert len(ties) == 5
        for ln, (x1, x2) in zip(ties, tl):
            np.testing.assert_allclose(compositions(*ln.get_data()), [x1, x2], atol=1e-12)
        fine = td.lle_tielines(pp, 300.0, P_ATM, 101)
        np.testing.assert_allclose(compositions(*line(ax, "binodal")),
                                   [x1 for x1, _ in fine] + [x2 for _, x2 in fine][::-1], atol=1e-12)
        assert "C" in ax.get_tlabel() and "A" in ax.get_llabel() and "B" in ax.get_rlabel()
    finally:
        plt.close(ax.figure)
