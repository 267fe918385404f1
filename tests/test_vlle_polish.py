"""flash_vlle's last digits (Newton's method after the substitution) and its energy
specifications across the vapor-liquid-liquid line."""

import numpy as np
import pytest

from brenvik.thermodynamic import flash_vlle
from test_vlle import (P_ATM, butanol_water, ch4_h2s_srk, ln_fugacity,  # noqa: F401
                       water_alkanes_srk, water_butanol_ethanol)


# states where the substitution alone stops with fugacities 1e-11 to 7e-11 apart
@pytest.mark.parametrize("pkg, z, T, P, phases", [
    ("butanol_water", [0.2, 0.8], 300.0, P_ATM, "LL"),
    ("water_butanol_ethanol", [0.7, 0.2, 0.1], 364.0, P_ATM, "VLL"),
    ("water_butanol_ethanol", [0.74, 0.25, 0.01], 300.0, P_ATM, "LL"),
    ("water_alkanes_srk", [0.5, 0.15, 0.1, 0.25], 390.0, 1e6, "VLL"),
    ("ch4_h2s_srk", [0.5, 0.5], 190.0, 40.53e5, "LL"),
    ("ch4_h2s_srk", [0.112, 0.888], 190.0, 40.53e5, "LL"),
])
def test_equal_fugacities_to_the_last_digits(request, pkg, z, T, P, phases):
    pp = request.getfixturevalue(pkg)
    r = flash_vlle(pp, z, P, T=T)
    assert r["phases"] == phases and r["iterations"] > 0
    present = [ln_fugacity(pp, T, P, r[key], kind)
               for f, key, kind in zip(r["fractions"], ("y", "x1", "x2"), "VLL") if f > 0]
    for other in present[1:]:
        np.testing.assert_allclose(other, present[0], rtol=0, atol=1e-12)
