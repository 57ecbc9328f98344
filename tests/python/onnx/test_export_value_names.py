"""Records name values by their tensors' identity: every tensor a record names lives
until the export ends, so no later tensor takes its name and the same model always
exports the same graph."""
import gc
import weakref

import numpy as np
import pytest

from zazezad import tensor as T
from zazezad.nn.embedding import Embedding
from zazezad.nn.linear import Linear
from zazezad.nn.rnn import RNN
from zazezad.onnx.export import export_model

from engine_compare import Traced, assert_same
from onnx_harness import check, run

rng = np.random.default_rng(11)


def uniform(shape, device=0):
    x = T.QTensor(rng.uniform(-1, 1, shape).astype(np.float32))
    return x if device == 0 else x.GPU(device)


@pytest.fixture(params=[False, True], ids=["host", "gpu"])
def device(request):
    return request.getfixturevalue("gpu") if request.param else 0


def on(device, model):
    if device:
        model.toGPU(device)
    return model


def dropped_rnn_state(m, x):
    out, state = m.rnn(x)
    return out, state


def dropped_op_result(m, x):
    return x, x.exp()


def dropped_embedding(m, x):
    return x, m.embed(T.QTensor(np.array([[0, 2], [1, 1]], np.int64)).to_device(x.device))


@pytest.mark.parametrize("make", [dropped_rnn_state, dropped_op_result, dropped_embedding],
                         ids=["layer record", "op record", "embedding record"])
def test_a_named_tensor_outlives_its_last_reference_until_the_export_ends(make, device):
    refs = []

    def forward(m, x):
        kept, dropped = make(m, x)
        refs.append(weakref.ref(dropped))
        del dropped
        gc.collect()
        refs.append(refs[0]() is not None)
        return kept.abs()

    model = on(device, Traced(forward, rnn=RNN(3, 2), embed=Embedding(3, 4)))
    export_model(model, uniform((4, 2, 3), device))
    ref, alive_in_forward = refs
    assert alive_in_forward
    model.outputs = None
    gc.collect()
    # Released again: an export keeps nothing of the traced pass.
    assert ref() is None


def test_a_recurrent_model_exports_the_same_graph_every_time(device):
    model = on(device, Traced(lambda m, x: m.fc(m.rnn(x)[0]),
                              rnn=RNN(4, 5, num_layers=2, bidirectional=True), fc=Linear(10, 2)))
    graphs = set()
    for _ in range(10):
        x = uniform((3, 7, 4), device)
        onnx_model = check(export_model(model, x))
        graphs.add(tuple(n.op_type for n in onnx_model.graph.node))
        # The dropped final state is a graph output of its own.
        got = run(onnx_model, {str(id(x)): x.to_numpy()})[str(id(model.outputs))]
        assert_same(got, model.outputs.to_numpy())
    assert len(graphs) == 1


def test_a_tensor_made_in_forward_after_a_dropped_state_is_refused_every_time(device):
    def forward(m, x):
        o = m.rnn(x)[0]
        made = T.ones([1, 3, 5], device=x.device)
        return T.reshape(o[:, 6, :], [1, 3, 5]) + made

    model = on(device, Traced(forward, rnn=RNN(4, 5)))
    for _ in range(30):
        with pytest.raises(ValueError, match="no traced operation made"):
            export_model(model, uniform((3, 7, 4), device))
