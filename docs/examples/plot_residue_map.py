"""
Residue-curve map with a ternary azeotrope
==========================================

Acetone-chloroform-methanol at 1 atm from component names (NRTL parameters of the open
databank): residue curves, the binary azeotropes and the ternary saddle azeotrope that
``azeotropes_multicomponent`` finds (measured near 57.5 C).
"""

import numpy as np

from brenvik import databank, plot
from brenvik.thermodynamic import PropertyPackage, azeotropes, azeotropes_multicomponent

P = 101325.0
comps = {"ACETONE": "acetone", "CHLOROFORM": "chloroform", "METHANOL": "methanol"}
pp = PropertyPackage.from_report(list(comps), "NRTL", databank.report(comps, "NRTL"))

for c1, c2, x1, T in azeotropes(pp, P):
    print(f"binary azeotrope {c1}-{c2}: x1 = {x1:.3f}, {T - 273.15:.1f} C")
ternary = azeotropes_multicomponent(pp, P)
for names, x, T, kind in ternary:
    print(f"ternary azeotrope ({kind}): x = {np.round(x, 3)}, {T - 273.15:.1f} C")

# a ternary Axes (mpltern, the plot extra): residue curves from a spread of starts with arrows
# towards rising temperature, every singular point marked with its boiling temperature
ax = plot.residue_map(pp, P)
