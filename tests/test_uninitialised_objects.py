"""Objects whose __init__ never ran (``Cls.__new__(Cls)``): every method, operator and
property of every class of both modules, and every call given such an object, raises
TypeError. Each once read unconstructed memory: a crash, or a dimension of 7308339910637985854."""

import copy
import inspect

import numpy as np
import pytest

from vezoreri3 import core, stateops
from vezoreri3.stateops import (Choi, DensityMatrix, Kraus, Matrix, StateVector, Unitary,
                                state_fidelity)

UNINITIALISED = r"the [\w.]+ object is uninitialised; its __init__ was never called"


def new(cls):
    return cls.__new__(cls)


def classes():
    for module in (core, stateops):
        for name in sorted(dir(module)):
            value = getattr(module, name)
            if isinstance(value, type):
                yield value


def own_members(cls):
    """The methods, operators and properties the class defines (not object's or pybind11's
    common base's), but __init__ and __setstate__ (unpickling), which initialise an object."""
    for name in sorted(dir(cls)):
        owner = next((k for k in cls.__mro__ if name in vars(k)), object)
        if owner is object or owner.__module__ == "pybind11_builtins" or name in ("__init__", "__setstate__"):
            continue
        member = inspect.getattr_static(cls, name)
        if isinstance(member, (staticmethod, classmethod)) or type(member).__name__ == "pybind11_static_property":
            continue  # called without an instance
        if isinstance(member, property) or callable(member) and not isinstance(member, type):
            yield name, member


CASES = [(cls, name, member) for cls in classes() for name, member in own_members(cls)]


def test_every_class_of_both_modules_is_covered():
    covered = {(cls.__name__, name) for cls, name, _ in CASES}
    assert {cls.__name__ for cls, _, _ in CASES} == {
        "QGate", "QCircuit", "Matrix", "QuantumChannel", "Chi", "Choi", "SuperOp", "PTM", "Kraus",
        "Unitary", "DensityMatrix", "StateVector", "StateSystemType"}
    # The calls the fault was found with, and a few operators.
    assert {("QGate", "name"), ("QCircuit", "gate_list"), ("DensityMatrix", "purity"),
            ("StateVector", "dim"), ("QCircuit", "__lshift__"), ("Matrix", "__eq__"),
            ("Kraus", "__str__"), ("StateSystemType", "__int__"), ("StateSystemType", "name")} <= covered


@pytest.mark.parametrize("cls,name,member", CASES,
                         ids=[f"{cls.__module__}.{cls.__name__}.{name}" for cls, name, _ in CASES])
def test_every_method_operator_and_property_refuses_an_uninitialised_object(cls, name, member):
    # The check comes before the arguments are looked at, so none are needed. A property's
    # accessor may have no name of its own.
    function = rf"({name}\(\): )?" if isinstance(member, property) else rf"{name}\(\): "
    with pytest.raises(TypeError, match=rf"^{function}the {cls.__module__}\.{cls.__name__} object is uninitialised"):
        if isinstance(member, property):
            getattr(new(cls), name)
        else:
            getattr(new(cls), name)()


class Subclass(Matrix):
    pass


@pytest.mark.parametrize("operation", [
    lambda: new(Matrix) == Matrix(),
    lambda: new(StateVector) != StateVector(1),
    lambda: str(new(Kraus)),
    lambda: repr(new(core.QGate)),
    lambda: new(core.QCircuit) << core.H(0),
    lambda: copy.deepcopy(new(core.QCircuit)),
    lambda: int(new(stateops.StateSystemType)),
    lambda: new(Subclass).L2(),
], ids=["==", "!=", "str", "repr", "<<", "deepcopy", "int", "subclass"])
def test_operators_refuse_an_uninitialised_object(operation):
    with pytest.raises(TypeError, match=UNINITIALISED):
        operation()


# As an argument, in any position, by keyword, or as an item of a list argument.
@pytest.mark.parametrize("call", [
    lambda: core.QCircuit() << new(core.QGate),
    lambda: core.QCircuit() << new(core.QCircuit),
    lambda: Unitary(new(core.QCircuit)),
    lambda: Unitary(qcircuit=new(core.QCircuit)),
    lambda: StateVector(1).evolve(new(core.QCircuit)),
    lambda: DensityMatrix(new(StateVector)),
    lambda: Matrix() == new(Matrix),
    lambda: Kraus(new(Matrix)),
    lambda: Kraus([Matrix(np.eye(2)), new(Matrix)]),
    lambda: Kraus(m for m in [Matrix(np.eye(2)), new(Matrix)]),
    lambda: Kraus([Matrix(np.eye(2))], [new(Matrix)]),
    lambda: Kraus(left=[new(Matrix)]),
    lambda: Kraus(np.eye(2)).left_push_back(new(Matrix)),
    lambda: Kraus(np.eye(2)).evolve(new(DensityMatrix)),
    lambda: Choi(new(Kraus)),
    lambda: state_fidelity([1, 0], new(StateVector)),
])
def test_calls_refuse_an_uninitialised_argument(call):
    with pytest.raises(TypeError, match=UNINITIALISED):
        call()


def test_init_after_new_initialises_the_object():
    matrix = new(Matrix)
    matrix.__init__(np.diag([1, 2j]))
    np.testing.assert_array_equal(matrix.ndarray(), np.diag([1, 2j]))
    circuit = new(core.QCircuit)
    circuit.__init__(3)
    circuit << core.H(4)
    assert circuit.qubits() == [0, 1, 2, 4]
    member = new(stateops.StateSystemType)
    member.__setstate__(1)
    assert member == stateops.StateSystemType.Q2Q1Q0
    with pytest.raises(TypeError, match="must be called when overriding __init__"):
        type("Forgetful", (Matrix,), {"__init__": lambda self: None})()
