"""An Embedding feeding a two-layer bidirectional RNN: the traced records reach the
exporter, and the exported model runs in onnxruntime with the engine's outputs."""
import numpy as np
import pytest

from zazezad.nn import Module
from zazezad.nn.embedding import Embedding
from zazezad.nn.rnn import RNN
from zazezad.onnx import export
from zazezad.tensor import QTensor


class Tagger(Module):
    def __init__(self):
        super().__init__()
        self.embed = Embedding(10, 4)
        self.rnn = RNN(4, 6, num_layers=2, bidirectional=True)

    def forward(self, x):
        return self.rnn(self.embed(x))


def indices():
    return QTensor(np.array([[1, 2, 3], [4, 5, 9]], dtype=np.int64))


def test_records_of_both_layers_are_reached_from_the_outputs():
    model = Tagger()
    out, hn = model(indices())
    for result in (out, hn):
        records = export.get_opinfo(result)
        assert [r.opname for r in records.values()] == ["RNN", "Embedding"]
    rnn_record, embed_record = export.get_opinfo(out).values()
    assert rnn_record.op_input_id_lists[0] == embed_record.op_output_id_lists[0]


def _missing_converters():
    return [name for name in ("convert_RNNS", "convert_Embedding") if not hasattr(export, name)]


def test_exported_model_runs_with_the_engine_outputs():
    missing = _missing_converters()
    if missing:
        pytest.skip("the ONNX export has no converter %s yet" % " or ".join(missing))
    import onnx_harness
    model = Tagger()
    x = indices()
    exported = onnx_harness.check(export.export_model(model, x))
    out, hn = model(x)
    # The zero initial states are constants of the model, not inputs of their own.
    assert [i.name for i in exported.graph.input] == [str(id(x))]
    results = onnx_harness.run(exported, {str(id(x)): x.to_numpy()})
    by_shape = {tuple(v.shape): v for v in results.values()}
    np.testing.assert_allclose(by_shape[(2, 3, 12)], out.to_numpy(), rtol=1e-5, atol=1e-6)
    np.testing.assert_allclose(by_shape[(4, 2, 6)], hn.to_numpy(), rtol=1e-5, atol=1e-6)
