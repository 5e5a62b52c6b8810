"""Hostile input from Python: refused with a clear exception, never a crash, a hang or
an allocation beyond the size limit."""

import collections
import itertools
import subprocess
import sys
import types

import numpy as np
import pytest

from circuits import circuit_of
from vezoreri3 import core
from vezoreri3.stateops import (KL_divergence, Choi, DensityMatrix, Kraus, Matrix,
                                StateVector, SuperOp, state_fidelity)


def view(*shape):
    """A read-only array of any size that allocates one element."""
    return np.broadcast_to(np.complex128(0), shape)


HUGE = 2 ** 40
SQUARE = [[0] * 2 ** 16] * 2 ** 16  # 65536 references to one row: a few hundred KiB
ROW = [0] * 2 ** 14

LIMIT = r" matrix exceeds the size limit of 67108864 \(2\^26\) elements\.$"
LONG = r"^list argument: a 1099511627776 x 1" + LIMIT
WIDE = r"^list argument: a 65536 x 65536" + LIMIT


# Each of these small arguments once made the list conversion reserve or fill memory
# without bound before the library could look at the size.
@pytest.mark.parametrize(
    "call,message",
    [
        (lambda: StateVector(range(HUGE)), LONG),
        (lambda: StateVector(view(HUGE)), LONG),
        (lambda: DensityMatrix(SQUARE), WIDE),
        (lambda: DensityMatrix(view(2 ** 20, 2 ** 20)), r"^list argument: a 1048576 x 1048576" + LIMIT),
        (lambda: DensityMatrix([range(HUGE), [1]]), r"^list argument: a 2 x 1099511627776" + LIMIT),
        # An iterator stops at the first row that passes the limit.
        (lambda: DensityMatrix(ROW for _ in range(2 ** 14)),
         r"^list argument: a 4097 x 16384" + LIMIT),
        (lambda: DensityMatrix(iter([ROW] * 2 ** 14)), r"^list argument: a 4097 x 16384" + LIMIT),
        (lambda: state_fidelity(SQUARE, SQUARE, False), WIDE),
        (lambda: state_fidelity(range(HUGE), range(HUGE)), LONG),
        # Complex arrays, copied whole rather than number by number, are bounded alike.
        (lambda: state_fidelity(view(HUGE), view(HUGE)), LONG),
        (lambda: state_fidelity(view(2 ** 20, 2 ** 20), view(2, 2)),
         r"^list argument: a 1048576 x 1048576" + LIMIT),
        (lambda: KL_divergence(range(HUGE), [1.0]), LONG),
        (lambda: core.BARRIER(range(HUGE)), LONG),
        (lambda: core.H(0).control(range(HUGE)), LONG),
        (lambda: core.Oracle(range(HUGE), np.eye(2)), LONG),
        (lambda: circuit_of(core.H(0)).set_control(range(HUGE)), LONG),
        # Operator lists count as a whole: operators times the elements of the largest.
        (lambda: Kraus(view(64, 2 ** 13, 2 ** 13)), r"^list argument: a 64 x 67108864" + LIMIT),
        (lambda: Kraus([view(2 ** 13, 2 ** 13)] * 2), r"^list argument: a 2 x 67108864" + LIMIT),
        (lambda: Kraus([Matrix(np.zeros((1, 2 ** 20)))] * 65), r"^list argument: a 65 x 1048576" + LIMIT),
        (lambda: Kraus([Matrix(np.eye(2))], [Matrix(np.zeros((1, 2 ** 20)))] * 65),
         r"^list argument: a 65 x 1048576" + LIMIT),
        # A matrix stores its rows even without columns.
        (lambda: Matrix(np.zeros((HUGE, 0))), r"^array argument: a 1099511627776 x 1" + LIMIT),
        (lambda: Kraus(np.zeros((HUGE, 0))), LONG),
        (lambda: DensityMatrix(view(HUGE, 0)), LONG),
    ],
)
def test_arguments_beyond_the_size_limit_are_refused_before_they_are_copied(call, message):
    with pytest.raises(ValueError, match=message):
        call()


# The bounded conversion still takes every kind of sequence and iterable it took.
@pytest.mark.parametrize(
    "call,expected",
    [
        (lambda: StateVector(range(2)).ndarray(), [0, 1]),
        (lambda: StateVector(x for x in [0, 1j]).ndarray(), [0, 1j]),
        (lambda: StateVector(map(float, [1, 0])).ndarray(), [1, 0]),
        # An ordered view of a dict; sets, which have no order, are refused
        # (test_iterable_arguments.py).
        (lambda: StateVector({"a": 1.0}.values()).ndarray(), [1]),
        (lambda: StateVector(np.array([0, 2])).ndarray(), [0, 1]),
        (lambda: DensityMatrix([np.array([1, 0]), (0, 0)]).ndarray(), [[1, 0], [0, 0]]),
        (lambda: DensityMatrix([0.5] * 2 for _ in range(2)).ndarray(), [[0.5, 0.5], [0.5, 0.5]]),
        (lambda: len(Kraus([Matrix(np.eye(2))] * 3).left()), 3),
        (lambda: len(Kraus(np.stack([np.eye(2)] * 3)).left()), 3),
        (lambda: core.BARRIER(range(3)).target_qubits(), [0, 1, 2]),
        (lambda: KL_divergence(map(float, [0.5, 0.5]), (0.5, 0.5)), 0.0),
    ],
)
def test_sequences_within_the_limit_convert_as_before(call, expected):
    assert np.allclose(call(), expected)


# Under an address space capped 512 MiB above what the process holds with the list built:
# the exception Kraus raises, by its type.
CAPPED_KRAUS = """
import resource
from vezoreri3.stateops import Kraus
items = {items}
size = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmSize"))
cap = size * 1024 + 512 * 2 ** 20
resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
try:
    Kraus(items)
except Exception as error:
    print(type(error).__name__)
"""


# Lists of 2^23 items whose first is no operator: the conversion once reserved room for
# every operator (832 MiB; 7 GB at 2^26 items) before it read that item, and the
# allocation failure (MemoryError) ended overload resolution instead of the type error.
# Storage now grows with what has been read. Both run at once, each in an interpreter of
# its own.
def test_a_long_list_of_non_operators_is_a_type_error_under_a_capped_address_space():
    lists = ["[None] * 2 ** 23", "['a'] + [[[1.0]]] * (2 ** 23 - 1)"]
    children = [subprocess.Popen([sys.executable, "-c", CAPPED_KRAUS.format(items=items)],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for items in lists]
    for items, child in zip(lists, children):
        out, err = child.communicate(timeout=300)
        assert child.returncode == 0, err[-3000:]
        assert out.split() == ["TypeError"], (items, out, err[-3000:])


class OnlyIterable:
    """Iterable through __iter__ alone: no length, no indexing."""

    def __init__(self, items):
        self.items = items

    def __iter__(self):
        return iter(self.items)


# Each gives the items of a list as another kind of iterable. Iterators other than
# generators and map objects once matched no overload.
ITERABLES = {
    "iter": iter,
    "reversed": lambda items: reversed(items[::-1]),
    "filter": lambda items: filter(lambda _: True, items),
    "islice": lambda items: itertools.islice(items, len(items)),
    "generator": lambda items: (x for x in items),
    "map": lambda items: map(lambda x: x, items),
    "tuple iterator": lambda items: iter(tuple(items)),
    "__iter__ only": OnlyIterable,
}

X2, Z2 = np.array([[0, 1], [1, 0]]), np.diag([1, -1])


def controlled_circuit(controls):
    c = circuit_of(core.H(0), core.X(1))
    c.set_control(controls)
    return [g.control_qubits() for g in c.gate_list()]


# Every place that takes a list, each given its list in another form.
LIST_TAKERS = {
    "StateVector": lambda f: StateVector(f([1, 1j])).ndarray(),
    "DensityMatrix": lambda f: DensityMatrix(f([[0.5, 0.5], [0.5, 0.5]])).ndarray(),
    "DensityMatrix rows": lambda f: DensityMatrix([f([1, 0]), f([0, 0])]).ndarray(),
    "state_fidelity": lambda f: state_fidelity(f([1, 0]), f([[0.5, 0.5], [0.5, 0.5]])),
    "KL_divergence": lambda f: KL_divergence(f([0.5, 0.5]), f([0.25, 0.75])),
    "Kraus arrays": lambda f: SuperOp(Kraus(f([X2, Z2]))).ndarray(),
    "Kraus matrices": lambda f: SuperOp(Kraus(f([Matrix(X2)]), f([Matrix(Z2)]))).ndarray(),
    "BARRIER": lambda f: core.BARRIER(f([2, 0, 1])).target_qubits(),
    "QGate.control": lambda f: core.X(0).control(f([2, 1])).control_qubits(),
    "Oracle": lambda f: core.Oracle(f([1, 0]), np.eye(4)).target_qubits(),
    "QCircuit.set_control": lambda f: controlled_circuit(f([3, 2])),
    # Matrices: an iterable of rows, each an iterable of numbers, or numbers alone as a
    # column, as NumPy reads the nested list.
    "Matrix": lambda f: Matrix(rows_of(f, [[1, 2j], [3, 4]])).ndarray(),
    "Matrix column": lambda f: Matrix(f([1, 2j])).ndarray(),
    "U4": lambda f: core.U4(0, rows_of(f, [[0, 1j], [1j, 0]])).parameters(),
    "Oracle matrix": lambda f: core.Oracle([1, 0], rows_of(f, np.eye(4)[[0, 3, 2, 1]].tolist())).matrix(),
    "Kraus operator": lambda f: SuperOp(Kraus(matrix=rows_of(f, X2.tolist()))).ndarray(),
    "Kraus operators": lambda f: SuperOp(Kraus([rows_of(f, X2.tolist()), rows_of(f, Z2.tolist())])).ndarray(),
    "left_push_back": lambda f: pushed("left_push_back", rows_of(f, X2.tolist())),
    "right_push_back": lambda f: pushed("right_push_back", rows_of(f, X2.tolist())),
}


def rows_of(make, rows):
    """The rows, each and all given in the form `make` gives a list."""
    return make([make(row) for row in rows])


def pushed(method, operator):
    channel = Kraus(np.eye(2))
    getattr(channel, method)(operator)
    return [m.ndarray() for m in channel.left() + channel.right()]


@pytest.mark.parametrize("make", ITERABLES.values(), ids=ITERABLES.keys())
@pytest.mark.parametrize("call", LIST_TAKERS.values(), ids=LIST_TAKERS.keys())
def test_every_iterable_is_taken_where_a_list_is(call, make):
    np.testing.assert_array_equal(call(make), call(list))


OPERATOR = np.zeros((64, 64), complex)  # 4096 elements: the 16385th passes the limit


# Endless iterators of operators or rows, for every argument that takes them. Each once
# read on, counting an item as one number whatever it held: 5 GiB of operators before
# MemoryError, or 2^26 items before the size limit.
ENDLESS = {
    "Kraus arrays": (Kraus, OPERATOR, OPERATOR.size),
    "Kraus matrices": (Kraus, Matrix(OPERATOR), OPERATOR.size),
    "Kraus nested lists": (Kraus, OPERATOR.tolist(), OPERATOR.size),
    "Kraus right": (lambda items: Kraus([OPERATOR], items), OPERATOR, OPERATOR.size),
    "Kraus right matrices": (lambda items: Kraus([Matrix(OPERATOR)], items), Matrix(OPERATOR),
                             OPERATOR.size),
    "DensityMatrix rows": (DensityMatrix, ROW, len(ROW)),
    "state_fidelity rows": (lambda items: state_fidelity(items, [1, 0]), ROW, len(ROW)),
    "Matrix rows": (Matrix, ROW, len(ROW)),
    "U4 rows": (lambda items: core.U4(0, items), ROW, len(ROW)),
    "Oracle rows": (lambda items: core.Oracle([0], items), ROW, len(ROW)),
    "left_push_back rows": (lambda items: Kraus(np.eye(2)).left_push_back(items), ROW, len(ROW)),
    "right_push_back rows": (lambda items: Kraus(np.eye(2)).right_push_back(items), ROW, len(ROW)),
}


@pytest.mark.parametrize("call,item,width", ENDLESS.values(), ids=ENDLESS.keys())
def test_endless_operators_and_rows_are_read_no_further_than_the_limit(call, item, width):
    # The items read, times the elements of the largest, pass 2^26 at the refused item.
    refused = 2 ** 26 // width + 1
    message = rf"^list argument: a {refused} x {width}" + LIMIT
    source = itertools.count()
    with pytest.raises(ValueError, match=message):
        call(item for _ in source)
    assert next(source) == refused
    with pytest.raises(ValueError, match=message):
        call(itertools.repeat(item))


class FixedMapping(collections.abc.Mapping):
    def __init__(self, items):
        self._items = dict(items)

    def __getitem__(self, key):
        return self._items[key]

    def __iter__(self):
        return iter(self._items)

    def __len__(self):
        return len(self._items)


MAPPINGS = {
    "dict": dict,
    "UserDict": collections.UserDict,
    "OrderedDict": collections.OrderedDict,
    "Mapping subclass": FixedMapping,
    "mappingproxy": types.MappingProxyType,
}

# Every place that takes a list, given a mapping instead. Mappings other than dict were
# once taken as the list of their keys (NumPy too read them so).
MAPPING_TAKERS = {
    "StateVector list": lambda m: StateVector([m({0: 1})]),
    "state_fidelity": lambda m: state_fidelity(m({0: 0.0, 1: 1.0}), [1, 0]),
    "state_fidelity second": lambda m: state_fidelity([1, 0], m({0: 0.0, 1: 1.0})),
    "state_fidelity row": lambda m: state_fidelity([m({0: 1, 1: 0}), [0, 0]], [1, 0]),
    "KL_divergence": lambda m: KL_divergence(m({0: 0.5, 1: 0.5}), [0.5, 0.5]),
    "DensityMatrix": lambda m: DensityMatrix(m({0: [1, 0], 1: [0, 0]})),
    "DensityMatrix row": lambda m: DensityMatrix([m({0: 1, 1: 0}), [0, 0]]),
    "Kraus": lambda m: Kraus(m({0: np.eye(2)})),
    "Kraus right": lambda m: Kraus([np.eye(2)], m({0: np.eye(2)})),
    "Kraus operator": lambda m: Kraus([m({0: [1, 0], 1: [0, 1]})]),
    "Matrix": lambda m: Matrix(m({0: [1, 2], 1: [3, 4]})),
    "Matrix row": lambda m: Matrix([m({0: 1, 1: 2}), [3, 4]]),
    "left_push_back": lambda m: Kraus(np.eye(2)).left_push_back(m({0: [1, 0], 1: [0, 1]})),
    "U4": lambda m: core.U4(0, m({0: [1, 0], 1: [0, 1]})),
    "Oracle matrix": lambda m: core.Oracle([0], m({0: [1, 0], 1: [0, 1]})),
    "Oracle qubits": lambda m: core.Oracle(m({3: "a"}), np.eye(2)),
    "BARRIER": lambda m: core.BARRIER(m({3: "a", 4: "b"})),
    "QGate.control": lambda m: core.X(0).control(m({3: "a"})),
    "QCircuit.set_control": lambda m: circuit_of(core.H(0)).set_control(m({3: "a"})),
}


@pytest.mark.parametrize("mapping", MAPPINGS.values(), ids=MAPPINGS.keys())
@pytest.mark.parametrize("call", MAPPING_TAKERS.values(), ids=MAPPING_TAKERS.keys())
def test_mappings_are_no_lists(call, mapping):
    with pytest.raises(TypeError, match="incompatible (function|constructor|method) arguments"):
        call(mapping)


@pytest.mark.parametrize("mapping", MAPPINGS.values(), ids=MAPPINGS.keys())
def test_a_state_vector_takes_every_mapping_as_it_takes_a_dict(mapping):
    np.testing.assert_array_equal(StateVector(mapping({1: 1.0})).ndarray(), [0, 1])


def test_an_iterator_is_read_once():
    items = iter([1, 0, 2])
    assert core.BARRIER(items).target_qubits() == [1, 0, 2]
    assert list(items) == []
    # Through all four overloads of state_fidelity, each tried with the same items.
    state, rows = iter([0, 1]), iter([[0, 0], [0, 1]])
    assert state_fidelity(state, rows) == 1.0


@pytest.mark.parametrize("call", [
    lambda: StateVector("10"),
    lambda: StateVector(b"\x01\x00"),
    lambda: core.BARRIER("01"),
    lambda: core.BARRIER(b"\x00\x01"),
    lambda: core.X(0).control(b"\x01"),
    # A mapping iterates over its keys, which no list argument means.
    lambda: core.BARRIER({0: 1, 1: 0}),
    lambda: KL_divergence({0: 0.5, 1: 0.5}, [0.5, 0.5]),
    lambda: core.BARRIER(types.MappingProxyType({0: 1})),
], ids=["str", "bytes", "str qubits", "bytes qubits", "bytes controls", "dict", "dict KL", "mapping"])
def test_strings_bytes_and_mappings_are_no_lists(call):
    with pytest.raises(TypeError, match="incompatible (function|constructor|method) arguments"):
        call()


# Kraus operators of a channel with no input or output: there are none (the eigen-solver
# once read an empty Choi matrix and crashed the interpreter).
@pytest.mark.parametrize("representation", [Choi, SuperOp])
@pytest.mark.parametrize("empty", [Kraus(), Kraus(np.zeros((0, 2))), Kraus(np.zeros((2, 0)))],
                         ids=["no operators", "no output", "no input"])
def test_kraus_of_an_empty_channel_has_no_operators(representation, empty):
    channel = Kraus(representation(empty))
    assert channel.left() == [] and channel.right() == []


# Values that are not finite: the decompositions refuse them and leave their results
# unset, which once came back as leftover memory. No channel holds them: Kraus, which
# every channel comes from, refuses them.
def test_non_finite_matrices_give_non_finite_norms_and_no_channels():
    assert np.isnan(Matrix(np.full((2, 3), np.nan)).L2())
    assert Matrix(np.array([[np.inf, 1], [0, 1]])).L2() == np.inf
    for values in (np.full((2, 2), np.nan), np.array([[np.inf, 0], [0, 1]])):
        with pytest.raises(ValueError, match="^Kraus left operator 0: element \\(0, 0\\) is not a finite"):
            Kraus(values)


def test_circuits_nest_at_most_a_thousand_deep():
    deepest = circuit_of(core.H(0))
    for _ in range(999):
        deepest = circuit_of(deepest)
    assert deepest.gate_list()[0].name() == "H"
    with pytest.raises(ValueError, match="^QCircuit: circuits nest at most 1000 deep"):
        circuit_of(deepest)


# One-shot iterables are read once per call: every overload, and every argument that is
# the same object, sees the items the equivalent list holds.
def superop(channel):
    return SuperOp(channel).ndarray()


def test_one_shot_iterables_give_what_the_list_gives(rng):
    ops = [np.sqrt(0.3) * np.eye(2), np.sqrt(0.7) * np.array([[0, 1], [1, 0]])]
    expected = superop(Kraus(ops))
    assert np.array_equal(superop(Kraus(op for op in ops)), expected)
    assert np.array_equal(superop(Kraus(map(np.asarray, ops))), expected)
    generator = (op for op in ops)
    assert np.array_equal(superop(Kraus(generator, generator)), superop(Kraus(ops, ops)))
    assert state_fidelity((a for a in [0, 1]), [0, 1]) == state_fidelity([0, 1], [0, 1]) == 1.0
    rho = [[0.5, 0.5], [0.5, 0.5]]
    assert state_fidelity((row for row in rho), [(x for x in r) for r in rho]) == pytest.approx(1.0)
    assert DensityMatrix((r for r in rho)) == DensityMatrix(rho)
    assert StateVector(x for x in [1, 1j]) == StateVector([1, 1j])
    assert KL_divergence((p for p in [0.5, 0.5]), map(float, [0.25, 0.75])) == KL_divergence([0.5, 0.5], [0.25, 0.75])
    # A generator spent before the call is empty, as an empty list is.
    spent = (op for op in ops)
    list(spent)
    with pytest.raises(Exception) as empty:
        state_fidelity(spent, [0, 1])
    with pytest.raises(Exception) as listed:
        state_fidelity([], [0, 1])
    assert type(empty.value) is type(listed.value) and str(empty.value) == str(listed.value)


@pytest.mark.parametrize("call", [
    lambda: StateVector(np.array(1 + 0j)),
    lambda: DensityMatrix(np.array(0.5j)),
    lambda: state_fidelity(np.array(1j), np.array(1j)),
    lambda: KL_divergence(np.array(1.0), np.array(1.0)),
    lambda: Kraus(np.array(1.0)),
    lambda: Matrix(np.array(1j)),
    lambda: StateVector(memoryview(np.array(1.0))),
    lambda: Kraus(memoryview(np.array(1.0))),
])
def test_zero_dimensional_arrays_match_no_overload(call):
    with pytest.raises(TypeError, match="incompatible (function|constructor) arguments"):
        call()


# An integer argument takes what Python takes as an index; int() would truncate these.
NOT_INTEGERS = [np.array(0.5), np.array(2.0), np.float32(2.7), np.array(True)]


@pytest.mark.parametrize("number", NOT_INTEGERS + [np.array([2])],
                         ids=["0-d float", "0-d integral float", "float32", "0-d bool", "1-element array"])
@pytest.mark.parametrize("call", [
    lambda n: StateVector(2).at(n),
    lambda n: DensityMatrix(2).at(n, 0),
    core.H,
    lambda n: core.QCircuit(n),
    lambda n: core.X(0).control([n]),
], ids=["at", "DensityMatrix.at", "H", "QCircuit", "control"])
def test_integer_arguments_refuse_numbers_that_are_not_integers(call, number):
    with pytest.raises(TypeError, match="incompatible (function|constructor|method) arguments"):
        call(number)


@pytest.mark.parametrize("call", [
    *[lambda n=n: DensityMatrix(n) for n in NOT_INTEGERS],
    *[lambda n=n: StateVector(n) for n in NOT_INTEGERS],
    lambda: StateVector({np.float32(1.0): 1}),
])
def test_state_sizes_and_keys_refuse_numbers_that_are_not_integers(call):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        call()


@pytest.mark.parametrize("integer", [2, True, np.int64(2), np.uint8(2), np.array(2), np.array(1, np.int8)])
def test_integer_arguments_take_python_indices(integer):
    n = int(integer)
    assert DensityMatrix(integer) == DensityMatrix(n)
    assert StateVector(integer) == StateVector(n)
    assert StateVector(2).at(integer) == StateVector(2).at(n)
    if np.ndim(integer) == 0 and not isinstance(integer, np.ndarray):
        assert StateVector({integer: 1, 0: 1}) == StateVector({n: 1, 0: 1})
    assert str(core.H(integer)) == str(core.H(n))
