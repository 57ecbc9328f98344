"""Medians of cases timed in turn, so a slow spell of the machine falls on every case alike.

Each item of ``cases`` is a case ``(name, f)`` or a group: a list of cases whose
order turns by one place each round, so each takes the first place in turn and
none always follows the same case. Two trees compared go in one group (they swap
places every round), so a row measures the trees, not the places they are timed
in (after another side's spinning threads, say); a case outside every group keeps
its place.

Where groups turn, what precedes a case must be balanced too: a pair alone in its
rounds has each tree follow itself every other round (its data still in the
caches, and on a shared core no switch between them), and that alone can make a
call a third faster. So the recorded rounds are rounded up to whole turns of every
group, and a first round is run as a lead-in and not recorded (before it came a
worker's warm-up call or another row, not a round of these cases): each case of a
group then holds each place, and follows each case, as often as the others do."""
import math
import statistics
import time


def interleaved_medians(cases, rounds=15, number=5):
    """The median time of one call of each case ``(name, f)`` over ``rounds`` rounds
    of ``number`` calls, the cases (and groups) taking turns within every round."""
    def timed(case):
        name, f = case

        def run(count):
            start = time.perf_counter()
            for _ in range(count):
                f()
            return time.perf_counter() - start
        return name, run
    return interleaved_self_timed_medians(
        [[timed(case) for case in item] if isinstance(item, list) else timed(item) for item in cases], rounds, number)


def interleaved_self_timed_medians(cases, rounds=15, number=5):
    """As interleaved_medians, for cases that time themselves: ``f(count)`` makes
    ``count`` calls and returns the seconds they took (a case run in another
    process reports its own time, so the hand-over is not counted)."""
    return {name: statistics.median(t) for name, t in interleaved_self_timed_rounds(cases, rounds, number).items()}


def interleaved_self_timed_rounds(cases, rounds=15, number=5):
    """The time of one call of each self-timed case in every round, as lists by name."""
    groups = [item if isinstance(item, list) else [item] for item in cases]
    turns = math.lcm(*(len(group) for group in groups))
    lead_in = 1 if turns > 1 else 0
    times = {name: [] for group in groups for name, _ in group}
    for r in range(lead_in + -(-rounds // turns) * turns):
        for group in groups:
            turn = r % len(group)
            for name, f in group[turn:] + group[:turn]:
                seconds = f(number) / number
                if r >= lead_in:
                    times[name].append(seconds)
    return times


def median_ratio(times, name, other):
    """The median over the rounds of ``name``'s time over ``other``'s in the same round."""
    return statistics.median(a / b for a, b in zip(times[name], times[other]))
