"""A refused engine call reports through its exception alone: nothing reaches
the process's standard output or standard error, whose streams may be a user
program's data."""
import numpy as np
import pytest

from zazezad import _core

T = _core.Tensor


def f32(shape):
    return T(np.ones(shape, np.float32))


REFUSALS = [
    ("zero extent", lambda: T(np.ones((2, 0), np.float32)), "Every extent"),
    ("reshape to a wrong count", lambda: f32((2, 3)).reshape([4, 2]), "Not compatible shapes"),
    ("elementwise product of unequal shapes", lambda: f32(2).mult(f32(1)), "Incompatible"),
    ("batched product of mismatched shapes", lambda: T.bmm(f32((2, 2, 3)), f32((2, 2, 3))), "Incompatible dims"),
    ("selection past the last index", lambda: f32((5,)).select(["0:7"]), "exceeds max input index"),
]


@pytest.mark.parametrize("call, message", [(c, m) for _, c, m in REFUSALS], ids=[n for n, _, _ in REFUSALS])
def test_refusal_prints_nothing(capfd, call, message):
    with pytest.raises(RuntimeError, match=message):
        call()
    assert capfd.readouterr() == ("", "")
