"""Graph nodes come from one helper: a layer names each link, and only the helper
builds the nodes."""
import ast
import os

import numpy as np
import pytest

import zazezad
from zazezad.tensor import QTensor, _graph

PACKAGE = os.path.dirname(zazezad.__file__)
# The tensor functions' result helper keeps its own grad-mode-aware list of links.
BUILDERS = {os.path.join("tensor", "_graph.py"), os.path.join("tensor", "_op.py")}


def test_only_the_helper_builds_graph_nodes():
    built_by_hand = []
    for folder, _, files in os.walk(PACKAGE):
        for name in files:
            path = os.path.join(folder, name)
            here = os.path.relpath(path, PACKAGE)
            if not name.endswith(".py") or here in BUILDERS:
                continue
            for node in ast.walk(ast.parse(open(path, encoding="utf-8").read())):
                if isinstance(node, ast.Call):
                    callee = node.func.attr if isinstance(node.func, ast.Attribute) else getattr(node.func, "id", "")
                    if callee == "GraphNode":
                        built_by_hand.append((here, node.lineno))
    assert built_by_hand == []


@pytest.mark.parametrize("takes_part, kept", [(None, ["a", "b", "c"]), (_graph.wants_grad, ["a", "c"])])
def test_links_keep_their_order_names_and_closures(takes_part, kept):
    tensors = {n: QTensor(np.ones(1), requires_grad=n != "b") for n in "abc"}
    closures = {n: (lambda g, n=n: n) for n in "abc"}
    nodes = _graph.graph_nodes([(tensors[n], closures[n], n + " grad") for n in "abc"], takes_part)
    assert [node.name for node in nodes] == [n + " grad" for n in kept]
    assert [(node.tensor, node.df) for node in nodes] == [(tensors[n], closures[n]) for n in kept]
