"""StateVector and DensityMatrix evolved through circuits of vezoreri3.core."""

import os

import numpy as np
import pytest

import vezoreri3.core as core
from circuits import circuit_of
from core_reference import random_circuit
from random_states import random_density, random_pure
from vezoreri3.stateops import DensityMatrix, StateVector, Unitary

N = 4


@pytest.mark.parametrize("idle", [0, 2])
def test_evolve_multiplies_by_the_circuits_unitary(idle, rng):
    # Projectors included: the evolution is the linear map whatever it does to the norm.
    n = N + idle
    for trial in range(10):
        circuit, u = random_circuit(core, rng, 2, N)
        # The qubits above the circuit's stay idle.
        w = np.kron(np.eye(2 ** idle), u)
        psi = random_pure(rng, 2 ** n)
        np.testing.assert_allclose(StateVector(psi).evolve(circuit).ndarray(), w @ psi,
                                   atol=1e-12, err_msg=f"trial {trial}")
        rho = random_density(rng, 2 ** n, 3)
        np.testing.assert_allclose(DensityMatrix(rho).evolve(circuit).ndarray(),
                                   w @ rho @ w.conj().T, atol=1e-12, err_msg=f"trial {trial}")


def test_small_evolutions():
    h = 1 / np.sqrt(2)
    hadamard = circuit_of(core.H(0))
    np.testing.assert_allclose(StateVector().evolve(hadamard).ndarray(), [h, h], atol=1e-15)
    np.testing.assert_allclose(StateVector(3).evolve(hadamard).ndarray(),
                               [h, h, 0, 0, 0, 0, 0, 0], atol=1e-15)
    np.testing.assert_array_equal(DensityMatrix().evolve(circuit_of(core.X(0))).ndarray(),
                                  [[0, 0], [0, 1]])
    assert StateVector(2).evolve(core.QCircuit()) == StateVector(2)
    assert DensityMatrix(2).evolve(core.QCircuit()) == DensityMatrix(2)


@pytest.mark.parametrize("cls", [StateVector, DensityMatrix])
def test_evolve_copies_and_update_by_evolve_changes_the_receiver(cls):
    bell = circuit_of(core.H(0), core.CNOT(0, 1))
    state = cls(2)
    evolved = state.evolve(bell)
    assert state == cls(2) and evolved != state
    result = state.update_by_evolve(bell)
    assert state == evolved
    assert result == state and result is not state
    state.update_by_evolve(bell)  # later changes of the receiver do not show in the result
    assert state == evolved.evolve(bell) and result == evolved


BEYOND = circuit_of(core.H(0), core.H(3))
REFUSED = circuit_of(core.H(1), core.RX(0, float("nan")))


def non_finite(owner, gate):
    return (f"{owner}: the circuit's gate {gate} holds a parameter or matrix element that is "
            "not a finite number.")


HUGE = circuit_of(core.H(13))

OUTSIDE_DENSITY_MATRIX = ("\nError:\n"
                          "\t<Code Pos> DensityMatrix DensityMatrix::update_by_evolve\n"
                          "\t<Requstment> circuit's qbits must be in systems's qbits. \n"
                          "\t<Problem> Here, some qbits of circuit are in system..\n")

FAILURES = [
    (StateVector(2), BEYOND, RuntimeError,
     "StateVector::update_by_evolve,umatrix.dim() != dim()\numatrix.dim():16\ndim():4\n"),
    (DensityMatrix(2), BEYOND, RuntimeError, OUTSIDE_DENSITY_MATRIX),
    # Angles that are not finite are refused before anything runs.
    (StateVector(2), REFUSED, ValueError, non_finite("StateVector", "RX")),
    (DensityMatrix(2), REFUSED, ValueError, non_finite("Unitary", "RX")),
    (DensityMatrix(2), circuit_of(core.RZ(0, float("inf"))), ValueError, non_finite("Unitary", "RZ")),
    (StateVector(1), circuit_of(core.U4(0, float("nan"), 0, 0, 0)), ValueError,
     non_finite("StateVector", "U4")),
    # The qubits are checked before anything else: a circuit beyond the state is refused
    # as such, whatever else is wrong with it and however large its unitary would be.
    (StateVector(2), circuit_of(core.H(3), core.RX(0, float("nan"))), RuntimeError,
     "StateVector::update_by_evolve,umatrix.dim() != dim()\numatrix.dim():16\ndim():4\n"),
    (DensityMatrix(2), circuit_of(core.H(3), core.RX(0, float("nan"))), RuntimeError,
     OUTSIDE_DENSITY_MATRIX),
    (DensityMatrix(2), HUGE, RuntimeError, OUTSIDE_DENSITY_MATRIX),
    (StateVector(2), HUGE, RuntimeError,
     "StateVector::update_by_evolve,umatrix.dim() != dim()\numatrix.dim():16384\ndim():4\n"),
    (StateVector(2), circuit_of(core.H(26)), RuntimeError,
     "StateVector::update_by_evolve,umatrix.dim() != dim()\numatrix.dim():134217728\ndim():4\n"),
]


def test_a_large_state_vector_evolves_through_a_circuit_beyond_the_unitary_limit():
    circuit = circuit_of(core.H(13), core.CNOT(13, 14))
    evolved = StateVector(15).evolve(circuit).ndarray()
    expected = np.zeros(2**15, dtype=complex)
    expected[0] = expected[(1 << 13) | (1 << 14)] = 2**-0.5
    assert np.allclose(evolved, expected, atol=1e-15)


@pytest.mark.parametrize("state,circuit,error,message", FAILURES)
def test_failures_leave_the_receiver_unchanged(state, circuit, error, message):
    before = type(state)(state)
    for method in (state.evolve, state.update_by_evolve):
        with pytest.raises(error) as raised:
            method(circuit)
        assert str(raised.value) == message
        assert state == before


def outside_state_vector(qubit, dim):
    # The side of the circuit's unitary, 2^(qubit + 1), written out while it fits 64 bits.
    side = 2 ** (qubit + 1) if qubit < 63 else f"2^{qubit + 1}"
    return f"StateVector::update_by_evolve,umatrix.dim() != dim()\numatrix.dim():{side}\ndim():{dim}\n"


# Qubits just beyond the state, far beyond it, beyond the size limit of a unitary or of a
# state vector, and beyond 64-bit indexes: each once met the unitary's or the state
# vector's size limit (ValueError) before the state's own refusal.
@pytest.mark.parametrize("qubits,beyond", [
    (5, [5, 9]),
    (16, [16, 17, 21, 26, 27, 40, 62, 63, 64, 2 ** 40, 2 ** 64 - 1]),
])
def test_a_circuit_beyond_a_state_vector_is_refused_as_such_whatever_the_qubit(qubits, beyond):
    state = StateVector(qubits)
    for qubit in beyond:
        circuit = circuit_of(core.H(0), core.H(qubit))
        for method in (state.evolve, state.update_by_evolve):
            with pytest.raises(RuntimeError) as raised:
                method(circuit)
            assert str(raised.value) == outside_state_vector(qubit, 2 ** qubits), qubit
    assert state == StateVector(qubits)


@pytest.mark.parametrize("qubit", [2, 3, 6, 13, 14, 26, 27, 63, 64, 2 ** 40, 2 ** 64 - 1])
def test_a_circuit_beyond_a_density_matrix_is_refused_as_such_whatever_the_qubit(qubit):
    state = DensityMatrix(2)
    circuit = circuit_of(core.H(0), core.H(qubit))
    for method in (state.evolve, state.update_by_evolve):
        with pytest.raises(RuntimeError) as raised:
            method(circuit)
        assert str(raised.value) == OUTSIDE_DENSITY_MATRIX
    assert state == DensityMatrix(2)


@pytest.mark.parametrize("cls", [StateVector, DensityMatrix])
def test_arguments_that_are_not_circuits(cls):
    for argument in (None, object(), core.H(0)):
        with pytest.raises(TypeError):
            cls().evolve(argument)
        with pytest.raises(TypeError):
            cls().update_by_evolve(argument)


def _thread_count():
    return len(os.listdir("/proc/self/task"))


def test_parallel_runs_are_right_and_leave_no_thread_behind(rng):
    # 16 qubits: every gate's loop is shared among the simulator's threads. Layers of RX
    # make a product state, whose amplitudes the Kronecker product of the qubits' own
    # states gives. The threads of a run, and the workers of Unitary, end with the call
    # (tests/test_threads_and_fork.py counts them from a process's first call on).
    n, layers = 16, 6
    angles = rng.uniform(-np.pi, np.pi, size=(layers, n))
    circuit = core.QCircuit()
    for layer in angles:
        for q, theta in enumerate(layer):
            circuit << core.RX(q, float(theta))
    expected = np.ones(1, dtype=complex)
    for q in range(n):
        theta = angles[:, q].sum()
        expected = np.kron(np.array([np.cos(theta / 2), -1j * np.sin(theta / 2)]), expected)
    small = circuit_of(*(core.RX(q, 0.1 * q) for q in range(8)), core.CNOT(0, 7))

    start = np.zeros(2**n, dtype=complex)
    start[0] = 1
    np.testing.assert_allclose(StateVector(start).evolve(circuit).ndarray(), expected, atol=1e-13)
    Unitary(small)
    before = _thread_count()
    for _ in range(3):
        np.testing.assert_allclose(StateVector(start).evolve(circuit).ndarray(), expected, atol=1e-13)
        Unitary(small)
    assert _thread_count() == before
