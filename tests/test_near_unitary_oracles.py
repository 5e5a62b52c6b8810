"""The simulator's large-circuit path (18 or more qubits and more than 1000 gates: the
circuit is transpiled and fused before it runs) with oracles a little off unitary.

The Oracle builder accepts matrices within 1e-6 of unitary. The transpiler synthesises
such a matrix's nearest unitary, so the result differs from the matrix applied as it is
by no more than the matrix's own distance from unitarity."""

import numpy as np
import pytest

import vezoreri3.core as core
from circuits import circuit_of
from core_reference import random_unitary
from random_states import random_complex
from vezoreri3.stateops import StateVector

N = 18
# The largest circuit the simulator still runs gate by gate.
DIRECT = 1000
ORACLE_QUBITS = [[3, 11, 17], [0, 9, 5], [16, 2, 8]]


def filler(rng, count):
    """`count` one- and two-qubit gates, the first ones an H on every qubit."""
    gates = [core.H(q) for q in range(N)]
    while len(gates) < count:
        a, b = (int(q) for q in rng.choice(N, size=2, replace=False))
        angle = float(rng.uniform(-np.pi, np.pi))
        gates.append([core.RX(a, angle), core.RZ(a, angle), core.CNOT(a, b), core.CZ(a, b)][len(gates) % 4])
    return gates[:count]


def evolve_in_numpy(gates):
    """|0...0> through the gates, each gate's matrix(True) (bit k on its k-th smallest
    qubit) applied as it is to the amplitudes (bit q of the index on qubit q)."""
    psi = np.zeros((2,) * N, dtype=complex)
    psi[(0,) * N] = 1
    for gate in gates:
        qubits = sorted(gate.qubits())
        k = len(qubits)
        # Axis 0 of the amplitudes is the most significant bit, and so is axis 0 of the
        # gate's rows and columns.
        axes = [N - 1 - q for q in reversed(qubits)]
        matrix = gate.matrix(True).reshape((2,) * (2 * k))
        psi = np.moveaxis(np.tensordot(matrix, psi, axes=(list(range(k, 2 * k)), axes)), list(range(k)), axes)
    return psi.reshape(-1)


def distance_from_unitarity(m):
    """max |sigma_i - 1|: how far `m` is from its nearest unitary in the spectral norm."""
    return np.max(np.abs(np.linalg.svd(m, compute_uv=False) - 1))


def test_near_unitary_oracles_give_the_amplitudes_of_their_matrices(rng):
    matrices = [random_unitary(rng, 8) + 1e-9 * random_complex(rng, (8, 8)) for _ in ORACLE_QUBITS]
    distances = [distance_from_unitarity(m) for m in matrices]
    assert all(1e-10 < d < 1e-7 for d in distances)
    # One gate more than the simulator runs one by one.
    gates = filler(rng, DIRECT + 1 - len(matrices))
    for k, (qubits, matrix) in enumerate(zip(ORACLE_QUBITS, matrices)):
        gates.insert(200 + 300 * k, core.Oracle(qubits, matrix))
    assert len(gates) == DIRECT + 1

    transpiled = StateVector(N).evolve(circuit_of(*gates)).ndarray()
    # Each oracle moves the state by at most its distance from unitarity.
    assert np.linalg.norm(transpiled - evolve_in_numpy(gates)) <= 10 * sum(distances) + 1e-10


NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize("count", [2, DIRECT + 1])
@pytest.mark.parametrize("bad,name", [
    (core.RX(0, NAN), "RX"),
    (core.RZ(0, INF), "RZ"),
    (core.P(1, NAN).control([0]), "P"),
    (core.U3(2, INF, 0, 0).control([0, 1]), "U3"),
])
def test_angles_that_are_not_finite_are_refused_in_short_and_large_circuits(rng, count, bad, name):
    gates = filler(rng, count - 1) if count > N else [core.H(0)]
    gates.insert(len(gates) // 2, bad)
    with pytest.raises(ValueError) as raised:
        StateVector(N).evolve(circuit_of(*gates))
    assert str(raised.value) == (f"StateVector: the circuit's gate {name} holds a parameter or "
                                 "matrix element that is not a finite number.")
