"""Convolution, layer-normalisation and embedding converters: nodes, names, NumPy's
numbers in onnxruntime and traced layers against the engine."""
from types import SimpleNamespace

import numpy as np
import pytest
from onnx import TensorProto, helper, numpy_helper

from zazezad import nn
from zazezad import tensor as T
from zazezad.dtype import kfloat64
from zazezad.onnx import convert

from engine_compare import Traced, export_and_compare
from onnx_harness import assemble, check, run, value_info

pytestmark = pytest.mark.usefixtures("fresh_registry")


def attributes(node):
    return {a.name: helper.get_attribute_value(a) for a in node.attribute}


def geometry(**fields):
    values = dict(ph=0, pw=0, sh=1, sw=1, dh=1, dw=1, kshape=[16, 3, 5, 7], groups=1)
    values.update(fields)
    return SimpleNamespace(**values)


# ---- convolutions

@pytest.mark.parametrize("fields,expected", [
    ({}, {"pads": [0, 0, 0, 0]}),
    ({"ph": 1, "pw": 2}, {"pads": [1, 2, 1, 2]}),
    ({"ph": "same", "pw": 3}, {"auto_pad": b"SAME_UPPER"}),
    ({"ph": "SAME"}, {"auto_pad": b"SAME_UPPER"}),
    ({"ph": "valid"}, {"auto_pad": b"VALID"}),
    ({"ph": "VALID", "pw": "same"}, {"auto_pad": b"VALID"}),
])
def test_conv_padding_forms(fields, expected):
    for converter in (convert.convert_Conv2D, convert.convert_ConvT2D):
        node = converter(["x", "w", "b"], ["y"], geometry(sh=2, sw=3, dh=1, dw=2, **fields), [])
        assert attributes(node) == dict(expected, dilations=[1, 2], kernel_shape=[5, 7], strides=[2, 3], group=1)
        assert list(node.input) == ["x", "w", "b"] and node.name == ""


def test_conv_and_transposed_conv_differ_only_in_op_type():
    attr = geometry(groups=2)
    conv = convert.convert_Conv2D(["x", "w"], ["y"], attr, ["p"])
    transposed = convert.convert_ConvT2D(["x", "w"], ["y"], attr, [])
    assert (conv.op_type, transposed.op_type) == ("Conv", "ConvTranspose")
    transposed.op_type = "Conv"
    assert transposed == conv == convert.convert_Conv2D(["x", "w"], ["y"], attr, [])
    assert convert.node_idx == 0 and convert.onnx_init_dict == {}


CONVS = [
    ("plain", lambda: nn.Conv2D(2, 3, (3, 3)), (2, 2, 5, 6)),
    ("padded-strided", lambda: nn.Conv2D(2, 4, (3, 2), stride=(2, 1), padding=(1, 2)), (1, 2, 7, 5)),
    ("same", lambda: nn.Conv2D(3, 2, (3, 3), padding="same"), (1, 3, 5, 4)),
    ("same-stride", lambda: nn.Conv2D(2, 2, (3, 3), stride=(2, 2), padding="same"), (1, 2, 5, 5)),
    ("dilated", lambda: nn.Conv2D(2, 2, (2, 3), dilation_rate=(2, 1), use_bias=False), (1, 2, 6, 6)),
    ("groups", lambda: nn.Conv2D(4, 2, (1, 1), group=2), (2, 4, 3, 3)),
    ("transposed-stride2", lambda: nn.ConvT2D(2, 3, (3, 3), stride=(2, 2)), (1, 2, 3, 4)),
    ("transposed-stride2-padded", lambda: nn.ConvT2D(3, 2, (4, 4), stride=(2, 2), padding=(1, 1)), (2, 3, 3, 3)),
    ("transposed-no-bias", lambda: nn.ConvT2D(2, 2, (2, 2), stride=(2, 2), use_bias=False), (1, 2, 2, 3)),
]


@pytest.mark.parametrize("make,shape", [c[1:] for c in CONVS], ids=[c[0] for c in CONVS])
def test_traced_convolutions(make, shape):
    layer = make()
    rng = np.random.default_rng(5)
    if layer.bias is not None:
        layer.bias._copy_c_data_from(T.QTensor(rng.normal(size=layer.bias.shape).astype(np.float32)))
    x = T.QTensor(rng.normal(size=shape).astype(np.float32))
    onnx_model = export_and_compare(Traced(lambda model, x: model.conv(x), conv=layer), x)
    assert [n.op_type for n in onnx_model.graph.node] == ["ConvTranspose" if "ConvT" in type(layer).__name__
                                                          else "Conv"]


# ---- layer normalisation

def test_layernorm_names_and_constants():
    init_list = []
    for _ in range(6):
        convert.get_global_onnx_node_id()
    nodes = convert.convert_Layernorm(["x", "g", "b"], ["y"], {"norm_shape": [2, 3, 4], "epsilon": 1e-5,
                                                              "affine": True}, ["p"], init_list)
    base = "x_layernorm_NODE_GLOBAL_ID_7"
    assert [n.op_type for n in nodes] == ["ReduceMean", "Sub", "Pow", "ReduceMean", "Add", "Sqrt", "Div",
                                          "Mul", "Neg", "Sub"]
    assert attributes(nodes[0]) == attributes(nodes[3]) == {"axes": [-3, -2, -1]}
    assert list(nodes[7].input) == [base + "_div0_out", "g"] and list(nodes[8].input) == ["b"]
    assert list(nodes[9].input) == [base + "_mul0_out", base + "_neg"] and list(nodes[9].output) == ["y"]
    two, eps = init_list
    assert (two.name, two.data_type, list(two.dims), list(two.float_data)) == \
        (base + "_2_s", TensorProto.FLOAT, [], [2.0])
    assert (eps.name, eps.data_type, list(eps.dims)) == (base + "_eps", TensorProto.FLOAT, [])
    assert numpy_helper.to_array(eps) == np.float32(1e-5)


@pytest.mark.parametrize("affine", [False, 0])
def test_layernorm_without_affine_ends_in_the_division(affine):
    nodes = convert.convert_Layernorm(["x"], ["y"], {"norm_shape": [4], "epsilon": 1e-5, "affine": affine}, [], [])
    assert len(nodes) == 7 and list(nodes[-1].output) == ["y"]
    assert attributes(nodes[0]) == {"axes": [-1]}


def test_layernorms_of_one_input_get_their_own_names():
    init_list = []
    ins = ["x", "g", "b"]
    first = convert.convert_Layernorm(ins, ["y"], {"norm_shape": [4], "epsilon": 1e-5, "affine": 1}, [], init_list)
    second = convert.convert_Layernorm(ins, ["z"], {"norm_shape": [4], "epsilon": 1e-3, "affine": 1}, [],
                                       init_list)
    assert len(first) == len(second) == 10 and len(init_list) == 4
    assert not set(first[0].output) & set(second[0].output)


def test_layernorm_without_affine_key_keeps_both_constants():
    init_list = []
    with pytest.raises(KeyError, match="affine"):
        convert.convert_Layernorm(["x"], ["y"], {"norm_shape": [4], "epsilon": 1e-5}, [], init_list)
    assert len(init_list) == 2


@pytest.mark.parametrize("shape,n,affine", [([3, 4], 1, True), ([2, 3, 4], 2, False), ([2, 2, 3, 2], 3, True)])
def test_layernorm_equals_numpy(shape, n, affine):
    rng = np.random.default_rng(2)
    x = rng.normal(size=shape).astype(np.float32)
    scale = rng.normal(size=shape[-n:]).astype(np.float32)
    shift = rng.normal(size=shape[-n:]).astype(np.float32)
    init_list = []
    nodes = convert.convert_Layernorm(["x", "s", "t"], ["y"], {"norm_shape": shape[-n:], "epsilon": 1e-5,
                                                              "affine": affine}, [], init_list)
    axes = tuple(range(-n, 0))
    mean = x.mean(axes, keepdims=True)
    expected = (x - mean) / np.sqrt(((x - mean) ** 2).mean(axes, keepdims=True) + 1e-5)
    inputs = {"x": x}
    if affine:
        expected = expected * scale + shift
        inputs.update(s=scale, t=shift)
    model = check(assemble(nodes, [value_info(k, v) for k, v in inputs.items()], [value_info("y", expected)],
                           init_list))
    np.testing.assert_allclose(run(model, inputs)["y"], expected, rtol=1e-5, atol=1e-5)


LAYERNORMS = [
    ("1d", lambda: nn.LayerNorm1d(4), (3, 4)),
    ("1d-rank3-plain", lambda: nn.LayerNorm1d(3, affine=False), (2, 2, 3)),
    ("2d", lambda: nn.LayerNorm2d(12), (2, 3, 2, 2)),
    ("nd", lambda: nn.LayerNormNd([2, 3], epsilon=1e-3), (2, 2, 3)),
]


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("make,shape", [c[1:] for c in LAYERNORMS], ids=[c[0] for c in LAYERNORMS])
def test_traced_layer_norms(make, shape, dtype):
    layer = make()
    rng = np.random.default_rng(9)
    if layer.affine:
        layer.gamma._copy_c_data_from(T.QTensor(rng.normal(size=layer.gamma.shape).astype(np.float32)))
        layer.beta._copy_c_data_from(T.QTensor(rng.normal(size=layer.beta.shape).astype(np.float32)))
    layer.eval()
    if dtype == np.float64:
        # Parameters and input in float64: the layer's constants must follow.
        for p in layer.parameters():
            p.data = p.data.astype(kfloat64)
    x = T.QTensor(rng.normal(size=shape).astype(dtype))
    onnx_model = export_and_compare(Traced(lambda model, x: model.norm(x), norm=layer), x)
    assert len(onnx_model.graph.node) == (10 if layer.affine else 7)


# ---- embedding

def test_embedding_casts_then_gathers():
    ins = ["idx", "table", "extra"]
    convert.get_global_onnx_node_id()
    cast, gather = convert.convert_Embedding(ins, ["y"], {"any": 1}, ["p"])
    assert (cast.op_type, list(cast.input), list(cast.output)) == \
        ("Cast", ["idx"], ["idx_indices_casted_NODE_GLOBAL_ID_2"])
    assert attributes(cast) == {"to": TensorProto.INT64}
    assert (gather.op_type, list(gather.input), list(gather.output)) == \
        ("Gather", ["table", "idx_indices_casted_NODE_GLOBAL_ID_2"], ["y"])
    assert attributes(gather) == {"axis": 0} and ins == ["idx", "table", "extra"]
    again, _ = convert.convert_Embedding(ins, ["z"], {}, [])
    assert again.output[0] == "idx_indices_casted_NODE_GLOBAL_ID_3"


@pytest.mark.parametrize("index_dtype", [np.int64, np.int32, np.float32])
@pytest.mark.parametrize("index_shape", [[3], [2, 3]])
def test_embedding_equals_numpy(index_dtype, index_shape):
    table = np.arange(20, dtype=np.float32).reshape(5, 4)
    idx = (np.arange(np.prod(index_shape)) * 3 % 5).reshape(index_shape).astype(index_dtype)
    expected = table[idx.astype(np.int64)]
    model = check(assemble(convert.convert_Embedding(["idx", "table"], ["y"], {}, []),
                           [value_info("idx", idx), value_info("table", table)], [value_info("y", expected)]))
    np.testing.assert_array_equal(run(model, {"idx": idx, "table": table})["y"], expected)
