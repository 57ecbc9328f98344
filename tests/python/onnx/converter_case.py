"""Running the nodes of one converter call in onnxruntime, and tracing small models."""
import numpy as np
import onnx

from zazezad import tensor as T
from zazezad.nn.module import Module
from zazezad.onnx.export import export_model

from onnx_harness import assemble, check, run, value_info


def run_nodes(nodes, inputs, outputs, inits=()):
    """The outputs (by name) of ``nodes`` fed with ``inputs`` (name -> array); the model
    declares ``outputs`` (name -> expected array) and must pass the full check."""
    model = check(assemble(nodes, [value_info(n, a) for n, a in inputs.items()],
                           [value_info(n, a) for n, a in outputs.items()], inits))
    return run(model, inputs)


def initializer(inits, name):
    """The value of the initializer ``name`` of ``inits``."""
    matches = [t for t in inits if t.name == name]
    assert len(matches) == 1, "expected one initializer %r, got %d" % (name, len(matches))
    return onnx.numpy_helper.to_array(matches[0])


def op_types(nodes):
    return [n.op_type for n in nodes]


class Traced(Module):
    """A model whose forward is ``fn``; its last result is kept for the comparison."""

    def __init__(self, fn):
        super().__init__()
        self._fn = fn
        self.outputs = None

    def forward(self, *xs):
        self.outputs = self._fn(*xs)
        return self.outputs


def export_and_compare(fn, *arrays, exact=False, rtol=1e-5, atol=1e-6):
    """Export ``fn`` traced on ``arrays``, check the model, run it in onnxruntime and
    compare every output with the engine's forward of the same trace; the model."""
    xs = [T.QTensor(a) for a in arrays]
    model = Traced(fn)
    onnx_model = check(export_model(model, *xs))
    engine = model.outputs if isinstance(model.outputs, tuple) else (model.outputs,)
    feeds = {i.name: _feed(i.name, xs) for i in onnx_model.graph.input}
    got = list(run(onnx_model, feeds).values())
    assert len(got) == len(engine)
    by_name = {o.name: k for k, o in enumerate(onnx_model.graph.output)}
    for t in engine:
        out = got[by_name[str(id(t))]]
        want = t.to_numpy()
        assert out.shape == want.shape, (out.shape, want.shape)
        if exact or want.dtype.kind in "biu":
            np.testing.assert_array_equal(out, want)
        else:
            np.testing.assert_allclose(out, want, rtol=rtol, atol=atol)
    return onnx_model


def _feed(name, xs):
    for x in xs:
        if str(id(x)) == name:
            return x.to_numpy()
    raise AssertionError("graph input %r is none of the traced inputs" % name)
