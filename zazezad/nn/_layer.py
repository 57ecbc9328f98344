"""How a layer module runs a native layer: the forward call, and the graph links
whose closures call the native backward (each naming the native tensors whose values
it reads, so a write into anything else leaves the backward free to run)."""
from zazezad.tensor._op import result, tensor_arg

__all__ = []


def activation_result(layer, x, opname, reads, attrs=None):
    """``layer`` applied to ``x``; the closure keeps x and y, so the module holds no
    per-call state and one instance may serve many graphs at once. ``reads(x, y)`` is
    what the native backward takes values from."""
    x = tensor_arg(x)
    xd = x.data
    y = layer._forward(xd)
    return result(y, [(x, lambda g: layer._backward(g, y, xd), reads(xd, y))], opname, attrs)


def weighted_result(layer, x, weight, bias, opname, attrs=None):
    """``layer._forward(W, b, x)``; the native backward's node index is 0 for the
    input (it reads the weight), 1 for the weight (it reads the input) and 2 for the
    bias (it reads neither)."""
    x = tensor_arg(x)
    w = weight.data
    b = None if bias is None else bias.data
    xd = x.data
    y = layer._forward(w, b, xd)

    def grad_of(node):
        return lambda g: layer._backward(w, b, xd, g, node)

    links = [(x, grad_of(0), (w,)), (weight, grad_of(1), (xd,))]
    if bias is not None:
        links.append((bias, grad_of(2), ()))
    return result(y, links, opname, attrs)


def normalization_result(y, x, scale, shift, constants, gradients, reads, opname, attrs):
    """The result of a normalisation layer whose native backward hands out the input,
    scale and shift gradients of one computation (nodes 0, 1, 2).

    ``gradients(g)`` returns the three for the incoming gradient ``g``; ``reads`` the
    native tensors each of the three takes values from. The engine hands one gradient
    object to every node of a result, so the three closures share one computation per
    object; it is held, so its identity cannot be reused meanwhile. ``constants`` are
    further recorded inputs without a gradient (running statistics)."""
    shared = []

    def grad_of(node):
        def df(g):
            if not shared or shared[0] is not g:
                shared[:] = [g, gradients(g)]
            return shared[1][node]
        return df

    links = [(x, grad_of(0), reads[0])]
    if scale is not None:
        links += [(scale, grad_of(1), reads[1]), (shift, grad_of(2), reads[2])]
    links += [(c, None) for c in constants]
    return result(y, links, opname, attrs)
