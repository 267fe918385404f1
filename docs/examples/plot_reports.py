"""
Saving and loading a package
============================

``pp.to_report()`` gives the parameters of a package with their sources as a parameter report;
``dump_param_report`` writes it as a JSON file, ``parse_param_report`` reads it back and
``PropertyPackage.from_report`` builds the same package from it, without the databank.
"""

import os
import tempfile

import matplotlib.pyplot as plt
import numpy as np

from brenvik import databank
from brenvik.aspen_link import dump_param_report, parse_param_report
from brenvik.thermodynamic import PropertyPackage, psat

comps = {"BENZENE": "benzene", "TOLUENE": "toluene"}
pp = PropertyPackage.from_report(list(comps), "NRTL", databank.report(comps, "NRTL"))

path = os.path.join(tempfile.mkdtemp(), "benzene-toluene.json")
dump_param_report(pp.to_report(about="benzene-toluene, NRTL, from the open databank"), path)
report = parse_param_report(path)
print(report["pure"]["BENZENE"]["scalar"]["TC"])  # value, units, source
again = PropertyPackage.from_report(pp.components, pp.aspen_method, report)

T = np.linspace(280.0, 400.0, 121)
p1 = np.array([psat(pp, t) for t in T])
p2 = np.array([psat(again, t) for t in T])
print("largest difference of the vapor pressures:", np.abs(p1 - p2).max(), "Pa")

fig, ax = plt.subplots()
for i, c in enumerate(pp.components):
    ax.plot(T - 273.15, p1[:, i] / 1e5, label=f"{c} (databank)")
    ax.plot(T[::10] - 273.15, p2[::10, i] / 1e5, "o", mfc="none", label=f"{c} (saved report)")
ax.set(xlabel="temperature [C]", ylabel="vapor pressure [bar]", yscale="log",
       title="Vapor pressures of the package and of its saved report")
ax.grid(True, which="both", alpha=0.3)
ax.legend()
