"""Built-in sample data: realistic, sourced parameter sets for a few mixtures.

``samples()`` lists the names; ``sample(name)`` returns the keyword arguments of the
``PropertyPackage`` constructor, so that ``PropertyPackage(**sample("ethanol-water"))`` builds it.

Units are Aspen Plus SI (K, Pa, kmol, J). The pure-component parameters live in
``components.json`` and every sample in ``<name>.json``; both carry the literature source of
every number. JSON has no tuple keys, so binary pairs are stored as "A|B" strings and turned
into ``("A", "B")`` tuples here; a liquid-density correlation is stored as a two-element list
and returned as the ``(coefficients, form)`` tuple the constructor expects.
"""

import copy
import json
from importlib import resources

__all__ = ["samples", "sample", "description", "feed"]

_BINARY_KEYS = ("nrtl", "wilson", "uniquac", "kij", "hoceta", "henry")
_cache = {}


def _load(filename):
    if filename not in _cache:
        text = resources.files(__name__).joinpath(filename).read_text(encoding="utf-8")
        _cache[filename] = json.loads(text)
    return _cache[filename]


def _pair(key):
    a, sep, b = key.partition("|")
    if not sep or not a or not b:
        raise ValueError("binary pair key %r is not of the form 'A|B'" % key)
    return (a, b)


def samples():
    """Names of the built-in samples, sorted."""
    names = []
    for entry in resources.files(__name__).iterdir():
        name = entry.name
        if name.endswith(".json") and name != "components.json":
            names.append(name[:-5])
    return sorted(names)


def _raw(name):
    names = samples()
    if name not in names:
        raise KeyError("unknown sample %r; available: %s" % (name, ", ".join(names)))
    return _load(name + ".json")


def description(name):
    """One-line description of a sample."""
    return _raw(name)["description"]


def feed(name):
    """A typical feed composition of a sample as a dict component -> mole fraction, or None."""
    f = _raw(name).get("feed")
    return dict(f) if f else None


def sample(name):
    """
    Constructor keyword arguments of the sample `name` (components, method, pure, sources and,
    where the sample has them, nrtl, wilson, uniquac, kij, hoceta, henry, henry_comps).
    Returns a new dict each call; raises KeyError listing the available names for an unknown name.
    """
    raw = _raw(name)
    lib = _load("components.json")
    comps = list(raw["components"])
    override = set(raw.get("cpig_override", ()))
    pure = {}
    sources = {}
    for c in comps:
        d = copy.deepcopy(lib["components"][c])
        if c in override:
            # this sample uses the ideal-gas Cp polynomial instead of the DIPPR 107 form
            d.pop("CPIGDP", None)
            d["CPIG"] = list(lib["CPIG"][c])
        if "DNLDIP" in d:
            coeffs, form = d["DNLDIP"]
            d["DNLDIP"] = (list(coeffs), form)
        pure[c] = d
        for param in d:
            if param == "CPIG":
                sources[(c, param)] = lib["sources"]["CPIG"]
            elif param in lib["sources"]:
                sources[(c, param)] = lib["sources"][param]
    kwargs = {"components": comps, "method": raw["method"], "pure": pure}
    for key in _BINARY_KEYS:
        if key in raw:
            kwargs[key] = {_pair(k): copy.deepcopy(v) for k, v in raw[key].items()}
    if "henry" in kwargs:
        for par in kwargs["henry"].values():
            if "trange" in par:
                par["trange"] = tuple(par["trange"])
    if "henry_comps" in raw:
        kwargs["henry_comps"] = list(raw["henry_comps"])
    for key, text in raw.get("binary_sources", {}).items():
        kind, _, pair = key.partition(" ")
        if "|" in pair:
            sources[(_pair(pair), kind.upper())] = text
        else:
            sources[("*", (pair or kind).upper())] = text
    kwargs["sources"] = sources
    return kwargs
