"""The default generator circuit, its read-out in bit-string order and the generated samples."""
import re

import numpy as np
import pytest

import verazara.veRazara as pm
from zazezad.qnn.qgan.gan_toolkit import (_fun_to_create_default_circuit, _generate_gdata, _parse_dict_fun,
                                          qgenrator_cir)
from qgan_reference import generator_probabilities


def gates_of(circuit):
    """(name, qubit indices, angles) for every line of the circuit's text."""
    gates = []
    for line in str(circuit).strip().splitlines():
        name = line.split(" ")[0]
        qubits = tuple(int(q) for q in re.findall(r"q\[(\d+)\]", line))
        angles = tuple(float(a) for a in re.findall(r"\(([^)]*)\)", line))
        gates.append((name, qubits, angles))
    return gates


def expected_gates(n, rep, angles):
    gates = [("H", (q,), ()) for q in range(n)]
    p = 0
    for block in range(rep + 1):
        if block > 0:
            gates.append(("CZ", (n - 1, 0), ()))
            gates += [("CZ", (q, q + 1), ()) for q in range(n - 1)]
        for q in range(n):
            gates.append(("RY", (q,), (angles[p],)))
            p += 1
    return gates


def test_three_qubits_one_block_in_the_documented_order():
    angles = [0.1, 0.2, 0.3, 0.4, 0.5, 0.6]
    qgenrator_cir(None, np.array(angles), 3, 1)
    assert gates_of(qgenrator_cir.circuit) == [
        ("H", (0,), ()), ("H", (1,), ()), ("H", (2,), ()),
        ("RY", (0,), (0.1,)), ("RY", (1,), (0.2,)), ("RY", (2,), (0.3,)),
        ("CZ", (2, 0), ()), ("CZ", (0, 1), ()), ("CZ", (1, 2), ()),
        ("RY", (0,), (0.4,)), ("RY", (1,), (0.5,)), ("RY", (2,), (0.6,)),
    ]


@pytest.mark.parametrize("n, rep", [(3, 0), (2, 1), (2, 2), (4, 1)])
def test_gate_sequence(n, rep):
    angles = list(np.linspace(-1, 1, n * (rep + 1)))
    qgenrator_cir([[1]], np.array(angles), n, rep)
    gates = gates_of(qgenrator_cir.circuit)
    assert [(g[0], g[1]) for g in gates] == [(g[0], g[1]) for g in expected_gates(n, rep, angles)]
    assert np.allclose([g[2][0] for g in gates if g[0] == "RY"], angles)
    if rep == 0:
        assert all(g[0] != "CZ" for g in gates)
    if n == 2:
        assert [g[1] for g in gates if g[0] == "CZ"] == [(1, 0), (0, 1)] * rep


def test_one_qubit_with_a_block_gets_the_simulators_refusal():
    with pytest.raises(ValueError):
        qgenrator_cir(None, np.array([0.1, 0.2]), 1, 1)


@pytest.mark.parametrize("n, rep", [(1, 0), (2, 0), (2, 1), (3, 1), (3, 2)])
def test_probabilities_equal_the_state_vector_whatever_the_input(n, rep):
    rng = np.random.default_rng(n * 10 + rep)
    angles = rng.uniform(-np.pi, np.pi, n * (rep + 1))
    model = generator_probabilities(angles, n, rep)
    for x in (np.array([1.0]), np.array([-3.0, 7.5])):
        probs, keys = _parse_dict_fun(qgenrator_cir(x, angles, n, rep), n)
        assert list(keys) == [format(j, "0%db" % n) for j in range(2 ** n)]
        assert np.max(np.abs(np.array(probs) - model)) < 1e-12


def test_extra_angles_are_ignored_and_a_short_vector_fails():
    angles = np.array([0.3, -0.7, 0.2, 0.9])
    longer = np.concatenate([angles, [5.0, 6.0]])
    assert qgenrator_cir(None, longer, 2, 1) == qgenrator_cir(None, angles, 2, 1)
    with pytest.raises(IndexError):
        qgenrator_cir(None, angles[:3], 2, 1)


def test_circuit_builder_reads_from_the_start_index_into_the_callers_circuit():
    machine = pm.CPUQVM()
    machine.init_qvm()
    qubits = machine.qAlloc_many(2)
    circuit = pm.GateCircuit()
    param = np.arange(20) * 0.1
    returned = _fun_to_create_default_circuit(circuit, qubits, 2, 1, param, 5)
    assert returned is circuit
    assert [g[2][0] for g in gates_of(circuit) if g[0] == "RY"] == pytest.approx([0.5, 0.6, 0.7, 0.8])
    prog = pm.QProg()
    prog.insert(circuit)
    machine.directly_run(prog)
    probs, _ = _parse_dict_fun(machine.get_prob_dict(qubits), 2)
    assert np.allclose(probs, generator_probabilities(param, 2, 1, start=5), atol=1e-12)


@pytest.mark.parametrize("mapping, bits, probs, keys", [
    ({"00": 0.5, "11": 0.5}, 2, [0.5, 0, 0, 0.5], ["00", "01", "10", "11"]),
    ({"0": 0.25, "x": 3}, 0, [0.25], ["0"]),
    ({"1": 1}, 1, [0, 1], ["0", "1"]),
    ({}, 2, [0, 0, 0, 0], ["00", "01", "10", "11"]),
    ({"010": 0.1, "10": 0.9}, 3, [0, 0, 0.1, 0, 0, 0, 0, 0], ["000", "001", "010", "011", "100", "101", "110", "111"]),
])
def test_parse_orders_by_bit_string_and_fills_missing_with_zero(mapping, bits, probs, keys):
    got, got_keys = _parse_dict_fun(mapping, bits)
    assert got == probs
    assert list(got_keys) == keys
    # Missing entries are the integer 0; present values pass unconverted.
    assert [type(v) for v in got] == [type(v) for v in probs]


GRID = [10.0, 11.5, 13.0, 14.5]


@pytest.mark.parametrize("keys, num_qubits, grid, expected", [
    (["00", "01", "10", "11"], 2, GRID, [[10.0], [11.5], [13.0], [14.5]]),
    (["00", "01", "10", "11"], [2], GRID, [[10.0], [11.5], [13.0], [14.5]]),
    (["101"], [1, 2], [[0.0, 1.0], [5.0, 6.0, 7.0, 8.0]], [[1.0, 6.0]]),
    (["011", "110"], [2, 1], [[0.0, 1.0, 2.0, 3.0], [5.0, 6.0]], [[1.0, 6.0], [3.0, 5.0]]),
])
def test_generated_samples(keys, num_qubits, grid, expected):
    assert _generate_gdata(keys, num_qubits, grid) == expected


def test_generated_samples_follow_the_parsed_keys():
    _, keys = _parse_dict_fun({}, 2)
    assert _generate_gdata(keys, 2, GRID) == [[g] for g in GRID]


@pytest.mark.parametrize("keys, num_qubits, grid, error", [
    (["10"], [1, 2], [[0.0, 1.0], [5.0, 6.0, 7.0, 8.0]], IndexError),
    (["1a"], 2, GRID, ValueError),
    (["11"], 2, GRID[:3], IndexError),
])
def test_generated_samples_failures(keys, num_qubits, grid, error):
    with pytest.raises(error):
        _generate_gdata(keys, num_qubits, grid)
