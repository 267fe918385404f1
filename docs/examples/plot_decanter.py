"""
A decanter with two liquids
===========================

The overhead vapor of an n-butanol / water column (NRTL parameters of the open databank:
``pip install ".[databank]"``) is the heteroazeotrope's: condensed and cooled to 40 C at 1 atm it
settles into an organic layer rich in butanol and an aqueous layer. ``flash_vlle`` gives the two
layers (liquid 1 is the one of larger molar volume), ``heteroazeotropes`` the vapor that feeds
the decanter, and ``plot.txy`` the diagram with the three-phase line and the liquid-liquid
region, in degrees Celsius.
"""

from brenvik import databank, plot
from brenvik.thermodynamic import PropertyPackage, flash_vlle, heteroazeotropes

P = 101325.0  # Pa
T_DECANTER = 313.15  # K, 40 C
F = 100.0  # kmol/h of condensate
comps = {"BUTANOL": "1-butanol", "WATER": "water"}  # component ID -> name or CAS number
pp = PropertyPackage.from_report(list(comps), "NRTL", databank.report(comps, "NRTL"))

(het,) = heteroazeotropes(pp, P)
z = het["y"]  # the vapor of the three-phase point, condensed whole
print(f"heteroazeotrope at {P / 1e5:.4g} bar: {het['T'] - 273.15:.2f} C, "
      f"vapor x(BUTANOL) = {z[0]:.4f}")

r = flash_vlle(pp, z, P, T=T_DECANTER)
print(f"decanter at {T_DECANTER - 273.15:.0f} C: phases {r['phases']}")
for name, key, share in (("organic layer", "x1", r["fractions"][1]),
                         ("aqueous layer", "x2", r["fractions"][2])):
    x = r[key]
    print(f"  {name}: {share * F:6.2f} kmol/h, x(BUTANOL) = {x[0]:.4f}, x(WATER) = {x[1]:.4f}")

# the Txy diagram with the three-phase line, and the decanter's tie line at 40 C
ax = plot.txy(pp, P, units="C")
lo, hi = sorted([r["x1"][0], r["x2"][0]])
ax.plot([lo, hi], [T_DECANTER - 273.15] * 2, "s-", color="C3", label="decanter at 40 \u00b0C")
ax.plot([z[0]], [T_DECANTER - 273.15], "x", color="C3", ms=9)
ax.legend(loc="lower right", fontsize="small")
