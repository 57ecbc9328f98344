import numpy as np
import matplotlib.pyplot as plt
from matplotlib.ticker import FuncFormatter
from scipy import integrate
from scipy.linalg import sqrtm
import verazara as pm
from zazezad.qnn.ansatz import HardwareEfficientAnsatz
from zazezad.tensor import tensor

num_qubit = 1
num_sample = 2000
outputs_y = []


def plot_hist(data, num_bin, title_str):

    def to_percent(y, position):
        return str(float(np.around(y * 100, decimals=2))) + "%"

    plt.hist(data, weights=[1. / len(data)] * len(data), bins=np.linspace(0, 1, num=num_bin),
             facecolor="blue", edgecolor="black", alpha=0.7)
    plt.xlabel("Fidelity")
    plt.ylabel("frequency")
    plt.title(title_str)
    formatter = FuncFormatter(to_percent)
    plt.gca().yaxis.set_major_formatter(formatter)
    plt.show()


def haar_unitary(num_qubits: int):
    dim = 2 ** num_qubits
    ginibre = (np.random.randn(dim, dim) + 1j * np.random.randn(dim, dim)) / np.sqrt(2)
    mat_q, mat_r = np.linalg.qr(ginibre)
    diagonal = np.diag(mat_r)
    mat_lambda = diagonal / np.abs(diagonal)
    mat_u = mat_q @ np.diag(mat_lambda)
    return mat_u


def state_fidelity(rho, sigma):
    root = _psd_sqrt(rho)
    product = (root @ sigma) @ root
    fidelity = np.real(np.trace(_psd_sqrt(product)))
    return float(fidelity)


def fidelity_harr_sample(n, s, b=50):
    """
    Calculate Harr sample fidelity

    :param n: number of qubits
    :param s: number of sample
    :param b: histogram bin size ,default:50
    """
    f_list = []
    for _ in range(s):
        u1 = haar_unitary(n)
        phi1 = u1[:, 0]
        rho1 = np.outer(phi1, np.conj(phi1))
        u2 = haar_unitary(n)
        phi2 = u2[:, 0]
        rho2 = np.outer(phi2, np.conj(phi2))
        f_list.append(state_fidelity(rho1, rho2) ** 2)
    f_list = np.array(f_list, dtype=float)
    sample_distribution, _ = np.histogram(f_list, bins=np.linspace(0, 1, num=b), density=True)

    def p_continues(f):
        return (2 ** n - 1) * (1 - f) ** (2 ** n - 2)

    theory_distribution = np.zeros_like(sample_distribution)
    width = 1 / (b - 1)  # one theory entry per sample bin, over that bin
    for index in range(b - 1):
        theory_distribution[index] = integrate.quad(p_continues, index * width, (index + 1) * width)[0]
    return f_list, sample_distribution, theory_distribution


def get_state(cir_func, num_qubits, depth):
    machine = pm.CPUQVM()
    machine.init_qvm()
    qlist = machine.qAlloc_many(num_qubits)
    results = []
    for _ in range(2):
        az = cir_func(num_qubits, ["rx", "RY", "rz"], qlist, entangle_gate="cnot", entangle_rules="linear",
                      depth=depth)
        w = tensor.QTensor(np.random.uniform(size=[az.get_para_num()], low=0, high=2 * np.pi))
        cir = az.create_ansatz(w)
        prog = pm.QProg()
        prog.insert(cir)
        machine.directly_run(prog)
        results.append(machine.get_qstate())
    rho1 = np.array(results[0])
    rho2 = np.array(results[1])
    return rho1, rho2


def fidelity_of_cir(cir_func, num_qubits, num_depth, s, b=50):
    f_list = []
    for index in range(int(s / 2)):
        if (2 * index) % 400 == 0:
            print(" Sample %d th samples..." % (2 * index))
        rho1, rho2 = get_state(cir_func, num_qubits, num_depth)
        f_list.append(np.abs(np.inner(rho1, np.conj(rho2)) ** 2))
    print(" Samples Done")
    f_list = np.array(f_list, dtype=float)
    distribution, _ = np.histogram(f_list, bins=np.linspace(0, 1, num=b), density=True)
    return f_list, distribution


def _psd_sqrt(matrix):
    # The principal root of a Hermitian positive semidefinite matrix through its eigenbasis:
    # stable on the rank-one density matrices here, where a general square root is not.
    hermitian = (matrix + matrix.conj().T) / 2
    values, vectors = np.linalg.eigh(hermitian)
    return (vectors * np.sqrt(np.clip(values, 0, None))) @ vectors.conj().T
