"""state_fidelity: the four pairings of pure and mixed states, against independent formulas."""

import os
import subprocess
import sys

import numpy as np
import pytest
import scipy.linalg

from random_states import random_density, random_pure
from vezoreri3.stateops import state_fidelity


def uhlmann_fidelity(rho, sigma):
    root = scipy.linalg.sqrtm(rho)
    return np.trace(scipy.linalg.sqrtm(root @ sigma @ root)).real ** 2


# From 64 rows the two states are decomposed side by side where each decomposition gets one
# thread; from about 320, with LAPACK, on the processors free.
@pytest.mark.parametrize("dim", [2, 3, 4, 8, 16, 64, 512])
def test_mixed_states_match_the_uhlmann_formula(rng, dim):
    rho, sigma = random_density(rng, dim, dim), random_density(rng, dim, dim)
    expected = uhlmann_fidelity(rho, sigma)
    assert state_fidelity(rho.tolist(), sigma.tolist()) == pytest.approx(expected, abs=1e-10)
    assert state_fidelity(rho, sigma) == pytest.approx(expected, abs=1e-10)  # arrays are rows
    assert state_fidelity(sigma, rho) == pytest.approx(expected, abs=1e-10)  # symmetric


def test_arrays_of_any_layout_and_type_give_what_lists_give(rng):
    """Complex arrays are copied whole, everything else number by number: same values."""
    rho, sigma = random_density(rng, 4, 4), random_density(rng, 4, 4)
    psi = random_pure(rng, 4)
    expected = state_fidelity(rho.tolist(), sigma.tolist())
    for layout in (rho, np.asfortranarray(rho), rho.T.conj(), rho[:, ::-1][:, ::-1],
                   rho.real.astype(complex) + 1j * rho.imag):
        assert state_fidelity(layout, sigma) == expected
    assert state_fidelity(rho.real, sigma.real) == state_fidelity(rho.real.tolist(), sigma.real.tolist())
    assert state_fidelity(psi, rho) == state_fidelity(psi.tolist(), rho.tolist())
    assert state_fidelity(psi, psi.copy()) == state_fidelity(psi.tolist(), psi.tolist())


@pytest.mark.parametrize("dim", [2, 4, 8])
def test_pure_states_in_every_pairing(rng, dim):
    psi, phi = random_pure(rng, dim), random_pure(rng, dim)
    overlap = abs(np.vdot(phi, psi)) ** 2
    rho_psi, rho_phi = np.outer(psi, psi.conj()), np.outer(phi, phi.conj())
    assert state_fidelity(list(psi), list(phi)) == pytest.approx(overlap, abs=1e-14)
    assert state_fidelity(psi, rho_phi) == pytest.approx(overlap, abs=1e-14)
    assert state_fidelity(rho_phi, psi) == pytest.approx(overlap, abs=1e-14)
    # Square roots of rank-one matrices carry errors of order sqrt(machine epsilon).
    assert state_fidelity(rho_psi, rho_phi) == pytest.approx(overlap, abs=1e-6)
    assert state_fidelity(psi, psi) == pytest.approx(1, abs=1e-14)


def test_a_pure_state_against_a_mixed_one_is_the_expectation(rng):
    psi, rho = random_pure(rng, 4), random_density(rng, 4, 2)
    expected = np.vdot(psi, rho @ psi).real
    assert state_fidelity(psi, rho) == pytest.approx(expected, abs=1e-14)
    assert state_fidelity(matrix=rho, state=psi) == pytest.approx(expected, abs=1e-14)
    assert state_fidelity(state=psi, matrix=rho) == pytest.approx(expected, abs=1e-14)


def test_large_states_summed_by_every_core(rng):
    # 2^20 amplitudes and a 1024 x 1024 matrix: the sums run in parallel pieces.
    psi, phi = random_pure(rng, 2 ** 20), random_pure(rng, 2 ** 20)
    assert state_fidelity(psi, phi) == pytest.approx(abs(np.vdot(phi, psi)) ** 2, rel=1e-10, abs=1e-18)
    assert state_fidelity(psi, psi) == pytest.approx(1.0, abs=1e-12)
    chi = random_pure(rng, 1024)
    m = rng.normal(size=(1024, 1024)) + 1j * rng.normal(size=(1024, 1024))
    expected = np.vdot(chi, m @ chi).real  # not validated: any matrix
    assert state_fidelity(chi, m, validate=False) == pytest.approx(expected, rel=1e-10)
    assert state_fidelity(m, chi, validate=False) == pytest.approx(expected, rel=1e-10)
    m[1000, 3] = np.nan
    with pytest.raises(ValueError, match="not finite"):
        state_fidelity(chi, m, validate=False)


SAME_BITS = """
import sys
import numpy as np
sys.path.insert(0, {tests!r})
from random_states import random_complex, random_density, random_pure
from vezoreri3.stateops import state_fidelity
rng = np.random.default_rng(30)
for qubits, validate, zero in {cases!r}:
    dim = 2 ** qubits
    psi = random_pure(rng, dim)
    if zero:
        psi[dim // 3] = 0  # a zero amplitude: every product still read
    rho = random_density(rng, dim, 4) if validate else random_complex(rng, (dim, dim))
    first, second = state_fidelity(psi, rho, validate), state_fidelity(rho, psi, validate)
    # Lists, number by number (where that is quick): the same rows, the same sum.
    listed = state_fidelity(psi.tolist(), rho.tolist(), validate) if qubits <= 9 else first
    expected = np.vdot(psi, rho @ psi).real
    close = abs(first - expected) <= 1e-10 * np.abs(rho).max() * dim
    print(qubits, validate, zero, first.hex(), second.hex(), listed.hex(), close)
"""


def test_a_vector_against_a_matrix_has_the_same_bits_on_any_thread_count():
    """The sum over the matrix's rows is cut into chunks by its size alone and added in order,
    whichever thread runs which chunk, below and above the sizes that take several threads;
    arrays and lists give the same bits."""
    cases = [(2, True, False), (8, True, False), (9, True, False), (9, False, False),
             (10, False, False), (10, False, True), (11, False, False), (12, False, False),
             (12, False, True)]
    script = SAME_BITS.format(tests=os.path.dirname(os.path.abspath(__file__)), cases=cases)
    outputs = {}
    for threads in ("1", "2", "3", "8"):
        result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                                timeout=600, env={**os.environ, "OMP_NUM_THREADS": threads})
        assert result.returncode == 0, result.stderr
        outputs[threads] = result.stdout.split("\n")[:-1]
    lines = outputs["1"]
    assert len(lines) == len(cases)
    for line in lines:
        _, _, _, first, second, listed, close = line.split()
        assert first == second == listed and close == "True", line
    for threads, other in outputs.items():
        assert other == lines, threads


@pytest.mark.parametrize(
    "first,second,expected",
    [
        ([1, 0], [0, 1], 0),
        ([1, 0], [2**-0.5, 2**-0.5], 0.5),
        ([1, 0], [1j, 0], 1),
        ([1, 0], [[0.5, 0], [0, 0.5]], 0.5),
        ([[0.5, 0], [0, 0.5]], [1, 0], 0.5),
        ([[1, 0], [0, 0]], [[1, 0], [0, 0]], 1),
        ([[1, 0], [0, 0]], [[0, 0], [0, 1]], 0),
        ([[1, 0], [0, 0]], [[0.5, 0], [0, 0.5]], 0.5),
        (np.eye(3) / 3, np.eye(3) / 3, 1),  # any n >= 2 for two mixed states
    ],
)
def test_closed_forms(first, second, expected):
    assert state_fidelity(first, second) == pytest.approx(expected, abs=1e-12)


def test_validate_defaults_to_true_and_can_be_switched_off():
    with pytest.raises(RuntimeError, match="^Error: state vector is invalid$"):
        state_fidelity([1, 1], [1, 1])
    assert state_fidelity([1, 1], [1, 1], validate=False) == 4
    assert state_fidelity([1, 1], [1, 1], False) == 4
    # A flattened density matrix is a state vector.
    assert state_fidelity([0.5, 0, 0, 0.5], [1, 0, 0, 0], validate=False) == 0.25


@pytest.mark.parametrize(
    "first,second,text",
    [
        # Two empty lists are empty sequences of rows: the first overload takes them.
        ([], [], "Error: density matrix dimension must be at least 2"),
        (np.zeros(0), np.zeros(0), "Error: density matrix dimension must be at least 2"),
        ([1, 0], [1, 0, 0, 0], "Error: state vector dimensions do not match"),
        ([1, 1], [1, 0], "Error: state vector is invalid"),
        ([3**-0.5] * 3, [3**-0.5] * 3, "Error: state vector is invalid"),
        ([1, 0, 0], [[1, 0], [0, 0]],
         "Error: state vector and density matrix dimensions do not match"),
        ([1, 0], [[1, 0], [0, 1]], "Error: state vector or density matrix is invalid"),
        (np.eye(3) / 3, [1, 0, 0], "Error: state vector or density matrix is invalid"),
        ([[1], [0]], [[1], [0], [0]], "Error: density matrix dimensions do not match"),
        ([[1, 0], [0, 0]], [[1, 0], [0, 1]], "Error: density matrix is invalid"),
        ([[1, 0]], [1], "Error: density matrix dimension must be at least 2"),
        ([[1, 0], [0]], [1, 0], "Error: density matrix must be square"),
    ],
)
def test_failure_texts(first, second, text):
    with pytest.raises(RuntimeError) as error:
        state_fidelity(first, second)
    assert str(error.value) == text


@pytest.mark.parametrize("psi,rho", [
    ([1, 0, 0], np.eye(2) / 2),  # dimensions differ
    ([1, 0], np.eye(2)),  # invalid
    ([1, 0], np.ones((1, 2))),  # one row
    ([1, 0], np.ones((2, 3)) / 2),  # not square
    ([1, 0, 0], np.ones((3, 2))),
])
def test_matrices_read_in_place_fail_as_lists_do(psi, rho):
    for args in [(psi, rho), (rho, psi), (np.array(psi, complex), rho.astype(complex))]:
        with pytest.raises(RuntimeError) as in_place:
            state_fidelity(*args)
        with pytest.raises(RuntimeError) as listed:
            state_fidelity(*[np.asarray(a).tolist() for a in args])
        assert str(in_place.value) == str(listed.value)


def test_values_that_are_not_finite_are_refused():
    nan = float("nan")
    with pytest.raises(RuntimeError, match="state vector is invalid"):
        state_fidelity([nan, 0], [1, 0])
    inf = float("inf")
    # Also where the value meets a zero amplitude or cancels against another infinity.
    for first, second in [([nan, 0], [1, 0]), ([1, 0], [[1, 0], [0, nan]]),
                          ([[1, inf], [0, 0]], [[1, 0], [0, 0]]),
                          ([1, 0], [[1, inf], [0, 0]]), ([1, 0], np.array([[1, 0], [inf, 0]])),
                          (np.array([0, inf]), [[1, 0], [0, 0]]), ([1, 1], [[inf, -inf], [0, 0]]),
                          ([0, 1], np.array([[inf, 0], [0, 1]], complex)),
                          # arrays without a zero amplitude take the matrix-vector product
                          (np.array([1, 1j]), np.array([[inf, -inf], [0, 0]])),
                          (np.array([1, 1]), np.array([[1, 0], [0, complex(0, nan)]]))]:
        with pytest.raises(ValueError, match="not finite"):
            state_fidelity(first, second, validate=False)


@pytest.mark.parametrize("args", [(1, 2), ([1, 0], "ab"), ([[1, 0], [0, 0]], None)])
def test_arguments_that_match_no_overload(args):
    with pytest.raises(TypeError):
        state_fidelity(*args)


def test_overloads_and_docstrings():
    doc = state_fidelity.__doc__
    summaries = [
        "\nCalculate the fidelity between two density matrices.\n\n"
        "Each matrix must be a two-dimensional square sequence. A flattened\n"
        "density matrix is interpreted as a state vector, not as a matrix.\n        \n",
        "\nCalculate the fidelity between a density matrix and a state vector.\n        \n",
        "\nCalculate the fidelity between a state vector and a density matrix.\n        \n",
        "\nCalculate the fidelity between two state vectors.\n\n"
        "Each input is a one-dimensional sequence of complex amplitudes. The\n"
        "fidelity is ``abs(<state2|state1>) ** 2``.\n        \n",
    ]
    positions = [doc.index(summary) for summary in summaries]
    assert positions == sorted(positions)
    for number, names in enumerate(["matrix1, matrix2", "matrix, state", "state, matrix",
                                    "state1, state2"], start=1):
        first, second = names.split(", ")
        assert f"{number}. state_fidelity({first}: " in doc
        assert f", {second}: " in doc
    assert doc.count("validate: bool = True") == 4
