"""Azeotropes of three or more components: fixed points y = x of the residue-curve equation."""

import numpy as np
import pytest

import brenvik.thermodynamic as td

P_ATM = 101325.0


@pytest.fixture(scope="module")
def acetone_chloroform_methanol():
    pytest.importorskip("chemicals", reason="the databank extra")
    pytest.importorskip("thermo", reason="the databank extra")
    from brenvik import databank

    comps = {"ACETONE": "acetone", "CHLOROFORM": "chloroform", "METHANOL": "methanol"}
    return td.PropertyPackage.from_report(list(comps), "NRTL", databank.report(comps, "NRTL"))


def test_acetone_chloroform_methanol_saddle(acetone_chloroform_methanol):
    pp = acetone_chloroform_methanol
    found = td.azeotropes_multicomponent(pp, P_ATM)
    assert len(found) == 1
    comps, x, T, kind = found[0]
    assert comps == ("ACETONE", "CHLOROFORM", "METHANOL") and kind == "saddle"
    # measured: a ternary saddle near 57.5 C at 1 atm
    assert T - 273.15 == pytest.approx(57.5, abs=1.0)
    assert np.all(x > 0.1) and x.sum() == pytest.approx(1.0, abs=1e-12)
    Tb, y = td.bubble_t(pp, x, P_ATM, T)
    assert Tb == pytest.approx(T, abs=1e-6)
    np.testing.assert_allclose(y, x, atol=1e-8)
    # it boils between the binary azeotropes of the saddle's edges: above both minimum-boiling
    # ones and below the maximum-boiling acetone-chloroform azeotrope
    binary = sorted(row[3] for row in td.azeotropes(pp, P_ATM))
    assert binary[1] < T < binary[2]


def test_no_ternary_azeotrope(nrtl_ternary):
    # acetone-methanol-water: only the acetone-methanol azeotrope, no ternary one
    assert td.azeotropes_multicomponent(nrtl_ternary, P_ATM) == []


def test_arguments(nrtl_binary, nrtl_ternary):
    assert td.azeotropes_multicomponent(nrtl_binary, P_ATM) == []
    with pytest.raises(ValueError):
        td.azeotropes_multicomponent(nrtl_ternary, -1.0)
