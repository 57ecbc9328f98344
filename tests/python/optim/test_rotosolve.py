"""Rotosolve: cost calls, the closed-form angle, the recorded costs and the refusals."""
import numpy as np
import pytest

from zazezad.dtype import kfloat32
from zazezad.optim import Rotosolve
from zazezad.tensor import QTensor


class Recorder:
    """A cost function that keeps the angles it was called with."""

    def __init__(self, cost, fail_at=None):
        self.cost = cost
        self.seen = []
        self.fail_at = fail_at

    def __call__(self, params):
        self.seen.append(params.to_numpy().copy())
        if len(self.seen) == self.fail_at:
            raise RuntimeError("cost failed")
        return self.cost(params.to_numpy())


def sinusoid(amplitude, phase, offset):
    return lambda theta: float(amplitude * np.sin(theta[0] + phase) + offset)


def separable(theta):
    return float(np.sin(theta[0] + 2.5) + 0.5 * np.cos(theta[1] - 1.0) + 0.1)


def test_constructor_defaults():
    opt = Rotosolve()
    assert (opt.max_iter, opt.total_cost, opt.cost_last_iter, opt.dtype) == (50, [], None, None)


def test_two_angles_five_cycles():
    params = QTensor(np.array([0.3, 0.25]))
    cost = Recorder(separable)
    opt = Rotosolve(max_iter=5)
    costs = opt.minimize(params, cost)
    assert len(cost.seen) == 36 and costs is opt.total_cost and len(costs) == 5
    assert opt.cost_last_iter == separable(np.array([0.3, 0.25])) == costs[0]
    # Each cycle's record is taken at the angles the cycle starts from.
    assert costs[1] == pytest.approx(-1.0 - 0.5 + 0.1)
    np.testing.assert_allclose(np.sin(params.to_numpy()[0] + 2.5), -1)
    np.testing.assert_allclose(np.cos(params.to_numpy()[1] - 1.0), -1)


@pytest.mark.parametrize("max_iter", [0, -3])
def test_no_cycle_measures_once(max_iter):
    params = QTensor(np.array([0.3, 0.25]))
    cost = Recorder(separable)
    opt = Rotosolve(max_iter)
    assert opt.minimize(params, cost) == [] and len(cost.seen) == 1
    assert opt.cost_last_iter == separable(np.array([0.3, 0.25]))
    np.testing.assert_array_equal(params.to_numpy(), [0.3, 0.25])


def test_later_calls_extend_the_same_list():
    opt = Rotosolve(2)
    first = opt.minimize(QTensor(np.array([0.3])), Recorder(sinusoid(1, 2.5, 0.1)))
    second = opt.minimize(QTensor(np.array([1.0, 2.0]), dtype=kfloat32), Recorder(separable))
    assert second is first and len(first) == 4 and opt.dtype == kfloat32
    assert opt.cost_last_iter == separable(np.float32([1.0, 2.0]))


def test_probes_zero_then_plus_then_minus_half_pi():
    params = QTensor(np.array([0.3, 0.25, -0.7]))
    cost = Recorder(lambda t: float(np.sum(np.sin(t))))
    Rotosolve(1).minimize(params, cost)
    seen = cost.seen[2:]  # after the initial measure and the cycle's record
    for i in range(3):
        probes = np.array(seen[3 * i:3 * i + 3])
        np.testing.assert_array_equal(probes[:, i], [0.0, np.pi / 2, -np.pi / 2])
        others = np.delete(probes, i, axis=1)
        assert (others == others[0]).all()
        # Angles before i already hold their new values of this cycle.
        np.testing.assert_array_equal(others[0][:i], params.to_numpy()[:i])


@pytest.mark.parametrize("params, message", [
    (np.array([0.3, 0.25]), "params should be QTensor"),
    (QTensor(np.array(0.3)), "params should be 1 dim"),
    (QTensor(np.array([[0.3, 0.25]])), "params should be 1 dim"),
])
def test_refusals_call_no_cost(params, message):
    cost = Recorder(separable)
    with pytest.raises(ValueError, match="^%s$" % message):
        Rotosolve(3).minimize(params, cost)
    assert cost.seen == []


# A sinusoidal cost A sin(theta + phase) + c has its minimum c - |A|: one update must reach
# it wherever the phase puts the probes, including equal costs at +pi/2 and -pi/2.
@pytest.mark.parametrize("amplitude, phase", [
    (1.0, 2.5), (1.0, -2.5), (1.0, 0.4), (1.0, -0.4), (2.0, np.pi / 2), (2.0, -np.pi / 2),
    (0.5, 0.0), (0.5, np.pi), (-1.0, 1.0),
])
def test_one_update_reaches_the_minimum_of_a_sinusoid(amplitude, phase, real_dtype):
    params = QTensor(np.array([0.7]), dtype=real_dtype)
    Rotosolve(1).minimize(params, Recorder(sinusoid(amplitude, phase, 0.1)))
    angle = float(params.to_numpy()[0])
    assert -np.pi < angle <= np.pi + 1e-6
    assert sinusoid(amplitude, phase, 0.1)([angle]) == pytest.approx(0.1 - abs(amplitude), abs=1e-6)


def test_sinusoid_lands_where_expected(real_dtype, device):
    params = QTensor(np.array([0.7]), dtype=real_dtype, device=device)
    opt = Rotosolve(2)
    costs = opt.minimize(params, Recorder(sinusoid(1, 2.5, 0.1)))
    assert float(params.to_numpy()[0]) == pytest.approx(2.2124, abs=1e-4)
    assert costs[1] == pytest.approx(-0.9, abs=1e-6)
    assert params.device == device and params.dtype == real_dtype


def test_flat_cost_gives_minus_half_pi(real_dtype):
    params = QTensor(np.array([0.7, 3.0]), dtype=real_dtype)
    Rotosolve(1).minimize(params, Recorder(lambda t: 1.0))
    np.testing.assert_allclose(params.to_numpy(), [-np.pi / 2] * 2, rtol=1e-7)


def test_failing_cost_leaves_the_probe_and_the_records():
    params = QTensor(np.array([0.3, 0.25]))
    opt = Rotosolve(3)
    # Call 1 measures, call 2 records cycle 0, calls 3-5 probe angle 0, 6-8 angle 1,
    # call 9 records cycle 1, call 11 is the +pi/2 probe of angle 0 in cycle 1.
    cost = Recorder(separable, fail_at=11)
    with pytest.raises(RuntimeError, match="cost failed"):
        opt.minimize(params, cost)
    assert len(opt.total_cost) == 2
    assert params.to_numpy()[0] == np.pi / 2


def _rotation(axis, theta):
    c, s = np.cos(theta / 2), np.sin(theta / 2)
    return {"X": np.array([[c, -1j * s], [-1j * s, c]]),
            "Y": np.array([[c, -s], [s, c]], dtype=complex),
            "Z": np.diag([np.exp(-1j * theta / 2), np.exp(1j * theta / 2)])}[axis]


PAULI = {"X": np.array([[0, 1], [1, 0]], dtype=complex), "Y": np.array([[0, -1j], [1j, 0]]),
         "Z": np.diag([1.0 + 0j, -1.0])}
CNOT = np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0]], dtype=complex)


def two_wire_cost(axes):
    """RX/RY/RZ on each wire, CNOT (wire 0 controls), then 0.5<Y0> + 0.8<Z1> - 0.2<X1>
    on a complex128 state vector (wire 0 is the most significant bit)."""
    observable = (0.5 * np.kron(PAULI["Y"], np.eye(2)) + 0.8 * np.kron(np.eye(2), PAULI["Z"])
                  - 0.2 * np.kron(np.eye(2), PAULI["X"]))

    def cost(params):
        theta = params.to_numpy()
        state = np.zeros(4, dtype=np.complex128)
        state[0] = 1
        state = CNOT @ np.kron(_rotation(axes[0], theta[0]), _rotation(axes[1], theta[1])) @ state
        return float(np.real(np.vdot(state, observable @ state)))
    return cost


@pytest.mark.parametrize("axes", ["XY", "YX", "XX", "YY"])
def test_circuit_cost_never_rises(axes):
    params = QTensor(np.array([0.3, 0.25]))
    cost = two_wire_cost(axes)
    costs = Rotosolve(6).minimize(params, cost)
    assert all(later <= earlier + 1e-12 for earlier, later in zip(costs, costs[1:]))
    assert cost(params) <= costs[-1] + 1e-12
    assert cost(params) < costs[0]


def test_a_parameter_that_requires_grad_stays_the_leaf_it_was_when_an_angle_wraps():
    params = QTensor(np.array([0.3]), requires_grad=True)
    Rotosolve(1).minimize(params, Recorder(sinusoid(1, 2.5, 0.0)))
    np.testing.assert_allclose(params.to_numpy(), [1.5 * np.pi - 2.5])
    assert params.requires_grad and not params.nodes
    (params * 2.0).backward()
    np.testing.assert_array_equal(params.grad.to_numpy(), [2.0])
