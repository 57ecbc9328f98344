"""SDK-style gates, circuits, programs and a machine over the tensor-network backend.

Qubits are integer indices and angles plain numbers; both reach the backend unchanged."""
import zazezad.qnn.tensornetwork_simulation as tc


class RX:
    def __init__(self, idx, theta):
        self.idx = idx
        self.theta = theta


class RY:
    def __init__(self, idx, theta):
        self.idx = idx
        self.theta = theta


class RZ:
    def __init__(self, idx, theta):
        self.idx = idx
        self.theta = theta


class CNOT:
    def __init__(self, idx1, idx2):
        self.idx1 = idx1
        self.idx2 = idx2


class H:
    def __init__(self, idx):
        self.idx = idx


class X:
    def __init__(self, idx):
        self.idx = idx


class Y:
    def __init__(self, idx):
        self.idx = idx


class Z:
    def __init__(self, idx):
        self.idx = idx


class I:  # noqa: E742  the SDK's name for the identity gate
    def __init__(self, idx):
        self.idx = idx


class U3:
    def __init__(self, idx, theta, phi, lbd):
        self.idx = idx
        self.theta = theta
        self.phi = phi
        self.lbd = lbd


class GateCircuit:
    """A circuit of ``N`` qubits; ``tc_qcir`` is the backend circuit it builds."""

    def __init__(self, N):
        self.tc_qcir = tc.Circuit(N)

    def insert(self, cir):
        """Add one gate record or one backend circuit; returns this circuit, so calls chain.
        Another GateCircuit is refused: insert its ``tc_qcir`` instead."""
        qcir = self.tc_qcir
        # Record attributes are read here, at insertion, so a record changed later
        # leaves this circuit as it was.
        if isinstance(cir, tc.Circuit):
            qcir.append(cir)
        elif isinstance(cir, RX):
            qcir.rx(cir.idx, theta=cir.theta)
        elif isinstance(cir, RY):
            qcir.ry(cir.idx, theta=cir.theta)
        elif isinstance(cir, RZ):
            qcir.rz(cir.idx, theta=cir.theta)
        elif isinstance(cir, H):
            qcir.H(cir.idx)
        elif isinstance(cir, CNOT):
            qcir.cnot(cir.idx1, cir.idx2)
        elif isinstance(cir, X):
            qcir.x(cir.idx)
        elif isinstance(cir, Y):
            qcir.y(cir.idx)
        elif isinstance(cir, Z):
            qcir.z(cir.idx)
        elif isinstance(cir, I):
            qcir.i(cir.idx)
        elif isinstance(cir, U3):
            qcir.U(cir.idx, theta=cir.theta, phi=cir.phi, lbd=cir.lbd)
        else:
            raise ValueError("Not support Gates")
        return self

    def __lshift__(self, gate_or_cir):
        return self.insert(gate_or_cir)


class QProg:
    """A program holding one circuit: each insertion replaces the one before."""

    def __init__(self):
        self.cir = None

    def insert(self, cir):
        self.cir = cir

    def __lshift__(self, gate_or_cir):
        return self.insert(gate_or_cir)


class TCQVM:
    """A machine with the SDK's method names; every query runs on the backend afresh."""

    def __init__(self):
        self.qlist = None

    def init_qvm(self):
        pass

    def finalize(self):
        pass

    def qAlloc_many(self, N):
        """Sets ``qlist`` to the indices 0 .. N - 1; returns None."""
        self.qlist = [i for i in range(N)]

    def prob_run_list(self, cir, qlist_idx):
        return tc.run_prob_list(cir.tc_qcir, qlist_idx)

    def get_expectation(self, prog, pauli_str):
        return tc.get_expectation(prog.cir.tc_qcir, pauli_str)
