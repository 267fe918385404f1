"""Parameter reports: the file layout (brenvik.aspen_link), the sample reports, from_aspen with a
report source, and the transport form codes (brenvik.transport)."""

import io
import json
import logging
import math
import re
import sys
import types
from importlib import resources

import numpy as np
import pytest

import brenvik
from brenvik import aspen_link, data
from brenvik.aspen_link import dump_param_report, get_parameters, parse_param_report
from brenvik.transport import form_of
import brenvik.thermodynamic as td
from brenvik.thermodynamic import PropertyPackage

EXAMPLE = resources.files("brenvik.data").joinpath("reports", "example.json")
SAMPLES = data.samples()


def _sample_file(name):
    return resources.files("brenvik.data").joinpath("reports", name + ".json")


def _arrays(pp):
    """Every number a package holds: its array attributes, the transport rows and the kernel groups."""
    out = {k: v for k, v in vars(pp).items() if isinstance(v, np.ndarray)}
    out.update({"transport " + k: v for k, v in pp.transport.items()})
    out["p6"] = pp.p6
    out.update({"vargs[%d]" % i: np.asarray(v) for i, v in enumerate(pp.vargs)})
    out.update({"hargs[%d]" % i: np.asarray(v) for i, v in enumerate(pp.hargs)})
    return out


def assert_same_package(a, b):
    assert (a.components, a.method, a.vapor, a.henry_comps) == (b.components, b.method, b.vapor,
                                                                b.henry_comps)
    xa, xb = _arrays(a), _arrays(b)
    assert sorted(xa) == sorted(xb)
    for k in xa:
        assert xa[k].shape == xb[k].shape and np.array_equal(xa[k], xb[k]), k


def _state(pp):
    """A liquid and a vapor state of the package: T, P and an even composition."""
    x = np.full(pp.n, 1.0 / pp.n)
    T = 200.0 if pp.method == "PENG-ROB" else 340.0
    return T, 2e6 if pp.method == "PENG-ROB" else 101325.0, x


# --- round trip of the shipped reports ----------------------------------------------------------

@pytest.mark.parametrize("name", SAMPLES + ["example"])
def test_shipped_report_round_trip(name, tmp_path):
    f = EXAMPLE if name == "example" else _sample_file(name)
    text = f.read_text(encoding="utf-8")
    rep = parse_param_report(text)
    assert dump_param_report(rep) == text              # the files are written by the writer
    assert parse_param_report(dump_param_report(rep)) == rep
    path = tmp_path / "r.json"
    dump_param_report(rep, path)
    assert parse_param_report(path) == rep             # through a path ...
    buf = io.StringIO()
    dump_param_report(rep, buf)
    buf.seek(0)
    assert parse_param_report(buf) == rep              # ... and an open file
    with open(path, encoding="utf-8") as fh:
        assert parse_param_report(fh) == rep
    assert not list(tmp_path.glob("*.tmp"))


@pytest.mark.parametrize("name", SAMPLES)
def test_sample_report_names_sources(name):
    rep = data.report(name)
    assert set(rep["pure"]) == set(data.components(name))
    texts = [e[2] for r in rep["pure"].values() for e in r["scalar"].values()]
    texts += [t["source"] for r in rep["pure"].values() for t in r["tdep"].values()]
    texts += [par["source"] for pairs in rep["binary"].values() for par in pairs.values()]
    assert texts and all(len(t) > 10 for t in texts)
    assert data.report(name) is not data.report(name)  # a new report each call


@pytest.mark.parametrize("name", SAMPLES + ["example"])
def test_report_builds_without_warnings(name, caplog):
    # every key of a report entry is one the package reads or its source: nothing is reported ignored
    rep = parse_param_report(EXAMPLE) if name == "example" else data.report(name)
    comps = list(rep["pure"]) if name == "example" else data.components(name)
    with caplog.at_level(logging.WARNING, logger="brenvik"):
        PropertyPackage.from_report(comps, "NRTL" if name == "example" else data.method(name), rep)
    assert [r.getMessage() for r in caplog.records] == []


@pytest.mark.parametrize("name", SAMPLES)
def test_sample_package_from_report_matches_sample_kwargs(name):
    # two routes from the same file: the extension's from_report and the constructor arguments that
    # brenvik.data derives in Python; every array and a few property values agree exactly
    a = data.package(name)
    b = PropertyPackage(**data.sample(name))
    assert_same_package(a, b)
    assert a.aspen_method == data.method(name)
    T, P, x = _state(a)
    for f, args in ((td.psat, (T,)), (td.kvalues, (T, P, x)), (td.enthalpy_liquid, (T, x, P)),
                    (td.enthalpy_vapor, (T, x, P)), (td.entropy_vapor, (T, x, P)),
                    (td.liquid_volume, (T, x))):
        va, vb = f(a, *args), f(b, *args)
        assert np.array_equal(np.asarray(va), np.asarray(vb)) and np.all(np.isfinite(va)), f.__name__


def test_sample_sources_follow_the_report(make_package):
    pp = make_package("natural-gas")
    rep = data.report("natural-gas")
    assert pp.sources[("METHANE", "TC")] == rep["pure"]["METHANE"]["scalar"]["TC"][2]
    assert pp.sources[(("METHANE", "CO2"), "KIJ")] == rep["binary"]["PRKBV"][("METHANE", "CO2")]["source"]
    assert "Knapp" in pp.sources[(("METHANE", "CO2"), "KIJ")]


def test_example_report_transport_rows():
    rep = parse_param_report(EXAMPLE)
    pp = PropertyPackage.from_report(["ETHANOL", "WATER"], "NRTL", rep)
    iw = pp.components.index("WATER")
    row = pp.transport["MULDIP"][iw]
    assert list(row) == [-52.843, 3703.6, 5.866, -5.879e-29, 10.0, 273.16, 646.15, 101.0]
    assert not pp.transport["SIGDIP"].any()
    # DIPPR 101 at 298.15 K against measured viscosities: water 0.8900 mPa s (IAPWS 2008, Huber et al.,
    # J. Phys. Chem. Ref. Data 38 (2009) 101), ethanol 1.074 mPa s (CRC Handbook, 97th ed.)
    for cid, mu_ref in (("WATER", 0.8900e-3), ("ETHANOL", 1.074e-3)):
        c = pp.transport["MULDIP"][pp.components.index(cid)]
        T = 298.15
        mu = math.exp(c[0] + c[1] / T + c[2] * math.log(T) + c[3] * T ** c[4])
        assert mu == pytest.approx(mu_ref, rel=0.03), cid


# --- from_aspen and get_parameters with a report source -----------------------------------------

@pytest.mark.parametrize("how", ["path", "str", "file"])
def test_from_aspen_with_report_source_equals_from_report(how, tmp_path):
    name = "acetone-methanol-water"
    path = tmp_path / "run.json"
    path.write_text(_sample_file(name).read_text(encoding="utf-8"), encoding="utf-8")
    comps = {"ACETONE": "C3H6O-1", "METHANOL": "CH4O", "WATER": "H2O"}
    if how == "file":
        with open(path, encoding="utf-8") as fh:
            a = PropertyPackage.from_aspen(comps, "NRTL", source=fh)
    else:
        a = PropertyPackage.from_aspen(comps, "NRTL", source=path if how == "path" else str(path))
    b = PropertyPackage.from_report(list(comps), "NRTL", data.report(name))
    assert_same_package(a, b)
    assert a.sources == b.sources


def test_get_parameters_restricts_to_the_components(tmp_path):
    rep = data.report("acetone-methanol-water")
    path = tmp_path / "run.json"
    dump_param_report(rep, path)
    got = get_parameters({"WATER": "H2O", "ACETONE": "C3H6O-1"}, "NRTL", source=path)
    assert list(got["pure"]) == ["WATER", "ACETONE"]
    assert got["pure"]["WATER"] == rep["pure"]["WATER"]
    assert set(got["binary"]["NRTL"]) == {("WATER", "ACETONE")}
    assert got["binary"]["NRTL"][("WATER", "ACETONE")] == rep["binary"]["NRTL"][("WATER", "ACETONE")]
    # the sub-report is a report of the layout: it writes and reads back
    assert parse_param_report(dump_param_report(got)) == got
    # the binary of the ternary, from the sub-report, is the ternary's pair
    sub = PropertyPackage.from_aspen(["WATER", "ACETONE"], "NRTL", source=path)
    full = PropertyPackage.from_report(["ACETONE", "METHANOL", "WATER"], "NRTL", rep)
    i, j = full.components.index("WATER"), full.components.index("ACETONE")
    assert np.array_equal(sub.nrtl[:, 0, 1], full.nrtl[:, i, j])
    assert np.array_equal(sub.nrtl[:, 1, 0], full.nrtl[:, j, i])


def test_from_aspen_henry_components_are_those_given(tmp_path):
    path = tmp_path / "run.json"
    dump_param_report(data.report("co2-water"), path)
    assert PropertyPackage.from_aspen(["CO2", "WATER"], "NRTL", source=path).henry_comps == []
    pp = PropertyPackage.from_aspen(["CO2", "WATER"], "NRTL", henry_comps=["CO2"], source=path)
    assert_same_package(pp, data.package("co2-water"))


def test_get_parameters_without_source_says_where_parameters_come_from():
    with pytest.raises(ValueError) as err:
        get_parameters({"WATER": "H2O"}, "NRTL")
    msg = str(err.value)
    assert "source=" in msg and "report" in msg and "databank" in msg and "from_report" in msg
    with pytest.raises(ValueError, match="no source of parameters"):
        PropertyPackage.from_aspen({"WATER": "H2O"}, "NRTL")


@pytest.mark.parametrize("call, exc, match", [
    (lambda p: get_parameters(["WATER", "XYLENE"], "NRTL", source=p), KeyError, "XYLENE"),
    (lambda p: get_parameters("WATER", "NRTL", source=p), TypeError, "components"),
    (lambda p: get_parameters(["WATER"], 7, source=p), TypeError, "method"),
    (lambda p: get_parameters(["WATER"], "NRTL", source=p, timeout=5), TypeError, "timeout"),
    (lambda p: get_parameters(["WATER"], "NRTL", source=3.5), TypeError, "source"),
    (lambda p: get_parameters(["WATER"], "NRTL", source=p.parent / "missing.json"), FileNotFoundError, "missing.json"),
])
def test_get_parameters_errors(call, exc, match, tmp_path):
    path = tmp_path / "run.json"
    dump_param_report(data.report("ethanol-water"), path)
    with pytest.raises(exc, match=match):
        call(path)


def test_databank_source_is_handed_to_the_databank_module(monkeypatch):
    calls = []
    full = data.report("acetone-methanol-water")

    def report(components, method, henry):
        calls.append((components, method, henry))
        return full

    monkeypatch.setitem(sys.modules, "brenvik.databank", types.SimpleNamespace(report=report))
    monkeypatch.setattr(brenvik, "databank", sys.modules["brenvik.databank"], raising=False)
    comps = {"METHANOL": "CH4O", "WATER": "H2O"}
    got = get_parameters(comps, "NRTL", henry=["METHANOL"], source="databank")
    assert calls == [(comps, "NRTL", ["METHANOL"])]
    assert list(got["pure"]) == ["METHANOL", "WATER"] and set(got["binary"]["NRTL"]) == {("METHANOL", "WATER")}


def test_databank_report_is_checked(monkeypatch):
    bad = data.report("ethanol-water")
    bad["binary"]["NRTL"] = {("ETHANOL",): {"ij": {}, "ji": {}, "source": "s"}}
    monkeypatch.setitem(sys.modules, "brenvik.databank",
                        types.SimpleNamespace(report=lambda components, method, henry: bad))
    monkeypatch.setattr(brenvik, "databank", sys.modules["brenvik.databank"], raising=False)
    with pytest.raises(ValueError, match=r"^databank: report: binary.NRTL\[0\].pair"):
        get_parameters(["ETHANOL", "WATER"], "NRTL", source="databank")


def test_databank_source_without_the_module(monkeypatch):
    monkeypatch.setitem(sys.modules, "brenvik.databank", None)
    monkeypatch.delattr(brenvik, "databank", raising=False)
    with pytest.raises(ImportError, match="brenvik.databank"):
        get_parameters(["WATER"], "NRTL", source="databank")


# --- malformed reports --------------------------------------------------------------------------

def _doc():
    return json.loads(EXAMPLE.read_text(encoding="utf-8"))


def _set(path, value):
    def edit(doc):
        *head, last = path
        for k in head:
            doc = doc[k]
        if value is KeyError:
            del doc[last]
        else:
            doc[last] = value
    return edit


def _nrtl_twice(doc):
    doc["binary"]["NRTL"].append(dict(doc["binary"]["NRTL"][0]))


W = ("pure", "WATER")
MALFORMED = [
    # (edit of the example's JSON document, or replacement text), place named in the message
    ("{", r"not JSON: .*line 1, column 2"),
    ("[1, 2]", r"top level: expected an object"),
    ('{"format": "brenvik parameter report", "version": 1, "pure": {}, "binary": {}, "pure": {}}',
     r"pure: given twice"),
    ('{"format": "brenvik parameter report", "version": 1, "pure": {"A": {"scalar": {"MW": [NaN, "", "s"]},'
     ' "tdep": {}}}, "binary": {}}', r"pure.A.scalar.MW\[0\]: expected a number, got NaN"),
    ('{"format": "brenvik parameter report", "version": 1, "pure": {"A": {"scalar": {"MW": [1e999, "", "s"]},'
     ' "tdep": {}}}, "binary": {}}', r"pure.A.scalar.MW\[0\]: expected a finite number, got inf"),
    (_set(("pure",), KeyError), r"top level: missing 'pure'"),
    (_set(("binary",), KeyError), r"top level: missing 'binary'"),
    (_set(("binaries",), {}), r"binaries: unknown key"),
    (_set(("format",), "something else"), r"format: expected 'brenvik parameter report'"),
    (_set(("version",), 2), r"version: unknown version 2"),
    (_set(("version",), "1"), r"version: unknown version '1'"),
    (_set(("version",), True), r"version: unknown version True"),
    (_set(("about",), 5), r"about: expected a text"),
    (_set(("pure",), []), r"pure: expected an object, got list"),
    (_set(("pure", ""), {"scalar": {}, "tdep": {}}), r"pure: expected a component ID"),
    (_set(W + ("tdep",), KeyError), r"pure.WATER: missing 'tdep'"),
    (_set(W + ("liquid",), {}), r"pure.WATER.liquid: unknown key"),
    (_set(W + ("scalar", "TCC"), [600.0, "K", "s"]), r"pure.WATER.scalar.TCC: unknown key"),
    (_set(W + ("scalar", "MW"), 18.0), r"pure.WATER.scalar.MW: expected a list, got float"),
    (_set(W + ("scalar", "MW"), [18.0, "s"]), r"pure.WATER.scalar.MW: expected \[value, units, source\]"),
    (_set(W + ("scalar", "MW"), ["18", "", "s"]), r"pure.WATER.scalar.MW\[0\]: expected a number, got str"),
    (_set(W + ("scalar", "MW"), [True, "", "s"]), r"pure.WATER.scalar.MW\[0\]: expected a number, got bool"),
    (_set(W + ("scalar", "MW"), [18.0, "", None]), r"pure.WATER.scalar.MW\[2\]: expected a text"),
    (_set(W + ("tdep", "PLXANT", "coeffs"), [1.0] * 8), r"pure.WATER.tdep.PLXANT.coeffs: PLXANT takes 1 to 7"),
    (_set(W + ("tdep", "PLXANT", "coeffs"), []), r"pure.WATER.tdep.PLXANT.coeffs: PLXANT takes 1 to 7"),
    (_set(W + ("tdep", "PLXANT", "coeffs"), [1.0, 2.0, "x"]), r"pure.WATER.tdep.PLXANT.coeffs\[2\]: expected a number"),
    (_set(W + ("tdep", "PLXANT", "trange"), KeyError), r"pure.WATER.tdep.PLXANT: missing 'trange'"),
    (_set(W + ("tdep", "PLXANT", "trange"), [1.0, 2.0, 3.0]), r"pure.WATER.tdep.PLXANT.trange: expected \[Tl, Tu\]"),
    (_set(W + ("tdep", "PLXANT", "trange"), [400.0, 300.0]), r"pure.WATER.tdep.PLXANT.trange: lower bound"),
    (_set(W + ("tdep", "PLXANT", "trange"), [300.0, "x"]), r"pure.WATER.tdep.PLXANT.trange\[1\]: expected a number"),
    (_set(W + ("tdep", "PLXANT", "form"), "DIPPR 101"), r"pure.WATER.tdep.PLXANT.form: unknown key"),
    (_set(W + ("tdep", "PLXANT", "source"), 1), r"pure.WATER.tdep.PLXANT.source: expected a text"),
    (_set(W + ("tdep", "DNLDIP", "form"), KeyError), r"pure.WATER.tdep.DNLDIP: missing 'form'"),
    (_set(W + ("tdep", "MULDIP", "form"), None), r"pure.WATER.tdep.MULDIP.form: expected a text"),
    (_set(W + ("tdep", "MULDIP", "coeffs"), [1.0] * 6), r"pure.WATER.tdep.MULDIP.coeffs: MULDIP takes 1 to 5"),
    (_set(W + ("tdep", "PLXANTT"), {}), r"pure.WATER.tdep.PLXANTT: unknown key"),
    (_set(("binary", "NRTL2"), []), r"binary.NRTL2: unknown key"),
    (_set(("binary", "NRTL"), {}), r"binary.NRTL: expected a list, got dict"),
    (_set(("binary", "NRTL", 0, "pair"), ["ETHANOL"]), r"binary.NRTL\[0\].pair: expected a list of two component IDs"),
    (_set(("binary", "NRTL", 0, "pair"), "ETHANOL|WATER"), r"binary.NRTL\[0\].pair: expected a list of two"),
    (_set(("binary", "NRTL", 0, "pair"), ["ETHANOL", 3]), r"binary.NRTL\[0\].pair\[1\]: expected a component ID"),
    (_set(("binary", "NRTL", 0, "pair"), KeyError), r"binary.NRTL\[0\]: missing 'pair'"),
    (_set(("binary", "NRTL", 0, "ji"), KeyError), r"binary.NRTL\[0\]: missing 'ji'"),
    (_set(("binary", "NRTL", 0, "source"), KeyError), r"binary.NRTL\[0\]: missing 'source'"),
    (_set(("binary", "NRTL", 0, "ij", "Z"), 1.0), r"binary.NRTL\[0\].ij.Z: unknown key"),
    (_set(("binary", "NRTL", 0, "ji", "G"), 1.0), r"binary.NRTL\[0\].ji.G: unknown key \(expected one of: A, B, C, D, E, F\)"),
    (_set(("binary", "NRTL", 0, "ij", "B"), "12"), r"binary.NRTL\[0\].ij.B: expected a number"),
    (_set(("binary", "NRTL", 0, "ij"), [1.0]), r"binary.NRTL\[0\].ij: expected an object"),
    (_set(("binary", "NRTL", 0, "trange"), [300.0, 400.0]), r"binary.NRTL\[0\].trange: unknown key"),
    (_set(("binary", "NRTL", 0), "entry"), r"binary.NRTL\[0\]: expected an object"),
    (_nrtl_twice, r"binary.NRTL\[1\].pair: pair \['ETHANOL', 'WATER'\] given twice"),
    (_set(("binary", "NRTL", 0, "pair"), ["WATER", "WATER"]), r"binary.NRTL\[0\].pair: expected two different"),
    (lambda doc: doc["binary"]["NRTL"].append(dict(doc["binary"]["NRTL"][0], pair=["WATER", "ETHANOL"])),
     r"binary.NRTL\[1\].pair: pair \['WATER', 'ETHANOL'\] given twice \(also as \['ETHANOL', 'WATER'\]\)"),
    (_set(("binary", "HOCETA"), [{"pair": ["WATER", "WATER"], "source": "s", "ij": {}}]),
     r"binary.HOCETA\[0\].ij: missing 'A'"),
    (_set(("binary", "HENRY"), [{"pair": ["CO2", "WATER"], "source": "s", "ij": {"A": 1.0},
                                 "trange": [300.0]}]), r"binary.HENRY\[0\].trange: expected \[Tl, Tu\]"),
    (_set(("binary", "HOCETA"), [{"pair": ["WATER", "WATER"], "source": "s"}]), r"binary.HOCETA\[0\]: missing 'ij'"),
]


def _malformed_text(edit):
    if isinstance(edit, str):
        return edit
    doc = _doc()
    edit(doc)
    return json.dumps(doc)


class _Counting(PropertyPackage):
    built = 0

    def __init__(self, *args, **kwargs):
        type(self).built += 1
        super().__init__(*args, **kwargs)


@pytest.mark.parametrize("edit, place", MALFORMED)
def test_malformed_report_names_its_place(edit, place, tmp_path):
    text = _malformed_text(edit)
    with pytest.raises(ValueError, match="^report: " + place):
        parse_param_report(text)
    path = tmp_path / "bad.json"
    path.write_text(text, encoding="utf-8")
    with pytest.raises(ValueError, match="^" + re.escape(str(path)) + ": " + place):
        parse_param_report(path)
    # from_aspen stops at the report: no package is built, not even in part
    _Counting.built = 0
    with pytest.raises(ValueError, match=place):
        _Counting.from_aspen({"ETHANOL": "C2H6O-2", "WATER": "H2O"}, "NRTL", source=path)
    assert _Counting.built == 0


def test_counting_package_counts():
    # the check above can fail: a well-formed report does build the package
    _Counting.built = 0
    pp = _Counting.from_aspen(["ETHANOL", "WATER"], "NRTL", source=EXAMPLE.read_text(encoding="utf-8"))
    assert _Counting.built == 1 and type(pp) is _Counting


def _report_edit(path, value):
    def edit(rep):
        *head, last = path
        for k in head:
            rep = rep[k]
        rep[last] = value
    return edit


@pytest.mark.parametrize("edit, place", [
    (_report_edit(("binary", "NRTL"), {"ETHANOL|WATER": {"ij": {}, "ji": {}, "source": "s"}}),
     r"binary.NRTL\[0\].pair: expected a tuple of two component IDs"),
    (_report_edit(("binary", "NRTL"), [("ETHANOL", "WATER")]), r"binary.NRTL: expected a dict"),
    (_report_edit(("binary", "NRTL", ("ETHANOL", "WATER"), "ij", "B"), float("nan")), r"binary.NRTL\[0\].ij.B: expected a number, got NaN"),
    (_report_edit(("binary", "NRTL", ("ETHANOL", "WATER"), "ij", "B"), "12"), r"binary.NRTL\[0\].ij.B: expected a number"),
    (_report_edit(("pure", "WATER", "scalar", "MW"), (18.0, "")), r"pure.WATER.scalar.MW: expected \[value, units, source\]"),
    (_report_edit(("pure", "WATER", "tdep", "PLXANT", "coeffs"), np.zeros(3)), r"report: .*ndarray"),
    (_report_edit(("pure", "WATER", "extra"), {}), r"pure.WATER.extra: unknown key"),
    (_report_edit(("version",), 1), r"version: unknown key"),
])
def test_dump_refuses_a_malformed_report_and_writes_nothing(edit, place, tmp_path):
    rep = parse_param_report(EXAMPLE)
    edit(rep)
    path = tmp_path / "out.json"
    with pytest.raises(ValueError, match=place):
        dump_param_report(rep, path)
    assert not path.exists() and not list(tmp_path.iterdir())
    with pytest.raises(ValueError, match=place):
        dump_param_report(rep)


def test_report_accepts_the_documented_variants():
    doc = _doc()
    doc["binary"]["HENRY"] = [{"pair": ["ETHANOL", "WATER"], "ij": {"A": 1.0}, "source": "s"},
                              {"pair": ["WATER", "ETHANOL"], "ij": {"A": 2.0}, "trange": None, "source": "s"}]
    doc["binary"]["HOCETA"] = [{"pair": ["WATER", "WATER"], "ij": {"A": 1.7}, "source": "s"}]
    doc["pure"]["WATER"]["scalar"]["MW"][1] = None              # units may be null
    doc["pure"]["WATER"]["tdep"]["PLXANT"]["trange"] = []       # an empty range is no range
    doc["pure"]["WATER"]["scalar"] = {}                         # sections may be empty
    del doc["about"]
    rep = parse_param_report(json.dumps(doc))
    assert rep["pure"]["WATER"]["tdep"]["PLXANT"]["trange"] is None and "about" not in rep
    assert rep["pure"]["ETHANOL"]["scalar"]["MW"] == (46.06844, "kg/kmol", rep["pure"]["ETHANOL"]["scalar"]["MW"][2])
    assert parse_param_report(dump_param_report(rep)) == rep
    with pytest.raises(TypeError, match="text mode"):
        parse_param_report(io.BytesIO(b"{}"))


_EXPECTED = "expected the path of a report file, an open text file or a report as JSON text"


@pytest.mark.parametrize("source, match", [
    ("", "^source: an empty text; " + _EXPECTED),
    (" \n\t", "^source: an empty text; " + _EXPECTED),
    ("\ufeff", "^source: an empty text; " + _EXPECTED),
    ("null", "^report: top level: expected an object, got null"),
    ("42", "^report: top level: expected an object, got int"),
    ('"run.json"', "^report: top level: expected an object, got str"),
    ("x" * 5000, r"^source: 'xxxx.*' \(5000 characters\) is neither the path of a file nor a report as JSON text"),
    ("a\0b", r"^source: 'a\\x00b' \(3 characters\) is neither the path of a file nor a report as JSON text"),
])
def test_text_that_is_not_a_report_says_what_was_given(source, match):
    with pytest.raises(ValueError, match=match):
        parse_param_report(source)


def test_empty_report_file_says_what_was_expected(tmp_path):
    path = tmp_path / "empty.json"
    path.write_text("", encoding="utf-8")
    with pytest.raises(ValueError, match="^" + re.escape(str(path)) + ": the file is empty; expected a parameter report"):
        parse_param_report(path)


@pytest.mark.parametrize("how", ["str", "path", "file"])
def test_report_beginning_with_a_byte_order_mark(how, tmp_path):
    # a byte-order mark is an encoding artefact, not part of the JSON text
    text = EXAMPLE.read_text(encoding="utf-8")
    path = tmp_path / "bom.json"
    path.write_text("\ufeff" + text, encoding="utf-8")
    if how == "str":
        got = parse_param_report("\ufeff" + text)
    elif how == "path":
        got = parse_param_report(path)
    else:
        with open(path, encoding="utf-8") as fh:
            got = parse_param_report(fh)
    assert got == parse_param_report(text)


def test_get_parameters_names_a_text_source_report(tmp_path):
    text = "\ufeff" + dump_param_report(data.report("ethanol-water"))
    with pytest.raises(KeyError, match="^\"report: no parameters of component 'XYLENE'\"$"):
        get_parameters(["XYLENE"], "NRTL", source=text)


# --- transport form codes -----------------------------------------------------------------------

@pytest.mark.parametrize("name, form, code", [
    ("MULDIP", "DIPPR 101", 101),
    ("MULDIP", "101", 101),
    ("MULDIP", "DIPPR eq. 100", 100),
    ("MUVDIP", "DIPPR 102: mu = C1 T^C2 / (1 + C3/T + C4/T^2)", 102),
    ("KLDIP", "dippr 123", 123),
    ("KVDIP", "eq.102", 102),
    ("SIGDIP", "DIPPR 106", 106),
])
def test_form_of_codes(name, form, code):
    got = form_of(name, form)
    assert got == code and type(got) is int


@pytest.mark.parametrize("name, form, match", [
    ("MULDIP", "DIPPR 102", r"MULDIP: unknown form 'DIPPR 102' \(known: DIPPR 101, DIPPR 100\)"),
    ("MULDIP", "", r"MULDIP: unknown form ''"),
    ("MULDIP", None, r"MULDIP: unknown form None"),
    ("SIGDIP", "DIPPR 1060", r"SIGDIP: unknown form 'DIPPR 1060'"),
    ("KVDIP", "10.2", r"KVDIP: unknown form '10.2'"),
    ("DNLDIP", "DIPPR 105", r"unknown transport parameter 'DNLDIP'"),
])
def test_form_of_unknown(name, form, match):
    with pytest.raises(ValueError, match=match):
        form_of(name, form)


def test_unknown_form_in_a_report_stops_from_report():
    rep = parse_param_report(EXAMPLE)
    rep["pure"]["WATER"]["tdep"]["MULDIP"]["form"] = "DIPPR 999"
    _Counting.built = 0
    with pytest.raises(ValueError, match="MULDIP: unknown form 'DIPPR 999'"):
        _Counting.from_report(["ETHANOL", "WATER"], "NRTL", rep)
    assert _Counting.built == 0
    assert aspen_link.parse_param_report(dump_param_report(rep)) == rep  # the layout does not judge forms


# --- a package's own report ------------------------------------------------------------------------

def _packages():
    """(label, builder) of packages from reports, from the constructor and switched methods."""
    out = [("report " + n, lambda n=n: data.package(n)) for n in SAMPLES]
    out += [("kwargs " + n, lambda n=n: PropertyPackage(**data.sample(n))) for n in SAMPLES]
    out.append(("example", lambda: PropertyPackage.from_report(
        ["ETHANOL", "WATER"], "NRTL", parse_param_report(EXAMPLE))))
    out.append(("example PR", lambda: PropertyPackage.from_report(
        ["ETHANOL", "WATER"], "PENG-ROB", parse_param_report(EXAMPLE))))
    out.append(("natural-gas SRK", lambda: data.package("natural-gas").with_method("RK-SOAVE")))
    return out


@pytest.mark.parametrize("label, build", _packages(), ids=[p[0] for p in _packages()])
def test_to_report_builds_the_same_package(label, build, tmp_path):
    pp = build()
    rep = pp.to_report(about="saved " + label)
    assert rep["about"] == "saved " + label
    again = PropertyPackage.from_report(pp.components, pp.aspen_method, rep)
    assert_same_package(pp, again)
    # through a file: the report is one the writer and the reader accept as it is
    path = tmp_path / "pp.json"
    dump_param_report(rep, path)
    read = PropertyPackage.from_report(pp.components, pp.aspen_method, parse_param_report(path))
    assert_same_package(build(), read)  # a fresh package: the first comparison filled caches
    assert "about" not in pp.to_report()


@pytest.mark.parametrize("name", SAMPLES)
def test_to_report_keeps_the_sources(name):
    rep = data.report(name)
    mine = data.package(name).to_report()
    for cid, r in rep["pure"].items():
        for key in ("MW", "TC", "PC", "OMEGA"):
            assert mine["pure"][cid]["scalar"][key] == list(r["scalar"][key]), (cid, key)
        for key, t in r["tdep"].items():
            if key != "DNLDIP":
                assert mine["pure"][cid]["tdep"][key]["source"] == t["source"], (cid, key)
    for section, pairs in rep["binary"].items():
        for pair, par in pairs.items():
            if pair[0] in mine["pure"] and pair[1] in mine["pure"]:
                assert mine["binary"][section][pair]["source"] == par["source"], (section, pair)


def test_to_report_of_a_given_parameter_says_so():
    pp = PropertyPackage(**dict(data.sample("ethanol-water"), sources=None))
    rep = pp.to_report()
    assert rep["pure"]["WATER"]["scalar"]["TC"][2] == "given to PropertyPackage"


def test_to_report_about_is_a_text():
    with pytest.raises(TypeError, match="about"):
        data.package("ethanol-water").to_report(3)
