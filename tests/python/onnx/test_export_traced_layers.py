"""Layers whose records used to stop the export walk, exported inside models and run in
onnxruntime against the engine: the pixel rearrangements, packed batches and the
recurrent layer over them, and recurrent layers starting from zero states."""
import numpy as np
import pytest

from zazezad import tensor as T
from zazezad.dtype import kfloat64
from zazezad.nn.linear import Linear
from zazezad.nn.rnn import RNN, Dynamic_RNN
from zazezad.nn.subpixel import Pixel_Unshuffle, Subpixel
from zazezad.onnx.export import export_model

from engine_compare import Traced, export_and_compare
from onnx_harness import check, run

rng = np.random.default_rng(7)


def uniform(shape, dtype=np.float32):
    return T.QTensor(rng.uniform(-1, 1, shape).astype(dtype))


def graph_inputs(onnx_model):
    return [i.name for i in onnx_model.graph.input]


@pytest.mark.parametrize("shape,factor", [
    ((1, 4, 1, 1), 2),          # one channel out
    ((2, 8, 3, 2), 2),          # two channels out: the channel order shows
    ((6, 18, 2, 3), 3),
    ((12, 2, 2), 2),            # rank 3
    ((2, 1, 27, 2, 1), 3),      # rank 5
])
def test_subpixel_and_its_inverse_between_layers(shape, factor):
    x = uniform(shape)

    def forward(m, x):
        up = m.up(x.exp())
        return up.abs(), m.down(up.neg())

    onnx_model = export_and_compare(Traced(forward, up=Subpixel(factor), down=Pixel_Unshuffle(factor)), x)
    assert graph_inputs(onnx_model) == [str(id(x))]


def test_subpixel_between_linear_layers_keeps_the_first():
    x = uniform((1, 4))

    def forward(m, x):
        image = T.reshape(m.a(x), [1, 8, 2, 2])
        return m.b(T.reshape(m.shuffle(image), [1, 32]))

    onnx_model = export_and_compare(Traced(forward, a=Linear(4, 32), shuffle=Subpixel(2), b=Linear(32, 3)), x)
    assert graph_inputs(onnx_model) == [str(id(x))]
    assert [n.op_type for n in onnx_model.graph.node].count("Gemm") == 2


def pack_rnn_pad(m, x, batch_first, lengths, total_length):
    packed = T.pack_padded_sequence(x, lengths, batch_first=batch_first)
    out, hn = m.rnn(packed)
    padded, _ = T.pad_packed_sequence(out, batch_first=batch_first, padding_value=-2.0,
                                      total_length=total_length)
    return padded, hn


DYNAMIC = [
    # layers, bidirectional, bias, nonlinearity, batch_first, lengths, total_length
    (1, False, True, "tanh", True, [4, 2, 1], 0),
    (2, True, True, "tanh", True, [4, 4, 2], 6),
    (1, True, False, "relu", False, [3, 1], 0),
    (2, False, False, "tanh", False, [5, 3, 3, 1], 7),
]


@pytest.mark.parametrize("layers,bidirectional,bias,nonlinearity,batch_first,lengths,total_length", DYNAMIC)
def test_packed_batch_through_the_recurrent_layer(layers, bidirectional, bias, nonlinearity, batch_first, lengths,
                                                  total_length):
    steps, batch = max(lengths), len(lengths)
    x = uniform((batch, steps, 3) if batch_first else (steps, batch, 3))
    rnn = Dynamic_RNN(3, 4, num_layers=layers, bidirectional=bidirectional, use_bias=bias,
                      nonlinearity=nonlinearity)
    model = Traced(lambda m, x: pack_rnn_pad(m, x, batch_first, lengths, total_length), rnn=rnn)
    onnx_model = export_and_compare(model, x)
    assert graph_inputs(onnx_model) == [str(id(x))]


def test_packed_batch_in_another_order_with_initial_states():
    rows, h0 = uniform((6, 3)), uniform((2, 3, 4))

    def forward(m, rows, h0):
        packed = T.PackedSequence(rows, [3, 2, 1], [2, 0, 1], [1, 2, 0])
        out, hn = m.rnn(packed, h0)
        return out.data, hn

    onnx_model = export_and_compare(Traced(forward, rnn=Dynamic_RNN(3, 4, bidirectional=True)), rows, h0)
    assert graph_inputs(onnx_model) == [str(id(rows)), str(id(h0))]


@pytest.mark.parametrize("bidirectional", [True, False])
def test_recurrent_layer_exported_on_its_own_takes_and_gives_packed_rows(bidirectional):
    padded = uniform((3, 4, 3))
    packed = T.pack_padded_sequence(padded, [4, 3, 1], batch_first=True)
    layer = Dynamic_RNN(3, 4, num_layers=2, bidirectional=bidirectional)
    onnx_model = check(export_model(layer, packed))
    rows = packed.data
    assert graph_inputs(onnx_model) == [str(id(rows))]
    got = list(run(onnx_model, {str(id(rows)): rows.to_numpy()}).values())
    out, hn = layer(packed)
    np.testing.assert_allclose(got[0], out.data.to_numpy(), rtol=1e-5, atol=1e-6)
    np.testing.assert_allclose(got[1], hn.to_numpy(), rtol=1e-5, atol=1e-6)


@pytest.mark.parametrize("bias", [True, False])
@pytest.mark.parametrize("bidirectional", [True, False])
def test_recurrent_layer_from_zero_states(bias, bidirectional):
    x = uniform((2, 5, 3))
    rnn = RNN(3, 4, num_layers=2, bidirectional=bidirectional, use_bias=bias)
    onnx_model = export_and_compare(Traced(lambda m, x: m.rnn(x), rnn=rnn), x)
    assert graph_inputs(onnx_model) == [str(id(x))]


# onnxruntime has no double kernel of RNN: float64 layers pass the full check, and the
# same layers in float32 run above.
@pytest.mark.parametrize("bias", [True, False])
@pytest.mark.parametrize("packed", [True, False])
def test_float64_recurrent_layers_pass_the_checker(bias, packed):
    x = uniform((3, 4, 3), np.float64)
    layer = (Dynamic_RNN if packed else RNN)(3, 4, bidirectional=True, use_bias=bias, dtype=kfloat64)
    if packed:
        model = Traced(lambda m, x: pack_rnn_pad(m, x, True, [4, 2, 1], 0), rnn=layer)
    else:
        model = Traced(lambda m, x: m.rnn(x), rnn=layer)
    onnx_model = check(export_model(model, x))
    assert graph_inputs(onnx_model) == [str(id(x))]
