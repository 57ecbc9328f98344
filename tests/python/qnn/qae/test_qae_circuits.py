"""The autoencoder's program: encoding, encoder rotations, swap test and measurement."""
import numpy as np
import pytest

import verazara as vz
from zazezad import _core
from zazezad.qnn.qae import qae
from qnn_doubles import op_rows, unmeasured


@pytest.fixture
def machine():
    m = vz.CPUQVM()
    m.init_qvm()
    return m


def registers(machine, n_qubits):
    return machine.qAlloc_many(n_qubits), machine.cAlloc_many(1)


def expected_rows(sample, param, n_qubits, n_trash):
    """The program written out from the weight layout: triples by formula, not by a running counter."""
    s = 1 + n_trash
    t = n_qubits - s
    rows = [("RX", (i,), (float(sample[i]),), ()) for i in range(s, n_qubits)]

    def triple(qubit, p, controls=()):
        return [("RZ", (qubit,), (float(param[p + 2]),), controls), ("RY", (qubit,), (float(param[p + 1]),), controls),
                ("RZ", (qubit,), (float(param[p]),), controls)]

    for k in range(t):
        rows += triple(s + k, 3 * k)
    for a in range(t):
        for b in range(t):
            if b != a:
                b_ = b if b < a else b - 1
                rows += triple(s + b, 3 * t + 3 * (a * (t - 1) + b_), (s + a,))
    for k in range(t):
        rows += triple(s + k, 3 * t * t + 3 * k)
    rows.append(("H", (0,), (), ()))
    rows += [("SWAP", (1 + i, 2 * n_trash - i), (), (0,)) for i in range(n_trash)]
    rows.append(("H", (0,), (), ()))
    rows.append(("Measure", (0,), (0,), ()))
    return rows


@pytest.mark.parametrize("n_qubits, n_trash", [(7, 2), (3, 1), (4, 1), (6, 2), (7, 3)])
def test_program_follows_the_weight_layout(machine, n_qubits, n_trash):
    q, c = registers(machine, n_qubits)
    t = n_qubits - 1 - n_trash
    sample = np.arange(n_qubits) * 0.1 + 0.05
    param = np.arange(3 * t * (t + 1), dtype=np.float64)  # each angle names its own index
    prog = qae.paramterized_quautum_circuits(_core.Tensor(sample), _core.Tensor(param), q, c, n_qubits, 1, n_trash)
    assert op_rows(prog) == expected_rows(sample, param, n_qubits, n_trash)


def default_program(machine, sample, param=None):
    q, c = registers(machine, 7)
    param = np.zeros(60) if param is None else param
    return q, qae.paramterized_quautum_circuits(_core.Tensor(np.asarray(sample, dtype=np.float64)),
                                                _core.Tensor(param), q, c)


def test_default_program_blocks(machine):
    _, prog = default_program(machine, np.zeros(7))
    circuit, measure = prog.children()
    assert type(measure) is vz.Measure
    kinds = [type(child).__name__ if type(child) is not vz.GateCircuit else "circuit" for child in circuit.children()]
    assert kinds == ["Gate"] * (4 + 12) + ["circuit"] * 12 + ["Gate"] * 12 + ["circuit"]
    subs = circuit.children()[16:28]
    assert all(len(sub.children()) == 3 and len(sub.controls) == 1 for sub in subs)
    names = [name for name, *_ in op_rows(prog)]
    assert [names.count(g) for g in ("RX", "RY", "RZ", "H", "SWAP", "Measure")] == [4, 20, 40, 2, 2, 1]
    swaps = [row for row in op_rows(prog) if row[0] == "SWAP"]
    assert [(targets, controls) for _, targets, _, controls in swaps] == [((1, 4), (0,)), ((2, 3), (0,))]


@pytest.mark.parametrize("position, angle_slot", [(0, 2), (1, 1), (2, 0)])
def test_triples_apply_in_reverse(machine, position, angle_slot):
    param = np.zeros(60)
    param[position] = 0.7
    _, prog = default_program(machine, np.zeros(7), param)
    changed = [(i, row) for i, row in enumerate(op_rows(prog)) if any(a != 0 for a in row[2])]
    # Rows 0-3 are the encoding; the first training qubit's triple follows.
    assert changed == [(4 + angle_slot, (("RZ", "RY", "RZ")[angle_slot], (3,), (0.7,), ()))]


def test_t3_pairs_and_final_layer(machine):
    q, c = registers(machine, 6)
    param = np.arange(36, dtype=np.float64)
    rows = op_rows(qae.paramterized_quautum_circuits(_core.Tensor(np.zeros(6)), _core.Tensor(param), q, c, 6, 1, 2))
    controlled = [row for row in rows if row[3] and row[0] != "SWAP"]
    pairs = [(row[3][0], row[1][0]) for row in controlled[::3]]
    assert pairs == [(3, 4), (3, 5), (4, 3), (4, 5), (5, 3), (5, 4)]
    assert [row[2][0] for row in controlled[2::3]] == [9, 12, 15, 18, 21, 24]
    final = rows[3 + 9 + 18:3 + 9 + 18 + 9]
    assert [row[2][0] for row in final[2::3]] == [27, 30, 33]


def test_one_training_qubit(machine):
    q, c = registers(machine, 3)
    rows = op_rows(qae.paramterized_quautum_circuits([0, 0, 0.4], np.arange(6.0), q, c, 3, 1, 1))
    assert [row for row in rows if row[3] and row[0] != "SWAP"] == []
    assert [row[2] for row in rows[1:7]] == [(2.0,), (1.0,), (0.0,), (5.0,), (4.0,), (3.0,)]
    assert ("SWAP", (1, 2), (), (0,)) in rows
    with pytest.raises(IndexError):
        qae.paramterized_quautum_circuits([0, 0, 0.4], np.arange(5.0), q, c, 3, 1, 1)


@pytest.mark.parametrize("sample, p_zero", [
    ([0.3, -1.2, 2.5, 0, 0, 0, 0], 1.0),
    ([np.pi, np.pi, np.pi, 0, 0, 0, 0], 1.0),
    ([0, 0, 0, np.pi, 0, 0, 0], 0.5),
    ([0, 0, 0, 0, np.pi, 0, 0], 0.5),
    ([0, 0, 0, 0, 0, np.pi, 0], 1.0),
    ([0, 0, 0, 0, 0, 0, np.pi], 1.0),
])
def test_exact_swap_test_probabilities(machine, sample, p_zero):
    q, prog = default_program(machine, sample)
    assert machine.prob_run_dict(unmeasured(prog), q[0], -1)["0"] == pytest.approx(p_zero, abs=1e-12)


def test_swap_circuit_ignores_input_param_and_qubit_count(machine):
    q = machine.qAlloc_many(7)
    reference = op_rows(qae.SWAP_CIRCUITS(None, None, q))
    for args in [(np.ones(7), np.ones(60), q, 3), ("anything", [1], q, 99, 1, 2), (0, 0, q, 7, 1, 2)]:
        assert op_rows(qae.SWAP_CIRCUITS(*args)) == reference
    assert op_rows(qae.SWAP_CIRCUITS(None, None, q, 7, 1, 3)) == [
        ("H", (0,), (), ()), ("SWAP", (1, 6), (), (0,)), ("SWAP", (2, 5), (), (0,)), ("SWAP", (3, 4), (), (0,)),
        ("H", (0,), (), ())]


def test_row_and_flat_samples_give_one_program(machine):
    q, c = registers(machine, 7)
    sample = np.linspace(0.1, 0.7, 7)
    param = _core.Tensor(np.linspace(-1, 1, 60))
    flat = op_rows(qae.paramterized_quautum_circuits(_core.Tensor(sample), param, q, c))
    assert op_rows(qae.paramterized_quautum_circuits(_core.Tensor(sample.reshape(1, 7)), param, q, c)) == flat
    longer = np.concatenate([sample, [9.0, 9.0]])
    assert op_rows(qae.paramterized_quautum_circuits(longer, param, q, c)) == flat
    with pytest.raises(IndexError):
        qae.paramterized_quautum_circuits(sample[:6], param, q, c)


def test_counts_too_small_for_the_swap_test_fail_at_the_qubit_list(machine):
    q, c = registers(machine, 4)
    with pytest.raises(IndexError):
        qae.paramterized_quautum_circuits(np.zeros(4), np.zeros(6), q, c, 4, 1, 2)


@pytest.mark.parametrize("function, count", [
    (qae.paramterized_quautum_circuits, 3), (qae.paramterized_quautum_circuits, 8),
    (qae.SWAP_CIRCUITS, 2), (qae.SWAP_CIRCUITS, 7),
])
def test_wrong_argument_counts(function, count):
    with pytest.raises(TypeError):
        function(*([None] * count))


def test_keywords_name_the_parameters(machine):
    q, c = registers(machine, 3)
    by_position = op_rows(qae.paramterized_quautum_circuits([0, 0, 0.2], np.ones(6), q, c, 3, 1, 1))
    by_keyword = op_rows(qae.paramterized_quautum_circuits(
        n_trash_qubits=1, n_aux_qubits=1, n_qubits=3, clist=c, qubits=q, param=np.ones(6), input=[0, 0, 0.2]))
    assert by_keyword == by_position


def test_builder_docs():
    assert qae.SWAP_CIRCUITS.__doc__ == "\n    SWAP_CIRCUITS\n    "
    assert qae.paramterized_quautum_circuits.__doc__ == "\n    use morvex to define circuit\n\n    "
