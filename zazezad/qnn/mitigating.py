import verazara as pm
import numpy as np
import bson
from collections import OrderedDict
from zazezad.qnn.pm_op_wrapper import (_gate_impls, PM_1BIT_NONVQC_GATES, PM_2BIT_NONVQC_GATES,
                                       PM_1BIT_VQC_GATES, PM_MEASURE)
import zazezad.qnn.pm_op_wrapper as pm_wrap
from zazezad.qnn import expval
from zazezad.qnn.pm_op_wrapper import QuantumTape, QueuingManager

def _divmod(a, b):
    whole = np.floor(a / b)
    return int(whole), int(a - whole * b)


def global_fold(q_node, scale_factors):
    """The circuit recorded by ``q_node`` folded for the noise scale factor s given as
    ``scale_factors``: a new ``QuantumTape`` with the same ideal result and about s times
    its gates, the recorded measurements once at the end.

    The folding splits s - 1 by 2 into a whole number of global folds (every gate's
    inverse in reverse order, then the gates again) and a rest, whose whole part (0 or 1)
    says whether the last half of the gates is folded once more; the rest's fraction is
    dropped. So a factor that is not a whole number folds like its whole part: 1.5 and
    1.9 like 1, 2.5 like 2, 3.7 like 3.

    :param q_node: a function with the qnode decorator, called once, so that it holds
        its recorded circuit.
    :param scale_factors: the scale factor s, 1 or more.
    :return: the folded circuit
    """
    base_cir_copy = q_node.tape._queue.copy()
    base_op_copy = q_node.operations.copy()
    num_global_folds, fraction_scale = _divmod(scale_factors - 1, 2)
    n_ops = len(q_node.operations)
    num_to_fold = int(round(fraction_scale * n_ops / 2))
    with QuantumTape() as new_circuit:
        for key in base_op_copy:
            new_circuit._queue[key] = base_op_copy[key]
        base_op_copy = q_node.operations.copy()
        reversed_dict = OrderedDict(reversed(list(base_op_copy.items())))
        for _ in range(int(num_global_folds)):
            for key in reversed_dict:
                new_circuit._queue[bson.ObjectId()] = _copied(reversed_dict[key], inverse=True)
            for key in base_op_copy:
                new_circuit._queue[bson.ObjectId()] = _copied(base_op_copy[key])
        base_op_copy = q_node.operations.copy()
        keys = list(base_op_copy.keys())
        for i in range(n_ops - 1, n_ops - num_to_fold - 1, -1):
            new_circuit._queue[bson.ObjectId()] = _copied(base_op_copy[keys[i]], inverse=True)
        base_op_copy = q_node.operations.copy()
        keys = list(base_op_copy.keys())
        for i in range(n_ops - num_to_fold, n_ops):
            new_circuit._queue[bson.ObjectId()] = _copied(base_op_copy[keys[i]])
        for key in base_cir_copy:
            name = base_cir_copy[key]["name"]
            if name in ("get_expectation", "QuantumMeasure", "ProbsMeasure"):
                new_circuit._queue[bson.ObjectId()] = _copied(base_cir_copy[key])
    return new_circuit


def _parse_tape_to_run_qcir(q_node, qlists, machine):
    new_circuit_tape = q_node._queue
    new_qcir = pm.GateCircuit()
    with QueuingManager.stop_recording():
        for key in new_circuit_tape.keys():
            c_op = new_circuit_tape[key]
            name = c_op["name"]
            if name in PM_1BIT_NONVQC_GATES or name in PM_2BIT_NONVQC_GATES:
                new_qcir.insert(_gate_impls[name](qlists, c_op["idxs"]))
            if name in PM_1BIT_VQC_GATES:
                new_qcir.insert(_gate_impls[name](qlists, c_op["idxs"][0], c_op["p"]))
        new_prog = pm.QProg()
        new_prog.insert(new_qcir)
        measured = False
        for key in new_circuit_tape.keys():
            c_op = new_circuit_tape[key]
            name = c_op["name"]
            if name not in PM_MEASURE:
                continue
            if name == "get_expectation":
                result = pm_wrap.EXP()(machine, c_op["pauli_str"], new_prog, qlists, c_op["idxs"])
            elif name == "QuantumMeasure":
                result = pm_wrap.QuantumMeasure()(c_op["idxs"], new_prog, machine, qlists, c_op["slots"])
            elif name == "ProbsMeasure":
                result = pm_wrap.ProbsMeasure()(c_op["idxs"], new_prog, machine, qlists)
            else:
                continue
            measured = True
        if not measured:
            raise ValueError("the recorded circuit holds no measurement (get_expectation, QuantumMeasure or "
                             "ProbsMeasure)")
        return result


def zne_with_poly_extrapolate(q_node, scale_factors, qlists, machine, order=2):
    """
    Zero-noise extrapolation: a family of circuits equivalent to the input one, whose noise is
    scaled by s, is evaluated, and the results are extrapolated to s = 0 with a polynomial.

    :param q_node: a function with qnode python decorators , see exmaples below.
    :param scale_factors: the range of noise scale factors used. Each circuit is folded by
        ``global_fold``, so a factor that is not a whole number folds like its whole part
        (1.5 and 1.9 like 1, 2.5 like 2), while the polynomial is still fitted at the
        factor given: for a fit that is right, pass whole factors.
    :param qlists: qlist used to estimate the noisy circuit.
    :param machine: NoisyQVM used to run the circuit.
    :param order: order of polynomial extrapolation used.
    :return: estimated result

    Example::

        import verazara as pm
        from zazezad.qnn import zne_with_poly_extrapolate
        from zazezad.qnn.pm_op_wrapper import qnode, RX, RY, RZ, QuantumMeasure
        from zazezad.utils.utils import default_noise_config

        def circuit(x, qlists, machine):
            prog = pm.QProg()
            prog.insert(RY()(qlists, 0, x))
            prog.insert(RX()(qlists, 0, x))
            prog.insert(RZ()(qlists, 0, x))
            counts = QuantumMeasure()([0], prog, machine, qlists, 1000)
            return (counts[1] - counts[0]) / 1000

        ideal = pm.CPUQVM()
        ideal.init_qvm()
        ideal_qubits = ideal.qAlloc_many(1)
        f = qnode()(circuit)
        print("ideal", f(0.3, ideal_qubits, ideal))

        noisy = pm.NoiseQVM()
        noisy.init_qvm()
        noisy_qubits = noisy.qAlloc_many(1)
        default_noise_config(noisy, noisy_qubits)
        print("noisy", qnode()(circuit)(0.3, noisy_qubits, noisy))

        print("corrected", zne_with_poly_extrapolate(f, [1, 2, 3, 4, 5, 6], noisy_qubits, noisy, 2))
    """
    result = []
    for s in scale_factors:
        nct = global_fold(q_node, s)
        rlt = _parse_tape_to_run_qcir(nct, qlists, machine)
        result.append(rlt)
    cali_result = poly_extrapolate(scale_factors, result, order)
    return cali_result


def poly_extrapolate(x, y, order):
    coeff = _polyfit(x, y, order)
    return coeff[-1]


def _polyfit(x, y, order):
    """Brute force implementation of polynomial fit"""
    X = np.vander(x, order + 1)
    y = np.stack(y)
    scale = np.sum(np.sqrt(X * X), axis=0)
    X = X / scale
    c = np.linalg.pinv(np.transpose(X) @ X)
    c = c @ np.transpose(X)
    c = np.dot(c, y)
    c = np.transpose(np.transpose(c) / scale)
    return c


# A record copied field by field (values shared), "_H" marking the inverse gate.
def _copied(record, inverse=False):
    copy = {}
    for field in record.keys():
        copy[field] = record[field]
    if inverse:
        copy["name"] = copy["name"] + "_H"
    return copy
