"""
Txy diagram and azeotropes from component names
===============================================

A package from two component names (the open databank: ``pip install ".[databank]"``), its
azeotrope at 1 atm and its Txy diagram.
"""

from brenvik import databank, plot
from brenvik.thermodynamic import PropertyPackage, azeotropes

P = 101325.0  # Pa
comps = {"ETHANOL": "ethanol", "WATER": "water"}  # component ID -> name or CAS number
pp = PropertyPackage.from_report(list(comps), "NRTL", databank.report(comps, "NRTL"))

for c1, c2, x1, T in azeotropes(pp, P):
    print(f"azeotrope {c1}-{c2}: x({c1}) = {x1:.4f}, T = {T:.2f} K ({T - 273.15:.2f} C)")

# 101 points per curve; the title names the components, the method and the pressure, and the
# azeotrope is labelled with its composition and temperature (here in degrees Celsius)
ax = plot.txy(pp, P, units="C")
