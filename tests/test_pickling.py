"""Pickling and copying the classes of both modules, with every protocol, and the direct
reduce calls. Protocols 0 and 1, obj.__reduce__() and object.__reduce_ex__(obj, 0 or 1) once
aborted the interpreter: copyreg called pybind11's common base class on the object, and the
error it threw reached no handler."""

import copy
import pickle

import numpy as np
import pytest

from circuits import circuit_of
from vezoreri3 import core, stateops
from vezoreri3.stateops import (PTM, Chi, Choi, DensityMatrix, Kraus, Matrix, StateSystemType,
                                StateVector, SuperOp, Unitary)

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)

# An instance of every class that can be built; QuantumChannel has no constructor.
INSTANCES = {
    "QGate": lambda: core.H(0),
    "QCircuit": lambda: circuit_of(core.H(0)),
    "Matrix": lambda: Matrix(np.eye(2)),
    "Kraus": lambda: Kraus(np.eye(2)),
    "Choi": lambda: Choi(Kraus(np.eye(2))),
    "Chi": lambda: Chi(Kraus(np.eye(2))),
    "SuperOp": lambda: SuperOp(Kraus(np.eye(2))),
    "PTM": lambda: PTM(Kraus(np.eye(2))),
    "Unitary": lambda: Unitary(circuit_of(core.H(0))),
    "DensityMatrix": lambda: DensityMatrix(1),
    "StateVector": lambda: StateVector(1),
}


def classes():
    for module in (core, stateops):
        for name in sorted(dir(module)):
            if isinstance(getattr(module, name), type):
                yield getattr(module, name)


def test_every_class_of_both_modules_is_covered():
    assert {cls.__name__ for cls in classes()} == set(INSTANCES) | {"QuantumChannel", "StateSystemType"}


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("name", INSTANCES)
def test_objects_refuse_pickling_alike_with_every_protocol(name, protocol):
    obj = INSTANCES[name]()
    refusal = rf"^cannot pickle '{type(obj).__module__}\.{name}' object$"
    with pytest.raises(TypeError, match=refusal):
        pickle.dumps(obj, protocol)
    with pytest.raises(TypeError, match=refusal):
        obj.__reduce_ex__(protocol - 1)  # -1 too, which copyreg would also be handed


@pytest.mark.parametrize("name", INSTANCES)
def test_objects_refuse_the_direct_reduce_calls_alike(name):
    obj = INSTANCES[name]()
    refusal = rf"^cannot pickle '{type(obj).__module__}\.{name}' object$"
    calls = [obj.__reduce__] + [lambda p=p: object.__reduce_ex__(obj, p) for p in range(-1, 6)]
    for call in calls:
        with pytest.raises(TypeError, match=refusal):
            call()


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("cls", list(classes()), ids=lambda cls: cls.__name__)
def test_uninitialised_objects_refuse_pickling_with_every_protocol(cls, protocol):
    with pytest.raises(TypeError, match="object is uninitialised"):
        pickle.dumps(cls.__new__(cls), protocol)


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_the_enumeration_pickles_with_every_protocol(protocol):
    member = StateSystemType.Q2Q1Q0
    assert pickle.loads(pickle.dumps(member, protocol)) == member


@pytest.mark.parametrize("reduction", [
    lambda member: member.__reduce__(),
    *[lambda member, p=p: object.__reduce_ex__(member, p) for p in PROTOCOLS],
], ids=["__reduce__", *[f"__reduce_ex__({p})" for p in PROTOCOLS]])
def test_the_enumeration_reduces_to_itself(reduction):
    member = StateSystemType.Q2Q1Q0
    rebuild, args, state, *rest = reduction(member)
    rebuilt = rebuild(*args)
    rebuilt.__setstate__(state)
    assert rebuilt == member and rest == [None, None]


class StatedMatrix(Matrix):
    """A subclass that gives its state and takes it back."""

    def __getstate__(self):
        return self.ndarray()

    def __setstate__(self, state):
        Matrix.__init__(self, state)


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_a_subclass_with_a_state_pickles_with_every_protocol(protocol):
    matrix = StatedMatrix(np.array([[1, 2j], [3, 4]]))
    loaded = pickle.loads(pickle.dumps(matrix, protocol))
    assert type(loaded) is StatedMatrix and loaded == matrix


class RebuiltMatrix(Matrix):
    """A subclass rebuilt from the arguments of its __new__ and __init__, without a state."""

    def __new__(cls, rows):
        obj = super().__new__(cls)
        Matrix.__init__(obj, rows)
        obj.rows = rows
        return obj

    def __init__(self, rows):
        pass

    def __getnewargs__(self):
        return (self.rows,)


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_a_subclass_with_new_arguments_pickles_with_every_protocol(protocol):
    matrix = RebuiltMatrix([[1, 2j], [3, 4]])
    loaded = pickle.loads(pickle.dumps(matrix, protocol))
    assert type(loaded) is RebuiltMatrix and loaded == matrix and loaded.rows == matrix.rows


# copy and deepcopy work as they did: the gates and circuits copy themselves, the other
# classes refuse as pickling does, and the enumeration copies through its state.
@pytest.mark.parametrize("name", INSTANCES)
def test_copies(name):
    obj = INSTANCES[name]()
    for copier in (copy.copy, copy.deepcopy):
        if name in ("QGate", "QCircuit"):
            duplicate = copier(obj)
            assert duplicate is not obj and repr(duplicate) == repr(obj)
        else:
            with pytest.raises(TypeError, match=rf"^cannot pickle '\S+\.{name}' object$"):
                copier(obj)


def test_the_enumeration_copies():
    member = StateSystemType.Q2Q1Q0
    assert copy.copy(member) == copy.deepcopy(member) == member
