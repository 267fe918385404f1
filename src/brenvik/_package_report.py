"""The parameter report of a built package (``PropertyPackage.to_report``).

The package keeps its parameters as arrays (with the defaults filled in) and the source of each
parameter that came with one. The report written here holds every parameter that has a source or
whose value differs from the default the constructor would fill in, so that
``PropertyPackage.from_report(pp.components, pp.method, pp.to_report())`` builds the same arrays.
"""

# Source text of a parameter that reached the package without one (given to the constructor).
GIVEN = "given to PropertyPackage"

# unit of each scalar, as the reports of brenvik.databank write them
_UNITS = {"MW": "kg/kmol", "TC": "K", "PC": "Pa", "OMEGA": "", "DHFORM": "J/kmol",
          "DGFORM": "J/kmol", "TB": "K", "VC": "m3/kmol", "VCRKT": "m3/kmol", "RKTZRA": "",
          "MUP": "(J m3)^0.5", "RGYR": "m", "GMUQR": "", "GMUQQ": "", "GMUQQ1": ""}
_NO_RANGE = (0.0, 10000.0)


def _f(x):
    return float(x)


def _trimmed(row):
    """Coefficients without trailing zeros (at least one): the reader pads them back with zeros."""
    out = [_f(v) for v in row]
    while len(out) > 1 and out[-1] == 0.0:
        out.pop()
    return out


def _trange(lo, hi):
    lo, hi = _f(lo), _f(hi)
    return None if (lo, hi) == _NO_RANGE else [lo, hi]


def _letters(planes, i, j, letters, keep):
    """{letter: value} of entry (i, j) of the planes, the letters that `keep` selects."""
    return {L: _f(planes[k][i][j]) for k, L in enumerate(letters) if keep(L, _f(planes[k][i][j]))}


def package_report(pp, about=None, suffix=None, kij_section="RKSKBV"):
    """Report dict (the structure of brenvik.aspen_link) of the parameters of package `pp`.

    suffix: the report suffix of the equation-of-state constants of the package's method ("PRS"),
    None for a method without one; kij_section: the binary section its kij are read from.
    """
    from brenvik import thermo_kernels as tk
    from brenvik.transport import FORMS

    comps = list(pp.components)
    for c in comps:
        if not isinstance(c, str) or not c:
            raise ValueError("to_report: component IDs must be non-empty texts, got %r" % (c,))
    if about is not None and not isinstance(about, str):
        raise TypeError("to_report: about must be a str or None, got %s" % type(about).__name__)
    sources = dict(getattr(pp, "sources", None) or {})

    def src(key, tag):
        s = sources.get((key, tag))
        return s if isinstance(s, str) else None

    pure = {}
    for i, c in enumerate(comps):
        scalar = {}

        def put(name, value, source=None, tag=None):
            scalar[name] = [_f(value), _UNITS.get(name, ""), source or src(c, tag or name) or GIVEN]

        for name in ("MW", "TC", "PC", "OMEGA"):
            put(name, getattr(pp, name)[i])
        if suffix:
            for attr, plain, key, tag in (("TCE", "TC", "TC", "TCEOS"), ("PCE", "PC", "PC", "PCEOS"),
                                          ("OMEGAE", "OMEGA", "OMG", "OMEGAEOS")):
                v = getattr(pp, attr)[i]
                if src(c, tag) or v != getattr(pp, plain)[i]:
                    scalar[key + suffix] = [_f(v), _UNITS.get(plain, ""), src(c, tag) or GIVEN]
        for name in ("DHFORM", "DGFORM", "TB", "MUP", "RGYR", "GMUQR", "GMUQQ"):
            v = getattr(pp, name)[i]
            if src(c, name) or v != 0.0:
                put(name, v)
        if src(c, "GMUQQ1") or pp.GMUQQ1[i] != pp.GMUQQ[i]:
            put("GMUQQ1", pp.GMUQQ1[i])
        if src(c, "RKTZRA") or src(c, "ZC") or pp.RKTZRA[i] != 0.27:
            put("RKTZRA", pp.RKTZRA[i], src(c, "RKTZRA") or src(c, "ZC"))
        # VC and VCRKT default to each other, then to 0.1: VCRKT written alone would set VC too
        vcrkt = src(c, "VCRKT") or pp.VCRKT[i] != pp.VC[i]
        if vcrkt or src(c, "VC") or pp.VC[i] != 0.1:
            put("VC", pp.VC[i])
        if vcrkt:
            put("VCRKT", pp.VCRKT[i])

        tdep = {}
        plx = pp.plxant[i]
        tdep["PLXANT"] = {"coeffs": _trimmed(plx[:7]), "trange": _trange(plx[7], plx[8]),
                          "source": src(c, "PLXANT") or GIVEN}
        cp = pp.cpig[i]
        if int(pp.cpig_kind[i]) == tk.CPIG_DIPPR:
            tdep["CPIGDP"] = {"coeffs": _trimmed(cp[:5]), "trange": _trange(cp[5], cp[6]),
                              "source": src(c, "CPIGDP") or GIVEN}
        else:
            tdep["CPIG"] = {"coeffs": _trimmed(cp), "trange": None, "source": src(c, "CPIG") or GIVEN}
        kind = int(pp.dhvl_kind[i])
        for code, name in ((tk.DHVL_DIPPR, "DHVLDP"), (tk.DHVL_WATSON, "DHVLWT")):
            if kind == code:
                tdep[name] = {"coeffs": _trimmed(pp.dhvl[i]), "trange": None,
                              "source": src(c, name) or GIVEN}
        kind = int(pp.dnl_kind[i])
        for code, form in ((tk.DNL_DIPPR105, "DIPPR 105"), (tk.DNL_DIPPR116, "DIPPR 116")):
            if kind == code:
                tdep["DNLDIP"] = {"coeffs": _trimmed(pp.dnl[i]), "trange": None, "form": form,
                                  "source": src(c, "DNLDIP") or GIVEN}
        for name in FORMS:
            row = pp.transport[name][i]
            if not any(_f(v) != 0.0 for v in row):
                continue
            tdep[name] = {"coeffs": _trimmed(row[:5]), "trange": _trange(row[5], row[6]),
                          "form": "DIPPR %d" % int(row[7]), "source": src(c, name) or GIVEN}
        pure[c] = {"scalar": scalar, "tdep": tdep}

    n = len(comps)

    def pair_source(a, b, tag):
        """(pair in the order its source names it, source) of the entry of components a, b."""
        for key in ((comps[a], comps[b]), (comps[b], comps[a])):
            if src(key, tag):
                return key, src(key, tag)
        return (comps[a], comps[b]), None

    def section(tag, planes, letters, default):
        out = {}
        for a in range(n):
            for b in range(a + 1, n):
                key, s = pair_source(a, b, tag)
                i, j = (a, b) if key[0] == comps[a] else (b, a)
                differs = any(_f(planes[k][p][q]) != default.get(L, 0.0)
                              for k, L in enumerate(letters) for p, q in ((i, j), (j, i)))
                if not (s or differs):
                    continue

                def keep(L, v):
                    return v != 0.0 or L in default

                out[key] = {"ij": _letters(planes, i, j, letters, keep),
                            "ji": _letters(planes, j, i, letters, keep), "source": s or GIVEN}
        return out

    binary = {}
    nrtl = section("NRTL", pp.nrtl, "ABCDEF", {"C": 0.3})
    if nrtl:
        binary["NRTL"] = nrtl
    kij = section("KIJ", pp.kij, "ABC", {})
    if kij:
        binary[kij_section] = kij
    for name, tag, attr in (("WILSON", "WILSON", "wilson"), ("UNIQ", "UNIQ", "uniquac")):
        sec = section(tag, getattr(pp, attr), "ABCDG", {})
        if sec:
            binary[name] = sec
    eta = pp.HOCETA
    hoc = {}
    for a in range(n):
        for b in range(a, n):
            key, s = pair_source(a, b, "HOCETA")
            if s or _f(eta[a][b]) != 0.0:
                hoc[key] = {"ij": {"A": _f(eta[a][b])}, "source": s or GIVEN}
    if hoc:
        binary["HOCETA"] = hoc
    # Henry: the entries of (Henry solute, other solvent) pairs, the ones the package reads
    hc = set(getattr(pp, "henry_comps", None) or ())
    henry = {}
    for key, par in (getattr(pp, "henry_params", None) or {}).items():
        if key[0] in hc and key[1] not in hc:
            ij = {L: _f(v) for L, v in par["ij"].items()}
            entry = {"ij": ij}
            tr = par.get("trange")
            entry["trange"] = [_f(tr[0]), _f(tr[1])] if tr else None
            s = par.get("source") or src(tuple(key), "HENRY")
            entry["source"] = s if isinstance(s, str) else GIVEN
            henry[tuple(key)] = entry
    if henry:
        binary["HENRY"] = henry

    report = {"pure": pure, "binary": binary}
    if about is not None:
        report["about"] = about
    return report

