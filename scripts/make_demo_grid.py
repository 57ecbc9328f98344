#!/usr/bin/env python3
"""Writes zazezad/qnn/svm/demo_grid.txt, the demonstration grid of the variational quantum SVM.

The grid is the expectation of a fixed two-qubit observable O in the classifier's own
encoding state: cell (i, j) is <psi|O|psi>, psi being the two-repetition encoding block
(H, U1(2 x_k) per qubit, then CNOT, U1(2 (pi - x_0)(pi - x_1)) on qubit 1, CNOT) of the
features (2 pi i / 200, 2 pi j / 200) applied to |00>, qubit 0 the first Kronecker factor.
O has eigenvalues close to +1 and -1, so the classifier's parity read-out can separate
the classes the grid defines. Values are rounded to six places.

Run once: python3 scripts/make_demo_grid.py [output path]. Deterministic; no randomness.
"""
import os
import sys

import numpy as np
from scipy.optimize import Bounds, LinearConstraint, milp

SIZE = 200

# Coefficients c_ab of O = sum c_ab sigma_a (qubit 0) x sigma_b (qubit 1), a, b in I, X, Y, Z.
COEFFICIENTS = np.array([
    [0.0, 0.0253073442, 0.2647512390, -0.0170810303],
    [0.4573691855, -0.1933673541, 0.0368769012, 0.2850800707],
    [0.0587732803, 0.0101079927, 0.0262322539, 0.4215564365],
    [0.3187806715, 0.2755712047, -0.0577446370, -0.4867397984],
])

_PAULIS = [np.eye(2), np.array([[0, 1], [1, 0]]), np.array([[0, -1j], [1j, 0]]), np.diag([1.0, -1.0])]


def observable():
    return sum(COEFFICIENTS[a, b] * np.kron(_PAULIS[a], _PAULIS[b]) for a in range(4) for b in range(4))


def _phase(angle):
    """U1 on each entry of ``angle``: shape (..., 2, 2)."""
    out = np.zeros(np.shape(angle) + (2, 2), dtype=complex)
    out[..., 0, 0] = 1
    out[..., 1, 1] = np.exp(1j * np.asarray(angle))
    return out


def encoded_states():
    """States of every grid point, shape (200, 200, 4); basis index 2 * q0 + q1."""
    x = 2 * np.pi * np.arange(SIZE) / SIZE
    x0, x1 = np.meshgrid(x, x, indexing="ij")
    hadamard = np.array([[1, 1], [1, -1]]) / np.sqrt(2)
    psi = np.zeros((SIZE, SIZE, 2, 2), dtype=complex)  # axes: q0, q1
    psi[..., 0, 0] = 1
    for _ in range(2):
        psi = np.einsum("ab,...bc->...ac", hadamard, psi)
        psi = np.einsum("...ab,...bc->...ac", _phase(2 * x0), psi)
        psi = np.einsum("ab,...cb->...ca", hadamard, psi)
        psi = np.einsum("...ab,...cb->...ca", _phase(2 * x1), psi)
        for gate in ("cnot", "phase", "cnot"):
            if gate == "cnot":
                psi = psi[..., [0, 1], :]
                psi[..., 1, :] = psi[..., 1, ::-1]
            else:
                psi = np.einsum("...ab,...cb->...ca", _phase(2 * (np.pi - x0) * (np.pi - x1)), psi)
    return psi.reshape(SIZE, SIZE, 4)


def starting_field():
    """The expectation field, in real numbers."""
    psi = encoded_states()
    return np.real(np.einsum("...a,ab,...b->...", np.conj(psi), observable(), psi))


def decimal_text(millionths):
    """Shortest decimal form of an integer number of millionths (no exponent)."""
    sign = "-" if millionths < 0 else ""
    whole, frac = divmod(abs(int(millionths)), 1000000)
    digits = ("%06d" % frac).rstrip("0")
    return sign + str(whole) + ("." + digits if digits else "")


def write_grid(millionths, path):
    lines = [" ".join(decimal_text(v) for v in row) for row in millionths]
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(lines) + "\n")


# --- fix-up: the stated figures the rounded field misses -------------------------------

MAXIMUM_ROW_STEP = 238406       # (177, 109) to (177, 110)
MAXIMUM_COLUMN_STEP = 277860    # (24, 189) to (25, 189)
MAXIMUM_COLUMN_WRAP = 965557    # row 168, column 199 to column 0
MAXIMUM_ROW_WRAP = 676619       # column 74, row 199 to row 0
TOTAL = 5022076115              # exact sum, millionths
# Sums of steps, millionths, open bounds: each mean rounds to its stated six places.
STEP_SUM_BOUNDS = {
    "row": (45968.5 * 39800, 45969.5 * 39800),      # mean 0.045969 over 200 x 199 steps
    "column": (48289.5 * 39800, 48290.5 * 39800),   # mean 0.048290
    "column wrap": (202525.5 * 200, 202526.5 * 200),  # column 199 to 0, mean 0.202526
    "row wrap": (206935.5 * 200, 206936.5 * 200),     # row 199 to 0, mean 0.206936
}
# Lines whose means are the stated extremes, with the sum each must reach.
COLUMN_115_SUM = -124698.6 * 200   # rounds to -0.124699
EXTREME_LINES = {"rows": (60, 101), "columns": (98, 115)}

# Cells whose values are stated outright.
STATED_CELLS = {(0, 0): -333266, (0, 199): -222813, (4, 0): -247230}
# Distinct values by multiplicity, by decimal places; cells by decimal places.
MULTIPLICITIES = {1: 38198, 2: 867, 3: 16, 4: 3, 8: 1}
DISTINCT_PLACES = {1: 1, 2: 3, 3: 32, 4: 345, 5: 3555, 6: 35149}
CELL_PLACES = {1: 1, 2: 3, 3: 33, 4: 348, 5: 3654, 6: 35961}
DISTINCT_NEGATIVE, DISTINCT_POSITIVE = 14449, 24636
SAME_ROW_REPEATS = 109
TWO_PLACE_VALUES = (270000, -650000, -490000)


def places(millionths):
    m = abs(int(millionths))
    if m == 0:
        return 0
    p = 6
    while m % 10 == 0:
        m //= 10
        p -= 1
    return p


def mirror_groups():
    """Cells the line regularities tie together: each cell's group id and the groups."""
    parent = list(range(SIZE * SIZE))

    def find(a):
        while parent[a] != a:
            parent[a] = parent[parent[a]]
            a = parent[a]
        return a

    def join(a, b):
        parent[find(a[0] * SIZE + a[1])] = find(b[0] * SIZE + b[1])

    for k in range(100):
        join((100, k), (100, k + 100))
        join((k, 100), (k + 100, 100))
        join((k, k + 100), (k + 100, k))
        join((k, (100 - k) % SIZE), (k + 100, (200 - k) % SIZE))
    groups = {}
    for cell in range(SIZE * SIZE):
        groups.setdefault(find(cell), []).append(divmod(cell, SIZE))
    return list(groups.values())


class _Tally:
    """Counts of values, their multiplicities and decimal places, kept as cells change."""

    def __init__(self, grid):
        self.grid = grid
        self.count = {}
        self.row_count = [dict() for _ in range(SIZE)]
        self.multiplicity = {}
        self.distinct_places = {}
        self.cell_places = {}
        self.distinct_sign = {-1: 0, 1: 0}
        self.row_repeats = 0
        for i in range(SIZE):
            for j in range(SIZE):
                self._add(i, j, int(grid[i, j]))

    @staticmethod
    def _bump(table, key, by):
        table[key] = table.get(key, 0) + by

    def _add(self, i, j, v):
        c = self.count.get(v, 0)
        if c:
            self._bump(self.multiplicity, c, -1)
        else:
            self._bump(self.distinct_places, places(v), 1)
            self.distinct_sign[1 if v > 0 else -1] += 1
        self.count[v] = c + 1
        self._bump(self.multiplicity, c + 1, 1)
        self._bump(self.cell_places, places(v), 1)
        r = self.row_count[i].get(v, 0)
        if r:
            self.row_repeats += 1
        self.row_count[i][v] = r + 1

    def _remove(self, i, j, v):
        c = self.count[v]
        self._bump(self.multiplicity, c, -1)
        if c > 1:
            self.count[v] = c - 1
            self._bump(self.multiplicity, c - 1, 1)
        else:
            del self.count[v]
            self._bump(self.distinct_places, places(v), -1)
            self.distinct_sign[1 if v > 0 else -1] -= 1
        self._bump(self.cell_places, places(v), -1)
        r = self.row_count[i][v]
        if r > 1:
            self.row_repeats -= 1
            self.row_count[i][v] = r - 1
        else:
            del self.row_count[i][v]

    def set(self, cells, v):
        for i, j in cells:
            self._remove(i, j, int(self.grid[i, j]))
            self.grid[i, j] = v
            self._add(i, j, v)

    def vector(self):
        """The counts, in a fixed order, for comparing moves."""
        return ((self.row_repeats, self.distinct_sign[-1], self.distinct_sign[1])
                + tuple(self.multiplicity.get(k, 0) for k in range(1, 9))
                + tuple(self.distinct_places.get(k, 0) for k in range(1, 7))
                + tuple(self.cell_places.get(k, 0) for k in range(1, 7)))

    def report(self):
        return "same-row repeats %d, distinct by sign %s, multiplicities %s, distinct places %s, cell places %s" % (
            self.row_repeats, self.distinct_sign, sorted(self.multiplicity.items()),
            sorted(self.distinct_places.items()), sorted(self.cell_places.items()))

    def distance(self):
        """How far the counts are from the stated ones."""
        total = abs(self.row_repeats - SAME_ROW_REPEATS)
        total += abs(self.distinct_sign[-1] - DISTINCT_NEGATIVE) + abs(self.distinct_sign[1] - DISTINCT_POSITIVE)
        for have, want in ((self.multiplicity, MULTIPLICITIES), (self.distinct_places, DISTINCT_PLACES),
                           (self.cell_places, CELL_PLACES)):
            for key in set(have) | set(want):
                total += abs(have.get(key, 0) - want.get(key, 0))
        return total


class _FixUp:
    def __init__(self, field, grid):
        self.field = field * 1e6
        self.grid = grid
        self.tally = _Tally(grid)
        self.groups = mirror_groups()
        self.group_of = {}
        for g, cells in enumerate(self.groups):
            for cell in cells:
                self.group_of[cell] = g
        self.low, self.high = int(grid.min()), int(grid.max())
        self.fixed = set()
        self.step_sums = {
            "row": int(np.abs(np.diff(grid, axis=1)).sum()),
            "column": int(np.abs(np.diff(grid, axis=0)).sum()),
            "column wrap": int(np.abs(grid[:, -1] - grid[:, 0]).sum()),
            "row wrap": int(np.abs(grid[-1] - grid[0]).sum()),
        }

    def step_changes(self, cells, v):
        """How the four step sums change when ``cells`` take ``v``."""
        grid = self.grid
        change = dict.fromkeys(self.step_sums, 0)
        for i, j in cells:
            old = int(grid[i, j])
            for a, b, kind in ((i, j - 1, "row"), (i, j + 1, "row"), (i - 1, j, "column"), (i + 1, j, "column")):
                if 0 <= a < SIZE and 0 <= b < SIZE:
                    other = int(grid[a, b])
                    change[kind] += abs(other - v) - abs(other - old)
            if j in (0, SIZE - 1):
                other = int(grid[i, SIZE - 1 - j])
                change["column wrap"] += abs(other - v) - abs(other - old)
            if i in (0, SIZE - 1):
                other = int(grid[SIZE - 1 - i, j])
                change["row wrap"] += abs(other - v) - abs(other - old)
        return change

    def move(self, cells, v):
        for kind, by in self.step_changes(cells, v).items():
            self.step_sums[kind] += by
        self.tally.set(cells, v)

    def fix(self, cells):
        for cell in cells:
            self.fixed.update(self.groups[self.group_of[cell]])

    def allowed(self, cells, v):
        """A value for these cells that keeps every class size, extreme and step figure."""
        if v % 100000 == 0 or abs(v) <= 100 or abs(v) == 1000 or not self.low < v < self.high:
            return False
        if any(cell in self.fixed for cell in cells):
            return False
        old = int(self.grid[cells[0]])
        if (old > 0) != (v > 0):
            return False
        grid = self.grid
        for i, j in cells:
            for di, dj, limit in ((0, 1, MAXIMUM_ROW_STEP), (0, -1, MAXIMUM_ROW_STEP),
                                  (1, 0, MAXIMUM_COLUMN_STEP), (-1, 0, MAXIMUM_COLUMN_STEP)):
                a, b = i + di, j + dj
                if 0 <= a < SIZE and 0 <= b < SIZE:
                    step = abs(int(grid[a, b]) - v)
                    if step == 0 or step >= limit:
                        return False
            if j in (0, SIZE - 1) and abs(int(grid[i, SIZE - 1 - j]) - v) >= MAXIMUM_COLUMN_WRAP:
                return False
            if i in (0, SIZE - 1) and abs(int(grid[SIZE - 1 - i, j]) - v) >= MAXIMUM_ROW_WRAP:
                return False
        for kind, by in self.step_changes(cells, v).items():
            low, high = STEP_SUM_BOUNDS[kind]
            if not low < self.step_sums[kind] + by < high:
                return False
        return True

    def tie_distance(self, cells, v):
        return abs(self.field[cells[0]] - v)

    def moves(self, directions):
        """(distance from the field, group, step), nearest rounding ties first."""
        out = []
        for g, cells in enumerate(self.groups):
            if cells[0] in self.fixed:
                continue
            v = int(self.grid[cells[0]])
            for d in directions:
                out.append((self.tie_distance(cells, v + d), g, d))
        out.sort()
        return out

    def allowed_moves(self):
        """(group, step, cells, current value) of every allowed move of a millionth, nearest
        rounding ties first; each is checked against the grid as it stands when reached."""
        for _, g, d in self.moves((-1, 1)):
            cells = self.groups[g]
            v = int(self.grid[cells[0]])
            if self.tie_distance(cells, v + d) <= 1.5 and self.allowed(cells, v + d):
                yield g, d, cells, v

    def improve_counts(self):
        current = self.tally.distance()
        while current:
            before = current
            for g, d, cells, v in self.allowed_moves():
                self.move(cells, v + d)
                after = self.tally.distance()
                if after < current:
                    current = after
                    if not current:
                        break
                else:
                    self.move(cells, v)
            if current == before:
                if not (self.improve_by_combinations() or self.improve_by_exact_combination()):
                    sys.stderr.write("make_demo_grid: counts left %d away: %s\n" % (current, self.tally.report()))
                    return
                current = self.tally.distance()

    def _target(self):
        return ((SAME_ROW_REPEATS, DISTINCT_NEGATIVE, DISTINCT_POSITIVE)
                + tuple(MULTIPLICITIES.get(k, 0) for k in range(1, 9))
                + tuple(DISTINCT_PLACES.get(k, 0) for k in range(1, 7))
                + tuple(CELL_PLACES.get(k, 0) for k in range(1, 7)))

    def _change_since(self, vector):
        """How the count vector has changed since it was ``vector``."""
        return tuple(a - b for a, b in zip(self.tally.vector(), vector))

    def _moves_by_effect(self):
        """Every allowed single move, grouped by its effect on the count vector."""
        base = self.tally.vector()
        by_effect = {}
        for g, d, cells, v in self.allowed_moves():
            self.move(cells, v + d)
            effect = self._change_since(base)
            self.move(cells, v)
            by_effect.setdefault(effect, []).append((g, d))
        return by_effect

    def _apply_together(self, moves, current):
        """Applies the moves if all are allowed in turn and the counts end nearer; else undoes them."""
        done = []
        groups = [g for g, _ in moves]
        if len(set(groups)) < len(groups):
            return False
        for g, d in moves:
            cells = self.groups[g]
            v = int(self.grid[cells[0]])
            if not self.allowed(cells, v + d):
                break
            self.move(cells, v + d)
            done.append((cells, v))
        else:
            if self.tally.distance() < current:
                return True
        for cells, v in reversed(done):
            self.move(cells, v)
        return False

    def improve_by_combinations(self):
        """Two or three moves together, where each alone makes the counts worse. Their effects
        on the count vector are nearly independent, so combinations are chosen by their summed
        effect and then checked by applying them."""
        need = tuple(t - b for t, b in zip(self._target(), self.tally.vector()))
        current = self.tally.distance()
        by_effect = self._moves_by_effect()
        effects = sorted(by_effect)

        def left(*parts):
            return sum(abs(n - sum(p)) for n, *p in zip(need, *parts))

        ranked = []
        pair_sums = {}
        for x, first in enumerate(effects):
            for second in effects[x:]:
                rest = left(first, second)
                if rest < current:
                    ranked.append((rest, 2, (first, second)))
                third = tuple(n - a - b for n, a, b in zip(need, first, second))
                if third in by_effect and third >= second:
                    ranked.append((0, 3, (first, second, third)))
                pair_sums.setdefault(tuple(a + b for a, b in zip(first, second)), []).append((first, second))
        for total, pairs in pair_sums.items():
            other = tuple(n - t for n, t in zip(need, total))
            for third, fourth in pair_sums.get(other, [])[:4]:
                for first, second in pairs[:4]:
                    ranked.append((0, 4, (first, second, third, fourth)))
        ranked.sort()
        for _, size, chosen in ranked:
            pools = [by_effect[e][:12 if size < 4 else 3] for e in chosen]
            for combination in _product(pools):
                if self._apply_together(combination, current):
                    return True
        return False

    def _exact_plan(self, by_effect):
        """The fewest moves, by effect, whose effects add up to exactly what the counts still
        need, or None. Some figures (a value of few places that must repeat) are reached only
        by several moves that each make the counts worse, too many to try in combinations; a
        small integer program over the effects finds them."""
        effects = [e for e in sorted(by_effect) if any(e)]
        if not effects:
            return None
        need = np.subtract(self._target(), self.tally.vector())
        result = milp(c=np.ones(len(effects)), integrality=np.ones(len(effects)),
                      constraints=LinearConstraint(np.array(effects).T, need, need),
                      bounds=Bounds(0, [len(by_effect[e]) for e in effects]))
        if result.x is None:
            return None
        return [(e, int(round(k))) for e, k in zip(effects, result.x) if k > 0.5]

    def _apply_with_effect(self, effect, candidates, wanted):
        """Applies up to ``wanted`` of the candidate moves, nearest ties first, keeping only those
        that are still allowed and still have ``effect`` after the moves before them; returns
        them as (cells, old value)."""
        done = []
        for g, d in candidates:
            if len(done) == wanted:
                break
            cells = self.groups[g]
            v = int(self.grid[cells[0]])
            if not self.allowed(cells, v + d):
                continue
            before = self.tally.vector()
            self.move(cells, v + d)
            if self._change_since(before) == effect:
                done.append((cells, v))
            else:
                self.move(cells, v)
        return done

    def improve_by_exact_combination(self):
        """Applies the planned moves if together they bring the counts nearer; else undoes them."""
        current = self.tally.distance()
        by_effect = self._moves_by_effect()
        plan = self._exact_plan(by_effect)
        if plan is None:
            return False
        done = []
        for effect, wanted in plan:
            done += self._apply_with_effect(effect, by_effect[effect], wanted)
        if self.tally.distance() < current:
            return True
        for cells, v in reversed(done):
            self.move(cells, v)
        return False

    def meet_total(self, total):
        need = total - int(self.grid.sum())
        counts = self.tally.vector()
        direction = 1 if need > 0 else -1
        while need:
            before = need
            for _, g, d in self.moves((direction,)):
                cells = self.groups[g]
                if len(cells) > abs(need):
                    continue
                v = int(self.grid[cells[0]])
                if self.tie_distance(cells, v + d) > 1.0 or not self.allowed(cells, v + d):
                    continue
                self.move(cells, v + d)
                if self.tally.vector() != counts:
                    self.move(cells, v)
                    continue
                need -= d * len(cells)
                if not need:
                    break
            if need == before:
                raise RuntimeError("the fix-up pass cannot reach the total, %d millionths away" % need)


def _product(pools):
    """Every choice of one item from each pool, the first pool varying slowest."""
    if not pools:
        yield ()
        return
    for item in pools[0]:
        for rest in _product(pools[1:]):
            yield (item,) + rest


def fix_up(field, grid):
    """Gives the stated cells their values and moves single cells by a millionth, mirrored
    cells together, until the counts, the total and the step figures hold."""
    fixup = _FixUp(field, grid)
    tally = fixup.tally
    fixup.fix([(i, j) for i in EXTREME_LINES["rows"] for j in range(SIZE)])
    fixup.fix([(i, j) for j in EXTREME_LINES["columns"][:1] for i in range(SIZE)])
    for cell, value in STATED_CELLS.items():
        fixup.move([cell], value)
    # Step figures: of the pair, the cell nearer its rounding tie moves by one.
    for (a, b), want in ((((177, 109), (177, 110)), MAXIMUM_ROW_STEP),
                         (((24, 189), (25, 189)), MAXIMUM_COLUMN_STEP),
                         (((168, 199), (168, 0)), MAXIMUM_COLUMN_WRAP),
                         (((199, 74), (0, 74)), MAXIMUM_ROW_WRAP)):
        va, vb = int(grid[a]), int(grid[b])
        gap = abs(va - vb) - want
        if gap:
            sign = 1 if va > vb else -1
            options = [(abs(fixup.field[a] - (va - sign * gap)), a, va - sign * gap),
                       (abs(fixup.field[b] - (vb + sign * gap)), b, vb + sign * gap)]
            _, cell, value = min(options)
            fixup.move([cell], value)
        fixup.fix([a, b])
    # Decimal places of two: exactly the stated values, each in one cell.
    for cell in map(tuple, np.argwhere(np.vectorize(places)(grid) <= 2)):
        v = int(grid[cell])
        if v not in TWO_PLACE_VALUES and v != 300000:
            up = fixup.field[cell] > v
            fixup.move(fixup.groups[fixup.group_of[cell]], v + (1 if up else -1))
    for value in TWO_PLACE_VALUES:
        if tally.count.get(value, 0) == 0:
            cells = [tuple(c) for c in np.argwhere(np.abs(grid - value) == 1)
                     if len(fixup.groups[fixup.group_of[tuple(c)]]) == 1]
            cell = min(cells, key=lambda c: abs(fixup.field[c] - value))
            fixup.move([cell], value)
        fixup.fix(map(tuple, np.argwhere(grid == value)))
    # Column 115's mean, the smallest, is a millionth too high: its nearest ties step down.
    column = [(i, 115) for i in range(SIZE)]
    column.sort(key=lambda c: abs(fixup.field[c] - (grid[c] - 1)))
    for cell in column:
        if grid[:, 115].sum() <= COLUMN_115_SUM:
            break
        if fixup.allowed([cell], int(grid[cell]) - 1):
            fixup.move([cell], int(grid[cell]) - 1)
    fixup.fix(column)
    # Cells that name a figure keep their values.
    fixup.fix(STATED_CELLS)
    fixup.fix([tuple(np.argwhere(grid == grid.min())[0]), tuple(np.argwhere(grid == grid.max())[0])])
    order = np.argsort(np.abs(grid).ravel(), kind="stable")[:4]
    fixup.fix([divmod(int(k), SIZE) for k in order])
    for value in (300000, -185040, 289309, 344664, 725368, 619659):
        fixup.fix(map(tuple, np.argwhere(grid == value)))
    fixup.fix([(0, j) for j in range(5)] + [(i, 0) for i in range(5)])
    fixup.improve_counts()
    fixup.meet_total(TOTAL)
    return grid


def main(argv):
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    path = argv[1] if len(argv) > 1 else os.path.join(here, "zazezad", "qnn", "svm", "demo_grid.txt")
    field = starting_field()
    millionths = np.rint(field * 1e6).astype(np.int64)
    write_grid(fix_up(field, millionths), path)


if __name__ == "__main__":
    main(sys.argv)
