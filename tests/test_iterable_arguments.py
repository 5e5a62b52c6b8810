"""The caller's own objects given where lists, rows, matrices and mappings are taken: the
readers hold what they read, whatever the objects' __len__, __iter__, __getitem__ or
number hooks do, let the objects' exceptions through, count what they read against the
size limit, and refuse sets.

What could crash or hang runs in an interpreter of its own, with a timeout and, where
memory is the point, a cap on its address space."""

import collections.abc
import itertools
import os
import subprocess
import sys
import textwrap
import types

import numpy as np
import pytest

from vezoreri3 import core
from vezoreri3.stateops import (DensityMatrix, KL_divergence, Kraus, Matrix, StateVector, SuperOp,
                                hellinger_distance, hellinger_fidelity, state_fidelity)

LIMIT = r" matrix exceeds the size limit of 67108864 \(2\^26\) elements\."

PRELUDE = """
import collections.abc, itertools, resource, signal, sys, time
import numpy as np
from vezoreri3 import core
from vezoreri3.stateops import *

def within(gib):
    # The address space the interpreter has after its imports, and `gib` GiB more.
    size = next(int(line.split()[1]) for line in open("/proc/self/status") if line.startswith("VmSize"))
    cap = size * 1024 + int(gib * 2 ** 30)
    resource.setrlimit(resource.RLIMIT_AS, (cap, cap))

def outcome(call):
    try:
        result = call()
    except Exception as error:
        return f"{type(error).__name__}: {str(error).splitlines()[0]}"
    return repr(result)
"""


def run_alone(*bodies, timeout=120):
    """The last line each body prints, run after PRELUDE in a fresh interpreter of its own,
    all at once; one line for one body. A crash, a hang or an exception fails the test."""
    children = [subprocess.Popen([sys.executable, "-c", PRELUDE + textwrap.dedent(body)],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                 env=dict(os.environ))
                for body in bodies]
    lines = []
    for child in children:
        try:
            out, err = child.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            child.kill()
            child.communicate()
            raise
        assert child.returncode == 0, f"exit code {child.returncode}\n{err[-3000:]}"
        lines.append(out.strip().splitlines()[-1])
    return lines[0] if len(lines) == 1 else lines


# Each of these once crashed the interpreter (SIGSEGV). A list or tuple is read
# from its real storage, so its own __len__ is never asked, and every item is held
# while it converts, whatever the hooks do to the containers that held it.
CRASHES = {
    "a list subclass that lies about its length, in an iterator": ("""
        class L(list):
            def __len__(self): return 1
        print(outcome(lambda: Matrix(iter([L()])).ndarray().shape))
        """, "(1, 0)"),
    "a tuple subclass that lies, through Kraus(generator)": ("""
        class T(tuple):
            def __len__(self): return 10 ** 6
        print(outcome(lambda: len(Kraus(T([T([1, 0]), T([0, 1])]) for _ in range(2)).left())))
        """, "2"),
    "lying lists through state_fidelity(map(...))": ("""
        class L(list):
            def __len__(self): return 0
        print(outcome(lambda: round(state_fidelity(map(L, [[1, 0], [0, 0]]), L([1, 0])), 12)))
        """, "1.0"),
    "lying lists through core.BARRIER": ("""
        class L(list):
            def __len__(self): return 2 ** 40
        print(outcome(lambda: core.BARRIER(iter(L([2, 0]))).target_qubits()))
        """, "[2, 0]"),
    "lying lists in a dict view": ("""
        class L(list):
            def __len__(self): return 5
        print(outcome(lambda: Matrix({"a": L([1, 2]), "b": L([3, 4])}.values()).ndarray().real.tolist()))
        """, "[[1.0, 2.0], [3.0, 4.0]]"),
    "a __len__ that drops the last reference to the list read": ("""
        class Inner(list):
            def __len__(self):
                outer.clear()
                return list.__len__(self)
        def gen():
            global outer
            outer = [Inner([[1, 2], [3, 4]])]
            yield outer
        print(*(outcome(lambda: taker(gen())).split(":")[0] for taker in (Kraus, Matrix)))
        """, "TypeError TypeError"),
    "a __complex__ that clears the matrix being read": ("""
        class Dropper:
            def __complex__(self):
                outer.clear()
                return 1j
        outer = [[Dropper(), 2], [3, 4]]
        print(outcome(lambda: Matrix(outer).ndarray().tolist()))
        """, "[[1j, (2+0j)]]"),
    "a __float__ that clears the list being read": ("""
        class Dropper:
            def __float__(self):
                outer.clear()
                return 1.0
        outer = [Dropper(), 0.5, 0.25]
        print(outcome(lambda: KL_divergence(outer, [1.0])))
        """, "0.0"),
    "an __index__ that clears the qubits being read": ("""
        class Dropper:
            def __index__(self):
                qubits.clear()
                return 3
        qubits = [Dropper(), 1, 2]
        print(outcome(lambda: core.BARRIER(qubits).target_qubits()))
        """, "[3]"),
    "a __getitem__ that drops the rows it gives": ("""
        class Rows(collections.abc.Sequence):
            def __init__(self, rows): self.rows = rows
            def __len__(self): return 2
            def __getitem__(self, i):
                row = self.rows[i]
                self.rows = [[0, 0], [0, 0]] if i == 0 else self.rows
                return row
        print(outcome(lambda: Matrix(Rows([[1, 2], [3, 4]])).ndarray().real.tolist()))
        """, "[[1.0, 2.0], [0.0, 0.0]]"),
    "a sequence whose __len__ says less than it holds": ("""
        class Short(collections.abc.Sequence):
            def __len__(self): return 0
            def __getitem__(self, i):
                if i < 3: return i
                raise IndexError(i)
        print(outcome(lambda: core.BARRIER(Short()).target_qubits()))
        """, "[0, 1, 2]"),
    "a __float__ that changes or frees a bytearray key read before it": ("""
        class Pairs(collections.abc.Mapping):
            def __init__(self, key, change): self.pairs = [(key, 0.5), ("b", Changer(change))]
            def __len__(self): return 2
            def __iter__(self): return iter([key for key, _ in self.pairs])
            def __getitem__(self, key): raise KeyError(key)
            def items(self): return self.pairs
        class Changer:
            def __init__(self, change): self.change = change
            def __float__(self):
                self.change()
                return 0.5
        small, large = bytearray(b"a"), bytearray(b"a" * 2 ** 24)
        def overwrite(): small[0] = ord("z")
        q = {"a": 0.5, "b": 0.5}
        print(outcome(lambda: hellinger_distance(Pairs(small, overwrite), q)),
              outcome(lambda: hellinger_distance(Pairs(large, large.clear), q)
                      == hellinger_distance({"a" * 2 ** 24: 0.5, "b": 0.5}, q)))
        """, "0.0 True"),
}


@pytest.mark.parametrize("body,expected", CRASHES.values(), ids=CRASHES.keys())
def test_odd_containers_crash_nothing(body, expected):
    assert run_alone(body, timeout=60) == expected


# A __len__ that calls the reader again once took 4^depth calls. Each object's
# __len__ is asked at most once per call, so the recursion is Python's, and it ends
# there, with RecursionError.
def test_a_len_that_calls_the_reader_again_ends_in_recursion_error():
    line = run_alone("""
        class Recursive(collections.abc.Sequence):
            calls = 0
            def __len__(self):
                Recursive.calls += 1
                return Matrix(iter([Recursive()])).row_total()
            def __getitem__(self, i): raise IndexError(i)
        start = time.monotonic()
        try:
            Matrix([Recursive()])
        except RecursionError:
            print("RecursionError", Recursive.calls <= sys.getrecursionlimit(), time.monotonic() - start < 20)
        """, timeout=60)
    assert line == "RecursionError True True"


def test_a_list_subclass_is_never_asked_its_length():
    class Recursive(list):
        def __len__(self):
            raise AssertionError("asked its length")

    assert Matrix(iter([Recursive([1, 2])])).row_total() == 1
    assert core.BARRIER(Recursive([1, 0])).target_qubits() == [1, 0]


class CountedSequence(collections.abc.Sequence):
    """A sequence that counts how often its __len__ is asked."""

    def __init__(self, items):
        self.items, self.asked = list(items), 0

    def __len__(self):
        self.asked += 1
        return len(self.items)

    def __getitem__(self, index):
        return self.items[index]


def test_a_sequence_is_asked_its_length_once_per_call():
    # Through the four overloads of state_fidelity, each trying both arguments.
    state, rows = CountedSequence([1, 0]), CountedSequence([CountedSequence([1, 0]), [0, 0]])
    assert state_fidelity(state, rows) == 1.0
    assert (state.asked, rows.asked, rows.items[0].asked) == (1, 1, 1)


# Exceptions of the caller's objects reach the caller unchanged.
def hook_raising(hook, error):
    """A number whose `hook` raises `error`."""
    def raising(self):
        raise error
    return type("Hostile", (), {hook: raising})()


class LengthRaising(collections.abc.Sequence):
    def __init__(self, items, error):
        self.items, self.error = items, error

    def __len__(self):
        raise self.error

    def __getitem__(self, index):
        return self.items[index]


def raising_partway(items, error):
    """An iterator that gives the first item, then raises `error`."""
    yield items[0]
    raise error


# Each taker: a call with a number given by `number`, and one with a list given by `wrap`.
TAKERS = {
    "Matrix": (lambda x: Matrix([[x, 0], [0, 1]]), lambda wrap: Matrix(wrap([[1, 0], [0, 1]]))),
    "Kraus": (lambda x: Kraus([[[x, 0], [0, 1]]]), lambda wrap: Kraus(wrap([np.eye(2), np.eye(2)]))),
    "StateVector": (lambda x: StateVector([x, 1]), lambda wrap: StateVector(wrap([1, 0]))),
    "state_fidelity": (lambda x: state_fidelity([x, 0], [1, 0]), lambda wrap: state_fidelity(wrap([1, 0]), [1, 0])),
    "core.BARRIER": (lambda x: core.BARRIER([x]), lambda wrap: core.BARRIER(wrap([0, 1]))),
    "core.RX": (lambda x: core.RX(0, x), None),
    "core.U4": (lambda x: core.U4(0, [[x, 0], [0, 1]]), None),
}
NUMBER_HOOKS = {
    "__float__": ["Matrix", "Kraus", "StateVector", "state_fidelity", "core.RX", "core.U4"],
    "__complex__": ["Matrix", "Kraus", "StateVector", "state_fidelity", "core.U4"],
    "__index__": ["Matrix", "Kraus", "StateVector", "state_fidelity", "core.BARRIER", "core.RX"],
}
LIST_HOOKS = {"__len__": LengthRaising, "iterator partway": raising_partway}
ERRORS = {"KeyboardInterrupt": KeyboardInterrupt, "MemoryError": MemoryError}

CASES = [pytest.param(hook, taker, id=f"{taker}-{hook}")
         for hook, takers in NUMBER_HOOKS.items() for taker in takers]
CASES += [pytest.param(hook, taker, id=f"{taker}-{hook}")
          for hook in LIST_HOOKS for taker, (_, listed) in TAKERS.items() if listed]


@pytest.mark.parametrize("error", ERRORS.values(), ids=ERRORS.keys())
@pytest.mark.parametrize("hook,taker", CASES)
def test_exceptions_of_the_callers_objects_pass_unchanged(hook, taker, error):
    raised = error("from the caller's object")
    numbers, listed = TAKERS[taker]
    if hook in LIST_HOOKS:
        call = lambda: listed(lambda items: LIST_HOOKS[hook](items, raised))  # noqa: E731
    else:
        call = lambda: numbers(hook_raising(hook, raised))  # noqa: E731
    with pytest.raises(error) as caught:
        call()
    assert caught.value is raised


# The densities of the continuous KL_divergence are read as numbers too.
@pytest.mark.parametrize("error", ERRORS.values(), ids=ERRORS.keys())
def test_exceptions_of_a_density_result_pass_unchanged(error):
    raised = error("from the caller's object")
    with pytest.raises(error) as caught:
        KL_divergence(lambda x: hook_raising("__float__", raised), lambda x: 1.0, 0, 1, 0.5)
    assert caught.value is raised


# What NumPy reads whole, an object with __array__ or an array of objects, lets through
# what the caller's objects raise too.
class ArrayRaising:
    def __init__(self, error):
        self.error = error

    def __array__(self, dtype=None, copy=None):
        raise self.error


ARRAY_FORMS = {
    "__array__": ArrayRaising,
    "an element of an object array": lambda error: np.array([[hook_raising("__complex__", error)], [0]], object),
}
ARRAY_TAKERS = {
    "Matrix": Matrix,
    "Kraus": Kraus,
    "DensityMatrix": DensityMatrix,
    "StateVector": StateVector,
    "left_push_back": lambda a: Kraus(np.eye(2)).left_push_back(a),
    "core.U4": lambda a: core.U4(0, a),
    "core.Oracle": lambda a: core.Oracle([0], a),
}


@pytest.mark.parametrize("error", ERRORS.values(), ids=ERRORS.keys())
@pytest.mark.parametrize("form", ARRAY_FORMS.values(), ids=ARRAY_FORMS.keys())
@pytest.mark.parametrize("taker", ARRAY_TAKERS.values(), ids=ARRAY_TAKERS.keys())
def test_exceptions_raised_while_numpy_reads_pass_unchanged(taker, form, error):
    raised = error("from the caller's object")
    with pytest.raises(error) as caught:
        taker(form(raised))
    assert caught.value is raised


@pytest.mark.parametrize("error", [TypeError, ValueError], ids=["TypeError", "ValueError"])
@pytest.mark.parametrize("taker", ARRAY_TAKERS.values(), ids=ARRAY_TAKERS.keys())
def test_an_array_numpy_cannot_read_matches_no_overload(taker, error):
    with pytest.raises(TypeError, match="incompatible (function|constructor|method) arguments"):
        taker(ArrayRaising(error("no array")))


# A conversion NumPy has no memory for raises MemoryError (it once matched no overload,
# or raised "cannot create a pybind11::array_t from a nullptr").
def test_a_conversion_numpy_has_no_memory_for_raises_memory_error():
    calls = ["Matrix(a)", "DensityMatrix(a)", "state_fidelity(a, [1, 0])"]
    lines = run_alone(*(f"""
        a = np.ones((2 ** 12, 2 ** 13), np.int8)  # 32 MiB, and 512 MiB as complex128
        within(0.25)
        print(outcome(lambda: {call}).split(":")[0])
        """ for call in calls))
    assert lines == ["MemoryError"] * 3


# An ordinary conversion failure still only makes the overload not match.
@pytest.mark.parametrize("error", [TypeError, ValueError], ids=["TypeError", "ValueError"])
@pytest.mark.parametrize("hook,taker", [c for c in CASES if c.values[0] in NUMBER_HOOKS])
def test_ordinary_conversion_failures_match_no_overload(hook, taker, error):
    with pytest.raises(TypeError, match="incompatible (function|constructor) arguments"):
        TAKERS[taker][0](hook_raising(hook, error("not a number")))


# Ctrl-C stops a long read: the reading loops check for signals (here a timer's, whose
# handler raises KeyboardInterrupt) instead of finishing first, which takes seconds.
@pytest.mark.parametrize("setup,call", [
    ("", "StateVector(itertools.repeat(0.5, 2 ** 26))"),
    ("data = [0.5] * 2 ** 26", "KL_divergence(data, [0.5])"),
], ids=["iterator", "list"])
def test_ctrl_c_stops_a_long_read(setup, call):
    line = run_alone(f"""
        {setup}
        def interrupt(*_): raise KeyboardInterrupt
        signal.signal(signal.SIGALRM, interrupt)
        start = time.monotonic()
        signal.setitimer(signal.ITIMER_REAL, 0.1)
        try:
            {call}
        except KeyboardInterrupt:
            print("KeyboardInterrupt", round(time.monotonic() - start, 1) <= 0.6)
        """)
    assert line == "KeyboardInterrupt True"


# Rows given as iterators count by the numbers they hold as they are read, and
# the read stops at the size limit with memory proportional to what was read (each once
# read on to MemoryError, or ten times the limit).
ENDLESS_ROWS = {
    "Matrix of a generator of iterators": (
        "Matrix(itertools.repeat(0, 4096) for _ in itertools.count())", "16385 x 4096"),
    "Matrix of rows iter([0.0] * 1024)": (
        "Matrix(map(iter, itertools.repeat([0.0] * 1024)))", "65537 x 1024"),
    "Kraus of generator-made operators": (
        "Kraus((itertools.repeat(0, 1024) for _ in range(1024)) for _ in itertools.count())", "65 x 1048576"),
    "state_fidelity of a generator of iterators": (
        "state_fidelity((iter([0j] * 4096) for _ in itertools.count()), [1, 0])", "16385 x 4096"),
}


@pytest.mark.parametrize("call,size", ENDLESS_ROWS.values(), ids=ENDLESS_ROWS.keys())
def test_endless_rows_given_as_iterators_stop_at_the_limit(call, size):
    line = run_alone(f"""
        within(2)
        print(outcome(lambda: {call}))
        """)
    assert line == f"ValueError: list argument: a {size}" + LIMIT.replace("\\", "")


# An iterator row read whole, held by nothing but the read, is kept as the numbers it gave:
# a million empty rows cost megabytes, not each iterator and its bookkeeping (344 MB).
# One the caller gives twice gives its numbers twice.
def test_rows_read_from_iterators_keep_only_their_numbers():
    line = run_alone("""
        within(0.15)
        print(Matrix(iter(()) for _ in range(2 ** 20)).ndarray().shape)
        """)
    assert line == "(1048576, 0)"
    row = iter([1, 2])
    np.testing.assert_array_equal(Matrix(r for r in [row, row]).ndarray(), [[1, 2], [1, 2]])


# An item the reader holds that is no number (a row, an array, a Matrix, an operator) counts
# as at least 16 numbers, about the memory Python takes to hold a small one. Counted as the
# one number it held, each took 90 to 250 bytes, and the 2^26 the limit let through 6 to
# 16 GB.
SIXTEEN = "ValueError: list argument: a 4194305 x 16" + LIMIT.replace("\\", "")
HELD_ITEMS = {"list": [0.5], "tuple": (0.5,), "array": np.zeros(1), "Matrix": Matrix(np.eye(1))}


@pytest.mark.parametrize("item", HELD_ITEMS.values(), ids=HELD_ITEMS.keys())
def test_an_item_held_counts_as_at_least_sixteen_numbers(item):
    source = itertools.count()
    with pytest.raises(ValueError, match="^list argument: a 4194305 x 16" + LIMIT):
        Kraus(item for _ in source)
    assert next(source) == 4194305


# So endless iterables of small items stop at the limit with memory to spare under a cap
# of 1.5 GiB (about 0.3 to 0.8 GiB), and those holding an iterable or array where only a
# number can stand at their first item. Each once ran on to MemoryError (or the limit) at
# 4.5 to 6 GiB, or needed more.
ENDLESS_SMALL_ITEMS = {
    "generators of one number": "((1.0 for _ in range(1)) for _ in itertools.count())",
    "lists of one number": "([0.5] for _ in itertools.count())",
    "arrays of one number": "(np.zeros(1) for _ in itertools.count())",
    "arrays of one object": "(np.array([0.5], object) for _ in itertools.count())",
    "generators of generators of one number":
        "(((1.0 for _ in range(1)) for _ in range(1)) for _ in itertools.count())",
    "operators of an endless row": "([[itertools.repeat(1.0)]] for _ in itertools.count())",
}


def test_endless_iterables_of_small_items_stop_within_memory():
    lines = run_alone(*(f"""
        within(1.5)
        print(outcome(lambda: StateVector({source})))
        """ for source in ENDLESS_SMALL_ITEMS.values()))
    refused = "TypeError: __init__(): incompatible constructor arguments. The following argument types are"
    assert {name: line.removesuffix(" supported:") for name, line in zip(ENDLESS_SMALL_ITEMS, lines)} == {
        name: refused if "endless row" in name else SIXTEEN for name in ENDLESS_SMALL_ITEMS}


# Whichever taker reads them. A generator in a list is read as deeply as any argument looks
# at it, so that its arrays count by their size wherever a number or a row stands: as a
# row of numbers, each was once held and counted as one.
SMALL_ITEM_TAKERS = {
    "StateVector": "StateVector({})",
    "DensityMatrix": "DensityMatrix({})",
    "Matrix": "Matrix({})",
    "Kraus": "Kraus({})",
    "state_fidelity": "state_fidelity({}, [1, 0])",
    "core.Oracle": "core.Oracle([0], {})",
}


@pytest.mark.parametrize("call", SMALL_ITEM_TAKERS.values(), ids=SMALL_ITEM_TAKERS.keys())
def test_endless_iterables_of_small_items_stop_within_memory_whichever_taker_reads_them(call):
    tuples = call.format("map(tuple, itertools.repeat([0.5]))")
    arrays = call.format("[(np.ones(10 ** 4) for _ in itertools.count())]")
    line = run_alone(f"""
        within(1.5)
        print(outcome(lambda: {tuples}), outcome(lambda: {arrays}), sep=" | ")
        """)
    assert line == SIXTEEN + " | ValueError: list argument: a 6711 x 10000" + LIMIT.replace("\\", "")


class Tripwire:
    """A number that fails the test if anything converts it."""

    def _converted(self):
        raise AssertionError("an operator was converted before the list was refused")

    __float__ = __complex__ = __index__ = _converted


# A list of operators is counted before anything converts, as its iterator is.
TRIP_ROW = [Tripwire()] * 8192
TRIP_OPERATOR = [TRIP_ROW] * 8192  # 2^26 elements in 128 KiB


@pytest.mark.parametrize("call", [
    lambda: Kraus([TRIP_OPERATOR, TRIP_OPERATOR]),
    lambda: Kraus(iter([TRIP_OPERATOR, TRIP_OPERATOR])),
    lambda: Kraus((TRIP_OPERATOR for _ in itertools.count())),
    lambda: Kraus([np.eye(2)], (TRIP_OPERATOR, TRIP_OPERATOR)),
    lambda: Kraus([(TRIP_ROW for _ in range(8192)), iter(TRIP_OPERATOR)]),
], ids=["list", "iterator", "endless generator", "right", "operators as iterators"])
def test_lists_of_large_operators_are_refused_before_converting(call):
    with pytest.raises(ValueError, match="^list argument: a 2 x 67108864" + LIMIT):
        call()


def object_array(items):
    """A 1-D NumPy array holding each of `items` as the object it is (a list stays a list)."""
    array = np.empty(len(items), object)
    for i, item in enumerate(items):
        array[i] = item
    return array


# An array of objects is counted by what its objects hold, as a list is, before anything
# converts: counted by its size, its rows once converted to the limit first.
TRIP_ROWS = object_array([[Tripwire()] * 2 ** 14] * 2 ** 13)


@pytest.mark.parametrize("call", [
    lambda: DensityMatrix(TRIP_ROWS),
    lambda: state_fidelity(TRIP_ROWS, [1, 0]),
    lambda: state_fidelity([1, 0], TRIP_ROWS),
], ids=["DensityMatrix", "state_fidelity", "state_fidelity second"])
def test_arrays_of_objects_are_counted_before_converting(call):
    with pytest.raises(ValueError, match="^list argument: a 8192 x 16384" + LIMIT):
        call()


@pytest.mark.parametrize("call,expected", [
    (lambda: DensityMatrix(object_array([[1, 0], (0, 0)])).ndarray(), [[1, 0], [0, 0]]),
    (lambda: StateVector(np.array([1, 0], object)).ndarray(), [1, 0]),
    (lambda: len(Kraus(object_array([Matrix(np.eye(2))] * 3)).left()), 3),
    (lambda: core.BARRIER(np.array([2, 0], object)).target_qubits(), [2, 0]),
], ids=["rows", "numbers", "matrices", "qubits"])
def test_arrays_of_objects_convert_as_lists(call, expected):
    np.testing.assert_array_equal(call(), expected)


# A memoryview of two or three dimensions, which Python cannot iterate (it raised
# NotImplementedError wherever a list is taken, before an array could be), is read as
# NumPy reads it.
X2, Z2 = np.array([[0.0, 1.0], [1.0, 0.0]]), np.diag([1.0, -1.0])
RHO = np.full((2, 2), 0.5)


@pytest.mark.parametrize("call,array", [
    (lambda a: Matrix(a).ndarray(), RHO),
    (lambda a: SuperOp(Kraus(a)).ndarray(), X2),
    (lambda a: SuperOp(Kraus(a)).ndarray(), np.stack([X2, Z2]) / np.sqrt(2)),
    (lambda a: SuperOp(Kraus([a, a])).ndarray(), X2 / np.sqrt(2)),
    (lambda a: SuperOp(Kraus(a, a)).ndarray(), np.stack([X2, Z2]) / np.sqrt(2)),
    (lambda a: DensityMatrix(a).ndarray(), RHO),
    (lambda a: state_fidelity(a, [1, 0]), RHO),
    (lambda a: state_fidelity([1, 0], a), RHO),
], ids=["Matrix", "Kraus operator", "Kraus operators", "Kraus list", "Kraus pair", "DensityMatrix",
        "state_fidelity", "state_fidelity second"])
def test_memoryviews_are_read_as_numpy_reads_them(call, array):
    np.testing.assert_array_equal(call(memoryview(array)), call(array))


# A mapping is read pair by pair and counted, whatever its __len__ says.
ENDLESS_MAPPING = """
    within(1)
    class Endless(collections.abc.Mapping):
        # Every view endless; items() gives pairs made in C, so that the test reads fast.
        def __len__(self): return 1
        def __iter__(self): return itertools.repeat(0)
        def __getitem__(self, key): return 0.5
        def items(self): return zip(itertools.repeat(0), itertools.repeat(0.5))
    print(outcome(lambda: {call}))
    """


def test_endless_mappings_stop_at_the_limit():
    calls = ["StateVector(Endless())", "hellinger_distance(Endless(), {0: 1.0})",
             "hellinger_fidelity({0: 1.0}, Endless())"]
    lines = run_alone(*(ENDLESS_MAPPING.format(call=call) for call in calls))
    assert lines == ["ValueError: mapping argument: a 67108865 x 1" + LIMIT.replace("\\", "")] * 3


def test_a_dict_is_read_by_its_storage():
    class Lying(dict):
        def __len__(self):
            return 2 ** 40

        def items(self):
            return itertools.repeat((5, 1.0))

    np.testing.assert_array_equal(StateVector(Lying({1: 1.0})).ndarray(), [0, 1])
    assert hellinger_distance(Lying({"a": 1.0}), Lying({"a": 1.0})) == 0.0


def test_a_mapping_whose_items_are_no_pairs_is_refused():
    class Odd(collections.abc.Mapping):
        def __len__(self): return 1
        def __iter__(self): return iter([0])
        def __getitem__(self, key): return 1.0
        def items(self): return [(0, 1.0, 2.0)]

    with pytest.raises(TypeError, match="no \\(key, value\\) pair"):
        StateVector(Odd())


# An iterable is read no further than an item no list argument takes (a str, bytes, set,
# frozenset or dict): it is refused there. Each counted as one number, an endless
# iterable of them was held to the limit: sets of 1024 numbers filled 4 GiB first.
NEVER_ITEMS = {"set": lambda n: {n}, "frozenset": lambda n: frozenset({n}), "str": str, "bytes": bytes,
               "dict": lambda n: {n: 0}}
ITERABLE_TAKERS = {
    "Matrix": Matrix,
    "StateVector": StateVector,
    "Kraus": Kraus,
    "state_fidelity": lambda items: state_fidelity(items, [1, 0]),
    "KL_divergence": lambda items: KL_divergence(items, [1.0]),
    "core.BARRIER": core.BARRIER,
    "DensityMatrix": DensityMatrix,
    "core.Oracle": lambda items: core.Oracle([0], items),
}


# Nor further than an item holding, at any depth, what no list argument takes there: one of
# those, or an iterable or array where only a number can stand (in a row of an operator).
# Held unread and counted as one, an endless iterable of them was held until memory ran out.
NESTED_NEVER_ITEMS = {
    "a str in a row": lambda n: [str(n)],
    "a set in an operator's row": lambda n: [[{n}]],
    "an iterator in an operator's row": lambda n: [[itertools.repeat(n)]],
    "an array in an operator's row": lambda n: [[np.ones(10 ** 4)]],
    "a list in an operator's row": lambda n: [[[n]]],
    "an iterator in a row given by an iterator": lambda n: iter([[iter([n])]]),
}


@pytest.mark.parametrize("item", [*NEVER_ITEMS.values(), *NESTED_NEVER_ITEMS.values()],
                         ids=[*NEVER_ITEMS, *NESTED_NEVER_ITEMS])
@pytest.mark.parametrize("taker", ITERABLE_TAKERS.values(), ids=ITERABLE_TAKERS.keys())
def test_an_iterable_is_read_no_further_than_an_item_no_list_takes(taker, item):
    source = iter(range(2 ** 16))
    with pytest.raises(TypeError, match="incompatible (function|constructor) arguments"):
        taker(item(n) for n in source)
    assert next(source) == 1


# An iterable met again while its own items are read holds itself, at whatever depth, so
# no list argument takes it: TypeError, as for any item that is no number. Its read from
# within, which held only the items after it, once stood for the whole, silently (a
# generator that gave itself first gave [1, 0]).
def self_giving(*items):
    """A generator of `items`, each callable one given as what it returns for the
    generator itself."""
    def generator():
        for item in items:
            yield item(it) if callable(item) else item
    it = generator()
    return it


class GivingItself:
    """An iterator whose __next__ gives the iterator itself first."""

    def __init__(self):
        self.given = iter([self, 1.0, 0.0])

    def __iter__(self):
        return self

    def __next__(self):
        return next(self.given)


def each_giving_the_other():
    def first_items():
        yield 1.0
        yield second
    def second_items():
        yield 0.0
        yield first
    first, second = first_items(), second_items()
    return first


def three_giving_in_turn():
    def items(row, then):
        yield row
        yield then()
    a = items([1.0, 0.0], lambda: b)
    b = items([0.0, 1.0], lambda: c)
    c = items(1.0, lambda: a)
    return a


SELF_HOLDING = {
    "a generator giving itself first": lambda: self_giving(lambda it: it, 1.0, 0.0),
    "a generator giving itself last": lambda: self_giving(1.0, 0.0, lambda it: it),
    "an iterator whose __next__ gives itself": GivingItself,
    "a generator giving a list of itself": lambda: self_giving(lambda it: [it], [1.0]),
    "a generator giving a row that gives it":
        lambda: self_giving(lambda it: (x for x in [0.0, it]), [1.0, 0.0]),
    "two generators giving each other": each_giving_the_other,
    "three generators giving each other in turn": three_giving_in_turn,
}


@pytest.mark.parametrize("iterable", SELF_HOLDING.values(), ids=SELF_HOLDING.keys())
@pytest.mark.parametrize("taker", ITERABLE_TAKERS.values(), ids=ITERABLE_TAKERS.keys())
def test_an_iterable_holding_itself_is_no_list(taker, iterable):
    with pytest.raises(TypeError, match="incompatible (function|constructor) arguments"):
        taker(iterable())


# Sets have no order; what the caller meant is lost, so they are refused.
class OrderedSet(set):
    pass


@pytest.mark.parametrize("call", [
    lambda: StateVector({0.8, 0.6}),
    lambda: StateVector(frozenset({0.8, 0.6})),
    lambda: StateVector(OrderedSet({0.8, 0.6})),
    lambda: KL_divergence({0.1, 0.9}, [0.5, 0.5]),
    lambda: KL_divergence([0.5, 0.5], frozenset({0.1, 0.9})),
    lambda: Matrix({(1, 2), (3, 4)}),
    lambda: Matrix([{1, 2}, [3, 4]]),
    lambda: Kraus([frozenset({1, 2}), [0, 1]]),
    lambda: state_fidelity({1, 0}, [1, 0]),
    lambda: core.Oracle({1, 0}, np.eye(4)),
    lambda: core.BARRIER(frozenset({0, 1})),
    lambda: core.X(0).control({1, 2}),
], ids=["StateVector", "frozenset", "set subclass", "KL_divergence", "KL_divergence frozenset",
        "Matrix", "a set as a row", "a set as a Kraus row", "state_fidelity", "Oracle", "BARRIER",
        "control"])
def test_sets_are_refused(call):
    with pytest.raises(TypeError, match="incompatible (function|constructor|method) arguments"):
        call()


def test_dict_views_are_taken_in_their_order():
    amplitudes = {"a": 0.6, "b": 0.8}
    np.testing.assert_allclose(StateVector(amplitudes.values()).ndarray(), [0.6, 0.8])
    assert core.BARRIER({2: "x", 0: "y"}.keys()).target_qubits() == [2, 0]
    np.testing.assert_array_equal(Matrix({1: 2, 3: 4}.items()).ndarray(), [[1, 2], [3, 4]])
    assert KL_divergence({"a": 0.5, "b": 0.5}.values(), [0.5, 0.5]) == 0.0


# A dict whose values change it as they convert is read as it was before any converted;
# a mapping read through its items() raises what Python's own iteration over it raises.
# Its storage once read on from where it had been, past a resize: a mix of before and after.
class Changing:
    """A number that, as it converts, removes the first key of `storage` and adds 100
    more (the dict resizes)."""

    def __init__(self, storage, number):
        self.storage, self.number = storage, number

    def _changed(self):
        del self.storage[next(iter(self.storage))]
        self.storage.update({f"added {i}": 0.0 for i in range(100)})
        return self.number

    def __complex__(self):
        return complex(self._changed())

    def __float__(self):
        return float(self._changed())


class DictSubclass(dict):
    pass


class DictMapping(collections.abc.Mapping):
    """A Mapping over a dict, read through its items() (the mixin's, over __iter__)."""

    def __init__(self, storage):
        self.storage = storage

    def __getitem__(self, key):
        return self.storage[key]

    def __iter__(self):
        return iter(self.storage)

    def __len__(self):
        return len(self.storage)


def user_dict_over(storage):
    mapping = collections.UserDict()
    mapping.data = storage
    return mapping


def itself(kind):
    """Pairs as a dict of `kind`, and the dict the values change: itself."""
    def make(pairs):
        mapping = kind(pairs)
        return mapping, mapping
    return make


def over(view):
    """Pairs as a dict, seen through `view`, and the dict the values change."""
    def make(pairs):
        storage = dict(pairs)
        return view(storage), storage
    return make


READ_AS_IT_WAS = {"dict": itself(dict), "dict subclass": itself(DictSubclass),
                  "OrderedDict": itself(collections.OrderedDict)}
READ_BY_ITEMS = {"UserDict": over(user_dict_over), "Mapping subclass": over(DictMapping),
                 "mappingproxy": over(types.MappingProxyType)}
# Each: the call on a mapping, and the keys and values it reads (the first value changes it).
DISTRIBUTION = {0: 0.25, 1: 0.5, 2: 0.25}
MAPPING_READERS = {
    "StateVector": (lambda m: StateVector(m).ndarray(), [0, 1, 2], [1, 1, 1]),
    "hellinger_fidelity": (lambda m: hellinger_fidelity(m, DISTRIBUTION), [0, 1, 2], [0.25, 0.5, 0.25]),
    "hellinger_distance": (lambda m: hellinger_distance(DISTRIBUTION, m), [0, 1, 2], [0.25, 0.5, 0.25]),
    "hellinger_fidelity str": (lambda m: hellinger_fidelity(m, {"a": 0.25, "b": 0.5, "c": 0.25}), "abc",
                               [0.25, 0.5, 0.25]),
}


def changing_mapping(kind, keys, values):
    """The mapping of `keys` and `values` of `kind`, its first value Changing it."""
    mapping, storage = kind(zip(keys, values))
    storage[keys[0]] = Changing(storage, values[0])
    return mapping


@pytest.mark.parametrize("kind", READ_AS_IT_WAS.values(), ids=READ_AS_IT_WAS.keys())
@pytest.mark.parametrize("call,keys,values", MAPPING_READERS.values(), ids=MAPPING_READERS.keys())
def test_a_dict_changed_while_it_converts_is_read_as_it_was(call, keys, values, kind):
    expected = call(dict(zip(keys, values)))
    np.testing.assert_array_equal(call(changing_mapping(kind, keys, values)), expected)


@pytest.mark.parametrize("kind", READ_BY_ITEMS.values(), ids=READ_BY_ITEMS.keys())
@pytest.mark.parametrize("call,keys,values", MAPPING_READERS.values(), ids=MAPPING_READERS.keys())
def test_a_mapping_changed_while_it_converts_raises_as_python_does(call, keys, values, kind):
    with pytest.raises(RuntimeError) as python:
        {key: float(value) for key, value in changing_mapping(kind, keys, values).items()}
    with pytest.raises(RuntimeError, match=f"^{python.value}$"):
        call(changing_mapping(kind, keys, values))
