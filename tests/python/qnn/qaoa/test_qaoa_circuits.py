import numpy as np
import pytest

import verazara as pm
from zazezad.qnn.qaoa.qaoa import QAOA, Hamiltonian_MaxCut, pauli_zoperator_to_circuit
from qaoa_reference import qaoa_energy, qaoa_state

PI = np.pi


def layout(circuit):
    return [(g.name, tuple(q.addr for q in g.qubits), tuple(round(p, 12) for p in g.params))
            for g in circuit.flatten()]


@pytest.fixture
def qubits():
    machine = pm.CPUQVM()
    machine.initQVM()
    return machine.qAlloc_many(4)


@pytest.fixture
def one_edge(capsys):
    return QAOA(2, Hamiltonian_MaxCut([(0, 1)], [1]))


@pytest.fixture
def k4(capsys):
    edges = [(0, 1), (0, 2), (0, 3), (1, 2), (1, 3), (2, 3)]
    return QAOA(4, Hamiltonian_MaxCut(edges, [1] * 6))


@pytest.mark.parametrize("terms,gamma,gates", [
    ([({0: "Z", 1: "Z"}, 0.5)], 0.7, [("CNOT", (0, 1), ()), ("RZ", (1,), (0.7,)), ("CNOT", (0, 1), ())]),
    ([({2: "Z", 0: "Z", 3: "Z"}, 0.25)], 2.0,
     [("CNOT", (2, 0), ()), ("CNOT", (0, 3), ()), ("RZ", (3,), (1.0,)), ("CNOT", (0, 3), ()), ("CNOT", (2, 0), ())]),
    ([({1: "Z"}, -0.5)], 0.3, [("RZ", (1,), (-0.3,))]),
    ([({}, 3.0)], 0.3, []),
    ([({}, -1.0), ({3: "Z", 1: "Z"}, 1.0), ({0: "Z"}, 2.0)], 0.1,
     [("CNOT", (3, 1), ()), ("RZ", (1,), (0.2,)), ("CNOT", (3, 1), ()), ("RZ", (0,), (0.4,))]),
    ([], 1.0, []),
])
def test_cost_circuit_layout(qubits, terms, gamma, gates):
    assert layout(pauli_zoperator_to_circuit(terms, qubits, gamma)) == gates
    assert layout(pauli_zoperator_to_circuit(operator=terms, qubits=qubits, input_ang=gamma)) == gates


def test_cost_circuit_default_angle_is_pi(qubits):
    assert layout(pauli_zoperator_to_circuit([({0: "Z"}, 0.5)], qubits)) == [("RZ", (0,), (round(PI, 12),))]


def test_cost_and_mixer_layers(one_edge, qubits):
    assert layout(one_edge.U_cost(qubits, 0.9)) == layout(pauli_zoperator_to_circuit(one_edge.H_p, qubits, 0.9))
    assert layout(one_edge.U_mixer(qubits, 0.2)) == [("RX", (0,), (-0.4,)), ("RX", (1,), (-0.4,))]
    with pytest.raises(IndexError):
        one_edge.U_mixer(qubits[:1], 0.2)


@pytest.mark.parametrize("params,layers", [
    ([], []), ([0.3], []), ([0.1, 0.2], [(0.2, 0.1)]), ((0.1, 0.2, 0.3, 0.4), [(0.3, 0.1), (0.4, 0.2)]),
    (np.array([0.1, 0.2, 0.3, 0.4, 9.0]), [(0.3, 0.1), (0.4, 0.2)]),
])
def test_layered_circuit(one_edge, qubits, params, layers):
    want = [("H", (0,), ()), ("H", (1,), ())]
    for gamma, beta in layers:
        want += layout(one_edge.U_cost(qubits[:2], gamma)) + layout(one_edge.U_mixer(qubits[:2], beta))
    assert layout(one_edge.prep_state(params, qubits[:2])) == want


@pytest.mark.parametrize("params,energy", [
    ([PI / 8, PI / 2], -1.0), ([PI / 8, -PI / 2], 0.0), ([-PI / 8, PI / 2], 0.0), ([0, 0], -0.5),
    ([0.3, 1.1], -0.5 - 0.5 * np.sin(1.2) * np.sin(1.1)),
    ([], -0.5), ([0.4], -0.5), ([0.0, 0.0, 1.3, 2.1], -0.5),
])
def test_one_edge_energy(one_edge, params, energy):
    assert one_edge.expectation(params) == pytest.approx(energy, abs=1e-12)
    assert one_edge.iter_exp == [one_edge.expectation(params)] * 2


def test_energy_matches_a_numpy_state_vector(k4):
    rng = np.random.default_rng(3)
    spectrum = np.array(k4.exp_list)
    for depth in (1, 2, 3):
        params = rng.uniform(-2, 2, 2 * depth)
        assert k4.expectation(params) == pytest.approx(qaoa_energy(spectrum, 4, params), abs=1e-12)
        machine = pm.CPUQVM()
        machine.initQVM()
        q = machine.qAlloc_many(4)
        machine.directly_run(k4.prep_state(params, q))
        state, want = machine.get_qstate(), qaoa_state(spectrum, 4, params)
        phase = np.vdot(want, state)  # the cost circuit drops the constant term: a global phase
        assert abs(phase) == pytest.approx(1.0, abs=1e-12)
        np.testing.assert_allclose(state, phase * want, atol=1e-12)
    assert len(k4.iter_exp) == 3
    assert all(type(e) is float for e in k4.iter_exp)
