"""Medians of cases timed in turn, so a slow spell of the machine falls on every case alike."""
import statistics
import time


def interleaved_medians(cases, rounds=15, number=5):
    """The median time of one call of each ``(name, f)`` over ``rounds`` rounds of
    ``number`` calls, the cases taking turns within every round."""
    def timed(f):
        def run(count):
            start = time.perf_counter()
            for _ in range(count):
                f()
            return time.perf_counter() - start
        return run
    return interleaved_self_timed_medians([(name, timed(f)) for name, f in cases], rounds, number)


def interleaved_self_timed_medians(cases, rounds=15, number=5):
    """As interleaved_medians, for cases that time themselves: ``f(count)`` makes
    ``count`` calls and returns the seconds they took (a case run in another
    process reports its own time, so the hand-over is not counted)."""
    return {name: statistics.median(t) for name, t in interleaved_self_timed_rounds(cases, rounds, number).items()}


def interleaved_self_timed_rounds(cases, rounds=15, number=5):
    """The time of one call of each self-timed case in every round, as lists by name."""
    times = {name: [] for name, _ in cases}
    for _ in range(rounds):
        for name, f in cases:
            times[name].append(f(number) / number)
    return times


def median_ratio(times, name, other):
    """The median over the rounds of ``name``'s time over ``other``'s in the same round."""
    return statistics.median(a / b for a, b in zip(times[name], times[other]))
