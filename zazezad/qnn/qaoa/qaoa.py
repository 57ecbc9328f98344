"""
QAOA demo
"""
import os
import copy
import heapq

import xlwt
import numpy as np
import verazara as pm
from networkx import random_regular_graph
from scipy.optimize import minimize


def write_excel_xls(path, sheet_name, value):
    """将结果写入表格
    :param path: 表格文件的路径
    :param sheet_name: 表格名称, 字符串
    :param value: 需要写入的结果, 二维列表
    """
    index = len(value)
    print("value = ", value)
    workbook = xlwt.Workbook()
    sheet = workbook.add_sheet(sheet_name)
    for i in range(0, index):
        for j in range(0, len(value[i])):
            sheet.write(j, i, value[i][j])
    _save_replacing(workbook, path)
    print("xls格式表格写入数据成功到", path)


def _save_replacing(workbook, path):
    """Saves through the package's file writer: a regular file at `path` is replaced
    only once the whole workbook is written, so a failed save leaves it whole; a FIFO
    or a device there is written in place."""
    from zazezad.utils import storage  # here: loading the solver loads nothing of the package
    with storage._open_file(path, "wb") as stream:
        workbook.save(stream)


def Hamiltonian_MaxCut(edge_list=None, j_list=None):
    """根据生成的随机图生成 MaxCut 问题的哈密顿量
    :param edge_list: 图的边, 每条边是由其两个顶点组成的元组
    :param j_list: 每条边的权重, 一条边一个权重
    :return: MaxCut 问题的哈密顿量 (PauliOperator)
    """
    hamiltonian = pm.PauliOperator(0)
    for k, edge in enumerate(edge_list):
        i = edge[0]
        j = edge[1]
        term = "Z" + str(i) + " Z" + str(j)
        hamiltonian -= (pm.PauliOperator(0.5) - pm.PauliOperator(term, 0.5)) * j_list[k]
    return hamiltonian


def _interpolated(old, p):
    interior = []
    for i in range(1, p):
        w1 = i / p
        a = w1 * old[i - 1]
        w2 = (p - i) / p
        b = w2 * old[i]
        interior.append(a + b)
    return [old[0]] + interior + [old[-1]]


def INTERP(beta, gamma):
    """由第 p 层的最优参数, 给第 p+1 层一个好的初参
    :param beta: 长度为 p 的列表
    :param gamma: 长度为 p 的列表
    :return: new_theta, 长度为 2(p+1) 的列表, 前 p+1 个是 beta, 后 p+1 个是 gamma
    """
    p = len(beta)
    new_gamma = _interpolated(gamma, p)
    new_beta = _interpolated(beta, p)
    new_theta = copy.copy(new_beta) + copy.copy(new_gamma)
    return new_theta


def pauli_zoperator_to_circuit(operator, qubits, input_ang=np.pi):
    """ generate the quantum circuit for e^{-i * input_ang * operator}
    :param operator: 目标哈密顿量 H_p
    :param qubits: 量子比特
    :param input_ang: 角度 gamma
    :return: 量子线路
    """
    circuit = pm.GateCircuit()
    for term in operator:
        keys = list(term[0].keys())
        n = len(keys)
        ang = term[1] * input_ang
        if n == 1:
            circuit << pm.RZ(qubits[keys[0]], 2 * ang)
        elif n >= 2:
            q = [qubits[key] for key in keys]
            for j in range(n - 1):
                circuit << pm.CNOT(q[j], q[j + 1])
            circuit << pm.RZ(q[n - 1], 2 * ang)
            for j in range(n - 2, -1, -1):
                circuit << pm.CNOT(q[j], q[j + 1])
    return circuit


class QAOA:
    """
    N = 4
    P = 10
    g = random_regular_graph(3, N)
    edge = g.edges
    j_list = [1 for _ in edge]
    print("edge: ", edge)
    H_u3r = Hamiltonian_MaxCut(edge_list=edge, j_list=j_list)
    qaoa_class = QAOA(N, H_u3r)
    info, params_info, _ = qaoa_class.run(layer=P, N_random=20, method="L-BFGS-B", tol=0.00001,
                                          period_gamma=0.5 * np.pi)
    os.makedirs("./qaoa_result", exist_ok=True)
    write_excel_xls(os.path.join("./qaoa_result", "exp.xls"), "exp_r_poss_iter", info)
    write_excel_xls(os.path.join("./qaoa_result", "params.xls"), "beta_gamma", params_info)
    """

    def __init__(self, n_qubits=None, Hamiltonian=None):
        self.n_qubits = n_qubits
        self.H_p = Hamiltonian.toHamiltonian(1)
        self.exp_list = self.exp_of_string()
        self.min_v, self.min_id_list, self.gap_list = self.allmin_of_list()
        self.iter = 0
        self.iter_exp = []

    def exp_of_string(self):
        """ calculate the energy of each basis state"""
        n = self.n_qubits
        exp_list = [0] * (2 ** n)
        bit = [0] * n
        for x in range(2 ** n):
            v = x
            for j in range(n):
                bit[j] = v % 2
                v = v // 2
            for term in self.H_p:
                keys = list(term[0].keys())
                coeff = term[1]
                if not keys:
                    exp_list[x] += coeff
                else:
                    value = coeff
                    for q in keys:
                        value *= (-1) ** bit[q]
                    exp_list[x] += value
        return exp_list

    def allmin_of_list(self):
        """ find the groud state """
        exp_list = copy.deepcopy(self.exp_list)
        distinct = list(set(exp_list))
        min_v = min(exp_list)
        min_id_list = [exp_list.index(min_v)]
        print("min value = ", min_v)
        # +inf rather than a finite marker, so spectra of any height list every optimum
        while exp_list[min_id_list[-1]] == min_v:
            exp_list[min_id_list[-1]] = float("inf")
            min_id_list.append(exp_list.index(min(exp_list)))
        min_id_list.pop()
        print("number of opt: ", len(min_id_list))
        gap_list = heapq.nsmallest(2, distinct)
        print("gap_list = ", gap_list)
        return min_v, min_id_list, gap_list

    def U_mixer(self, qubits, beta):
        """对于第 k 层 (1 <= k <= p )， 实现 exp(-i * beta_k * H_B), H_B = -1 * \\sum_{i=1}^n X_i
        :param qubits: 量子比特
        :param beta: 第 k 层的角度 beta_k
        :return: 量子线路
        """
        circuit = pm.GateCircuit()
        for q in range(self.n_qubits):
            circuit << pm.RX(qubits[q], -2 * beta)
        return circuit

    def U_cost(self, qubits, gamma):
        """对于第 k 层 (1 <= k <= p )， 实现 exp(-i * gamma_k * H_P)
        :param qubits: 量子比特
        :param gamma: 第 k 层的角度 gamma_k
        :return: 量子线路
        """
        return pauli_zoperator_to_circuit(self.H_p, qubits, gamma)

    def prep_state(self, params, qubits):
        """构造 p层的 QAOA 的线路
        :param params: 长度为 2p 的列表, 前 p 个是 beta_1 ... beta_p, 后 p 个是 gamma_1 ... gamma_p
        :param qubits: 量子比特
        :return: 量子线路
        """
        circuit = pm.GateCircuit()
        p = int(len(params) * 0.5)
        beta = params[0:p]
        gamma = params[p:]
        circuit << pm.hadamard_circuit(qubits)
        for i in range(p):
            circuit << self.U_cost(qubits, gamma[i]) << self.U_mixer(qubits, beta[i])
        return circuit

    def _final_state(self, params):
        """The state vector of the layered circuit, run on a machine of its own."""
        machine = pm.CPUQVM()
        machine.initQVM()
        qubits = machine.qAlloc_many(self.n_qubits)
        prog = self.prep_state(params, qubits)
        machine.directly_run(prog)
        return machine.get_qstate()

    def expectation(self, params):
        """计算末态 |\\psi> 的期望值 exp = <\\psi| H_p |\\psi>"""
        prob_result = self._final_state(params)
        exp = float(np.dot(np.abs(prob_result) ** 2, self.exp_list))
        self.iter_exp.append(exp)
        return exp

    def verb_func(self, params):
        self.iter += 1
        print("Iteration : ", self.iter, " exp = ", self.iter_exp[-1], "len of exp = ", len(self.iter_exp))
        print("params = ", params)
        return False

    def possibility_of_opt(self, params):
        """计算末态中基态的概率"""
        prob_result = self._final_state(params)
        poss = 0
        for i in self.min_id_list:
            poss += abs(prob_result[i]) ** 2
        return poss

    def beta_gamma_params_bound_init(self, p, period_beta, period_gamma, beta_opt_1, gamma_opt_1, beta_opt,
                                     gamma_opt):
        gamma_high = period_gamma
        if p == 1:
            beta_init = np.random.uniform(0, period_beta, p)
            gamma_init = np.random.uniform(0, period_gamma, p)
        elif p == 2:
            beta_init = list(beta_opt_1) + list(np.random.uniform(0, period_beta, p - 1))
            gamma_init = list(gamma_opt_1) + list(np.random.uniform(0, period_gamma, p - 1))
        else:
            new_theta = INTERP(beta_opt, gamma_opt)
            beta_init = new_theta[:p]
            gamma_init = new_theta[p:]
            gamma_high = 2 * period_gamma
        params_init = list(beta_init) + list(gamma_init)
        bound = [(0, period_beta) for _ in range(p)] + [(0, gamma_high) for _ in range(p)]
        return params_init, bound

    def assert_beta_opt(self, beta_opt, p):
        # Raised, not an exit: a library call must not end its caller's process.
        if p == 2 and len(beta_opt) != p:
            raise RuntimeError("!!! 第 2 层的结果没有好于 1 层，很有可能是初参随机次数不够 !!!")

    def _accepted(self, exp_inter, beta_inter, gamma_inter, text):
        beta = copy.deepcopy(beta_inter)
        gamma = copy.deepcopy(gamma_inter)
        print(text.format(exp_inter, beta, gamma))
        poss_of_opt = self.possibility_of_opt(list(beta) + list(gamma))
        print("poss of opt = ", poss_of_opt)
        return list(beta) + list(gamma), beta, gamma

    def compute_params_opt(self, p, params_opt, exp_inter, exp_opt, beta_inter, gamma_inter, beta_opt_1,
                           gamma_opt_1, beta_opt, gamma_opt):
        if p == 1:
            if exp_inter < exp_opt:
                exp_opt = exp_inter
                params_opt, beta_opt_1, gamma_opt_1 = self._accepted(
                    exp_inter, beta_inter, gamma_inter, "\n exp_opt={} \n beta_opt1={} \n gamma_opt1={}")
        elif p != 2 or exp_inter < exp_opt:
            exp_opt = exp_inter
            params_opt, beta_opt, gamma_opt = self._accepted(
                exp_inter, beta_inter, gamma_inter, "\n exp_opt={} \n beta_opt={} \n gamma_opt={}")
        return params_opt, exp_opt, beta_opt, gamma_opt, beta_opt_1, gamma_opt_1

    def run(self, layer=None, N_random=20, method="L-BFGS-B", tol=0.00001, options=None,
            period_beta=0.25 * np.pi, period_gamma=np.pi):
        if options is None:
            options = {"eps": 0.001}
        Np_random = [1] * layer
        Np_random[0] = N_random
        Np_random[1] = N_random
        params_opt = []
        params_info = []
        exp_opt = self.expectation([0, 0])
        beta_opt = []
        gamma_opt = []
        beta_opt_1 = []
        gamma_opt_1 = []
        info = np.zeros((4, layer))
        poss_of_opt = 0
        for p in range(1, layer + 1):
            for n_random in range(Np_random[p - 1]):
                print("\n\nlayer: ", p, "  n_random: ", n_random)
                params_init, bound = self.beta_gamma_params_bound_init(
                    p, period_beta, period_gamma, beta_opt_1, gamma_opt_1, beta_opt, gamma_opt)
                final = minimize(self.expectation, params_init, jac=False, bounds=bound, method=method,
                                 callback=self.verb_func, tol=tol, options=options)
                exp_inter = self.expectation(final.x)
                beta_inter = final.x[:p]
                gamma_inter = final.x[p:]
                print("n_random={} exp_opt={} exp_inter={}".format(n_random, exp_opt, exp_inter))
                params_opt, exp_opt, beta_opt, gamma_opt, beta_opt_1, gamma_opt_1 = self.compute_params_opt(
                    p, params_opt, exp_inter, exp_opt, beta_inter, gamma_inter, beta_opt_1, gamma_opt_1,
                    beta_opt, gamma_opt)
            self.assert_beta_opt(beta_opt, p)
            info[0, p - 1] = exp_opt
            info[1, p - 1] = 1 - exp_opt / self.min_v
            info[2, p - 1] = poss_of_opt
            info[3, p - 1] = len(self.iter_exp)
            params_info.append(params_opt)
        return info, params_info, self.exp_list


if __name__ == "__main__":
    N = 4
    P = 10
    g = random_regular_graph(3, N)
    edge = g.edges
    j_list = [1 for _ in edge]
    print("edge: ", edge)
    H_u3r = Hamiltonian_MaxCut(edge_list=edge, j_list=j_list)
    qaoa_class = QAOA(N, H_u3r)
    info, params_info, _ = qaoa_class.run(layer=P, N_random=20, method="L-BFGS-B", tol=0.00001,
                                          period_gamma=0.5 * np.pi)
