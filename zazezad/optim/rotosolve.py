"""
Rotosolve
"""
import numpy as np
from zazezad.tensor.tensor import QTensor, no_grad


class Rotosolve:
    """
    Rotosolve: a gradient-free way to minimise a linear combination of quantum measurement
    expectation values over the rotation angles of a circuit. Each angle in turn is set in
    closed form from the cost at 0, +pi/2 and -pi/2, the other angles held fixed.
    See "Structure optimization for parameterized quantum circuits" (Ostaszewski, Grant and
    Benedetti, Quantum 5, 391, 2021) and "Sequential minimal optimization for quantum-classical
    hybrid algorithms" (Nakanishi, Fujii and Todo, Phys. Rev. Research 2, 043158, 2020).

    :param max_iter: max number of iterations of the rotosolve update
    :return: a Rotosolve optimizer

    Example::

        import numpy as np
        import matplotlib.pyplot as plt
        import verazara as vz
        from zazezad.tensor import QTensor
        from zazezad.optim.rotosolve import Rotosolve

        machine = vz.CPUQVM()
        machine.init_qvm()
        qubits = machine.qAlloc_many(2)
        rotations = {"X": vz.RX, "Y": vz.RY, "Z": vz.RZ}
        generators = ["X", "Y"]

        def cost(params):
            circuit = vz.create_empty_circuit()
            for i, name in enumerate(generators):
                circuit.insert(rotations[name](qubits[i], float(params[i])))
            circuit.insert(vz.CNOT(qubits[0], qubits[1]))
            loss = vz.PauliOperator({"Y0": 0.5, "Z0": 0.8, "X0": -0.2})
            return machine.get_expectation(vz.QProg().insert(circuit), loss, qubits)

        params = QTensor(np.array([0.3, 0.25]))
        opt = Rotosolve(max_iter=5)
        costs = opt.minimize(params, cost)
        plt.plot(range(len(costs)), costs)
        plt.xlabel("cycle")
        plt.ylabel("cost")
        plt.show()
    """

    def __init__(self, max_iter=50):
        self.max_iter = max_iter
        self.total_cost = []
        self.cost_last_iter = None
        self.dtype = None

    def minimize(self, params, costfunction):
        """
        minimize
        """
        self.dtype = params.dtype
        if not isinstance(params, QTensor):
            raise ValueError("params should be QTensor")
        if params.ndim != 1:
            raise ValueError("params should be 1 dim")
        cost_init_value = costfunction(params)
        self.cost_last_iter = cost_init_value
        for _ in range(self.max_iter):
            self.total_cost.append(costfunction(params))
            params = self._rotoselect_cycle(params, costfunction)
        return self.total_cost

    def _rotoselect_cycle(self, params, costfunction):
        n = params.shape[0]
        for index in range(n):
            self._rotosolve(index, params, costfunction)
        return params

    def _rotosolve(self, param_index, params, cost):
        """
        _rotosolve
        """
        params[param_index] = 0.0
        M_0 = cost(params)
        params[param_index] = np.pi / 2.0
        M_0_plus = cost(params)
        params[param_index] = -np.pi / 2.0
        M_0_minus = cost(params)
        value1 = 2.0 * M_0 - M_0_plus - M_0_minus
        value2 = M_0_plus - M_0_minus
        value1 = QTensor(value1, dtype=self.dtype)
        value2 = QTensor(value2, dtype=self.dtype)
        # The cost is A sin(theta + phi) + c, so (value1, value2) is 2A (sin phi, cos phi): the
        # two-argument arctangent gives phi in every quadrant (the quotient's arctangent is right
        # only for value2 > 0) and 0 for a flat cost, and -pi/2 - phi is the minimum.
        value = np.arctan2(value1.item(), value2.item())
        # The optimizer's own writes are no part of any graph: the parameter stays the leaf
        # it was, requiring grad or not.
        with no_grad():
            params[param_index] = -np.pi / 2.0 - value
            angle = params[param_index]
            if angle <= -np.pi:
                angle += 2 * np.pi
                params[param_index] = angle
