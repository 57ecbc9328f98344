"""Circuit functions that worker processes import by name (a fresh worker imports this
module from the test directory, which the parent's import path carries)."""
import os
import time

import numpy as np

import verazara as vz


def sdk_circuit(input, param, nqubits, ncubits):
    """Two outputs of a real SDK run: qubit 1's probabilities after an angle encoding, a
    CNOT and two trainable rotations."""
    machine = vz.CPUQVM()
    machine.init_qvm()
    qubits = machine.qAlloc_many(nqubits)
    prog = vz.QProg()
    prog << vz.RY(qubits[0], input[0]) << vz.RY(qubits[1], input[1])
    prog << vz.CNOT(qubits[0], qubits[1]) << vz.RY(qubits[1], param[0]) << vz.RX(qubits[0], param[1])
    prog << vz.CNOT(qubits[1], qubits[0])
    return machine.prob_run_list(prog, [qubits[1]])


def sdk_circuit_v2(input, param):
    """``sdk_circuit`` in the (row, weights) calling form."""
    return sdk_circuit(input, param, 2, 1)


def slow_low_rows(input, param, nqubits, ncubits):
    """Lower rows (smaller first feature) sleep longer, so tasks finish out of row order.
    Outputs: x0 * sum(param) + x1 and x0 * x1, linear in every single value, so that their
    derivatives name the row; then the id of the process that ran it."""
    x0, x1 = float(input[0]), float(input[1])
    time.sleep(0.02 * max(0.0, 10 - x0))
    return [x0 * float(np.sum(param)) + x1, x0 * x1, float(os.getpid())]


def smooth(input, param, nqubits, ncubits):
    """Sinusoidal in every single value, where the parameter shift is exact."""
    return [np.cos(param[0]) * np.sin(input[0]) + np.sin(param[1]) * input[1],
            np.sin(param[1]) * np.cos(input[0])]


def fails_on_row_two(input, param, nqubits, ncubits):
    if float(input[0]) == 2.0:
        raise RuntimeError("row two fails")
    return [float(input[0])]
