"""The seeded random-call harness with a small budget (tests/fuzz/random_calls.py runs
the long one by hand). The seed is fixed, so a run finds the same failures every time."""
import importlib.util
import os

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def _harness():
    path = os.path.join(ROOT, "tests", "fuzz", "random_calls.py")
    found = importlib.util.spec_from_file_location("random_calls", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def test_random_calls_neither_crash_hang_nor_corrupt_a_tensor():
    harness = _harness()
    failures = harness.run(calls=3000, seed=0, batch=250, jobs=4, timeout=120)
    assert not failures, "\n" + harness.describe(failures, 0)


class FakeTensor:
    def __init__(self, shape, size, stride):
        self.shape, self.size, self.stride, self.ndim = shape, size, stride, len(shape)
        self.dtype, self.device = 6, 0


def test_the_harness_names_a_tensor_whose_shape_and_count_disagree():
    import numpy as np
    harness = _harness()
    assert "holds 18446744073709551616 elements, the tensor counts 0" in harness.tensor_fault(
        FakeTensor([2 ** 16] * 4, 0, [0, 0, 0, 0]), np)
    assert "strides" in harness.tensor_fault(FakeTensor([2, 3], 6, [1, 1]), np)


def test_the_harness_reports_a_signal_death_and_a_hang(tmp_path):
    harness = _harness()
    verdicts = {}
    for name, call, timeout in [("signal", "__import__('os').kill(__import__('os').getpid(), 11)", 60),
                                ("hang", "__import__('time').sleep(600)", 3),
                                ("clean", "_core.Tensor.zeros([2], 0, 6)", 60)]:
        log = str(tmp_path / name)
        verdicts[name] = harness._verdict(*harness._child(["--replay", call, log], log, timeout, str(tmp_path)))
    assert verdicts["signal"][0] == "signal" and verdicts["signal"][2] == "SIGSEGV"
    assert verdicts["hang"][0] == "hang"
    assert verdicts["clean"] is None


# A stand-in whose recorded count disagrees with its shape, made inside the line: the
# line's own result is a plain number, so only a check of its parts finds the tensor.
INNER_FAULT = ('len([type("Tensor", (), {"shape": [2, 3], "size": 5, "ndim": 2, "stride": [3, 1], '
               '"dtype": 6, "device": 0})()])')


def test_a_replayed_line_checks_the_tensors_its_parts_make(tmp_path):
    harness = _harness()
    log = str(tmp_path / "replay")
    verdict = harness._verdict(*harness._child(["--replay", INNER_FAULT, log], log, 60, str(tmp_path)))
    assert verdict is not None and verdict[0] == "fault"
    assert "holds 6 elements, the tensor counts 5" in verdict[2]


@pytest.mark.parametrize("exc,documented", [
    (ValueError("wire 7 is not on the machine"), True),
    (TypeError("expected a QTensor"), True),
    (IndexError("index 3 is out of bounds"), True),
    (RuntimeError("Kelto runtimeError: Not same device"), True),
    (ValueError(""), False),
    (AssertionError(), False),
    (NotImplementedError(), False),
    (AttributeError("'list' object has no attribute 'dtype'"), False),
    (ZeroDivisionError("integer modulo by zero"), False),
    (KeyError("Q0"), False),
])
def test_only_refusals_with_a_message_count_as_documented(exc, documented):
    assert _harness().documented_refusal(exc) is documented


def test_strict_runs_name_each_call_that_raised_an_undocumented_exception(tmp_path):
    harness = _harness()
    log = str(tmp_path / "replay")
    harness._child(["--replay", "{}['Q0']", log], log, 60, str(tmp_path))
    with open(log) as f:
        assert harness._odd_exceptions(f.read().splitlines()) == [("{}['Q0']", "KeyError: 'Q0'")]
