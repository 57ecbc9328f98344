"""The one-pass probabilities of listed wires (``_core.kelto.wire_probabilities``
behind ``probs`` and ``marginal_prob``) against NumPy, against the element-wise and
summing sequence an export records, gradients against central differences, the same
bytes on 1 and 4 threads and on the host and GPUs."""
import os
import sys

import numpy as np
import pytest

from zazezad import _core
from zazezad.dtype import kcomplex64, kcomplex128, kfloat32, kfloat64
from zazezad.qnn.vqc import readout
from zazezad.tensor import QTensor, _op, tensor

from reference_statevector import MSB_FIRST, central_difference, marginal, random_states

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "core"))
from thread_probe import assert_same_on_one_and_four_threads  # noqa: E402

kelto = _core.kelto
DEVICES = [0, 1000, 1001]
TOLERANCE = {kcomplex64: 2e-6, kcomplex128: 1e-13, kfloat32: 2e-6, kfloat64: 1e-13}


# (wires of the state, batch, measured wires; None for all)
CASES = [
    (1, 1, [0]),
    (2, 3, None),
    (3, 4, [2, 0, 1]),
    (4, 1, [3, 1]),
    (5, 3, [0, 4, 2]),
    (5, 2, np.array([3, 0])),
    (6, 2, [1, 2, 3]),
    (7, 2, [6, 5, 4, 3, 2, 1, 0]),
    (12, 2, [11, 0]),
]


def read(kind, values, n, wires):
    return readout.probs(values, n, wires) if kind == "probs" else readout.marginal_prob(values, n, wires)


def operands(kind, n, batch, dtype, device, shape):
    """The values read by ``kind`` ([batch, 2, ..., 2] amplitudes or [batch, 2^n]
    probabilities, unbatched for "single") and their NumPy probabilities."""
    v = random_states(batch, n)
    p = np.abs(v) ** 2
    if kind == "probs":
        values = v.reshape([batch] + [2] * n)
        dtype = {kfloat32: kcomplex64, kfloat64: kcomplex128}[dtype]
    else:
        values = p
    if shape == "single":
        values = values[0]
    return QTensor(values, dtype=dtype, device=device, requires_grad=True), p


@pytest.mark.parametrize("device", DEVICES)
@pytest.mark.parametrize("kind", ["probs", "marginal_prob"])
@pytest.mark.parametrize("shape", ["batched", "single"])
@pytest.mark.parametrize("dtype", [kfloat32, kfloat64])
@pytest.mark.parametrize("n, batch, wires", CASES)
def test_values_and_gradients_equal_numpy_and_the_recorded_sequence(n, batch, wires, dtype, shape, kind, device,
                                                                      monkeypatch):
    if kind == "marginal_prob" and wires is None:
        pytest.skip("marginal_prob hands back its input for all wires")
    results = []
    for recorded_sequence in (False, True):
        if recorded_sequence:
            monkeypatch.setattr(_op, "recording", lambda: True)
        values, p = operands(kind, n, batch, dtype, device, shape)
        out = read(kind, values, n, wires)
        weights = QTensor(np.arange(1, out.numel() + 1, dtype=np.float64).reshape(out.shape), dtype=out.dtype,
                          device=device)
        tensor.sums(out * weights).backward()
        assert out.dtype == dtype and out.device == device
        results.append((out.to_numpy(), values.grad.to_numpy()))
    (value, grad), (expected_value, expected_grad) = results
    reference = marginal(p, list(range(n)) if wires is None else wires, n, order=MSB_FIRST)
    if shape == "single":
        reference = reference[0]
    assert value.shape == expected_value.shape == reference.shape
    np.testing.assert_allclose(value, reference, atol=TOLERANCE[dtype])
    np.testing.assert_allclose(value, expected_value, atol=TOLERANCE[dtype])
    np.testing.assert_allclose(grad, expected_grad, atol=TOLERANCE[dtype] * 10 * out.numel())


@pytest.mark.parametrize("device", [1000, 1001])
@pytest.mark.parametrize("kind", ["probs", "marginal_prob"])
@pytest.mark.parametrize("dtype", [kfloat32, kfloat64])
@pytest.mark.parametrize("n, batch, wires", [case for case in CASES if case[2] is not None])
def test_gpu_values_and_gradients_are_the_host_bytes(n, batch, wires, dtype, kind, device):
    results = []
    for on in (0, device):
        values, _ = operands(kind, n, batch, dtype, on, "batched")
        out = read(kind, values, n, wires)
        weights = QTensor(np.arange(1, out.numel() + 1, dtype=np.float64).reshape(out.shape), dtype=out.dtype,
                          device=on)
        tensor.sums(out * weights).backward()
        results.append((out.to_numpy().tobytes(), values.grad.to_numpy().tobytes()))
    assert results[1] == results[0]


@pytest.mark.parametrize("kind", ["probs", "marginal_prob"])
@pytest.mark.parametrize("n, wires", [(3, [2, 0]), (4, [1, 3, 0]), (2, [0, 1])])
def test_gradients_against_central_differences(kind, n, wires):
    batch, h = 2, 1e-6
    values, _ = operands(kind, n, batch, kfloat64, 0, "batched")
    base = values.to_numpy()
    out = read(kind, values, n, wires)
    weights = np.random.default_rng(1).standard_normal(out.shape)
    tensor.sums(out * QTensor(weights)).backward()
    grad = values.grad.to_numpy()

    def loss(array):
        return float(np.sum(read(kind, QTensor(array), n, wires).to_numpy() * weights))
    assert np.max(np.abs(grad - central_difference(loss, base, h))) < 1e-7


@pytest.mark.parametrize("shape, dtype, wires, message", [
    ([2, 6], kcomplex64, [0], "rows of 2^n values"),
    ([8], kcomplex64, [0], "values [batch, 2^n]"),
    ([2, 8], kcomplex64, [3], "distinct wires in 0 ~ 2"),
    ([2, 8], kcomplex64, [1, 1], "distinct wires in 0 ~ 2"),
    ([2, 8], kcomplex64, [], "1 to 3 wires"),
    ([2, 8], None, [0], "float or complex values"),
])
def test_engine_refuses_what_it_cannot_read(shape, dtype, wires, message):
    values = QTensor(np.ones(shape, dtype=np.int64)) if dtype is None else QTensor(np.ones(shape), dtype=dtype)
    with pytest.raises(RuntimeError) as err:
        kelto.wire_probabilities(values.data, wires)
    assert message in str(err.value)


@pytest.mark.parametrize("device", [0, 1000])
@pytest.mark.parametrize("shape, rows, wires", [
    ([2, 2, 2, 2], 2, [2, 0]),        # a batched state as the simulator keeps it
    ([3, 2, 4], 3, [1]),
    ([16], 1, [3, 0, 1, 2]),          # one unbatched row
    ([1, 2, 2, 2, 2], 1, None),
])
def test_engine_reads_values_of_any_shape_as_the_rows_given(device, shape, rows, wires):
    rng = np.random.default_rng(7)
    v = rng.standard_normal(shape) + 1j * rng.standard_normal(shape)
    n = int(np.log2(np.prod(shape) // rows))
    wires = list(range(n)) if wires is None else wires
    values = QTensor(v, dtype=kcomplex128, device=device)
    flat = QTensor(v.reshape(rows, -1), dtype=kcomplex128, device=device)
    got = QTensor(kelto.wire_probabilities(values.data, wires, rows))
    want = QTensor(kelto.wire_probabilities(flat.data, wires))
    assert got.shape == [rows, 2 ** len(wires)]
    assert got.to_numpy().tobytes() == want.to_numpy().tobytes()
    g = QTensor(np.arange(got.numel()).reshape(got.shape) % 5 - 2.0, dtype=kfloat64, device=device)
    grad = QTensor(kelto.wire_probabilities_grad(g.data, values.data, wires, rows))
    flat_grad = QTensor(kelto.wire_probabilities_grad(g.data, flat.data, wires))
    assert grad.shape == shape
    assert grad.to_numpy().tobytes() == flat_grad.to_numpy().reshape(shape).tobytes()
    # The gradient itself may come in any shape of that many elements.
    one_row = QTensor(kelto.wire_probabilities_grad(QTensor(g.to_numpy().reshape(-1), device=device).data,
                                                    values.data, wires, rows))
    assert one_row.to_numpy().tobytes() == grad.to_numpy().tobytes()


@pytest.mark.parametrize("rows", [0, -2, 3, 32])
def test_engine_refuses_rows_that_do_not_divide_the_values(rows):
    values = QTensor(np.ones([2, 8]), dtype=kcomplex64).data
    with pytest.raises(RuntimeError) as err:
        kelto.wire_probabilities(values, [0], rows)
    assert "wire_probabilities() needs `rows` dividing the values' 16 elements, got %d" % rows in str(err.value)


@pytest.mark.parametrize("device", [0, 1000])
@pytest.mark.parametrize("n, wires", [
    (16, [15, 3, 0, 9, 1, 2, 4, 5, 6, 7, 8, 10, 11, 12, 13]),   # one wire summed
    (17, list(range(17))[::-1]),
    (16, [0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13]),
])
def test_many_bins_match_numpy(device, n, wires):
    # More bins than one thread keeps at a time on the host: read a tile at a time.
    v = random_states(2, n, seed=11)
    p = QTensor(kelto.wire_probabilities(QTensor(v, dtype=kcomplex128, device=device).data, wires))
    np.testing.assert_allclose(p.to_numpy(), marginal(np.abs(v) ** 2, wires, n, order=MSB_FIRST), rtol=1e-12,
                               atol=1e-300)


@pytest.mark.parametrize("grad_device, values_device", [(0, 1000), (1000, 0), (1001, 1000)])
def test_engine_refuses_a_gradient_on_another_device(grad_device, values_device):
    values = QTensor(np.ones([2, 8]), dtype=kcomplex64, device=values_device).data
    out_grad = QTensor(np.ones([2, 2]), dtype=kfloat32, device=grad_device).data
    with pytest.raises(RuntimeError) as err:
        kelto.wire_probabilities_grad(out_grad, values, [1])
    assert "wire_probabilities_grad() needs the gradient on the values' device" in str(err.value)


def test_gpu_probabilities_read_any_number_of_wires_and_density_matrices_at_most_eighteen(gpu):
    values = QTensor(np.ones([1, 2 ** 19]), dtype=kfloat32, device=gpu).data
    assert QTensor(kelto.wire_probabilities(values, list(range(19)))).shape == [1, 2 ** 19]
    host = QTensor(np.ones([1, 2 ** 19]), dtype=kfloat32).data
    assert [kelto.reads_wires_in_one_pass(values, 18), kelto.reads_wires_in_one_pass(values, 19),
            kelto.reads_wires_in_one_pass(host, 19)] == [True, False, True]


# (wires of the state, rows, listed wires; None for all): more wires than a gate
# takes, read by the engine pass on both devices.
WIDE_CASES = [
    (19, [1, 2 ** 19], None),
    (19, [2, 2 ** 19], None),
    (19, [2, 2 ** 19], list(range(19))),
    (19, [1, 2 ** 19], list(range(18, -1, -1))),
    (20, [2, 2 ** 20], list(range(1, 20))),
    (20, [1, 2 ** 20], [19] + list(range(2, 19)) + [0]),
]


@pytest.mark.parametrize("kind", ["probs", "marginal_prob"])
@pytest.mark.parametrize("dtype", [kfloat32, kfloat64])
@pytest.mark.parametrize("n, rows, wires", WIDE_CASES)
def test_a_gpu_reads_as_many_wires_as_the_host(n, rows, wires, dtype, kind, gpu, monkeypatch):
    """Both devices read them in their engine pass, whose sums run in one order: the
    same bits, listed wires in any order."""
    if kind == "marginal_prob" and wires is None:
        pytest.skip("marginal_prob hands back its input for all wires")
    v = random_states(rows[0], n, seed=4)
    values = v if kind == "probs" else np.abs(v) ** 2
    if kind == "probs":
        dtype = {kfloat32: kcomplex64, kfloat64: kcomplex128}[dtype]
    read_on = []
    engine_pass = kelto.wire_probabilities

    def counted(values, wires, *rows):
        read_on.append(values.device)
        return engine_pass(values, wires, *rows)
    monkeypatch.setattr(kelto, "wire_probabilities", counted)
    results = []
    for device in (0, gpu):
        x = QTensor(values, dtype=dtype, device=device, requires_grad=True)
        out = read(kind, x, n, wires)
        weights = QTensor(np.arange(out.numel()).reshape(out.shape) % 7 + 1.0, dtype=out.dtype, device=device)
        tensor.sums(out * weights).backward()
        results.append((out.to_numpy(), x.grad.to_numpy()))
    assert read_on == [0, gpu]
    (host, host_grad), (on_gpu, gpu_grad) = results
    assert on_gpu.tobytes() == host.tobytes() and gpu_grad.tobytes() == host_grad.tobytes()


@pytest.mark.parametrize("kind, wires, message", [
    ("probs", [0, 3], "measured wires should be ints in 0 ~ 2, got [0, 3]"),
    ("marginal_prob", [1, 1], "measured wires should be distinct, got [1, 1]"),
])
def test_bad_wires_keep_their_messages(kind, wires, message):
    values, _ = operands(kind, 3, 2, kfloat32, 0, "batched")
    with pytest.raises(ValueError) as err:
        read(kind, values, 3, wires)
    assert str(err.value) == message


_THREADS_PROBE = """
import json
import numpy as np
from zazezad import _core
from zazezad.dtype import kcomplex64, kcomplex128, kfloat32
from zazezad.tensor import QTensor
rng = np.random.default_rng(3)
out = {}
# The last two read more bins than one thread keeps at a time: tiles of them.
for dtype in (kcomplex64, kcomplex128, kfloat32):
    for n, rows, wires in ((14, 24, [2, 0]), (14, 24, list(range(14))), (14, 24, [13, 5, 9]),
                           (16, 3, [15, 3, 0, 9, 1, 2, 4, 5, 6, 7, 8, 10, 11, 12, 13]),
                           (16, 2, list(range(16))[::-1])):
        v = rng.standard_normal((rows, 2 ** n)) + 1j * rng.standard_normal((rows, 2 ** n))
        values = QTensor(v if dtype != kfloat32 else np.abs(v) ** 2, dtype=dtype)
        p = _core.kelto.wire_probabilities(values.data, wires)
        g = QTensor(rng.standard_normal(QTensor(p).shape), dtype=QTensor(p).dtype)
        grad = _core.kelto.wire_probabilities_grad(g.data, values.data, wires)
        out[str(dtype) + str(wires)] = [QTensor(p).to_numpy().tobytes().hex(), QTensor(grad).to_numpy().tobytes().hex()]
print(json.dumps(out))
"""


def test_same_bytes_on_one_and_four_threads():
    assert_same_on_one_and_four_threads(_THREADS_PROBE)


# (wires of the state, rows, listed wires): listed and other wires alternate, so the
# sums of the sequence see one axis per wire, past the most axes a tensor holds.
SCATTERED_CASES = [
    (19, [1, 2 ** 19], list(range(0, 19, 2))),
    (19, [2, 2 ** 19], list(range(17, 0, -2))),
    (20, [1, 2 ** 20], [19] + list(range(1, 18, 2)) + [0]),
    (22, [1, 2 ** 22], list(range(21, -1, -2))),
]


@pytest.mark.parametrize("kind", ["probs", "marginal_prob"])
@pytest.mark.parametrize("on_gpu", [False, True])
@pytest.mark.parametrize("n, rows, wires", SCATTERED_CASES)
def test_the_recorded_sequence_reads_scattered_wires_of_wide_states(n, rows, wires, on_gpu, kind, monkeypatch,
                                                                    request):
    """The sequence an export records gives the host engine pass's values and gradients."""
    dtype = kcomplex128 if kind == "probs" else kfloat64
    v = random_states(rows[0], n, seed=6)
    values = v if kind == "probs" else np.abs(v) ** 2
    device = request.getfixturevalue("gpu") if on_gpu else 0
    results = []
    for sequence in (False, True):
        if sequence:
            monkeypatch.setattr(_op, "recording", lambda: True)
        on = device if sequence else 0
        x = QTensor(values, dtype=dtype, device=on, requires_grad=True)
        out = read(kind, x, n, wires)
        weights = QTensor(np.arange(out.numel()).reshape(out.shape) % 5 + 1.0, dtype=out.dtype, device=on)
        tensor.sums(out * weights).backward()
        results.append((out.to_numpy(), x.grad.to_numpy()))
    (engine, engine_grad), (sequence, sequence_grad) = results
    assert sequence.shape == engine.shape and engine.size == rows[0] * 2 ** len(wires)
    np.testing.assert_allclose(sequence, engine, rtol=1e-12, atol=0)
    np.testing.assert_allclose(sequence_grad, engine_grad, rtol=1e-12, atol=1e-300)
