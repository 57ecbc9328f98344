from collections import Counter

import numpy as np
import pytest
from scipy import ndimage


def test_default_shapes_and_labels(cs):
    np.random.seed(0)
    train, test, train_label, test_label, total = cs.gen_vqc_qsvm_data()
    assert [a.shape for a in (train, test, train_label, test_label, total)] == [(40, 2), (20, 2), (40,), (20,),
                                                                               (200, 200)]
    assert train_label.tolist() == [1] * 20 + [0] * 20 and test_label.tolist() == [1] * 10 + [0] * 10
    assert train_label.dtype == np.int64 and total.dtype == np.float64
    assert Counter(total.ravel().tolist()) == {1.0: 16210, -1.0: 8436, 0.0: 15354}
    assert total[112, 58] == 0


def replay(total, k):
    """The points of both classes from NumPy's choice(200), twice per attempt."""
    classes = []
    for mark in (1, -1):
        points = []
        while len(points) < k:
            i, j = np.random.choice(200), np.random.choice(200)
            if total[i][j] == mark:
                points.append([(2 * np.pi * i) / 200, (2 * np.pi * j) / 200])
        classes.append(np.array(points))
    return classes


def test_draws_replay(cs):
    np.random.seed(11)
    train, test, _, _, total = cs.gen_vqc_qsvm_data(4, 2)
    np.random.seed(11)
    a, b = replay(total, 6)
    assert train.tolist() == b[:4].tolist() + a[:4].tolist()
    assert test.tolist() == b[4:].tolist() + a[4:].tolist()


def test_coordinates_of_grid_indices(cs, monkeypatch):
    marks = cs.gen_vqc_qsvm_data(0, 0, 0)[4]
    wanted = {1: 0.031415926535897934, 50: 1.5707963267948966, 100: 3.141592653589793, 199: 6.2517693806436885}
    draws, where = {1: [], -1: []}, {1: [], -1: []}
    for mark in (1, -1):
        for index in wanted:
            rows = [j for j in range(200) if marks[index, j] == mark]
            columns = [i for i in range(200) if marks[i, index] == mark]
            draws[mark] += [index, rows[0]] if rows else [columns[0], index]
            where[mark].append(0 if rows else 1)
    script = iter(draws[1] + draws[-1])
    monkeypatch.setattr(np.random, "choice", lambda n: next(script))
    train = cs.gen_vqc_qsvm_data(4, 0, 0)[0]
    # Label 1 rows (mark -1, drawn second) come first, then the label 0 rows.
    for part, mark in ((train[4:], 1), (train[:4], -1)):
        assert [part[k, axis] for k, axis in enumerate(where[mark])] == list(wanted.values())


@pytest.mark.parametrize("args, kwargs, text", [
    ((1, 2, 0.3, 4), {}, "gen_vqc_qsvm_data"),
    ((), {"size": 3}, "size"),
    ((1,), {"training_size": 2}, "training_size"),
])
def test_argument_errors(cs, args, kwargs, text):
    with pytest.raises(TypeError, match=text):
        cs.gen_vqc_qsvm_data(*args, **kwargs)


def test_values_fail_where_they_are_used(cs):
    with pytest.raises(TypeError):
        cs.gen_vqc_qsvm_data(None)
    with pytest.raises(ValueError):
        cs.gen_vqc_qsvm_data(-5, 2)
    with pytest.raises(TypeError):
        cs.gen_vqc_qsvm_data(1.5, 2)


@pytest.mark.parametrize("gap, plus, minus", [(0, 25225, 14775), (-0.2, 25225, 14775)])
def test_small_gaps_leave_no_mark_zero(cs, gap, plus, minus):
    total = cs.gen_vqc_qsvm_data(0, 0, gap)[4]
    assert (total == 0).sum() == 0
    if gap == 0:
        assert ((total == 1).sum(), (total == -1).sum()) == (plus, minus)


def test_a_wide_gap_repeats_points(cs):
    np.random.seed(2)
    train, test, _, _, total = cs.gen_vqc_qsvm_data(gap=0.99)
    assert ((total == 1).sum(), (total == -1).sum()) == (3, 8)
    points = np.concatenate((train, test))
    assert len({tuple(p) for p in points[np.r_[0:20, 40:50]]}) <= 8
    assert len({tuple(p) for p in points[np.r_[20:40, 50:60]]}) <= 3


@pytest.mark.parametrize("sizes, shapes", [
    ((0, 10), [(0, 2), (20, 2), (0,), (20,)]),
    ((0, 0), [(0, 2), (0, 2), (0,), (0,)]),
    ((-3, 10), [(8, 2), (6, 2), (8,), (6,)]),
    ((20, -5), [(30, 2), (0, 2), (30,), (0,)]),
])
def test_sizes(cs, sizes, shapes):
    np.random.seed(3)
    out = cs.gen_vqc_qsvm_data(*sizes)
    assert [a.shape for a in out[:4]] == shapes and out[4].shape == (200, 200)


@pytest.mark.parametrize("gap, text", [
    (0.995, "gap 0.995 leaves no grid point of class 0"),
    (-0.998, "gap -0.998 leaves no grid point of class 1"),
    (float("nan"), "gap nan leaves no grid point of class 0"),
])
def test_a_gap_without_a_class(cs, gap, text):
    np.random.seed(6)
    state = np.random.get_state()[1].copy()
    with pytest.raises(ValueError) as info:
        cs.gen_vqc_qsvm_data(gap=gap)
    assert str(info.value) == text and np.array_equal(np.random.get_state()[1], state)
    assert cs.gen_vqc_qsvm_data(0, 0, gap)[0].shape == (0, 2)


def test_grid_copies(cs):
    a, b = cs._demo_grid(), cs._demo_grid()
    assert a is not b and a.flags.writeable and a.flags.owndata and np.array_equal(a, b)
    a[0, 0] = 5.0
    assert b[0, 0] == cs._demo_grid()[0, 0] == -0.333266


# The demo grid, one row per stated figure. Values are read as integer millionths.

def _grid():
    text = open(__import__("zazezad.qnn.svm.circuit_svm", fromlist=["x"])._DEMO_GRID_FILE).read().split()
    assert all(len(t.split(".")[-1]) <= 6 and "e" not in t for t in text)
    return np.array([round(float(t) * 1e6) for t in text], dtype=np.int64).reshape(200, 200)


M = _grid()


def places(v):
    v, p = abs(int(v)), 6
    while v and v % 10 == 0:
        v, p = v // 10, p - 1
    return p


COUNT = Counter(M.ravel().tolist())


def repeats(rows):
    seen, same_row, total = set(), 0, 0
    for row in rows:
        in_row = set()
        for v in row.tolist():
            total += v in seen
            same_row += v in in_row
            seen.add(v)
            in_row.add(v)
    return total, same_row


def mean6(values):
    return round(float(np.mean(values)) / 1e6, 6)


def cells_of(v):
    return [tuple(c) for c in np.argwhere(M == v).tolist()]


def signs(a, axis):
    s = np.sign(a)
    changes = (np.diff(s, axis=axis) != 0).sum(axis=axis)
    return int(changes.min()), int(changes.max()), Counter(changes.tolist()).most_common(1)[0]


def regions(mask):
    labels, count = ndimage.label(mask)
    return count, int(np.bincount(labels.ravel())[1:].max())


I = np.arange(100)
BLOCKS = [
    [-0.4, 0.5, 0.3, 0.1, -0.3, -0.4, 0.5, 0.4, 0.2, -0.4], [0.3, 0.5, 0.0, 0.0, 0.0, 0.3, 0.4, -0.1, 0.0, 0.1],
    [0.5, -0.3, -0.5, 0.2, 0.1, 0.2, 0.5, -0.5, -0.4, 0.6], [0.0, 0.0, 0.2, 0.1, 0.6, -0.2, -0.2, 0.2, 0.0, 0.3],
    [-0.4, 0.1, 0.4, 0.6, 0.5, 0.2, 0.2, 0.3, 0.2, -0.1], [-0.3, 0.4, 0.7, 0.1, 0.0, 0.0, 0.6, 0.6, 0.2, -0.1],
    [0.2, 0.3, 0.7, -0.2, 0.3, 0.4, 0.3, 0.4, 0.0, 0.1], [0.6, -0.2, -0.3, 0.2, 0.4, 0.2, 0.3, -0.4, -0.6, 0.4],
    [0.2, 0.1, -0.2, 0.2, 0.4, 0.2, 0.0, -0.2, 0.2, 0.5], [-0.5, 0.2, 0.4, 0.4, -0.1, -0.4, 0.0, 0.4, 0.4, -0.1],
]
GAPS = [(0, 25225, 14775), (1, 22686, 12601), (2, 19485, 10531), (3, 16210, 8436), (4, 12747, 6641),
        (5, 9445, 4657), (6, 6527, 2896), (7, 3909, 1626), (8, 1936, 788), (9, 563, 222)]

FIGURES = [
    ("shape", lambda: M.shape, (200, 200)),
    ("distinct values", lambda: len(COUNT), 39085),
    ("distinct values by sign", lambda: (sum(v < 0 for v in COUNT), sum(v > 0 for v in COUNT)), (14449, 24636)),
    ("values by multiplicity", lambda: sorted(Counter(COUNT.values()).items()),
     [(1, 38198), (2, 867), (3, 16), (4, 3), (8, 1)]),
    ("repeats and same-row repeats", lambda: repeats(M), (915, 109)),
    ("cells by sign", lambda: ((M > 0).sum(), (M < 0).sum(), (M == 0).sum()), (25225, 14775, 0)),
    ("cells by decimal places", lambda: sorted(Counter(places(v) for v in M.ravel()).items()),
     [(1, 1), (2, 3), (3, 33), (4, 348), (5, 3654), (6, 35961)]),
    ("distinct values by decimal places", lambda: sorted(Counter(places(v) for v in COUNT).items()),
     [(1, 1), (2, 3), (3, 32), (4, 345), (5, 3555), (6, 35149)]),
    ("values of two or fewer places", lambda: sorted((v, cells_of(v)) for v in COUNT if places(v) <= 2),
     [(-650000, cells_of(-650000)), (-490000, cells_of(-490000)), (270000, cells_of(270000)),
      (300000, [(112, 58)])]),
    ("one cell each for the short values", lambda: [COUNT[v] for v in (-650000, -490000, 270000, 300000)],
     [1, 1, 1, 1]),
    ("minimum and its cell", lambda: (M.min(), cells_of(M.min())), (-997419, [(42, 159)])),
    ("maximum and its cell", lambda: (M.max(), cells_of(M.max())), (993557, [(124, 48)])),
    ("smallest magnitudes", lambda: [(int(M[c]), c) for c in
                                      [divmod(int(k), 200) for k in np.argsort(np.abs(M).ravel(), kind="stable")[:4]]],
     [(38, (196, 97)), (-65, (70, 63)), (-74, (79, 17)), (92, (191, 78))]),
    ("cells within 0.001 of zero", lambda: (np.abs(M) <= 1000).sum(), 56),
    ("no other module constant", lambda: [COUNT[v] for v in (0, 1000000, -1000000, 100, 1000, -1000)], [0] * 6),
    ("exact sum and mean", lambda: (int(M.sum()), round(M.sum() / 40000 / 1e6, 6)), (5022076115, 0.125552)),
    ("row mean extremes", lambda: (mean6(M[60]), int(M.mean(1).argmin()), mean6(M[101]), int(M.mean(1).argmax())),
     (-0.050631, 60, 0.472107, 101)),
    ("column mean extremes",
     lambda: (mean6(M[:, 115]), int(M.mean(0).argmin()), mean6(M[:, 98]), int(M.mean(0).argmax())),
     (-0.124699, 115, 0.363424, 98)),
    ("most frequent value", lambda: COUNT.most_common(1)[0], (289309, 8)),
    ("row steps", lambda: (int(np.abs(np.diff(M, axis=1)).max()), [tuple(c) for c in np.argwhere(
        np.abs(np.diff(M, axis=1)) == np.abs(np.diff(M, axis=1)).max()).tolist()],
        mean6(np.abs(np.diff(M, axis=1)))), (238406, [(177, 109)], 0.045969)),
    ("column steps", lambda: (int(np.abs(np.diff(M, axis=0)).max()), [tuple(c) for c in np.argwhere(
        np.abs(np.diff(M, axis=0)) == np.abs(np.diff(M, axis=0)).max()).tolist()],
        mean6(np.abs(np.diff(M, axis=0)))), (277860, [(24, 189)], 0.04829)),
    ("second differences", lambda: (np.abs(np.diff(M, 2, axis=1)).max() < 76000,
                                    np.abs(np.diff(M, 2, axis=0)).max() < 99000), (True, True)),
    ("no equal neighbours", lambda: ((np.diff(M, axis=1) == 0).sum(), (np.diff(M, axis=0) == 0).sum()), (0, 0)),
    ("sign changes along rows", lambda: signs(M, 1), (2, 14, (4, 56))),
    ("sign changes along columns", lambda: signs(M, 0), (2, 14, (4, 59))),
    ("column wrap-around", lambda: (int(np.abs(M[:, 199] - M[:, 0]).max()), int(np.abs(M[:, 199] - M[:, 0]).argmax()),
                                    mean6(np.abs(M[:, 199] - M[:, 0]))), (965557, 168, 0.202526)),
    ("row wrap-around", lambda: (int(np.abs(M[199] - M[0]).max()), int(np.abs(M[199] - M[0]).argmax()),
                                 mean6(np.abs(M[199] - M[0]))), (676619, 74, 0.206936)),
    ("line regularities", lambda: (np.array_equal(M[100, :100], M[100, 100:]), np.array_equal(M[:100, 100], M[100:, 100]),
                                   np.array_equal(M[I, I + 100], M[I + 100, I]),
                                   np.array_equal(M[I, (100 - I) % 200], M[I + 100, (200 - I) % 200])), (True,) * 4),
    ("no symmetry of the whole", lambda: min(np.abs(M - t).max() for t in (
        M.T, M[::-1], M[:, ::-1], np.roll(M, 100, 0), np.roll(M, 100, 1), np.roll(M, (100, 100), (0, 1)))) > 900000,
     True),
    ("the value -0.18504", lambda: [int(M[c]) for c in ((0, 100), (100, 0), (100, 100))], [-185040] * 3),
    ("cells of 0.289309", lambda: cells_of(289309),
     [(25, 25), (25, 125), (75, 75), (75, 175), (125, 25), (125, 125), (175, 75), (175, 175)]),
    ("cells of 0.344664", lambda: cells_of(344664), [(25, 75), (75, 25), (125, 175), (175, 125)]),
    ("cells of 0.725368", lambda: cells_of(725368), [(25, 100), (75, 100), (125, 100), (175, 100)]),
    ("cells of 0.619659", lambda: cells_of(619659), [(100, 25), (100, 75), (100, 125), (100, 175)]),
    ("class sizes by gap", lambda: [(g, (M > g * 100000).sum(), (M < -g * 100000).sum()) for g, _, _ in GAPS], GAPS),
    ("no cell on a gap but 0.3", lambda: [(g, cells_of(g * 100000), cells_of(-g * 100000)) for g in range(1, 10)],
     [(g, [(112, 58)] if g == 3 else [], []) for g in range(1, 10)]),
    ("regions at 0.3", lambda: (regions(M > 300000), regions(M < -300000)), ((13, 7416), (20, 1656))),
    ("block means", lambda: (np.round(M.reshape(10, 20, 10, 20).mean(axis=(1, 3)) / 1e6, 1) + 0.0).tolist(), BLOCKS),
    ("corners", lambda: [int(M[c]) for c in ((0, 0), (0, 199), (199, 0), (199, 199))],
     [-333266, -222813, -184051, -198756]),
    ("first values of row 0", lambda: M[0, :5].tolist(), [-333266, -298571, -266502, -237092, -209959]),
    ("first values of column 0", lambda: M[:5, 0].tolist(), [-333266, -300540, -273863, -254841, -247230]),
]

@pytest.mark.parametrize("name, figure, stated", FIGURES, ids=[row[0] for row in FIGURES])
def test_demo_grid_figure(name, figure, stated):
    assert figure() == stated


def test_the_grid_file_matches_the_module(cs):
    assert np.array_equal(np.round(cs._DEMO_GRID * 1e6).astype(np.int64), M)
    assert not cs._DEMO_GRID.flags.writeable and cs._DEMO_GRID.dtype == np.float64
