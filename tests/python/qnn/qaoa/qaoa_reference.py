"""A plain NumPy state-vector QAOA: the spectrum, the layered state and its energy; qubit q is
bit q of a basis index."""
import numpy as np

from reference_statevector import LSB_FIRST, apply


def maxcut_spectrum(edges, weights, n):
    x = np.arange(2 ** n)
    spectrum = np.zeros(2 ** n)
    for (a, b), w in zip(edges, weights):
        spectrum -= w * (((x >> a) & 1) != ((x >> b) & 1))
    return spectrum


def qaoa_state(spectrum, n, params):
    p = len(params) // 2
    betas, gammas = params[:p], params[p:2 * p]
    psi = np.full(2 ** n, 2 ** (-n / 2), dtype=complex)
    for beta, gamma in zip(betas, gammas):
        psi = psi * np.exp(-1j * gamma * spectrum)  # the dropped constant is a global phase
        mixer = np.array([[np.cos(beta), 1j * np.sin(beta)], [1j * np.sin(beta), np.cos(beta)]])
        for q in range(n):
            psi = apply(psi, mixer, [q], n, order=LSB_FIRST)
    return psi


def qaoa_energy(spectrum, n, params):
    return float(np.abs(qaoa_state(spectrum, n, params)) ** 2 @ spectrum)
