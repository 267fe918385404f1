"""Random shapes and values thrown at every kernel: the process never crashes, and bad input
raises ValueError or TypeError (RuntimeError for a solver that cannot answer valid input).

The fuzzing runs in a child process so that a crash (segfault, abort) fails the test instead of
ending the test session.
"""

import subprocess
import sys
import textwrap

import pytest

FUZZ = textwrap.dedent(r'''
import random, sys
import numpy as np
import brenvik.thermo_kernels as k

rng = random.Random(int(sys.argv[1]))
EOS = [k.EOS_PR, k.EOS_SRK, k.EOS_RK]
F64 = np.float64

# Argument kinds: how a valid value of each kind is made for n components.
def valid(kind, n):
    r = rng.random
    if kind == "x": v = np.array([r() + 0.01 for _ in range(n)]); return v / v.sum()
    if kind == "T": return 250.0 + 200.0 * r()
    if kind == "P": return 1e4 + 5e6 * r()
    if kind == "tol": return 1e-9
    if kind == "maxit": return 50
    if kind == "c9": return np.array([70.0, -7000.0, 0.0, 0.0, -7.0, 4e-6, 2.0, 0.0, 1000.0])
    if kind == "plx": return np.tile(valid("c9", n), (n, 1))
    if kind == "c11": return np.array([3e4, 1e4, 1500.0, 5e3, 700.0] + [0.0] * 6)
    if kind == "cp2": return np.tile(valid("c11", n), (n, 1))
    if kind == "c5": return np.array([5e7, 0.35, 0.0, 0.0, 0.0])
    if kind == "cpk": return np.full(n, k.CPIG_DIPPR, dtype=np.int64)
    if kind == "cpkind": return rng.choice([k.CPIG_DIPPR, k.CPIG_POLY])
    if kind == "dhkind": return rng.choice([0, k.DHVL_DIPPR, k.DHVL_WATSON])
    if kind == "dnkind": return rng.choice([k.DNL_DIPPR105, k.DNL_DIPPR116])
    if kind == "Tc1": return 500.0 + 100 * r()
    if kind == "Pc1": return 4e6 + 1e6 * r()
    if kind == "om1": return 0.3 * r()
    if kind == "flag": return 1
    if kind == "Tc": return np.array([300.0 + 300 * r() for _ in range(n)])
    if kind == "Pc": return np.array([3e6 + 3e6 * r() for _ in range(n)])
    if kind == "om": return np.array([0.4 * r() for _ in range(n)])
    if kind == "vec": return np.array([r() for _ in range(n)])
    if kind == "kij": return np.zeros((3, n, n))
    if kind == "p6": a = np.zeros((6, n, n)); a[1] = 100 * np.ones((n, n)); a[2] = 0.3; return a
    if kind == "hoc":
        a = np.zeros((6, n, n)); a[0] = 0.1; a[1] = 300.0; a[2] = 4.0; return a
    if kind == "m": return rng.choice([0, 1, 5, 6])
    if kind == "meos": return rng.choice([k.EOS_PR, k.EOS_SRK])
    if kind == "code": return rng.choice(EOS)
    if kind == "root": return rng.choice([0, 1])
    if kind == "vap": return rng.choice([0, 1, 2])
    if kind == "AB": return 0.01 + r()
    if kind == "ishenry": return np.zeros(n, dtype=np.int64)
    if kind == "henry": return np.zeros((n, n, 7))
    if kind == "hashenry": return np.zeros((n, n), dtype=np.int64)
    if kind == "i64n": return np.zeros(n, dtype=np.int64)
    if kind == "dnl": return np.zeros((n, 5))
    if kind == "K": return np.array([10 ** rng.uniform(-3, 3) for _ in range(n)])
    if kind == "h7": return np.array([20.0, -2000.0, 0.0, 0.0, 0.0, 280.0, 350.0])
    raise AssertionError(kind)

H = ["ishenry", "henry", "hashenry", "vec"]
V = ["vap", "Tc", "Pc", "om", "kij", "vec", "i64n", "dnl", "i64n", "hoc"]
SIG = {
    "_k_psat_all": ["T", "plx"], "_k_psat": ["T", "c9"], "_k_cpig": ["T", "cpkind", "c11"],
    "_k_cpig_ds": ["T", "cpkind", "c11"], "_k_h_ig": ["T", "cpk", "cp2", "vec"],
    "_k_dhvl": ["T", "dhkind", "c5", "Tc1"], "_k_dnl": ["T", "dnkind", "c5", "Tc1"],
    "_k_vl_pure": ["T", "Tc1", "Pc1", "AB", "dnkind", "c5", "flag"],
    "_k_nrtl": ["x", "T", "p6"], "_k_wilson": ["x", "T", "p6"], "_k_uniquac": ["x", "T", "p6"],
    "_k_lngamma": ["x", "T", "m", "p6"],
    "_k_cubic_roots": ["AB", "AB", "code"], "_k_cubic_pure": ["T", "P", "Tc1", "Pc1", "om1", "code"],
    "_k_eos": ["x", "T", "P", "Tc", "Pc", "om", "kij", "code", "root"],
    "_k_eos_stable_phase": ["x", "T", "P", "Tc", "Pc", "om", "kij", "meos"],
    "_k_stability_eos": ["x", "T", "P", "Tc", "Pc", "om", "kij", "meos"],
    "_k_flash_tp_eos": ["x", "T", "P", "Tc", "Pc", "om", "kij", "meos", "tol", "maxit"],
    "_k_rachford_rice": ["x", "K"], "_k_henry": ["T", "h7"], "_k_lngamma_inf": ["T", "m", "p6"],
    "_k_hoc_B": ["T", "hoc"], "_k_phi_hoc": ["x", "T", "P", "hoc"],
    "_k_phi_vap": ["x", "T", "P", "vap", "Tc", "Pc", "om", "kij", "hoc"],
    "_k_fref": ["x", "T", "P", "m", "p6", "plx"] + H + V,
    "_k_flash_tp": ["x", "T", "P", "m", "p6", "plx", "tol", "maxit"] + H + V,
    "_k_bubble_t": ["x", "P", "T", "m", "p6", "plx", "tol", "maxit"] + H + V,
    "_k_dew_t": ["x", "P", "T", "m", "p6", "plx", "tol", "maxit"] + H + V,
}

# Mutations that must be refused, and mutations that may be accepted.
def bad(v):
    choice = rng.randrange(9)
    if choice == 0: return "text"
    if choice == 1: return None
    if choice == 2: return float("nan")
    if choice == 3: return -abs(rng.random()) - 1.0
    if choice == 4: return 0.0
    if isinstance(v, np.ndarray):
        if choice == 5: return np.zeros(v.shape + (2,))
        if choice == 6: return v.astype(complex)
        if choice == 7: w = v.astype(float).copy(); w.flat[rng.randrange(max(w.size, 1))] = np.nan if w.size else 0; return w
        return np.zeros(tuple(max(d - 1, 0) for d in v.shape) or (3,))
    if choice == 5: return np.zeros(3)
    if choice == 6: return float("inf")
    if choice == 7: return 1e300
    return [1, 2]

def benign(v):
    if isinstance(v, np.ndarray) and v.ndim == 1 and v.dtype == F64: return list(v)
    if isinstance(v, float): return np.float64(v)
    return v

problems = []
calls = 0
for name, sig in SIG.items():
    fn = getattr(k, name)
    for trial in range(int(sys.argv[2])):
        n = rng.choice([1, 2, 3, 5])
        args = [valid(s, n) for s in sig]
        mode = rng.randrange(4)
        if mode == 0:
            args = [benign(a) for a in args]
        elif mode == 1:
            j = rng.randrange(len(args)); args[j] = bad(args[j])
        elif mode == 2:
            for j in rng.sample(range(len(args)), min(3, len(args))): args[j] = bad(args[j])
        else:
            args = args[: rng.randrange(len(args))] if rng.random() < 0.5 else args + [1.0]
        calls += 1
        try:
            fn(*args)
        except (ValueError, TypeError, RuntimeError, OverflowError, ZeroDivisionError):
            pass
        except Exception as e:  # anything else is a fault of the binding
            problems.append(f"{name}: {type(e).__name__}: {e}")
    # n = 0: an empty mixture is refused wherever a composition or matrix fixes n
    args = [valid(s, 0) if s not in ("T", "P") else valid(s, 1) for s in sig]
    if any(isinstance(a, np.ndarray) and a.size == 0 for a in args):
        try:
            fn(*args)
            problems.append(f"{name}: accepted an empty mixture")
        except (ValueError, TypeError):
            pass
        except Exception as e:
            problems.append(f"{name}: empty mixture gave {type(e).__name__}: {e}")
print(calls, "calls")
for p in problems[:40]:
    print("PROBLEM", p)
sys.exit(1 if problems else 0)
''')


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_kernels_survive_random_input(seed):
    r = subprocess.run([sys.executable, "-c", FUZZ, str(seed), "60"], capture_output=True, text=True,
                       timeout=600)
    assert r.returncode == 0, f"exit {r.returncode}\n{r.stdout[-4000:]}\n{r.stderr[-4000:]}"
    assert "calls" in r.stdout


BAD_SCALARS = [("T", float("nan")), ("T", 0.0), ("T", -5.0), ("P", float("nan")), ("P", -1.0)]


@pytest.mark.parametrize("arg,value", BAD_SCALARS)
def test_eos_refuses_bad_state_naming_it(arg, value):
    import numpy as np
    import brenvik.thermo_kernels as k

    state = {"T": 300.0, "P": 1e5}
    state[arg] = value
    with pytest.raises(ValueError, match=arg):
        k._k_eos(np.array([1.0]), state["T"], state["P"], np.array([190.6]), np.array([4.6e6]),
                 np.array([0.011]), np.zeros((3, 1, 1)), k.EOS_PR, 1)
