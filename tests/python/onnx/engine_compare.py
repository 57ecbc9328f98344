"""Tracing a small model with ``export_model`` and comparing onnxruntime's outputs with
the engine's forward pass."""
import numpy as np

from zazezad.nn.module import Module
from zazezad.onnx.export import export_model

from onnx_harness import check, run

TOLERANCES = {np.dtype(np.float32): (1e-5, 1e-6), np.dtype(np.float64): (1e-12, 1e-12)}


class Traced(Module):
    """``forward(*inputs)`` with the given layers as registered children; keeps the
    traced outputs of the latest call."""

    def __init__(self, forward, **layers):
        super().__init__()
        for name, layer in layers.items():
            setattr(self, name, layer)
        self._fn = forward
        self.outputs = None

    def forward(self, *inputs):
        self.outputs = self._fn(self, *inputs)
        return self.outputs


def assert_same(got, expected):
    assert got.dtype == expected.dtype and got.shape == expected.shape, (got, expected)
    if expected.dtype in TOLERANCES:
        rtol, atol = TOLERANCES[expected.dtype]
        np.testing.assert_allclose(got, expected, rtol=rtol, atol=atol)
    else:
        assert got.tolist() == expected.tolist()


def export_and_compare(model, *inputs):
    """The checked ONNX model of ``model`` traced on ``inputs``; every traced output
    equals onnxruntime's."""
    onnx_model = check(export_model(model, *inputs))
    feeds = {str(id(t)): t.to_numpy() for t in inputs}
    graph_inputs = [i.name for i in onnx_model.graph.input]
    outputs = run(onnx_model, {name: feeds[name] for name in graph_inputs})
    traced = model.outputs if isinstance(model.outputs, tuple) else (model.outputs,)
    assert len(outputs) == len(traced)
    for t in traced:
        assert_same(outputs[str(id(t))], t.to_numpy())
    return onnx_model
