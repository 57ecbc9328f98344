"""How a layer module runs a native layer: the forward call, and the graph links
whose closures call the native backward."""
from zazezad.tensor._op import result, tensor_arg

__all__ = []


def activation_result(layer, x, opname, attrs=None):
    """``layer`` applied to ``x``; the closure keeps x and y, so the module holds no
    per-call state and one instance may serve many graphs at once."""
    x = tensor_arg(x)
    y = layer._forward(x.data)
    return result(y, [(x, lambda g: layer._backward(g, y, x.data))], opname, attrs)


def weighted_result(layer, x, weight, bias, opname, attrs=None):
    """``layer._forward(W, b, x)``; the native backward's node index is 0 for the
    input, 1 for the weight and 2 for the bias."""
    x = tensor_arg(x)
    w = weight.data
    b = None if bias is None else bias.data
    y = layer._forward(w, b, x.data)

    def grad_of(node):
        return lambda g: layer._backward(w, b, x.data, g, node)

    links = [(x, grad_of(0)), (weight, grad_of(1))]
    if bias is not None:
        links.append((bias, grad_of(2)))
    return result(y, links, opname, attrs)
