"""The traced-graph walk, the op collection and the graph inputs and outputs."""
from collections import OrderedDict

import pytest

from zazezad.onnx import export
from zazezad.onnx.export import OPNodesInfo, find_input_output, get_opinfo, toposort_onnx


class Link:
    def __init__(self, tensor):
        self.tensor = tensor


class Traced:
    """A traced tensor: links to its inputs and the record of the op that made it."""

    def __init__(self, name, inputs=(), opname=None):
        self.name = name
        self.link_nodes = [Link(t) for t in inputs]
        self.oplinkinfo = None if opname is None else record(opname, [t.name for t in inputs], [name])


def record(opid, ins, outs, shape=(2,)):
    return OPNodesInfo(opid, opid, list(ins), [list(shape)] * len(ins), list(outs),
                       [list(shape)] * len(outs), {}, [], [])


@pytest.fixture
def diamond():
    x = Traced("x")
    a = Traced("a", [x], "A")
    c = Traced("c", [a], "C")
    d = Traced("d", [a], "D")
    return {t.name: t for t in (x, a, c, d, Traced("e", [c, d], "E"))}


def test_diamond_counts_walk_and_collection(diamond):
    calls = []

    def parents(t):
        calls.append(t.name)
        return export.get_prev_onnx(t)

    walk = toposort_onnx(diamond["e"], parents)
    assert calls == []  # lazy until the first tensor is asked for
    assert [t.name for t in walk] == ["e", "d", "c", "a", "x"]
    assert sorted(calls) == sorted(["e", "d", "c", "a", "x"] * 2)
    assert list(get_opinfo(diamond["e"])) == ["E", "D", "C", "A"]


def test_tensor_used_twice_is_walked_once():
    x = Traced("x")
    y = Traced("y", [x, x], "Mul")
    assert [t.name for t in toposort_onnx(y)] == ["y", "x"]


def test_long_chain_needs_no_recursion():
    t = Traced("t0")
    for i in range(1, 100_001):
        t = Traced("t%d" % i, [t], "op%d" % i)
    ops = get_opinfo(t)
    assert len(ops) == 100_000 and next(iter(ops)) == "op100000"


def test_first_record_of_an_op_id_wins_and_other_values_are_skipped():
    x = Traced("x")
    x.oplinkinfo = "not a record"
    a = Traced("a", [x], "Same")
    b = Traced("b", [x], "Same")
    b.oplinkinfo = record("Same", ["x"], ["b"])
    first = a.oplinkinfo
    out = Traced("out", [a, b], "Out")
    ops = get_opinfo(out)
    assert list(ops) == ["Out", "Same"] and ops["Same"] is b.oplinkinfo is not first


def test_default_parents_are_bound_at_definition(monkeypatch, diamond):
    monkeypatch.setattr(export, "get_prev_onnx", lambda t: [])
    assert len(list(toposort_onnx(diamond["e"]))) == 5


def test_unhashable_start_fails():
    with pytest.raises(TypeError):
        list(toposort_onnx([1, 2]))


def test_chain_inputs_and_outputs():
    ops = OrderedDict([("B", record("B", ["b"], ["c"])), ("A", record("A", ["a"], ["b"]))])
    x, y = find_input_output(ops)
    assert list(x) == ["a"] and list(y) == ["c"]
    assert x["a"] == {"shape": [2], "dtype": None}


def test_cycle_of_ids_gives_empty_maps():
    ops = OrderedDict([("A", record("A", ["t1"], ["t2"])), ("B", record("B", ["t2"], ["t1"]))])
    assert find_input_output(ops) == (OrderedDict(), OrderedDict())


def test_empty_table_is_refused():
    with pytest.raises(ValueError, match=r"^input OrderedDict\(\) and output OrderedDict\(\) "
                                         r"for onnx model should not be identical\.$"):
        find_input_output(OrderedDict())


def test_first_consumption_holds_and_shapes_must_agree():
    one = record("A", ["t", "t"], ["u"])
    one.op_input_dtype_lists = [6, 7]
    assert find_input_output(OrderedDict(A=one))[0]["t"]["dtype"] == 6
    other = record("B", ["t"], ["v"], shape=(3,))
    with pytest.raises(AssertionError):
        find_input_output(OrderedDict(A=one, B=other))
