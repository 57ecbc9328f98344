"""One-node converters: the node each builds, and the same numbers as NumPy and the
engine in onnxruntime."""
import inspect

import numpy as np
import pytest
from onnx import AttributeProto, helper

from zazezad import nn
from zazezad import tensor as T
from zazezad.onnx import convert

from engine_compare import Traced, export_and_compare
from onnx_harness import assemble, check, run, value_info


def attributes(node):
    return {a.name: helper.get_attribute_value(a) for a in node.attribute}


ACTIVATIONS = [
    (convert.convert_ReLu, {}, "Relu", {}),
    (convert.convert_LeakyRelu, {"alpha": 0.1}, "LeakyRelu", {"alpha": np.float32(0.1)}),
    (convert.convert_Sigmoid, {"axis": 3}, "Sigmoid", {}),
    (convert.convert_Softmax, {"axis": -1}, "Softmax", {"axis": -1}),
    (convert.convert_Softplus, {"alpha": 2.0}, "Softplus", {}),
    (convert.convert_Softsign, None, "Softsign", {}),
    (convert.convert_HardSigmoid, {"alpha": 0.2, "beta": 0.1}, "HardSigmoid",
     {"alpha": np.float32(1 / 6), "beta": 0.5}),
    (convert.convert_ELU, {"alpha": 1.5}, "Elu", {"alpha": 1.5}),
    (convert.convert_Tanh, {"x": 1}, "Tanh", {}),
]


@pytest.mark.parametrize("converter,attr,op_type,expected", ACTIVATIONS,
                         ids=[row[2] for row in ACTIVATIONS])
def test_activation_node(converter, attr, op_type, expected):
    ins, outs = ["x"], ["y"]
    node = converter(ins, outs, attr, ["unused"])
    assert (node.op_type, list(node.input), list(node.output)) == (op_type, ["x"], ["y"])
    assert (node.name, node.domain, node.doc_string) == ("", "", "")
    assert attributes(node) == expected
    assert ins == ["x"] and outs == ["y"]


def test_arithmetic_trigonometric_and_rounding_nodes():
    node = convert.convert_add_sub_mul_div(["a", "b"], ["c"], "Mul")
    assert (node.op_type, list(node.input), list(node.output), node.name, len(node.attribute)) == \
        ("Mul", ["a", "b"], ["c"], "", 0)
    attr, inits = {"k": 1}, []
    node = convert.convert_trigonometric(["x"], ["y"], attr, inits, "Atan")
    assert node.op_type == "Atan" and attr == {"k": 1} and inits == []
    assert convert.convert_rounding(["x"], ["y"], None, "Ceil", inits).op_type == "Ceil"
    assert convert.convert_rounding(["x"], ["y"], None, "round", inits) is None


def test_attribute_kinds_follow_the_value():
    (axis,) = convert.convert_Softmax(["x"], ["y"], {"axis": -1}, []).attribute
    (epsilon,) = convert.convert_BN(["x", "gamma", "beta", "mean", "var"], ["y"], {"epsilon": 1e-5},
                                    []).attribute
    assert (axis.type, axis.i) == (AttributeProto.INT, -1)
    assert (epsilon.name, epsilon.type, epsilon.f) == ("epsilon", AttributeProto.FLOAT,
                                                       pytest.approx(1e-5, rel=1e-7))


def test_batch_norm_keeps_the_recorded_inputs():
    node = convert.convert_BN(["x", "gamma", "beta", "mean", "var"], ["y"], {"epsilon": 1e-5}, [])
    assert list(node.input) == ["x", "gamma", "beta", "mean", "var"]
    assert list(convert.convert_BN(["x"], ["y"], {"epsilon": 1e-5}, []).input) == ["x"]


@pytest.mark.parametrize("converter,key", [
    (convert.convert_Softmax, "axis"), (convert.convert_ELU, "alpha"),
    (convert.convert_LeakyRelu, "alpha"), (convert.convert_BN, "epsilon"),
])
def test_missing_attribute_names_the_key(converter, key):
    with pytest.raises(KeyError, match=key):
        converter(["x"], ["y"], {}, [])


@pytest.mark.parametrize("attr,message", [
    ((1, -1), None), ((1, -1.0), None),
    ((1, 2), "ONNX export does not support end !=-1"),
    ((0, 2), "ONNX export does not support end !=-1"),
    ((0, -1), "ONNX export does not support start !=1"),
    ((-2, -1), "ONNX export does not support start !=1"),
])
def test_flatten_only_from_axis_1_to_the_last(attr, message):
    if message is None:
        node = convert.convert_flatten(["x"], ["y"], attr, [])
        assert node.op_type == "Flatten" and attributes(node) == {"axis": 1}
    else:
        with pytest.raises(ValueError) as info:
            convert.convert_flatten(["x"], ["y"], attr, [])
        assert str(info.value) == message


# ---- numbers in onnxruntime

def _softplus(x):
    return np.log1p(np.exp(x))


NUMPY_OF = {
    "Relu": lambda x: np.maximum(x, 0), "Sigmoid": lambda x: 1 / (1 + np.exp(-x)),
    "Softplus": _softplus, "Softsign": lambda x: x / (1 + np.abs(x)),
    "HardSigmoid": lambda x: np.clip(x / 6 + 0.5, 0, 1), "Tanh": np.tanh,
    "LeakyRelu": lambda x: np.where(x > 0, x, 0.1 * x),
    "Elu": lambda x: np.where(x > 0, x, 1.5 * (np.exp(x) - 1)),
    "Softmax": lambda x: np.exp(x) / np.exp(x).sum(-1, keepdims=True),
}


@pytest.mark.parametrize("shape", [[5], [2, 3], [2, 3, 4]])
@pytest.mark.parametrize("converter,attr,op_type,expected", ACTIVATIONS,
                         ids=[row[2] for row in ACTIVATIONS])
def test_activation_numbers(shape, converter, attr, op_type, expected):
    x = np.linspace(-4, 4, int(np.prod(shape)), dtype=np.float32).reshape(shape)
    model = check(assemble([converter(["x"], ["y"], attr, [])], [value_info("x", x)],
                           [value_info("y", x)]))
    np.testing.assert_allclose(run(model, {"x": x})["y"], NUMPY_OF[op_type](x).astype(np.float32),
                               rtol=1e-5, atol=1e-6)


UNARY = {"Sin": np.sin, "Cos": np.cos, "Tan": np.tan, "Sinh": np.sinh, "Cosh": np.cosh,
         "Acos": np.arccos, "Asin": np.arcsin, "Atan": np.arctan,
         "Floor": np.floor, "Ceil": np.ceil, "Round": np.round}


@pytest.mark.parametrize("opname", sorted(UNARY))
def test_unary_numbers(opname):
    x = np.array([[-0.9, -0.5, 0.0], [0.25, 0.5, 0.99]], np.float32)
    if opname in ("Floor", "Ceil", "Round"):
        x = x * 5
        node = convert.convert_rounding(["x"], ["y"], None, opname, [])
    else:
        node = convert.convert_trigonometric(["x"], ["y"], None, [], opname)
    model = check(assemble([node], [value_info("x", x)], [value_info("y", x)]))
    np.testing.assert_allclose(run(model, {"x": x})["y"], UNARY[opname](x), rtol=1e-5, atol=1e-6)


@pytest.mark.parametrize("opname,fn", [("Add", np.add), ("Sub", np.subtract), ("Mul", np.multiply),
                                       ("Div", np.divide)])
@pytest.mark.parametrize("shapes", [([2, 3], [2, 3]), ([2, 3], [3]), ([4, 1, 3], [2, 1])])
def test_arithmetic_numbers_broadcast(opname, fn, shapes):
    a = np.arange(1, np.prod(shapes[0]) + 1, dtype=np.float32).reshape(shapes[0])
    b = np.arange(2, np.prod(shapes[1]) + 2, dtype=np.float32).reshape(shapes[1]) / 4
    y = fn(a, b)
    model = check(assemble([convert.convert_add_sub_mul_div(["a", "b"], ["y"], opname)],
                           [value_info("a", a), value_info("b", b)], [value_info("y", y)]))
    np.testing.assert_allclose(run(model, {"a": a, "b": b})["y"], y, rtol=1e-6)


def test_batch_norm_and_flatten_numbers():
    x = np.arange(24, dtype=np.float32).reshape(2, 3, 2, 2) / 7
    gamma, beta = np.array([1.0, 2.0, -1.0], np.float32), np.array([0.5, 0.0, 1.0], np.float32)
    mean, var = np.array([1.0, 2.0, 3.0], np.float32), np.array([0.5, 1.0, 2.0], np.float32)
    nodes = [convert.convert_BN(["x", "gamma", "beta", "mean", "var"], ["n"], {"epsilon": 1e-5}, []),
             convert.convert_flatten(["n"], ["y"], (1, -1), [])]
    view = [1, 3, 1, 1]
    expected = ((x - mean.reshape(view)) / np.sqrt(var.reshape(view) + 1e-5) * gamma.reshape(view)
                + beta.reshape(view)).reshape(2, 12)
    inputs = {"x": x, "gamma": gamma, "beta": beta, "mean": mean, "var": var}
    model = check(assemble(nodes, [value_info(k, v) for k, v in inputs.items()],
                           [value_info("y", expected)]))
    np.testing.assert_allclose(run(model, inputs)["y"], expected, rtol=1e-5, atol=1e-6)


# ---- traced models against the engine

def sample(shape=(2, 3)):
    n = int(np.prod(shape))
    return T.QTensor((np.linspace(-0.95, 0.9, n, dtype=np.float32)).reshape(shape))


def test_traced_arithmetic_trigonometry_and_rounding():
    def forward(model, x):
        y = x * 3.0 + x / (x * x + 1.0) - x
        return (y, T.sin(x), T.cos(x), T.tan(x), T.sinh(x), T.cosh(x), T.asin(x), T.acos(x),
                T.atan(x), T.floor(x * 4.0), T.ceil(x * 4.0), T.round(x * 4.0))
    export_and_compare(Traced(forward), sample())


@pytest.mark.parametrize("layer", [nn.ReLu(), nn.LeakyReLu(0.2), nn.Sigmoid(), nn.Softplus(), nn.Softsign(),
                                   nn.HardSigmoid(), nn.ELU(0.7), nn.Tanh(), nn.Softmax(), nn.Softmax(0)],
                         ids=lambda layer: type(layer).__name__)
@pytest.mark.parametrize("shape", [(2, 3), (2, 3, 4)])
def test_traced_activation_layers(layer, shape):
    x = T.QTensor(np.linspace(-4, 4, int(np.prod(shape)), dtype=np.float32).reshape(shape))
    export_and_compare(Traced(lambda model, x: model.act(x) * 2.0, act=layer), x)


def test_traced_tensor_tanh_and_sigmoid():
    export_and_compare(Traced(lambda model, x: (T.tanh(x), T.sigmoid(x))), sample((3, 2)))


@pytest.mark.parametrize("layer,shape", [(nn.BatchNorm1d(3), (4, 3)), (nn.BatchNorm1d(3), (2, 3, 5)),
                                         (nn.BatchNorm2d(3), (2, 3, 2, 2))],
                         ids=["1d-rank2", "1d-rank3", "2d"])
def test_traced_batch_norm_in_evaluation_then_flatten(layer, shape):
    layer.running_mean._copy_c_data_from(T.QTensor(np.array([0.1, -0.2, 0.3], np.float32)))
    layer.running_var._copy_c_data_from(T.QTensor(np.array([0.5, 1.5, 2.0], np.float32)))
    layer.gamma._copy_c_data_from(T.QTensor(np.array([1.0, 2.0, -1.0], np.float32)))
    layer.eval()
    model = Traced(lambda model, x: model.flat(model.bn(x)), bn=layer, flat=nn.Flatten())
    onnx_model = export_and_compare(model, sample(shape))
    assert [n.op_type for n in onnx_model.graph.node] == ["BatchNormalization", "Flatten"]


# ---- the parameter lists the export driver calls by position

RECORD_FOUR = ("input_names", "output_names", "attr", "para_names")
SIGNATURES = [
    (("convert_add_sub_mul_div",), ("input_names", "output_names", "opname")),
    (("convert_trigonometric",), ("input_names", "output_names", "attr", "init_list", "opname")),
    (("convert_rounding", "convert_flip"), ("input_names", "output_names", "attr", "opname", "init_list")),
    (("convert_Sigmoid", "convert_LeakyRelu", "convert_Softplus", "convert_Softsign", "convert_Softmax",
      "convert_HardSigmoid", "convert_ELU", "convert_Tanh", "convert_flatten", "convert_ReLu", "convert_BN",
      "convert_Conv2D", "convert_ConvT2D", "convert_Embedding"), RECORD_FOUR),
    (("convert_tile", "convert_min", "convert_tranpose", "convert_concat", "convert_stack",
      "convert_unsqueeze"), ("input_names", "output_names", "attr", "init_list")),
    (("convert_clip",), ("input_names", "output_names", "attr", "init_list", "dtype")),
    (("convert_where",), ("input_names", "output_names", "attr", "opname", "init_list", "pack_nodes")),
    (("convert_sum", "convert_mean", "convert_std", "convert_var"),
     ("input_names", "input_shapes", "output_names", "attr", "init_list")),
    (("convert_topk",), ("input_names", "output_names", "attr", "init_list", "pack_nodes")),
    (("convert_Dropout",), RECORD_FOUR + ("param_name_init_list",)),
    (("convert_Layernorm",), RECORD_FOUR + ("init_lists", "dtype")),
]


@pytest.mark.parametrize("names,parameters", SIGNATURES, ids=[row[0][0] for row in SIGNATURES])
def test_parameter_lists_have_no_defaults(names, parameters):
    """Only the element type of the constants has a default: float32."""
    for name in names:
        signature = inspect.signature(getattr(convert, name))
        assert tuple(signature.parameters) == parameters, name
        for p in signature.parameters.values():
            assert p.default is (np.float32 if p.name == "dtype" else inspect.Parameter.empty), name


def test_recurrent_step_parameter_lists():
    steps = convert.RecurrentSteps("GRU", "g", [], 1, [])
    reform = inspect.signature(steps.reform_weights).parameters
    assert list(reform) == ["single_laye_weights_ids", "layer_id", "if_use_bias", "reform_permutation"]
    assert reform["if_use_bias"].default is True
    assert list(inspect.signature(steps.transform_weights).parameters) == ["layer_index", "init_list"]
    assert list(inspect.signature(steps.transform_weights_no_bias).parameters) == ["layer_index", "init_list"]
    assert list(inspect.signature(steps.create_retrieve_state_node).parameters) == \
        ["state_name", "state_indices", "RNNs_list", "init_list"]
