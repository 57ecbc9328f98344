import numpy as np
import pytest

import verazara as vz


def _bell(machine, measured=True):
    q, c = machine.qAlloc_many(2), machine.cAlloc_many(2)
    prog = vz.QProg() << vz.H(q[0]) << vz.CNOT(q[0], q[1]) << vz.RY(q[1], 0.4)
    if measured:
        prog << vz.measure_all(q, c)
    return q, c, prog


def test_counts_format_and_sum(machine):
    q, c, prog = _bell(machine)
    counts = machine.run_with_configuration(prog, c, 1000)
    assert sum(counts.values()) == 1000 and all(type(v) is int for v in counts.values())
    assert list(counts) == sorted(counts) and set(counts) <= {"00", "01", "10", "11"}
    assert all(v > 0 for v in counts.values())
    assert machine.run_with_configuration(prog, c, 0) == {}
    assert machine.run_with_configuration(vz.QProg() << vz.H(q[0]), c, 9) == {"00": 9}


@pytest.mark.parametrize("shots,error", [(1.5, TypeError), ("3", TypeError), (None, TypeError), (-1, ValueError)])
def test_bad_shot_counts(machine, shots, error):
    _, c, prog = _bell(machine)
    with pytest.raises(error):
        machine.run_with_configuration(prog, c, shots)


def test_cbits_must_belong_to_the_machine(machine):
    _, c, prog = _bell(machine)
    other = vz.CPUQVM()
    other.init_qvm()
    with pytest.raises(ValueError):
        machine.run_with_configuration(prog, other.cAlloc_many(2), 10)
    with pytest.raises(ValueError):
        machine.run_with_configuration(prog, c[0], 10)


def _counts_with_seed(seed, shots=500):
    vz.set_shot_seed(seed)
    m = vz.CPUQVM()
    m.init_qvm()
    _, c, prog = _bell(m)
    return m.run_with_configuration(prog, c, shots), m


def test_shots_are_reproducible_and_leave_numpy_global_state_alone():
    np.random.seed(123)
    before = np.random.get_state()[1].copy()
    first, _ = _counts_with_seed(7)
    second, m = _counts_with_seed(7)
    assert first == second
    np.testing.assert_array_equal(np.random.get_state()[1], before)
    _, c, prog = _bell(m)
    m.set_shot_seed(11)
    a = m.run_with_configuration(prog, c, 300)
    m.set_shot_seed(11)
    assert m.run_with_configuration(prog, c, 300) == a and len(a) > 1
    vz.set_shot_seed(0)


def test_shortcut_and_per_shot_simulation_agree_in_distribution(machine):
    # The second program measures q0 twice, which forces per-shot simulation.
    q, c = machine.qAlloc_many(2), machine.cAlloc_many(2)
    base = vz.QProg() << vz.RY(q[0], 1.0) << vz.CNOT(q[0], q[1])
    quick = vz.QProg() << base << vz.Measure(q[0], c[0]) << vz.Measure(q[1], c[1])
    slow = vz.QProg() << base << vz.Measure(q[0], c[0]) << vz.Measure(q[0], c[0]) << vz.Measure(q[1], c[1])
    p1 = np.sin(0.5) ** 2
    for prog in (quick, slow):
        counts = machine.run_with_configuration(prog, c, 20000)
        assert set(counts) == {"00", "11"}
        assert counts["11"] / 20000 == pytest.approx(p1, abs=0.015)


def test_mid_circuit_measurement_collapses_and_reset_clears(machine):
    q, c = machine.qAlloc_many(2), machine.cAlloc_many(2)
    prog = vz.QProg() << vz.H(q[0]) << vz.Measure(q[0], c[0]) << vz.CNOT(q[0], q[1]) << vz.Measure(q[1], c[1])
    counts = machine.run_with_configuration(prog, c, 400)
    assert set(counts) == {"00", "11"}
    reset = vz.QProg() << vz.X(q[0]) << vz.Reset(q[0]) << vz.Measure(q[0], c[0])
    assert machine.run_with_configuration(reset, c, 50) == {"00": 50}
    kmeans = vz.QProg() << vz.X(q[0]) << vz.Measure(q[0], c[0]) << vz.Reset(q[0]) << vz.Reset(q[1])
    assert machine.run_with_configuration(kmeans, [c[0]], 30) == {"1": 30}


def test_directly_run_reports_every_allocated_bit_and_keeps_collapsed_state(machine):
    q, c = machine.qAlloc_many(2), machine.cAlloc_many(3)
    prog = vz.QProg() << vz.H(q[0]) << vz.CNOT(q[0], q[1]) << vz.Measure(q[0], c[1])
    result = machine.directly_run(prog)
    assert list(result) == ["c0", "c1", "c2"] and result["c0"] is False and result["c2"] is False
    probs = machine.get_prob_dict([q[0], q[1]])
    expected = "11" if result["c1"] else "00"
    assert probs[expected] == pytest.approx(1.0)
    seen = {machine.directly_run(prog)["c1"] for _ in range(40)}
    assert seen == {False, True}


def test_shot_run_keeps_last_shot_state(machine):
    q, c = machine.qAlloc_many(1), machine.cAlloc_many(1)
    prog = vz.QProg() << vz.H(q[0]) << vz.Measure(q[0], c[0])
    machine.run_with_configuration(prog, c, 10)
    assert sorted(machine.get_prob_list(q[0])) == pytest.approx([0.0, 1.0])


def test_module_level_run_finds_the_machine():
    m = vz.CPUQVM()
    m.init_qvm()
    q, c = m.qAlloc_many(1), m.cAlloc_many(1)
    prog = vz.QProg() << vz.X(q[0]) << vz.Measure(q[0], c[0])
    assert vz.run_with_configuration(prog, c, 5) == {"1": 5}
    assert vz.run_with_configuration(vz.QProg() << vz.X(q[0]), [], 3) == {"": 3}
    before = m.run_count
    current = vz.init_quantum_machine()
    assert vz.run_with_configuration(vz.QProg(), [], 2) == {"": 2} and current.run_count == 1
    vz.destroy_quantum_machine(current)
    assert m.run_count == before
    with pytest.raises(RuntimeError):
        vz.run_with_configuration(vz.QProg(), [], 2)


def _three_qubit_preparation(q):
    """A state whose read-out probabilities all differ."""
    return vz.QProg() << vz.RY(q[0], 0.7) << vz.RY(q[1], 1.9) << vz.CNOT(q[1], q[2]) << vz.RY(q[2], 0.4)


@pytest.mark.parametrize("kind", [vz.CPUQVM, vz.NoiseQVM])
def test_sampled_shots_follow_the_joint_distribution_of_the_read_bits(kind):
    m = kind()
    m.init_qvm()
    if kind is vz.NoiseQVM:
        m.set_noise_model(vz.NoiseModel.DEPOLARIZING_KRAUS_OPERATOR, "RY", 0.2)
    q, c = m.qAlloc_many(3), m.cAlloc_many(3)
    prep = _three_qubit_preparation(q)
    # q2 into c0, q0 into c1, then q1 over c0 (the last measurement into a bit decides it); c2 is never written
    prog = vz.QProg() << prep << vz.Measure(q[2], c[0]) << vz.Measure(q[0], c[1]) << vz.Measure(q[1], c[0])
    prog << vz.Reset(q[2])
    shots = 20000
    counts = m.run_with_configuration(prog, [c[1], c[0], c[2]], shots)
    exact = m.prob_run_dict(prep, [q[0], q[1]])  # keys "q1 q0", as the listed bits c0 c1 read them
    assert sum(counts.values()) == shots and set(counts) <= {"0" + key for key in exact}
    for key, p in exact.items():
        assert counts.get("0" + key, 0) / shots == pytest.approx(p, abs=0.012)
    # the machine keeps the last shot's state: one outcome of q0 and q1, q2 reset to 0
    m.run_with_configuration(prog, [c[1], c[0], c[2]], 7)
    left = m.get_prob_list([q[0], q[1], q[2]])
    outcome = int(np.argmax(left))
    assert left[outcome] == pytest.approx(1.0, abs=1e-12) and outcome < 4 and exact[format(outcome, "02b")] > 0


def test_the_last_shot_state_is_the_projection_onto_its_outcome(machine):
    q, c = machine.qAlloc_many(3), machine.cAlloc_many(1)
    prep = _three_qubit_preparation(q)
    machine.prob_run_list(prep, q)
    before = machine.get_qstate()
    seen = set()
    for _ in range(12):
        machine.run_with_configuration(vz.QProg() << prep << vz.Measure(q[1], c[0]), c, 5)
        after = machine.get_qstate()
        bit = int(np.sum(np.abs(after[[2, 3, 6, 7]]) ** 2) > 0.5)  # q1 is bit 1 of the index
        kept = np.array([(i >> 1) & 1 == bit for i in range(8)])
        projected = np.where(kept, before, 0) / np.linalg.norm(before[kept])
        np.testing.assert_allclose(after, projected, rtol=0, atol=1e-14)
        seen.add(bit)
    assert seen == {0, 1}


class _FixedDraws:
    """A generator that hands out the given uniforms in order."""

    def __init__(self, values):
        self.values = list(values)

    def random(self, n):
        taken, self.values = self.values[:n], self.values[n:]
        return np.array(taken)


def test_each_shot_takes_the_first_outcome_whose_cumulative_probability_passes_its_draw(machine):
    q, c = machine.qAlloc_many(2), machine.cAlloc_many(2)
    theta = 1.3
    p_q0_zero = np.cos(theta / 2) ** 2
    # q1 is 1, so the outcomes with q1 = 0 have probability 0 and are never drawn
    prog = vz.QProg() << vz.X(q[1]) << vz.RY(q[0], theta) << vz.measure_all(q, c)
    draws = [0.0, p_q0_zero - 1e-9, p_q0_zero + 1e-9, 0.5, 1 - 2 ** -53]
    machine._generator = _FixedDraws(draws)
    assert machine.run_with_configuration(prog, c, 5) == {"10": 3, "11": 2}
    assert machine.get_prob_list(q) == pytest.approx([0, 0, 0, 1], abs=1e-15)  # the last draw read q0 = 1
    assert machine._generator.values == []  # one draw per shot


def test_shots_after_the_last_gate_are_drawn_without_simulating_any_shot(machine, monkeypatch):
    import verazara._shots as shots_module
    calls = []
    run_shots = shots_module._simcore.run_shots
    monkeypatch.setattr(shots_module._simcore, "run_shots", lambda *a: calls.append(a[5]) or run_shots(*a))
    q, c = machine.qAlloc_many(2), machine.cAlloc_many(2)
    prep = _three_qubit_preparation(machine.qAlloc_many(1) + q)
    machine.run_with_configuration(vz.QProg() << prep << vz.measure_all(q, c), c, 300)
    assert calls == []
    machine.run_with_configuration(vz.QProg() << vz.Measure(q[0], c[0]) << vz.H(q[0]) << vz.Measure(q[0], c[0]),
                                   c, 30)
    assert calls == [30]


@pytest.mark.parametrize("shots", [1000, 2 ** 17 + 5], ids=["fewer shots than outcomes", "more shots than outcomes"])
def test_many_qubit_shots_follow_the_cumulative_search_rule(machine, shots):
    n = 17
    q, c = machine.qAlloc_many(n), machine.cAlloc_many(n)
    prep = vz.QProg()
    for k in range(n):
        prep << vz.RY(q[k], 0.1 + 0.17 * k)
    prep << vz.CNOT(q[0], q[5]) << vz.CNOT(q[16], q[3])
    # The exact rule: outcomes in ascending order, each draw taking the first whose cumulative sum passes it.
    cumulative = np.cumsum(machine.prob_run_list(prep, q))
    draws = np.random.default_rng(3).random(shots)
    chosen = np.minimum(np.searchsorted(cumulative, draws * cumulative[-1], side="right"), len(cumulative) - 1)
    values, times = np.unique(chosen, return_counts=True)
    machine._generator = _FixedDraws(draws)
    counts = machine.run_with_configuration(vz.QProg() << prep << vz.measure_all(q, c), c, shots)
    assert counts == {format(int(v), "0%db" % n): int(t) for v, t in zip(values, times)}
    state = machine.get_qstate()
    assert abs(state[chosen[-1]]) == pytest.approx(1.0, abs=1e-12)  # the last draw's outcome is kept


@pytest.mark.parametrize("after_measure", [[], [vz.X]], ids=["drawn after the last gate", "simulated per shot"])
@pytest.mark.parametrize("width", [64, 70])
def test_count_keys_of_more_than_63_listed_bits_are_refused_on_every_path(machine, width, after_measure):
    q, c = machine.qAlloc_many(2), machine.cAlloc_many(width)
    prog = vz.QProg() << vz.X(q[0]) << vz.Measure(q[0], c[width - 1])
    for gate in after_measure:
        prog << gate(q[1])
    with pytest.raises(ValueError, match="^at most 63 classical bits per count key$"):
        machine.run_with_configuration(prog, c, 10)
