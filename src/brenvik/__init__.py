"""brenvik: thermodynamic properties and phase equilibria of mixtures in Aspen Plus conventions.

Units are those of Aspen Plus SI: K, Pa, kmol, J. The public interface is the module
``brenvik.thermodynamic``; the numerical kernels are in ``brenvik.thermo_kernels``.
"""

__version__ = "0.1.0"

#: Universal gas constant [J/(kmol K)] (CODATA 2018, exact).
R = 8314.46261815324
