"""
Phase envelope of a natural gas
===============================

The whole two-phase boundary of a natural gas (Peng-Robinson) traced by continuation with
``trace_envelope``: the bubble and dew branches meet at the critical point, and the cricondenbar
and cricondentherm are located on the trace itself. ``phase_envelope`` gives the same boundary
pressure by pressure (the bubble and dew temperatures at each pressure asked for).
"""

import numpy as np

from brenvik import data, plot
from brenvik.thermodynamic import critical_point, phase_envelope, trace_envelope

pp = data.package("natural-gas")
feed = data.feed("natural-gas")
z = np.array([feed[c] for c in pp.components], float)

env = trace_envelope(pp, z)
Tc, Pc = env["critical"]
Tb, Pb = env["cricondenbar"]
Tt, Pt = env["cricondentherm"]
print(f"critical point  {Tc - 273.15:7.2f} C  {Pc / 1e5:7.2f} bar")
print(f"cricondenbar    {Tb - 273.15:7.2f} C  {Pb / 1e5:7.2f} bar")
print(f"cricondentherm  {Tt - 273.15:7.2f} C  {Pt / 1e5:7.2f} bar")
print(f"critical_point of the mixture on its own: {critical_point(pp, z)['T'] - 273.15:.2f} C")

# the same boundary at a few pressures, pressure by pressure
for P, T_bubble, T_dew in phase_envelope(pp, z, [20e5, 50e5, 80e5]):
    print(f"{P / 1e5:5.0f} bar: bubble {T_bubble - 273.15:8.2f} C, dew {T_dew - 273.15:8.2f} C")

# pressure in bar (the default of brenvik.plot), temperature in Celsius; the title names the
# method and the mixture, the three points are marked and labelled with their values
ax = plot.phase_envelope(pp, z, result=env, units="C")
