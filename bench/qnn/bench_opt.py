"""Times the circuit optimizers against the same arithmetic in plain NumPy in one run
and prints both times with the ratio (optimizer / NumPy; above 1: the optimizer is slower).

- `SPSA.optimize`: 1000 iterations of a 64-parameter quadratic;
- `SPSA._step`: 200 iterations of a model with 8 parameter tensors (a NumPy cost), the
  one-time calibration included on both sides;
- one `QNG.step` on a 6-qubit, 12-parameter circuit on the SDK stand-in, against a NumPy
  state vector doing the same 25 circuit runs, 2 layer read-outs and the solve.

Run: PYTHONPATH=. /usr/bin/python3 bench/qnn/bench_opt.py
"""
import timeit

import numpy as np
import scipy.linalg

import verazara as pm
from zazezad.nn import Parameter
from zazezad.qnn.opt import QNG, SPSA, insert_pauli_for_mt, verazara_config_wrapper
from zazezad.tensor import QTensor


def best_time(f, repeat=3):
    return min(timeit.repeat(f, repeat=repeat, number=1))


def gains(opt, k):
    p = opt._parameters
    return p[0] / (k + 1 + p[4]) ** p[2], p[1] / (k + 1) ** p[3]


# ---- optimize

TARGET = np.linspace(-1.0, 1.0, 64)


def quadratic(x):
    return float(np.sum((x - TARGET) ** 2))


def numpy_optimize(opt, x0, maxiter):
    theta, best = x0, np.zeros(x0.shape)
    for k in range(maxiter):
        a_k, c_k = gains(opt, k)
        d = 2 * np.random.randint(2, size=x0.shape[0]) - 1
        theta = theta - a_k * (quadratic(theta + c_k * d) - quadratic(theta - c_k * d)) * d / (2.0 * c_k)
    best += theta
    return quadratic(best), best


# ---- _step

SHAPES = [[4], [8], [2], [16], [3], [5], [7], [6]]


class CostModel:
    def __init__(self, params):
        self.params = params

    def __call__(self, x):
        return QTensor([float(sum(np.sum(np.sin(p.to_numpy())) for p in self.params))])


def numpy_step(values, maxiter):
    cost = lambda vs: float(sum(np.sum(np.sin(v)) for v in vs))  # noqa: E731
    diffs = []
    for _ in range(25):
        d = [2 * np.random.randint(2, size=v.shape) - 1 for v in values]
        plus = cost([v + 0.2 * e for v, e in zip(values, d)])
        minus = cost([v - 0.2 * e for v, e in zip(values, d)])
        diffs.append(abs(plus - minus) / 0.4)
    a, c, A = 2 * np.pi / 10 / np.mean(diffs), 0.2, maxiter * 0.1
    d = [2 * np.random.randint(2, size=v.shape) - 1 for v in values]
    best = [np.zeros(v.shape) for v in values]
    for k in range(maxiter):
        a_k, c_k = a / (k + 1 + A) ** 0.602, c / (k + 1) ** 0.101
        plus = cost([v + c_k * e for v, e in zip(values, d)])
        minus = cost([v - c_k * e for v, e in zip(values, d)])
        values = [v - a_k * (plus - minus) / (2 * c_k * e) for v, e in zip(values, d)]
    for b, v in zip(best, values):
        b += v
    return values, best


# ---- QNG

N_QUBITS = 6


def sdk_layers(prog, qubits, params, upto):
    for i, q in enumerate(qubits):
        prog.insert(pm.RY(q, float(params[i])))
    if upto == 0:
        return prog
    for i in range(N_QUBITS - 1):
        prog.insert(pm.CNOT(qubits[i], qubits[i + 1]))
    for i, q in enumerate(qubits):
        prog.insert(pm.RX(q, float(params[N_QUBITS + i])))
    return prog


def sdk_circuit(x, params, qubits, cbits, machine):
    return machine.get_expectation(sdk_layers(pm.QProg(), qubits, params, 1), pm.PauliOperator("Z0"), qubits)


def sdk_layer_probs(layer):
    def probs(config, params, types, bits, wires):
        prog = pm.QProg()
        if layer == 1:
            sdk_layers(prog, config._qubits, params, 0)
            for i in range(N_QUBITS - 1):
                prog.insert(pm.CNOT(config._qubits[i], config._qubits[i + 1]))
        prog.insert(insert_pauli_for_mt(config._qubits, types, bits))
        return config._machine.prob_run_list(prog, [config._qubits[w] for w in reversed(wires)])
    return probs


def apply_one(state, gate, q):
    state = np.moveaxis(state, q, 0)
    state = np.tensordot(gate, state, axes=(1, 0))
    return np.moveaxis(state, 0, q)


def apply_cnot(state, c, t):
    state = state.copy()
    index = [slice(None)] * N_QUBITS
    index[c] = 1
    sub = state[tuple(index)]
    axis = t if t < c else t - 1
    state[tuple(index)] = np.flip(sub, axis=axis)
    return state


def rx(t):
    return np.array([[np.cos(t / 2), -1j * np.sin(t / 2)], [-1j * np.sin(t / 2), np.cos(t / 2)]])


def ry(t):
    return np.array([[np.cos(t / 2), -np.sin(t / 2)], [np.sin(t / 2), np.cos(t / 2)]], dtype=complex)


H = np.array([[1, 1], [1, -1]], dtype=complex) / np.sqrt(2)
SDG = np.diag([1, -1j])


def numpy_state(params, upto):
    state = np.zeros([2] * N_QUBITS, dtype=complex)
    state[(0,) * N_QUBITS] = 1
    for i in range(N_QUBITS):
        state = apply_one(state, ry(params[i]), i)
    if upto == 0:
        return state
    for i in range(N_QUBITS - 1):
        state = apply_cnot(state, i, i + 1)
    if upto == 1:
        return state
    for i in range(N_QUBITS):
        state = apply_one(state, rx(params[N_QUBITS + i]), i)
    return state


def numpy_qng_step(params, stepsize):
    def cost(p):
        probs = np.abs(numpy_state(p, 2)) ** 2
        return probs[0].sum() - probs[1].sum()
    cost(params)
    grad = np.zeros(len(params))
    for i in range(len(params)):
        shift = np.zeros(len(params))
        shift[i] = np.pi / 2
        grad[i] = (cost(params + shift) - cost(params - shift)) / 2
    variances = []
    for layer, basis in ((0, SDG), (1, None)):
        state = numpy_state(params, 0) if layer == 0 else numpy_state(params, 1)
        for q in range(N_QUBITS):
            state = apply_one(state, H @ basis if basis is not None else H, q)
        probs = np.abs(state) ** 2
        for q in range(N_QUBITS):
            marginal = probs.sum(axis=tuple(a for a in range(N_QUBITS) if a != q))
            variances.append(marginal.sum() - (marginal[0] - marginal[1]) ** 2)
    metric = np.diag(0.25 * np.array(variances))
    return params - stepsize * scipy.linalg.solve(metric, grad)


def main():
    rows = []

    np.random.seed(0)
    opt = SPSA(maxiter=1000)
    x0 = np.zeros(64)
    t_opt = best_time(lambda: opt.optimize(quadratic, x0, 1000))
    t_np = best_time(lambda: numpy_optimize(opt, x0, 1000))
    rows.append(("SPSA.optimize, 1000 it., 64 params", t_opt, t_np))

    def run_step():
        params = [Parameter(s, initializer=lambda shape: np.full(shape, 0.3), dtype=7) for s in SHAPES]
        SPSA(maxiter=200, init_para=params, model=CostModel(params))._step(QTensor([0.0]))

    values = [np.full(s, 0.3) for s in SHAPES]
    t_step = best_time(run_step)
    t_np = best_time(lambda: numpy_step(values, 200))
    rows.append(("SPSA._step, 200 it., 8 tensors", t_step, t_np))

    config = verazara_config_wrapper(N_QUBITS)
    wires = list(range(N_QUBITS))
    qng = QNG(config, sdk_circuit, 0.05, [["RY"] * N_QUBITS, ["RX"] * N_QUBITS], [wires, wires],
              [sdk_layer_probs(0), sdk_layer_probs(1)], wires)
    params = np.linspace(0.1, 1.2, 2 * N_QUBITS)
    np.testing.assert_allclose(qng.step(None, params), numpy_qng_step(params, 0.05), atol=1e-8)
    t_qng = best_time(lambda: qng.step(None, params), repeat=5)
    t_np = best_time(lambda: numpy_qng_step(params, 0.05), repeat=5)
    rows.append(("QNG.step, 6 qubits, 12 params", t_qng, t_np))

    print(f"{'case':<38}{'optimizer (s)':>15}{'numpy (s)':>12}{'ratio':>8}")
    for name, mine, base in rows:
        print(f"{name:<38}{mine:>15.4e}{base:>12.4e}{mine / base:>8.2f}")


if __name__ == "__main__":
    main()
