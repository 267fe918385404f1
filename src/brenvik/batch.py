"""Thermodynamic functions of brenvik.thermodynamic evaluated over arrays of states.

Each function has the name and the arguments of the scalar function it repeats, takes T, P
(and T0, P0) as scalars or vectors and compositions as one row (the same for every state) or
one row per state, broadcast as numpy does, and returns a dict of numpy arrays: the keys of
the scalar result with a leading axis of N states, plus ``status``, one string per state:
"converged", "not converged" (the scalar function returned its last iterate), or the message
of the error that the scalar function raises for that state (its numbers are then NaN). A
failing state never stops the batch.

The loops run in C++ with the GIL released and call the same core functions as the scalar
functions, so every entry equals the scalar function's answer for that state; ``threads``
splits the states over that many threads. States the C++ loop cannot finish by itself run
through the scalar function with the GIL held: a cubic-equation-of-state flash that needs the
SciPy Gibbs minimisation, the bubble points of the cubic equations of state (bracketed with
the TP flash), a package with an electrolyte solver, and any state that fails. A state
finished in C++ logs no warning when it did not converge: its status says so.

Example::

    from brenvik import batch
    r = batch.flash_tp(pp, [0.3, 0.3, 0.4], T=np.linspace(320.0, 380.0, 1000), P=101325.0)
    r["beta"], r["x"], r["status"]
"""

import numpy as np

from brenvik import thermodynamic as _td

__all__ = ["flash_tp", "bubble_t", "bubble_p", "kvalues", "lngamma", "flash_vlle"]


def _rows(name, value):
    """A composition argument as (M, n) float64: one row or one row per state."""
    a = np.ascontiguousarray(value, dtype=float)
    if a.ndim == 1:
        return a.reshape(1, -1)
    if a.ndim != 2:
        raise ValueError(
            f"argument '{name}' must be one composition (1-D) or one per state (2-D), "
            f"got {a.ndim} dimensions")
    if a.shape[0] == 0:
        raise ValueError(f"argument '{name}' has no states")
    return a


def _column(name, value):
    """A scalar argument as (M,) float64: a number or one per state."""
    if value is None:
        raise TypeError(f"argument '{name}' must be a number or an array of numbers, got None")
    a = np.ascontiguousarray(value, dtype=float)
    if a.ndim == 0:
        return a.reshape(1)
    if a.ndim != 1:
        raise ValueError(
            f"argument '{name}' must be a number or a 1-D array of one per state, "
            f"got {a.ndim} dimensions")
    if a.shape[0] == 0:
        raise ValueError(f"argument '{name}' has no states")
    return a


def _broadcast(**arrays):
    """Checks that the numbers of states (the leading axes) broadcast: each 1 or one N."""
    lengths = {k: v.shape[0] for k, v in arrays.items()}
    n = max(lengths.values())
    bad = {k: m for k, m in lengths.items() if m not in (1, n)}
    if bad:
        given = ", ".join(f"{k}: {m}" for k, m in lengths.items())
        raise ValueError(f"the numbers of states do not broadcast ({given}); each must be 1 or {n}")


def _threads(threads):
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)):
        raise TypeError(f"argument 'threads' must be an integer, got {type(threads).__name__}")
    return int(threads)


def flash_tp(pp, z, T, P, tol=1e-10, maxit=500, *, threads=1):
    """TP flash of every state (see brenvik.thermodynamic.flash_tp).

    z: feed amounts, (n,) or (N, n); T [K], P [Pa]: numbers or (N,). Returns a dict with
    beta (N,), x and y (N, n), H [J/kmol] (N,), S [J/kmol-K] (N,), iterations (N,) int64,
    T and P (N,), status (N,). A cubic-equation-of-state state whose successive substitution
    finds no split goes through the scalar flash_tp (SciPy Gibbs minimisation) with the GIL
    held; so does every state of a package with an electrolyte solver.
    """
    zr, Tc, Pc = _rows("z", z), _column("T", T), _column("P", P)
    _broadcast(z=zr, T=Tc, P=Pc)
    return _td._batch_flash_tp(pp, zr, Tc, Pc, tol, maxit, _threads(threads))


def bubble_t(pp, x, P, T0=350.0, tol=1e-09, maxit=100, *, threads=1):
    """Bubble temperature of every state (see brenvik.thermodynamic.bubble_t).

    x: liquid amounts, (n,) or (N, n); P [Pa], T0 [K]: numbers or (N,). Returns a dict with
    T [K] (N,), y (N, n) and status (N,). Cubic equations of state run each state through
    the scalar bubble_t with the GIL held.
    """
    xr, Pc, T0c = _rows("x", x), _column("P", P), _column("T0", T0)
    _broadcast(x=xr, P=Pc, T0=T0c)
    return _td._batch_bubble_t(pp, xr, Pc, T0c, tol, maxit, _threads(threads))


def bubble_p(pp, x, T, P0=100000.0, *, threads=1):
    """Bubble pressure of every state (see brenvik.thermodynamic.bubble_p).

    x: liquid amounts, (n,) or (N, n); T [K], P0 [Pa]: numbers or (N,). Returns a dict with
    P [Pa] (N,), y (N, n) and status (N,). Cubic equations of state run each state through
    the scalar bubble_p with the GIL held.
    """
    xr, Tc, P0c = _rows("x", x), _column("T", T), _column("P0", P0)
    _broadcast(x=xr, T=Tc, P0=P0c)
    return _td._batch_bubble_p(pp, xr, Tc, P0c, _threads(threads))


def kvalues(pp, T, P, x, y=None, *, threads=1):
    """Equilibrium ratios of every state (see brenvik.thermodynamic.kvalues).

    T [K], P [Pa]: numbers or (N,); x (and y): (n,) or (N, n). Returns a dict with K (N, n)
    and status (N,) ("converged" for every state that has its K-values).
    """
    Tc, Pc, xr = _column("T", T), _column("P", P), _rows("x", x)
    if y is None:
        _broadcast(T=Tc, P=Pc, x=xr)
        return _td._batch_kvalues(pp, Tc, Pc, xr, None, _threads(threads))
    yr = _rows("y", y)
    _broadcast(T=Tc, P=Pc, x=xr, y=yr)
    return _td._batch_kvalues(pp, Tc, Pc, xr, yr, _threads(threads))


def lngamma(pp, x, T, *, threads=1):
    """ln activity coefficients of every state (see brenvik.thermodynamic.lngamma).

    x: (n,) or (N, n); T [K]: a number or (N,). Returns a dict with lngamma (N, n) and
    status (N,) ("converged" for every state that has its values).
    """
    xr, Tc = _rows("x", x), _column("T", T)
    _broadcast(x=xr, T=Tc)
    return _td._batch_lngamma(pp, xr, Tc, _threads(threads))


def flash_vlle(pp, z, P, T=None, H=None, S=None, beta=None, tol=1e-10, maxit=500, *, threads=1):
    """Vapor-liquid-liquid flash of every state (see brenvik.thermodynamic.flash_vlle).

    z: feed amounts, (n,) or (N, n); P [Pa] and the one quantity given (T [K], H
    [J/kmol], S [J/kmol-K] or beta): numbers or (N,). Returns a dict with phases (N,) strings,
    fractions (N, 3), y, x1 and x2 (N, n), H (N,), S (N,), iterations (N,) int64, T and P (N,),
    status (N,).
    """
    given = [(k, v) for k, v in enumerate((T, H, S, beta)) if v is not None]
    if len(given) != 1:
        raise ValueError("Give exactly one of T, H, S, beta")
    which, value = given[0]
    name = ("T", "H", "S", "beta")[which]
    zr, Pc, Vc = _rows("z", z), _column("P", P), _column(name, value)
    _broadcast(z=zr, P=Pc, **{name: Vc})
    return _td._batch_flash_vlle(pp, zr, Pc, which, Vc, tol, maxit, _threads(threads))
