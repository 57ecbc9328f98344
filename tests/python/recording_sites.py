"""The places in the package's source that record a graph node, and which of them a run
of some code reaches: a table of recorded calls fails its coverage test when a new place
has no entry."""
import ast
import os
import sys

import zazezad
from zazezad.tensor import _graph, _op

PACKAGE = os.path.dirname(os.path.abspath(zazezad.__file__))
# Calls that make a node, by the name of the function called: result(...) and fused(...)
# of the tensor functions and engine operations, and reads_only(...) of nodes made by hand.
_RECORDING_CALLS = {"result", "fused", "reads_only"}
# The circuit layers that run their circuits outside the built-in simulator.
_CIRCUIT_LAYERS = os.path.join(PACKAGE, "qnn") + os.sep
_SIMULATOR = os.path.join(PACKAGE, "qnn", "vqc") + os.sep


def _called_name(call):
    f = call.func
    return f.id if isinstance(f, ast.Name) else f.attr if isinstance(f, ast.Attribute) else None


def _without_gradient(call):
    """A result(...) whose links are written out and all pass None for the gradient."""
    if len(call.args) < 2 or not isinstance(call.args[1], ast.List):
        return False
    return all(isinstance(link, ast.Tuple) and isinstance(link.elts[1], ast.Constant) and link.elts[1].value is None
               for link in call.args[1].elts)


def in_circuit_layer(site):
    """Whether a site lies in a circuit layer outside the built-in simulator."""
    path = site[0]
    return path.startswith(_CIRCUIT_LAYERS) and not path.startswith(_SIMULATOR)


def recording_sites():
    """(path, line) of every call in the package that records a node."""
    sites = set()
    own = os.path.abspath(_op.__file__)
    for folder, _, files in os.walk(PACKAGE):
        for file in files:
            path = os.path.join(folder, file)
            if not file.endswith(".py") or path == own:
                continue
            with open(path, encoding="utf-8") as f:
                tree = ast.parse(f.read(), path)
            for node in ast.walk(tree):
                if (isinstance(node, ast.Call) and _called_name(node) in _RECORDING_CALLS
                        and not _without_gradient(node)):
                    sites.add((path, node.lineno))
    return sites


def sites_reached(runs):
    """The recording calls that made a node while each of ``runs`` ran."""
    codes = {_op.result.__code__, _op.fused.__code__, _graph.reads_only.__code__}
    reached = set()

    def profile(frame, event, value):
        if event == "return" and frame.f_code in codes and getattr(value, "nodes", None):
            caller = frame.f_back
            reached.add((os.path.abspath(caller.f_code.co_filename), caller.f_lineno))
    for run in runs:
        sys.setprofile(profile)
        try:
            run()
        finally:
            sys.setprofile(None)
    return reached


def unreached_message(missing):
    return "no entry records a node at:\n" + "\n".join(
        "%s:%d" % (os.path.relpath(path, PACKAGE), line) for path, line in sorted(missing))
