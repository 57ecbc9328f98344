"""Shots over many qubits: a 1,000-shot run that measures every qubit of a
24-qubit state against the evolution alone (the same gates, no measurement),
interleaved in one run, with each side's peak memory rise in states
(2^n amplitudes of 16 bytes). Targets: time at most 2x the evolution, peak rise
at most one state plus the result. Run from the repository root:
    PYTHONPATH=. /usr/bin/python3 bench/verazara/bench_shots.py [qubits] [rounds]
"""

import os
import statistics
import sys
import time

import verazara as vz

QUBITS = int(sys.argv[1]) if len(sys.argv) > 1 else 24
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
SHOTS = 1000


def _status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])
    raise RuntimeError("no %s in /proc/self/status" % field)


def timed_with_peak(run):
    """(seconds, peak resident rise in bytes) of one call: the kernel's high-water
    mark is reset first, so the rise is this call's own."""
    with open("/proc/self/clear_refs", "w") as refs:
        refs.write("5")
    before = _status_kib("VmRSS")
    start = time.perf_counter()
    run()
    seconds = time.perf_counter() - start
    return seconds, (_status_kib("VmHWM") - before) * 1024


def main():
    m = vz.CPUQVM()
    m.init_qvm()
    q, c = m.qAlloc_many(QUBITS), m.cAlloc_many(QUBITS)
    evolution = vz.QProg()
    for k in range(QUBITS):
        evolution << vz.H(q[k]) << vz.RY(q[k], 0.1 * k)
    for k in range(QUBITS - 1):
        evolution << vz.CNOT(q[k], q[k + 1])
    measured = vz.QProg() << evolution << vz.measure_all(q, c)

    def forget():
        m._last = None  # each side starts without the previous run's state

    sides = {"evolution": lambda: m.prob_run_list(evolution, []),
             "shots": lambda: m.run_with_configuration(measured, c, SHOTS)}
    times = {name: [] for name in sides}
    peaks = {name: [] for name in sides}
    for _ in range(ROUNDS):
        for name, run in sides.items():
            forget()
            seconds, peak = timed_with_peak(run)
            times[name].append(seconds)
            peaks[name].append(peak)
    state = (1 << QUBITS) * 16
    print("load average %.1f on %d cores; %d qubits, %d shots, %d rounds; OMP_NUM_THREADS=%s"
          % (os.getloadavg()[0], os.cpu_count(), QUBITS, SHOTS, ROUNDS, os.environ.get("OMP_NUM_THREADS", "unset")))
    for name in sides:
        print("%-9s median %7.3f s   peak rise %6.0f MB = %.2f states"
              % (name, statistics.median(times[name]), max(peaks[name]) / 2 ** 20, max(peaks[name]) / state))
    print("shots / evolution: %.2f  (target <= 2)" % (statistics.median(times["shots"]) /
                                                      statistics.median(times["evolution"])))


if __name__ == "__main__":
    main()
