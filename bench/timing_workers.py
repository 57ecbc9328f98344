"""Worker processes that time calls of their own cases on request, so benches can time
two built trees (both `zazezad`, told apart by PYTHONPATH) or other libraries in one
run, taking turns, without counting the hand-over."""
import json
import os
import subprocess
import sys
import time

PYTHON = os.environ.get("PYTHON", "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else "python3")


def serve_timed_cases(make):
    """The worker's loop: each request line {"case", "count"} makes the case with
    ``make(name)`` on first use (and calls it once, for workspaces, pools and thread
    teams), then times ``count`` calls of it and answers the seconds."""
    cases = {}
    for line in sys.stdin:
        request = json.loads(line)
        name = request["case"]
        if name not in cases:
            cases[name] = make(name)
            cases[name]()
        f = cases[name]
        start = time.perf_counter()
        for _ in range(request["count"]):
            f()
        print(json.dumps(time.perf_counter() - start), flush=True)


class Worker:
    """``script --serve *args`` run in ``tree`` (its PYTHONPATH), with ``env`` added to the
    environment and, given ``cpu``, bound to that processor."""

    def __init__(self, script, args, tree, env=None, cpu=None):
        env = dict(os.environ, PYTHONPATH=tree, **(env or {}))
        bind = None if cpu is None else (lambda: os.sched_setaffinity(0, {cpu}))
        self.process = subprocess.Popen([PYTHON, os.path.abspath(script), "--serve"] + list(args), env=env,
                                        cwd=tree, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        preexec_fn=bind)

    def timer(self, case):
        """``run(count)``: the seconds ``count`` calls of ``case`` took in the worker."""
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
