"""The corvalir text of a program on a machine."""

from ._circuits import checked_program
from ._gates import Gate, Measure
from ._machines import checked_machine
from ._text import body_text


def convert_qprog_to_corvalir(prog, machine):
    checked_machine(machine)
    walked = checked_program(prog).walk()
    for op, controls, _ in walked:
        if type(op) is Gate:
            for q in op.qubits + op.controls + controls:
                machine._check_qubit(q)
        else:
            machine._check_qubit(op.qubit)
            if type(op) is Measure:
                machine._check_cbit(op.cbit)
    header = "QINIT %d\nCREG %d\n" % (machine.allocated_qubit_count(), machine.allocated_cbit_count())
    return header + body_text(walked)
