"""A wrong argument to the SDK's module functions ends in a TypeError or ValueError that
names the argument, before anything is drawn, converted, released or seeded."""
import numpy as np
import pytest

import verazara as vz
from verazara import _shots


def machine():
    m = vz.CPUQVM()
    m.init_qvm()
    return m


REFUSED = {
    "draw_qprog of a list": (lambda: vz.draw_qprog([]), TypeError, "^prog must be a circuit or program, not list$"),
    "draw_qprog of an array": (lambda: vz.draw_qprog(np.zeros(3), "pic", "never.png"), TypeError,
                               "^prog must be a circuit or program, not ndarray$"),
    "convert_qprog_to_corvalir of a number": (lambda: vz.convert_qprog_to_corvalir(1000, machine()), TypeError,
                                              "^prog must be a circuit or program, not int$"),
    "convert_qprog_to_corvalir on a number": (lambda: vz.convert_qprog_to_corvalir(vz.QProg(), 0.5), TypeError,
                                              "^machine must be a verazara machine, not float$"),
    "destroy_quantum_machine of a number": (lambda: vz.destroy_quantum_machine(7), TypeError,
                                            "^machine must be a verazara machine, not int$"),
    "run_with_configuration with a mapping of bits": (lambda: vz.run_with_configuration(vz.QProg(), {"c0": 1}, 10),
                                                      ValueError, "^cbits must be a list of this machine's classical"),
    "run_with_configuration of a list": (lambda: vz.run_with_configuration([], [], 10), TypeError,
                                         "^prog must be a circuit or program, not list$"),
    "HHLAlg on an array": (lambda: vz.HHLAlg(np.zeros(3)), TypeError, "^machine must be a verazara machine"),
    "set_shot_seed of inf": (lambda: vz.set_shot_seed(float("inf")), TypeError,
                             "^seed must be an int or None, not float$"),
    "set_shot_seed of a negative": (lambda: vz.set_shot_seed(-1), ValueError, "^seed must not be negative, got -1$"),
    "CBit at inf": (lambda: vz.CBit(float("inf"), machine()), TypeError, "^a CBit address must be an int, not float$"),
}


@pytest.mark.parametrize("call, error, message", REFUSED.values(), ids=REFUSED.keys())
def test_a_wrong_argument_is_refused_naming_it(tmp_path, monkeypatch, call, error, message):
    monkeypatch.chdir(tmp_path)
    seed = _shots._process_seed
    with pytest.raises(error, match=message):
        call()
    assert _shots._process_seed == seed and list(tmp_path.iterdir()) == []


def test_a_refused_machine_is_left_running():
    m = machine()
    with pytest.raises(TypeError):
        vz.convert_qprog_to_corvalir(7, m)
    assert not m.finalized and len(m.qAlloc_many(2)) == 2


@pytest.mark.parametrize("seed", [3, np.int64(3), None])
def test_integer_seeds_of_any_integer_type_and_none_serve(seed):
    try:
        vz.set_shot_seed(seed)
        assert _shots._process_seed == (None if seed is None else 3)
    finally:
        vz.set_shot_seed(0)
