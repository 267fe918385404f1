"""The type stubs shipped with the package agree with the extension modules: every public name
is in the stub, and every function of the stub has the module's parameters in the same order,
of the same kind, with the same defaults (as inspect.signature reads them)."""

import ast
import inspect
import pathlib
import types

import pytest

import brenvik
from brenvik import thermo_kernels, thermodynamic

PKG = pathlib.Path(brenvik.__file__).parent
MODULES = [thermodynamic, thermo_kernels]


def stub_tree(module):
    name = module.__name__.rsplit(".", 1)[1]
    return ast.parse((PKG / f"{name}.pyi").read_text())


def stub_names(tree):
    names = set()
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            names.add(node.target.id)
        elif isinstance(node, (ast.Import, ast.ImportFrom)):
            names.update(a.asname for a in node.names if a.asname)
    return names


def stub_parameters(fn: ast.FunctionDef, skip_first=False):
    """(name, kind, default) of each parameter of a stub function."""
    a = fn.args
    pos = a.posonlyargs + a.args
    defaults = [None] * (len(pos) - len(a.defaults)) + list(a.defaults)
    out = [(p.arg, "positional", d) for p, d in zip(pos, defaults)]
    if a.vararg:
        out.append((a.vararg.arg, "*args", None))
    out += [(p.arg, "keyword", d) for p, d in zip(a.kwonlyargs, a.kw_defaults)]
    if a.kwarg:
        out.append((a.kwarg.arg, "**kwargs", None))
    out = [(n, k, inspect.Parameter.empty if d is None else ast.literal_eval(d)) for n, k, d in out]
    return out[1:] if skip_first else out


KIND = {
    inspect.Parameter.POSITIONAL_ONLY: "positional",
    inspect.Parameter.POSITIONAL_OR_KEYWORD: "positional",
    inspect.Parameter.VAR_POSITIONAL: "*args",
    inspect.Parameter.KEYWORD_ONLY: "keyword",
    inspect.Parameter.VAR_KEYWORD: "**kwargs",
}


def live_parameters(obj):
    return [(p.name, KIND[p.kind], p.default) for p in inspect.signature(obj).parameters.values()]


def public_names(module):
    return {n for n, v in vars(module).items()
            if not n.startswith("_") and not isinstance(v, types.ModuleType)}


@pytest.mark.parametrize("module", MODULES, ids=lambda m: m.__name__)
def test_every_public_name_is_in_the_stub(module):
    missing = public_names(module) - stub_names(stub_tree(module))
    assert not missing, f"{sorted(missing)} of {module.__name__} are not in its stub"


@pytest.mark.parametrize("module", MODULES, ids=lambda m: m.__name__)
def test_stub_functions_match_the_module(module):
    functions = [n for n in stub_tree(module).body if isinstance(n, ast.FunctionDef)]
    assert functions
    for fn in functions:
        live = getattr(module, fn.name, None)
        assert live is not None, f"the stub has {fn.name}, {module.__name__} has not"
        assert stub_parameters(fn) == live_parameters(live), fn.name


def test_property_package_members_match_the_stub():
    cls_node = next(n for n in stub_tree(thermodynamic).body
                    if isinstance(n, ast.ClassDef) and n.name == "PropertyPackage")
    methods = {n.name: n for n in cls_node.body if isinstance(n, ast.FunctionDef)}
    # the constructor as inspect.signature shows the class
    assert stub_parameters(methods["__init__"], skip_first=True) == live_parameters(thermodynamic.PropertyPackage)
    for name in ("from_report", "from_aspen", "with_method", "set_henry"):
        live = live_parameters(getattr(thermodynamic.PropertyPackage, name))
        if live and live[0][0] == "self":
            live = live[1:]
        assert stub_parameters(methods[name], skip_first=True) == live, name


def test_typed_marker_and_signatures_of_the_native_functions():
    assert (PKG / "py.typed").is_file()
    # every function of both modules, private ones included, has a signature
    for module in MODULES:
        for name, value in vars(module).items():
            if callable(value) and not isinstance(value, type) and not name.startswith("__"):
                inspect.signature(value)
    assert str(inspect.signature(thermo_kernels._k_psat)) == "(T, c)"
    assert str(inspect.signature(thermodynamic.flash_tp)) == "(pp, z, T, P, tol=1e-10, maxit=500)"


def test_constructor_names_a_misspelt_keyword_and_repr(make_package):
    from brenvik import data

    kwargs = data.sample("ethanol-water")
    kwargs["nrtll"] = kwargs.pop("nrtl")
    with pytest.raises(TypeError, match="got an unexpected keyword argument 'nrtll'"):
        thermodynamic.PropertyPackage(**kwargs)
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'pure'"):
        thermodynamic.PropertyPackage(["A"], "NRTL")
    pp = make_package("ethanol-water")
    assert repr(pp) == "PropertyPackage(method='NRTL', components=['ETHANOL', 'WATER'])"
    assert repr(pp.with_method("WILSON")).startswith("PropertyPackage(method='WILSON'")
