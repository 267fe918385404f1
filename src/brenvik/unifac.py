"""UNIFAC group-contribution activity coefficients and binary pairs estimated from them.

``UNIFAC(groups, variant)`` evaluates ln gamma (and its temperature derivative) of a mixture
whose components are given as {subgroup number: count} in the DDBST numbering, with the
original UNIFAC (Fredenslund, Jones and Prausnitz 1975; revisions up to Hansen et al. 1991 and
Wittig et al. 2003) or the modified UNIFAC (Dortmund) (Weidlich and Gmehling 1987; Gmehling et
al. 1993 and later). ``groups(name_or_cas)`` looks a compound's subgroups up in the DDBST
assignments, and ``estimate_binary`` fits an NRTL, WILSON or UNIQUAC pair in Aspen Plus
conventions to UNIFAC's ln gamma, the way a missing binary pair is usually filled.

Data: the subgroup volumes R, areas Q and main groups are the published tables of DDBST
(``brenvik/data/unifac_subgroups.tsv``, sources named there); the group interaction parameters
and the DDBST group assignments of about 30 000 compounds are read at run time from the data
files of the package ``thermo`` (MIT), installed with the databank extra; nothing of them is
copied here. The numerics are the kernel ``_k_unifac`` of ``brenvik.thermo_kernels``.
"""

import math

import numpy as np

__all__ = ["UNIFAC", "groups", "estimate_binary", "VARIANTS"]

#: The UNIFAC variants: original UNIFAC and modified UNIFAC (Dortmund).
VARIANTS = ("original", "dortmund")
_LABEL = {"original": "original UNIFAC", "dortmund": "modified UNIFAC (Dortmund)"}
_INTERACTION_FILES = {"original": "UNIFAC original interaction parameters.tsv",
                      "dortmund": "UNIFAC modified Dortmund interaction parameters.tsv"}
_ASSIGNMENT_FILE = "DDBST UNIFAC assignments.tsv"
_EXTRA = 'pip install ".[databank]" in a checkout of brenvik (or pip install chemicals thermo)'

_subgroups = {}     # variant -> {subgroup: (name, main group, R, Q)}
_interactions = {}  # variant -> {(main m, main k): (a, b, c)}
_assignments = {}   # "text" -> the DDBST assignment table


def _variant(variant):
    if not isinstance(variant, str) or variant.lower() not in VARIANTS:
        raise ValueError("variant must be one of %s, got %r" % (", ".join(map(repr, VARIANTS)),
                                                                 variant))
    return variant.lower()


def _subgroup_table(variant):
    """{subgroup: (name, main group, R, Q)} of one variant (the DDBST tables)."""
    if not _subgroups:
        from importlib import resources

        text = resources.files("brenvik.data").joinpath("unifac_subgroups.tsv").read_text(
            encoding="utf-8")
        tables = {v: {} for v in VARIANTS}
        lines = [ln for ln in text.splitlines() if ln.strip() and not ln.startswith("#")]
        for ln in lines[1:]:
            v, sg, name, main, R, Q = ln.split("\t")
            tables[v][int(sg)] = (name, int(main), float(R), float(Q))
        _subgroups.update(tables)
    return _subgroups[variant]


def _thermo_file(name):
    """Path of a data file of thermo's "Phase Change" folder (found without importing thermo)."""
    import importlib.util
    import os

    try:
        spec = importlib.util.find_spec("thermo")
    except (ImportError, ValueError):
        spec = None
    path = None
    if spec is not None and spec.origin:
        path = os.path.join(os.path.dirname(spec.origin), "Phase Change", name)
    if path is None or not os.path.exists(path):
        raise ImportError("brenvik.unifac reads the UNIFAC tables of the package thermo: " + _EXTRA)
    return path


def _interaction_table(variant):
    """{(main m, main k): (a, b, c)}, Psi_mk = exp(-(a + b T + c T^2)/T)."""
    if variant not in _interactions:
        table = {}
        with open(_thermo_file(_INTERACTION_FILES[variant]), encoding="utf-8") as fh:
            for line in fh:
                cols = line.split()
                if len(cols) < 3:
                    continue
                abc = [float(c) for c in cols[2:5]] + [0.0] * (5 - len(cols))
                table[(int(cols[0]), int(cols[1]))] = tuple(abc)
        _interactions[variant] = table
    return _interactions[variant]


def _assignment_text():
    """The DDBST assignment table as one string (rows: InChIKey, flags, original, Dortmund,
    PSRK), read once; rows are found by their key rather than all parsed."""
    if "text" not in _assignments:
        with open(_thermo_file(_ASSIGNMENT_FILE), encoding="utf-8") as fh:
            _assignments["text"] = "\n" + fh.read()
    return _assignments["text"]


def _assignment_row(key):
    """(original groups or None, Dortmund groups or None) of an InChIKey, or None. Another
    stereoisomer or isotope form of the same skeleton (first block of the key) stands in where
    the key itself is missing: it has the same groups."""
    text = _assignment_text()
    at = text.find("\n" + key + "\t") if key else -1
    if at < 0 and key:
        at = text.find("\n" + key.split("-")[0] + "-")
    if at < 0:
        return None
    cols = text[at + 1:text.find("\n", at + 1)].split("\t")
    flags = cols[1].split() if len(cols) > 1 else []
    out = []
    for k, col in enumerate(cols[2:4]):
        nums = [int(v) for v in col.split()]
        # a flag of 0 marks an incomplete assignment (atoms left without a group)
        ok = len(flags) > k and flags[k] == "1" and nums and min(nums) > 0
        out.append(dict(zip(nums[0::2], nums[1::2])) if ok else None)
    return tuple(out) + (None,) * (2 - len(out))


def groups(name_or_cas, variant="original"):
    """
    UNIFAC subgroups {subgroup number: count} of a compound (a name or CAS number) from the
    DDBST group assignments, in the numbering of `variant` ("original" or "dortmund").
    Raises ValueError when the name is unknown or ambiguous (give the CAS number) or when the
    compound has no complete assignment in that variant.
    """
    variant = _variant(variant)
    from brenvik import databank

    cas = databank.resolve(name_or_cas)
    ident = databank._need("chemicals.identifiers")
    meta = ident.search_chemical(cas)
    hit = _assignment_row(str(meta.InChI_key or ""))
    found = hit[VARIANTS.index(variant)] if hit else None
    if found is None:
        raise ValueError("no %s group assignment of %s (CAS %s) in the DDBST table"
                         % (_LABEL[variant], meta.common_name, cas))
    return dict(found)


def _check_groups(comps, variant):
    """The subgroup counts as a list of {int: float}; ValueError naming any bad entry."""
    from collections.abc import Mapping

    if isinstance(comps, Mapping) or isinstance(comps, (str, bytes)):
        raise TypeError("groups must be a sequence of {subgroup number: count}, one per component")
    comps = list(comps)
    if not comps:
        raise ValueError("groups is empty: a mixture needs at least one component")
    table = _subgroup_table(variant)
    out = []
    unknown = []
    for i, g in enumerate(comps):
        if not isinstance(g, Mapping):
            raise TypeError("groups[%d] must be a mapping {subgroup number: count}, not %s"
                            % (i, type(g).__name__))
        if not g:
            raise ValueError("groups[%d] is empty: every component needs at least one subgroup" % i)
        row = {}
        for sg, cnt in g.items():
            if isinstance(sg, bool) or not isinstance(sg, (int, np.integer)):
                raise ValueError("groups[%d]: subgroup %r is not a subgroup number" % (i, sg))
            try:
                c = float(cnt)
            except (TypeError, ValueError):
                raise ValueError("groups[%d]: the count of subgroup %d is not a number: %r"
                                 % (i, sg, cnt)) from None
            if not math.isfinite(c) or c < 0:
                raise ValueError("groups[%d]: the count of subgroup %d must be finite and "
                                 "non-negative, got %r" % (i, sg, cnt))
            if int(sg) not in table:
                unknown.append((i, int(sg)))
            row[int(sg)] = c
        if not any(row.values()):
            raise ValueError("groups[%d] has only zero counts: every component needs at least one "
                             "subgroup" % i)
        out.append(row)
    if unknown:
        raise ValueError("unknown %s subgroup%s: %s" % (
            _LABEL[variant], "s" if len(unknown) > 1 else "",
            ", ".join("%d (groups[%d])" % (sg, i) for i, sg in unknown)))
    return out


class UNIFAC:
    """
    UNIFAC activity coefficients of a mixture. groups: one {subgroup number: count} per
    component in the DDBST numbering of `variant` ("original" or "dortmund"). Raises ValueError
    naming unknown subgroups, empty groups, negative counts, or main groups without interaction
    parameters.
    """

    def __init__(self, groups, variant="original"):
        self.variant = _variant(variant)
        self.groups = _check_groups(groups, self.variant)
        table = _subgroup_table(self.variant)
        inter = _interaction_table(self.variant)
        subs = sorted({sg for g in self.groups for sg, c in g.items() if c > 0})
        n, G = len(self.groups), len(subs)
        self.subgroups = tuple(subs)
        self.nu = np.array([[g.get(sg, 0.0) for sg in subs] for g in self.groups], dtype=float)
        self.R = np.array([table[sg][2] for sg in subs])
        self.Q = np.array([table[sg][3] for sg in subs])
        main = [table[sg][1] for sg in subs]
        A, B, C = np.zeros((G, G)), np.zeros((G, G)), np.zeros((G, G))
        missing = set()
        for a in range(G):
            for b in range(G):
                if main[a] == main[b]:
                    continue
                p = inter.get((main[a], main[b]))
                if p is None:
                    missing.add(tuple(sorted((main[a], main[b]))))
                    continue
                A[a, b], B[a, b], C[a, b] = p
        if missing:
            raise ValueError("%s has no interaction parameters between main groups %s" % (
                _LABEL[self.variant], ", ".join("%d and %d" % m for m in sorted(missing))))
        self._args = (self.nu, self.R, self.Q, A, B, C, self.variant == "dortmund")
        #: volume and area parameters r_i, q_i of the components
        self.r = self.nu @ self.R
        self.q = self.nu @ self.Q
        self.n = n

    def __repr__(self):
        return "UNIFAC(%r, variant=%r)" % (self.groups, self.variant)

    def _x(self, x):
        x = np.asarray(x, dtype=float)
        if x.shape != (self.n,):
            raise ValueError("x has shape %s, the model has %d components" % (x.shape, self.n))
        return x

    def lngamma(self, x, T):
        """ln gamma (n) at mole fractions or amounts x and temperature T [K]."""
        from brenvik.thermo_kernels import _k_unifac

        return _k_unifac(self._x(x), T, *self._args)[0]

    def dlngamma_dT(self, x, T):
        """(ln gamma (n), d ln gamma/dT (n) [1/K]) at constant x."""
        from brenvik.thermo_kernels import _k_unifac

        return _k_unifac(self._x(x), T, *self._args)


# ---------------------------------------------------------------------------------------------
# Binary pairs fitted to UNIFAC

#: Mole fractions of the first component at which a pair is fitted: both infinitely dilute
#: ends, the dilute regions and the body of the composition range.
X_GRID = np.array([0.0, 0.001, 0.01, 0.03, 0.07, 0.15, 0.25, 0.35, 0.5, 0.65, 0.75, 0.85, 0.93,
                   0.97, 0.99, 0.999, 1.0])
NRTL_ALPHA = 0.3
_METHODS = {"NRTL": "NRTL", "WILSON": "WILSON", "WILS": "WILSON", "UNIQUAC": "UNIQUAC",
            "UNIQ": "UNIQUAC"}


def _nrtl(x1, tau12, tau21, alpha=NRTL_ALPHA):
    """Binary NRTL ln gamma (2, N) and d ln gamma / d (tau12, tau21) (2, 2, N)."""
    x2 = 1.0 - x1
    G12, G21 = np.exp(-alpha * tau12), np.exp(-alpha * tau21)
    D1, D2 = x1 + x2 * G21, x2 + x1 * G12
    g21, g12 = G21 / D1, G12 / D2
    lng1 = x2 * x2 * (tau21 * g21 * g21 + tau12 * G12 / (D2 * D2))
    lng2 = x1 * x1 * (tau12 * g12 * g12 + tau21 * G21 / (D1 * D1))
    at12, at21 = alpha * tau12, alpha * tau21
    d1_t21 = x2 * x2 * g21 * g21 * (1.0 - 2.0 * at21 + 2.0 * at21 * x2 * g21)
    d1_t12 = x2 * x2 * G12 / (D2 * D2) * (1.0 - at12 + 2.0 * at12 * x1 * g12)
    d2_t12 = x1 * x1 * g12 * g12 * (1.0 - 2.0 * at12 + 2.0 * at12 * x1 * g12)
    d2_t21 = x1 * x1 * G21 / (D1 * D1) * (1.0 - at21 + 2.0 * at21 * x2 * g21)
    return np.array([lng1, lng2]), np.array([[d1_t12, d1_t21], [d2_t12, d2_t21]])


def _wilson(w1, L12, L21):
    """Binary Wilson ln gamma (2, N) at fractions w1 (w2 = 1 - w1) with Lambda12 = exp(L12),
    Lambda21 = exp(L21), and d ln gamma / d (L12, L21) (2, 2, N)."""
    w2 = 1.0 - w1
    l12, l21 = np.exp(L12), np.exp(L21)
    D1, D2 = w1 + l12 * w2, w2 + l21 * w1
    c = l12 / D1 - l21 / D2
    lng1 = -np.log(D1) + w2 * c
    lng2 = -np.log(D2) - w1 * c
    d1_12 = -w2 * w2 * l12 / (D1 * D1) * l12
    d1_21 = -w2 * w2 / (D2 * D2) * l21
    d2_21 = -w1 * w1 * l21 / (D2 * D2) * l21
    d2_12 = -w1 * w1 / (D1 * D1) * l12
    return np.array([lng1, lng2]), np.array([[d1_12, d1_21], [d2_12, d2_21]])


def _uniquac_comb(x1, r, q):
    """UNIQUAC combinatorial ln gamma (2, N), z = 10 (r, q of the two components)."""
    x = np.array([x1, 1.0 - x1])
    r, q = np.asarray(r, float)[:, None], np.asarray(q, float)[:, None]
    sr, sq = (x * r).sum(0), (x * q).sum(0)
    l = 5.0 * (r - q) - (r - 1.0)
    sl = (x * l).sum(0)
    phix = r / sr
    return np.log(phix) + 5.0 * q * np.log(q * sr / (r * sq)) + l - phix * sl


def _levenberg_marquardt(resid, jac, p, bound=60.0, maxit=200):
    """Least squares of resid(p) with the analytic jac(p) by Levenberg-Marquardt steps
    (Marquardt 1963, damping scaled by the diagonal of J^T J); parameters kept within
    [-bound, bound] so that no exponential overflows. Returns (p, sum of squares)."""
    r = resid(p)
    cost = float(r @ r)
    lam = 1e-3
    for _ in range(maxit):
        J = jac(p)
        g = J.T @ r
        H = J.T @ J
        D = np.diag(np.diag(H) + 1e-12)
        while True:
            try:
                step = np.linalg.solve(H + lam * D, -g)
            except np.linalg.LinAlgError:
                step = None
            if step is not None:
                pn = np.clip(p + step, -bound, bound)
                rn = resid(pn)
                cn = float(rn @ rn)
                if np.isfinite(cn) and cn <= cost:
                    break
            lam *= 10.0
            if lam > 1e12:
                return p, cost
        done = cost - cn <= 1e-12 * (1.0 + cost) or np.abs(pn - p).max() < 1e-10
        p, r, cost = pn, rn, cn
        lam = max(lam * 0.3, 1e-12)
        if done:
            break
    return p, cost


def estimate_binary(g_i, g_j, method, T_range, variant="dortmund", rq=None):
    """
    Binary pair {"ij": {...}, "ji": {...}} in Aspen Plus conventions fitted to UNIFAC ln gamma
    of the components g_i, g_j ({subgroup number: count} each) over the whole composition range
    (both dilute ends included) and the temperatures T_range = (T_low, T_high) [K].
    method: "NRTL" (alpha 0.3 as C, fitted A and B of tau_ij = A + B/T), "WILSON" (A and B of
    ln Lambda_ij = A + B/T) or "UNIQUAC" (A and B of ln tau_ij = A + B/T, with rq = ((r_i, q_i),
    (r_j, q_j)), by default the UNIFAC r and q of the components).
    Raises ValueError for an unknown method, a bad T_range, or groups UNIFAC cannot take.
    """
    if not isinstance(method, str) or method.upper() not in _METHODS:
        raise ValueError("method must be NRTL, WILSON or UNIQUAC, got %r" % (method,))
    method = _METHODS[method.upper()]
    try:
        lo, hi = (float(T_range), float(T_range)) if np.ndim(T_range) == 0 else map(float, T_range)
    except (TypeError, ValueError):
        raise ValueError("T_range must be (T_low, T_high) in K, got %r" % (T_range,)) from None
    if not (math.isfinite(lo) and math.isfinite(hi) and 0.0 < lo <= hi):
        raise ValueError("T_range must be (T_low, T_high) with 0 < T_low <= T_high, got %r"
                         % (T_range,))
    model = UNIFAC([g_i, g_j], variant)
    temps = np.linspace(lo, hi, 5) if hi > lo else np.array([lo])
    Tm = 0.5 * (lo + hi)
    x1 = np.tile(X_GRID, len(temps))
    T = np.repeat(temps, len(X_GRID))
    target = np.empty((2, len(x1)))
    for k, (a, t) in enumerate(zip(x1, T)):
        target[:, k] = model.lngamma(np.array([a, 1.0 - a]), t)
    s = Tm / T  # tau = A + B/T = a + b s with B = b Tm

    if method == "NRTL":
        def model_fn(p):
            t12, t21 = p[0] + p[1] * s, p[2] + p[3] * s
            return _nrtl(x1, t12, t21)
        fixed = 0.0
    else:
        if method == "UNIQUAC":
            if rq is None:
                r, q = model.r, model.q
            else:
                (r1, q1), (r2, q2) = rq
                r, q = np.array([r1, r2], float), np.array([q1, q2], float)
            fixed = _uniquac_comb(x1, r, q)
            w1 = x1 * q[0] / (x1 * q[0] + (1.0 - x1) * q[1])
            qq = q[:, None]
        else:
            fixed, w1, qq = 0.0, x1, 1.0

        def model_fn(p):
            L12, L21 = p[0] + p[1] * s, p[2] + p[3] * s
            if method == "WILSON":
                return _wilson(w1, L12, L21)
            # UNIQUAC residual: the Wilson form in the area fractions with Lambda_12 = tau_21
            lng, d = _wilson(w1, L21, L12)
            return qq * lng, qq[:, :, None] * d[:, ::-1]
    goal = target - fixed

    def resid(p):
        return (model_fn(p)[0] - goal).ravel()

    def jac(p):
        d = model_fn(p)[1]  # (2, 2, N): component, parameter (12, 21)
        J = np.empty((2, len(x1), 4))
        for c in range(2):
            J[c, :, 0] = d[c, 0]
            J[c, :, 1] = d[c, 0] * s
            J[c, :, 2] = d[c, 1]
            J[c, :, 3] = d[c, 1] * s
        return J.reshape(2 * len(x1), 4)

    best = None
    for p0 in ([0.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 1.0]):
        p, cost = _levenberg_marquardt(resid, jac, np.array(p0))
        if best is None or cost < best[1]:
            best = (p, cost)
    a12, b12, a21, b21 = best[0]
    ij = {"A": float(a12), "B": float(b12 * Tm)}
    ji = {"A": float(a21), "B": float(b21 * Tm)}
    if method == "NRTL":
        ij["C"] = ji["C"] = NRTL_ALPHA
    return {"ij": ij, "ji": ji}
