"""Channels for the tests, and what they should do, computed independently in NumPy.

A channel here is a list of Kraus operators K (d_out x d_in) for rho -> sum K rho K^dagger,
or a pair of lists (L, R) for rho -> sum L rho R^dagger.
"""

import numpy as np

from random_states import random_complex

PAULIS = [
    np.eye(2, dtype=complex),
    np.array([[0, 1], [1, 0]], dtype=complex),
    np.array([[0, -1j], [1j, 0]]),
    np.array([[1, 0], [0, -1]], dtype=complex),
]


def random_isometry_kraus(rng, count, d_out, d_in):
    """`count` operators with sum K^dagger K = I: the blocks of a random isometry."""
    assert count * d_out >= d_in, "an isometry needs count * d_out >= d_in"
    a = random_complex(rng, (count * d_out, d_in))
    q, _ = np.linalg.qr(a)
    return [q[i * d_out:(i + 1) * d_out] for i in range(count)]


def amplitude_damping(gamma):
    return [np.array([[1, 0], [0, np.sqrt(1 - gamma)]], dtype=complex),
            np.array([[0, np.sqrt(gamma)], [0, 0]], dtype=complex)]


def depolarising(p, qubits=1):
    """rho -> (1 - p) rho + p I / 2^n as weighted Pauli strings."""
    strings = pauli_strings(qubits)
    weights = [1 - p + p / len(strings)] + [p / len(strings)] * (len(strings) - 1)
    return [np.sqrt(w) * s for w, s in zip(weights, strings)]


def pauli_strings(qubits):
    """All n-qubit Pauli strings, I, X, Y, Z per qubit, the first factor the highest
    qubit and the most significant digit of the index."""
    strings = [np.eye(1, dtype=complex)]
    for _ in range(qubits):
        strings = [np.kron(s, p) for s in strings for p in PAULIS]
    return strings


def apply(left, rho, right=None):
    right = left if right is None else right
    return sum(l @ rho @ r.conj().T for l, r in zip(left, right))


def superop(left, right=None):
    """Acts on column-stacked matrices: vec(L rho R^dagger) = (conj(R) (x) L) vec(rho)."""
    right = left if right is None else right
    return sum(np.kron(r.conj(), l) for l, r in zip(left, right))


def vec(matrix):
    return matrix.reshape(-1, order="F")


def choi(left, right=None):
    """sum |i><j| (x) E(|i><j|), the input index major."""
    right = left if right is None else right
    return sum(np.outer(vec(l), vec(r).conj()) for l, r in zip(left, right))


def ptm(kraus, qubits, right=None):
    """PTM(i, j) = tr(P_i E(P_j)) / 2^n."""
    strings = pauli_strings(qubits)
    images = [apply(kraus, q, right) for q in strings]
    return np.array([[np.trace(p @ image) for image in images] for p in strings]) / 2**qubits


def chi(kraus, qubits, right=None):
    """sum over (L, R) of tr(P_a L) conj(tr(P_b R)) / 2^n: 2^n at (0, 0) for the identity."""
    right = kraus if right is None else right
    strings = pauli_strings(qubits)
    def coefficients(k):
        return np.array([np.trace(p @ k) for p in strings])
    pairs = zip(kraus, right)
    return sum(np.outer(coefficients(l), coefficients(r).conj()) for l, r in pairs) / 2**qubits
