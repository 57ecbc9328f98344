"""
loss Layer.
"""
from zazezad.tensor import tensor
from zazezad.tensor import _graph
from zazezad import _core

_kelto = _core.kelto

__all__ = ["Loss", "MeanSquaredError", "CategoricalCrossEntropy", "SoftmaxCrossEntropy",
           "BinaryCrossEntropy", "NLL_Loss", "CrossEntropyLoss", "fidelityLoss", "qgrnnLoss"]


class Loss:
    """
    Loss Class
    """

    # Whether the native gradient takes values from the output (the negative
    # log-likelihood's reads only the target classes).
    gradient_reads_output = True

    def __init__(self, name):
        self.ComputeLoss = None
        self.name = name
        self.loss_type = None
        self.output = None
        self.target = None

    def __call__(self, target, output):
        target = tensor.to_tensor(target)
        output = tensor.to_tensor(output)
        return self.loss_forward(target, output)

    def loss_forward(self, target, output):
        """
        loss forward compute.
        """
        if self.loss_type in ("CCE", "SCE") and len(output.shape) > 2:
            raise RuntimeError("not support multi-dimension input,use CrossEntropyLoss or NLL_loss instead.")
        if not isinstance(target, tensor.QTensor) or not isinstance(output, tensor.QTensor):
            raise ValueError("target and output should be QTensor.")
        _refuse_too_few_axes(self, target, output)
        self.output = output
        self.target = target
        loss_CoreTensor = self.ComputeLoss._forward(target.data, output.data)
        requires_grad = output.requires_grad
        # This call's operands, not the object's, so a later call leaves this gradient alone.
        t_data, y_data = target.data, output.data
        nodes = _graph.graph_nodes(
            [(output, lambda g: self.ComputeLoss._backward(t_data, y_data, g),
              str(output.shape) + " grad " + self.loss_type)], _graph.wants_grad)
        reads = (t_data, y_data) if self.gradient_reads_output else (t_data,)
        return _graph.reads_only(tensor.QTensor(loss_CoreTensor, requires_grad=requires_grad, nodes=nodes,
                                                device=output.device), reads)


# The fewest output axes a loss reads: the classes lie along an axis (the last
# for the softmax cross-entropies, axis 1 for the negative log-likelihood).
_LEAST_OUTPUT_AXES = {"CCE": 1, "SCE": 1, "NLL_Loss": 2}


def _refuse_too_few_axes(loss, target, output):
    least = _LEAST_OUTPUT_AXES.get(loss.loss_type)
    if least is not None and len(output.shape) < least:
        raise ValueError("%s takes an output of %d or more axes (classes along an axis), got target shape %s "
                         "and output shape %s" % (type(loss).__name__, least, target.shape, output.shape))


def _attach_native(loss, native_name, code):
    """Give ``loss`` its own native loss object, asked for once and kept for its life."""
    loss.ComputeLoss = _kelto.getLoss(native_name)
    loss.loss_type = code


class MeanSquaredError(Loss):
    """
    Mean squared error: mean over all elements of (target - output)^2.

    :param target: the expected values
    :param output: the model output, of the target's shape and float dtype
    :param name: name of the loss, default ""

    Example::

        import numpy as np
        from zazezad.nn import Linear, MeanSquaredError
        from zazezad.tensor import QTensor

        model = Linear(3, 2)
        x = QTensor(np.ones((1, 3), np.float32))
        loss = MeanSquaredError()(QTensor([[0, 1.0]]), model(x))
        loss.backward()
    """

    def __init__(self, name=""):
        super().__init__(name)
        _attach_native(self, "mean_squared_error", "MSE")


class CategoricalCrossEntropy(Loss):
    """
    Categorical cross-entropy of softmax(output) against one-hot int64 targets,
    summed over classes and averaged over the batch.

    :param target: int64 one-hot rows, [N, C]
    :param output: logits, [N, C]
    :param name: name of the loss, default ""

    Example::

        import numpy as np
        from zazezad.dtype import kint64
        from zazezad.nn import CategoricalCrossEntropy
        from zazezad.tensor import QTensor

        one_hot = QTensor([[0, 1, 0], [1, 0, 0]], dtype=kint64)
        logits = QTensor(np.array([[0.2, 1.5, -0.3], [2.0, 0.1, 0.4]], np.float32), requires_grad=True)
        loss = CategoricalCrossEntropy()(one_hot, logits)
        loss.backward()   # fills logits.grad
    """

    def __init__(self, name=""):
        super().__init__(name)
        _attach_native(self, "soft_cross_entropy", "CCE")


class SoftmaxCrossEntropy(Loss):
    """
    Softmax cross-entropy of the logits against one-hot int64 targets, summed over
    classes and averaged over the batch.

    :param target: int64 one-hot rows, [N, C]
    :param output: logits, [N, C]
    :param name: name of the loss, default ""

    Example::

        import numpy as np
        from zazezad.dtype import kint64
        from zazezad.nn import SoftmaxCrossEntropy
        from zazezad.tensor import QTensor

        one_hot = QTensor([[0, 1, 0], [1, 0, 0]], dtype=kint64)
        logits = QTensor(np.array([[0.2, 1.5, -0.3], [2.0, 0.1, 0.4]], np.float32), requires_grad=True)
        loss = SoftmaxCrossEntropy()(one_hot, logits)
        loss.backward()   # fills logits.grad
    """

    def __init__(self, name=""):
        super().__init__(name)
        _attach_native(self, "soft_cross_entropy", "SCE")


class BinaryCrossEntropy(Loss):
    """
    Binary cross-entropy: -mean(t log y + (1 - t) log(1 - y)), each log bounded below by -100.

    :param target: values in [0, 1]
    :param output: probabilities in [0, 1], of the target's shape and dtype
    :param name: name of the loss, default ""

    Example::

        from zazezad.nn import BinaryCrossEntropy
        from zazezad.tensor import QTensor

        loss = BinaryCrossEntropy()(QTensor([[0, 1.0]]), QTensor([[0.3, 0.7]]))
    """

    def __init__(self, name=""):
        super().__init__(name)
        _attach_native(self, "binary_cross_entropy", "BCE")


class NLL_Loss(Loss):
    """
    Negative log-likelihood: minus the mean of the log-probabilities at the target classes.

    :param target: int64 class indices, [N] or [N, d1, ...]
    :param output: log-probabilities, [N, C] or [N, C, d1, ...]
    :param name: name of the loss, default ""

    Example::

        import numpy as np
        from zazezad.dtype import kint64
        from zazezad.nn import NLL_Loss
        from zazezad.tensor import QTensor, tensor

        labels = QTensor([1, 0], dtype=kint64)
        logits = QTensor(np.array([[0.2, 1.5, -0.3], [2.0, 0.1, 0.4]], np.float32), requires_grad=True)
        log_probs = tensor.log_softmax(logits, 1)
        loss = NLL_Loss()(labels, log_probs)
        loss.backward()
    """

    gradient_reads_output = False

    def __init__(self, name=""):
        super().__init__(name)
        _attach_native(self, "nll_loss", "NLL_Loss")


class CrossEntropyLoss(Loss):
    """
    Cross-entropy: the negative log-likelihood of the log-softmax of the output along axis 1.
    A position whose logits are all -inf has no distribution: the loss and its gradient are NaN.

    :param target: int64 class indices, [N] or [N, d1, ...]
    :param output: logits, [N, C] or [N, C, d1, ...]
    :param name: name of the loss, default ""

    Example::

        import numpy as np
        from zazezad.dtype import kint64
        from zazezad.nn import CrossEntropyLoss
        from zazezad.tensor import QTensor

        labels = QTensor([1, 0], dtype=kint64)
        logits = QTensor(np.array([[0.2, 1.5, -0.3], [2.0, 0.1, 0.4]], np.float32), requires_grad=True)
        loss = CrossEntropyLoss()(labels, logits)
        loss.backward()
    """

    def __init__(self, name=""):
        super().__init__(name)
        _attach_native(self, "nll_loss", "NLL_Loss")

    def __call__(self, target, output):
        target = tensor.to_tensor(target)
        output = tensor.to_tensor(output)
        _refuse_too_few_axes(self, target, output)
        if self.ComputeLoss.name == "nll_loss":
            output = tensor.log_softmax(output, axis=1)
        return self.loss_forward(target, output)


class fidelityLoss(Loss):
    """
    FidelityLoss
    """

    def __init__(self, name=""):
        super().__init__(name)
        self.loss_type = "fidelityLoss"

    def __call__(self, output):
        return self.loss_forward(output)

    def loss_forward(self, output):
        fidelity_loss = 1 / output
        return tensor.mean(fidelity_loss, 0, True)


class qgrnnLoss(Loss):
    """
    FidelityLoss
    """

    def __init__(self, name=""):
        super().__init__(name)
        self.loss_type = "qgrnnLoss"

    def __call__(self, output):
        return self.loss_forward(output)

    def loss_forward(self, output):
        qgrnn_loss = tensor.sums(output)
        return -1 * qgrnn_loss
