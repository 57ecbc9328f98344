"""The circuit blocks of the quantum convolution and the filter's patch circuit."""
import numpy as np
import pytest

import verazara as vz
from zazezad.qnn.qcnn import qfilter
from qnn_doubles import ScriptedExpectations, op_rows
from reference_statevector import StateVector, ry, rz


@pytest.fixture
def machine():
    m = vz.CPUQVM()
    m.init_qvm()
    yield m
    m.finalize()


def qubits_of(machine, n):
    return machine.qAlloc_many(n)


def rows(circuit):
    return op_rows(vz.QProg() << circuit)


@pytest.mark.parametrize("pixel, ry_angle, rz_angle", [
    (0.0, 0.0, 0.0),
    (0.5, 0.4636476, 0.2449787),
    (2.0, 1.1071487, 1.3258177),
    (1.0, np.pi / 4, np.pi / 4),
    (-1.0, -np.pi / 4, np.pi / 4),
])
def test_encoding_angles(machine, pixel, ry_angle, rz_angle):
    q = qubits_of(machine, 1)
    (ry_row, rz_row) = rows(qfilter.encode_cir(q, [pixel]))
    assert ry_row[0] == "RY" and rz_row[0] == "RZ"
    assert ry_row[2][0] == pytest.approx(ry_angle, abs=1e-7)
    assert rz_row[2][0] == pytest.approx(rz_angle, abs=1e-7)


def test_encoding_goes_pixel_by_pixel(machine):
    q = qubits_of(machine, 4)
    got = rows(qfilter.encode_cir(q, [0.1, 0.2, 0.3]))
    assert [(name, targets) for name, targets, _, _ in got] == [
        ("RY", (0,)), ("RZ", (0,)), ("RY", (1,)), ("RZ", (1,)), ("RY", (2,)), ("RZ", (2,))]
    with pytest.raises(IndexError):
        qfilter.encode_cir(q, [0.1] * 5)
    assert rows(qfilter.encode_cir([], [])) == []


def test_param_block(machine):
    q = qubits_of(machine, 4)
    got = rows(qfilter.param_cir(q, [[0.1, 9.0], [0.2], [0.3], [0.4], [0.5]]))
    assert [(r[0], r[1]) for r in got] == [("RY", (k,)) for k in range(4)]
    assert [r[2][0] for r in got] == pytest.approx([0.1, 0.2, 0.3, 0.4])
    with pytest.raises(IndexError):
        qfilter.param_cir(q, [[0.1], [0.2]])
    with pytest.raises(IndexError):  # indexing a number of a flat array
        qfilter.param_cir(q, np.array([0.1, 0.2, 0.3, 0.4]))
    assert rows(qfilter.param_cir([], [])) == []


@pytest.mark.parametrize("n, pairs", [
    (0, []),
    (2, [(0, 1), (1, 0)]),
    (4, [(0, 1), (1, 2), (2, 3), (3, 0)]),
])
def test_entangling_ring(machine, n, pairs):
    q = qubits_of(machine, n) if n else []
    assert [r[1] for r in rows(qfilter.entangle_cir(q))] == pairs
    assert {r[0] for r in rows(qfilter.entangle_cir(q))} <= {"CNOT"}


@pytest.mark.parametrize("n_qubits, count, flag, pairs", [
    (4, 4, False, [(0, 1), (1, 2), (2, 3)]),
    (4, 4, True, [(0, 1), (1, 2), (2, 3), (3, 0)]),
    (3, 5, True, [(0, 1), (1, 2), (4, 0)]),
    (2, 2, True, [(0, 1), (1, 0)]),
    (0, 1, True, [(0, 0)]),
    (0, 3, False, []),
    (-2, 3, "yes", [(2, 0)]),
    (3, 3, [], [(0, 1), (1, 2)]),
])
def test_cz_layer(machine, n_qubits, count, flag, pairs):
    q = qubits_of(machine, count)
    got = rows(qfilter.CZ_layer(n_qubits, q, flag))
    assert [r[1] for r in got] == pairs and {r[0] for r in got} <= {"CZ"}


def test_cz_ring_on_no_qubits_fails():
    with pytest.raises(IndexError):
        qfilter.CZ_layer(0, [], True)


@pytest.mark.parametrize("builder", [qfilter.RY_layer, qfilter.latent_layer])
def test_rotation_layers(machine, builder):
    q = qubits_of(machine, 4)
    got = rows(builder([0.5, 0.6, 0.7, 9.0], 3, q))
    assert [(r[0], r[1]) for r in got] == [("RY", (k,)) for k in range(3)]
    assert [r[2][0] for r in got] == pytest.approx([0.5, 0.6, 0.7])
    assert rows(builder([], 0, [])) == []
    with pytest.raises(IndexError):
        builder([0.1], 2, q)
    assert builder([0.1], 1, q) is not builder([0.1], 1, q)


def filter_model(pixels, angles, n):
    sv = StateVector(n)
    for k, p in enumerate(pixels):
        sv.one(ry(np.arctan(p)), k).one(rz(np.arctan(p * p)), k)
    for k in range(n):
        sv.cnot(k, (k + 1) % n)
    for k in range(n):
        sv.one(ry(angles[k]), k)
    return sv.expectation("Z0 Z1 Z2 Z3")


def test_patch_circuit_gates_and_observable(machine):
    q = qubits_of(machine, 4)
    recorder = ScriptedExpectations([0.25])
    p, t = [0.1, -0.2, 0.3, 0.4], np.array([[1.0], [2.0], [3.0], [4.0]])
    assert qfilter.qcnn_circuit(p, t, recorder, q) == 0.25
    (_, prog, hamiltonian, measured), = recorder.calls.log
    assert measured is q
    assert list(hamiltonian) == [({0: "Z", 1: "Z", 2: "Z", 3: "Z"}, 1.0)]
    expected = []
    for k in range(4):
        expected += [("RY", (k,), np.arctan(p[k])), ("RZ", (k,), np.arctan(p[k] * p[k]))]
    expected += [("CNOT", (k, (k + 1) % 4), None) for k in range(4)]
    expected += [("RY", (k,), t[k, 0]) for k in range(4)]
    got = op_rows(prog)
    assert len(got) == 16
    for (name, targets, angles, _), (e_name, e_targets, e_angle) in zip(got, expected):
        assert (name, targets) == (e_name, e_targets)
        assert angles == (() if e_angle is None else (pytest.approx(e_angle, abs=1e-12),))


@pytest.mark.parametrize("pixels, angles, expected", [
    ([0, 0, 0, 0], [0, 0, 0, 0], 1.0),
    ([0, 0, 0, 0], [0.3, 0.5, 0.7, 1.1], 0.290861),
    ([1, 5, 1, 7], [0, 0, 0, 0], 0.5),
])
def test_patch_circuit_values(machine, pixels, angles, expected):
    q = qubits_of(machine, 4)
    value = qfilter.qcnn_circuit(np.array(pixels, float), np.array(angles, float).reshape(4, 1), machine, q)
    assert value == pytest.approx(expected, abs=1e-6)


@pytest.mark.parametrize("n, n_pixels", [(4, 4), (9, 9), (5, 4), (4, 2)])
def test_patch_circuit_matches_numpy_model(machine, n, n_pixels):
    rng = np.random.default_rng(n * 10 + n_pixels)
    pixels, angles = rng.normal(size=n_pixels), rng.uniform(0, 2 * np.pi, (n, 1))
    q = qubits_of(machine, n)
    assert qfilter.qcnn_circuit(pixels, angles, machine, q) == pytest.approx(
        filter_model(pixels, angles[:, 0], n), abs=1e-10)


def test_fewer_than_four_qubits_are_refused_by_the_machine(machine):
    q = qubits_of(machine, 2)
    with pytest.raises(ValueError):
        qfilter.qcnn_circuit([0.1, 0.2], np.zeros((2, 1)), machine, q)
