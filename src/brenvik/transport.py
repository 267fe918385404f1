"""Form codes of the DIPPR transport-property correlations kept on a property package."""

# DIPPR equation numbers by the form text of an Aspen Plus report
_FORMS = {
    "MULDIP": 101,  # liquid viscosity
    "MUVDIP": 102,  # vapor viscosity
    "KLDIP": 100,   # liquid thermal conductivity
    "KVDIP": 102,   # vapor thermal conductivity
    "SIGDIP": 106,  # surface tension
}


def form_of(name, form):
    """Numeric form code (a DIPPR equation number) of transport parameter `name` with form text `form`.

    A form text naming an equation ("DIPPR 105", "eq. 102", "105") gives that number; otherwise the
    usual equation of the parameter is returned. Raises KeyError for an unknown parameter name.
    """
    import re

    default = _FORMS[name]
    if form:
        m = re.search(r"(\d{3})", str(form))
        if m:
            return float(m.group(1))
    return float(default)
