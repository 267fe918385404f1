"""Sphinx configuration of the brenvik documentation (build: see index.rst)."""

import os
import re

import matplotlib

# autodoc documents the extension modules themselves (their docstrings carry the units), not
# their type stubs
os.environ["SPHINX_AUTODOC_IGNORE_NATIVE_MODULE_TYPE_STUBS"] = "1"

matplotlib.use("Agg")

project = "brenvik"
author = "the brenvik developers"
copyright = "the brenvik developers"
try:
    import brenvik

    release = brenvik.__version__
except ImportError:  # the docs describe an installed (or built) brenvik
    raise SystemExit("the documentation needs brenvik importable: pip install \".[docs]\" first")

extensions = [
    "sphinx.ext.autodoc",
    "sphinx.ext.mathjax",
    "sphinx.ext.intersphinx",
    "numpydoc",
    "sphinx_gallery.gen_gallery",
]

html_theme = "furo"
html_title = "brenvik " + release
exclude_patterns = ["_build", "examples", "auto_examples/*.ipynb", "auto_examples/*.py", "auto_examples/*.zip",
                    "auto_examples/*.md5", "auto_examples/*.json"]

autodoc_member_order = "bysource"
autodoc_default_options = {"members": True, "undoc-members": True}
# the stubs (.pyi) carry the types; the docstrings carry units and meanings
autodoc_typehints = "none"
numpydoc_show_class_members = False
numpydoc_validation_checks = set()

intersphinx_mapping = {"python": ("https://docs.python.org/3", None)}
intersphinx_disabled_reftypes = ["*"]
intersphinx_timeout = 5
if os.environ.get("BRENVIK_DOCS_OFFLINE", "1") == "1":
    intersphinx_mapping = {}

sphinx_gallery_conf = {
    "examples_dirs": "examples",
    "gallery_dirs": "auto_examples",
    # scripts named plot_*.py run at build time and show their figures; the others are shown
    # as they are (a Dask cluster, an optimisation solver)
    "filename_pattern": r"/plot_",
    "download_all_examples": False,
    "remove_config_comments": True,
    "within_subsection_order": "FileNameSortKey",
}


def _indented_blocks(app, what, name, obj, options, lines):
    """A docstring line ending in ':' followed by more deeply indented lines (a plain-text table,
    as the docstrings of the module functions write them) is shown as a literal block."""
    if name.startswith("brenvik.thermodynamic"):
        return  # laid out by _plain_text

    def indent(line):
        return len(line) - len(line.lstrip())

    out, k = [], 0
    while k < len(lines):
        line = lines[k]
        nxt = lines[k + 1] if k + 1 < len(lines) else ""
        if line.rstrip().endswith(":") and not line.rstrip().endswith("::") and nxt.strip() \
                and indent(nxt) > indent(line):
            out += [line.rstrip() + ":", ""]
            k += 1
            while k < len(lines) and (not lines[k].strip() or indent(lines[k]) > indent(line)):
                out.append(lines[k])
                k += 1
            out.append("")
            continue
        out.append(line)
        k += 1
    lines[:] = out


_RST = str.maketrans({c: "\\" + c for c in "\\*`_|"})


def _plain_text(app, what, name, obj, options, lines):
    """The docstrings of the extension module are plain text laid out for help(): the first
    paragraph is shown as text, the rest as it is laid out (a literal block)."""
    if not name.startswith("brenvik.thermodynamic"):
        return
    text = "\n".join(lines).strip("\n")
    if not text:
        return
    import textwrap

    first, _, rest = text.partition("\n\n")
    head = [ln.strip().translate(_RST) for ln in first.splitlines()]
    if len(head) > 1 and head[0].strip():
        # a first paragraph of several lines laid out by hand: only its first line is text
        rest = "\n".join(first.splitlines()[1:]) + ("\n\n" + rest if rest else "")
        head = head[:1]
    lines[:] = head
    rest = textwrap.dedent(rest.strip("\n"))
    if rest.strip():
        lines += ["", "::", ""] + ["    " + ln for ln in rest.splitlines()] + [""]


_BARS = re.compile(r"(?<!\\)\|(?=\S)([^|`\n]*?\S)\|")


def _absolute_values(app, what, name, obj, options, lines):
    """|a - b| in a docstring is an absolute value, not a substitution of reStructuredText."""
    if name.startswith("brenvik.thermodynamic"):
        return  # shown as laid out by _plain_text
    lines[:] = [_BARS.sub(r"\\|\1\\|", ln) for ln in lines]


def setup(app):
    app.connect("autodoc-process-docstring", _absolute_values, priority=350)
    app.connect("autodoc-process-docstring", _plain_text, priority=300)
    app.connect("autodoc-process-docstring", _indented_blocks, priority=400)
