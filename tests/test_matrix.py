"""The Matrix class: construction from arrays, element access, algebra, comparison."""

import numpy as np
import pytest

from random_states import random_complex
from vezoreri3.stateops import Matrix


@pytest.mark.parametrize(
    "data",
    [
        np.array([[1 + 2j, 3], [4j, -5.5]]),
        np.eye(3),  # real input converts
        np.arange(6, dtype=np.int64).reshape(2, 3),
        [[1, 2j], [3, 4]],  # nested lists convert too
        np.zeros((0, 3)),
    ],
)
def test_round_trips_arrays_exactly(data):
    expected = np.asarray(data, dtype=complex)
    out = Matrix(data).ndarray()
    assert out.dtype == np.complex128
    assert out.shape == expected.shape
    assert out.flags.c_contiguous and out.flags.owndata
    assert np.array_equal(out, expected)


def test_random_round_trip_and_a_new_array_each_call(rng):
    data = random_complex(rng, (5, 7))
    m = Matrix(data)
    first, second = m.ndarray(), m.ndarray()
    assert np.array_equal(first, data)
    first[0, 0] = 99
    assert np.array_equal(second, data)
    assert m.at(0, 0) == data[0, 0]


def test_complex_arrays_of_every_layout_copy_exactly(rng):
    # C and Fortran order, views with strides, unaligned and byte-swapped data, and a
    # size (1100 x 1000) copied in parallel pieces.
    a = random_complex(rng, (1100, 1000))
    raw = np.zeros(a.size * 16 + 1, dtype=np.uint8)
    unaligned = np.ndarray(a.shape, dtype=np.complex128, buffer=raw.data, offset=1)
    unaligned[...] = a
    for layout in [a, np.asfortranarray(a), a[::2, 1::3], a.T, unaligned, a.astype(">c16"),
                   a[:, 0], a[0]]:
        expected = layout if layout.ndim == 2 else layout[:, None]
        assert np.array_equal(Matrix(layout).ndarray(), expected)


def test_one_dimensional_array_is_a_column():
    m = Matrix(np.array([1, 2, 3j]))
    assert (m.row_total(), m.col_total()) == (3, 1)
    assert np.array_equal(m.ndarray(), np.array([[1], [2], [3j]]))


def test_empty_matrix():
    m = Matrix()
    assert (m.row_total(), m.col_total()) == (0, 0)
    assert m.ndarray().shape == (0, 0)
    assert str(m) == str(np.zeros((0, 0), dtype=complex))
    assert m.L2() == 0j
    assert Matrix(np.zeros((0, 3))).L2() == 0j


def test_at_reads_zero_outside_the_matrix_and_refuses_bad_indexes():
    m = Matrix(np.array([[1, 2], [3, 4]]))
    assert m.at(1, 0) == 3 + 0j
    assert m.at(5, 7) == 0j
    assert m.at(True, True) == 4 + 0j
    assert m.at(2**64 - 1, 0) == 0j
    for bad in [(-1, 0), (1.0, 0), (2**64, 0), ("0", 0)]:
        with pytest.raises(TypeError):
            m.at(*bad)


def test_transpose_and_adjoint_match_numpy(rng):
    data = random_complex(rng, (3, 4))
    m = Matrix(data)
    assert np.array_equal(m.transpose().ndarray(), data.T)
    assert np.array_equal(m.T().ndarray(), data.T)
    assert np.array_equal(m.adjoint().ndarray(), data.conj().T)
    assert np.array_equal(m.hermitian_conjugate().ndarray(), data.conj().T)
    assert m.transpose() == m.T()
    assert m.adjoint() == m.hermitian_conjugate()
    assert np.array_equal(m.ndarray(), data)  # the receiver is unchanged


def test_hermitian_test(rng):
    a = random_complex(rng, (4, 4))
    assert Matrix(a + a.conj().T).is_hermitian()
    assert not Matrix(a).is_hermitian()
    assert Matrix(np.eye(2)).is_hermitian()


def test_l2_is_the_largest_singular_value_or_the_vector_norm(rng):
    a = random_complex(rng, (5, 3))
    assert Matrix(a).L2() == pytest.approx(np.linalg.norm(a, 2), rel=1e-13)
    assert Matrix(np.array([[2, 0], [0, 1]])).L2() == pytest.approx(2)
    assert isinstance(Matrix(a).L2(), complex)
    assert Matrix(a).L2().imag == 0


@pytest.mark.parametrize("shape", [(1, 1), (5, 1), (1, 5), (300, 300), (512, 512), (512, 600), (600, 512)])
def test_l2_overflows_where_an_elements_modulus_does(shape):
    # The largest singular value is at least every modulus: never 0 or NaN.
    a = np.zeros(shape, complex)
    a[-1, 0] = 1.3e308 + 1.3e308j
    assert Matrix(a).L2() == np.inf
    a[-1, 0] = 1.2e308 - 0.5e308j
    assert Matrix(a).L2().real == pytest.approx(abs(a[-1, 0]), rel=1e-15)


def test_equality_within_1e4_and_by_shape_kind():
    base = np.array([[1, 2], [3, 4]], dtype=complex)
    near, far = base.copy(), base.copy()
    near[1, 1] += 1e-5
    far[1, 1] += 1e-3
    assert Matrix(base) == Matrix(near)
    assert not Matrix(base) == Matrix(far)
    assert Matrix(base) != Matrix(far)
    # Same elements: a transpose keeps no shape kind, a dense-built matrix does.
    sym = np.array([[1, 2], [2, 1]])
    assert not Matrix(sym) == Matrix(sym).transpose()
    assert not Matrix(base) == Matrix(base).transpose()
    nan = np.array([[np.nan, 0], [0, 1]])
    assert not Matrix(nan) == Matrix(nan)


def test_identity_within_tolerance_compares_equal_to_the_identity():
    assert Matrix(np.diag([1, 1 + 1e-13])) == Matrix(np.eye(2))
    assert not Matrix(np.diag([1, 1.001])) == Matrix(np.eye(2))


def test_foreign_operands_and_hashing():
    assert (Matrix() == 1) is False
    assert (Matrix() == None) is False  # noqa: E711
    with pytest.raises(TypeError):
        hash(Matrix())


def test_str_is_numpys_text_and_follows_print_options():
    data = np.array([[1 / 3, 2j]])
    assert str(Matrix(data)) == str(data.astype(complex))
    with np.printoptions(precision=2):
        assert str(Matrix(data)) == str(data.astype(complex))
        assert "0.33" in str(Matrix(data))


@pytest.mark.parametrize(
    "bad",
    ["abc", [[1, 2], [3]], np.zeros((2, 2, 2)), None, [["a"]], object()],
)
def test_inconvertible_input_raises_type_error(bad):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        Matrix(bad)


def iterated(rows):
    """The rows as a one-shot iterator of one-shot iterators (numbers stay numbers)."""
    return (iter(row) if np.ndim(row) else row for row in rows)


# Every iterable of rows, each any iterable of numbers, is read as NumPy reads the nested
# list (1-D as a column, [] as 0 x 1, [[]] as 1 x 0); iterators once matched no overload.
@pytest.mark.parametrize("rows", [
    [[1, 2j], (3, 4)], [[1], [2]], [1, 2j, 3], [np.array([1, 2]), [3, 4j]], [], [[]], [[], []],
])
def test_iterables_are_read_as_numpy_reads_the_nested_list(rows):
    expected = np.asarray(rows, dtype=complex)
    expected = expected if expected.ndim == 2 else expected[:, None]
    for data in (rows, tuple(rows), iter(rows), iterated(rows), list(iterated(rows))):
        assert np.array_equal(Matrix(data).ndarray(), expected)


@pytest.mark.parametrize("rows", [[[1, 2], [3]], [[[1]]], ["ab"], [[1, "2"]], [[1, None]]])
def test_iterables_that_hold_no_matrix_raise_type_error(rows):
    for data in (rows, iter(rows), iterated(rows)):
        with pytest.raises(TypeError, match="incompatible constructor arguments"):
            Matrix(data)


def test_no_dynamic_attributes():
    with pytest.raises(AttributeError):
        Matrix().extra = 1


def test_arrays_beyond_the_size_limit_are_refused():
    # Broadcasting makes a view with 2^27 elements without allocating them.
    huge = np.broadcast_to(np.complex128(1), (1 << 14, 1 << 13))
    with pytest.raises(ValueError, match="size limit"):
        Matrix(huge)


SUMMARIES = {
    "ndarray": "Return the internal data as a NumPy ndarray.",
    "row_total": "Return the number of rows in the matrix.",
    "col_total": "Return the number of columns in the matrix.",
    "is_hermitian": "Check whether the matrix is Hermitian.",
    "transpose": "Return the transpose of the matrix.",
    "T": "Return the transpose of the matrix.",
    "hermitian_conjugate": "Return the conjugate transpose (adjoint) of the matrix.",
    "adjoint": "Return the conjugate transpose (adjoint) of the matrix.",
    "L2": "Return the L2 norm of the matrix.",
    "__eq__": "Check whether two Matrix objects have equal internal data.",
    "at": "Get the matrix element at the given row and column indices.",
}


@pytest.mark.parametrize("name,summary", SUMMARIES.items())
def test_method_docstrings(name, summary):
    doc = getattr(Matrix, name).__doc__
    assert "\n\n" + summary + "\n" in doc
    # pybind11 ends the generated __doc__ with one more line break.
    assert doc.endswith("\n" + " " * 12 + "\n")


def test_class_and_constructor_docstrings():
    assert Matrix.__doc__.startswith("\nComplex matrix container used by quantum information")
    assert Matrix.__doc__.endswith("constructors that expose NumPy overloads.\n" + " " * 8)
    init = Matrix.__init__.__doc__
    assert "\nConstruct an empty Matrix with no data.\n" in init
    assert "\nConstruct a Matrix from a 2D complex array.\n\nParameters\n----------\n" \
           "data : numpy.ndarray\n" in init
    # __str__ has no docstring of its own: only the generated signature.
    assert Matrix.__str__.__doc__ == "__str__(self: vezoreri3.stateops.Matrix) -> str\n"


def test_l2_transpose_and_adjoint_agree_with_numpy(rng):
    # Smaller sides below 512 and from 512 on take different routes to the norm.
    for shape in [(3, 3), (5, 2), (2, 7), (64, 64), (200, 150), (256, 256), (530, 512)]:
        a = random_complex(rng, shape)
        m = Matrix(a)
        assert m.L2().real == pytest.approx(np.linalg.norm(a, 2), rel=1e-13)
        assert m.L2().imag == 0
        assert np.array_equal(m.transpose().ndarray(), a.T)
        assert np.array_equal(m.adjoint().ndarray(), a.conj().T)
        assert np.array_equal(Matrix(np.asfortranarray(a)).ndarray(), a)
    # Far beyond the squares a Gram matrix could hold, and far below.
    for scale in (1e200, 1e-200):
        a = random_complex(rng, (4, 4)) * scale
        assert Matrix(a).L2().real == pytest.approx(np.linalg.norm(a, 2), rel=1e-13)
    assert Matrix(np.zeros((3, 3))).L2() == 0
    assert Matrix(np.diag([2.0, 1.0])).L2() == 2
