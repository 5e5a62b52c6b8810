"""Random quantum states for the tests, drawn with NumPy."""

import numpy as np


def random_pure(rng, dim):
    """A normalised state vector of `dim` complex amplitudes."""
    psi = rng.normal(size=dim) + 1j * rng.normal(size=dim)
    return psi / np.linalg.norm(psi)


def random_density(rng, dim, rank):
    """A `dim` x `dim` density matrix of the given rank: A A^dagger over its trace."""
    a = rng.normal(size=(dim, rank)) + 1j * rng.normal(size=(dim, rank))
    rho = a @ a.conj().T
    return rho / np.trace(rho).real
