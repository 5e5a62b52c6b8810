"""StateVector: construction from every accepted form, comparison and export to NumPy."""

import numpy as np
import pytest

import vezoreri3.core as core
from circuits import circuit_of
from random_states import random_complex
from vezoreri3.stateops import DensityMatrix, Matrix, StateVector


@pytest.mark.parametrize(
    "data,expected",
    [
        ([1, 1], np.array([1, 1]) / np.sqrt(2)),
        ([1, 0, 0], [1, 0, 0, 0]),  # padded to two qubits
        ([2], [1]),  # no qubits at all
        ({3: 2}, [0, 0, 0, 1]),  # amplitudes missing from a dict read as 0
        ({0: 1j, 4: 1}, np.array([1j, 0, 0, 0, 1, 0, 0, 0]) / np.sqrt(2)),
        (np.array([3, 4j]), [0.6, 0.8j]),  # a 1-D complex array: the amplitude list
        (np.array([[3], [4j]]), [0.6, 0.8j]),  # an (m, 1) array: the array constructor
        (np.array([1, 1, 0, 0], dtype=np.int64), np.array([1, 1, 0, 0]) / np.sqrt(2)),
        ((1, 1j), np.array([1, 1j]) / np.sqrt(2)),  # any sequence
        (np.array([1e200, 1e200]), np.array([1, 1]) / np.sqrt(2)),  # huge but finite
    ],
)
def test_builds_normalised_amplitudes_padded_to_a_power_of_two(data, expected):
    state = StateVector(data)
    out = state.ndarray()
    assert out.dtype == np.complex128 and out.ndim == 1
    assert out.flags.c_contiguous and out.flags.owndata
    np.testing.assert_allclose(out, np.asarray(expected, dtype=complex), atol=1e-15)
    assert state.dim() == len(expected)
    assert state.is_valid()


def test_random_states_normalise_like_numpy(rng):
    for n in (1, 2, 5, 8, 33):
        data = random_complex(rng, n)
        expected = np.zeros(1 << (n - 1).bit_length(), dtype=complex)
        expected[:n] = data / np.linalg.norm(data)
        for form in (data, list(data), dict(enumerate(data)), data.reshape(n, 1)):
            np.testing.assert_allclose(StateVector(form).ndarray(), expected, atol=1e-15)


def ldexp(amplitudes, exponent):
    """The amplitudes times 2**exponent, part by part (exactly, where no part leaves the
    normal doubles)."""
    a = np.asarray(amplitudes, dtype=complex)
    return np.ldexp(a.real, exponent) + 1j * np.ldexp(a.imag, exponent)


@pytest.mark.parametrize(
    "amplitudes,exponent",
    [
        ([1.7e308, 1.7e308], -1000),  # the norm is beyond the largest double
        ([1e308] * 4, -1000),
        ([complex(1.3e308, 1.3e308), 0], -1000),
        ([1e308, -3e307j, 1e-300, 5e307 + 5e307j, 0], -1000),
        ([1e200, -1e200j, 1], -600),  # squares overflow, the norm does not
        ([1e-200, 1e-200], 600),  # squares underflow to zero
        ([1e-160, 2e-160j, 0], 600),  # squares add up to a subnormal sum
        ([5e-324, 5e-324, 1e-323j], 1074),  # subnormal amplitudes
        ([2e-300, 0, 0, 0, 0, 1e-310], 990),
    ],
)
def test_norms_beyond_the_doubles_range_normalise_as_the_amplitudes_scaled_by_hand(amplitudes, exponent):
    n = len(amplitudes)
    expected = np.zeros(1 << (n - 1).bit_length(), dtype=complex)
    scaled = ldexp(amplitudes, exponent)
    expected[:n] = scaled / np.linalg.norm(scaled)
    data = np.array(amplitudes, dtype=complex)
    for form in (amplitudes, data, dict(enumerate(amplitudes)), data.reshape(n, 1)):
        state = StateVector(form)
        np.testing.assert_allclose(state.ndarray(), expected, rtol=1e-15, atol=1e-300)
        assert state.is_valid()
    # What is made from the state carries its amplitudes, not zeros.
    projector = np.outer(expected, expected.conj())
    np.testing.assert_allclose(state.get_density_matrix().ndarray(), projector, rtol=1e-15, atol=1e-300)
    np.testing.assert_allclose(DensityMatrix(state).ndarray(), projector, rtol=1e-15, atol=1e-300)
    flipped = expected.reshape(-1, 2)[:, ::-1].ravel()  # X on qubit 0
    np.testing.assert_allclose(state.evolve(circuit_of(core.X(0))).ndarray(), flipped, rtol=1e-15, atol=1e-300)


def test_a_power_of_two_scaling_changes_no_amplitude(rng):
    # A norm over- or underflowing is taken scaled by a power of two, exactly: the state
    # has the bits of the unscaled amplitudes' state.
    for n in (2, 5, 1000):
        psi = random_complex(rng, n)
        for form in (np.asarray, list, lambda a: dict(enumerate(a))):
            expected = StateVector(form(psi)).ndarray()
            for exponent in (-980, -600, 600, 1000):
                assert np.array_equal(StateVector(form(ldexp(psi, exponent))).ndarray(), expected), (n, exponent)


def test_qubit_counts_give_the_all_zeros_state():
    assert np.array_equal(StateVector().ndarray(), [1, 0])
    assert StateVector() == StateVector(1)
    three = StateVector(3)
    assert three.dim() == 8
    assert np.array_equal(three.ndarray(), np.eye(8)[0])
    assert StateVector(0).dim() == 1
    assert StateVector(0) == StateVector([2])
    assert StateVector(True) == StateVector(1)  # a bool is an int
    assert StateVector(qbit_total=2).dim() == 4


def test_copies_are_independent():
    original = StateVector([1, 1j])
    copy = StateVector(original)
    assert copy == original and copy is not original
    assert np.array_equal(copy.ndarray(), original.ndarray())
    copy.ndarray()[0] = 5  # arrays are new each call
    assert copy == original


@pytest.mark.parametrize(
    "data,fragment",
    [
        ([], "no amplitudes"),
        ({}, "no amplitudes"),
        (np.zeros((0, 1), dtype=complex), "no amplitudes"),
        ([0, 0, 0], "every amplitude is zero"),
        ({7: 0}, "every amplitude is zero"),
        ([1, float("nan")], "amplitude 1 is not a finite number"),
        ([complex(0, float("inf"))], "amplitude 0 is not a finite number"),
        ({2: complex("nan")}, "amplitude 2 is not a finite number"),
        # the first that is not finite is named, also after squares that overflow
        (np.array([1e200, 1e200, np.inf, np.nan]), "amplitude 2 is not a finite number"),
        ([1.7e308, 1.7e308, complex(0, float("nan"))], "amplitude 2 is not a finite number"),
        ({0: 1e-320, 1: float("-inf")}, "amplitude 1 is not a finite number"),
        ([0.0, -0.0, complex(-0.0, 0.0)], "every amplitude is zero"),
        ({2**40: 1}, "41 qubits"),
        ({2**64 - 1: 1}, "64 qubits"),
        (27, "27 qubits"),
        (64, "64 qubits"),
        (2**64 - 1, "18446744073709551615 qubits"),
    ],
)
def test_refuses_input_it_cannot_size_or_normalise(data, fragment):
    with pytest.raises(ValueError, match=fragment):
        StateVector(data)


@pytest.mark.parametrize(
    "data",
    [{-1: 1}, {2**64: 1}, 2.0, -1, None, "ab", {"0": 1}, np.zeros((2, 2, 1), dtype=complex)],
)
def test_arguments_that_match_no_constructor(data):
    with pytest.raises(TypeError):
        StateVector(data)


def test_equality_is_within_1e4_and_needs_the_same_class():
    state = StateVector([1, 0, 0, 0])
    assert state == StateVector([1, 5e-5, 0, 0])
    assert state != StateVector([1, 2e-4, 0, 0])
    assert state != StateVector([1, 0])  # other qubits
    assert (StateVector([1, 0]) == DensityMatrix(1)) is False
    assert StateVector([1, 0]).__eq__(DensityMatrix(1)) is NotImplemented
    assert (StateVector() == None) is False  # noqa: E711
    with pytest.raises(TypeError):
        hash(StateVector())


def test_at_and_dim():
    state = StateVector({1: 1j})
    assert state.at(1) == 1j
    assert state.at(0) == 0j
    assert state.at(5) == 0j  # beyond the state
    assert state.at(idx=1) == 1j
    assert state.dim() == 2
    with pytest.raises(TypeError):
        state.at(-1)


def test_purity_of_a_normalised_state_is_one(rng):
    purity = StateVector(random_complex(rng, 16)).purity()
    assert isinstance(purity, complex)
    assert purity == pytest.approx(1, abs=1e-14)


def test_density_matrix_is_a_matrix_holding_the_projector(rng):
    assert isinstance(StateVector([1, 0]).get_density_matrix(), Matrix)
    assert np.array_equal(StateVector([1, 0]).get_density_matrix().ndarray(), [[1, 0], [0, 0]])
    for size in (8, 1024):  # 1024: written by every core
        data = random_complex(rng, size)
        psi = data / np.linalg.norm(data)
        rho = StateVector(data).get_density_matrix()
        np.testing.assert_allclose(rho.ndarray(), np.outer(psi, psi.conj()), rtol=1e-14, atol=1e-17)
        assert rho.is_hermitian()
        np.testing.assert_array_equal(DensityMatrix(StateVector(data)).ndarray(), rho.ndarray())
    with pytest.raises(ValueError, match="size limit"):
        StateVector(14).get_density_matrix()


def test_str_is_numpy_text_of_the_amplitudes():
    state = StateVector([1, 1j])
    assert str(state) == str(state.ndarray())
    assert str(StateVector(2)) == str(np.array([1, 0, 0, 0], dtype=complex))


def test_arrays_build_the_state_the_list_builds(rng):
    for n in (1, 3, 100, 2 ** 17):
        psi = random_complex(rng, n)
        expected = StateVector(psi.tolist()).ndarray()
        for data in (psi, psi[::-1][::-1], psi.reshape(-1, 1)):
            assert np.allclose(StateVector(data).ndarray(), expected, rtol=0, atol=1e-15)
        assert np.allclose(expected[:n], psi / np.linalg.norm(psi), rtol=0, atol=1e-15)
    assert np.array_equal(StateVector(np.array([3, 4])).ndarray(), [0.6, 0.8])
    with pytest.raises(ValueError, match=r"^StateVector: amplitude 2 is not a finite"):
        StateVector(np.array([1, 0, np.nan, np.inf], dtype=complex))
