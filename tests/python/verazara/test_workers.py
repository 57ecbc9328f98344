import math

import pytest
from joblib import Parallel, delayed


def _run_in_worker(k):
    import verazara.veRazara as pm

    m = pm.CPUQVM()
    m.init_qvm()
    q = m.qAlloc_many(2)
    prog = pm.QProg() << pm.RY(q[0], 0.1 * k) << pm.CNOT(q[0], q[1])
    value = m.get_expectation(prog, pm.PauliOperator("Z1"), q)
    m.finalize()
    return value


def test_six_worker_processes_import_and_run():
    serial = [_run_in_worker(k) for k in range(6)]
    parallel = Parallel(n_jobs=6, backend="loky")(delayed(_run_in_worker)(k) for k in range(6))
    assert parallel == serial
    assert serial[3] == pytest.approx(math.cos(0.3), abs=1e-15)
