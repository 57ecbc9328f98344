"""Times the engine's hot paths against NumPy (and PyTorch on one thread and
on its default threads, when it is installed) in one run, and prints the
ratios engine / baseline (below 1: the engine is faster). Each row's sides
are run interleaved, round after round; the medians are compared.

Run: PYTHONPATH=. /usr/bin/python3 bench/compare.py [rounds] [--large]
(--large adds the 10^8-element elementwise rows).
"""
import contextlib
import os
import statistics
import subprocess
import sys
import time

import numpy as np

from zazezad import _core
from zazezad.tensor import QTensor

try:
    import torch
except ImportError:  # the PyTorch columns say so
    torch = None

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1].isdigit() else 7
LARGE = "--large" in sys.argv
LR = 0.01


def once(f):
    """Seconds per call of f, after one warm-up call, in a batch of at least
    ten calls and about 50 ms (so a stall of a loaded machine is spread)."""
    f()
    number = 10
    while True:
        start = time.perf_counter()
        for _ in range(number):
            f()
        spent = time.perf_counter() - start
        if spent > 0.05 or number >= 1 << 18:
            return spent / number
        number *= 4


def medians(sides):
    """Median seconds per call of each side, the sides interleaved per round. A
    side is a function, or (function, setting) where the setting is a context
    that holds for a whole timed batch (so its own cost is not timed)."""
    samples = {name: [] for name in sides}
    for _ in range(ROUNDS):
        for name, side in sides.items():
            if side is None:
                continue
            f, setting = side if isinstance(side, tuple) else (side, contextlib.nullcontext)
            with setting():
                samples[name].append(once(f))
    return {name: statistics.median(s) if s else None for name, s in samples.items()}


@contextlib.contextmanager
def torch_threads(count):
    before = torch.get_num_threads()
    torch.set_num_threads(count)
    try:
        yield
    finally:
        torch.set_num_threads(before)


def torch_sides(make):
    """The one-thread and default-thread PyTorch sides of a case."""
    if torch is None:
        return {}
    f = make()
    return {"torch 1T": (f, lambda: torch_threads(1)), "torch": f}


def report(name, engine, numpy=None, torch_make=None, note=""):
    sides = {"engine": engine, "numpy": numpy}
    if torch_make is not None:
        sides.update(torch_sides(torch_make))
    t = medians(sides)
    cells = []
    for base in ("numpy", "torch 1T", "torch"):
        if t.get(base):
            cells.append(f"{t['engine'] / t[base]:>9.2f}")
        elif base != "numpy" and torch is None:
            cells.append(f"{'no torch':>9}")
        else:
            cells.append(f"{'-':>9}")
    print(f"{name:<44}{t['engine'] * 1e6:>12.1f}{''.join(cells)}  {note}")


def elementwise_rows():
    sizes = [10 ** 3, 10 ** 4, 10 ** 5, 10 ** 6, 10 ** 7] + ([10 ** 8] if LARGE else [])
    rng = np.random.default_rng(0)
    for n in sizes:
        a = rng.standard_normal(n).astype(np.float32)
        b = rng.standard_normal(n).astype(np.float32)
        ta, tb = _core.Tensor(a), _core.Tensor(b)
        pa = pb = None
        if torch is not None:
            pa, pb = torch.from_numpy(a), torch.from_numpy(b)
        report(f"add float32 {n:.0e}", lambda: ta.add(tb), lambda: a + b, lambda: (lambda: pa + pb))
        report(f"mul float32 {n:.0e}", lambda: ta.mult(tb), lambda: a * b, lambda: (lambda: pa * pb))
        report(f"exp float32 {n:.0e}", lambda: ta.exp(), lambda: np.exp(a), lambda: (lambda: torch.exp(pa)))


def small_add_rows():
    a = np.arange(4, dtype=np.float32)
    qa, qb = QTensor(a), QTensor(a + 1)
    ga, gb = QTensor(a, requires_grad=True), QTensor(a + 1, requires_grad=True)
    ta, tb = _core.Tensor(a), _core.Tensor(a + 1)
    pa = pb = None
    if torch is not None:
        pa, pb = torch.from_numpy(a), torch.from_numpy(a + 1)
    report("QTensor add, 4 float32", lambda: qa + qb, lambda: a + a, lambda: (lambda: pa + pb))
    report("QTensor add, 4 float32, requires_grad", lambda: ga + gb, lambda: a + a,
           lambda: (lambda: pa.requires_grad_() + pb))
    report("native Tensor.add, 4 float32", lambda: ta.add(tb), lambda: a + a, lambda: (lambda: pa.detach() + pb))


def under_load_row():
    """A 4-element add on a quiet machine and with every core taken by a busy
    process (ratio loaded / quiet; the target is within 3x)."""
    a = np.arange(4, dtype=np.float32)
    ta, tb = _core.Tensor(a), _core.Tensor(a + 1)
    qa, qb = QTensor(a), QTensor(a + 1)
    cases = {"native": lambda: ta.add(tb), "QTensor": lambda: qa + qb}
    quiet = medians(cases)
    hogs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(os.cpu_count())]
    try:
        time.sleep(0.5)
        loaded = medians(cases)
    finally:
        for hog in hogs:
            hog.kill()
            hog.wait()
    for name in cases:
        print(f"{name + ' add, 4 float32, all cores busy (/quiet)':<44}{loaded[name] * 1e6:>12.1f}"
              f"{loaded[name] / quiet[name]:>9.2f}{'-':>9}{'-':>9}  target /quiet <= 3")


def reduction_rows():
    rng = np.random.default_rng(1)
    big = rng.uniform(0.0, 1.0, 10 ** 7).astype(np.float32)
    tbig = _core.Tensor(big)
    exact = big.astype(np.float64).sum()
    error = abs(float(np.asarray(tbig.sum()).reshape(-1)[0]) - exact) / exact
    pbig = torch.from_numpy(big) if torch is not None else None
    report("whole sum, 10^7 float32", lambda: tbig.sum(), lambda: big.sum(), lambda: (lambda: pbig.sum()),
           f"relative error {error:.1e} (numpy {abs(float(big.sum()) - exact) / exact:.1e})")
    report("whole mean, 10^7 float32", lambda: tbig.mean(), lambda: big.mean(), lambda: (lambda: pbig.mean()))
    m = rng.standard_normal((1000, 10000)).astype(np.float32)
    tm = _core.Tensor(m)
    pm = torch.from_numpy(m) if torch is not None else None
    for axis in (0, 1):
        report(f"axis {axis} sum, [1000, 10000] float32", lambda: tm.sum([axis], False), lambda: m.sum(axis),
               lambda: (lambda: pm.sum(axis)))
        report(f"axis {axis} mean, [1000, 10000] float32", lambda: tm.mean([axis]), lambda: m.mean(axis),
               lambda: (lambda: pm.mean(axis)))


def product_rows():
    rng = np.random.default_rng(2)
    a = rng.standard_normal((1024, 1024)).astype(np.float32)
    b = rng.standard_normal((1024, 1024)).astype(np.float32)
    qa, qb = QTensor(a), QTensor(b)
    from zazezad.tensor import matmul
    pa = pb = None
    if torch is not None:
        pa, pb = torch.from_numpy(a), torch.from_numpy(b)
    report("float32 matmul 1024", lambda: matmul(qa, qb), lambda: a @ b, lambda: (lambda: pa @ pb))


def mlp_row():
    from zazezad.nn import Linear, ReLu
    from zazezad.nn.loss import MeanSquaredError
    rng = np.random.default_rng(3)
    x = rng.standard_normal((32, 16)).astype(np.float32)
    y = rng.standard_normal((32, 1)).astype(np.float32)
    first, act, second, loss = Linear(16, 32, dtype=6), ReLu(), Linear(32, 1, dtype=6), MeanSquaredError()
    qx, qy = QTensor(x), QTensor(y)
    params = [first.weights, first.bias, second.weights, second.bias]

    def engine_step():
        for p in params:
            p.grad = None
        loss(qy, second(act(first(qx)))).backward()
        for p in params:
            p.data.sub_(p.grad.data.mult(LR))

    torch_make = None
    if torch is not None:
        model = torch.nn.Sequential(torch.nn.Linear(16, 32), torch.nn.ReLU(), torch.nn.Linear(32, 1))
        sgd = torch.optim.SGD(model.parameters(), lr=LR)
        tx, ty = torch.from_numpy(x), torch.from_numpy(y)

        def torch_make():
            def step():
                sgd.zero_grad()
                torch.nn.functional.mse_loss(model(tx), ty).backward()
                sgd.step()
            return step

    report("MLP 16-32-1 + MSE fwd, bwd, SGD, b32", engine_step, None, torch_make)


def scalar_row():
    a = np.random.default_rng(4).standard_normal(4 * 2 ** 20).astype(np.float32)
    q = QTensor(a)
    p = torch.from_numpy(a) if torch is not None else None
    report("QTensor * 2.0, 4M float32", lambda: q * 2.0, lambda: a * 2.0, lambda: (lambda: p * 2.0))


def broadcast_compare_row():
    rng = np.random.default_rng(5)
    a = rng.standard_normal((1000, 1000)).astype(np.float32)
    b = rng.standard_normal(1000).astype(np.float32)
    qa, qb = QTensor(a), QTensor(b)
    pa = pb = None
    if torch is not None:
        pa, pb = torch.from_numpy(a), torch.from_numpy(b)
    report("QTensor greater, [1000, 1000] vs [1000]", lambda: qa > qb, lambda: a > b, lambda: (lambda: pa > pb))


def tuned_gemm_row():
    """float32 matmul 1024 against PyTorch's tuned GEMM (its mkldnn linear
    product on operands already in its own layout)."""
    rng = np.random.default_rng(2)
    a = rng.standard_normal((1024, 1024)).astype(np.float32)
    b = rng.standard_normal((1024, 1024)).astype(np.float32)
    qa, qb = QTensor(a), QTensor(b)
    from zazezad.tensor import matmul
    torch_make = None
    if torch is not None and hasattr(torch._C._nn, "mkldnn_linear"):
        pa, pbt = torch.from_numpy(a).to_mkldnn(), torch.from_numpy(np.ascontiguousarray(b.T)).to_mkldnn()

        def torch_make():
            return lambda: torch._C._nn.mkldnn_linear(pa, pbt, None)
    report("float32 matmul 1024 vs mkldnn_linear", lambda: matmul(qa, qb), None, torch_make)


def conv_row():
    """3x3 convolution, [32, 16, 32, 32] float32 to 32 channels, same padding:
    forward and the input, weight and bias gradients of one step."""
    from zazezad.nn import Conv2D
    rng = np.random.default_rng(4)
    x = rng.standard_normal((32, 16, 32, 32)).astype(np.float32)
    dy = rng.standard_normal((32, 32, 32, 32)).astype(np.float32)
    layer = Conv2D(16, 32, 3, padding="same", dtype=6)
    qx, qdy = QTensor(x, requires_grad=True), QTensor(dy)

    def engine_step():
        qx.grad = layer.weights.grad = layer.bias.grad = None
        layer(qx).backward(qdy)

    torch_make = None
    if torch is not None:
        conv = torch.nn.Conv2d(16, 32, 3, padding=1)
        tx, tdy = torch.from_numpy(x).requires_grad_(), torch.from_numpy(dy)

        def torch_make():
            def step():
                tx.grad = None
                conv.zero_grad()
                conv(tx).backward(tdy)
            return step

    report("3x3 conv fwd+bwd [32,16,32,32] to 32 ch", engine_step, None, torch_make)


def sdk_rows():
    """The simulator's gate against the copy bound (ratio gate / NumPy copy of
    the state: a pass reads and writes it once, so 1.25 is 80% of the bound),
    and the small program end to end."""
    import verazara as vz
    m = vz.CPUQVM()
    m.init_qvm()
    q = m.qAlloc_many(20)
    base = vz.QProg()
    for k in range(20):
        base << vz.RZ(q[k], 0.1)
    longer = vz.QProg() << base
    for _ in range(40):
        longer << vz.RY(q[7], 0.37)
    source = np.full(1 << 20, 0.5 + 0.5j)
    copy = np.empty_like(source)
    t = medians({"long": lambda: m.prob_run_list(longer, []), "base": lambda: m.prob_run_list(base, []),
                 "copy": lambda: np.copyto(copy, source)})
    gate = (t["long"] - t["base"]) / 40
    print(f"{'SDK one-qubit gate, 20 qubits (/numpy: copy)':<44}{gate * 1e6:>12.1f}{gate / t['copy']:>9.2f}"
          f"{'-':>9}{'-':>9}  target /copy <= 1.25")
    # The simulator bench's own small program, on a machine of its four qubits.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "verazara"))
    from bench_simcore import small_program
    spent = medians({"program": small_program()})["program"]
    print(f"{'SDK 4-qubit 20-gate program + expectation':<44}{spent * 1e6:>12.1f}{'-':>9}{'-':>9}{'-':>9}"
          f"  target <= 15 µs")


def main():
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores; {ROUNDS} rounds; "
          f"PyTorch {'not installed' if torch is None else torch.__version__}")
    print(f"{'case':<44}{'engine µs':>12}{'/numpy':>9}{'/torch 1T':>9}{'/torch':>9}")
    small_add_rows()
    mlp_row()
    scalar_row()
    broadcast_compare_row()
    elementwise_rows()
    reduction_rows()
    product_rows()
    tuned_gemm_row()
    conv_row()
    sdk_rows()
    under_load_row()


if __name__ == "__main__":
    main()
