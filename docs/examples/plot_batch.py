"""
Many states at once: brenvik.batch
==================================

``brenvik.batch`` repeats a function over arrays of states in C++ and returns a dict of arrays
with a status per state. Here: the vapor fraction of acetone-methanol-water feeds along the line
from pure acetone to pure water, at 60 temperatures each, in one call per function.
The same calls spread over worker processes or a Dask cluster (see the Dask example).
"""

import matplotlib.pyplot as plt
import numpy as np

from brenvik import batch, data

pp = data.package("acetone-methanol-water")
P = 101325.0
s = np.linspace(0.0, 1.0, 41)
T = np.linspace(325.0, 375.0, 60)
S, TT = np.meshgrid(s, T)
z = np.column_stack([1.0 - S.ravel(), np.full(S.size, 0.2), S.ravel()])  # acetone, methanol, water

res = batch.flash_tp(pp, z, TT.ravel(), P)
beta = np.where(res["status"] == 0, res["beta"], np.nan).reshape(TT.shape)
bub = batch.bubble_t(pp, np.column_stack([1.0 - s, np.full(s.size, 0.2), s]), P)

fig, ax = plt.subplots()
cs = ax.contourf(S, TT - 273.15, beta, levels=np.linspace(0.0, 1.0, 11))
ax.plot(s, bub["T"] - 273.15, "k-", label="bubble temperature")
fig.colorbar(cs, label="vapor fraction [mol/mol]")
ax.set(xlabel="water / (acetone + water) [mol/mol], methanol 0.2", ylabel="temperature [C]",
       title="Acetone-methanol-water at 1 atm (NRTL): batch.flash_tp")
ax.legend()
