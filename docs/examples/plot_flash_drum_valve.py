"""
A flash drum and an adiabatic valve
===================================

A flash drum fixes temperature and pressure (``flash_tp``); an adiabatic valve keeps the
enthalpy of the stream and lowers its pressure (``flash`` with ``H``). The natural-gas sample
(Peng-Robinson) shows both: the vapor fraction of a drum at 40 bar against its temperature, and
the temperature after a valve from 100 bar and 300 K against the pressure downstream.
"""

import matplotlib.pyplot as plt
import numpy as np

from brenvik import data
from brenvik.thermodynamic import enthalpy_vapor, flash, flash_tp

pp = data.package("natural-gas")
feed = data.feed("natural-gas")
z = np.array([feed[c] for c in pp.components], float)

# flash drum at 40 bar
T_drum = np.linspace(180.0, 260.0, 81)
beta = [flash_tp(pp, z, T, 40e5)["beta"] for T in T_drum]

# adiabatic valve: the feed at 100 bar and 300 K, its enthalpy kept
inlet = flash(pp, z, 100e5, T=300.0)
print(f"inlet: vapor fraction {inlet['beta']:.3f}, H = {inlet['H']:.4g} J/kmol")
P_out = np.linspace(100e5, 5e5, 60)
T_out = [flash(pp, z, P, H=inlet["H"], T0=300.0)["T"] for P in P_out]

fig, (a1, a2) = plt.subplots(1, 2, figsize=(10, 4))
a1.plot(T_drum - 273.15, beta)
a1.set(xlabel="drum temperature [C]", ylabel="vapor fraction [mol/mol]",
       title="Flash drum at 40 bar, natural gas (PENG-ROB)")
a2.plot(P_out / 1e5, np.array(T_out) - 273.15)
a2.invert_xaxis()
a2.set(xlabel="pressure after the valve [bar]", ylabel="temperature after the valve [C]",
       title="Adiabatic valve from 100 bar, 27 C")
for a in (a1, a2):
    a.grid(True, alpha=0.3)
fig.tight_layout()
