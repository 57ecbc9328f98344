"""Expectation values and measurement read-outs on the SDK's machines (imported lazily)."""
# The simulator's read-out helpers, importable from here as before.
from .vqc.utils import generate_basis_states, unique_wires  # noqa: F401

__all__ = ["expval", "ProbsMeasure", "QuantumMeasure", "generate_basis_states", "unique_wires"]


def expval(machine, prog, pauli_dict, qlists):
    """Sum of coeff * <term> over ``pauli_dict`` ({"Z0 X1": 0.5, "": 1.0, ...})."""
    from verazara import PauliOperator
    total = 0.0
    for term, coeff in pauli_dict.items():
        hamiltonian = PauliOperator(term, coeff).toHamiltonian(True)
        total += machine.get_expectation(prog, hamiltonian, qlists)
    return float(total)


def ProbsMeasure(measure_qubits, prog, machine, qlists):
    """The 2**k joint probabilities of the listed qubit positions."""
    return list(machine.prob_run_list(prog, [qlists[i] for i in measure_qubits]))


def outcome_counts(measure_qubits, prog, machine, qlists, shots):
    """How often each of the 2**k outcomes of the listed qubit positions came up."""
    from verazara import QProg, measure_all
    cbits = machine.cAlloc_many(len(measure_qubits))
    try:
        qubits = [qlists[i] for i in measure_qubits]
        measured = QProg() << prog << measure_all(qubits, cbits)  # the caller's program stays as it is
        counts = [0] * (2 ** len(measure_qubits))
        for key, count in machine.run_with_configuration(measured, cbits, shots).items():
            counts[int(key, 2)] = count
        return counts
    finally:
        # The bits serve this one run; a machine holds a limited number of them.
        machine.cFree_all(cbits)


def QuantumMeasure(measure_qubits, prog, machine, qlists, shots=1000):
    """The 2**k outcome frequencies of the listed qubit positions over ``shots`` runs."""
    return [c / shots for c in outcome_counts(measure_qubits, prog, machine, qlists, shots)]
