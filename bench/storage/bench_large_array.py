"""Times save_parameters and load_parameters of one large float32 array (1 GiB by default)
against pickle.dump and pickle.load of the same dict of a NumPy array at the same protocol,
and the peak memory each adds: every case runs in a fresh process, which builds its input,
resets its peak resident size (/proc/self/clear_refs) and reports how far the peak rose above
what it held then. The cases take turns, round after round; times are medians, peaks the
largest seen. Ratios package / pickle (above 1: the package is slower), and peak rise / data.

Run: PYTHONPATH=. /usr/bin/python3 bench/storage/bench_large_array.py [MiB] [protocol] [rounds]
"""
import json
import os
import pickle
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

CHILD = "--child"


def _resident(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no %s in /proc/self/status" % field)


def _values(mib):
    return np.random.default_rng(0).standard_normal(mib << 18, dtype=np.float32)


def child(case, mib, protocol, path):
    from zazezad.tensor import QTensor
    from zazezad.utils import storage
    storage.DEFAULT_PROTOCOL = protocol
    if case == "save package":
        arg = {"w": QTensor(_values(mib))}
    elif case == "save pickle":
        arg = {"w": _values(mib)}
    else:
        arg = None
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the peak resident size starts again from here
    held = _resident("VmRSS")
    start = time.perf_counter()
    if case == "save package":
        storage.save_parameters(arg, path)
    elif case == "save pickle":
        with open(path, "wb") as f:
            pickle.dump(arg, f, protocol=protocol)
    elif case == "load package":
        arg = storage.load_parameters(path)
    else:
        with open(path, "rb") as f:
            arg = pickle.load(f)
    seconds = time.perf_counter() - start
    print(json.dumps({"seconds": seconds, "rise": _resident("VmHWM") - held}))


def run(case, mib, protocol, path):
    out = subprocess.run([sys.executable, __file__, CHILD, case, str(mib), str(protocol), path],
                         check=True, capture_output=True, text=True)
    return json.loads(out.stdout.splitlines()[-1])


def main():
    mib = int(sys.argv[1]) if len(sys.argv) > 1 else 1024
    protocol = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    folder = tempfile.mkdtemp(prefix="bench-params-")
    files = {"package": os.path.join(folder, "package.params"), "pickle": os.path.join(folder, "pickle.params")}
    cases = ["save package", "save pickle", "load package", "load pickle"]
    seen = {case: [] for case in cases}
    try:
        for _ in range(rounds):
            for case in cases:
                seen[case].append(run(case, mib, protocol, files[case.split()[1]]))
        same = open(files["package"], "rb").read() == open(files["pickle"], "rb").read()
    finally:
        for name in files.values():
            if os.path.exists(name):
                os.unlink(name)
        os.rmdir(folder)
    data = mib << 20
    print("load average: %s" % " ".join("%.2f" % x for x in os.getloadavg()))
    print("one float32 array of %d MiB, protocol %d, %d rounds; the two files are %s"
          % (mib, protocol, rounds, "the same bytes" if same else "DIFFERENT"))
    summary = {}
    for case in cases:
        seconds = statistics.median(r["seconds"] for r in seen[case])
        rise = max(r["rise"] for r in seen[case])
        summary[case] = seconds
        print("  %-13s %7.2f s   peak rise %6.0f MiB = %.2f x the data" % (case, seconds, rise / 2 ** 20, rise / data))
    for step in ("save", "load"):
        print("  %s: package / pickle time %.2f" % (step, summary[step + " package"] / summary[step + " pickle"]))


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == CHILD:
        child(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    else:
        main()
