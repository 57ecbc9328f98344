"""Times load_parameters of a file of 5,000 float32 arrays of 16 elements (about 975 kB at
protocol 2), and save_parameters of those tensors into a buffer, against the loader and
the saver of an earlier release, both in this process and on the same file, taking turns
round after round, each tree first in alternate rounds (the medians are compared). The
earlier loader is the release's own storage and reader modules, read from a work tree of it
(by default ../storage-old beside this tree: `git worktree add ../storage-old 2992c1a`);
both turn the arrays into tensors through this tree's engine, so the ratio is that of the
read paths. Then the same in separate processes, each tree with its own build (the release
tree built with `BUILD_DIR=<tree>/build scripts/build.sh` there): the trees take turns, a
process each, round after round, each first in alternate rounds, every process timing its
own loads. Also prints pickle.load of the same file for scale. Ratio this tree / release
(above 1: this tree is slower).

Run: PYTHONPATH=. /usr/bin/python3 bench/storage/bench_many_small_arrays.py [release tree] [rounds]
"""
import importlib.util
import io
import os
import pickle
import statistics
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from interleaved_timing import interleaved_medians, interleaved_self_timed_rounds  # noqa: E402

from zazezad.tensor import QTensor  # noqa: E402
from zazezad.utils import storage  # noqa: E402

ARRAYS, ELEMENTS = 5000, 16


def release_storage(tree):
    """The release's storage module, reading through its own reader."""
    def module(name, path):
        spec = importlib.util.spec_from_file_location(name, path)
        loaded = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(loaded)
        return loaded
    utils = os.path.join(tree, "zazezad", "utils")
    reader = module("release_safe_pickle", os.path.join(utils, "safe_pickle.py"))
    old_storage = module("release_storage", os.path.join(utils, "storage.py"))
    old_storage.safe_pickle = reader
    return old_storage


def timed_in(tree, path, number):
    """The median time of ``number`` loads of ``path`` in a fresh process on ``tree``'s own
    package and build."""
    code = ("import sys, time; from zazezad.utils.storage import load_parameters\n"
            "times = []\n"
            "for _ in range(%d):\n"
            "    start = time.perf_counter(); load_parameters(sys.argv[1]); times.append(time.perf_counter() - start)\n"
            "print(sorted(times)[len(times) // 2])" % number)
    out = subprocess.run([sys.executable, "-c", code, path], check=True, capture_output=True, text=True,
                         cwd=tree, env=dict(os.environ, PYTHONPATH=tree))
    return float(out.stdout.split()[-1])


def process_case(tree, path):
    """A self-timed case whose one call is a fresh process on ``tree`` reporting its median load."""
    return lambda count: sum(timed_in(tree, path, 7) for _ in range(count))


def main():
    here = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    tree = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(here), "storage-old")
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    rng = np.random.default_rng(0)
    buffer = io.BytesIO()
    tensors = {"layer%d.weight" % i: QTensor(rng.random(ELEMENTS, dtype=np.float32)) for i in range(ARRAYS)}
    storage.save_parameters(tensors, buffer)
    data = buffer.getvalue()
    old_storage = release_storage(tree)
    old_load = old_storage.load_parameters
    new, old = storage.load_parameters(io.BytesIO(data)), old_load(io.BytesIO(data))
    assert list(new) == list(old) and all(
        np.array_equal(new[k].to_numpy(), old[k].to_numpy()) for k in new)
    times = interleaved_medians([
        [("this tree", lambda: storage.load_parameters(io.BytesIO(data))),
         ("release", lambda: old_load(io.BytesIO(data)))],
        ("pickle.load", lambda: pickle.loads(data)),
        [("save, this tree", lambda: storage.save_parameters(tensors, io.BytesIO())),
         ("save, release", lambda: old_storage.save_parameters(tensors, io.BytesIO()))],
    ], rounds=rounds, number=3)
    print("load average: %s" % " ".join("%.2f" % x for x in os.getloadavg()))
    print("%d arrays of %d float32, a %d-byte file (protocol %d), release tree %s"
          % (ARRAYS, ELEMENTS, len(data), storage.DEFAULT_PROTOCOL, tree))
    for name, seconds in times.items():
        print("  %-16s %8.1f ms" % (name, seconds * 1e3))
    print("  ratio this tree / release: %.3f" % (times["this tree"] / times["release"]))
    print("  ratio this tree / pickle.load: %.2f" % (times["this tree"] / times["pickle.load"]))
    print("  save ratio this tree / release: %.3f" % (times["save, this tree"] / times["save, release"]))
    with tempfile.NamedTemporaryFile(suffix=".params") as f:
        f.write(data)
        f.flush()
        apart = interleaved_self_timed_rounds(
            [[("this tree", process_case(here, f.name)), ("release", process_case(tree, f.name))]],
            rounds=max(5, rounds // 2), number=1)
    mine, theirs = statistics.median(apart["this tree"]), statistics.median(apart["release"])
    print("each tree in processes of its own, from a file: this tree %.1f ms, release %.1f ms, ratio %.3f"
          % (mine * 1e3, theirs * 1e3, mine / theirs))


if __name__ == "__main__":
    main()
