"""Pickling and copying the classes of both modules, with every protocol. Protocols 0 and
1 once aborted the interpreter: copyreg called pybind11's common base class on the object,
and the error it threw reached no handler."""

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


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("cls", list(classes()), ids=lambda cls: cls.__name__)
def test_uninitialised_objects_refuse_pickling_with_every_protocol(cls, protocol):
    with pytest.raises(TypeError, match="object is uninitialised"):
        pickle.dumps(cls.__new__(cls), protocol)


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_the_enumeration_pickles_with_every_protocol(protocol):
    member = StateSystemType.Q2Q1Q0
    assert pickle.loads(pickle.dumps(member, protocol)) == member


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
