"""Batch sizes of a packed sequence that need more rows than its operand holds are refused,
naming both counts: their sum is counted past 2^31 without wrapping, and the refusal comes
before the padded result is allocated (a result larger than any memory shows it)."""
import numpy as np
import pytest

from zazezad import _core
from zazezad.tensor import QTensor, tensor as T
from zazezad.tensor.tensor import PackedSequence

K = _core.kelto
PAST_ANY_MEMORY = 2 ** 31 - 1  # steps of a result of petabytes


@pytest.fixture(params=["host", "gpu"])
def device(request):
    return 0 if request.param == "host" else request.getfixturevalue("gpu")


def _native(array, device):
    return QTensor(array, device=device).data


def _pad_packed(rows, batch_sizes, total_length=0):
    def call(device):
        data = QTensor(np.zeros(rows, np.bool_), device=device)
        return T.pad_packed_sequence(PackedSequence(data, batch_sizes, None, None), total_length=total_length)
    return call


def _engine_pad_packed(batch_sizes, total_length):
    return lambda device: K.pad_packed_sequence(_native(np.ones((2, 3, 3, 2), "i2"), device), batch_sizes, False,
                                                0.5, total_length)


def _pack_backward(input_size, batch_sizes, batch_first=False):
    return lambda device: K.pack_padded_sequence_backward(_native(np.ones((3, 2)), device), input_size, batch_sizes,
                                                          batch_first)


OVERRUNS = {
    # 2^31 rows wrapped to 0 in a 32-bit product, and the data was skipped.
    "rows summing to 2^31": (_pad_packed(2, [65536] * 32768), "the batch sizes need 2147483648 rows, the data has 2"),
    "rows just below 2^31": (_pad_packed(2, [65536] * 32767), "the batch sizes need 2147418112 rows, the data has 2"),
    "one row too many": (_pad_packed(6, [3, 3, 1]), "the batch sizes need 7 rows, the data has 6"),
    "one row too many, padded further": (_pad_packed(6, [3, 3, 1], 5), "the batch sizes need 7 rows, the data has 6"),
    "rows past the data of a result past memory": (
        _engine_pad_packed([65536, 65536], PAST_ANY_MEMORY), "the batch sizes need 131072 rows, the data has 2"),
    "gradient rows past the gradient": (
        _pack_backward([2 ** 20, 2 ** 20, 2], [2, 2]), "the batch sizes need 4 rows, the gradient has 3"),
    "gradient rows summing to 2^31": (
        _pack_backward([2 ** 20, 2 ** 20, 2], [65536] * 32768), "the batch sizes need 2147483648 rows, the gradient has 3"),
    "gradient steps past the padded shape": (
        _pack_backward([2, 2 ** 30, 2 ** 20], [1, 1, 1]), "3 batch sizes exceed the padded shape's 2 time steps"),
    "gradient batch past the padded shape": (
        _pack_backward([2 ** 30, 2, 2 ** 20], [1, 3]), "batch size 3 at step 1 exceeds the padded shape's batch of 2"),
    "gradient batch past the batch-first shape": (
        _pack_backward([2, 2 ** 30, 2 ** 20], [3], True), "batch size 3 at step 0 exceeds the padded shape's batch of 2"),
}


@pytest.mark.parametrize("case", list(OVERRUNS))
def test_batch_sizes_overrunning_the_rows_are_refused_before_the_result_is_made(case, device):
    call, message = OVERRUNS[case]
    with pytest.raises(RuntimeError, match="^Kelto runtimeError: parse select index: " + message + r" \("):
        call(device)


def test_a_negative_gradient_batch_size_is_refused_before_the_result_is_made(device):
    with pytest.raises(RuntimeError, match="needs batch sizes of at least 0, got -1 at step 1$"):
        _pack_backward([2 ** 30, 2 ** 20, 2], [2, -1])(device)


@pytest.mark.parametrize("batch_first", [False, True])
def test_batch_sizes_that_fit_still_pad_and_unpad(batch_first, device):
    padded = np.arange(24.0).reshape(4, 3, 2)
    rows = np.concatenate([padded[0], padded[1], padded[2, :2], padded[3, :1]])
    data = QTensor(rows, device=device)
    out, lengths = T.pad_packed_sequence(PackedSequence(data, [3, 3, 2, 1], None, None), batch_first, -1.0)
    want = np.where(np.arange(4)[:, None, None] < np.array([4, 3, 2])[None, :, None], padded, -1.0)
    assert lengths == [4, 3, 2]
    np.testing.assert_array_equal(out.to_numpy(), want.swapaxes(0, 1) if batch_first else want)
    shape = [3, 4, 2] if batch_first else [4, 3, 2]
    grad = K.pack_padded_sequence_backward(data.data, shape, [3, 3, 2, 1], batch_first)
    np.testing.assert_array_equal(QTensor(grad).to_numpy(), np.where(want == -1.0, 0.0, want).swapaxes(0, 1)
                                  if batch_first else np.where(want == -1.0, 0.0, want))
