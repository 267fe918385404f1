"""Form codes of the DIPPR transport-property correlations kept on a property package.

A package keeps each transport parameter as a row of 8 numbers: 5 coefficients, the range Tl, Tu and
the form code that ``form_of`` gives (``PropertyPackage.transport[name][i, 7]``).
"""

import re

__all__ = ["form_of", "FORMS"]

# parameter -> {form code: what the form computes}. The codes are the DIPPR equation numbers
# (DIPPR 801 project; Perry's Chemical Engineers' Handbook, 8th ed., Section 2), T in K, C1..C5 the
# coefficients.
FORMS = {
    "MULDIP": {  # liquid viscosity [Pa s]
        101: "ln mu = C1 + C2/T + C3 ln T + C4 T^C5",
        100: "mu = C1 + C2 T + C3 T^2 + C4 T^3 + C5 T^4",
    },
    "MUVDIP": {  # vapor viscosity [Pa s]
        102: "mu = C1 T^C2 / (1 + C3/T + C4/T^2)",
    },
    "KLDIP": {  # liquid thermal conductivity [W/(m K)]
        100: "k = C1 + C2 T + C3 T^2 + C4 T^3 + C5 T^4",
        123: "k = C1 (1 + C2 t^(1/3) + C3 t^(2/3) + C4 t), t = 1 - T/Tc",
    },
    "KVDIP": {  # vapor thermal conductivity [W/(m K)]
        102: "k = C1 T^C2 / (1 + C3/T + C4/T^2)",
    },
    "SIGDIP": {  # surface tension [N/m]
        106: "sigma = C1 (1 - Tr)^(C2 + C3 Tr + C4 Tr^2 + C5 Tr^3)",
        100: "sigma = C1 + C2 T + C3 T^2 + C4 T^3 + C5 T^4",
    },
}

# a three-digit equation number standing on its own ("DIPPR 101", "eq. 101", "101: ln mu = ...")
_NUMBER = re.compile(r"(?<!\d)(?<!\d\.)(\d{3})(?!\d)(?!\.\d)")


def form_of(name, form):
    """Form code of the transport-property correlation `name` whose form text is `form`.

    The code is the DIPPR equation number that the form text names ("DIPPR 101", "eq. 101", "101"):
      MULDIP (liquid viscosity): 101, 100
      MUVDIP (vapor viscosity): 102
      KLDIP (liquid thermal conductivity): 100, 123
      KVDIP (vapor thermal conductivity): 102
      SIGDIP (surface tension): 106, 100
    Returns an int. Raises ValueError naming the form for a text that names none of the equations of
    that parameter, and naming the parameter for an unknown one.
    """
    forms = FORMS.get(name) if isinstance(name, str) else None
    if forms is None:
        raise ValueError("unknown transport parameter %r (known: %s)" % (name, ", ".join(FORMS)))
    m = _NUMBER.search(form) if isinstance(form, str) else None
    code = int(m.group(1)) if m else None
    if code not in forms:
        raise ValueError("%s: unknown form %r (known: %s)" % (
            name, form, ", ".join("DIPPR %d" % c for c in forms)))
    return code
