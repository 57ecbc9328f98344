import os
import struct
import zlib

import pytest

import verazara as vz
from verazara.Visualization.circuit_draw import draw_qprog


@pytest.fixture
def program(machine):
    q, c = machine.qAlloc_many(3), machine.cAlloc_many(1)
    prog = vz.QProg()
    prog << vz.H(q[0]) << vz.RY(q[1], 100) << vz.CNOT(q[0], q[1]) << vz.RZ(q[1], 0.25).dagger()
    prog << vz.SWAP(q[1], q[2]).control(q[0]) << vz.amplitude_encode([q[1], q[2]], [0.6, 0.8])
    prog << vz.Measure(q[0], c[0]) << vz.Reset(q[0])
    return prog


BODY = ("H q[0]\n"
        "RY q[1],(100.0)\n"
        "CNOT q[0],q[1]\n"
        "RZ.dag q[1],(0.25)\n"
        "SWAP q[1],q[2] CTRL q[0]\n"
        "AMPLITUDE_ENCODE q[1],q[2],(0.6,0.8,0.0,0.0)\n"
        "MEASURE q[0],c[0]\n"
        "RESET q[0]\n")


def test_corvalir_text_is_fixed(machine, program):
    assert vz.convert_qprog_to_corvalir(program, machine) == "QINIT 3\nCREG 1\n" + BODY
    assert str(program) == BODY == draw_qprog(program) == vz.draw_qprog(program, output="text")


def test_container_controls_and_dagger_appear_per_line(machine):
    q = machine.qAlloc_many(3)
    w = vz.var(0.5)
    inner = vz.GateCircuit() << vz.U3(q[0], 1, 2, w) << vz.X(q[1]).control(q[2])
    assert str(inner.dagger()) == "X.dag q[1] CTRL q[2]\nU3.dag q[0],(1.0,2.0,0.5)\n"
    assert str(vz.GateCircuit() << inner.control([q[1]])).splitlines()[0] == "U3 q[0],(1.0,2.0,0.5) CTRL q[1]"


def test_draw_pic_writes_a_png(tmp_path, program):
    target = tmp_path / "circuit.png"
    draw_qprog(program, output="pic", filename=str(target))
    data = target.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    length, kind = struct.unpack(">I4s", data[8:16])
    assert kind == b"IHDR" and zlib.crc32(data[12:16 + length]) == struct.unpack(">I", data[16 + length:20 + length])[0]
    assert data.endswith(b"IEND\xaeB`\x82")


def test_draw_errors(tmp_path, program):
    with pytest.raises(ValueError):
        draw_qprog(program, output="pic")
    with pytest.raises(ValueError):
        draw_qprog(program, output="svg")
    with pytest.raises(OSError):
        draw_qprog(program, output="pic", filename=os.path.join(str(tmp_path), "missing", "x.png"))
