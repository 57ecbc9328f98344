"""QFilter and Quanvolution against a plain NumPy state vector running the same circuits.

Run from the repository root:  PYTHONPATH=. /usr/bin/python3 bench/qnn/bench_qconv.py [repeats]
"""
import sys

import numpy as np

import verazara as vz
from bench_circuit_layers import CNOT, StateVector, ry, rx, rz
from bench_qdense_stack import best_of
from zazezad.dtype import set_default_dtype
from zazezad.qnn import RandomTemplate
from zazezad.qnn.qcnn import QFilter, Quanvolution
from zazezad.qnn.qcnn.quanv_functions import im2col_array
from zazezad.tensor import QTensor

ROTATION = {"RX": rx, "RY": ry, "RZ": rz}


def parity(sv):
    """<Z0 Z1 Z2 Z3> of a four-qubit state."""
    signs = np.ones((2,) * 4)
    for q in range(4):
        signs = signs * np.array([1, -1]).reshape([2 if a == q else 1 for a in range(4)])
    return float((np.abs(sv.state) ** 2 * signs).sum())


def filter_value(pixels, angles):
    sv = StateVector(4)
    for k, p in enumerate(pixels):
        sv.apply(ry(np.arctan(p)), [k])
        sv.apply(rz(np.arctan(p * p)), [k])
    for k in range(4):
        sv.apply(CNOT, [k, (k + 1) % 4])
    for k in range(4):
        sv.apply(ry(angles[k]), [k])
    return parity(sv)


def windows(x, stride):
    col = im2col_array(x, (2, 2), stride, 0)
    n, c, _, _, oh, ow = col.shape
    return col.transpose(0, 1, 4, 5, 2, 3).reshape(n, c, oh * ow, 4), oh, ow


def filter_numpy(x, w, stride):
    col, oh, ow = windows(x, stride)
    out = np.zeros((x.shape[0], w.shape[0], oh * ow))
    for n, co, c in np.ndindex(x.shape[0], w.shape[0], x.shape[1]):
        for p, pixels in enumerate(col[n, c]):
            out[n, co, p] += filter_value(pixels, w[co, c, :, 0])
    return out.reshape(x.shape[0], w.shape[0], oh, ow)


def filter_gradient_numpy(x, w, stride, g):
    col, oh, ow = windows(x, stride)
    g = g.reshape(x.shape[0], w.shape[0], oh * ow)
    grad = np.zeros_like(w)
    for n, co, c in np.ndindex(x.shape[0], w.shape[0], x.shape[1]):
        for p, pixels in enumerate(col[n, c]):
            for i in range(4):
                plus, minus = w[co, c, :, 0].copy(), w[co, c, :, 0].copy()
                plus[i] += np.pi / 2
                minus[i] -= np.pi / 2
                grad[co, c, i, 0] += g[n, co, p] * (filter_value(pixels, plus) - filter_value(pixels, minus)) / 2
    return grad


def bench_filter(repeats):
    rng = np.random.default_rng(0)
    x = rng.uniform(-1, 1, (1, 3, 12, 12))
    layer = QFilter(input_channels=3, output_channels=2, quantum_number=4, stride=(2, 2))
    w = layer.weights.to_numpy()
    t_layer, out = best_of(repeats, lambda: layer(QTensor(x)).to_numpy())
    t_numpy, ref = best_of(repeats, lambda: filter_numpy(x, w, (2, 2)))
    print("QFilter(3, 2, 4, stride (2, 2)) forward on [1, 3, 12, 12] (216 circuits): max |diff| %.1e"
          % np.abs(out - ref).max())
    print("    layer %.3f s   numpy %.3f s   ratio layer/numpy %.2f" % (t_layer, t_numpy, t_layer / t_numpy))

    def layer_gradient():
        layer.weights.grad = None
        layer(QTensor(x)).backward()
        return layer.weights.grad.to_numpy()

    t_layer, grad = best_of(repeats, layer_gradient)
    t_numpy, (_, ref) = best_of(repeats, lambda: (filter_numpy(x, w, (2, 2)),
                                                  filter_gradient_numpy(x, w, (2, 2), np.ones((1, 2, 6, 6)))))
    print("QFilter forward + weight gradient (216 + 1728 circuits): max |diff| %.1e" % np.abs(grad - ref).max())
    print("    layer %.3f s   numpy %.3f s   ratio layer/numpy %.2f" % (t_layer, t_numpy, t_layer / t_numpy))


def template_rows(param):
    machine = vz.CPUQVM()
    machine.init_qvm()
    qubits = machine.qAlloc_many(4)
    prog = vz.QProg() << RandomTemplate(param, 4, seed=12).create_circuit(qubits)
    rows = [(op.name, [q.addr for q in op.qubits], op.params) for op, _, _ in prog.walk()]
    machine.finalize()
    return rows


def quanvolution_numpy(x, param):
    rows = template_rows(param)
    out = []
    for image in x[:, 0]:
        values = []
        for hi in range(image.shape[0] - 1):
            for wi in range(image.shape[1] - 1):
                sv = StateVector(4)
                for k, (r, c) in enumerate([(0, 0), (0, 1), (1, 0), (1, 1)]):
                    sv.apply(ry(image[hi + r, wi + c]), [k])
                for name, targets, angles in rows:
                    sv.apply(CNOT if name == "CNOT" else ROTATION[name](angles[0]), targets)
                values += [sv.z(k) for k in range(4)]
        out.append(np.reshape(values, (4, image.shape[0] - 1, image.shape[1] - 1)))
    return np.array(out)


def bench_quanvolution(repeats):
    rng = np.random.default_rng(1)
    x = rng.uniform(0, np.pi, (2, 1, 8, 8))
    layer = Quanvolution([4, 2])
    param = layer.m_para.to_numpy().reshape(4, 2)
    t_layer, out = best_of(repeats, lambda: layer(QTensor(x)).to_numpy())
    t_numpy, ref = best_of(repeats, lambda: quanvolution_numpy(x, param))
    print("Quanvolution([4, 2]) forward on [2, 1, 8, 8] (98 windows, 4 read-outs each): max |diff| %.1e"
          % np.abs(out - ref).max())
    print("    layer %.3f s   numpy %.3f s   ratio layer/numpy %.2f" % (t_layer, t_numpy, t_layer / t_numpy))


if __name__ == "__main__":
    set_default_dtype(7)  # float64 end to end, so both sides compute the same values
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    bench_filter(repeats)
    bench_quanvolution(repeats)
