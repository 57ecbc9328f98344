"""Times the forward and backward pass of RNN(16, 32) over a float32 batch
[64, 32, 16] (batch first, tanh, one layer) against torch.nn.RNN(16, 32,
batch_first=True) holding the same weights, when PyTorch is installed (one thread
and the default thread count). The outputs are compared before anything is timed.
Prints each time and the ratio package / torch (above 1: the package is slower).
Without PyTorch only the package's time is printed.

Run: PYTHONPATH=. /usr/bin/python3 bench/nn/bench_rnn.py [repeats]
"""
import os
import sys
import timeit

import numpy as np

from zazezad.nn.rnn import RNN
from zazezad.tensor import QTensor

SHAPE = (64, 32, 16)
HIDDEN = 32


def best_time(f, repeats):
    f()
    return min(timeit.repeat(f, repeat=repeats, number=1))


def package_pass(layer, x):
    def run():
        t = QTensor(x, requires_grad=True)
        out, hn = layer(t)
        (out.sum() + hn.sum()).backward()
        return out, hn, t
    return run


def torch_layer(torch, layer):
    """torch.nn.RNN with the package layer's weights (torch keeps them [out, in])."""
    twin = torch.nn.RNN(SHAPE[2], HIDDEN, batch_first=True)
    with torch.no_grad():
        twin.weight_ih_l0.copy_(torch.tensor(layer.weight_ih_l0.to_numpy().T))
        twin.weight_hh_l0.copy_(torch.tensor(layer.weight_hh_l0.to_numpy().T))
        twin.bias_ih_l0.copy_(torch.tensor(layer.bias_ih_l0.to_numpy()))
        twin.bias_hh_l0.copy_(torch.tensor(layer.bias_hh_l0.to_numpy()))
    return twin


def torch_pass(torch, twin, x):
    def run():
        t = torch.tensor(x, requires_grad=True)
        out, hn = twin(t)
        (out.sum() + hn.sum()).backward()
        return out, hn, t
    return run


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    x = np.random.default_rng(0).standard_normal(SHAPE).astype(np.float32)
    layer = RNN(SHAPE[2], HIDDEN)
    ours = package_pass(layer, x)
    print("RNN(%d, %d) forward and backward over float32 %s, best of %d, %d cores"
          % (SHAPE[2], HIDDEN, list(SHAPE), repeats, os.cpu_count()))
    engine = best_time(ours, repeats)
    rows = [("zazezad.nn.RNN", engine)]
    try:
        import torch
    except ImportError:
        torch = None
        print("PyTorch is not installed (it comes as Debian's package python3-torch): "
              "the torch.nn.RNN comparison is skipped")
    if torch is not None:
        twin = torch_layer(torch, layer)
        theirs = torch_pass(torch, twin, x)
        out, hn, t = ours()
        out_t, hn_t, t_t = theirs()
        np.testing.assert_allclose(out.to_numpy(), out_t.detach().numpy(), rtol=1e-4, atol=1e-5)
        np.testing.assert_allclose(hn.to_numpy(), hn_t.detach().numpy(), rtol=1e-4, atol=1e-5)
        np.testing.assert_allclose(t.grad.to_numpy(), t_t.grad.numpy(), rtol=1e-3, atol=1e-4)
        default_threads = torch.get_num_threads()
        rows.append(("torch.nn.RNN, %d threads" % default_threads, best_time(theirs, repeats)))
        torch.set_num_threads(1)
        rows.append(("torch.nn.RNN, 1 thread", best_time(theirs, repeats)))
        torch.set_num_threads(default_threads)
    print(f"{'pass':<30}{'time (s)':>12}{'package / this':>16}")
    for name, seconds in rows:
        print(f"{name:<30}{seconds:>12.3e}{engine / seconds:>16.2f}")


if __name__ == "__main__":
    main()
