"""The call forms users rely on: parameters, defaults and help texts."""
import inspect

import numpy as np
import pytest

from zazezad.qnn.qaoa import qaoa
from zazezad.qnn.qsvm import overlap_test, qsvm

E = inspect.Parameter.empty
PI = 3.141592653589793


@pytest.mark.parametrize("fn,params", [
    (qaoa.write_excel_xls, [("path", E), ("sheet_name", E), ("value", E)]),
    (qaoa.Hamiltonian_MaxCut, [("edge_list", None), ("j_list", None)]),
    (qaoa.INTERP, [("beta", E), ("gamma", E)]),
    (qaoa.pauli_zoperator_to_circuit, [("operator", E), ("qubits", E), ("input_ang", PI)]),
    (qaoa.QAOA, [("n_qubits", None), ("Hamiltonian", None)]),
    (qaoa.QAOA.exp_of_string, [("self", E)]),
    (qaoa.QAOA.allmin_of_list, [("self", E)]),
    (qaoa.QAOA.U_mixer, [("self", E), ("qubits", E), ("beta", E)]),
    (qaoa.QAOA.U_cost, [("self", E), ("qubits", E), ("gamma", E)]),
    (qaoa.QAOA.prep_state, [("self", E), ("params", E), ("qubits", E)]),
    (qaoa.QAOA.expectation, [("self", E), ("params", E)]),
    (qaoa.QAOA.verb_func, [("self", E), ("params", E)]),
    (qaoa.QAOA.possibility_of_opt, [("self", E), ("params", E)]),
    (qaoa.QAOA.beta_gamma_params_bound_init,
     [("self", E)] + [(n, E) for n in ("p", "period_beta", "period_gamma", "beta_opt_1", "gamma_opt_1",
                                        "beta_opt", "gamma_opt")]),
    (qaoa.QAOA.assert_beta_opt, [("self", E), ("beta_opt", E), ("p", E)]),
    (qaoa.QAOA.compute_params_opt,
     [("self", E)] + [(n, E) for n in ("p", "params_opt", "exp_inter", "exp_opt", "beta_inter", "gamma_inter",
                                        "beta_opt_1", "gamma_opt_1", "beta_opt", "gamma_opt")]),
    (qaoa.QAOA.run, [("self", E), ("layer", None), ("N_random", 20), ("method", "L-BFGS-B"), ("tol", 0.00001),
                     ("options", None), ("period_beta", 0.7853981633974483), ("period_gamma", PI)]),
    (overlap_test.construct_swap_test_circuit, [("q_input1", E), ("q_input2", E), ("q_anc", E)]),
    (overlap_test.swap_test_result, [("input_1", E), ("input_2", E), ("machine", None)]),
    (overlap_test.kerneltrans, [("x_input", E), ("vector", E), ("method", "c")]),
    (overlap_test.get_kernel_matrix, [("x_input", E), ("method", "q")]),
    (qsvm.QSVM, [("input_data", E), ("labels", E), ("c", 0.6)]),
    (qsvm.QSVM.get_matrix, [("self", E)]),
    (qsvm.QSVM.predict, [("self", E), ("testvec", E)]),
    (qsvm.cir_test, [("q_index", E), ("q_psi", E), ("testvec", E)]),
    (qsvm.cir_train, [("q_index", E), ("q_psi", E), ("x_origin", E)]),
])
def test_parameters_and_defaults(fn, params):
    got = [(p.name, p.default) for p in inspect.signature(fn).parameters.values()]
    assert got == params
    assert all(p.kind is p.POSITIONAL_OR_KEYWORD for p in inspect.signature(fn).parameters.values())


def test_machine_kind_default_is_read_at_load():
    (param,) = inspect.signature(qsvm.InitSimMachine).parameters.values()
    assert (param.name, param.default) == ("machinetype", qsvm.pm.SimMachineType.CPU)


@pytest.mark.parametrize("obj,first_line", [
    (qaoa, ""),
    (qaoa.Hamiltonian_MaxCut, "根据生成的随机图生成 MaxCut 问题的哈密顿量"),
    (qaoa.pauli_zoperator_to_circuit, " generate the quantum circuit for e^{-i * input_ang * operator}"),
    (qaoa.QAOA.exp_of_string, " calculate the energy of each basis state"),
    (qaoa.QAOA.allmin_of_list, " find the groud state "),
    (qaoa.QAOA.U_cost, "对于第 k 层 (1 <= k <= p )， 实现 exp(-i * gamma_k * H_P)"),
    (qaoa.QAOA.U_mixer, "对于第 k 层 (1 <= k <= p )， 实现 exp(-i * beta_k * H_B), H_B = -1 * \\sum_{i=1}^n X_i"),
    (qaoa.QAOA.prep_state, "构造 p层的 QAOA 的线路"),
    (qaoa.QAOA.expectation, "计算末态 |\\psi> 的期望值 exp = <\\psi| H_p |\\psi>"),
    (qsvm.QSVM, "Quantum Support Vector Machine class"),
    (qsvm.QSVM.get_matrix, "获取输入hhl算法的矩阵"),
])
def test_help_texts(obj, first_line):
    assert obj.__doc__.split("\n")[0] == first_line


def test_whole_help_texts():
    assert qaoa.__doc__ == "\nQAOA demo\n"
    assert overlap_test.kerneltrans.__doc__ == (
        "数据集中每一个数据向量与数据A的核函数值\n    Args: x_input: 特征数据集\n          vector: 输入向量\n"
        "          method: 量子、经典方法\n    Returns: K--数据集中每一个数据向量与A的核函数值组成的矩阵(向量)\n    ")
    assert overlap_test.get_kernel_matrix.__doc__ == (
        "\n    Args:\n        x_input: 输入的矩阵\n        method: 量子、经典方法\n    Returns: 核矩阵\n    ")
    assert [line.strip() for line in qsvm.QSVM.__init__.__doc__.strip().splitlines()] == [
        "Quantum Support Vector Machine class", "", ":param input_data: train data",
        ":param labels: train data labels, each -1 or 1 (any other label raises ValueError)",
        ":param c: regularization parameter,default = 0.6",
        ":return: qsvm instance"]
    assert [line.strip() for line in qsvm.QSVM.predict.__doc__.strip().splitlines()] == [
        "predict on testvec use qsvm model.", "", ":param testvec: input single sample", ":return: predict result"]
    assert qsvm.InitSimMachine.__doc__ is None
    assert 'os.path.join("./qaoa_result", "exp.xls")' in qaoa.QAOA.__doc__ and "\\" not in qaoa.QAOA.__doc__


def test_modules_bind_their_libraries():
    assert (qaoa.np, qaoa.pm.__name__, qaoa.minimize.__module__) == (np, "verazara", "scipy.optimize._minimize")
    assert (overlap_test.pm.__name__, overlap_test.np, qsvm.overlap_test) == ("verazara", np, overlap_test)
    assert qsvm.input_normalize.__module__ == "zazezad.qnn.qsvm.data_process"
