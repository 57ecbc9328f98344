"""Times the backward pass of RNN(8, 64, num_layers=2, bidirectional=True) over a
float32 batch of 16 sequences (batch first, tanh) as the sequence grows (T = 250,
1,000, 4,000), against torch.nn.RNN with the same weights on one thread, when
PyTorch is installed. Each step of the layer reads one slice of its input, so the
backward gathers T slice gradients per input: its cost should grow as T does.
Gradients are compared before anything is timed; the two sides take turns, round
after round, and the medians are compared. Prints the times, the ratio package /
torch (above 1: the package is slower), the growth of each side from one length to
the next (4: linear), and the machine's load.

Run: PYTHONPATH=. /usr/bin/python3 bench/nn/bench_rnn_sequence.py [rounds] [lengths...]
"""
import os
import statistics
import sys
import time

import numpy as np

from zazezad.nn.rnn import RNN
from zazezad.tensor import QTensor

INPUT, HIDDEN, LAYERS, BATCH = 8, 64, 2, 16


def package_backward(layer, x):
    """Seconds of one backward pass (the forward is not timed) and the input gradient."""
    t = QTensor(x, requires_grad=True)
    out, hn = layer(t)
    loss = out.sum() + hn.sum()
    start = time.perf_counter()
    loss.backward()
    return time.perf_counter() - start, t.grad.to_numpy()


def torch_layer(torch, layer):
    twin = torch.nn.RNN(INPUT, HIDDEN, num_layers=LAYERS, bidirectional=True, batch_first=True)
    with torch.no_grad():
        for name, param in twin.named_parameters():
            value = getattr(layer, name).to_numpy()
            param.copy_(torch.tensor(value.T if name.startswith("weight") else value))
    return twin


def torch_backward(torch, twin, x):
    t = torch.tensor(x, requires_grad=True)
    out, hn = twin(t)
    loss = out.sum() + hn.sum()
    start = time.perf_counter()
    loss.backward()
    return time.perf_counter() - start, t.grad.numpy()


def main():
    args = sys.argv[1:]
    rounds = int(args.pop(0)) if args else 3
    lengths = [int(a) for a in args] or [250, 1000, 4000]
    try:
        import torch
    except ImportError:
        torch = None
        print("PyTorch is not installed (it comes as Debian's package python3-torch): "
              "only the package's times are printed")
    if torch is not None:
        torch.set_num_threads(1)
    layer = RNN(INPUT, HIDDEN, num_layers=LAYERS, bidirectional=True)
    twin = torch_layer(torch, layer) if torch is not None else None
    print("RNN(%d, %d, num_layers=%d, bidirectional=True) backward, float32 batch %d, median of %d rounds, "
          "%d cores, load %s" % (INPUT, HIDDEN, LAYERS, BATCH, rounds, os.cpu_count(),
                                 " ".join("%.1f" % v for v in os.getloadavg())))
    print(f"{'T':>6}{'package (s)':>14}{'torch 1T (s)':>14}{'package / torch':>17}{'growth':>9}{'torch growth':>14}")
    before = None
    for steps in lengths:
        x = np.random.default_rng(steps).standard_normal((BATCH, steps, INPUT)).astype(np.float32)
        ours, theirs = [], []
        for r in range(rounds):
            seconds, grad = package_backward(layer, x)
            ours.append(seconds)
            if twin is not None:
                seconds, grad_t = torch_backward(torch, twin, x)
                theirs.append(seconds)
                if r == 0:
                    np.testing.assert_allclose(grad, grad_t, rtol=1e-3, atol=1e-4)
        mine = statistics.median(ours)
        other = statistics.median(theirs) if theirs else None
        growth = "" if before is None else "%.2f" % (mine / before[0])
        other_growth = "" if before is None or other is None else "%.2f" % (other / before[1])
        ratio = "" if other is None else "%.2f" % (mine / other)
        print(f"{steps:>6}{mine:>14.3f}{(other or float('nan')):>14.3f}{ratio:>17}{growth:>9}{other_growth:>14}")
        before = (mine, other)
    print("load after: %s" % " ".join("%.1f" % v for v in os.getloadavg()))


if __name__ == "__main__":
    main()
