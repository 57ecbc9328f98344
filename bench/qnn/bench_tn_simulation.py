"""The tensor-network backend against the SDK stand-in on one circuit.

A 16-qubit circuit of 10 layers, each an RY on every qubit and a CNOT ring, is queried
for the probabilities of all 16 qubits: ``run_prob_list`` of the backend (through the
shim's ``TCQVM.prob_run_list``) against ``prob_run_list`` of the stand-in's ``CPUQVM``.
The two results are compared first. Prints both times and their ratio (backend time /
stand-in time; above 1: the backend is slower).

    PYTHONPATH=. /usr/bin/python3 bench/qnn/bench_tn_simulation.py [repeats]
"""
import sys
import time

import numpy as np

import verazara as vz
from zazezad.qnn.tensornetwork_simulation import tn_simulation as tn

QUBITS, LAYERS = 16, 10


def angles():
    return np.random.default_rng(3).uniform(0, 2 * np.pi, (LAYERS, QUBITS))


def shim_circuit(theta):
    c = tn.GateCircuit(QUBITS)
    for layer in theta:
        for q in range(QUBITS):
            c << tn.RY(q, float(layer[q]))
        for q in range(QUBITS):
            c << tn.CNOT(q, (q + 1) % QUBITS)
    return c


def sdk_program(theta, qubits):
    prog = vz.QProg()
    for layer in theta:
        for q in range(QUBITS):
            prog.insert(vz.RY(qubits[q], float(layer[q])))
        for q in range(QUBITS):
            prog.insert(vz.CNOT(qubits[q], qubits[(q + 1) % QUBITS]))
    return prog


def best_of(repeats, fn):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main(repeats=5):
    theta = angles()
    shim = tn.TCQVM()
    shim.qAlloc_many(QUBITS)
    circuit = shim_circuit(theta)
    machine = vz.CPUQVM()
    machine.init_qvm()
    qubits = machine.qAlloc_many(QUBITS)
    prog = sdk_program(theta, qubits)
    np.testing.assert_allclose(shim.prob_run_list(circuit, shim.qlist), machine.prob_run_list(prog, qubits),
                               atol=1e-10)
    backend = best_of(repeats, lambda: shim.prob_run_list(circuit, shim.qlist))
    stand_in = best_of(repeats, lambda: machine.prob_run_list(prog, qubits))
    print("16 qubits, 10 RY/CNOT layers, all probabilities (best of %d)" % repeats)
    print("  tensor-network backend  %9.2f ms" % (backend * 1e3))
    print("  SDK stand-in CPUQVM     %9.2f ms" % (stand_in * 1e3))
    print("  ratio backend / stand-in %8.2f" % (backend / stand_in))


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 5)
