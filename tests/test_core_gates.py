"""vezoreri3.core gates: builders, matrices against NumPy definitions, and errors."""

import numpy as np
import pytest

import vezoreri3.core as core
from core_reference import controlled, gate_cases, on_qubits, random_unitary

QUBIT_ORDERS = [(0, 1, 2), (2, 0, 1), (1, 4, 0), (5, 3, 2)]


@pytest.mark.parametrize("qubits", QUBIT_ORDERS)
def test_every_builder_against_its_numpy_definition(qubits, rng):
    for label, gate, reference, owners in gate_cases(core, qubits, rng):
        # The plain form: the type's own matrix over its targets, no controls, no dagger.
        plain = gate.matrix()
        assert plain.dtype == np.complex128 and plain.flags.c_contiguous
        np.testing.assert_allclose(plain, reference, atol=1e-14, err_msg=label)
        # The expanded form: bit k on the k-th smallest qubit.
        np.testing.assert_allclose(gate.matrix(True), on_qubits(reference, owners, owners),
                                   atol=1e-14, err_msg=label)
        np.testing.assert_allclose(gate.dagger().matrix(True),
                                   on_qubits(reference, owners, owners).conj().T, atol=1e-14,
                                   err_msg=label)
        np.testing.assert_allclose(gate.dagger().matrix(), reference, atol=1e-14, err_msg=label)
        if label in ("ECHO", "IDLE"):
            continue  # non-gates take no controls
        # A further control on qubit 7 is the most significant bit.
        np.testing.assert_allclose(gate.control([7]).matrix(True),
                                   on_qubits(controlled(reference), owners + [7], owners + [7]),
                                   atol=1e-14, err_msg=label)


def test_builders_record_type_name_and_qubits():
    cases = [
        (core.CNOT(3, 1), 26, "CNOT", [3, 1], []),
        (core.U3(0, 0.1, 0.2, 0.3), 22, "U3", [0], [0.1, 0.2, 0.3]),
        (core.RPHI(2, 0.4, 0.5), 19, "RPHI", [2], [0.4, 0.5]),
        (core.CU(4, 2, 0.1, 0.2, 0.3, 0.4), 28, "CU", [4, 2], [0.1, 0.2, 0.3, 0.4]),
        (core.TOFFOLI(1, 2, 0), 39, "TOFFOLI", [1, 2, 0], []),
        (core.BARRIER([0, 3, 1]), 55, "BARRIER", [0, 3, 1], []),
        (core.Oracle([2, 0], np.eye(4)), 38, "ORACLE", [2, 0], []),
    ]
    for gate, type_id, name, targets, parameters in cases:
        assert gate.gate_type() == type_id
        assert gate.name() == name
        assert gate.target_qubits() == targets
        assert gate.control_qubits() == []
        assert gate.parameters() == parameters
        assert not gate.is_dagger()
    gate = core.RX(3, 0.5).control([0, 2])
    assert gate.qubits() == [0, 2, 3]
    assert gate.control(5).control_qubits() == [5]
    assert gate.dagger().is_dagger() and not gate.dagger().dagger().is_dagger()
    assert repr(gate.dagger()) == \
        "QGate('RX', targets=[3], controls=[0, 2], parameters=[0.5], dagger=True)"


def test_toffoli_flips_its_last_qubit_like_a_doubly_controlled_x():
    np.testing.assert_array_equal(core.TOFFOLI(1, 2, 0).matrix(True),
                                  core.X(0).control([1, 2]).matrix(True))
    assert not np.array_equal(core.TOFFOLI(0, 1, 2).matrix(True),
                              core.TOFFOLI(2, 1, 0).matrix(True))


def test_u4_from_a_matrix_reproduces_it(rng):
    for _ in range(10):
        u = random_unitary(rng, 2)
        np.testing.assert_allclose(core.U4(1, u).matrix(), u, atol=1e-14)
    np.testing.assert_allclose(core.U4(0, [[0, 1], [1, 0]]).parameters(),
                               [np.pi / 2, -np.pi, np.pi, 0])


def column_scaled(matrix, column, squared_norm):
    scaled = np.array(matrix, dtype=complex)
    scaled[:, column] *= np.sqrt(squared_norm)
    return scaled


H2 = np.array([[1, 1], [1, -1]]) / np.sqrt(2)


# U4's angles are those of a unitary: any other matrix was silently another gate (zeros,
# 2 I and [[1, 1], [0, 1]] all gave the identity). It is refused as Oracle refuses it,
# within the same 1e-6, entries that are not finite numbers included.
@pytest.mark.parametrize("matrix,unitary", [
    (np.zeros((2, 2)), False),
    (2 * np.eye(2), False),
    ([[1, 1], [0, 1]], False),
    (column_scaled(H2, 0, 1 + 2e-6), False),
    (H2 + [[0, 2e-6], [0, 0]], False),  # columns no longer orthogonal within 1e-6
    ([[np.nan, 0], [0, 1]], False),
    ([[np.inf, 0], [0, 1]], False),
    ([[0, 1], [1, -np.inf]], False),
    (np.full((2, 2), np.nan), False),
    (H2, True),
    (column_scaled(H2, 1, 1 + 5e-7), True),
    ([[0, 1j], [1j, 0]], True),
], ids=["zeros", "2 I", "shear", "norm 1 + 2e-6", "not orthogonal", "nan", "inf", "-inf",
        "all nan", "H", "norm 1 + 5e-7", "i X"])
def test_u4_takes_the_matrices_oracle_takes(matrix, unitary):
    if unitary:
        np.testing.assert_allclose(core.U4(3, matrix).matrix(), matrix, atol=1e-6)
        core.Oracle([3], matrix)
        return
    with pytest.raises(ValueError, match=r"^Non-unitary matrix for U4-gate\.$"):
        core.U4(3, matrix)
    with pytest.raises(ValueError, match=r"^Non-unitary matrix for QOracle-gate\.$"):
        core.Oracle([3], matrix)


ERRORS = [
    (lambda: core.CNOT(1, 1), RuntimeError, "You have set target qubit 1 twice"),
    (lambda: core.SWAP(2, 2), RuntimeError, "You have set target qubit 2 twice"),
    (lambda: core.BARRIER([0, 0]), RuntimeError, "You have set target qubit 0 twice"),
    (lambda: core.H(0).control(0), RuntimeError, "Control error!!!!"),
    (lambda: core.BARRIER([0]).control([1]), RuntimeError, "Gate BARRIER not support control."),
    (lambda: core.BARRIER([0]).matrix(), RuntimeError, "QGate::matrix() error gate identifier : 55"),
    (lambda: core.BARRIER([0]).matrix(True), RuntimeError, "QGate::matrix() error gate identifier."),
    # A control that is also a target is refused when it is set, in both forms.
    (lambda: core.H(0).control([0]), RuntimeError, "You have set same control and target qubit 0"),
    (lambda: core.X(5).control([1, 5]), RuntimeError, "You have set same control and target qubit 5"),
    (lambda: core.CNOT(0, 1).control(1), RuntimeError, "Control error!!!!"),
    (lambda: core.Oracle([0], [[1, 1], [0, 1]]), ValueError, "Non-unitary matrix for QOracle-gate."),
    (lambda: core.Oracle([0, 1], np.eye(2)), RuntimeError, "Error: QOracle matrix size"),
    (lambda: core.Oracle([0, 1], np.eye(5)), RuntimeError, "Error: QOracle matrix size"),
    (lambda: core.Oracle([0, 0], np.eye(4)), ValueError,
     "the QOracle qubit_vector has duplicate members"),
    # A phase on no qubits: dropped, refused or run differently by each path it took.
    (lambda: core.Oracle([], -np.eye(1)), ValueError, "the QOracle qubit_vector is empty"),
    (lambda: core.Oracle(iter([]), [[1j]]), ValueError, "the QOracle qubit_vector is empty"),
    (lambda: core.Oracle([], np.eye(2)), RuntimeError, "Error: QOracle matrix size"),
    (lambda: core.U4(0, np.eye(3)), ValueError, "U4: the matrix must be 2 x 2."),
    # Refused by its size before anything is copied.
    (lambda: core.Oracle([0], np.broadcast_to(np.complex128(0), (2 ** 14, 2 ** 14))), ValueError,
     "array argument: a 16384 x 16384 matrix exceeds the size limit"),
    (lambda: core.H(-1), TypeError, "H(): incompatible function arguments"),
]


@pytest.mark.parametrize("action, error, message", ERRORS)
def test_errors(action, error, message):
    with pytest.raises(error) as raised:
        action()
    assert str(raised.value).startswith(message)
