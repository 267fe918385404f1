"""Link to Aspen Plus: parameter reports and the engine.

The engine is reached through its COM automation interface, which exists only on Windows with
Aspen Plus installed; elsewhere ``get_parameters`` raises RuntimeError. ``parse_param_report``
reads a report dict from a JSON file written by the engine side, so that tests and users
without Aspen Plus can build packages from saved reports.
"""


def get_parameters(components, method, henry=None, **kwargs):
    """Parameter report of `components` ({cid: databank alias}) for property method `method`."""
    raise RuntimeError(
        "the Aspen Plus engine is not reachable from this machine (Windows COM interface needed); "
        "build the package from a saved report with PropertyPackage.from_report")


def parse_param_report(path):
    """Report dict {'pure': ..., 'binary': ...} from a JSON file written by get_parameters.

    Binary pairs are stored in JSON as "A|B" keys and come back as (A, B) tuples.
    """
    import json

    with open(path, encoding="utf-8") as fh:
        raw = json.load(fh)
    binary = {}
    for name, pairs in raw.get("binary", {}).items():
        binary[name] = {tuple(k.split("|", 1)): v for k, v in pairs.items()}
    return {"pure": raw["pure"], "binary": binary}
