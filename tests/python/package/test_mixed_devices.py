"""Every layer and every function of the package that takes several tensors refuses
operands on different devices (the host and a GPU, or two GPUs) before any native
work, and the GPUs keep computing afterwards.

A kernel handed another device's memory corrupts that device for the rest of the
process, so the whole table runs in one child interpreter (this file run as a
script), which checks both GPUs after every call and reports one line per call."""
import json
import os
import re
import subprocess
import sys

import numpy as np
import pytest

from zazezad import nn
from zazezad.nn import loss
from zazezad.nn.parameter import Parameter
from zazezad.optim import Adadelta, Adagrad, Adam, Adamax, RMSProp
from zazezad.qnn.hybridlayer import HybridLayerV2
from zazezad.tensor import QTensor, tensor as T
import zazezad.qnn.vqc as V

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
GPUS = (1000, 1001)
# (device of the first operand or the module, device of the other operand)
PAIRS = [(0, 1000), (1000, 0), (1000, 1001)]

# The common refusal; the rows of the calls that keep a text of their own name it.
DIFFERENT = r"Tensors in different devices"
# where() names a host-and-GPU mix in its own words (first), two GPUs in the common ones.
WHERE_DEVICES = (r"All inputs of where\(\) should have same device\.", DIFFERENT)
ACCEPTED = "accepted"


def q(values, device, dtype=np.float32):
    return QTensor(np.asarray(values, dtype), device=device)


def m23(device):
    return q(np.arange(6).reshape(2, 3) + 1, device)


def placed(module, device):
    if device:
        module.toGPU(device)
    return module


def module_call(make, shape, dtype=np.float32):
    """The module made on the first device, called on an input on the second."""
    return lambda a, b: placed(make(), a)(q(np.ones(shape), b, dtype))


def operand_call(make, name, shape):
    """The module and its input on the first device, one parameter or buffer of the
    module (``name``) on the second."""
    def call(a, b):
        module = placed(make(), a)
        held = getattr(module, name)
        if isinstance(held, Parameter):
            setattr(module, name, Parameter(held.shape, device=b, dtype=held.dtype))
        else:
            setattr(module, name, held.to_device(b))
        return module(q(np.ones(shape), a))
    return call


def loss_call(make, target, output):
    return lambda a, b: make()(target(a), output(b))


def step_after_move(make):
    """One step on the first device, the model moved to the second, one more step: the
    optimizer's state stays where its first step made it."""
    def call(a, b):
        model = placed(nn.Linear(3, 1), a)
        optimizer = make(model.parameters())
        step(optimizer)
        if b:
            model.toGPU(b)
        else:
            model.toCPU()
        step(optimizer)
    return call


def step_with_gradient_elsewhere(make):
    """A parameter on the first device whose gradient lies on the second."""
    def call(a, b):
        p = Parameter([3], device=a)
        optimizer = make([p])
        p.grad = q([1, 2, 3], b)
        optimizer.step()
    return call


def step(optimizer):
    for p in optimizer.params:
        p.grad = T.ones_like(p)
    optimizer.step()


def one_value_circuit(row, weights):
    return [float(row[0]) + float(weights[0])]


def setitem(a, b):
    target = m23(a)
    target[0] = q([7, 8, 9], b)
    return target


def masked_fill(a, b):
    return T.masked_fill(m23(a), q([[True, False, True]] * 2, b, np.bool_), 0.0)


LAYERS = {
    "Linear": (module_call(lambda: nn.Linear(3, 2), (4, 3)), DIFFERENT),
    "Linear bias": (operand_call(lambda: nn.Linear(3, 2), "bias", (4, 3)), DIFFERENT),
    "Conv1D": (module_call(lambda: nn.Conv1D(3, 2, 2), (1, 3, 4)), DIFFERENT),
    "Conv2D": (module_call(lambda: nn.Conv2D(3, 2, (2, 2)), (1, 3, 4, 4)), DIFFERENT),
    "Conv2D without bias": (module_call(lambda: nn.Conv2D(3, 2, (2, 2), use_bias=False), (1, 3, 4, 4)), DIFFERENT),
    "Conv2D complex64": (module_call(lambda: nn.Conv2D(3, 2, (2, 2), dtype=8), (1, 3, 4, 4), np.complex64),
                         DIFFERENT),
    "ConvT2D": (module_call(lambda: nn.ConvT2D(3, 2, (2, 2)), (1, 3, 4, 4)), DIFFERENT),
    "BatchNorm1d": (module_call(lambda: nn.BatchNorm1d(3), (4, 3)), r"Not same device for inputs of batchnorm\."),
    "BatchNorm2d": (module_call(lambda: nn.BatchNorm2d(3), (2, 3, 2, 2)), r"Not same device for inputs of batchnorm\."),
    "BatchNorm2d gamma": (operand_call(lambda: nn.BatchNorm2d(3), "gamma", (2, 3, 2, 2)),
                          r"Not same device for inputs of batchnorm\."),
    "BatchNorm2d running_mean": (operand_call(lambda: nn.BatchNorm2d(3), "running_mean", (2, 3, 2, 2)),
                                 r"Not same device for inputs of batchnorm\."),
    "BatchNorm1d eval running_var": (operand_call(lambda: nn.BatchNorm1d(3).eval(), "running_var", (4, 3)),
                                     r"Not same device for inputs of batchnorm\."),
    "LayerNorm1d": (module_call(lambda: nn.LayerNorm1d(3), (4, 3)), DIFFERENT),
    "LayerNorm1d beta": (operand_call(lambda: nn.LayerNorm1d(3), "beta", (4, 3)), DIFFERENT),
    "LayerNorm2d": (module_call(lambda: nn.LayerNorm2d(12), (2, 3, 2, 2)), DIFFERENT),
    "LayerNormNd": (module_call(lambda: nn.LayerNormNd([2, 2]), (3, 2, 2)), DIFFERENT),
    "Embedding": (lambda a, b: placed(nn.embedding.Embedding(6, 3), a)(q([1, 2], b, np.int64)),
                  r"The Embedding is inconsistent with the input device!"),
    "RNN": (module_call(lambda: nn.rnn.RNN(4, 5), (2, 3, 4)), DIFFERENT),
    "RNN initial states": (lambda a, b: placed(nn.rnn.RNN(4, 5), a)(q(np.ones((2, 3, 4)), a), q(np.zeros((1, 2, 5)), b)),
                           DIFFERENT),
    "Dynamic_RNN": (lambda a, b: placed(nn.rnn.Dynamic_RNN(4, 5), a)(
        T.pack_padded_sequence(q(np.ones((2, 3, 4)), b), [3, 2], batch_first=True)), DIFFERENT),
    "Self_Conv_Attention": (module_call(lambda: nn.attention_layers.Self_Conv_Attention(3, 2), (1, 3, 2, 2)),
                            DIFFERENT),
    "Lipschitz_Wrap": (module_call(lambda: nn.lipschitz_wrap.Lipschitz_Wrap(nn.Linear(3, 2)), (4, 3)), DIFFERENT),
    "HybridLayerV2": (module_call(lambda: HybridLayerV2(one_value_circuit, 1), (2, 2)),
                      r"HybridLayer and input should be in same device\. Use toGPU\(\)"),
    "RX": (lambda a, b: placed(V.RX(has_params=True, trainable=True, wires=0), a)(q_machine=placed(V.SimMachine(1), b)),
           r"Quantum Gate's matrix is "),
}

LOSSES = {
    "MeanSquaredError": (loss_call(loss.MeanSquaredError, m23, m23), DIFFERENT),
    "CategoricalCrossEntropy": (loss_call(loss.CategoricalCrossEntropy, lambda d: q([[0, 1, 0], [1, 0, 0]], d), m23),
                                DIFFERENT),
    "SoftmaxCrossEntropy": (loss_call(loss.SoftmaxCrossEntropy,
                                      lambda d: q([[0, 1, 0], [1, 0, 0]], d, np.int64), m23), DIFFERENT),
    "BinaryCrossEntropy": (loss_call(loss.BinaryCrossEntropy, lambda d: q([[0, 1, 0], [1, 0, 0]], d),
                                     lambda d: q(np.full((2, 3), 0.5), d)), DIFFERENT),
    "NLL_Loss": (loss_call(loss.NLL_Loss, lambda d: q([1, 0], d, np.int64), m23), DIFFERENT),
    "CrossEntropyLoss": (loss_call(loss.CrossEntropyLoss, lambda d: q([1, 0], d, np.int64), m23), DIFFERENT),
}

_OPTIMIZER_STEPS = {
    "Adam": (Adam, "adam_step"),
    "Adam amsgrad": (lambda p: Adam(p, amsgrad=True), "adam_step"),
    "Adagrad": (Adagrad, "adam_grad_step"),
    "Adadelta": (Adadelta, "adam_delta_step"),
    "Adamax": (Adamax, "adam_max_step"),
    "RMSProp": (RMSProp, "rmsprop_step"),
}
# The state left on the device of the first step (under the optimizer's name), and a
# gradient on another device than its parameter.
OPTIMIZERS = {}
for _name, (_make, _step_name) in _OPTIMIZER_STEPS.items():
    _expected = r"Not same device of inputs for '%s'\." % _step_name
    OPTIMIZERS[_name] = (step_after_move(_make), _expected)
    OPTIMIZERS[_name + " gradient"] = (step_with_gradient_elsewhere(_make), _expected)

FUNCTIONS = {
    "add": (lambda a, b: T.add(m23(a), m23(b)), DIFFERENT),
    "sub": (lambda a, b: m23(a) - m23(b), DIFFERENT),
    "mul broadcast": (lambda a, b: T.mul(m23(a), q([1, 2, 3], b)), DIFFERENT),
    "div": (lambda a, b: T.div(m23(a), m23(b)), DIFFERENT),
    "pow": (lambda a, b: T.pow(m23(a), m23(b)), DIFFERENT),
    "in-place add": (lambda a, b: m23(a).__iadd__(m23(b)), DIFFERENT),
    "equal": (lambda a, b: T.equal(m23(a), m23(b)), DIFFERENT),
    "less broadcast": (lambda a, b: T.less(m23(a), q([1, 2, 3], b)), DIFFERENT),
    "logical_xor": (lambda a, b: T.logical_xor(m23(a), m23(b)), DIFFERENT),
    "maximum": (lambda a, b: T.maximum(m23(a), m23(b)), DIFFERENT),
    "minimum": (lambda a, b: T.minimum(m23(a), m23(b)), DIFFERENT),
    "matmul": (lambda a, b: T.matmul(m23(a), q(np.ones((3, 2)), b)), DIFFERENT),
    "matmul batched": (lambda a, b: T.matmul(q(np.ones((2, 2, 3)), a), q(np.ones((2, 3, 2)), b)), DIFFERENT),
    "matmul 4-D": (lambda a, b: T.matmul(q(np.ones((2, 2, 2, 3)), a), q(np.ones((2, 2, 3, 2)), b)), DIFFERENT),
    "tensordot": (lambda a, b: T.tensordot(m23(a), q(np.ones((3, 2)), b), [1], [0]), DIFFERENT),
    "kron": (lambda a, b: T.kron(m23(a), m23(b)), r"Not same device for kron\(\)"),
    "cat": (lambda a, b: T.cat([m23(a), m23(b)]), r"All tensors must be on the same device"),
    "stack": (lambda a, b: T.stack([m23(a), m23(b)]), r"All tensors must be on the same device"),
    "pad_sequence": (lambda a, b: T.pad_sequence([q([1, 2, 3], a), q([1, 2], b)]), DIFFERENT),
    "scatter source": (lambda a, b: T.scatter(m23(a), 1, [[0], [1]], q([[9], [9]], b)), DIFFERENT),
    "where values": (lambda a, b: T.where(q([True, False, True], a, np.bool_), q([1, 2, 3], a), q([4, 5, 6], b)),
                     DIFFERENT),
    "where condition": (lambda a, b: T.where(q([True, False, True], b, np.bool_), q([1, 2, 3], a),
                                             q([4, 5, 6], a)), WHERE_DEVICES),
    "masked_fill": (masked_fill, WHERE_DEVICES),
    "apply_unitary_bmm": (lambda a, b: V.apply_unitary_bmm(q(np.ones((1, 2, 2)) / 2, a, np.complex64),
                                                           q(np.eye(2), b, np.complex64), [0]), DIFFERENT),
    "rx angles": (lambda a, b: V.rx(placed(V.SimMachine(2), a), 0, q([0.3], b)), r"Quantum Gate's matrix is "),
    # Positions and written values are read like lists and arrays: from any device,
    # into the result on the indexed tensor's device.
    "gather positions": (lambda a, b: T.gather(m23(a), 1, q([[0], [1]], b, np.int64)), ACCEPTED),
    "scatter positions": (lambda a, b: T.scatter(m23(a), 1, q([[0], [1]], b, np.int64), q([[9], [9]], a)), ACCEPTED),
    "index_select positions": (lambda a, b: T.index_select(m23(a), 1, q([0, 2], b, np.int64)), ACCEPTED),
    "indexing by a tensor": (lambda a, b: m23(a)[q([1, 0], b, np.int64)], ACCEPTED),
    "writing a selection": (setitem, ACCEPTED),
}

CASES = {**LAYERS, **LOSSES, **OPTIMIZERS, **FUNCTIONS}


def gpus_compute():
    """Each GPU still adds correctly (a corrupted device fails every later operation)."""
    try:
        return all((QTensor([1.0]).toGPU(d) + 1).toCPU().to_numpy().tolist() == [2.0] for d in GPUS)
    except Exception:
        return False


def host_values(t):
    return (t.toCPU() if t.device else t).to_numpy().tolist()


def run_case(name, a, b):
    call, expected = CASES[name]
    record = {"case": name, "pair": [a, b]}
    try:
        out = call(a, b)
        record.update(outcome="returned", device=getattr(out, "device", None))
        if expected == ACCEPTED:
            record.update(values=host_values(out), host_values=host_values(call(0, 0)))
    except Exception as exc:
        record.update(outcome="raised", message=str(exc))
    except BaseException as exc:  # the embedding's own refusal class
        if isinstance(exc, KeyboardInterrupt):
            raise
        record.update(outcome="raised", message=str(exc))
    record["gpus_compute"] = gpus_compute()
    return record


def main():
    for name in CASES:
        for a, b in PAIRS:
            print(json.dumps(run_case(name, a, b)), flush=True)


@pytest.fixture(scope="module")
def records():
    done = subprocess.run([sys.executable, os.path.abspath(__file__)], cwd=ROOT, capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=ROOT, ZAZEZAD_EMULATED_GPUS="2"), timeout=900)
    found = {}
    for line in done.stdout.splitlines():
        record = json.loads(line)
        found[(record["case"], tuple(record["pair"]))] = record
    return found, done


def first_breaking(found):
    """The first call in table order after which a GPU failed: every later one fails too."""
    for key, record in found.items():
        if not record["gpus_compute"]:
            return key
    return None


@pytest.mark.parametrize("pair", PAIRS, ids=["host-gpu", "gpu-host", "two-gpus"])
@pytest.mark.parametrize("name", list(CASES))
def test_operands_on_different_devices_are_refused_and_the_gpus_keep_computing(records, name, pair):
    found, done = records
    record = found.get((name, pair))
    assert record is not None, "the child stopped before this call (rc %d): %s" % (done.returncode,
                                                                                   done.stderr[-2000:])
    expected = CASES[name][1]
    if expected == ACCEPTED:
        assert record["outcome"] == "returned", record
        assert record["device"] == pair[0]
        assert record["values"] == record["host_values"]
    else:
        if isinstance(expected, tuple):
            expected = expected[1] if 0 not in pair else expected[0]
        assert record["outcome"] == "raised", record
        assert re.search(expected, record["message"]), record["message"]
    assert record["gpus_compute"], "a GPU fails after this call; the first call that broke one: %s" % (
        first_breaking(found),)


if __name__ == "__main__":
    main()
