import pytest

import verazara as vz

MACHINES = [vz.CPUQVM, vz.GPUQVM, vz.NoiseQVM]


def test_machine_classes_are_distinct_from_cpu():
    for cls in (vz.GPUQVM, vz.NoiseQVM, vz.Skyvell):
        assert not isinstance(cls(), vz.CPUQVM)
    assert isinstance(vz.CPUQVM(), vz.CPUQVM)


@pytest.mark.parametrize("cls", MACHINES)
def test_allocation_needs_init(cls):
    m = cls()
    with pytest.raises(RuntimeError, match="machine not initialised"):
        m.qAlloc_many(2)


@pytest.mark.parametrize("cls", MACHINES)
def test_allocation_is_lowest_first_and_reuses_freed_addresses(cls):
    m = cls()
    m.initQVM()
    q = m.qAlloc_many(4)
    assert type(q) is list and [x.addr for x in q] == [0, 1, 2, 3] and repr(q[-1]) == "q[3]"
    assert m.qAlloc_many(0) == [] and m.qAlloc().addr == 4
    c = m.cAlloc_many(3)
    assert [b.name for b in c] == ["c0", "c1", "c2"] and m.cAlloc().name == "c3"
    m.cFree_all([c[2], c[0]])
    assert [b.name for b in m.cAlloc_many(2)] == ["c0", "c2"]
    m.qFree_all(q[1:3])
    assert [x.addr for x in m.qAlloc_many(3)] == [1, 2, 5]
    assert m.allocated_qubit_count() == 6 and m.allocated_cbit_count() == 4


@pytest.mark.parametrize("n,error", [(None, TypeError), (2.0, TypeError), ("2", TypeError), (-1, ValueError)])
def test_allocation_argument_errors(machine, n, error):
    with pytest.raises(error):
        machine.qAlloc_many(n)
    with pytest.raises(error):
        machine.cAlloc_many(n)


def test_set_configure_limits_allocation(machine):
    machine.set_configure(64, 64)
    machine.qAlloc_many(64)
    with pytest.raises(RuntimeError):
        machine.qAlloc()
    machine.set_configure(2, 1)
    machine.cAlloc()
    with pytest.raises(RuntimeError):
        machine.cAlloc_many(1)


def test_qubit_is_not_an_int(machine):
    q = machine.qAlloc()
    with pytest.raises(TypeError):
        [0, 1][q]
    with pytest.raises(TypeError):
        int(q)
    assert q == q and q != machine.qAlloc()


def test_reinit_makes_old_handles_stale_and_restarts_addresses(machine):
    q, c = machine.qAlloc_many(2), machine.cAlloc_many(1)
    prog = vz.QProg() << vz.H(q[0])
    machine.prob_run_list(prog, q)
    count = machine.run_count
    machine.init_qvm()
    assert machine.run_count == count and machine.allocated_qubit_count() == 0
    with pytest.raises(RuntimeError):
        machine.get_qstate()
    with pytest.raises(ValueError):
        machine.prob_run_list(prog, q)
    with pytest.raises(ValueError):
        machine.run_with_configuration(vz.QProg(), c, 1)
    fresh = machine.qAlloc_many(2)
    assert fresh[0].addr == 0 and fresh[0] is not q[0]
    assert machine.prob_run_list(vz.QProg() << vz.H(fresh[0]), fresh[0]) == pytest.approx([0.5, 0.5])


def test_foreign_qubits_are_refused(machine):
    other = vz.CPUQVM()
    other.init_qvm()
    foreign = other.qAlloc()
    machine.qAlloc()
    with pytest.raises(ValueError):
        machine.prob_run_list(vz.QProg() << vz.X(foreign), [])
    with pytest.raises(ValueError):
        vz.convert_qprog_to_corvalir(vz.QProg() << vz.X(foreign), machine)


def test_finalize_is_idempotent_and_blocks_everything_else(machine):
    q = machine.qAlloc_many(1)
    assert machine.finalize() is None
    machine.finalize()
    assert machine.finalized is True
    for call in (lambda: machine.qAlloc_many(1), lambda: machine.prob_run_list(vz.QProg(), q),
                 machine.init_qvm, lambda: machine.directly_run(vz.QProg())):
        with pytest.raises(RuntimeError, match="machine has been finalized"):
            call()


def test_run_count_counts_run_calls(machine):
    q, c = machine.qAlloc_many(1), machine.cAlloc_many(1)
    prog = vz.QProg() << vz.H(q[0])
    machine.prob_run_list(prog, q)
    machine.prob_run_dict(prog, q)
    machine.get_expectation(prog, vz.PauliOperator("Z0"), q)
    machine.directly_run(prog)
    machine.run_with_configuration(prog << vz.Measure(q[0], c[0]), c, 1000)
    machine.get_prob_list(q)
    assert machine.run_count == 5


@pytest.mark.parametrize("kind,cls", [(vz.SimMachineType.CPU, vz.CPUQVM), (vz.SimMachineType.GPU, vz.GPUQVM),
                                      (vz.SimMachineType.NOISE, vz.NoiseQVM)])
def test_init_quantum_machine(kind, cls):
    m = vz.init_quantum_machine(kind)
    assert type(m) is cls and m.qAlloc_many(1)[0].addr == 0
    assert vz.destroy_quantum_machine(m) is None and m.finalized


def test_init_quantum_machine_defaults_to_cpu_and_refuses_other_values():
    assert type(vz.init_quantum_machine()) is vz.CPUQVM
    for bad in ("CPU", 0, None):
        with pytest.raises(ValueError):
            vz.init_quantum_machine(bad)


SECRET = "tok-9f8e7d-secret"


@pytest.fixture
def registered_token():
    vz.Skyvell.accepted_tokens.add(SECRET)
    yield SECRET
    vz.Skyvell.accepted_tokens.discard(SECRET)


@pytest.mark.parametrize("token", ["Cpu", "cpu ", "", None, 123, SECRET + " ", [SECRET]])
def test_skyvell_refuses_unregistered_tokens_without_echoing(registered_token, token):
    m = vz.Skyvell()
    with pytest.raises(RuntimeError) as info:
        m.init_qvm(token, True)
    assert str(info.value) == "Skyvell: cloud service not available or token refused"
    with pytest.raises(RuntimeError, match="not initialised"):
        m.qAlloc_many(1)


def test_skyvell_runs_locally_with_a_registered_token(registered_token):
    m = vz.Skyvell()
    with pytest.raises(TypeError):
        m.init_qvm()
    assert m.init_qvm(registered_token, True) is None
    q = m.qAlloc_many(1)
    assert m.prob_run_list(vz.QProg() << vz.X(q[0]), q) == [0.0, 1.0]
    text = repr(m) + str(vars(m) if hasattr(m, "__dict__") else "") + vz.convert_qprog_to_corvalir(vz.QProg(), m)
    assert registered_token not in text


def test_skyvell_has_no_builtin_token():
    assert vz.Skyvell.accepted_tokens == set()
