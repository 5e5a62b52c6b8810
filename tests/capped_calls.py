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


def rectangular(rows, cols, seed):
    """A dense rows x cols matrix of standard normal parts."""
    rng = np.random.default_rng(seed)
    return rng.normal(size=(rows, cols)) + 1j * rng.normal(size=(rows, cols))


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


def entangling_circuit(core, n):
    """H on every one of n qubits, then CNOTs down the line: every amplitude 2^(-n/2)."""
    circuit = hadamard_circuit(core, n)
    for q in range(n - 1):
        circuit << core.CNOT(q, q + 1)
    return circuit


def fingerprint(result):
    """A number, or a few hundred elements of an array spread over it, as a list: what a
    process that may be out of memory prints of a result."""
    values = np.asarray(result).ravel()
    return values[:: max(1, values.size // 256)].tolist()


def unit_vector(n):
    return np.full(n, 1 / np.sqrt(n), dtype=complex)


# name: (call of the module `so` and the core module `core`, NumPy reference). The first
# eight are the large calls in the order that ended capped processes when a helper thread
# first touched the library's thread-local data. The spectral norms take LAPACK's routes
# (zgesdd below 512 rows on one thread and on several, the Gram matrix's eigenvalues from
# 512 on), the mixed fidelity the eigensystems of two states; the superoperator's product is
# BLAS's, and Unitary and the simulator start threads of their own.
CALLS = {
    "spectral norm 1024": (lambda so, core: so.Matrix(positive(1024, 3)).L2().real,
                           lambda: np.linalg.norm(positive(1024, 3), 2)),
    "spectral norm 1536 x 700": (lambda so, core: so.Matrix(rectangular(1536, 700, 8)).L2().real,
                                 lambda: np.linalg.norm(rectangular(1536, 700, 8), 2)),
    "spectral norm 400": (lambda so, core: so.Matrix(positive(400, 9)).L2().real,
                          lambda: np.linalg.norm(positive(400, 9), 2)),
    "validation of 11 qubits": (lambda so, core: so.DensityMatrix(positive(2048, 10)).is_valid(), lambda: True),
    "purity of 10 qubits": (lambda so, core: so.DensityMatrix(positive(1024, 11)).purity().real,
                            lambda: np.sum(np.abs(positive(1024, 11)) ** 2)),
    "fidelity of a vector and a 10-qubit matrix": (
        lambda so, core: so.state_fidelity(unit_vector(1024), positive(1024, 6)),
        lambda: (unit_vector(1024).conj() @ positive(1024, 6) @ unit_vector(1024)).real),
    "fidelity of two 9-qubit mixed states": (
        lambda so, core: so.state_fidelity(positive(512, 4), positive(512, 4)), lambda: 1.0),
    "superoperator of 4 qubits on a state": (
        lambda so, core: so.SuperOp(so.Kraus([hadamards(4)])).evolve(so.DensityMatrix(positive(16, 7))).ndarray(),
        lambda: hadamards(4) @ positive(16, 7) @ hadamards(4)),
    # Under a cap, Eigen's routes on the calling thread, whose blocks grew its stack.
    "spectral norm 600": (lambda so, core: so.Matrix(rectangular(600, 600, 13)).L2().real,
                          lambda: np.linalg.norm(rectangular(600, 600, 13), 2)),
    "fidelity of two 8-qubit mixed states": (
        lambda so, core: so.state_fidelity(positive(256, 14), positive(256, 14)), lambda: 1.0),
    # No memory but its stack.
    "spectral norm 2": (lambda so, core: so.Matrix([[3.0, 0.0], [0.0, 4.0]]).L2().real, lambda: 4.0),
    "spectral norm 300": (lambda so, core: so.Matrix(positive(300, 1)).L2().real,
                          lambda: np.linalg.norm(positive(300, 1), 2)),
    "spectral norm 511": (lambda so, core: so.Matrix(positive(511, 2)).L2().real,
                          lambda: np.linalg.norm(positive(511, 2), 2)),
    "validation of 10 qubits": (lambda so, core: so.DensityMatrix(positive(1024, 5)).is_valid(), lambda: True),
    "unitary of 10 qubits": (lambda so, core: so.Unitary(hadamard_circuit(core, 10)).ndarray(),
                             lambda: hadamards(10)),
    "state vector of 20 qubits through a circuit": (
        lambda so, core: so.StateVector(20).evolve(entangling_circuit(core, 20)).ndarray(),
        lambda: np.full(2 ** 20, 2.0 ** -10, dtype=complex)),
}

# NumPy's own call after one of the module's, which needs the room that call found.
FOLLOW_UPS = {
    "NumPy's spectral norm 1024": (lambda so, core: np.linalg.norm(positive(1024, 12), 2),
                                   lambda: np.linalg.norm(positive(1024, 12), 2)),
}
