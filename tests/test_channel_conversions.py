"""The five channel representations against NumPy: closed forms, every conversion path,
and evolve, for channels of one to three qubits and for channels whose input and output
dimensions differ."""

import itertools
import re

import numpy as np
import pytest

import random_channels as rc
from random_states import random_complex, random_density, random_pure
from vezoreri3.stateops import PTM, Chi, Choi, DensityMatrix, Kraus, StateVector, SuperOp

ALL = (Kraus, Choi, SuperOp, Chi, PTM)
STANDARD = (Kraus, Choi, SuperOp)  # the forms defined for any input and output dimensions


def operators(rng, name):
    """The channels of the tests, by name: (Kraus operators, qubits or None when the
    input and output dimensions differ)."""
    table = {
        "amplitude damping": lambda: (rc.amplitude_damping(0.3), 1),
        "depolarising": lambda: (rc.depolarising(0.4), 1),
        "random 1 qubit": lambda: (rc.random_isometry_kraus(rng, 3, 2, 2), 1),
        "depolarising 2 qubits": lambda: (rc.depolarising(0.5, qubits=2), 2),
        "random 2 qubits": lambda: (rc.random_isometry_kraus(rng, 4, 4, 4), 2),
        "random 3 qubits": lambda: (rc.random_isometry_kraus(rng, 2, 8, 8), 3),
        "2 to 4 dimensions": lambda: (rc.random_isometry_kraus(rng, 2, 4, 2), None),
        "4 to 2 dimensions": lambda: (rc.random_isometry_kraus(rng, 3, 2, 4), None),
    }
    kraus, qubits = table[name]()
    # Choi-to-Kraus drops eigenvalues up to 1e-4: every channel here stays well above it.
    eigenvalues = np.linalg.eigvalsh(rc.choi(kraus))
    assert eigenvalues[eigenvalues > 1e-9].min() > 1e-2
    return kraus, qubits


CHANNELS = ["amplitude damping", "depolarising", "random 1 qubit", "depolarising 2 qubits",
            "random 2 qubits", "random 3 qubits", "2 to 4 dimensions", "4 to 2 dimensions"]


def representations(qubits):
    return ALL if qubits else STANDARD


def assert_evolves_like(channel, kraus, rng, right=None):
    d_in = kraus[0].shape[1]
    rho = random_density(rng, d_in, d_in)
    out = channel.evolve(DensityMatrix(rho)).ndarray()
    expected = rc.apply(kraus, rho, right)
    d_out = expected.shape[0]
    np.testing.assert_allclose(out[:d_out, :d_out], expected, atol=1e-10)
    assert not out[d_out:].any() and not out[:, d_out:].any()


@pytest.mark.parametrize("name", CHANNELS)
def test_matrices_are_the_closed_forms(rng, name):
    kraus, qubits = operators(rng, name)
    channel = Kraus(kraus)
    np.testing.assert_allclose(Choi(channel).ndarray(), rc.choi(kraus), atol=1e-12)
    np.testing.assert_allclose(SuperOp(channel).ndarray(), rc.superop(kraus), atol=1e-12)
    if qubits:
        np.testing.assert_allclose(PTM(channel).ndarray(), rc.ptm(kraus, qubits), atol=1e-12)
        np.testing.assert_allclose(Chi(channel).ndarray(), rc.chi(kraus, qubits), atol=1e-12)
    assert (channel.get_output_dim(), channel.get_input_dim()) == kraus[0].shape


@pytest.mark.parametrize("name", CHANNELS)
def test_every_conversion_path_keeps_the_channel(rng, name):
    kraus, qubits = operators(rng, name)
    expected = rc.superop(kraus)
    for first, second in itertools.product(representations(qubits), repeat=2):
        channel = second(first(Kraus(kraus)))
        np.testing.assert_allclose(SuperOp(channel).ndarray(), expected, atol=1e-10,
                                   err_msg=f"{first.__name__} -> {second.__name__}")
        assert_evolves_like(channel, kraus, rng)


@pytest.mark.parametrize("name", ["amplitude damping", "random 2 qubits", "2 to 4 dimensions"])
def test_a_state_vector_evolves_as_its_projector(rng, name):
    kraus, qubits = operators(rng, name)
    psi = random_pure(rng, kraus[0].shape[1])
    for representation in representations(qubits):
        channel = representation(Kraus(kraus))
        by_vector = channel.evolve(StateVector(psi))
        assert by_vector == channel.evolve(DensityMatrix(StateVector(psi)))
        d_out = kraus[0].shape[0]
        np.testing.assert_allclose(by_vector.ndarray()[:d_out, :d_out],
                                   rc.apply(kraus, np.outer(psi, psi.conj())), atol=1e-10)


def test_four_qubit_superoperators_evolve_like_the_operators(rng):
    """From four qubits on the superoperator is applied by several threads."""
    kraus = rc.random_isometry_kraus(rng, 2, 16, 16)
    for representation in (SuperOp, Choi, PTM):
        assert_evolves_like(representation(Kraus(kraus)), kraus, rng)


@pytest.mark.parametrize("qubits", [1, 2])
def test_identity_channel(qubits):
    identity = Kraus(np.eye(2**qubits, dtype=complex))
    np.testing.assert_allclose(PTM(identity).ndarray(), np.eye(4**qubits), atol=1e-15)
    chi = np.zeros((4**qubits, 4**qubits))
    chi[0, 0] = 2**qubits
    np.testing.assert_allclose(Chi(identity).ndarray(), chi, atol=1e-15)
    np.testing.assert_allclose(SuperOp(identity).ndarray(), np.eye(4**qubits), atol=1e-15)


def test_pauli_channels_and_amplitude_damping_ptm():
    x = Kraus(rc.PAULIS[1])
    np.testing.assert_allclose(PTM(x).ndarray(), np.diag([1, 1, -1, -1]), atol=1e-15)
    # The highest qubit is the most significant Pauli digit: X on qubit 1 is string XI = 4.
    x_on_qubit_1 = Kraus(np.kron(rc.PAULIS[1], rc.PAULIS[0]))
    assert abs(Chi(x_on_qubit_1).ndarray()[4, 4] - 4) < 1e-15
    g = 0.3
    damping = np.array([[1, 0, 0, 0],
                        [0, np.sqrt(1 - g), 0, 0],
                        [0, 0, np.sqrt(1 - g), 0],
                        [g, 0, 0, 1 - g]])
    np.testing.assert_allclose(PTM(Kraus(rc.amplitude_damping(g))).ndarray(), damping,
                               atol=1e-15)


def test_choi_with_repeated_eigenvalues_gives_operators_of_the_same_channel(rng):
    # A depolarising Choi matrix has one eigenvalue repeated 4^n - 1 times.
    kraus = rc.depolarising(0.5, qubits=2)
    back = Kraus(Choi(Kraus(kraus)))
    assert len(back.left()) == 16 and back.right() == []
    np.testing.assert_allclose(SuperOp(back).ndarray(), rc.superop(kraus), atol=1e-12)
    assert_evolves_like(back, kraus, rng)


def test_pair_form_is_one_map_in_every_representation(rng):
    # rho -> sum L rho R^dagger; its Choi matrix is not Hermitian.
    left = [random_complex(rng, (2, 2)) for _ in range(2)]
    right = [random_complex(rng, (2, 2)) for _ in range(2)]
    pair = Kraus(left, right)
    assert len(pair.right()) == 2
    np.testing.assert_allclose(Choi(pair).ndarray(), rc.choi(left, right), atol=1e-12)
    np.testing.assert_allclose(SuperOp(pair).ndarray(), rc.superop(left, right), atol=1e-12)
    for first, second in itertools.product(ALL, repeat=2):
        assert_evolves_like(second(first(pair)), left, rng, right)
    # Back from the non-Hermitian Choi matrix: one operator pair per singular value.
    back = Kraus(Choi(pair))
    assert len(back.left()) == len(back.right()) == 4


def test_choi_of_a_map_that_is_not_completely_positive_gives_one_zero_operator():
    # Pairs (I, I) and (B, -B) with vec(B) orthogonal to vec(I): a Hermitian Choi matrix
    # with the eigenvalue -|vec(B)|^2 = -0.01.
    b = np.sqrt(0.005) * rc.PAULIS[1]
    choi = Choi(Kraus([np.eye(2, dtype=complex), b], [np.eye(2, dtype=complex), -b]))
    np.testing.assert_allclose(np.linalg.eigvalsh(choi.ndarray()), [-0.01, 0, 0, 2], atol=1e-15)
    back = Kraus(choi)
    assert [m.ndarray().tolist() for m in back.left()] == [[[0, 0], [0, 0]]]
    assert back.right() == []


@pytest.mark.parametrize("representation", [Chi, PTM])
def test_pauli_forms_need_n_qubits_to_n_qubits(rng, representation):
    for d_out, d_in in [(2, 4), (4, 2), (3, 3)]:
        channel = Kraus(rc.random_isometry_kraus(rng, 2, d_out, d_in))
        with pytest.raises(RuntimeError) as error:
            representation(channel)
        assert str(error.value) == ("\nError: \t<Code Pos> : QuantumChannel to_pauli()\n"
                                    "\t<Problem>:Not an n-qubit channel.\n")


@pytest.mark.parametrize("representation", ALL)
def test_a_state_of_the_wrong_size_is_refused(representation):
    channel = representation(Kraus(rc.amplitude_damping(0.3)))
    name = representation.__name__
    with pytest.raises(RuntimeError) as error:
        channel.evolve(DensityMatrix(2))
    assert str(error.value) == (
        "\nError: "
        f"\t<Code Pos> {name} {name}::evolve\n"
        f"\t<Requestment>The count of state's qbits should be same with {name}'s input dim.\n"
        "\t<Problem> Here, they are different..\n")
    with pytest.raises(RuntimeError):
        channel.evolve(StateVector(3))


def test_results_carry_the_qubits_of_the_output_so_channels_chain(rng):
    # 1 qubit -> 2 qubits -> 1 qubit, and a channel onto one dimension.
    widen = rc.random_isometry_kraus(rng, 2, 4, 2)
    narrow = rc.random_isometry_kraus(rng, 2, 2, 4)
    rho = random_density(rng, 2, 2)
    for representation in STANDARD:
        wide = representation(Kraus(widen)).evolve(DensityMatrix(rho))
        assert wide.dim() == 4 and wide == DensityMatrix(rc.apply(widen, rho))
        back = representation(Kraus(narrow)).evolve(wide)
        np.testing.assert_allclose(back.ndarray(), rc.apply(narrow, rc.apply(widen, rho)),
                                   atol=1e-10)
    trace = [np.array([[1, 0]], dtype=complex), np.array([[0, 1]], dtype=complex)]
    for representation in STANDARD:
        out = representation(Kraus(trace)).evolve(DensityMatrix(rho))
        np.testing.assert_allclose(out.ndarray(), [[1, 0], [0, 0]], atol=1e-15)
    # Three output dimensions: a two-qubit state with a zero last row and column.
    to_three = rc.random_isometry_kraus(rng, 2, 3, 2)
    padded = np.zeros((4, 4), dtype=complex)
    padded[:3, :3] = rc.apply(to_three, rho)
    for representation in STANDARD:
        out = representation(Kraus(to_three)).evolve(DensityMatrix(rho))
        np.testing.assert_allclose(out.ndarray(), padded, atol=1e-10)


def test_matrices_beyond_the_size_limit_are_refused_before_they_are_built():
    wide = Kraus(np.zeros((1, 2**20)))  # a Choi matrix or superoperator of 2^40 elements
    for representation in (Choi, SuperOp, Chi, PTM):
        with pytest.raises(ValueError, match="exceeds the size limit"):
            representation(wide)
    with pytest.raises(ValueError, match="exceeds the size limit"):
        wide.evolve(StateVector(20))  # its density matrix
    with pytest.raises(ValueError, match="exceeds the size limit"):
        Kraus(np.zeros((2**20, 1))).evolve(StateVector([1]))  # the result


DOUBLE_MAX = np.finfo(float).max
E0 = np.diag([1, 0]).astype(complex)
# Operators whose products, sums or Choi eigenvalues lie beyond the largest double:
# (left, right or None, qubits, the one operator Kraus gives back up to a phase or None).
HUGE = {
    # J of 1.69e308, its eigenvalue 3.4e308, the Chi matrix 2 J(0, 0).
    "1.3e154 I": ([1.3e154 * rc.PAULIS[0]], None, 1, 1.3e154 * rc.PAULIS[0]),
    "1.3e154 I on 2 qubits": ([1.3e154 * np.eye(4)], None, 2, 1.3e154 * np.eye(4)),
    # Finite throughout, but J's rounding passed for negative eigenvalues below -1e-4.
    "1e10 I on 2 qubits": ([1e10 * np.eye(4)], None, 2, 1e10 * np.eye(4)),
    "amplitude damping times 1.3e154": ([1.3e154 * k for k in rc.amplitude_damping(0.3)], None, 1,
                                        None),
    "1e200 I": ([1e200 * rc.PAULIS[0]], None, 1, None),  # J itself overflows
    # J of finite parts and a modulus beyond the largest double, not Hermitian.
    "pair of 1.3e308 - 1.3e308i": ([E0, E0], [E0, np.array([[0, 0], [1.3e308 - 1.3e308j, 0]])], 1,
                                   None),
}


def _exact(representation, left, right, qubits):
    """The representation in extended precision, whose range holds what doubles cannot."""
    left = [np.asarray(op, np.clongdouble) for op in left]
    right = right and [np.asarray(op, np.clongdouble) for op in right]
    if representation is Choi:
        return rc.choi(left, right)
    if representation is SuperOp:
        return rc.superop(left, right)
    if representation is Chi:
        return rc.chi(left, qubits, right)
    return rc.ptm(left, qubits, right)


def _largest_part(matrix):
    return max(np.abs(matrix.real).max(), np.abs(matrix.imag).max())


def _relative(matrix, largest):
    return (matrix / largest).astype(complex)


@pytest.mark.skipif(np.finfo(np.longdouble).maxexp <= 1024,
                    reason="needs a long double of a wider range than a double's")
@pytest.mark.parametrize("name", HUGE)
def test_huge_operators_convert_scaled_or_say_that_the_values_overflow(name):
    # Conversions summed and decomposed unscaled: Kraus(Choi(...)) failed in the SVD or
    # refused an operator of its own making as not finite, and a Chi matrix held NaN.
    left, right, qubits, operator = HUGE[name]
    channel = Kraus(left) if right is None else Kraus(left, right)
    exact = {r: _exact(r, left, right, qubits) for r in (Choi, SuperOp, Chi, PTM)}
    finite = [r for r in exact if _largest_part(exact[r]) <= DOUBLE_MAX]
    for representation in exact:
        if representation not in finite:
            pattern = (rf"^{representation.__name__}: the channel's values overflow: element "
                       r"\((\d+), (\d+)\) of its [a-zA-Z ]+ lies beyond the largest double\.$")
            with pytest.raises(ValueError, match=pattern) as error:
                representation(channel)
            i, j = map(int, re.match(pattern, str(error.value)).groups())
            assert _largest_part(exact[representation][i:i + 1, j:j + 1]) > DOUBLE_MAX
            continue
        converted = representation(channel)
        # Every matrix form it converts to whose values are finite, and the operators.
        for second in finite:
            largest = np.abs(exact[second]).max()
            np.testing.assert_allclose(_relative(second(converted).ndarray(), largest),
                                       _relative(exact[second], largest), rtol=0, atol=1e-13,
                                       err_msg=f"{representation.__name__} -> {second.__name__}")
        back = Kraus(converted)
        ops = [[np.asarray(m.ndarray(), np.clongdouble) for m in side]
               for side in (back.left(), back.right())]
        largest = np.abs(exact[Choi]).max()
        np.testing.assert_allclose(_relative(rc.choi(ops[0], ops[1] or None), largest),
                                   _relative(exact[Choi], largest), rtol=0, atol=1e-12)
        if operator is not None:
            (found,) = back.left()
            scaled = found.ndarray() / operator[0, 0]
            assert abs(scaled[0, 0]) == pytest.approx(1, abs=1e-15)
            np.testing.assert_allclose(scaled, scaled[0, 0] * np.eye(len(operator)), atol=1e-15)
