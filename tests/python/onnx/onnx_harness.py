"""Checking, running and assembling ONNX models in the tests.

``run`` hands a model to one Node.js process running onnxruntime (tests/python/onnx_runner.js),
started on first use and shared by every test of the pytest process.
"""
import atexit
import base64
import json
import os
import shutil
import subprocess
import tempfile

import numpy as np
import onnx
import pytest
from onnx import helper

TESTS_PYTHON = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RUNNER = os.path.join(TESTS_PYTHON, "onnx_runner.js")
RUNTIME = os.path.join(TESTS_PYTHON, "node_modules", "onnxruntime-node")
MISSING = "onnxruntime-node is not installed for the tests: run scripts/setup-deps.sh"

_NUMPY_OF_RUNTIME = {
    "float32": np.float32, "float64": np.float64, "int8": np.int8, "uint8": np.uint8,
    "int16": np.int16, "uint16": np.uint16, "int32": np.int32, "uint32": np.uint32,
    "int64": np.int64, "uint64": np.uint64, "bool": np.bool_,
}


def check(model):
    """The model after the full checker (with shape inference) has accepted it."""
    onnx.checker.check_model(model, full_check=True)
    return model


class _Runner:
    def __init__(self):
        node = shutil.which("node")
        if node is None or not os.path.isdir(RUNTIME):
            pytest.fail(MISSING, pytrace=False)
        self._stderr = tempfile.TemporaryFile(mode="w+")
        self._process = subprocess.Popen([node, RUNNER], cwd=TESTS_PYTHON, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=self._stderr, text=True)

    def request(self, line):
        if self._process.poll() is None:
            self._process.stdin.write(line + "\n")
            self._process.stdin.flush()
            reply = self._process.stdout.readline()
            if reply:
                return json.loads(reply)
        self._stderr.seek(0)
        pytest.fail("the onnxruntime runner stopped:\n" + self._stderr.read() + "\n" + MISSING,
                    pytrace=False)

    def close(self):
        if self._process.poll() is None:
            self._process.stdin.close()
            self._process.wait(timeout=30)
        self._stderr.close()


_runner = []


def _shared_runner():
    if not _runner:
        _runner.append(_Runner())
        atexit.register(_runner[0].close)
    return _runner[0]


def _encode(array):
    array = np.ascontiguousarray(array)
    return {"dtype": "bool" if array.dtype == np.bool_ else array.dtype.name,
            "shape": list(array.shape), "data": base64.b64encode(array.tobytes()).decode()}


def _decode(spec):
    dtype = _NUMPY_OF_RUNTIME[spec["dtype"]]
    data = base64.b64decode(spec["data"])
    return np.frombuffer(data, dtype=np.uint8 if dtype is np.bool_ else dtype).astype(dtype) \
        .reshape(spec["shape"])


def run(model, inputs):
    """The model's outputs in onnxruntime, by output name in graph order.

    ``inputs`` maps each graph input name to a NumPy array."""
    request = {"model": base64.b64encode(model.SerializeToString()).decode(),
               "inputs": {name: _encode(np.asarray(v)) for name, v in inputs.items()}}
    reply = _shared_runner().request(json.dumps(request))
    if "error" in reply:
        raise RuntimeError("onnxruntime: " + reply["error"])
    return {out["name"]: _decode(out) for out in reply["outputs"]}


def value_info(name, array_or_dtype, shape=None):
    """A value info from a NumPy array (or a NumPy dtype and a shape)."""
    if shape is None:
        array = np.asarray(array_or_dtype)
        dtype, shape = array.dtype, array.shape
    else:
        dtype = np.dtype(array_or_dtype)
    return helper.make_tensor_value_info(name, onnx.mapping.NP_TYPE_TO_TENSOR_TYPE[dtype],
                                         list(shape))


def assemble(nodes, inputs, outputs, initializers=(), opset=17):
    """A model of converter nodes: ``inputs`` and ``outputs`` are value infos (see
    ``value_info``), ``initializers`` the tensors the converters appended."""
    graph = helper.make_graph(list(nodes), "model", list(inputs), list(outputs), list(initializers))
    return helper.make_model(graph, opset_imports=[helper.make_opsetid("", opset)])
