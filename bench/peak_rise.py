"""How far a call raises the resident size of a fresh process above what its inputs hold.

``peak_rise_mib(setup, call)`` runs ``setup`` (Python source that makes the inputs) in a
child process, resets the kernel's peak-resident mark to the resident size then
(``/proc/self/clear_refs``), runs ``call`` and reports the peak minus that size, in
MiB. A fresh process keeps other work's peaks out of the figure."""
import os
import subprocess
import sys

_REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

_PROBE = """
import sys
sys.path.insert(0, %(repo)r)
%(setup)s

def _status(key):
    with open("/proc/self/status") as status:
        return [int(line.split()[1]) for line in status if line.startswith(key)][0]

_before = _status("VmRSS:")
with open("/proc/self/clear_refs", "w") as marks:
    marks.write("5")
%(call)s
print(( _status("VmHWM:") - _before) / 1024.0)
"""


def peak_rise_mib(setup, call, threads=None, repo=_REPO):
    """The peak rise in MiB of ``call`` after ``setup``, with OMP_NUM_THREADS=threads
    when given, importing the package from the tree ``repo`` (this one by default);
    None when the child fails (its error is printed)."""
    env = dict(os.environ)
    if threads is not None:
        env["OMP_NUM_THREADS"] = str(threads)
    done = subprocess.run([sys.executable, "-c", _PROBE % {"repo": repo, "setup": setup, "call": call}],
                          capture_output=True, text=True, env=env)
    if done.returncode != 0:
        print(done.stderr[-2000:])
        return None
    return float(done.stdout.split()[-1])
