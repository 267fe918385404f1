"""Diagrams of brenvik.thermodynamic drawn with matplotlib (the optional extra plot).

One function per diagram, named after the function it draws and taking the same arguments:
``txy``, ``pxy`` (bubble and dew curves of a binary, azeotropes marked), ``residue_map`` (residue
curves of a ternary on a ternary Axes of mpltern from a spread of starts, with arrows towards
rising temperature, pure components and binary and ternary azeotropes marked with their boiling
temperatures), ``lle`` (tie lines and binodal of a ternary's liquid-liquid region on a
triangle), ``phase_envelope`` (bubble and dew branches in the P-T plane, cricondenbar
and cricondentherm marked; the traced envelope with its critical point for an equation of state) and ``gibbs_mixing``. Each draws on the Axes ``ax`` it is given (a
new figure's otherwise), labels the axes with quantity and unit, and returns the Axes; where
the result of the drawn function is at hand it may be passed as ``result`` instead of being
computed again. matplotlib (and mpltern for the ternary Axes) is imported when a function runs,
so importing this module needs only numpy (pip install ".[plot]" in a checkout of brenvik, or pip
install matplotlib mpltern). Lines and markers carry labels ("bubble", "dew", "azeotrope", ...) and a legend.

Errors are those of the functions drawn (a bubble point that fails raises its ValueError).
"""

import math

import numpy as np

from brenvik import thermodynamic as td

__all__ = ["txy", "pxy", "residue_map", "lle", "phase_envelope", "gibbs_mixing", "triangle", "fit"]

_SQRT3_2 = math.sqrt(3.0) / 2.0


def _pyplot():
    try:
        import matplotlib.pyplot as plt
    except ImportError as e:
        raise ImportError(
            "brenvik.plot needs matplotlib: pip install \".[plot]\" in a checkout of brenvik "
            "(or pip install matplotlib)"
        ) from e
    return plt


def _axes(ax):
    if ax is not None:
        return ax
    plt = _pyplot()
    _, ax = plt.subplots()
    return ax


def _binary(pp, fn):
    if len(pp.components) != 2:
        raise ValueError(f"{fn} draws a binary: the package has {len(pp.components)} components")


def _label(c):
    return str(c)


def _azeotrope_of_binary(pp, P):
    """(x1, T) of each azeotrope of the binary at P, from brenvik.thermodynamic.azeotropes."""
    return [(x1, T) for _, _, x1, T in td.azeotropes(pp, P)]


def _liquid_liquid(pp, T3, P, lo, hi, steps=12, depth=60.0):
    """(x1, T) of the two liquids of a binary from the three-phase temperature T3 down by depth
    [K]: the branch poorer in component 1 downward, then the richer one back up; a temperature
    without a split ends the region."""
    a, b = [(lo, T3)], [(hi, T3)]
    for T in T3 - depth * np.arange(1, steps + 1) / steps:
        try:
            ((x1, x2),) = td.lle_tielines(pp, T, P)
        except ValueError:
            break
        u, v = sorted([float(x1[0]), float(x2[0])])
        a.append((u, T))
        b.append((v, T))
    return a + b[::-1]


def txy(pp, P, n=21, *, ax=None, result=None):
    """Txy diagram of a binary at P [Pa]: the bubble curve (x1, T) of thermodynamic.txy, the dew
    curve (y1, T) from thermodynamic.dew_t at the same n mole fractions, and the azeotropes of
    thermodynamic.azeotropes. Where the liquid splits (thermodynamic.heteroazeotropes), the
    bubble curve between the two liquids (a metastable branch) gives way to the three-phase line
    at the heteroazeotrope's temperature, and the liquid-liquid region below it is drawn from
    thermodynamic.lle_tielines. result: the tuple of thermodynamic.txy(pp, P, n) if at hand."""
    _binary(pp, "txy")
    xs, Tb, _ = td.txy(pp, P, n) if result is None else result
    xs, Tb = np.asarray(xs, float), np.asarray(Tb, float)
    Td, T0 = [], float(Tb[0])
    for x1 in xs:
        T0 = td.dew_t(pp, [x1, 1.0 - x1], P, T0)[0]
        Td.append(T0)
    ax = _axes(ax)
    c1 = _label(pp.components[0])
    het = td.heteroazeotropes(pp, P)
    if het:
        h = het[0]
        T3 = h["T"]
        lo, hi = sorted([float(h["x1"][0]), float(h["x2"][0])])
        left, right = xs <= lo, xs >= hi
        ax.plot(np.concatenate([xs[left], [lo], [hi], xs[right]]),
                np.concatenate([Tb[left], [T3], [T3], Tb[right]]), "-", label="bubble")
        ax.plot([lo, hi], [T3, T3], "-", color="k", lw=1.5, label="three-phase line")
        ax.plot([float(h["y"][0])], [T3], "o", color="k", label="heteroazeotrope")
        ll = _liquid_liquid(pp, T3, P, lo, hi)
        ax.plot([p[0] for p in ll], [p[1] for p in ll], "-", color="C2", label="liquid-liquid")
    else:
        ax.plot(xs, Tb, "-", label="bubble")
    ax.plot(xs, np.asarray(Td), "--", label="dew")
    az = _azeotrope_of_binary(pp, P)
    if az:
        ax.plot([a[0] for a in az], [a[1] for a in az], "o", color="k", label="azeotrope")
    ax.set_xlabel(f"x, y of {c1} [mol/mol]")
    ax.set_ylabel("T [K]")
    ax.set_xlim(0.0, 1.0)
    ax.set_title(f"T-x-y at P = {P:g} Pa")
    ax.legend()
    return ax


def _pressure_azeotropes(pp, T, xs, y1):
    """(x1, P) of the azeotropes of a binary at T: roots of y1 - x1 between the Pxy points."""
    from scipy.optimize import brentq

    d = np.asarray(y1, float) - np.asarray(xs, float)
    out = []
    for k in range(len(xs) - 1):
        if d[k] * d[k + 1] < 0.0:
            f = lambda x: td.bubble_p(pp, [x, 1.0 - x], T)[1][0] - x  # noqa: E731
            x1 = brentq(f, xs[k], xs[k + 1], xtol=1e-12)
            out.append((x1, td.bubble_p(pp, [x1, 1.0 - x1], T)[0]))
    return out


def pxy(pp, T, n=21, *, ax=None, result=None):
    """Pxy diagram of a binary at T [K]: the bubble curve (x1, P) of thermodynamic.pxy, the dew
    curve (y1, P) from thermodynamic.dew_p at the same n mole fractions, and the azeotropes
    (where y1 - x1 changes sign, refined with bubble_p). result: thermodynamic.pxy(pp, T, n)."""
    _binary(pp, "pxy")
    xs, Pb, y1 = td.pxy(pp, T, n) if result is None else result
    xs = np.asarray(xs, float)
    Pd = [td.dew_p(pp, [x1, 1.0 - x1], T)[0] for x1 in xs]
    ax = _axes(ax)
    ax.plot(xs, Pb, "-", label="bubble")
    ax.plot(xs, np.asarray(Pd), "--", label="dew")
    az = _pressure_azeotropes(pp, T, xs, y1)
    if az:
        ax.plot([a[0] for a in az], [a[1] for a in az], "o", color="k", label="azeotrope")
    ax.set_xlabel(f"x, y of {_label(pp.components[0])} [mol/mol]")
    ax.set_ylabel("P [Pa]")
    ax.set_xlim(0.0, 1.0)
    ax.set_title(f"P-x-y at T = {T:g} K")
    ax.legend()
    return ax


def triangle(x):
    """Plane coordinates of ternary compositions (rows): component 0 at (0, 0), component 1 at
    (1, 0), component 2 at (0.5, sqrt(3)/2)."""
    x = np.atleast_2d(np.asarray(x, float))
    x = x / x.sum(axis=1, keepdims=True)
    return x[:, 1] + 0.5 * x[:, 2], _SQRT3_2 * x[:, 2]


def _starts(k):
    """Interior points of a triangular grid with k intervals per edge."""
    pts = [(i / k, j / k, (k - i - j) / k) for i in range(1, k) for j in range(1, k - i)]
    return np.array(pts, float)


def _spread():
    """Default starts of a residue map: a triangular grid of 21 interior points, one point near each
    corner and one near the middle of each edge, so that no region of the triangle stays empty."""
    near = [np.roll([0.9, 0.05, 0.05], k) for k in range(3)]
    edges = [np.roll([0.48, 0.48, 0.04], k) for k in range(3)]
    return np.vstack([_starts(8), near, edges])


def _ternary_axes(ax):
    """ax, or where none is given a new ternary Axes (the projection of mpltern, the plot extra),
    or a plain Axes where mpltern is not installed."""
    if ax is not None:
        return ax
    plt = _pyplot()
    try:
        import mpltern  # noqa: F401  (registers the projection "ternary")
    except ImportError:
        _, ax = plt.subplots()
        return ax
    fig = plt.figure(figsize=(8.0, 6.8))
    fig.subplots_adjust(left=0.2, right=0.8, bottom=0.14, top=0.78)
    return fig.add_subplot(projection="ternary")


def _singular_points(pp, P):
    """(label, compositions (rows), temperatures [K]) of the pure components (their boiling points
    at P), the binary azeotropes and the azeotropes of all three components."""
    n = len(pp.components)
    pure = np.eye(n)
    Tb = np.array([td.bubble_t(pp, x, P)[0] for x in pure])
    pts, Ts = [], []
    for c1, c2, x1, T in td.azeotropes(pp, P):
        x = np.zeros(n)
        x[pp.components.index(c1)] = x1
        x[pp.components.index(c2)] = 1.0 - x1
        pts.append(x)
        Ts.append(T)
    tern = [(x, T) for _, x, T, _ in td.azeotropes_multicomponent(pp, P)]
    return [("pure component", pure, Tb),
            ("azeotrope", np.array(pts).reshape(-1, n), np.array(Ts)),
            ("ternary azeotrope", np.array([x for x, _ in tern]).reshape(-1, n),
             np.array([T for _, T in tern]))]


def _residue_map_ternary(pp, P, curves, ax):
    """The map on a ternary Axes: component 0 at the left corner, 1 at the right, 2 at the top."""
    c = [_label(x) for x in pp.components]

    def tlr(X):
        X = np.atleast_2d(X)
        return X[:, 2], X[:, 0], X[:, 1]

    def plane(x):
        # the plane coordinates mpltern keeps for a point (t, l, r): ((r - l) / sqrt(3), t)
        return (x[1] - x[0]) / math.sqrt(3.0), x[2]

    for k, (X, T) in enumerate(curves):
        ax.plot(*tlr(X), "-", color="C0", lw=1.0, label="residue curve" if k == 0 else None)
        # an arrow at the middle of the curve, towards rising temperature
        m = len(X) // 2
        a, b = (m - 1, m) if T[m] >= T[m - 1] else (m, m - 1)
        ax.annotate("", xy=plane(X[b]), xytext=plane(X[a]),
                    arrowprops=dict(arrowstyle="-|>", color="C0", lw=1.0, mutation_scale=12))
    styles = {"pure component": ("s", "k"), "azeotrope": ("o", "C3"), "ternary azeotrope": ("*", "C1")}
    for label, pts, Ts in _singular_points(pp, P):
        if not len(pts):
            continue
        marker, color = styles[label]
        ax.plot(*tlr(pts), marker, color=color, ms=12 if marker == "*" else 7, label=label,
                linestyle="none", clip_on=False, zorder=3)
        for x, T in zip(pts, Ts):
            ax.annotate(f"{T:.1f} K", plane(x), textcoords="offset points", xytext=(5, 5),
                        fontsize="small", annotation_clip=False)
    ax.set_tlabel(f"x {c[2]} [mol/mol]")
    ax.set_llabel(f"x {c[0]} [mol/mol]")
    ax.set_rlabel(f"x {c[1]} [mol/mol]")
    ax.grid(True, alpha=0.3)
    ax.set_title(f"Residue curves of {c[0]}-{c[1]}-{c[2]} at P = {P:g} Pa", pad=36)
    ax.legend(loc="upper left", bbox_to_anchor=(-0.2, 1.16), fontsize="small", frameon=False)
    return ax


def residue_map(pp, P, starts=None, h=0.01, nmax=600, *, ax=None):
    """Residue-curve map of a ternary at P [Pa]: thermodynamic.residue_curve(pp, x0, P, h, nmax)
    from each start (rows of mole fractions; default a spread over the whole triangle), the pure
    components, the binary azeotropes of thermodynamic.azeotropes and the ternary ones of
    thermodynamic.azeotropes_multicomponent, each marked with its boiling temperature [K], and
    an arrow along each curve towards rising temperature. Without ``ax`` the map is drawn on a
    ternary Axes of mpltern (mole-fraction ticks on each edge) where mpltern is installed; a
    ternary Axes given as ``ax`` is used as such, any other Axes gets the triangle in plane
    coordinates (``triangle``). A start whose curve fails is skipped."""
    if len(pp.components) != 3:
        raise ValueError(f"residue_map draws a ternary: the package has {len(pp.components)} components")
    starts = _spread() if starts is None else np.atleast_2d(np.asarray(starts, float))
    ax = _ternary_axes(ax)
    curves = []
    for x0 in starts:
        try:
            X, T = td.residue_curve(pp, x0, P, h, nmax)
        except ValueError:
            continue
        if len(X) >= 2:
            curves.append((X, T))
    if getattr(ax, "name", None) == "ternary":
        return _residue_map_ternary(pp, P, curves, ax)
    corners = np.eye(3)
    cx, cy = triangle(corners)
    ax.plot(np.append(cx, cx[0]), np.append(cy, cy[0]), "-", color="0.5", lw=0.8)
    first = True
    for X, _ in curves:
        u, v = triangle(X)
        ax.plot(u, v, "-", color="C0", lw=1.0, label="residue curve" if first else None)
        first = False
    ax.plot(cx, cy, "s", color="k", label="pure component")
    for (u, v), c in zip(zip(cx, cy), pp.components):
        ax.annotate(_label(c), (u, v), textcoords="offset points", xytext=(0, 6), ha="center")
    az = td.azeotropes(pp, P)
    if az:
        pts = []
        for c1, c2, x1, _ in az:
            x = np.zeros(3)
            x[pp.components.index(c1)] = x1
            x[pp.components.index(c2)] = 1.0 - x1
            pts.append(x)
        u, v = triangle(pts)
        ax.plot(u, v, "o", color="C3", label="azeotrope")
    ax.set_aspect("equal")
    ax.set_xlabel(f"x of {_label(pp.components[1])} + x of {_label(pp.components[2])} / 2 [mol/mol]")
    ax.set_ylabel(f"x of {_label(pp.components[2])} \u00d7 \u221a3/2 [mol/mol]")
    ax.set_title(f"Residue curves at P = {P:g} Pa")
    ax.legend(loc="upper right", fontsize="small")
    return ax


def lle(pp, T, P, n=11, *, ax=None, result=None):
    """Liquid-liquid region of a ternary at T [K], P [Pa] on a triangle: the tie lines of
    thermodynamic.lle_tielines(pp, T, P, n), the binodal through their ends (the liquid-1 branch,
    then the liquid-2 branch back) and the pure components at the corners. result: the list of
    thermodynamic.lle_tielines if at hand."""
    if len(pp.components) != 3:
        raise ValueError(f"lle draws a ternary: the package has {len(pp.components)} components")
    tl = td.lle_tielines(pp, T, P, n) if result is None else result
    ax = _axes(ax)
    corners = np.eye(3)
    cx, cy = triangle(corners)
    ax.plot(np.append(cx, cx[0]), np.append(cy, cy[0]), "-", color="0.5", lw=0.8)
    for k, (x1, x2) in enumerate(tl):
        u, v = triangle([x1, x2])
        ax.plot(u, v, "-", color="C1", lw=0.8, label="tie line" if k == 0 else None)
    ends = [x1 for x1, _ in tl] + [x2 for _, x2 in tl][::-1]
    u, v = triangle(ends)
    ax.plot(u, v, "-", color="C0", label="binodal")
    ax.plot(cx, cy, "s", color="k", label="pure component")
    for (u, v), c in zip(zip(cx, cy), pp.components):
        ax.annotate(_label(c), (u, v), textcoords="offset points", xytext=(0, 6), ha="center")
    ax.set_aspect("equal")
    ax.set_xlabel(f"x of {_label(pp.components[1])} + x of {_label(pp.components[2])} / 2 [mol/mol]")
    ax.set_ylabel(f"x of {_label(pp.components[2])} \u00d7 \u221a3/2 [mol/mol]")
    ax.set_title(f"Liquid-liquid tie lines at T = {T:g} K, P = {P:g} Pa")
    ax.legend(loc="upper right", fontsize="small")
    return ax


def phase_envelope(pp, z, pressures=None, *, ax=None, result=None, unit=None):
    """P-T phase envelope of the mixture z: the bubble and dew branches of
    thermodynamic.phase_envelope(pp, z, pressures) (points that do not exist left out), with the
    cricondenbar (highest pressure of a point) and the cricondentherm (highest temperature) of
    the points computed marked. result: the list of thermodynamic.phase_envelope if at hand.
    Without pressures, for an equation-of-state package (or with result a dict of
    thermodynamic.trace_envelope): the traced envelope, its critical point, cricondenbar and
    cricondentherm marked and labelled, pressure in unit 'bar' or 'MPa' (default 'bar')."""
    if isinstance(result, dict) or (result is None and pressures is None):
        return _traced_envelope(pp, z, result, _axes(ax), unit or "bar")
    scale = {None: 1.0, "Pa": 1.0, "bar": 1e5, "MPa": 1e6}[unit]
    env = td.phase_envelope(pp, z, pressures) if result is None else result
    bub = [(Tb, P / scale) for P, Tb, _ in env if Tb is not None]
    dew = [(Td, P / scale) for P, _, Td in env if Td is not None]
    ax = _axes(ax)
    if bub:
        ax.plot(*zip(*bub), "-", label="bubble")
    if dew:
        ax.plot(*zip(*dew), "--", label="dew")
    pts = bub + dew
    if pts:
        T_bar, P_bar = max(pts, key=lambda p: (p[1], p[0]))
        T_th, P_th = max(pts, key=lambda p: (p[0], p[1]))
        ax.plot([T_bar], [P_bar], "^", color="k", label="cricondenbar")
        ax.plot([T_th], [P_th], ">", color="C3", label="cricondentherm")
    ax.set_xlabel("T [K]")
    ax.set_ylabel(f"P [{unit or 'Pa'}]")
    ax.set_title("Phase envelope")
    ax.legend()
    return ax


def _traced_envelope(pp, z, env, ax, unit):
    scale = {"bar": 1e5, "MPa": 1e6}[unit]
    env = td.trace_envelope(pp, z) if env is None else env
    T, P, kind = np.asarray(env["T"]), np.asarray(env["P"]) / scale, np.asarray(env["kind"])
    crit = env.get("critical")
    for k, style in (("bubble", "-"), ("dew", "--")):
        sel = kind == k
        if sel.any():
            t, p = list(T[sel]), list(P[sel])
            if crit is not None:  # both branches end at the critical point
                at = len(t) if k == "dew" else 0
                t.insert(at, crit[0])
                p.insert(at, crit[1] / scale)
            ax.plot(t, p, style, label=k)
    marks = (("critical", "o", "C2", "critical point"), ("cricondenbar", "^", "k", "cricondenbar"),
             ("cricondentherm", ">", "C3", "cricondentherm"))
    for key, marker, color, text in marks:
        if env.get(key) is None:
            continue
        t, p = env[key][0], env[key][1] / scale
        ax.plot([t], [p], marker, color=color, label=text)
        right = key == "cricondentherm"  # its text to the left, inside the axes
        ax.annotate(f"{text}\n{t:.2f} K, {p:.4g} {unit}", (t, p), textcoords="offset points",
                    xytext=(-8 if right else 6, 6), ha="right" if right else "left", fontsize=8)
    ax.set_xlabel("T [K]")
    ax.set_ylabel(f"P [{unit}]")
    ax.set_title("Phase envelope")
    ax.legend()
    return ax


def gibbs_mixing(pp, T, P, n=51, *, ax=None, result=None):
    """Gibbs energy of mixing of a binary, Delta G_mix / RT against x1, from
    thermodynamic.gibbs_mixing(pp, T, P, n) (or its result)."""
    _binary(pp, "gibbs_mixing")
    xs, g = td.gibbs_mixing(pp, T, P, n) if result is None else result
    ax = _axes(ax)
    ax.plot(xs, g, "-", label="\u0394G_mix / RT")
    ax.axhline(0.0, color="0.6", lw=0.8)
    ax.set_xlabel(f"x of {_label(pp.components[0])} [mol/mol]")
    ax.set_ylabel("\u0394G_mix / RT [-]")
    ax.set_xlim(0.0, 1.0)
    ax.set_title(f"Gibbs energy of mixing at T = {T:g} K, P = {P:g} Pa")
    ax.legend()
    return ax


def fit(result, *, axes=None):
    """A fit of brenvik.regression: on the first Axes the data of a binary with the fitted package's
    curves (Txy of isobaric VLE at the mean P, Pxy of isothermal VLE at the mean T, tie lines of LLE
    as segments x1 - x2 at their T), on the second the deviations computed minus measured of T or P
    ("T residual", "P residual") and of y ("y residual") against x. axes: a pair of Axes (a new
    figure's otherwise). Returns the pair."""
    from brenvik import regression

    pp = result.package
    _binary(pp, "fit")
    if axes is None:
        _, axes = _pyplot().subplots(1, 2, figsize=(10, 4))
    ax, axr = axes
    c1 = _label(pp.components[0])
    for ds in result.data:
        if isinstance(ds, regression.LLE):
            for k in range(len(ds)):
                ax.plot([ds.x1[k, 0], ds.x2[k, 0]], [ds.T[k]] * 2, "s-", color="C3",
                        label=f"{ds.name} tie lines" if k == 0 else "_")
            continue
        if ds.mode() == "isobaric":
            P = float(np.mean(ds.P))
            xs, T, _ = td.txy(pp, P)
            ax.plot(xs, T, "-", label=f"fitted bubble at {P:g} Pa")
            if ds.T is not None:
                ax.plot(ds.x[:, 0], ds.T, "o", label=f"{ds.name} T-x")
                if ds.y is not None:
                    ax.plot(ds.y[:, 0], ds.T, "^", label=f"{ds.name} T-y")
            ax.set_ylabel("T [K]")
        else:
            T = float(np.mean(ds.T))
            xs, P, y1 = td.pxy(pp, T)
            ax.plot(xs, P, "-", label=f"fitted bubble at {T:g} K")
            ax.plot(y1, P, "--", label=f"fitted dew at {T:g} K")
            if ds.P is not None:
                ax.plot(ds.x[:, 0], ds.P, "o", label=f"{ds.name} P-x")
                if ds.y is not None:
                    ax.plot(ds.y[:, 0], ds.P, "^", label=f"{ds.name} P-y")
            ax.set_ylabel("P [Pa]")
    ax.set_xlabel(f"x, y of {c1} [mol/mol]")
    ax.set_xlim(0.0, 1.0)
    ax.set_title(f"{result.objective} fit")
    ax.legend()
    x = np.array([pt.x[0] for pt in result.points])
    res = result.residuals
    for key, unit in (("T", "K"), ("P", "Pa")):
        if key in res and np.isfinite(res[key]).any():
            axr.plot(x, res[key], "o", label=f"{key} residual [{unit}]")
    if np.isfinite(res["y"]).any():
        axr2 = axr.twinx()
        axr2.plot(x, res["y"][:, 0], "^", color="C2", label="y residual")
        axr2.set_ylabel(f"y of {c1} computed - measured")
        axr2.legend(loc="lower right")
    axr.axhline(0.0, color="k", lw=0.5)
    axr.set_xlabel(f"x of {c1} [mol/mol]")
    axr.set_ylabel("computed - measured")
    axr.legend(loc="upper right")
    return ax, axr

