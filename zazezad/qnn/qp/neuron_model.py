"""
neuron_model
"""
from math import ceil
import random
import numpy as np
from itertools import combinations
import zazezad
from zazezad.utils import storage
import verazara as pm
import matplotlib
import os
import matplotlib.pyplot as plt
from zazezad.qnn._plotting import select_backend

select_backend("TkAgg")

_FALLBACK_WEIGHT = (1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0, 0, 0, 0, 1)

# Targets, their zero cells, corner cells and corner pairs (cells numbered row by row).
_PATTERNS = {
    0: ([1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1], [6, 9, 10, 11, 14], [5, 7, 13, 15],
        [[5, 7], [5, 13], [7, 15], [13, 15]]),
    1: ([1, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 1], [2, 5, 6, 7, 10], [1, 3, 9, 11],
        [[1, 3], [1, 9], [3, 11], [9, 11]]),
}


class CombinationMap:

    def __init__(self):
        self.n_qubits = 4

    def get_combinations(self):
        n = self.n_qubits
        z_combinations = []
        qubits_list = np.arange(0, n, 1)
        ones = [1] * n
        combination_lists = [list(combinations(qubits_list, k)) for k in range(2, len(ones) + 1)]
        for i in range(2 ** n):
            z_combinations.append([int(c) for c in "{:04b}".format(i)])
        result = [z_combinations]
        for c in combination_lists:
            m = len(c)
            fmt = "{:0" + str(m) + "b}"
            entry = []
            for i in range(2 ** m):
                digits = [int(ch) for ch in fmt.format(i)]
                entry.append([list(c[j]) if d != 0 else d for j, d in enumerate(digits)])
            result.append(entry)
        return result


class QuantumNeuron:
    """Class for the quantum perceptron algorithm: An artificial neuron implemented on an actual quantum processor

    Example::

        from zazezad.qnn.qp.neuron_model import QuantumNeuron
        qp = QuantumNeuron()
        training_label, test_label = qp.gen_4bitstring_data()
        trained_para = qp.train(training_label, test_label)
        qp.pred(test_label, trained_para)
    """

    def __init__(self):
        self.n_qubits = 4
        self.qvm = pm.init_quantum_machine()
        self.qubits = self.qvm.qAlloc_many(self.n_qubits + 1)
        self.cubits = self.qvm.cAlloc_many(1)
        self.trial_num = 40
        self.cmap = CombinationMap()
        combination_list = self.cmap.get_combinations()
        data_circuits_input, data_circuits_weight = self.gen_candidate_circuits(combination_list)
        self.input_state_cir_dict, self.weight_state_cir_dict = self.get_circuit_state(
            data_circuits_input, data_circuits_weight)
        self.training_data_cir_map = None
        self.test_data_cir_map = None
        self.random_sample_neg_num = 500

    def get_gate_combinations(self):
        return self.cmap.get_combinations()

    # ---- data
    def random_split_data(self, cir_dicts, label_dicts):
        dict_key_ls = list(cir_dicts.keys())
        random.shuffle(dict_key_ls)
        train_data, test_data, train_lab, test_lab = {}, {}, {}, {}
        train_num = ceil(len(dict_key_ls) * 0.85)
        print("total data: " + str(len(dict_key_ls)) + " / train data: " + str(train_num))
        for i, key in enumerate(dict_key_ls):
            if i < train_num:
                train_data[key] = cir_dicts.get(key)
                train_lab[key] = label_dicts.get(key)
            else:
                test_data[key] = cir_dicts.get(key)
                test_lab[key] = label_dicts.get(key)
        return train_data, test_data, train_lab, test_lab

    def _pattern(self, idx):
        if idx == 0:
            target, zero_cells, corners, corner_pairs = _PATTERNS[0]
        elif idx == 1:
            target, zero_cells, corners, corner_pairs = _PATTERNS[1]
        else:
            return None
        w_target = np.array(target)
        possible = list(combinations(np.array(zero_cells), 2))
        positive_data = []

        def variant(zeros=(), ones=()):
            v = w_target.copy()
            v[list(zeros)] = 0
            v[list(ones)] = 1
            positive_data.append(tuple(v))

        for cell in zero_cells:
            variant(ones=[cell])
        for corner in corners:
            variant(zeros=[corner])
        for corner in corners:
            for cell in zero_cells:
                variant(zeros=[corner], ones=[cell])
        for pair in corner_pairs:
            variant(zeros=pair)
        for pair in possible:
            variant(ones=pair)
        return positive_data, w_target

    def gen_4bitstring_data(self):
        """
        generate 4 bit bitstring data for pattern recognition
        generate pattern 0 :
            [
            [1.0000000, 1.0000000, 1.0000000, 1.0000000],
            [1.0000000, 1.0000000, 0.0000000, 1.0000000],
            [1.0000000, 0.0000000, 0.0000000, 0.0000000],
            [1.0000000, 1.0000000, 0.0000000, 1.0000000]
            ]
        generate pattern 1 :
            [
            [1.0000000, 1.0000000, 0.0000000, 1.0000000],
            [1.0000000, 0.0000000, 0.0000000, 0.0000000],
            [1.0000000, 1.0000000, 0.0000000, 1.0000000],
            [1.0000000, 1.0000000, 1.0000000, 1.0000000]
            ]
        """
        if self.n_qubits != 4:
            raise ValueError("this function only generate data of 4 qubits,described in thesis."
                             "                YOU should generate your own bitstring data with label 0 and 1.")
        p = random.choice([0, 1])
        positive_data, w_target = self._pattern(p)
        positive_data.append(tuple(w_target))
        input_dataset2 = dict(self.input_state_cir_dict)
        training_positive_circuits, traing_negtive_circuits = {}, {}
        training_label, traing_negtive_label = {}, {}
        for idx, key in enumerate(positive_data):
            print("postive pattern " + str(idx))
            print(zazezad.tensor.QTensor(np.array(key)).reshape([4, 4]))
            training_positive_circuits[key] = input_dataset2[key]
            training_label[key] = 1
            del input_dataset2[key]
        traing_datas_negtive_key = random.sample(list(input_dataset2.keys()), self.random_sample_neg_num)
        for key in traing_datas_negtive_key:
            traing_negtive_circuits[key] = input_dataset2[key]
            traing_negtive_label[key] = 0
        training_positive_circuits.update(traing_negtive_circuits)
        training_label.update(traing_negtive_label)
        training_data, test_data, training_label, test_label = self.random_split_data(
            training_positive_circuits, training_label)
        self.training_data_cir_map = training_data
        self.test_data_cir_map = test_data
        return training_label, test_label

    # ---- circuits
    def Hypergraph_state_cicuits(self, z_position, control_z_positon, control_2_z_positon, control_3_z_positon,
                                 flag):
        cir = pm.GateCircuit()
        q = self.qubits
        if flag == True:  # noqa: E712  1 counts as True too
            for i in range(self.n_qubits):
                cir.insert(pm.H(q[i]))
        for k, entry in enumerate(z_position):
            if entry == 1:
                cir.insert(pm.Z(q[k]))
        for e in control_z_positon:
            if isinstance(e, list):
                cir.insert(pm.CZ(q[int(e[0])], q[int(e[1])]))
        for e in control_2_z_positon:
            if isinstance(e, list):
                target = int(e[-1])
                controls = [q[int(c)] for c in e[:-1]]
                cir.insert(pm.Z(q[target]).control(controls))
        for e in control_3_z_positon:
            if isinstance(e, list):
                cir.insert(pm.Z(q[3]).control([q[i] for i in range(self.n_qubits - 1)]))
        return cir

    def gen_candidate_circuits(self, control_z_combinations_list):
        data_circuits_input = []
        data_circuits_weight = []
        if self.n_qubits != 4:
            raise ValueError("Not valid qubits, shoudl >=4")
        c3_table = control_z_combinations_list[-1]
        c2_table = control_z_combinations_list[-2]
        cz_table = control_z_combinations_list[-3]
        z_table = control_z_combinations_list[-4]
        for c_3_z_gate in c3_table:
            for c_2_z_gate in c2_table:
                for c_z_gate in cz_table:
                    for z_gate in z_table:
                        data_circuits_input.append(
                            self.Hypergraph_state_cicuits(z_gate, c_z_gate, c_2_z_gate, c_3_z_gate, True))
                        data_circuits_weight.append(
                            self.Hypergraph_state_cicuits(z_gate, c_z_gate, c_2_z_gate, c_3_z_gate, False))
        return data_circuits_input, data_circuits_weight

    def get_circuit_state(self, data_circuits_input, data_circuits_weight):
        keys = []
        for circuit in data_circuits_input:
            prog = pm.QProg()
            prog.insert(circuit)
            self.qvm.directly_run(prog)
            state = self.qvm.get_qstate()
            keys.append(tuple(0 if amp.real < 0 else 1 for amp in state))
        return dict(zip(keys, data_circuits_input)), dict(zip(keys, data_circuits_weight))

    def active_function(self, input_circuits, weight_circuits):
        n = self.n_qubits
        q = self.qubits
        cir = pm.GateCircuit()
        cir.insert(input_circuits)
        cir.insert(weight_circuits)
        for i in range(n):
            cir.insert(pm.H(q[i]))
        for i in range(n):
            cir.insert(pm.X(q[i]))
        cir.insert(pm.X(q[n]).control([q[i] for i in range(n)]))
        prog = pm.QProg()
        prog.insert(cir)
        prog.insert(pm.Measure(q[n], self.cubits[0]))
        result = pm.run_with_configuration(prog, self.cubits, 1000)
        keys = list(result.keys())
        if len(keys) == 2:
            p = result["1"] / (result["0"] + result["1"])
        else:
            p = 1 if keys[0] == "1" else 0
        return 1 if p > 0.5 else 0

    # ---- training
    def train(self, training_label, test_label=None):
        """
        use bitstring train data and label to find the best quantum circuits.

        :param training_label: dict contains bitstring data and corresponding labels 0 or 1.
        :param test_label: dict contains bitstring data and corresponding labels 0 or 1 for test,default:None.
        :return: found weight vector.
        """
        # A label outside 0 and 1 would make the update rule return no weight vector.
        for labels in (training_label, test_label):
            if labels is not None and any(not (v == 0 or v == 1) for v in labels.values()):
                raise ValueError("labels must be 0 or 1")
        w = tuple(np.random.randint(0, 2, size=16).tolist())
        training_data_cir_map = self.training_data_cir_map
        input_state_cir_dict = self.input_state_cir_dict
        weight_state_cir_dict = self.weight_state_cir_dict
        t_acc, e_acc = [], []
        for k, in_vector in enumerate(training_data_cir_map):
            input_circuits = input_state_cir_dict[in_vector]
            try:
                weight_circuits = weight_state_cir_dict[w]
            except Exception:  # noqa: BLE001  any unusable weight vector falls back
                w = _FALLBACK_WEIGHT
                weight_circuits = weight_state_cir_dict[w]
            p = self.active_function(input_circuits, weight_circuits)
            w = self.update(in_vector, w, p, input_state_cir_dict, weight_state_cir_dict, training_label)
            if k % 20 == 0:
                vector = tuple(np.array(w).reshape(self.n_qubits, self.n_qubits).flatten().tolist())
                t_acc.append(self.pred(training_label, vector))
                if test_label is not None:
                    e_acc.append(self.pred(test_label, vector))
        final = np.array(w).reshape(self.n_qubits, self.n_qubits).flatten().tolist()
        self._plot_curves(t_acc, e_acc if test_label is not None else None)
        return tuple(final)

    def _plot_curves(self, t_acc, e_acc):
        fig = plt.figure()
        try:
            x = np.arange(1, len(t_acc) * 20 + 1, step=20)
            path = os.path.join(os.getcwd(), "QP.png")
            plt.plot(x, t_acc, color="blue", label="train")
            if e_acc is not None:
                plt.plot(x, e_acc, color="red", label="validation")
            plt.title("neuron_model")
            plt.xlabel("iteration")
            plt.ylabel("accuracy")
            plt.legend(loc="upper right")
            # The package's file writer: a failed save keeps the old plot.
            with storage._open_file(path, "wb") as stream:
                plt.savefig(stream, format="png")
        finally:
            plt.close(fig)

    def update(self, in_vector, w_vector, pred, input_dataset, weight_dataset, training_label):
        if (pred == 1 and training_label[in_vector] == 1) or (pred == 0 and training_label[in_vector] == 0):
            return w_vector
        if pred == 1 and training_label[in_vector] == 0:
            return self.get_predict(in_vector, w_vector, input_dataset, weight_dataset, 0)
        if pred == 0 and training_label[in_vector] == 1:
            return self.get_predict(in_vector, w_vector, input_dataset, weight_dataset, 1)
        return None

    def get_predict(self, in_vector, w_vector, input_dataset, weight_dataset, label=0):
        w_forward = w_vector
        current = w_vector
        for _ in range(self.trial_num):
            w = list(current)
            for i in range(2 ** self.n_qubits):
                if w[i] != in_vector[i]:
                    w[i] = random.choice([0, 1])
            current = tuple(w)
            input_circuits = input_dataset[in_vector]
            try:
                weight_circuits = weight_dataset[current]
            except Exception:  # noqa: BLE001
                continue
            if self.active_function(input_circuits, weight_circuits) == label:
                break
        try:
            weight_dataset[current]
        except Exception:  # noqa: BLE001
            return w_forward
        return current

    def pred(self, test_label, found_weight):
        """
        Use test data and found_weight to evaliation
        :param test_label: a dict contains test data bitstring and labels 0 or 1.
        :param found_weights: found weights from train()

        """
        weight_circuits = self.weight_state_cir_dict[found_weight]
        correct = 0
        for key in test_label.keys():
            p = self.active_function(self.input_state_cir_dict[key], weight_circuits)
            if test_label[key] == p:
                correct += 1
        accuracy = correct / len(test_label)
        print("accuracy: " + format(accuracy, "4f") + ", number of test: " + str(len(test_label)))
        return accuracy
