"""The ready-made quantum layers: an input of the documented shape gives the documented
output shape and dtype, and an input of another shape is refused with a ValueError that
names the expected shape, before any circuit runs."""
import numpy as np
import pytest

from zazezad.dtype import get_default_dtype, kfloat32, kfloat64
from zazezad.qnn.qae import QAElayer
from zazezad.qnn.qcnn import QFilter, Quanvolution
from zazezad.qnn.qdense import QDense
from zazezad.qnn.qdrl.reupload_model import vmodel
from zazezad.qnn.qgan import gan_toolkit
from zazezad.qnn.pqc import PQCLayer
from zazezad.qnn.qvc.varclassifier import Qvc
from zazezad.qnn.hybridlayer import HybridLayer
from zazezad.qnn.measure import ProbsMeasure
from zazezad.tensor import QTensor
import verazara as vz

DEFAULT = "default"  # the package's default dtype when the test runs

def _ry_probabilities(input, param, qubits, cubits, machine):
    prog = vz.QProg()
    for q in range(2):
        prog << vz.RY(qubits[q], input[q]) << vz.RY(qubits[q], param[q])
    return ProbsMeasure([0, 1], prog, machine, qubits)


# layer, a valid input shape, the output shape, the output dtype, the documented shapes
LAYERS = {
    "HybridLayer": (lambda: HybridLayer(_ry_probabilities, 2, "cpu", 2), (3, 2), [3, 4], kfloat32,
                    ["[batch, features]", "[batch, k]"]),
    "QAElayer": (QAElayer, (3, 7), [3, 1], kfloat64, ["[batch, 7]", "[batch, 1]"]),
    "Qvc": (lambda: Qvc([2, 4, 3]), (3, 1, 4), [3, 2], kfloat64, ["[batch, 1, 4]", "[batch, 2]"]),
    "QDense": (lambda: QDense(4, 2), (3, 4), [3, 2], DEFAULT,
               ["[batch, input_channels]", "[batch, output_channels]"]),
    "PQCLayer": (PQCLayer, (3, 7), [3, 2], kfloat64, ["[batch, 7]", "[batch, number of Pauli strings]"]),
    "vmodel": (lambda: vmodel(None), (3, 3), [3, 2], kfloat64, ["[batch, 3]", "[batch, 2]"]),
    "QFilter": (lambda: QFilter(2, 3, 4), (2, 2, 3, 4), [2, 3, 2, 3], DEFAULT,
                ["[batch, input_channels, height, width]", "[batch, output_channels, OH, OW]"]),
    "Quanvolution": (lambda: Quanvolution([2, 2]), (2, 1, 3, 4), [2, 4, 2, 3], kfloat32,
                     ["[batch, 1, h, w]", "[batch, 4, rows, columns]"]),
}


@pytest.mark.parametrize("make, shape, out_shape, out_dtype, documented", LAYERS.values(), ids=LAYERS.keys())
def test_a_documented_input_gives_the_documented_output(make, shape, out_shape, out_dtype, documented):
    layer = make()
    y = layer(QTensor(np.random.default_rng(3).uniform(0, 1, shape).round().astype(np.float32)))
    assert y.shape == out_shape
    assert y.dtype == (get_default_dtype() if out_dtype == DEFAULT else out_dtype)
    doc = type(layer).__doc__
    for text in documented:
        assert text in " ".join(doc.split())


def _qgan_layer():
    return gan_toolkit.QGANLayer(gan_toolkit.qgenrator_cir, 6, np.arange(8.0), 3)


# layer, wrong input shapes, the expected shape its message names
WRONG_SHAPES = {
    "QAElayer": (QAElayer, [(7,), (2, 1, 7), (2, 6)], "[batch, 7]"),
    "QAElayer 5 qubits": (lambda: QAElayer(1, 5), [(5,), (2, 7)], "[batch, 5]"),
    "Qvc": (lambda: Qvc([2, 4, 3]), [(2, 4), (4,), (2, 1, 1, 4), (2, 2, 4)], "[batch, 1, 4]"),
    "QDense": (lambda: QDense(4, 2), [(4,), (2, 1, 4)], "[batch, input_channels]"),
    "PQCLayer": (PQCLayer, [(7,), (2, 1, 7), (2, 4)], "[batch, 7]"),
    "vmodel": (lambda: vmodel(None), [(3,), (2, 1, 3), (2, 4)], "[batch, 3]"),
    "QFilter": (lambda: QFilter(1, 2, 4), [(1, 3, 3), (3, 3), (1, 1, 1, 3, 3)],
                "[batch, input_channels, height, width]"),
    "Quanvolution": (lambda: Quanvolution([2, 2]), [(1, 3, 3), (2, 2, 3, 3)], "[batch ,1, h ,w]"),
    "QGANLayer": (_qgan_layer, [(3,), (2, 1, 3)], "[batch , input]"),
}
CASES = [(name, make, shape, expected) for name, (make, shapes, expected) in WRONG_SHAPES.items()
         for shape in shapes]


@pytest.mark.parametrize("name, make, shape, expected", CASES,
                         ids=["%s %s" % (c[0], list(c[2])) for c in CASES])
def test_a_wrong_shape_is_refused_naming_the_expected_one(name, make, shape, expected):
    layer = make()
    with pytest.raises(ValueError) as info:
        layer(QTensor(np.zeros(shape, dtype=np.float32)))
    assert expected in str(info.value)


def _stacked_layer():
    from zazezad.qnn.ansatz import qnn_stack_layer
    return qnn_stack_layer([2], [1], [{"Z0": 1.0}])


# layer, and the name its refusal of an input that is no tensor gives
NO_TENSOR_REFUSED_BY = {name: (make, name) for name, (make, *_) in LAYERS.items()}
NO_TENSOR_REFUSED_BY.update({"QGANLayer": (_qgan_layer, "QGANLayer"),
                             "qnn_stack_layer": (_stacked_layer, "qnn_stack_layer")})


@pytest.mark.parametrize("x", [0.5, [[0.0, 1.0]], np.zeros((3, 7), np.float32), None],
                         ids=["float", "list", "ndarray", "None"])
@pytest.mark.parametrize("make, refused_by", NO_TENSOR_REFUSED_BY.values(), ids=NO_TENSOR_REFUSED_BY.keys())
def test_an_input_that_is_no_tensor_is_refused_naming_the_layer(make, refused_by, x):
    layer = make()
    with pytest.raises(TypeError, match=r"^%s takes a QTensor input, got %s$" % (refused_by, type(x).__name__)):
        layer(x)
