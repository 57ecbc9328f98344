"""The memory a load takes to refuse a parameter file whose entry is text or a byte string
(200 MiB by default), this tree's loader against the storage and reader modules of other
trees (an earlier release, or the sources of an earlier commit: `git archive <commit>
zazezad/utils | tar -x -C <folder>`), read into the process as bench_many_small_arrays.py
reads them, all through this tree's engine. Each load runs in a fresh process that reports
how far its peak resident size rose while it read and refused the file (bench/peak_rise.py),
the loaders taking turns. Peak rise / file size.

Run: PYTHONPATH=. /usr/bin/python3 bench/storage/bench_refused_entries.py [MiB] [rounds] [tree ...]
"""
import os
import pickle
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from peak_rise import peak_rise_mib  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

LOADER = """
sys.path.insert(0, %r)
from bench_many_small_arrays import release_storage
load_parameters = release_storage(%r).load_parameters
"""

LOAD = """
try:
    load_parameters(%r)
except Exception:
    pass
"""


def main():
    mib = int(sys.argv[1]) if len(sys.argv) > 1 else 200
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    trees = sys.argv[3:] or ["/work/rel-4ddd545"]
    loaders = {"this tree": "from zazezad.utils.storage import load_parameters"}
    loaders.update((tree, LOADER % (HERE, tree)) for tree in trees)
    entries = {"text, protocol 4": ("a" * (mib << 20), 4), "text, protocol 2": ("a" * (mib << 20), 2),
               "bytes, protocol 4": (b"a" * (mib << 20), 4)}
    print("load average: %s" % " ".join("%.2f" % x for x in os.getloadavg()))
    print("an entry of %d MiB; peak rise / file size, the largest of %d rounds" % (mib, rounds))
    for name, (value, protocol) in entries.items():
        with tempfile.NamedTemporaryFile(suffix=".params") as f:
            f.write(pickle.dumps({"w": value}, protocol=protocol))
            f.flush()
            size = os.path.getsize(f.name) / 2 ** 20
            rises = {label: [] for label in loaders}
            for _ in range(rounds):
                for label, setup in loaders.items():
                    rises[label].append(peak_rise_mib(setup, LOAD % f.name))
        print("  %s: %s" % (name, ", ".join("%s %.2f" % (label, max(r) / size) for label, r in rises.items())))


if __name__ == "__main__":
    main()
