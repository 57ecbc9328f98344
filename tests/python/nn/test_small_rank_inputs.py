"""Every loss and layer entry point of zazezad.nn with 0-d and 1-d inputs, on the
host and on a GPU: a refusal (an exception, naming the loss and the shapes for
the losses) or the right result, never a crash. The cases run in a child process
(small_rank_entries.py); one that kills it is reported and the rest run in a new one."""
import json
import os
import subprocess
import sys

import numpy as np
import pytest

import small_rank_entries as entries

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
CASES = entries.cases()
LOSS_NAMES = set(entries.LOSSES) | set(entries.NATIVE_LOSSES)


def run_children(device, names):
    """Each case's report; a case that ended its child maps to the exit status."""
    reports = {}
    pending = list(names)
    while pending:
        env = dict(os.environ, PYTHONPATH=ROOT)
        done = subprocess.run([sys.executable, os.path.join(HERE, "small_rank_entries.py"), str(device)] + pending,
                              capture_output=True, text=True, env=env, timeout=600)
        lines = done.stdout.splitlines()
        for name, line in zip(lines[::2], lines[1::2]):
            reports[name] = json.loads(line)
        if done.returncode == 0:
            break
        # The child runs the cases in order, printing each name first.
        dead = pending[len(lines) // 2]
        reports[dead] = {"exit": done.returncode, "stderr": done.stderr[-2000:]}
        pending = pending[len(lines) // 2 + 1:]
    return reports


def refused_loss_words(name, rank):
    """The loss's name and the output shape its refusal names."""
    if name in entries.LOSSES:
        return name, list(entries.LOSSES[name][2](rank).shape)
    native, _, output, _ = entries.NATIVE_LOSSES[name]
    return {"sce": "softmax_cross_entropy"}.get(native, native), list(output(rank).shape)


@pytest.fixture(scope="module")
def reports(request):
    cache = {}

    def of(device):
        if device not in cache:
            cache[device] = run_children(device, [name for name, _ in CASES])
        return cache[device]
    return of


@pytest.mark.parametrize("case, refused", CASES, ids=[name for name, _ in CASES])
def test_small_rank_input_is_refused_or_right(request, reports, device, case, refused):
    report = reports(device)[case]
    assert "exit" not in report, "the call ended the process: %r" % (report,)
    name, rank = case.rsplit(" rank ", 1)
    if refused:
        assert "refused" in report, "a result where a refusal was expected: %r" % (report,)
        if name in LOSS_NAMES:
            loss, shape = refused_loss_words(name, int(rank))
            assert loss in report["message"] and "output shape %s" % shape in report["message"], report
        return
    assert "refused" not in report, "refused: %r" % (report,)
    np.testing.assert_allclose(report["got"], report["want"], rtol=1e-6, atol=1e-7)
    if report["grad"] is not None:
        assert report["grad"] == report["shape"]
