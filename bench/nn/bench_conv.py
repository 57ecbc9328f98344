"""3x3 convolution on a [32, 16, 32, 32] float32 input: the engine's host kernels
against a NumPy im2col reference, timed in the same run.

Build first (make build), then from the repository root:
    /usr/bin/python3 bench/nn/bench_conv.py [path to conv_bench] [repeats]
"""

import subprocess
import sys
import time
from pathlib import Path

import numpy as np

N, C, H, W, F, K = 32, 16, 32, 32, 16, 3
ROOT = Path(__file__).resolve().parents[2]


def best_ms(fn, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        best = min(best, (time.perf_counter() - start) * 1e3)
    return best


def im2col(x):
    padded = np.pad(x, ((0, 0), (0, 0), (1, 1), (1, 1)))
    windows = np.lib.stride_tricks.sliding_window_view(padded, (K, K), axis=(2, 3))  # N, C, H, W, K, K
    return windows.transpose(0, 1, 4, 5, 2, 3).reshape(N, C * K * K, H * W)


def col2im(cols):
    cols = cols.reshape(N, C, K, K, H, W)
    padded = np.zeros((N, C, H + 2, W + 2), dtype=cols.dtype)
    for i in range(K):
        for j in range(K):
            padded[:, :, i:i + H, j:j + W] += cols[:, :, i, j]
    return padded[:, :, 1:-1, 1:-1]


def numpy_times(repeats):
    rng = np.random.default_rng(0)
    x = rng.uniform(-1, 1, (N, C, H, W)).astype(np.float32)
    w = rng.uniform(-1, 1, (F, C, K, K)).astype(np.float32)
    b = rng.uniform(-1, 1, F).astype(np.float32)
    dy = rng.uniform(-1, 1, (N, F, H, W)).astype(np.float32)
    w2 = w.reshape(F, -1)

    def forward():
        return (w2 @ im2col(x)).reshape(N, F, H, W) + b[None, :, None, None]

    def backward():
        d2 = dy.reshape(N, F, H * W)
        dx = col2im(w2.T @ d2)
        dw = np.einsum("nfp,nkp->fk", d2, im2col(x))
        db = dy.sum(axis=(0, 2, 3))
        return dx, dw, db

    return best_ms(forward, repeats), best_ms(backward, repeats)


def main():
    binary = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build" / "bench" / "nn" / "conv_bench"
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    if not binary.exists():
        sys.exit(f"{binary} not found: build first (make build)")
    lines = subprocess.run([str(binary), str(repeats)], check=True, capture_output=True, text=True).stdout
    engine = {name: float(ms) for name, ms in (line.split() for line in lines.splitlines())}
    reference = dict(zip(("forward", "backward"), numpy_times(repeats)))
    print(f"3x3 conv, input [{N}, {C}, {H}, {W}] float32, {F} filters, same padding (best of {repeats})")
    for name in ("forward", "backward"):
        ratio = reference[name] / engine[name]
        print(f"  {name:8s} engine {engine[name]:8.2f} ms   numpy im2col {reference[name]:8.2f} ms   "
              f"numpy/engine {ratio:5.2f}")


if __name__ == "__main__":
    main()
