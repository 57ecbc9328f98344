import numpy as np
import pytest

from zazezad.dtype import kcomplex64, kcomplex128, kfloat32, kfloat64
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc import readout as ro
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor
from machine_states import machine_of
from reference_statevector import MSB_FIRST, entropy, random_states, reduced_density_matrix

LN2 = np.log(2)


def bell_machine(batch=1, dtype=kcomplex64):
    m = SimMachine(2, dtype=dtype)
    m.reset_states(batch)
    gc.hadamard(m, 0)
    gc.cnot(m, [0, 1])
    return m


def product_machine(batch=1):
    m = SimMachine(2)
    m.reset_states(batch)
    gc.ry(m, 0, QTensor([0.7]))
    gc.rx(m, 1, QTensor([1.9]))
    return m


@pytest.mark.parametrize("indices", [[0], [1], [2], [0, 1], [0, 2], [2, 0], [1, 2], [0, 1, 2], [2, 1, 0], (1, 0)])
def test_reduced_density_matrices(indices):
    states = random_states(2, 3, seed=20)
    m = machine_of(states)
    expected = reduced_density_matrix(states, 3, indices, order=MSB_FIRST)
    for out in (ro.VQC_DensityMatrixFromQstate(m.states, indices), ro.VQC_DensityMatrix(m, indices)):
        assert out.shape == list(expected.shape) and out.dtype == kcomplex128
        np.testing.assert_allclose(out.to_numpy(), expected, atol=1e-12)


def test_empty_indices_give_the_squared_norms():
    states = random_states(3, 2, seed=21, normalise=False)
    m = machine_of(states)
    for out in (ro.VQC_DensityMatrixFromQstate(m.states, []), ro.VQC_DensityMatrix(m, [])):
        assert out.shape == [3, 1, 1]
        np.testing.assert_allclose(out.to_numpy()[:, 0, 0], np.sum(np.abs(states) ** 2, axis=1), atol=1e-12)


def test_a_batch_of_one_keeps_its_batch_axis():
    m = bell_machine()
    for out in (ro.VQC_DensityMatrixFromQstate(m.states, [0]), ro.VQC_DensityMatrix(m, [0])):
        assert out.shape == [1, 2, 2]
        np.testing.assert_allclose(out.to_numpy(), [np.eye(2) / 2], atol=1e-6)


def test_a_one_axis_state_is_one_sample():
    v = np.array([0.6, 0.8j])
    out = ro.VQC_DensityMatrixFromQstate(QTensor(v, dtype=kcomplex128), [0])
    assert out.shape == [2, 2]
    np.testing.assert_allclose(out.to_numpy(), np.outer(v, v.conj()), atol=1e-12)
    flat = random_states(1, 3, seed=22)[0]
    full = ro.VQC_DensityMatrixFromQstate(QTensor(flat, dtype=kcomplex128), [0, 1, 2])
    np.testing.assert_allclose(full.to_numpy(), np.outer(flat, flat.conj()), atol=1e-12)
    with pytest.raises(Exception):
        ro.VQC_DensityMatrixFromQstate(QTensor(flat, dtype=kcomplex128), [0])


def test_density_matrix_reads_any_layout_of_the_machine_states():
    states = random_states(2, 3, seed=23)
    m = SimMachine(3, dtype=kcomplex128)
    m.set_states(QTensor(states, dtype=kcomplex128))
    np.testing.assert_allclose(ro.VQC_DensityMatrix(m, [2, 0]).to_numpy(),
                               reduced_density_matrix(states, 3, [0, 2], order=MSB_FIRST), atol=1e-12)


@pytest.mark.parametrize("indices", [[5], [0, 0], [-1]])
def test_wires_that_are_not_wires_of_the_state_fail(indices):
    m = machine_of(random_states(2, 3, seed=24))
    with pytest.raises(Exception):
        ro.VQC_DensityMatrixFromQstate(m.states, indices)
    with pytest.raises(Exception):
        ro.VQC_DensityMatrix(m, indices)


@pytest.mark.parametrize("read, listed", [
    (lambda m: ro.VQC_DensityMatrixFromQstate(m.states, [3, 0, 3]), [3, 0, 3]),
    (lambda m: ro.VQC_DensityMatrix(m, [1, 1]), [1, 1]),
    (lambda m: ro.VQC_Purity(m.states, [1, 1], 4), [1, 1]),
    (lambda m: ro.VQC_VN_Entropy(m, [2, 2]), [2, 2]),
    (lambda m: ro.VQC_Mutal_Info(m, [0, 0], [1]), [0, 0]),
], ids=["from_qstate", "density_matrix", "purity", "entropy", "mutual_info"])
@pytest.mark.parametrize("on_gpu", [False, True], ids=["host", "gpu"])
def test_a_repeated_wire_is_named_like_probs_names_it(read, listed, on_gpu, request):
    m = SimMachine(4)
    gc.hadamard(m, 0)
    if on_gpu:
        m.toGPU(request.getfixturevalue("gpu"))
    with pytest.raises(ValueError) as err:
        read(m)
    assert str(err.value) == "measured wires should be distinct, got " + str(listed)
    with pytest.raises(ValueError) as probs_err:
        ro.probs(m.states, 4, listed)
    assert str(probs_err.value) == str(err.value)


def test_bell_pair_information():
    m = bell_machine()
    np.testing.assert_allclose(ro.VQC_Purity(m.states, [0], 2).to_numpy(), [0.5], atol=1e-6)
    for value, expected in [(ro.VQC_VN_Entropy(m, [0]), LN2), (ro.VQC_VN_Entropy(m, [1], base=2), 1),
                            (ro.VQC_Mutal_Info(m, [0], [1]), 2 * LN2), (ro.VQC_Mutal_Info(m, [1], [0]), 2 * LN2),
                            (ro.VQC_Mutal_Info(m, [0], [1], base=2), 2)]:
        assert value.shape == [1] and value.dtype == kfloat32
        np.testing.assert_allclose(value.to_numpy(), [expected], atol=1e-5)


def test_product_state_information():
    m = product_machine(batch=3)
    np.testing.assert_allclose(ro.VQC_Purity(m.states, [1], 2).to_numpy(), [1, 1, 1], atol=1e-6)
    np.testing.assert_allclose(ro.VQC_VN_Entropy(m, [0]).to_numpy(), [0], atol=1e-5)
    np.testing.assert_allclose(ro.VQC_Mutal_Info(m, [0], [1]).to_numpy(), [0], atol=1e-5)


def test_entropy_and_mutual_information_sum_over_the_batch():
    one, two = bell_machine(1, kcomplex128), bell_machine(2, kcomplex128)
    np.testing.assert_allclose(ro.VQC_VN_Entropy(two, [0]).to_numpy(), 2 * ro.VQC_VN_Entropy(one, [0]).to_numpy(),
                               atol=1e-12)
    np.testing.assert_allclose(ro.VQC_Mutal_Info(two, [0], [1]).to_numpy(), [4 * LN2], atol=1e-12)


@pytest.mark.parametrize("a, b", [([0], [2]), ([0, 3], [1]), ([2], [3, 0, 1])])
def test_information_of_random_states(a, b):
    states = random_states(3, 4, seed=25)
    m = machine_of(states)

    def s(wires):
        return sum(entropy(rho) for rho in reduced_density_matrix(states, 4, wires, order=MSB_FIRST))
    np.testing.assert_allclose(ro.VQC_VN_Entropy(m, a).to_numpy(), [s(a)], atol=1e-10)
    np.testing.assert_allclose(ro.VQC_VN_Entropy(m, b, base=3).to_numpy(), [s(b) / np.log(3)], atol=1e-10)
    np.testing.assert_allclose(ro.VQC_Mutal_Info(m, a, b).to_numpy(), [s(a) + s(b) - s(a + b)], atol=1e-10)
    rho = reduced_density_matrix(states, 4, a, order=MSB_FIRST)
    purity = ro.VQC_Purity(m.states, a, 4)
    assert purity.shape == [3] and purity.dtype == kfloat64
    np.testing.assert_allclose(purity.to_numpy(), np.einsum("bij,bji->b", rho, rho).real, atol=1e-12)


@pytest.mark.parametrize("qubits_idx", [[0, 1, 2], [7, 7, 7], [2, 0, 1]])
def test_purity_of_every_wire_is_the_integer_one(qubits_idx):
    assert ro.VQC_Purity("not looked at", qubits_idx, 3) == 1
    assert type(ro.VQC_Purity(None, qubits_idx, 3)) is int


@pytest.mark.parametrize("qubits_idx", [[0, 3], [-1, 0], [5]])
def test_purity_range(qubits_idx):
    with pytest.raises(ValueError, match="^indice should in range of 0 ~ 2$"):
        ro.VQC_Purity(machine_of(random_states(1, 3)).states, qubits_idx, 3)


@pytest.mark.parametrize("a, b", [([0], [0, 1]), ([1, 2], [2]), ((0,), (0,))])
def test_overlapping_subsystems_are_refused(a, b):
    with pytest.raises(ValueError, match="^indices for computing mutual information must not overlap\\.$"):
        ro.VQC_Mutal_Info(bell_machine(), a, b)


def test_information_on_gpu(gpu):
    states = random_states(2, 3, seed=26)
    m = machine_of(states, kcomplex64)
    host = [ro.VQC_VN_Entropy(m, [0, 2]).to_numpy(), ro.VQC_Mutal_Info(m, [1], [2]).to_numpy(),
            ro.VQC_Purity(m.states, [1], 3).to_numpy(), ro.VQC_DensityMatrix(m, [2]).to_numpy()]
    m.toGPU(gpu)
    results = [ro.VQC_VN_Entropy(m, [0, 2]), ro.VQC_Mutal_Info(m, [1], [2]), ro.VQC_Purity(m.states, [1], 3),
               ro.VQC_DensityMatrix(m, [2])]
    for out, expected in zip(results, host):
        assert out.device == gpu
        np.testing.assert_allclose(out.to_numpy(), expected, atol=1e-5)


@pytest.mark.parametrize("on_gpu", [False, True], ids=["host", "gpu"])
@pytest.mark.parametrize("nan_at", [[0, 0, 0], [1, 1, 0], [1, slice(None), slice(None)]])
def test_nan_amplitudes_give_nan_information(nan_at, on_gpu, request):
    states = random_states(2, 2, seed=27).reshape(2, 2, 2)
    states[tuple(nan_at)] = np.nan
    m = machine_of(states.reshape(2, 4), kcomplex64)
    if on_gpu:
        m.toGPU(request.getfixturevalue("gpu"))
    for value in (ro.VQC_VN_Entropy(m, [0]), ro.VQC_VN_Entropy(m, [1], base=2), ro.VQC_Mutal_Info(m, [0], [1])):
        assert np.isnan(value.to_numpy()).all()
