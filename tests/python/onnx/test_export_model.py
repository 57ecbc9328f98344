"""export_model: outputs, switches and registries on every exit, and end-to-end runs of
traced models in onnxruntime against the engine."""
import math

import numpy as np
import pytest
from onnx import helper, numpy_helper

from zazezad import tensor as T
from zazezad.dtype import kfloat32, kfloat64, kint64
from zazezad.nn.embedding import Embedding
from zazezad.nn.module import Module
from zazezad.nn.parameter import Parameter
from zazezad.onnx import convert, export
from zazezad.onnx.export import OPNodesInfo, export_model, recursive_tuple_to_list

from onnx_harness import check, run


class Model(Module):
    def __init__(self, forward):
        super().__init__()
        self._fn = forward

    def forward(self, x):
        return self._fn(x)


def sample(dtype=np.float32):
    return T.QTensor(np.array([[1.0, -2.0, 0.5], [3.0, 0.25, -1.5]], dtype))


def state():
    return (export.get_onnx_convert_config("save_opinfo"), export.get_onnx_convert_config("save_constant"),
            convert.node_idx, convert.onnx_init_dict)


def test_nested_tuple_outputs_are_merged_in_order():
    x = sample()
    model = check(export_model(Model(lambda x: (x.abs(), (x.neg(), x.exp()))), x))
    assert [n.op_type for n in model.graph.node] == ["Abs", "Neg", "Exp"]
    assert len(model.graph.output) == 3 and [i.name for i in model.graph.input] == [str(id(x))]
    assert (x.requires_grad, x.link_nodes, x.oplinkinfo) == (False, [], None)
    a = x.to_numpy()
    got = list(run(model, {str(id(x)): a}).values())
    for out, expected in zip(got, (np.abs(a), -a, [[math.exp(v) for v in row] for row in a.tolist()])):
        np.testing.assert_allclose(out, expected, rtol=1e-6)


def embedded(device):
    # An embedding's result carries a record and its links outside an export too.
    table = Embedding(4, 3)
    if device:
        table.toGPU(device)
    idx = T.QTensor(np.array([[0, 3], [2, 1]], np.int64))
    return table(idx if not device else idx.GPU(device))


def written_in_forward(x):
    x[0] = 5.0
    return x * 2.0


@pytest.mark.parametrize("make,forward", [
    (lambda device: sample().to_device(device), lambda x: x.exp()),
    (embedded, lambda x: x.exp()),
    (lambda device: sample().to_device(device), written_in_forward),
], ids=["fresh", "an embedding's result", "written in forward"])
@pytest.mark.parametrize("on_gpu", [False, True], ids=["host", "gpu"])
def test_the_sample_comes_back_as_it_went_in(make, forward, on_gpu, request):
    x = make(request.getfixturevalue("gpu") if on_gpu else 0)
    values, attributes = x.to_numpy(), (x.requires_grad, list(x.link_nodes), x.oplinkinfo)
    export_model(Model(forward), x)
    assert (x.requires_grad, x.link_nodes, x.oplinkinfo) == attributes
    assert x.to_numpy().tolist() == values.tolist()


@pytest.mark.parametrize("x", [np.ones((2, 3), np.float32), [[1.0, 2.0, 3.0]], 2.0])
def test_a_sample_that_is_no_tensor_is_refused_naming_the_tensor_it_takes(x):
    with pytest.raises(TypeError, match=r"export_model\(\) takes the sample input x as a QTensor"):
        export_model(Model(lambda x: x.exp()), x)
    assert state() == (True, False, 0, {})


def raising(x):
    raise ArithmeticError("forward failed")


def test_every_exit_restores_switches_and_registries(capsys):
    with pytest.raises(RuntimeError) as info:
        export_model(Model(lambda x: [x.abs()]), sample())
    assert str(info.value) == "" and "unhashable" in capsys.readouterr().out
    assert state() == (True, False, 0, {})
    with pytest.raises(ArithmeticError):
        export_model(Model(raising), sample())
    assert state() == (True, False, 0, {})
    x = sample()
    model = check(export_model(Model(lambda x: T.cumsum(x, 0)), x))
    assert state() == (True, False, 0, {})
    [got] = run(model, {str(id(x)): x.to_numpy()}).values()
    assert got.tolist() == np.cumsum(x.to_numpy(), 0).tolist()


@pytest.mark.parametrize("forward", [
    lambda x: x,
    lambda x: (x, x),
    lambda x: T.multinomial(x.abs(), 2),
], ids=["the input itself", "a tuple of the input", "multinomial"])
def test_a_forward_recording_nothing_to_convert_is_refused_saying_so(forward):
    with pytest.raises(ValueError, match="^ONNX export: the forward records no operation the export can convert"):
        export_model(Model(forward), sample())
    assert state() == (True, False, 0, {})


def test_nothing_is_recorded_after_an_export():
    x = sample()
    model = check(export_model(Model(lambda x: x.abs()), x))
    assert sample().abs().oplinkinfo is None
    [got] = run(model, {str(id(x)): x.to_numpy()}).values()
    assert got.tolist() == np.abs(x.to_numpy()).tolist()


@pytest.mark.parametrize("value,leaves", [
    ("a", ["a"]), (((), ()), []), ((1, (2, (3,)), [4]), [1, 2, 3, [4]]),
])
def test_recursive_tuple_to_list(value, leaves):
    out = []
    assert recursive_tuple_to_list(value, out) is None and out == leaves


def test_two_output_record_consumed_on_its_second_output(monkeypatch):
    def topk(ins, outs, attr, inits, nodes):
        convert.create_helper_tensor_node(np.array([attr["k"]], np.int64), "k", inits)
        nodes.append(helper.make_node("TopK", [ins[0], "k"], outs, axis=-1))

    monkeypatch.setattr(export, "convert_topk", topk, raising=False)

    def forward(x):
        values = T.QTensor(np.array([[1.0, 0.5], [3.0, 0.25]], np.float32))
        indices = T.QTensor(np.array([[0, 2], [0, 1]], np.int64))
        record = OPNodesInfo("topk", "topK", [str(id(x))], [x.shape],
                             [str(id(values)), str(id(indices))], [[2, 2], [2, 2]], {"k": 2}, [], [],
                             [kfloat32], [kfloat32, kint64])
        for t in (values, indices):
            t.link_nodes = [T.GraphNode(x)]
            t.oplinkinfo = record
        return indices.astype(kfloat32), values.neg()

    x = sample()
    model = check(export_model(Model(forward), x))
    assert [n.op_type for n in model.graph.node] == ["TopK", "Cast", "Neg"]
    cast, neg = run(model, {str(id(x)): x.to_numpy()}).values()
    assert cast.tolist() == [[0.0, 2.0], [0.0, 1.0]] and neg.tolist() == [[-1.0, -0.5], [-3.0, -0.25]]


# ---- end to end over the rows built inline

class WithWeight(Module):
    def __init__(self, forward, weight):
        super().__init__()
        self.w = weight
        self._fn = forward
        self.outputs = None

    def forward(self, x):
        self.outputs = self._fn(x, self.w)
        return self.outputs


def float_model(x, w):
    mixed = T.minimum(T.maximum(x, x.neg()), x.square())
    smooth = T.maximum(x.abs(), 0.5).reciprocal().exp().log().sqrt() ** 2.0
    return (T.matmul(mixed, w), T.log_softmax(smooth, 1), T.cumsum(x, -1),
            T.broadcast_to(smooth, [4, 2, 3]), T.nonzero(x.sign().astype(kint64)), x.astype(kint64))


def int_model(x, w):
    mixed = T.minimum(T.maximum(x, x.neg()), x.square()) ** 2
    return (T.matmul(mixed, w), T.cumsum(x.neg(), 0), T.broadcast_to(x.abs().sign(), [4, 2, 3]),
            T.nonzero(x), x.astype(kfloat64))


TOLERANCES = {np.dtype(np.float32): (1e-5, 1e-6), np.dtype(np.float64): (1e-12, 1e-12)}


def export_and_compare(forward, x, weight):
    model = WithWeight(forward, weight)
    onnx_model = check(export_model(model, x))
    outputs = run(onnx_model, {str(id(x)): x.to_numpy()})
    traced = model.outputs if isinstance(model.outputs, tuple) else (model.outputs,)
    assert len(outputs) == len(traced)
    for t in traced:
        expected, got = t.to_numpy(), outputs[str(id(t))]
        assert got.dtype == expected.dtype and got.shape == expected.shape
        if expected.dtype in TOLERANCES:
            rtol, atol = TOLERANCES[expected.dtype]
            np.testing.assert_allclose(got, expected, rtol=rtol, atol=atol)
        else:
            assert got.tolist() == expected.tolist()
    return onnx_model


def weight(dtype, device=0):
    values = np.arange(12).reshape(3, 4) % 5 - 2
    return Parameter([3, 4], initializer=lambda shape: values.astype(dtype), dtype=dtype_code(dtype),
                     device=device)


def dtype_code(dtype):
    return {np.float32: kfloat32, np.float64: kfloat64, np.int64: kint64}[dtype]


@pytest.mark.parametrize("dtype,forward", [(np.float32, float_model), (np.float64, float_model),
                                           (np.int64, int_model)])
def test_traced_model_runs_like_the_engine(dtype, forward):
    x = sample(dtype) if dtype != np.int64 else T.QTensor(np.array([[1, -2, 0], [3, 2, -1]], np.int64))
    onnx_model = export_and_compare(forward, x, weight(dtype))
    (w,) = onnx_model.graph.initializer[:1]
    assert w.name == "w" and numpy_helper.to_array(w).dtype == dtype


def test_gpu_parameters_export_the_same_initializers_and_stay_put(gpu):
    on_gpu, on_host = weight(np.float32, gpu), weight(np.float32)
    gpu_model = export_and_compare(lambda x, w: T.matmul(x, w).exp(), sample().GPU(gpu), on_gpu)
    host_model = export_and_compare(lambda x, w: T.matmul(x, w).exp(), sample(), on_host)
    assert on_gpu.isGPU() and on_gpu.device == gpu
    assert gpu_model.graph.initializer == host_model.graph.initializer


# ---- records whose nodes convert float32 only

@pytest.mark.parametrize("forward,opname,dtype", [
    (lambda x: T.std(x, 1), "Std", np.float64),
    (lambda x: x.std(), "Std", np.float64),
    (lambda x: T.var(x, 0, True), "Var", np.float64),
    (lambda x: T.masked_fill(x, x > 0.5, 2.0), "Masked_fill", np.float64),
    (lambda x: T.masked_fill(x, x > 0, 2), "Masked_fill", np.int64),
])
def test_a_record_converting_float32_only_refuses_other_values(forward, opname, dtype):
    refusal = r"op '%s' .* of %s values: it converts float32 only" % (opname, np.dtype(dtype).name)
    with pytest.raises(NotImplementedError, match=refusal):
        export_model(Model(forward), sample(dtype))
    assert state() == (True, False, 0, {})
