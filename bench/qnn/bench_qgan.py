"""One training update of a 3-qubit, one-block quantum GAN against a plain NumPy state vector
running the same generator circuits.

Run from the repository root:  PYTHONPATH=. /usr/bin/python3 bench/qnn/bench_qgan.py [repeats]
"""
import contextlib
import io
import sys
import time

import numpy as np

from zazezad.qnn.qgan.gan_toolkit import QGANAPI, _parse_dict_fun, qgenrator_cir

N_QUBITS, REPS, BATCH = 3, 1, 64
H = np.array([[1, 1], [1, -1]]) / np.sqrt(2)


def ry(theta):
    c, s = np.cos(theta / 2), np.sin(theta / 2)
    return np.array([[c, -s], [s, c]])


def numpy_probabilities(param, n=N_QUBITS, rep=REPS):
    """Qubit q is bit q of the basis index, as in the simulator's keys."""
    index = np.arange(2 ** n)
    state = np.zeros(2 ** n)
    state[0] = 1.0

    def one(state, matrix, q):
        view = state.reshape(2 ** (n - 1 - q), 2, 2 ** q)
        return np.einsum("ab,ibj->iaj", matrix, view).reshape(-1)

    def cz(state, a, b):
        return np.where(((index >> a) & (index >> b) & 1) == 1, -state, state)

    p = 0
    for q in range(n):
        state = one(state, H, q)
    for q in range(n):
        state = one(state, ry(param[p]), q)
        p += 1
    for _ in range(rep):
        state = cz(state, n - 1, 0)
        for q in range(n - 1):
            state = cz(state, q, q + 1)
        for q in range(n):
            state = one(state, ry(param[p]), q)
            p += 1
    return state ** 2


def numpy_update(param):
    """The circuit runs of one update: the forward, two parameter-shift passes, the metric run."""
    runs = [numpy_probabilities(param)]
    for _ in range(2):
        for k in range(len(param)):
            for shift in (np.pi / 2, -np.pi / 2):
                shifted = param.copy()
                shifted[k] += shift
                runs.append(numpy_probabilities(shifted))
    runs.append(numpy_probabilities(param))
    return runs


def best_of(fn, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    np.random.seed(0)
    samples = np.random.randint(0, 2 ** N_QUBITS, size=BATCH + 1).astype(np.float64)
    api = QGANAPI(samples, num_qubits=N_QUBITS, batch_size=BATCH, num_epochs=1, reps=REPS,
                  if_save_param_dir=None)
    param = api._generator.qgenrator.m_para.to_numpy().astype(np.float64)
    probs, _ = _parse_dict_fun(qgenrator_cir(None, param, N_QUBITS, REPS), N_QUBITS)
    assert np.allclose(probs, numpy_probabilities(param), atol=1e-12), "the two sides disagree"

    def one_update():
        with contextlib.redirect_stdout(io.StringIO()):
            api.train()

    gan = best_of(one_update, repeats)
    reference = best_of(lambda: numpy_update(param), repeats)
    runs = 2 + 2 * 2 * len(param)
    print("qgan update (%d qubits, rep %d, batch %d, %d circuit runs): %.3f ms" % (N_QUBITS, REPS, BATCH, runs,
                                                                                  gan * 1e3))
    print("numpy state vector, same circuit runs:                 %.3f ms" % (reference * 1e3))
    print("ratio qgan / numpy: %.1f" % (gan / reference))


if __name__ == "__main__":
    main()
