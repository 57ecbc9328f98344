"""Circuit layers that run on the host only refuse a GPU with an error naming the layer."""
import numpy as np
import pytest

from zazezad.qnn.pqc import PQCLayer
from zazezad.qnn.qae import QAElayer
from zazezad.qnn.qdense import QDense
from zazezad.qnn.qdrl.reupload_model import vmodel
from zazezad.qnn.qvc.varclassifier import Qvc
from zazezad.tensor import QTensor

# name, layer, a valid input shape
HOST_ONLY = {
    "PQCLayer": (PQCLayer, (2, 7)),
    "QDense": (lambda: QDense(4, 2), (2, 4)),
    "Qvc": (lambda: Qvc([2, 4, 3]), (2, 1, 4)),
    "vmodel": (lambda: vmodel(None), (2, 3)),
    "QAElayer": (QAElayer, (2, 7)),
}


@pytest.mark.parametrize("moved, refused", [("layer", " only support cpu."), ("input", " input only support cpu.")])
@pytest.mark.parametrize("name, make, shape", [(name, *case) for name, case in HOST_ONLY.items()],
                         ids=list(HOST_ONLY))
def test_a_host_only_layer_refuses_a_gpu_naming_itself_and_works_back_on_the_host(gpu, name, make, shape, moved,
                                                                                   refused):
    layer = make()
    x = QTensor(np.random.default_rng(1).uniform(0, 1, shape).round())
    if moved == "layer":
        layer.toGPU(gpu)
    with pytest.raises(ValueError) as info:
        layer(x.toGPU(gpu) if moved == "input" else x)
    assert str(info.value) == (name + refused + " It runs its circuits on the host: keep the layer and its input "
                                                "there (toCPU()).")
    layer.toCPU()
    assert layer(x).shape[0] == shape[0]
