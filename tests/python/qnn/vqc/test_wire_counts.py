"""Wire counts a SimMachine cannot hold are refused by name before anything is computed,
by the machine and by the templates, and a template refuses a machine with fewer wires."""
import numpy as np
import pytest

from zazezad.qnn.vqc import gatecircuit as gc
from zazezad.qnn.vqc import simmachine
from zazezad.qnn.vqc.simmachine import SimMachine
from zazezad.tensor import QTensor

TOO_MANY = [19, 64, 2 ** 31, 2 ** 64, -1]


@pytest.fixture
def nothing_built(monkeypatch):
    """Fails a test whose machine starts to build its state."""
    def refuse(*args, **kwargs):
        raise AssertionError("the state was built")
    monkeypatch.setattr(simmachine.tensor, "zeros", refuse)


@pytest.mark.parametrize("count", TOO_MANY)
def test_machine_refuses_a_count_it_can_not_hold(count, nothing_built):
    with pytest.raises(ValueError, match=r"^SimMachine can not have %d wires: a SimMachine holds 0 to 18 wires"
                       % count):
        SimMachine(count)


@pytest.mark.parametrize("count", [2.0, "3", None, 2 ** 31 + 0.5])
def test_machine_refuses_a_count_that_is_no_whole_number(count, nothing_built):
    with pytest.raises(TypeError, match="^SimMachine needs a whole number of wires, got "):
        SimMachine(count)


@pytest.mark.parametrize("count", [0, 1, 18, np.int64(5)])
def test_machine_holds_every_count_up_to_eighteen(count):
    m = SimMachine(count)
    assert m.num_wires == count and type(m.num_wires) is int
    assert m.states.shape == [1] + [2] * int(count)
    assert m.states.to_numpy().reshape(-1)[0] == 1


TEMPLATES = {
    "VQC_HardwareEfficientAnsatz": lambda n: gc.VQC_HardwareEfficientAnsatz(n, ["ry"], "cnot", "linear"),
    "VQC_BasicEntanglerTemplate": lambda n: gc.VQC_BasicEntanglerTemplate(1, n),
    "VQC_StronglyEntanglingTemplate": lambda n: gc.VQC_StronglyEntanglingTemplate(1, n),
    "VQC_QuantumEmbedding": lambda n: gc.VQC_QuantumEmbedding(1, n, 1, 1),
}


def _run(template, machine):
    if isinstance(template, gc.VQC_QuantumEmbedding):
        return template(QTensor(np.full((1, template._depth_input), 0.3, np.float32)), q_machine=machine)
    return template(q_machine=machine)


@pytest.mark.parametrize("count", TOO_MANY)
@pytest.mark.parametrize("name", sorted(TEMPLATES))
def test_templates_refuse_a_count_no_machine_has(name, count):
    with pytest.raises(ValueError, match="^%s can not have %d wires: a SimMachine holds 0 to 18 wires"
                       % (name, count)):
        TEMPLATES[name](count)


@pytest.mark.parametrize("name", sorted(TEMPLATES))
def test_templates_refuse_a_machine_with_fewer_wires(name):
    template = TEMPLATES[name](4)
    machine = SimMachine(3)
    before = machine.states
    with pytest.raises(ValueError, match="^%s acts on 4 wires, the SimMachine has 3$" % name):
        _run(template, machine)
    assert machine.states is before
    # A machine with more wires than the template is fine.
    assert _run(template, SimMachine(5)).shape == [1] + [2] * 5


def test_quantum_embedding_counts_every_copy_of_the_features():
    with pytest.raises(ValueError, match="^VQC_QuantumEmbedding can not have 20 wires"):
        gc.VQC_QuantumEmbedding(4, 5, 1, 1)


@pytest.mark.parametrize("apply, wire", [
    (lambda m: gc.ry(m, 4, 0.1), 4),
    (lambda m: gc.cnot(m, [0, 4]), 4),
    (lambda m: gc.swap(m, [7, 1]), 7),
    (lambda m: gc.RX(has_params=True, wires=5)(q_machine=m), 5),
    (lambda m: gc.VQC_AngleEmbedding(QTensor(np.full(5, 0.3, np.float32), device=m.states.device),
                                     list(range(5)), m), 4),
], ids=["ry", "cnot", "swap", "RX", "angle_embedding"])
@pytest.mark.parametrize("on_gpu", [False, True], ids=["host", "gpu"])
def test_a_wire_past_the_machine_is_named_with_the_machine_wire_count(apply, wire, on_gpu, request):
    m = SimMachine(4)
    if on_gpu:
        m.toGPU(request.getfixturevalue("gpu"))
    with pytest.raises(IndexError) as err:
        apply(m)
    assert str(err.value) == "wire %d is not a wire of the SimMachine's 4 wires" % wire
