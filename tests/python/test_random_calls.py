"""The seeded random-call harness with a small budget (tests/fuzz/random_calls.py runs
the long one by hand). The seed is fixed, so a run finds the same failures every time."""
import importlib.util
import os

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def _harness():
    path = os.path.join(ROOT, "tests", "fuzz", "random_calls.py")
    spec = importlib.util.spec_from_file_location("random_calls", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_random_calls_neither_crash_hang_nor_corrupt_a_tensor():
    harness = _harness()
    failures = harness.run(calls=3000, seed=0, batch=250, jobs=4, timeout=120)
    assert not failures, "\n" + harness.describe(failures, 0)
