"""Export time per op record for a 2,000-op chain, against the same model's plain
forward run and against building the same nodes directly with onnx.helper."""
import sys
import time

import numpy as np
import onnx
from onnx import TensorProto, helper

from zazezad import tensor as T
from zazezad.nn.module import Module
from zazezad.onnx.export import export_model

OPS = 2000
REPEATS = 5


class Chain(Module):
    def forward(self, x):
        for i in range(OPS):
            x = x.neg() if i % 2 else x.abs()
        return x


def best(fn):
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def direct_build():
    nodes = [helper.make_node("Neg" if i % 2 else "Abs", ["v%d" % i], ["v%d" % (i + 1)])
             for i in range(OPS)]
    graph = helper.make_graph(nodes, "model",
                              [helper.make_tensor_value_info("v0", TensorProto.FLOAT, [64])],
                              [helper.make_tensor_value_info("v%d" % OPS, TensorProto.FLOAT, [64])])
    return helper.make_model(graph)


def main():
    model = Chain()
    x = T.QTensor(np.linspace(-1, 1, 64, dtype=np.float32))
    exported = export_model(model, x)
    assert len(exported.graph.node) == OPS
    onnx.checker.check_model(exported)
    t_export = best(lambda: export_model(model, x))
    t_forward = best(lambda: model(x))
    t_direct = best(direct_build)
    print("chain of %d ops, best of %d runs" % (OPS, REPEATS))
    print("export_model      %8.2f ms  %6.2f us/record" % (t_export * 1e3, t_export / OPS * 1e6))
    print("forward, no trace %8.2f ms  export/forward ratio %.2f" % (t_forward * 1e3, t_export / t_forward))
    print("onnx.helper build %8.2f ms  export/direct ratio  %.2f" % (t_direct * 1e3, t_export / t_direct))


if __name__ == "__main__":
    sys.exit(main())
