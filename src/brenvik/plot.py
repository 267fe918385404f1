"""Diagrams of brenvik.thermodynamic drawn with matplotlib (the optional extra plot).

One function per diagram, named after the function it draws and taking the same arguments:
``txy``, ``pxy`` (bubble and dew curves of a binary, azeotropes marked), ``residue_map`` (residue
curves of a ternary on a ternary Axes of mpltern from a spread of starts, with arrows towards
rising temperature, pure components and binary and ternary azeotropes marked with their boiling
temperatures), ``lle`` (tie lines and binodal of a ternary's liquid-liquid region on a
ternary Axes), ``phase_envelope`` (bubble and dew branches in the P-T plane, cricondenbar
and cricondentherm marked; the traced envelope with its critical point for an equation of state) and ``gibbs_mixing``. Each draws on the Axes ``ax`` it is given (a
new figure's otherwise), labels the axes with quantity and unit, and returns the Axes; where
the result of the drawn function is at hand it may be passed as ``result`` instead of being
computed again. matplotlib (and mpltern for the ternary Axes) is imported when a function runs,
so importing this module needs only numpy (pip install ".[plot]" in a checkout of brenvik, or pip
install matplotlib mpltern). Lines and markers carry labels ("bubble", "dew", "azeotrope", ...) and a legend.

Arguments are in the units of brenvik.thermodynamic (P [Pa], T [K]); what is drawn is in the
units chosen with the keyword ``units``: a pressure unit ("Pa", "kPa", "bar", "atm", "MPa";
default "bar"), a temperature unit ("K", "C"; default "K"), or a pair of them such as
``units=("kPa", "C")``. Axes, titles and the labels of marked points use them. Each title names
the components, the property method and the pressure or temperature of the diagram; curves of a
binary have 101 points unless ``n`` says otherwise, whatever the computing functions' defaults.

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
    # a constrained layout keeps a title of several lines (a mixture's composition) inside
    _, ax = plt.subplots(layout="constrained")
    return ax


def _binary(pp, fn):
    if len(pp.components) != 2:
        raise ValueError(f"{fn} draws a binary: the package has {len(pp.components)} components")


def _label(c):
    return str(c)


_PRESSURE = {"Pa": 1.0, "kPa": 1e3, "bar": 1e5, "atm": 101325.0, "MPa": 1e6}
_TEMPERATURE = {"K": "K", "C": "\u00b0C"}
_CELSIUS_ZERO = 273.15  # K


class _Units:
    """The pressure and temperature units of a diagram: numbers in Pa and K converted for drawing
    and written for titles and labels."""

    def __init__(self, units=None, unit=None):
        names = [] if units is None else [units] if isinstance(units, str) else list(units)
        pressure, temperature = [], []
        for u in names:
            if u in _PRESSURE:
                pressure.append(u)
            elif u in _TEMPERATURE:
                temperature.append(u)
            else:
                raise ValueError(f"unknown unit {u!r}: a pressure in {', '.join(_PRESSURE)} "
                                 f"or a temperature in {', '.join(_TEMPERATURE)}")
        if unit is not None:  # the pressure keyword of phase_envelope
            if unit not in _PRESSURE:
                raise ValueError(f"unknown unit {unit!r}: a pressure in {', '.join(_PRESSURE)}")
            pressure.append(unit)
        if len(set(pressure)) > 1 or len(set(temperature)) > 1:
            raise ValueError(f"units names more than one pressure or temperature unit: {names}"
                             + ("" if unit is None else f" and unit={unit!r}"))
        self.P = pressure[0] if pressure else "bar"
        self.T = temperature[0] if temperature else "K"
        self.P_label = self.P
        self.T_label = _TEMPERATURE[self.T]

    def p(self, P):
        """Pressure [Pa] in the chosen unit (arrays too)."""
        return np.asarray(P, float) / _PRESSURE[self.P] if np.ndim(P) else float(P) / _PRESSURE[self.P]

    def t(self, T):
        """Temperature [K] in the chosen unit (arrays too)."""
        shift = _CELSIUS_ZERO if self.T == "C" else 0.0
        return np.asarray(T, float) - shift if np.ndim(T) else float(T) - shift

    def p_text(self, P, fmt=".4g"):
        return f"{self.p(P):{fmt}} {self.P_label}"

    def t_text(self, T, fmt=".2f"):
        return f"{self.t(T):{fmt}} {self.T_label}"


def _room_below(ax, share=0.18):
    """Lowers the bottom of the y axis by a share of its range: room for the text written below
    a marked point near the bottom."""
    lo, hi = ax.get_ylim()
    ax.set_ylim(lo - share * (hi - lo), hi)


def _system(pp):
    """The components and the property method of a package, as a title begins."""
    return f"{'-'.join(_label(c) for c in pp.components)} ({pp.method})"


def _finish(ax, title, **legend):
    ax.set_title(title)
    ax.grid(True, alpha=0.3)
    ax.legend(**legend)
    return ax


def _mark(ax, x, y, text, right=False, below=False):
    """The value of a marked point written beside it: above to its right, or to its left (right),
    or below it (below; an azeotrope's, where the diagram has room)."""
    ax.annotate(text, (x, y), textcoords="offset points", xytext=(-8 if right else 8, -8 if below else 6),
                ha="right" if right else "left", va="top" if below else "bottom", fontsize="small")


def _bubble_ts(pp, xs, P):
    """Bubble temperatures [K] and vapor mole fractions y1 of a binary at the mole fractions xs of
    component 1 and P [Pa], from brenvik.batch.bubble_t, each started on the line between the
    boiling points of the pure components. A state the batch does not converge runs through the
    scalar bubble_t (its error or its warning, as thermodynamic.txy gives them)."""
    from brenvik import batch

    T2, T1 = td.bubble_t(pp, [0.0, 1.0], P)[0], td.bubble_t(pp, [1.0, 0.0], P)[0]
    X, T0 = np.column_stack([xs, 1.0 - xs]), T2 + (T1 - T2) * xs
    r = batch.bubble_t(pp, X, P, T0)
    T, y1 = np.array(r["T"], float), np.array(r["y"][:, 0], float)
    for k in np.flatnonzero(np.asarray(r["status"]) != "converged"):
        T[k], y = td.bubble_t(pp, X[k], P, T0[k])
        y1[k] = y[0]
    return T, y1


def _bubble_ps(pp, xs, T):
    """Bubble pressures [Pa] and vapor mole fractions y1 of a binary at the mole fractions xs and T
    [K], from brenvik.batch.bubble_p, each started where ln P is linear between the pure
    components' vapor pressures; a state the batch does not converge runs through bubble_p."""
    from brenvik import batch

    P2, P1 = td.bubble_p(pp, [0.0, 1.0], T)[0], td.bubble_p(pp, [1.0, 0.0], T)[0]
    X, P0 = np.column_stack([xs, 1.0 - xs]), np.exp(np.log(P2) + (np.log(P1) - np.log(P2)) * xs)
    r = batch.bubble_p(pp, X, T, P0)
    P, y1 = np.array(r["P"], float), np.array(r["y"][:, 0], float)
    for k in np.flatnonzero(np.asarray(r["status"]) != "converged"):
        P[k], y = td.bubble_p(pp, X[k], T, P0[k])
        y1[k] = y[0]
    return P, y1


def _binary_axes(ax, az, c1, conv, text, ylabel):
    """The azeotropes (x1, T or P) of a binary diagram marked and labelled with x1 and their value
    (conv: the drawn value of T or P, text: its label), and the axes' labels and x range."""
    if az:
        ax.plot([a[0] for a in az], conv([a[1] for a in az]), "o", color="k", label="azeotrope")
        for x1, v in az:
            _mark(ax, x1, conv(v), f"azeotrope\nx({c1}) = {x1:.4f}\n{text(v)}", right=x1 > 0.5,
                  below=True)
        _room_below(ax)
    ax.set_xlabel(f"x, y of {c1} [mol/mol]")
    ax.set_ylabel(ylabel)
    ax.set_xlim(0.0, 1.0)


def _azeotrope_of_binary(pp, P, drawn_split=False):
    """(x1, T) of each azeotrope of the binary at P, from brenvik.thermodynamic.azeotropes. With
    drawn_split (the diagram draws the heteroazeotrope) its warning of a metastable azeotrope
    whose liquid splits is left out: the diagram shows what that warning points to."""
    if not drawn_split:
        return [(x1, T) for _, _, x1, T in td.azeotropes(pp, P)]
    from brenvik.diagnostics import log

    def drawn(record):
        return not str(record.msg).startswith("azeotropes: the liquid of")

    log.addFilter(drawn)
    try:
        return [(x1, T) for _, _, x1, T in td.azeotropes(pp, P)]
    finally:
        log.removeFilter(drawn)


def _liquid_liquid(pp, T3, P, lo, hi, steps=50, depth=60.0):
    """(x1, T) of the two liquids of a binary from the three-phase temperature T3 down by depth
    [K]: the branch poorer in component 1 up from the lowest temperature, then the richer one
    down (the two meet on the three-phase line, not in a tie line at the bottom that no
    measurement would show); a temperature without a split ends the region."""
    a, b = [(lo, T3)], [(hi, T3)]
    for T in T3 - depth * np.arange(1, steps + 1) / steps:
        try:
            ((x1, x2),) = td.lle_tielines(pp, T, P)
        except ValueError:
            break
        u, v = sorted([float(x1[0]), float(x2[0])])
        a.append((u, T))
        b.append((v, T))
    return a[::-1] + b


def txy(pp, P, n=101, *, ax=None, result=None, units=None):
    """Txy diagram of a binary at P [Pa]: the bubble curve (x1, T) at n mole fractions from 0 to 1
    (brenvik.batch.bubble_t, the points of thermodynamic.txy), the dew curve (y1, T) from
    thermodynamic.dew_t at the same mole fractions, and the azeotropes of
    thermodynamic.azeotropes, each labelled with its composition and temperature. Where the
    liquid splits (thermodynamic.heteroazeotropes), the bubble curve between the two liquids (a
    metastable branch) gives way to the three-phase line at the heteroazeotrope's temperature,
    and the liquid-liquid region below it is drawn from thermodynamic.lle_tielines.
    result: the tuple of thermodynamic.txy(pp, P, n) if at hand. units: see the module."""
    _binary(pp, "txy")
    u = _Units(units)
    if result is None:
        xs = np.linspace(0.0, 1.0, n)
        Tb, _ = _bubble_ts(pp, xs, P)
    else:
        xs, Tb, _ = result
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
                u.t(np.concatenate([Tb[left], [T3], [T3], Tb[right]])), "-", label="bubble")
        ax.plot([lo, hi], u.t([T3, T3]), "-", color="k", lw=1.5, label="three-phase line", zorder=3)
        y3 = float(h["y"][0])
        ax.plot([y3], u.t([T3]), "o", color="k", label="heteroazeotrope")
        _mark(ax, y3, u.t(T3), f"heteroazeotrope\ny({c1}) = {y3:.4f}\n{u.t_text(T3)}\n"
              f"liquids {lo:.4f} / {hi:.4f}")
        ll = _liquid_liquid(pp, T3, P, lo, hi)
        ax.plot([q[0] for q in ll], u.t([q[1] for q in ll]), "-", color="C2", label="liquid-liquid")
    else:
        ax.plot(xs, u.t(Tb), "-", label="bubble")
    ax.plot(xs, u.t(Td), "--", label="dew")
    _binary_axes(ax, _azeotrope_of_binary(pp, P, drawn_split=bool(het)), c1, u.t, u.t_text,
                 f"T [{u.T_label}]")
    return _finish(ax, f"{_system(pp)}: T-x-y at P = {u.p_text(P)}")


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


def pxy(pp, T, n=101, *, ax=None, result=None, units=None):
    """Pxy diagram of a binary at T [K]: the bubble curve (x1, P) at n mole fractions from 0 to 1
    (brenvik.batch.bubble_p, the points of thermodynamic.pxy), the dew curve (y1, P) from
    thermodynamic.dew_p at the same mole fractions, and the azeotropes (where y1 - x1 changes
    sign, refined with bubble_p), each labelled with its composition and pressure.
    result: thermodynamic.pxy(pp, T, n) if at hand. units: see the module."""
    _binary(pp, "pxy")
    u = _Units(units)
    if result is None:
        xs = np.linspace(0.0, 1.0, n)
        Pb, y1 = _bubble_ps(pp, xs, T)
    else:
        xs, Pb, y1 = result
    xs = np.asarray(xs, float)
    Pd = [td.dew_p(pp, [x1, 1.0 - x1], T)[0] for x1 in xs]
    ax = _axes(ax)
    c1 = _label(pp.components[0])
    ax.plot(xs, u.p(Pb), "-", label="bubble")
    ax.plot(xs, u.p(Pd), "--", label="dew")
    _binary_axes(ax, _pressure_azeotropes(pp, T, xs, y1), c1, u.p, u.p_text, f"P [{u.P_label}]")
    return _finish(ax, f"{_system(pp)}: P-x-y at T = {u.t_text(T, '.5g')}")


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


def _tlr(X):
    """The (t, l, r) coordinates of mpltern of ternary compositions (rows): component 0 at the
    left corner, 1 at the right, 2 at the top."""
    X = np.atleast_2d(X)
    return X[:, 2], X[:, 0], X[:, 1]


def _plane(x):
    """The plane coordinates mpltern keeps for a point (t, l, r): ((r - l) / sqrt(3), t)."""
    return (x[1] - x[0]) / math.sqrt(3.0), x[2]


def _ternary_labels(pp, ax):
    c = [_label(x) for x in pp.components]
    ax.set_tlabel(f"x {c[2]} [mol/mol]")
    ax.set_llabel(f"x {c[0]} [mol/mol]")
    ax.set_rlabel(f"x {c[1]} [mol/mol]")


def _residue_map_ternary(pp, P, curves, ax, u):
    """The map on a ternary Axes: component 0 at the left corner, 1 at the right, 2 at the top."""
    for k, (X, T) in enumerate(curves):
        ax.plot(*_tlr(X), "-", color="C0", lw=1.0, label="residue curve" if k == 0 else None)
        # an arrow at the middle of the curve, towards rising temperature
        m = len(X) // 2
        a, b = (m - 1, m) if T[m] >= T[m - 1] else (m, m - 1)
        ax.annotate("", xy=_plane(X[b]), xytext=_plane(X[a]),
                    arrowprops=dict(arrowstyle="-|>", color="C0", lw=1.0, mutation_scale=12))
    styles = {"pure component": ("s", "k"), "azeotrope": ("o", "C3"), "ternary azeotrope": ("*", "C1")}
    for label, pts, Ts in _singular_points(pp, P):
        if not len(pts):
            continue
        marker, color = styles[label]
        ax.plot(*_tlr(pts), marker, color=color, ms=12 if marker == "*" else 7, label=label,
                linestyle="none", clip_on=False, zorder=3)
        for x, T in zip(pts, Ts):
            ax.annotate(u.t_text(T, ".1f"), _plane(x), textcoords="offset points", xytext=(5, 5),
                        fontsize="small", annotation_clip=False)
    _ternary_labels(pp, ax)
    ax.grid(True, alpha=0.3)
    ax.set_title(f"Residue curves of {_system(pp)} at P = {u.p_text(P)}", pad=36)
    ax.legend(loc="upper left", bbox_to_anchor=(-0.2, 1.16), fontsize="small", frameon=False)
    return ax


def residue_map(pp, P, starts=None, h=0.01, nmax=600, *, ax=None, units=None):
    """Residue-curve map of a ternary at P [Pa]: thermodynamic.residue_curve(pp, x0, P, h, nmax)
    from each start (rows of mole fractions; default a spread over the whole triangle), the pure
    components, the binary azeotropes of thermodynamic.azeotropes and the ternary ones of
    thermodynamic.azeotropes_multicomponent, each marked with its boiling temperature, and
    an arrow along each curve towards rising temperature. Without ``ax`` the map is drawn on a
    ternary Axes of mpltern (mole-fraction ticks on each edge) where mpltern is installed; a
    ternary Axes given as ``ax`` is used as such, any other Axes gets the triangle in plane
    coordinates (``triangle``). A start whose curve fails is skipped. units: see the module."""
    if len(pp.components) != 3:
        raise ValueError(f"residue_map draws a ternary: the package has {len(pp.components)} components")
    u = _Units(units)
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
        return _residue_map_ternary(pp, P, curves, ax, u)
    corners = np.eye(3)
    cx, cy = triangle(corners)
    ax.plot(np.append(cx, cx[0]), np.append(cy, cy[0]), "-", color="0.5", lw=0.8)
    first = True
    for X, _ in curves:
        tu, tv = triangle(X)
        ax.plot(tu, tv, "-", color="C0", lw=1.0, label="residue curve" if first else None)
        first = False
    ax.plot(cx, cy, "s", color="k", label="pure component")
    for (tu, tv), c in zip(zip(cx, cy), pp.components):
        ax.annotate(_label(c), (tu, tv), textcoords="offset points", xytext=(0, 6), ha="center")
    az = td.azeotropes(pp, P)
    if az:
        pts = []
        for c1, c2, x1, _ in az:
            x = np.zeros(3)
            x[pp.components.index(c1)] = x1
            x[pp.components.index(c2)] = 1.0 - x1
            pts.append(x)
        tu, tv = triangle(pts)
        ax.plot(tu, tv, "o", color="C3", label="azeotrope")
        for a, b, (_, _, _, T) in zip(tu, tv, az):
            _mark(ax, a, b, u.t_text(T, ".1f"))
    ax.set_aspect("equal")
    ax.set_xlabel(f"x of {_label(pp.components[1])} + x of {_label(pp.components[2])} / 2 [mol/mol]")
    ax.set_ylabel(f"x of {_label(pp.components[2])} \u00d7 \u221a3/2 [mol/mol]")
    return _finish(ax, f"Residue curves of {_system(pp)} at P = {u.p_text(P)}",
                   loc="upper right", fontsize="small")


_BINODAL = 101  # tie lines whose ends draw the binodal


def lle(pp, T, P, n=11, *, ax=None, result=None, units=None):
    """Liquid-liquid region of a ternary at T [K], P [Pa]: the tie lines of
    thermodynamic.lle_tielines(pp, T, P, n) and the binodal through the ends of 101 of them (the
    liquid-1 branch, then the liquid-2 branch back; through the ends of result's if given).
    Without ``ax`` it is drawn on a ternary Axes of mpltern (mole-fraction ticks on each edge)
    where mpltern is installed; a ternary Axes given as ``ax`` is used as such, any other Axes
    (or no mpltern) gets the triangle in plane coordinates (``triangle``) with the pure
    components at its corners. result: the list of thermodynamic.lle_tielines if at hand.
    units: see the module."""
    if len(pp.components) != 3:
        raise ValueError(f"lle draws a ternary: the package has {len(pp.components)} components")
    u = _Units(units)
    tl = td.lle_tielines(pp, T, P, n) if result is None else result
    fine = tl if result is not None or n >= _BINODAL else td.lle_tielines(pp, T, P, _BINODAL)
    ax = _ternary_axes(ax)
    ends = [x1 for x1, _ in fine] + [x2 for _, x2 in fine][::-1]
    title = f"Liquid-liquid tie lines of {_system(pp)} at T = {u.t_text(T, '.5g')}, P = {u.p_text(P)}"
    if getattr(ax, "name", None) == "ternary":
        for k, (x1, x2) in enumerate(tl):
            ax.plot(*_tlr([x1, x2]), "-", color="C1", lw=0.8, label="tie line" if k == 0 else None)
        if ends:
            ax.plot(*_tlr(ends), "-", color="C0", label="binodal")
        _ternary_labels(pp, ax)
        ax.grid(True, alpha=0.3)
        ax.set_title(title, pad=36)
        ax.legend(loc="upper left", bbox_to_anchor=(-0.2, 1.16), fontsize="small", frameon=False)
        return ax
    corners = np.eye(3)
    cx, cy = triangle(corners)
    ax.plot(np.append(cx, cx[0]), np.append(cy, cy[0]), "-", color="0.5", lw=0.8)
    for k, (x1, x2) in enumerate(tl):
        tu, tv = triangle([x1, x2])
        ax.plot(tu, tv, "-", color="C1", lw=0.8, label="tie line" if k == 0 else None)
    if ends:
        tu, tv = triangle(ends)
        ax.plot(tu, tv, "-", color="C0", label="binodal")
    ax.plot(cx, cy, "s", color="k", label="pure component")
    for (tu, tv), c in zip(zip(cx, cy), pp.components):
        ax.annotate(_label(c), (tu, tv), textcoords="offset points", xytext=(0, 6), ha="center")
    ax.set_aspect("equal")
    ax.set_xlabel(f"x of {_label(pp.components[1])} + x of {_label(pp.components[2])} / 2 [mol/mol]")
    ax.set_ylabel(f"x of {_label(pp.components[2])} \u00d7 \u221a3/2 [mol/mol]")
    return _finish(ax, title, loc="upper right", fontsize="small")


def _feed_text(pp, z, width=56):
    """The components of a mixture with their mole fractions, wrapped into lines."""
    import textwrap

    z = np.asarray(z, float)
    z = z / z.sum()
    return "\n".join(textwrap.wrap(", ".join(f"{_label(c)}\u00a0{v:.4g}" for c, v in zip(pp.components, z)),
                                    width))


def phase_envelope(pp, z, pressures=None, *, ax=None, result=None, unit=None, units=None):
    """P-T phase envelope of the mixture z: the bubble and dew branches of
    thermodynamic.phase_envelope(pp, z, pressures) (points that do not exist left out), with the
    cricondenbar (highest pressure of a point) and the cricondentherm (highest temperature) of
    the points computed marked and labelled with their values. result: the list of
    thermodynamic.phase_envelope if at hand. Without pressures, for an equation-of-state package
    (or with result a dict of thermodynamic.trace_envelope): the traced envelope, its critical
    point, cricondenbar and cricondentherm marked and labelled. unit: the pressure unit alone
    (as in units); units: see the module. The title names the method and the mixture."""
    u = _Units(units, unit)
    ax = _axes(ax)
    if isinstance(result, dict) or (result is None and pressures is None):
        _traced_envelope(pp, z, result, ax, u)
    else:
        env = td.phase_envelope(pp, z, pressures) if result is None else result
        bub = [(Tb, P) for P, Tb, _ in env if Tb is not None]
        dew = [(Td, P) for P, _, Td in env if Td is not None]
        if bub:
            ax.plot(*_convert(u, bub), "-", label="bubble")
        if dew:
            ax.plot(*_convert(u, dew), "--", label="dew")
        pts = bub + dew
        if pts:
            bar = max(pts, key=lambda p: (p[1], p[0]))
            therm = max(pts, key=lambda p: (p[0], p[1]))
            _envelope_point(ax, u, bar, "^", "k", "cricondenbar")
            _envelope_point(ax, u, therm, ">", "C3", "cricondentherm")
    ax.set_xlabel(f"T [{u.T_label}]")
    ax.set_ylabel(f"P [{u.P_label}]")
    return _finish(ax, f"Phase envelope ({pp.method})\n{_feed_text(pp, z)}", fontsize="small")


def _convert(u, pts):
    """(T, P) points as the two drawn coordinate lists."""
    return list(u.t([p[0] for p in pts])), list(u.p([p[1] for p in pts]))


def _envelope_point(ax, u, pt, marker, color, text):
    """A marked point of an envelope with its value written on the side of the axes' centre, so
    that the text stays inside the axes whatever the shape of the envelope."""
    t, p = u.t(pt[0]), u.p(pt[1])
    ax.plot([t], [p], marker, color=color, label=text)
    (x0, x1), (y0, y1) = ax.get_xlim(), ax.get_ylim()
    _mark(ax, t, p, f"{text}\n{u.t_text(pt[0])}, {u.p_text(pt[1])}",
          right=t > 0.5 * (x0 + x1), below=p > 0.5 * (y0 + y1))


def _traced_envelope(pp, z, env, ax, u):
    env = td.trace_envelope(pp, z) if env is None else env
    T, P, kind = np.asarray(env["T"]), np.asarray(env["P"]), np.asarray(env["kind"])
    crit = env.get("critical")
    for k, style in (("bubble", "-"), ("dew", "--")):
        sel = kind == k
        if sel.any():
            t, p = list(T[sel]), list(P[sel])
            if crit is not None:  # both branches end at the critical point
                at = len(t) if k == "dew" else 0
                t.insert(at, crit[0])
                p.insert(at, crit[1])
            ax.plot(u.t(t), u.p(p), style, label=k)
    marks = (("critical", "o", "C2", "critical point"), ("cricondenbar", "^", "k", "cricondenbar"),
             ("cricondentherm", ">", "C3", "cricondentherm"))
    for key, marker, color, text in marks:
        if env.get(key) is not None:
            _envelope_point(ax, u, env[key], marker, color, text)


def gibbs_mixing(pp, T, P, n=101, *, ax=None, result=None, units=None):
    """Gibbs energy of mixing of a binary, Delta G_mix / RT against x1, from
    thermodynamic.gibbs_mixing(pp, T, P, n) (or its result). units: see the module (the title's
    T and P)."""
    _binary(pp, "gibbs_mixing")
    u = _Units(units)
    xs, g = td.gibbs_mixing(pp, T, P, n) if result is None else result
    ax = _axes(ax)
    ax.plot(xs, g, "-", label="\u0394G_mix / RT")
    ax.axhline(0.0, color="0.6", lw=0.8)
    ax.set_xlabel(f"x of {_label(pp.components[0])} [mol/mol]")
    ax.set_ylabel("\u0394G_mix / RT [-]")
    ax.set_xlim(0.0, 1.0)
    return _finish(ax, f"{_system(pp)}: Gibbs energy of mixing at T = {u.t_text(T, '.5g')}, "
                       f"P = {u.p_text(P)}")


def fit(result, *, axes=None, units=None):
    """A fit of brenvik.regression: on the first Axes the data of a binary with the fitted package's
    curves (Txy of isobaric VLE at the mean P, Pxy of isothermal VLE at the mean T, 101 points
    each; tie lines of LLE as segments x1 - x2 at their T), on the second the deviations computed
    minus measured of T or P ("T residual", "P residual") and of y ("y residual") against x.
    axes: a pair of Axes (a new figure's otherwise); units: see the module (a temperature
    residual is a difference, in K either way). Returns the pair."""
    from brenvik import regression

    pp = result.package
    _binary(pp, "fit")
    u = _Units(units)
    if axes is None:
        _, axes = _pyplot().subplots(1, 2, figsize=(10, 4))
    ax, axr = axes
    c1 = _label(pp.components[0])
    xs = np.linspace(0.0, 1.0, 101)
    for ds in result.data:
        if isinstance(ds, regression.LLE):
            for k in range(len(ds)):
                ax.plot([ds.x1[k, 0], ds.x2[k, 0]], u.t([ds.T[k]] * 2), "s-", color="C3",
                        label=f"{ds.name} tie lines" if k == 0 else "_")
            continue
        if ds.mode() == "isobaric":
            P = float(np.mean(ds.P))
            T, _ = _bubble_ts(pp, xs, P)
            ax.plot(xs, u.t(T), "-", label=f"fitted bubble at {u.p_text(P)}")
            if ds.T is not None:
                ax.plot(ds.x[:, 0], u.t(ds.T), "o", label=f"{ds.name} T-x")
                if ds.y is not None:
                    ax.plot(ds.y[:, 0], u.t(ds.T), "^", label=f"{ds.name} T-y")
            ax.set_ylabel(f"T [{u.T_label}]")
        else:
            T = float(np.mean(ds.T))
            P, y1 = _bubble_ps(pp, xs, T)
            ax.plot(xs, u.p(P), "-", label=f"fitted bubble at {u.t_text(T, '.5g')}")
            ax.plot(y1, u.p(P), "--", label=f"fitted dew at {u.t_text(T, '.5g')}")
            if ds.P is not None:
                ax.plot(ds.x[:, 0], u.p(ds.P), "o", label=f"{ds.name} P-x")
                if ds.y is not None:
                    ax.plot(ds.y[:, 0], u.p(ds.P), "^", label=f"{ds.name} P-y")
            ax.set_ylabel(f"P [{u.P_label}]")
    ax.set_xlabel(f"x, y of {c1} [mol/mol]")
    ax.set_xlim(0.0, 1.0)
    _finish(ax, f"{_system(pp)}: {result.objective} fit")
    x = np.array([pt.x[0] for pt in result.points])
    res = result.residuals
    if "T" in res and np.isfinite(res["T"]).any():
        axr.plot(x, res["T"], "o", label="T residual [K]")
    if "P" in res and np.isfinite(res["P"]).any():
        axr.plot(x, u.p(res["P"]), "o", label=f"P residual [{u.P_label}]")
    if np.isfinite(res["y"]).any():
        axr2 = axr.twinx()
        axr2.plot(x, res["y"][:, 0], "^", color="C2", label="y residual")
        axr2.set_ylabel(f"y of {c1} computed - measured")
        axr2.legend(loc="lower right")
    axr.axhline(0.0, color="k", lw=0.5)
    axr.set_xlabel(f"x of {c1} [mol/mol]")
    axr.set_ylabel("computed - measured")
    _finish(axr, "deviations", loc="upper right")
    return ax, axr
