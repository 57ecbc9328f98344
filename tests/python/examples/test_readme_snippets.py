"""Every Python block of the README runs as a script, the way the README says to run
it: a fresh interpreter with the working tree on PYTHONPATH, and two emulated GPUs only
where the text before the block asks for them."""
import os
import re
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
GPUS_ASKED = "ZAZEZAD_EMULATED_GPUS=2"


def readme_blocks():
    """(the README text since the previous block, the block's code) of every Python block."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as readme:
        parts = re.split(r"^```python\n(.*?)^```\n", readme.read(), flags=re.S | re.M)
    return list(zip(parts[0::2], parts[1::2]))


BLOCKS = readme_blocks()


def test_the_readme_shows_the_quick_start_and_three_snippets():
    assert len(BLOCKS) >= 4


@pytest.mark.parametrize("text, code", BLOCKS, ids=["block %d" % i for i in range(len(BLOCKS))])
def test_readme_block_runs_as_written(text, code, tmp_path):
    env = dict(os.environ, PYTHONPATH=ROOT)
    env.pop("ZAZEZAD_EMULATED_GPUS", None)
    if GPUS_ASKED in text:
        env["ZAZEZAD_EMULATED_GPUS"] = "2"
    script = tmp_path / "snippet.py"
    script.write_text(code)
    run = subprocess.run([sys.executable, str(script)], cwd=tmp_path, env=env, capture_output=True,
                         text=True, timeout=600)
    assert run.returncode == 0, code + "\n" + run.stderr
