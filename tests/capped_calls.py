"""Calls of the module that test_memory_caps.py makes under memory caps, each with its
NumPy reference. The inputs are made without BLAS products, so that making them maps none
of OpenBLAS's buffers: the calls themselves are the first to need them."""

import numpy as np


def positive(n, seed):
    """A positive definite n x n matrix of trace 1, dense and without zeros."""
    rng = np.random.default_rng(seed)
    a = rng.normal(size=(n, n)) + 1j * rng.normal(size=(n, n))
    rho = (a + a.conj().T) / 2 + 2 * np.sqrt(n) * np.eye(n)
    return rho / np.trace(rho).real


def hadamards(n):
    """H on every one of n qubits, as a dense matrix."""
    h = np.array([[1, 1], [1, -1]]) / np.sqrt(2)
    out = np.ones((1, 1))
    for _ in range(n):
        out = np.kron(out, h)
    return out


def hadamard_circuit(core, n):
    circuit = core.QCircuit()
    for q in range(n):
        circuit << core.H(q)
    return circuit


def fingerprint(result):
    """A number, or a few hundred elements of an array spread over it, as a list: what a
    process that may be out of memory prints of a result."""
    values = np.asarray(result).ravel()
    return values[:: max(1, values.size // 256)].tolist()


def unit_vector(n):
    return np.full(n, 1 / np.sqrt(n), dtype=complex)


# name: (call of the module `so` and the core module `core`, NumPy reference). The first
# four take LAPACK's routes: zgesdd for a spectral norm below 512 rows on one thread and
# on several, the Gram matrix's eigenvalues from 512 on, the eigensystems of two mixed
# states; the superoperator's product is BLAS's, and Unitary starts threads of its own.
CALLS = {
    "spectral norm 300": (lambda so, core: so.Matrix(positive(300, 1)).L2().real,
                          lambda: np.linalg.norm(positive(300, 1), 2)),
    "spectral norm 511": (lambda so, core: so.Matrix(positive(511, 2)).L2().real,
                          lambda: np.linalg.norm(positive(511, 2), 2)),
    "spectral norm 1024": (lambda so, core: so.Matrix(positive(1024, 3)).L2().real,
                           lambda: np.linalg.norm(positive(1024, 3), 2)),
    "fidelity of two 9-qubit mixed states": (
        lambda so, core: so.state_fidelity(positive(512, 4), positive(512, 4)), lambda: 1.0),
    "validation of 10 qubits": (lambda so, core: so.DensityMatrix(positive(1024, 5)).is_valid(), lambda: True),
    "fidelity of a vector and a 10-qubit matrix": (
        lambda so, core: so.state_fidelity(unit_vector(1024), positive(1024, 6)),
        lambda: (unit_vector(1024).conj() @ positive(1024, 6) @ unit_vector(1024)).real),
    "superoperator of 4 qubits on a state": (
        lambda so, core: so.SuperOp(so.Kraus([hadamards(4)])).evolve(so.DensityMatrix(positive(16, 7))).ndarray(),
        lambda: hadamards(4) @ positive(16, 7) @ hadamards(4)),
    "unitary of 10 qubits": (lambda so, core: so.Unitary(hadamard_circuit(core, 10)).ndarray(),
                             lambda: hadamards(10)),
}
