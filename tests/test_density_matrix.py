"""DensityMatrix: construction, validation, purity, conversion to a state vector."""

import numpy as np
import pytest

from random_states import random_complex, random_density, random_pure
from vezoreri3.stateops import DensityMatrix, Kraus, StateVector, state_fidelity

INVALID = (
    "\nError:\n"
    "\t<Code Pos> DensityMatrix  DensityMatrix::DensityMatrix\n"
    "\t<Problem> The density matrix is invalid\n"
)


def test_qubit_counts_give_the_all_zeros_projector():
    assert np.array_equal(DensityMatrix().ndarray(), [[1, 0], [0, 0]])
    assert DensityMatrix().dim() == 2
    assert DensityMatrix() == DensityMatrix(1)
    three = DensityMatrix(qbit_total=3)
    expected = np.zeros((8, 8))
    expected[0, 0] = 1
    assert np.array_equal(three.ndarray(), expected)
    assert three.is_valid()
    assert np.array_equal(DensityMatrix(0).ndarray(), [[1]])
    assert DensityMatrix(True) == DensityMatrix(1)


@pytest.mark.parametrize(
    "data,expected",
    [
        ([[0.5, 0.5], [0.5, 0.5]], [[0.5, 0.5], [0.5, 0.5]]),
        (np.array([[0.5, 0], [0, 0.5]]), [[0.5, 0], [0, 0.5]]),
        ([[1], [0, 0]], [[1, 0], [0, 0]]),  # rows may differ in length
        (np.eye(3) / 3, np.diag([1 / 3, 1 / 3, 1 / 3, 0])),  # padded to two qubits
        (np.array([1, 0], dtype=complex), [[1, 0], [0, 0]]),  # a 1-D array is a column
        (((0.25, 0.25j), (-0.25j, 0.75)), [[0.25, 0.25j], [-0.25j, 0.75]]),
    ],
)
def test_builds_from_rows_and_arrays(data, expected):
    rho = DensityMatrix(data)
    out = rho.ndarray()
    assert out.dtype == np.complex128 and out.flags.c_contiguous and out.flags.owndata
    np.testing.assert_allclose(out, np.asarray(expected, dtype=complex), atol=1e-16)
    assert rho.dim() == len(expected)


def test_every_random_state_is_valid_and_round_trips(rng):
    # Rank-deficient states included: their small eigenvalues come out slightly negative.
    for dim in (2, 4, 8, 16):
        for rank in (1, 2, dim):
            rho = random_density(rng, dim, rank)
            state = DensityMatrix(rho)
            assert state.is_valid()
            np.testing.assert_allclose(state.ndarray(), rho, atol=1e-16)
            assert DensityMatrix(rho.tolist()) == state


def test_from_a_state_vector_is_its_projector_without_validation(rng):
    assert np.array_equal(DensityMatrix(StateVector([0, 1])).ndarray(), [[0, 0], [0, 1]])
    psi = random_pure(rng, 8)
    rho = DensityMatrix(StateVector(psi))
    np.testing.assert_allclose(rho.ndarray(), np.outer(psi, psi.conj()), atol=1e-15)
    assert rho.purity() == pytest.approx(1, abs=1e-14)
    with pytest.raises(ValueError, match="size limit"):
        DensityMatrix(StateVector(14))


def test_copies_are_independent():
    original = DensityMatrix([[0.5, 0], [0, 0.5]])
    copy = DensityMatrix(original)
    assert copy == original and copy is not original


@pytest.mark.parametrize(
    "data",
    [
        [[1, 0], [0, 1]],  # trace 2
        [[1 + 1e-7, 0], [0, -1e-7]],  # a negative eigenvalue
        [[0.5, 0], [0, 0.5 + 2e-4j]],
        np.diag([0.5, 0.5, 0.5, -0.5]),
        # Not Hermitian, although the trace and the eigenvalues would pass.
        [[1, 1], [0, 0]],
        [[0.5, 0.5j], [0.5j, 0.5]],
        [[0.5, 0], [0, 0.5 + 5e-5j]],
        np.array([[0.5, 0.25 + 1e-7], [0.25, 0.5]]),
        # Elements whose squares are beyond the largest double: Hermitian parts that would
        # pass, and a Hermitian matrix of eigenvalues near -1e200.
        [[0.5, 1e200], [-1e200, 0.5]],
        [[0.5, 1e200j], [1e200j, 0.5]],
        np.array([[0.5, 1e300, 0, 0], [-1e300, 0.5, 0, 0], [0, 0, 0, 0], [0, 0, 0, 0]]),
        [[0.5, 1e200], [1e200, 0.5]],
    ],
)
def test_invalid_states_are_refused(data):
    with pytest.raises(RuntimeError) as error:
        DensityMatrix(data)
    assert str(error.value) == INVALID


HUGE = 1.3e308 + 1.3e308j  # finite parts, a modulus beyond the largest double


def _upper_triangle_of_huge(n):
    m = np.triu(np.full((n, n), HUGE))
    np.fill_diagonal(m, 1 / n)
    return m


def _trace_one(m):
    m = np.array(m, dtype=complex)
    np.fill_diagonal(m, 1 / len(m))
    return m


def _random_hermitian(n, part):
    rng = np.random.default_rng(n)
    a = rng.normal(size=(n, n)) + 1j * rng.normal(size=(n, n))
    return _trace_one((a + a.conj().T) * (part / 2))


@pytest.mark.parametrize(
    "data",
    [
        [[0.5, HUGE], [0, 0.5]],
        [[0.5, HUGE], [-1e-300 + 1e-300j, 0.5]],
        _upper_triangle_of_huge(4),
        [[0.5, 1e308], [0, 0.5]],
        # Hermitian: sums, moduli and eigenvalues beyond the largest double.
        [[0.5, 1.7e308], [1.7e308, 0.5]],
        [[0.5, HUGE], [HUGE.conjugate(), 0.5]],
        # Hermitian eigenvalues beyond the largest double: the mixed-state forms of
        # state_fidelity took the general solver on the unscaled matrix, which ran to its
        # iteration limit (minutes at 512 rows).
        _trace_one(np.full((4, 4), 1.7e308)),
        _trace_one(np.full((64, 64), 1.7e308)),
        _random_hermitian(64, 1e307),
    ],
    ids=lambda data: f"{len(data)} rows",
)
def test_elements_beyond_the_largest_double_are_refused_by_every_validating_taker(data):
    rho = np.array(data, dtype=complex)
    n = len(rho)
    # NumPy, in units where nothing overflows: not Hermitian, or an eigenvalue below zero.
    scaled = rho * 2.0**-1000
    hermitian = np.linalg.norm(scaled - scaled.conj().T) <= 1e-8 * np.linalg.norm(scaled)
    assert not hermitian or np.linalg.eigvalsh(scaled / 2 + scaled.conj().T / 2).min() < 0
    psi, mixed = np.full(n, n**-0.5), np.eye(n) / n
    for form in (rho, rho.tolist()):
        with pytest.raises(RuntimeError) as error:
            DensityMatrix(form)
        assert str(error.value) == INVALID
        for args, text in [((psi, form), "Error: state vector or density matrix is invalid"),
                           ((form, psi), "Error: state vector or density matrix is invalid"),
                           ((form, mixed), "Error: density matrix is invalid"),
                           ((mixed.tolist(), form), "Error: density matrix is invalid")]:
            with pytest.raises(RuntimeError) as error:
                state_fidelity(*args)
            assert str(error.value) == text


def _evolved_holding(value, at, n):
    """|0><0| of n rows after a pair-form Kraus channel of finite operators that adds
    `value` (infinite or NaN) at `at`, off (0, 0): a L |0><0| R^dagger of a conj(b)
    beyond the largest double, as evolve gives it."""
    e, left, right = (np.zeros((n, n), complex) for _ in range(3))
    e[0, 0] = 1
    left[at[0], 0], right[at[1], 0] = 1e200, 1e200
    if np.isnan(value):  # inf - inf
        lefts, rights = [e, left, left], [e, right, -right]
    else:
        phase = complex(np.sign(complex(value).real), np.sign(complex(value).imag))
        lefts, rights = [e, left], [e, right * phase.conjugate()]
    state = Kraus(lefts, rights).evolve(DensityMatrix(n.bit_length() - 1))
    # Large products may make an infinite part's partner NaN.
    assert not np.isfinite(state.ndarray()[at])
    return state


@pytest.mark.parametrize("n", [2, 64])
@pytest.mark.parametrize("at", [(1, 0), (1, 1), (0, 1)], ids=["below", "on", "above"])
@pytest.mark.parametrize("value", [np.inf, complex(0, -np.inf), np.nan], ids=["inf", "-inf j", "nan"])
def test_an_element_that_is_not_finite_is_never_valid(value, at, n):
    # An infinite element passed for Hermitian and went to the eigen-solvers, which read
    # garbage (valid), failed (RuntimeError) or ran long; from 64 rows an infinite
    # imaginary diagonal passed, and state_fidelity refused it as not finite only after.
    state = _evolved_holding(value, at, n)
    assert state.is_valid() is False
    with pytest.raises(RuntimeError, match="non-hermitian"):
        state.to_statevector()
    rho = np.zeros((n, n), complex)
    rho[0, 0], rho[at] = 1, value
    psi, mixed = np.full(n, n**-0.5), np.eye(n) / n
    for form in (rho, rho.tolist()):
        for args, text in [((psi, form), "Error: state vector or density matrix is invalid"),
                           ((form, psi), "Error: state vector or density matrix is invalid"),
                           ((form, mixed), "Error: density matrix is invalid"),
                           ((mixed, form), "Error: density matrix is invalid")]:
            with pytest.raises(RuntimeError) as error:
                state_fidelity(*args)
            assert str(error.value) == text
            # Unvalidated, the values are refused as they are.
            with pytest.raises(ValueError, match="not finite numbers"):
                state_fidelity(*args, validate=False)


@pytest.mark.parametrize("n,square", [(2, 1e200), (2, 1.69e308), (64, 1e200)])
def test_to_statevector_refuses_a_matrix_whose_squares_overflow_as_the_constructor_does(n, square):
    # c^2 |u><u| of u the uniform superposition, exactly Hermitian, from evolve: the
    # general eigen-solver failed on it ("failed solving").
    op = np.zeros((n, n), complex)
    op[:, 0] = np.sqrt(square / n)
    state = Kraus([op]).evolve(DensityMatrix(n.bit_length() - 1))
    assert np.array_equal(state.ndarray(), np.full((n, n), square / n))
    for refuse in (state.to_statevector, lambda: DensityMatrix(state.ndarray())):
        with pytest.raises(RuntimeError) as error:
            refuse()
        assert str(error.value) == INVALID


def test_validity_tolerates_rounding_only():
    assert DensityMatrix([[1 + 1e-9, 0], [0, -1e-9]]).is_valid()
    # Hermitian within 1e-8 relative to the matrix's norm, as the eigenvalue test.
    assert DensityMatrix([[0.5, 0.25 + 1e-9], [0.25, 0.5]]).is_valid()


@pytest.mark.parametrize(
    "data,error,fragment",
    [
        ([], ValueError, "no rows"),
        ([[1], []], ValueError, "row 1 is empty"),
        (np.zeros((0, 2)), ValueError, "no rows"),  # an empty sequence of rows
        ([[1, float("nan")], [0, 0]], ValueError, r"element \(0, 1\) is not a finite number"),
        (np.array([[1, 0], [0, np.inf]]), ValueError, r"element \(1, 1\) is not a finite number"),
        (14, ValueError, "16384 x 16384"),
        (40, ValueError, "40 qubits"),
        (64, ValueError, "64 qubits"),
        (2.0, TypeError, "incompatible constructor arguments"),
        (None, TypeError, "incompatible constructor arguments"),
        (-1, TypeError, "incompatible constructor arguments"),
    ],
)
def test_refuses_input_it_cannot_use(data, error, fragment):
    with pytest.raises(error, match=fragment):
        DensityMatrix(data)


def test_purity_is_the_trace_of_the_square(rng):
    assert DensityMatrix(1).purity() == 1
    assert DensityMatrix([[0.5, 0], [0, 0.5]]).purity() == pytest.approx(0.5, abs=1e-16)
    for n in (1, 2, 3):
        mixed = DensityMatrix(np.eye(2**n) / 2**n)
        assert mixed.purity() == pytest.approx(1 / 2**n, abs=1e-15)
    rho = random_density(rng, 8, 3)
    purity = DensityMatrix(rho).purity()
    assert isinstance(purity, complex)
    assert purity == pytest.approx(np.trace(rho @ rho), abs=1e-14)


def test_to_statevector_finds_the_pure_state(rng):
    zero = DensityMatrix(1).to_statevector()
    assert isinstance(zero, list) and len(zero) == 2
    assert abs(zero[0]) == pytest.approx(1)
    assert DensityMatrix([[0.5, 0], [0, 0.5]]).to_statevector() == []
    psi = random_pure(rng, 8)
    found = np.array(DensityMatrix(np.outer(psi, psi.conj())).to_statevector())
    assert abs(np.vdot(found, psi)) == pytest.approx(1, abs=1e-10)  # equal up to a phase
    # A non-Hermitian matrix, which to_statevector refuses, is no longer a valid state:
    # it is refused when built.
    with pytest.raises(RuntimeError) as error:
        DensityMatrix([[1, 1], [0, 0]])
    assert str(error.value) == INVALID


def test_equality_at_and_dim():
    rho = DensityMatrix([[0.6, 0.3j], [-0.3j, 0.4]])
    assert rho == DensityMatrix([[0.6, 0.3j + 5e-5], [-0.3j + 5e-5, 0.4]])
    assert rho != DensityMatrix([[0.6, 0.3j + 2e-4], [-0.3j + 2e-4, 0.4]])
    assert rho != DensityMatrix(1)
    assert rho.__eq__(StateVector()) is NotImplemented
    assert (rho == None) is False  # noqa: E711
    with pytest.raises(TypeError):
        hash(rho)
    assert rho.at(0, 1) == 0.3j
    assert rho.at(row_idx=1, col_idx=0) == -0.3j
    assert rho.at(7, 9) == 0j
    assert rho.dim() == 2
    assert str(rho) == str(rho.ndarray())


def test_arrays_of_every_kind_build_the_state_the_rows_build(rng):
    # Arrays are read as one block; rows as lists. Both give the same state exactly.
    for dim, rank in [(2, 1), (4, 2), (8, 8), (256, 3), (512, 512)]:
        rho = random_density(rng, dim, rank)
        expected = DensityMatrix(rho.tolist())
        for data in (rho, np.asfortranarray(rho), rho[::1, ::1].copy(), rho.T.T):
            state = DensityMatrix(data)
            assert np.array_equal(state.ndarray(), expected.ndarray())
            assert state == expected and DensityMatrix(state) == state
        assert np.array_equal(expected.ndarray(), rho)
    real = np.diag([0.25, 0.75])
    for data in (real, real.astype(np.float32), (real * 4).astype(np.int64) / 4):
        assert np.array_equal(DensityMatrix(data).ndarray(), real)
    # Padded to a power of two, as the rows are.
    three = np.diag([0.5, 0.25, 0.25]).astype(complex)
    assert np.array_equal(DensityMatrix(three).ndarray(), DensityMatrix(three.tolist()).ndarray())
    with pytest.raises(ValueError, match=r"^DensityMatrix: element \(1, 0\) is not a finite"):
        DensityMatrix(np.array([[1, 0], [np.nan, np.inf]], dtype=complex).T.T)


def test_validity_of_large_states_follows_the_smallest_eigenvalue(rng):
    # The Hermitian eigenvalues decide: from 192 rows on through LAPACK where built with it.
    for dim in (64, 300):
        q, _ = np.linalg.qr(random_complex(rng, (dim, dim)))
        for smallest, valid in [(-1e-9, True), (-1e-7, False), (0.0, True)]:
            weights = np.full(dim, (1 - smallest) / (dim - 1))
            weights[0] = smallest
            rho = (q * weights) @ q.conj().T
            rho = (rho + rho.conj().T) / 2
            if valid:
                assert DensityMatrix(rho).is_valid()
            else:
                with pytest.raises(RuntimeError):
                    DensityMatrix(rho)
