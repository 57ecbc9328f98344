"""The built-in simulator against a hand-written PyTorch state vector, in one run.

Rows (complex64 throughout):
- the layered ansatz (RX angle embedding per wire, two layers of RY and RZ per wire
  and a CNOT ring, expval Z on every wire) at 4, 8, 12 and 16 wires x batch 1 and 32,
  forward and forward + backward, against the torch twin (a [batch, 2, ..., 2] state,
  gates by tensordot on the wire axes, autograd for the gradients) on one thread and
  on its default threads;
- the read-outs at 12 wires x batch 32 (probs of all wires, probs of wires [5, 0],
  the reduced density matrix of wires [3, 7]) of a fixed random state, forward and
  forward + backward (f+b), against the twin (|psi|^2 summed over the other wires; the kept
  axes to the front and a product with the adjoint);
- one RY gate on an 8 MiB state (18 wires x batch 4) on the first, a middle and the
  last wire, against the copy bound (a NumPy copy of the same state timed here), with
  the engine's default team and again in a fresh process on one thread;
- peak memory (the peak resident size, VmHWM, of a fresh process: its ru_maxrss
  would include the forking parent's peak) of forward + backward at 16 wires x
  batch 32, for the package and for the twin;
- an 8-wire training step (forward, backward, Adam step) on a quiet machine and with
  every core taken by a busy process (bounded in time, killed after), beside a pure-Python
  loop timed in turn with it: a core shared with a busy process slows any one thread, so
  the step's slowdown is read against the loop's;
- the six-wire, three-layer classifier, one epoch of batches of 32, against its twin:
  breast cancer where scikit-learn is installed, else a fixed synthetic two-class set
  with 30 features (the row says which), reduced to 6 by a PCA (NumPy SVD); each side
  trains its own copy of the same start and prints its first epoch's accuracy.

Ratios are package time / torch time (below 1: the package is faster) and copy time /
gate time for the gate rows (the share of the copy bound reached). Nothing is asserted.

Run from the repository root:  PYTHONPATH=. /usr/bin/python3 bench/vqc/bench_simulator.py [rounds]
"""
import contextlib
import os
import statistics
import subprocess
import sys
import time

import numpy as np

from zazezad.dtype import kcomplex64
from zazezad.optim import Adam
from zazezad.qnn.vqc import SimMachine, MeasureAll, PauliZ, cnot, rx, ry, rz, probs, VQC_DensityMatrixFromQstate
from zazezad.tensor import QTensor, tensor, no_grad

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from compare import torch, torch_threads  # noqa: E402  (torch is None without PyTorch)

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1].isdigit() else 5
LAYERS = 2
SEED = 7


# ---- timing

def once(f, least=0.05):
    """Seconds per call of f after one warm-up call, over at least `least` seconds."""
    f()
    number, spent = 1, 0.0
    while True:
        start = time.perf_counter()
        for _ in range(number):
            f()
        spent = time.perf_counter() - start
        if spent > least or number >= 1 << 14:
            return spent / number
        number *= 4


def medians(sides, rounds=ROUNDS):
    """Median seconds per call of each side, the sides interleaved round after round.
    A side is f, or (f, setting) with a context held over its timed batch."""
    samples = {name: [] for name in sides}
    for _ in range(rounds):
        for name, side in sides.items():
            f, setting = side if isinstance(side, tuple) else (side, contextlib.nullcontext)
            with setting():
                samples[name].append(once(f))
    return {name: statistics.median(s) for name, s in samples.items()}


def ms(seconds):
    return "%10.3f" % (seconds * 1e3)


# ---- the package's ansatz

def angles(wires, batch, layers=LAYERS):
    rng = np.random.default_rng(SEED)
    x = rng.uniform(0, np.pi, (batch, wires)).astype(np.float32)
    w = rng.uniform(0, 2 * np.pi, (layers, 2, wires)).astype(np.float32)
    return x, w


def package_circuit(x, w, wires, device=0):
    """Expval Z on every wire after the embedding and the layers; [batch, wires], on
    ``device`` (x and w are there too)."""
    batch, layers = x.shape[0], w.shape[0]
    qm = SimMachine(wires, dtype=kcomplex64)
    if device != 0:
        qm.toGPU(device)
    qm.reset_states(batch)
    for i in range(wires):
        rx(q_machine=qm, wires=i, params=x[:, [i]])
    for layer in range(layers):
        for i in range(wires):
            ry(q_machine=qm, wires=i, params=w[layer, 0, i])
            rz(q_machine=qm, wires=i, params=w[layer, 1, i])
        for i in range(wires):
            cnot(q_machine=qm, wires=[i, (i + 1) % wires])
    return MeasureAll(PauliZ)(q_machine=qm)


def package_sides(wires, batch):
    x_np, w_np = angles(wires, batch)
    x = QTensor(x_np)
    w = QTensor(w_np, requires_grad=True)

    def forward():
        with no_grad():
            package_circuit(x, w, wires)

    def forward_backward():
        w.grad = None
        tensor.sums(package_circuit(x, w, wires)).backward()
    return forward, forward_backward, (x, w)


# ---- the torch twin

def torch_gate(state, mat, wire_axes):
    """mat [d, d] (or [batch, d, d]) applied to the wire axes of state [batch, 2, ..., 2]."""
    k = len(wire_axes)
    if mat.dim() == 2:
        out = torch.tensordot(mat.reshape([2] * (2 * k)), state, dims=(list(range(k, 2 * k)), wire_axes))
        # the gate's output axes came first; the batch and the other wires follow in order
        rest = [a for a in range(state.dim()) if a not in wire_axes]
        return out.permute(*np.argsort(list(wire_axes) + rest).tolist())
    batch = state.shape[0]
    moved = state.movedim(wire_axes, list(range(1, k + 1)))
    flat = moved.reshape(batch, 2 ** k, -1)
    out = torch.bmm(mat, flat).reshape(moved.shape)
    return out.movedim(list(range(1, k + 1)), wire_axes)


def torch_rotations(kind, theta):
    """[batch, 2, 2] (or [2, 2] for a 0-d angle) complex64 rotation matrices."""
    half = theta.to(torch.complex64) / 2
    c, s = torch.cos(half), torch.sin(half)
    if kind == "rx":
        rows = [c, -1j * s, -1j * s, c]
    elif kind == "ry":
        rows = [c, -s, s, c]
    else:
        e = torch.exp(-1j * half)
        zero = torch.zeros_like(e)
        rows = [e, zero, zero, torch.conj(e)]
    return torch.stack(rows, dim=-1).reshape(list(theta.shape) + [2, 2])


TORCH_CNOT = None


def torch_circuit(x, w, wires):
    global TORCH_CNOT
    if TORCH_CNOT is None:
        TORCH_CNOT = torch.tensor([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0]], dtype=torch.complex64)
    batch, layers = x.shape[0], w.shape[0]
    state = torch.zeros([batch] + [2] * wires, dtype=torch.complex64)
    state[(slice(None),) + (0,) * wires] = 1
    for i in range(wires):
        state = torch_gate(state, torch_rotations("rx", x[:, i]), [i + 1])
    for layer in range(layers):
        for i in range(wires):
            state = torch_gate(state, torch_rotations("ry", w[layer, 0, i]), [i + 1])
            state = torch_gate(state, torch_rotations("rz", w[layer, 1, i]), [i + 1])
        for i in range(wires):
            state = torch_gate(state, TORCH_CNOT, [i + 1, (i + 1) % wires + 1])
    probs = (state.real ** 2 + state.imag ** 2).reshape(batch, -1)
    z = []
    for i in range(wires):
        bits = (torch.arange(2 ** wires) >> (wires - 1 - i)) & 1
        z.append(probs @ (1 - 2 * bits).to(probs.dtype))
    return torch.stack(z, dim=-1)


def torch_sides(wires, batch):
    x_np, w_np = angles(wires, batch)
    x = torch.tensor(x_np)
    w = torch.tensor(w_np, requires_grad=True)

    def forward():
        with torch.no_grad():
            torch_circuit(x, w, wires)

    def forward_backward():
        w.grad = None
        torch_circuit(x, w, wires).sum().backward()
    return forward, forward_backward, (x, w)


# ---- rows

def print_header(title, columns):
    print()
    print(title)
    print("  " + "".join("%14s" % c for c in columns))


def ansatz_rows():
    print_header("layered ansatz, complex64 (ms; ratio = package / torch)",
                 ["case", "package", "torch 1T", "torch", "ratio 1T", "ratio"])
    for wires in (4, 8, 12, 16):
        for batch in (1, 32):
            p_fwd, p_fb, (px, pw) = package_sides(wires, batch)
            if torch is not None:
                t_fwd, t_fb, (tx, tw) = torch_sides(wires, batch)
                got = package_circuit(px, pw, wires).to_numpy()
                want = torch_circuit(tx, tw, wires).detach().numpy()
                if not np.allclose(got, want, atol=1e-4):
                    print("  results differ at %d wires, batch %d: %g" % (wires, batch, np.abs(got - want).max()))
            rounds = ROUNDS if wires < 16 else max(1, ROUNDS // 2)
            for label, p, t in (("fwd", p_fwd, t_fwd if torch else None), ("fwd+bwd", p_fb, t_fb if torch else None)):
                sides = {"package": p}
                if t is not None:
                    sides["torch 1T"] = (t, lambda: torch_threads(1))
                    sides["torch"] = t
                m = medians(sides, rounds)
                case = "%dw b%d %s" % (wires, batch, label)
                if t is None:
                    print("  %14s%14s%14s" % (case, ms(m["package"]), "no torch"))
                    continue
                print("  %14s%14s%14s%14s%14.2f%14.2f" % (case, ms(m["package"]), ms(m["torch 1T"]), ms(m["torch"]),
                                                          m["package"] / m["torch 1T"], m["package"] / m["torch"]))


READOUT_WIRES, READOUT_BATCH = 12, 32


def readout_cases():
    """(name, the package's read-out of a state, the twin's)."""
    n = READOUT_WIRES

    def torch_probs(state, wires):
        p = (state.real ** 2 + state.imag ** 2)
        p = p.sum(dim=[w + 1 for w in range(n) if w not in wires]) if len(wires) < n else p
        ascending = sorted(wires)
        return p.permute(0, *[ascending.index(w) + 1 for w in wires]).reshape(state.shape[0], -1)

    def torch_density_matrix(state, kept):
        traced = [w for w in range(n) if w not in kept]
        a = state.permute(0, *[w + 1 for w in kept + traced]).reshape(state.shape[0], 2 ** len(kept), -1)
        return a @ a.conj().transpose(1, 2)
    return [
        ("probs all", lambda s: probs(s, n, None), lambda s: torch_probs(s, list(range(n)))),
        ("probs 5,0", lambda s: probs(s, n, [5, 0]), lambda s: torch_probs(s, [5, 0])),
        ("rho 3,7", lambda s: VQC_DensityMatrixFromQstate(s, [3, 7]), lambda s: torch_density_matrix(s, [3, 7])),
    ]


def readout_rows():
    print_header("read-outs at %d wires x batch %d, complex64 (ms; ratio = package / torch)"
                 % (READOUT_WIRES, READOUT_BATCH), ["case", "package", "torch 1T", "torch", "ratio 1T", "ratio"])
    rng = np.random.default_rng(SEED)
    shape = [READOUT_BATCH] + [2] * READOUT_WIRES
    amplitudes = (rng.standard_normal(shape) + 1j * rng.standard_normal(shape)).astype(np.complex64)
    state = QTensor(amplitudes, requires_grad=True)
    twin_state = torch.tensor(amplitudes, requires_grad=True) if torch is not None else None
    for name, package_read, torch_read in readout_cases():
        def package_fwd():
            with no_grad():
                package_read(state)

        def package_fb():
            state.grad = None
            tensor.sums(tensor.real(package_read(state))).backward()
        if torch is not None:
            got, want = package_read(state).to_numpy(), torch_read(twin_state).detach().numpy()
            if not np.allclose(got, want, atol=1e-4):
                print("  %s differs from the twin by %g" % (name, np.abs(got - want).max()))

            def torch_fwd():
                with torch.no_grad():
                    torch_read(twin_state)

            def torch_fb():
                twin_state.grad = None
                torch_read(twin_state).real.sum().backward()
            sides = {"fwd": (package_fwd, torch_fwd), "f+b": (package_fb, torch_fb)}
        else:
            sides = {"fwd": (package_fwd, None), "f+b": (package_fb, None)}
        for label, (p, t) in sides.items():
            case = "%s %s" % (name, label)
            if t is None:
                print("  %14s%14s%14s" % (case, ms(medians({"package": p})["package"]), "no torch"))
                continue
            m = medians({"package": p, "torch 1T": (t, lambda: torch_threads(1)), "torch": t})
            print("  %14s%14s%14s%14s%14.2f%14.2f" % (case, ms(m["package"]), ms(m["torch 1T"]), ms(m["torch"]),
                                                      m["package"] / m["torch 1T"], m["package"] / m["torch"]))
    sys.stdout.flush()


def copy_bound_rows(team="default team"):
    wires, batch = 18, 4
    print_header("one RY gate on an 8 MiB state (18 wires x batch 4, complex64, engine on its %s; ms; "
                 "share = copy / gate)" % team, ["wire", "gate", "numpy copy", "share"])
    qm = SimMachine(wires, dtype=kcomplex64)
    rng = np.random.default_rng(SEED)
    amplitudes = (rng.standard_normal([batch] + [2] * wires) + 0j).astype(np.complex64)
    state = QTensor(amplitudes)
    angle = QTensor(np.array([0.3], np.float32))
    for wire in (0, wires // 2, wires - 1):
        def gate():
            qm.set_states(state)
            ry(q_machine=qm, wires=wire, params=angle)

        def copy():
            amplitudes.copy()
        with no_grad():
            m = medians({"gate": gate, "copy": copy})
        print("  %14d%14s%14s%14.2f" % (wire, ms(m["gate"]), ms(m["copy"]), m["copy"] / m["gate"]))
    sys.stdout.flush()


_ONE_THREAD_GATE_PROBE = """
import sys
sys.argv = sys.argv[:1] + [%(rounds)r]
sys.path.insert(0, %(bench)r)
import bench_simulator as b
b.copy_bound_rows("one thread (OMP_NUM_THREADS=1, a fresh process)")
"""


def copy_bound_one_thread_rows():
    """The same rows in a fresh process whose engine runs on one thread."""
    here = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ, OMP_NUM_THREADS="1")
    subprocess.run([sys.executable, "-c", _ONE_THREAD_GATE_PROBE % {"bench": here, "rounds": str(ROUNDS)}], env=env)


_PEAK_PROBE = """
import sys
import numpy as np
sys.argv = sys.argv[:1]
sys.path.insert(0, %(bench)r)
import bench_simulator as b
side = %(side)r
if side == "package":
    _, step, _ = b.package_sides(16, 32)
else:
    _, step, _ = b.torch_sides(16, 32)
step()
# The peak of this process alone: ru_maxrss keeps the forking parent's peak across exec.
with open("/proc/self/status") as status:
    print([line.split()[1] for line in status if line.startswith("VmHWM:")][0])
"""


def peak_memory_rows():
    print_header("peak memory of forward + backward, 16 wires x batch 32 (MiB, peak resident size of a fresh process)",
                 ["side", "peak"])
    here = os.path.dirname(os.path.abspath(__file__))
    for side in ("package", "torch") if torch is not None else ("package",):
        done = subprocess.run([sys.executable, "-c", _PEAK_PROBE % {"bench": here, "side": side}],
                              capture_output=True, text=True, env=dict(os.environ))
        if done.returncode != 0:
            print("  %14s%14s" % (side, "failed"))
            print(done.stderr[-2000:])
            continue
        print("  %14s%14.0f" % (side, int(done.stdout.split()[-1]) / 1024))


def training_step(wires=8, batch=32):
    x_np, w_np = angles(wires, batch)
    x = QTensor(x_np)
    w = QTensor(w_np, requires_grad=True)
    optimizer = Adam([w], lr=0.01)

    def step():
        optimizer.zero_grad()
        tensor.sums(package_circuit(x, w, wires)).backward()
        optimizer.step()
    return step


def cpu_over_wall(f, least=0.5):
    """The process's CPU time over wall time while calling f for at least `least` seconds:
    about 1 when f runs on the calling thread and holds its core; below 1 when the
    scheduler gives the core to others, above 1 when a team helps (or spins)."""
    wall0, cpu0 = time.perf_counter(), time.process_time()
    while time.perf_counter() - wall0 < least:
        f()
    return (time.process_time() - cpu0) / (time.perf_counter() - wall0)


def python_loop():
    """A pure-Python loop of about a step's length: what one thread that holds no team
    gets from the machine, the yardstick of the loaded row."""
    total = 0
    for i in range(150000):
        total += i
    return total


def under_load_rows():
    print_header("8-wire, batch-32 training step quiet and with every core busy, beside a one-thread pure-Python "
                 "loop timed in turn with it (ms; cpu/wall of the process while loaded: below 1, the step waited "
                 "for a core, not for its team; step/loop: the step's slowdown over the loop's)",
                 ["", "quiet", "loaded", "loaded/quiet", "cpu/wall", "step/loop"])
    step = training_step()
    sides = {"step": step, "python loop": python_loop}
    quiet = medians(sides)
    hogs = [subprocess.Popen([sys.executable, "-c", "import time\nend = time.time() + 120\n"
                              "while time.time() < end: pass"]) for _ in range(os.cpu_count())]
    try:
        time.sleep(0.5)
        loaded = medians(sides)
        share = cpu_over_wall(step)
    finally:
        for hog in hogs:
            hog.kill()
            hog.wait()
    slowdown = {name: loaded[name] / quiet[name] for name in sides}
    print("  %14s%14s%14s%14.2f%14.2f%14.2f" % ("step", ms(quiet["step"]), ms(loaded["step"]), slowdown["step"],
                                                share, slowdown["step"] / slowdown["python loop"]))
    print("  %14s%14s%14s%14.2f" % ("python loop", ms(quiet["python loop"]), ms(loaded["python loop"]),
                                    slowdown["python loop"]))


# ---- the classifier

def classifier_data(samples=320, features=30, reduced=6):
    """Breast cancer (scikit-learn's copy) where scikit-learn is installed, else two
    classes with shifted means in 30 features; standardised, PCA (SVD) to 6, scaled to
    [0, pi]. Returns the data, the labels and the data set's name."""
    try:
        from sklearn.datasets import load_breast_cancer
        data, labels = load_breast_cancer(return_X_y=True)
        name = "breast cancer"
    except ImportError:
        rng = np.random.default_rng(SEED)
        labels = rng.integers(0, 2, samples)
        centres = rng.standard_normal((2, features))
        data = centres[labels] + 1.5 * rng.standard_normal((samples, features))
        name = "synthetic 30-feature two-class data (no scikit-learn here)"
    centred = (data - data.mean(axis=0)) / data.std(axis=0)
    _, _, vt = np.linalg.svd(centred, full_matrices=False)
    projected = centred @ vt[:reduced].T
    low, high = projected.min(axis=0), projected.max(axis=0)
    return (np.pi * (projected - low) / (high - low)).astype(np.float32), labels.astype(np.float32), name


def classifier_epoch_rows(wires=6, layers=3, batch=32, lr=0.05):
    data, labels, name = classifier_data()
    print_header("six-wire, three-layer classifier, one epoch of batches of 32 (ms; %s, PCA to 6; "
                 "accuracy over the first epoch)" % name, ["side", "epoch", "accuracy", "ratio"])
    _, w0 = angles(wires, batch, layers)

    def package_trainer():
        w = QTensor(w0, requires_grad=True)
        optimizer = Adam([w], lr=lr)

        def epoch():
            correct = 0
            for start in range(0, len(data), batch):
                xb, yb = QTensor(data[start:start + batch]), QTensor(labels[start:start + batch])
                optimizer.zero_grad()
                p = (1 - package_circuit(xb, w, wires)[:, 0]) / 2
                tensor.sums((p - yb) ** 2).backward()
                optimizer.step()
                correct += int(((p.to_numpy() > 0.5) == (labels[start:start + batch] > 0.5)).sum())
            return correct / len(data)
        return epoch

    def torch_trainer():
        w = torch.tensor(w0, requires_grad=True)
        optimizer = torch.optim.Adam([w], lr=lr)

        def epoch():
            correct = 0
            for start in range(0, len(data), batch):
                xb, yb = torch.tensor(data[start:start + batch]), torch.tensor(labels[start:start + batch])
                optimizer.zero_grad()
                p = (1 - torch_circuit(xb, w, wires)[:, 0]) / 2
                ((p - yb) ** 2).sum().backward()
                optimizer.step()
                correct += int(((p.detach().numpy() > 0.5) == (labels[start:start + batch] > 0.5)).sum())
            return correct / len(data)
        return epoch

    # Each side trains its own copy of the same start; the first epoch's accuracy is printed.
    sides = {"package": package_trainer()}
    if torch is not None:
        sides["torch 1T"] = (torch_trainer(), lambda: torch_threads(1))
        sides["torch"] = torch_trainer()
    accuracy = {}
    for name, side in sides.items():
        f, setting = side if isinstance(side, tuple) else (side, contextlib.nullcontext)
        with setting():
            accuracy[name] = f()
    m = medians(sides, max(1, ROUNDS // 2))
    for name in sides:
        ratio = "%14.2f" % (m["package"] / m[name]) if name != "package" else "%14s" % ""
        print("  %14s%14s%14.3f%s" % (name, ms(m[name]), accuracy[name], ratio))


def main():
    print("bench_simulator: %d cores, load %s, torch %s" % (
        os.cpu_count(), " ".join("%.1f" % v for v in os.getloadavg()),
        torch.__version__ + " (%d threads)" % torch.get_num_threads() if torch is not None else "not installed"))
    ansatz_rows()
    readout_rows()
    copy_bound_rows()
    copy_bound_one_thread_rows()
    peak_memory_rows()
    under_load_rows()
    classifier_epoch_rows()


if __name__ == "__main__":
    main()
