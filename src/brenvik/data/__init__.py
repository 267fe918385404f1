"""Built-in sample data: realistic, sourced parameter sets for a few mixtures.

Every sample is a parameter report (the layout of ``brenvik.aspen_link``) in ``reports/<name>.json``,
each entry naming the published source of its numbers; ``samples.json`` gives each sample its
components, property method, a description and, for some, a typical feed.

``samples()`` lists the names; ``report(name)`` returns the parsed report, so that
``PropertyPackage.from_report(components, method, report(name))`` builds the sample (``package(name)``
does just that); ``sample(name)`` returns the same package's constructor keyword arguments, so that
``PropertyPackage(**sample("ethanol-water"))`` builds it too.

Units are Aspen Plus SI (K, Pa, kmol, J).
"""

import json
from importlib import resources

__all__ = ["samples", "report", "package", "sample", "components", "method", "description", "feed"]

_cache = {}


def _text(filename):
    if filename not in _cache:
        _cache[filename] = resources.files(__name__).joinpath(filename).read_text(encoding="utf-8")
    return _cache[filename]


def _index():
    return json.loads(_text("samples.json"))


def samples():
    """Names of the built-in samples, sorted."""
    return sorted(_index())


def _entry(name):
    index = _index()
    if name not in index:
        raise KeyError("unknown sample %r; available: %s" % (name, ", ".join(sorted(index))))
    return index[name]


def description(name):
    """One-line description of a sample."""
    return _entry(name)["description"]


def feed(name):
    """A typical feed composition of a sample as a dict component -> mole fraction, or None."""
    f = _entry(name).get("feed")
    return dict(f) if f else None


def components(name):
    """Component IDs of a sample, in package order."""
    return list(_entry(name)["components"])


def method(name):
    """Property method of a sample (Aspen Plus name, e.g. NRTL-HOC)."""
    return _entry(name)["method"]


def report(name):
    """Parameter report of the sample `name` (as brenvik.aspen_link.parse_param_report returns it).

    Returns a new dict each call; raises KeyError listing the available names for an unknown name.
    """
    _entry(name)
    from brenvik.aspen_link import parse_param_report

    return parse_param_report(_text("reports/%s.json" % name))


def package(name):
    """PropertyPackage of the sample `name`, built from its report with PropertyPackage.from_report."""
    from brenvik.thermodynamic import PropertyPackage

    return PropertyPackage.from_report(components(name), method(name), report(name))


_SCALARS = ("MW", "TC", "PC", "OMEGA", "DHFORM", "DGFORM", "TB", "VC", "ZC", "RKTZRA", "VCRKT", "MUP",
            "RGYR", "GMUQR", "GMUQQ", "GMUQQ1")
_EOS = {"PENG-ROB": "PRS", "RK-SOAVE": "RKS"}
_TRANSPORT = ("MULDIP", "MUVDIP", "KLDIP", "KVDIP", "SIGDIP")
_BINARY = (("nrtl", "NRTL", "NRTL"), ("wilson", "WILSON", "WILSON"), ("uniquac", "UNIQ", "UNIQ"),
           ("hoceta", "HOCETA", "HOCETA"), ("henry", "HENRY", "HENRY"))


def _range(t):
    return list(t["trange"]) if t["trange"] else [0.0, 10000.0]


def sample(name):
    """
    Constructor keyword arguments of the sample `name` (components, method, pure, sources and,
    where the sample has them, nrtl, wilson, uniquac, kij, hoceta, henry, henry_comps): the arguments
    PropertyPackage.from_report gives the constructor for the sample's report, with the source of
    DNLDIP recorded as well. Returns a new dict each call; raises KeyError listing the available
    names for an unknown name.
    """
    comps, meth, rep = components(name), method(name), report(name)
    suffix = _EOS.get(meth.upper())
    pure, sources = {}, {}
    for c in comps:
        r = rep["pure"][c]
        d = {}
        scalar = dict((k, k) for k in _SCALARS)
        if suffix:
            scalar.update({"TC" + suffix: "TCEOS", "PC" + suffix: "PCEOS", "OMG" + suffix: "OMEGAEOS"})
        for key, stored in scalar.items():
            if key in r["scalar"]:
                value, _units, source = r["scalar"][key]
                d[stored] = value
                sources[(c, stored)] = source
        for key, t in r["tdep"].items():
            coeffs = list(t["coeffs"])
            if key == "PLXANT":
                d[key] = (coeffs + [0.0] * 7)[:7] + _range(t)
            elif key == "CPIGDP":
                d[key] = (coeffs + [0.0] * 5)[:5] + _range(t)
            elif key == "DNLDIP":
                d[key] = (coeffs, t["form"])
            elif key in _TRANSPORT:
                from brenvik.transport import form_of

                d[key] = (coeffs + [0.0] * 5)[:5] + _range(t) + [form_of(key, t["form"])]
            else:
                d[key] = coeffs
            sources[(c, key)] = t["source"]
        pure[c] = d
    kwargs = {"components": comps, "method": meth, "pure": pure}
    kij = "PRKBV" if meth.upper() == "PENG-ROB" else "RKSKBV"
    for arg, section, tag in _BINARY + (("kij", kij, "KIJ"),):
        pairs = rep["binary"].get(section)
        if not pairs:
            continue
        kwargs[arg] = pairs
        for pair, par in pairs.items():
            sources[(pair, tag)] = par["source"]
    if "henry" in kwargs:
        kwargs["henry_comps"] = sorted({pair[0] for pair in kwargs["henry"]})
    kwargs["sources"] = sources
    return kwargs
