"""
QFILTER
"""
from os import error
from collections import OrderedDict
import numpy as np
from verazara import *  # noqa: F401,F403  the SDK's names are readable from this module
import verazara.veRazara as pm
from zazezad.tensor import tensor
from zazezad.tensor.tensor import QTensor
from zazezad.tensor import _graph
from zazezad.nn.module import Module, Parameter
from zazezad.utils.initializer import normal, quantum_uniform
from zazezad.qnn.qcnn.quanv_functions import im2col_array
from zazezad import _core
from zazezad.qnn import RandomTemplate, expval
from zazezad.qnn.hybridlayer import _validate_kelto_grad, _validate_kelto_output
from zazezad.device import DEV_CPU, DEV_GPU_1  # noqa: F401  part of the names the module offers
from zazezad.qnn import _hybrid_support as _support
from zazezad.qnn import _shift
from zazezad.utils.arguments import exact_type_or_none

CoreTensor = _core.Tensor
_kelto = _core.kelto

# What ``_attr`` keeps in place of an accepted cloud token, which is never stored.
_CLOUD_MACHINE_MARKER = "cloud"


class Quanvolution(Module):
    """
    An implementation of quantum convolution based on
    `Quanvolutional Neural Networks: Powering Image Recognition with Quantum Circuits`.
    Replace the classical convolution filters with variational quantum circuits and
    we get quanvolutional neural networks with quanvolutional filters.

    In this Module, the input of shape [batch, 1, h, w] is split into 2x2 patches, one
    every `strides` pixels. Each patch is encoded into 4 qubits with RY gates, a
    RandomTemplate with trainable parameters of shape [L, K] forms the variational
    circuit, and the PauliZ expectations of the 4 qubits are the patch's outputs.

    :param params_shape: shape of the parameters, 2 dim.
    :param strides: strides of the sliding windows, default (1, 1).
    :param kernel_initializer: kernel initializer of the parameters.
    :param machine_type_or_cloud_token: machine type string or Skyvell token, default "cpu".

    Input: a real tensor of shape [batch, 1, h, w]; another shape raises a ValueError.

    Output: a tensor of shape [batch, 4, rows, columns] in the input's dtype, on the
    input's device, where rows = (h - 2) // strides[0] + 1 and columns =
    (w - 2) // strides[1] + 1 count the complete windows. The parameters get their
    gradient from the parameter-shift rule.

    Examples::

        from zazezad.qnn.qcnn import Quanvolution
        import zazezad.tensor as tensor
        qlayer = Quanvolution([4,2],(3,3))
        x = tensor.arange(1,25*25*3+1).reshape([3,1,25,25])
        y = qlayer(x)
        print(y.shape)
        y.backward()
        print(qlayer.m_para)
        print(qlayer.m_para.grad)
    """

    def __init__(self, params_shape, strides=(1, 1), kernel_initializer=quantum_uniform,
                 machine_type_or_cloud_token: str = "cpu"):
        exact_type_or_none(machine_type_or_cloud_token, "machine_type_or_cloud_token", str)
        super().__init__()
        self._strides = strides
        num_params = 1
        for extent in params_shape:
            num_params *= extent
        self.m_para = Parameter(shape=(num_params,), initializer=kernel_initializer)
        self.params_shape = params_shape
        machine_text = _support.start_machine(self, machine_type_or_cloud_token, "HybridLayer")
        if machine_text == _support.CLOUD_MACHINE_TEXT:
            machine_text = _CLOUD_MACHINE_MARKER
        self.m_qubits = self.m_machine.qAlloc_many(4)
        self.m_cubits = self.m_machine.cAlloc_many(4)
        if len(self.m_qubits) != 4:
            raise ValueError("qubits should be 4.")
        self.history_expectation = []
        self._jacobian = None
        self._x_jacobian = None
        self._attr = {}
        self._attr["machine_type"] = machine_text
        self._attr["qubits_num"] = 4
        self._diff_method = "parameter_shift"
        self.delta = 0.01

        def qfun(inputs, param, qubits, cubits, m_machine, strides):
            expectations = []
            c, h, w = inputs.shape[0], inputs.shape[1], inputs.shape[2]
            _check_window_steps(strides)
            rows, columns = _complete_windows(h, strides[0]), _complete_windows(w, strides[1])
            for hi in range(0, h, strides[0]):
                for wi in range(0, w, strides[1]):
                    for ci in range(c):
                        patch = inputs[ci, hi:hi + 2, wi:wi + 2]
                        if patch.shape != (2, 2):
                            continue
                        circuit = pm.GateCircuit()
                        template = RandomTemplate(param, len(qubits), seed=12)
                        circuit << pm.RY(qubits[0], patch[0, 0].item())
                        circuit << pm.RY(qubits[1], patch[0, 1].item())
                        circuit << pm.RY(qubits[2], patch[1, 0].item())
                        circuit << pm.RY(qubits[3], patch[1, 1].item())
                        circuit << template.create_circuit(qubits)
                        prog = pm.QProg()
                        prog << circuit
                        for k in range(4):
                            expectations.append(expval(m_machine, prog, {"Z" + str(k): 1}, qubits))
            # Window-major values laid out row-major: slice a is not qubit a.
            return np.array(expectations).reshape([4, rows, columns])

        self.m_prog_func = qfun

    def _validate_kelto_weights(self, weights):
        """
        _validate_kelto_weights
        """
        if isinstance(weights, OrderedDict):
            return _shift.validated_weights(weights)
        return _shift.host_array(weights)

    def _validate_kelto_input(self, input_data):
        input_ = _shift.host_array(input_data)
        if input_.ndim == 0:
            return input_.reshape(1, 1)
        if input_.ndim == 2 and input_.shape[0] == 1:
            return input_.reshape(input_.shape[1])
        return input_

    def forward(self, x: QTensor):
        self._jacobian = None
        self._x_jacobian = None
        self.history_expectation = []
        _shift.check_tensor_input(x, "Quanvolution")
        if x.ndim != 4 or x.shape[1] != 1:
            raise ValueError(" input for Quanvolution should be 3 dim [batch ,1, h ,w]")
        batchsize = x.shape[0]
        batch_exp = []
        param = self._validate_kelto_weights(self.m_para).reshape(self.params_shape)
        requires_grad = x.requires_grad or self.m_para.requires_grad
        images = self._validate_kelto_input(x)
        for b in range(batchsize):
            result = self.m_prog_func(images[b, :], param, self.m_qubits, self.m_cubits, self.m_machine,
                                      self._strides)
            self.history_expectation.append(result)
            batch_exp.append(result)
        batched = batchsize != 1
        self.history_expectation = _validate_kelto_output(self.history_expectation, images.dtype, batched)
        batch_exp = _validate_kelto_output(batch_exp, images.dtype, batched)
        read_input = _shift.input_reader(x)
        nodes = _graph.graph_nodes(
            [(self.m_para,
              lambda g, /: self._grad(g, self.m_prog_func, read_input(), param, self._diff_method, self.delta,
                                      self.m_qubits, self.m_cubits, self.m_machine, batch_exp, None,
                                      self._strides),
              "w grad Quanvolution")], _graph.wants_grad)
        # The weight closure runs the circuits again on the input's values; its weights are
        # this call's copy.
        y = _graph.reads_only(QTensor(data=batch_exp, requires_grad=requires_grad, nodes=nodes, device=x.device),
                              (x.data,))
        self._attr["input_shape"] = x.shape
        self._attr["output_shape"] = y.shape
        return y

    def _fun_of_calc_w_grad(self, prog_func, qubits, cubits, machine, x_, idx, b, param, history_expectation,
                            delta, diff_method, strides):
        """
        _fun_of_calc_w_grad
        """
        # Always the exact pi/2 shift: every weight drives one Pauli rotation of the template.
        return _shift.shift_rule(
            "parameter_shift", lambda: self._validate_kelto_weights(param), idx,
            lambda w: np.array(prog_func(x_, w.reshape(self.params_shape), qubits, cubits, machine, strides)),
            history_expectation, b, delta)

    def _grad(self, g, prog_func, xdata, param, diff_method, delta, qubits, cubits, machine,
              history_expectation, _jacobian, strides):
        """
        _grad
        """
        device = g.device
        g = _validate_kelto_grad(g)
        batchsize = xdata.shape[0]
        num_para = 1
        for extent in param.shape:
            num_para *= extent
        origin_g_shape = g.shape
        if g.ndim > 2:
            g = g.reshape([origin_g_shape[0], -1])
        num_grad = 1
        for extent in g.shape[1:]:
            num_grad *= extent
        jacobian = np.zeros([batchsize, num_grad, num_para])
        param = param.flatten()
        images = self._validate_kelto_input(xdata)
        for b in range(batchsize):
            x_ = images[b, :]
            for k in range(num_para):
                out_delta = self._fun_of_calc_w_grad(prog_func, qubits, cubits, machine, x_, k, b, param,
                                                     history_expectation, delta, diff_method, strides)
                jacobian[b, :, k] = out_delta.flatten()
        self._jacobian = jacobian
        grad = CoreTensor(np.einsum("ij,ijk->k", g, jacobian))
        if self.backend != 0:
            grad = grad.GPU(device)
        return grad


def _check_window_steps(strides):
    """The window walk steps by the two strides and counts windows by dividing by them."""
    for step in strides[:2]:
        if isinstance(step, bool) or not isinstance(step, (int, np.integer)):
            raise TypeError("strides must hold ints, got %s" % type(step).__name__)
        if step < 1:
            raise ValueError("strides must hold positive steps, got %s" % (list(strides),))


def _complete_windows(extent, step):
    """How many 2 x 2 windows, one every ``step`` pixels, fit completely in ``extent``."""
    return max(0, (extent - 2) // step + 1)


class QFilter(Module):
    """
    Quantum Convolution module. Replace Conv2D kernel with quantum circuits.
    Inputs to the conv module are of shape (batch_size, input_channels, height, width).

    Input: a real host tensor of shape [batch, input_channels, height, width] that does
    not require grad; another rank raises a ValueError.

    Output: a tensor of shape [batch, output_channels, OH, OW] in the weights' dtype,
    with OH = (height + 2 * padding[0] - k) // stride[0] + 1 (OW likewise) for the kernel
    size k = sqrt(quantum_number). The weights get their gradient from the
    parameter-shift rule.

    :param input_channels: `int` - Number of input channels
    :param output_channels: `int` - Number of kernels
    :param quantum_number: `int` - Size of a single kernel.
        Each quantum number is kernel_size x kernel_size
    :param stride: `tuple` - Stride, defaults to (1, 1)
    :param padding: `tuple` - Padding, defaults to (0, 0)
    :param kernel_initializer: `callable` - Defaults to normal
    :param machine: `str` - cpu simulation
    :param dtype: data type of parameters,default: None,use default data type.
    :param name: name of module,default:"".
    :return: a quantum cnn class

    Example::

        from zazezad.qnn.qcnn import QFilter
        from zazezad.tensor import tensor

        x = tensor.ones([1,3,12,12])
        layer = QFilter(input_channels=3, output_channels=2, quantum_number=4, stride=(2, 2))
        y = layer(x)
    """

    def __init__(self, input_channels, output_channels, quantum_number, stride=(1, 1), padding=(0, 0),
                 kernel_initializer=normal, machine: str = "cpu", dtype=None, name=""):
        exact_type_or_none(machine, "machine", str)
        super().__init__()
        self.name = name
        self.backend = 0
        self.stride = stride
        self._padding = padding
        self.weights = Parameter(shape=(output_channels, input_channels, quantum_number, 1),
                                 initializer=kernel_initializer, device=0, dtype=dtype)
        self.machine = machine
        if machine != "cpu" and machine != "CPU":
            raise ValueError("machine only tested on cpu simulation")
        self.machine = pm.CPUQVM()
        self.machine.init_qvm()
        self.qlist = self.machine.qAlloc_many(quantum_number)

    def __del__(self, /):
        self.machine.finalize()

    def forward(self, x: tensor.QTensor):
        _shift.check_on_host(self, x, "qfilter()", reason="")
        # No gradient reaches the input: refuse it rather than drop it silently, before
        # any circuit runs.
        if x.requires_grad:
            raise error("Qfilter should used on input data without gradients")
        _shift.check_input_shape(x, "QFilter", ["batch", "input_channels", "height", "width"])
        read_input = _shift.input_reader(x)
        output = _q_conv(x.data, self.weights.data, self.stride, self._padding, self.machine, self.qlist)
        nodes = _graph.graph_nodes(
            [(self.weights, lambda g, /: _q_conv_grad(g, read_input(), self.weights.data, self.stride, self._padding,
                                                      self.machine, self.qlist), "")], _graph.wants_grad)
        # The backward runs the circuits again on the input's and the weights' values.
        return _graph.reads_only(QTensor(data=output, requires_grad=self.weights.requires_grad, nodes=nodes),
                                 (x.data, self.weights.data))


def encode_cir(qlist, pixels):
    cir = pm.GateCircuit()
    for k, pix in enumerate(pixels):
        theta = np.arctan(pix)
        phi = np.arctan(pix ** 2)
        cir.insert(pm.RY(qlist[k], theta))
        cir.insert(pm.RZ(qlist[k], phi))
    return cir


def entangle_cir(qlist, /):
    n = len(qlist)
    cir = pm.GateCircuit()
    for i in range(n):
        target = i + 1
        if target == n:
            target = 0
        cir.insert(pm.CNOT(qlist[i], qlist[target]))
    return cir


def param_cir(qlist, params):
    k_size = len(qlist)
    cir = pm.GateCircuit()
    for i in range(k_size):
        cir.insert(pm.RY(qlist[i], params[i][0]))
    return cir


def latent_layer(noise, n_qubits, qubits):
    cir = pm.GateCircuit()
    for i in range(n_qubits):
        cir.insert(RY(qubits[i], noise[i]))  # noqa: F405  the SDK's gate
    return cir


def RY_layer(weights, n_qubits, qubits):
    cir = pm.GateCircuit()
    for i in range(n_qubits):
        cir.insert(RY(qubits[i], weights[i]))  # noqa: F405  the SDK's gate
    return cir


def CZ_layer(n_qubits, qubits, flag=False):
    cir = pm.GateCircuit()
    ring = bool(flag)
    for i in range(n_qubits - 1):
        cir.insert(CZ(qubits[i], qubits[i + 1]))  # noqa: F405  the SDK's gate
    if ring:
        cir.insert(CZ(qubits[-1], qubits[0]))  # noqa: F405  the SDK's gate
    return cir


def qcnn_circuit(pixels, params, machine, qlist):
    """
    qcnn_circuit
    """
    cir = pm.GateCircuit()
    cir.insert(encode_cir(qlist, pixels))
    cir.insert(entangle_cir(qlist))
    cir.insert(param_cir(qlist, params))
    prog = pm.QProg()
    prog.insert(cir)
    # The product Z0 Z1 Z2 Z3, whatever the number of qubits.
    observable = " ".join("Z" + str(k) for k in range(4))
    hamiltonian = PauliOperator(observable, 1).toHamiltonian(True)  # noqa: F405  the SDK's operator
    return machine.get_expectation(prog, hamiltonian, qlist)


def _patch_rows(x_np, w_np, stride, padding):
    """The input's K x K windows, K the integer square root of the weights' angle count,
    as [N, C, OH * OW, K * K] with each window row-major, and (OH, OW)."""
    kernel = int(w_np.shape[2] ** 0.5)
    col = im2col_array(x_np, (kernel, kernel), stride, padding, to_matrix=False)
    N, C, KH, KW, OH, OW = col.shape
    col = col.transpose(0, 1, 4, 5, 2, 3).reshape(N, C, OH * OW, -1)
    return col, OH, OW


def _q_conv(x, w, stride, padding, machine, qlist):
    """
    _q_conv
    """
    x_np = np.array(x)
    w_np = np.array(w)
    cout = w_np.shape[0]
    col, OH, OW = _patch_rows(x_np, w_np, stride, padding)
    N, C = col.shape[0], col.shape[1]
    conv_result = np.zeros((N, cout, OH, OW))
    for n in range(N):
        image_conv = np.zeros((cout, OH, OW))
        for co in range(cout):
            image_channel = np.zeros((OH, OW))
            for c in range(C):
                image = col[n, c]
                weights = w_np[co, c]
                conv_pixels = np.zeros(OH * OW)
                for i, pixels in enumerate(image):
                    conv_pixels[i] = qcnn_circuit(pixels, weights, machine, qlist)
                image_channel += conv_pixels.reshape(OH, OW)
            image_conv[co] = image_channel
        conv_result[n] = image_conv
    return CoreTensor(conv_result, _kelto.DEV_CPU, w.dtype)


def _q_conv_grad(g, x, w, stride, padding, machine, qlist, delta=np.pi / 2):
    """
    _q_conv_grad
    """
    # The chain rule: each window's shift-rule derivative is weighted by the upstream
    # gradient of the output pixel it produced. Dividing the difference by 2 sin(delta)
    # gives the derivative of the RY angle for any shift, and exactly 2 at pi / 2.
    g_np = _validate_kelto_grad(g)
    x_np = np.array(x)
    w_np = np.array(w)
    cout = w_np.shape[0]
    col, OH, OW = _patch_rows(x_np, w_np, stride, padding)
    N, C = col.shape[0], col.shape[1]
    g_rows = g_np.reshape(N, cout, OH * OW)
    divisor = 2 * np.sin(delta)
    conv_grad = np.zeros(w_np.shape)
    for n in range(N):
        for co in range(cout):
            for c in range(C):
                image = col[n, c]
                weights = w_np[co, c]
                grad = np.zeros(weights.shape)
                for p, pixels in enumerate(image):
                    patch_grad = np.zeros(weights.shape)
                    for i in range(weights.shape[0]):
                        # Row i of the step is delta in the weights' dtype; the runs at
                        # sign +1 and -1 take weights + step and weights - step.
                        step = np.zeros_like(weights)
                        step[i] = delta
                        patch_grad[i] = _shift.shifted_difference(
                            lambda sign: qcnn_circuit(pixels, weights + sign * step, machine, qlist), 1, divisor)
                    grad += g_rows[n, co, p] * patch_grad
                conv_grad[co, c] += grad
    return CoreTensor(conv_grad, _kelto.DEV_CPU, w.dtype)
