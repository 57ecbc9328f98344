"""The README's limits of exported models in onnxruntime hold as it states them: nodes
without a float64 kernel, and a Dropout exported in training mode."""
import numpy as np
import pytest

from zazezad import tensor as T
from zazezad.nn.dropout import Dropout
from zazezad.nn.normalization import BatchNorm1d
from zazezad.onnx.export import export_model

from engine_compare import Traced, export_and_compare
from onnx_harness import check, run


def sample(dtype):
    return T.QTensor(np.array([[0.1, -0.2, 0.0], [0.3, 0.5, -0.4]], dtype))


@pytest.mark.parametrize("forward", [lambda m, x: x.tan(), lambda m, x: x.sinh(), lambda m, x: x.cosh(),
                                     lambda m, x: x.asin(), lambda m, x: x.acos(), lambda m, x: T.nonzero(x)],
                         ids=["Tan", "Sinh", "Cosh", "Asin", "Acos", "NonZero"])
def test_a_node_without_a_float64_kernel_runs_in_float32_only(forward):
    export_and_compare(Traced(forward), sample(np.float32))
    x = sample(np.float64)
    onnx_model = check(export_model(Traced(forward), x))
    with pytest.raises(RuntimeError, match="Could not find an implementation"):
        run(onnx_model, {str(id(x)): x.to_numpy()})


def test_a_dropout_exported_in_training_mode_drops_in_the_graph():
    model = Traced(lambda m, x: m.norm(m.drop(x)), drop=Dropout(0.5), norm=BatchNorm1d(64))
    x = T.QTensor(np.linspace(1.0, 2.0, 4 * 64, dtype=np.float32).reshape(4, 64))
    onnx_model = check(export_model(model, x))
    [dropped] = run(onnx_model, {str(id(x)): x.to_numpy()}).values()
    assert (dropped == 0).any()
    model.eval()
    export_and_compare(model, x)
