"""The simulator's read-outs of this tree against another built tree (an earlier
release), timed in one run, taking turns round after round, each tree first in
alternate rounds.

Rows: ``probs(state, n, None)`` (every wire), ``probs`` of two wires, ``expval`` of
``PauliZ`` on every wire and ``MeasureAll(PauliZ)``, on a complex64 state of 4, 8, 12,
16 and 18 wires at batch 1 and 32 (16 and 18 wires at batch 1 only), on the host.
Each row prints this tree's time per call and the ratio this tree / the other tree
(above 1: this tree is slower), with the load average.

Each side runs in a worker process of its own (the trees by PYTHONPATH, since both
are `zazezad`) that times its own calls, so the hand-over is not counted. Build the
other tree in its own folder first, e.g.

    git worktree add ../old <commit> && (cd ../old && BUILD_DIR=$PWD/build scripts/build.sh)

then, from this tree's top folder:

    PYTHONPATH=. /usr/bin/python3 bench/vqc/bench_readout_release.py ../old [rounds] [read-out ...]

(read-outs by their row names, e.g. "probs all" expval; all by default).
`OMP_NUM_THREADS=1` gives both sides one thread.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from interleaved_timing import interleaved_self_timed_medians  # noqa: E402
from tree_worker import Worker, serve  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SIZES = [(4, 1), (4, 32), (8, 1), (8, 32), (12, 1), (12, 32), (16, 1), (18, 1)]
READOUTS = ("probs all", "probs 2", "expval", "MeasureAll")


# ---- the worker side: builds a case on first use, then times calls of it


def case(name):
    import numpy as np
    import zazezad.qnn.vqc as V
    from zazezad.tensor import QTensor

    readout, wires, batch = name.rsplit(" ", 2)
    wires, batch = int(wires), int(batch)
    machine = V.SimMachine(wires)
    machine.reset_states(batch)
    for w in range(wires):
        V.ry(q_machine=machine, wires=w, params=QTensor(np.full([batch, 1], 0.3 + 0.1 * w, np.float32)))
    state = machine.states
    if readout == "probs all":
        return lambda: V.probs(state, wires, None)
    if readout == "probs 2":
        return lambda: V.probs(state, wires, [wires - 1, 0])
    if readout == "expval":
        observables = [V.PauliZ() for _ in range(wires)]

        def expval():
            machine.states = state
            V.expval(machine, list(range(wires)), observables)
        return expval
    measure = V.MeasureAll(V.PauliZ)

    def measure_all():
        machine.states = state
        measure(q_machine=machine)
    return measure_all


def main():
    args = [a for a in sys.argv[1:] if not a.isdigit()]
    rounds = int(next((a for a in sys.argv[1:] if a.isdigit()), "21"))
    if not args:
        sys.exit("usage: bench_readout_release.py <other tree> [rounds] [read-out ...]")
    other_tree = os.path.abspath(args[0])
    readouts = [r for r in READOUTS if not args[1:] or r in args[1:]]
    this, other = Worker(__file__, ROOT), Worker(__file__, other_tree)
    load = os.getloadavg()
    print(f"load: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}; other tree: {other_tree}")
    print(f"{'read-out':<14}{'wires':>6}{'batch':>6}{'this ms':>10}{'other ms':>10}{'/ other':>9}")
    try:
        for readout in readouts:
            for wires, batch in SIZES:
                name = f"{readout} {wires} {batch}"
                number = 200 if wires <= 12 else 20
                t = interleaved_self_timed_medians([[("this", this.timer(name)), ("other", other.timer(name))]],
                                                   rounds=rounds, number=number)
                print(f"{readout:<14}{wires:>6}{batch:>6}{t['this'] * 1e3:>10.4f}{t['other'] * 1e3:>10.4f}"
                      f"{t['this'] / t['other']:>9.2f}", flush=True)
    finally:
        this.close()
        other.close()
    load = os.getloadavg()
    print(f"load after: {load[0]:.2f} {load[1]:.2f} {load[2]:.2f}")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--serve":
        serve(case)
    else:
        main()
