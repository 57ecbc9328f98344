"""Tensors just past 2^31 one-byte elements, and read-outs and kernels whose scratch
would not fit: the engine counts and offsets elements in 64 bits, and an allocation
that fails inside a parallel region is raised as MemoryError instead of ending the
process.

Each case runs in a child process whose address space is capped, so a kernel that
copies or widens its input fails there; the host pool maps blocks of at least 1 GiB,
so every cap leaves room for one. The children run one at a time (a lock file), each
where the machine has 12 GB free."""
import contextlib
import fcntl
import os
import subprocess
import sys
import tempfile

import pytest

from big_memory import available_bytes

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
NEEDED = 12 << 30
MIB = 1 << 20

# The child's helpers: cap(extra) limits the address space to what the process maps
# now plus `extra` bytes, cap_at(total) to `total` bytes; the result goes to stdout as
# one repr.
PRELUDE = """
import resource, sys
import numpy as np
from zazezad import _core as C

def cap(extra):
    with open("/proc/self/status") as status:
        mapped = [int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:")][0]
    cap_at(mapped + extra)

def cap_at(total):
    resource.setrlimit(resource.RLIMIT_AS, (total, total))

def host(t):
    return np.asarray(t.CPU() if t.device else t)
"""


@contextlib.contextmanager
def one_big_child_at_a_time():
    with open(os.path.join(tempfile.gettempdir(), "zazezad-big-memory-tests.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def run_child(body):
    """The stdout of a child running PRELUDE + body; skips where 12 GB are not free."""
    with one_big_child_at_a_time():
        if available_bytes() < NEEDED:
            pytest.skip("needs 12 GB of free memory for tensors of more than 2^31 one-byte elements")
        env = dict(os.environ, PYTHONPATH=ROOT, ZAZEZAD_EMULATED_GPUS="2", OPENBLAS_NUM_THREADS="1")
        done = subprocess.run([sys.executable, "-c", PRELUDE + body], capture_output=True, text=True, env=env,
                              cwd=ROOT)
    assert done.returncode == 0, "child ended with %d: %s" % (done.returncode, done.stderr[-3000:])
    return eval(done.stdout.strip().splitlines()[-1])


COLUMNS = 2**30 + 3  # two rows: 2^31 + 6 elements


@pytest.mark.parametrize("device", [0, 1000])
def test_extrema_and_their_positions_past_2_to_the_31_elements(device):
    # The extremes sit past flat offset 2^31; a 32-bit count stops before them.
    got = run_child(f"""
a = np.zeros((2, {COLUMNS}), np.int8)
a[1, -2] = 9
a[1, -3] = -7
t = C.Tensor(a, {device})
del a
cap(1 << 30)
print(repr((host(t.max()).item(), t.argmax(), host(t.min()).item(), t.argmin())))
""")
    assert got == (9, 2 * COLUMNS - 2, -7, 2 * COLUMNS - 3)


@pytest.mark.parametrize("device", [0, 1000])
@pytest.mark.parametrize("dtype,fill,last,expected", [
    ("np.int8", -3, 5, -3 * (2 * COLUMNS - 1) + 5),
    ("np.uint8", 200, 7, 200 * (2 * COLUMNS - 1) + 7),
    ("np.bool_", True, False, 2 * COLUMNS - 1),
])
def test_whole_sums_past_2_to_the_31_small_integers_make_no_widened_copy(device, dtype, fill, last, expected):
    # Eight bytes per element (17 GB) would not fit under the cap: the sum widens
    # each element as it reads it.
    got = run_child(f"""
a = np.full((2, {COLUMNS}), {fill}, {dtype})
a[1, -1] = {last}
t = C.Tensor(a, {device})
del a
cap(1 << 30)
s = t.sum()
print(repr((host(s).item(), s.dtype)))
""")
    assert got == (expected, 5)


def test_gpu_logspace_fills_2_to_the_30_and_one_elements_as_the_host():
    got = run_child("""
n = 2**30 + 1
g = host(C.Tensor.logspace(-1, 1, n, 10.0, 1000, 2))
h = np.asarray(C.Tensor.logspace(-1, 1, n, 10.0, 0, 2))
print(repr((g.size, bool(np.array_equal(g, h)), int(g[0]), int(g[n // 2]), int(g[-1]))))
""")
    assert got == (2**30 + 1, True, 0, 1, 10)


@pytest.mark.parametrize("device,limit", [
    # The host: beside its 256 MiB result, no room for a copy of the state or a
    # 2^26 accumulator per thread (the host pool still has room for the result).
    (0, "cap(384 << 20)"),
    # A GPU: the emulated device pool maps its own blocks, so the whole process
    # gets 6 GiB, where the accumulators once ended it inside a parallel region.
    (1000, "cap_at(6 << 30)"),
])
def test_probabilities_of_every_wire_of_26_wires_need_little_beside_their_result(device, limit):
    # A flat 512 MiB complex64 state of equal amplitudes.
    got = run_child(f"""
from zazezad.tensor import QTensor
import zazezad.qnn.vqc as V
wires = 26
state = QTensor(np.full([1, 2**wires], 2.0**-13, np.complex64))
if {device}:
    state = state.toGPU({device})
{limit}
p = V.probs(state, wires, None)
values = host(p.data)
print(repr((p.shape, bool((values == 2.0**-26).all()))))
""")
    assert got == ([2**26], True)


def test_an_allocation_failing_inside_a_parallel_region_raises_memory_error():
    # The median copies its 2 GiB line inside the team's region, which the cap refuses.
    got = run_child("""
t = C.Tensor(np.zeros((1, 2**29), np.float32))
cap(3 << 29)
try:
    t.median([1], False)
except MemoryError:
    outcome = "MemoryError"
else:
    outcome = "computed"
print(repr((outcome, host(C.Tensor(np.arange(4.0)).sum()).item())))
""")
    assert got == ("MemoryError", 6.0)


@pytest.mark.parametrize("device", [0, 1000])
def test_an_axis_of_2_to_the_31_elements_or_more_is_refused_naming_the_shape(device):
    # Extents are 32-bit: merging the axes of 2^31 + 6 elements into one is refused
    # with the shape, not with a wrapped extent.
    got = run_child(f"""
t = C.Tensor(np.ones((2, {COLUMNS}, 1), np.int8), {device})
try:
    t.flatten(0, 1)
except RuntimeError as e:
    outcome = str(e)
else:
    outcome = "ran"
print(repr(outcome))
""")
    assert "Every extent of a tensor shape must be at least 1 and below 2^31; the shape is ( %d, 1 )" % (
        2 * COLUMNS) in got


@pytest.mark.parametrize("call", ["t.flip([1])", "C.kelto.gather(t, C.Tensor(np.zeros((2, 1), np.int64), 1000), 1)"],
                         ids=["flip", "gather"])
def test_gpu_kernels_with_32_bit_indices_refuse_more_elements_naming_the_count(call):
    got = run_child(f"""
t = C.Tensor(np.ones((2, {COLUMNS}), np.int8), 1000)
try:
    {call}
except RuntimeError as e:
    outcome = str(e)
else:
    outcome = "ran"
print(repr(outcome))
""")
    assert "GPU kernels address at most 2^31 - 1 elements per launch, got %d" % (2 * COLUMNS) in got


def test_concatenation_writes_past_2_to_the_32_elements():
    # 2^32 + 12 one-byte elements: 32-bit offsets would wrap into the first input's
    # part. (The emulated GPUs hold less than these three tensors.)
    got = run_child(f"""
a = C.Tensor.full([2, {COLUMNS}], 1, 0, 2)
b = C.Tensor.full([2, {COLUMNS}], 2, 0, 2)
r = C.kelto.concat([a, b], 0)
del a, b
print(repr((r.shape, host(r.sum()).item(), r.argmax(), r.argmin())))
""")
    assert got == ([4, COLUMNS], 6 * COLUMNS, 2 * COLUMNS, 0)


@pytest.mark.parametrize("device", [0, 1000])
def test_axis_reductions_past_2_to_the_31_elements(device):
    # The strided reductions walk lines in 64 bits; only the index groups of a sort
    # are bounded.
    got = run_child(f"""
a = np.zeros((2, {COLUMNS}), np.int8)
a[1, -2] = 9
a[0, 5] = -4
t = C.Tensor(a, {device})
del a
columns = host(t.max([0], False))
print(repr((host(t.sum([1], False)).tolist(), host(t.max([1], False)).tolist(), host(t.argmax([1], False)).tolist(),
            host(t.argmin([1], False)).tolist(), columns.shape, int(columns[5]), int(columns[-2]), int(columns.max()))))
""")
    assert got == ([-4, 9], [0, 9], [0, COLUMNS - 2], [5, 0], (COLUMNS,), 0, 9, 9)
