"""The host Conv2D of this tree against another built tree (an earlier release)
and PyTorch, all timed in one run, taking turns round after round.

Rows:
- 3x3 convolution of a [32, 16, 32, 32] float32 batch to 32 channels (same
  padding): the forward pass, and forward + backward (input, weight and bias
  gradients). Ratios this tree / the other tree, and this tree / PyTorch on one
  thread and on four.
- The forward pass of batch 4, 8 -> 8 channels, 3x3, as the image grows from 64^2
  to 320^2: nanoseconds per output pixel with the engine's team of four and
  with one thread, and the four-thread ratios to the other tree and to PyTorch
  on four threads. Flat columns mean the cost grows with the work alone.

Each side runs in a worker process of its own (the trees by PYTHONPATH, since
both are `zazezad`), which times its own calls, so the hand-over is not
counted. The two trees swap places every round, and PyTorch's workers (and this
tree on one thread) follow both, so the spinning threads of PyTorch's team fall
on each tree in alternate rounds. Build the other tree in its own folder first, e.g.

    git worktree add ../old <commit> && (cd ../old && BUILD_DIR=$PWD/build scripts/build.sh)

then, from this tree's top folder:

    PYTHONPATH=. /usr/bin/python3 bench/nn/bench_conv_release.py [other tree] [rounds]

Without another tree its column is left out; without PyTorch (scripts/setup-bench.sh
installs it) so are PyTorch's.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from interleaved_timing import interleaved_self_timed_medians  # noqa: E402
from tree_worker import PYTHON, Worker, serve as serve_cases  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIZES = (64, 128, 192, 208, 256, 320)
TEAM = 4
ONE_D = ("conv1d forward", "conv1d step")


# ---- the worker side: builds a case on first use, then times calls of it


def engine_case(name):
    import numpy as np
    from zazezad.nn import Conv1D, Conv2D
    from zazezad.tensor import QTensor

    rng = np.random.default_rng(4)
    if name in ONE_D:
        x = rng.standard_normal((32, 16, 1024)).astype(np.float32)
        dy = rng.standard_normal((32, 32, 1024)).astype(np.float32)
        layer = Conv1D(16, 32, 3, padding="same", dtype=6)
        name = name.split()[1]
    elif name in ("forward", "step"):
        x = rng.standard_normal((32, 16, 32, 32)).astype(np.float32)
        dy = rng.standard_normal((32, 32, 32, 32)).astype(np.float32)
        layer = Conv2D(16, 32, 3, padding="same", dtype=6)
    if name in ("forward", "step"):
        qx, qdy = QTensor(x, requires_grad=True), QTensor(dy)
        if name == "forward":
            return lambda: layer(qx)

        def step():
            qx.grad = layer.weights.grad = layer.bias.grad = None
            layer(qx).backward(qdy)
        return step
    size = int(name.split()[1])
    layer = Conv2D(8, 8, 3, padding="same", dtype=6)
    qx = QTensor(rng.standard_normal((4, 8, size, size)).astype(np.float32))
    return lambda: layer(qx)


def torch_case(name):
    import numpy as np
    import torch

    rng = np.random.default_rng(4)
    if name in ONE_D:
        x = torch.from_numpy(rng.standard_normal((32, 16, 1024)).astype(np.float32))
        dy = torch.from_numpy(rng.standard_normal((32, 32, 1024)).astype(np.float32))
        conv = torch.nn.Conv1d(16, 32, 3, padding=1)
        name = name.split()[1]
    elif name in ("forward", "step"):
        x = torch.from_numpy(rng.standard_normal((32, 16, 32, 32)).astype(np.float32))
        dy = torch.from_numpy(rng.standard_normal((32, 32, 32, 32)).astype(np.float32))
        conv = torch.nn.Conv2d(16, 32, 3, padding=1)
    if name in ("forward", "step"):
        if name == "forward":
            def forward():
                with torch.no_grad():
                    conv(x)
            return forward
        x.requires_grad_()

        def step():
            x.grad = None
            conv.zero_grad()
            conv(x).backward(dy)
        return step
    size = int(name.split()[1])
    conv = torch.nn.Conv2d(8, 8, 3, padding=1)
    x = torch.from_numpy(rng.standard_normal((4, 8, size, size)).astype(np.float32))

    def forward():
        with torch.no_grad():
            conv(x)
    return forward


def serve(kind):
    if kind.startswith("torch"):
        import torch
        torch.set_num_threads(int(kind.split()[1]))
        serve_cases(torch_case)
    else:
        serve_cases(engine_case)


def has_torch():
    return subprocess.run([PYTHON, "-c", "import torch"], capture_output=True).returncode == 0


def ratio(a, b):
    return f"{a / b:>10.2f}" if a and b else f"{'-':>10}"


def main():
    args = [a for a in sys.argv[1:] if not a.isdigit()]
    rounds = int(next((a for a in sys.argv[1:] if a.isdigit()), "15"))
    other_tree = os.path.abspath(args[0]) if args else None
    trees = {"this": Worker(__file__, ROOT, "engine")}
    if other_tree:
        trees["other"] = Worker(__file__, other_tree, "engine")
    followers = {"this 1T": Worker(__file__, ROOT, "engine", threads=1)}
    if has_torch():
        followers["torch 1T"] = Worker(__file__, ROOT, "torch 1")
        followers[f"torch {TEAM}T"] = Worker(__file__, ROOT, f"torch {TEAM}")
    workers = {**trees, **followers}

    def sides(case, skip):
        return ([[(n, w.timer(case)) for n, w in trees.items()]]
                + [(n, w.timer(case)) for n, w in followers.items() if n != skip])
    print(f"load: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}; other tree: {other_tree}")
    try:
        print(f"{'[32,16,32,32] -> 32 ch, 3x3':<36}{'ms':>10}{'/ other':>10}{'/ torch1T':>10}{'/ torch4T':>10}")
        for case in ("forward", "step") + ONE_D:
            if case == ONE_D[0]:
                print(f"{'Conv1D [32,16,1024] -> 32 ch, 3':<36}")
            t = interleaved_self_timed_medians(sides(case, "this 1T"), rounds=rounds)
            print(f"{case.split()[-1]:<36}{t['this'] * 1e3:>10.3f}{ratio(t['this'], t.get('other'))}"
                  f"{ratio(t['this'], t.get('torch 1T'))}{ratio(t['this'], t.get(f'torch {TEAM}T'))}")
        print(f"{'forward, batch 4, 8 -> 8 ch, 3x3':<36}{'ns/px 4T':>10}{'ns/px 1T':>10}{'/ other':>10}{'/ torch4T':>10}")
        for size in SIZES:
            case = f"image {size}"
            t = interleaved_self_timed_medians(sides(case, "torch 1T"), rounds=max(5, rounds // 2), number=2)
            pixels = 4 * size * size
            print(f"{f'{size}^2':<36}{t['this'] / pixels * 1e9:>10.1f}{t['this 1T'] / pixels * 1e9:>10.1f}"
                  f"{ratio(t['this'], t.get('other'))}{ratio(t['this'], t.get(f'torch {TEAM}T'))}")
    finally:
        for w in workers.values():
            w.close()


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--serve":
        serve(sys.argv[2])
    else:
        main()
