"""
Equation-oriented: a bubble point in Pyomo
==========================================

``psat_expr`` (ln Psat) and ``lngamma_expr`` give the formulas of the package as Pyomo expressions. The
bubble-point equation ln(sum x_i gamma_i Psat_i / P) = 0 is written on a Pyomo variable T and solved by
Pyomo's ``calculate_variable_from_constraint`` (Newton's method on the expressions); the result
agrees with ``bubble_t`` (``pip install ".[pyomo]"``).
"""

import matplotlib.pyplot as plt
import numpy as np
import pyomo.environ as pe
from pyomo.util.calc_var_value import calculate_variable_from_constraint

from brenvik import data
from brenvik.thermodynamic import bubble_t, lngamma_expr, psat_expr

pp = data.package("ethanol-water")  # NRTL, ideal vapor
P = 101325.0

m = pe.ConcreteModel()
m.T = pe.Var(initialize=350.0, bounds=(250.0, 500.0))
m.x = pe.Param(range(pp.n), mutable=True, initialize=0.5)
xs = [m.x[i] for i in range(pp.n)]
lng = lngamma_expr(pp, xs, m.T)
# in logarithms: nearly linear in 1/T, so that Newton's method takes full steps
# psat_expr is ln Psat [Pa]
m.bubble = pe.Constraint(expr=pe.log(sum(xs[i] * pe.exp(lng[i] + psat_expr(pp, i, m.T))
                                         for i in range(pp.n)) / P) == 0.0)

x1 = np.linspace(0.0, 1.0, 41)
T_pyomo, T_kernel = [], []
for v in x1:
    m.x[0], m.x[1] = v, 1.0 - v
    calculate_variable_from_constraint(m.T, m.bubble)
    T_pyomo.append(pe.value(m.T))
    T_kernel.append(bubble_t(pp, [v, 1.0 - v], P)[0])
print("largest difference:", np.abs(np.array(T_pyomo) - T_kernel).max(), "K")

fig, ax = plt.subplots()
ax.plot(x1, np.array(T_kernel) - 273.15, label="bubble_t")
ax.plot(x1[::4], np.array(T_pyomo)[::4] - 273.15, "o", mfc="none", label="Pyomo model")
ax.set(xlabel="x ethanol [mol/mol]", ylabel="bubble temperature [C]",
       title="Ethanol-water, NRTL, 1 atm: Pyomo and the C++ core")
ax.grid(True, alpha=0.3)
ax.legend()
