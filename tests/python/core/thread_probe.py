"""Runs a probe script in a fresh interpreter under a chosen OpenMP thread
count (the engine reads it when it starts) and returns the JSON it printed."""
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def run_probe(source, threads, thread_limit=None, **extra_env):
    env = dict(os.environ, OMP_NUM_THREADS=str(threads), PYTHONPATH=ROOT, **extra_env)
    env.pop("OMP_THREAD_LIMIT", None)
    if thread_limit is not None:
        env["OMP_THREAD_LIMIT"] = str(thread_limit)
    done = subprocess.run([sys.executable, "-c", source], env=env, capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def assert_same_on_one_and_four_threads(source):
    """Runs the probe on 1 and on 4 threads, checks every key printed the same, and
    returns the one-thread result."""
    one, four = run_probe(source, 1), run_probe(source, 4)
    assert one.keys() == four.keys()
    for key in one:
        assert one[key] == four[key], key
    return one
