"""Docstrings of the channel classes, composed from their NumPy-style parts."""

import pytest

from numpy_docs import assert_overloads, numpy_doc
from vezoreri3.stateops import PTM, Chi, Choi, Kraus, QuantumChannel, SuperOp

DESCRIPTIONS = {
    "Choi": "A Choi quantum channel representation.",
    "Chi": "A Chi quantum channel representation.",
    "SuperOp": "A superoperator quantum channel representation.",
    "PTM": "A Pauli Transfer Matrix quantum channel representation.",
    "Kraus": "A Kraus quantum channel representation.",
}
LONG_NAMES = {"PTM": "Pauli Transfer Matrix"}

SOURCES = {
    Chi: ["Chi", "Choi", "PTM", "SuperOp", "Kraus"],
    Choi: ["Kraus", "Choi", "PTM", "Chi", "SuperOp"],
    SuperOp: ["Choi", "SuperOp", "Chi", "PTM", "Kraus"],
    PTM: ["Choi", "PTM", "Chi", "SuperOp", "Kraus"],
}

LIST_SENTENCE = "The left operator list is set from the input; the right operator\nlist is empty."
KRAUS_OPERATOR_CONSTRUCTORS = [
    numpy_doc("Construct an empty Kraus object with no operators."),
    numpy_doc("Construct a Kraus object from a list of left operators.", LIST_SENTENCE,
              [("left : list of Matrix",
                "A list of 2D complex matrices representing the Kraus operators.")]),
    numpy_doc("Construct a Kraus object from a list of left operators.", LIST_SENTENCE,
              [("left : list of numpy.ndarray",
                "A list of 2D complex matrices representing the Kraus operators.")]),
    numpy_doc("Construct a Kraus object from left and right operator lists.", parameters=[
        ("left : list of Matrix", "A list of 2D complex matrices for the left operator list."),
        ("right : list of Matrix", "A list of 2D complex matrices for the right operator list.")]),
    numpy_doc("Construct a Kraus object from left and right operator lists.", parameters=[
        ("left : list of numpy.ndarray",
         "A list of 2D complex matrices for the left operator list."),
        ("right : list of numpy.ndarray",
         "A list of 2D complex matrices for the right operator list.")]),
    numpy_doc("Construct a Kraus object from a single operator.", LIST_SENTENCE,
              [("matrix : numpy.ndarray",
                "A single 2D complex matrix representing the Kraus operator.")]),
    numpy_doc("Construct a Kraus object from a single operator.", LIST_SENTENCE,
              [("matrix : Matrix", "A single 2D complex matrix representing the Kraus operator.")]),
]


def conversion_doc(target, source):
    if target == source:
        description = f"An existing {LONG_NAMES.get(target, target)} quantum channel representation."
        summary = f"Construct a {target} representation from another {source} object."
    else:
        description = DESCRIPTIONS[source]
        summary = f"Construct a {target} representation from a {source} object."
    return numpy_doc(summary, parameters=[(f"other : {source}", description)])


def constructor_docs(cls):
    name = cls.__name__
    if cls is Kraus:
        sources = ["Choi", "Chi", "SuperOp", "PTM", "Kraus"]
        return KRAUS_OPERATOR_CONSTRUCTORS + [conversion_doc(name, s) for s in sources]
    return [conversion_doc(name, s) for s in SOURCES[cls]]


def method_docs(cls):
    name = cls.__name__
    parameter = "state" if cls is PTM else "other"
    dims_indent = 0 if cls is Chi else 12
    docs = {
        "evolve": [
            numpy_doc("Evolve a density matrix through this quantum channel.",
                      parameters=[("state : DensityMatrix",
                                   "The input quantum state as a density matrix.")],
                      returns="DensityMatrix"),
            numpy_doc("Evolve a state vector through this quantum channel.",
                      parameters=[("state : StateVector",
                                   "The input quantum state as a state vector.")],
                      returns="DensityMatrix"),
        ],
        "__eq__": [numpy_doc(f"Check whether two {name} objects have equal internal data.",
                             parameters=[(f"{parameter} : {name}",
                                          f"The {name} object to compare against.")],
                             returns=("bool", "True if both objects are equal."))],
        "get_input_dim": [numpy_doc("Return the input dimension of the quantum channel.",
                                    returns="int", indent=dims_indent)],
        "get_output_dim": [numpy_doc("Return the output dimension of the quantum channel.",
                                     returns="int", indent=dims_indent)],
    }
    if cls is Kraus:
        matrix = ("val : Matrix", "The operator matrix to add.")
        array = ("val : numpy.ndarray", "The operator matrix to add.")
        left, right = "Add a matrix to the end of the left operator list.", \
            "Add a matrix to the end of the right operator list."
        docs.update({
            "left": [numpy_doc("Return the list of left operators in this Kraus representation.",
                               returns="list of Matrix")],
            "right": [numpy_doc("Return the list of right operators in this Kraus "
                                "representation.", returns="list of Matrix")],
            "clear": [numpy_doc("Remove all operators from this Kraus object.")],
            "append": [numpy_doc("Append the operators from another Kraus object.",
                                 parameters=[("other : Kraus",
                                              "The Kraus object whose operators will be "
                                              "appended.")])],
            "left_push_back": [numpy_doc(left, parameters=[matrix]),
                               numpy_doc(left, parameters=[array])],
            "right_push_back": [numpy_doc(right, parameters=[matrix]),
                                numpy_doc(right, parameters=[array])],
        })
    else:
        docs["ndarray"] = [numpy_doc("Return the internal data as a NumPy ndarray.",
                                     returns="numpy.ndarray")]
    return docs


CHANNELS = [Chi, Choi, SuperOp, PTM, Kraus]

CLASS_DOCS = {
    QuantumChannel: "Base type for quantum-channel representations.",
    Chi: "Chi-matrix representation of a quantum channel.",
    Choi: "Choi-matrix representation of a quantum channel.",
    SuperOp: "Superoperator matrix representation of a quantum channel.",
    PTM: "Pauli transfer matrix representation of a quantum channel.",
    Kraus: "Kraus-operator representation of a quantum channel.",
}


@pytest.mark.parametrize("cls", list(CLASS_DOCS))
def test_class_docstring_layout(cls):
    doc = cls.__doc__
    assert doc.startswith("\n" + CLASS_DOCS[cls] + "\n\n")
    assert doc.endswith(".\n" + " " * 8)
    assert "\n\n\n" not in doc


@pytest.mark.parametrize("cls", CHANNELS)
def test_constructor_docstrings_in_registration_order(cls):
    assert_overloads(cls.__init__.__doc__, "__init__", cls, constructor_docs(cls))


@pytest.mark.parametrize("cls,name", [(c, n) for c in CHANNELS for n in method_docs(c)])
def test_method_docstrings(cls, name):
    assert_overloads(getattr(cls, name).__doc__, name, cls, method_docs(cls)[name])


@pytest.mark.parametrize("cls", CHANNELS)
def test_registration_order_and_no_other_methods(cls):
    public = [name for name in vars(cls) if not name.startswith("_")]
    expected = [n for n in method_docs(cls) if not n.startswith("_")]
    assert sorted(public) == sorted(expected)
    assert cls.__str__.__doc__ == f"__str__(self: vezoreri3.stateops.{cls.__name__}) -> str\n"
    if cls is Choi:
        assert list(vars(cls)).index("__eq__") < list(vars(cls)).index("evolve")
    elif cls is Kraus:
        assert list(vars(cls)).index("__str__") < list(vars(cls)).index("__eq__")
    else:
        assert list(vars(cls)).index("evolve") < list(vars(cls)).index("__eq__")
