"""Recorders that stand in for circuit runs, and a reader of circuit text."""
import re



def gate_lines(circuit):
    """(name, qubit addresses, angles) per line of a circuit's or program's text."""
    rows = []
    for line in str(circuit).splitlines():
        if line.startswith("MEASURE"):
            rows.append(("MEASURE", (int(line.split("q[")[1].split("]")[0]),), ()))
            continue
        name, rest = line.split(" ", 1)
        qubits = tuple(int(q) for q in re.findall(r"q\[(\d+)\]", rest.split(",(")[0]))
        angles = tuple(float(a) for a in rest.split(",(")[1].rstrip(")").split(",")) if ",(" in rest else ()
        rows.append((name, qubits, angles))
    return rows


class RunRecorder:
    """Stands in for `run_circuit`: records (x, y) and answers with counts."""

    def __init__(self, answer=None):
        self.calls = []
        self.answer = answer if answer is not None else (lambda n, x, y: {"00": 512, "11": 512})

    def __call__(self, n_qbits, x, y):
        self.calls.append((n_qbits, tuple(x), tuple(y)))
        return self.answer(n_qbits, x, y)


class CircuitRecorder:
    """Stands in for the classifier's `qcir`: records its arguments and answers with fixed counts."""

    def __init__(self, answer=None):
        self.calls = []
        self.answer = answer if answer is not None else (lambda x: {"00": 600, "01": 424})

    def __call__(self, *args):
        self.calls.append(args)
        return self.answer(args[0])
