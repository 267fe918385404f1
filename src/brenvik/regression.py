"""Fitting binary parameters of an activity-coefficient or cubic equation-of-state package to
phase-equilibrium data.

Data sets are plain objects: ``VLE`` (isobaric or isothermal points T, P, x, y), ``LLE`` (tie lines)
and ``Azeotrope``. ``fit(pp, data, params)`` adjusts the named binary coefficients (Aspen Plus
letters, e.g. ``("NRTL", "ETHANOL", "WATER", "B")``) with SciPy's ``least_squares`` and returns a
``FitResult``: the values with their standard errors and correlations, the deviations per measured
quantity, a package with the fitted values and the binary entries of a parameter report
(``brenvik.aspen_link.dump_param_report`` writes it).

Objectives
----------
- ``"likelihood"`` (default): maximum likelihood with errors in every measured variable (Britt and
  Luecke 1973, Technometrics 15, 233). Each VLE point gets estimates of its liquid composition and of
  the fixed variable (P of an isobaric point, T of an isothermal one) as unknowns next to the
  parameters; the objective is the sum of squared deviations of the estimates and of the computed
  bubble T (or P) and vapor y from the measurements, each over its standard deviation.
- ``"least-squares"``: x and the fixed variable taken as exact; deviations of the bubble T (or P)
  and of y.

Tie lines enter both objectives through the equality of activities, (x'_i gamma'_i - x''_i
gamma''_i) / sigma_x. An azeotrope is a VLE point with y = x.

The Jacobians come from the analytic derivatives of the activity models with respect to their
parameters, composition and T and of the vapor pressures; the bubble T and P derivatives follow by
the implicit function theorem on ln sum_i x_i gamma_i Psat_i = ln P (``brenvik.thermo_kernels``:
``_k_bubble_derivs`` for all points of an evaluation at once, ``_k_lngamma_derivs`` for tie lines).
The package may have an ideal, Redlich-Kwong or Hayden-O'Connell vapor (method names ending -RK or
-HOC; not the chemical theory of associating pairs such as carboxylic acids): with a non-ideal
vapor each bubble point is polished by Newton steps on y_i phi_i P = x_i gamma_i f_i, and its
derivatives hold the fugacity coefficients' derivatives by y, T and P
(``_k_vapor_bubble_derivs``). The package needs no Henry components; a pair of a larger package
is fitted on ``thermodynamic.subset(pp, [a, b])``.

The kij of a cubic equation of state (PENG-ROB, RK-SOAVE; ``("KIJ", i, j, "A")`` with B and C
the T and 1/T terms, k_ij = k_ji) are fitted to VLE and azeotrope data with both phases from the
equation: each bubble point of the saturation search is polished by Newton steps on the equal
fugacities, and its derivatives follow by the implicit function theorem from the analytic
derivatives of ln phi with respect to composition, T, P and kij
(``brenvik.thermo_kernels._k_eos_bubble_derivs``). Tie lines are fitted with activity methods only.

Thermodynamic consistency of binary VLE data with y is reported with the fit: the Redlich-Kister
area test (Redlich and Kister 1948; Herington 1947: D = 100 |A+ - A-| / (A+ + A-) of
ln(gamma_1/gamma_2) over x_1, consistent where D - J < 10 with Herington's allowance J of isobaric
data) and the van Ness point test (Van Ness, Byer and
Gibbs 1973: the model fitted to T or P and x alone predicts y within 0.01 on average).
"""

import copy
import math

import numpy as np

from brenvik import thermo_kernels as _tk

__all__ = ["VLE", "LLE", "Azeotrope", "FitResult", "fit", "consistency", "SIGMA"]

# default standard deviations: T [K], P relative, mole fractions
SIGMA = {"T": 0.1, "P": 0.001, "x": 0.001, "y": 0.005}

# block -> (package attribute, letters of the planes 0.., report name, method, symmetric letters)
_BLOCKS = {
    "NRTL": ("nrtl", "ABCDEF", "NRTL", "NRTL", "CD"),
    "WILSON": ("wilson", "ABCDG", "WILSON", "WILSON", ""),
    "UNIQ": ("uniquac", "ABCDG", "UNIQ", "UNIQUAC", ""),
}
_ALIASES = {"WILS": "WILSON", "UNIQUAC": "UNIQ"}
_METHOD_CODE = {"NRTL": 1, "WILSON": 5, "UNIQUAC": 6}
# the cubic equations of state: method -> (kernel code, report section of their kij); a
# ("KIJ", i, j, letter) is k_ij = k_ji (A + B T + C/T), the symmetric kij of van der Waals mixing
_EOS = {"PENG-ROB": (_tk.EOS_PR, "PRKBV"), "RK-SOAVE": (_tk.EOS_SRK, "RKSKBV")}
_KIJ = ("kij", "ABC", None, None, "ABC")


# ---------------------------------------------------------------------------------------------
# data sets


def _is_frame(obj):
    return hasattr(obj, "columns") and hasattr(obj, "to_numpy")


def _column(frame, name, count):
    """Column `name` of a frame, or the columns name1..nameN stacked, or None."""
    cols = list(frame.columns)
    if name in cols:
        return frame[name].to_numpy(dtype=float)
    numbered = [c for c in (f"{name}{k}" for k in range(1, count + 1)) if c in cols]
    if numbered:
        return np.column_stack([frame[c].to_numpy(dtype=float) for c in numbered])
    return None


def _array(v, label, what):
    if v is None:
        return None
    try:
        a = np.asarray(v, dtype=float)
    except (TypeError, ValueError):
        raise TypeError(f"{label}: {what} must be numbers, got {type(v).__name__}") from None
    if a.ndim > 2:
        raise ValueError(f"{label}: {what} has {a.ndim} dimensions, expected 0, 1 or 2")
    return a


def _broadcast(a, m, label, what):
    """a as (m,) (scalars repeat), or None."""
    if a is None:
        return None
    if a.ndim == 0:
        return np.full(m, float(a))
    if a.ndim != 1 or len(a) != m:
        raise ValueError(f"{label}: {what} has {a.shape[0] if a.ndim else 1} entries, the data "
                         f"set has {m} points")
    return a.copy()


def _compositions(a, m, label, what):
    """a as (m, k): k = 1 for the first component of a binary, else one column per component."""
    if a is None:
        return None
    if a.ndim == 0:
        a = np.full(m, float(a))
    if a.ndim == 1:
        a = a.reshape(-1, 1)
    if a.shape[0] != m:
        raise ValueError(f"{label}: {what} has {a.shape[0]} points, the data set has {m}")
    return a.copy()


class _Data:
    kind = "data"

    def _name(self, name):
        self.name = name if name is not None else self.kind

    def _where(self, i):
        return f"{self.name} point {i}"

    def _check_range(self, label, values, lo, hi, what):
        if values is None:
            return
        bad = ~np.isfinite(values) | (values < lo) | (values > hi)
        if bad.any():
            i = int(np.argwhere(bad)[0][0])
            v = values.reshape(len(values), -1)[i]
            raise ValueError(f"{self._where(i)}: {label} = {_fmt(v)} is not a {what}")


def _fmt(v):
    v = np.atleast_1d(v)
    return ", ".join("%.6g" % t for t in v) if len(v) > 1 else "%.6g" % v[0]


class VLE(_Data):
    """Vapor-liquid equilibrium points: T [K], P [Pa], liquid x and vapor y (mole fractions).

    Isobaric (P given, T measured) or isothermal (T given, P measured) points; any of T, P, y may be
    missing, but every point needs x and T or P. Scalars repeat over the points. x and y are the
    mole fraction of the first component of a binary (one value per point) or one column per
    component in the order of the package's components. `data` may be a pandas DataFrame (or any
    table with ``columns``) holding the columns T, P, x, y (or x1.., y1..).
    """

    kind = "VLE"

    def __init__(self, data=None, *, T=None, P=None, x=None, y=None, name=None):
        self._name(name)
        if data is not None:
            if not _is_frame(data):
                raise TypeError("VLE: the first argument is a table with columns T, P, x, y; give "
                                "arrays as T=, P=, x=, y=")
            T = _column(data, "T", 0) if T is None else T
            P = _column(data, "P", 0) if P is None else P
            x = _column(data, "x", 64) if x is None else x
            y = _column(data, "y", 64) if y is None else y
        x = _array(x, self.name, "x")
        if x is None:
            raise ValueError(f"{self.name}: x is missing: every point needs a liquid composition")
        m = 1 if x.ndim == 0 else x.shape[0]
        self.x = _compositions(x, m, self.name, "x")
        self.y = _compositions(_array(y, self.name, "y"), m, self.name, "y")
        self.T = _broadcast(_array(T, self.name, "T"), m, self.name, "T")
        self.P = _broadcast(_array(P, self.name, "P"), m, self.name, "P")
        if self.T is None and self.P is None:
            raise ValueError(f"{self.name}: neither T nor P given: a point needs one of them")
        self._check_range("x", self.x, 0.0, 1.0, "mole fraction in [0, 1]")
        self._check_range("y", self.y, 0.0, 1.0, "mole fraction in [0, 1]")
        self._check_range("T", self.T, 1e-300, np.inf, "temperature > 0 [K]")
        self._check_range("P", self.P, 1e-300, np.inf, "pressure > 0 [Pa]")

    def __len__(self):
        return self.x.shape[0]

    def __repr__(self):
        return f"VLE({len(self)} points, {self.mode()})"

    def mode(self):
        """'isobaric' (bubble T computed at P) or 'isothermal' (bubble P computed at T)."""
        if self.P is None:
            return "isothermal"
        if self.T is None:
            return "isobaric"
        if np.ptp(self.P) == 0.0 or np.ptp(self.T) != 0.0:
            return "isobaric"
        return "isothermal"


class Azeotrope(VLE):
    """Azeotropic points: T [K], P [Pa] and the composition x of both phases."""

    kind = "Azeotrope"

    def __init__(self, data=None, *, T=None, P=None, x=None, name=None):
        if data is not None and _is_frame(data):
            x = _column(data, "x", 64) if x is None else x
        super().__init__(data, T=T, P=P, x=x, y=x, name=name)


class LLE(_Data):
    """Liquid-liquid tie lines: T [K], P [Pa] and the compositions x1, x2 of the two liquids (the
    first component's mole fraction of a binary, or one column per component)."""

    kind = "LLE"

    def __init__(self, data=None, *, T=None, P=None, x1=None, x2=None, name=None):
        self._name(name)
        if data is not None:
            if not _is_frame(data):
                raise TypeError("LLE: the first argument is a table with columns T, P, x1, x2")
            T = _column(data, "T", 0) if T is None else T
            P = _column(data, "P", 0) if P is None else P
            x1 = _column(data, "x1", 0) if x1 is None else x1
            x2 = _column(data, "x2", 0) if x2 is None else x2
        a1, a2 = _array(x1, self.name, "x1"), _array(x2, self.name, "x2")
        if a1 is None or a2 is None:
            raise ValueError(f"{self.name}: a tie line needs both compositions x1 and x2")
        m = 1 if a1.ndim == 0 else a1.shape[0]
        self.x1 = _compositions(a1, m, self.name, "x1")
        self.x2 = _compositions(a2, m, self.name, "x2")
        self.T = _broadcast(_array(T, self.name, "T"), m, self.name, "T")
        if self.T is None:
            raise ValueError(f"{self.name}: T is missing: a tie line needs its temperature")
        self.P = _broadcast(_array(P, self.name, "P"), m, self.name, "P")
        self._check_range("x1", self.x1, 0.0, 1.0, "mole fraction in [0, 1]")
        self._check_range("x2", self.x2, 0.0, 1.0, "mole fraction in [0, 1]")
        self._check_range("T", self.T, 1e-300, np.inf, "temperature > 0 [K]")

    def __len__(self):
        return self.x1.shape[0]

    def __repr__(self):
        return f"LLE({len(self)} tie lines)"


def _full(xs, n, label):
    """(m, k) compositions as (m, n) mole fractions."""
    if xs.shape[1] == n:
        s = xs.sum(axis=1)
        if np.any(np.abs(s - 1.0) > 1e-6):
            i = int(np.argmax(np.abs(s - 1.0)))
            raise ValueError(f"{label(i)}: the mole fractions sum to {s[i]:.6g}, not 1")
        return xs / s[:, None]
    if xs.shape[1] == 1 and n == 2:
        return np.column_stack([xs[:, 0], 1.0 - xs[:, 0]])
    raise ValueError(f"{label(0)}: {xs.shape[1]} mole fractions per point for a package of {n} "
                     f"components")


# ---------------------------------------------------------------------------------------------
# parameters


def _parse_params(pp, params):
    """[(attribute, plane, i, j, symmetric, key)] of the named parameters."""
    if isinstance(params, tuple) and params and isinstance(params[0], str):
        params = [params]
    out = []
    idx = {c: k for k, c in enumerate(pp.components)}
    model = pp.method
    for p in params:
        if not isinstance(p, tuple) or len(p) != 4:
            raise ValueError(f"fit: a parameter is (block, i, j, letter), got {p!r}")
        block, a, b, letter = p
        block = str(block).upper()
        block = _ALIASES.get(block, block)
        if block == "KIJ":
            attr, letters, _, _, sym = _KIJ
            if model not in _EOS:
                raise ValueError(f"fit: KIJ parameters do not enter a {model} package (cubic "
                                 f"equations of state: {', '.join(_EOS)})")
        elif block not in _BLOCKS:
            raise ValueError(f"fit: unknown parameter block {p[0]!r} (NRTL, WILSON, UNIQ, KIJ)")
        else:
            attr, letters, _, method, sym = _BLOCKS[block]
            if model != method:
                raise ValueError(f"fit: {block} parameters do not enter a {model} package")
        for c in (a, b):
            if c not in idx:
                raise ValueError(f"fit: unknown component {c!r} in {p!r}")
        if a == b:
            raise ValueError(f"fit: {p!r} names one component twice")
        letter = str(letter).upper()
        if letter not in letters:
            raise ValueError(f"fit: {block} has no coefficient {letter!r} (letters {', '.join(letters)})")
        key = (block, a, b, letter)
        same = {key, (block, b, a, letter)} if letter in sym else {key}
        if any(q[5] in same for q in out):
            raise ValueError(f"fit: {p!r} is named twice"
                             + (" (one value for both directions)" if key not in
                                {q[5] for q in out} else ""))
        out.append((attr, letters.index(letter), idx[a], idx[b], letter in sym, key))
    if not out:
        raise ValueError("fit: no parameters to fit")
    return out


def _set(p6, pars, theta):
    for (_, k, i, j, sym, _), v in zip(pars, theta):
        p6[k, i, j] = v
        if sym:
            p6[k, j, i] = v


def _dtheta(dp, pars):
    """d ln gamma / d theta (n, k) from the kernel's (n, 6, n, n) array."""
    cols = []
    for _, k, i, j, sym, _ in pars:
        c = dp[:, k, i, j]
        if sym:
            c = c + dp[:, k, j, i]
        cols.append(c)
    return np.column_stack(cols)


# ---------------------------------------------------------------------------------------------
# the model of one VLE point


class _Point:
    """One VLE point: what is measured and how it is computed."""

    __slots__ = ("label", "x", "y", "T", "P", "isobaric", "T0", "P0")

    def __init__(self, label, x, y, T, P, isobaric):
        self.label, self.x, self.y, self.T, self.P, self.isobaric = label, x, y, T, P, isobaric
        self.T0 = T if T is not None else 350.0
        self.P0 = P if P is not None else 1e5


class _Unreachable(Exception):
    pass


class _Model:
    """Bubble points of an activity package and their derivatives: with an ideal vapor from
    _k_bubble_derivs; with a Redlich-Kwong or Hayden-O'Connell vapor polished from those of the
    saturation search (isobaric) or of the ideal vapor (isothermal) by _k_vapor_bubble_derivs,
    whose derivatives hold the vapor's fugacity coefficients by y, T and P."""

    def __init__(self, pp, pars):
        self.pp = pp
        self.n = pp.n
        self.m = _METHOD_CODE[pp.method]
        self.p6 = np.array(pp.p6, dtype=float)
        self.plxant = pp.plxant
        self.gp = tuple(pp.hargs) + tuple(pp.vargs)
        self.pars = pars
        self.refs = np.array([[k, i, j, sym] for _, k, i, j, sym, _ in pars], dtype=np.int64)
        self.vargs = tuple(pp.vargs)
        self.ideal = pp.vapor == "IDEAL"
        if not self.ideal:  # refuses what it does not differentiate (associating HOC pairs)
            try:
                self._vapor(np.empty((0, self.n)), np.empty((0, self.n)), np.empty(0), np.empty(0),
                            np.empty(0, dtype=np.int64))
            except ValueError as e:
                raise ValueError(f"fit: the {pp.vapor} vapor of this package: "
                                 + str(e).split(": ", 1)[-1]) from None

    def _vapor(self, X, Y, T, P, iso):
        return _tk._k_vapor_bubble_derivs(X, Y, T, P, iso, self.m, self.p6, self.plxant, self.refs,
                                          *self.vargs)

    def set(self, theta):
        _set(self.p6, self.pars, theta)

    def bubbles(self, points, X, fixed):
        """Bubble points of the liquids X (p, n) at the fixed variables (P of an isobaric point, T of
        an isothermal one): a list with, per point, (T or P, y, dq, dy) or the reason it failed. The
        derivatives are with respect to theta (k), the first n - 1 mole fractions and the fixed
        variable (brenvik.thermo_kernels._k_bubble_derivs)."""
        m = len(points)
        if m == 0:
            return []
        T = np.empty(m)
        P = np.ones(m)
        iso = np.zeros(m, dtype=np.int64)
        Yb = np.array(X, dtype=float, copy=True)  # vapor estimates of the saturation search
        why = [None] * m
        for p, pt in enumerate(points):
            f = fixed[p]
            if not f > 0.0:
                why[p] = "%s <= 0" % ("P" if pt.isobaric else "T")
                T[p] = 300.0
                continue
            if pt.isobaric:
                iso[p] = 1
                P[p] = f
                try:
                    T[p], Yb[p] = _tk._k_bubble_t(X[p], f, pt.T0, self.m, self.p6, self.plxant,
                                                  1e-12, 100, *self.gp)
                    pt.T0 = T[p]
                except (RuntimeError, ValueError) as e:
                    why[p] = str(e)
                    T[p] = 300.0
            else:
                T[p] = f
        q, y, dq, dy = _tk._k_bubble_derivs(X, T, P, iso, self.m, self.p6, self.plxant, self.refs)
        if not self.ideal:
            ok = np.isfinite(q)
            Yb[iso == 0] = y[iso == 0]
            Yb[~ok] = X[~ok]
            Pq = np.where((iso == 0) & ok, q, P)
            Pq[(iso == 0) & ~ok] = 1e5
            q, y, dq, dy = self._vapor(X, Yb, T, Pq, iso)
        out = []
        for p in range(m):
            if why[p] is None and not math.isfinite(q[p]):
                why[p] = "no finite bubble point"
            out.append(why[p] if why[p] is not None else (q[p], y[p], dq[p], dy[p]))
        return out

    def activities(self, x, T):
        lng, _, dp, _ = _tk._k_lngamma_derivs(x, T, self.m, self.p6)
        a = x * np.exp(lng)
        return a, a[:, None] * _dtheta(dp, self.pars)


class _EosModel:
    """Bubble points of a cubic equation of state (liquid and vapor from the equation) and their
    derivatives with respect to the fitted kij, the liquid and the fixed T or P
    (brenvik.thermo_kernels._k_eos_bubble_derivs, the implicit function theorem on the equality
    of fugacities)."""

    def __init__(self, pp, pars):
        from brenvik import thermodynamic as td

        self.td = td
        self.pkg = copy.deepcopy(pp)
        self.n = pp.n
        self.code = _EOS[pp.method][0]
        self.kij = np.array(pp.kij, dtype=float)
        self.crit = (np.asarray(pp.TCE, float), np.asarray(pp.PCE, float),
                     np.asarray(pp.OMEGAE, float))
        self.pars = pars
        self.refs = np.array([[k, i, j, sym] for _, k, i, j, sym, _ in pars], dtype=np.int64)

    def set(self, theta):
        _set(self.kij, self.pars, theta)
        self.pkg.kij = self.kij.copy()

    def bubbles(self, points, X, fixed):
        """As _Model.bubbles."""
        m = len(points)
        if m == 0:
            return []
        n = self.n
        T = np.full(m, 300.0)
        P = np.full(m, 1e5)
        Y = np.array(X, dtype=float, copy=True)
        iso = np.zeros(m, dtype=np.int64)
        why = [None] * m
        for p, pt in enumerate(points):
            f = fixed[p]
            iso[p] = 1 if pt.isobaric else 0
            if not f > 0.0:
                why[p] = "%s <= 0" % ("P" if pt.isobaric else "T")
                continue
            try:
                if pt.isobaric:
                    q, y = self.td.bubble_t(self.pkg, X[p], f, pt.T0, 1e-12)
                    T[p], P[p] = q, f
                    pt.T0 = q
                else:
                    q, y = self.td.bubble_p(self.pkg, X[p], f, pt.P0)
                    T[p], P[p] = f, q
                    pt.P0 = q
            except (RuntimeError, ValueError) as e:
                why[p] = str(e)
                T[p], P[p] = 300.0, 1e5
                continue
            Y[p] = y
        # the saturation search's vapor is polished by Newton steps on the equal fugacities
        q, Y, dq, dy = _tk._k_eos_bubble_derivs(X, Y, T, P, iso, *self.crit, self.kij, self.code,
                                                self.refs)
        out = []
        for p in range(m):
            if why[p] is None and not (math.isfinite(q[p]) and np.all(np.isfinite(dq[p]))):
                why[p] = "no converged bubble point"
            out.append(why[p] if why[p] is not None else (q[p], Y[p], dq[p], dy[p]))
        return out



# ---------------------------------------------------------------------------------------------
# the objective


class _Problem:
    def __init__(self, pp, sets, pars, sigma, likelihood, use_y=True):
        self.model = (_EosModel if pp.method in _EOS else _Model)(pp, pars)
        self.k = len(pars)
        self.n = n = pp.n
        self.sigma = sigma
        self.likelihood = likelihood
        self.points = []
        self.ties = []
        self.last = None  # (v, liquids, fixed variables, bubble points) of the last evaluation
        for ds in sets:
            label = ds._where
            if isinstance(ds, LLE):
                if pp.method in _EOS:
                    raise ValueError(f"fit: {ds.name}: tie lines are fitted with an activity "
                                     f"method, not with {pp.method}")
                x1, x2 = _full(ds.x1, n, label), _full(ds.x2, n, label)
                for i in range(len(ds)):
                    self.ties.append((label(i), x1[i], x2[i], float(ds.T[i])))
                continue
            x = _full(ds.x, n, label)
            y = _full(ds.y, n, label) if (ds.y is not None and use_y) else None
            iso = ds.mode() == "isobaric"
            for i in range(len(ds)):
                T = None if ds.T is None else float(ds.T[i])
                P = None if ds.P is None else float(ds.P[i])
                yi = None if y is None or not np.all(np.isfinite(y[i])) else y[i]
                if iso and P is None or not iso and T is None:
                    raise ValueError(f"{label(i)}: needs {'P' if iso else 'T'}")
                self.points.append(_Point(label(i), x[i], yi, T, P, iso))
        # the unknowns of each point (likelihood): x free (n - 1), the fixed variable
        self.nx = nx = n - 1
        m = len(self.points)
        per = nx + 1 if likelihood else 0
        self.nvar = self.k + per * m
        # rows of each point's residuals, in order: x (likelihood), fixed variable (likelihood),
        # computed T or P (where measured), y (where measured); -1 where a point has none
        self.row_x = np.full((m, nx), -1)
        self.row_f = np.full(m, -1)
        self.row_c = np.full(m, -1)
        self.row_y = np.full((m, nx), -1)
        self.row_end = np.zeros(m, dtype=int)
        self.row_start = np.zeros(m, dtype=int)
        r = 0
        for p, pt in enumerate(self.points):
            self.row_start[p] = r
            if likelihood:
                self.row_x[p] = np.arange(r, r + nx)
                self.row_f[p] = r + nx
                r += nx + 1
            if (pt.T if pt.isobaric else pt.P) is not None:
                self.row_c[p] = r
                r += 1
            if pt.y is not None:
                self.row_y[p] = np.arange(r, r + nx)
                r += nx
            self.row_end[p] = r
        self.col0 = self.k + per * np.arange(m)   # first unknown of each point (likelihood)
        self.nres_vle = r
        self.nres = r + n * len(self.ties)
        # measurements and their scales
        self.meas_x = np.array([pt.x[:-1] for pt in self.points]).reshape(m, nx)
        self.meas_f = np.array([pt.P if pt.isobaric else pt.T for pt in self.points], dtype=float)
        self.meas_c = np.array([np.nan if (pt.T if pt.isobaric else pt.P) is None
                                else (pt.T if pt.isobaric else pt.P) for pt in self.points], dtype=float)
        self.meas_y = np.array([pt.y[:-1] if pt.y is not None else np.full(nx, np.nan)
                                for pt in self.points]).reshape(m, nx)
        iso = np.array([pt.isobaric for pt in self.points], dtype=bool)
        self.scale_f = np.where(iso, sigma["P"] * self.meas_f, sigma["T"])
        with np.errstate(invalid="ignore"):
            self.scale_c = np.where(iso, sigma["T"], sigma["P"] * self.meas_c)

    def start(self, theta0):
        v = [np.asarray(theta0, float)]
        if self.likelihood:
            for pt in self.points:
                v.append(pt.x[:-1])
                v.append([pt.P if pt.isobaric else pt.T])
        return np.concatenate(v) if len(v) > 1 else v[0]

    def _states(self, v):
        """Liquids (p, n), fixed variables (p) and the first column of each point's unknowns."""
        k, nx, m = self.k, self.nx, len(self.points)
        if self.likelihood:
            est = v[k:].reshape(m, nx + 1)
            xf = np.clip(est[:, :nx], 0.0, 1.0)
            X = np.column_stack([xf, np.clip(1.0 - xf.sum(axis=1), 0.0, 1.0)])
            return X, est[:, nx].copy(), [k + p * (nx + 1) for p in range(m)]
        X = np.array([pt.x for pt in self.points]).reshape(m, self.n)
        fixed = np.array([pt.P if pt.isobaric else pt.T for pt in self.points], dtype=float)
        return X, fixed, [None] * m

    def evaluate(self, v, jac=True, strict=False):
        k, n, nx = self.k, self.n, self.nx
        theta = v[:k]
        self.model.set(theta)
        r = np.zeros(self.nres)
        J = np.zeros((self.nres, self.nvar)) if jac else None
        sx, sy = self.sigma["x"], self.sigma["y"]
        self.failed = []
        m = len(self.points)
        X, fixed, _ = self._states(v)
        out = self.model.bubbles(self.points, X, fixed)
        self.last = (v.copy(), X, fixed, out)
        bad = np.array([isinstance(b, str) for b in out], dtype=bool)
        if bad.any() and strict:
            p = int(np.argmax(bad))
            raise ValueError(f"{self.points[p].label}: no bubble point of the package at the "
                             f"measured state ({out[p]})")
        good = ~bad
        q = np.array([np.nan if isinstance(b, str) else b[0] for b in out])
        if m:
            ys = np.array([np.full(n, np.nan) if isinstance(b, str) else b[1] for b in out])
            dq = np.array([np.zeros(k + n) if isinstance(b, str) else b[2] for b in out])
            dy = np.array([np.zeros((n, k + n)) if isinstance(b, str) else b[3] for b in out])
        cols = self.col0[:, None] + np.arange(nx + 1)   # each point's unknowns (likelihood)
        if self.likelihood and m:
            est = v[k:].reshape(m, nx + 1)
            rows = self.row_x[good]
            r[rows] = (est[good, :nx] - self.meas_x[good]) / sx
            r[self.row_f[good]] = (est[good, nx] - self.meas_f[good]) / self.scale_f[good]
            if jac:
                J[rows, cols[good, :nx]] = 1.0 / sx
                J[self.row_f[good], cols[good, nx]] = 1.0 / self.scale_f[good]
        sel = good & (self.row_c >= 0)
        if sel.any():
            rows, sc = self.row_c[sel], self.scale_c[sel]
            r[rows] = (q[sel] - self.meas_c[sel]) / sc
            if jac:
                J[rows, :k] = dq[sel, :k] / sc[:, None]
                if self.likelihood:
                    J[rows[:, None], cols[sel]] = dq[sel, k:] / sc[:, None]
        sel = good & (self.row_y[:, 0] >= 0)
        if sel.any():
            rows = self.row_y[sel]
            r[rows] = (ys[sel, :nx] - self.meas_y[sel]) / sy
            if jac:
                J[rows, :k] = dy[sel, :nx, :k] / sy
                if self.likelihood:
                    J[rows[:, :, None], cols[sel][:, None, :]] = dy[sel, :nx, k:] / sy
        for p in np.flatnonzero(bad):
            self.failed.append(self.points[p].label)
            r[self.row_start[p]:self.row_end[p]] = 1e3
        row = self.nres_vle
        for label, x1, x2, T in self.ties:
            a1, d1 = self.model.activities(x1, T)
            a2, d2 = self.model.activities(x2, T)
            r[row:row + n] = (a1 - a2) / sx
            if jac:
                J[row:row + n, :k] = (d1 - d2) / sx
            row += n
        return r, J


# ---------------------------------------------------------------------------------------------
# the result


class FitResult:
    """The outcome of ``fit``.

    params, stderr: {parameter tuple: value} in the order given, the standard errors from the
    Jacobian at the solution scaled by the reduced chi-square (inf for a parameter the data do not
    fix); corr: correlation matrix of the parameters; rmsd: root-mean-square deviation per
    measured quantity ("T" [K], "P" [Pa], "x", "y", and "a" the activity difference of tie
    lines); residuals: computed minus measured per
    quantity, one entry per point (NaN where not measured); package: a new PropertyPackage with the
    fitted values; report: binary entries of a parameter report; consistency: the tests of each
    VLE data set (``consistency``); data: the data sets fitted; success, message: whether the
    optimiser converged and why it stopped; warnings: what the fit could not establish (an
    unidentifiable parameter, unreachable points).
    """

    def __repr__(self):
        vals = ", ".join(f"{k[3]}({k[1]},{k[2]}) = {v:.6g} +- {self.stderr[k]:.3g}"
                         for k, v in self.params.items())
        return f"FitResult({self.objective}, {vals}, success={self.success})"


def _covariance(J, dof_scale, k):
    """Covariance of the first k unknowns, the directions of the parameters that the data do not
    fix (null vectors of the column-scaled Jacobian), and its singular values."""
    norms = np.sqrt(np.sum(J * J, axis=0))
    norms[norms == 0.0] = 1.0
    _, s, Vt = np.linalg.svd(J / norms, full_matrices=False)
    tol = s[0] * 1e-8 if s.size else 0.0
    keep = s > tol
    inv = np.zeros_like(s)
    inv[keep] = 1.0 / s[keep] ** 2
    cov = (Vt.T * inv) @ Vt * dof_scale / np.outer(norms, norms)
    weak = [Vt[idx, :k] for idx in np.where(~keep)[0]]
    return cov[:k, :k], weak, s


def _report(pp, pars, source):
    """Binary entries, as parse_param_report returns them, of the pairs of the fitted blocks."""
    binary = {}
    for attr, _, i, j, _, key in pars:
        block = key[0]
        if block == "KIJ":
            letters, name = _KIJ[1], _EOS[pp.method][1]
        else:
            _, letters, name, _, _ = _BLOCKS[block]
        a, b = pp.components[i], pp.components[j]
        pairs = binary.setdefault(name, {})
        if (a, b) in pairs or (b, a) in pairs:
            continue
        arr = getattr(pp, attr)
        pairs[(a, b)] = {"ij": {L: float(arr[p, i, j]) for p, L in enumerate(letters)},
                         "ji": {L: float(arr[p, j, i]) for p, L in enumerate(letters)},
                         "source": source}
    return {"pure": {}, "binary": binary}


def _fitted_package(pp, pars, theta):
    new = copy.deepcopy(pp)
    for attr in {s[0] for s in pars}:
        arr = np.array(getattr(new, attr), dtype=float)
        setattr(new, attr, arr)
    for (attr, k, i, j, sym, _), v in zip(pars, theta):
        arr = getattr(new, attr)
        arr[k, i, j] = v
        if sym:
            arr[k, j, i] = v
    return new


def _sets(data):
    if isinstance(data, _Data):
        return [data]
    sets = list(data)
    for d in sets:
        if not isinstance(d, _Data):
            raise TypeError(f"fit: data are VLE, LLE or Azeotrope objects, got {type(d).__name__}")
    if not sets:
        raise ValueError("fit: no data")
    return sets


def _check_package(pp):
    if pp.method in _EOS:
        return
    if pp.method not in _METHOD_CODE:
        raise ValueError(f"fit: the {pp.method} method has no binary parameters to fit (NRTL, "
                         f"WILSON, UNIQUAC, and the kij of PENG-ROB, RK-SOAVE)")
    if np.any(np.asarray(pp.hargs[0])):
        raise ValueError("fit: the package has Henry components: the fit needs none")


def fit(pp, data, params, sigma=None, method="likelihood", bounds=None, *, consistency_tests=True,
        max_nfev=200):
    """Fit binary parameters of `pp` to `data` (a VLE, LLE or Azeotrope set, or a list of them).

    params: the coefficients to fit, (block, i, j, letter) tuples in Aspen Plus terms: ("NRTL",
    "ETHANOL", "WATER", "B") is B of tau_ETHANOL,WATER; the NRTL alpha letters C and D are one value
    for both directions. Blocks NRTL, WILSON, UNIQ (UNIQUAC), and KIJ (A, B, C of k_ij = A + B T +
    C/T, one value for both directions) of PENG-ROB and RK-SOAVE packages. Start values are the
    package's.
    sigma: standard deviations of the measurements, {"T": [K], "P": relative, "x", "y"}; missing
    keys take SIGMA. method: "likelihood" (errors in all measured variables) or "least-squares"
    (bubble T or P and y at the measured x). bounds: (lower, upper) sequences for the parameters.
    consistency_tests: run the area and point tests of each VLE set (a second, short fit).
    max_nfev: the most evaluations of the residuals before the fit stops unconverged.
    Returns a FitResult. Raises ValueError naming a bad parameter, a bad data point, or a point
    whose bubble point the package cannot reach at the start values.
    """
    _check_package(pp)
    if method not in ("likelihood", "least-squares"):
        raise ValueError(f"fit: method is 'likelihood' or 'least-squares', got {method!r}")
    sig = dict(SIGMA)
    if sigma:
        for key, val in sigma.items():
            if key not in SIGMA:
                raise ValueError(f"fit: unknown sigma key {key!r} (T, P, x, y)")
            if not (isinstance(val, (int, float)) and math.isfinite(val) and val > 0):
                raise ValueError(f"fit: sigma[{key!r}] must be a positive number, got {val!r}")
            sig[key] = float(val)
    sets = _sets(data)
    pars = _parse_params(pp, params)
    theta0 = np.array([getattr(pp, a)[k, i, j] for a, k, i, j, _, _ in pars], dtype=float)
    res = _solve(pp, sets, pars, sig, method == "likelihood", theta0, bounds, max_nfev)
    res.consistency = ([consistency(pp, d, [s[5] for s in pars], sigma=sig, start=res.package)
                        for d in sets if isinstance(d, VLE) and not isinstance(d, Azeotrope)]
                       if consistency_tests else [])
    return res


def _solve(pp, sets, pars, sig, likelihood, theta0, bounds, max_nfev, use_y=True):
    from scipy.optimize import least_squares

    prob = _Problem(pp, sets, pars, sig, likelihood, use_y)
    k = prob.k
    v0 = prob.start(theta0)
    prob.evaluate(v0, jac=False, strict=True)  # every point reachable at the start
    if prob.nres < k:
        raise ValueError(f"fit: {prob.nres} measured values cannot fix {k} parameters")
    lo = np.full(prob.nvar, -np.inf)
    hi = np.full(prob.nvar, np.inf)
    if bounds is not None:
        b_lo, b_hi = bounds
        lo[:k] = np.broadcast_to(np.asarray(b_lo, float), (k,))
        hi[:k] = np.broadcast_to(np.asarray(b_hi, float), (k,))
        if np.any(lo[:k] >= hi[:k]) or np.any(theta0 < lo[:k]) or np.any(theta0 > hi[:k]):
            raise ValueError("fit: bounds must hold the start values with lower < upper")
    if likelihood and bounds is not None:  # the estimated mole fractions stay mole fractions
        for p in range(len(prob.points)):
            c0 = k + p * (prob.nx + 1)
            lo[c0:c0 + prob.nx] = 0.0
            hi[c0:c0 + prob.nx] = 1.0
            v0[c0:c0 + prob.nx] = np.clip(v0[c0:c0 + prob.nx], 0.0, 1.0)

    cache = {}

    def run(v):
        key = v.tobytes()
        if key not in cache:
            cache.clear()
            cache[key] = prob.evaluate(v, jac=True)
        return cache[key]

    common = dict(x_scale="jac", max_nfev=max_nfev, xtol=1e-12, ftol=1e-12, gtol=1e-10)
    if bounds is None:
        # Levenberg-Marquardt (MINPACK): QR of the Jacobian, no SVD per step; the estimated mole
        # fractions are kept in [0, 1] by the evaluation
        sol = least_squares(lambda v: run(v)[0], v0, jac=lambda v: run(v)[1], method="lm", **common)
    else:
        sol = least_squares(lambda v: run(v)[0], v0, jac=lambda v: run(v)[1], bounds=(lo, hi),
                            method="trf", **common)
    r, J = run(sol.x)
    nres = prob.nres
    dof = nres - prob.nvar
    chi2 = float(r @ r)
    scale = chi2 / dof if dof > 0 else 1.0
    cov, weak, sv = _covariance(J, scale, k)
    theta = sol.x[:k].copy()
    keys = [s[5] for s in pars]
    warnings = []
    std = np.sqrt(np.clip(np.diag(cov), 0.0, None))
    for w in weak:
        names = [keys[i] for i in np.argsort(-np.abs(w)) if abs(w[i]) > 0.1 * np.abs(w).max()]
        if names:
            warnings.append("near-singular Jacobian: the data do not determine "
                            + " and ".join(map(str, names)) + (" separately" if len(names) > 1 else ""))
            for nm in names:
                std[keys.index(nm)] = np.inf
    if prob.failed:
        warnings.append("no bubble point at the fitted parameters for " + ", ".join(prob.failed))
    with np.errstate(invalid="ignore", divide="ignore"):
        d = np.sqrt(np.diag(cov))
        corr = cov / np.outer(d, d)
    corr[~np.isfinite(corr)] = np.nan
    np.fill_diagonal(corr, 1.0)
    out = FitResult()
    out.objective = "maximum likelihood" if likelihood else "least squares"
    out.params = dict(zip(keys, map(float, theta)))
    out.stderr = dict(zip(keys, map(float, std)))
    out.corr = corr
    out.cost = 0.5 * chi2
    out.success = bool(sol.success) and not prob.failed
    out.message = sol.message if not prob.failed else (
        sol.message + "; " + warnings[-1])
    out.nfev = sol.nfev
    out.singular_values = sv
    out.warnings = warnings
    out.package = _fitted_package(pp, pars, theta)
    names = ", ".join(sorted({d.name for d in sets}))
    out.report = _report(out.package, pars, f"fit to {names} by {out.objective}")
    out.residuals, out.rmsd = _deviations(prob, sol.x)
    out.data = sets
    out.points = prob.points
    return out


def _deviations(prob, v):
    """Computed minus measured, per quantity, at the solution v."""
    n, k = prob.n, prob.k
    m = len(prob.points)
    res = {"T": np.full(m, np.nan), "P": np.full(m, np.nan), "x": np.full((m, n), np.nan),
           "y": np.full((m, n), np.nan)}
    prob.model.set(v[:k])
    last = prob.last
    if last is not None and np.array_equal(last[0], v):
        _, X, fixed, out = last
    else:
        X, fixed, _ = prob._states(v)
        out = prob.model.bubbles(prob.points, X, fixed)
    for p, (pt, b) in enumerate(zip(prob.points, out)):
        if prob.likelihood:
            res["x"][p] = X[p] - pt.x
        if isinstance(b, str):
            continue
        q, y = b[0], b[1]
        T, P = (q, fixed[p]) if pt.isobaric else (fixed[p], q)
        # the fixed variable deviates from its measurement only where it is estimated
        if pt.T is not None and (pt.isobaric or prob.likelihood):
            res["T"][p] = T - pt.T
        if pt.P is not None and (not pt.isobaric or prob.likelihood):
            res["P"][p] = P - pt.P
        if pt.y is not None:
            res["y"][p] = y - pt.y
    if prob.ties:
        a = []
        for _, x1, x2, T in prob.ties:
            a.append(prob.model.activities(x1, T)[0] - prob.model.activities(x2, T)[0])
        res["a"] = np.array(a)
    rmsd = {}
    for key, val in res.items():
        ok = val[np.isfinite(val)]
        if ok.size:
            rmsd[key] = float(np.sqrt(np.mean(ok ** 2)))
    return res, rmsd


# ---------------------------------------------------------------------------------------------
# consistency of VLE data


def _area_test(pp, ds):
    """Redlich-Kister area test of a binary VLE set with T, P, x, y: D [%] and the verdict."""
    if pp.n != 2 or ds.y is None or ds.T is None or ds.P is None or pp.method in _EOS:
        return None
    label = ds._where
    x = _full(ds.x, 2, label)
    y = _full(ds.y, 2, label)
    ok = (x[:, 0] > 0) & (x[:, 0] < 1) & (y[:, 0] > 0) & (y[:, 0] < 1)
    if ok.sum() < 3:
        return None
    lnr = []
    for xi, yi, T, P in zip(x[ok], y[ok], ds.T[ok], ds.P[ok]):
        ps, _ = _tk._k_psat_all(float(T), pp.plxant)
        g = yi * P / (xi * ps)
        lnr.append(math.log(g[0] / g[1]))
    xs = x[ok, 0]
    order = np.argsort(xs)
    xs, f = xs[order], np.array(lnr)[order]
    # the trapezoid rule on pieces of one sign (a piece that crosses zero is split at the root)
    pos = neg = 0.0
    for a, b, fa, fb in zip(xs[:-1], xs[1:], f[:-1], f[1:]):
        if fa * fb < 0:
            c = a + (b - a) * fa / (fa - fb)
            parts = [(a, c, fa, 0.0), (c, b, 0.0, fb)]
        else:
            parts = [(a, b, fa, fb)]
        for u, w, fu, fw in parts:
            area = 0.5 * (w - u) * (fu + fw)
            if area > 0:
                pos += area
            else:
                neg -= area
    if pos + neg == 0:
        return None
    D = 100.0 * abs(pos - neg) / (pos + neg)
    # Herington (1951): isobaric data need not close the area (the excess enthalpy enters); the
    # allowance J = 150 (T_max - T_min) / T_min [%], zero for isothermal data
    T = ds.T[ok]
    J = 150.0 * (T.max() - T.min()) / T.min() if ds.mode() == "isobaric" else 0.0
    return {"D": float(D), "J": float(J), "passed": bool(D - J < 10.0)}


def consistency(pp, data, params, sigma=None, start=None):
    """Thermodynamic consistency of one VLE data set (the area test: of a binary).

    Returns {"data": name, "area": {"D": %, "J": %, "passed": bool} or None, "point": {"mean_abs_dy":
    mean |y computed - y measured|, "passed": bool} or None}: the Redlich-Kister area test of the
    measured ln(gamma_1/gamma_2), and the van Ness point test, in which `params` of the package
    (`start` if given) are fitted by least squares to T or P alone and must predict y within 0.01
    on average.
    """
    out = {"data": data.name, "area": None, "point": None}
    if not isinstance(data, VLE) or data.y is None:
        return out
    out["area"] = _area_test(pp, data)
    base = start if start is not None else pp
    pars = _parse_params(base, params)
    sig = dict(SIGMA)
    sig.update(sigma or {})
    theta0 = np.array([getattr(base, a)[k, i, j] for a, k, i, j, _, _ in pars], dtype=float)
    try:
        res = _solve(base, [data], pars, sig, False, theta0, None, 100, use_y=False)
    except ValueError:
        return out
    prob = _Problem(res.package, [data], _parse_params(res.package, params), sig, False)
    dev, _ = _deviations(prob, np.array(list(res.params.values())))
    dy = np.abs(dev["y"][:, :-1])
    dy = dy[np.isfinite(dy)]
    if dy.size:
        out["point"] = {"mean_abs_dy": float(dy.mean()), "passed": bool(dy.mean() < 0.01)}
    return out
