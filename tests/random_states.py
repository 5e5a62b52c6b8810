"""Random quantum states for the tests, drawn with NumPy."""

import numpy as np


def random_complex(rng, shape):
    """Standard normal real and imaginary parts."""
    return rng.normal(size=shape) + 1j * rng.normal(size=shape)


def random_pure(rng, dim):
    """A normalised state vector of `dim` complex amplitudes."""
    psi = random_complex(rng, dim)
    return psi / np.linalg.norm(psi)


def random_density(rng, dim, rank):
    """A `dim` x `dim` density matrix of the given rank: A A^dagger over its trace."""
    a = random_complex(rng, (dim, rank))
    rho = a @ a.conj().T
    return rho / np.trace(rho).real
