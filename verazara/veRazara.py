"""The verazara API: machines, circuits, gates, operators and read-outs."""

from ._circuits import GateCircuit, QProg, VariationalQuantumCircuit, create_empty_circuit, create_empty_qprog
from ._circuits import hadamard_circuit, measure_all
from ._corvalir import convert_qprog_to_corvalir
from ._draw import draw_qprog
from ._encodings import HHLAlg, amplitude_encode
from ._gates import CNOT, CZ, RX, RXX, RY, RZ, SWAP, U1, U2, U3, H, Measure, Reset, S, T, X, Y, Z
from ._machines import CPUQVM, GPUQVM, NoiseQVM, SimMachineType, Skyvell
from ._machines import destroy_quantum_machine, init_quantum_machine, run_with_configuration
from ._noise import NoiseModel
from ._pauli import PauliOperator
from ._registers import CBit, Qubit
from ._shots import set_shot_seed
from ._values import var

__all__ = [
    "CPUQVM", "GPUQVM", "NoiseQVM", "Skyvell", "SimMachineType", "init_quantum_machine",
    "destroy_quantum_machine", "run_with_configuration",
    "Qubit", "CBit", "GateCircuit", "QProg", "VariationalQuantumCircuit", "create_empty_circuit",
    "create_empty_qprog", "var",
    "H", "X", "Y", "Z", "S", "T", "RX", "RY", "RZ", "U1", "U2", "U3", "CNOT", "CZ", "SWAP", "RXX",
    "Measure", "Reset", "measure_all", "hadamard_circuit", "amplitude_encode", "PauliOperator", "HHLAlg",
    "NoiseModel",
    "convert_qprog_to_corvalir", "draw_qprog",
    "set_shot_seed",
]
