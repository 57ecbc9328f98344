"""The data re-uploading embedding of the simulator: blocks, rings, encodings and its angles."""
import numpy as np
import pytest

from zazezad.nn import Module
from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor

Embedding = gc.VQC_QuantumEmbedding


def block_layout(block):
    return [(type(g).__name__, g.wires) for g in block]


def rotations(wires):
    return [(cls, [w]) for w in wires for cls in ("RZ", "RY", "RZ")]


def ring(pairs):
    return [("CNOT", list(p)) for p in pairs]


def test_worked_example_applies_24_angles_in_order(gate_log):
    embedding = Embedding(2, 2, 1, 1)
    assert embedding.param_num == 24
    params = embedding.parameters()
    assert len(params) == 24
    x = QTensor([[0.3, -0.7], [1.1, 0.2]])
    machine = SimMachine(4)
    machine.reset_states(2)
    states = embedding(x, q_machine=machine)
    assert states is machine.states
    block = [(n, (w,)) for w in range(4) for n in ("rz", "ry", "rz")] + [
        ("cnot", p) for p in [(0, 2), (2, 1), (1, 3), (3, 0)]]
    encoding = [("rx", (w,)) for w in range(4)]
    assert gate_log.gates() == block + encoding + block
    # The trainable angles reach the gates in parameter order; each encoding
    # rotation takes its wire's feature column, one angle per row.
    trained = [a[0].real for n, _, a in gate_log if n in ("rz", "ry")]
    np.testing.assert_allclose(trained, [p.to_numpy().item() for p in params], rtol=1e-6)
    encoded = [a.real for n, _, a in gate_log if n == "rx"]
    for wire, column in zip(range(4), [0, 1, 0, 1]):
        np.testing.assert_allclose(encoded[wire], x.to_numpy()[:, column], rtol=1e-6)


def test_two_by_two_by_two_by_two():
    embedding = Embedding(2, 2, 2, 2, initial=QTensor([12.0]))
    assert len(embedding.vqc) == 5
    assert [len(entry) for entry in embedding.vqc] == [32, 0, 32, 0, 32]
    expected = (rotations(range(4)) + ring([(0, 2), (2, 1), (1, 3), (3, 0)])
                + rotations(range(4)) + ring([(0, 1), (2, 3), (1, 0), (3, 2)]))
    for entry in embedding.vqc[0::2]:
        assert block_layout(entry) == expected

    class Model(Module):
        def __init__(self):
            super().__init__()
            self.embedding = embedding

    params = Model().parameters()
    assert embedding.param_num == 72 and len(params) == 72
    assert len({id(p) for p in params}) == 72
    assert all(p.to_numpy().item() == 12.0 for p in params)


@pytest.mark.parametrize("rows, depth, pairs", [
    (2, 3, [(0, 3), (3, 1), (1, 4), (4, 2), (2, 5), (5, 0)]),
    (3, 2, [(0, 2), (2, 4), (4, 1), (1, 3), (3, 5), (5, 0)]),
    (1, 2, [(0, 1), (1, 0)]),
])
def test_rings_run_over_the_rows_feature_by_feature(rows, depth, pairs):
    block = Embedding(rows, depth, 1, 0).vqc[0]
    n = rows * depth
    assert block_layout(block) == rotations(range(n)) + ring(pairs)


def test_one_row_of_three_features_cycles_its_ranges():
    block = Embedding(1, 3, 3, 0).vqc[0]
    cnots = [g.wires for g in block if type(g).__name__ == "CNOT"]
    assert cnots == [[0, 1], [1, 2], [2, 0], [0, 2], [1, 0], [2, 1], [0, 1], [1, 2], [2, 0]]


def test_one_wire_has_no_ring():
    embedding = Embedding(1, 1, 2, 1)
    assert block_layout(embedding.vqc[0]) == rotations([0]) * 2
    assert block_layout(embedding.vqc[0]) == block_layout(embedding.vqc[2])


def test_no_repetitions_never_encode(gate_log):
    embedding = Embedding(1, 2, 1, 0)
    assert len(embedding.vqc) == 1 and embedding.param_num == 6
    embedding(QTensor([0.1, 0.2]), SimMachine(2))
    assert "rx" not in gate_log.names()


def test_no_layers_encode_at_every_place(gate_log):
    embedding = Embedding(1, 2, 0, 1)
    assert embedding.param_num == 0 and embedding.parameters() == []
    embedding(QTensor([0.1, 0.2]), SimMachine(2))
    assert gate_log.gates() == [("rx", (0,)), ("rx", (1,))] * 3


def test_encoding_rotates_every_row_by_its_own_features():
    x = np.array([[0.4, -1.2], [2.0, 0.7]], dtype=np.float32)
    machine = SimMachine(4)
    machine.reset_states(2)
    Embedding(2, 2, 0, 0)(QTensor(x), machine)

    def rx0(t):  # RX(t)|0>
        return np.array([np.cos(t / 2), -1j * np.sin(t / 2)])

    for row, features in enumerate(x):
        expected = np.ones(1)
        for wire in range(4):
            expected = np.kron(expected, rx0(features[wire % 2]))
        np.testing.assert_allclose(machine.states.to_numpy()[row].reshape(-1), expected, atol=1e-6)


def test_one_dimensional_features_are_one_sample_for_every_row():
    embedding = Embedding(1, 2, 1, 1)
    x = [0.5, -0.3, 9.0]  # the third column is not used
    batched = SimMachine(2)
    batched.reset_states(3)
    embedding(QTensor(x), batched)
    single = SimMachine(2)
    embedding(QTensor([x[:2]]), single)
    for row in batched.states.to_numpy():
        np.testing.assert_allclose(row, single.states.to_numpy()[0], atol=1e-6)


def test_call_passes_every_argument_and_equals_forward():
    embedding = Embedding(1, 2, 1, 1)
    x = QTensor([[0.5, -0.3]])
    by_call, by_forward = SimMachine(2), SimMachine(2)
    embedding(x, by_call)
    embedding.forward(x, q_machine=by_forward)
    np.testing.assert_allclose(by_call.states.to_numpy(), by_forward.states.to_numpy(), atol=1e-7)


def test_three_axis_features_are_refused():
    with pytest.raises(AssertionError):
        Embedding(1, 1, 0, 0)(QTensor(np.zeros((1, 1, 1), dtype=np.float32)), SimMachine(1))


def test_too_few_feature_columns_fail_after_the_earlier_gates():
    machine = SimMachine(2)
    with pytest.raises(IndexError):
        Embedding(1, 2, 0, 0)(QTensor([[0.5]]), machine)
    assert not np.allclose(machine.states.to_numpy().reshape(-1), [1, 0, 0, 0])


def test_feature_batch_must_match_the_machine():
    machine = SimMachine(2)
    machine.reset_states(3)
    with pytest.raises(ValueError, match="^Quantum Gate's matrix is"):
        Embedding(1, 2, 0, 0)(QTensor([[0.1, 0.2], [0.3, 0.4]]), machine)


def test_block_index_is_not_used():
    embedding = Embedding(2, 2, 1, 1)
    first = block_layout(embedding._build_parametrized_unitary(0, None))
    assert first == block_layout(embedding._build_parametrized_unitary(7, None))
    assert embedding.create_circuit(None)[1].__class__.__name__ == "ModuleList"
