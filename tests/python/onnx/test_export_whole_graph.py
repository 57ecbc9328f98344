"""export_model reaches the sample inputs through every traced operation, refuses a
graph that would start elsewhere, and leaves the model and its inputs as it found them."""
import contextlib

import numpy as np
import pytest

from zazezad import tensor as T
from zazezad.nn.linear import Linear
from zazezad.nn.lipschitz_wrap import Lipschitz_Wrap
from zazezad.nn.rnn import RNN
from zazezad.onnx.export import export_model
from zazezad.qnn.vqc import MeasureAll, cnot, rx
from zazezad.qnn.vqc.simmachine import SimMachine

from engine_compare import Traced, export_and_compare


def sample(rows=2, width=4):
    return T.QTensor(np.linspace(-1.0, 1.0, rows * width, dtype=np.float32).reshape(rows, width))


COPIES = {
    "clone": T.clone,
    "clone method": lambda t: t.clone(),
    "copy": lambda t: t.copy(),
    "to_device on the host": lambda t: T.to_device(t, 0),
    "detach": T.detach,
    "detach method": lambda t: t.detach(),
    "CPU": lambda t: t.CPU(),
    "sum over no axis": lambda t: T.sums(t, ()),
}


@pytest.mark.parametrize("copy", list(COPIES.values()), ids=list(COPIES))
def test_copy_between_two_layers_keeps_the_first(copy):
    x = sample()
    model = Traced(lambda m, x: m.b(T.exp(copy(m.a(x)))), a=Linear(4, 3), b=Linear(3, 2))
    onnx_model = export_and_compare(model, x)
    assert [i.name for i in onnx_model.graph.input] == [str(id(x))]
    assert [n.op_type for n in onnx_model.graph.node].count("Gemm") == 2


@pytest.mark.parametrize("there,back", [
    (lambda t, d: T.to_device(t, d), lambda t: T.to_device(t, 0)),
    (lambda t, d: t.GPU(d), lambda t: t.CPU()),
    (lambda t, d: t.toGPU(d), lambda t: t.toCPU()),
])
def test_round_trip_through_a_gpu_keeps_the_first_layer(gpu, there, back):
    x = sample()
    model = Traced(lambda m, x: m.b(back(T.exp(there(m.a(x), gpu)))), a=Linear(4, 3), b=Linear(3, 2))
    onnx_model = export_and_compare(model, x)
    assert [i.name for i in onnx_model.graph.input] == [str(id(x))]


def test_a_result_another_op_also_reads_is_a_graph_output():
    x = sample()

    def forward(m, x):
        code = m.a(x)
        return code, m.b(code.exp())

    model = Traced(forward, a=Linear(4, 3), b=Linear(3, 2))
    onnx_model = export_and_compare(model, x)
    assert [o.name for o in onnx_model.graph.output] == [str(id(t)) for t in model.outputs]


def circuit(m, x):
    m.qm.reset_states(x.shape[0])
    rx(m.qm, 0, x[:, [0]])
    cnot(m.qm, [0, 1])
    return m.measure(m.qm).neg()


UNTRACED = {
    "a tensor made in forward": (lambda m, x: x + T.ones([2, 4]), {}, "Add"),
    "padded sequences": (lambda m, x: T.pad_sequence([x, x.exp()]).neg(), {}, "Neg"),
    "a simulated circuit": (circuit, {"qm": SimMachine(2), "measure": MeasureAll(obs={"Z1": 1.0})}, r"\w+"),
}


@pytest.mark.parametrize("forward,layers,reader", list(UNTRACED.values()), ids=list(UNTRACED))
def test_graph_starting_at_an_untraced_value_is_refused(forward, layers, reader):
    with pytest.raises(ValueError, match=r"op '%s'.*no input of the model" % reader):
        export_model(Traced(forward, **layers), sample())


def test_lipschitz_wrap_reads_its_vectors_from_the_initializers():
    x = sample(3, 5)
    wrapped = Lipschitz_Wrap(Linear(5, 3))
    onnx_model = export_and_compare(Traced(lambda m, x: m.l(x), l=wrapped), x)
    assert [i.name for i in onnx_model.graph.input] == [str(id(x))]
    read = {name for node in onnx_model.graph.node for name in node.input}
    assert {"l.module.weights_u", "l.module.weights_v", "l.module.weights_bar"} <= read


def fail(t):
    raise ArithmeticError("the pass failed after the power iteration")


@pytest.mark.parametrize("last", [lambda y: y.exp(), fail], ids=["exported", "failed"])
def test_export_leaves_parameters_and_inputs_as_it_found_them(last):
    x = sample(3, 5)
    model = Traced(lambda m, x: last(m.b(m.l(x))), l=Lipschitz_Wrap(Linear(5, 3)), b=Linear(3, 2))
    before = {k: v.to_numpy() for k, v in model.state_dict().items()}
    for _ in range(3):
        with contextlib.suppress(ArithmeticError):
            export_model(model, x)
    for name, t in model.state_dict().items():
        assert "_export_consumers" not in vars(t), name
        np.testing.assert_array_equal(t.to_numpy(), before[name], err_msg=name)
    assert "_export_consumers" not in vars(x)


def test_gpu_model_reads_and_keeps_its_vectors(gpu):
    model = Traced(lambda m, x: m.l(x).exp(), l=Lipschitz_Wrap(Linear(5, 3)))
    model.toGPU(gpu)
    before = {k: v.to_numpy() for k, v in model.state_dict().items()}
    onnx_model = export_and_compare(model, sample(3, 5).GPU(gpu))
    assert len(onnx_model.graph.input) == 1
    for name, t in model.state_dict().items():
        assert t.device == gpu, name
        np.testing.assert_array_equal(t.to_numpy(), before[name], err_msg=name)


def test_the_next_pass_of_the_engine_computes_the_exported_model():
    x = sample(3, 5)
    model = Traced(lambda m, x: m.b(m.l(x)).exp(), l=Lipschitz_Wrap(Linear(5, 3)), b=Linear(3, 2))
    export_and_compare(model, x)
    expected = model.outputs.to_numpy()
    np.testing.assert_allclose(model(x).to_numpy(), expected, rtol=1e-6, atol=1e-7)


class MyRNN(RNN):
    pass


INDEX = T.QTensor(np.array([[1, 0, 1]], np.int64))


@pytest.mark.parametrize("forward,layers,message", [
    (lambda m, x: T.conj(x), {}, r"^no ONNX conversion of op 'Conj' \(op id '\d+_Conj'\)$"),
    (lambda m, x: m.rnn(x.real().reshape([1, 2, 3]))[0], {"rnn": MyRNN(3, 2)},
     r"^no ONNX conversion of op 'MyRNN' \(op id \d+\) in layer 'rnn'$"),
    (lambda m, x: T.argmax(x.real(), 1), {}, r"^no ONNX conversion of op 'Argmax' \(op id '\d+_Argmax'\)$"),
    (lambda m, x: x.real().argmin(), {}, r"^no ONNX conversion of op 'Argmin' \(op id '\d+_Argmin'\)$"),
    (lambda m, x: T.gather(x.real(), 0, INDEX), {}, r"^no ONNX conversion of op 'Gather' \(op id '\d+_Gather'\)$"),
    (lambda m, x: T.scatter(x.real(), 0, INDEX, x.real()[0:1] * 2.0), {},
     r"^no ONNX conversion of op 'Scatter' \(op id '\d+_Scatter'\)$"),
])
def test_op_without_conversion_names_itself_in_the_message(forward, layers, message):
    x = T.QTensor(np.ones((2, 3), np.complex64))
    with pytest.raises(NotImplementedError, match=message):
        export_model(Traced(forward, **layers), x)
