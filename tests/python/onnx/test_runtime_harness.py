"""The onnxruntime runner: exact round trips of tensor bytes, errors, a missing runtime."""
import numpy as np
import pytest
from onnx import helper

import onnx_harness
from onnx_harness import assemble, check, run, value_info


@pytest.mark.parametrize("array", [
    np.array([[1.5, np.nan], [-np.inf, 3.0]], np.float32),
    np.array([1e-300, np.nan, -0.0], np.float64),
    np.array([2**62 + 1, -(2**63)], np.int64),
    np.array([[True, False, True]]),
    np.zeros((0, 3), np.int32),
], ids=["float32", "float64", "int64", "bool", "empty"])
def test_identity_returns_the_same_bytes(array):
    model = check(assemble([helper.make_node("Identity", ["x"], ["y"])],
                           [value_info("x", array)], [value_info("y", array)]))
    (name, out), = run(model, {"x": array}).items()
    assert name == "y" and out.dtype == array.dtype and out.shape == array.shape
    assert out.tobytes() == array.tobytes()


def test_outputs_come_in_graph_order():
    a = np.array([1.0, 2.0], np.float32)
    model = check(assemble([helper.make_node("Neg", ["x"], ["n"]), helper.make_node("Abs", ["n"], ["m"])],
                           [value_info("x", a)], [value_info("m", a), value_info("n", a)]))
    out = run(model, {"x": a})
    assert list(out) == ["m", "n"] and out["n"].tolist() == [-1.0, -2.0]


def test_runtime_error_is_reported_and_the_runner_goes_on():
    a = np.array([1.0], np.float32)
    model = assemble([helper.make_node("Neg", ["x"], ["y"])], [value_info("x", a)], [value_info("y", a)])
    with pytest.raises(RuntimeError, match="onnxruntime"):
        run(model, {"x": np.array([1], np.int64)})
    assert run(model, {"x": a})["y"].tolist() == [-1.0]


def test_missing_runtime_fails_naming_the_setup_script(monkeypatch, tmp_path):
    monkeypatch.setattr(onnx_harness, "RUNTIME", str(tmp_path / "absent"))
    with pytest.raises(pytest.fail.Exception, match="scripts/setup-deps.sh"):
        onnx_harness._Runner()
