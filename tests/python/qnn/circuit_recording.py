"""Reading SDK programs back as (gate name, qubit addresses, angles) rows."""
import verazara as pm


def gate_rows(prog):
    rows = []
    for op, _, _ in prog.walk():
        if isinstance(op, pm.Measure):
            rows.append(("MEASURE", (op.qubit.addr,), ()))
        else:
            rows.append((op.name, tuple(q.addr for q in op.qubits + op.controls),
                         tuple(float(p) for p in op.params)))
    return rows
