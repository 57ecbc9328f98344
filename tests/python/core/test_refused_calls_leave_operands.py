"""Hostile shapes and the default handle (a `Tensor()` without storage): each call is
refused with a clear error and leaves its operand exactly as it was. The calls run in a
child process, since a fault there would otherwise end the test run itself."""
import json
import os
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))

ZERO_EXTENT = "shape should >0, however it equals 0"
NO_STORAGE = "The tensor holds no element storage."

CHILD = """\
import json, sys
import numpy as np
from zazezad._core import Tensor, kelto

def fields(t):
    return [t.shape, t.size, t.ndim, t.stride, t.dtype, t.device]

def attempt(call):
    try:
        call()
    except Exception as exc:
        return [type(exc).__name__, str(exc)]
    return None

t = eval(sys.argv[1])
before = fields(t)
answers = [attempt(lambda: eval(text)) for text in sys.argv[2:]]
print(json.dumps({"before": before, "after": fields(t), "answers": answers}))
"""


def run_child(make, *calls):
    """Makes a tensor by `make`, runs each call text on it in turn in a fresh process;
    returns the tensor's fields before and after, and each call's (exception, message)."""
    env = dict(os.environ, PYTHONPATH=ROOT + os.pathsep + os.environ.get("PYTHONPATH", ""))
    done = subprocess.run([sys.executable, "-c", CHILD, make, *calls], capture_output=True, text=True,
                          env=env, timeout=120)
    assert done.returncode == 0, "child ended with status %d: %s" % (done.returncode, done.stderr[-2000:])
    return json.loads(done.stdout)


@pytest.mark.parametrize("make,shape", [
    ("Tensor()", "[0]"), ("Tensor()", "[0, 0]"), ("Tensor()", "[-1]"), ("Tensor()", "[3, 0]"),
    ("Tensor(np.ones(3, np.float32))", "[0]"), ("Tensor(np.ones(3, np.float32))", "[3, 0]"),
    ("Tensor(np.ones((2, 2)), 1000)", "[0, 0]"), ("Tensor(np.ones((2, 2)), 1000)", "[0, -1]"),
])
def test_in_place_reshape_to_a_zero_extent_is_refused(make, shape):
    found = run_child(make, "t.reshape_(%s)" % shape)
    kind, message = found["answers"][0]
    assert kind == "RuntimeError"
    # A stored tensor may be refused earlier, for the element count that differs.
    assert ZERO_EXTENT in message or (make != "Tensor()" and "Not compatible shapes" in message)
    assert found["after"] == found["before"]


@pytest.mark.parametrize("call", [
    "Tensor.broadcast_to(t, [2, 3])",
    "Tensor.broadcast_to(t, [])",
    "t.unsqueeze_(0)",
    "t.permute_([])",
    "Tensor.broadcast(t, Tensor(np.ones(3)))",
    "kelto.kron(t, Tensor(np.ones((2, 1, 3), bool)))",
    "kelto.asin_grad(t, t)",
    "kelto.acos_grad(t, t)",
])
def test_a_refused_call_leaves_the_default_handle_without_elements(call):
    found = run_child("Tensor()", call)
    kind, message = found["answers"][0]
    assert kind == "RuntimeError" and message.startswith("Kelto runtimeError: " + NO_STORAGE)
    assert found["after"] == found["before"] == [[], 0, 0, [], 0, 0]


COPIES = ["t.clone()", "t.CPU()", "t.GPU(1000)", "t.reshape([1])", "t.astype(6)", "t.toDtype(0, True)",
          "kelto.copyTensor(t, Tensor(np.ones(1)))", "kelto.copyTensor(Tensor(np.ones(1)), t)"]


@pytest.mark.parametrize("copy", COPIES)
def test_copies_of_the_default_handle_are_refused_after_a_refused_broadcast(copy):
    found = run_child("Tensor()", "Tensor.broadcast_to(t, [2, 3])", copy)
    kind, message = found["answers"][1]
    assert kind == "RuntimeError"
    assert NO_STORAGE in message or "Not compatible shapes" in message
    assert found["after"] == found["before"]


def test_a_stored_tensor_keeps_its_shape_when_broadcast_to_is_refused():
    found = run_child("Tensor(np.arange(6.0).reshape(2, 3), 1000)",
                      "Tensor.broadcast_to(t, [3, 3])", "Tensor.broadcast_to(t, [3])", "Tensor.broadcast_to(t, [0, 3])")
    assert [kind for kind, _ in found["answers"]] == ["RuntimeError"] * 3
    assert found["after"] == found["before"] == [[2, 3], 6, 2, [3, 1], 7, 1000]
