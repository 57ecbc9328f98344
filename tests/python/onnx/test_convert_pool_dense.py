"""Pooling, one-dimensional convolution and dense-layer converters: node forms, the
pooling layers' records, and traced layers in onnxruntime against the engine."""
from types import SimpleNamespace

import numpy as np
import pytest

from zazezad import tensor as T
from zazezad.nn.conv import Conv1D
from zazezad.nn.linear import Linear
from zazezad.nn.pooling import AvgPool1D, AvgPool2D, MaxPool1D, MaxPool2D
from zazezad.onnx import convert

from converter_case import export_and_compare, op_types, run_nodes

pytestmark = pytest.mark.usefixtures("fresh_registry")


def attributes(node):
    from onnx import helper
    return {a.name: helper.get_attribute_value(a) for a in node.attribute}


POOLS = [(convert.convert_Avgpooling, "AveragePool", {"count_include_pad": 1}),
         (convert.convert_MaxPooling, "MaxPool", {})]


@pytest.mark.parametrize("fn,op_type,extra", POOLS, ids=["avg", "max"])
def test_pooling_forms(fn, op_type, extra):
    names, inits = ["x"], []
    auto = fn(names, ["y"], {"auto_pad": "VALID", "pads": [1, 1, 1, 1], "strides": [2, 2],
                             "kernal_shape": [3, 3]}, None, inits)
    assert auto.op_type == op_type and list(auto.input) == ["x"] and auto.name == ""
    assert attributes(auto) == dict(auto_pad=b"VALID", strides=[2, 2], kernel_shape=[3, 3], **extra)
    explicit = fn(names, ["y", "z"], {"pads": [1, 0, 1, 0], "strides": [1, 2], "kernal_shape": [2, 2]},
                  None, inits)
    assert attributes(explicit) == dict(pads=[1, 0, 1, 0], strides=[1, 2], kernel_shape=[2, 2], ceil_mode=0,
                                        **extra)
    assert list(explicit.output) == ["y", "z"] and names == ["x"] and inits == [] and convert.node_idx == 0


@pytest.mark.parametrize("fn", [POOLS[0][0], POOLS[1][0]], ids=["avg", "max"])
@pytest.mark.parametrize("attr,missing", [
    ({"strides": [1], "pads": [0, 0], "kernel_shape": [2]}, "kernal_shape"),
    ({"strides": [1], "kernal_shape": [2]}, "pads"),
    ({"auto_pad": "VALID", "kernal_shape": [2]}, "strides"),
])
def test_pooling_missing_keys(fn, attr, missing):
    with pytest.raises(KeyError, match=missing):
        fn(["x"], ["y"], attr, None, None)


def conv_attr(ph, kshape=(8, 4, 3, 1), dh=1, sh=1, groups=1):
    return SimpleNamespace(ph=ph, dh=dh, kshape=list(kshape), sh=sh, groups=groups)


@pytest.mark.parametrize("ph,padding", [
    (0, {"pads": [0, 0]}), (2, {"pads": [2, 2]}), ("same", {"auto_pad": b"SAME_UPPER"}),
    ("SAME", {"auto_pad": b"SAME_UPPER"}), ("valid", {"auto_pad": b"VALID"}),
    ("VALID", {"auto_pad": b"VALID"}), ("Same", {"pads": [b"Same", b"Same"]}),
])
def test_conv1d_forms(ph, padding):
    names = ["x", "w", "b"]
    node = convert.convert_Conv1D(names, ["y"], conv_attr(ph, dh=2, sh=3, groups=2), None)
    assert node.op_type == "Conv" and list(node.input) == names and names == ["x", "w", "b"]
    assert attributes(node) == dict(dilations=[2], kernel_shape=[3], strides=[3], group=2, **padding)
    assert convert.node_idx == 0


def test_conv1d_missing_attribute_and_short_kernel_shape():
    with pytest.raises(AttributeError, match="kshape"):
        convert.convert_Conv1D(["x"], ["y"], SimpleNamespace(ph=0, dh=1), None)
    with pytest.raises(IndexError):
        convert.convert_Conv1D(["x"], ["y"], conv_attr(0, kshape=[8, 4]), None)


@pytest.mark.parametrize("inputs,if_rank_2,chain", [
    (["x", "W", "b"], True, [("Gemm", ["x", "W", "b"], ["y"])]),
    (["x", "W"], True, [("Gemm", ["x", "W"], ["y"])]),
    (["x", "W", "b"], 1, [("Gemm", ["x", "W", "b"], ["y"])]),
    (["x", "W", "b"], False, [("MatMul", ["x", "W"], ["y_mid_result_MatMul"]),
                              ("Add", ["y_mid_result_MatMul", "b"], ["y"])]),
    (["x", "W"], False, [("MatMul", ["x", "W"], ["y"])]),
])
def test_linear_forms(inputs, if_rank_2, chain):
    names = list(inputs)
    nodes = convert.convert_Linear(names, ["y"], None, None, if_rank_2)
    assert [(n.op_type, list(n.input), list(n.output)) for n in nodes] == chain
    assert all(not n.attribute and n.name == "" for n in nodes) and names == inputs
    assert convert.convert_Linear(names, ["y"], None, None)[0].op_type == "Gemm"


def test_linear_matmul_add_in_onnxruntime():
    x = np.arange(24, dtype=np.float32).reshape(2, 3, 4) / 7
    w = np.arange(8, dtype=np.float32).reshape(4, 2) - 3
    b = np.array([0.5, -1.0], np.float32)
    nodes = convert.convert_Linear(["x", "W", "b"], ["y"], None, None, False)
    want = x @ w + b
    np.testing.assert_allclose(run_nodes(nodes, {"x": x, "W": w, "b": b}, {"y": want})["y"], want, rtol=1e-6)


# ---- records of the pooling layers and traced layers

@pytest.mark.parametrize("layer,attrs", [
    (MaxPool2D([2, 3], [1, 2], [1, 0]), {"strides": [1, 2], "kernal_shape": [2, 3], "pads": [1, 0, 1, 0]}),
    (AvgPool1D(3, 1, "same"), {"strides": [1], "kernal_shape": [3], "auto_pad": "SAME_UPPER"}),
    (MaxPool1D(2, 2, "valid"), {"strides": [2], "kernal_shape": [2], "auto_pad": "VALID"}),
])
def test_pooling_records_hold_onnx_padding(layer, attrs, monkeypatch):
    from zazezad.onnx import export
    captured = []
    monkeypatch.setattr(export, "OPNodesInfo", lambda *fields: captured.append(fields[1:7:5]))
    monkeypatch.setitem(export.global_dict, "save_constant", True)
    layer(T.QTensor(np.ones([1, 1, 6, 6] if isinstance(layer, MaxPool2D) else [1, 1, 6], np.float32)))
    assert captured == [(type(layer).__name__, attrs)]


IMAGE = (np.arange(2 * 3 * 7 * 6, dtype=np.float32).reshape(2, 3, 7, 6) % 11 - 5) / 3
SIGNAL = IMAGE.reshape(2, 3, 42)


@pytest.mark.parametrize("make", [
    lambda: MaxPool2D([2, 2], [2, 2]), lambda: AvgPool2D([3, 3], [2, 1], "same"),
    lambda: AvgPool2D([2, 3], [1, 2], [1, 1]), lambda: MaxPool2D([3, 2], [2, 1], [1, 1]),
    lambda: MaxPool2D([3, 3], [1, 1], "same"),
], ids=["max", "avg-same", "avg-pads", "max-pads", "max-same"])
def test_traced_pooling_2d_equals_the_engine(make):
    export_and_compare(make(), IMAGE)


@pytest.mark.parametrize("make", [
    lambda: MaxPool1D(2, 2), lambda: AvgPool1D(5, 1, "same"), lambda: AvgPool1D(4, 3, 2),
    lambda: MaxPool1D(3, 1, 1),
], ids=["max", "avg-same", "avg-pads", "max-pads"])
def test_traced_pooling_1d_equals_the_engine(make):
    export_and_compare(make(), SIGNAL)


@pytest.mark.parametrize("kwargs", [
    dict(kernel_size=3), dict(kernel_size=5, padding=2, stride=2), dict(kernel_size=3, padding="same"),
    dict(kernel_size=4, padding="valid", dilation_rate=2, use_bias=False), dict(kernel_size=3, group=3),
], ids=["plain", "pads-stride", "same", "valid-dilated-no-bias", "groups"])
def test_traced_conv1d_equals_the_engine(kwargs):
    layer = Conv1D(3, 6, **kwargs)
    model = export_and_compare(layer, SIGNAL, rtol=1e-4, atol=1e-5)
    assert op_types(model.graph.node) == ["Conv"]


@pytest.mark.parametrize("shape,use_bias,types", [
    ([5, 4], True, ["Gemm"]), ([5, 4], False, ["Gemm"]), ([2, 5, 4], True, ["MatMul", "Add"]),
    ([2, 5, 4], False, ["MatMul"]),
])
def test_traced_linear_equals_the_engine(shape, use_bias, types):
    layer = Linear(4, 3, use_bias=use_bias)
    if use_bias:
        layer.bias.fill_rand_uniform_with_bound_(-1.0, 1.0)
    x = np.arange(np.prod(shape), dtype=np.float32).reshape(shape) / 5 - 1
    model = export_and_compare(layer, x, rtol=1e-5, atol=1e-5)
    assert op_types(model.graph.node) == types
