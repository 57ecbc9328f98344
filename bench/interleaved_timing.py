"""Medians of cases timed in turn, so a slow spell of the machine falls on every case alike."""
import statistics
import time


def interleaved_medians(cases, rounds=15, number=5):
    """The median time of one call of each ``(name, f)`` over ``rounds`` rounds of
    ``number`` calls, the cases taking turns within every round."""
    times = {name: [] for name, _ in cases}
    for _ in range(rounds):
        for name, f in cases:
            start = time.perf_counter()
            for _ in range(number):
                f()
            times[name].append((time.perf_counter() - start) / number)
    return {name: statistics.median(t) for name, t in times.items()}
