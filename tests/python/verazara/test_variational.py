import numpy as np
import pytest

import verazara as vz


@pytest.mark.parametrize("value", [1.5, np.float64(-2.0), np.array([0.25]), 3])
def test_var_holds_exact_floats(value):
    v = vz.var(value)
    got = v.get_value()
    assert type(got) is np.float64 and type(got.item()) is float
    assert got == float(np.asarray(value).reshape(-1)[0])
    shifted = 0.1 + np.pi / 2
    assert v.set_value(shifted) is None and v.get_value().item() == shifted


@pytest.mark.parametrize("value", ["1", None, 1j, np.array([1.0, 2.0])])
def test_var_refuses_non_reals(value):
    with pytest.raises(TypeError):
        vz.var(value)
    with pytest.raises(TypeError):
        vz.var(0.0).set_value(value)


def test_var_update_is_seen_by_already_built_programs(machine):
    q = machine.qAlloc_many(2)
    w = vz.var(0.0)
    vqc = vz.VariationalQuantumCircuit()
    vqc << vz.RY(q[0], w) << vz.CNOT(q[0], q[1]) << vz.Z(q[1])
    prog = vz.QProg() << vqc
    assert machine.prob_run_list(prog, q[1]) == [1.0, 0.0]
    w.set_value(np.pi)
    assert machine.prob_run_list(prog, q[1]) == pytest.approx([0.0, 1.0], abs=1e-15)
    assert "RY q[0],(3.141592653589793)" in str(prog)
    frozen = vqc.feed()
    w.set_value(0.0)
    assert type(frozen) is vz.GateCircuit and frozen.flatten()[0].params == (np.pi,)
    assert prog.flatten()[0].params[0] is w


def _read_outs(m, q, c):
    """Every way a run reads a program's angles, on machine ``m``."""
    return [
        lambda p: m.prob_run_list(p, q), lambda p: m.prob_run_dict(p, q),
        lambda p: m.get_expectation(p, vz.PauliOperator("Z0", 1.0), q),
        lambda p: m.directly_run(p << vz.Measure(q[0], c[0])),
        lambda p: m.run_with_configuration(p << vz.Measure(q[0], c[0]), [c[0]], 50),
        lambda p: m.run_with_configuration(p << vz.Measure(q[0], c[0]) << vz.H(q[1]) << vz.Measure(q[1], c[0]),
                                           [c[0]], 50),
    ]


@pytest.mark.parametrize("kind", [vz.CPUQVM, vz.GPUQVM, vz.NoiseQVM])
@pytest.mark.parametrize("value", [float("nan"), float("inf"), -np.inf])
def test_a_var_that_is_not_finite_is_refused_when_a_run_reads_it(kind, value):
    m = kind()
    m.init_qvm()
    if kind is vz.NoiseQVM:
        m.set_noise_model(vz.NoiseModel.DEPHASING_KRAUS_OPERATOR, "RY", 0.1)
    q, c = m.qAlloc_many(2), m.cAlloc_many(1)
    w = vz.var(0.3)
    vqc = vz.VariationalQuantumCircuit() << vz.H(q[1]) << vz.RY(q[0], w)
    for read in _read_outs(m, q, c):
        w.set_value(0.3)
        read(vz.QProg() << vqc)  # the same program runs while the value is finite
        w.set_value(value)
        with pytest.raises(ValueError, match=r"^RY angle must be finite, got %r$" % value):
            read(vz.QProg() << vqc)
    with pytest.raises(ValueError, match="RY angle must be finite"):
        vqc.feed()
    assert "RY q[0],(%r)" % value in str(vqc)  # printing shows the value as it is


def _energy(machine, q, params):
    prog = vz.QProg()
    prog << vz.RY(q[0], params[0]) << vz.RX(q[1], params[1]) << vz.CNOT(q[0], q[1]) << vz.RZ(q[1], params[2])
    prog << vz.RXX(q[0], q[1], params[3]) << vz.H(q[0])
    h = vz.PauliOperator("Z0 Z1", 0.7) + vz.PauliOperator("X1", -0.4) + vz.PauliOperator("Y0", 0.2)
    return machine.get_expectation(prog, h, q)


def test_parameter_shift_equals_central_differences(machine):
    q = machine.qAlloc_many(2)
    theta = np.array([0.3, -0.7, 1.1, 0.5])
    for k in range(len(theta)):
        plus, minus = theta.copy(), theta.copy()
        plus[k] += np.pi / 2
        minus[k] -= np.pi / 2
        shift = (_energy(machine, q, plus) - _energy(machine, q, minus)) / 2
        plus[k], minus[k] = theta[k] + 1e-5, theta[k] - 1e-5
        central = (_energy(machine, q, plus) - _energy(machine, q, minus)) / 2e-5
        assert shift == pytest.approx(central, abs=1e-8)


def test_parameter_shift_of_ry_expectation_is_minus_sine(machine):
    q = machine.qAlloc_many(1)
    z = vz.PauliOperator("Z0", 1)

    def f(t):
        return machine.get_expectation(vz.QProg() << vz.RY(q[0], t), z.toHamiltonian(True), q)

    for t in (0.0, 0.4, 2.5):
        assert f(t) == pytest.approx(np.cos(t), abs=1e-15)
        assert (f(t + np.pi / 2) - f(t - np.pi / 2)) / 2 == pytest.approx(-np.sin(t), abs=1e-15)
