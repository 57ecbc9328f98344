"""Worker processes that time calls in one built tree each, so two trees (both
packages are `zazezad`) take turns in one run: the parent asks a worker, over its
standard input, for `count` calls of a case; the worker builds the case on first
use (a warm-up call included), times the calls itself and replies with the
seconds, so the hand-over is not counted."""
import json
import os
import subprocess
import sys
import time

PYTHON = os.environ.get("PYTHON", "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3")


def serve(make):
    """The worker's loop: ``make(name)`` gives the call of case ``name``."""
    cases = {}
    for line in sys.stdin:
        request = json.loads(line)
        name = request["case"]
        if name not in cases:
            cases[name] = make(name)
            cases[name]()  # warm-up: workspaces, pools, thread teams
        f = cases[name]
        start = time.perf_counter()
        for _ in range(request["count"]):
            f()
        print(json.dumps(time.perf_counter() - start), flush=True)


class Worker:
    """``script`` (which calls ``serve`` when given ``--serve``) run with ``args`` in
    a process importing the package of ``tree``; given ``cpu``, bound to that
    processor (two trees bound to one take turns on it, whatever else runs)."""

    def __init__(self, script, tree, *args, threads=None, cpu=None):
        # No bytecode is written into the other tree.
        env = dict(os.environ, PYTHONPATH=tree, PYTHONDONTWRITEBYTECODE="1")
        if threads is not None:
            env["OMP_NUM_THREADS"] = str(threads)
        bind = None if cpu is None else (lambda: os.sched_setaffinity(0, {cpu}))
        self.process = subprocess.Popen([PYTHON, os.path.abspath(script), "--serve", *args], env=env, cwd=tree,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        preexec_fn=bind)

    def timer(self, case):
        """A self-timed case for ``interleaved_self_timed_medians``."""
        def run(count):
            self.process.stdin.write(json.dumps({"case": case, "count": count}) + "\n")
            self.process.stdin.flush()
            reply = self.process.stdout.readline()
            if not reply:
                raise RuntimeError(f"the worker stopped on case {case!r}")
            return json.loads(reply)
        return run

    def close(self):
        self.process.stdin.close()
        self.process.wait()
