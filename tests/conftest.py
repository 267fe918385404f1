"""Shared fixtures: property packages built from the built-in samples (brenvik.data).

Module-scoped packages are shared by the tests of one module and must not be modified by them
(reading p6, vargs or hoc_params is fine: those only fill caches). A test that changes a package
(set_henry, attribute edits) takes a fresh one from the ``make_package`` factory instead.

| fixture          | sample                  | method    | contents                                  |
|------------------|-------------------------|-----------|-------------------------------------------|
| nrtl_binary      | ethanol-water           | NRTL      | minimum-boiling azeotrope                 |
| nrtl_ternary     | acetone-methanol-water  | NRTL      | acetone-methanol azeotrope                |
| wilson_binary    | methanol-water-wilson   | WILSON    | CPIG polynomials instead of DIPPR 107     |
| uniquac_binary   | ethanol-water-uniquac   | UNIQUAC   | r, q of both components                   |
| hoc_acid         | acetic-acid-water       | NRTL/HOC  | acid self-association eta 4.5             |
| henry_package    | co2-water               | NRTL      | CO2 as a Henry component                  |
| pr_gas           | natural-gas             | PENG-ROB  | C1-C5, N2, CO2 with kij                   |
| ideal_package    | light-alkanes-ideal     | IDEAL     | propane, n-butane, n-pentane              |
"""

import numpy as np
import pytest

from brenvik import data


def _build(name, **overrides):
    from brenvik.thermodynamic import PropertyPackage

    if not overrides:
        return data.package(name)  # from its parameter report, with PropertyPackage.from_report
    kwargs = data.sample(name)
    kwargs.update(overrides)
    return PropertyPackage(**kwargs)


@pytest.fixture(scope="session")
def sample_names():
    """Names of all built-in samples."""
    return data.samples()


@pytest.fixture
def make_package():
    """Factory of fresh packages: make_package(name, **constructor_overrides)."""
    return _build


@pytest.fixture(scope="module")
def nrtl_binary():
    """Ethanol-water, NRTL (DECHEMA parameters), ideal vapor."""
    return _build("ethanol-water")


@pytest.fixture(scope="module")
def nrtl_ternary():
    """Acetone-methanol-water, NRTL (DECHEMA parameters), ideal vapor."""
    return _build("acetone-methanol-water")


@pytest.fixture(scope="module")
def wilson_binary():
    """Methanol-water, Wilson, ideal vapor; ideal-gas Cp as CPIG polynomials."""
    return _build("methanol-water-wilson")


@pytest.fixture(scope="module")
def uniquac_binary():
    """Ethanol-water, UNIQUAC with r and q, ideal vapor."""
    return _build("ethanol-water-uniquac")


@pytest.fixture(scope="module")
def hoc_acid():
    """Water-acetic acid, NRTL with a Hayden-O'Connell vapor (NRTL-HOC)."""
    return _build("acetic-acid-water")


@pytest.fixture(scope="module")
def henry_package():
    """CO2-water with CO2 as a Henry component."""
    return _build("co2-water")


@pytest.fixture(scope="module")
def pr_gas():
    """Natural gas (methane ... n-pentane, N2, CO2) with Peng-Robinson and kij."""
    return _build("natural-gas")


@pytest.fixture(scope="module")
def pr_gas_feed(pr_gas):
    """Mole fractions of a typical natural gas, in the order of pr_gas.components."""
    f = data.feed("natural-gas")
    return np.array([f[c] for c in pr_gas.components], dtype=float)


@pytest.fixture(scope="module")
def ideal_package():
    """Propane, n-butane, n-pentane as an ideal solution (IDEAL)."""
    return _build("light-alkanes-ideal")
