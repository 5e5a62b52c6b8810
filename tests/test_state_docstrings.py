"""Docstrings of DensityMatrix and StateVector, composed from their NumPy-style parts."""

import pytest

from numpy_docs import assert_overloads, numpy_doc
from vezoreri3.stateops import DensityMatrix, StateVector


QUBITS = ("qbit_total : int", "The total number of qubits in the quantum system.")
CIRCUIT = ("circuit : QCircuit", "The quantum circuit to apply.")


def evolve_docs(name, noun, indent):
    return {
        "evolve": numpy_doc(f"Evolve the {noun} through a quantum circuit.",
                            f"The internal data of the original {name} is not modified.",
                            parameters=[CIRCUIT],
                            returns=(name, f"A new {name} representing the evolved state."),
                            indent=indent),
        "update_by_evolve": numpy_doc(
            f"Evolve the {noun} and update the internal data in place.",
            parameters=[CIRCUIT], returns=(name, f"A reference to this {name} after evolution."),
            indent=indent),
    }


CONSTRUCTORS = {
    DensityMatrix: [
        numpy_doc("Construct a default density matrix for a single-qubit system in the\n"
                  "all-zeros state."),
        numpy_doc("Construct a DensityMatrix from another DensityMatrix.",
                  parameters=[("other : DensityMatrix", None)]),
        numpy_doc("Construct a density matrix from a 2D list of complex numbers.",
                  parameters=[("data : list of list of complex", None)]),
        numpy_doc("Construct a density matrix from a 2D complex array.",
                  parameters=[("data : numpy.ndarray", None)]),
        numpy_doc("Construct a density matrix for a multi-qubit system in the all-zeros state.",
                  parameters=[QUBITS]),
        numpy_doc("Construct a DensityMatrix from a StateVector.",
                  parameters=[("other : StateVector", None)]),
    ],
    StateVector: [
        numpy_doc("Construct a default state vector for a single-qubit system in the\n"
                  "all-zeros state.", indent=8),
        numpy_doc("Construct a StateVector from another StateVector.",
                  parameters=[("other : StateVector", None)], indent=8),
        numpy_doc("Construct a state vector from a dictionary of index-amplitude pairs.",
                  parameters=[("data : dict of int to complex", None)], indent=8),
        numpy_doc("Construct a state vector from a list of complex amplitudes.",
                  parameters=[("data : list of complex", None)], indent=8),
        numpy_doc("Construct a state vector from a complex array.",
                  parameters=[("data : numpy.ndarray", None)], indent=8),
        numpy_doc("Construct a state vector for a multi-qubit system in the all-zeros state.",
                  parameters=[QUBITS], indent=8),
    ],
}

METHODS = {
    DensityMatrix: {
        "ndarray": numpy_doc("Return the internal data as a NumPy ndarray.",
                             returns="numpy.ndarray"),
        "purity": numpy_doc("Return the purity of the density matrix.",
                            "The purity is defined as the trace of the square of the density\n"
                            "matrix.  A value of 1 indicates a pure state.", returns="complex"),
        "is_valid": numpy_doc("Check whether the density matrix is a valid quantum state.",
                              "A valid density matrix must be Hermitian, positive-semidefinite,\n"
                              "and have trace equal to 1.", returns="bool"),
        "to_statevector": numpy_doc(
            "Convert the density matrix to a state vector.",
            "This method assumes the density matrix represents a pure state.\n"
            "The result may not be physically meaningful for mixed states.",
            returns="list of complex"),
        "at": numpy_doc("Get the matrix element at the given row and column indices.",
                        parameters=[("row_idx : int", "Row index."),
                                    ("col_idx : int", "Column index.")],
                        returns="complex"),
        "__eq__": numpy_doc("Check whether two DensityMatrix objects have equal internal data.",
                            parameters=[("other : DensityMatrix",
                                         "The DensityMatrix to compare against.")],
                            returns=("bool", "True if both objects are equal.")),
        "dim": numpy_doc("Return the dimension of the density matrix.", returns="int"),
        **evolve_docs("DensityMatrix", "density matrix", 12),
    },
    StateVector: {
        "ndarray": numpy_doc("Return the internal data as a NumPy ndarray.",
                             returns="numpy.ndarray", indent=8),
        "purity": numpy_doc("Return the purity of the state vector.",
                            "For a pure state the purity is always 1.", returns="complex",
                            indent=8),
        "is_valid": numpy_doc("Check whether the state vector is a valid quantum state.",
                              returns=("bool", "True if the state vector is valid."), indent=8),
        "get_density_matrix": numpy_doc(
            "Return the density matrix corresponding to this state vector.",
            returns="DensityMatrix", indent=8),
        "at": numpy_doc("Get the amplitude at the given index.",
                        parameters=[("idx : int", "The index of the element.")],
                        returns="complex", indent=8),
        "__eq__": numpy_doc("Check whether two StateVector objects have equal internal data.",
                            parameters=[("other : StateVector",
                                         "The StateVector to compare against.")],
                            returns=("bool", "True if both objects are equal."), indent=9),
        "dim": numpy_doc("Return the dimension of the state vector.", returns="int", indent=8),
        **evolve_docs("StateVector", "state vector", 8),
    },
}

CLASS_DOCS = {
    DensityMatrix: "\nDensity-matrix quantum state.\n\n"
    "``DensityMatrix`` represents pure or mixed quantum states and supports\n"
    "state validation, purity calculation, conversion to NumPy, and evolution by\n"
    "``QCircuit``. Use it when a workflow includes noise, partial information,\n"
    "or channel evolution.\n\n"
    "Examples\n--------\n"
    ">>> from vezoreri3.stateops import DensityMatrix\n"
    ">>> rho = DensityMatrix(1)\n"
    ">>> rho.is_valid()\n" + " " * 8,
    StateVector: "\nState-vector quantum state.\n\n"
    "``StateVector`` stores amplitudes of a pure quantum state. It can be\n"
    "constructed from dense amplitude data, sparse index-amplitude data, or by\n"
    "copying another state vector, then evolved through quantum circuits.\n\n"
    "Examples\n--------\n"
    ">>> from vezoreri3.stateops import StateVector\n"
    ">>> psi = StateVector([1.0 + 0.0j, 0.0 + 0.0j])\n" + " " * 8,
}


@pytest.mark.parametrize("cls", [DensityMatrix, StateVector])
def test_class_docstring(cls):
    assert cls.__doc__ == CLASS_DOCS[cls]


@pytest.mark.parametrize("cls", [DensityMatrix, StateVector])
def test_constructor_docstrings_in_registration_order(cls):
    assert_overloads(cls.__init__.__doc__, "__init__", cls, CONSTRUCTORS[cls])


@pytest.mark.parametrize("cls,name", [(cls, name) for cls in METHODS for name in METHODS[cls]])
def test_method_docstrings(cls, name):
    assert_overloads(getattr(cls, name).__doc__, name, cls, [METHODS[cls][name]])


@pytest.mark.parametrize("cls", [DensityMatrix, StateVector])
def test_str_has_no_docstring_and_no_extra_public_methods(cls):
    assert cls.__str__.__doc__ == f"__str__(self: vezoreri3.stateops.{cls.__name__}) -> str\n"
    public = {name for name in vars(cls) if not name.startswith("_")}
    assert public == set(METHODS[cls]) - {"__eq__"}


@pytest.mark.parametrize("cls", [DensityMatrix, StateVector])
def test_circuit_methods_take_circuits_of_the_core_module(cls):
    for name in ("evolve", "update_by_evolve"):
        assert getattr(cls, name).__doc__.startswith(
            f"{name}(self: vezoreri3.stateops.{cls.__name__}, circuit: vezoreri3.core.QCircuit) "
            f"-> vezoreri3.stateops.{cls.__name__}\n")
    # Registered at positions 9 and 10, between purity and is_valid.
    names = [name for name in vars(cls) if name in METHODS[cls]]
    assert names.index("evolve") == names.index("purity") + 1
    assert names.index("update_by_evolve") == names.index("is_valid") - 1
