"""UNIFAC (brenvik.unifac and the kernel _k_unifac): a published value, exact T-derivatives,
the identities of an activity model, group assignments, bad input, and binary pairs fitted to
UNIFAC that the package's own models reproduce."""

import numpy as np
import pytest

from brenvik import data
from brenvik.thermo_kernels import _k_unifac

EXTRA = 'the databank extra is not installed: pip install ".[databank]"'
pytest.importorskip("chemicals", reason=EXTRA)
pytest.importorskip("thermo", reason=EXTRA)

from brenvik import unifac  # noqa: E402  (its tables come with the extra)
from brenvik.thermodynamic import PropertyPackage, lngamma  # noqa: E402

HEXANE = {1: 2, 2: 4}
BUTANONE = {1: 1, 2: 1, 18: 1}
ETHANOL = {1: 1, 2: 1, 14: 1}
WATER = {16: 1}
BENZENE = {9: 6}
TOLUENE = {9: 5, 11: 1}
ACETONE = {1: 1, 18: 1}

# Mixtures of both variants whose main groups all have interaction parameters; the
# Dortmund water-alkane pair has all three of a, b and c.
MIXTURES = [
    ("original", [HEXANE, BUTANONE]),
    ("original", [ETHANOL, WATER, BENZENE, ACETONE]),
    ("dortmund", [HEXANE, WATER]),
    ("dortmund", [ETHANOL, WATER, TOLUENE, ACETONE, HEXANE]),
]
STATES = [(0.1, 280.0), (0.45, 333.15), (0.8, 390.0)]


def composition(n, a):
    """A composition of n components with every entry positive."""
    x = np.array([a] + [(1.0 - a) * (k + 1) for k in range(n - 1)])
    return x / x.sum()


def test_published_hexane_butanone():
    # Published worked example of original UNIFAC: n-hexane / butanone at 333.15 K, x = 0.5.
    m = unifac.UNIFAC([HEXANE, BUTANONE])
    assert np.exp(m.lngamma([0.5, 0.5], 333.15)) == pytest.approx([1.4276026, 1.3646545],
                                                                   abs=5e-7)


@pytest.mark.parametrize("variant, comps", MIXTURES)
@pytest.mark.parametrize("a, T", STATES)
def test_temperature_derivative_is_exact(variant, comps, a, T):
    m = unifac.UNIFAC(comps, variant)
    x = composition(len(comps), a)
    lng, d = m.dlngamma_dT(x, T)
    h = 1e-3
    fd = (m.lngamma(x, T + h) - m.lngamma(x, T - h)) / (2 * h)
    assert np.abs(d).max() > 1e-4
    assert d == pytest.approx(fd, rel=1e-6, abs=1e-9)
    assert lng == pytest.approx(m.lngamma(x, T), abs=0)


@pytest.mark.parametrize("variant, comps", MIXTURES)
@pytest.mark.parametrize("a, T", STATES)
def test_gibbs_duhem_and_amounts(variant, comps, a, T):
    m = unifac.UNIFAC(comps, variant)
    n = len(comps)
    x = composition(n, a)
    # sum_i x_i d ln gamma_i = 0 along any direction of composition at constant T
    v = np.arange(n) - (n - 1) / 2.0
    h = 1e-5
    dl = (m.lngamma(x + h * v, T) - m.lngamma(x - h * v, T)) / (2 * h)
    assert np.abs(dl).max() > 1e-3
    assert abs(x @ dl) < 1e-7
    assert m.lngamma(3.5 * x, T) == pytest.approx(m.lngamma(x, T), abs=1e-13)


@pytest.mark.parametrize("variant, comps", MIXTURES)
def test_pure_components_are_ideal(variant, comps):
    m = unifac.UNIFAC(comps, variant)
    for i in range(len(comps)):
        x = np.zeros(len(comps))
        x[i] = 1.0
        assert m.lngamma(x, 330.0)[i] == pytest.approx(0.0, abs=1e-13)


def test_variants_differ_in_the_combinatorial_part():
    # Athermal mixture of one main group: only the combinatorial part remains, and the
    # Dortmund r^(3/4) makes it differ from the original's.
    comps = [{1: 2}, {1: 2, 2: 14}]
    o = unifac.UNIFAC(comps, "original").lngamma([0.3, 0.7], 300.0)
    d = unifac.UNIFAC(comps, "dortmund").lngamma([0.3, 0.7], 300.0)
    assert o[0] < 0 and d[0] < 0
    assert abs(o[0] - d[0]) > 0.01
    assert unifac.UNIFAC(comps, "dortmund").dlngamma_dT([0.3, 0.7], 300.0)[1] == \
        pytest.approx([0.0, 0.0], abs=0)


@pytest.mark.parametrize("name, variant, expected", [
    ("ethanol", "original", ETHANOL),
    ("ethanol", "dortmund", ETHANOL),
    ("64-17-5", "dortmund", ETHANOL),
    ("water", "original", WATER),
    ("water", "dortmund", WATER),
    ("benzene", "original", BENZENE),
    ("cyclohexane", "dortmund", {78: 6}),
])
def test_group_assignments(name, variant, expected):
    assert unifac.groups(name, variant) == expected


@pytest.mark.parametrize("name, words", [
    ("no such compound xyz", ["CAS number"]),
    ("butanol", ["ambiguous", "CAS number"]),
    ("methane", ["no original UNIFAC group assignment", "74-82-8"]),
])
def test_groups_of_unknown_or_ambiguous_names(name, words):
    with pytest.raises(ValueError) as info:
        unifac.groups(name)
    for w in words:
        assert w in str(info.value)


@pytest.mark.parametrize("comps, variant, words", [
    ([{1: 2, 999: 1}, WATER], "original", ["unknown original UNIFAC subgroup: 999 (groups[0])"]),
    ([ETHANOL, {300: 1}, {400: 2}], "dortmund", ["subgroups", "300 (groups[1])",
                                                   "400 (groups[2])"]),
    ([ETHANOL, {}], "original", ["groups[1] is empty"]),
    ([ETHANOL, {16: 0}], "original", ["groups[1] has only zero counts"]),
    ([{1: 2, 2: -1}, WATER], "original", ["groups[0]", "subgroup 2", "non-negative", "-1"]),
    ([{1: 2, 2: float("nan")}, WATER], "original", ["groups[0]", "subgroup 2", "finite"]),
    ([], "original", ["groups is empty"]),
    ([{5: 1}, {57: 1}], "original", ["no interaction parameters between main groups 2 and 27"]),
    ([WATER], "modified", ["variant must be one of"]),
])
def test_bad_groups(comps, variant, words):
    with pytest.raises(ValueError) as info:
        unifac.UNIFAC(comps, variant)
    for w in words:
        assert w in str(info.value)


@pytest.mark.parametrize("x, T, words", [
    ([0.2, 0.3, 0.5], 300.0, ["x has shape (3,)", "2 components"]),
    ([0.2, -0.8], 300.0, ["'x'"]),
    ([0.5, 0.5], -5.0, ["'T'"]),
])
def test_model_names_a_bad_state(x, T, words):
    m = unifac.UNIFAC([ETHANOL, WATER])
    with pytest.raises(ValueError) as info:
        m.lngamma(x, T)
    for w in words:
        assert w in str(info.value)


@pytest.mark.parametrize("change, words", [
    (dict(nu=np.array([[1.0, -1.0], [0.0, 1.0]])), ["component 0", "non-negative"]),
    (dict(nu=np.array([[1.0, 0.0], [0.0, 0.0]])), ["component 1 has no groups"]),
    (dict(R=np.array([0.9, 0.0])), ["R must be finite and positive"]),
    (dict(Q=np.array([0.9, -1.0])), ["Q must be finite and non-negative"]),
    (dict(nu=np.ones((2, 3))), ["'R'", "(3,)"]),
    (dict(A=np.zeros((2, 3))), ["'A'", "(2, 2)"]),
])
def test_kernel_names_bad_arguments(change, words):
    args = dict(x=np.array([0.4, 0.6]), T=300.0, nu=np.eye(2), R=np.array([0.9, 0.92]),
                Q=np.array([0.85, 1.4]), A=np.array([[0.0, 1300.0], [300.0, 0.0]]),
                B=np.zeros((2, 2)), C=np.zeros((2, 2)), dortmund=False)
    _k_unifac(**args)
    args.update(change)
    with pytest.raises(ValueError) as info:
        _k_unifac(**args)
    for w in words:
        assert w in str(info.value)


# --------------------------------------------------------------------------------------------
# Binary pairs fitted to UNIFAC


@pytest.mark.parametrize("fn, args", [
    (unifac._nrtl, (np.array([0.0, 0.2, 0.7, 1.0]), np.array([1.5, -0.4, 3.0, 0.2]),
                    np.array([0.3, 2.0, -1.0, 4.0]))),
    (unifac._wilson, (np.array([0.0, 0.2, 0.7, 1.0]), np.array([0.5, -0.4, 1.2, -2.0]),
                      np.array([-1.0, 0.7, 0.1, 0.4]))),
])
def test_binary_model_jacobians(fn, args):
    lng, d = fn(*args)
    h = 1e-6
    for k in range(2):
        up, dn = list(args), list(args)
        up[1 + k] = args[1 + k] + h
        dn[1 + k] = args[1 + k] - h
        fd = (fn(*up)[0] - fn(*dn)[0]) / (2 * h)
        assert d[:, k] == pytest.approx(fd, rel=1e-6, abs=1e-9)


@pytest.fixture(scope="module")
def ethanol_water_uniquac():
    return data.sample("ethanol-water-uniquac")


@pytest.mark.parametrize("method, attr, tol", [
    ("NRTL", "nrtl", 0.04), ("WILSON", "wilson", 0.04), ("UNIQUAC", "uniquac", 0.03),
])
def test_estimated_pair_reproduces_unifac_in_a_package(ethanol_water_uniquac, method, attr, tol):
    kw = dict(ethanol_water_uniquac)
    pure = kw["pure"]
    rq = None
    if method == "UNIQUAC":
        rq = tuple((pure[c]["GMUQR"], pure[c]["GMUQQ"]) for c in ("ETHANOL", "WATER"))
    pair = unifac.estimate_binary(ETHANOL, WATER, method, (320.0, 380.0), rq=rq)
    assert set(pair) == {"ij", "ji"}
    if method == "NRTL":
        assert pair["ij"]["C"] == pair["ji"]["C"] == 0.3
    for k in ("nrtl", "wilson", "uniquac"):
        kw.pop(k, None)
    kw["method"] = method
    kw[attr] = {("ETHANOL", "WATER"): pair}
    pp = PropertyPackage(**kw)
    m = unifac.UNIFAC([ETHANOL, WATER], "dortmund")
    worst = 0.0
    for T in (320.0, 350.0, 380.0):
        for a in (0.0, 0.02, 0.3, 0.7, 1.0):
            x = np.array([a, 1.0 - a])
            worst = max(worst, np.abs(lngamma(pp, x, T) - m.lngamma(x, T)).max())
    assert worst < tol
    # the ideal solution is far off: ln gamma of ethanol infinitely dilute in water > 1
    assert m.lngamma([0.0, 1.0], 350.0)[0] > 1.0


@pytest.mark.parametrize("args, words", [
    ((ETHANOL, WATER, "VANLAAR", (300.0, 350.0)), ["method must be NRTL, WILSON or UNIQUAC"]),
    ((ETHANOL, WATER, "NRTL", (350.0, 300.0)), ["T_range", "T_low <= T_high"]),
    ((ETHANOL, WATER, "NRTL", (-1.0, 300.0)), ["T_range"]),
    ((ETHANOL, WATER, "NRTL", "hot"), ["T_range"]),
    ((ETHANOL, {999: 1}, "NRTL", (300.0, 350.0)), ["999"]),
])
def test_estimate_binary_bad_input(args, words):
    with pytest.raises(ValueError) as info:
        unifac.estimate_binary(*args)
    for w in words:
        assert w in str(info.value)
