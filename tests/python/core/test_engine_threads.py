"""The engine's thread use: it leaves the process-wide OpenMP default alone,
its results do not depend on how many threads it may use, and its idle
threads sleep soon unless the user chose otherwise."""

import json
import os
import subprocess
import sys

import pytest

from thread_probe import ROOT, run_probe


# Runs in a fresh interpreter, so OMP_NUM_THREADS is read at OpenMP's start.
PROBE = r"""
import ctypes, hashlib, json
import numpy as np
from zazezad import _core
gomp = ctypes.CDLL("libgomp.so.1")
rng = np.random.default_rng(3)
out = {}
for n in (100, 1000, 40000, 300000):
    a = rng.standard_normal(n).astype(np.float32)
    b = rng.standard_normal(n).astype(np.float32)
    ta, tb = _core.Tensor(a), _core.Tensor(b)
    out["add%d" % n] = hashlib.sha256(np.asarray(ta.add(tb)).tobytes()).hexdigest()
    out["exp%d" % n] = hashlib.sha256(np.asarray(ta.exp()).tobytes()).hexdigest()
big = rng.uniform(0.0, 1.0, 3_000_001).astype(np.float32)
tb = _core.Tensor(big)
out["sum"] = float(np.asarray(tb.sum()).reshape(-1)[0])
out["mean"] = float(np.asarray(tb.mean()).reshape(-1)[0])
out["sum_f64"] = float(big.astype(np.float64).sum())
ints = rng.integers(-2**40, 2**40, 100_003)
out["int_sum_exact"] = int(np.asarray(_core.Tensor(ints).sum()).reshape(-1)[0]) == int(ints.sum())
out["max_threads"] = gomp.omp_get_max_threads()
print(json.dumps(out))
"""


def probe(threads, thread_limit=None):
    return run_probe(PROBE, threads, thread_limit)


@pytest.mark.parametrize("threads", [1, 2, 3, 7])
def test_making_tensors_keeps_the_users_thread_count(threads):
    assert probe(threads)["max_threads"] == threads


@pytest.fixture(scope="module")
def by_threads():
    return {threads: probe(threads) for threads in (1, 2, 4)}


def test_results_are_the_same_bytes_for_one_and_four_threads(by_threads):
    one, four = dict(by_threads[1]), dict(by_threads[4])
    one.pop("max_threads"), four.pop("max_threads")
    assert one == four
    assert probe(4, thread_limit=2)["add300000"] == one["add300000"]


def test_whole_sums_agree_across_thread_counts_and_with_a_float64_sum(by_threads):
    results = [by_threads[t] for t in (1, 2, 4)]
    assert len({(r["sum"], r["mean"]) for r in results}) == 1
    exact = results[0]["sum_f64"]
    assert abs(results[0]["sum"] - exact) <= 1e-6 * exact
    assert abs(results[0]["mean"] - exact / 3_000_001) <= 1e-6 * exact / 3_000_001
    assert all(r["int_sum_exact"] for r in results)


# The OpenMP runtime's own report of the wait settings it read when the engine
# loaded it.
WAIT_PROBE = r"""
import ctypes, json, os, sys
import zazezad
from zazezad import _core
_core.Tensor([1.0]).add(_core.Tensor([2.0]))
sys.stderr.flush()
ctypes.CDLL("libgomp.so.1").omp_display_env(1)
"""


def runtime_wait_settings(user_env):
    env = {k: v for k, v in os.environ.items() if k not in ("GOMP_SPINCOUNT", "OMP_WAIT_POLICY")}
    env.update(user_env, PYTHONPATH=ROOT)
    done = subprocess.run([sys.executable, "-c", WAIT_PROBE], env=env, capture_output=True, text=True, check=True)
    settings = {}
    for line in done.stderr.splitlines():
        name, sep, value = line.strip().partition(" = ")
        if sep:
            settings[name.strip()] = value.strip().strip("'")
    return settings


@pytest.mark.parametrize("user_env, spin_count, wait_policy", [
    ({}, "1000", None),
    ({"GOMP_SPINCOUNT": "25"}, "25", None),
    ({"OMP_WAIT_POLICY": "active"}, None, "ACTIVE"),
    ({"OMP_WAIT_POLICY": "passive"}, "0", "PASSIVE"),
])
def test_idle_threads_spin_briefly_unless_the_user_chose_a_wait(user_env, spin_count, wait_policy):
    settings = runtime_wait_settings(user_env)
    if spin_count is not None:
        assert settings["GOMP_SPINCOUNT"] == spin_count
    if wait_policy is not None:
        assert settings["OMP_WAIT_POLICY"] == wait_policy


# What the address-space probes read of their own process: its mapped bytes
# and its threads.
PROCESS_READINGS = r"""
import os
def mapped():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
def os_threads():
    return len(os.listdir("/proc/self/task"))
"""


# A first parallel call (of the engine or of the SDK stand-in's core) once the
# address space is nearly used up, on the thread that loaded the engine or on
# another one (each thread has a team of its own), with the limit set before or
# after the engine loaded: the team's threads (given large stacks) could no
# longer be made. Whatever then does not fit must raise, not end the process;
# once the limit is lifted, a parallel call on that thread has its team again
# (its threads appear in the process). A limit leaving room for the stacks but
# not for what other threads may map meanwhile keeps the team unstarted too;
# one leaving room for both starts it.
LIMITED_PROBE = PROCESS_READINGS + r"""
import json, resource, sys, threading
import numpy as np
device, op, caller, limited, room = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
hard = resource.getrlimit(resource.RLIMIT_AS)[1]
def limit_to(headroom):
    limit = mapped() + headroom
    if hard != resource.RLIM_INFINITY and hard < limit:
        print(json.dumps({"skip": "the address-space limit is already lower"}))
        sys.exit(0)
    resource.setrlimit(resource.RLIMIT_AS, (limit, hard))
if limited == "before import":
    limit_to((1 << 30) + (96 << 20))  # the import, and the host pool's first block of 1 GiB
from zazezad.tensor import QTensor, tensor as T
import verazara as vz
a = np.linspace(-1, 1, 1 << 16, dtype=np.float32).reshape(64, 1024)
x, on_host = QTensor(a, device=device), QTensor(a)
machine = vz.CPUQVM()
machine.init_qvm()
wires = machine.qAlloc_many(17)
MiB = 1 << 20
team_stacks = 3 * (64 * MiB + 4096) + MiB  # OMP_STACKSIZE=64M, a guard page each, the team's bookkeeping
stack_limit = resource.getrlimit(resource.RLIMIT_STACK)[0]
thread_stack = 32 * MiB if stack_limit == resource.RLIM_INFINITY else stack_limit  # the C library's default
others_meanwhile = thread_stack + 4096 + 128 * MiB  # a new thread, a new malloc arena aligning itself
headroom = {"none": 16 * MiB,
            "for the stacks alone": team_stacks + 32 * MiB,
            "for the stacks and what others map": team_stacks + others_meanwhile + 32 * MiB}[room]
def simulated():  # the SDK stand-in's core: 17 wires, a state of 2^17 amplitudes
    prog = vz.QProg()
    for wire in wires:
        prog << vz.H(wire)
    return np.array(machine.prob_run_list(prog, [wires[0]]))
got, want = {"doubled": (lambda: (x * 2.0).to_numpy(), a * 2),
             "sorted": (lambda: T.sort(x, axis=0).to_numpy(), np.sort(a, axis=0)),
             "simulated": (simulated, np.array([0.5, 0.5]))}[op]
out = {}
def calls():
    if limited == "after import":
        bytearray(1 << 16)  # this thread's malloc arena, made before the limit
        limit_to(headroom)
    before = os_threads()
    out["equal"] = bool(np.allclose(got(), want, rtol=0, atol=1e-12))
    out["threads_started_under_limit"] = os_threads() - before
    try:
        T.empty([1 << 32], device=device)
        out["too_large"] = "made"
    except (MemoryError, RuntimeError) as e:
        out["too_large"] = type(e).__name__
    resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
    before = os_threads()
    out["equal_once_lifted"] = bool(np.array_equal((on_host * 2.0).to_numpy(), a * 2))
    out["threads_started_once_lifted"] = os_threads() - before
if caller == "thread":
    worker = threading.Thread(target=calls)
    worker.start()
    worker.join()
else:
    calls()
print(json.dumps(out))
"""


@pytest.mark.parametrize("device, op, caller, limited, room", [
    (0, "doubled", "main", "after import", "none"),
    (1000, "sorted", "main", "after import", "none"),
    (0, "doubled", "thread", "after import", "none"),
    (1000, "sorted", "thread", "after import", "none"),
    (0, "simulated", "thread", "after import", "none"),
    (0, "doubled", "main", "before import", "none"),
    (0, "doubled", "thread", "before import", "none"),
    (0, "doubled", "thread", "after import", "for the stacks alone"),
    (0, "simulated", "thread", "after import", "for the stacks alone"),
    (0, "doubled", "thread", "after import", "for the stacks and what others map"),
], ids=lambda value: str(value).replace(" ", "_"))
def test_a_first_parallel_call_under_an_address_space_limit_does_not_end_the_process(device, op, caller, limited,
                                                                                      room):
    # One BLAS thread: the libraries' own threads at load are not the engine's.
    # A limit set before the import leaves room for the host pool's first
    # block: the team's stacks are made larger still.
    stack = "1G" if limited == "before import" else "64M"
    env = dict(os.environ, PYTHONPATH=ROOT, OMP_NUM_THREADS="4", OMP_STACKSIZE=stack, ZAZEZAD_EMULATED_GPUS="2",
               OPENBLAS_NUM_THREADS="1")
    env.pop("OMP_THREAD_LIMIT", None)
    done = subprocess.run([sys.executable, "-c", LIMITED_PROBE, str(device), op, caller, limited, room], env=env,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    result = json.loads(done.stdout)
    if "skip" in result:
        pytest.skip(result["skip"])
    assert result["equal"] and result["equal_once_lifted"]
    assert result["too_large"] in ("MemoryError", "RuntimeError")
    # The loading thread's team exists since the engine loaded, unless the
    # limit was already there; any other thread's starts with its first
    # parallel call that fits.
    started_under_limit = room == "for the stacks and what others map"
    assert result["threads_started_under_limit"] == (3 if started_under_limit else 0)
    team_existed = (caller == "main" and limited == "after import") or started_under_limit
    assert result["threads_started_once_lifted"] == (0 if team_existed else 3)


# A region of a smaller team (the user's lower thread count, a product of two
# bands, a convolution of two samples, an integer product whose team Eigen
# chooses) ends the threads of the caller's team it leaves out, and the next
# full region would make them again. Under an address-space limit that leaves
# no room for them, that region runs on the caller with the right values; once
# the limit is lifted the team grows again.
REGROWN_TEAM_PROBE = PROCESS_READINGS + r"""
import ctypes, json, resource, time
import numpy as np
from zazezad.nn import Conv2D
from zazezad.tensor import QTensor, tensor as T
gomp = ctypes.CDLL("libgomp.so.1")
a = np.linspace(-1, 1, 1 << 16, dtype=np.float32)
x = QTensor(a)
m = QTensor(np.ones((128, 128), np.float32))
conv, images = Conv2D(3, 8, (3, 3)), QTensor(np.ones((2, 3, 40, 40), np.float32))
def fewer_threads():
    gomp.omp_set_num_threads(2)
    x * 2.0
    gomp.omp_set_num_threads(4)
ints, column = QTensor(np.ones((1024, 1024), np.int32)), QTensor(np.ones((1024, 8), np.int32))
smaller = {"fewer threads": fewer_threads, "product of two bands": lambda: T.matmul(m, m),
           "convolution of two samples": lambda: conv(images),
           "integer product": lambda: T.matmul(ints, column)}[op]
x * 2.0
with_team = os_threads()
smaller()
deadline = time.monotonic() + 30
while os_threads() > with_team - 2 and time.monotonic() < deadline:  # the two threads left out end
    time.sleep(0.01)
out = {"ended": with_team - os_threads()}
hard = resource.getrlimit(resource.RLIMIT_AS)[1]
resource.setrlimit(resource.RLIMIT_AS, (mapped() + (16 << 20), hard))
before = os_threads()
out["equal"] = bool(np.array_equal((x * 2.0).to_numpy(), a * 2))
out["started_under_limit"] = os_threads() - before
resource.setrlimit(resource.RLIMIT_AS, (hard, hard))
x * 2.0
out["started_once_lifted"] = os_threads() - before
print(json.dumps(out))
"""


@pytest.mark.parametrize("op", ["fewer threads", "product of two bands", "convolution of two samples",
                                "integer product"])
def test_a_team_grown_again_under_an_address_space_limit_waits_for_room(op):
    got = run_probe("op = %r\n" % op + REGROWN_TEAM_PROBE, 4, OMP_STACKSIZE="64M", OPENBLAS_NUM_THREADS="1")
    assert got == {"ended": 2, "equal": True, "started_under_limit": 0, "started_once_lifted": 2}


# The child of a fork made after the engine's team ran: the child has none
# of the team's threads, yet its parallel calls must finish, with the
# parent's results. The parent gives the child a minute, then ends it.
FORK_PROBE = r"""
import json, os, signal, time
import numpy as np
from zazezad.tensor import QTensor
a = np.linspace(-1, 1, 1 << 20, dtype=np.float32)
x = QTensor(a)
want = (x * 2.0).to_numpy()
read, write = os.pipe()
pid = os.fork()
if pid == 0:
    got = (x * 2.0).to_numpy()
    os.write(write, b"1" if np.array_equal(got, want) else b"0")
    os._exit(0)
os.close(write)
deadline = time.monotonic() + 60
exited = False
while not exited and time.monotonic() < deadline:
    exited = os.waitpid(pid, os.WNOHANG) != (0, 0)
    time.sleep(0.01)
if not exited:
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
answer = os.read(read, 1)
print(json.dumps({"child": answer.decode() or "hung"}))
"""


def test_the_child_of_a_fork_after_a_parallel_call_finishes_its_own_parallel_calls():
    assert run_probe(FORK_PROBE, 4) == {"child": "1"}
