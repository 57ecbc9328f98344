"""Sort, argsort and top-k along axis 0 of float32 matrices on the emulated GPU
against the same calls on the host, timed in turn in one run, with their ratio
(GPU / host; above 1 the GPU is slower). The shapes go from 64 to 16,384
groups, so a cost that grows with the number of groups shows as a ratio that
grows down the table.

    PYTHONPATH=. ZAZEZAD_EMULATED_GPUS=2 /usr/bin/python3 bench/reductions/bench_gpu_sort.py [rounds]
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from interleaved_timing import interleaved_medians  # noqa: E402
from zazezad.tensor import QTensor, tensor as T  # noqa: E402

SHAPES = ((64, 1024), (256, 1024), (64, 4096), (512, 16384))
CALLS = {
    "sort": lambda x: T.sort(x, axis=0),
    "argsort": lambda x: T.argsort(x, axis=0),
    "topk 5": lambda x: T.topk(x, 5, axis=0),
}


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    load = os.getloadavg()
    print(f"load: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")
    print(f"{'float32, along axis 0':<28}{'host ms':>10}{'GPU ms':>10}{'GPU/host':>10}")
    rng = np.random.default_rng(0)
    for shape in SHAPES:
        a = rng.standard_normal(shape).astype(np.float32)
        host, gpu = QTensor(a), QTensor(a, device=1000)
        for name, call in CALLS.items():
            number = 1 if shape[0] * shape[1] > 1 << 20 else 3
            t = interleaved_medians([("host", lambda: call(host)), ("gpu", lambda: call(gpu))], rounds, number)
            print(f"{f'{name} {list(shape)}':<28}{t['host'] * 1e3:>10.2f}{t['gpu'] * 1e3:>10.2f}"
                  f"{t['gpu'] / t['host']:>10.2f}")


if __name__ == "__main__":
    main()
