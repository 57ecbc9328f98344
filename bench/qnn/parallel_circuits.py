"""Circuit functions of bench_parallel_layers.py. They live in a module of their own so
that worker processes import them by name."""
from joblib import Parallel, delayed

from verazara import CNOT, CPUQVM, QProg, RY, RZ

QUBITS, LAYERS = 6, 2
WEIGHTS = QUBITS * LAYERS * 2


def mp_circuit(input, param, nqubits, ncubits):
    """An angle encoding, then layers of RY and RZ on every qubit and a ring of CNOTs;
    qubit 0's probabilities. Builds its own machine, as a worker needs."""
    machine = CPUQVM()
    machine.init_qvm()
    qubits = machine.qAlloc_many(nqubits)
    prog = QProg()
    for i in range(nqubits):
        prog << RY(qubits[i], input[i])
    for layer in range(LAYERS):
        for i in range(nqubits):
            prog << RY(qubits[i], param[2 * (layer * nqubits + i)])
            prog << RZ(qubits[i], param[2 * (layer * nqubits + i) + 1])
        for i in range(nqubits):
            prog << CNOT(qubits[i], qubits[(i + 1) % nqubits])
    return machine.prob_run_list(prog, [qubits[0]])


def v2_circuit(input, param):
    return mp_circuit(input, param, QUBITS, 1)


def evaluate_rows(rows):
    return [v2_circuit(row[:QUBITS], row[QUBITS:]) for row in rows]


def joblib_pilot(rows, node_num):
    """Every stacked row through six workers, in six contiguous chunks, results by row."""
    size = -(-len(rows) // 6)
    chunks = [rows[i:i + size] for i in range(0, len(rows), size)]
    results = Parallel(n_jobs=6)(delayed(evaluate_rows)(chunk) for chunk in chunks)
    return [result for chunk in results for result in chunk]
