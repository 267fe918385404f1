"""Critical constants of the natural-gas components of the cubic equation-of-state tests.

Tc [K], Pc [Pa], omega: Poling, Prausnitz and O'Connell, The Properties of Gases and Liquids,
5th ed., Appendix A.
"""

import numpy as np

GAS = {
    "N2": (126.2, 3.398e6, 0.037),
    "CO2": (304.12, 7.374e6, 0.225),
    "C1": (190.564, 4.599e6, 0.011),
    "C2": (305.32, 4.872e6, 0.099),
    "C3": (369.83, 4.248e6, 0.152),
    "nC4": (425.12, 3.796e6, 0.200),
    "nC5": (469.7, 3.37e6, 0.252),
    "nC10": (617.7, 2.11e6, 0.490),
}


def critical(names):
    """Tc, Pc, omega of the named components, as arrays in the order given."""
    Tc, Pc, om = (np.array([GAS[c][k] for c in names]) for k in range(3))
    return Tc, Pc, om
