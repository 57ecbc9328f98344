"""The one-op-per-line text form shared by str(), drawing and corvalir output."""

from ._gates import Gate, Measure


def _number(x):
    return repr(float(x))


def op_line(op, extra_controls, extra_dagger):
    """Formats one primitive op with the controls and dagger of its enclosing containers."""
    if type(op) is Gate:
        text = op.name + (".dag" if op.is_dagger ^ extra_dagger else "")
        text += " " + ",".join("q[%d]" % q.addr for q in op.qubits)
        params = op.shown_params()
        if params:
            text += ",(" + ",".join(_number(p) for p in params) + ")"
        controls = op.controls + extra_controls
        if controls:
            text += " CTRL " + ",".join("q[%d]" % q.addr for q in controls)
        return text
    if type(op) is Measure:
        return "MEASURE q[%d],c[%d]" % (op.qubit.addr, op.cbit.addr)
    return "RESET q[%d]" % op.qubit.addr


def body_text(walked):
    """Text of (op, controls, dagger) triples, each line ending in a newline."""
    return "".join(op_line(op, controls, dagger) + "\n" for op, controls, dagger in walked)
