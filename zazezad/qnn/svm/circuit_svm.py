import os
import pickle
import numpy as np
import verazara as pm
from zazezad.tensor import QTensor, tensor
from zazezad.nn import BinaryCrossEntropy
from zazezad.qnn.opt import SPSA
import matplotlib
import matplotlib.pyplot as plt
from zazezad.qnn._plotting import select_backend
from zazezad.utils import storage as _storage

select_backend("TkAgg")

# The demonstration grid: 200 lines of 200 decimals beside this file, read once.
_DEMO_GRID_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo_grid.txt")


def _read_demo_grid(path):
    with open(path, "r", encoding="ascii") as f:
        rows = [[float(text) for text in line.split()] for line in f.read().splitlines() if line.strip()]
    if len(rows) != 200 or any(len(row) != 200 for row in rows):
        raise ValueError("%s must hold 200 lines of 200 values" % path)
    grid = np.array(rows, dtype=np.float64)
    grid.flags.writeable = False
    return grid


_DEMO_GRID = _read_demo_grid(_DEMO_GRID_FILE)


def _demo_grid():
    """A new writeable copy of the demonstration grid."""
    return np.array(_DEMO_GRID)


class QuantumKernel_Kelto:
    def __init__(self, batch_size: "int" = 900, qlist=None, clist=None, n_qbits=None) -> None:
        self._batch_size = batch_size
        self._qlist = qlist
        self._clist = clist
        self._n_qbits = n_qbits

    def evaluate(self, x_vec: np.ndarray, y_vec: np.ndarray = None) -> np.ndarray:
        if not isinstance(x_vec, np.ndarray):
            x_vec = np.asarray(x_vec)
        if y_vec is not None and not isinstance(y_vec, np.ndarray):
            y_vec = np.asarray(y_vec)
        if x_vec.ndim > 2:
            raise ValueError("x_vec must be a 1D or 2D array")
        if x_vec.ndim == 1:
            x_vec = np.reshape(x_vec, (-1, len(x_vec)))
        if y_vec is not None and y_vec.ndim > 2:
            raise ValueError("y_vec must be a 1D or 2D array")
        if y_vec is not None and y_vec.ndim == 1:
            y_vec = np.reshape(y_vec, (-1, len(y_vec)))
        if y_vec is not None and y_vec.shape[1] != x_vec.shape[1]:
            raise ValueError("x_vec and y_vec have incompatible dimensions.\nx_vec has "
                             + str(x_vec.shape[1]) + " dimensions, but y_vec has "
                             + str(y_vec.shape[1]) + ".")
        if y_vec is None:
            is_symmetric = True
            y_vec = x_vec
        else:
            is_symmetric = np.array_equal(x_vec, y_vec)
        kernel = np.zeros((x_vec.shape[0], y_vec.shape[0]))
        if is_symmetric:
            np.fill_diagonal(kernel, 1)
            mus, nus = np.triu_indices(x_vec.shape[0], k=1)
        else:
            mus, nus = np.indices((x_vec.shape[0], y_vec.shape[0]))
            mus = np.asarray(mus.flat)
            nus = np.asarray(nus.flat)
        measurement_basis = "0" * self._n_qbits
        if self._batch_size < 1:
            # A negative size would return an unrun matrix as if computed.
            raise ValueError("batch_size should be a positive integer")
        for idx in range(0, len(mus), self._batch_size):
            to_be_computed_data_pair = []
            to_be_computed_index = []
            for sub_idx in range(idx, min(idx + self._batch_size, len(mus))):
                i = mus[sub_idx]
                j = nus[sub_idx]
                x_i = x_vec[i]
                y_j = y_vec[j]
                if np.all(x_i == y_j):
                    # A sample with itself: the overlap is 1 and needs no run.
                    kernel[i, j] = 1.0
                    if is_symmetric:
                        kernel[j, i] = 1.0
                else:
                    to_be_computed_data_pair.append((x_i, y_j))
                    to_be_computed_index.append((i, j))
            matrix_elements = []
            for x, y in to_be_computed_data_pair:
                result = self.run_circuit(self._n_qbits, x, y)
                try:
                    counts = result[measurement_basis]
                except KeyError:
                    # The all-zero outcome was never seen.
                    probability = 0.0001
                else:
                    states = np.sum(list(result.values()))
                    probability = counts / states
                matrix_elements.append(probability)
            for (i, j), value in zip(to_be_computed_index, matrix_elements):
                kernel[i, j] = value
                if is_symmetric:
                    kernel[j, i] = kernel[i, j]
        if is_symmetric:
            # The symmetric solver keeps an already positive semi-definite matrix and a real result.
            D, U = np.linalg.eigh(kernel)
            kernel = np.matmul(np.matmul(U, np.diag(np.maximum(0, D))), U.transpose())
        return kernel

    def build_circuit(self, qlist, n_qbits, weights_x, weights_y):
        circuit = pm.GateCircuit()
        for i in range(n_qbits):
            circuit.insert(pm.U2(qlist[i], 0, np.pi))
            circuit.insert(pm.U1(qlist[i], 2.0 * weights_x[i]))
        circuit.insert(pm.CNOT(qlist[0], qlist[1]))
        circuit.insert(pm.U1(qlist[1], 2.0 * (np.pi - weights_x[0]) * (np.pi - weights_x[1])))
        circuit.insert(pm.CNOT(qlist[0], qlist[1]))
        for i in range(n_qbits):
            circuit.insert(pm.U2(qlist[i], 0, np.pi))
            circuit.insert(pm.U1(qlist[i], 2.0 * weights_x[i]))
        # The second entangling block of x runs straight into the inverse one of y: the two
        # CNOT gates between them cancel and are left out.
        circuit.insert(pm.CNOT(qlist[0], qlist[1]))
        circuit.insert(pm.U1(qlist[1], 2.0 * (np.pi - weights_x[0]) * (np.pi - weights_x[1])))
        circuit.insert(pm.U1(qlist[1], -2.0 * (np.pi - weights_y[0]) * (np.pi - weights_y[1])))
        circuit.insert(pm.CNOT(qlist[0], qlist[1]))
        for i in range(n_qbits):
            circuit.insert(pm.U1(qlist[i], -2.0 * weights_y[i]))
            circuit.insert(pm.U2(qlist[i], 0, np.pi))
        circuit.insert(pm.CNOT(qlist[0], qlist[1]))
        circuit.insert(pm.U1(qlist[1], -2.0 * (np.pi - weights_y[0]) * (np.pi - weights_y[1])))
        circuit.insert(pm.CNOT(qlist[0], qlist[1]))
        for i in range(n_qbits):
            circuit.insert(pm.U1(qlist[i], -2.0 * weights_y[i]))
            circuit.insert(pm.U2(qlist[i], 0, np.pi))
        return circuit

    def run_circuit(self, n_qbits, weights_x, weights_y):
        machine = pm.CPUQVM()
        machine.init_qvm()
        qubits = machine.qAlloc_many(n_qbits)
        cbits = machine.cAlloc_many(n_qbits)
        circuit = pm.GateCircuit()
        circuit.insert(self.build_circuit(qubits, n_qbits, weights_x, weights_y))
        prog = pm.QProg()
        prog.insert(circuit)
        prog << pm.measure_all(qubits, cbits)
        result = machine.run_with_configuration(prog, cbits, 1024)
        return result


def gen_vqc_qsvm_data(training_size=20, test_size=10, gap=0.3):
    """
    Genertae data for vqc qvm algorithm,the data has '0','1' two labels

    :param training_size: training_size for single class, default = 20
    :param test_size: test_size for single class, default = 10
    :param gap: a gap value separates the two class on bloch sphere, please refer to thesis: the paper on supervised learning with quantum-enhanced feature spaces

    :return train_data: traindata
            test_data: test data
            train_label: train label
            test_label: test label
            sample_total: total sample
    """
    gap_value = _demo_grid()
    n = 2
    count = 200
    sample_total = np.zeros([count, count])
    sample_a = np.zeros([training_size + test_size, 2])
    sample_b = np.zeros([training_size + test_size, 2])
    label_train = np.zeros(2 * (training_size + test_size))
    above = gap_value > gap
    sample_total[above] = 1
    if not np.all(above):
        below = np.logical_and(np.logical_not(above), gap_value < -gap)
        sample_total[below] = -1
    if training_size + test_size > 0:
        # Rejection sampling could never accept a point of an empty class.
        for mark, name in ((1, "class 0"), (-1, "class 1")):
            if not np.any(sample_total == mark):
                raise ValueError("gap %r leaves no grid point of %s" % (gap, name))
    t_r = 0
    while t_r < training_size + test_size:
        draw1 = np.random.choice(count)
        draw2 = np.random.choice(count)
        if sample_total[draw1][draw2] == 1:
            sample_a[t_r] = [2 * np.pi * draw1 / count, 2 * np.pi * draw2 / count]
            t_r += 1
    t_r = 0
    while t_r < training_size + test_size:
        draw1 = np.random.choice(count)
        draw2 = np.random.choice(count)
        if sample_total[draw1][draw2] == -1:
            sample_b[t_r] = [2 * np.pi * draw1 / count, 2 * np.pi * draw2 / count]
            t_r += 1
    sample_train = [sample_a, sample_b]
    for lindex in range(training_size + test_size):
        label_train[lindex] = 0
    for lindex in range(training_size + test_size):
        label_train[training_size + test_size + lindex] = 1
    label_train = label_train.astype(int)
    sample_train = np.reshape(sample_train, (2 * (training_size + test_size), n))
    morvex_train_label_p1_data = sample_train[label_train == 1, :][:training_size]
    morvex_test_label_p1_data = sample_train[label_train == 1, :][training_size:(training_size + test_size)]
    morvex_train_label_n1_data = sample_train[label_train == 0, :][:training_size]
    morvex_test_label_n1_data = sample_train[label_train == 0, :][training_size:(training_size + test_size)]
    train_data = np.concatenate((morvex_train_label_p1_data, morvex_train_label_n1_data), 0)
    test_data = np.concatenate((morvex_test_label_p1_data, morvex_test_label_n1_data), 0)
    train_label = np.concatenate((label_train[label_train == 1][:training_size],
                                  label_train[label_train == 0][:training_size]))
    test_label = np.concatenate((label_train[label_train == 1][training_size:(training_size + test_size)],
                                 label_train[label_train == 0][training_size:(training_size + test_size)]))
    return train_data, test_data, train_label, test_label, sample_total


def _batch_data(data, labels=None, minibatch_size=-1):
    """ batch data """
    label_batches = None
    if 0 < minibatch_size < len(data):
        batch_size = min(int(len(data) / minibatch_size), len(data))
        if labels is not None:
            shuffled_samples, shuffled_labels = _shuffle(data, labels)
            label_batches = np.array_split(shuffled_labels, batch_size)
        else:
            shuffled_samples = _shuffle(data)
        batches = np.array_split(shuffled_samples, batch_size)
    else:
        batches = np.asarray([data])
        label_batches = np.asarray([labels])
    return batches, label_batches


def _check_random_state(seed, /):
    if seed is None or seed is np.random:
        return np.random.mtrand._rand
    if isinstance(seed, int):
        return np.random.RandomState(seed)
    if isinstance(seed, np.random.RandomState):
        return seed
    raise ValueError("%r cannot be used to seed a numpy.random.RandomState instance" % (seed,))


def _resample(*arrays, replace=True, n_samples=None, random_state=None):
    """Resample arrays or sparse matrices in a consistent way."""
    random_state = _check_random_state(random_state)
    if len(arrays) == 0:
        return None
    first = arrays[0]
    max_n_samples = first.shape[0] if hasattr(first, "shape") else len(first)
    if n_samples is None:
        n_samples = max_n_samples
    elif (n_samples > max_n_samples) and (not replace):
        raise ValueError("Cannot sample %d out of arrays with dim %d when replace is False"
                         % (n_samples, max_n_samples))
    if replace:
        indices = random_state.randint(0, max_n_samples, size=(n_samples,))
    else:
        indices = np.arange(max_n_samples)
        random_state.shuffle(indices)
        indices = indices[:n_samples]
    resampled_arrays = [a[indices] for a in arrays]
    if len(resampled_arrays) == 1:
        return resampled_arrays[0]
    return resampled_arrays


def _shuffle(*arrays, random_state=None, n_samples=None):
    return _resample(*arrays, replace=False, n_samples=n_samples, random_state=random_state)


def _data_encode_block_for_qsvm(input, qlist):
    nqubits = len(qlist)
    cir = pm.GateCircuit()
    for _ in range(2):
        for i in range(nqubits):
            cir.insert(pm.H(qlist[i]))
            cir.insert(pm.U1(qlist[i], 2 * input[i]))
        for i in range(nqubits - 1):
            for j in range(i + 1, nqubits):
                cir.insert(pm.CNOT(qlist[i], qlist[j]))
                cir.insert(pm.U1(qlist[j], 2 * (np.pi - input[i]) * (np.pi - input[j])))
                cir.insert(pm.CNOT(qlist[i], qlist[j]))
    return cir


def _vqc_block_for_qsvm(weights, qlist, rep=3):
    nqubits = len(qlist)
    num_para_idx = 0
    cir = pm.GateCircuit()
    for k in range(rep):
        for i in range(nqubits):
            cir.insert(pm.RY(qlist[i], weights[num_para_idx]))
            num_para_idx += 1
        for i in range(nqubits):
            cir.insert(pm.RZ(qlist[i], weights[num_para_idx]))
            num_para_idx += 1
        for i in range(nqubits - 1):
            for j in range(i + 1, nqubits):
                cir.insert(pm.CZ(qlist[i], qlist[j]))
    return cir


def _measure_op_for_qsvm(prog, qlists, machine, slots=1024):
    num_cqubits = len(qlists)
    cbits = machine.cAlloc_many(num_cqubits)
    for idx in range(num_cqubits):
        prog << pm.Measure(qlists[idx], cbits[idx])
    if isinstance(machine, pm.CPUQVM):
        result = machine.run_with_configuration(prog, cbits, slots)
        machine.cFree_all(cbits)
        return result
    # Not run here; the bits go back so that repeated calls do not exhaust the machine.
    machine.cFree_all(cbits)
    return None


def _assign_label(measured_key, num_classes):
    """
    Classes = 2:
        - If odd number of qubits we use majority vote
        - If even number of qubits we use parity
    Args:
        measured_key (str): measured key
        num_classes (int): number of classes
    Returns:
        int: key order
    """
    measured_key = np.asarray([int(k) for k in list(measured_key)])
    num_qubits = len(measured_key)
    if num_classes != 2:
        return None
    if num_qubits % 2 != 0:
        total = np.sum(measured_key)
        return 1 if total > num_qubits / 2 else 0
    hamming_weight = np.sum(measured_key)
    is_odd_parity = hamming_weight % 2
    return is_odd_parity


def _return_probabilities(counts, num_classes):
    if num_classes != 2:
        # Keys decode to a class only for two classes.
        raise ValueError("probabilities need 2 classes, not %r" % (num_classes,))
    probs = np.zeros((len(counts), num_classes))
    for idx in range(len(counts)):
        count = counts[idx]
        shots = sum(count.values())
        for k, v in count.items():
            label = _assign_label(k, num_classes)
            probs[idx][label] += v / shots
    return probs


def _qcir_func(x, w, qlists, machine, rep, if_directly_run=False):
    cir = pm.GateCircuit()
    cir.insert(_data_encode_block_for_qsvm(x, qlists))
    cir.insert(_vqc_block_for_qsvm(w, qlists, rep))
    qprog = pm.QProg()
    qprog.insert(cir)
    if if_directly_run == True:  # noqa: E712  1 and 1.0 select the direct run, other true values do not
        machine.directly_run(qprog)
        return machine.get_prob_dict(qlists)
    return _measure_op_for_qsvm(qprog, qlists, machine, slots=1024)


class vqc_qsvm:
    def __init__(self, minibatch_size=40, maxiter=40, rep=3):
        """
        Variational quantum SVM: a fixed feature map and a trained variational circuit, after the paper on supervised learning with quantum-enhanced feature spaces.

        :param minibatch_size: batch size,default = 40
        :param maxiter: max iteration times,default = 40
        :param rep: repeat time for vqc block,default = 3
        """
        feature_dim = 2
        self.qcir = _qcir_func
        self.initial_parameters = np.random.normal(size=[feature_dim * 2 * rep])
        self.machine = pm.CPUQVM()
        self.machine.init_qvm()
        self.qubits = self.machine.qAlloc_many(feature_dim)
        self.minibatch_size = minibatch_size
        self.reps = rep
        self._maxiter = maxiter
        self.opt = SPSA(maxiter=maxiter, c0=4.0)
        self.num_class = 2
        self.run_obj_time = 0
        self.loss = BinaryCrossEntropy()
        self._batch_index = 0
        self.ret = {}

    def save_thetas(self, save_dir="RLT"):
        """
        Save trained parameters into a pickle file and draw the cir png.

        :param save_dir: save dir,default = "RLT"
        """
        if not os.path.exists(save_dir):
            os.mkdir(save_dir)
        d = np.ones([2])
        cir = pm.GateCircuit()
        cir.insert(_data_encode_block_for_qsvm(d, self.qubits))
        cir.insert(_vqc_block_for_qsvm(self.opt, self.qubits, self.reps))
        qprog = pm.QProg()
        qprog.insert(cir)
        pm.draw_qprog(qprog, "pic", filename=os.path.join(save_dir, "vqc_qsvm_cir.png"))
        # Written under a temporary name and renamed, so a failed pickle keeps the last file.
        with _storage._open_file_like(os.path.join(save_dir, "vqc_qsvm_data.pl"), "wb") as f:
            pickle.dump(self.ret, f)

    def train(self, train_data, train_labels, if_directly_run=False):
        """
        Use train data to run morvex circuit and optimize parameters.

        :param train_data: 2D array generated from `gen_vqc_qsvm_data` function.
        :param train_labels: 1D array lables generated from `gen_vqc_qsvm_data` function.
        :param if_directly_run: if use quantum measure or directly run,default= False.
        """
        self._batches, self._label_batches = _batch_data(train_data, train_labels, self.minibatch_size)
        self.if_directly_run = if_directly_run
        cost_opt, theta_opt, cost_plus, cost_minus, theta_plus, theta_minus = self.opt.optimize(
            self._loss, self.initial_parameters, maxiter=self._maxiter, **self.opt._options)
        self.opt = theta_opt
        self.ret["theta_best"] = theta_opt
        self.ret["cost_opt"] = cost_opt
        self.ret["cost_plus"] = cost_plus
        self.ret["cost_minus"] = cost_minus
        self.ret["theta_plus"] = theta_plus
        self.ret["theta_minus"] = theta_minus
        return theta_opt

    def _loss(self, thetas):
        """输入所有数据, 输入plus 或minus theta计算单边delta."""
        batch_index = self._batch_index % len(self._batches)
        batch_count_rlt = []
        for d in self._batches[batch_index]:
            qrlt = self.qcir(d, thetas, self.qubits, self.machine, self.reps, self.if_directly_run)
            batch_count_rlt.append(qrlt)
        batch_prob_rlt = _return_probabilities(batch_count_rlt, self.num_class)
        gt_labels = self._label_batches[batch_index]
        ce_loss = self._ce_cost_fun(batch_prob_rlt, gt_labels)
        self.run_obj_time += 1
        if self.run_obj_time % 2 == 0:
            self._batch_index += 1
        return ce_loss

    def _ce_cost_fun(self, prob, label):
        one_hot_label = np.eye(2)[label].reshape(-1, 2)
        qtensor_prob = QTensor(prob)
        qtensor_labels = QTensor(one_hot_label)
        for argument, t in (("prob", qtensor_prob), ("label", qtensor_labels)):
            if len(t.shape) != 2 or t.shape[1] != 2:
                raise AssertionError("vqc_qsvm._ce_cost_fun: %s should be [batch, 2], got %s" % (argument, t.shape))
        ce_loss = self.loss(qtensor_labels, qtensor_prob)
        return ce_loss.to_numpy()

    def predict(self, data, label=None):
        """
        Use data to run morvex circuit and get accuracy if labels are given.

        :param data: data for predict
        :param label: labels of data, default = None
        :return: probability, and the accuracy when labels are given
        """
        batch_count_rlt = []
        correct = 0
        for d in data:
            qrlt = self.qcir(d, self.opt, self.qubits, self.machine, self.reps)
            batch_count_rlt.append(qrlt)
        batch_prob_rlt = _return_probabilities(batch_count_rlt, self.num_class)
        if label is None:
            return batch_prob_rlt, 0
        if len(batch_count_rlt) == 0:
            # Zero matches of zero samples is no accuracy.
            raise ValueError("accuracy needs at least one sample")
        batch_prob_rlt = np.array(batch_prob_rlt)
        one_hot_label = np.eye(2)[label].reshape(-1, 2)
        mask = np.argmax(batch_prob_rlt, axis=1) == np.argmax(one_hot_label, axis=1)
        correct += np.sum(np.array(mask))
        return batch_prob_rlt, correct * 1.0 / len(batch_count_rlt)

    def plot(self, train_features, test_features, train_labels, test_labels, samples):
        """Plot data"""
        plt.figure(figsize=(10, 8))
        plt.ylim(0, 2 * np.pi)
        plt.xlim(0, 2 * np.pi)
        plt.imshow(np.asmatrix(samples).T, interpolation="nearest", origin="lower", cmap="RdYlGn",
                   extent=[0, 2 * np.pi, 0, 2 * np.pi])
        plt.scatter(train_features[np.where(train_labels[:] == 0), 0],
                    train_features[np.where(train_labels[:] == 0), 1],
                    marker="s", facecolors="w", edgecolors="b", label="label 0 train")
        plt.scatter(train_features[np.where(train_labels[:] == 1), 0],
                    train_features[np.where(train_labels[:] == 1), 1],
                    marker="o", facecolors="w", edgecolors="r", label="label 1 train")
        plt.scatter(test_features[np.where(test_labels[:] == 0), 0],
                    test_features[np.where(test_labels[:] == 0), 1],
                    marker="s", facecolors="b", edgecolors="w", label="label 0 test")
        plt.scatter(test_features[np.where(test_labels[:] == 1), 0],
                    test_features[np.where(test_labels[:] == 1), 1],
                    marker="o", facecolors="r", edgecolors="w", label="label 1 test")
        plt.legend(bbox_to_anchor=(1.01, 1), loc="upper left", borderaxespad=0.0)
        plt.title("dataset for CIRCUIT-SVM")
        # Saved before the show: once the window is closed the figure may be gone.
        plt.savefig("CIRCUIT-SVM.png")
        plt.show()


__test__ = {}
