"""Embedding Layer."""
from zazezad.nn.module import Module, Parameter
from zazezad.utils.initializer import xavier_normal
from zazezad.tensor import tensor
from zazezad.tensor import _graph
from zazezad.tensor._record import value_names
from zazezad.onnx.export import OPNodesInfo
from zazezad import _core
from ._typed import check_layer_input, check_typed

_kelto = _core.kelto

__all__ = ["Embedding"]


class Embedding(Module):
    """A trainable lookup table: each int64 index becomes its row of the table.

    :param num_embeddings: number of rows (the vocabulary size)
    :param embedding_dim: length of a row
    :param weight_initializer: fills the table, default ``xavier_normal``
    :param dtype: element type of the table, None for the default
    :param name: name of the native layer, default ""

    Example::

        import numpy as np
        from zazezad.dtype import kint64
        from zazezad.nn.embedding import Embedding
        from zazezad.tensor import QTensor

        layer = Embedding(300, 3)
        x = QTensor(np.arange(1, 151).reshape([2, 3, 5, 5]), dtype=kint64)
        y = layer(x)   # shape [2, 3, 5, 5, 3]
    """

    def __init__(self, num_embeddings, embedding_dim, weight_initializer=xavier_normal, dtype=None,
                 name: str = ""):
        check_typed(name, str, "name", "Embedding")
        super(Embedding, self).__init__()
        self.backend = 0
        self.weights = Parameter(shape=(num_embeddings, embedding_dim), initializer=weight_initializer,
                                 device=0, dtype=dtype)
        self._embed = _kelto._Embedding(num_embeddings, embedding_dim, name)

    def forward(self, x):
        check_layer_input(self, x, "a QTensor of int64 indices")
        if self.backend != x.device:
            raise BaseException("The Embedding is inconsistent with the input device!")
        w, xd, embed = self.weights.data, x.data, self._embed
        y = embed._forward(w, None, xd)
        requires_grad = x.requires_grad or self.weights.requires_grad
        # This call's tensors, not the module's: the gradient reads the indices' values.
        nodes = _graph.graph_nodes(
            [(self.weights, lambda g: embed._backward(w, None, xd, g, 1),
              "embed grad w shape " + str(self.weights.shape) + "x shape " + str(x.shape))],
            _graph.wants_grad)
        out = _graph.reads_only(tensor.QTensor(y, requires_grad=requires_grad, nodes=nodes, device=x.device), (xd,))
        self.register_opinfo(x, out, self.weights)
        return out

    def register_opinfo(self, x, y, w):
        opid = int(str(id(self.__class__)) + str(id(y)))
        y.oplinkinfo = OPNodesInfo(opid, self.__class__.__name__, value_names([x, w]), [x.shape, w.shape],
                                   value_names([y]), [y.shape], {}, [], [],
                                   op_input_dtype_lists=[x.dtype, w.dtype], op_output_dtype_lists=[y.dtype])
        # The export walks these links back to the records of the indices.
        y.link_nodes = _graph.graph_nodes([(x, None, ""), (w, None, "")])
