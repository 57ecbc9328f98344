"""Swap-test overlaps of amplitude-encoded vectors, and kernel matrices."""
import verazara as pm
import numpy as np


def construct_swap_test_circuit(q_input1, q_input2, q_anc):
    circuit = pm.GateCircuit()
    n = len(q_input1)
    circuit << pm.H(q_anc)
    for i in range(n):
        circuit << pm.SWAP(q_input1[i], q_input2[i]).control(q_anc)
    circuit << pm.H(q_anc)
    return circuit


def swap_test_result(input_1, input_2, machine=None):
    d = len(input_1)
    if machine is None:
        machine = pm.CPUQVM()
    machine.initQVM()
    n = int(np.ceil(np.log2(d)))
    q_input1 = machine.qAlloc_many(n)
    q_input2 = machine.qAlloc_many(n)
    q_anc = machine.qAlloc()
    prog = pm.QProg()
    prog << pm.amplitude_encode(q_input1, input_1) << pm.amplitude_encode(q_input2, input_2)
    prog << construct_swap_test_circuit(q_input1, q_input2, q_anc)
    p0 = machine.prob_run_dict(prog, q_anc, -1)["0"]
    # Rounding can leave p0 a hair below 1/2 for orthogonal vectors: that overlap is 0, not NaN.
    return np.sqrt(max(p0 * 2 - 1, 0.0))


def kerneltrans(x_input, vector, method="c"):
    """数据集中每一个数据向量与数据A的核函数值
    Args: x_input: 特征数据集
          vector: 输入向量
          method: 量子、经典方法
    Returns: K--数据集中每一个数据向量与A的核函数值组成的矩阵(向量)
    """
    X = np.mat(x_input)
    v = np.mat(vector)
    if method == "c":
        return X * v.T
    elif method == "q":
        machine = pm.CPUQVM()
        values = []
        for row in X:
            values.append(swap_test_result(row.getA()[0], v.getA()[0], machine))
        return np.mat(values).T
    else:
        raise NameError("Method is not recognized")


def get_kernel_matrix(x_input, method="q"):
    """
    Args:
        x_input: 输入的矩阵
        method: 量子、经典方法
    Returns: 核矩阵
    """
    X = np.mat(x_input)
    m = np.shape(X)[0]
    K = np.mat(np.zeros((m, m)))
    for i in range(m):
        K[:, i] = kerneltrans(X, X[i, :], method)
    return K
