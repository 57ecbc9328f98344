"""The built-in batched state-vector simulator: its machine, operator bases, gates and read-outs.

A `SimMachine` holds the state of the pass that runs on it: it, and a model holding one,
belongs to one thread at a time (threads sharing one get wrong results without an error)."""
from .simmachine import SimMachine
from .gate_ops import (
    VqcModule, Operator, Observable, Encoder, FLOAT_2_COMPLEX, StateEncoder, Operation, DiagonalOperation,
)
from .gatecircuit import (
    i, pauliz, hadamard, x, paulix, rx, s, ry, rz, rxx, ryy, rzz, rzx, pauliy, cnot, x1, y1, z1, t, swap,
    p, u1, u2, u3, cr, cz, toffoli, iswap,
    T, iSWAP, CR, U2, U3, Toffoli, SWAP, Hadamard, CNOT, I, RX, RY, RZ, RYY, RZZ, RXX, RZX,
    PauliZ, PauliX, PauliY, S, X1, Y1, Z1, U1, CZ,
    quantum_gate_op, apply_unitary_bmm, check_param_dim_valid, op_name_dict,
)
from . import gatecircuit
# The ready-made circuits, under the gate module's one list of their names.
globals().update((name, getattr(gatecircuit, name)) for name in gatecircuit._TEMPLATES)
from .readout import (
    marginal_prob, probs, Probability, expval, MeasureAll, VQC_Purity, VQC_VarMeasure,
    VQC_DensityMatrixFromQstate, VQC_DensityMatrix, VQC_Mutal_Info, VQC_VN_Entropy,
)

__all__ = [
    "SimMachine",
    "VqcModule", "Operator", "Observable", "Encoder", "FLOAT_2_COMPLEX", "StateEncoder", "Operation",
    "DiagonalOperation",
    "i", "pauliz", "hadamard", "x", "paulix", "rx", "s", "ry", "rz", "rxx", "ryy", "rzz", "rzx", "pauliy", "cnot",
    "x1", "y1", "z1", "t", "swap", "p", "u1", "u2", "u3", "cr", "cz", "toffoli", "iswap",
    "T", "iSWAP", "CR", "U2", "U3", "Toffoli", "SWAP", "Hadamard", "CNOT", "I", "RX", "RY", "RZ", "RYY", "RZZ",
    "RXX", "RZX", "PauliZ", "PauliX", "PauliY", "S", "X1", "Y1", "Z1", "U1", "CZ",
    "quantum_gate_op", "apply_unitary_bmm", "check_param_dim_valid", "op_name_dict",
    *gatecircuit._TEMPLATES,
    "marginal_prob", "probs", "Probability", "expval", "MeasureAll", "VQC_Purity", "VQC_VarMeasure",
    "VQC_DensityMatrixFromQstate", "VQC_DensityMatrix", "VQC_Mutal_Info", "VQC_VN_Entropy",
]
