"""Least-squares quantum SVM whose linear system is solved with HHL."""
import numpy as np

from .data_process import input_normalize
from . import overlap_test
import verazara as pm

_MAX_PREDICT_RUNS = 1000


class InitSimMachine:
    def __init__(self, machinetype=pm.SimMachineType.CPU):
        self.m_machine = pm.init_quantum_machine(machinetype)
        self.m_machine.set_configure(64, 64)

    def __del__(self):
        pm.destroy_quantum_machine(self.m_machine)


def _check_labels(labels):
    """The two classes are -1 and 1: the system's right-hand side is the labels, so any
    other coding trains a classifier that answers one class whatever the sample."""
    others = []
    for value in np.asarray(labels, dtype=object).reshape(-1):
        if not _is_class_label(value) and value not in others:
            others.append(value)
    if others:
        raise ValueError("QSVM: labels should be -1 or 1, got %s" % ", ".join(repr(v) for v in others[:5]))


def _is_class_label(value):
    """-1 or 1 as a number; a boolean is no class label."""
    number = isinstance(value, (int, float, np.integer, np.floating)) and not isinstance(value, (bool, np.bool_))
    return number and value in (-1, 1)


def _padding(m):
    """Zero rows and columns that raise a system of size m to a power of two."""
    if int(np.ceil(np.log2(m))) - np.log2(m) > 1e-6:
        return 2 ** int(np.ceil(np.log2(m))) - m
    return 0


class QSVM:
    """Quantum Support Vector Machine class"""

    def __init__(self, input_data, labels, c=0.6):
        """
        Quantum Support Vector Machine class

        :param input_data: train data
        :param labels: train data labels, each -1 or 1 (any other label raises ValueError)
        :param c: regularization parameter,default = 0.6
        :return: qsvm instance
        """
        _check_labels(labels)
        self.X_origin = input_data
        self.n = int(np.ceil(np.log2(len(input_data[0]))))
        self.X = np.mat(input_data)
        self.lable = np.mat(labels)
        self.M = np.shape(input_data)[0]
        self.C = c
        self.kernel = overlap_test.get_kernel_matrix(self.X)

    def get_matrix(self):
        """获取输入hhl算法的矩阵"""
        unit = np.mat(np.ones((self.M, 1)))
        eye = np.eye(self.M)
        zero = np.mat(np.zeros((1, 1)))
        top = np.hstack((zero, unit.T))
        lower = np.hstack((unit, self.kernel + eye / float(self.C)))
        completemat = np.vstack((top, lower))
        rightmat = np.vstack((zero, self.lable.T))
        m = self.M + 1
        p = _padding(m)
        if p:
            completemat = np.vstack((completemat, np.zeros((p, m))))
            completemat = np.hstack((completemat, np.zeros((m + p, p))))
            rightmat = np.vstack((rightmat, np.zeros((p, 1))))
        return completemat, rightmat

    def predict(self, testvec):
        """
        predict on testvec use qsvm model.

        :param testvec: input single sample
        :return: predict result
        """
        completemat, rightmat = self.get_matrix()
        holder = InitSimMachine()
        try:
            machine = holder.m_machine
            completemat = completemat.flatten().getA()[0]
            rightmat = rightmat.flatten().getA()[0]
            rightmat, _ = input_normalize([rightmat])
            q_psi = machine.qAlloc_many(self.n)
            hhl_alg = pm.HHLAlg(machine)
            hhl_cir = hhl_alg.get_hhl_circuit(completemat.tolist(), rightmat.tolist()[0], 0)
            qubit_for_b = hhl_alg.get_qubit_for_b()
            qubit_for_ancillary = hhl_alg.get_ancillary_qubit()
            q_ctr = machine.qAlloc()
            prog = pm.QProg()
            c = machine.cAlloc_many(1)
            prog << pm.H(q_ctr)
            prog << cir_test(qubit_for_b, q_psi, testvec).control(q_ctr)
            prog << pm.X(qubit_for_ancillary).control(q_ctr)
            prog << pm.X(q_ctr)
            prog << hhl_cir.control(q_ctr)
            prog << pm.Measure(qubit_for_ancillary, c[0])
            prog << cir_train(qubit_for_b, q_psi, self.X_origin).control([q_ctr])
            prog << pm.X(q_ctr)
            prog << pm.H(q_ctr)
            # Only runs whose ancilla reads 1 carry the solution; a bound keeps a
            # failing inversion from looping forever.
            for _ in range(_MAX_PREDICT_RUNS):
                if machine.directly_run(prog)["c0"]:
                    break
            else:
                raise RuntimeError("QSVM predict: the HHL ancilla did not read 1 in %d runs" % _MAX_PREDICT_RUNS)
            prob_result = machine.get_prob_dict(q_ctr)["1"]
        finally:
            # The traceback of an error would otherwise keep the holder, and its machine, alive.
            del holder
        if prob_result - 0.5 > 0:
            return -1
        if prob_result - 0.5 < 0:
            return 1
        return 0


def _flip_zeros(circuit, q_index, pattern):
    for j in range(len(q_index)):
        if pattern[len(pattern) - 1 - j] == "0":
            circuit << pm.X(q_index[j])


def cir_test(q_index, q_psi, testvec):
    circuit = pm.GateCircuit()
    for q in q_index:
        circuit << pm.H(q)
    for q in q_index:
        circuit << pm.X(q)
    circuit << pm.amplitude_encode(q_psi, testvec).dagger().control(q_index)
    for q in q_index:
        circuit << pm.X(q)
    circuit << pm.amplitude_encode(q_psi, testvec)
    return circuit


def cir_train(q_index, q_psi, x_origin):
    L = len(q_index)
    circuit = pm.GateCircuit()
    for k, x in enumerate(x_origin):
        pattern = "{:b}".format(k + 1).rjust(L, "0")
        _flip_zeros(circuit, q_index, pattern)
        circuit << pm.amplitude_encode(q_psi, x).control(q_index)
        _flip_zeros(circuit, q_index, pattern)
    return circuit
