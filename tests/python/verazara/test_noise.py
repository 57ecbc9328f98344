import numpy as np
import pytest

import verazara as vz
from reference_statevector import LSB_FIRST, X, Y, Z, embed, rotation

NM = vz.NoiseModel


def _kraus(model, p):
    if model is NM.BITFLIP_KRAUS_OPERATOR:
        return [np.sqrt(1 - p) * np.eye(2), np.sqrt(p) * X]
    if model is NM.DEPHASING_KRAUS_OPERATOR:
        return [np.sqrt(1 - p) * np.eye(2), np.sqrt(p) * Z]
    if model is NM.DEPOLARIZING_KRAUS_OPERATOR:
        return [np.sqrt(1 - p) * np.eye(2)] + [np.sqrt(p / 3) * P for P in (X, Y, Z)]
    return [np.array([[1, 0], [0, np.sqrt(1 - p)]]), np.array([[0, np.sqrt(p)], [0, 0]])]


def _channel(rho, model, p, q, n):
    lifted = [embed(k, [q], [], n, order=LSB_FIRST) for k in _kraus(model, p)]
    return sum(u @ rho @ u.conj().T for u in lifted)


def test_bitflip_after_x_gives_one_minus_p(noisy):
    q = noisy.qAlloc_many(1)
    noisy.set_noise_model(NM.BITFLIP_KRAUS_OPERATOR, ["X", "Y", "Z", "RX", "RY", "RZ", "CNOT"], 0.01)
    probs = noisy.prob_run_list(vz.QProg() << vz.X(q[0]), q)
    assert probs == pytest.approx([0.01, 0.99], abs=1e-15)


@pytest.mark.parametrize("model", list(NM))
def test_channels_match_kraus_sums_and_keep_trace(noisy, model):
    q = noisy.qAlloc_many(2)
    noisy.set_noise_model(model, "RY", 0.3)
    noisy.set_noise_model(model, ["CNOT"], 0.2)
    prog = vz.QProg() << vz.RY(q[0], 0.9) << vz.CNOT(q[0], q[1]) << vz.H(q[1])
    noisy.prob_run_list(prog, q)
    rho = noisy.get_density_matrix()
    want = np.zeros((4, 4), dtype=complex)
    want[0, 0] = 1
    u = embed(rotation(Y, 0.9), [0], [], 2, order=LSB_FIRST)
    want = _channel(u @ want @ u.conj().T, model, 0.3, 0, 2)
    u = embed(X, [1], [0], 2, order=LSB_FIRST)
    want = _channel(_channel(u @ want @ u.conj().T, model, 0.2, 0, 2), model, 0.2, 1, 2)
    u = embed(np.array([[1, 1], [1, -1]]) / np.sqrt(2), [1], [], 2, order=LSB_FIRST)
    want = u @ want @ u.conj().T
    np.testing.assert_allclose(rho, want, atol=1e-14)
    assert np.trace(rho).real == pytest.approx(1.0, abs=1e-14)


def test_noise_filters_by_operands_and_skips_controlled_gates(noisy):
    q = noisy.qAlloc_many(3)
    noisy.set_noise_model(NM.BITFLIP_KRAUS_OPERATOR, "X", 0.25, [q[1]])
    noisy.set_noise_model(NM.DAMPING_KRAUS_OPERATOR, "SWAP", 1.0, [[q[2], q[0]]])
    prog = vz.QProg() << vz.X(q[0]) << vz.X(q[1]) << vz.X(q[2]).control(q[0])
    assert noisy.prob_run_list(prog, q) == pytest.approx([0, 0, 0, 0, 0, 0.25, 0, 0.75])
    swaps = vz.QProg() << vz.X(q[0]) << vz.SWAP(q[0], q[2]) << vz.SWAP(q[2], q[0])
    assert noisy.prob_run_list(swaps, [q[0], q[2]]) == pytest.approx([1, 0, 0, 0])  # full decay after the pair
    assert noisy.prob_run_list(vz.QProg() << vz.X(q[0]) << vz.SWAP(q[0], q[2]), [q[0], q[2]]) == pytest.approx(
        [0, 0, 1, 0])


def test_daggered_gates_keep_their_noise_and_init_clears_it(noisy):
    q = noisy.qAlloc_many(1)
    noisy.set_noise_model(NM.DEPOLARIZING_KRAUS_OPERATOR, "S", 0.5)
    folded = vz.QProg() << vz.H(q[0]) << vz.S(q[0]) << vz.S(q[0]).dagger() << vz.H(q[0])
    assert noisy.prob_run_list(folded, q)[1] > 0.3
    noisy.init_qvm()
    q = noisy.qAlloc_many(1)
    folded = vz.QProg() << vz.H(q[0]) << vz.S(q[0]) << vz.S(q[0]).dagger() << vz.H(q[0])
    assert noisy.prob_run_list(folded, q)[1] == pytest.approx(0.0, abs=1e-15)


@pytest.mark.parametrize("args", [
    (NM.BITFLIP_KRAUS_OPERATOR, "FOO", 0.1), (99, "X", 0.1), (NM.BITFLIP_KRAUS_OPERATOR, "X", 1.5),
    (NM.BITFLIP_KRAUS_OPERATOR, "X", -0.1), (NM.BITFLIP_KRAUS_OPERATOR, ["CNOT"], 0.1, ["not a pair"]),
])
def test_noise_setter_errors(noisy, args):
    noisy.qAlloc_many(2)
    with pytest.raises(ValueError):
        noisy.set_noise_model(*args)


def test_noise_setter_refuses_stale_qubits(noisy):
    stale = noisy.qAlloc_many(1)
    noisy.init_qvm()
    with pytest.raises(ValueError):
        noisy.set_noise_model(NM.BITFLIP_KRAUS_OPERATOR, "X", 0.1, stale)


def test_noisy_shots_expectations_and_state_access(noisy):
    q, c = noisy.qAlloc_many(2), noisy.cAlloc_many(2)
    noisy.set_noise_model(NM.BITFLIP_KRAUS_OPERATOR, "H", 0.5)
    prog = vz.QProg() << vz.X(q[1]) << vz.H(q[0])
    assert noisy.get_expectation(prog, vz.PauliOperator("Z1", 2.0), q) == pytest.approx(-2.0)
    counts = noisy.run_with_configuration(vz.QProg() << prog << vz.measure_all(q, c), c, 2000)
    assert set(counts) == {"10", "11"} and sum(counts.values()) == 2000
    with pytest.raises(RuntimeError):
        noisy.get_qstate()
