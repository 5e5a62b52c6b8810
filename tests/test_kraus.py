"""Kraus: construction from operators, operator lists, appending and its text."""

import numpy as np
import pytest

import random_channels as rc
from random_states import random_complex, random_density
from vezoreri3.stateops import Choi, DensityMatrix, Kraus, Matrix, StateVector, SuperOp

I2 = np.eye(2, dtype=complex)
X, Z = rc.PAULIS[1], rc.PAULIS[3]

DIMENSION_ERROR = (
    "\nError: "
    "\t<Code Pos> Kraus Kraus::push_back\n"
    "\t<Requestment> Dim of input should be same with existing Kraus.\n"
    "\t<Problem> Dim of input is different from existing Kraus.\n"
)


def operator_arrays(ops):
    return [m.ndarray() for m in ops]


@pytest.mark.parametrize(
    "arguments,left_shapes",
    [
        ((), []),
        (([],), []),                                          # an empty list: no operators
        (([Matrix(X), Matrix(Z)],), [(2, 2), (2, 2)]),
        (([X, Z],), [(2, 2), (2, 2)]),
        ((np.stack([X, Z, I2]),), [(2, 2)] * 3),              # a 3-D array is a list
        ((np.eye(2),), [(2, 2)]),                             # a 2-D array is one operator
        ((np.eye(2, dtype=complex),), [(2, 2)]),
        ((np.ones((2, 3)),), [(2, 3)]),
        ((np.array([1, 0]),), [(2, 1)]),                      # 1-D: one column
        ((Matrix(np.ones((4, 2))),), [(4, 2)]),
        (([[1, 0], [0, 1]],), [(2, 1), (2, 1)]),              # nested lists: rows as columns
        (([np.array([1, 0]), np.array([0, 1])],), [(2, 1), (2, 1)]),
    ],
)
def test_constructors_from_operators(arguments, left_shapes):
    channel = Kraus(*arguments)
    assert [m.ndarray().shape for m in channel.left()] == left_shapes
    assert channel.right() == []
    rows, cols = left_shapes[0] if left_shapes else (0, 0)
    assert (channel.get_output_dim(), channel.get_input_dim()) == (rows, cols)


def test_keyword_matrix_and_list_operators_keep_their_values():
    assert np.array_equal(Kraus(matrix=np.diag([1, 2])).left()[0].ndarray(), np.diag([1, 2]))
    assert np.array_equal(Kraus(matrix=np.array([1, 2j])).left()[0].ndarray(), [[1], [2j]])
    a, b = np.array([[1, 2], [3, 4j]]), np.array([[0, 1j], [5, 0]])
    assert operator_arrays(Kraus([a, b]).left())[1].tolist() == b.tolist()
    assert Kraus([a, b]) == Kraus(left=[Matrix(a), Matrix(b)])


def test_pair_lists_pair_up_only_when_equally_long():
    paired = Kraus([I2, Z], [X, X])
    assert [m.ndarray().tolist() for m in paired.right()] == [X.tolist(), X.tolist()]
    assert Kraus(left=[Matrix(I2)], right=[Matrix(X)]).right()[0] == Matrix(X)
    ignored = Kraus([I2, Z], [X])
    assert len(ignored.left()) == 2 and ignored.right() == []


@pytest.mark.parametrize(
    "arguments,problem",
    [
        (([I2, np.eye(4)],), "The left operator 1 is 4 x 4, the first left operator is 2 x 2."),
        (([Matrix(I2), Matrix(np.ones((2, 3)))],),
         "The left operator 1 is 2 x 3, the first left operator is 2 x 2."),
        (([I2, Z], [X, np.ones((1, 2))]),
         "The right operator 1 is 1 x 2, the first left operator is 2 x 2."),
    ],
)
def test_operators_of_other_sizes_are_refused(arguments, problem):
    with pytest.raises(RuntimeError) as error:
        Kraus(*arguments)
    assert str(error.value) == (
        "\nError: \t<Code Pos> Kraus Kraus::Kraus\n"
        "\t<Requestment> All operators should have the same dims.\n"
        f"\t<Problem> {problem}\n")


def with_entry(value, at=(0, 1)):
    op = np.eye(2, dtype=complex)
    op[at] = value
    return op


NON_FINITE = [np.nan, np.inf, -np.inf, complex(0, np.nan), complex(1, -np.inf)]


# A NaN or infinite entry once made every evolved state NaN, without an error.
@pytest.mark.parametrize("value", NON_FINITE, ids=["nan", "inf", "-inf", "nan j", "-inf j"])
@pytest.mark.parametrize(
    "build,where",
    [
        (lambda op: Kraus(op), "left operator 0"),
        (lambda op: Kraus(Matrix(op)), "left operator 0"),
        (lambda op: Kraus([I2, op]), "left operator 1"),
        (lambda op: Kraus([Matrix(I2), Matrix(op)]), "left operator 1"),
        (lambda op: Kraus(np.stack([op, I2])), "left operator 0"),
        (lambda op: Kraus([I2, Z], [X, op]), "right operator 1"),
        (lambda op: Kraus(left=[Matrix(I2)], right=[Matrix(op)]), "right operator 0"),
    ],
    ids=["array", "Matrix", "array list", "Matrix list", "3-D array", "right arrays", "right Matrix"],
)
def test_operators_with_non_finite_entries_are_refused(build, where, value):
    with pytest.raises(ValueError, match=rf"^Kraus {where}: element \(0, 1\) is not a finite number\.$"):
        build(with_entry(value))


@pytest.mark.parametrize(
    "push,where",
    [
        (lambda channel, op: channel.left_push_back(op), "left operator 2"),
        (lambda channel, op: channel.left_push_back(Matrix(op)), "left operator 2"),
        (lambda channel, op: channel.right_push_back(op), "right operator 0"),
        (lambda channel, op: channel.right_push_back(Matrix(op)), "right operator 0"),
    ],
)
def test_push_back_refuses_non_finite_entries_and_keeps_the_channel(push, where):
    channel = Kraus([np.sqrt(0.5) * I2, np.sqrt(0.5) * Z])
    before = SuperOp(channel).ndarray()
    with pytest.raises(ValueError, match=rf"^Kraus {where}: element \(1, 0\) is not a finite number\.$"):
        push(channel, with_entry(np.nan, at=(1, 0)))
    assert (len(channel.left()), len(channel.right())) == (2, 0)
    np.testing.assert_array_equal(SuperOp(channel).ndarray(), before)
    out = channel.evolve(StateVector([1, 1])).ndarray()
    np.testing.assert_allclose(out, np.eye(2) / 2, atol=1e-15)


def test_mixed_lists_and_other_objects_match_no_constructor():
    for arguments in [([Matrix(I2), I2],), (None,), ("I",), (np.zeros((2, 2, 2, 2)),)]:
        with pytest.raises(TypeError):
            Kraus(*arguments)


def test_lists_are_copies():
    channel = Kraus([X])
    first, second = channel.left(), channel.left()
    assert first is not second and first[0] is not second[0] and first == second
    first.append(Matrix(Z))
    assert len(channel.left()) == 1


def test_push_back_and_clear():
    channel = Kraus()
    assert channel.left_push_back(Matrix(X)) is None
    channel.left_push_back(Z)
    assert (channel.get_output_dim(), channel.get_input_dim()) == (2, 2)
    for push, value in [(channel.left_push_back, np.eye(4)), (channel.right_push_back, np.eye(4)),
                        (channel.right_push_back, Matrix(np.ones((2, 1))))]:
        with pytest.raises(RuntimeError) as error:
            push(value)
        assert str(error.value) == DIMENSION_ERROR
    assert len(channel.left()) == 2 and channel.right() == []
    channel.right_push_back(I2)
    channel.right_push_back(Matrix(I2))
    assert len(channel.right()) == 2

    by_array, by_matrix = Kraus([X]), Kraus([X])
    data = np.array([[1, 2j], [3, 4]])
    by_array.left_push_back(data)
    by_matrix.left_push_back(Matrix(data))
    assert by_array == by_matrix

    assert channel.clear() is None
    assert channel.left() == [] and channel.right() == []
    assert (channel.get_output_dim(), channel.get_input_dim()) == (0, 0)
    channel.right_push_back(np.eye(4))
    assert channel.get_input_dim() == 4


def test_append_adds_the_maps(rng):
    channel = Kraus([X])
    assert channel.append(Kraus([Z])) is True
    assert len(channel.left()) == 2
    wider = Kraus([np.eye(4)])
    with pytest.raises(RuntimeError) as error:
        channel.append(wider)
    assert str(error.value) == DIMENSION_ERROR
    assert len(channel.left()) == 2 and len(wider.left()) == 1
    with pytest.raises(RuntimeError):
        Kraus().append(channel)  # an empty channel takes only another empty one
    channel.append(channel)
    assert len(channel.left()) == 4

    # Plain and pair form, either way round: the sum of the two maps.
    left = [random_complex(rng, (2, 2))]
    right = [random_complex(rng, (2, 2))]
    rho = random_density(rng, 2, 2)
    expected = rc.apply([X], rho) + rc.apply(left, rho, right)
    for first, second in [(Kraus([X]), Kraus(left, right)), (Kraus(left, right), Kraus([X]))]:
        first.append(second)
        assert len(first.left()) == len(first.right()) == 2
        np.testing.assert_allclose(first.evolve(DensityMatrix(rho)).ndarray(), expected,
                                   atol=1e-12)
        np.testing.assert_allclose(SuperOp(first).ndarray(),
                                   rc.superop([X], [X]) + rc.superop(left, right), atol=1e-12)


def test_text_lists_both_operator_lists():
    assert str(Kraus([I2])) == (
        "Kraus:[\nKraus_left:[\n[ [1+0j 0+0j]\n[0+0j 1+0j]\n] \n]\nKraus_right:[\n]\n]\n")
    assert str(Kraus([np.array([[0.5 - 0.25j]])])) == (
        "Kraus:[\nKraus_left:[\n[ [0.5+-0.25j]\n] \n]\nKraus_right:[\n]\n]\n")


def test_equality_and_hash():
    assert Kraus([X, Z]) == Kraus([X, Z])
    assert Kraus([X, Z]) != Kraus([Z, X])
    assert Kraus([X]) == Kraus([X + 0.99e-4])
    assert Kraus([X]) != Choi(Kraus([X]))
    assert Kraus(other=Kraus([X])) == Kraus([X])
    with pytest.raises(TypeError):
        hash(Kraus())


def test_copy_is_independent():
    original = Kraus([X])
    copy = Kraus(original)
    copy.left_push_back(Z)
    assert len(original.left()) == 1 and len(copy.left()) == 2


def test_dephasing_mixes_the_plus_state():
    dephase = Kraus([np.sqrt(0.5) * I2, np.sqrt(0.5) * Z])
    out = dephase.evolve(StateVector([1, 1])).ndarray()
    np.testing.assert_allclose(out, np.eye(2) / 2, atol=1e-15)


def test_identity_choi_gives_the_identity_up_to_a_phase():
    (op,) = Kraus(Choi(Kraus([I2]))).left()
    op = op.ndarray()
    assert abs(abs(op[0, 0]) - 1) < 1e-14
    np.testing.assert_allclose(op, op[0, 0] * I2, atol=1e-14)
