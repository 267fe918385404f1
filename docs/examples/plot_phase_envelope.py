"""
Phase envelope of a natural gas
===============================

Bubble and dew temperatures of a natural gas (Peng-Robinson) from 1 bar up to its
cricondenbar, with ``phase_envelope`` and ``brenvik.plot``.
"""

import numpy as np

from brenvik import data, plot
from brenvik.thermodynamic import phase_envelope

pp = data.package("natural-gas")
feed = data.feed("natural-gas")
z = np.array([feed[c] for c in pp.components], float)
pressures = np.linspace(1e5, 1.05e7, 105)  # Pa

points = phase_envelope(pp, z, pressures)
dew = [(P, Td) for P, Tb, Td in points if Td is not None]
print(f"highest dew temperature found: {max(T for P, T in dew) - 273.15:.1f} C")

# pressure in bar (the default of brenvik.plot); the title names the method and the mixture,
# the cricondenbar and the cricondentherm are labelled with their values
ax = plot.phase_envelope(pp, z, pressures, result=points)
